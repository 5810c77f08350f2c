// Lane assignment for the history graph, and the small helpers of the snapshot types.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "repo/snapshot.hpp"

namespace ordane::repo {

std::string_view change_kind_letter(ChangeKind kind) {
  constexpr std::string_view kLetters = "AMDR?!";
  const auto index = static_cast<std::size_t>(kind);
  return index < kLetters.size() ? kLetters.substr(index, 1) : std::string_view{};
}

std::string_view change_area_name(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged:
      return "staged";
    case ChangeArea::Unstaged:
      return "unstaged";
    case ChangeArea::Untracked:
      return "untracked";
  }
  return {};
}

std::optional<ChangeArea> first_nonempty_area(const RepositorySnapshot& snapshot) {
  if (!snapshot.staged.empty()) return ChangeArea::Staged;
  if (!snapshot.unstaged.empty()) return ChangeArea::Unstaged;
  if (!snapshot.untracked.empty()) return ChangeArea::Untracked;
  return std::nullopt;
}

// Each lane holds the id of the commit it is waiting for (a parent of a commit already drawn),
// or nothing when it is free. A commit takes the lane that waits for it, so a line of first
// parents stays in one column; a merge's further parents open free lanes to the right. A parent
// outside the list is never waited for, so its line simply ends.
HistoryGraph build_history_graph(std::vector<CommitEntry>& commits) {
  std::unordered_map<std::string_view, std::size_t> rows;
  rows.reserve(commits.size());
  for (std::size_t row = 0; row < commits.size(); ++row) rows[commits[row].id] = row;

  std::vector<std::optional<std::string_view>> lanes;
  auto lane_waiting_for = [&lanes](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      if (lanes[lane] == id) return lane;
    }
    return std::nullopt;
  };
  auto free_or_new_lane = [&lanes]() -> std::size_t {
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
      if (!lanes[lane]) return lane;
    }
    lanes.emplace_back();
    return lanes.size() - 1;
  };

  HistoryGraph graph;
  graph.lanes.reserve(commits.size());
  std::size_t width = 0;
  for (std::size_t row = 0; row < commits.size(); ++row) {
    CommitEntry& commit = commits[row];
    // Not value_or: a free lane is only looked for (and possibly appended) when no lane waits.
    const auto waiting = lane_waiting_for(commit.id);
    const std::size_t lane = waiting ? *waiting : free_or_new_lane();
    lanes[lane].reset();
    commit.lane = lane;
    graph.lanes.push_back(lane);

    for (std::size_t j = 0; j < commit.parents.size(); ++j) {
      const std::string_view parent = commit.parents[j];
      const auto parent_row = rows.find(parent);
      if (parent_row == rows.end()) continue;
      std::size_t parent_lane;
      if (auto parent_waiting = lane_waiting_for(parent)) {
        parent_lane = *parent_waiting;
      } else if (j == 0) {
        parent_lane = lane;
        lanes[lane] = parent;
      } else {
        parent_lane = free_or_new_lane();
        lanes[parent_lane] = parent;
      }
      graph.edges.push_back(GraphEdge{row, lane, parent_row->second, parent_lane});
    }
    width = std::max(width, lanes.size());
  }
  graph.width = std::max<std::size_t>(width, 1);
  return graph;
}

}  // namespace ordane::repo

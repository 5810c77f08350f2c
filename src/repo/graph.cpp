// Lane assignment for the history graph, and the small helpers of the snapshot types.
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "repo/history_graph.hpp"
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
    case ChangeArea::Conflicted:
      return "conflicted";
  }
  return {};
}

std::string_view conflict_kind_text(ConflictKind kind) {
  switch (kind) {
    case ConflictKind::None: break;
    case ConflictKind::BothModified: return "both modified";
    case ConflictKind::AddedByBoth: return "added by both";
    case ConflictKind::DeletedByUs: return "deleted by us";
    case ConflictKind::DeletedByThem: return "deleted by them";
    case ConflictKind::AddedByUs: return "added by us";
    case ConflictKind::AddedByThem: return "added by them";
    case ConflictKind::DeletedByBoth: return "deleted by both";
  }
  return {};
}

std::optional<ChangeArea> first_nonempty_area(const RepositorySnapshot& snapshot) {
  if (!snapshot.conflicted.empty()) return ChangeArea::Conflicted;
  if (!snapshot.staged.empty()) return ChangeArea::Staged;
  if (!snapshot.unstaged.empty()) return ChangeArea::Unstaged;
  if (!snapshot.untracked.empty()) return ChangeArea::Untracked;
  return std::nullopt;
}

HistoryGraphBuilder::HistoryGraphBuilder(GraphLimits limits) : limits_(limits) {
  limits_.lanes = std::clamp<std::size_t>(limits_.lanes, 1, kMaxGraphLanes);
}

void HistoryGraphBuilder::extend(std::span<CommitEntry> rows, std::span<const std::string> following,
                                 HistoryEnd end) {
  const std::size_t first = graph_.lanes.size();
  for (std::size_t i = 0; i < rows.size(); ++i) rows_of_.insert_or_assign(rows[i].id, first + i);
  for (std::size_t i = 0; i < following.size(); ++i) rows_of_.insert_or_assign(following[i], first + rows.size() + i);
  known_rows_ = first + rows.size() + following.size();
  end_ = end;
  graph_.lanes.reserve(first + rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) place(rows[i], first + i);
}

std::optional<std::size_t> HistoryGraphBuilder::lane_waiting_for(const std::string& id) const {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    if (lanes_[lane] == id) return lane;
  }
  return std::nullopt;
}

// The lowest free lane other than `except`, appending one while the limit allows.
std::optional<std::size_t> HistoryGraphBuilder::free_lane(std::optional<std::size_t> except) const {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    if (!lanes_[lane] && lane != except) return lane;
  }
  if (lanes_.size() < limits_.lanes) return lanes_.size();
  return std::nullopt;
}

std::size_t HistoryGraphBuilder::waiting_count() const {
  return static_cast<std::size_t>(std::ranges::count_if(lanes_, [](const auto& lane) { return lane.has_value(); }));
}

void HistoryGraphBuilder::add_edge(const std::string& parent, GraphEdge edge) {
  open_edges_[parent].push_back(graph_.edges.size());
  graph_.edges.push_back(edge);
}

void HistoryGraphBuilder::place(CommitEntry& commit, std::size_t row) {
  // Not value_or: a free lane is only looked for when no lane waits. At most lanes - 1 lanes
  // wait, so a free one is always there.
  const auto waiting = lane_waiting_for(commit.id);
  const std::size_t lane = waiting ? *waiting : free_lane(std::nullopt).value_or(0);
  if (lane == lanes_.size()) lanes_.emplace_back();
  lanes_[lane].reset();
  commit.lane = lane;
  graph_.lanes.push_back(lane);
  if (auto open = open_edges_.find(commit.id); open != open_edges_.end()) {
    for (const std::size_t index : open->second) {
      graph_.edges[index].to_row = row;
      graph_.edges[index].to_lane = lane;
    }
    open_edges_.erase(open);
  }

  // A stub leaving this row's own lane keeps the other parents out of that lane, where a line
  // would run through the stub's arrow.
  bool stub_from_lane = false;
  for (std::size_t j = 0; j < commit.parents.size(); ++j) {
    const std::string& parent = commit.parents[j];
    if (parent == commit.id || std::find(commit.parents.begin(), commit.parents.begin() + static_cast<std::ptrdiff_t>(j),
                                         parent) != commit.parents.begin() + static_cast<std::ptrdiff_t>(j)) {
      continue;
    }
    const auto known = rows_of_.find(parent);
    std::size_t to_row = kRowBelow;
    bool far = false;
    if (known != rows_of_.end()) {
      // A parent listed above its child (no walk gives that) gets no edge.
      if (known->second <= row) continue;
      to_row = known->second;
      far = to_row - row > limits_.long_edge_rows;
    } else {
      // Not among the known rows: below all of them, or nowhere at all.
      if (end_ == HistoryEnd::Complete) continue;
      far = known_rows_ - row > limits_.long_edge_rows;
    }
    // Joining a lane that waits already costs nothing, however far the parent.
    if (const auto awaited = lane_waiting_for(parent)) {
      add_edge(parent, GraphEdge{row, lane, to_row, *awaited, EdgeKind::Lane});
      continue;
    }
    if (!far) {
      const std::optional<std::size_t> target =
          j == 0 ? std::optional<std::size_t>(lane) : free_lane(stub_from_lane ? std::optional(lane) : std::nullopt);
      if (target && waiting_count() + 1 < limits_.lanes) {
        if (*target == lanes_.size()) lanes_.emplace_back();
        lanes_[*target] = parent;
        add_edge(parent, GraphEdge{row, lane, to_row, *target, EdgeKind::Lane});
        continue;
      }
    }
    add_edge(parent, GraphEdge{row, lane, to_row, 0, EdgeKind::Stub});
    stub_from_lane = true;
  }
  graph_.width = std::max({graph_.width, lanes_.size(), std::size_t{1}});
}

HistoryGraph build_history_graph(std::vector<CommitEntry>& commits) {
  // A window shorter than the limit is the whole history; a full one may go on.
  HistoryGraphBuilder builder;
  builder.extend(commits, {}, commits.size() < kHistoryLimit ? HistoryEnd::Complete : HistoryEnd::More);
  return builder.graph();
}

}  // namespace ordane::repo

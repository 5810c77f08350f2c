// Lane assignment of the history graph.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "repo/snapshot.hpp"

namespace ordane::repo {
namespace {

// "id:parent,parent" per commit, newest first.
std::vector<CommitEntry> commits_of(const std::vector<std::string>& specs) {
  std::vector<CommitEntry> commits;
  for (const std::string& spec : specs) {
    CommitEntry commit;
    const std::size_t colon = spec.find(':');
    commit.id = spec.substr(0, colon);
    if (colon != std::string::npos) {
      std::stringstream parents(spec.substr(colon + 1));
      for (std::string parent; std::getline(parents, parent, ',');) commit.parents.push_back(parent);
    }
    commit.lane = 99;
    commits.push_back(std::move(commit));
  }
  return commits;
}

struct GraphCase {
  const char* name;
  std::vector<std::string> commits;
  std::vector<std::size_t> lanes;
  std::vector<GraphEdge> edges;
  std::size_t width;
};

TEST(BuildHistoryGraph, Table) {
  const GraphCase cases[] = {
      {"empty history", {}, {}, {}, 1},
      {"a line of first parents stays in lane 0", {"c:b", "b:a", "a"}, {0, 0, 0}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, 1},
      // The second parent opens lane 1; both lines meet again at the common ancestor, which
      // stays in the lane of the first child that reached it.
      {"merge inside the window",
       {"m:a,b", "a:c", "b:c", "c"},
       {0, 0, 1, 0},
       {{0, 0, 1, 0}, {0, 0, 2, 1}, {1, 0, 3, 0}, {2, 1, 3, 0}},
       2},
      // A second parent beyond the window draws nothing and keeps no lane.
      {"merge whose second parent is outside", {"m:a,gone", "a:b", "b"}, {0, 0, 0}, {{0, 0, 1, 0}, {1, 0, 2, 0}}, 1},
      // Only the first parent continues the child's lane, but the child's lane is free by then,
      // so a second parent inside the window takes it anyway when it is the lowest free one.
      {"only the second parent inside", {"m:gone,b", "b"}, {0, 0}, {{0, 0, 1, 0}}, 1},
      {"two tips with a common ancestor", {"x:c", "y:c", "c"}, {0, 1, 0}, {{0, 0, 2, 0}, {1, 1, 2, 0}}, 2},
      // A lane freed by a finished line is the first one a new tip takes.
      {"freed lane is reused",
       {"x:a", "y:b", "b", "z:a", "a"},
       {0, 1, 1, 1, 0},
       {{0, 0, 4, 0}, {1, 1, 2, 1}, {3, 1, 4, 0}},
       2},
      // An octopus merge opens one lane per further parent, in parent order.
      {"octopus merge",
       {"m:a,b,c", "c:r", "b:r", "a:r", "r"},
       {0, 2, 1, 0, 2},
       {{0, 0, 3, 0}, {0, 0, 2, 1}, {0, 0, 1, 2}, {1, 2, 4, 2}, {2, 1, 4, 2}, {3, 0, 4, 2}},
       3},
      // A parent already awaited by another lane is joined there rather than in the child's.
      {"second parent already awaited elsewhere",
       {"x:b", "m:a,b", "a", "b"},
       {0, 1, 1, 0},
       {{0, 0, 3, 0}, {1, 1, 2, 1}, {1, 1, 3, 0}},
       2},
      // Disconnected roots (unrelated histories) side by side.
      {"unrelated roots", {"a", "b"}, {0, 0}, {}, 1},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CommitEntry> commits = commits_of(c.commits);
    const HistoryGraph graph = build_history_graph(commits);
    EXPECT_EQ(graph.lanes, c.lanes);
    EXPECT_EQ(graph.edges, c.edges);
    EXPECT_EQ(graph.width, c.width);
    ASSERT_EQ(commits.size(), graph.lanes.size());
    for (std::size_t row = 0; row < commits.size(); ++row) EXPECT_EQ(commits[row].lane, graph.lanes[row]);
  }
}

// Lists that no walk produces (a parent listed above its child, a commit that is its own
// parent) still give a graph without touching anything outside it.
TEST(BuildHistoryGraph, OddListsStayInBounds) {
  for (const auto& specs : {std::vector<std::string>{"a", "b:a"}, {"a:a", "b"}, {"a:b", "b:a"}, {"a:a,a,a"}}) {
    std::vector<CommitEntry> commits = commits_of(specs);
    const HistoryGraph graph = build_history_graph(commits);
    ASSERT_EQ(graph.lanes.size(), commits.size());
    for (const GraphEdge& edge : graph.edges) {
      EXPECT_LT(edge.row, commits.size());
      EXPECT_LT(edge.to_row, commits.size());
      EXPECT_LT(edge.from_lane, graph.width);
      EXPECT_LT(edge.to_lane, graph.width);
    }
  }
}

TEST(ChangeKindLetter, FollowsTheCodeString) {
  EXPECT_EQ(change_kind_letter(ChangeKind::Added), "A");
  EXPECT_EQ(change_kind_letter(ChangeKind::Modified), "M");
  EXPECT_EQ(change_kind_letter(ChangeKind::Deleted), "D");
  EXPECT_EQ(change_kind_letter(ChangeKind::Renamed), "R");
  EXPECT_EQ(change_kind_letter(ChangeKind::Untracked), "?");
  EXPECT_EQ(change_kind_letter(ChangeKind::Conflicted), "!");
}

TEST(FirstNonemptyArea, TakesStagedThenUnstagedThenUntracked) {
  RepositorySnapshot snapshot;
  EXPECT_EQ(first_nonempty_area(snapshot), std::nullopt);
  snapshot.untracked.push_back(ChangeEntry{"u", {}, 0, 0, ChangeArea::Untracked, ChangeKind::Untracked});
  EXPECT_EQ(first_nonempty_area(snapshot), ChangeArea::Untracked);
  snapshot.unstaged.push_back(ChangeEntry{"m", {}, 0, 0, ChangeArea::Unstaged, ChangeKind::Modified});
  EXPECT_EQ(first_nonempty_area(snapshot), ChangeArea::Unstaged);
  snapshot.staged.push_back(ChangeEntry{"a", {}, 0, 0, ChangeArea::Staged, ChangeKind::Added});
  EXPECT_EQ(first_nonempty_area(snapshot), ChangeArea::Staged);
}

}  // namespace
}  // namespace ordane::repo

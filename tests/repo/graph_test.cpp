// Lane assignment of the history graph.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "repo/history_graph.hpp"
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

constexpr auto kLane = EdgeKind::Lane;
constexpr auto kStub = EdgeKind::Stub;

struct BoundedCase {
  const char* name;
  GraphLimits limits;
  std::vector<std::string> commits;
  std::vector<std::size_t> lanes;
  std::vector<GraphEdge> edges;
  std::size_t width;
};

TEST(HistoryGraphBuilder, BoundedLanesAndStubs) {
  const BoundedCase cases[] = {
      // A parent farther below than the long-edge limit reserves no lane: the child's lane is
      // free for the very next row, and the stub learns the parent's lane when it is laid out.
      {"far first parent becomes a stub",
       {8, 2},
       {"a:d", "b:c", "c", "d"},
       {0, 0, 0, 0},
       {{0, 0, 3, 0, kStub}, {1, 0, 2, 0, kLane}},
       1},
      {"a parent exactly at the limit keeps its lane",
       {8, 2},
       {"a:c", "b", "c"},
       {0, 1, 0},
       {{0, 0, 2, 0, kLane}},
       2},
      // With three lanes at most two may wait; the third tip's parent is reached by a stub,
      // and the freed lanes are taken again at once, lowest first.
      {"lanes run out",
       {3, 100},
       {"t1:p1", "t2:p2", "t3:p3", "p1", "p2", "p3"},
       {0, 1, 2, 0, 1, 0},
       {{0, 0, 3, 0, kLane}, {1, 1, 4, 1, kLane}, {2, 2, 5, 0, kStub}},
       3},
      // A merge whose first parent left by a stub does not open its second parent's lane in
      // its own column, where the line would run through the stub.
      {"second parent keeps clear of a stub",
       {8, 1},
       {"m:f,s", "s", "x", "f"},
       {0, 1, 0, 0},
       {{0, 0, 3, 0, kStub}, {0, 0, 1, 1, kLane}},
       2},
      // A single lane: every edge is a stub and every row sits in lane 0.
      {"one lane", {1, 100}, {"c:b", "b:a", "a"}, {0, 0, 0}, {{0, 0, 1, 0, kStub}, {1, 0, 2, 0, kStub}}, 1},
      {"limits are clamped", {0, 100}, {"b:a", "a"}, {0, 0}, {{0, 0, 1, 0, kStub}}, 1},
  };
  for (const BoundedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CommitEntry> commits = commits_of(c.commits);
    HistoryGraphBuilder builder(c.limits);
    builder.extend(commits, {}, HistoryEnd::Complete);
    EXPECT_EQ(builder.graph().lanes, c.lanes);
    EXPECT_EQ(builder.graph().edges, c.edges);
    EXPECT_EQ(builder.graph().width, c.width);
  }
}

// A history of `rows` commits on a few long-lived lines with short topics merged into them, as
// ids "c<n>", newest first (every parent below its child).
std::vector<std::string> busy_history(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> specs(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    specs[row] = "c" + std::to_string(row);
    if (row + 1 == rows) continue;
    std::string parents;
    const std::size_t below = rows - row - 1;
    auto pick = [&](std::size_t max_gap) { return row + 1 + random() % std::min(below, max_gap); };
    parents += "c" + std::to_string(pick(random() % 4 == 0 ? 200 : 6));
    if (random() % 3 == 0) parents += ",c" + std::to_string(pick(random() % 2 == 0 ? 300 : 20));
    specs[row] += ":" + parents;
  }
  return specs;
}

// Laid out page by page with the next long_edge_rows ids named, the graph is the one laid out
// in one go: no seam where a page ends.
TEST(HistoryGraphBuilder, PagesContinueWithoutASeam) {
  const std::vector<std::string> specs = busy_history(1000, 7);
  std::vector<CommitEntry> whole = commits_of(specs);
  HistoryGraphBuilder at_once;
  at_once.extend(whole, {}, HistoryEnd::Complete);

  for (const std::size_t page : {1u, 37u, 400u}) {
    SCOPED_TRACE(page);
    std::vector<CommitEntry> paged = commits_of(specs);
    HistoryGraphBuilder builder;
    for (std::size_t first = 0; first < paged.size(); first += page) {
      const std::size_t end = std::min(paged.size(), first + page);
      std::vector<std::string> following;
      for (std::size_t i = end; i < std::min(paged.size(), end + kLongEdgeRows); ++i) following.push_back(paged[i].id);
      builder.extend(std::span(paged).subspan(first, end - first), following,
                     end == paged.size() ? HistoryEnd::Complete : HistoryEnd::More);
    }
    EXPECT_EQ(builder.graph(), at_once.graph());
    for (std::size_t row = 0; row < paged.size(); ++row) EXPECT_EQ(paged[row].lane, whole[row].lane);
  }
}

// Whatever the history, the graph stays inside its limit, every edge ends at its parent's row
// and lane, and a lane edge's column is never crossed by another row's dot.
TEST(HistoryGraphBuilder, BusyHistoryStaysInsideItsLimits) {
  for (const std::size_t limit : {2u, 5u, 8u, 12u, 20u}) {
    SCOPED_TRACE(limit);
    std::vector<CommitEntry> commits = commits_of(busy_history(800, static_cast<unsigned>(limit)));
    HistoryGraphBuilder builder(GraphLimits{limit, kLongEdgeRows});
    // Without the following ids, the rows near a page's end keep lanes for parents not loaded.
    for (std::size_t first = 0; first < commits.size(); first += 100) {
      builder.extend(std::span(commits).subspan(first, 100), {},
                     first + 100 == commits.size() ? HistoryEnd::Complete : HistoryEnd::More);
    }
    const HistoryGraph& graph = builder.graph();
    EXPECT_LE(graph.width, std::min(limit, kMaxGraphLanes));
    std::size_t stubs = 0;
    for (const GraphEdge& edge : graph.edges) {
      ASSERT_LT(edge.to_row, commits.size());
      EXPECT_GT(edge.to_row, edge.row);
      EXPECT_EQ(edge.to_lane, graph.lanes[edge.to_row]);
      EXPECT_EQ(edge.from_lane, graph.lanes[edge.row]);
      if (edge.kind == kStub) {
        ++stubs;
        continue;
      }
      for (std::size_t row = edge.row + 1; row < edge.to_row; ++row) EXPECT_NE(graph.lanes[row], edge.to_lane);
    }
    EXPECT_GT(stubs, 0u);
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

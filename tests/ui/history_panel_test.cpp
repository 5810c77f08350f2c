// The history list and the commit details drawn into the recording canvas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "ui/fixture.hpp"
#include "ui/history_panel.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

// Author and date are fixed and the summary is "Summary of " plus the id, so tests find rows by
// that text; only id, lane, parents and refs vary.
repo::CommitEntry commit(std::string id, std::size_t lane, std::vector<std::string> parents,
                         std::vector<repo::RefLabel> refs = {}) {
  repo::CommitEntry c;
  c.id = std::move(id);
  c.summary = "Summary of " + c.id;
  c.author_name = "Ada Lovelace";
  c.author_email = "ada@example.org";
  c.date_label = "2 hr ago";
  c.lane = lane;
  c.parents = std::move(parents);
  c.refs = std::move(refs);
  return c;
}

TEST(HistoryRules, EdgesLanesAndPills) {
  // Ends 10 and 10.49 differ by less than half and count as straight; a difference of 10.5 or more
  // draws a curve.
  for (const auto& [a, b, straight] : std::vector<std::tuple<double, double, bool>>{
           {10, 10, true}, {10, 10.49, true}, {10, 10.5, false}, {10, 28, false}}) {
    EXPECT_EQ(edge_is_straight(a, b), straight) << a << " " << b;
  }
  // Lane colours repeat every six lanes (lane 6 matches lane 0), and lanes 0 to 5 are all distinct
  // from each other.
  for (std::size_t lane = 0; lane < 6; ++lane) {
    EXPECT_EQ(lane_colour(dark(), lane + 6), lane_colour(dark(), lane));
    for (std::size_t other = 0; other < lane; ++other) EXPECT_NE(lane_colour(dark(), lane), lane_colour(dark(), other));
  }
  struct Case {
    std::vector<double> widths;
    double room;
    PillFit fit;
  };
  // {40,40} fits both pills in 100, and a third 40 is left out. A first pill of 150 still counts
  // as one, with the flag set. In {40,150,10} the 150 stops the count, so the 10 after it is
  // dropped although it would fit. Zero room, or no pills at all, fits none.
  for (const Case& c : {Case{{40, 40}, 100, {2, false}}, Case{{40, 40, 40}, 100, {2, false}},
                        Case{{150, 40}, 100, {1, true}}, Case{{40, 150, 10}, 100, {1, false}},
                        Case{{40}, 0, {0, false}}, Case{{}, 100, {0, false}}}) {
    EXPECT_EQ(fit_pills(c.widths, c.room, 6), c.fit) << c.widths.size() << " in " << c.room;
  }
}

TEST(HistoryList, EdgesDotsPillsAndRows) {
  using K = repo::RefLabelKind;
  // A merge in lane 0 whose side parent is in lane 1, with a root below; the merge carries five
  // refs, and the last one is too long to fit.
  std::vector<repo::CommitEntry> commits = {
      commit("m000000aaaa", 0, {"b111111bbbb", "c222222cccc"},
             {{"HEAD", K::Head}, {"main", K::Branch}, {"origin/main", K::RemoteBranch}, {"v1.0", K::Tag},
              {"a-very-long-branch-name-that-does-not-fit", K::Branch}}),
      commit("c222222cccc", 1, {"b111111bbbb"}),
      commit("b111111bbbb", 0, {}),
  };
  // Each edge gives a row and a lane for each end: the merge to the root stays in lane 0, and the
  // two edges through the side parent change lanes.
  const std::vector<repo::GraphEdge> edges = {{0, 0, 2, 0}, {0, 0, 1, 1}, {1, 1, 2, 0}};
  HistoryListInput in{commits, edges, 2, 0, 0, {}};
  const Rect rect{0, 0, 420, 600};
  const Drawn d = record([&](UiFrame& f) { draw_history_list(in, rect, f); });

  // The same-lane edge is straight, the two lane changes are curves in lane 1's colour.
  const auto lines = d.canvas.all<op::Line>();
  const auto curves = d.canvas.all<op::Cubic>();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(curves.size(), 2u);
  for (const auto& c : curves) EXPECT_EQ(c.color, lane_colour(dark(), 1).color());

  // The merge's dot is larger with a hole in the window background; the others are plain.
  const auto dots = d.canvas.all<op::FillCircle>();
  // Three commits give four circles: the merge's 6.5 dot and its 2 hole, then two plain dots of 5.
  ASSERT_EQ(dots.size(), 4u);
  EXPECT_EQ(dots[0].radius, 6.5);
  EXPECT_EQ(dots[1].radius, 2);
  EXPECT_EQ(dots[1].color, dark().background.color());
  EXPECT_EQ(dots[2].radius, 5);
  EXPECT_EQ(dots[3].radius, 5);

  // The pills stop before the short id.
  const op::Text* id = d.canvas.find_text("m000000");
  ASSERT_NE(id, nullptr);
  const auto pills = d.canvas.all<op::FillRound>();
  ASSERT_FALSE(pills.empty());
  // At least one pill is drawn, but fewer than the five refs, because the row cannot hold them
  // all.
  EXPECT_LT(pills.size(), 5u);
  for (const auto& p : pills) EXPECT_LE(p.rect.x1, id->origin.x);
  EXPECT_EQ(pills[0].color, dark().accent.color());

  // A commit without decorations has its summary on the row's first line, level with its id.
  const op::Text* plain = d.canvas.find_text("Summary of c222222cccc");
  const op::Text* plain_id = d.canvas.find_text("c222222");
  ASSERT_TRUE(plain != nullptr && plain_id != nullptr);
  // A tolerance of 4 allows for baseline differences between the two texts.
  EXPECT_NEAR(plain->origin.y, plain_id->origin.y, 4);
  const op::Text* decorated = d.canvas.find_text("Summary of m000000aaaa");
  ASSERT_NE(decorated, nullptr);
  // The decorated row's summary drops to a second line, more than 10 below its id.
  EXPECT_GT(decorated->origin.y, id->origin.y + 10);

  const auto rows = d.all<model::command::OpenCommit>();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].selected);
  // A row's id is "git.commit:" plus the full id, and its label joins the summary, the author and
  // the date label.
  EXPECT_EQ(rows[1].id, "git.commit:c222222cccc");
  EXPECT_EQ(rows[1].label, "Summary of c222222cccc by Ada Lovelace, 2 hr ago");
}

TEST(HistoryRules, GraphColumnTakesAQuarterOfTheList) {
  struct Case {
    double width;
    std::size_t lanes;
  };
  for (const Case& c : {Case{320, 3}, Case{420, 4}, Case{717, 8}, Case{2000, 12}}) {
    // The lanes grow with the width, yet 2000 gives only 12.
    EXPECT_EQ(history_graph_lanes(c.width), c.lanes) << c.width;
  }
  // The text follows the lanes drawn, and never more than fit.
  EXPECT_DOUBLE_EQ(history_text_left(0, 717, 1), 16 + 18 + 14);
  EXPECT_DOUBLE_EQ(history_text_left(10, 717, 5), 10 + 16 + 5 * 18 + 14);
  EXPECT_DOUBLE_EQ(history_text_left(0, 320, 8), 16 + 3 * 18 + 14);
  // Lanes 0 and 1 differ clearly in both themes: far apart in at least one channel.
  for (const auto* colours : {&dark(), &norv_ui::tokens::colors::Colors::light()}) {
    const auto a = lane_colour(*colours, 0);
    const auto b = lane_colour(*colours, 1);
    const int spread = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    EXPECT_GT(spread, 100);
  }
}

// The text makes room for the lanes the visible rows show, not for every lane of the graph.
TEST(HistoryRules, LanesInViewFollowTheRowsShown) {
  std::vector<repo::CommitEntry> commits;
  for (const std::size_t lane : {0u, 1u, 0u, 2u, 0u, 0u}) commits.push_back(commit("c", lane, {}));
  // Lane edges run from rows 0 to 2 in lane 0 and from rows 1 to 4 in lane 1; a stub runs from row
  // 3 in lane 2 to row 5 in lane 0.
  const std::vector<repo::GraphEdge> edges = {
      {0, 0, 2, 0, repo::EdgeKind::Lane}, {1, 1, 4, 1, repo::EdgeKind::Lane}, {3, 2, 5, 0, repo::EdgeKind::Stub}};
  struct Case {
    std::size_t first, last, lanes;
  };
  // The row range is half-open, and the count is the highest lane in view plus one. Rows [2,3)
  // show lane 0 and the passing lane-1 edge, giving 2. Rows [3,4) show lane 2 and the lane-1 edge,
  // giving 3. Rows [5,6) show only lane 0, because a stub draws nothing between its ends.
  for (const Case& c : {Case{0, 1, 1}, Case{2, 3, 2}, Case{3, 4, 3}, Case{5, 6, 1}, Case{0, 6, 3}}) {
    EXPECT_EQ(history_lanes_in_view(commits, edges, c.first, c.last), c.lanes) << c.first << ".." << c.last;
  }
}

// A stub leaves its child with an arrow and arrives at its parent with another; nothing runs in
// between, and the summary starts right after the one lane drawn.
TEST(HistoryList, StubEdgesAndTheTextStart) {
  std::vector<repo::CommitEntry> commits = {commit("a000000", 0, {"d000000"}), commit("b000000", 0, {}),
                                            commit("c000000", 0, {}), commit("d000000", 0, {})};
  // One stub from row 0 to row 3, both ends in lane 0.
  const std::vector<repo::GraphEdge> edges = {{0, 0, 3, 0, repo::EdgeKind::Stub}};
  const HistoryMetrics mt = measure_history(renderer());
  HistoryListInput in{commits, edges, 1, 0, 0, {}};
  const Drawn d = record([&](UiFrame& f) { draw_history_list(in, {0, 0, 717, 600}, f); });
  const auto lines = d.canvas.all<op::Line>();
  ASSERT_EQ(lines.size(), 6u) << "two stubs of a line and a chevron each";
  EXPECT_TRUE(d.canvas.all<op::Cubic>().empty());
  // Row centres sit half a row down, plus one pitch for each row above; each stub must stay within
  // half a pitch of the centre it touches.
  const double top = mt.row / 2;
  const double bottom = 3 * mt.pitch + mt.row / 2;
  EXPECT_DOUBLE_EQ(lines[0].from.y, top);
  EXPECT_LT(lines[0].to.y, top + mt.pitch / 2);
  EXPECT_GT(lines[3].from.y, bottom - mt.pitch / 2);
  EXPECT_DOUBLE_EQ(lines[3].to.y, bottom);
  const op::Text* summary = d.canvas.find_text("Summary of a000000");
  ASSERT_NE(summary, nullptr);
  // With one lane drawn from x = 0, the summary starts at 48.
  EXPECT_DOUBLE_EQ(summary->origin.x, history_text_left(0, 717, 1));
}

TEST(HistoryList, ScrolledRowsKeepTheirPlaceAndOnlyVisibleOnesAreDrawn) {
  std::vector<repo::CommitEntry> commits;
  // 400 commits in lane 0, whose ids are their index in zero-padded hexadecimal.
  for (int i = 0; i < 400; ++i) commits.push_back(commit(fmt::format("{:07x}", i), 0, {}));
  const HistoryMetrics mt = measure_history(renderer());
  // Scrolled down by exactly 200 rows.
  HistoryListInput in{commits, {}, 1, 0, mt.pitch * 200, {}};
  const Drawn d = record([&](UiFrame& f) { draw_history_list(in, {0, 0, 500, 600}, f); });
  const auto rows = d.all<model::command::OpenCommit>();
  ASSERT_FALSE(rows.empty());
  // Only the rows a height of 600 can show are drawn, not all 400.
  EXPECT_LT(rows.size(), 12u);
  EXPECT_EQ(*command_of(rows.front()), model::Command(model::command::OpenCommit{commits[200].id}));
  // Commit 200 is the first row drawn, and it sits at the panel's top edge rather than at its
  // scrolled position.
  EXPECT_DOUBLE_EQ(rows.front().rect.y0, 0);
}

TEST(CommitDetails, FieldRowsOnlyWhenTheyHaveSomethingToSay) {
  struct Case {
    repo::CommitEntry commit;
    bool parents;
    bool refs;
  };
  for (const Case& c : {Case{commit("0123456789abcdef", 0, {}), false, false},
                        Case{commit("0123456789abcdef", 0, {"fedcba9876543210"}, {{"v2", repo::RefLabelKind::Tag}}), true, true}}) {
    const Drawn d = record([&](UiFrame& f) { draw_commit_details({&c.commit, 0}, {0, 0, 600, 700}, f); });
    EXPECT_TRUE(d.has_text("commit"));
    EXPECT_TRUE(d.has_text("0123456789ab"));  // twelve characters
    EXPECT_TRUE(d.has_text("date"));
    EXPECT_EQ(d.has_text("parents"), c.parents);
    // The parent is shown by its seven-character prefix.
    EXPECT_EQ(d.has_text("fedcba9"), c.parents);
    EXPECT_EQ(d.has_text("refs"), c.refs);
  }
}

}  // namespace
}  // namespace ordane::ui

// The diff view, the history list and details, and the references panel drawn into the
// recording canvas: the rules that decide what a user sees, as tables, and the panels on the
// demonstration repository and on a real one made by the git CLI.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framework/ui/recording_canvas.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "support/history_repo.hpp"
#include "ui/diff_view.hpp"
#include "ui/history_panel.hpp"
#include "ui/ordane_app.hpp"
#include "ui/references_panel.hpp"

namespace ordane::ui {
namespace {

namespace op = norv_ui::paint::op;
using norv_ui::paint::RecordingCanvas;
using norv_ui::tokens::colors::Colors;
using repo::DiffLineKind;

// A single renderer, built on first use and shared by every test and every recorded frame.
const norv_ui::text_render::TextRenderer& renderer() {
  static const norv_ui::text_render::TextRenderer text;
  return text;
}

const Colors& dark() { return Colors::dark(); }

// What one draw left behind: every paint operation on the recording canvas, and the clickable hits
// in the order they were recorded.
struct Drawn {
  RecordingCanvas canvas;
  std::vector<Hit> hits;

  bool has_text(std::string_view t) const { return canvas.find_text(t) != nullptr; }
  template <class T>
  std::vector<Hit> all() const {
    std::vector<Hit> out;
    for (const Hit& h : hits) {
      if (std::holds_alternative<T>(h.target)) out.push_back(h);
    }
    return out;
  }
  // Returns the first hit with this id, or null if the draw recorded none.
  const Hit* by_id(std::string_view id) const {
    const auto it = std::ranges::find_if(hits, [&](const Hit& h) { return h.id == id; });
    return it == hits.end() ? nullptr : &*it;
  }
};

// Draws into a fresh recording canvas with the dark colours, moves the frame's hits into the
// result, and fails the test if any clip was left unbalanced.
template <class Draw>
Drawn record(Draw&& draw) {
  Drawn out;
  norv_ui::paint::Frame frame{out.canvas, renderer(), dark(), 0, 1};
  // The frame starts with an empty hit list, so the result holds only hits recorded by this draw.
  UiFrame f{frame, {}};
  draw(f);
  out.hits = std::move(f.hits);
  EXPECT_EQ(out.canvas.clip_depth(), 0u) << "clips must balance";
  return out;
}

// ---- Diff view ---------------------------------------------------------------------------------

repo::FileDiff diff_of(std::string_view path, std::string_view hunks) {
  // Puts three header lines before the hunks, as git does. Later tests count rows and line indices
  // past these three.
  return repo::build_file_diff(path, fmt::format("diff --git a/{0} b/{0}\n--- a/{0}\n+++ b/{0}\n{1}", path, hunks));
}

// Context, then three removals replaced by one addition, then a lone addition after context.
const repo::FileDiff& three_for_one() {
  // Built once and kept, so every test that takes its address gets the same diff.
  static const repo::FileDiff diff =
      diff_of("f.c", "@@ -1,5 +1,4 @@\n int a;\n-int b;\n-int c;\n-int d;\n+int e;\n x;\n+y;\n");
  return diff;
}

TEST(DiffRules, SideBySidePairsRemovalsWithTheAdditionsRightAfterThem) {
  const auto& lines = three_for_one().lines;
  const auto rows = pair_split_rows(lines);
  // Index of the first line of each kind after the file header, to name rows plainly.
  const auto at = [&](DiffLineKind kind, std::size_t nth) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].kind == kind && seen++ == nth) return static_cast<std::uint32_t>(i);
    }
    ADD_FAILURE() << "no such line";
    return SplitRow::kNoLine;
  };
  const auto none = SplitRow::kNoLine;
  // Only the last seven rows are checked, from the hunk header on. The file header rows before
  // them are left out.
  std::vector<SplitRow> tail(rows.end() - 7, rows.end());
  EXPECT_EQ(tail, (std::vector<SplitRow>{
                      {at(DiffLineKind::HunkHeader, 0), at(DiffLineKind::HunkHeader, 0)},
                      {at(DiffLineKind::Context, 0), at(DiffLineKind::Context, 0)},
                      {at(DiffLineKind::Removed, 0), at(DiffLineKind::Added, 0)},  // the first pairs both
                      {at(DiffLineKind::Removed, 1), none},
                      {at(DiffLineKind::Removed, 2), none},
                      {at(DiffLineKind::Context, 1), at(DiffLineKind::Context, 1)},
                      {none, at(DiffLineKind::Added, 1)},  // not after removals: the right only
                  }));
  // More additions than removals: the extra additions get rows of their own on the right.
  const auto more = diff_of("g.c", "@@ -1 +1,3 @@\n-a\n+b\n+c\n+d\n");
  // One removal and three additions: the first addition pairs with the removal, and the other two
  // get rows whose left side is empty.
  const auto more_rows = pair_split_rows(more.lines);
  ASSERT_GE(more_rows.size(), 3u);
  EXPECT_NE(more_rows[more_rows.size() - 3].left, none);
  EXPECT_EQ(more_rows[more_rows.size() - 2].left, none);
  EXPECT_EQ(more_rows.back().left, none);
  EXPECT_NE(more_rows.back().right, none);
}

TEST(DiffRules, NumberColumnsReserveAtLeastTwoDigits) {
  // The digit count never drops below two: 0, 9 and 99 all reserve two, then 100 needs three and
  // 100000 needs six.
  for (const auto& [n, digits] : std::vector<std::pair<std::uint32_t, int>>{{0, 2}, {9, 2}, {99, 2}, {100, 3}, {100000, 6}}) {
    EXPECT_EQ(number_digits(n), digits) << n;
  }
  // Because of the two-digit floor, the number column for 9 is as wide as for 99 and only widens
  // at 100.
  const double two = measure_diff(renderer(), 9).number_width;
  EXPECT_EQ(measure_diff(renderer(), 99).number_width, two);
  EXPECT_GT(measure_diff(renderer(), 100).number_width, two);
  EXPECT_EQ(largest_line_number(three_for_one().lines), 5u);
  // An empty line list has no line numbers, so the largest is 0.
  EXPECT_EQ(largest_line_number({}), 0u);
}

TEST(DiffRules, LanguageTokens) {
  for (const auto& [path, token] : std::vector<std::pair<std::string, std::string>>{
           {"Makefile", "Makefile"}, {"src/MAIN.RS", "rs"}, {".gitignore", ".gitignore"}, {"notes.", "notes."}}) {
    // Keys as the table shows them: the lowercased extension when there is one, and the whole name
    // when there is none, when a leading dot starts it, or when it ends in a dot.
    EXPECT_EQ(repo::highlight_key_for(path), token) << path;
  }
}

struct DiffCase {
  const char* name;
  repo::ChangeArea area;
  bool repository_known;
  bool discard_file;                      // the header's button is there
  // Labels are compared after sorting by left edge. "Discard hunk" is shortened to "Discard"
  // first, so armed and unarmed cases compare alike.
  std::vector<std::string> hunk_buttons;  // labels, left to right, in the first hunk band
};

// The entry's counts are taken from the diff itself. The diff is held by pointer, so it must
// outlive the input.
DiffViewInput diff_input(const repo::FileDiff& diff, repo::ChangeArea area, bool repository_known = true) {
  DiffViewInput in;
  in.entry = repo::ChangeEntry{diff.path, std::nullopt, diff.additions(), diff.deletions(), area, repo::ChangeKind::Modified};
  in.area = area;
  in.diff = &diff;
  in.repository_known = repository_known;
  return in;
}

TEST(DiffView, HunkAndFileButtonsFollowTheSideOfTheDiff) {
  const repo::FileDiff& diff = three_for_one();
  for (const DiffCase& c : {
           DiffCase{"staged", repo::ChangeArea::Staged, true, false, {"Unstage hunk"}},
           DiffCase{"unstaged", repo::ChangeArea::Unstaged, true, true, {"Discard", "Stage hunk"}},
           DiffCase{"untracked", repo::ChangeArea::Untracked, true, true, {"Discard", "Stage hunk"}},
           DiffCase{"demonstration", repo::ChangeArea::Unstaged, false, false, {"Discard", "Stage hunk"}},
       }) {
    // repository_known false stands for the demonstration model: it hides the file-discard button
    // but keeps both hunk buttons.
    const Drawn d = record([&](UiFrame& f) { draw_diff_view(diff_input(diff, c.area, c.repository_known), {0, 0, 900, 600}, f); });
    EXPECT_EQ(d.all<target::DiscardFile>().size(), c.discard_file ? 1u : 0u) << c.name;
    std::vector<Hit> buttons = d.all<target::ToggleHunk>();
    for (const Hit& h : d.all<target::DiscardHunk>()) buttons.push_back(h);
    // Sorted by the left edge of each hit rectangle, so the labels read left to right whatever
    // order they were recorded in.
    std::ranges::sort(buttons, {}, [](const Hit& h) { return h.rect.x0; });
    std::vector<std::string> labels;
    for (const Hit& h : buttons) labels.push_back(h.label == "Discard hunk" ? "Discard" : h.label);
    EXPECT_EQ(labels, c.hunk_buttons) << c.name;
    // The stage button's visible text follows the side of the diff even where its accessible label
    // is not compared.
    EXPECT_TRUE(d.has_text(c.area == repo::ChangeArea::Staged ? "Unstage hunk" : "Stage hunk")) << c.name;
  }
}

TEST(DiffView, ArmedButtonsAskAgainAndEmptyDiffsSaySo) {
  const auto two_hunks = diff_of("a.txt", "@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n");
  DiffViewInput in = diff_input(two_hunks, repo::ChangeArea::Unstaged);
  // Only the second hunk is armed, together with the file-level discard, so the armed and unarmed
  // labels both appear in one frame.
  in.armed_hunk = 1;
  in.discard_armed = true;
  const Drawn d = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
  EXPECT_TRUE(d.has_text("Discard file?"));
  const auto discards = d.all<target::DiscardHunk>();
  ASSERT_EQ(discards.size(), 2u);
  // The second discard hit targets hunk 1, the one that is armed.
  EXPECT_EQ(std::get<target::DiscardHunk>(discards[1].target).hunk, 1u);
  EXPECT_TRUE(d.has_text("Discard?"));
  EXPECT_TRUE(d.has_text("Discard"));  // hunk 0 stays unarmed

  // A binary diff and a diff with no lines each get a message of their own instead of rows.
  repo::FileDiff binary;
  binary.path = "logo.png";
  binary.is_binary = true;
  repo::FileDiff empty;
  empty.path = "same.txt";
  for (const auto& [diff, text] : std::vector<std::pair<const repo::FileDiff*, std::string>>{
           {&binary, "Binary file \u2014 no textual diff"}, {&empty, "No changes to display"}}) {
    const Drawn e = record([&](UiFrame& f) { draw_diff_view(diff_input(*diff, repo::ChangeArea::Unstaged), {0, 0, 900, 600}, f); });
    EXPECT_TRUE(e.has_text(text)) << text;
  }
  // A default input has no diff, so the view shows its prompt and records no hits at all.
  const Drawn none = record([&](UiFrame& f) { draw_diff_view(DiffViewInput{}, {0, 0, 900, 600}, f); });
  EXPECT_TRUE(none.has_text("Select a file to view its diff"));
  EXPECT_TRUE(none.hits.empty());
}

TEST(DiffView, SyntaxColoursUnifiedLinesOnlyWhenOn) {
  const auto diff = diff_of("main.rs", "@@ -1 +1 @@\n-fn old() {}\n+fn new() {}\n");
  // Draws the diff in one mode and returns the colour of the "fn" keyword when syntax runs are
  // split out, or of the whole line when it is drawn as one run.
  const auto colour_of = [&](bool split, bool syntax) {
    DiffViewInput in = diff_input(diff, repo::ChangeArea::Unstaged);
    in.split = split;
    in.syntax = syntax;
    const auto rows = pair_split_rows(diff.lines);
    in.split_rows = rows;
    const Drawn d = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
    const op::Text* keyword = d.canvas.find_text("fn");
    const op::Text* whole = d.canvas.find_text("fn new() {}");
    EXPECT_TRUE((keyword != nullptr) != (whole != nullptr)) << "one run per span, or the line whole";
    return keyword != nullptr ? keyword->color : whole->color;
  };
  // Keyword colouring is the same colour as palette entry 1 of the dark theme.
  EXPECT_EQ(colour_of(false, true), token_colour(dark(), norv_ui::widget::code_editor::syntax::TokenKind::Keyword).color());
  EXPECT_EQ(colour_of(false, true), dark().palette_colour(1).color());
  EXPECT_EQ(colour_of(false, false), dark().text.color());
  EXPECT_EQ(colour_of(true, true), dark().text.color());  // side by side is always plain text
}

// A diff of `n` changed lines in one hunk.
repo::FileDiff long_diff(std::size_t n) {
  // n lines make n/2 removal and addition pairs. The hunk header counts n/2 lines on each side.
  // For example, 10 gives five pairs.
  std::string hunk = fmt::format("@@ -1,{0} +1,{0} @@\n", n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) hunk += fmt::format("-old line {}\n+new line {}\n", i, i);
  return diff_of("big.txt", hunk);
}

TEST(DiffView, OnlyVisibleRowsAreDrawnAtAnyScroll) {
  // 100000 lines make 50000 pairs in one hunk, far more than a 600-high view can show.
  const repo::FileDiff big = long_diff(100000);
  const DiffMetrics mt = measure_diff(renderer(), largest_line_number(big.lines));
  for (const bool split : {false, true}) {
    DiffViewInput in = diff_input(big, repo::ChangeArea::Unstaged);
    in.split = split;
    const auto rows = pair_split_rows(big.lines);
    in.split_rows = rows;
    // Scroll is in pixels, so thirty thousand row heights puts row 30000 at the top of the view.
    in.scroll = mt.row * 30000;
    const Drawn d = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
    // Under 200 text runs at this scroll shows that only the rows in view are drawn, not all
    // 100000.
    EXPECT_LT(d.canvas.texts().size(), 200u) << split;
    // After the three header lines and the hunk header: side by side, row r pairs removal and
    // addition r − 4; unified, line 30000 is the removal of pair 14998.
    const std::string shown = split ? "old line 29996" : "old line 14998";
    EXPECT_TRUE(d.has_text(shown)) << split;
  }
}

TEST(DiffView, SplitRowCacheFollowsTheDiffAndTheLoad) {
  // Copies are taken, so the cache sees two distinct diff objects.
  const repo::FileDiff a = three_for_one();
  const repo::FileDiff b = long_diff(10);
  SplitRowCache cache;
  EXPECT_EQ(cache.rows_for(a, 1).size(), pair_split_rows(a.lines).size());
  EXPECT_EQ(cache.rows_for(b, 1).size(), pair_split_rows(b.lines).size());
  // Asked twice with the same diff and the same second argument, the cache returns the same buffer
  // instead of building it again.
  EXPECT_EQ(cache.rows_for(b, 2).data(), cache.rows_for(b, 2).data());
}

// ---- History -----------------------------------------------------------------------------------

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
  for (const auto& [a, b, straight] : std::vector<std::tuple<double, double, bool>>{
           {10, 10, true}, {10, 10.49, true}, {10, 10.5, false}, {10, 28, false}}) {
    EXPECT_EQ(edge_is_straight(a, b), straight) << a << " " << b;
  }
  for (std::size_t lane = 0; lane < 6; ++lane) {
    // Lane colours repeat every six lanes, and the six within one cycle are all different.
    EXPECT_EQ(lane_colour(dark(), lane + 6), lane_colour(dark(), lane));
    for (std::size_t other = 0; other < lane; ++other) EXPECT_NE(lane_colour(dark(), lane), lane_colour(dark(), other));
  }
  struct Case {
    std::vector<double> widths;
    double room;
    PillFit fit;
  };
  // Pills are taken in order while they fit with a gap of 6. 40+6+40 = 86 fits in 100, but a third
  // reaches 132 and does not. A wide pill stops the fit even when a later one would fit. The flag
  // is set only where the first pill alone is wider than the room.
  for (const Case& c : {Case{{40, 40}, 100, {2, false}}, Case{{40, 40, 40}, 100, {2, false}},
                        Case{{150, 40}, 100, {1, true}}, Case{{40, 150, 10}, 100, {1, false}},
                        Case{{40}, 0, {0, false}}, Case{{}, 100, {0, false}}}) {
    EXPECT_EQ(fit_pills(c.widths, c.room, 6), c.fit) << c.widths.size() << " in " << c.room;
  }
}

TEST(HistoryList, EdgesDotsPillsAndRows) {
  using K = repo::RefLabelKind;
  std::vector<repo::CommitEntry> commits = {
      commit("m000000aaaa", 0, {"b111111bbbb", "c222222cccc"},
             {{"HEAD", K::Head}, {"main", K::Branch}, {"origin/main", K::RemoteBranch}, {"v1.0", K::Tag},
              {"a-very-long-branch-name-that-does-not-fit", K::Branch}}),
      commit("c222222cccc", 1, {"b111111bbbb"}),
      commit("b111111bbbb", 0, {}),
  };
  // One edge stays in lane 0 from the merge down to the root. The other two leave lane 0 for lane
  // 1 and come back.
  const std::vector<repo::GraphEdge> edges = {{0, 0, 2, 0}, {0, 0, 1, 1}, {1, 1, 2, 0}};
  HistoryListInput in{commits, edges, 2, 0, 0};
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
  // Four circles for three commits: the merge's larger dot and its hole in the background colour,
  // then one plain dot for each of the other two.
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
  EXPECT_LT(pills.size(), 5u);
  // Every pill ends at or before the x where the short id starts, so pills that would run into it
  // are dropped.
  for (const auto& p : pills) EXPECT_LE(p.rect.x1, id->origin.x);
  // The first pill, HEAD's, is filled with the accent colour.
  EXPECT_EQ(pills[0].color, dark().accent.color());

  // A commit without decorations has its summary on the row's first line, level with its id.
  const op::Text* plain = d.canvas.find_text("Summary of c222222cccc");
  const op::Text* plain_id = d.canvas.find_text("c222222");
  ASSERT_TRUE(plain != nullptr && plain_id != nullptr);
  // Within 4 px counts as level, allowing for different ascents of the two text runs.
  EXPECT_NEAR(plain->origin.y, plain_id->origin.y, 4);
  const op::Text* decorated = d.canvas.find_text("Summary of m000000aaaa");
  ASSERT_NE(decorated, nullptr);
  // A decorated commit's summary moves down to a second line, more than 10 below its id, because
  // the pills take the first line.
  EXPECT_GT(decorated->origin.y, id->origin.y + 10);

  const auto rows = d.all<target::SelectCommit>();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].selected);
  EXPECT_EQ(rows[1].id, "git.commit:c222222cccc");
  // The row's accessible label joins the summary, author and date label.
  EXPECT_EQ(rows[1].label, "Summary of c222222cccc by Ada Lovelace, 2 hr ago");
}

TEST(HistoryList, ScrolledRowsKeepTheirPlaceAndOnlyVisibleOnesAreDrawn) {
  std::vector<repo::CommitEntry> commits;
  // Ids are the index in hex, padded to seven digits, so each row's id is unique and ordered.
  for (int i = 0; i < 400; ++i) commits.push_back(commit(fmt::format("{:07x}", i), 0, {}));
  const HistoryMetrics mt = measure_history(renderer());
  HistoryListInput in{commits, {}, 1, 0, mt.pitch * 200};
  const Drawn d = record([&](UiFrame& f) { draw_history_list(in, {0, 0, 500, 600}, f); });
  const auto rows = d.all<target::SelectCommit>();
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 12u);
  // Two hundred pitches of scroll put commit 200 first, and its row starts at the top of the list
  // rect rather than at its place in the whole list.
  EXPECT_EQ(std::get<target::SelectCommit>(rows.front().target).index, 200u);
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
    // Details show the commit id cut to twelve characters.
    EXPECT_TRUE(d.has_text("0123456789ab"));  // twelve characters
    EXPECT_TRUE(d.has_text("date"));
    EXPECT_EQ(d.has_text("parents"), c.parents);
    EXPECT_EQ(d.has_text("fedcba9"), c.parents);
    EXPECT_EQ(d.has_text("refs"), c.refs);
  }
}

// ---- References panel ----------------------------------------------------------------------------

repo::BranchEntry branch(std::string name, bool current, bool remote, std::uint32_t ahead = 0, std::uint32_t behind = 0) {
  // Local branches get an upstream named after them on origin. Remote branches get none.
  repo::BranchEntry b;
  b.name = std::move(name);
  b.is_current = current;
  b.is_remote = remote;
  b.ahead = ahead;
  b.behind = behind;
  if (!remote) b.upstream = "origin/" + b.name;
  return b;
}

TEST(References, BranchRowsOfferWhatEachBranchAllows) {
  const std::vector<repo::BranchEntry> branches = {branch("main", true, false, 2, 1), branch("topic", false, false),
                                                   branch("origin/main", false, true)};
  ReferencesInput in;
  in.branches = branches;
  in.head_label = "main";
  const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
  struct Case {
    std::string name;
    bool checkout;
    bool remove;
  };
  // The current branch offers neither button. A local branch that is not current offers both, and
  // a remote branch can only be checked out.
  for (const Case& c : {Case{"main", false, false}, Case{"topic", true, true}, Case{"origin/main", true, false}}) {
    EXPECT_EQ(d.by_id("git.branch.checkout:" + c.name) != nullptr, c.checkout) << c.name;
    EXPECT_EQ(d.by_id("git.branch.delete:" + c.name) != nullptr, c.remove) << c.name;
  }
  EXPECT_EQ(std::get<target::RefOperation>(d.by_id("git.branch.delete:topic")->target).operation,
            model::RefOperation(model::DeleteBranch{"topic"}));
  // The upstream line is taken from the current branch: its upstream, two spaces, then the ahead
  // and behind arrows.
  EXPECT_EQ(upstream_line(branches), "origin/main  \u21912 \u21931");
  EXPECT_TRUE(d.has_text("origin/main  \u21912 \u21931"));
  // Arrows only where there is something to show.
  EXPECT_EQ(branch_arrows(branches[0]), "\u21912 \u21931");
  EXPECT_EQ(branch_arrows(branches[1]), "");
  // With no branches there is no current branch, so the line says detached.
  EXPECT_EQ(upstream_line({}), "detached");
  repo::BranchEntry lone = branch("lone", true, false);
  lone.upstream.reset();
  // A current branch without an upstream still shows both arrows, with zero counts.
  EXPECT_EQ(upstream_line(std::span(&lone, 1)), "no upstream  \u21910 \u21930");
}

TEST(References, DetachedHeadLetsEveryBranchBeCheckedOut) {
  const std::vector<repo::BranchEntry> branches = {branch("main", false, false), branch("topic", false, false)};
  ReferencesInput in;
  in.branches = branches;
  // The head label names no branch, so no row counts as current and every branch offers a
  // checkout.
  in.head_label = "detached @ 1a2b3c4";
  const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
  EXPECT_TRUE(d.has_text("detached"));
  EXPECT_TRUE(d.has_text("detached @ 1a2b3c4"));
  EXPECT_NE(d.by_id("git.branch.checkout:main"), nullptr);
  EXPECT_NE(d.by_id("git.branch.checkout:topic"), nullptr);
}

TEST(References, RemoteButtonsShowTheRunningOperation) {
  const auto push_label_colour = [](std::optional<remote::RemoteKind> running) {
    ReferencesInput in;
    in.running = running;
    const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
    for (const auto& [id, kind] : std::vector<std::pair<std::string, remote::RemoteKind>>{
             {"git.remote.push", remote::RemoteKind::Push}, {"git.remote.pull", remote::RemoteKind::Pull},
             {"git.remote.fetch", remote::RemoteKind::Fetch}}) {
      const Hit* h = d.by_id(id);
      // Each of the three remote buttons is recorded under its id, with the matching operation
      // kind in its target.
      EXPECT_TRUE(h != nullptr && std::get<target::Remote>(h->target).kind == kind) << id;
    }
    const op::Text* label = d.canvas.find_text("Push");
    EXPECT_NE(label, nullptr);
    return label != nullptr ? label->color : Color{};
  };
  // Push's label is white whenever no push is running, including while another operation such as
  // fetch runs. It changes colour only during a push.
  EXPECT_EQ(push_label_colour(std::nullopt), Color::white());  // the stronger style
  EXPECT_NE(push_label_colour(remote::RemoteKind::Push), Color::white());
  EXPECT_EQ(push_label_colour(remote::RemoteKind::Fetch), Color::white());
}

TEST(References, RowsStopAtTheCardsBottom) {
  std::vector<repo::BranchEntry> branches;
  for (int i = 0; i < 5000; ++i) branches.push_back(branch(fmt::format("branch-{:04}", i), i == 0, false));
  std::vector<repo::StashEntry> stashes;
  for (std::size_t i = 0; i < 300; ++i) stashes.push_back({fmt::format("WIP {}", i), "main", i});
  ReferencesInput in;
  in.branches = branches;
  in.stashes = stashes;
  const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
  // The count pill shows the full number of branches even though most rows are cut off.
  EXPECT_TRUE(d.has_text("5000"));  // the count pill counts them all
  const auto checkouts = d.all<target::RefOperation>();
  ASSERT_FALSE(checkouts.empty());
  // Fewer than 60 operation hits for 5000 branches shows that rows stop being recorded once they
  // leave the card.
  EXPECT_LT(checkouts.size(), 60u);
  // The cards end 16 above the panel's bottom and split the rest in two rows.
  const double bottom_card_bottom = 744 - 16;
  // With the numbers here, the top card ends at 56 + 16 + (744 − 56 − 48) / 2 = 72 + 320 = 392.
  const double top_card_bottom = 56 + 16 + (744 - 56 - 48) / 2.0;
  for (const op::Text& t : d.canvas.texts()) {
    if (t.text.starts_with("branch-")) {
      EXPECT_LE(t.origin.y + t.height, top_card_bottom) << t.text;
    } else if (t.text.starts_with("WIP")) {
      EXPECT_LE(t.origin.y + t.height, bottom_card_bottom) << t.text;
    }
  }
  EXPECT_TRUE(d.has_text("branch-0001"));
  // The last branch never appears because rows stop at the top card's bottom.
  EXPECT_FALSE(d.has_text("branch-4999"));
}

// ---- The window routing presses, keys and the wheel to the panels ------------------------------------

namespace ev = norv_ui::event;

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launch view can come from these environment variables, so they are cleared before each
    // window is built to keep the tests independent of the shell.
    for (const char* name : {"ORDANE_FLAP_OPEN", "ORDANE_SCREEN", "ORDANE_SPLIT"}) ::unsetenv(name);
    model::AppModel model;
    model.show_sample(repo::build_sample_snapshot());
    app = std::make_unique<OrdaneApp>(std::move(model));
  }
  // Runs the setup again after each test, clearing the variables once more and replacing the
  // window.
  void TearDown() override { SetUp(); }

  void draw() {
    RecordingCanvas canvas;
    norv_ui::paint::Frame frame{canvas, renderer(), dark(), 0, 1};
    app->draw(frame, {0, 0, 1280, height});
  }
  const Hit& hit(std::string_view id) {
    const auto it = std::ranges::find_if(app->hits(), [&](const Hit& h) { return h.id == id; });
    EXPECT_NE(it, app->hits().end()) << id;
    return *it;
  }
  void press(const Hit& h) { send(ev::press_at(h.rect.center())); }
  void send(const ev::Event& e) {
    norv_ui::widget::EventContext context{renderer(), 1};
    app->handle_event(e, context);
    draw();
  }
  void wheel(Point at, double lines) { send(ev::Wheel{at, ev::WheelUnit::Lines, 0, lines, {}}); }

  std::unique_ptr<OrdaneApp> app;
  double height = 800;
};

TEST_F(Window, HistoryRowsKeysAndWheel) {
  app->switch_screen(model::Screen::History);
  draw();
  const std::size_t count = app->model().snapshot().commits.size();
  ASSERT_GE(count, 3u);
  app->model().details_scroll = 40;
  press(hit("git.commit:" + app->model().snapshot().commits[2].id));
  EXPECT_EQ(app->model().selected_commit, 2u);
  EXPECT_EQ(app->model().details_scroll, 0);
  for (std::size_t i = 0; i < count + 2; ++i) send(ev::key(ev::Key::Down));
  EXPECT_EQ(app->model().selected_commit, count - 1);
  for (std::size_t i = 0; i < count + 2; ++i) send(ev::key(ev::Key::Up));
  EXPECT_EQ(app->model().selected_commit, 0u);

  // Over the list the list scrolls, never past its last row; elsewhere the details scroll.
  wheel({100, 300}, 1000);
  const double limit = history_scroll_max(count, measure_history(renderer()), 800 - app->header_height());
  EXPECT_DOUBLE_EQ(app->model().history_scroll, limit);
  wheel({100, 300}, -1000);
  EXPECT_EQ(app->model().history_scroll, 0);
  wheel({1000, 300}, 2);
  // Two lines of wheel over the details move them to 72. The five lines back stop at 0 rather than
  // going negative.
  EXPECT_EQ(app->model().details_scroll, 72);
  wheel({1000, 300}, -5);
  EXPECT_EQ(app->model().details_scroll, 0);
}

TEST_F(Window, DiffWheelStopsAtTheLastLineAndHunkDiscardsArmFirst) {
  const auto& s = app->model().snapshot();
  ASSERT_FALSE(s.unstaged.empty());
  app->model().select_change({repo::ChangeArea::Unstaged, 0});
  height = 300;  // shorter than the diff
  draw();
  wheel({900, 200}, 100000);
  const repo::FileDiff& diff = app->model().diffs().at({s.unstaged[0].path, false});
  const double row = measure_diff(renderer(), largest_line_number(diff.lines)).row;
  const double limit = diff_scroll_max(diff.lines.size(), row, height - app->header_height() - diff_bar_height(renderer()));
  ASSERT_GT(limit, 0);
  EXPECT_DOUBLE_EQ(app->model().diff_scroll, limit);
  wheel({900, 200}, -100000);
  EXPECT_EQ(app->model().diff_scroll, 0);

  // The first press on a hunk's discard arms it; the stage button disarms.
  press(hit("git.hunk.discard:0"));
  // Arming a hunk discard stores a pending discard for hunk 0, the hunk pressed.
  EXPECT_EQ(app->model().pending_discard, model::PendingDiscard::of_hunk(0));
  draw();
  EXPECT_NE(std::ranges::find_if(app->hits(), [](const Hit& h) { return h.id == "git.hunk.discard:0"; }), app->hits().end());
  press(hit("git.hunk.toggle:0"));
  EXPECT_FALSE(app->model().pending_discard.has_value());
}

TEST_F(Window, RemoteButtonsChangeTheDemonstrationCounts) {
  app->switch_screen(model::Screen::Branches);
  draw();
  const auto current = [&] {
    return *std::ranges::find_if(app->model().snapshot().branches, [](const repo::BranchEntry& b) { return b.is_current; });
  };
  ASSERT_GT(current().ahead, 0u);
  press(hit("git.remote.push"));
  EXPECT_EQ(current().ahead, 0u);
  EXPECT_FALSE(app->model().status_message.has_value());
}

TEST_F(Window, ReferenceRowsRunTheirOperationsOnARealRepository) {
  test::HistoryRepo r;
  auto loaded = repo::load_snapshot(r.repo.path().string());
  ASSERT_TRUE(loaded);
  model::AppModel model;
  model.show_repository(r.repo.path().string(), std::move(*loaded));
  app = std::make_unique<OrdaneApp>(std::move(model));
  app->switch_screen(model::Screen::Branches);
  draw();

  press(hit("git.branch.checkout:topic"));
  EXPECT_FALSE(app->model().status_message.has_value()) << *app->model().status_message;
  EXPECT_EQ(r.repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic\n");
  press(hit("git.branch.delete:main"));
  EXPECT_EQ(r.repo.git({"branch", "--list", "main"}), "");
  press(hit("git.stash.apply:0"));
  EXPECT_EQ(r.repo.read("README"), "stashed\n");
  // The current branch offers neither; the list follows the reload.
  EXPECT_EQ(std::ranges::count_if(app->hits(), [](const Hit& h) { return h.id.ends_with(":topic"); }), 0);
}

// ---- Real repositories ---------------------------------------------------------------------------

TEST(RealRepository, PanelsShowWhatGitRecorded) {
  test::HistoryRepo r;
  auto loaded = repo::load_snapshot(r.repo.path().string());
  ASSERT_TRUE(loaded);
  model::AppModel model;
  model.show_repository(r.repo.path().string(), std::move(*loaded));

  const Drawn history = record([&](UiFrame& f) { draw_history_list(history_list_input_from(model), {0, 0, 700, 600}, f); });
  EXPECT_EQ(history.all<target::SelectCommit>().size(), 4u);
  EXPECT_TRUE(history.has_text("merge topic"));
  EXPECT_EQ(history.canvas.all<op::FillCircle>().front().radius, 6.5) << "the merge is newest";
  EXPECT_FALSE(history.canvas.all<op::Cubic>().empty()) << "the topic lane joins and leaves";
  EXPECT_TRUE(history.has_text("HEAD"));

  const Drawn details = record([&](UiFrame& f) { draw_commit_details(commit_details_input_from(model), {0, 0, 600, 700}, f); });
  EXPECT_TRUE(details.has_text("parents"));
  EXPECT_TRUE(details.has_text("refs"));
  EXPECT_TRUE(details.has_text(r.repo.head_id().substr(0, 12)));

  const Drawn refs = record([&](UiFrame& f) { draw_references_panel(references_input_from(model), {0, 0, 1280, 744}, f); });
  EXPECT_NE(refs.by_id("git.branch.checkout:topic"), nullptr);
  EXPECT_NE(refs.by_id("git.stash.apply:0"), nullptr);
  EXPECT_TRUE(refs.has_text("v1.0"));
  EXPECT_TRUE(refs.has_text("first release"));
  EXPECT_TRUE(refs.has_text("half done") || refs.has_text("On master: half done") || refs.has_text("On main: half done"));
  EXPECT_TRUE(refs.has_text(r.origin.path().string()));

  SplitRowCache cache;
  model.select_change({repo::ChangeArea::Unstaged, 0});
  // The cache is passed in by the caller, so repeated draws of the same diff can reuse the
  // side-by-side rows.
  const Drawn diff = record([&](UiFrame& f) { draw_diff_view(diff_view_input_from(model, false, false, cache), {0, 0, 900, 600}, f); });
  EXPECT_TRUE(diff.has_text("int e;"));
  EXPECT_EQ(diff.all<target::DiscardFile>().size(), 1u);
  // The one hunk of the unstaged change gets exactly one stage toggle.
  EXPECT_EQ(diff.all<target::ToggleHunk>().size(), 1u);
}

}  // namespace
}  // namespace ordane::ui

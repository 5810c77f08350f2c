// The diff view: its rules as tables, then the view drawn into the recording canvas.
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
#include "ui/diff_view.hpp"
#include "ui/fixture.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

// Wraps the hunk text in the three header lines of a git diff, naming the path on both sides, and
// parses the result. Every diff built here therefore starts with three header lines before its
// first hunk.
repo::FileDiff diff_of(std::string_view path, std::string_view hunks) {
  return repo::build_file_diff(path, fmt::format("diff --git a/{0} b/{0}\n--- a/{0}\n+++ b/{0}\n{1}", path, hunks));
}

// Context, then three removals replaced by one addition, then a lone addition after context.
const repo::FileDiff& three_for_one() {
  // Built once and returned by reference, so every test reads the same parsed lines.
  static const repo::FileDiff diff =
      diff_of("f.c", "@@ -1,5 +1,4 @@\n int a;\n-int b;\n-int c;\n-int d;\n+int e;\n x;\n+y;\n");
  return diff;
}

TEST(DiffRules, SideBySidePairsRemovalsWithTheAdditionsRightAfterThem) {
  const auto& lines = three_for_one().lines;
  // Each SplitRow holds the indices of the line shown on the left and on the right. kNoLine marks
  // a side left empty.
  const auto rows = pair_split_rows(lines);
  // Index of the first line of each kind after the file header, to name rows plainly.
  const auto at = [&](DiffLineKind kind, std::size_t nth) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // seen is compared before it is incremented, so an nth of 0 matches the first line of that
      // kind.
      if (lines[i].kind == kind && seen++ == nth) return static_cast<std::uint32_t>(i);
    }
    // The failure is not fatal; the returned kNoLine then makes the table comparison fail as well.
    ADD_FAILURE() << "no such line";
    return SplitRow::kNoLine;
  };
  const auto none = SplitRow::kNoLine;
  // The hunk yields seven rows: its header, context, the three removals (the first paired with the
  // one addition), context x, then the lone addition. Earlier rows belong to the file header.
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
  // One removal and three additions give the rows (a, b), (none, c) and (none, d).
  const auto more_rows = pair_split_rows(more.lines);
  ASSERT_GE(more_rows.size(), 3u);
  EXPECT_NE(more_rows[more_rows.size() - 3].left, none);
  EXPECT_EQ(more_rows[more_rows.size() - 2].left, none);
  EXPECT_EQ(more_rows.back().left, none);
  EXPECT_NE(more_rows.back().right, none);
}

TEST(DiffRules, NumberColumnsReserveAtLeastTwoDigits) {
  // The column never drops below two digits: 0, 9 and 99 all reserve 2, while 100 needs 3 and
  // 100000 needs 6.
  for (const auto& [n, digits] : std::vector<std::pair<std::uint32_t, int>>{{0, 2}, {9, 2}, {99, 2}, {100, 3}, {100000, 6}}) {
    EXPECT_EQ(number_digits(n), digits) << n;
  }
  // Widths for 9 and 99 match because both reserve two digits; 100 adds a third and is wider.
  const double two = measure_diff(renderer(), 9).number_width;
  EXPECT_EQ(measure_diff(renderer(), 99).number_width, two);
  EXPECT_GT(measure_diff(renderer(), 100).number_width, two);
  EXPECT_EQ(largest_line_number(three_for_one().lines), 5u);
  EXPECT_EQ(largest_line_number({}), 0u);
}

TEST(DiffRules, LanguageTokens) {
  // An extension is lower-cased and used alone, as with src/MAIN.RS giving rs. Makefile,
  // .gitignore and notes. have none to use, so each keeps its whole name.
  for (const auto& [path, token] : std::vector<std::pair<std::string, std::string>>{
           {"Makefile", "Makefile"}, {"src/MAIN.RS", "rs"}, {".gitignore", ".gitignore"}, {"notes.", "notes."}}) {
    EXPECT_EQ(repo::highlight_key_for(path), token) << path;
  }
}

// One row of the button table. repository_known false stands for the demonstration case.
struct DiffCase {
  const char* name;
  repo::ChangeArea area;
  bool repository_known;
  bool discard_file;                      // the header's button is there
  std::vector<std::string> hunk_buttons;  // labels, left to right, in the first hunk band
};

// Only a pointer to diff is stored, so the diff must outlive the returned input. The entry's
// counts come from the diff itself.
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
           // Staged diffs can only unstage a hunk. Unstaged and untracked diffs get Discard, then
           // Stage, per hunk, plus a file discard in the header. Without a known repository the
           // hunk buttons stay but the file discard is gone.
           DiffCase{"staged", repo::ChangeArea::Staged, true, false, {"Unstage hunk"}},
           DiffCase{"unstaged", repo::ChangeArea::Unstaged, true, true, {"Discard", "Stage hunk"}},
           DiffCase{"untracked", repo::ChangeArea::Untracked, true, true, {"Discard", "Stage hunk"}},
           DiffCase{"demonstration", repo::ChangeArea::Unstaged, false, false, {"Discard", "Stage hunk"}},
       }) {
    const Drawn d = record([&](UiFrame& f) { draw_diff_view(diff_input(diff, c.area, c.repository_known), {0, 0, 900, 600}, f); });
    EXPECT_EQ(d.all<model::command::DiscardFile>().size(), c.discard_file ? 1u : 0u) << c.name;
    std::vector<Hit> buttons = d.all<model::command::StageHunk>();
    for (const Hit& h : d.all<model::command::UnstageHunk>()) buttons.push_back(h);
    for (const Hit& h : d.all<model::command::DiscardHunk>()) buttons.push_back(h);
    // Sorting by left edge turns the collected hits into their on-screen order.
    std::ranges::sort(buttons, {}, [](const Hit& h) { return h.rect.x0; });
    std::vector<std::string> labels;
    // The discard button's label is shortened so the table can name it briefly.
    for (const Hit& h : buttons) labels.push_back(h.label == "Discard hunk" ? "Discard" : h.label);
    EXPECT_EQ(labels, c.hunk_buttons) << c.name;
    EXPECT_TRUE(d.has_text(c.area == repo::ChangeArea::Staged ? "Unstage hunk" : "Stage hunk")) << c.name;
  }
}

TEST(DiffView, ArmedButtonsAskAgainAndEmptyDiffsSaySo) {
  const auto two_hunks = diff_of("a.txt", "@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n");
  DiffViewInput in = diff_input(two_hunks, repo::ChangeArea::Unstaged);
  // Arming the file discard turns the header button into a question, and no hunk button asks.
  in.armed = discard_file_command(in);
  const Drawn file = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
  EXPECT_TRUE(file.has_text("Discard file?"));
  EXPECT_FALSE(file.has_text("Discard?"));

  // Arming hunk 1 makes only its button ask. It keeps the same id and command, and hunk 0 still
  // reads "Discard".
  in.armed = discard_hunk_command(in, 1);
  const Drawn d = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
  EXPECT_FALSE(d.has_text("Discard file?"));
  const auto discards = d.all<model::command::DiscardHunk>();
  ASSERT_EQ(discards.size(), 2u);
  EXPECT_EQ(discards[1].id, "git.hunk.discard:1");
  EXPECT_EQ(*command_of(discards[1]), discard_hunk_command(in, 1));
  EXPECT_TRUE(d.has_text("Discard?"));
  EXPECT_TRUE(d.has_text("Discard"));  // hunk 0 stays unarmed

  repo::FileDiff binary;
  binary.path = "logo.png";
  binary.is_binary = true;
  repo::FileDiff empty;
  empty.path = "same.txt";
  for (const auto& [diff, text] : std::vector<std::pair<const repo::FileDiff*, std::string>>{
           {&binary, "Binary file \u2014 no textual diff"}, {&empty, "No changes to display"}}) {
    // A binary diff and one with no lines each draw a message in place of the rows.
    const Drawn e = record([&](UiFrame& f) { draw_diff_view(diff_input(*diff, repo::ChangeArea::Unstaged), {0, 0, 900, 600}, f); });
    EXPECT_TRUE(e.has_text(text)) << text;
  }
  // With no diff at all there is only a prompt and nothing to press.
  const Drawn none = record([&](UiFrame& f) { draw_diff_view(DiffViewInput{}, {0, 0, 900, 600}, f); });
  EXPECT_TRUE(none.has_text("Select a file to view its diff"));
  EXPECT_TRUE(none.hits.empty());
}

TEST(DiffView, SyntaxColoursUnifiedLinesOnlyWhenOn) {
  const auto diff = diff_of("main.rs", "@@ -1 +1 @@\n-fn old() {}\n+fn new() {}\n");
  // Syntax colouring splits the line into span runs, so "fn" appears alone. Plain drawing keeps
  // the line as one run. Exactly one of the two must exist.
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
  // Unified with syntax on, the keyword takes the keyword token colour, which the next check ties
  // to the theme's palette entry.
  EXPECT_EQ(colour_of(false, true), token_colour(dark(), norv_ui::widget::code_editor::syntax::TokenKind::Keyword).color());
  EXPECT_EQ(colour_of(false, true), dark().palette_colour(1).color());
  EXPECT_EQ(colour_of(false, false), dark().text.color());
  EXPECT_EQ(colour_of(true, true), dark().text.color());  // side by side is always plain text
}

// A diff of `n` changed lines in one hunk.
repo::FileDiff long_diff(std::size_t n) {
  // n changed lines make n / 2 removal–addition pairs, and the hunk header counts n / 2 lines on
  // each side.
  std::string hunk = fmt::format("@@ -1,{0} +1,{0} @@\n", n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) hunk += fmt::format("-old line {}\n+new line {}\n", i, i);
  return diff_of("big.txt", hunk);
}

TEST(DiffView, OnlyVisibleRowsAreDrawnAtAnyScroll) {
  const repo::FileDiff big = long_diff(100000);
  const DiffMetrics mt = measure_diff(renderer(), largest_line_number(big.lines));
  for (const bool split : {false, true}) {
    DiffViewInput in = diff_input(big, repo::ChangeArea::Unstaged);
    in.split = split;
    const auto rows = pair_split_rows(big.lines);
    in.split_rows = rows;
    // The scroll is 30,000 row heights down, deep inside the 100,000 changed lines.
    in.scroll = mt.row * 30000;
    const Drawn d = record([&](UiFrame& f) { draw_diff_view(in, {0, 0, 900, 600}, f); });
    // Fewer than 200 text runs means only the rows in the 600-unit view were drawn.
    EXPECT_LT(d.canvas.texts().size(), 200u) << split;
    // After the three header lines and the hunk header: side by side, row r pairs removal and
    // addition r − 4; unified, line 30000 is the removal of pair 14998.
    const std::string shown = split ? "old line 29996" : "old line 14998";
    EXPECT_TRUE(d.has_text(shown)) << split;
  }
}

TEST(DiffView, SplitRowCacheFollowsTheDiffAndTheLoad) {
  const repo::FileDiff a = three_for_one();
  const repo::FileDiff b = long_diff(10);
  SplitRowCache cache;
  // Asking for two different diffs in turn gives each the same row count as pairing its lines
  // directly.
  EXPECT_EQ(cache.rows_for(a, 1).size(), pair_split_rows(a.lines).size());
  EXPECT_EQ(cache.rows_for(b, 1).size(), pair_split_rows(b.lines).size());
  // Two calls with the same diff and the same second argument return the same storage, so the rows
  // are kept rather than rebuilt.
  EXPECT_EQ(cache.rows_for(b, 2).data(), cache.rows_for(b, 2).data());
}

}  // namespace
}  // namespace ordane::ui

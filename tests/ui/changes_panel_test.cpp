// The changes panel drawn into the recording canvas: sections, rows, the commit area.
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
#include "ui/changes_panel.hpp"
#include "ui/fixture.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

// Only the path, kind and line counts are filled in; every other field keeps its default. For
// example, entry("gone.txt", Deleted, 0, 4) gives a row with no additions and four deletions.
repo::ChangeEntry entry(std::string path, repo::ChangeKind kind, std::uint32_t add = 0, std::uint32_t del = 0) {
  repo::ChangeEntry e;
  e.path = std::move(path);
  e.kind = kind;
  e.additions = add;
  e.deletions = del;
  return e;
}

// Records one frame of the panel drawn into a rectangle anchored at the origin, 320 by 700 unless
// given. The returned Drawn holds both the canvas operations and the hit targets, so text and
// targets can be checked from the same frame.
Drawn draw_panel(const ChangesInput& in, double width = 320, double height = 700) {
  return record([&](UiFrame& f) { draw_changes_panel(in, {0, 0, width, height}, f); });
}

// Only the branch is set, so the staged, unstaged and untracked lists are all empty and no message
// or identity is given.
TEST(ChangesPanel, ThreeEmptySectionsAndAPlainCommitButton) {
  ChangesInput in;
  in.branch = "main";
  const Drawn d = draw_panel(in);
  // One placeholder for each of the three empty sections.
  EXPECT_EQ(d.count_text("\u2014 nothing here \u2014"), 3u);
  for (const char* title : {"Staged Changes", "Unstaged Changes", "Untracked Files", "Commit", "Set git identity", "on main"}) {
    EXPECT_TRUE(d.has_text(title)) << title;
  }
  // Exactly three texts read "0", so the three section pills are the only place a zero is drawn
  // when there are no rows.
  EXPECT_EQ(d.count_text("0"), 3u) << "three count pills";
  // The commit button stays known to assistive technology, as a button that cannot be pressed.
  ASSERT_NE(d.hit<target::Submit>(), nullptr);
  EXPECT_FALSE(d.hit<target::Submit>()->enabled);
  // With every list empty, no target for the stage-all command is emitted.
  EXPECT_EQ(d.hit<model::command::StageAll>(), nullptr);
  // A depth of zero after drawing means every clip the panel pushed was popped again.
  EXPECT_EQ(d.canvas.clip_depth(), 0u);
}

TEST(ChangesPanel, RowsKeepTheFileNameAndColourTheirLetters) {
  const std::vector<repo::ChangeEntry> staged{entry("src/render/scene.rs", repo::ChangeKind::Added, 3, 1)};
  const std::vector<repo::ChangeEntry> unstaged{
      entry("a/very/long/folder/path/that/cannot/possibly/fit/beside/the/name/important_file_name.cpp",
            repo::ChangeKind::Modified),
      entry("gone.txt", repo::ChangeKind::Deleted, 0, 4)};
  ChangesInput in;
  // The list slots are staged, unstaged and untracked in that order; the untracked slot is left
  // empty here.
  in.lists = {std::span(staged), std::span(unstaged), {}};
  in.user_name = "Ada Lovelace";
  in.user_email = "ada@example.org";
  // Index 0 of the unstaged list is the long path, so that row should be the selected one.
  in.selected = model::ChangeSelection{repo::ChangeArea::Unstaged, 0};
  // A width of 300 is narrower than the default, so the long folder cannot fit beside the file
  // name.
  const Drawn d = draw_panel(in, 300);
  const Colors& c = Colors::dark();

  struct Letter {
    std::string_view text;
    norv_ui::tokens::colors::Rgb colour;
  };
  // Each kind letter must be found as its own text run, coloured by the theme: added in the
  // success colour, modified in warning and deleted in danger.
  for (const Letter& l : {Letter{"A", c.success}, Letter{"M", c.warning}, Letter{"D", c.danger}}) {
    const auto* op = d.canvas.find_text(l.text);
    ASSERT_NE(op, nullptr) << l.text;
    EXPECT_EQ(op->color, l.colour.color()) << l.text;
  }
  // The long path's name survives whole; its folder is cut or left out.
  EXPECT_TRUE(d.has_text("important_file_name.cpp"));
  // No text run may hold the whole folder part of the long path.
  for (const auto& t : d.canvas.texts()) EXPECT_NE(t.text, "a/very/long/folder/path/that/cannot/possibly/fit/beside/the/name");
  // No counts for a row without added or removed lines; both for the others.
  EXPECT_TRUE(d.has_text("+3"));
  // The deletion count is drawn as its own run, with a leading space after the additions.
  EXPECT_TRUE(d.has_text(" -1"));
  EXPECT_TRUE(d.has_text("+0"));
  // gone.txt has 0 additions and 4 deletions, so it shows "+0" and " -4". The long modified row is
  // 0/0 and shows neither.
  EXPECT_EQ(d.count_text("+0"), 1u) << "only gone.txt, which removed lines, shows counts";
  EXPECT_TRUE(d.has_text("Ada Lovelace <ada@example.org>"));

  // Hit targets: the row button and the row, with the ids assistive technology reads.
  std::vector<std::string> ids;
  // Ids follow action, area, then path. A staged row offers Unstage, an unstaged row offers Stage,
  // and each non-empty section carries its own bulk button.
  for (const Hit& h : d.hits) ids.push_back(h.id);
  EXPECT_NE(std::ranges::find(ids, "git.change.Unstage:Staged:src/render/scene.rs"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.change.Stage:Unstaged:gone.txt"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.changes.unstage-all:Staged"), ids.end());
  EXPECT_NE(std::ranges::find(ids, "git.changes.stage-all:Unstaged"), ids.end());
  // The first selected hit must be the row itself, not its button. It runs OpenChange with the
  // lower-case area name and the row's path.
  const auto selected = std::ranges::find_if(d.hits, [](const Hit& h) { return h.selected; });
  ASSERT_NE(selected, d.hits.end());
  EXPECT_EQ(selected->target, Target(target::Run{model::command::OpenChange{"unstaged", unstaged[0].path}}));
}

TEST(ChangesPanel, CommitButtonLabelAndEnabledRule) {
  // Cases run through the commit button's rule. The label counts the staged files, with "file"
  // singular only for one. The button is enabled only when something is staged and the message is
  // not blank. An empty staged list shows plain "Commit".
  const std::vector<repo::ChangeEntry> one{entry("a", repo::ChangeKind::Added)};
  const std::vector<repo::ChangeEntry> two{entry("a", repo::ChangeKind::Added), entry("b", repo::ChangeKind::Added)};
  struct Case {
    std::span<const repo::ChangeEntry> staged;
    std::string_view message;
    std::string label;
    bool enabled;
  };
  for (const Case& c : {Case{one, "Fix", "Commit 1 file", true}, Case{two, "Fix", "Commit 2 files", true},
                        Case{two, "   ", "Commit 2 files", false}, Case{{}, "Fix", "Commit", false}}) {
    ChangesInput in;
    // Slot 0 is the staged list; only it feeds the commit label.
    in.lists[0] = c.staged;
    in.message = c.message;
    const Drawn d = draw_panel(in);
    EXPECT_TRUE(d.has_text(c.label)) << c.label;
    ASSERT_NE(d.hit<target::Submit>(), nullptr);
    EXPECT_EQ(d.hit<target::Submit>()->enabled, c.enabled) << c.label << " '" << c.message << "'";
  }
}

// With "Amend last commit" on, the button amends (a message alone will do); once an amend of a
// published commit was turned down, the same button asks again and its second press agrees.
TEST(ChangesPanel, AmendToggleAndItsButton) {
  // amending is the toggle's state. armed marks an amend of a published commit that was turned
  // down once.
  struct Case {
    bool amending;
    bool armed;
    std::string_view message;
    std::string label;
    bool enabled;
  };
  // Nothing is staged in any case. Plain commit stays disabled even with a message, but amending
  // needs only a non-blank message. The armed case changes the label to a question.
  for (const Case& c : {Case{false, false, "Fix", "Commit", false}, Case{true, false, "Fix", "Amend", true},
                        Case{true, false, "  ", "Amend", false},
                        Case{true, true, "Fix", "Amend published commit?", true}}) {
    ChangesInput in;
    in.message = c.message;
    in.amending = c.amending;
    in.amend_armed = c.armed;
    const Drawn d = draw_panel(in);
    EXPECT_TRUE(d.has_text(c.label)) << c.label;
    const Hit* toggle = d.by_id("git.changes.amend");
    ASSERT_NE(toggle, nullptr);
    // The toggle's selected flag mirrors the amending state in every case.
    EXPECT_TRUE(is<target::ToggleAmend>(toggle->target));
    EXPECT_EQ(toggle->selected, c.amending);
    const Hit* button = d.by_id("git.changes.commit");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->enabled, c.enabled) << c.label;
    if (c.armed) {
      // Once armed, the button stops submitting and instead confirms an Amend with the message and
      // the flag set.
      EXPECT_EQ(button->target, (Target{target::Confirm{model::command::Amend{"Fix", true}}}));
    } else {
      EXPECT_TRUE(is<target::Submit>(button->target)) << c.label;
    }
  }
}

TEST(ChangesPanel, OnlyVisibleRowsAreDrawnAndScrolledRowsKeepTheirPlace) {
  std::vector<repo::ChangeEntry> many;
  // 20,000 untracked rows, far more than the 700-unit-high panel can show.
  for (int i = 0; i < 20'000; ++i) many.push_back(entry("dir/file" + std::to_string(i) + ".txt", repo::ChangeKind::Untracked));
  ChangesInput in;
  in.lists[2] = many;
  const Drawn top = draw_panel(in);
  // Fewer than 100 hits proves that targets are built only for visible rows, not for all 20,000.
  EXPECT_LT(top.hits.size(), 100u);
  EXPECT_TRUE(top.has_text("file0.txt"));
  EXPECT_FALSE(top.has_text("file500.txt"));

  const ChangesMetrics mt = measure_changes(renderer());
  // This is the height of the three section headers plus one placeholder row for each empty
  // section. Adding 500 rows from there puts row 500's top exactly at the list's top.
  in.scroll = 3 * mt.section_header + 2 * mt.row + 500 * mt.row;  // two empty sections, then row 500
  const Drawn scrolled = draw_panel(in);
  EXPECT_LT(scrolled.hits.size(), 100u);
  const auto* row = scrolled.canvas.find_text("file500.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_GE(row->origin.y, 0);
  // The row's text must start inside the first row's band, between 0 and one row height.
  EXPECT_LT(row->origin.y, mt.row);
  EXPECT_FALSE(scrolled.has_text("file0.txt"));

  // Half a row scrolled out of the top: its targets end at the list's edge, never reaching over
  // what lies above the panel.
  in.scroll += mt.row / 2;
  // The panel is placed 100 units down, so any target clipped wrongly would reach above y = 100.
  const Drawn half = record([&](UiFrame& f) { draw_changes_panel(in, {0, 100, 320, 800}, f); });
  for (const Hit& h : half.hits) EXPECT_GE(h.rect.y0, 100) << h.id;
}

}  // namespace
}  // namespace ordane::ui

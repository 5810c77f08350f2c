// The layout rules of the window as tables: narrow and wide, the flap's animation, text fitting,
// the branch band.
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
#include "ui/layout.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST(Layout, NarrowBelow760OnChangesAndHistoryOnly) {
  struct Case {
    double width;
    Screen screen;
    LayoutMode mode;
  };
  for (const Case& c : {Case{759, Screen::Changes, LayoutMode::Narrow}, Case{760, Screen::Changes, LayoutMode::Wide},
                        Case{759, Screen::History, LayoutMode::Narrow}, Case{760, Screen::History, LayoutMode::Wide},
                        Case{300, Screen::Branches, LayoutMode::Wide}, Case{759, Screen::Branches, LayoutMode::Wide}}) {
    EXPECT_EQ(layout_mode(c.width, c.screen), c.mode) << c.width << " " << static_cast<int>(c.screen);
  }
}

TEST(Layout, FlapAnimatesTowardItsTargetAndSnaps) {
  // The first frame shows the target at once: closed in the narrow layout.
  FlapView flap;
  EXPECT_FALSE(advance_flap(flap, LayoutMode::Narrow, 0));
  EXPECT_EQ(flap.state.progress(), 0.0);

  // Opening: progress after dt is 1 − e^(−14 dt), with dt capped at 0.1 s.
  toggle_flap(flap, LayoutMode::Narrow);
  ASSERT_EQ(flap.override, std::optional<bool>(true));
  EXPECT_TRUE(advance_flap(flap, LayoutMode::Narrow, 0.05));
  EXPECT_NEAR(flap.state.progress(), 1 - std::exp(-14 * 0.05), 1e-12);
  FlapView capped = flap;
  advance_flap(flap, LayoutMode::Narrow, 5.0);
  advance_flap(capped, LayoutMode::Narrow, 0.1);
  EXPECT_EQ(flap.state.progress(), capped.state.progress());
  // Closer than 0.001 snaps onto the target and the animation ends.
  while (advance_flap(flap, LayoutMode::Narrow, 0.016)) ASSERT_LT(flap.state.progress(), 1.0);
  EXPECT_EQ(flap.state.progress(), 1.0);

  // A layout change forgets the override: wide shows the sidebar by its own rule.
  flap.wide_open = false;
  advance_flap(flap, LayoutMode::Wide, 0.016);
  EXPECT_FALSE(flap.override.has_value());
  EXPECT_FALSE(flap_open(flap, LayoutMode::Wide));
  EXPECT_TRUE(flap_open(FlapView{}, LayoutMode::Wide));
  EXPECT_FALSE(flap_open(FlapView{}, LayoutMode::Narrow));
}

TEST(Layout, TextRules) {
  struct Case {
    std::size_t n;
    std::string pending;
    std::string commit;
  };
  for (const Case& c : {Case{0, "0 pending changes", "Commit"}, Case{1, "1 pending change", "Commit 1 file"},
                        Case{2, "2 pending changes", "Commit 2 files"}}) {
    EXPECT_EQ(pending_changes_text(c.n), c.pending);
    EXPECT_EQ(commit_button_label(c.n), c.commit);
  }
  EXPECT_TRUE(commit_enabled(1, "Fix"));
  EXPECT_FALSE(commit_enabled(1, " \t\n"));
  EXPECT_FALSE(commit_enabled(0, "Fix"));
  EXPECT_EQ(split_path("src/ui/app.cpp"), std::make_pair(std::string_view("app.cpp"), std::string_view("src/ui")));
  EXPECT_EQ(split_path("README"), std::make_pair(std::string_view("README"), std::string_view()));
}

TEST(Layout, BranchBandNeedsARepositoryAndRoom) {
  const Rect content{0, 100, 1280, 800};
  const BranchBand band = branch_band(content, true);
  EXPECT_EQ(band.input, (Rect{722, 114, 902, 142}));
  EXPECT_EQ(band.button, (Rect{910, 114, 980, 142}));
  EXPECT_TRUE(branch_band(content, false).input.is_empty());
  // At 600 wide the input would run from 180 to 222: too narrow to show.
  EXPECT_TRUE(branch_band({0, 100, 600, 800}, true).input.is_empty());
  EXPECT_FALSE(branch_band({0, 100, 620, 800}, true).input.is_empty());
}

}  // namespace
}  // namespace ordane::ui

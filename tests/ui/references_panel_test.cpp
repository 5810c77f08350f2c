// The branches, tags, stashes and remotes panel drawn into the recording canvas.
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
#include "ui/ordane_app.hpp"
#include "ui/references_panel.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

repo::BranchEntry branch(std::string name, bool current, bool remote, std::uint32_t ahead = 0, std::uint32_t behind = 0) {
  repo::BranchEntry b;
  b.name = std::move(name);
  b.is_current = current;
  b.is_remote = remote;
  b.ahead = ahead;
  b.behind = behind;
  if (!remote) b.upstream = "origin/" + b.name;
  return b;
}

// Each row below says which buttons the panel should offer. The current branch gets neither
// checkout nor delete. Another local branch gets both. A remote-tracking branch can be checked out
// but not deleted.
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
  for (const Case& c : {Case{"main", false, false}, Case{"topic", true, true}, Case{"origin/main", true, false}}) {
    EXPECT_EQ(d.by_id("git.branch.checkout:" + c.name) != nullptr, c.checkout) << c.name;
    EXPECT_EQ(d.by_id("git.branch.delete:" + c.name) != nullptr, c.remove) << c.name;
  }
  EXPECT_EQ(*command_of(*d.by_id("git.branch.delete:topic")), model::Command(model::command::DeleteBranch{"topic"}));
  // The upstream line is read from the current branch. branches[0] is "main", which is 2 ahead and
  // 1 behind, so the line is its upstream "origin/main", two spaces, then both arrows with their
  // counts.
  EXPECT_EQ(upstream_line(branches), "origin/main  \u21912 \u21931");
  EXPECT_TRUE(d.has_text("origin/main  \u21912 \u21931"));
  // Arrows only where there is something to show.
  EXPECT_EQ(branch_arrows(branches[0]), "\u21912 \u21931");
  // branch_arrows returns an empty string when both counts are 0, as they are for "topic".
  EXPECT_EQ(branch_arrows(branches[1]), "");
  // With no branches there is no current one, so the line falls back to "detached".
  EXPECT_EQ(upstream_line({}), "detached");
  repo::BranchEntry lone = branch("lone", true, false);
  lone.upstream.reset();
  // A current branch without an upstream says so and still shows both counts, zeros included. This
  // differs from branch_arrows, which drops 0/0.
  EXPECT_EQ(upstream_line(std::span(&lone, 1)), "no upstream  \u21910 \u21930");
}

TEST(References, DetachedHeadLetsEveryBranchBeCheckedOut) {
  const std::vector<repo::BranchEntry> branches = {branch("main", false, false), branch("topic", false, false)};
  ReferencesInput in;
  in.branches = branches;
  // The head label matches no branch name and no entry is current, so no branch has its checkout
  // button withheld.
  in.head_label = "detached @ 1a2b3c4";
  const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
  EXPECT_TRUE(d.has_text("detached"));
  EXPECT_TRUE(d.has_text("detached @ 1a2b3c4"));
  EXPECT_NE(d.by_id("git.branch.checkout:main"), nullptr);
  EXPECT_NE(d.by_id("git.branch.checkout:topic"), nullptr);
}

TEST(References, RemoteButtonsShowTheRunningOperation) {
  // Draws the panel with the given running operation. It checks that all three remote buttons
  // carry their commands whatever is running, then returns the colour of the "Push" label, or a
  // default colour if that label is missing.
  const auto push_label_colour = [](std::optional<remote::RemoteKind> running) {
    ReferencesInput in;
    in.running = running;
    const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
    for (const auto& [id, command] : std::vector<std::pair<std::string, model::Command>>{
             {"git.remote.push", model::command::Push{}}, {"git.remote.pull", model::command::Pull{}},
             {"git.remote.fetch", model::command::Fetch{}}}) {
      const Hit* h = d.by_id(id);
      EXPECT_TRUE(h != nullptr && *command_of(*h) == command) << id;
    }
    const op::Text* label = d.canvas.find_text("Push");
    EXPECT_NE(label, nullptr);
    return label != nullptr ? label->color : Color{};
  };
  EXPECT_EQ(push_label_colour(std::nullopt), Color::white());  // the stronger style
  // Only the button of the running operation changes style: a running push dims Push, while a
  // running fetch leaves Push in the stronger style.
  EXPECT_NE(push_label_colour(remote::RemoteKind::Push), Color::white());
  EXPECT_EQ(push_label_colour(remote::RemoteKind::Fetch), Color::white());
}

TEST(References, RowsStopAtTheCardsBottom) {
  std::vector<repo::BranchEntry> branches;
  // Only entry 0 is current; each of the other 4999 local branches would offer a checkout target
  // if drawn.
  for (int i = 0; i < 5000; ++i) branches.push_back(branch(fmt::format("branch-{:04}", i), i == 0, false));
  std::vector<repo::StashEntry> stashes;
  for (std::size_t i = 0; i < 300; ++i) stashes.push_back({fmt::format("WIP {}", i), "main", i, ""});
  ReferencesInput in;
  in.branches = branches;
  in.stashes = stashes;
  const Drawn d = record([&](UiFrame& f) { draw_references_panel(in, {0, 0, 1280, 744}, f); });
  EXPECT_TRUE(d.has_text("5000"));  // the count pill counts them all
  const auto checkouts = d.all<model::command::CheckoutBranch>();
  ASSERT_FALSE(checkouts.empty());
  // Fewer than 60 checkout targets out of 4999 possible shows that rows past the card's bottom are
  // neither drawn nor made clickable.
  EXPECT_LT(checkouts.size(), 60u);
  // The cards end 16 above the panel's bottom and split the rest in two rows.
  const double bottom_card_bottom = 744 - 16;
  // 56 + 16 + (744 − 56 − 48) / 2 = 72 + 320 = 392. Every branch label must end at or above y =
  // 392, and every stash label at or above 744 − 16 = 728.
  const double top_card_bottom = 56 + 16 + (744 - 56 - 48) / 2.0;
  for (const op::Text& t : d.canvas.texts()) {
    if (t.text.starts_with("branch-")) {
      EXPECT_LE(t.origin.y + t.height, top_card_bottom) << t.text;
    } else if (t.text.starts_with("WIP")) {
      EXPECT_LE(t.origin.y + t.height, bottom_card_bottom) << t.text;
    }
  }
  EXPECT_TRUE(d.has_text("branch-0001"));
  // branch-0001 is the second row and fits; the last of the 5000 never does.
  EXPECT_FALSE(d.has_text("branch-4999"));
}

}  // namespace
}  // namespace ordane::ui

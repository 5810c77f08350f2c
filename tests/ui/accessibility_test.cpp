// The window as assistive technology sees it: the tree built from what was drawn, and actions on
// it going through the same routing as the pointer.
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

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST_F(Window, AccessibilityTreeFollowsWhatWasDrawn) {
  OrdaneApp start{model::AppModel()};
  draw_app(start, 1280);
  const auto start_tree = start.accessibility();
  EXPECT_EQ(start_tree.label, "Ordane");
  EXPECT_EQ(start_tree.description, "Open a repository");
  EXPECT_NE(start_tree.find("git.repository-path"), nullptr);

  OrdaneApp app(sample_model());
  draw_app(app, 1280);
  const auto tree = app.accessibility();
  EXPECT_EQ(tree.description, "Repository changes, history, branches and remotes");
  for (const char* id : {"git.status", "git.screen.changes", "git.screen.history", "git.screen.branches",
                         "git.diff-layout", "git.syntax-highlight", "git.commit-message", "git.changes.unstage-all:Staged"}) {
    EXPECT_NE(tree.find(id), nullptr) << id;
  }
  const auto* changes_tab = tree.find("git.screen.changes");
  ASSERT_NE(changes_tab, nullptr);
  EXPECT_TRUE(changes_tab->selected);
  // Acting on a node does what a press on it does.
  EXPECT_TRUE(app.perform_action("git.screen.history", norv_ui::a11y::Action::press()));
  EXPECT_EQ(app.model().screen, Screen::History);
  EXPECT_FALSE(app.perform_action("git.no-such-node", norv_ui::a11y::Action::press()));
}

// The tree never loses a control: a button that cannot be pressed now is there, disabled; the
// navigation toggle is one node however often it is painted.
TEST_F(Window, DisabledButtonsStayAndTheToggleIsOneNode) {
  OrdaneApp start{model::AppModel()};
  draw_app(start, 1280);
  const auto* open = start.accessibility().find("git.open-repository");
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(open->enabled);
  EXPECT_FALSE(start.perform_action("git.open-repository", norv_ui::a11y::Action::press()));

  ::setenv("ORDANE_FLAP_OPEN", "1", 1);
  model::AppModel model = sample_model();
  OrdaneApp app(std::move(model), {.flap_open = true});
  draw_app(app, 600, 800, 0);
  const Drawn d = draw_app(app, 600, 800, 5);
  ASSERT_TRUE(app.flap().override.value_or(false));
  std::size_t toggles = 0;
  for (const Hit& h : d.hits) toggles += h.id == "git.navigation-toggle";
  EXPECT_EQ(toggles, 1u);
  const auto* commit = app.accessibility().find("git.changes.commit");
  ASSERT_NE(commit, nullptr);
  EXPECT_FALSE(commit->enabled) << "no message yet";
}

// A text field focused over the bus, then given its text the same way, keeps the text.
TEST_F(Window, AFieldFocusedOverTheBusKeepsTheTextSetThere) {
  OrdaneApp app(sample_model());
  draw_app(app, 1280);
  EXPECT_TRUE(app.perform_action("git.commit-message", norv_ui::a11y::Action::focus()));
  draw_app(app, 1280);
  EXPECT_TRUE(app.perform_action("git.commit-message", norv_ui::a11y::Action::set_value("From a reader")));
  draw_app(app, 1280);
  EXPECT_EQ(app.commit_message(), "From a reader");
  EXPECT_EQ(app.accessibility().find("git.commit-message")->value, "From a reader");
  EXPECT_TRUE(app.accessibility().find("git.changes.commit")->enabled);
}

TEST_F(Routing, AccessibilityTreeAndActionsGoThroughTheSameRouting) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.write("b.txt", "b\n");
  Driver d(open_model(repo));
  auto tree = d.app.accessibility();
  EXPECT_EQ(tree.label, "Ordane");
  EXPECT_EQ(tree.description, "Repository changes, history, branches and remotes");
  const auto* tabs = tree.find("git.screens");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->role, norv_ui::a11y::Role::TabList);
  EXPECT_EQ(tabs->label, "Repository view");
  ASSERT_EQ(tabs->children.size(), 3u);
  EXPECT_TRUE(tabs->children[0].selected);
  EXPECT_FALSE(tabs->children[1].selected);
  const auto* open = tree.find("git.change.open:Unstaged:a.txt");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->label, "Open a.txt diff, M");
  EXPECT_TRUE(open->selected);
  EXPECT_NE(tree.find("git.commit-message"), nullptr);
  // Hunk nodes name their file as well as their number, and still press their button.
  const auto* hunk = tree.find("git.hunk.discard:0@Unstaged:a.txt");
  ASSERT_NE(hunk, nullptr);
  EXPECT_EQ(hunk->label, "Discard hunk");
  EXPECT_TRUE(d.app.perform_action("git.hunk.discard:0@Unstaged:a.txt", norv_ui::a11y::Action::press()));
  EXPECT_EQ(d.app.model().pending_discard, *command_of(*d.by_id("git.hunk.discard:0")));

  // Press the untracked file's button: it is staged, and its row selected through the tree.
  EXPECT_TRUE(d.app.perform_action("git.change.Stage:Untracked:b.txt", norv_ui::a11y::Action::press()));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");
  d.frame();
  EXPECT_TRUE(d.app.perform_action("git.change.open:Staged:b.txt", norv_ui::a11y::Action::press()));
  d.frame();
  EXPECT_TRUE(d.app.accessibility().find("git.change.open:Staged:b.txt")->selected);
  EXPECT_FALSE(d.app.perform_action("git.no-such-node", norv_ui::a11y::Action::press()));

  // Focus for an input; a screen tab through its own press.
  EXPECT_TRUE(d.app.perform_action("git.commit-message", norv_ui::a11y::Action::focus()));
  EXPECT_EQ(d.app.model().focus, model::Focus::CommitMessage);
  d.frame();
  const std::string history = d.app.accessibility().find("git.screens")->children.at(1).id;
  EXPECT_TRUE(d.app.perform_action(history, norv_ui::a11y::Action::press()));
  EXPECT_EQ(d.app.model().screen, Screen::History);
}

}  // namespace
}  // namespace ordane::ui

// Input routing as sequences of events against recorded frames: the two-step discards, Up and Down
// over the lists, the keys with the narrow flap open, the wheel's clamps, the busy rule, Enter in
// the inputs and the Tab focus ring. What reaches the repository is read back with the git CLI.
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

#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/short_transports.hpp"
#include "repo/sample.hpp"
#include "settings/view_settings.hpp"
#include "support/fixture.hpp"
#include "ui/fixture.hpp"
#include "ui/header.hpp"
#include "ui/ordane_app.hpp"
#include "ui/settings_document.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST_F(Routing, ArmingOneHunkThenPressingAnothersDiscardArmsThatOne) {
  test::GitRepo repo;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  repo.write("f.txt", text);
  repo.commit_all("first");
  // Three hunks far enough apart to stay separate.
  std::string changed = text;
  for (const char* at : {"line 2\n", "line 20\n", "line 37\n"}) {
    changed.replace(changed.find(at), std::string(at).size(), std::string("CHANGED ") + at);
  }
  repo.write("f.txt", changed);
  Driver d(open_model(repo));
  ASSERT_NE(d.by_id("git.hunk.discard:2"), nullptr);

  const model::Command hunk_1 = *command_of(*d.by_id("git.hunk.discard:1"));
  const model::Command hunk_2 = *command_of(*d.by_id("git.hunk.discard:2"));
  d.press_id("git.hunk.discard:1");
  EXPECT_EQ(d.app.model().pending_discard, hunk_1);
  d.press_id("git.hunk.discard:2");
  EXPECT_EQ(d.app.model().pending_discard, hunk_2) << "re-armed, nothing discarded";
  EXPECT_EQ(repo.read("f.txt"), changed);

  d.press_id("git.hunk.discard:2");
  EXPECT_EQ(d.app.model().pending_discard, std::nullopt);
  const std::string diff = repo.git({"diff", "-U0"});
  EXPECT_NE(diff.find("+CHANGED line 2"), std::string::npos);
  EXPECT_NE(diff.find("+CHANGED line 20"), std::string::npos);
  EXPECT_EQ(diff.find("CHANGED line 37"), std::string::npos) << diff;

  // A hunk's stage button disarms a pending discard and stages that hunk only.
  d.press_id("git.hunk.discard:0");
  d.press_id("git.hunk.toggle:0");
  EXPECT_EQ(d.app.model().pending_discard, std::nullopt);
  EXPECT_NE(repo.git({"diff", "--cached", "-U0"}).find("+CHANGED line 2"), std::string::npos);
  EXPECT_EQ(repo.git({"diff", "--cached", "-U0"}).find("CHANGED line 20"), std::string::npos);
}

// ---- Presses name what they act on ------------------------------------------------------------
//
// The snapshot can be replaced between the frame a press was aimed at and the press itself (the
// window regaining focus, a refresh after an outside change). A press acts on what was drawn
// where it landed, or on nothing.

std::string forty_lines() {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string with_line(std::string text, int number, const std::string& line) {
  const std::string old = "line " + std::to_string(number) + "\n";
  text.replace(text.find(old), old.size(), line + "\n");
  return text;
}

TEST_F(Routing, APressAfterARefreshActsOnTheFileAndHunkThatWereDrawn) {
  test::GitRepo repo;
  repo.write("b.txt", "b\n");
  repo.write("f.txt", forty_lines());
  repo.commit_all("first");
  repo.write("b.txt", "b changed\n");
  repo.write("f.txt", with_line(forty_lines(), 20, "line 20 changed"));
  Driver d(open_model(repo));
  d.press_id("git.change.open:Unstaged:f.txt");
  const Hit row = *d.by_id("git.change.Stage:Unstaged:b.txt");
  const Hit hunk = *d.by_id("git.hunk.toggle:0");

  // Outside: a file that sorts first takes b.txt's row, a change near the top of f.txt takes
  // the first hunk's place. The window regains focus and refreshes before the presses land.
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  repo.git({"commit", "-qm", "a"});
  repo.write("a.txt", "a changed\n");
  repo.write("f.txt", with_line(with_line(forty_lines(), 20, "line 20 changed"), 2, "line 2 changed"));
  d.regain_focus();
  ASSERT_EQ(d.app.model().snapshot().unstaged.front().path, "a.txt");

  d.press_before_next_frame(row);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");
  d.press_before_next_frame(hunk);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\nf.txt\n");
  const std::string staged = repo.git({"diff", "--cached", "-U0", "f.txt"});
  EXPECT_NE(staged.find("+line 20 changed"), std::string::npos) << staged;
  EXPECT_EQ(staged.find("line 2 changed"), std::string::npos) << staged;
  EXPECT_EQ(d.app.model().status_message, std::nullopt);
}

TEST_F(Routing, AnArmedHunkDiscardNeverMovesToAHunkThatWasNotShown) {
  test::GitRepo repo;
  repo.write("f.txt", forty_lines());
  repo.commit_all("first");
  repo.write("f.txt", with_line(forty_lines(), 20, "line 20 changed"));
  Driver d(open_model(repo));
  ASSERT_EQ(d.app.model().selected_entry()->path, "f.txt");
  const Hit discard = *d.by_id("git.hunk.discard:0");
  d.press(&discard);
  ASSERT_TRUE(d.app.model().pending_discard.has_value());

  // A new hunk appears above the armed one; the window follows before the second press.
  const std::string edited = with_line(with_line(forty_lines(), 20, "line 20 changed"), 2, "line 2 changed");
  repo.write("f.txt", edited);
  d.regain_focus();

  // Pressed where it was drawn: the armed hunk (line 20) goes, the unseen one stays.
  d.press_before_next_frame(discard);
  EXPECT_EQ(repo.read("f.txt"), with_line(forty_lines(), 2, "line 2 changed"));

  // Pressed where the frame now shows another hunk's button: that one is only armed.
  repo.write("f.txt", edited);
  d.regain_focus();
  d.frame();
  d.press_id("git.hunk.discard:1");  // line 20, armed
  d.frame();
  repo.write("f.txt", with_line(edited, 10, "line 10 changed"));
  d.regain_focus();
  d.frame();
  d.press_id("git.hunk.discard:1");  // now line 10's: arms it, discards nothing
  EXPECT_EQ(repo.read("f.txt"), with_line(edited, 10, "line 10 changed"));
  d.press_id("git.hunk.discard:1");  // the second press on line 10's own button
  EXPECT_EQ(repo.read("f.txt"), edited);
}

// A large file saved elsewhere is read on another thread: while that read is out, presses land
// and frames are drawn, and what the press changed shows at once.
TEST_F(Routing, PressesLandAndFramesComeWhileALargeChangeIsRead) {
  test::GitRepo repo;
  repo.write("big.txt", "small\n");
  repo.write("notes.txt", "hello\n");
  repo.commit_all("first");
  repo.write("notes.txt", "hello again\n");
  Driver d(open_model(repo));
  std::string big;
  for (int i = 0; i < 400'000; ++i) big += "a line of a large file, number " + std::to_string(i) + "\n";
  repo.write("big.txt", big);

  d.deliver(ev::Focus{true});
  ASSERT_TRUE(d.app.model().reading());
  d.press_id("git.change.Stage:Unstaged:notes.txt");
  EXPECT_TRUE(d.app.model().reading()) << "the press waited for the read";
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "notes.txt\n");
  ASSERT_EQ(d.app.model().snapshot().staged.size(), 1u);
  EXPECT_EQ(d.app.model().snapshot().staged[0].path, "notes.txt");
  EXPECT_NE(d.by_id("git.change.Unstage:Staged:notes.txt"), nullptr) << "the frame after the press shows it";

  // The read that began before the press is stale; what it covered is read again.
  (void)d.app.model().finish_reading();
  const auto now = std::chrono::steady_clock::now();
  (void)d.app.model().follow_repository(now + 2s);
  (void)d.app.model().finish_reading();
  ASSERT_EQ(d.app.model().snapshot().unstaged.size(), 1u);
  EXPECT_EQ(d.app.model().snapshot().unstaged[0].path, "big.txt");
}

TEST_F(Routing, UpAndDownWalkTheChangesInOneOrderAndStopAtBothEnds) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "b2\n");
  repo.write("c.txt", "new\n");
  Driver d(open_model(repo));
  using A = repo::ChangeArea;
  struct Step {
    ev::Key key;
    model::ChangeSelection expected;
  };
  // Staged a, unstaged b, untracked c: Up on the first and Down on the last stay.
  for (const Step& s : {Step{ev::Key::Up, {A::Staged, 0}}, Step{ev::Key::Down, {A::Unstaged, 0}},
                        Step{ev::Key::Down, {A::Untracked, 0}}, Step{ev::Key::Down, {A::Untracked, 0}},
                        Step{ev::Key::Up, {A::Unstaged, 0}}, Step{ev::Key::Up, {A::Staged, 0}},
                        Step{ev::Key::Up, {A::Staged, 0}}}) {
    d.key(s.key);
    ASSERT_TRUE(d.app.model().selected_change);
    EXPECT_EQ(*d.app.model().selected_change, s.expected);
    EXPECT_EQ(d.app.model().diff_scroll, 0.0);
  }
  // Nothing on Branches.
  d.character("3");
  d.key(ev::Key::Down);
  EXPECT_EQ(*d.app.model().selected_change, (model::ChangeSelection{A::Staged, 0}));
}

TEST_F(Routing, ListKeysKeepTheSelectedRowInView) {
  test::GitRepo repo;
  for (int i = 0; i < 30; ++i) {
    repo.write("f.txt", std::to_string(i) + "\n");
    repo.commit_all("commit " + std::to_string(i));
  }
  for (int i = 0; i < 40; ++i) repo.write("new" + std::to_string(100 + i) + ".txt", "x\n");
  Driver d(open_model(repo), 1280, 500);
  const auto selected_visible = [&](Rect list) {
    for (const Hit& h : d.app.hits()) {
      if (h.selected && h.role == norv_ui::a11y::Role::ListItem) return h.rect.y0 >= list.y0 && h.rect.y1 <= list.y1;
    }
    return false;
  };
  for (int i = 0; i < 39; ++i) d.key(ev::Key::Down);
  EXPECT_EQ(d.app.model().selected_change->index, 39u);
  EXPECT_GT(d.app.model().changes_scroll, 0.0);
  // The list ends above the commit area. Hits live for one frame, so its top is kept by value.
  const Hit* box = d.find<target::FocusInput>();
  ASSERT_NE(box, nullptr);
  const double list_bottom = box->rect.y0;
  EXPECT_TRUE(selected_visible({0, d.app.header_height(), 320, list_bottom}));
  for (int i = 0; i < 39; ++i) d.key(ev::Key::Up);
  EXPECT_EQ(d.app.model().selected_change->index, 0u);
  EXPECT_TRUE(selected_visible({0, d.app.header_height(), 320, list_bottom}));

  d.character("2");
  for (int i = 0; i < 25; ++i) d.key(ev::Key::Down);
  EXPECT_EQ(d.app.model().selected_commit, 25u);
  EXPECT_TRUE(selected_visible({0, d.app.header_height(), 1280, 500}));
  for (int i = 0; i < 10; ++i) d.key(ev::Key::Down);
  EXPECT_EQ(d.app.model().selected_commit, 29u) << "stops at the last commit";
}

TEST_F(Routing, NarrowFlapTakesUpDownAndEscapeButNoScreenKeys) {
  Driver d(sample_model(), 600, 800);
  const auto first = d.app.model().selected_change;
  d.press(d.find<target::ToggleFlap>());
  ASSERT_TRUE(flap_open(d.app.flap(), d.app.layout()));
  d.character("2");
  d.character("d");
  EXPECT_EQ(d.app.model().screen, Screen::Changes);
  EXPECT_FALSE(d.app.split());
  d.key(ev::Key::Down);
  EXPECT_NE(d.app.model().selected_change, first);
  d.key(ev::Key::Escape);
  EXPECT_FALSE(flap_open(d.app.flap(), d.app.layout()));
  // Closed again, the screen keys work.
  d.character("2");
  EXPECT_EQ(d.app.model().screen, Screen::History);
  d.character("d");
  EXPECT_TRUE(d.app.split());
}

TEST_F(Routing, EnterSubmitsTheInputsAndShiftEnterBreaksTheMessage) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  Driver d(open_model(repo));
  d.press(d.find<target::FocusInput>());
  ASSERT_EQ(d.app.model().focus, model::Focus::CommitMessage);
  d.send(ev::TextCommit{"Subject"});
  d.key(ev::Key::Enter, {.shift = true});
  d.send(ev::TextCommit{"Body"});
  EXPECT_EQ(d.app.commit_message(), "Subject\nBody");
  d.key(ev::Key::Enter);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Subject\nBody\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_EQ(d.app.model().screen, Screen::History);

  // Ctrl+Enter commits as well; Escape only drops focus.
  repo.write("a.txt", "a3\n");
  repo.git({"add", "a.txt"});
  d.character("1");
  d.app.model().reload();
  d.frame();
  d.press(d.find<target::FocusInput>());
  d.send(ev::TextCommit{"Second"});
  d.key(ev::Key::Escape);
  EXPECT_EQ(d.app.model().focus, model::Focus::None);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Subject\nBody\n");
  d.press(d.find<target::FocusInput>());
  d.key(ev::Key::Enter, {.ctrl = true});
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Second\n");

  // The branch name: Enter creates and checks out the branch.
  d.character("3");
  const Hit* name = nullptr;
  for (const Hit& h : d.app.hits()) {
    const auto* slot = std::get_if<target::FocusInput>(&h.target);
    if (slot != nullptr && slot->input == model::Focus::BranchName) name = &h;
  }
  d.press(name);
  d.send(ev::TextCommit{"topic"});
  d.key(ev::Key::Enter);
  EXPECT_EQ(repo.git({"branch", "--show-current"}), "topic\n");
}

TEST_F(Routing, WheelScrollsByLinesAndPixelsWithinEachScreensClamps) {
  test::GitRepo repo;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
  repo.write("f.txt", text);
  for (int i = 0; i < 20; ++i) {
    repo.write("g.txt", std::to_string(i) + "\n");
    repo.commit_all("commit " + std::to_string(i));
  }
  repo.write("f.txt", "");
  Driver d(open_model(repo), 1280, 600);
  const auto wheel = [&](Point at, ev::WheelUnit unit, double dy) {
    d.send(ev::Wheel{at, unit, 0, dy, {}});
  };
  const auto& m = d.app.model();
  // The diff: 101 lines; lines scroll 36 each, pixels as they come; clamped at both ends.
  const Point diff{900, 400};
  wheel(diff, ev::WheelUnit::Lines, 2);
  EXPECT_EQ(m.diff_scroll, 72);
  wheel(diff, ev::WheelUnit::Pixels, 10.5);
  EXPECT_EQ(m.diff_scroll, 82.5);
  wheel(diff, ev::WheelUnit::Lines, -5);
  EXPECT_EQ(m.diff_scroll, 0);
  wheel(diff, ev::WheelUnit::Lines, 1000);
  const double diff_end = m.diff_scroll;
  EXPECT_GT(diff_end, 0);
  EXPECT_LT(diff_end, 36000);
  wheel(diff, ev::WheelUnit::Lines, 1);
  EXPECT_EQ(m.diff_scroll, diff_end);
  // The last diff line is drawn once scrolled to the end.
  EXPECT_NE(d.frame().find_text("line 99"), nullptr);
  // Left of 320 the changes list scrolls instead, never below 0.
  wheel({100, 200}, ev::WheelUnit::Lines, -3);
  EXPECT_EQ(m.changes_scroll, 0);
  wheel({100, 200}, ev::WheelUnit::Lines, 1);
  EXPECT_EQ(m.changes_scroll, 36);
  EXPECT_EQ(m.diff_scroll, diff_end);

  // History: the list clamps to its rows; the details only below.
  d.character("2");
  wheel({100, 300}, ev::WheelUnit::Lines, 1000);
  const double list_end = m.history_scroll;
  EXPECT_GT(list_end, 0);
  EXPECT_LT(list_end, 21 * 100);
  wheel({100, 300}, ev::WheelUnit::Lines, -1000);
  EXPECT_EQ(m.history_scroll, 0);
  wheel({900, 300}, ev::WheelUnit::Lines, -2);
  EXPECT_EQ(m.details_scroll, 0);
  // The sample commit's details fit: they stop at their content's end.
  wheel({900, 300}, ev::WheelUnit::Pixels, 7);
  EXPECT_EQ(m.details_scroll, 0);
  // Branches does not scroll.
  d.character("3");
  const std::array<double, 4> before{m.history_scroll, m.details_scroll, m.diff_scroll, m.changes_scroll};
  wheel({600, 300}, ev::WheelUnit::Lines, 3);
  EXPECT_EQ((std::array<double, 4>{m.history_scroll, m.details_scroll, m.diff_scroll, m.changes_scroll}), before);
}

TEST_F(Routing, ABranchThatIsNotMergedIsDeletedOnlyByASecondPress) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("a.txt", "only on topic\n");
  repo.commit_all("topic's own");
  repo.git({"checkout", "-q", "main"});
  Driver d(open_model(repo));
  d.character("3");

  const model::Command force = model::command::ForceDeleteBranch{"topic"};
  d.press_id("git.branch.delete:topic");
  EXPECT_EQ(d.app.model().status_message, "Branch topic is not fully merged");
  EXPECT_EQ(d.app.model().pending_discard, force);
  EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "  topic\n");
  // The armed button says so, and the next press deletes the branch whatever it holds.
  EXPECT_NE(d.frame().find_text("Delete anyway?"), nullptr);
  ASSERT_NE(d.by_id("git.branch.delete:topic"), nullptr);
  EXPECT_EQ(*command_of(*d.by_id("git.branch.delete:topic")), force);
  d.press_id("git.branch.delete:topic");
  EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "");
  EXPECT_EQ(d.app.model().pending_discard, std::nullopt);
}

TEST_F(Routing, ARepositoryPressDuringAFetchChangesOnlyTheStatusLine) {
  test::SilentListener silent;
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.git({"remote", "add", "origin",
            "ssh://" + test::current_user_name() + "@127.0.0.1:" + std::to_string(silent.port()) + "/r.git"});
  Driver d(open_model(repo));
  d.character("3");
  d.press_id("git.remote.fetch");
  ASSERT_TRUE(d.app.model().remote_job_present());
  d.character("1");
  const auto selection = d.app.model().selected_change;
  ASSERT_NE(d.find<model::command::StageFile>(), nullptr);
  d.press(d.find<model::command::StageFile>());
  EXPECT_EQ(d.app.model().status_message, "Wait for the current remote operation to finish.");
  // The refusal shows in the status line over the job's own text, and so does a second job's.
  const auto status = [&] { return header_input_from(d.app.model(), false, true, LayoutMode::Wide, false).status; };
  EXPECT_EQ(status(), "Wait for the current remote operation to finish.");
  d.character("3");
  d.app.model().status_message.reset();
  EXPECT_EQ(status(), "Working with remote\u2026");
  d.press_id("git.remote.push");
  EXPECT_EQ(status(), "Wait for the current remote operation to finish.");
  d.character("1");
  EXPECT_EQ(d.app.model().selected_change, selection);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");

  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (d.app.model().remote_job_present() && std::chrono::steady_clock::now() < give_up) {
    d.app.model().poll_remote();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(d.app.model().remote_job_present());
}

TEST_F(Routing, TabRingsEveryControlOnceInReadingOrder) {
  Driver d(sample_model());
  EXPECT_EQ(d.app.ring(), std::nullopt) << "no ring before Tab";
  std::vector<std::string> order;
  for (int i = 0; i < 200; ++i) {
    d.key(ev::Key::Tab);
    ASSERT_TRUE(d.app.ring());
    if (!order.empty() && *d.app.ring() == order.front()) break;
    order.push_back(*d.app.ring());
  }
  ASSERT_GT(order.size(), 5u);
  EXPECT_EQ(order.front(), "git.screen.changes");
  // Every pressable control once: the header's (the tabs before the diff controls on their
  // line), then the sidebar's top to bottom, then the diff's.
  EXPECT_EQ(order.at(3), "git.diff-layout");
  std::size_t pressable = 0;
  for (const Hit& h : d.app.hits()) pressable += !std::holds_alternative<target::Inert>(h.target) && h.enabled;
  EXPECT_EQ(order.size(), pressable);
  const auto rect_of = [&](const std::string& id) -> Rect {
    for (const Hit& h : d.app.hits()) {
      if (h.id == id) return h.rect;
    }
    return d.find<target::FocusInput>()->rect;
  };
  int region = 0;
  double last_y = 0;
  for (const std::string& id : order) {
    const Rect r = rect_of(id);
    const int here = r.y0 < d.app.header_height() ? 0 : r.x1 <= 320.5 ? 1 : 2;
    ASSERT_GE(here, region) << id;
    if (here != region) last_y = 0;
    EXPECT_GT(r.y1, last_y) << id << " is on a line above the one before";
    region = here;
    last_y = r.y0;
  }
  EXPECT_EQ(region, 2) << "the diff's controls come last";

  // Shift+Tab walks back; a fresh ring from Shift+Tab starts at the last control.
  d.key(ev::Key::Tab, {.shift = true});
  EXPECT_EQ(*d.app.ring(), order.back());
  d.key(ev::Key::Escape);
  EXPECT_EQ(d.app.ring(), std::nullopt);
  d.key(ev::Key::Tab, {.shift = true});
  EXPECT_EQ(*d.app.ring(), order.back());

  // The ring is drawn only while shown, round the ringed control; the screen keys keep
  // working, and a press hides it.
  const auto rings = [&] { return d.frame().all<norv_ui::paint::op::StrokeRound>().size(); };
  const std::size_t shown = rings();
  const Rect last = rect_of(order.back());
  bool around = false;
  for (const auto& r : d.frame().all<norv_ui::paint::op::StrokeRound>()) {
    around = around || (r.rect.x0 < last.x0 && r.rect.y0 < last.y0 && r.rect.x1 > last.x1 && r.rect.y1 > last.y1);
  }
  EXPECT_TRUE(around);
  d.key(ev::Key::Escape);
  EXPECT_EQ(rings() + 1, shown);
  d.key(ev::Key::Tab);
  d.character("2");
  EXPECT_EQ(d.app.model().screen, Screen::History);
  d.send(ev::press_at({900, 500}));
  EXPECT_EQ(d.app.ring(), std::nullopt);
}

TEST_F(Routing, KeyboardAloneStagesTypesAndCommits) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  Driver d(open_model(repo));
  const auto ring_to = [&](std::string_view key) {
    for (int i = 0; i < 100 && d.app.ring() != key; ++i) d.key(ev::Key::Tab);
    ASSERT_EQ(d.app.ring(), key);
  };
  ring_to("git.change.Stage:Unstaged:a.txt");
  d.key(ev::Key::Space);
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
  // The message box has no id of its own; the ring names it by the input it focuses, and
  // reaching it puts the keyboard there.
  ring_to("input:1");
  ASSERT_EQ(d.app.model().focus, model::Focus::CommitMessage);
  d.send(ev::TextCommit{"By keys"});
  // Tab leaves the input for the next control without typing: the amend toggle, then Commit.
  d.key(ev::Key::Tab);
  EXPECT_EQ(d.app.model().focus, model::Focus::None);
  EXPECT_EQ(*d.app.ring(), "git.changes.amend");
  d.key(ev::Key::Tab);
  EXPECT_EQ(*d.app.ring(), "git.changes.commit");
  EXPECT_EQ(d.app.commit_message(), "By keys");
  d.key(ev::Key::Enter);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "By keys\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

// What is typed into a field the ring reached is text, even the keys that are shortcuts
// elsewhere: the screen stays, the layout stays, and the message is exactly what was typed.
TEST_F(Routing, TypingIntoARingedFieldTypesEvenShortcutKeys) {
  test::GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  repo.write("a.txt", "a2\n");
  repo.git({"add", "a.txt"});
  Driver d(open_model(repo));
  for (int i = 0; i < 100 && d.app.ring() != "input:1"; ++i) d.key(ev::Key::Tab);
  ASSERT_EQ(d.app.ring(), "input:1");
  for (const char* c : {"d", "2", " ", "F", "i", "x", " ", "1", "3"}) d.character(c);
  EXPECT_EQ(d.app.model().screen, Screen::Changes);
  EXPECT_FALSE(d.app.split());
  EXPECT_EQ(d.app.commit_message(), "d2 Fix 13");
  d.key(ev::Key::Enter, {.ctrl = true});
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "d2 Fix 13\n");
  EXPECT_EQ(d.app.commit_message(), "");
}

// ---- The edge between the changes list and the diff ------------------------------------------------

TEST_F(Routing, DraggingTheListsEdgeResizesItAndTheSettingsKeepTheWidth) {
  test::SettingsDocument settings_document;
  auto& state = settings_document.state();

  Driver d(sample_model());
  (void)d.app.state_hook(state);
  d.frame();
  ASSERT_EQ(d.app.list_width(), 320);
  // A press beside the edge is an ordinary press; on it, a drag.
  d.send(ev::PointerPress{{330, 400}, ev::PointerButton::Left, {}, 1});
  d.send(ev::PointerMove{{430, 400}, {}});
  EXPECT_EQ(d.app.list_width(), 320);
  d.send(ev::PointerRelease{{330, 400}, ev::PointerButton::Left, {}});
  d.send(ev::PointerPress{{321, 400}, ev::PointerButton::Left, {}, 1});
  d.send(ev::PointerMove{{421, 400}, {}});
  d.send(ev::PointerRelease{{421, 400}, ev::PointerButton::Left, {}});
  EXPECT_EQ(d.app.list_width(), 420);
  // The list's rows reach to the new edge.
  const Hit* stage_all = d.find<model::command::StageAll>();
  ASSERT_NE(stage_all, nullptr);
  EXPECT_GT(stage_all->rect.x1, 380);
  EXPECT_EQ(settings::peek_list_width(settings_document.document()), 420);

  // Dragged too far either way, the list keeps room for itself and for the diff.
  d.send(ev::PointerPress{{421, 400}, ev::PointerButton::Left, {}, 1});
  d.send(ev::PointerMove{{5000, 400}, {}});
  d.send(ev::PointerRelease{{5000, 400}, ev::PointerButton::Left, {}});
  EXPECT_EQ(d.app.list_width(), 1280 - 360);

  // A window started later on the same document opens with the stored width.
  Driver again(sample_model());
  (void)again.app.state_hook(state);
  again.frame();
  EXPECT_EQ(again.app.list_width(), 920);
}

}  // namespace
}  // namespace ordane::ui

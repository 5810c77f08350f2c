// Input routing as sequences of events against frames drawn into the recording canvas: the
// two-step discards, Up and Down over the lists, the keys with the narrow flap open, the wheel's
// clamps, the busy rule, Enter in the inputs, the Tab focus ring and the accessibility tree
// and actions. What reaches the repository is read back with the git CLI.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/short_transports.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui {
namespace {

using model::Screen;
using norv_ui::paint::RecordingCanvas;
using norv_ui::tokens::colors::Colors;
namespace ev = norv_ui::event;
using namespace std::chrono_literals;

const norv_ui::text_render::TextRenderer& renderer() {
  static const norv_ui::text_render::TextRenderer text;
  return text;
}

// A window on a model, drawn at a fixed size; events go through handle_event exactly as the
// toolkit delivers them, and every event is followed by a frame as on screen.
class Driver {
 public:
  Driver(model::AppModel model, double width = 1280, double height = 800)
      : app(std::move(model)), width_(width), height_(height) {
    frame();
  }

  RecordingCanvas& frame() {
    canvas_ = RecordingCanvas();
    norv_ui::paint::Frame f{canvas_, renderer(), Colors::dark(), time_, 1};
    // Settle animations: a frame a second later shows where they end.
    time_ += 1;
    app.draw(f, {0, 0, width_, height_});
    return canvas_;
  }
  void send(const ev::Event& e) {
    app.handle_event(e, context_);
    frame();
  }
  void key(ev::Key k, ev::Modifiers mods = {}) { send(ev::key(k, mods)); }
  void character(const char* c) { send(ev::typed(c)); }
  const Hit* by_id(std::string_view id) const {
    for (const Hit& h : app.hits()) {
      if (h.id == id) return &h;
    }
    return nullptr;
  }
  template <class T>
  const Hit* find() const {
    for (const Hit& h : app.hits()) {
      if (std::holds_alternative<T>(h.target)) return &h;
    }
    return nullptr;
  }
  void press(const Hit* h) {
    ASSERT_NE(h, nullptr);
    send(ev::press_at(h->rect.center()));
  }
  void press_id(std::string_view id) { press(by_id(id)); }

  OrdaneApp app;

 private:
  double width_, height_;
  double time_ = 0;
  RecordingCanvas canvas_;
  norv_ui::widget::EventContext context_{renderer(), 1};
};

model::AppModel open_model(const test::GitRepo& repo) {
  model::AppModel model;
  auto loaded = repo::load_snapshot(repo.path().string());
  EXPECT_TRUE(loaded);
  if (loaded) model.show_repository(repo.path().string(), std::move(*loaded));
  return model;
}

model::AppModel sample_model() {
  model::AppModel model;
  model.show_sample(repo::build_sample_snapshot());
  return model;
}

class Routing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::register_short_transports();
    (void)norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles());
  }
  void SetUp() override {
    for (const char* name : {"ORDANE_FLAP_OPEN", "ORDANE_SCREEN", "ORDANE_SPLIT"}) ::unsetenv(name);
  }
};

// ---- Two-step discards -----------------------------------------------------------------------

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

  d.press_id("git.hunk.discard:1");
  EXPECT_EQ(d.app.model().pending_discard, model::PendingDiscard::of_hunk(1));
  d.press_id("git.hunk.discard:2");
  EXPECT_EQ(d.app.model().pending_discard, model::PendingDiscard::of_hunk(2)) << "re-armed, nothing discarded";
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

// ---- Keys ------------------------------------------------------------------------------------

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
  EXPECT_EQ(d.app.model().commit_message, "Subject\nBody");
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

// ---- Wheel -----------------------------------------------------------------------------------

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
  wheel({900, 300}, ev::WheelUnit::Pixels, 7);
  EXPECT_EQ(m.details_scroll, 7);
  // Branches does not scroll.
  d.character("3");
  const std::array<double, 4> before{m.history_scroll, m.details_scroll, m.diff_scroll, m.changes_scroll};
  wheel({600, 300}, ev::WheelUnit::Lines, 3);
  EXPECT_EQ((std::array<double, 4>{m.history_scroll, m.details_scroll, m.diff_scroll, m.changes_scroll}), before);
}

// ---- The busy rule ---------------------------------------------------------------------------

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
  ASSERT_NE(d.find<target::ToggleChange>(), nullptr);
  d.press(d.find<target::ToggleChange>());
  EXPECT_EQ(d.app.model().status_message, "Wait for the current remote operation to finish.");
  EXPECT_EQ(d.app.model().selected_change, selection);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n");

  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (d.app.model().remote_job_present() && std::chrono::steady_clock::now() < give_up) {
    d.app.model().poll_remote();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(d.app.model().remote_job_present());
}

// ---- The focus ring --------------------------------------------------------------------------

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
  for (const Hit& h : d.app.hits()) pressable += !std::holds_alternative<target::Inert>(h.target);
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
  // The message box has no id of its own; the ring names it by the input it focuses.
  ring_to("input:1");
  d.key(ev::Key::Enter);
  ASSERT_EQ(d.app.model().focus, model::Focus::CommitMessage);
  d.send(ev::TextCommit{"By keys"});
  // Tab leaves the input for the next control without typing.
  d.key(ev::Key::Tab);
  EXPECT_EQ(d.app.model().focus, model::Focus::None);
  EXPECT_EQ(*d.app.ring(), "git.changes.commit");
  EXPECT_EQ(d.app.model().commit_message, "By keys");
  d.key(ev::Key::Enter);
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "By keys\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

// ---- Accessibility ---------------------------------------------------------------------------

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
  EXPECT_EQ(d.app.model().pending_discard, model::PendingDiscard::of_hunk(0));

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

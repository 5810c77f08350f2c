// The whole window: its layout by width, the flap, the launch view, view settings, following the
// repository, and presses, keys and the wheel routed to the panels.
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

#include "framework/actions/registry.hpp"
#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "support/history_repo.hpp"
#include "ui/diff_view.hpp"
#include "ui/fixture.hpp"
#include "ui/history_panel.hpp"
#include "ui/ordane_app.hpp"
#include "ui/references_panel.hpp"
#include "ui/settings_document.hpp"

namespace ordane::ui {
namespace {

using namespace fixture;
using model::Screen;
using namespace std::chrono_literals;

TEST_F(Window, SidebarOrFlapByWidthAndNeverAFlapOnBranches) {
  struct Case {
    double width;
    Screen screen;
    bool toggle;
    bool panel;
  };
  // Each window's first frame shows its layout's rule without animating: the sidebar in the
  // wide layout, the flap closed in the narrow one.
  for (const Case& c : {Case{760, Screen::Changes, false, true}, Case{759, Screen::Changes, true, false},
                        Case{759, Screen::History, true, false}, Case{500, Screen::Branches, false, false}}) {
    OrdaneApp app(sample_model());
    app.switch_screen(c.screen);
    const Drawn d = draw_app(app, c.width);
    EXPECT_EQ(d.hit<target::ToggleFlap>() != nullptr, c.toggle) << c.width;
    EXPECT_EQ(d.hit<model::command::OpenChange>() != nullptr, c.panel) << c.width;
  }
}

TEST_F(Window, FlapOpensFromTheToggleWithAScrimAndClosesOnAPressBeside) {
  // A fresh window opened with LaunchView.flap_open starts with its flap open, so this 680-wide
  // narrow layout has the flap fully out on its first frame.
  OrdaneApp app(sample_model(), LaunchView{.flap_open = true});
  Drawn d = draw_app(app, 680, 860);
  EXPECT_EQ(app.flap().state.progress(), 1.0) << "the first frame is not animated";
  // The scrim is found by its exact fill colour among every recorded rectangle fill, so changing
  // the scrim's colour or alpha breaks this check.
  const auto scrims = d.canvas.all<norv_ui::paint::op::FillRect>();
  EXPECT_TRUE(std::ranges::any_of(scrims, [](const auto& f) { return f.color == norv_ui::Color{0, 0, 0, 0.86f}; }));
  // The toggle is painted again on top of the scrim, and still recorded once.
  EXPECT_EQ(d.all<target::ToggleFlap>().size(), 1u);

  // The same context is reused for every event in this test. Events need it even though nothing
  // here depends on its values.
  norv_ui::widget::EventContext context{renderer(), 1};
  // x 500 is inside the 680-wide window but beside the open flap, so the press counts as a press
  // outside it and starts the flap closing.
  app.handle_event(ev::press_at({500, 400}), context);  // right of the flap
  // The extra argument gives this frame a 0.05 step, which is short enough that the closing
  // animation is caught partway, with progress strictly between 0 and 1.
  d = draw_app(app, 680, 860, 0.05);
  EXPECT_GT(app.flap().state.progress(), 0.0);
  EXPECT_LT(app.flap().state.progress(), 1.0);
  // While progress is between its ends the window reports that it is animating, so the host keeps
  // asking for frames.
  EXPECT_TRUE(app.animating());
}

TEST_F(Window, LaunchViewChoosesScreenLayoutAndFlap) {
  // Each requested screen is read back from the model of a window built with only that request.
  for (const Screen screen : {Screen::History, Screen::Branches, Screen::Changes}) {
    EXPECT_EQ(OrdaneApp(sample_model(), LaunchView{.screen = screen}).model().screen, screen);
  }
  // A split asked for at launch sets the diff layout and marks the window as having a launch
  // override, but it leaves the flap's own override unset.
  OrdaneApp app(sample_model(), LaunchView{.split = true});
  EXPECT_TRUE(app.split());
  EXPECT_TRUE(app.launch_override());
  EXPECT_FALSE(app.flap().override.has_value());
  EXPECT_FALSE(OrdaneApp(sample_model()).launch_override()) << "no request, no override";
}

TEST_F(Window, DiscardFileTakesTwoPressesAndAnyOtherPressDisarmsIt) {
  // A real repository with one committed line that is then edited on disk, so there is exactly one
  // unstaged change to discard.
  test::GitRepo repo;
  repo.write("notes.txt", "one\n");
  repo.commit_all("first");
  repo.write("notes.txt", "two\n");
  model::AppModel model;
  auto loaded = repo::load_snapshot(repo.path().string());
  ASSERT_TRUE(loaded);
  // The snapshot is loaded from disk and attached with its path, so presses on this window run
  // real git operations against the repository.
  model.show_repository(repo.path().string(), std::move(*loaded));
  OrdaneApp app(std::move(model));
  norv_ui::widget::EventContext context{renderer(), 1};
  const auto press = [&](Point p) { app.handle_event(ev::press_at(p), context); };

  Drawn d = draw_app(app, 1280);
  const Hit* discard = d.hit<model::command::DiscardFile>();
  ASSERT_NE(discard, nullptr);
  // The button's centre is taken once and used again after later redraws. This relies on the armed
  // and unarmed labels keeping the button in the same place.
  const Point button = discard->rect.center();
  EXPECT_TRUE(d.has_text("Discard file"));
  // The first press only arms the button: the label gains a question mark and the file on disk is
  // untouched.
  press(button);
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("Discard file?"));
  // A press anywhere else, here on the empty diff body, disarms the button. The working-tree file
  // still holds the edited text.
  press({900, 600});  // the empty diff body
  d = draw_app(app, 1280);
  EXPECT_TRUE(d.has_text("Discard file"));
  EXPECT_EQ(repo.read("notes.txt"), "two\n");

  // The first press arms the button and the second performs the discard. The file is back to its
  // committed content and git reports a clean tree.
  press(button);
  press(button);
  EXPECT_EQ(repo.read("notes.txt"), "one\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  d = draw_app(app, 1280);
  // With nothing left to change, the empty-section placeholder is drawn three times and no
  // file-discard button remains.
  EXPECT_EQ(d.count_text("\u2014 nothing here \u2014"), 3u);
  EXPECT_EQ(d.hit<model::command::DiscardFile>(), nullptr);
}

TEST_F(Window, ViewSettingsFollowTheDocumentUnlessChosenAtLaunch) {
  test::SettingsDocument settings_document;
  auto& state = settings_document.state();
  auto* document = &state.document();
  // The document is given a split layout with every other flag false before any window is attached
  // to it.
  ASSERT_TRUE(settings::save_settings({settings::DiffLayout::Split, false, false, false}, **document));

  OrdaneApp app(sample_model());
  // The first attach copies the document's settings into the window. Because they differ from the
  // window's defaults, the hook asks for a repaint.
  EXPECT_EQ(app.state_hook(state), norv_ui::widget::Repaint::Yes);
  EXPECT_TRUE(app.split());
  EXPECT_FALSE(app.syntax());
  // The header's controls flip the window's settings and the document's alike.
  Drawn d = draw_app(app, 1280);
  const Hit* layout = d.hit<target::ToggleDiffLayout>();
  ASSERT_NE(layout, nullptr);
  norv_ui::widget::EventContext context{renderer(), 1};
  // A press on the header's layout toggle turns the window to unified and writes Unified into the
  // document. The typed "d" key then flips both back to split.
  app.handle_event(ev::press_at(layout->rect.center()), context);
  EXPECT_FALSE(app.split());
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Unified);
  app.handle_event(ev::typed("d"), context);
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Split);

  // A split asked for at launch wins over a stored unified layout on the first attach.
  ASSERT_TRUE(settings::save_settings({}, **document));
  OrdaneApp launched(sample_model(), LaunchView{.split = true});
  launched.state_hook(state);
  EXPECT_TRUE(launched.split());
  // The launch request wins on the first attach and is also written back, so the document ends up
  // split.
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Split);
}

TEST_F(Window, ViewSettingTogglesGoThroughTheActionFramework) {
  test::SettingsDocument settings_document;
  auto& state = settings_document.state();
  auto* document = &state.document();
  norv_ui::widget::EventContext context{renderer(), 1};

  // What reaches the registry: the window's own copy flips at once, the document only through
  // the handler of the action type, asked by the window's component.
  norv_actions::registry::ActionRegistry registry;
  // Collects one pair per dispatch: the asking component's id and name joined by a space, then the
  // action's encoded payload.
  std::vector<std::pair<std::string, std::string>> seen;
  ASSERT_TRUE(registry.register_action_type(
      {"ordane.action", [&seen](const norv_actions::context::ActionContext& asked,
                                const norv_actions::action::EncodedAction& action)
                            -> std::expected<void, norv_actions::action::ActionError> {
         // The handler only records what it was asked and reports success. It never writes the
         // document, which is why the layout stored there stays unified below.
         seen.emplace_back(asked.source_id + " " + asked.source_name, action.payload);
         return {};
       }}));
  OrdaneApp app(sample_model());
  // Actions are published to the registry before the document is attached, so the typed key goes
  // through the registry rather than straight to the document.
  app.publish_actions(registry, state);
  app.state_hook(state);
  app.handle_event(ev::typed("d"), context);
  EXPECT_TRUE(app.split());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "org.norv.Git Git");
  // The layout change arrives as a JSON payload naming the action and its layout field.
  EXPECT_EQ(seen[0].second, R"({"SetDiffLayout":{"layout":"split"}})");
  EXPECT_EQ(settings::peek_settings(**document).diff_layout, settings::DiffLayout::Unified);

  // Nothing takes the type: the failure is logged and dropped, the window keeps its value.
  norv_actions::registry::ActionRegistry empty;
  // This registry has no handler for the action type, so dispatch fails.
  OrdaneApp unheard(sample_model());
  unheard.publish_actions(empty, state);
  unheard.state_hook(state);
  // stderr is captured so the test can check that the failed dispatch is logged as a warning
  // rather than raised.
  testing::internal::CaptureStderr();
  unheard.handle_event(ev::typed("d"), context);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("warning: action dispatch failed"), std::string::npos) << logged;
  // The failure does not roll back the window's own copy, which stays split.
  EXPECT_TRUE(unheard.split());
}

TEST_F(Window, FollowsChangesMadeOutsideTheWindow) {
  test::GitRepo repo;
  repo.write("notes.txt", "hello\n");
  // The window starts on an empty model and opens the repository by path, so no snapshot exists
  // until the first read completes.
  OrdaneApp app{model::AppModel()};
  ASSERT_TRUE(app.model().open_repository(repo.path().string()));
  norv_ui::widget::EventContext context{renderer(), 1};
  // A still frame (a screenshot) is drawn once: nothing is watched for it.
  norv_ui::state::State still = norv_ui::state::State::create();
  // A state marked still is meant for a single frame, so attaching to it must not start a watch.
  still.mark_still();
  app.state_hook(still);
  EXPECT_FALSE(app.model().watching());

  norv_ui::state::State state = norv_ui::state::State::create();
  app.state_hook(state);  // starts watching
  EXPECT_TRUE(app.model().watching());

  // An edit in another program shows up through the state hook alone (the repository is read on
  // another thread; the hook shows the read once it is there).
  const auto shown = [&](std::string_view text) {
    // Polls for up to thirty seconds. Each round redraws and runs the state hook, which picks up a
    // read finished on the other thread, then sleeps 20 ms. A last draw after the deadline decides
    // the result.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!draw_app(app, 1280).has_text(text) && std::chrono::steady_clock::now() < give_up) {
      (void)app.state_hook(state);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return draw_app(app, 1280).has_text(text);
  };
  repo.write("later.txt", "written elsewhere\n");
  EXPECT_TRUE(shown("later.txt"));

  // Coming back to the window looks again, whatever the watch saw.
  repo.write("focus.txt", "seen on focus\n");
  // Regaining focus is consumed and starts a fresh read at once, without waiting for the watch to
  // notice the new file.
  EXPECT_EQ(app.handle_event(ev::Focus{true}, context), ev::Response::Consumed);
  EXPECT_TRUE(app.model().reading());
  EXPECT_TRUE(shown("focus.txt"));
}

// A window on the demonstration repository, drawn 1280 wide.
class SampleWindow : public Window {
 protected:
  void SetUp() override {
    Window::SetUp();
    model::AppModel model;
    model.show_sample(repo::build_sample_snapshot());
    app = std::make_unique<OrdaneApp>(std::move(model));
  }

  // The canvas is thrown away. Drawing matters here because it refreshes the app's recorded hits,
  // which hit() and press() read.
  void draw() {
    RecordingCanvas canvas;
    norv_ui::paint::Frame frame{canvas, renderer(), dark(), 0, 1};
    app->draw(frame, {0, 0, 1280, height});
  }
  // Looks up a hit by id among those recorded by the last draw, so a draw must come before it.
  const Hit& hit(std::string_view id) {
    const auto it = std::ranges::find_if(app->hits(), [&](const Hit& h) { return h.id == id; });
    EXPECT_NE(it, app->hits().end()) << id;
    return *it;
  }
  void press(const Hit& h) { send(ev::press_at(h.rect.center())); }
  // Every event is followed by a redraw, so the hits always match the state the event left behind.
  void send(const ev::Event& e) {
    norv_ui::widget::EventContext context{renderer(), 1};
    app->handle_event(e, context);
    draw();
  }
  // A vertical wheel movement measured in lines, with no horizontal part.
  void wheel(Point at, double lines) { send(ev::Wheel{at, ev::WheelUnit::Lines, 0, lines, {}}); }

  std::unique_ptr<OrdaneApp> app;
  double height = 800;
};

TEST_F(SampleWindow, HistoryRowsKeysAndWheel) {
  app->switch_screen(model::Screen::History);
  draw();
  const std::size_t count = app->model().snapshot().commits.size();
  ASSERT_GE(count, 3u);
  // A non-zero details scroll is set first to show that selecting another commit resets it to 0.
  app->model().details_scroll = 40;
  press(hit("git.commit:" + app->model().snapshot().commits[2].id));
  EXPECT_EQ(app->model().selected_commit, 2u);
  EXPECT_EQ(app->model().details_scroll, 0);
  // Two more Down presses than there are commits show that selection stops at the last commit
  // instead of wrapping. The Up presses show the same at the first.
  for (std::size_t i = 0; i < count + 2; ++i) send(ev::key(ev::Key::Down));
  EXPECT_EQ(app->model().selected_commit, count - 1);
  for (std::size_t i = 0; i < count + 2; ++i) send(ev::key(ev::Key::Up));
  EXPECT_EQ(app->model().selected_commit, 0u);

  // Over the list the list scrolls, never past its last row; elsewhere the details scroll.
  wheel({100, 300}, 1000);
  // The list's limit comes from the commit count, the row metrics and the list's height, which is
  // the 800-high window minus the header.
  const double limit = history_scroll_max(count, measure_history(renderer()), 800 - app->header_height());
  EXPECT_DOUBLE_EQ(app->model().history_scroll, limit);
  wheel({100, 300}, -1000);
  EXPECT_EQ(app->model().history_scroll, 0);
  // The details stop at their content's end, which the sample's fit in the window.
  wheel({1000, 300}, 2);
  EXPECT_EQ(app->model().details_scroll, 0);
  wheel({1000, 300}, -5);
  EXPECT_EQ(app->model().details_scroll, 0);
}

TEST_F(SampleWindow, DiffWheelStopsAtTheLastLineAndHunkDiscardsArmFirst) {
  const auto& s = app->model().snapshot();
  ASSERT_FALSE(s.unstaged.empty());
  app->model().select_change({repo::ChangeArea::Unstaged, 0});
  // A 300-high window is shorter than the sample diff, so the scroll limit is positive and the
  // clamp can be seen.
  height = 300;  // shorter than the diff
  draw();
  wheel({900, 200}, 100000);
  const repo::FileDiff& diff = app->model().diffs().at({s.unstaged[0].path, false});
  const double row = measure_diff(renderer(), largest_line_number(diff.lines)).row;
  // The diff's visible height is the window height minus the header and the diff's own bar. The
  // limit depends on that height and on the row height measured for the diff's largest line
  // number.
  const double limit = diff_scroll_max(diff.lines.size(), row, height - app->header_height() - diff_bar_height(renderer()));
  ASSERT_GT(limit, 0);
  EXPECT_DOUBLE_EQ(app->model().diff_scroll, limit);
  wheel({900, 200}, -100000);
  EXPECT_EQ(app->model().diff_scroll, 0);

  // The first press on a hunk's discard arms it; the stage button disarms.
  press(hit("git.hunk.discard:0"));
  // Arming stores exactly the command carried by the discard hit as the pending discard.
  EXPECT_EQ(app->model().pending_discard, *command_of(hit("git.hunk.discard:0")));
  draw();
  // After arming, the hunk's discard hit is still drawn under the same id, so a second press would
  // reach it.
  EXPECT_NE(std::ranges::find_if(app->hits(), [](const Hit& h) { return h.id == "git.hunk.discard:0"; }), app->hits().end());
  // Pressing the same hunk's stage toggle counts as another press and clears the armed discard.
  press(hit("git.hunk.toggle:0"));
  EXPECT_FALSE(app->model().pending_discard.has_value());
}

TEST_F(SampleWindow, RemoteButtonsChangeTheDemonstrationCounts) {
  app->switch_screen(model::Screen::Branches);
  draw();
  const auto current = [&] {
    return *std::ranges::find_if(app->model().snapshot().branches, [](const repo::BranchEntry& b) { return b.is_current; });
  };
  // The sample's current branch starts ahead of its upstream, so the push has something visible to
  // change.
  ASSERT_GT(current().ahead, 0u);
  press(hit("git.remote.push"));
  EXPECT_EQ(current().ahead, 0u);
  // In the demonstration the push only updates the counts and leaves no status message.
  EXPECT_FALSE(app->model().status_message.has_value());
}

// Each press runs a real git operation, and the test checks its effect with git itself.
TEST_F(SampleWindow, ReferenceRowsRunTheirOperationsOnARealRepository) {
  test::HistoryRepo r;
  auto loaded = repo::load_snapshot(r.repo.path().string());
  ASSERT_TRUE(loaded);
  model::AppModel model;
  model.show_repository(r.repo.path().string(), std::move(*loaded));
  app = std::make_unique<OrdaneApp>(std::move(model));
  app->switch_screen(model::Screen::Branches);
  draw();

  // Checking out topic must succeed without a status message and move HEAD to topic.
  press(hit("git.branch.checkout:topic"));
  EXPECT_FALSE(app->model().status_message.has_value()) << *app->model().status_message;
  EXPECT_EQ(r.repo.git({"rev-parse", "--abbrev-ref", "HEAD"}), "topic\n");
  // main is deletable here only because topic is now current. After the deletion, git lists no
  // main branch.
  press(hit("git.branch.delete:main"));
  EXPECT_EQ(r.repo.git({"branch", "--list", "main"}), "");
  press(hit("git.stash.apply:0"));
  EXPECT_EQ(r.repo.read("README"), "stashed\n");
  // The current branch offers neither; the list follows the reload.
  EXPECT_EQ(std::ranges::count_if(app->hits(), [](const Hit& h) { return h.id.ends_with(":topic"); }), 0);
}

// The panels' drawing functions are called directly with inputs built from a model loaded from a
// real repository, without a window.
TEST(RealRepository, PanelsShowWhatGitRecorded) {
  test::HistoryRepo r;
  auto loaded = repo::load_snapshot(r.repo.path().string());
  ASSERT_TRUE(loaded);
  model::AppModel model;
  model.show_repository(r.repo.path().string(), std::move(*loaded));

  const Drawn history = record([&](UiFrame& f) { draw_history_list(history_list_input_from(model), {0, 0, 700, 600}, f); });
  // The history repository records four commits, and each gives one row hit.
  EXPECT_EQ(history.all<model::command::OpenCommit>().size(), 4u);
  EXPECT_TRUE(history.has_text("merge topic"));
  // The first dot drawn belongs to the newest commit, and its merge-sized radius shows that the
  // merge is listed first.
  EXPECT_EQ(history.canvas.all<op::FillCircle>().front().radius, 6.5) << "the merge is newest";
  EXPECT_FALSE(history.canvas.all<op::Cubic>().empty()) << "the topic lane joins and leaves";
  EXPECT_TRUE(history.has_text("HEAD"));

  const Drawn details = record([&](UiFrame& f) { draw_commit_details(commit_details_input_from(model), {0, 0, 600, 700}, f); });
  EXPECT_TRUE(details.has_text("parents"));
  EXPECT_TRUE(details.has_text("refs"));
  // Details show the first twelve characters of the commit id, which is HEAD here.
  EXPECT_TRUE(details.has_text(r.repo.head_id().substr(0, 12)));

  const Drawn refs = record([&](UiFrame& f) { draw_references_panel(references_input_from(model), {0, 0, 1280, 744}, f); });
  EXPECT_NE(refs.by_id("git.branch.checkout:topic"), nullptr);
  EXPECT_NE(refs.by_id("git.stash.apply:0"), nullptr);
  EXPECT_TRUE(refs.has_text("v1.0"));
  EXPECT_TRUE(refs.has_text("first release"));
  // The stash message is accepted in any of three forms, because git prefixes it with the branch
  // it was made on.
  EXPECT_TRUE(refs.has_text("half done") || refs.has_text("On master: half done") || refs.has_text("On main: half done"));
  EXPECT_TRUE(refs.has_text(r.origin.path().string()));

  // The caches are created by the caller and passed in, so repeated draws can reuse rows they have
  // already worked out.
  SplitRowCache cache;
  DiffIdentityCache identities;
  model.select_change({repo::ChangeArea::Unstaged, 0});
  const Drawn diff = record(
      [&](UiFrame& f) { draw_diff_view(diff_view_input_from(model, false, false, cache, identities), {0, 0, 900, 600}, f); });
  // "int e;" is a line of the repository's unstaged change, so this proves the diff came from the
  // working tree.
  EXPECT_TRUE(diff.has_text("int e;"));
  EXPECT_EQ(diff.all<model::command::DiscardFile>().size(), 1u);
  EXPECT_EQ(diff.all<model::command::StageHunk>().size(), 1u);
}

}  // namespace
}  // namespace ordane::ui

/*
 * Tests the app layer in two ways: in-process, by calling the launch configuration, the
 * launch-argument hook and the window factories directly, and out-of-process, by running the built
 * binary with no display and checking its exit status, output streams, written PNGs and loaded
 * libraries. The Environment fixture clears the ORDANE_* variables before and after each test.
 * Tests that build several windows call SetUp again between builds, because the factories and
 * hooks write those variables themselves. The screenshot tests compare pixels in each PNG with
 * positions that the same window reports when drawn into a recording canvas, so both layout and
 * rasterising are checked, not only the image size.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/factories.hpp"
#include "app/launch_config.hpp"
#include "app/messages.hpp"
#include "framework/actions/executor.hpp"
#include "framework/doc_writer.hpp"
#include "framework/durable_store.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "support/fixture.hpp"

namespace ordane::app {
namespace {

using norv_ui::launch::HookResult;
using norv_ui::launch::LaunchArgs;
using test::GitRepo;
using test::TempDir;

// Restores the variables the hooks and factories write.
class Environment : public ::testing::Test {
 protected:
  // Unsetting rather than restoring saved values means every fixture test starts with none of
  // these five variables set, whatever the shell that ran the suite had exported.
  void SetUp() override {
    for (const char* name : {"ORDANE_REPO", "ORDANE_SAMPLE", "ORDANE_FLAP_OPEN", "ORDANE_SCREEN", "ORDANE_SPLIT"}) {
      ::unsetenv(name);
    }
  }
  // Clearing again afterwards keeps variables written by a hook, such as ORDANE_FLAP_OPEN, from
  // leaking into tests that run later without this fixture.
  void TearDown() override { SetUp(); }
};

// Path of the built executable under the build directory; the Binary tests and the screenshot
// tests run it as a child process.
std::string ordane_binary() { return (test::build_dir() / "src/app/ordane").string(); }

// For sanitizer builds of the binary: the library-lifetime caches of tests/lsan.supp that the
// binary meets, as a file LeakSanitizer reads in the child.
std::string child_leak_options() {
  // Function-local statics create the folder and the file once per test process, and the folder
  // lives until exit, so every child started later can still read the file.
  static TempDir dir("ordane-lsan");
  static const std::string kFile = [] {
    const auto path = dir / "suppressions.txt";
    test::write_file(path, "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libfreetype.so\n");
    return path.string();
  }();
  // Yields a value such as suppressions=<folder>/suppressions.txt:print_suppressions=0, where the
  // colon separates the two LeakSanitizer options.
  return "suppressions=" + kFile + ":print_suppressions=0";
}

// The environment of a headless child: no display of any kind.
test::RunOptions no_display(std::map<std::string, std::optional<std::string>> extra = {}) {
  test::RunOptions options;
  // A nullopt value removes the variable from the child, so the child sees no X11 or Wayland
  // display, no forced Qt platform and no repository chosen by the parent.
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                 {"QT_QPA_PLATFORM", std::nullopt}, {"ORDANE_REPO", std::nullopt},
                 {"LSAN_OPTIONS", child_leak_options()}};
  // Entries from extra are applied after the defaults, so a caller can override any of them as
  // well as add variables such as LD_DEBUG.
  for (auto& [k, v] : extra) options.env[k] = v;
  options.timeout = std::chrono::seconds(60);
  return options;
}

// A null QImage comes back when the file is missing or unreadable; callers check this with isNull
// or through the size comparison.
QImage read_png(const std::string& path) { return QImage(QString::fromStdString(path)); }

// Checks the launch configuration as a whole: the order of the extra options and screen names,
// that every hook is set, and that the plain factory builds the expected root type, which
// configure_window then titles.
TEST(LaunchConfiguration, FillsEveryMember) {
  const auto config = make_launch_config();
  EXPECT_EQ(config.app_id, "so.norv.ordane");
  std::vector<std::string> options;
  // Only names are compared, in order, so reordering the option list fails this test even if the
  // same set of options remains.
  for (const auto& option : config.extra_options) options.push_back(option.name);
  // The two headless modes first, what the history screenshot shows, then the shell's way to
  // the actions.
  EXPECT_EQ(options, (std::vector<std::string>{"--stage-commit", "--shots-narrow", "--select", "--filter",
                                               "--actions", "--invoke", "--value"}));
  EXPECT_EQ(config.screen_names, (std::vector<std::string>{"changes", "split", "history", "branches",
                                                           "commit", "discard", "empty"}));
  ASSERT_TRUE(config.factory);
  // plain_factory wraps a callable, so both the wrapper and the callable inside it must be
  // non-empty before it is called below.
  ASSERT_TRUE(config.plain_factory && *config.plain_factory);
  ASSERT_TRUE(config.configure_window);
  ASSERT_TRUE(config.handle_launch_args);
  ASSERT_TRUE(config.persist_open);
  ASSERT_TRUE(config.default_window_size);
  EXPECT_EQ(config.default_window_size().width, 1280);
  EXPECT_EQ(config.default_window_size().height, 800);

  auto root = (*config.plain_factory)();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type_name(), "OrdaneApp");
  EXPECT_EQ(root->full_type_name(), "ordane::ui::OrdaneApp");
  // A fresh state with no document attached is enough to read the window title, unlike the action
  // test below, which needs a document.
  norv_ui::state::State state = norv_ui::state::State::create();
  norv_ui::app::App app(*root, state);
  config.configure_window(app);
  EXPECT_EQ(app.window_title(), "Ordane");
}

// Builds the sample window with a document backed by a durable store in a temporary folder, then
// drives its actions through the registry the way the shell would.
TEST_F(Environment, WindowSetUpPublishesTheWindowsActions) {
  auto root = build_app(Layout::Regular, std::nullopt);  // the demonstration repository
  norv_ui::state::State state = norv_ui::state::State::create();
  // A temporary folder gives the store an empty starting point, so no settings saved earlier
  // change what the window shows.
  TempDir settings;
  auto store = durable_store::DurableStore::open(settings.path());
  ASSERT_TRUE(store);
  auto document = app_state::doc_writer::DocOwner::open(std::move(*store));
  ASSERT_TRUE(document);
  // The document is attached before the App is built around the state, and the action context
  // below reads the same document back from the state.
  state.attach_document(*document);
  norv_ui::app::App app(*root, state);
  configure_window(app);

  auto& registry = app.action_registry_mut();
  const auto tree = registry.resources();
  // Exactly one resource is published, and its id is the target of every invoke below.
  ASSERT_EQ(tree.size(), 1U);
  EXPECT_EQ(tree[0].label(), "renderer");
  auto context = norv_actions::context::ActionContext::from_source("org.norv.Git");
  context.document = state.document();

  // An operation reaches the window's model through the dispatcher.
  ASSERT_FALSE(root->model().snapshot().unstaged.empty());
  // The sample starts with unstaged entries, so an empty list after stage-all shows the action
  // reached the window's model.
  ASSERT_TRUE(norv_actions::executor::invoke(registry, context, tree[0].id(), "stage-all", {}));
  EXPECT_TRUE(root->model().snapshot().unstaged.empty());
  // A view setting reaches the document, and the window once its state hook reads it.
  ASSERT_TRUE(norv_actions::executor::invoke(registry, context, tree[0].id(), "wrap-lines", {}));
  (void)root->state_hook(state);
  // This holds only because state_hook ran just above; invoking wrap-lines by itself changes the
  // document, not the window's view settings.
  EXPECT_TRUE(root->view_settings().settings.wrap_lines);
  // Reading resources() again after the change shows the fourth action's label now reflecting that
  // wrapping is on.
  EXPECT_EQ(registry.resources()[0].actions()[3].label(), "Stop wrapping long lines");
}

// Runs the commit hook in-process against a real git repository that holds one modified tracked
// file and one new untracked file.
TEST_F(Environment, StageCommitCommitsEveryChange) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  repo.write("new.txt", "new\n");
  ::setenv("ORDANE_REPO", repo.path().c_str(), 1);

  LaunchArgs args;
  args.set_value("--stage-commit", "Second commit");
  args.set_value("--shots-narrow", (repo / "never.png").string());  // the commit wins
  ::testing::internal::CaptureStdout();
  const HookResult result = handle_launch_args(args);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(result.kind(), HookResult::Kind::Handled) << result.message();

  // rev-parse output ends in a newline and can be longer than seven characters when the prefix is
  // ambiguous, so only the first seven are compared with the hook's output.
  const std::string id = repo.git({"rev-parse", "--short=7", "HEAD"});
  EXPECT_EQ(out, "ordane: committed " + id.substr(0, 7) + " to " + repo.path().string() + "\n");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Second commit\n");
  // An empty porcelain status shows that the new untracked file was staged and committed too, not
  // only the tracked change.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
  EXPECT_EQ(repo.git({"show", "HEAD:new.txt"}), "new\n");
  // No file at the --shots-narrow path shows the screenshot branch was never reached once the
  // commit ran.
  EXPECT_FALSE(std::filesystem::exists(repo / "never.png"));
}

// Checks both places the hook can fail: the commit after staging, and staging itself.
TEST_F(Environment, StageCommitFailuresKeepTheStagedIndex) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  ::setenv("ORDANE_REPO", repo.path().c_str(), 1);
  LaunchArgs args;
  // A message of only spaces counts as empty, as the expected error text below shows.
  args.set_value("--stage-commit", "   ");
  ::testing::internal::CaptureStdout();
  const HookResult result = handle_launch_args(args);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(result.kind(), HookResult::Kind::Failed);
  EXPECT_EQ(result.message(), "could not create commit: empty commit message");
  // The index keeps what was staged even though no commit was made, so a.txt is still listed as
  // cached.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");

  // A plain temporary folder is not a git repository, so this time the hook fails while staging.
  TempDir not_a_repo;
  ::setenv("ORDANE_REPO", not_a_repo.path().c_str(), 1);
  args.set_value("--stage-commit", "x");
  const HookResult outside = handle_launch_args(args);
  ASSERT_EQ(outside.kind(), HookResult::Kind::Failed);
  // Only the prefix is compared, because the rest of the message comes from the git library and is
  // not fixed by this code.
  EXPECT_TRUE(outside.message().starts_with("could not stage changes: ")) << outside.message();
}

// Writes the narrow frame in-process for the empty screenshot in the light theme, then checks what
// the hook returns when a wide shot is also requested and when writing fails.
TEST_F(Environment, ShotsNarrowWritesOneFrame) {
  TempDir dir;
  const std::string file = (dir / "narrow.png").string();
  LaunchArgs args;
  args.set_value("--shots-narrow", file).set_shot("empty").set_theme(norv_ui::launch::Theme::Light);
  ::testing::internal::CaptureStdout();
  const HookResult result = handle_launch_args(args);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ordane: wrote shot to " + file + "\n");
  EXPECT_EQ(result.kind(), HookResult::Kind::Handled);
  const QImage image = read_png(file);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(680, 860));
  const auto& light = norv_ui::tokens::colors::Colors::light();
  // Near the bottom-right corner of the empty screen, pixel (600, 800) is expected to be plain
  // light background.
  EXPECT_EQ(image.pixelColor(600, 800), QColor(light.background.r, light.background.g, light.background.b));
  // The environment requests of the narrow frame.
  EXPECT_STREQ(std::getenv("ORDANE_FLAP_OPEN"), "1");
  // The hook leaves both variables set after returning, which is why the fixture clears them again
  // in TearDown.
  EXPECT_STREQ(std::getenv("ORDANE_SAMPLE"), "1");

  // With the launcher's own screenshot also asked for, the launcher goes on.
  args.set_shot_out((dir / "wide.png").string());
  ::testing::internal::CaptureStdout();
  // With a shot output also set, the hook returns NotHandled so the launcher goes on; the captured
  // output is discarded because only the returned kind matters here.
  EXPECT_EQ(handle_launch_args(args).kind(), HookResult::Kind::NotHandled);
  ::testing::internal::GetCapturedStdout();

  // A frame that cannot be written is reported, not announced.
  LaunchArgs bad;
  // A folder that does not exist makes the PNG write fail.
  bad.set_value("--shots-narrow", "/nonexistent-dir/n.png");
  ::testing::internal::CaptureStdout();
  const HookResult failed = handle_launch_args(bad);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(failed.kind(), HookResult::Kind::Failed);
  EXPECT_EQ(failed.message(), "could not write shot to /nonexistent-dir/n.png");

  // With no hook option at all, the hook declines and the launcher proceeds as usual.
  EXPECT_EQ(handle_launch_args(LaunchArgs()).kind(), HookResult::Kind::NotHandled);
}

// A table of environment and screenshot combinations, each checked for data source, recorded
// repository, path input text and starting screen.
TEST_F(Environment, FactoriesChooseWhatTheWindowShows) {
  GitRepo repo;
  repo.write("sub/file.txt", "content\n");
  // The expected recorded path is the canonical one, so paths under a symlinked temporary folder
  // still match what the factory stores.
  const std::string root = std::filesystem::canonical(repo.path()).string();
  TempDir elsewhere;
  const std::string cwd = std::filesystem::current_path().string();
  using model::Source;

  struct Case {
    const char* what;
    std::optional<std::string> repo_env;
    std::optional<std::string> sample_env;
    std::optional<std::string> screen_env;
    std::optional<std::string> shot;
    Source source;
    std::optional<std::string> recorded;
    std::string path_input;
    // The default serves the first five rows, which leave the screen unset.
    model::Screen screen = model::Screen::Changes;
  };
  const Case cases[] = {
      {"no ORDANE_REPO shows the sample even when asked not to", std::nullopt, "0", std::nullopt, std::nullopt,
       Source::Sample, std::nullopt, ""},
      {"ORDANE_SAMPLE wins over ORDANE_REPO", root, "1", std::nullopt, "changes", Source::Sample, std::nullopt, ""},
      {"a subfolder opens the working tree's root", (repo / "sub").string(), std::nullopt, std::nullopt,
       std::nullopt, Source::Repository, root, ""},
      {"no repository: the start page with the current folder", elsewhere.path().string(), std::nullopt,
       std::nullopt, std::nullopt, Source::None, std::nullopt, cwd},
      {"the empty screenshot never loads the repository", root, std::nullopt, std::nullopt, "empty", Source::None,
       std::nullopt, ""},
      {"the screenshot's screen comes last", root, std::nullopt, "panels", "history", Source::Repository, root, "",
       model::Screen::History},
      {"ORDANE_SCREEN alone", root, std::nullopt, "panels", std::nullopt, Source::Repository, root, "",
       model::Screen::Branches},
  };
  for (const Case& c : cases) {
    // Each row starts from cleared variables because build_app may set some of them, and
    // ORDANE_FLAP_OPEN must be unset for the check at the end of the row.
    SetUp();
    const auto set = [](const char* name, const std::optional<std::string>& value) {
      // An unset optional leaves the variable cleared by SetUp, which is not the same as setting
      // it to an empty string.
      if (value) ::setenv(name, value->c_str(), 1);
    };
    set("ORDANE_REPO", c.repo_env);
    set("ORDANE_SAMPLE", c.sample_env);
    set("ORDANE_SCREEN", c.screen_env);
    const auto app = build_app(Layout::Regular, c.shot);
    ASSERT_NE(app, nullptr) << c.what;
    EXPECT_EQ(app->model().source(), c.source) << c.what;
    // A path is recorded only in rows whose source is Repository, and there it is the canonical
    // root, even when the variable named a subfolder.
    EXPECT_EQ(app->model().repository_path(), c.recorded) << c.what;
    // Only the start-page row pre-fills the path input, and it uses the current folder.
    EXPECT_EQ(app->repository_path_text(), c.path_input) << c.what;
    EXPECT_EQ(app->model().screen, c.screen) << c.what;
    // A Regular layout leaves ORDANE_FLAP_OPEN unset in every row.
    EXPECT_EQ(std::getenv("ORDANE_FLAP_OPEN"), nullptr) << c.what;
  }

  // A repository that is there but cannot be read is the start page saying why.
  GitRepo damaged;
  damaged.write("a.txt", "a\n");
  damaged.commit_all("base");
  // Pointing the branch at a 40-character id that names no object in the store keeps the
  // repository present but leaves HEAD unreadable.
  test::write_file(damaged.path() / ".git/refs/heads/main", std::string(40, '1') + "\n");
  // Cleared again so that variables set by the last table row do not reach this build.
  SetUp();
  ::setenv("ORDANE_REPO", damaged.path().c_str(), 1);
  const auto start = build_app(Layout::Regular, std::nullopt);
  EXPECT_EQ(start->model().source(), Source::None);
  // The start page carries the git library's reason as its status message.
  EXPECT_EQ(start->model().status_message, "could not parse object HEAD");

  // The plain factory does no defaulting: without ORDANE_REPO it looks at the current folder.
  SetUp();
  // build_app_from_environment has no fallback to the sample, so from the test's working directory
  // it gives the start page or a repository, never the sample.
  EXPECT_NE(build_app_from_environment()->model().source(), Source::Sample);
  // Nor does it set ORDANE_SAMPLE, which build_app does set for the narrow frame.
  EXPECT_EQ(std::getenv("ORDANE_SAMPLE"), nullptr);
}

// Each recognised screenshot name sets up the window state it pictures, while an unknown name such
// as sideways falls back to the plain sample on the changes screen.
TEST_F(Environment, ScreenshotNamesAdjustTheWindow) {
  const auto split = build_app(Layout::Regular, "split");
  EXPECT_TRUE(split->split());
  EXPECT_TRUE(split->launch_override());
  EXPECT_EQ(build_app(Layout::Regular, "branches")->model().screen, model::Screen::Branches);
  // The commit shot pre-fills the message box with this fixed text.
  EXPECT_EQ(build_app(Layout::Regular, "commit")->commit_message(), "Flush the blur pass before presenting");
  // The selected file's discard, armed.
  const auto discard = build_app(Layout::Regular, "discard");
  ASSERT_TRUE(discard->model().pending_discard.has_value());
  // pending_discard holds a command variant; get_if returns null unless the armed command is a
  // DiscardFile.
  const auto* armed = std::get_if<model::command::DiscardFile>(&*discard->model().pending_discard);
  ASSERT_NE(armed, nullptr);
  // The armed discard targets whichever entry is selected.
  EXPECT_EQ(armed->path, discard->model().selected_entry()->path);
  const auto plain = build_app(Layout::Regular, "sideways");
  EXPECT_FALSE(plain->split());
  EXPECT_EQ(plain->model().screen, model::Screen::Changes);
  EXPECT_EQ(plain->model().pending_discard, std::nullopt);
  EXPECT_TRUE(plain->model().shows_sample());
  // The narrow frame reveals the flap.
  EXPECT_TRUE(build_app(Layout::Narrow, std::nullopt)->flap().override.value_or(false));
  // Building the narrow layout also exports ORDANE_FLAP_OPEN, unlike every Regular case in the
  // table above.
  EXPECT_STREQ(std::getenv("ORDANE_FLAP_OPEN"), "1");
}

// Checks that start exits with status 1 and writes one line to stderr when the locale catalogue
// cannot be installed.
TEST(Entry, CatalogueFailureEndsTheProcess) {
  // A malformed bundle makes installation fail for real; the entry is handed it the way main
  // hands over the real bundles.
  const std::array<norv_ui::i18n::Bundle, 2> bundles{{{"en-US", "# a comment\n"}, {"de-DE", "a = b\n"}}};
  // Installing the same bundles directly first produces the error the entry will meet, so the
  // expected text is taken from it rather than written out.
  const auto expected = norv_ui::i18n::I18nManager::install_system(kDefaultLocale, bundles);
  ASSERT_FALSE(expected);
  // The entry runs in a fresh process of its own: a copy of this one made by fork would carry
  // the toolkit's threads along as names only, and the end of a process is what is checked.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char arg0[] = "ordane";
  char arg1[] = "--version";
  char* argv[] = {arg0, arg1, nullptr};
  // --version exits with status 0 when startup succeeds, so status 1 and this exact stderr line
  // can only come from the catalogue failure.
  EXPECT_EXIT(start(bundles, 2, argv), ::testing::ExitedWithCode(1),
              ::testing::Eq("Ordane locale initialization failed: " + expected.error().outermost() + "\n"));
}

// --- The real binary ----------------------------------------------------------------------

TEST(Binary, ScreenshotNeedsNoDisplay) {
  // Uses the launcher's own --shot and --shot-out options; a zero status with empty stderr means
  // the wide frame needed no display.
  TempDir dir;
  const std::string file = (dir / "changes.png").string();
  const auto result = test::run({ordane_binary(), "--shot", "changes", "--shot-out", file}, no_display());
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const QImage image = read_png(file);
  ASSERT_FALSE(image.isNull());
  // The wide frame has the 1280 by 800 default window size checked in the configuration test.
  EXPECT_EQ(image.size(), QSize(1280, 800));
}

// Every screenshot name, wide through the launcher and narrow through the hook, in both
// themes, with no display. The same window drawn into the recording canvas says where the
// current tab and the first status letter are; the PNG must show their colours there.
TEST_F(Environment, EveryScreenshotRendersWideAndNarrowInBothThemes) {
  using norv_ui::tokens::colors::Colors;
  using norv_ui::tokens::colors::Rgb;
  // Seven names, two themes and two layouts make 28 runs of the binary, each also rebuilt
  // in-process to locate what should appear in its PNG.
  TempDir dir;
  norv_ui::text_render::TextRenderer text;
  // Allows 3 per channel for rasterising; scale models a colour dimmed by the scrim, e.g. an
  // accent channel of 200 at 0.14 is expected near 28.
  const auto near = [](QColor got, Rgb want, double scale = 1.0) {
    return std::abs(got.red() - want.r * scale) <= 3 && std::abs(got.green() - want.g * scale) <= 3 &&
           std::abs(got.blue() - want.b * scale) <= 3;
  };
  for (const std::string name : {"changes", "split", "history", "branches", "commit", "discard", "empty"}) {
    for (const std::string theme : {"dark", "light"}) {
      const Colors& colours = theme == "dark" ? Colors::dark() : Colors::light();
      for (const Layout layout : {Layout::Regular, Layout::Narrow}) {
        const bool narrow = layout == Layout::Narrow;
        // Narrow frames use kNarrowShotSize, and wide frames use the 1280 by 800 default.
        const int width = narrow ? kNarrowShotSize.width : 1280;
        const int height = narrow ? kNarrowShotSize.height : 800;
        const std::string file = (dir / (name + "-" + theme + (narrow ? "-narrow" : "") + ".png")).string();
        std::vector<std::string> argv{ordane_binary(), "--shot", name, "--theme", theme};
        // Narrow frames go through the hook's --shots-narrow and wide ones through the launcher's
        // --shot-out, each taking the file path as its value.
        argv.insert(argv.end(), {narrow ? "--shots-narrow" : "--shot-out", file});
        const auto result = test::run(argv, no_display());
        ASSERT_EQ(result.exit_code, 0) << name << " " << theme << ": " << result.err;
        const QImage image = read_png(file);
        ASSERT_EQ(image.size(), QSize(width, height)) << file;

        // Clears what the previous in-process build wrote, so this build starts from the same
        // environment the child had.
        SetUp();
        auto app = build_app(layout, name);
        norv_ui::paint::RecordingCanvas canvas;
        // Drawing into a RecordingCanvas at the same logical size gives the positions of tabs and
        // text runs without rasterising.
        norv_ui::paint::Frame frame{canvas, text, colours, 0, 1};
        app->draw(frame, {0, 0, static_cast<double>(width), static_cast<double>(height)});
        // The empty screen is expected to show plain background at its corner, so it is only
        // checked there.
        if (name == "empty") {
          EXPECT_TRUE(near(image.pixelColor(5, 5), colours.background)) << file;
          continue;
        }
        // The current tab is filled with the accent (under the scrim while the flap is out).
        const bool scrim = narrow && app->model().screen != model::Screen::Branches;
        const auto tab = std::ranges::find_if(app->hits(), [](const ui::Hit& h) {
          return h.role == norv_ui::a11y::Role::Tab && h.selected;
        });
        ASSERT_NE(tab, app->hits().end()) << file;
        // Sampled 4 pixels inside the tab's left edge at its vertical centre, a point within the
        // accent fill.
        const QColor fill = image.pixelColor(static_cast<int>(tab->rect.x0 + 4), static_cast<int>(tab->rect.center().y));
        EXPECT_TRUE(near(fill, colours.accent, scrim ? 0.14 : 1.0))
            << file << ": " << fill.name().toStdString();
        // The first status letter shows in its colour somewhere inside its box.
        if (app->model().screen != model::Screen::Changes) continue;
        // find_text gives a recorded run drawn with the text M, the modified marker; only the
        // changes screen reaches this check.
        const auto* letter = canvas.find_text("M");
        ASSERT_NE(letter, nullptr) << file;
        bool found = false;
        // The whole box of the letter is scanned because antialiasing leaves only some pixels at
        // full colour; one pixel within tolerance is enough.
        for (int y = static_cast<int>(letter->origin.y); y < letter->origin.y + letter->height; ++y) {
          for (int x = static_cast<int>(letter->origin.x); x < letter->origin.x + letter->width; ++x) {
            found = found || near(image.pixelColor(x, y), colours.warning);
          }
        }
        EXPECT_TRUE(found) << file << ": no pixel of the modified letter's colour";
      }
    }
  }
}

// Screenshots at a device pixel ratio: the layout stays in logical pixels, the canvas has
// `scale` device pixels for each, and text and edges are drawn at that resolution rather than
// enlarged.
TEST_F(Environment, ScreenshotsAtAScaleAreDrawnInDevicePixels) {
  using norv_ui::tokens::colors::Colors;
  // Renders the changes screen at scales 1, 2 and 1.5 and checks image size, text sharpness at 2,
  // and edge crispness at 1.5.
  TempDir dir;
  const Colors& colours = Colors::dark();
  const auto shoot = [&](const std::string& scale) {
    const std::string file = (dir / ("changes-" + scale + ".png")).string();
    const auto result = test::run({ordane_binary(), "--shot", "changes", "--shot-out", file, "--scale", scale},
                                  no_display());
    EXPECT_EQ(result.exit_code, 0) << scale << ": " << result.err;
    return read_png(file);
  };
  const QImage one = shoot("1");
  const QImage two = shoot("2");
  const QImage fractional = shoot("1.5");
  // Size grows linearly with scale: 1280 by 800 at 1.5 becomes 1920 by 1200.
  ASSERT_EQ(one.size(), QSize(1280, 800));
  ASSERT_EQ(two.size(), QSize(2560, 1600));
  ASSERT_EQ(fractional.size(), QSize(1920, 1200));

  // Where the same window draws its texts and edges, in logical pixels.
  auto app = build_app(Layout::Regular, "changes");
  norv_ui::paint::RecordingCanvas canvas;
  norv_ui::text_render::TextRenderer text;
  norv_ui::paint::Frame frame{canvas, text, colours, 0, 1};
  // Drawn at scale 1, so the recorded positions are logical pixels; the checks below multiply them
  // by each image's scale.
  app->draw(frame, {0, 0, 1280, 800});

  // Sharpness of the main texts: of the pixels a glyph touches, the share fully inked. Text
  // drawn at twice the resolution has proportionally fewer edge pixels; an enlarged frame has
  // as many or more.
  const auto distance = [](QColor a, QColor b) {
    // The largest difference over the three channels, so one channel far off is enough to count as
    // different.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
  };
  const QColor ink(colours.text.r, colours.text.g, colours.text.b);
  // Share of glyph pixels that are fully inked; for example, a box with 100 changed pixels of
  // which 60 lie within 48 of the ink colour scores 0.6.
  const auto sharpness = [&](const QImage& image, double scale) {
    long solid = 0;
    long edge = 0;
    for (const auto& run : canvas.texts()) {
      // Only runs at least 40 logical pixels wide that are drawn in the main text colour count,
      // which skips short labels and coloured text.
      if (run.width < 40 || distance(QColor::fromRgbF(run.color.r, run.color.g, run.color.b), ink) > 2) continue;
      // The logical box is widened to whole device pixels, flooring the start and ceiling the end:
      // x 10.3 to 50.7 at scale 2 covers columns 20 to 102.
      const int x0 = static_cast<int>(std::floor(run.origin.x * scale));
      const int y0 = static_cast<int>(std::floor(run.origin.y * scale));
      const int x1 = static_cast<int>(std::ceil((run.origin.x + run.width) * scale));
      const int y1 = static_cast<int>(std::ceil((run.origin.y + run.height) * scale));
      // The pixel just left of the box, clamped to column 0, is taken as the background the glyphs
      // sit on.
      const QColor behind = image.pixelColor(std::max(0, x0 - 1), std::max(0, y0));
      for (int y = y0; y < y1 && y < image.height(); ++y) {
        for (int x = x0; x < x1 && x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // Pixels within 8 of the background belong to no glyph and are skipped.
          if (distance(c, behind) <= 8) continue;
          (distance(c, ink) <= 48 ? solid : edge) += 1;
        }
      }
    }
    // With no glyph pixels the share is 0, which the first check below reports as no text found.
    return solid + edge == 0 ? 0.0 : static_cast<double>(solid) / static_cast<double>(solid + edge);
  };
  const double at_one = sharpness(one, 1);
  const double at_two = sharpness(two, 2);
  EXPECT_GT(at_one, 0.1) << "no text found to probe";
  // Needs a share at least 15% higher at scale 2, e.g. 0.40 at scale 1 needs more than 0.46 at
  // scale 2.
  EXPECT_GT(at_two, at_one * 1.15) << "text at scale 2 is not sharper than at 1: " << at_two << " vs " << at_one;

  // Edges at 1.5: across the changes list's right edge and the header's bottom edge, the line
  // is one colour on whole device pixels. A line placed between pixels would show as a ramp of
  // two or more blends of it with what it separates.
  const auto crisp = [&](const QImage& image, QPoint from, QPoint to, const std::string& what) {
    // The two end samples stand for the colours on either side of the edge; a sample differing
    // from both by more than 3 is part of the line.
    const QColor a = image.pixelColor(from);
    const QColor b = image.pixelColor(to);
    std::vector<QColor> line;
    // Steps along the longer axis so each device pixel between the ends is visited once; integer
    // division keeps the coordinates whole.
    const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
    for (int i = 0; i <= steps; ++i) {
      const QColor c = image.pixelColor(from.x() + (to.x() - from.x()) * i / steps,
                                        from.y() + (to.y() - from.y()) * i / steps);
      if (distance(c, a) > 3 && distance(c, b) > 3) line.push_back(c);
    }
    ASSERT_FALSE(line.empty()) << what << ": no edge found";
    // At most two device pixels wide, and one colour within 3, which a line blended across a pixel
    // boundary at 1.5 would fail.
    EXPECT_LE(line.size(), 2U) << what << ": the line is " << line.size() << " device pixels wide";
    for (const QColor& c : line) {
      EXPECT_LE(distance(c, line.front()), 3) << what << ": blended pixels " << line.front().name().toStdString()
                                              << " and " << c.name().toStdString();
    }
  };
  const double list_edge = app->list_width();
  const double header = app->header_height();
  // A horizontal run from 6 logical pixels left to 6 right of the list's edge, 6 device pixels
  // below the header; an edge at 400 would give columns 591 to 609.
  crisp(fractional, QPoint(static_cast<int>((list_edge - 6) * 1.5), static_cast<int>(header * 1.5) + 6),
        QPoint(static_cast<int>((list_edge + 6) * 1.5), static_cast<int>(header * 1.5) + 6), "the list's edge");
  // A vertical run at logical x 1100, device 1650, from 6 logical pixels above the header's bottom
  // to 6 below it.
  crisp(fractional, QPoint(static_cast<int>(1100 * 1.5), static_cast<int>((header - 6) * 1.5)),
        QPoint(static_cast<int>(1100 * 1.5), static_cast<int>((header + 6) * 1.5)), "the header's edge");
}

// Every usage error exits with status 2, writes one line to stderr that starts with the program
// name and points to --help, and writes nothing to stdout.
TEST(Binary, UsageErrorsExitTwoWithOneLine) {
  // Covers an unknown option, options missing their value, unknown shot and theme names, and
  // scales that are zero, not a number, or too large.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, {"--stage-commit"}, {"--shot", "sideways"},
        {"--theme", "sepia"}, {"--shots-narrow"}, {"--scale", "0"}, {"--scale", "2x"}, {"--scale", "9"}}) {
    std::vector<std::string> argv{ordane_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = test::run(argv, no_display());
    EXPECT_EQ(result.exit_code, 2) << args[0];
    // Exactly one newline on stderr means the error fits on a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("ordane: ")) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // --help and --version succeed and write to stdout, unlike the errors above.
  const auto help = test::run({ordane_binary(), "--help"}, no_display());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--stage-commit MESSAGE"), std::string::npos);
  const auto version = test::run({ordane_binary(), "--version"}, no_display());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with("ordane ")) << version.out;
}

// The modes that need no window start without the window's libraries (ld.so names every file
// it loads under LD_DEBUG=files), --version and --help without even libgit2, and none of them
// with the network's libraries; the window's program, for a screenshot, has Qt.
TEST(Binary, QuickModesLoadNoWindowLibraries) {
  // Runs each quick mode with LD_DEBUG=files and looks for library names in what the dynamic
  // loader writes to stderr.
  GitRepo repo;
  repo.write("a.txt", "one\n");
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> absent;
  };
  // Each row lists the libraries that must not load; the names are matched as substrings, so
  // libQt6 covers every Qt 6 library.
  const Row rows[] = {
      {{"--version"}, {"libQt6", "libfontconfig", "libgit2", "libcurl", "ordane-cli.so"}},
      {{"--help"}, {"libQt6", "libgit2", "ordane-cli.so"}},
      {{"--frobnicate"}, {"libQt6", "libgit2"}},
      {{"--actions", repo.path().string()}, {"libQt6", "libfontconfig", "libcurl", "libssh.so", "ordane-network.so"}},
      {{"--stage-commit", "First", repo.path().string()}, {"libQt6", "libcurl", "libssh.so", "ordane-network.so"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv{ordane_binary()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const auto result = test::run(argv, no_display({{"LD_DEBUG", "files"}}));
    // Any exit status other than -1 passes here, since --frobnicate is expected to exit with 2 and
    // the others with 0.
    EXPECT_NE(result.exit_code, -1) << row.args[0];
    for (const std::string& library : row.absent) {
      // The loader writes its file trace to stderr, so a library name anywhere there means the
      // file was loaded.
      EXPECT_EQ(result.err.find(library), std::string::npos) << row.args[0] << " loaded " << library;
    }
  }
  // The stage-commit row really committed, so its message is the only one in the log.
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "First\n");
  TempDir dir;
  const auto shot = test::run({ordane_binary(), "--shot", "empty", "--shot-out", (dir / "e.png").string()},
                              no_display({{"LD_DEBUG", "files"}}));
  EXPECT_EQ(shot.exit_code, 0);
  // The screenshot path, by contrast, must load Qt's GUI library to draw.
  EXPECT_NE(shot.err.find("libQt6Gui"), std::string::npos) << "the window's program draws with Qt";
}

// The repository given as a positional argument decides where the commit goes, even when the child
// starts in another folder.
TEST(Binary, PositionalRepositoryIsWhereTheCommitGoes) {
  GitRepo repo;
  repo.write("file.txt", "content\n");
  TempDir elsewhere;
  auto options = no_display();
  // Starting in an unrelated folder shows that the repository comes from the argument, not from
  // the working directory.
  options.cwd = elsewhere.path();
  const auto result = test::run({ordane_binary(), "--stage-commit", "Add file", repo.path().string()}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Only the first seven characters of the newline-ended rev-parse output are compared with the
  // child's output.
  const std::string id = repo.git({"rev-parse", "--short=7", "HEAD"}).substr(0, 7);
  EXPECT_EQ(result.out, "ordane: committed " + id + " to " + repo.path().string() + "\n");
  EXPECT_EQ(repo.git({"log", "--format=%s"}), "Add file\n");

  // A failure is one line on standard error and status 1.
  const auto failed = test::run({ordane_binary(), "--stage-commit", "x", elsewhere.path().string()}, options);
  // Staging in a folder that is not a repository fails with status 1, distinct from the usage
  // status 2.
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_TRUE(failed.err.starts_with("ordane: could not stage changes: ")) << failed.err;
}

// The repository's folder name ends in a byte that is not valid UTF-8; it is passed through
// ORDANE_REPO while the child runs inside another repository that has its own change.
TEST(Binary, ARepositoryNameThatIsNotTextIsStillWhereTheCommitGoes) {
  TempDir top;
  const std::filesystem::path named = top / "repo\xff";
  test::git(top.path(), {"init", "-q", named.string()});
  // An identity in the repository's own config lets the child commit without relying on any global
  // git settings.
  test::git(named, {"config", "user.name", "Ada Tester"});
  test::git(named, {"config", "user.email", "ada@example.com"});
  test::write_file(named / "file.txt", "content\n");
  // The folder the command starts in is a repository with changes of its own.
  GitRepo here;
  here.write("here.txt", "not to be committed\n");
  here.commit_all("base");
  here.write("here.txt", "changed\n");

  auto options = no_display();
  options.cwd = here.path();
  options.env["ORDANE_REPO"] = named.string();
  // No positional path is given, so only ORDANE_REPO can send the commit to the named repository.
  const auto result = test::run({ordane_binary(), "--stage-commit", "Add file"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(test::git(named, {"log", "--format=%s"}), "Add file\n");
  // The starting folder's repository keeps its one commit and its unstaged change, so nothing was
  // committed there.
  EXPECT_EQ(here.git({"log", "--format=%s"}), "base\n");
  EXPECT_EQ(here.git({"status", "--porcelain"}), " M here.txt\n");
}

// A plain launch with no display and no quick mode exits with status 1 and a message saying so.
TEST(Binary, WindowWithoutDisplayFailsClearly) {
  const auto result = test::run({ordane_binary()}, no_display());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with("ordane: no display")) << result.err;
}

}  // namespace
}  // namespace ordane::app

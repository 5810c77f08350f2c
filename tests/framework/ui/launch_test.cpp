/*
 * Tests the launcher's command-line parsing and its run path. `test_config` builds one shared
 * configuration: a program name, a version, two extra options, the allowed screen names and a
 * factory that makes a `BlankRoot`. `parse_args` feeds that configuration to `parse`. The tests
 * expect one of four results: `LaunchArgs`, `UsageError`, `ShowHelp` or `ShowVersion`. The `run`
 * tests pin down the exit codes: 2 on a usage error, 0 or 1 from the `handle_launch_args` hook, 0
 * when a screenshot is written and 1 when it cannot be. A hook that reports handled stops `run`
 * before any screenshot is written.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/ui/launch.hpp"
#include "framework/ui/root.hpp"
#include "support/fixture.hpp"

namespace norv_ui::launch {
namespace {

// A root widget whose output is easy to check in a screenshot. It fills its whole rect with the
// background colour and a small square with the accent colour. It ignores every event and action
// and exposes an empty accessibility node.
class BlankRoot final : public widget::RootWidget {
 public:
  explicit BlankRoot(std::optional<std::string> requested) : shot(std::move(requested)) {}
  void draw(paint::Frame& frame, const Rect& rect) override {
    frame.canvas.fill_rect(rect, frame.colors.background.color());
    // The square covers pixel (50,50) but not the centre of a 1280x800 frame at (640,400). The
    // screenshot test reads one pixel of each colour at those two points.
    frame.canvas.fill_rect({0, 0, 100, 100}, frame.colors.accent.color());
  }
  event::Response handle_event(const event::Event&, widget::EventContext&) override {
    return event::Response::Ignored;
  }
  a11y::AccessNode accessibility() override { return {}; }
  bool perform_action(std::string_view, const a11y::Action&) override { return false; }
  std::string_view type_name() const override { return "BlankRoot"; }
  std::string_view full_type_name() const override { return "test::BlankRoot"; }
  std::optional<std::string> shot;
};

// `screen_names` is the full set that `--shot` accepts. Its order is kept verbatim in the
// unknown-screenshot error and in the help text. The factory hands the requested screen name
// through to the widget.
LaunchConfig test_config() {
  LaunchConfig config;
  config.app_id = "so.norv.test";
  config.program_name = "prog";
  config.version = "1.2.3";
  config.positional_name = "REPOSITORY";
  config.positional_help = "open this repository";
  // Each entry is an option name, a value placeholder and a help text. The name and placeholder
  // show up together in the help as "--stage-commit MESSAGE".
  config.extra_options = {{"--stage-commit", "MESSAGE", "commit"}, {"--shots-narrow", "FILE", "narrow"}};
  config.screen_names = {"changes", "split", "history", "branches", "commit", "discard", "empty"};
  config.factory = [](const LaunchArgs& args) { return std::make_unique<BlankRoot>(args.shot()); };
  return config;
}

// Builds a fresh configuration on every call, so no row can see state left over from another.
Parsed parse_args(const std::vector<std::string>& args) {
  const LaunchConfig config = test_config();
  return parse(config, args);
}

// Each row fills its fields positionally: args, stage_commit, shots_narrow, shot, shot_out,
// positional, then theme (Dark unless given). An option's value is the next argument even when it
// starts with dashes, as in "--stage-commit --shot". "--opt=a=b" splits only at the first '='.
// "--" ends option parsing, so "-odd-name" becomes the positional. A repeated `--shot` keeps the
// last value.
TEST(LaunchParse, AcceptsTheCommandLine) {
  struct Row {
    std::vector<std::string> args;
    std::optional<std::string> stage_commit, shots_narrow, shot, shot_out, positional;
    Theme theme = Theme::Dark;
  } rows[] = {
      {{}, {}, {}, {}, {}, {}},
      {{"/repo"}, {}, {}, {}, {}, "/repo"},
      {{"--stage-commit", "Fix it"}, "Fix it", {}, {}, {}, {}},
      {{"--stage-commit=a=b"}, "a=b", {}, {}, {}, {}},
      {{"--stage-commit", ""}, "", {}, {}, {}, {}},
      {{"--stage-commit", "--shot"}, "--shot", {}, {}, {}, {}},
      {{"--shots-narrow", "n.png", "--shot", "empty"}, {}, "n.png", "empty", {}, {}},
      {{"--shot", "history", "--shot-out", "f.png", "--theme", "light"}, {}, {}, "history", "f.png", {}, Theme::Light},
      {{"--theme=dark", "--", "-odd-name"}, {}, {}, {}, {}, "-odd-name"},
      {{"--shot", "split", "--shot", "commit"}, {}, {}, "commit", {}, {}},
  };
  for (const Row& row : rows) {
    const Parsed parsed = parse_args(row.args);
    ASSERT_TRUE(std::holds_alternative<LaunchArgs>(parsed)) << ::testing::PrintToString(row.args);
    const LaunchArgs& args = std::get<LaunchArgs>(parsed);
    EXPECT_EQ(args.value("--stage-commit"), row.stage_commit);
    EXPECT_EQ(args.value("--shots-narrow"), row.shots_narrow);
    // Asking for an option the configuration never declared gives nullopt, not an error.
    EXPECT_EQ(args.value("--unknown"), std::nullopt);
    EXPECT_EQ(args.shot(), row.shot);
    EXPECT_EQ(args.shot_out(), row.shot_out);
    // `wants_shot_out` is true exactly when `--shot-out` was given.
    EXPECT_EQ(args.wants_shot_out(), row.shot_out.has_value());
    EXPECT_EQ(args.positional(), row.positional);
    EXPECT_EQ(args.theme(), row.theme);
    // In these rows the screenshot theme follows `--theme`, with Dark as the default.
    EXPECT_EQ(shot_theme(args), row.theme);
  }
}

// Every usage error is one line: the program name, the problem, then a hint to run `--help`. `run`
// prints that same line plus a newline to stderr and returns 2. An empty `--shot-out` value is
// rejected, while an empty `--stage-commit` value is accepted. A second bare argument is reported
// by its text.
TEST(LaunchParse, UsageErrorsAreOneLineNamingTheProblem) {
  struct Row {
    std::vector<std::string> args;
    std::string line;
  } rows[] = {
      {{"--bogus"}, "prog: unknown option '--bogus' (try 'prog --help')"},
      {{"-x"}, "prog: unknown option '-x' (try 'prog --help')"},
      {{"--stage-commit"}, "prog: option '--stage-commit' needs a value (try 'prog --help')"},
      {{"--shot"}, "prog: option '--shot' needs a value (try 'prog --help')"},
      {{"--shot", "nope"}, "prog: unknown screenshot name 'nope' (one of: changes, split, history, branches, commit, discard, empty) (try 'prog --help')"},
      {{"--theme", "blue"}, "prog: unknown theme 'blue' (dark or light) (try 'prog --help')"},
      {{"--shot-out", ""}, "prog: option '--shot-out' needs a file name (try 'prog --help')"},
      {{"a", "b"}, "prog: unexpected argument 'b' (try 'prog --help')"},
  };
  for (const Row& row : rows) {
    const Parsed parsed = parse_args(row.args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << row.line;
    EXPECT_EQ(std::get<UsageError>(parsed).line, row.line);

    // `run` gets its own fresh configuration for each row, separate from the one `parse_args`
    // built.
    LaunchConfig config = test_config();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(config, row.args), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.line + "\n");
  }
}

// Arguments are checked in order and the first problem wins, so `--help` after an unknown option
// still gives a usage error. "-h" is accepted as the short form.
TEST(LaunchParse, HelpListsEveryOptionAndVersionPrintsIt) {
  const Parsed help = parse_args({"--bogus-later", "--help"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(help)) << "arguments are read in order";
  const Parsed ok = parse_args({"-h"});
  ASSERT_TRUE(std::holds_alternative<ShowHelp>(ok));
  // The help must show each option with its placeholder, the positional name, and the screen names
  // separated by single spaces.
  for (const char* option : {"--stage-commit MESSAGE", "--shots-narrow FILE", "--shot NAME", "--shot-out FILE",
                             "--theme dark|light", "-h, --help", "--version", "REPOSITORY",
                             "changes split history branches commit discard empty"}) {
    EXPECT_NE(std::get<ShowHelp>(ok).text.find(option), std::string::npos) << option;
  }
  const Parsed version = parse_args({"--version"});
  ASSERT_TRUE(std::holds_alternative<ShowVersion>(version));
  // The version text is the program name, a space, the version and a newline.
  EXPECT_EQ(std::get<ShowVersion>(version).text, "prog 1.2.3\n");
}

TEST(LaunchRun, HookResultsDecideTheExit) {
  ordane::test::TempDir dir;
  int calls = 0;
  std::optional<std::string> seen_positional;
  auto config_with = [&](HookResult result) {
    LaunchConfig config = test_config();
    // `result` is captured by value, so each configuration keeps its own outcome. `calls` and
    // `seen_positional` are captured by reference and shared by all three configurations.
    config.handle_launch_args = [&calls, &seen_positional, result](const LaunchArgs& args) {
      ++calls;
      seen_positional = args.positional();
      return result;
    };
    return config;
  };

  // Handled: exit 0, nothing else happens (no screenshot written).
  const std::string shot = (dir / "shot.png").string();
  LaunchConfig handled = config_with(HookResult::handled());
  // A handled hook makes `run` return 0 with no PNG written, even though `--shot-out` was given.
  EXPECT_EQ(run(handled, std::vector<std::string>{"--shot-out", shot, dir.path().string() + "/repo"}), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_positional, dir.path().string() + "/repo") << "the hook sees the positional argument";
  EXPECT_FALSE(std::filesystem::exists(shot));

  // Failed: the message after the program name, exit 1.
  LaunchConfig failed = config_with(HookResult::failed("could not stage changes: no repository"));
  ::testing::internal::CaptureStderr();
  // A failed hook gives exit 1 and prints "prog: " followed by its message.
  EXPECT_EQ(run(failed, std::vector<std::string>{}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: could not stage changes: no repository\n");

  // Not handled with --shot-out: the launcher's own frame, built for the requested screen.
  LaunchConfig not_handled = config_with(HookResult::not_handled());
  std::optional<std::string> built_for;
  // Replaces the factory so the test can record which screen the launcher asked it to build.
  not_handled.factory = [&built_for](const LaunchArgs& args) {
    built_for = args.shot();
    return std::make_unique<BlankRoot>(args.shot());
  };
  // A hook that does not handle the launch lets `run` render the root. `--shot` picks the screen
  // passed to the factory, and `--theme light` picks `Colors::light`. The image is 1280x800: its
  // centre shows the background colour and (50,50) shows the accent square.
  EXPECT_EQ(run(not_handled, std::vector<std::string>{"--shot", "branches", "--shot-out", shot, "--theme", "light"}), 0);
  EXPECT_EQ(built_for, "branches");
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 1280);
  EXPECT_EQ(image.height(), 800);
  const auto& light = tokens::colors::Colors::light();
  EXPECT_EQ(image.pixelColor(640, 400), QColor(light.background.r, light.background.g, light.background.b));
  EXPECT_EQ(image.pixelColor(50, 50), QColor(light.accent.r, light.accent.g, light.accent.b));
}

// `test_config` sets no hook, so `run` goes straight to writing the screenshot. A path in a
// missing directory gives exit 1 and a message naming that path.
TEST(LaunchRun, ShotThatCannotBeWrittenFails) {
  LaunchConfig config = test_config();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(config, std::vector<std::string>{"--shot-out", "/nonexistent-dir/x.png"}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "prog: could not write screenshot to /nonexistent-dir/x.png\n");
}

// With `factory` cleared, `run` builds the root through `plain_factory`, exactly once, and still
// writes the PNG.
TEST(LaunchRun, PlainFactoryServesWhenThereIsNoOther) {
  ordane::test::TempDir dir;
  LaunchConfig config = test_config();
  config.factory = nullptr;
  int built = 0;
  config.plain_factory = std::make_unique<PlainFactory>([&built] {
    ++built;
    return std::make_unique<BlankRoot>(std::nullopt);
  });
  EXPECT_EQ(run(config, std::vector<std::string>{"--shot-out", (dir / "p.png").string()}), 0);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "p.png"));
}

}  // namespace
}  // namespace norv_ui::launch

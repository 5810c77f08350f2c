// The launcher: an application describes itself in a LaunchConfig and hands it to
// run_or_exit, which parses the command line, runs the application's launch-argument hook,
// and then either renders one screenshot headlessly or opens the window and runs it until it
// is closed. The process ends inside run_or_exit.
//
// Command line (the launcher's own options plus the application's extra ones):
//   PROGRAM [OPTIONS] [ARGUMENT]
//   --shot NAME, --shot-out FILE, --theme dark|light, -h/--help, --version,
//   and each extra option: a switch, or one with one value ("--name VALUE" or "--name=VALUE").
// Usage errors print one line on standard error and exit with status 2.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/ui/colors.hpp"
#include "framework/ui/state.hpp"

namespace norv_ui::app {
class App;
}
namespace norv_ui::widget {
class RootWidget;
}

namespace norv_ui::launch {

using tokens::colors::Theme;

// The launcher's parsed command line.
class LaunchArgs {
 public:
  // The value of an extra option ("--stage-commit"), or nothing when it was not given. A
  // switch given has the empty value.
  std::optional<std::string> value(std::string_view option) const;
  bool has(std::string_view option) const { return value(option).has_value(); }
  // The screen requested for a screenshot with --shot, or nothing.
  const std::optional<std::string>& shot() const { return shot_; }
  // The file of the launcher's own screenshot (--shot-out), or nothing.
  const std::optional<std::string>& shot_out() const { return shot_out_; }
  bool wants_shot_out() const { return shot_out_.has_value(); }
  Theme theme() const { return theme_; }
  // The one positional argument, or nothing. What it means is the application's business.
  const std::optional<std::string>& positional() const { return positional_; }

  // Builders, for the parser and for tests of hooks.
  LaunchArgs& set_value(std::string option, std::string value);
  LaunchArgs& set_shot(std::optional<std::string> name);
  LaunchArgs& set_shot_out(std::optional<std::string> file);
  LaunchArgs& set_theme(Theme theme);
  LaunchArgs& set_positional(std::optional<std::string> argument);

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::optional<std::string> shot_;
  std::optional<std::string> shot_out_;
  Theme theme_ = Theme::Dark;
  std::optional<std::string> positional_;
};

// What the launch-argument hook decided.
class HookResult {
 public:
  enum class Kind { NotHandled, Handled, Failed, Usage };
  static HookResult not_handled() { return HookResult(Kind::NotHandled, {}); }
  static HookResult handled() { return HookResult(Kind::Handled, {}); }
  static HookResult failed(std::string message) { return HookResult(Kind::Failed, std::move(message)); }
  // The command line asked for something that cannot be: reported like the launcher's own
  // usage errors (one line, a hint to --help, exit status 2).
  static HookResult usage(std::string problem) { return HookResult(Kind::Usage, std::move(problem)); }
  Kind kind() const { return kind_; }
  // The failure text or the usage problem (empty otherwise).
  const std::string& message() const { return message_; }

 private:
  HookResult(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

// An extra option of the application: one value, or none (a switch).
struct OptionSpec {
  enum class Takes { Value, Nothing };
  std::string name;        // "--stage-commit"
  std::string value_name;  // "MESSAGE", shown in --help; empty for a switch
  std::string help;        // one line for --help
  Takes takes = Takes::Value;
};

struct WindowSize {
  int width = 0;
  int height = 0;
};

using RootPtr = std::unique_ptr<widget::RootWidget>;
using ArgsFactory = std::function<RootPtr(const LaunchArgs&)>;
using PlainFactory = std::function<RootPtr()>;

struct LaunchConfig {
  // Application identifier ("so.norv.ordane"); names the settings folder as well.
  std::string app_id;
  // Program name for messages and --help; the first word of argv when empty.
  std::string program_name;
  std::string version;
  // The positional argument as usage and --help name it ("REPOSITORY") and its --help line.
  std::string positional_name = "ARGUMENT";
  std::string positional_help;
  // Extra command-line options, each taking one value, in the order --help lists them.
  std::vector<OptionSpec> extra_options;
  // Screen names accepted by --shot.
  std::vector<std::string> screen_names;
  // Root-widget factory given the launch arguments. The launcher prefers it.
  ArgsFactory factory;
  // Plain root-widget factory, used when `factory` is empty.
  std::unique_ptr<PlainFactory> plain_factory;
  // Called once with the application after the root widget is built, before the window shows.
  std::function<void(app::App&)> configure_window;
  // Called after parsing, before any window or screenshot.
  std::function<HookResult(const LaunchArgs&)> handle_launch_args;
  std::function<WindowSize()> default_window_size;
  // Opens the durable settings document the state hook receives.
  state::PersistOpener persist_open;
};

// The outcome of parsing a command line.
struct ShowHelp {
  std::string text;
};
struct ShowVersion {
  std::string text;
};
struct UsageError {
  std::string line;  // one line, naming the problem and pointing to --help
};
using Parsed = std::variant<LaunchArgs, ShowHelp, ShowVersion, UsageError>;

// Parses `args` (without the program name) against the config.
Parsed parse(const LaunchConfig& config, std::span<const std::string> args);

// The whole launcher; returns the exit status instead of ending the process. `args` excludes
// the program name.
int run(LaunchConfig& config, std::span<const std::string> args);

// Parses the command line, runs the hook and then a screenshot or the window; ends the
// process with the resulting exit status.
[[noreturn]] void run_or_exit(LaunchConfig config, int argc, char** argv);

// The theme screenshots are taken with: the --theme choice.
Theme shot_theme(const LaunchArgs& args);

// The window's size when the application names none (or an empty one).
inline constexpr WindowSize kDefaultWindowSize{1280, 800};
// Size of the launcher's own screenshot: one frame of the window at its default size.
inline constexpr WindowSize kShotSize = kDefaultWindowSize;

}  // namespace norv_ui::launch

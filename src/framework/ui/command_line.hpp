// The launcher's command line without the window: the options an application declares, the
// parser, --help and --version, and the order in which a start is decided (usage error, help,
// version, the launch-argument hook, then whatever needs the window).
//
// Nothing here touches Qt, fonts or the accessibility bridge, so a program's quick modes can be
// built on it alone and start as fast as a small command-line tool; launch.hpp adds the window
// and the headless screenshot on top.
//
// Command line (the launcher's own options plus the application's extra ones):
//   PROGRAM [OPTIONS] [ARGUMENT]
//   --shot NAME, --shot-out FILE, --scale S, --theme dark|light, -h/--help, --version,
//   and each extra option: a switch, or one with one value ("--name VALUE" or "--name=VALUE").
// Usage errors print one line on standard error and exit with status 2.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/ui/colors.hpp"

namespace norv_ui::launch {

using tokens::colors::Theme;

// The device pixels per logical pixel a screenshot may ask for with --scale.
inline constexpr double kMinShotScale = 0.5;
inline constexpr double kMaxShotScale = 4.0;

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
  // Device pixels per logical pixel of screenshots (--scale; 1 when not given).
  double scale() const { return scale_; }
  Theme theme() const { return theme_; }
  // The one positional argument, or nothing. What it means is the application's business.
  const std::optional<std::string>& positional() const { return positional_; }

  // Builders, for the parser and for tests of hooks.
  LaunchArgs& set_value(std::string option, std::string value);
  LaunchArgs& set_shot(std::optional<std::string> name);
  LaunchArgs& set_shot_out(std::optional<std::string> file);
  LaunchArgs& set_scale(double scale);
  LaunchArgs& set_theme(Theme theme);
  LaunchArgs& set_positional(std::optional<std::string> argument);

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::optional<std::string> shot_;
  std::optional<std::string> shot_out_;
  double scale_ = 1.0;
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

// The window's size when the application names none (or an empty one).
inline constexpr WindowSize kDefaultWindowSize{1280, 800};
// Size of the launcher's own screenshot: one frame of the window at its default size.
inline constexpr WindowSize kShotSize = kDefaultWindowSize;

// What the parser needs to know of an application.
struct CommandLine {
  // Application identifier ("so.norv.ordane"); names the settings folder as well.
  std::string app_id;
  // Program name for messages and --help; the first word of argv when empty.
  std::string program_name;
  std::string version;
  // The positional argument as usage and --help name it ("REPOSITORY") and its --help line.
  std::string positional_name = "ARGUMENT";
  std::string positional_help;
  // Extra command-line options, in the order --help lists them.
  std::vector<OptionSpec> extra_options;
  // Screen names accepted by --shot.
  std::vector<std::string> screen_names;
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

// Parses `args` (without the program name) against the command line's options.
Parsed parse(const CommandLine& command_line, std::span<const std::string> args);

// The one line of a usage error for `problem`.
std::string usage_line(const CommandLine& command_line, std::string_view problem);

using Hook = std::function<HookResult(const LaunchArgs&)>;
// What a start goes on to when the hook did not handle it: the window or a screenshot.
using Rest = std::function<int(const LaunchArgs&)>;

// Parses `args`, answers usage errors, --help and --version, runs `hook` (when set) and then
// `rest`; returns the exit status.
int run_command_line(const CommandLine& command_line, std::span<const std::string> args, const Hook& hook,
                     const Rest& rest);

// The theme screenshots are taken with: the --theme choice.
Theme shot_theme(const LaunchArgs& args);

}  // namespace norv_ui::launch

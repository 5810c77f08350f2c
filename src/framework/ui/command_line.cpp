/*
 * Implements the launcher's command line. LaunchArgs stores the parsed values through chainable
 * setters. parse() walks the arguments once and returns one of four outcomes: parsed arguments,
 * help text, version text or a one-line usage error. run_command_line acts on that outcome in a
 * fixed order: usage error (status 2), help or version (status 0), then the application's hook,
 * then the rest of the start.
 */
#include "framework/ui/command_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace norv_ui::launch {

// --- LaunchArgs --------------------------------------------------------------------------

std::optional<std::string> LaunchArgs::value(std::string_view option) const {
  // values_ is ordered with std::less<>, so a string_view finds its entry without building a
  // std::string.
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

LaunchArgs& LaunchArgs::set_value(std::string option, std::string value) {
  // A repeated option overwrites the earlier value, so the last one given wins.
  values_.insert_or_assign(std::move(option), std::move(value));
  return *this;
}
LaunchArgs& LaunchArgs::set_shot(std::optional<std::string> name) {
  shot_ = std::move(name);
  return *this;
}
LaunchArgs& LaunchArgs::set_shot_out(std::optional<std::string> file) {
  shot_out_ = std::move(file);
  return *this;
}
LaunchArgs& LaunchArgs::set_scale(double scale) {
  scale_ = scale;
  return *this;
}
LaunchArgs& LaunchArgs::set_theme(Theme theme) {
  theme_ = theme;
  return *this;
}
LaunchArgs& LaunchArgs::set_positional(std::optional<std::string> argument) {
  positional_ = std::move(argument);
  return *this;
}

Theme shot_theme(const LaunchArgs& args) { return args.theme(); }

// --- Parsing -----------------------------------------------------------------------------

namespace {

std::string program_of(const CommandLine& command_line) {
  // An empty program name is shown as "app" in every message and in the help.
  return command_line.program_name.empty() ? std::string("app") : command_line.program_name;
}

UsageError usage_error(const CommandLine& command_line, std::string_view problem) {
  return {usage_line(command_line, problem)};
}

// Separators go only between items, so an empty list gives an empty string and a single item gives
// itself.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Builds every row first so the left column can be padded to its widest entry. The positional
// argument comes first, then the application's options in declared order, then the launcher's own
// options.
std::string help_text(const CommandLine& command_line) {
  const std::string program = program_of(command_line);
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back(command_line.positional_name, command_line.positional_help);
  for (const OptionSpec& option : command_line.extra_options) {
    rows.emplace_back(option.takes == OptionSpec::Takes::Value ? option.name + " " + option.value_name
                                                                : option.name,
                      option.help);
  }
  rows.emplace_back("--shot NAME", "screen for screenshots: " + join(command_line.screen_names, " "));
  rows.emplace_back("--shot-out FILE", fmt::format("render one {}x{} frame to FILE as PNG, no window",
                                                   kShotSize.width, kShotSize.height));
  rows.emplace_back("--scale S", fmt::format("device pixels per pixel of screenshots, {} to {} (default 1)",
                                             kMinShotScale, kMaxShotScale));
  rows.emplace_back("--theme dark|light", "theme for the window and screenshots (default dark)");
  rows.emplace_back("-h, --help", "show this help and exit");
  rows.emplace_back("--version", "show the version and exit");
  std::size_t width = 0;
  // The launcher's rows alone make the width at least 18, the length of "--theme dark|light".
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text = fmt::format("Usage: {} [OPTIONS] [{}]\n\n", program, command_line.positional_name);
  for (const auto& [left, right] : rows) {
    // The left column is aligned left and padded to the width: with a width of 18, "--shot NAME"
    // (11 characters) is followed by 7 spaces before the usual two-space gap.
    text += fmt::format("  {:<{}}  {}\n", left, width, right);
  }
  return text;
}

// A scale written as a plain decimal number ("2", "1.5"), within the accepted range.
std::optional<double> scale_from_text(std::string_view text) {
  double scale = 0;
  // The fixed format rejects exponent and hexadecimal forms, so "1e0" fails where "1.0" succeeds.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale,
                                            std::chars_format::fixed);
  // The whole text must be consumed: "2x" is rejected rather than read as 2.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The negated test also rejects NaN, which compares false in both directions.
  if (!(scale >= kMinShotScale && scale <= kMaxShotScale)) return std::nullopt;
  return scale;
}

}  // namespace

std::string usage_line(const CommandLine& command_line, std::string_view problem) {
  const std::string program = program_of(command_line);
  // For example: "app: unknown option '--x' (try 'app --help')".
  return fmt::format("{}: {} (try '{} --help')", program, problem, program);
}

Parsed parse(const CommandLine& command_line, std::span<const std::string> args) {
  LaunchArgs result;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--", an empty argument, one without a leading dash, and a lone "-" all count as the
    // positional argument.
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      // Only one positional argument is accepted, and the second one is an error.
      if (result.positional()) return usage_error(command_line, fmt::format("unexpected argument '{}'", arg));
      result.set_positional(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Help and version return at once, so an argument after them is never checked, while an error
    // before them still wins.
    if (arg == "-h" || arg == "--help") return ShowHelp{help_text(command_line)};
    if (arg == "--version") {
      return ShowVersion{fmt::format("{} {}\n", program_of(command_line),
                                     command_line.version.empty() ? "0" : command_line.version)};
    }

    // Every other option takes one value, given as the next argument or after "=".
    std::string name = arg;
    std::optional<std::string> inline_value;
    // "=" splits only long options and at the first "=": "--name=a=b" gives the value "a=b", while
    // "-x=1" keeps the whole text as its name and is then unknown.
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const auto& extras = command_line.extra_options;
    const auto extra = std::find_if(extras.begin(), extras.end(), [&](const OptionSpec& o) { return o.name == name; });
    const bool is_extra = extra != extras.end();
    if (!is_extra && name != "--shot" && name != "--shot-out" && name != "--theme" && name != "--scale") {
      return usage_error(command_line, fmt::format("unknown option '{}'", name));
    }
    // A switch is stored with an empty value so that has() reports it; "--switch=x" is rejected.
    if (is_extra && extra->takes == OptionSpec::Takes::Nothing) {
      if (inline_value) return usage_error(command_line, fmt::format("option '{}' takes no value", name));
      result.set_value(name, "");
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value whatever it looks like: "--shot-out --help" writes
      // to a file named "--help".
      value = args[++i];
    } else {
      // An option that needs a value fails only when it is the last argument.
      return usage_error(command_line, fmt::format("option '{}' needs a value", name));
    }

    if (name == "--shot") {
      const auto& names = command_line.screen_names;
      // The screen must be one of the application's names, and the error lists them all.
      if (std::find(names.begin(), names.end(), value) == names.end()) {
        return usage_error(command_line, fmt::format("unknown screenshot name '{}' (one of: {})", value,
                                                     join(names, ", ")));
      }
      result.set_shot(value);
    } else if (name == "--shot-out") {
      // The empty name comes from "--shot-out=" or an empty next argument.
      if (value.empty()) return usage_error(command_line, "option '--shot-out' needs a file name");
      result.set_shot_out(value);
    } else if (name == "--scale") {
      const auto scale = scale_from_text(value);
      if (!scale) {
        return usage_error(command_line, fmt::format("scale '{}' is not a number from {} to {}", value,
                                                     kMinShotScale, kMaxShotScale));
      }
      result.set_scale(*scale);
    } else if (name == "--theme") {
      const auto theme = tokens::colors::theme_from_name(value);
      if (!theme) return usage_error(command_line, fmt::format("unknown theme '{}' (dark or light)", value));
      result.set_theme(*theme);
    } else {
      // Any other name that reaches this point is an extra option that takes a value.
      result.set_value(name, value);
    }
  }
  // An empty command line gives the defaults: scale 1, the dark theme and no positional argument.
  return result;
}

// --- Running -----------------------------------------------------------------------------

int run_command_line(const CommandLine& command_line, std::span<const std::string> args, const Hook& hook,
                     const Rest& rest) {
  const std::string program = program_of(command_line);
  const Parsed parsed = parse(command_line, args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->line.c_str());
    // Usage errors go to standard error with exit status 2, before the hook runs.
    return 2;
  }
  if (const auto* help = std::get_if<ShowHelp>(&parsed)) {
    std::fputs(help->text.c_str(), stdout);
    return 0;
  }
  if (const auto* version = std::get_if<ShowVersion>(&parsed)) {
    std::fputs(version->text.c_str(), stdout);
    return 0;
  }
  const LaunchArgs& launch_args = std::get<LaunchArgs>(parsed);

  if (hook) {
    const HookResult result = hook(launch_args);
    // Flushing here sends whatever the hook wrote to standard output before any error line or the
    // rest of the start.
    std::fflush(stdout);
    if (result.kind() == HookResult::Kind::Failed) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), result.message().c_str());
      return 1;
    }
    if (result.kind() == HookResult::Kind::Usage) {
      std::fprintf(stderr, "%s\n", usage_line(command_line, result.message()).c_str());
      return 2;
    }
    // NotHandled falls through to `rest`, and so does every kind when no hook is set.
    if (result.kind() == HookResult::Kind::Handled) return 0;
  }
  // Without `rest`, a start that the hook did not handle ends with status 0.
  return rest ? rest(launch_args) : 0;
}

}  // namespace norv_ui::launch

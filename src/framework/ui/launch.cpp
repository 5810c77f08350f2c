#include "framework/ui/launch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/ui/app.hpp"
#include "framework/ui/headless.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::launch {

// --- LaunchArgs --------------------------------------------------------------------------

std::optional<std::string> LaunchArgs::value(std::string_view option) const {
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

LaunchArgs& LaunchArgs::set_value(std::string option, std::string value) {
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

std::string program_of(const LaunchConfig& config) {
  return config.program_name.empty() ? std::string("app") : config.program_name;
}

UsageError usage_error(const LaunchConfig& config, std::string_view problem) {
  const std::string program = program_of(config);
  return {fmt::format("{}: {} (try '{} --help')", program, problem, program)};
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string help_text(const LaunchConfig& config) {
  const std::string program = program_of(config);
  std::vector<std::pair<std::string, std::string>> rows;
  rows.emplace_back(config.positional_name, config.positional_help);
  for (const OptionSpec& option : config.extra_options) {
    rows.emplace_back(option.takes == OptionSpec::Takes::Value ? option.name + " " + option.value_name
                                                                : option.name,
                      option.help);
  }
  rows.emplace_back("--shot NAME", "screen for screenshots: " + join(config.screen_names, " "));
  rows.emplace_back("--shot-out FILE", fmt::format("render one {}x{} frame to FILE as PNG, no window",
                                                   kShotSize.width, kShotSize.height));
  rows.emplace_back("--theme dark|light", "theme for the window and screenshots (default dark)");
  rows.emplace_back("-h, --help", "show this help and exit");
  rows.emplace_back("--version", "show the version and exit");
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string text = fmt::format("Usage: {} [OPTIONS] [{}]\n\n", program, config.positional_name);
  for (const auto& [left, right] : rows) {
    text += fmt::format("  {:<{}}  {}\n", left, width, right);
  }
  return text;
}

}  // namespace

Parsed parse(const LaunchConfig& config, std::span<const std::string> args) {
  LaunchArgs result;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-' || arg == "-") {
      if (result.positional()) return usage_error(config, fmt::format("unexpected argument '{}'", arg));
      result.set_positional(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return ShowHelp{help_text(config)};
    if (arg == "--version") {
      return ShowVersion{fmt::format("{} {}\n", program_of(config),
                                     config.version.empty() ? "0" : config.version)};
    }

    // Every other option takes one value, given as the next argument or after "=".
    std::string name = arg;
    std::optional<std::string> inline_value;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const auto extra = std::find_if(config.extra_options.begin(), config.extra_options.end(),
                                    [&](const OptionSpec& o) { return o.name == name; });
    const bool is_extra = extra != config.extra_options.end();
    if (!is_extra && name != "--shot" && name != "--shot-out" && name != "--theme") {
      return usage_error(config, fmt::format("unknown option '{}'", name));
    }
    if (is_extra && extra->takes == OptionSpec::Takes::Nothing) {
      if (inline_value) return usage_error(config, fmt::format("option '{}' takes no value", name));
      result.set_value(name, "");
      continue;
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return usage_error(config, fmt::format("option '{}' needs a value", name));
    }

    if (name == "--shot") {
      const auto& names = config.screen_names;
      if (std::find(names.begin(), names.end(), value) == names.end()) {
        return usage_error(config, fmt::format("unknown screenshot name '{}' (one of: {})", value,
                                               join(names, ", ")));
      }
      result.set_shot(value);
    } else if (name == "--shot-out") {
      if (value.empty()) return usage_error(config, "option '--shot-out' needs a file name");
      result.set_shot_out(value);
    } else if (name == "--theme") {
      const auto theme = tokens::colors::theme_from_name(value);
      if (!theme) return usage_error(config, fmt::format("unknown theme '{}' (dark or light)", value));
      result.set_theme(*theme);
    } else {
      result.set_value(name, value);
    }
  }
  return result;
}

// --- Running -----------------------------------------------------------------------------

namespace {

RootPtr build_root(LaunchConfig& config, const LaunchArgs& args) {
  if (config.factory) return config.factory(args);
  if (config.plain_factory && *config.plain_factory) return (*config.plain_factory)();
  return nullptr;
}

int render_shot(LaunchConfig& config, const LaunchArgs& args, const std::string& program) {
  if (auto gui = internal::ensure_gui(internal::Platform::Offscreen); !gui) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), gui.error().outermost().c_str());
    return 1;
  }
  RootPtr root = build_root(config, args);
  if (!root) {
    std::fprintf(stderr, "%s: the application built no window\n", program.c_str());
    return 1;
  }
  state::State state = state::State::create();
  auto harness = headless::FrameHarness::new_with_theme(state, *root, kShotSize.width,
                                                        kShotSize.height, shot_theme(args));
  const std::string& file = *args.shot_out();
  if (auto written = harness.render_png(file); !written) {
    std::fprintf(stderr, "%s: could not write screenshot to %s\n", program.c_str(), file.c_str());
    return 1;
  }
  return 0;
}

int open_window(LaunchConfig& config, const LaunchArgs& args, const std::string& program) {
  // The display is checked before anything is built, so a start without one fails fast
  // with a clear message.
  if (auto gui = internal::ensure_gui(internal::Platform::Display); !gui) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), gui.error().outermost().c_str());
    return 1;
  }
  state::State state = state::State::create();
  if (config.persist_open) {
    // Without its settings document the window still works, with default settings.
    auto document = config.persist_open(config.app_id);
    if (document) {
      state.attach_document(std::move(*document));
    } else {
      std::fprintf(stderr, "%s: settings are not available: %s\n", program.c_str(),
                   document.error().chain().c_str());
    }
  }
  RootPtr root = build_root(config, args);
  if (!root) {
    std::fprintf(stderr, "%s: the application built no window\n", program.c_str());
    return 1;
  }
  app::App application(*root, state, args.theme());
  if (config.configure_window) config.configure_window(application);
  WindowSize size = config.default_window_size ? config.default_window_size() : kDefaultWindowSize;
  if (size.width <= 0 || size.height <= 0) size = kDefaultWindowSize;
  return internal::run_window(application, size.width, size.height);
}

}  // namespace

int run(LaunchConfig& config, std::span<const std::string> args) {
  const std::string program = program_of(config);
  const Parsed parsed = parse(config, args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "%s\n", error->line.c_str());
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

  if (config.handle_launch_args) {
    const HookResult result = config.handle_launch_args(launch_args);
    std::fflush(stdout);
    if (result.kind() == HookResult::Kind::Failed) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), result.message().c_str());
      return 1;
    }
    if (result.kind() == HookResult::Kind::Usage) {
      std::fprintf(stderr, "%s\n", usage_error(config, result.message()).line.c_str());
      return 2;
    }
    if (result.kind() == HookResult::Kind::Handled) return 0;
  }

  if (launch_args.wants_shot_out()) return render_shot(config, launch_args, program);
  return open_window(config, launch_args, program);
}

void run_or_exit(LaunchConfig config, int argc, char** argv) {
  if (config.program_name.empty() && argc > 0 && argv[0] != nullptr) {
    config.program_name = std::filesystem::path(argv[0]).filename().string();
  }
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = run(config, args);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace norv_ui::launch

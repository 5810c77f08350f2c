/*
 * Starts an application from a LaunchConfig. run sets the desktop identity and passes the
 * arguments and the launch-args hook to run_command_line, then either renders a screenshot or
 * opens the window. Both paths make sure the GUI platform exists before anything is built. Both
 * then build the root through build_root, which prefers the factory that takes arguments.
 * run_or_exit takes the program name from argv[0] when none is set, and ends the process with the
 * resulting status.
 */
#include "framework/ui/launch.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "framework/ui/app.hpp"
#include "framework/ui/headless.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::launch {

// --- Running -----------------------------------------------------------------------------

namespace {

// Gives null when neither factory is usable, including a plain_factory that points at an empty
// function; both callers report this as no window.
RootPtr build_root(LaunchConfig& config, const LaunchArgs& args) {
  if (config.factory) return config.factory(args);
  if (config.plain_factory && *config.plain_factory) return (*config.plain_factory)();
  return nullptr;
}

// Uses the offscreen platform, so no display is needed; the size is always kShotSize, and the
// theme and scale come from the arguments.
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
                                                        kShotSize.height, shot_theme(args), args.scale());
  // Reached only from run after wants_shot_out() held.
  const std::string& file = *args.shot_out();
  if (auto written = harness.render_png(file); !written) {
    // The error detail from render_png is dropped here; the message names only the file.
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
  // A size with either side zero or below, such as 0 × 600, is replaced by kDefaultWindowSize as a
  // whole.
  WindowSize size = config.default_window_size ? config.default_window_size() : kDefaultWindowSize;
  if (size.width <= 0 || size.height <= 0) size = kDefaultWindowSize;
  return internal::run_window(application, size.width, size.height);
}

}  // namespace

int run(LaunchConfig& config, std::span<const std::string> args) {
  // The name "app" stands in for an empty name, both in error messages and as the identity's
  // program.
  const std::string program = config.program_name.empty() ? std::string("app") : config.program_name;
  // Set before any ensure_gui call, as the identity must be.
  internal::set_identity(config.app_id, program);
  return run_command_line(config, args, config.handle_launch_args, [&](const LaunchArgs& launch_args) {
    if (launch_args.wants_shot_out()) return render_shot(config, launch_args, program);
    return open_window(config, launch_args, program);
  });
}

void run_or_exit(LaunchConfig config, int argc, char** argv) {
  if (config.program_name.empty() && argc > 0 && argv[0] != nullptr) {
    config.program_name = std::filesystem::path(argv[0]).filename().string();
  }
  std::vector<std::string> args;
  // argv[0] is skipped because run expects arguments without the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int status = run(config, args);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace norv_ui::launch

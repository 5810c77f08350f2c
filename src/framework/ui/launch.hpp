// The launcher: an application describes itself in a LaunchConfig and hands it to
// run_or_exit, which parses the command line, runs the application's launch-argument hook,
// and then either renders one screenshot headlessly or opens the window and runs it until it
// is closed. The process ends inside run_or_exit. The command line itself (options, parsing,
// --help, --version) is command_line.hpp, which needs no window libraries.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "framework/ui/command_line.hpp"
#include "framework/ui/state.hpp"

namespace norv_ui::app {
class App;
}
namespace norv_ui::widget {
class RootWidget;
}

namespace norv_ui::launch {

using RootPtr = std::unique_ptr<widget::RootWidget>;
using ArgsFactory = std::function<RootPtr(const LaunchArgs&)>;
using PlainFactory = std::function<RootPtr()>;

// Everything the launcher needs: the command line, and the hooks that build and set up the
// window.
struct LaunchConfig : CommandLine {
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

// The whole launcher; returns the exit status instead of ending the process. `args` excludes
// the program name.
int run(LaunchConfig& config, std::span<const std::string> args);

// Parses the command line, runs the hook and then a screenshot or the window; ends the
// process with the resulting exit status.
[[noreturn]] void run_or_exit(LaunchConfig config, int argc, char** argv);

}  // namespace norv_ui::launch

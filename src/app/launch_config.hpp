// Ordane's side of the launcher in the window's program: the launch configuration, the window
// set-up, the default window size, the launch-argument hook with the headless modes, and the
// process entry.
// The start request itself (what the command line and the environment ask for) is read in
// start_request.hpp.
#pragma once

#include <span>
#include <string_view>

#include "app/command_line.hpp"
#include "framework/i18n.hpp"
#include "framework/ui/app.hpp"
#include "framework/ui/launch.hpp"

namespace ordane::app {

inline constexpr std::string_view kWindowTitle = "Ordane";

norv_ui::launch::WindowSize default_window_size();
void configure_window(norv_ui::app::App& app);
norv_ui::launch::HookResult handle_launch_args(const norv_ui::launch::LaunchArgs& args);
// The configuration handed to the launcher, every member filled.
norv_ui::launch::LaunchConfig make_launch_config();

// The process entry after the catalogue's bundles are chosen: installs the catalogue (on
// failure prints the failure line and exits with status 1), then runs the launcher.
[[noreturn]] void start(std::span<const norv_ui::i18n::Bundle> bundles, int argc, char** argv);

}  // namespace ordane::app

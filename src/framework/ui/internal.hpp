// Pieces of the toolkit shared between its own files, with no Qt in sight. Not for use
// outside src/framework/ui.
#pragma once

#include <string>

#include "core/error.hpp"
#include "framework/ui/app.hpp"

namespace norv_ui::internal {

enum class Platform { Offscreen, Display };

// Who the windows belong to, told to the desktop: `app_id` names the application's desktop
// entry (the Wayland app id) and `program` the X11 window class. Call before ensure_gui.
void set_identity(const std::string& app_id, const std::string& program);

// Makes sure a Qt GUI application exists. With Platform::Offscreen one is created on the
// offscreen platform when none exists; with Platform::Display the desktop's platform is
// used, and the absence of a display is an error rather than an abort.
ordane::Status ensure_gui(Platform platform);
// ensure_gui(Platform::Offscreen) for headless drawing and measuring: the offscreen platform
// needs no display and is never refused (a platform that cannot start ends the process with a
// clear message instead), so there is no failure to hand on.
void ensure_offscreen_gui();

// Opens the window for `app` at the given logical size and runs the event loop until the
// window is closed; returns the exit status.
int run_window(app::App& app, int width, int height);

}  // namespace norv_ui::internal

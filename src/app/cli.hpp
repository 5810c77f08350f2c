// The modes of Ordane that need no window: "--stage-commit", "--actions" and "--invoke". They
// run in the command-line module that the small `ordane` program loads, and in the window's
// program as the first part of its launch-argument hook.
#pragma once

#include <span>

#include "framework/i18n.hpp"
#include "framework/ui/command_line.hpp"

namespace ordane::app {

// The hook's first part: the positional repository becomes ORDANE_REPO, then an action
// command or "--stage-commit" runs. Not handled when the arguments ask for neither.
norv_ui::launch::HookResult handle_cli_args(const norv_ui::launch::LaunchArgs& args);

// Installs the message catalogue (on failure prints the failure line and returns 1), then parses
// the command line and runs handle_cli_args; returns the exit status. A request that needs the
// window is a usage error here: the `ordane` program never sends one.
int run_without_window(std::span<const norv_ui::i18n::Bundle> bundles, int argc, char** argv);

}  // namespace ordane::app

// "--actions" and "--invoke": the action vocabulary from a shell, with no window. They work on
// the repository a window started the same way would show.
#pragma once

#include <optional>
#include <string_view>

#include "framework/ui/command_line.hpp"

namespace ordane::app {

inline constexpr std::string_view kActionsOption = "--actions";
inline constexpr std::string_view kInvokeOption = "--invoke";
inline constexpr std::string_view kValueOption = "--value";

// Runs "--actions" or "--invoke" when the command line asks for one; nothing otherwise.
std::optional<norv_ui::launch::HookResult> run_action_command(const norv_ui::launch::LaunchArgs& args);

}  // namespace ordane::app

// Ordane's command line: its identity, its own options and screenshot names, and which
// requests run without the window. Needs nothing but the launcher's parser, so that the small
// `ordane` program can answer --help, --version and usage errors, and pick what runs the rest.
#pragma once

#include <string_view>
#include <vector>

#include "framework/ui/command_line.hpp"

namespace ordane::app {

inline constexpr std::string_view kAppId = "so.norv.ordane";
inline constexpr std::string_view kProgramName = "ordane";
inline constexpr std::string_view kStageCommitOption = "--stage-commit";
inline constexpr std::string_view kShotsNarrowOption = "--shots-narrow";
// With --shot history: the commit (or commit file) to select, and the text to search for.
inline constexpr std::string_view kSelectOption = "--select";
inline constexpr std::string_view kFilterOption = "--filter";
// The narrow screenshot's size in logical pixels.
inline constexpr norv_ui::launch::WindowSize kNarrowShotSize{680, 860};

// "--actions", "--invoke" and "--value", as the launcher lists them in --help.
std::vector<norv_ui::launch::OptionSpec> action_options();

// The command line every Ordane program parses: identity, options, screenshot names.
norv_ui::launch::CommandLine command_line();

// Whether `args` ask for a mode that needs no window library: committing, listing or invoking
// actions. Everything else (the window, screenshots) needs the window's program.
bool runs_without_window(const norv_ui::launch::LaunchArgs& args);

}  // namespace ordane::app

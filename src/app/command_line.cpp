/*
 * Builds the command-line description every Ordane program parses: identity, version, the
 * positional repository, the extra options with the action options appended last, and the
 * screenshot names. runs_without_window then sorts parsed arguments, so that a front end can
 * choose between the windowless module and the window's program.
 */
#include "app/command_line.hpp"

#include <fmt/format.h>

#include <string>

#include "app/action_commands.hpp"
#include "app/start_request.hpp"

#ifndef ORDANE_VERSION
// Builds that do not define ORDANE_VERSION report "0".
#define ORDANE_VERSION "0"
#endif

namespace ordane::app {

using norv_ui::launch::OptionSpec;

std::vector<OptionSpec> action_options() {
  return {
      {std::string(kActionsOption), "", "print the actions of the repository as JSON, no window",
       OptionSpec::Takes::Nothing},
      {std::string(kInvokeOption), "RESOURCE/ACTION", "run one of those actions, no window"},
      {std::string(kValueOption), "TEXT", "the text an invoked action asks for"},
  };
}

norv_ui::launch::CommandLine command_line() {
  norv_ui::launch::CommandLine line;
  line.app_id = std::string(kAppId);
  line.program_name = std::string(kProgramName);
  line.version = ORDANE_VERSION;
  line.positional_name = "REPOSITORY";
  // The help names the environment variable that the positional argument is published to.
  line.positional_help = fmt::format("open this repository (sets {})", kRepositoryVariable);
  line.extra_options = {
      {std::string(kStageCommitOption), "MESSAGE", "stage every change and commit, no window"},
      {std::string(kShotsNarrowOption), "FILE",
       fmt::format("render one {}x{} frame to FILE, no window", kNarrowShotSize.width, kNarrowShotSize.height)},
  };
  // --help lists the options in this order: stage-commit, shots-narrow, select, filter, then the
  // three action options.
  line.extra_options.push_back({std::string(kSelectOption), "COMMIT[:PATH]",
                                "with --shot history: select the commit (an id or its prefix), or PATH's diff in it"});
  line.extra_options.push_back({std::string(kFilterOption), "TEXT", "with --shot history: search the history for TEXT (path:P for a path)"});
  for (auto& option : action_options()) line.extra_options.push_back(std::move(option));
  // build_app acts on each of these except "changes", which is also the demo root's screen when
  // none is given.
  line.screen_names = {"changes", "split", "history", "branches", "commit", "discard", "empty"};
  return line;
}

// "--value" alone counts too, so it reaches run_action_command, which rejects it with "--value
// needs --invoke" as a usage error instead of opening a window.
bool runs_without_window(const norv_ui::launch::LaunchArgs& args) {
  // The order of the launch-argument hook: an action command or a commit is acted on before
  // any screenshot, so any of them present decides the start.
  return args.has(kActionsOption) || args.has(kInvokeOption) || args.has(kValueOption) ||
         args.has(kStageCommitOption);
}

}  // namespace ordane::app

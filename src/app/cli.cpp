/*
 * Runs the modes that need no window. handle_cli_args first publishes the positional repository,
 * then tries the action commands, then "--stage-commit", and reports not handled when neither
 * applies. run_without_window installs the catalogue, parses the arguments after the program name,
 * and passes handle_cli_args to the parser as its hook. Any request that falls through to the
 * window callback prints a usage line and exits with status 2.
 */
#include "app/cli.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "app/action_commands.hpp"
#include "app/command_line.hpp"
#include "app/messages.hpp"
#include "app/start_request.hpp"
#include "ops/stage_commit.hpp"

namespace ordane::app {

using norv_ui::launch::HookResult;
using norv_ui::launch::LaunchArgs;

namespace {

// Commits in the request's working path; a failure reports only the outermost error, and success
// prints the new commit's id and the path.
HookResult stage_commit(const StartRequest& request, const std::string& message) {
  const std::string path = working_path(request);
  auto id = ops::stage_and_commit(path, message);
  if (!id) return HookResult::failed(id.error().outermost());
  std::printf("ordane: committed %s to %s\n", id->c_str(), path.c_str());
  return HookResult::handled();
}

}  // namespace

HookResult handle_cli_args(const LaunchArgs& args) {
  // The hook runs before any factory, so this is where the positional repository becomes the
  // start's ORDANE_REPO.
  publish_repository_argument(args.positional());
  // run_action_command answers whenever "--actions", "--invoke" or "--value" appear, so those take
  // precedence over "--stage-commit".
  if (auto command = run_action_command(args)) return *command;
  if (auto message = args.value(kStageCommitOption)) {
    return stage_commit(read_start_request(args.shot()), *message);
  }
  return HookResult::not_handled();
}

int run_without_window(std::span<const norv_ui::i18n::Bundle> bundles, int argc, char** argv) {
  if (auto installed = norv_ui::i18n::I18nManager::install_system(kDefaultLocale, bundles); !installed) {
    std::fprintf(stderr, "Ordane locale initialization failed: %s\n", installed.error().outermost().c_str());
    return 1;
  }
  const norv_ui::launch::CommandLine line = command_line();
  std::vector<std::string> args;
  // argv[0] is skipped, so the parser sees only the arguments.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return norv_ui::launch::run_command_line(line, args, handle_cli_args, [&](const LaunchArgs&) {
    std::fprintf(stderr, "%s\n", norv_ui::launch::usage_line(line, "this request needs the window").c_str());
    return 2;
  });
}

}  // namespace ordane::app

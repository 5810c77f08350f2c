#include "app/action_commands.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "actions/shell.hpp"
#include "app/factories.hpp"
#include "app/launch_config.hpp"
#include "framework/persist.hpp"

namespace ordane::app {

namespace {

using norv_ui::launch::HookResult;

HookResult as_hook_result(const actions::CommandOutcome& outcome) {
  switch (outcome.kind) {
    case actions::CommandOutcome::Kind::Done:
      return HookResult::handled();
    case actions::CommandOutcome::Kind::Failed:
      return HookResult::failed(outcome.message);
    case actions::CommandOutcome::Kind::Usage:
      break;
  }
  return HookResult::usage(outcome.message);
}

// The settings document the window would attach; without one, listing shows the default
// settings and a view-setting action has nothing to change.
std::shared_ptr<settings::DocOwner> settings_document() {
  auto document = norv_ui::persist::open(kAppId);
  return document ? *document : nullptr;
}

}  // namespace

std::optional<HookResult> run_action_command(const norv_ui::launch::LaunchArgs& args) {
  const auto target = args.value(kInvokeOption);
  const auto value = args.value(kValueOption);
  if (!args.has(kActionsOption) && !target) {
    if (value) return HookResult::usage("--value needs --invoke");
    return std::nullopt;
  }
  if (args.has(kActionsOption) && target) return HookResult::usage("--actions and --invoke exclude each other");

  // The repository named (the argument, else ORDANE_REPO), else the one at or above the
  // current folder; the demonstration repository only when ORDANE_SAMPLE asks for it.
  StartModel start = model_for(read_start_request(std::nullopt));
  if (start.unreadable) return HookResult::failed(start.unreadable->outermost());
  model::AppModel& model = start.model;
  const auto document = settings_document();
  if (!target) return as_hook_result(actions::list_actions(model, document, stdout));
  const actions::Progress progress{::isatty(STDERR_FILENO) != 0 ? stderr : nullptr};
  return as_hook_result(actions::invoke_action(model, document, *target, value, progress));
}

}  // namespace ordane::app

// The vocabulary from a shell: listing the resource tree of a repository as JSON, and invoking
// one action of it, with no window. Both go through exactly the registry, the dispatcher and the
// settings document the window uses, so a script sees what a user of the window would.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/resource.hpp"
#include "model/app_model.hpp"
#include "settings/view_settings.hpp"

namespace ordane::actions {

// How a shell command ended: done (exit 0), failed (exit 1, "ordane: " + message), or a usage
// error (exit 2, the message names the problem).
struct CommandOutcome {
  enum class Kind { Done, Failed, Usage };
  Kind kind = Kind::Done;
  std::string message;

  static CommandOutcome done() { return {Kind::Done, {}}; }
  static CommandOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static CommandOutcome usage(std::string message) { return {Kind::Usage, std::move(message)}; }
  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The tree as one JSON array: each resource an object with "id", "kind", "label", "actions" and
// "children"; each action an object with "id", "label", "kind" ("change", "navigation" or
// "view-setting"), "destructive" and "parameter" (null, or an object with "label" and
// "placeholder"). Names that are not UTF-8 are written with U+FFFD in their place.
std::string resources_json(const std::vector<norv_actions::resource::Resource>& tree);

// Writes the model's tree to `out`, labelled by the settings in `document` (null: defaults).
CommandOutcome list_actions(const model::AppModel& model,
                            const std::shared_ptr<settings::DocOwner>& document, std::FILE* out);

// Where an invocation reports the progress of a remote operation it waits for (null: nowhere).
struct Progress {
  std::FILE* out = nullptr;
};

// Runs the action `target` ("RESOURCE_ID/ACTION_ID", split at the last "/") of the model's tree
// with `value` as its text parameter. Remote operations start under a lifecycle that is polled
// until it ends. View-setting actions change `document`; without one they fail.
CommandOutcome invoke_action(model::AppModel& model, const std::shared_ptr<settings::DocOwner>& document,
                             std::string_view target, const std::optional<std::string>& value,
                             Progress progress = {});

}  // namespace ordane::actions

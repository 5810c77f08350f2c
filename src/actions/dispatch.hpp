// Running operations invoked through the action framework: decode into the model's command,
// check it against the kind the framework declares, and apply it to the model as the window's
// controls do (the model checks it against what it shows). Every refusal is an outcome, and a
// refused operation leaves the window state and the repository as they were. Window thread
// only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/actions/lifecycle.hpp"
#include "framework/actions/registry.hpp"
#include "model/app_model.hpp"

namespace ordane::actions {

using norv_actions::action::OperationKind;
using norv_actions::registry::OperationOutcome;

// Told what a command that was applied returned, so that the window can show it as it shows
// the outcome of its own controls.
using AppliedHook = std::function<void(const model::Command&, const Status&)>;

// Runs an invocation that has no lifecycle to report through; remote operations are refused.
OperationOutcome handle_operation(model::AppModel& model, OperationKind kind, std::string_view type,
                                  std::string_view payload, const AppliedHook& applied = {});

// Runs an invocation that the framework can follow: a fetch, pull or push starts under
// `lifecycle` (its end is reported by the model's poll_lifecycle); anything else is
// handle_operation.
OperationOutcome handle_operation_with_lifecycle(model::AppModel& model, OperationKind kind,
                                                 std::string_view type, std::string_view payload,
                                                 const norv_actions::lifecycle::LifecycleId& lifecycle,
                                                 const AppliedHook& applied = {});

// The model's side of "ordane.operation" for the action registry.
class OperationDispatcher : public norv_actions::registry::OperationHandler {
 public:
  explicit OperationDispatcher(model::AppModel& model, AppliedHook applied = {})
      : model_(model), applied_(std::move(applied)) {}

  std::vector<std::string> operation_types() const override;
  OperationOutcome handle_operation(OperationKind kind, std::string_view type,
                                    std::string_view payload) override;
  OperationOutcome handle_operation_with_lifecycle(
      OperationKind kind, std::string_view type, std::string_view payload,
      const norv_actions::lifecycle::LifecycleId& id) override;
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(
      const norv_actions::lifecycle::LifecycleId& id) override;

 private:
  model::AppModel& model_;
  AppliedHook applied_;
};

}  // namespace ordane::actions

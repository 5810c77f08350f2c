// Running operations invoked through the action framework: decode, check against the kind the
// framework declares and against the window's current state, then run the same model handlers
// the window's controls call. Every refusal is an outcome, and a refused operation leaves the
// window state and the repository as they were. Window thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/lifecycle.hpp"
#include "framework/actions/registry.hpp"
#include "model/app_model.hpp"

namespace ordane::actions {

using norv_actions::action::OperationKind;
using norv_actions::registry::OperationOutcome;

// Runs an invocation that has no lifecycle to report through; remote operations are refused.
OperationOutcome handle_operation(model::AppModel& model, OperationKind kind, std::string_view type,
                                  std::string_view payload);

// Runs an invocation that the framework can follow: a fetch, pull or push starts under
// `lifecycle` (its end is reported by the model's poll_lifecycle); anything else is
// handle_operation.
OperationOutcome handle_operation_with_lifecycle(model::AppModel& model, OperationKind kind,
                                                 std::string_view type, std::string_view payload,
                                                 const norv_actions::lifecycle::LifecycleId& lifecycle);

// The model's side of "ordane.operation" for the action registry.
class OperationDispatcher : public norv_actions::registry::OperationHandler {
 public:
  explicit OperationDispatcher(model::AppModel& model) : model_(model) {}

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
};

}  // namespace ordane::actions

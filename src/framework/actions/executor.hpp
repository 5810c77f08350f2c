// Dispatching encoded actions: to the handler of a registered action type, or to the
// application that declares the operation type.
#pragma once

#include <optional>
#include <string_view>

#include "framework/actions/action.hpp"
#include "framework/actions/context.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/actions/registry.hpp"

namespace norv_actions::executor {

using action::ActionError;
using action::EncodedAction;
using action::OperationKind;

struct Dispatched {
  enum class Kind { Handled, Started };
  Kind kind = Kind::Handled;
  // For Started: the lifecycle the registry now follows.
  std::optional<lifecycle::LifecycleId> lifecycle;
};

// Errors: the handler's own error for action types; "norv.operation_failed" with the
// application's text for a failed operation; "norv.unhandled_action" when nothing handles the
// type.
using DispatchResult = std::expected<Dispatched, ActionError>;

// Where dispatched actions go.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual DispatchResult dispatch(const context::ActionContext& context, const EncodedAction& action,
                                  OperationKind kind) = 0;
};

// Dispatches within this process, to the handlers of a registry.
class LocalTransport : public Transport {
 public:
  explicit LocalTransport(registry::ActionRegistry& registry) : registry_(registry) {}
  DispatchResult dispatch(const context::ActionContext& context, const EncodedAction& action,
                          OperationKind kind) override;

 private:
  registry::ActionRegistry& registry_;
};

DispatchResult dispatch_by(Transport& transport, const EncodedAction& action, OperationKind kind);
DispatchResult dispatch_by_with_context(Transport& transport, const context::ActionContext& context,
                                        const EncodedAction& action, OperationKind kind);

// Finds the action `action_id` of the resource `resource_id` among the registry's resources,
// builds it from `args` (an empty text for a required parameter is refused with
// "norv.invalid_arguments") and dispatches it locally with the action's kind.
DispatchResult invoke(registry::ActionRegistry& registry, const context::ActionContext& context,
                      std::string_view resource_id, std::string_view action_id,
                      const params::ActionArgs& args);

}  // namespace norv_actions::executor

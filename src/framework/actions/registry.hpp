// The action registry: the action types the framework applies itself, the operation types an
// application handles, the resource trees applications publish, and the lifecycles of
// operations that outlive their invocation. Used on the window's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/actions/action.hpp"
#include "framework/actions/context.hpp"
#include "framework/actions/lifecycle.hpp"
#include "framework/actions/resource.hpp"

namespace norv_actions::registry {

using action::ActionError;
using action::EncodedAction;
using action::OperationKind;

using ActionHandler =
    std::function<std::expected<void, ActionError>(const context::ActionContext&, const EncodedAction&)>;

// An action type whose actions a handler applies directly (view settings and the like).
struct ActionType {
  std::string name;
  ActionHandler handler;
};

// How an application answered an operation.
struct OperationOutcome {
  enum class Kind { Handled, NotHandled, Failed, Started };
  Kind kind = Kind::Handled;
  std::string message;  // for Failed

  static OperationOutcome handled() { return {Kind::Handled, {}}; }
  static OperationOutcome not_handled() { return {Kind::NotHandled, {}}; }
  static OperationOutcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static OperationOutcome started() { return {Kind::Started, {}}; }
  friend bool operator==(const OperationOutcome&, const OperationOutcome&) = default;
};

// An application's side of operations: the types it declares, running them (with or without a
// lifecycle the framework follows), and answering polls of a lifecycle.
class OperationHandler {
 public:
  virtual ~OperationHandler() = default;
  virtual std::vector<std::string> operation_types() const = 0;
  virtual OperationOutcome handle_operation(OperationKind kind, std::string_view type,
                                            std::string_view payload) = 0;
  // Started means the operation runs on; its end is reported through poll_lifecycle(id).
  virtual OperationOutcome handle_operation_with_lifecycle(OperationKind kind, std::string_view type,
                                                           std::string_view payload,
                                                           const lifecycle::LifecycleId& id) {
    (void)id;
    return handle_operation(kind, type, payload);
  }
  virtual lifecycle::LifecyclePoll poll_lifecycle(const lifecycle::LifecycleId& id) {
    (void)id;
    return lifecycle::PollNone{};
  }
};

using ResourceProvider = std::function<std::vector<resource::Resource>()>;
using ProviderId = std::uint64_t;

class ActionRegistry {
 public:
  // Fails for a name that is not a dotted identifier, or one already registered.
  std::expected<void, ActionError> register_action_type(ActionType type);
  const ActionType* action_type(std::string_view name) const;

  // The handler stays registered until removed; it must outlive its registration.
  void add_operation_handler(OperationHandler& handler);
  void remove_operation_handler(const OperationHandler& handler);
  // The first handler declaring `type`, or none.
  OperationHandler* operation_handler_for(std::string_view type) const;

  ProviderId add_resource_provider(ResourceProvider provider);
  void remove_resource_provider(ProviderId id);
  // Every provider's resources, asked for now, in registration order.
  std::vector<resource::Resource> resources() const;

  // Lifecycles: an operation that reported Started is followed until it ends.
  void follow(const lifecycle::LifecycleId& id, OperationHandler& handler);
  // Polls the operation; the id is forgotten once it reports its end or its handler is gone.
  lifecycle::LifecyclePoll poll(const lifecycle::LifecycleId& id);
  std::vector<lifecycle::LifecycleId> followed() const;

 private:
  std::map<std::string, ActionType, std::less<>> action_types_;
  std::vector<OperationHandler*> operation_handlers_;
  std::map<ProviderId, ResourceProvider> providers_;
  ProviderId next_provider_ = 1;
  std::map<lifecycle::LifecycleId, OperationHandler*> lifecycles_;
};

}  // namespace norv_actions::registry

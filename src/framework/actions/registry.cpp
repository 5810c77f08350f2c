/*
 * Keeps the registry's four tables: action types by name, operation handlers as non-owning
 * pointers in registration order, resource providers under increasing ids, and followed lifecycles
 * mapped to the handler that started them. The executor looks up action_type, then
 * operation_handler_for, and calls follow when an operation reports Started. poll forwards to that
 * handler and forgets the id once the operation ends.
 */
#include "framework/actions/registry.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace norv_actions::registry {

std::expected<void, ActionError> ActionRegistry::register_action_type(ActionType type) {
  // "view.wrap" passes; "View.Wrap" or "wrap." is refused.
  if (!resource::is_dotted_identifier(type.name)) {
    return std::unexpected(ActionError{std::string(action::kInvalidOperationType),
                                       fmt::format("\"{}\" is not a valid action type", type.name)});
  }
  // The first registration is kept; both refusals share the invalid-operation-type code.
  if (action_types_.contains(type.name)) {
    return std::unexpected(
        ActionError{std::string(action::kInvalidOperationType),
                    fmt::format("action type \"{}\" is already registered", type.name)});
  }
  // The key is copied out first, so it never reads from the moved-from `type`.
  std::string name = type.name;
  action_types_.emplace(std::move(name), std::move(type));
  return {};
}

const ActionType* ActionRegistry::action_type(std::string_view name) const {
  const auto it = action_types_.find(name);
  return it == action_types_.end() ? nullptr : &it->second;
}

void ActionRegistry::add_operation_handler(OperationHandler& handler) {
  // Adding the same handler twice is a no-op, so a single remove takes it out completely.
  if (std::ranges::find(operation_handlers_, &handler) == operation_handlers_.end()) {
    operation_handlers_.push_back(&handler);
  }
}

void ActionRegistry::remove_operation_handler(const OperationHandler& handler) {
  std::erase(operation_handlers_, &handler);
  // Its followed lifecycles go too, so poll never calls a removed handler; their ids then poll as
  // PollNone.
  std::erase_if(lifecycles_, [&](const auto& entry) { return entry.second == &handler; });
}

OperationHandler* ActionRegistry::operation_handler_for(std::string_view type) const {
  for (OperationHandler* handler : operation_handlers_) {
    // Asked on every lookup, so a handler's declared types may change over time; the earliest
    // registered declaring handler wins.
    const auto types = handler->operation_types();
    if (std::ranges::find(types, type) != types.end()) return handler;
  }
  return nullptr;
}

ProviderId ActionRegistry::add_resource_provider(ResourceProvider provider) {
  // Ids start at 1 and only grow, so a removed id is never reused and the ordered map yields
  // providers in registration order.
  const ProviderId id = next_provider_++;
  providers_.emplace(id, std::move(provider));
  return id;
}

void ActionRegistry::remove_resource_provider(ProviderId id) { providers_.erase(id); }

std::vector<resource::Resource> ActionRegistry::resources() const {
  std::vector<resource::Resource> out;
  for (const auto& [id, provider] : providers_) {
    if (!provider) continue;
    // The provider's returned vector is a temporary, so its resources are moved rather than
    // copied.
    for (auto& r : provider()) out.push_back(std::move(r));
  }
  return out;
}

void ActionRegistry::follow(const lifecycle::LifecycleId& id, OperationHandler& handler) {
  // Reusing an id rebinds it to the newer handler.
  lifecycles_.insert_or_assign(id, &handler);
}

lifecycle::LifecyclePoll ActionRegistry::poll(const lifecycle::LifecycleId& id) {
  const auto it = lifecycles_.find(id);
  // An id never followed, already ended or whose handler was removed answers PollNone.
  if (it == lifecycles_.end()) return lifecycle::PollNone{};
  lifecycle::LifecyclePoll answer = it->second->poll_lifecycle(id);
  // Completed and Failed end the following; PollNone and PollRunning keep the id for later polls.
  if (std::holds_alternative<lifecycle::PollCompleted>(answer) ||
      std::holds_alternative<lifecycle::PollFailed>(answer)) {
    lifecycles_.erase(it);
  }
  return answer;
}

std::vector<lifecycle::LifecycleId> ActionRegistry::followed() const {
  std::vector<lifecycle::LifecycleId> out;
  // Ids come out in the map's byte order, not in the order they started.
  for (const auto& [id, handler] : lifecycles_) out.push_back(id);
  return out;
}

}  // namespace norv_actions::registry

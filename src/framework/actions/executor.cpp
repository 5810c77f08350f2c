/*
 * Sends an encoded action to whatever handles it and reports how that went. A registered action
 * type is tried first and applied at once by its handler. Otherwise the first operation handler
 * that declares the type runs it under a fresh lifecycle id, and the registry follows that id when
 * the handler answers Started. invoke resolves an action of a published resource, checks its
 * required text, builds it and sends it through a LocalTransport over the same registry.
 */
#include "framework/actions/executor.hpp"

#include <fmt/format.h>

#include "core/text.hpp"

namespace norv_actions::executor {

namespace {

// The unexpected value converts to DispatchResult, so each failure path returns one call.
std::unexpected<ActionError> error(std::string_view code, std::string message) {
  return std::unexpected(ActionError{std::string(code), std::move(message)});
}

}  // namespace

DispatchResult LocalTransport::dispatch(const context::ActionContext& context,
                                        const EncodedAction& action, OperationKind kind) {
  // Action types take precedence, so a type name that is both registered and declared by an
  // application always goes to the action type's handler, which never sees `kind`.
  if (const registry::ActionType* type = registry_.action_type(action.type_name)) {
    if (!type->handler) {
      return error(action::kUnhandledAction,
                   fmt::format("action type \"{}\" has no handler", action.type_name));
    }
    auto applied = type->handler(context, action);
    // The handler's own error code and message pass through unchanged.
    if (!applied) return std::unexpected(std::move(applied.error()));
    return Dispatched{};
  }
  registry::OperationHandler* handler = registry_.operation_handler_for(action.type_name);
  if (handler == nullptr) {
    return error(action::kUnhandledAction,
                 fmt::format("no handler for action type \"{}\"", action.type_name));
  }
  // The id is made before the call so the handler can tie its running work to it; it is kept only
  // when the outcome is Started.
  const lifecycle::LifecycleId id = lifecycle::new_id();
  const registry::OperationOutcome outcome =
      handler->handle_operation_with_lifecycle(kind, action.type_name, action.payload, id);
  switch (outcome.kind) {
    case registry::OperationOutcome::Kind::Handled:
      return Dispatched{};
    case registry::OperationOutcome::Kind::Started:
      // From here on, registry.poll(id) reaches this handler until it reports its end or is
      // removed.
      registry_.follow(id, *handler);
      return Dispatched{Dispatched::Kind::Started, id};
    case registry::OperationOutcome::Kind::Failed:
      return error(action::kOperationFailed, outcome.message);
    case registry::OperationOutcome::Kind::NotHandled:
      // NotHandled leaves the switch and ends in the same unhandled-action error as having no
      // handler at all.
      break;
  }
  return error(action::kUnhandledAction,
               fmt::format("the application did not handle the \"{}\" action", action.type_name));
}

DispatchResult dispatch_by(Transport& transport, const EncodedAction& action, OperationKind kind) {
  // A default-constructed context: no source, no document, no attributes.
  return transport.dispatch(context::ActionContext{}, action, kind);
}

DispatchResult dispatch_by_with_context(Transport& transport, const context::ActionContext& context,
                                        const EncodedAction& action, OperationKind kind) {
  return transport.dispatch(context, action, kind);
}

DispatchResult invoke(registry::ActionRegistry& registry, const context::ActionContext& context,
                      std::string_view resource_id, std::string_view action_id,
                      const params::ActionArgs& args) {
  // `spec` points into this local copy, which must outlive its use at the dispatch below;
  // resources() asks every provider again on each invocation.
  const std::vector<resource::Resource> resources = registry.resources();
  const resource::ActionSpec* spec = nullptr;
  for (const resource::Resource& root : resources) {
    if (const resource::Resource* found = root.find(resource_id)) {
      spec = found->find_action(action_id);
      // The first root whose tree holds the resource decides, even if that resource lacks the
      // action; a later root with the same resource id is never searched.
      break;
    }
  }
  if (spec == nullptr) {
    return error(action::kUnknownAction,
                 fmt::format("no action \"{}\" on resource \"{}\"", action_id, resource_id));
  }
  // Checked before building, so the builder of a required parameter never sees a blank text;
  // actions without a parameter skip the check.
  if (spec->parameter() && spec->parameter()->required && ordane::text::is_blank(args.text())) {
    return error(action::kInvalidArguments,
                 fmt::format("\"{}\" needs a value", spec->parameter()->label));
  }
  auto built = spec->build(args);
  if (!built) return std::unexpected(std::move(built.error()));
  // The transport only refers to the registry, so building one per invocation costs nothing and
  // Started lifecycles land in this registry.
  LocalTransport transport(registry);
  return transport.dispatch(context, *built, spec->kind());
}

}  // namespace norv_actions::executor

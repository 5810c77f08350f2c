// Dispatch of invoked operations: decode into the model's command, check it against the kind
// the framework declares, and hand it to the model, whose apply runs the same checks and
// handlers as the window's controls. Sections: the two entry points, the registry adapter.
#include "actions/dispatch.hpp"

#include "actions/texts.hpp"
#include "actions/vocabulary.hpp"
#include "remote/worker.hpp"

namespace ordane::actions {

namespace {

// The decoded command, or the outcome that ends the invocation before it runs.
std::expected<model::Command, OperationOutcome> decoded(OperationKind kind, std::string_view payload) {
  auto operation = decode_operation(payload);
  if (!operation) return std::unexpected(OperationOutcome::failed(std::move(operation.error())));
  if (kind != operation_kind(*operation)) return std::unexpected(OperationOutcome::failed(std::string(texts::kKindMismatch)));
  return std::move(*operation);
}

}  // namespace

// ---- Entry points ---------------------------------------------------------------------------

OperationOutcome handle_operation(model::AppModel& model, OperationKind kind, std::string_view type,
                                  std::string_view payload, const AppliedHook& applied) {
  if (type != kOperationType) return OperationOutcome::not_handled();
  // Nothing is decoded while a remote job owns the repository; moving around stays possible.
  if (kind == OperationKind::Change && model.remote_job_present()) {
    return OperationOutcome::failed(remote::busy_text());
  }
  auto command = decoded(kind, payload);
  if (!command) return std::move(command.error());
  if (model::is_remote(*command)) return OperationOutcome::failed(std::string(texts::kRemoteNeedsLifecycle));
  const Status result = model.apply(*command);
  if (applied) applied(*command, result);
  if (!result) return OperationOutcome::failed(result.error().outermost());
  return OperationOutcome::handled();
}

OperationOutcome handle_operation_with_lifecycle(model::AppModel& model, OperationKind kind, std::string_view type,
                                                 std::string_view payload,
                                                 const norv_actions::lifecycle::LifecycleId& lifecycle,
                                                 const AppliedHook& applied) {
  if (type != kOperationType) return OperationOutcome::not_handled();
  auto operation = decode_operation(payload);
  if (!operation) return OperationOutcome::failed(std::move(operation.error()));
  if (kind != OperationKind::Change || !model::is_remote(*operation)) {
    return handle_operation(model, kind, type, payload, applied);
  }
  const Status started = model.apply(*operation, lifecycle);
  if (applied) applied(*operation, started);
  if (!started) return OperationOutcome::failed(started.error().outermost());
  return OperationOutcome::started();
}

// ---- The registry adapter -------------------------------------------------------------------

std::vector<std::string> OperationDispatcher::operation_types() const {
  return {std::string(kOperationType)};
}

OperationOutcome OperationDispatcher::handle_operation(OperationKind kind, std::string_view type,
                                                       std::string_view payload) {
  return actions::handle_operation(model_, kind, type, payload, applied_);
}

OperationOutcome OperationDispatcher::handle_operation_with_lifecycle(
    OperationKind kind, std::string_view type, std::string_view payload,
    const norv_actions::lifecycle::LifecycleId& id) {
  return actions::handle_operation_with_lifecycle(model_, kind, type, payload, id, applied_);
}

norv_actions::lifecycle::LifecyclePoll OperationDispatcher::poll_lifecycle(
    const norv_actions::lifecycle::LifecycleId& id) {
  return model_.poll_lifecycle(id);
}

}  // namespace ordane::actions

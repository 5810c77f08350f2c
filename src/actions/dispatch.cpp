// Dispatch of invoked operations. Sections: lookups, the per-operation checks and handlers,
// the two entry points, the registry adapter.
#include "actions/dispatch.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "actions/texts.hpp"
#include "actions/vocabulary.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "ops/commit_ops.hpp"
#include "remote/worker.hpp"

namespace ordane::actions {

namespace {

using repo::ChangeArea;

// ---- Lookups: exact texts, first match in list order ----------------------------------------

std::optional<std::size_t> position_of(const model::AppModel& model, ChangeArea area,
                                       std::string_view path) {
  for (std::size_t i = 0;; ++i) {
    const repo::ChangeEntry* entry = model.entry_at(area, i);
    if (entry == nullptr) return std::nullopt;
    if (entry->path == path) return i;
  }
}

// The first of `areas` whose list holds `path`, with the position there.
std::optional<model::ChangeSelection> find_in(const model::AppModel& model,
                                              std::initializer_list<ChangeArea> areas,
                                              std::string_view path) {
  for (const ChangeArea area : areas) {
    if (auto at = position_of(model, area, path)) return model::ChangeSelection{area, *at};
  }
  return std::nullopt;
}

std::optional<ChangeArea> area_named(std::string_view name) {
  for (const ChangeArea area : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked}) {
    if (repo::change_area_name(area) == name) return area;
  }
  return std::nullopt;
}

// ---- Per operation: checks, then the handler -------------------------------------------------
//
// plan() only reads: it runs every check of the operation and returns either the first
// refusal or the handler still to run, so a refused operation changes nothing. A handler
// reports a failure through status_message, as it does for the window's controls, or (saving
// a stash) returns its text directly.

using Handler = std::function<std::optional<std::string>()>;
using Plan = std::expected<Handler, std::string>;

std::unexpected<std::string> refuse(std::string_view text) {
  return std::unexpected(std::string(text));
}

Handler just(std::function<void()> run) {
  return [run = std::move(run)]() -> std::optional<std::string> {
    run();
    return std::nullopt;
  };
}

bool real_repository(const model::AppModel& model) {
  return model.source() == model::Source::Repository && model.repository_path().has_value();
}

Plan plan(model::AppModel& m, const OrdaneOperation& operation) {
  return std::visit(
      Overloaded{
          [&](const ShowChanges&) -> Plan { return just([&m] { m.set_screen(model::Screen::Changes); }); },
          [&](const ShowHistory&) -> Plan { return just([&m] { m.set_screen(model::Screen::History); }); },
          [&](const ShowBranches&) -> Plan { return just([&m] { m.set_screen(model::Screen::Branches); }); },
          [&](const OpenChange& op) -> Plan {
            const auto area = area_named(op.area);
            if (!area) return refuse(texts::kUnknownArea);
            const auto at = position_of(m, *area, op.path);
            if (!at) return refuse(texts::kChangeGone);
            return just([&m, selection = model::ChangeSelection{*area, *at}] {
              m.set_screen(model::Screen::Changes);
              m.select_change(selection);
            });
          },
          [&](const OpenCommit& op) -> Plan {
            const auto& commits = m.snapshot().commits;
            const auto it = std::ranges::find(commits, op.id, &repo::CommitEntry::id);
            if (it == commits.end()) return refuse(texts::kCommitOutsideHistory);
            return just([&m, index = static_cast<std::size_t>(it - commits.begin())] {
              m.set_screen(model::Screen::History);
              m.select_commit(index);
            });
          },
          [&](const StageAll&) -> Plan { return just([&m] { m.stage_everything(); }); },
          [&](const UnstageAll&) -> Plan { return just([&m] { m.unstage_everything(); }); },
          [&](const StageFile& op) -> Plan {
            const auto found = find_in(m, {ChangeArea::Unstaged, ChangeArea::Untracked}, op.path);
            if (!found) return refuse(texts::kNotUnstaged);
            return just([&m, at = *found] { m.toggle_change(at.area, at.index); });
          },
          [&](const UnstageFile& op) -> Plan {
            const auto found = find_in(m, {ChangeArea::Staged}, op.path);
            if (!found) return refuse(texts::kNotStaged);
            return just([&m, at = *found] { m.toggle_change(at.area, at.index); });
          },
          [&](const DiscardFile& op) -> Plan {
            const auto found = find_in(m, {ChangeArea::Unstaged, ChangeArea::Untracked}, op.path);
            if (!found) return refuse(texts::kNoWorktreeChanges);
            if (!real_repository(m)) return refuse(texts::kDiscardInSample);
            return just([&m, at = *found] { m.discard_change(at.area, at.index); });
          },
          [&](const Commit& op) -> Plan {
            if (m.snapshot().staged.empty()) return refuse(texts::kNothingStaged);
            if (text::is_blank(op.message)) return refuse(texts::kEmptyCommitMessage);
            return just([&m, message = op.message] {
              m.commit_message = message;
              m.commit_from_input();
            });
          },
          [&](const CreateBranch& op) -> Plan {
            if (text::is_blank(op.name)) return refuse(texts::kEmptyBranchName);
            if (!real_repository(m)) return refuse(texts::kBranchInSample);
            return just([&m, name = op.name] {
              m.branch_name = name;
              m.create_branch_from_input();
            });
          },
          [&](const CheckoutBranch& op) -> Plan {
            return just([&m, name = op.name] { m.run_ref_operation(model::CheckoutBranch{name}); });
          },
          [&](const DeleteBranch& op) -> Plan {
            return just([&m, name = op.name] { m.run_ref_operation(model::DeleteBranch{name}); });
          },
          [&](const ApplyStash& op) -> Plan {
            return just([&m, index = op.index] {
              m.run_ref_operation(model::ApplyStash{static_cast<std::size_t>(index)});
            });
          },
          [&](const SaveStash& op) -> Plan {
            if (!real_repository(m)) return refuse(texts::kStashInSample);
            return Handler([&m, message = op.message]() -> std::optional<std::string> {
              const auto saved = ops::save_stash(*m.repository_path(), message);
              if (!saved) return saved.error().outermost();
              m.status_message.reset();
              m.reload();
              return std::nullopt;
            });
          },
          [&](const Fetch&) -> Plan { return refuse(texts::kRemoteNeedsLifecycle); },
          [&](const Pull&) -> Plan { return refuse(texts::kRemoteNeedsLifecycle); },
          [&](const Push&) -> Plan { return refuse(texts::kRemoteNeedsLifecycle); },
      },
      operation);
}

std::optional<remote::RemoteKind> remote_kind(const OrdaneOperation& operation) {
  if (std::holds_alternative<Fetch>(operation)) return remote::RemoteKind::Fetch;
  if (std::holds_alternative<Pull>(operation)) return remote::RemoteKind::Pull;
  if (std::holds_alternative<Push>(operation)) return remote::RemoteKind::Push;
  return std::nullopt;
}

std::string remote_name(const OrdaneOperation& operation) {
  return std::visit(Overloaded{[](const Fetch& op) { return op.remote; },
                               [](const Pull& op) { return op.remote; },
                               [](const Push& op) { return op.remote; },
                               [](const auto&) { return std::string(); }},
                    operation);
}

}  // namespace

// ---- Entry points ---------------------------------------------------------------------------

OperationOutcome handle_operation(model::AppModel& model, OperationKind kind, std::string_view type,
                                  std::string_view payload) {
  if (type != kOperationType) return OperationOutcome::not_handled();
  // Nothing is decoded while a remote job owns the repository; moving around stays possible.
  if (kind == OperationKind::Change && model.remote_job_present()) {
    return OperationOutcome::failed(remote::busy_text());
  }
  auto operation = decode_operation(payload);
  if (!operation) return OperationOutcome::failed(std::move(operation.error()));
  if (kind != operation_kind(*operation)) return OperationOutcome::failed(std::string(texts::kKindMismatch));

  auto handler = plan(model, *operation);
  if (!handler) return OperationOutcome::failed(std::move(handler.error()));
  if (kind != OperationKind::Change) {
    // Moving around has nothing left to refuse once it is planned: its handlers return no text.
    (void)(*handler)();
    return OperationOutcome::handled();
  }
  // The outcome is judged by what this operation leaves in the status line, so a text left
  // there by an earlier failure must not make a success look failed. A failure text the
  // handler returns itself leaves the status line as it was.
  std::optional<std::string> earlier = std::exchange(model.status_message, std::nullopt);
  if (auto failure = (*handler)()) {
    model.status_message = std::move(earlier);
    return OperationOutcome::failed(std::move(*failure));
  }
  if (model.status_message) return OperationOutcome::failed(*model.status_message);
  return OperationOutcome::handled();
}

OperationOutcome handle_operation_with_lifecycle(model::AppModel& model, OperationKind kind,
                                                 std::string_view type, std::string_view payload,
                                                 const norv_actions::lifecycle::LifecycleId& lifecycle) {
  if (type != kOperationType) return OperationOutcome::not_handled();
  auto operation = decode_operation(payload);
  if (!operation) return OperationOutcome::failed(std::move(operation.error()));
  const auto remote = remote_kind(*operation);
  if (kind != OperationKind::Change || !remote) return handle_operation(model, kind, type, payload);
  const Status started = model.start_remote(*remote, remote_name(*operation), lifecycle);
  if (!started) return OperationOutcome::failed(started.error().outermost());
  return OperationOutcome::started();
}

// ---- The registry adapter -------------------------------------------------------------------

std::vector<std::string> OperationDispatcher::operation_types() const {
  return {std::string(kOperationType)};
}

OperationOutcome OperationDispatcher::handle_operation(OperationKind kind, std::string_view type,
                                                       std::string_view payload) {
  return actions::handle_operation(model_, kind, type, payload);
}

OperationOutcome OperationDispatcher::handle_operation_with_lifecycle(
    OperationKind kind, std::string_view type, std::string_view payload,
    const norv_actions::lifecycle::LifecycleId& id) {
  return actions::handle_operation_with_lifecycle(model_, kind, type, payload, id);
}

norv_actions::lifecycle::LifecyclePoll OperationDispatcher::poll_lifecycle(
    const norv_actions::lifecycle::LifecycleId& id) {
  return model_.poll_lifecycle(id);
}

}  // namespace ordane::actions

// The names of everything a user can do to a repository, and their encoded form.
//
// `OrdaneOperation` covers the repository operations and the navigation between screens;
// `OrdaneAction` (the view-setting changes) is defined beside the settings it changes. Both
// travel through the action framework as JSON in the externally tagged layout: a variant
// without fields is its name as a JSON string, a variant with fields is an object whose one
// member, named after the variant, holds the fields in table order. The table in table.hpp is
// the single description both codecs and the resource tree read.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "framework/actions/action.hpp"
#include "framework/actions/registry.hpp"
#include "model/command.hpp"
#include "settings/view_settings.hpp"

namespace ordane::actions {

using norv_actions::action::ActionError;
using norv_actions::action::BuildResult;
using norv_actions::action::EncodedAction;
using norv_actions::action::OperationKind;
using settings::OrdaneAction;

// The action types Ordane's encoded actions carry.
inline constexpr std::string_view kOperationType = "ordane.operation";
inline constexpr std::string_view kActionType = "ordane.action";

// ---- Operations ----
// The operations are the model's commands: one variant names everything a user can do,
// whether it comes from the window, the accessibility bus or an encoded action. Those that
// travel as actions are encoded as the table in table.hpp says; the hunk commands are the
// window's own and have no encoded form.

using OrdaneOperation = model::Command;
using model::command::Amend;
using model::command::ApplyStash;
using model::command::CheckoutBranch;
using model::command::Commit;
using model::command::CreateBranch;
using model::command::DeleteBranch;
using model::command::ForceDeleteBranch;
using model::command::DiscardFile;
using model::command::DiscardHunk;
using model::command::Fetch;
using model::command::OpenChange;
using model::command::OpenCommit;
using model::command::OpenCommitFile;
using model::command::SearchHistory;
using model::command::ShowMergeAs;
using model::command::Pull;
using model::command::Push;
using model::command::SaveStash;
using model::command::ShowBranches;
using model::command::ShowChanges;
using model::command::ShowHistory;
using model::command::StageAll;
using model::command::StageFile;
using model::command::StageHunk;
using model::command::UnstageAll;
using model::command::UnstageFile;
using model::command::UnstageHunk;
using model::command::AbortMerge;
using model::command::DropStash;
using model::command::ForceMarkResolved;
using model::command::MarkResolved;
using model::command::MergeBranch;
using model::command::PopStash;
using model::command::TakeOurs;
using model::command::TakeTheirs;

// The kind an operation's action is registered with, which dispatch checks it against.
OperationKind operation_kind(const OrdaneOperation& operation);
// The variant's name on the wire ("OpenChange").
std::string_view variant_name(const OrdaneOperation& operation);
// The label of the action that carries the operation ("Stage all changes"), which the window's
// controls are also known by.
std::string_view label_of(const OrdaneOperation& operation);
std::string_view variant_name(const OrdaneAction& action);

// ---- Codec ----

// The compact JSON text, or the JSON writer's error (text that is not UTF-8); an operation
// without an encoded form is an error too.
std::expected<std::string, std::string> operation_json(const OrdaneOperation& operation);
std::expected<std::string, std::string> action_json(const OrdaneAction& action);

// Reads an encoded operation or action. Member names are matched exactly, unknown fields are
// ignored, and fields may also come as an array in table order. Errors carry the reader's text.
std::expected<OrdaneOperation, std::string> decode_operation(std::string_view json);
std::expected<OrdaneAction, std::string> decode_action(std::string_view json);

// The operation as an encoded action of type `type_name`; a writer failure is the framework's
// "norv.invalid_arguments" error with the writer's text.
BuildResult encode_operation(std::string_view type_name, const OrdaneOperation& operation);
// The view-setting action as an encoded action of type "ordane.action".
BuildResult encode_action(const OrdaneAction& action);

// ---- Parameter builders of the actions that ask for a text ----
// Each reads the argument "value" (absent is empty) unchanged, encodes the operation as
// "ordane.operation" and passes it through the framework's operation-type check. A writer
// failure is "norv.invalid_arguments" with "git commit operation could not be serialized: ",
// "git branch …" or "git stash …" before the writer's text.

BuildResult build_commit(const norv_actions::params::ActionArgs& args);
BuildResult build_amend(const norv_actions::params::ActionArgs& args);
BuildResult build_create_branch(const norv_actions::params::ActionArgs& args);
BuildResult build_save_stash(const norv_actions::params::ActionArgs& args);
BuildResult build_search_history(const norv_actions::params::ActionArgs& args);

// ---- Registration ----

// Registers the action type "ordane.action": its handler decodes the view-setting action and
// applies it to the document of the dispatch context.
std::expected<void, ActionError> register_action_types(norv_actions::registry::ActionRegistry& registry);

}  // namespace ordane::actions

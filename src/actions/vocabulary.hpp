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

// ---- Operations, in variant-index order ----
// Field meanings: area is "staged", "unstaged" or "untracked"; path is repository-relative as
// in a change entry; id is a full commit id; name is a branch name as listed; index is a stash
// index as listed; remote is a remote name.

struct ShowChanges {
  friend bool operator==(const ShowChanges&, const ShowChanges&) = default;
};
struct ShowHistory {
  friend bool operator==(const ShowHistory&, const ShowHistory&) = default;
};
struct ShowBranches {
  friend bool operator==(const ShowBranches&, const ShowBranches&) = default;
};
struct OpenChange {
  std::string area;
  std::string path;
  friend bool operator==(const OpenChange&, const OpenChange&) = default;
};
struct OpenCommit {
  std::string id;
  friend bool operator==(const OpenCommit&, const OpenCommit&) = default;
};
struct StageAll {
  friend bool operator==(const StageAll&, const StageAll&) = default;
};
struct UnstageAll {
  friend bool operator==(const UnstageAll&, const UnstageAll&) = default;
};
struct StageFile {
  std::string path;
  friend bool operator==(const StageFile&, const StageFile&) = default;
};
struct UnstageFile {
  std::string path;
  friend bool operator==(const UnstageFile&, const UnstageFile&) = default;
};
struct DiscardFile {
  std::string path;
  friend bool operator==(const DiscardFile&, const DiscardFile&) = default;
};
struct Commit {
  std::string message;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct CreateBranch {
  std::string name;
  friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
};
struct CheckoutBranch {
  std::string name;
  friend bool operator==(const CheckoutBranch&, const CheckoutBranch&) = default;
};
struct DeleteBranch {
  std::string name;
  friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
};
struct SaveStash {
  std::string message;
  friend bool operator==(const SaveStash&, const SaveStash&) = default;
};
struct ApplyStash {
  std::uint64_t index = 0;
  friend bool operator==(const ApplyStash&, const ApplyStash&) = default;
};
struct Fetch {
  std::string remote;
  friend bool operator==(const Fetch&, const Fetch&) = default;
};
struct Pull {
  std::string remote;
  friend bool operator==(const Pull&, const Pull&) = default;
};
struct Push {
  std::string remote;
  friend bool operator==(const Push&, const Push&) = default;
};

using OrdaneOperation =
    std::variant<ShowChanges, ShowHistory, ShowBranches, OpenChange, OpenCommit, StageAll,
                 UnstageAll, StageFile, UnstageFile, DiscardFile, Commit, CreateBranch,
                 CheckoutBranch, DeleteBranch, SaveStash, ApplyStash, Fetch, Pull, Push>;

// The kind an operation's action is registered with, which dispatch checks it against.
OperationKind operation_kind(const OrdaneOperation& operation);
// The variant's name on the wire ("OpenChange").
std::string_view variant_name(const OrdaneOperation& operation);
std::string_view variant_name(const OrdaneAction& action);

// ---- Codec ----

// The compact JSON text, or the JSON writer's error (text that is not UTF-8).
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
BuildResult build_create_branch(const norv_actions::params::ActionArgs& args);
BuildResult build_save_stash(const norv_actions::params::ActionArgs& args);

// ---- Registration ----

// Registers the action type "ordane.action": its handler decodes the view-setting action and
// applies it to the document of the dispatch context.
std::expected<void, ActionError> register_action_types(norv_actions::registry::ActionRegistry& registry);

}  // namespace ordane::actions

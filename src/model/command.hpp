// Everything a user can ask of a repository, whichever way they ask: a press in the window, an
// action over the accessibility bus, `--invoke` from a script. Each command names what it acts
// on by identity (a path's bytes, a hunk's header and content, a branch or remote name, a commit
// or stash id), never by a position in a list that may have been rebuilt since it was shown.
// AppModel::apply runs every one of them; the action vocabulary encodes those that travel as
// actions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "repo/diff.hpp"

namespace ordane::model::command {

// ---- Moving around ----

struct ShowChanges {
  friend bool operator==(const ShowChanges&, const ShowChanges&) = default;
};
struct ShowHistory {
  friend bool operator==(const ShowHistory&, const ShowHistory&) = default;
};
struct ShowBranches {
  friend bool operator==(const ShowBranches&, const ShowBranches&) = default;
};
// Select a change: `area` names the list it is in ("staged", "unstaged" or "untracked"), `path`
// its bytes.
struct OpenChange {
  std::string area;
  std::string path;
  friend bool operator==(const OpenChange&, const OpenChange&) = default;
};
// Select a commit of the loaded history by its full id.
struct OpenCommit {
  std::string id;
  friend bool operator==(const OpenCommit&, const OpenCommit&) = default;
};

// Select a file of a commit of the history (`path` its bytes) and show its diff.
struct OpenCommitFile {
  std::string id;
  std::string path;
  friend bool operator==(const OpenCommitFile&, const OpenCommitFile&) = default;
};
// Search the whole history for what was typed (a blank text ends the search).
struct SearchHistory {
  std::string text;
  friend bool operator==(const SearchHistory&, const SearchHistory&) = default;
};
// How a merge's changes are listed: against its first parent, or only what the merge decided.
struct ShowMergeAs {
  bool combined = false;
  friend bool operator==(const ShowMergeAs&, const ShowMergeAs&) = default;
};

// ---- The index and the working tree ----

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
// Drop the working-tree change of `path`. When `shown` is set, it is the digest of the file's
// working-tree diff as the user saw it, and a diff that reads otherwise now is not discarded.
struct DiscardFile {
  std::string path;
  std::optional<std::uint64_t> shown = std::nullopt;
  friend bool operator==(const DiscardFile&, const DiscardFile&) = default;
};
struct StageHunk {
  std::string path;
  repo::HunkId hunk;
  friend bool operator==(const StageHunk&, const StageHunk&) = default;
};
struct UnstageHunk {
  std::string path;
  repo::HunkId hunk;
  friend bool operator==(const UnstageHunk&, const UnstageHunk&) = default;
};
struct DiscardHunk {
  std::string path;
  repo::HunkId hunk;
  friend bool operator==(const DiscardHunk&, const DiscardHunk&) = default;
};

// ---- Commits, branches, stashes ----

struct Commit {
  std::string message;
  friend bool operator==(const Commit&, const Commit&) = default;
};
// Replaces HEAD's commit with one of the index's tree and `message`. A commit already on the
// branch's upstream is amended only when `published` says the user agreed to rewrite it.
struct Amend {
  std::string message;
  bool published = false;
  friend bool operator==(const Amend&, const Amend&) = default;
};
// `name` as typed; it is trimmed before use.
struct CreateBranch {
  std::string name;
  friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
};
struct CheckoutBranch {
  std::string name;
  friend bool operator==(const CheckoutBranch&, const CheckoutBranch&) = default;
};
// Deletes a branch that is merged; one that is not is refused, as `git branch -d` does.
struct DeleteBranch {
  std::string name;
  friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
};
// Deletes a branch whatever it holds, as `git branch -D` does: what is offered after a
// deletion was refused because the branch is not merged.
struct ForceDeleteBranch {
  std::string name;
  friend bool operator==(const ForceDeleteBranch&, const ForceDeleteBranch&) = default;
};
struct SaveStash {
  std::string message;
  friend bool operator==(const SaveStash&, const SaveStash&) = default;
};
// A stash by its commit id. An encoded action names a stash by its place in the list, as
// `stash@{n}` does; it arrives with `id` empty and means the entry at `index` now.
struct ApplyStash {
  std::uint64_t index = 0;
  std::string id{};
  friend bool operator==(const ApplyStash&, const ApplyStash&) = default;
};

// ---- Merges and conflicts ----
// A conflicted file settled with our side (or theirs) whole: the deletion when that side
// deleted it.
struct TakeOurs {
  std::string path;
  friend bool operator==(const TakeOurs&, const TakeOurs&) = default;
};
struct TakeTheirs {
  std::string path;
  friend bool operator==(const TakeTheirs&, const TakeTheirs&) = default;
};
// Stages a conflicted file as the work tree has it; refused while a conflict marker remains.
struct MarkResolved {
  std::string path;
  friend bool operator==(const MarkResolved&, const MarkResolved&) = default;
};
// The same, markers or not: what is offered once the check turned the file down.
struct ForceMarkResolved {
  std::string path;
  friend bool operator==(const ForceMarkResolved&, const ForceMarkResolved&) = default;
};
// Gives up the merge, cherry-pick or revert in progress, as `git merge --abort` does.
struct AbortMerge {
  friend bool operator==(const AbortMerge&, const AbortMerge&) = default;
};
// Merges a branch (local or remote-tracking) into the current one.
struct MergeBranch {
  std::string name;
  friend bool operator==(const MergeBranch&, const MergeBranch&) = default;
};
// A stash as ApplyStash names it.
struct PopStash {
  std::uint64_t index = 0;
  std::string id{};
  friend bool operator==(const PopStash&, const PopStash&) = default;
};
struct DropStash {
  std::uint64_t index = 0;
  std::string id{};
  friend bool operator==(const DropStash&, const DropStash&) = default;
};

// ---- Remotes (run on the remote worker) ----
// A remote that is not configured (an empty name among them) leaves the choice to the
// operation: "origin", else the first remote.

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

}  // namespace ordane::model::command

namespace ordane::model {

using Command = std::variant<command::ShowChanges, command::ShowHistory, command::ShowBranches, command::OpenChange,
                             command::OpenCommit, command::StageAll, command::UnstageAll, command::StageFile,
                             command::UnstageFile, command::DiscardFile, command::Commit, command::CreateBranch,
                             command::CheckoutBranch, command::DeleteBranch, command::ForceDeleteBranch, command::SaveStash, command::ApplyStash,
                             command::Fetch, command::Pull, command::Push, command::Amend, command::StageHunk, command::UnstageHunk,
                             command::DiscardHunk, command::TakeOurs, command::TakeTheirs, command::MarkResolved,
                             command::ForceMarkResolved, command::AbortMerge, command::MergeBranch, command::PopStash,
                             command::DropStash, command::OpenCommitFile, command::SearchHistory,
                             command::ShowMergeAs>;

// Whether the command only moves around the window (a screen, a selection), leaving the
// repository alone.
inline bool moves_around(const Command& command) {
  return std::holds_alternative<command::ShowChanges>(command) ||
         std::holds_alternative<command::ShowHistory>(command) ||
         std::holds_alternative<command::ShowBranches>(command) ||
         std::holds_alternative<command::OpenChange>(command) || std::holds_alternative<command::OpenCommit>(command) ||
         std::holds_alternative<command::OpenCommitFile>(command) ||
         std::holds_alternative<command::SearchHistory>(command) || std::holds_alternative<command::ShowMergeAs>(command);
}

// Whether the command runs on the remote worker.
inline bool is_remote(const Command& command) {
  return std::holds_alternative<command::Fetch>(command) || std::holds_alternative<command::Pull>(command) ||
         std::holds_alternative<command::Push>(command);
}

}  // namespace ordane::model

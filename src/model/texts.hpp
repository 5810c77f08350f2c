// Every text the model shows of its own, in one place; texts of the operations it runs come
// from their folders. The refusals are plain sentences, as a script that drives the window
// reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace ordane::model::texts {

// Opening a repository.
inline std::string no_repository(std::string_view path) { return text::concat("No git repository at ", path); }
inline constexpr std::string_view kNothingOpen = "no repository is open";

// Following the repository: the watch could not start or stopped, `why` says what happened.
inline std::string watch_unavailable(std::string_view why) {
  return text::concat("Not watching the repository (", why) +
         "): outside changes show when the window regains focus and every few seconds";
}
inline std::string no_repository_to_watch(std::string_view path) { return text::concat("no repository at ", path); }
inline constexpr std::string_view kNoWatcher = "no watcher";

// What a command acts on is not there, or not what it was when it was shown.
inline constexpr std::string_view kUnknownArea = "unknown change area";
inline constexpr std::string_view kChangeGone = "changed file no longer exists";
inline constexpr std::string_view kCommitOutsideHistory = "commit is outside the current history window";
inline constexpr std::string_view kFileNotInCommit = "the commit did not change that file";
inline constexpr std::string_view kNotUnstaged = "file is no longer unstaged";
inline constexpr std::string_view kNotStaged = "file is no longer staged";
inline constexpr std::string_view kNoWorktreeChanges = "file has no worktree changes";
inline constexpr std::string_view kFileChanged = "The file changed since it was shown; look again";
inline constexpr std::string_view kStashChanged = "The stash list changed since it was shown; look again";
inline std::string no_stash(std::uint64_t index) { return "stash@{" + std::to_string(index) + "} does not exist"; }

// A commit whose hooks or signer still run.
inline constexpr std::string_view kLocalJobBusy = "Wait for the current commit to finish.";
inline constexpr std::string_view kCommitting = "Committing\u2026";
inline std::string overdue(std::string_view status) {
  return text::concat(status, " \u2014 running for over 10 minutes; press Escape to stop it");
}

// Checks of the texts a command carries.
inline constexpr std::string_view kNothingStaged = "there are no staged changes to commit";
inline constexpr std::string_view kEmptyCommitMessage = "commit message cannot be empty";
inline constexpr std::string_view kEmptyBranchName = "branch name cannot be empty";
// Amending what the upstream already has rewrites history others may hold: asked again.
inline constexpr std::string_view kAmendPublished =
    "The last commit is already on the upstream; amending it rewrites published history";

// What the demonstration repository cannot act out.
inline constexpr std::string_view kDiscardInSample = "discard is unavailable in the demonstration repository";
inline constexpr std::string_view kBranchInSample = "branch creation requires a real repository";
inline constexpr std::string_view kCheckoutInSample = "checking out a branch requires a real repository";
inline constexpr std::string_view kDeleteInSample = "deleting a branch requires a real repository";
inline constexpr std::string_view kStashInSample = "stashing requires a real repository";
inline constexpr std::string_view kMergeInSample = "merging requires a real repository";

// Merges and conflicts.
inline constexpr std::string_view kNotConflicted = "file is no longer in conflict";
inline constexpr std::string_view kResolveConflictsFirst = "Resolve all conflicts first";
inline constexpr std::string_view kNoMergeInProgress = "There is no merge to abort (MERGE_HEAD missing).";
inline constexpr std::string_view kAmendInSample = "amending requires a real repository";

}  // namespace ordane::model::texts

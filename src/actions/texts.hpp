// Every text the operation dispatcher refuses with, in one place. They are plain sentences, as
// a script that drives the window reads them back.
#pragma once

#include <string_view>

namespace ordane::actions::texts {

inline constexpr std::string_view kKindMismatch = "operation kind does not match Git operation";
inline constexpr std::string_view kUnknownArea = "unknown change area";
inline constexpr std::string_view kChangeGone = "changed file no longer exists";
inline constexpr std::string_view kCommitOutsideHistory = "commit is outside the current history window";
inline constexpr std::string_view kNotUnstaged = "file is no longer unstaged";
inline constexpr std::string_view kNotStaged = "file is no longer staged";
inline constexpr std::string_view kNoWorktreeChanges = "file has no worktree changes";
inline constexpr std::string_view kDiscardInSample = "discard is unavailable in the demonstration repository";
inline constexpr std::string_view kNothingStaged = "there are no staged changes to commit";
inline constexpr std::string_view kEmptyCommitMessage = "commit message cannot be empty";
inline constexpr std::string_view kEmptyBranchName = "branch name cannot be empty";
inline constexpr std::string_view kBranchInSample = "branch creation requires a real repository";
inline constexpr std::string_view kStashInSample = "stashing requires a real repository";
inline constexpr std::string_view kRemoteNeedsLifecycle =
    "remote operations require lifecycle-aware action dispatch";

}  // namespace ordane::actions::texts

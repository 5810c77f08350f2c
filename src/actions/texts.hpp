// Every text the operation dispatcher refuses with, in one place. They are plain sentences, as
// a script that drives the window reads them back.
#pragma once

#include <string_view>

namespace ordane::actions::texts {

inline constexpr std::string_view kind_mismatch = "operation kind does not match Git operation";
inline constexpr std::string_view unknown_area = "unknown change area";
inline constexpr std::string_view change_gone = "changed file no longer exists";
inline constexpr std::string_view commit_outside_history = "commit is outside the current history window";
inline constexpr std::string_view not_unstaged = "file is no longer unstaged";
inline constexpr std::string_view not_staged = "file is no longer staged";
inline constexpr std::string_view no_worktree_changes = "file has no worktree changes";
inline constexpr std::string_view discard_in_sample = "discard is unavailable in the demonstration repository";
inline constexpr std::string_view nothing_staged = "there are no staged changes to commit";
inline constexpr std::string_view empty_commit_message = "commit message cannot be empty";
inline constexpr std::string_view empty_branch_name = "branch name cannot be empty";
inline constexpr std::string_view branch_in_sample = "branch creation requires a real repository";
inline constexpr std::string_view stash_in_sample = "stashing requires a real repository";
inline constexpr std::string_view remote_needs_lifecycle =
    "remote operations require lifecycle-aware action dispatch";

}  // namespace ordane::actions::texts

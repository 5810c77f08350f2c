// Commit, branch and stash operations.
//
// Like the index operations, each one finds and opens the repository from the recorded path,
// runs synchronously and releases everything before it returns. The identity is libgit2's
// default signature of the repository (user.name and user.email), used as author, committer
// and stasher.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::ops {

// Commits the index as it stands with `message`, stored byte for byte (no clean-up, no line
// feed added). The commit is made even when its tree equals the parent's. On an unborn branch
// it becomes the root commit and creates the branch. Returns the short id of the new commit.
Result<std::string> commit_index(std::string_view repository_path, std::string_view message);

// Creates the local branch `name` (already trimmed by the caller) at HEAD and checks it out.
// When the check-out fails the new branch stays.
Status create_branch(std::string_view repository_path, std::string_view name);

// Checks out any revision libgit2 can parse: a local branch moves HEAD onto it, anything else
// detaches HEAD. Local modifications that the check-out would overwrite make it fail.
Status checkout_branch(std::string_view repository_path, std::string_view name);

// Deletes the local branch `name`; the checked-out branch is refused.
Status delete_branch(std::string_view repository_path, std::string_view name);

// Stashes the staged and unstaged changes of tracked files ("WIP" when `message` is blank) and
// resets index and working tree to HEAD. Returns the short id of the stash commit.
Result<std::string> save_stash(std::string_view repository_path, std::string_view message);

// Applies the stash entry whose commit is `stash_id` (40 hexadecimal digits), wherever it now
// stands in the stash list, without reinstating the index; the entry stays. Refused, changing
// nothing, when no entry has that commit any more.
Status apply_stash(std::string_view repository_path, std::string_view stash_id);

}  // namespace ordane::ops

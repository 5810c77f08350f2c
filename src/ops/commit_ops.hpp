// Commit, branch and stash operations.
//
// Like the index operations, each one finds and opens the repository from the recorded path,
// runs synchronously and releases everything before it returns. The identity is libgit2's
// default signature of the repository (user.name and user.email), used as author, committer
// and stasher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::ops {

// Commits the index as it stands with `message`, stored byte for byte (no clean-up, no line
// feed added). The commit is made even when its tree equals the parent's. On an unborn branch
// it becomes the root commit and creates the branch. Returns the short id of the new commit.
// A commit that cannot be written says why ("the commit could not be written: " and libgit2's
// reason) and leaves HEAD, the branch and their reflogs as they were.
//
// The repository's hooks run as git runs them (pre-commit, prepare-commit-msg, commit-msg, then
// post-commit): a hook that refuses leaves no commit, and what commit-msg leaves in the message
// file is the message. The commit is signed when commit.gpgsign asks; a signer that fails
// leaves no commit and gives its words.
Result<std::string> commit_index(std::string_view repository_path, std::string_view message);

// Replaces HEAD's commit, as `git commit --amend -m` does: the new commit has HEAD's parents and
// author, the index's tree and `message`; hooks and signing as for a commit. Refused without a
// commit to amend.
Result<std::string> amend_commit(std::string_view repository_path, std::string_view message);

// Makes the merge commit of a merge of `merged` that left no conflicts (MERGE_HEAD in place, the
// merged index written), as `git merge` makes it: pre-merge-commit, prepare-commit-msg ("merge"),
// commit-msg, the signature, then post-merge. A hook or signer that refuses leaves the merge in
// progress with its result in the index, as git leaves it, to be committed once mended.
Result<std::string> commit_merge(std::string_view repository_path, std::string_view message,
                                 std::string_view merged);

// Whether a commit in the repository at or above `repository_path` runs programs of the
// repository's own (commit hooks, a signer), which may take as long as they like.
bool commit_runs_programs(std::string_view repository_path);

// Whether HEAD's commit is already on the current branch's upstream (amending it rewrites what
// others may have).
Result<bool> head_is_published(std::string_view repository_path);

// Creates the local branch `name` (already trimmed by the caller) at HEAD and checks it out.
// A name git would not accept is refused ("'a..b' is not a valid branch name"). When the
// check-out fails the new branch stays.
Status create_branch(std::string_view repository_path, std::string_view name);

// Checks out any revision libgit2 can parse: a local branch moves HEAD onto it, anything else
// detaches HEAD. Local modifications that the check-out would overwrite make it fail, naming
// the files; a branch another working tree has checked out is refused ("branch X is checked
// out at PATH"). Both are refused before anything is written.
Status checkout_branch(std::string_view repository_path, std::string_view name);

// Whether a branch that is not merged may be deleted.
enum class BranchDeletion : std::uint8_t {
  OnlyMerged,  // refuse "Branch X is not fully merged", as `git branch -d` does
  Force,       // delete it whatever it holds, as `git branch -D` does
};

// Deletes the local branch `name`. A branch checked out or being rebased in any working tree is
// refused, the checked-out branch of this one too, and, unless forced, a branch whose tip is not
// in its upstream (or, without one, in HEAD).
Status delete_branch(std::string_view repository_path, std::string_view name,
                     BranchDeletion mode = BranchDeletion::OnlyMerged);
// Whether `error` is delete_branch turning down a branch for not being merged: the cue to
// offer the forced deletion.
bool refused_as_not_merged(const Error& error);

// Stashes the staged and unstaged changes of tracked files ("WIP" when `message` is blank) and
// resets index and working tree to HEAD. Returns the short id of the stash commit. With nothing
// to stash it fails "No local changes to save".
Result<std::string> save_stash(std::string_view repository_path, std::string_view message);

// Applies the stash entry whose commit is `stash_id` (40 hexadecimal digits), wherever it now
// stands in the stash list, without reinstating the index; the entry stays. Refused, changing
// nothing, when no entry has that commit any more. An apply that leaves conflicts keeps them, as
// git does, and fails "Stash applied with conflicts in F" (the files joined by ", ").
Status apply_stash(std::string_view repository_path, std::string_view stash_id);
// Applies it as apply_stash does and drops it once it applied cleanly; after conflicts the entry
// stays, as `git stash pop` keeps it.
Status pop_stash(std::string_view repository_path, std::string_view stash_id);
// Drops the entry without applying it. Refused when it is no longer in the list.
Status drop_stash(std::string_view repository_path, std::string_view stash_id);

}  // namespace ordane::ops

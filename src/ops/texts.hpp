// Every text the local operations show, in one place. Each names the Git step that failed in
// Git's own command words; contexts wrap libgit2's error, which the window does not show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace ordane::ops::texts {

// Index operations.
// Paths are bytes; a text shows them with U+FFFD for whatever is not UTF-8.
inline std::string shown(std::string_view path) { return text::lossy_utf8(path); }

inline std::string add(std::string_view path) { return text::concat("git add ", shown(path)); }
inline std::string add_deletion(std::string_view path) { return text::concat("git add (deletion) ", shown(path)); }
inline std::string reset_path(std::string_view path) { return text::concat("git reset HEAD -- ", shown(path)); }
inline constexpr std::string_view kResetAll = "git reset HEAD";
inline std::string remove_untracked(std::string_view path) {
  return text::concat("remove untracked ", shown(path));
}
inline std::string restore(std::string_view path) { return text::concat("git restore ", shown(path)); }
inline constexpr std::string_view kDiffForStage = "diff index..workdir for stage";
inline constexpr std::string_view kDiffForUnstage = "diff HEAD..index for unstage";
inline constexpr std::string_view kDiffForDiscard = "diff index..workdir for discard";
// The staging text keeps the empty marker, so it reads "git apply  hunk …" with two spaces.
inline std::string apply(std::string_view marker, std::string_view hunk, std::string_view path) {
  return text::concat("git apply ", marker) + " hunk " + std::string(hunk) + " of " + shown(path);
}
inline constexpr std::string_view kReverseMarker = "(reverse)";
inline std::string discard_hunk(std::string_view hunk, std::string_view path) {
  return "git discard hunk " + std::string(hunk) + " of " + shown(path);
}
// A hunk asked for by what it showed that no longer reads the same.
inline constexpr std::string_view kHunkChanged = "The file changed since it was shown; look again";

// Commits. The dash is U+2014 with a space on each side.
inline constexpr std::string_view kEmptyMessage = "empty commit message";
inline constexpr std::string_view kNoCommitter = "no committer identity \u2014 set user.name and user.email";
inline constexpr std::string_view kWriteTree = "write index tree";
inline constexpr std::string_view kCreateCommit = "create commit";
inline constexpr std::string_view kNothingToAmend = "You have nothing to amend.";
inline constexpr std::string_view kAmendInMerge = "You are in the middle of a merge -- cannot amend.";

// A commit whose object or reference could not be written says why: this text, then the
// reason libgit2 gives.
inline constexpr std::string_view kCommitNotWritten = "the commit could not be written: ";

// Branches.
inline constexpr std::string_view kEmptyBranchName = "empty branch name";
inline std::string invalid_branch_name(std::string_view name) {
  return "'" + shown(name) + "' is not a valid branch name";
}
// Local changes a check-out would overwrite, with the files named as git names them.
inline std::string checkout_overwrites(std::string_view files) {
  return text::concat("Your local changes to the following files would be overwritten by checkout: ", files);
}
inline std::string checked_out_at(std::string_view name, std::string_view path) {
  return "branch " + shown(name) + " is checked out at " + shown(path);
}
inline std::string being_rebased_at(std::string_view name, std::string_view path) {
  return "branch " + shown(name) + " is being rebased at " + shown(path);
}
inline std::string not_fully_merged(std::string_view name) {
  return "Branch " + shown(name) + " is not fully merged";
}
inline constexpr std::string_view kNoHead = "no HEAD to branch from";
inline std::string create_branch(std::string_view name) { return text::concat("create branch ", name); }
inline std::string no_such_branch(std::string_view name) { return text::concat("no such branch ", name); }
inline std::string checkout_tree(std::string_view name) { return text::concat("checkout tree for ", name); }
inline constexpr std::string_view kRefNameNotUtf8 = "branch ref name is not valid UTF-8";
inline std::string delete_current(std::string_view name) {
  return text::concat("cannot delete the checked-out branch ", name);
}
inline std::string no_such_local_branch(std::string_view name) {
  return text::concat("no such local branch ", name);
}
inline std::string delete_branch(std::string_view name) { return text::concat("delete branch ", name); }

// Stashes.
inline constexpr std::string_view kNoStasher = "no identity \u2014 set user.name and user.email";
inline constexpr std::string_view kDefaultStashMessage = "WIP";
inline constexpr std::string_view kStashPush = "git stash push";
inline constexpr std::string_view kNothingToStash = "No local changes to save";
inline std::string stash_beyond_link(std::string_view path) {
  return "'" + shown(path) + "' is beyond a symbolic link";
}
inline std::string stash_over_link(std::string_view path) {
  return "'" + shown(path) + "' has been replaced by a symbolic link";
}
inline constexpr std::string_view kStashList = "git stash list";
// A full id is named by its short form, anything else as it was given.
inline std::string stash_gone(std::string_view id) {
  return "stash " + std::string(id.size() == 40 ? id.substr(0, 7) : id) + " is no longer in the stash list";
}
inline std::string stash_apply(std::size_t index) {
  return "git stash apply stash@{" + std::to_string(index) + "}";
}
// The stash was applied, and these files (joined by ", ") hold conflicts, as git leaves them.
inline std::string stash_conflicts(std::string_view files) {
  return text::concat("Stash applied with conflicts in ", files);
}

// Merges and conflicts. Where git says it, git's words.
inline constexpr std::string_view kResolveConflictsFirst = "Resolve all conflicts first";
inline std::string not_in_conflict(std::string_view path) { return shown(path) + " is not in conflict"; }
inline std::string still_has_markers(std::string_view path) { return shown(path) + " still has conflict markers"; }
inline std::string remove_file(std::string_view path) { return text::concat("git rm ", shown(path)); }
inline std::string checkout_side(std::string_view side, std::string_view path) {
  return text::concat("git checkout --", side) + " " + shown(path);
}
inline constexpr std::string_view kNoMergeToAbort = "There is no merge to abort (MERGE_HEAD missing).";
inline constexpr std::string_view kRebaseInTerminal =
    "A rebase is in progress: continue, skip or abort it with git rebase in a terminal";
inline std::string not_uptodate(std::string_view path) {
  return "Entry '" + shown(path) + "' not uptodate. Cannot merge.";
}
inline constexpr std::string_view kAbortMerge = "git merge --abort";
inline constexpr std::string_view kUnfinishedOperation =
    "You have not concluded your merge, cherry-pick, revert or rebase; finish or abort it first";
inline std::string not_mergeable(std::string_view name) {
  return "merge: " + shown(name) + " - not something we can merge";
}
inline constexpr std::string_view kAlreadyUpToDate = "Already up to date.";
inline constexpr std::string_view kNotFastForward = "Not possible to fast-forward, aborting.";
inline std::string merge_overwrites(std::string_view files) {
  return text::concat("Your local changes to the following files would be overwritten by merge: ", files);
}
inline std::string merge(std::string_view name) { return text::concat("git merge ", shown(name)); }
inline constexpr std::string_view kMergeConflicts = "Automatic merge failed; fix conflicts and then commit the result.";
inline constexpr std::string_view kStashDrop = "git stash drop";

// The headless stage-and-commit.
inline constexpr std::string_view kCouldNotStage = "could not stage changes: ";
inline constexpr std::string_view kCouldNotCommit = "could not create commit: ";

}  // namespace ordane::ops::texts

// Merges and what they leave behind: merging a branch into the current one, settling one
// conflicted file (one side whole, or the work-tree file as the user edited it), and giving a
// merge up. Each opens the repository afresh and holds the index lock for its whole run, as the
// other operations of this folder do; the git CLI doing the same is the measure of each.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

struct git_repository;

namespace ordane::ops {

enum class Side : std::uint8_t { Ours, Theirs };

// Settles the conflicted `path` with one side's version whole, as `git checkout --ours` (or
// `--theirs`) and `git add` leave it; when that side deleted the file, with the deletion
// (`git rm`). Refused when the file is not in conflict.
Status take_side(std::string_view repository_path, std::string_view path, Side side);

// Whether staging a conflicted file looks for conflict markers first.
enum class MarkerCheck : std::uint8_t {
  Refuse,  // "F still has conflict markers" while a line starts like one
  Allow,   // the user has looked and means it
};

// Stages the work-tree file of the conflicted `path` as it is (`git add`; `git rm` when it is
// gone). Refused when the file is not in conflict, and, under MarkerCheck::Refuse, while it
// still holds a conflict marker.
Status mark_resolved(std::string_view repository_path, std::string_view path, MarkerCheck check);
// Whether `error` is mark_resolved turning a file down for its markers: the cue to offer
// MarkerCheck::Allow.
bool refused_for_markers(const Error& error);

// Gives up the merge (or cherry-pick, or revert) in progress as `git merge --abort` does: every
// path the merge changed in the index, conflicts included, gets HEAD's version back in the
// index and the work tree; local changes to other files stay; the merge files go. Refused,
// changing nothing, while a file the merge staged has been changed again in the work tree
// (git's "Entry 'F' not uptodate"), for a rebase (which git finishes), and with nothing to
// abort.
Status abort_merge(std::string_view repository_path);

// Merges the branch `name` (local, else remote-tracking) into HEAD as `git merge` does with its
// default strategy: a fast-forward when HEAD is behind it (unless merge.ff says otherwise), else
// a merge commit with git's default message. Conflicts stay in the index and the work tree with
// MERGE_HEAD and MERGE_MSG, and it fails "Automatic merge failed; …". Refused, changing nothing,
// when there is nothing to merge, while another merge or a cherry-pick, revert or rebase is
// unfinished, and while the index holds staged changes (as git refuses).
Status merge_branch(std::string_view repository_path, std::string_view name);

namespace detail {
// Refused with "Resolve all conflicts first" while the index holds conflicts.
Status refuse_unresolved(git_repository* repository);
// Removes what a merge, cherry-pick or revert left for the commit that ends it, as git's commit
// does.
void remove_merge_files(git_repository* repository);
}  // namespace detail

}  // namespace ordane::ops

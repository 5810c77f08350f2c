// Staging every working-tree change at once. No promise beyond this folder.
//
// libgit2's add-all diffs the whole working tree (hashing files whose stat data changed),
// adds each change on its own (looking up attribute files for every path: each parent folder,
// several system calls a folder) and then walks the tree a second time to record deletions.
// The direct path below walks the tree once, trusts stat data the way Git does, and writes each
// changed file's blob itself, as the bytes on disk, unless attributes or line-ending settings
// can convert that file: those files are written by libgit2 exactly as its own add would.
#pragma once

#include <git2.h>

#include "core/error.hpp"

namespace ordane::ops::detail {

enum class DirectAdd {
  Applied,       // `index` now holds every change; it still has to be written
  NeedsLibgit2,  // something here needs libgit2's general path; `index` must be read again
};

// Brings `index` (in memory) to what `git add -A` makes of it: entries assumed unchanged or
// outside a sparse working tree are left alone, intent-to-add entries get their content. It
// applies when file modes and symbolic links are trusted, paths are case-sensitive, the index
// has no conflicts and no submodules, and the working tree holds no nested repository and
// nothing to add but regular files and symbolic links. Anything else, and any failure on the
// way, answers NeedsLibgit2: libgit2's path then does the work and reports its own error, so
// the direct path never decides what the user sees.
DirectAdd add_all_directly(git_repository* repository, git_index* index);

// libgit2's general path: add all, then update all, both with the pathspec "*", leaving the
// entries that the direct path leaves alone.
Status add_all_with_libgit2(git_index* index);

}  // namespace ordane::ops::detail

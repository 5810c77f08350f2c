// Staging every working-tree change at once. No promise beyond this folder.
//
// libgit2's add-all looks up attribute files for every path it adds (each parent directory,
// several system calls a directory) and then walks the whole working tree a second time to
// record deletions. Most repositories have no attributes and no line-ending conversion at all,
// and for them the content that goes into the object database is simply the file's bytes. The
// direct path below stages such repositories with one working-tree walk and writes each blob
// from the file as it is; everything else takes libgit2's own path.
#pragma once

#include <git2.h>

#include "core/error.hpp"

namespace ordane::ops::detail {

enum class DirectAdd {
  Applied,       // `index` now holds every change; it still has to be written
  NeedsLibgit2,  // something here needs libgit2's general path; `index` must be read again
};

// Brings `index` (in memory) to what git_index_add_all followed by git_index_update_all, both
// with the pathspec "*", would make of it, when the repository lets content go in unchanged:
// no attribute file anywhere libgit2 would look for one, no line-ending conversion, file modes
// and symbolic links trusted, case-sensitive paths, no conflicts, no submodules or nested
// repositories among the changes, only regular files and symbolic links to add. Anything else,
// and any failure on the way, answers NeedsLibgit2: libgit2's path then does the work and
// reports its own error, so the direct path never decides what the user sees.
DirectAdd add_all_directly(git_repository* repository, git_index* index);

// libgit2's general path: add all, then update all, both with the pathspec "*".
Status add_all_with_libgit2(git_index* index);

}  // namespace ordane::ops::detail

// Patches of working-tree files that no attribute or content setting reaches, made from the
// index's blob and the file's bytes. libgit2's own printing looks up every file's attributes
// (its diff driver and its filters), which costs several file-system calls per file and most of
// the time a load spends printing patches; for a file nothing can reach, the driver and the
// filters are the defaults, and the patch is the same. No promise beyond the loader and the
// refresh.
#pragma once

#include <git2.h>

#include <optional>
#include <string>

#include "core/attributes.hpp"

namespace ordane::repo::detail {

class PlainPatches {
 public:
  // For the working tree of the repository that owns `index`. With content settings reaching
  // every file, or no working tree, every delta is left to libgit2.
  explicit PlainPatches(git_index* index);

  // Prints the patch of `delta`, from an index-to-working-tree diff, through `line_cb` when it is
  // a modified regular file (same mode on both sides, the same path) that no attribute file
  // governs and that is small enough to read whole; false, having printed nothing, otherwise.
  bool print(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload);

 private:
  git_repository* repo_ = nullptr;
  std::string workdir_;
  std::optional<git::AttributeFolders> attributes_;
};

}  // namespace ordane::repo::detail

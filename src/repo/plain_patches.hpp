// Patches of working-tree files that no attribute or content setting reaches, made from the
// index's blob and the file's bytes. libgit2's own printing looks up every file's attributes
// (its diff driver and its filters), which costs several file-system calls per file and most of
// the time a load spends printing patches; for a file nothing can reach, the driver and the
// filters are the defaults, and the patch is the same. No promise beyond the loader and the
// refresh.
#pragma once

#include <git2.h>

#include <cstddef>
#include <optional>
#include <string>

#include "core/attributes.hpp"
#include "core/git.hpp"

namespace ordane::repo::detail {

class PlainPatches {
 public:
  // For the working tree of the repository that owns `index`. With content settings reaching
  // every file, a chosen id abbreviation, or no working tree, every delta is left to libgit2.
  explicit PlainPatches(git_index* index);

  // Whether any delta may be printed here.
  bool enabled() const { return attributes_.has_value(); }

  // Print the patch of `delta` through `line_cb` when it is a plain file (not executable) that
  // no attribute file governs, small enough to read whole, and either modified (the same path
  // and mode on both sides) or, in the working tree, untracked and not empty; false, having
  // printed nothing, otherwise. print_worktree takes deltas of an index-to-working-tree diff,
  // print_staged those of a tree-to-index diff.
  bool print_worktree(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload);
  bool print_staged(const git_diff_delta& delta, git_diff_line_cb line_cb, void* payload);

 private:
  struct Bytes {
    const char* data = nullptr;
    std::size_t size = 0;
  };

  bool plain_path(const git_diff_delta& delta);
  std::optional<git::Blob> small_blob(const git_oid& id) const;
  static Bytes bytes_of(const git::Blob& blob);
  static bool print_bytes(const char* path, std::optional<Bytes> old_side, Bytes new_side, git_diff_line_cb line_cb,
                          void* payload);

  git_repository* repo_ = nullptr;
  std::string workdir_;
  std::optional<git::AttributeFolders> attributes_;
};

}  // namespace ordane::repo::detail

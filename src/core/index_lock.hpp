// Holding a repository's index lock for the whole of an operation, as git does.
//
// git takes `index.lock` (created exclusively) before it reads the index and keeps it until the
// new index has been renamed into place, so two writers never both start from the same index
// and one of them lose the other's change; a writer that finds the lock taken refuses. libgit2
// takes the lock only while it writes. IndexLock takes it first, copies the index into it and
// points the repository handle's index at that copy, so that whatever libgit2 writes during the
// operation (ours or its own check-outs, resets, stashes) lands in the lock file; commit() then
// renames the lock over the index, and a lock let go without commit() leaves the index as it
// was.
#pragma once

#include <git2.h>

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/unique_fd.hpp"

namespace ordane::git {

// The refusal when another process holds the lock, with the kind GIT_ELOCKED.
inline constexpr std::string_view kIndexLocked = "Another git process is using this repository";

class [[nodiscard]] IndexLock {
 public:
  // Takes the lock of `repository`'s index before anything has read it. Fails with
  // kIndexLocked when the lock file exists, and with the file system's reason ("Unable to
  // create '…/index.lock': Read-only file system") when it cannot be made.
  static Result<IndexLock> take(git_repository* repository);

  IndexLock(IndexLock&& other) noexcept;
  IndexLock& operator=(IndexLock&&) = delete;
  IndexLock(const IndexLock&) = delete;
  ~IndexLock();

  // Makes what the operation wrote the repository's index and lets the lock go; when nothing
  // was written the index is left as it is. The handle's index must not be read afterwards.
  Status commit();

 private:
  IndexLock(std::string index_path, std::string lock_path, int made);
  void release();

  std::string index_path_;
  std::string lock_path_;
  // The lock file as it was made, kept open: libgit2 writes by renaming a new file over it,
  // which leaves this one without a name (and its inode cannot be reused while it is open).
  UniqueFd made_;
  bool held_ = false;
};

}  // namespace ordane::git

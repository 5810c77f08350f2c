// Small libgit2 helpers shared by the operations of this folder; no promise beyond it.
#pragma once

#include <git2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/filter_drivers.hpp"
#include "core/git.hpp"
#include "core/index_lock.hpp"

namespace ordane::ops::detail {

// The repository at or above a path, opened for an operation that writes its index: the index
// lock is held from before the first read, as git holds it.
class LockedRepository {
 public:
  // Fails when there is no repository, with kIndexLocked when another process holds the lock,
  // and when HEAD is damaged (see git::head_commit).
  static Result<LockedRepository> open(std::string_view path);

  git_repository* get() const { return repository_.get(); }

  // Makes the index the operation wrote the repository's and lets the lock go; on a failure
  // the index stays as it was and the failure is passed on.
  template <class T>
  Result<T> finish(Result<T> outcome) {
    if (!outcome) return outcome;
    if (auto committed = lock_.commit(); !committed) return fail(std::move(committed.error()));
    return outcome;
  }
  // Commits the index now, for an operation whose later steps no longer read it.
  Status commit_index() { return lock_.commit(); }

 private:
  LockedRepository(git::Repository repository, git::IndexLock lock)
      : repository_(std::move(repository)), lock_(std::move(lock)) {}

  // One long-running filter process per driver for the whole operation, ended with it.
  std::unique_ptr<git::FilterProcesses> filters_ = std::make_unique<git::FilterProcesses>();
  git::Repository repository_;
  git::IndexLock lock_;
};

// The repository's own index (a bare libgit2 error on failure).
Result<git::Index> repository_index(git_repository* repository);

using git::head_commit;

// The libgit2 default signature of the repository, with the failure wrapped in `context`.
Result<git::Signature> default_signature(git_repository* repository, std::string_view context);

// The first symbolic link on the way from the work tree `workdir` (ending in "/") to the
// repository-relative `path`: one of its folders, or `path` itself, as a repository-relative
// path. Nothing when the way holds no link, or stops early at something missing or at a file
// where a folder should be.
std::optional<std::string> link_on_the_way(std::string_view workdir, std::string_view path);

// A git_strarray naming one path. It borrows the text, which must outlive it.
class SinglePath {
 public:
  explicit SinglePath(const std::string& path) : pointer_(const_cast<char*>(path.c_str())) {}
  SinglePath(const SinglePath&) = delete;
  SinglePath& operator=(const SinglePath&) = delete;
  const git_strarray* get() const { return &array_; }
  git_strarray value() const { return array_; }

 private:
  char* pointer_;
  git_strarray array_{&pointer_, 1};
};

}  // namespace ordane::ops::detail

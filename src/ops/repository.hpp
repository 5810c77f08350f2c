// Small libgit2 helpers shared by the operations of this folder; no promise beyond it.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/git.hpp"

namespace ordane::ops::detail {

// The repository's own index (a bare libgit2 error on failure).
Result<git::Index> repository_index(git_repository* repository);

// HEAD peeled to a commit, or nothing when HEAD cannot be resolved or peeled (an unborn
// branch counts as having no commit).
std::optional<git::Commit> head_commit(git_repository* repository);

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

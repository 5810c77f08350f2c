/*
 * Opening a repository for an operation follows a fixed order: open it, take the index lock, and
 * only then read HEAD, so a damaged HEAD is reported while the lock is already held.
 * repository_index and default_signature turn libgit2's raw out-parameter into an owning git type,
 * or pass the error on. link_on_the_way walks a path one component at a time with lstat.
 */
#include "ops/repository.hpp"

#include <sys/stat.h>

namespace ordane::ops::detail {

Result<LockedRepository> LockedRepository::open(std::string_view path) {
  auto repository = git::open_repository(path);
  if (!repository) return fail(std::move(repository.error()));
  auto lock = git::IndexLock::take(repository->get());
  if (!lock) return fail(std::move(lock.error()));
  if (auto head = head_commit(repository->get()); !head) return fail(std::move(head.error()));
  return LockedRepository(std::move(*repository), std::move(*lock));
}

Result<git::Index> repository_index(git_repository* repository) {
  git_index* raw = nullptr;
  if (auto checked = git_check(git_repository_index(&raw, repository)); !checked) {
    return fail(std::move(checked.error()));
  }
  return git::Index(raw);
}

Result<git::Signature> default_signature(git_repository* repository, std::string_view context) {
  git_signature* raw = nullptr;
  if (auto checked = git_check(git_signature_default(&raw, repository), context); !checked) {
    return fail(std::move(checked.error()));
  }
  return git::Signature(raw);
}

// For example, workdir "/w/" and path "a/b/c" check "/w/a", "/w/a/b" and "/w/a/b/c" in turn; if
// "/w/a/b" is a link the result is "a/b".
std::optional<std::string> link_on_the_way(std::string_view workdir, std::string_view path) {
  std::string step(workdir);
  const std::size_t base = step.size();
  std::size_t end = 0;
  while (true) {
    const std::size_t slash = path.find('/', end);
    // step is cut back to the work tree on each pass; substr with npos takes the whole path on the
    // last component.
    step.resize(base);
    step += path.substr(0, slash);
    struct stat st{};
    if (::lstat(step.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return step.substr(base);
    if (slash == std::string_view::npos || !S_ISDIR(st.st_mode)) return std::nullopt;
    end = slash + 1;
  }
}

}  // namespace ordane::ops::detail

#include "ops/repository.hpp"

#include <sys/stat.h>

namespace ordane::ops::detail {

Result<git::Index> repository_index(git_repository* repository) {
  git_index* raw = nullptr;
  if (auto checked = git_check(git_repository_index(&raw, repository)); !checked) {
    return fail(std::move(checked.error()));
  }
  return git::Index(raw);
}

std::optional<git::Commit> head_commit(git_repository* repository) {
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repository) < 0) return std::nullopt;
  git::Reference head(raw_head);
  git_object* raw_commit = nullptr;
  if (git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT) < 0) return std::nullopt;
  return git::Commit(reinterpret_cast<git_commit*>(raw_commit));
}

Result<git::Signature> default_signature(git_repository* repository, std::string_view context) {
  git_signature* raw = nullptr;
  if (auto checked = git_check(git_signature_default(&raw, repository), context); !checked) {
    return fail(std::move(checked.error()));
  }
  return git::Signature(raw);
}

std::optional<std::string> link_on_the_way(std::string_view workdir, std::string_view path) {
  std::string step(workdir);
  const std::size_t base = step.size();
  std::size_t end = 0;
  while (true) {
    const std::size_t slash = path.find('/', end);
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

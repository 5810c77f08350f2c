#include "ops/repository.hpp"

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

}  // namespace ordane::ops::detail

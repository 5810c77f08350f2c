#include "core/git.hpp"

#include <mutex>

namespace ordane::git {

void ensure_initialized() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

namespace {

Result<std::string> discover(std::string_view path) {
  ensure_initialized();
  Buf found;
  const std::string start(path);
  if (int rc = git_repository_discover(&found, start.c_str(), /*across_fs=*/1, nullptr); rc < 0) {
    return fail(Error::from_git(rc));
  }
  return std::string(found.view());
}

}  // namespace

Result<Repository> open_repository(std::string_view path) {
  const std::string context = "no git repository at or above " + std::string(path);
  auto found = discover(path);
  if (!found) return fail(std::move(found.error()).with_context(context));
  git_repository* raw = nullptr;
  if (int rc = git_repository_open(&raw, found->c_str()); rc < 0) {
    return fail(Error::from_git(rc).with_context(context));
  }
  return Repository(raw);
}

std::optional<std::string> discover_workdir(std::string_view path) {
  auto repository = open_repository(path);
  if (!repository) return std::nullopt;
  const char* workdir = git_repository_workdir(repository->get());
  if (workdir == nullptr) return std::nullopt;
  std::string root(workdir);
  // libgit2 reports the working directory with a trailing separator; the root as a path
  // does not carry one (except "/" itself).
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string oid_hex(const git_oid& oid) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &oid);
  return std::string(text, GIT_OID_HEXSZ);
}

}  // namespace ordane::git

#include "ops/stage_commit.hpp"

#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "ops/merge_ops.hpp"
#include "core/git.hpp"
#include "ops/texts.hpp"

namespace ordane::ops {

namespace {

// The whole message becomes the outermost text, and the step's own chain stays underneath it
// for anyone who wants the libgit2 detail.
Error headed(Error error, std::string_view heading) {
  std::string message(heading);
  message += error.outermost();
  return std::move(error).with_context(std::move(message));
}

}  // namespace

Result<std::string> stage_and_commit(std::string_view repository_path, std::string_view message) {
  // Staging everything would take conflicted files as they are, markers and all: refused first,
  // as `git commit -a` refuses.
  {
    auto repository = git::open_repository(repository_path);
    if (!repository) return fail(headed(std::move(repository.error()), texts::kCouldNotStage));
    if (auto resolved = detail::refuse_unresolved(repository->get()); !resolved) {
      return fail(headed(std::move(resolved.error()), texts::kCouldNotCommit));
    }
  }
  if (auto staged = stage_all(repository_path); !staged) {
    return fail(headed(std::move(staged.error()), texts::kCouldNotStage));
  }
  auto committed = commit_index(repository_path, message);
  if (!committed) return fail(headed(std::move(committed.error()), texts::kCouldNotCommit));
  return committed;
}

}  // namespace ordane::ops

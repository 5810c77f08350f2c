#include "transport/context.hpp"

#include "transport/texts.hpp"

namespace ordane::transport {

namespace {

// The slot. Only its own thread ever touches it, so it needs no lock.
thread_local git::Config repository_context;

}  // namespace

git::Config exchange_repository_context(git::Config config) {
  return std::exchange(repository_context, std::move(config));
}

Result<git::Config> repository_config_snapshot() {
  if (!repository_context) return fail(std::string(texts::kNoRepositoryContext));
  git_config* snapshot = nullptr;
  if (int rc = git_config_snapshot(&snapshot, repository_context.get()); rc < 0) {
    return fail(Error::from_git(rc));
  }
  return git::Config(snapshot);
}

}  // namespace ordane::transport

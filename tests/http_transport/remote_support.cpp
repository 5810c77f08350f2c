#include "remote_support.hpp"

#include <gtest/gtest.h>

#include "core/git.hpp"
#include "http_transport/factory.hpp"
#include "transport/context.hpp"
#include "transport/registration.hpp"

namespace ordane::http_transport::test_support {

namespace {

int http_factory_with_test_limits(git_transport** out, git_remote* owner, void*) {
  return http_transport_factory(out, owner, &registered_limits());
}

// These tests exercise HTTP only; an SSH remote fails plainly.
int ssh_placeholder(git_transport**, git_remote*, void*) {
  git_error_set_str(GIT_ERROR_NET, "SSH is not part of the HTTP transport tests");
  return GIT_ERROR;
}

GitOutcome outcome_of(int code) {
  if (code >= 0) return {};
  const git_error* last = git_error_last();
  return GitOutcome{code, last ? last->klass : 0, last && last->message ? last->message : ""};
}

template <class Call>
GitOutcome with_remote(const std::filesystem::path& repo_path, const std::string& name,
                       bool with_context, Call call) {
  git::ensure_initialized();
  const auto registered = transport::ensure_transports_registered(
      {http_factory_with_test_limits, ssh_placeholder});
  EXPECT_TRUE(registered) << registered.error().chain();
  auto repo = git::open_repository(repo_path.string());
  EXPECT_TRUE(repo);
  if (!repo) return {GIT_ERROR, 0, "no repository"};
  git_remote* raw_remote = nullptr;
  if (git_remote_lookup(&raw_remote, repo->get(), name.c_str()) < 0) return outcome_of(GIT_ERROR);
  git::Remote remote(raw_remote);
  if (!with_context) return outcome_of(call(remote.get()));
  git_config* raw_config = nullptr;
  if (git_repository_config(&raw_config, repo->get()) < 0) return outcome_of(GIT_ERROR);
  return transport::with_repository_context(git::Config(raw_config), [&] {
    return outcome_of(call(remote.get()));
  });
}

}  // namespace

Limits& registered_limits() {
  static Limits limits;
  return limits;
}

GitOutcome fetch(const std::filesystem::path& repo, const std::string& remote) {
  return with_remote(repo, remote, true, [](git_remote* r) {
    return git_remote_fetch(r, nullptr, nullptr, nullptr);
  });
}

GitOutcome fetch_without_context(const std::filesystem::path& repo, const std::string& remote) {
  return with_remote(repo, remote, false, [](git_remote* r) {
    return git_remote_fetch(r, nullptr, nullptr, nullptr);
  });
}

GitOutcome push(const std::filesystem::path& repo, const std::string& refspec,
                const std::string& remote) {
  return with_remote(repo, remote, true, [&](git_remote* r) {
    char* spec = const_cast<char*>(refspec.c_str());
    const git_strarray specs{&spec, 1};
    return git_remote_push(r, &specs, nullptr);
  });
}

}  // namespace ordane::http_transport::test_support

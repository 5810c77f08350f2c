#include "ssh_transport/target.hpp"

#include <gtest/gtest.h>

#include <map>

namespace ordane::ssh_transport {
namespace {

struct Case {
  const char* remote;
  // Expected target, or the expected failure message.
  SshTarget target;
  std::string error;
};

// An environment with USER=env-user and no USERNAME, unless a test says otherwise.
EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    if (auto found = variables.find(name); found != variables.end()) return found->second;
    return std::nullopt;
  };
}

void check(const std::vector<Case>& cases, const std::optional<std::string>& configured,
           const EnvironmentLookup& env) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    const auto parsed = parse_target(c.remote, configured, env);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << parsed.error().chain();
      EXPECT_EQ(parsed->host, c.target.host);
      EXPECT_EQ(parsed->port, c.target.port);
      EXPECT_EQ(parsed->user, c.target.user);
      EXPECT_EQ(parsed->path, c.target.path);
    } else {
      ASSERT_FALSE(parsed) << parsed->host << " " << parsed->path;
      EXPECT_EQ(parsed.error().chain(), c.error);
    }
  }
}

TEST(SshTarget, ParsesUrlFormsAndRefusesUnsupportedParts) {
  check(
      {
          {"ssh://host/~/repo.git", {"host", 22, "env-user", "~/repo.git"}, ""},
          {"ssh://host/~ada/repo.git", {"host", 22, "env-user", "~ada/repo.git"}, ""},
          {"ssh://host/srv/repo.git", {"host", 22, "env-user", "/srv/repo.git"}, ""},
          {"ssh://git@host:2222/r", {"host", 2222, "git", "/r"}, ""},
          {"git+ssh://git@host/r", {"host", 22, "git", "/r"}, ""},
          {"ssh+git://git@host/r", {"host", 22, "git", "/r"}, ""},
          {"SSH://Git@Host/r", {"Host", 22, "Git", "/r"}, ""},  // opaque hosts keep their case
          {"ssh://[::1]:2200/r", {"::1", 2200, "env-user", "/r"}, ""},
          {"ssh://a%40b@host/with%20space/%C3%A9", {"host", 22, "a@b", "/with space/é"}, ""},
          // Rejected components.
          {"ssh://git:secret@host/r", {}, "unsupported SSH URL components"},
          {"ssh://host/r?x=1", {}, "unsupported SSH URL components"},
          {"ssh://host/r#top", {}, "unsupported SSH URL components"},
          {"https://host/r", {}, "unsupported SSH URL components"},
          {"ssh:///r", {}, "SSH URL has no host"},
          {"ssh://ho st/r", {}, "invalid SSH URL"},
          {"ssh://host/100%zz", {}, "invalid percent escape in SSH URL"},
          {"ssh://host/r%2", {}, "invalid percent escape in SSH URL"},
          {"ssh://host/%ff", {}, "SSH URL is not UTF-8"},
          {"ssh://host/a%0Ab", {}, "invalid SSH host, username, or repository path"},
          {"ssh://host/a%C2%85b", {}, "invalid SSH host, username, or repository path"},
          {"ssh://host", {}, "invalid SSH host, username, or repository path"},
      },
      std::nullopt, environment({{"USER", "env-user"}}));
}

TEST(SshTarget, ParsesScpLikeFormsAndRefusesAmbiguousOnes) {
  check(
      {
          {"host:repo.git", {"host", 22, "env-user", "repo.git"}, ""},
          {"git@host:/srv/r", {"host", 22, "git", "/srv/r"}, ""},
          {"host:~/r%20x", {"host", 22, "env-user", "~/r%20x"}, ""},
          {"[fe80::1]:repo", {"fe80::1", 22, "env-user", "repo"}, ""},
          {"git@[fe80::1]:a:b", {"fe80::1", 22, "git", "a:b"}, ""},
          {"a@b@host:r", {"host", 22, "a@b", "r"}, ""},
          {"host:it's", {"host", 22, "env-user", "it's"}, ""},
          {"[fe80::1]repo", {}, "SSH remote must have host:path or ssh:// form"},
          {"host:-x", {}, "invalid SSH host, username, or repository path"},
          {"host:", {}, "invalid SSH host, username, or repository path"},
          {":path", {}, "invalid SSH host, username, or repository path"},
          {"@host:path", {"host", 22, "env-user", "path"}, ""},
          {"host:a\tb", {}, "invalid SSH host, username, or repository path"},
          {"ho\x7fst:r", {}, "invalid SSH host, username, or repository path"},
          {"host:\xff", {}, "SSH URL is not UTF-8"},
      },
      std::nullopt, environment({{"USER", "env-user"}}));
}

TEST(SshTarget, TakesTheUserFromUrlThenConfigurationThenEnvironment) {
  // The configured name wins over the environment, an empty one does not count.
  check({{"host:r", {"host", 22, "configured", "r"}, ""}}, "configured",
        environment({{"USER", "env-user"}}));
  check({{"host:r", {"host", 22, "env-user", "r"}, ""}}, "", environment({{"USER", "env-user"}}));
  // The URL's own user wins over everything.
  check({{"me@host:r", {"host", 22, "me", "r"}, ""}}, "configured",
        environment({{"USER", "env-user"}}));
  // USERNAME only when USER is unset; an empty USER is taken, and then refused.
  check({{"host:r", {"host", 22, "windows-user", "r"}, ""}}, std::nullopt,
        environment({{"USERNAME", "windows-user"}}));
  check({{"host:r", {}, "invalid SSH host, username, or repository path"}}, std::nullopt,
        environment({{"USER", ""}, {"USERNAME", "windows-user"}}));
  check({{"host:r", {}, "SSH remote needs a username"}}, std::nullopt, environment({}));
}

TEST(SshTarget, RemoteCommandQuotesThePath) {
  EXPECT_EQ(remote_command(GIT_SERVICE_UPLOADPACK_LS, "/srv/r.git"),
            "git-upload-pack '/srv/r.git'");
  EXPECT_EQ(remote_command(GIT_SERVICE_UPLOADPACK, "~/r"), "git-upload-pack '~/r'");
  EXPECT_EQ(remote_command(GIT_SERVICE_RECEIVEPACK_LS, "it's"), "git-receive-pack 'it'\\''s'");
  EXPECT_EQ(remote_command(GIT_SERVICE_RECEIVEPACK, "a b;$(x)`y`"),
            "git-receive-pack 'a b;$(x)`y`'");
}

}  // namespace
}  // namespace ordane::ssh_transport

// Signed commits with throwaway keys: an OpenPGP key in a temporary GNUPGHOME and ssh keys made
// by ssh-keygen (one in a file, one held by a test ssh-agent). `git verify-commit` is the judge.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ops/commit_ops.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::root;
using test::trimmed;
using ::testing::HasSubstr;

// A repository with one commit and a staged change, committing as "Test <test@example.com>".
struct Staged {
  GitRepo repo;
  std::string base;
  Staged() {
    repo.git({"config", "user.name", "Test"});
    repo.git({"config", "user.email", "test@example.com"});
    repo.write("a.txt", "one\n");
    base = repo.commit_all("base");
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
    repo.git({"config", "commit.gpgsign", "true"});
  }
};

// Sets an environment variable for the test's lifetime: the signer and git both read it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Signing, OpenPgpSignatureVerifiesWithGit) {
  const test::TempDir home("ordane-gpg");
  fs::permissions(home.path(), fs::perms::owner_all);
  const ScopedEnv gnupg("GNUPGHOME", home.path().string());
  ASSERT_EQ(test::run({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", "Test <test@example.com>", "ed25519",
                       "sign", "never"})
                .exit_code,
            0);
  Staged s;
  auto made = commit_index(root(s.repo), "signed change");
  ASSERT_TRUE(made) << made.error().chain();
  EXPECT_THAT(s.repo.git({"cat-file", "commit", "HEAD"}), HasSubstr("\ngpgsig -----BEGIN PGP SIGNATURE-----\n "));
  EXPECT_EQ(test::run({"git", "-C", root(s.repo), "verify-commit", "HEAD"}).exit_code, 0);
  test::run({"gpgconf", "--kill", "gpg-agent"});
}

TEST(Signing, SshSignatureFromAKeyFileOrTheAgentVerifiesWithGit) {
  const test::TempDir keys("ordane-ssh");
  const std::string key = (keys / "id").string();
  ASSERT_EQ(test::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key}).exit_code, 0);
  const std::string public_key = trimmed(test::read_file(key + ".pub"));
  test::write_file(keys / "allowed", "test@example.com namespaces=\"git\" " + public_key + "\n");

  // The agent holds the private half when the key is given as "key::" and its public text.
  const std::string socket = (keys / "agent").string();
  const auto agent = test::run({"ssh-agent", "-a", socket});
  ASSERT_EQ(agent.exit_code, 0);
  // "SSH_AGENT_PID=N;" in the agent's start-up lines names the daemon to stop at the end.
  const std::size_t at = agent.out.find("SSH_AGENT_PID=");
  ASSERT_NE(at, std::string::npos);
  struct Stop {
    int pid;
    ~Stop() { ::kill(pid, SIGTERM); }
  } const stop{std::stoi(agent.out.substr(at + 14))};
  const ScopedEnv auth("SSH_AUTH_SOCK", socket);
  ASSERT_EQ(test::run({"ssh-add", "-q", key}).exit_code, 0);

  for (const std::string& signing_key : {key, "key::" + public_key}) {
    Staged s;
    s.repo.git({"config", "gpg.format", "ssh"});
    s.repo.git({"config", "user.signingkey", signing_key});
    s.repo.git({"config", "gpg.ssh.allowedSignersFile", (keys / "allowed").string()});
    auto made = commit_index(root(s.repo), "signed change");
    ASSERT_TRUE(made) << signing_key << ": " << made.error().chain();
    const auto verified = test::run({"git", "-C", root(s.repo), "verify-commit", "HEAD"});
    EXPECT_EQ(verified.exit_code, 0) << signing_key << ": " << verified.err;
  }
}

// A signer that fails leaves HEAD, the branch, its reflog and the index as they were, and
// says what the signer said.
TEST(Signing, FailingSignerLeavesNoCommitAndShowsItsText) {
  Staged s;
  const test::TempDir tools("ordane-signer");
  const std::string signer = (tools / "signer").string();
  test::write_file(signer, "#!/bin/sh\necho 'gpg: signing failed: No secret key' >&2\nexit 2\n");
  fs::permissions(signer, fs::perms::owner_all);
  s.repo.git({"config", "gpg.program", signer});
  const std::string reflog = s.repo.git({"reflog"});
  auto made = commit_index(root(s.repo), "change");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().outermost(),
            signer + " failed to sign the data: gpg: signing failed: No secret key");
  EXPECT_EQ(s.repo.head_id(), s.base);
  EXPECT_EQ(s.repo.git({"reflog"}), reflog);
  EXPECT_EQ(test::porcelain(s.repo), "M  a.txt\n");

  s.repo.git({"config", "gpg.format", "ssh"});
  s.repo.git({"config", "user.signingkey", (tools / "no-such-key").string()});
  auto ssh = commit_index(root(s.repo), "change");
  ASSERT_FALSE(ssh);
  EXPECT_THAT(ssh.error().outermost(), HasSubstr("ssh-keygen failed to sign the data: "));
  EXPECT_EQ(s.repo.head_id(), s.base);
}

}  // namespace
}  // namespace ordane::ops

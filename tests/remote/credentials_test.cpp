// The libgit2 credential callback: its four answers, each at most once per operation.
#include <gtest/gtest.h>

#include <git2/sys/credential.h>

#include "core/git.hpp"
#include "remote/credentials.hpp"
#include "remote/texts.hpp"
#include "support/fixture.hpp"

namespace ordane::remote {
namespace {

// Each test gets its own config file in a temporary folder; set fills it, and state opens it as
// the callback's state.
class CredentialCallback : public ::testing::Test {
 protected:
  void set(const std::string& key, const std::string& value) {
    // --add appends, so setting a key twice gives it two values instead of replacing the first.
    test::git(dir_.path(), {"config", "--file", file_.string(), "--add", key, value});
  }

  CredentialState state() {
    git::ensure_initialized();
    // Created empty when no set call has made it, so there is always a file to open.
    if (!std::filesystem::exists(file_)) test::write_file(file_, "");
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_open_ondisk(&raw, file_.c_str()), 0);
    // Each call returns a new state, which has no record of earlier answers; the second test
    // depends on this.
    return CredentialState{.config = git::Config(raw)};
  }

  // Calls the callback; the credential's type, or the error text.
  static std::string call(CredentialState& state, const char* url, const char* user,
                          unsigned int allowed, std::string* username = nullptr) {
    git_credential* raw = nullptr;
    const int rc = credentials_callback(&raw, url, user, allowed, &state);
    // Returns libgit2's last error message, or "error" when none was set.
    if (rc < 0) return git_error_last() ? git_error_last()->message : "error";
    git::Credential credential(raw);
    if (username && git_credential_has_username(raw)) *username = git_credential_get_username(raw);
    if (raw->credtype == GIT_CREDENTIAL_USERPASS_PLAINTEXT) {
      const auto* plain = reinterpret_cast<git_credential_userpass_plaintext*>(raw);
      // The password follows a colon, so one string checks both parts, for example "helper:pw".
      if (username) *username += std::string(":") + plain->password;
      return "userpass";
    }
    switch (raw->credtype) {
      case GIT_CREDENTIAL_SSH_KEY: return "ssh-key";
      case GIT_CREDENTIAL_USERNAME: return "username";
      case GIT_CREDENTIAL_DEFAULT: return "default";
      default: return "other";
    }
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "config";
};

// Allows every kind the callback can give, so the callback alone picks the order.
constexpr unsigned int kAll = GIT_CREDENTIAL_USERPASS_PLAINTEXT | GIT_CREDENTIAL_SSH_KEY |
                              GIT_CREDENTIAL_USERNAME | GIT_CREDENTIAL_DEFAULT;

TEST_F(CredentialCallback, AnswersEachKindOnceThenGivesUp) {
  set("credential.helper", "!f() { cat >/dev/null; echo username=helper; echo password=pw; }; f");
  set("credential.username", "configured");
  auto s = state();
  std::string who;
  // First call: the helper's user name and password.
  EXPECT_EQ(call(s, "https://example.com/r.git", nullptr, kAll, &who), "userpass");
  EXPECT_EQ(who, "helper:pw");
  // No user in the URL: no agent key; the configured user name instead.
  EXPECT_EQ(call(s, "https://example.com/r.git", nullptr, kAll, &who), "username");
  EXPECT_EQ(who, "configured");
  // Third call: the default credential.
  EXPECT_EQ(call(s, "https://example.com/r.git", nullptr, kAll), "default");
  // Fourth call: every kind has been used, so the callback fails with the exhausted text.
  EXPECT_EQ(call(s, "https://example.com/r.git", nullptr, kAll), texts::kCallbackExhausted);
}

TEST_F(CredentialCallback, PrefersTheUrlUserAndFallsThroughFailedLookups) {
  auto s = state();  // no helper at all: the user-name-and-password lookup fails
  std::string who;
  // With "git" as the user from the URL, an SSH key is offered first.
  EXPECT_EQ(call(s, "ssh://git@example.com/r.git", "git", kAll, &who), "ssh-key");
  EXPECT_EQ(who, "git");
  EXPECT_EQ(call(s, "ssh://git@example.com/r.git", "git", kAll, &who), "username");
  EXPECT_EQ(who, "git");
  // Only a user name is allowed, and one was already given, so the callback has nothing left.
  EXPECT_EQ(call(s, "ssh://git@example.com/r.git", "git", GIT_CREDENTIAL_USERNAME),
            texts::kCallbackExhausted);

  // A new state with no helper: the only allowed kind fails its lookup at once.
  auto fresh = state();
  EXPECT_EQ(call(fresh, "https://example.com/", nullptr, GIT_CREDENTIAL_USERPASS_PLAINTEXT),
            texts::kCallbackExhausted);
  // The error that carries the exhausted text has class GIT_ERROR_NONE.
  EXPECT_EQ(git_error_last()->klass, GIT_ERROR_NONE);
}

}  // namespace
}  // namespace ordane::remote

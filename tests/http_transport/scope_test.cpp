// Credential scopes from a real configuration file, and CA bundles from real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/git.hpp"
#include "http_transport/ca_bundle.hpp"
#include "http_transport/scope.hpp"
#include "peers/lighttpd_git_server.hpp"
#include "support/fixture.hpp"

namespace ordane::http_transport {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class Scopes : public ::testing::Test {
 protected:
  void set(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"config", "--file", file_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test::git(dir_.path(), argv);
  }

  Result<std::vector<CredentialScope>> scopes(const std::vector<std::string>& urls) {
    git::ensure_initialized();
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_open_ondisk(&raw, file_.c_str()), 0);
    git::Config config(raw);
    return credential_scopes(config.get(), urls);
  }

  TempDir dir_;
  fs::path file_ = dir_ / "config";
};

TEST_F(Scopes, CollectHelpersFromGeneralToSpecificKeys) {
  set({"--add", "credential.helper", "general"});
  set({"--add", "credential.https://example.com.helper", ""});  // clears "general" for the origin
  set({"--add", "credential.https://example.com.helper", "origin"});
  set({"--add", "credential.https://example.com/repo.git.helper", "exact"});
  set({"--add", "credential.https://other.org.helper", "elsewhere"});
  const auto found = scopes({"https://example.com/repo.git", "https://other.org/x"});
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].helpers, (std::vector<std::string>{"origin", "exact"}));
  EXPECT_EQ((*found)[1].helpers, (std::vector<std::string>{"general", "elsewhere"}));
}

TEST_F(Scopes, EmptyOriginHelperLeavesNone) {
  set({"--add", "credential.helper", "store"});
  set({"--add", "credential.http://127.0.0.1:8080.helper", ""});
  const auto found = scopes({"http://127.0.0.1:8080/a"});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->at(0).helpers.empty());
}

TEST_F(Scopes, UserNamePathHostAndProtocol) {
  set({"credential.username", "general"});
  set({"credential.https://example.com.username", "origin"});
  set({"credential.https://example.com.useHttpPath", "true"});
  set({"credential.useHttpPath", "false"});
  const auto found = scopes({"https://example.com:443//group/repo.git",
                             "https://example.com:8443/x", "http://j%40ne@example.com/x",
                             "ssh://example.com/x", "not a url"});
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 3u);
  const auto& origin = (*found)[0];
  EXPECT_EQ(origin.url, "https://example.com:443//group/repo.git");
  EXPECT_EQ(origin.protocol, "https");
  EXPECT_EQ(origin.host, "example.com");  // the default port is not named
  EXPECT_EQ(origin.username, "origin");
  EXPECT_EQ(origin.path, "group/repo.git");
  const auto& other_port = (*found)[1];
  EXPECT_EQ(other_port.host, "example.com:8443");
  EXPECT_EQ(other_port.username, "general");
  EXPECT_FALSE(other_port.path);  // the general key says false
  const auto& with_user = (*found)[2];
  EXPECT_EQ(with_user.username, "j@ne");  // the URL's user wins, decoded
  EXPECT_EQ(with_user.protocol, "http");
}

TEST_F(Scopes, RefusesHelperThatIsNotText) {
  test::write_file(file_, "[credential]\n\thelper = \"\xff\xfe\"\n");
  const auto found = scopes({"https://example.com/x"});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "Git credential helper is not valid text");
}

TEST(CaBundle, AcceptsUpToTheLimitAndRefusesEverythingElse) {
  TempDir dir;
  test::http::make_test_certificates(dir.path());
  const std::string ca = test::read_file(dir / "ca.pem");
  constexpr std::size_t kLimit = 4'194'304;

  // Text outside certificate blocks is allowed, so filler brings the bundle to the limit.
  std::string exact = ca + std::string(kLimit - ca.size() - 1, 'x') + "\n";
  ASSERT_EQ(exact.size(), kLimit);
  test::write_file(dir / "exact.pem", exact);
  const auto accepted = load_ca_bundle((dir / "exact.pem").string(), kLimit);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->size(), 1u);
  test::write_file(dir / "both.pem", ca + test::read_file(dir / "server.pem"));
  EXPECT_EQ(load_ca_bundle((dir / "both.pem").string(), kLimit).value().size(), 2u);

  test::write_file(dir / "over.pem", exact + "x");
  std::string broken = ca;
  broken.replace(broken.find('\n') + 5, 8, "!!!!!!!!");
  test::write_file(dir / "broken.pem", broken);
  test::write_file(dir / "key-only.pem", test::read_file(dir / "ca.key"));
  test::write_file(dir / "plain.txt", "no certificates here\n");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  const std::vector<std::pair<fs::path, std::string_view>> cases = {
      {dir / "over.pem", "Git HTTPS CA bundle exceeds 4 MiB"},
      {dir / "broken.pem", "invalid Git HTTPS CA bundle"},
      {dir / "key-only.pem", "Git HTTPS CA bundle contains no certificates"},
      {dir / "plain.txt", "Git HTTPS CA bundle contains no certificates"},
      {dir / "folder", "Git HTTPS CA bundle must be a regular file"},
      {dir / "fifo", "Git HTTPS CA bundle must be a regular file"},  // refused without waiting for a writer
      {dir / "plain.txt" / "child", "could not open Git HTTPS CA bundle"},  // a parent that is not a folder
      {dir / "missing.pem", "could not open Git HTTPS CA bundle"},
      // A regular file whose first byte cannot be read: address 0 of this process.
      {"/proc/self/mem", "could not read Git HTTPS CA bundle"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.string());
    const auto loaded = load_ca_bundle(path.string(), kLimit);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), message);
  }
}

}  // namespace
}  // namespace ordane::http_transport

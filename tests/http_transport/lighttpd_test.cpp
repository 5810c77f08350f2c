// Fetch and push through libgit2 and Ordane's HTTP transport against lighttpd running
// git http-backend, over HTTP and HTTPS, with and without Basic authentication. The git CLI
// checks every result.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "http_transport/transport.hpp"
#include "peers/lighttpd_git_server.hpp"
#include "remote_support.hpp"
#include "support/fixture.hpp"
#include "without_shell.hpp"

namespace ordane::http_transport {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::TempDir;
using test::http::LighttpdGitServer;
using test::http::LighttpdOptions;
using namespace test_support;

// A bare repository on the server with one commit on main; returns that commit.
std::string seed(const LighttpdGitServer& server, const std::string& name,
                 const std::string& content = "hello\n") {
  const auto bare = server.create_repository(name);
  GitRepo source;
  source.write("file.txt", content);
  const std::string head = source.commit_all("first");
  source.git({"push", "-q", bare.string(), "main"});
  return head;
}

// A working repository whose "origin" is `url`.
std::unique_ptr<GitRepo> clone_target(const std::string& url) {
  auto repo = std::make_unique<GitRepo>();
  repo->git({"remote", "add", "origin", url});
  return repo;
}

std::string rev(const fs::path& repo, const std::string& name) {
  return test::git(repo, {"rev-parse", name}).substr(0, 40);
}

bool log_has(const std::vector<std::string>& log, const std::string& line) {
  return std::ranges::find(log, line) != log.end();
}

TEST(LighttpdHttp, FetchesAndPushesWithTheSmartProtocolVocabulary) {
  LighttpdGitServer server;
  const std::string head = seed(server, "r.git");
  auto local = clone_target(server.url("r.git"));
  local->git({"remote", "add", "slash", server.url("r.git") + "//"});
  local->git({"remote", "add", "capitals",
              "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/git/r.git"});

  for (const std::string remote : {"origin", "slash", "capitals"}) {
    SCOPED_TRACE(remote);
    const auto fetched = fetch(local->path(), remote);
    ASSERT_TRUE(fetched.ok()) << fetched.message;
    EXPECT_EQ(rev(local->path(), "refs/remotes/" + remote + "/main"), head);
  }

  local->git({"checkout", "-q", "-b", "main", "origin/main"});
  local->write("second.txt", "more\n");
  const std::string pushed_head = local->commit_all("second");
  const auto pushed = push(local->path(), "refs/heads/main:refs/heads/main");
  ASSERT_TRUE(pushed.ok()) << pushed.message;
  EXPECT_EQ(rev(server.repository("r.git"), "main"), pushed_head);
  test::git(server.repository("r.git"), {"fsck", "--strict"});

  const auto log = server.stop_and_read_log();
  const std::string ua = "git/norv";
  const std::string upload = "application/x-git-upload-pack";
  const std::string receive = "application/x-git-receive-pack";
  EXPECT_TRUE(log_has(log, "GET /git/r.git/info/refs?service=git-upload-pack HTTP/1.1|200|" + ua +
                               "|" + upload + "-advertisement|-|-"));
  EXPECT_TRUE(log_has(log, "POST /git/r.git/git-upload-pack HTTP/1.1|200|" + ua + "|" + upload +
                               "-result|" + upload + "-request|-"));
  EXPECT_TRUE(log_has(log, "GET /git/r.git/info/refs?service=git-receive-pack HTTP/1.1|200|" +
                               ua + "|" + receive + "-advertisement|-|-"));
  EXPECT_TRUE(log_has(log, "POST /git/r.git/git-receive-pack HTTP/1.1|200|" + ua + "|" +
                               receive + "-result|" + receive + "-request|-"));
  // The remote ending in slashes and the one in capitals made exactly the same requests.
  for (const auto& line : log) {
    EXPECT_TRUE(line.starts_with("GET /git/r.git/info/refs?service=git-") ||
                line.starts_with("POST /git/r.git/git-"))
        << line;
  }
}

TEST(LighttpdHttp, RefusesUnusableUrlsAndSettingsBeforeAnyRequest) {
  LighttpdGitServer server;
  seed(server, "r.git");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  auto local = clone_target(server.url("r.git"));
  local->git({"remote", "add", "query", base + "/git/r.git?x=1"});
  local->git({"remote", "add", "fragment", base + "/git/r.git#top"});
  local->git({"remote", "add", "password", "http://alice:s3cret@127.0.0.1:" +
                                               std::to_string(server.port()) + "/git/r.git"});
  for (const std::string remote : {"query", "fragment", "password"}) {
    const auto fetched = fetch(local->path(), remote);
    EXPECT_EQ(fetched.message, "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password")
        << remote;
    EXPECT_EQ(fetched.klass, GIT_ERROR_NET);
  }

  local->git({"config", "http.sslVerify", "false"});
  const auto unverified = fetch(local->path());
  EXPECT_EQ(unverified.message, "disabling Git HTTPS certificate verification is not supported");
  local->git({"config", "http.sslVerify", "true"});
  local->git({"config", "http.sslCAInfo", "~/no-such-bundle.pem"});
  EXPECT_EQ(fetch(local->path()).message, "could not open Git HTTPS CA bundle");
  local->git({"config", "http.sslCAInfo", "~somebody/bundle.pem"});  // no "~user" expansion
  EXPECT_EQ(fetch(local->path()).message, "invalid Git HTTPS CA bundle configuration");
  local->git({"config", "--unset", "http.sslCAInfo"});

  const auto without_context = fetch_without_context(local->path(), "origin");
  EXPECT_EQ(without_context.message, "network operation has no repository context");

  EXPECT_TRUE(server.stop_and_read_log().empty());
}

TEST(LighttpdHttp, AuthenticatesWithHelpersAndRetriesOnce) {
  LighttpdGitServer server;
  const std::string head = seed(server, "r.git");
  TempDir scratch;
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const auto runs = scratch / "runs";
  const auto input = scratch / "input";
  // Records every run and its input, then answers with `answer`.
  const auto recording_helper = [&](const std::string& answer) {
    return fmt::format("!f() {{ echo run >> '{}'; cat > '{}'; {}; }}; f", runs.string(),
                       input.string(), answer);
  };

  {  // git credential-store with the right entry: fetch, then push.
    auto local = clone_target(server.url("r.git", true));
    test::write_file(scratch / "store", origin + "\n" + "http://alice:s3cret@127.0.0.1:" +
                                            std::to_string(server.port()) + "\n");
    local->git({"config", "credential.helper", "store --file " + (scratch / "store").string()});
    const auto fetched = fetch(local->path());
    ASSERT_TRUE(fetched.ok()) << fetched.message;
    EXPECT_EQ(rev(local->path(), "refs/remotes/origin/main"), head);
    local->git({"checkout", "-q", "-b", "topic", "origin/main"});
    local->write("t.txt", "t\n");
    const std::string topic = local->commit_all("topic");
    const auto pushed = push(local->path(), "refs/heads/topic:refs/heads/topic");
    ASSERT_TRUE(pushed.ok()) << pushed.message;
    EXPECT_EQ(rev(server.repository("r.git"), "topic"), topic);
  }
  {  // credential.username plus a helper that only knows the password; useHttpPath.
    auto local = clone_target(server.url("r.git", true));
    local->git({"config", "credential.username", "alice"});
    local->git({"config", "credential." + origin + ".useHttpPath", "true"});
    local->git({"config", "credential.helper", recording_helper("echo password=s3cret")});
    const auto fetched = fetch(local->path());
    ASSERT_TRUE(fetched.ok()) << fetched.message;
    EXPECT_EQ(test::read_file(input),
              "protocol=http\nhost=127.0.0.1:" + std::to_string(server.port()) +
                  "\npath=auth/r.git\nusername=alice\n\n");
  }
  {  // The URL's user name goes to the helper and not into the request line.
    auto local = clone_target("http://alice@127.0.0.1:" + std::to_string(server.port()) +
                              "/auth/r.git");
    local->git({"config", "credential.helper",
                recording_helper("grep -q '^username=alice$' '" + input.string() +
                                 "' && echo password=s3cret")});
    const auto fetched = fetch(local->path());
    EXPECT_TRUE(fetched.ok()) << fetched.message;
  }
  {  // Wrong password: one helper run, one retry, then the coded rejection.
    fs::remove(runs);
    auto local = clone_target(server.url("r.git", true));
    local->git({"config", "credential.helper",
                recording_helper("echo username=alice; echo password=wrong")});
    const auto fetched = fetch(local->path());
    EXPECT_EQ(fetched.message, "authentication failed: Git server rejected the supplied credentials");
    EXPECT_EQ(fetched.code, GIT_EAUTH);
    EXPECT_EQ(fetched.klass, GIT_ERROR_NET);
    EXPECT_EQ(test::read_file(runs), "run\n");
  }
  {  // The origin's empty helper value clears the general one.
    fs::remove(runs);
    auto local = clone_target(server.url("r.git", true));
    local->git({"config", "--add", "credential.helper", recording_helper("echo password=x")});
    local->git({"config", "--add", "credential." + origin + ".helper", ""});
    local->git({"config", "credential.username", "alice"});
    const auto fetched = fetch(local->path());
    EXPECT_EQ(fetched.message, "authentication failed: configure a Git credential helper");
    EXPECT_FALSE(fs::exists(runs));
  }

  const auto log = server.stop_and_read_log();
  EXPECT_TRUE(log_has(log, "GET /auth/r.git/info/refs?service=git-upload-pack HTTP/1.1|401|"
                           "git/norv|application/x-git-upload-pack-advertisement|-|-"));
  EXPECT_TRUE(log_has(log, "POST /auth/r.git/git-receive-pack HTTP/1.1|200|git/norv|"
                           "application/x-git-receive-pack-result|"
                           "application/x-git-receive-pack-request|alice"));
}

TEST(LighttpdHttp, RunsNamedHelperWithoutShell) {
  LighttpdGitServer server;
  const std::string head = seed(server, "r.git");
  TempDir scratch;
  test::write_file(scratch / "store", "http://alice:s3cret@127.0.0.1:" +
                                          std::to_string(server.port()) + "\n");
  auto local = clone_target(server.url("r.git", true));
  local->git({"config", "credential.helper", "store --file " + (scratch / "store").string()});

  const auto fetched = [&] {
    PathWithoutShell no_shell;
    return fetch(local->path());
  }();
  ASSERT_TRUE(fetched.ok()) << fetched.message;
  EXPECT_EQ(rev(local->path(), "refs/remotes/origin/main"), head);
}

TEST(LighttpdHttps, TrustsOnlyTheConfiguredBundle) {
  LighttpdGitServer server(LighttpdOptions{.tls = true});
  const std::string head = seed(server, "r.git");
  auto local = clone_target(server.url("r.git", true));
  TempDir scratch;
  test::write_file(scratch / "store", "https://alice:s3cret@127.0.0.1:" +
                                          std::to_string(server.port()) + "\n");
  local->git({"config", "credential.helper", "store --file " + (scratch / "store").string()});

  const auto untrusted = fetch(local->path());
  EXPECT_EQ(untrusted.message, "Git HTTPS certificate verification failed");
  EXPECT_EQ(untrusted.code, GIT_ECERTIFICATE);
  EXPECT_EQ(untrusted.klass, GIT_ERROR_NET);

  // "~" in the bundle path is the user's home folder.
  fs::copy_file(server.ca_file(), fs::path(std::getenv("HOME")) / "test-ca.pem",
                fs::copy_options::overwrite_existing);
  local->git({"config", "http.sslCAInfo", "~/test-ca.pem"});
  const auto fetched = fetch(local->path());
  ASSERT_TRUE(fetched.ok()) << fetched.message;
  EXPECT_EQ(rev(local->path(), "refs/remotes/origin/main"), head);

  local->git({"checkout", "-q", "-b", "main", "origin/main"});
  local->write("tls.txt", "over tls\n");
  const std::string pushed_head = local->commit_all("tls");
  const auto pushed = push(local->path(), "refs/heads/main:refs/heads/main");
  ASSERT_TRUE(pushed.ok()) << pushed.message;
  EXPECT_EQ(rev(server.repository("r.git"), "main"), pushed_head);

  // A bundle that is not usable fails the operation before any request.
  local->git({"config", "http.sslCAInfo", scratch.path().string()});
  EXPECT_EQ(fetch(local->path()).message, "Git HTTPS CA bundle must be a regular file");
}

TEST(LighttpdBounds, StreamsLargeFetchAndRefusesOversizedPush) {
  LighttpdGitServer server;
  // Random bytes do not compress: the pack is as large as the content.
  std::string content(6 << 20, '\0');
  std::srand(7);
  for (auto& c : content) c = static_cast<char>(std::rand());
  const std::string head = seed(server, "big.git", content);
  auto local = clone_target(server.url("big.git"));

  reset_response_bytes_high_water();
  const auto fetched = fetch(local->path());
  ASSERT_TRUE(fetched.ok()) << fetched.message;
  EXPECT_EQ(rev(local->path(), "refs/remotes/origin/main"), head);
  EXPECT_GT(response_bytes_high_water(), 0u);
  EXPECT_LE(response_bytes_high_water(), std::size_t{1} << 20);

  Limits limits;
  limits.max_request_body = 256 * 1024;
  LimitsOverride small_uploads(limits);
  local->git({"checkout", "-q", "-b", "main", "origin/main"});
  local->write("more.bin", content.substr(0, 512 * 1024));
  local->commit_all("too large for the limit");
  const auto pushed = push(local->path(), "refs/heads/main:refs/heads/main");
  EXPECT_EQ(pushed.message, "Git HTTP upload exceeds 256 MiB");
  EXPECT_EQ(rev(server.repository("big.git"), "main"), head);
}

}  // namespace
}  // namespace ordane::http_transport

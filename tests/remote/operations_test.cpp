// Fetch, pull and push against real servers, checked with the git CLI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "core/git.hpp"
#include "peers/lighttpd_git_server.hpp"
#include "peers/sshd.hpp"
#include "remote/operations.hpp"
#include "remote/remotes.hpp"
#include "support/oracle.hpp"
#include "support/work_tree.hpp"

namespace ordane::remote {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::Remotes;
using ::testing::HasSubstr;
using ::testing::EndsWith;
using ::testing::StartsWith;

std::string chain(const Status& status) { return status ? "" : status.error().chain(": "); }

template <class T>
std::string chain(const Result<T>& result) {
  return result ? "" : result.error().chain(": ");
}

// ---------------------------------------------------------------------------------------------
// Remote choice

struct ChoiceCase {
  const char* name;
  std::vector<std::string> remotes;  // in the order `git remote add` adds them
  std::optional<std::string> requested;
  std::string expected;  // the chosen name, or the failure text
  bool succeeds;
};

class ChooseRemote : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseRemote, PicksRequestedThenOriginThenFirstListed) {
  const ChoiceCase& c = GetParam();
  GitRepo repo;
  for (const std::string& name : c.remotes) repo.git({"remote", "add", name, "/nowhere/" + name});
  auto opened = git::open_repository(repo.path().string());
  ASSERT_TRUE(opened);
  auto chosen = choose_remote(opened->get(), c.requested);
  if (c.succeeds) {
    ASSERT_TRUE(chosen) << chosen.error().chain();
    EXPECT_EQ(*chosen, c.expected);
  } else {
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().chain(), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseRemote,
    ::testing::Values(
        ChoiceCase{"none", {}, std::nullopt, "no remotes configured", false},
        ChoiceCase{"none_requested", {}, "origin", "no remote named origin", false},
        ChoiceCase{"origin_not_first", {"mirror", "origin", "backup"}, std::nullopt, "origin",
                   true},
        // libgit2 lists remotes sorted by name, whatever order they were added in.
        ChoiceCase{"no_origin", {"zeta", "alpha"}, std::nullopt, "alpha", true},
        ChoiceCase{"requested", {"origin", "mirror"}, "mirror", "mirror", true},
        ChoiceCase{"requested_missing", {"origin"}, "upstream", "no remote named upstream", false},
        // Names are compared exactly.
        ChoiceCase{"requested_case", {"origin"}, "Origin", "no remote named Origin", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(RemoteOperations, EveryOperationFailsWithoutRemotes) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  const std::string path = repo.path().string();
  EXPECT_EQ(chain(fetch_remote(path, std::nullopt)), "no remotes configured");
  EXPECT_EQ(chain(pull_remote(path, std::nullopt)), "no remotes configured");
  EXPECT_EQ(chain(push_remote(path, std::nullopt)), "no remotes configured");
}

TEST(RemoteOperations, OutsideARepositoryNamesThePath) {
  test::TempDir empty;
  const std::string path = (empty / "nothing").string();
  for (const Status& status : {run_remote_operation(RemoteKind::Fetch, path, std::nullopt),
                               run_remote_operation(RemoteKind::Pull, path, std::nullopt),
                               run_remote_operation(RemoteKind::Push, path, std::nullopt)}) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().outermost(), "no git repository at or above " + path);
  }
}

// ---------------------------------------------------------------------------------------------
// The servers: a bare repository on a local path (libgit2's own local transport), OpenSSH's
// sshd with the user's keys in an agent (Ordane's SSH transport), and git http-backend behind
// lighttpd (Ordane's smart-HTTP transport).

enum class Peer { Local, Ssh, Http };

std::string peer_name(const ::testing::TestParamInfo<Peer>& info) {
  switch (info.param) {
    case Peer::Local:
      return "Local";
    case Peer::Ssh:
      return "Ssh";
    case Peer::Http:
      return "Http";
  }
  return "Unknown";
}

// The servers are started by the first suite that needs them and stopped once every suite
// has run.
class PeerTest : public ::testing::TestWithParam<Peer> {
 public:
  static void stop_servers() {
    http_.reset();
    ssh_.reset();
  }

 protected:
  static void SetUpTestSuite() {
    if (!ssh_) ssh_ = std::make_unique<test::SshPeer>();
    if (!http_) http_ = std::make_unique<test::http::LighttpdGitServer>();
  }

  void SetUp() override {
    switch (GetParam()) {
      case Peer::Local:
        remotes.emplace();
        return;
      case Peer::Ssh:
        remotes.emplace();
        remotes->work.git({"remote", "set-url", "origin", ssh_url(remotes->bare())});
        return;
      case Peer::Http: {
        const std::string name = "r" + std::to_string(++repositories_) + ".git";
        remotes.emplace(http_->create_repository(name), http_->url(name));
        return;
      }
    }
  }

  static std::string ssh_url(const fs::path& repository) {
    return "ssh://" + test::current_user_name() + "@" + ssh_->server().host() + ":" +
           std::to_string(ssh_->server().port()) + repository.string();
  }

  // A URL of the same server that names no repository.
  std::string missing_url() const {
    switch (GetParam()) {
      case Peer::Local:
        break;
      case Peer::Ssh:
        return ssh_url(remotes->bare() / "missing");
      case Peer::Http:
        return http_->url("missing.git");
    }
    return (remotes->bare() / "missing").string();
  }

  // Makes the server refuse the next update of refs/heads/main with `reason`, or with a reason
  // of its own when the server runs no hooks (libgit2's local transport).
  void refuse_updates_of_main() const {
    if (GetParam() == Peer::Local) {
      test::write_file(remotes->bare() / "refs/heads/main.lock", "");
      return;
    }
    const fs::path hook = remotes->bare() / "hooks" / "pre-receive";
    test::write_file(hook, "#!/bin/sh\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_all, fs::perm_options::add);
  }

  std::optional<Remotes> remotes;

 private:
  static inline std::unique_ptr<test::SshPeer> ssh_;
  static inline std::unique_ptr<test::http::LighttpdGitServer> http_;
  static inline int repositories_ = 0;
};

class StopServers : public ::testing::Environment {
 public:
  void TearDown() override { PeerTest::stop_servers(); }
};
[[maybe_unused]] const auto* const stop_servers =
    ::testing::AddGlobalTestEnvironment(new StopServers);

class Fetch : public PeerTest {};
class Pull : public PeerTest {};
class Push : public PeerTest {};
INSTANTIATE_TEST_SUITE_P(Peers, Fetch, ::testing::Values(Peer::Local, Peer::Ssh, Peer::Http),
                         peer_name);
INSTANTIATE_TEST_SUITE_P(Peers, Pull, ::testing::Values(Peer::Local, Peer::Ssh, Peer::Http),
                         peer_name);
INSTANTIATE_TEST_SUITE_P(Peers, Push, ::testing::Values(Peer::Local, Peer::Ssh, Peer::Http),
                         peer_name);

// The rules that do not depend on how the server is reached run against a local path only.
class LocalTest : public ::testing::Test {
 protected:
  std::string missing_url() const { return (remotes->bare() / "missing").string(); }
  std::optional<Remotes> remotes{std::in_place};
};
class PullRules : public LocalTest {};
class PushRules : public LocalTest {};

// ---------------------------------------------------------------------------------------------
// Fetch

TEST_P(Fetch, UpdatesRemoteTrackingBranchesAndFollowsTags) {
  const std::string published = remotes->publish("a.txt", "one\nmore\n");
  remotes->other().git({"tag", "-a", "-m", "release", "v1"});
  remotes->other().git({"branch", "feature"});
  remotes->other().git({"push", "-q", "origin", "v1", "feature"});
  const std::string work_head = remotes->work.head_id();

  auto fetched = fetch_remote(remotes->path(), std::nullopt);
  ASSERT_TRUE(fetched) << chain(fetched);
  EXPECT_EQ(*fetched, "origin");
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/main"), published);
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/feature"), published);
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/tags/v1"), Remotes::id_of(remotes->bare(), "v1"));
  // Fetching moves nothing of the user's own.
  EXPECT_EQ(remotes->work.head_id(), work_head);
  EXPECT_EQ(remotes->work.git({"status", "--porcelain=v2"}), "");
}

TEST_P(Fetch, NamedRemoteWhoseServerIsGoneFailsWithTheChain) {
  remotes->work.git({"remote", "add", "mirror", missing_url()});
  auto fetched = fetch_remote(remotes->path(), "mirror");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().outermost(), "git fetch mirror");
  EXPECT_THAT(chain(fetched), StartsWith("git fetch mirror: "));
  EXPECT_THAT(chain(fetched), HasSubstr("; class="));
}

// ---------------------------------------------------------------------------------------------
// Pull

TEST_P(Pull, FastForwardsAndKeepsUnrelatedLocalChanges) {
  const std::string published = remotes->publish("a.txt", "one\nmore\n");
  remotes->work.write("b.txt", "two\nlocal edit\n");
  remotes->work.write("c.txt", "staged\n");
  remotes->work.git({"add", "c.txt"});

  ASSERT_TRUE(pull_remote(remotes->path(), std::nullopt));
  EXPECT_EQ(remotes->work.head_id(), published);
  EXPECT_EQ(remotes->work.read("a.txt"), "one\nmore\n");
  EXPECT_EQ(remotes->work.read("b.txt"), "two\nlocal edit\n");
  EXPECT_EQ(remotes->work.git({"reflog", "-1", "--format=%gs", "refs/heads/main"}),
            "pull: fast-forward\n");
  // b.txt stays modified in the working tree, c.txt stays staged, nothing else differs.
  const std::string status = remotes->work.git({"status", "--porcelain"});
  EXPECT_EQ(status, " M b.txt\nA  c.txt\n");
}

TEST_F(PullRules, UpToDateChangesNothing) {
  const std::string head = remotes->work.head_id();
  const std::string reflog = remotes->work.git({"reflog", "refs/heads/main"});
  ASSERT_TRUE(pull_remote(remotes->path(), std::nullopt));
  EXPECT_EQ(remotes->work.head_id(), head);
  EXPECT_EQ(remotes->work.git({"reflog", "refs/heads/main"}), reflog);
}

TEST_F(PullRules, RefusesOverLocalChangesTheFastForwardTouches) {
  const std::string published = remotes->publish("a.txt", "one\nmore\n");
  const std::string head = remotes->work.head_id();
  remotes->work.write("a.txt", "one\nmine\n");

  const Status pulled = pull_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().outermost(), "cannot pull over local changes");
  EXPECT_THAT(chain(pulled), HasSubstr("code=Conflict (-13)"));
  EXPECT_EQ(remotes->work.head_id(), head);
  EXPECT_EQ(remotes->work.read("a.txt"), "one\nmine\n");
  // The fetch before it has happened all the same.
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/main"), published);
}

TEST_F(PullRules, RefusesDivergedHistories) {
  const std::string published = remotes->publish("a.txt", "one\ntheirs\n");
  remotes->work.write("b.txt", "two\nours\n");
  const std::string ours = remotes->work.commit_all("ours");

  EXPECT_EQ(chain(pull_remote(remotes->path(), std::nullopt)),
            "non-fast-forward: main has diverged from its upstream");
  EXPECT_EQ(remotes->work.head_id(), ours);
  EXPECT_EQ(remotes->work.git({"status", "--porcelain"}), "");
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/main"), published);
}

TEST_F(PullRules, BranchWithoutUpstreamFailsAfterTheFetch) {
  const std::string published = remotes->publish("a.txt", "one\nmore\n");
  remotes->work.git({"switch", "-q", "-c", "topic"});

  const Status pulled = pull_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().outermost(), "branch topic has no upstream");
  EXPECT_THAT(chain(pulled), StartsWith("branch topic has no upstream: "));
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/main"), published);
}

TEST_F(PullRules, DetachedHeadIsRefusedAfterTheFetch) {
  remotes->work.git({"switch", "-q", "--detach"});
  EXPECT_EQ(chain(pull_remote(remotes->path(), std::nullopt)),
            "not on a branch \u2014 cannot pull");
}

TEST_F(PullRules, FetchFailureIsTheResult) {
  remotes->work.git({"remote", "set-url", "origin", missing_url()});
  const Status pulled = pull_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error().outermost(), "git fetch origin");
}

// The fast-forward never writes through a symbolic link: over a link standing for a file or a
// folder it changes it refuses, and a tracked link that upstream turned into a file is replaced
// by that file. The folder the links point at keeps its bytes throughout.
TEST_F(PullRules, NeverWritesThroughSymbolicLinks) {
  const test::Outside outside;
  const std::string untouched = outside.bytes();
  const GitRepo& work = remotes->work;
  const GitRepo& other = remotes->other();
  fs::create_symlink(outside / "f.txt", other / "link");
  remotes->publish("d/f.txt", "d\n");
  ASSERT_TRUE(pull_remote(remotes->path(), std::nullopt));
  ASSERT_TRUE(fs::is_symlink(work / "link"));

  fs::remove(other / "link");
  const std::string published = remotes->publish("link", "now a file\n");
  ASSERT_TRUE(pull_remote(remotes->path(), std::nullopt));
  EXPECT_EQ(work.head_id(), published);
  EXPECT_FALSE(fs::is_symlink(work / "link"));
  EXPECT_EQ(work.read("link"), work.git({"show", "HEAD:link"}));
  EXPECT_EQ(work.git({"status", "--porcelain"}), "");
  EXPECT_EQ(outside.bytes(), untouched);

  // A file, then a folder, made a link, and the file changed upstream; each link is undone
  // after its case, so that the next refusal has only its own cause.
  const std::vector<std::pair<std::string, std::string>> cases = {{"a.txt", "a.txt"}, {"d", "d/f.txt"}};
  for (const auto& [link, file] : cases) {
    SCOPED_TRACE(link);
    fs::remove_all(work / link);
    fs::create_symlink(link == "d" ? outside.path() : outside / "f.txt", work / link);
    const std::string local = test::work_tree_view(work, outside.path());
    remotes->publish(file, "changed upstream\n");
    const Status pulled = pull_remote(remotes->path(), std::nullopt);
    ASSERT_FALSE(pulled);
    EXPECT_EQ(pulled.error().outermost(), "cannot pull over local changes");
    EXPECT_EQ(work.head_id(), published);
    EXPECT_EQ(test::work_tree_view(work, outside.path()), local);
    EXPECT_EQ(outside.bytes(), untouched);
    fs::remove(work / link);
    work.git({"checkout", "--", link});
  }
}

// ---------------------------------------------------------------------------------------------
// Push

TEST_P(Push, UpdatesTheServerBranchWithoutWritingUpstreamConfiguration) {
  remotes->work.write("a.txt", "one\npushed\n");
  const std::string pushed = remotes->work.commit_all("pushed");
  ASSERT_TRUE(push_remote(remotes->path(), std::nullopt));
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), pushed);
  EXPECT_EQ(Remotes::id_of(remotes->work, "refs/remotes/origin/main"), pushed);

  // A new branch reaches the server under its own name, and no upstream is recorded for it.
  remotes->work.git({"switch", "-q", "-c", "topic"});
  remotes->work.write("b.txt", "topic\n");
  const std::string topic = remotes->work.commit_all("topic");
  ASSERT_TRUE(push_remote(remotes->path(), "origin"));
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/topic"), topic);
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), pushed);
  const auto upstream = test::run({"git", "-C", remotes->path(), "config", "branch.topic.remote"});
  EXPECT_EQ(upstream.exit_code, 1);
}

// pre-push hears of the push once the server has said where its branches stand, before any
// data goes: its refusal leaves the server as it was.
TEST_P(Push, RefusingPrePushHookStopsThePushWithItsOutput) {
  const std::string before = Remotes::id_of(remotes->bare(), "refs/heads/main");
  const fs::path heard = remotes->work / ".git/pre-push-heard";
  remotes->work.write(".git/hooks/pre-push",
                      "#!/bin/sh\necho \"$1 $2\" > \"$GIT_DIR/pre-push-heard\"\ncat >> \"$GIT_DIR/pre-push-heard\"\n"
                      "echo checking\necho 'no pushes today' >&2\nexit 1\n");
  fs::permissions(remotes->work / ".git/hooks/pre-push", fs::perms::owner_all);
  remotes->work.write("a.txt", "one\npushed\n");
  const std::string local = remotes->work.commit_all("pushed");
  const std::string url = test::trimmed(remotes->work.git({"remote", "get-url", "origin"}));

  const Status pushed = push_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(chain(pushed), "git push origin main: pre-push hook failed: checking\nno pushes today: checking\nno pushes today\n");
  EXPECT_EQ(test::read_file(heard),
            "origin " + url + "\nrefs/heads/main " + local + " refs/heads/main " + before + "\n");
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), before);

  // Once the hook agrees, the same push goes through.
  remotes->work.write(".git/hooks/pre-push", "#!/bin/sh\nexit 0\n");
  ASSERT_TRUE(push_remote(remotes->path(), std::nullopt)) << chain(push_remote(remotes->path(), std::nullopt));
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), local);
}

TEST_P(Push, NonFastForwardSaysToPullFirst) {
  const std::string published = remotes->publish("a.txt", "one\ntheirs\n");
  remotes->work.write("b.txt", "two\nours\n");
  remotes->work.commit_all("ours");

  const Status pushed = push_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().outermost(), "git push origin main");
  EXPECT_EQ(pushed.error().git_code(), GIT_ENONFASTFORWARD);
  EXPECT_EQ(chain(pushed), "git push origin main: The remote has commits you don't have. Pull first.");
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), published);
}

TEST_P(Push, ServerRefusalOfAReferenceIsShownAsRejection) {
  const std::string before = Remotes::id_of(remotes->bare(), "refs/heads/main");
  refuse_updates_of_main();
  remotes->work.write("a.txt", "one\npushed\n");
  remotes->work.commit_all("pushed");

  const Status pushed = push_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pushed);
  if (GetParam() == Peer::Local) {
    EXPECT_THAT(chain(pushed),
                StartsWith("git push origin main: remote rejected refs/heads/main: "));
  } else {
    EXPECT_EQ(chain(pushed),
              "git push origin main: remote rejected refs/heads/main: pre-receive hook declined");
  }
  EXPECT_EQ(pushed.error().texts().size(), 2U);
  EXPECT_EQ(Remotes::id_of(remotes->bare(), "refs/heads/main"), before);
}

// A port where nothing listens, on every transport that reaches a server by address.
TEST(RemoteTexts, AClosedPortSaysConnectionRefused) {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  ::close(probe);  // bound and closed without listening: the port refuses connections

  for (const std::string& url : {"ssh://git@127.0.0.1:" + port + "/repo.git", "http://127.0.0.1:" + port + "/repo.git",
                                 "git://127.0.0.1:" + port + "/repo.git"}) {
    SCOPED_TRACE(url);
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"remote", "add", "origin", url});
    const auto fetched = fetch_remote(repo.path().string(), std::nullopt);
    ASSERT_FALSE(fetched);
    EXPECT_THAT(chain(fetched), StartsWith("git fetch origin: "));
    // Each transport says it its own way; every one ends with the reason.
    EXPECT_THAT(fetched.error().message(), EndsWith("Connection refused"));
  }
}

// git reads a relative path URL from the top of the working tree, wherever it is started.
TEST(RemoteTexts, ARelativeUrlIsReadFromTheWorkingTree) {
  Remotes remotes;
  const std::string published = remotes.publish("a.txt", "published\n");
  const fs::path relative = fs::relative(remotes.bare(), remotes.work.path());
  remotes.work.git({"remote", "set-url", "origin", relative.string()});
  ASSERT_FALSE(relative.is_absolute());
  ASSERT_NE(fs::current_path(), remotes.work.path());
  const auto fetched = fetch_remote(remotes.path(), std::nullopt);
  ASSERT_TRUE(fetched) << chain(fetched);
  EXPECT_EQ(Remotes::id_of(remotes.work, "refs/remotes/origin/main"), published);
  // The configuration keeps the URL as the user wrote it.
  EXPECT_EQ(test::trimmed(remotes.work.git({"remote", "get-url", "origin"})), relative.string());
}

TEST_F(PushRules, DetachedHeadFailsBeforeAnyNetworkAccess) {
  // A server that does not exist would fail the push differently if it were contacted.
  remotes->work.git({"remote", "set-url", "origin", missing_url()});
  remotes->work.git({"switch", "-q", "--detach"});
  EXPECT_EQ(chain(push_remote(remotes->path(), std::nullopt)),
            "not on a branch \u2014 cannot push");
}

TEST_F(PushRules, UnbornBranchHasNoHeadToPush) {
  remotes->work.git({"switch", "-q", "--orphan", "fresh"});
  const Status pushed = push_remote(remotes->path(), std::nullopt);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().outermost(), "no HEAD to push");
  EXPECT_EQ(pushed.error().git_code(), GIT_EUNBORNBRANCH);
}

}  // namespace
}  // namespace ordane::remote

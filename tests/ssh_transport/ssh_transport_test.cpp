// The SSH transport against a real OpenSSH server and a real ssh-agent, driven by libgit2 with
// the transport registered as the remote operations register it. Results are read back with
// the git CLI.
#include "ssh_transport/ssh_transport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "core/git.hpp"
#include "core/unique_fd.hpp"
#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "support/fixture.hpp"
#include "transport/context.hpp"
#include "transport/registration.hpp"

namespace ordane::ssh_transport {
namespace {

using namespace std::chrono_literals;

int test_http_factory(git_transport**, git_remote*, void*) {
  git_error_set_str(GIT_ERROR_NET, "no HTTP transport in this test");
  return GIT_ERROR;
}

struct Outcome {
  int code = 0;
  int klass = GIT_ERROR_NONE;
  std::string message;
  bool ok() const { return code == 0; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "code " << o.code << " class " << o.klass << ": " << o.message;
}

enum class Direction { Fetch, Push };

// One libgit2 network call on the remote "origin" of `local`, framed as the remote operations
// frame it: transports registered, the repository's configuration as the thread's context.
// With `limits`, the SSH transport is created through the remote's callbacks with them.
Outcome network_call(const std::filesystem::path& local, Direction direction,
                     const SshLimits* limits = nullptr) {
  git::ensure_initialized();
  const Status registered =
      transport::ensure_transports_registered({test_http_factory, ssh_transport_factory});
  EXPECT_TRUE(registered) << registered.error().chain();
  auto repository = git::open_repository(local.string());
  EXPECT_TRUE(repository);
  git_remote* raw_remote = nullptr;
  EXPECT_EQ(git_remote_lookup(&raw_remote, repository->get(), "origin"), 0);
  git::Remote remote(raw_remote);
  git_config* raw_config = nullptr;
  EXPECT_EQ(git_repository_config(&raw_config, repository->get()), 0);

  git_remote_callbacks callbacks = GIT_REMOTE_CALLBACKS_INIT;
  if (limits != nullptr) {
    callbacks.transport = ssh_transport_factory;
    callbacks.payload = const_cast<SshLimits*>(limits);
  }
  const int code = transport::with_repository_context(git::Config(raw_config), [&] {
    if (direction == Direction::Fetch) {
      git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
      options.callbacks = callbacks;
      return git_remote_fetch(remote.get(), nullptr, &options, nullptr);
    }
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    options.callbacks = callbacks;
    char refspec[] = "refs/heads/main:refs/heads/main";
    char* refspecs[] = {refspec};
    const git_strarray array{refspecs, 1};
    return git_remote_push(remote.get(), &array, &options);
  });
  Outcome outcome{code, GIT_ERROR_NONE, {}};
  if (code < 0 && git_error_last() != nullptr) {
    outcome.klass = git_error_last()->klass;
    outcome.message = git_error_last()->message;
  }
  return outcome;
}

// A work tree whose "origin" is `url`.
struct Local {
  explicit Local(const std::string& url) { repo.git({"remote", "add", "origin", url}); }
  std::string rev(const std::string& name) const {
    std::string id = repo.git({"rev-parse", name});
    return id.substr(0, id.find('\n'));
  }
  test::GitRepo repo;
};

std::string user() { return test::current_user_name(); }

TEST(SshTransport, FetchesAndPushesOverAnSshUrl) {
  test::SshPeer peer;
  Local local(peer.url());
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
  ASSERT_TRUE(fetched.ok()) << fetched << "\n" << peer.server().log();
  EXPECT_EQ(local.rev("origin/main"), peer.first_commit());

  local.repo.git({"reset", "-q", "--hard", "origin/main"});
  // Several megabytes of incompressible data outrun the server's channel window, so the
  // write has to wait for window adjustments.
  std::string noise(6 << 20, '\0');
  std::mt19937_64 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  local.repo.write("noise.bin", noise);
  local.repo.write("second.txt", "pushed over ssh\n");
  const std::string second = local.repo.commit_all("second");
  const Outcome pushed = network_call(local.repo.path(), Direction::Push);
  ASSERT_TRUE(pushed.ok()) << pushed;
  EXPECT_EQ(peer.bare().git({"rev-parse", "main"}), second + "\n");
  EXPECT_EQ(peer.bare().git({"fsck", "--no-progress"}), "");
}

TEST(SshTransport, SchemeVariantsAndScpFormWithConfiguredUser) {
  // The scp form has no port, so this server listens on port 22 of a loopback address of its
  // own and is listed in known_hosts under its plain name, hashed.
  if (geteuid() != 0) GTEST_SKIP() << "a server on port 22 needs root";
  test::SshdOptions server;
  server.address = test::unique_loopback_address();
  server.port = 22;
  test::SshPeerOptions options;
  options.server = server;
  test::SshPeer peer(options);
  test::hash_known_hosts();
  const std::string path = peer.bare().path().string();
  for (const std::string& url :
       {"git+ssh://" + user() + "@" + server.address + ":22" + path,
        peer.scp_url(), server.address + ":" + path}) {
    SCOPED_TRACE(url);
    Local local(url);
    local.repo.git({"config", "credential.username", user()});
    const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
    ASSERT_TRUE(fetched.ok()) << fetched << "\n" << peer.server().log();
    EXPECT_EQ(local.rev("origin/main"), peer.first_commit());
  }
}

TEST(SshTransport, TriesAgentKeysInOrderAndSignsRsaWithSha2) {
  // OpenSSH 9 refuses SHA-1 RSA signatures, so the RSA-only agent succeeds only with rsa-sha2.
  for (const auto& keys : std::vector<std::vector<const test::SshKeyPair*>>{
           {&test::user_rsa_key()}, {&test::stranger_key(), &test::user_ed25519_key()}}) {
    test::SshPeerOptions options;
    options.agent_keys = keys;
    test::SshPeer peer(options);
    Local local(peer.url());
    const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
    ASSERT_TRUE(fetched.ok()) << fetched << "\n" << peer.server().log();
    EXPECT_EQ(local.rev("origin/main"), peer.first_commit());
  }
}

TEST(SshTransport, ReachesARepositoryPathWithASingleQuote) {
  test::SshPeer peer;
  test::TempDir dir;
  const std::filesystem::path quoted = dir / "it's repo.git";
  test::git(dir.path(), {"clone", "-q", "--bare", peer.bare().path().string(), quoted.string()});
  Local local(user() + "@" + "[" + peer.server().host() + "]:" + quoted.string());
  // scp form means port 22; reach the test server through an URL instead, percent-encoded.
  local.repo.git({"remote", "set-url", "origin",
                  "ssh://" + user() + "@" + peer.server().host() + ":" +
                      std::to_string(peer.server().port()) + dir.path().string() +
                      "/it's%20repo.git"});
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
  ASSERT_TRUE(fetched.ok()) << fetched;
  EXPECT_EQ(local.rev("origin/main"), peer.first_commit());
}

TEST(SshTransport, RefusesMissingUnknownChangedAndRevokedHostKeys) {
  test::SshPeer peer;
  const std::string name = peer.server().known_hosts_name();
  const std::string host_key = peer.server().host_key().public_text();
  struct Case {
    const char* what;
    std::optional<std::string> known_hosts;  // no value: no file at all
    std::string message;
  };
  const std::vector<Case> cases{
      {"no known_hosts", std::nullopt,
       "SSH: cannot read ~/.ssh/known_hosts; trust the server explicitly first"},
      {"unknown host", "[other.example]:22 " + host_key + "\n",
       "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
      {"changed key", "# first\n" + name + " " + test::stranger_key().public_text() + "\n",
       "SSH: The server key changed at line 2"},
      {"revoked key", peer.server().known_hosts_line() + "@revoked elsewhere " + host_key + "\n",
       "SSH: SSH host key is explicitly revoked"},
  };
  Local local(peer.url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(test::known_hosts_path());
    if (c.known_hosts) test::write_known_hosts(*c.known_hosts);
    const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
    EXPECT_EQ(fetched.message, c.message);
    EXPECT_EQ(fetched.klass, GIT_ERROR_NONE);
  }
  // Refused before authentication: the server saw no login attempt.
  EXPECT_EQ(peer.server().log().find("Accepted publickey"), std::string::npos)
      << peer.server().log();
}

TEST(SshTransport, FailsClearlyWithoutAUsableAgentOrKey) {
  {
    test::SshPeer peer;
    Local local(peer.url());
    test::ScopedEnv no_agent("SSH_AUTH_SOCK", std::nullopt);
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch).message,
              "SSH: cannot connect to SSH agent");
    test::ScopedEnv dead_agent("SSH_AUTH_SOCK", "/nonexistent/agent.sock");
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch).message,
              "SSH: cannot connect to SSH agent");
  }
  for (const auto& keys :
       std::vector<std::vector<const test::SshKeyPair*>>{{&test::stranger_key()}, {}}) {
    test::SshPeerOptions options;
    options.agent_keys = keys;
    test::SshPeer peer(options);
    Local local(peer.url());
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch).message,
              "SSH: SSH agent has no accepted public-key identity");
  }
}

// The agent's confirmation program: it notes that it was asked, waits, then says yes and notes
// that too.
class Confirmation {
 public:
  explicit Confirmation(int delay_seconds) {
    test::write_file(program(), "#!/bin/sh\ntouch '" + (dir_ / "asked").string() + "'\nsleep " +
                                    std::to_string(delay_seconds) + "\ntouch '" +
                                    (dir_ / "confirmed").string() + "'\n");
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }
  std::filesystem::path program() const { return dir_ / "confirm"; }
  bool asked() const { return std::filesystem::exists(dir_ / "asked"); }
  bool confirmed() const { return std::filesystem::exists(dir_ / "confirmed"); }

 private:
  test::TempDir dir_{"ordane-confirm"};
};

// A Unix socket that never accepts a connection, standing in for an agent that hangs: clients
// connect into its backlog and wait for an answer. With a full backlog, connecting itself waits.
class SilentAgentSocket {
 public:
  enum class Backlog { Open, Full };
  explicit SilentAgentSocket(Backlog backlog) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path().string();
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener_.get(), raw, sizeof address) != 0 || listen(listener_.get(), 0) != 0) {
      throw std::runtime_error("cannot listen on " + name);
    }
    if (backlog == Backlog::Full) {
      filler_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(filler_.get(), raw, sizeof address) != 0) {
        throw std::runtime_error("cannot connect to " + name);
      }
    }
  }
  std::filesystem::path path() const { return dir_ / "agent.sock"; }

 private:
  test::TempDir dir_{"ordane-silent-agent"};
  UniqueFd listener_;
  UniqueFd filler_;
};

TEST(SshTransport, AgentConversationEndsAtTheConnectionLimit) {
  SshLimits limits;
  limits.connect = 3s;
  const std::string timed_out = "SSH: SSH connection or authentication timed out";
  // A key the agent signs with only after a confirmation that comes too late or never: the
  // fetch gives up at the limit, while the agent is still asking, without logging in.
  for (const int delay : {600, 10}) {
    SCOPED_TRACE("confirmation after " + std::to_string(delay) + " s");
    Confirmation confirmation(delay);
    test::SshPeerOptions options;
    options.agent_keys = {&test::user_ed25519_key()};
    options.agent_confirm_with = confirmation.program();
    test::SshPeer peer(options);
    Local local(peer.url());
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch, &limits).message, timed_out);
    EXPECT_TRUE(confirmation.asked());
    EXPECT_FALSE(confirmation.confirmed());
    EXPECT_EQ(peer.server().log().find("Accepted publickey"), std::string::npos)
        << peer.server().log();
  }
  // Agents that never answer the list of identities, or never take the connection.
  test::SshPeer peer;
  Local local(peer.url());
  for (const auto backlog : {SilentAgentSocket::Backlog::Open, SilentAgentSocket::Backlog::Full}) {
    SCOPED_TRACE(backlog == SilentAgentSocket::Backlog::Full ? "backlog full" : "no answer");
    SilentAgentSocket silent(backlog);
    test::ScopedEnv agent("SSH_AUTH_SOCK", silent.path().string());
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch, &limits).message, timed_out);
  }
}

TEST(SshTransport, PromptlyConfirmedAgentKeyLogsIn) {
  // RSA, so that the agent's rsa-sha2 signature is checked as well: OpenSSH refuses SHA-1.
  Confirmation confirmation(0);
  test::SshPeerOptions options;
  options.agent_keys = {&test::user_rsa_key()};
  options.agent_confirm_with = confirmation.program();
  test::SshPeer peer(options);
  Local local(peer.url());
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
  ASSERT_TRUE(fetched.ok()) << fetched << "\n" << peer.server().log();
  EXPECT_EQ(local.rev("origin/main"), peer.first_commit());
  EXPECT_TRUE(confirmation.confirmed());
}

TEST(SshTransport, RemoteCommandFailureReachesLibgit2) {
  test::SshPeer peer;
  Local local(peer.url() + "-missing");
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
  EXPECT_EQ(fetched.message, "remote Git command exited with status 128");
  EXPECT_EQ(fetched.klass, GIT_ERROR_NET);
}

TEST(SshTransport, RefusedConnectionPassesTheLibraryText) {
  const int port = test::free_tcp_port();
  Local local("ssh://" + user() + "@127.0.0.1:" + std::to_string(port) + "/r.git");
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch);
  EXPECT_TRUE(fetched.message.starts_with("SSH: ")) << fetched;
  EXPECT_NE(fetched.message.find("refused"), std::string::npos) << fetched;
}

TEST(SshTransport, SilentPeerTimesOutWithinTheLimit) {
  test::SilentListener silent;
  Local local("ssh://" + user() + "@127.0.0.1:" + std::to_string(silent.port()) + "/r.git");
  SshLimits limits;
  limits.connect = 700ms;
  const auto start = std::chrono::steady_clock::now();
  const Outcome fetched = network_call(local.repo.path(), Direction::Fetch, &limits);
  EXPECT_EQ(fetched.message, "SSH: SSH connection or authentication timed out");
  // Generous: only a hang would take this long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(SshTransport, FactoryRefusesCustomCommandsAndMissingContext) {
  const std::string refused = "custom SSH commands are unsupported by the built-in SSH transport";
  Local local("ssh://nobody@127.0.0.1:9/r.git");
  {
    test::ScopedEnv set("GIT_SSH_COMMAND", "");
    EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch).message, refused);
  }
  {
    test::ScopedEnv set("GIT_SSH", "/usr/bin/ssh");
    EXPECT_EQ(network_call(local.repo.path(), Direction::Push).message, refused);
  }
  local.repo.git({"config", "core.sshCommand", ""});
  EXPECT_EQ(network_call(local.repo.path(), Direction::Fetch).message, refused);

  git_transport* transport = nullptr;
  EXPECT_EQ(ssh_transport_factory(&transport, nullptr, nullptr), GIT_ERROR);
  EXPECT_STREQ(git_error_last()->message, "network operation has no repository context");
}

// The subtransport and its stream, driven directly.
TEST(SshSubtransport, HoldsOneSessionAtATimeAndClosesItCleanly) {
  test::SshPeer peer;
  SshLimits limits;
  limits.read = 1500ms;
  auto subtransport = make_ssh_subtransport(std::nullopt, limits);
  EXPECT_TRUE(subtransport->close()) << "close without a session";

  auto stream = subtransport->action(peer.url(), GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_TRUE(stream) << stream.error().chain();
  // One session at a time.
  auto second = subtransport->action(peer.url(), GIT_SERVICE_UPLOADPACK_LS);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chain(), "SSH session is already open");

  // The advertisement ends with a flush packet; then upload-pack waits for us, and so does
  // the read, until its limit. A busy machine may take longer than the short limit to start
  // upload-pack at all, and a timed-out read leaves the stream usable, so the advertisement
  // gets a few chances.
  std::string advertisement;
  char buffer[7];
  int patience = 40;
  while (!advertisement.ends_with("0000")) {
    auto n = (*stream)->read(buffer);
    if (!n && n.error().kind == transport::IoError::Kind::TimedOut && --patience > 0) continue;
    ASSERT_TRUE(n) << n.error().message;
    ASSERT_GT(*n, 0u);
    advertisement.append(buffer, *n);
  }
  EXPECT_NE(advertisement.find("refs/heads/main"), std::string::npos);
  auto stalled = (*stream)->read(buffer);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind, transport::IoError::Kind::TimedOut);
  EXPECT_EQ(stalled.error().message, "SSH read timed out");

  ASSERT_TRUE(subtransport->close());
  EXPECT_TRUE(subtransport->close()) << "closing twice";
  auto after_close = (*stream)->write(std::span<const char>("0000", 4));
  ASSERT_FALSE(after_close);
  EXPECT_EQ(after_close.error().kind, transport::IoError::Kind::BrokenPipe);
  EXPECT_EQ(after_close.error().message, "SSH session is closed");
  EXPECT_EQ((*stream)->read(buffer).value_or(99), 0u);
  // A new session may open once the old one is closed.
  auto reopened = subtransport->action(peer.url(), GIT_SERVICE_RECEIVEPACK_LS);
  EXPECT_TRUE(reopened) << reopened.error().chain();
}

}  // namespace
}  // namespace ordane::ssh_transport

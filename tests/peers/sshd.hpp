// A real OpenSSH server for the SSH transport tests, and the known_hosts file of the test's
// HOME.
//
// Sshd runs /usr/sbin/sshd from a temporary folder: its own ed25519 host key, public-key
// authentication only, for the current user, with the given keys authorized. SshPeer is the
// one-call fixture most tests want: a server, an agent holding the two user keys (ed25519 first,
// then RSA) exported through SSH_AUTH_SOCK, a known_hosts entry for the server, and a bare
// repository with one commit on main.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/peer_common.hpp"
#include "peers/ssh_agent.hpp"
#include "support/fixture.hpp"

namespace ordane::test {

struct SshdOptions {
  // The address to listen on and the port (0: a free port).
  std::string address = "127.0.0.1";
  int port = 0;
  std::vector<const SshKeyPair*> authorized{&user_ed25519_key(), &user_rsa_key()};
};

class Sshd {
 public:
  explicit Sshd(SshdOptions options = {});
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;
  ~Sshd();

  const std::string& host() const { return options_.address; }
  int port() const { return options_.port; }
  // The name known_hosts lists the server under: the host itself on port 22, else
  // "[host]:port".
  std::string known_hosts_name() const;
  const SshKeyPair& host_key() const { return host_key_; }
  // A known_hosts line trusting this server under its plain or bracketed name.
  std::string known_hosts_line() const;
  std::string log() const;

 private:
  SshdOptions options_;
  TempDir dir_{"ordane-sshd"};
  SshKeyPair host_key_;
  std::unique_ptr<ChildProcess> process_;
};

// The user the tests log in as (the current user).
std::string current_user_name();

// $HOME/.ssh/known_hosts, written whole, and the same file hashed in place with ssh-keygen -H.
std::filesystem::path known_hosts_path();
void write_known_hosts(std::string_view content);
void hash_known_hosts();

struct SshPeerOptions {
  SshdOptions server;
  // The agent's keys in order; the variable SSH_AUTH_SOCK names its socket while the peer
  // lives.
  std::vector<const SshKeyPair*> agent_keys{&user_ed25519_key(), &user_rsa_key()};
  // The agent's confirmation program, for keys that need a yes before each use (SshAgent).
  std::optional<std::filesystem::path> agent_confirm_with;
};

class SshPeer {
 public:
  explicit SshPeer(SshPeerOptions options = {});

  Sshd& server() { return *server_; }
  const SshAgent& agent() const { return *agent_; }
  const GitRepo& bare() const { return bare_; }
  const std::string& first_commit() const { return first_commit_; }
  // "ssh://user@host:port" + the bare repository's path.
  std::string url() const;
  // "user@host:" + the bare repository's path; the scp form has no port, so the server must
  // listen on port 22 (see unique_loopback_address).
  std::string scp_url() const;

 private:
  std::unique_ptr<Sshd> server_;
  std::unique_ptr<SshAgent> agent_;
  std::unique_ptr<ScopedEnv> agent_env_;
  GitRepo bare_{GitRepo::Kind::Bare};
  std::string first_commit_;
};

}  // namespace ordane::test

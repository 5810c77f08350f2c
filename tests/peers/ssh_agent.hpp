// SSH keys made with ssh-keygen and a real ssh-agent holding some of them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/peer_common.hpp"
#include "support/fixture.hpp"

namespace ordane::test {

struct SshKeyPair {
  std::filesystem::path private_key;
  std::filesystem::path public_key;
  std::string type;  // "ssh-ed25519", "ssh-rsa", …
  std::string blob;  // base64 public-key blob

  // "type blob" as authorized_keys and known_hosts write it.
  std::string public_text() const { return type + " " + blob; }
};

enum class KeyKind { Ed25519, Rsa };

// Generates a key pair without passphrase at dir/name.
SshKeyPair make_ssh_key(const std::filesystem::path& dir, const std::string& name, KeyKind kind);

// Keys shared by all tests of a process, generated on first use: two the test user logs in
// with, and one that no server authorizes.
const SshKeyPair& user_ed25519_key();
const SshKeyPair& user_rsa_key();
const SshKeyPair& stranger_key();

// A running ssh-agent on a socket in its own temporary folder, holding `keys` in this order.
// With `confirm_with`, the keys are added with ssh-add -c: before each signature the agent runs
// that program (as its SSH_ASKPASS) and signs only if it exits with status 0 and prints nothing
// or "yes". The program runs in the agent's process group and goes with it.
class SshAgent {
 public:
  explicit SshAgent(const std::vector<const SshKeyPair*>& keys,
                    const std::optional<std::filesystem::path>& confirm_with = std::nullopt);
  SshAgent(const SshAgent&) = delete;
  SshAgent& operator=(const SshAgent&) = delete;

  std::filesystem::path socket() const { return dir_ / "agent.sock"; }

 private:
  TempDir dir_{"ordane-agent"};
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace ordane::test

#include "peers/ssh_agent.hpp"

#include <stdexcept>
#include <thread>

namespace ordane::test {

SshKeyPair make_ssh_key(const std::filesystem::path& dir, const std::string& name, KeyKind kind) {
  SshKeyPair key;
  key.private_key = dir / name;
  key.public_key = dir / (name + ".pub");
  const std::vector<std::string> type_args =
      kind == KeyKind::Rsa ? std::vector<std::string>{"-t", "rsa", "-b", "2048"}
                           : std::vector<std::string>{"-t", "ed25519"};
  std::vector<std::string> argv{"ssh-keygen", "-q", "-N", "",
                                "-C",         name, "-f", key.private_key.string()};
  argv.insert(argv.begin() + 1, type_args.begin(), type_args.end());
  const CommandResult made = run(argv);
  if (made.exit_code != 0) throw std::runtime_error("ssh-keygen failed: " + made.err);
  const std::string line = read_file(key.public_key);
  const auto space = line.find(' ');
  const auto end = line.find_first_of(" \n", space + 1);
  key.type = line.substr(0, space);
  key.blob = line.substr(space + 1, end - space - 1);
  return key;
}

namespace {

struct SharedKeys {
  TempDir dir{"ordane-keys"};
  SshKeyPair ed25519 = make_ssh_key(dir.path(), "user_ed25519", KeyKind::Ed25519);
  SshKeyPair rsa = make_ssh_key(dir.path(), "user_rsa", KeyKind::Rsa);
  SshKeyPair stranger = make_ssh_key(dir.path(), "stranger_ed25519", KeyKind::Ed25519);
};

const SharedKeys& shared_keys() {
  static const SharedKeys keys;
  return keys;
}

}  // namespace

const SshKeyPair& user_ed25519_key() { return shared_keys().ed25519; }
const SshKeyPair& user_rsa_key() { return shared_keys().rsa; }
const SshKeyPair& stranger_key() { return shared_keys().stranger; }

SshAgent::SshAgent(const std::vector<const SshKeyPair*>& keys) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"ssh-agent", "-D", "-a", socket().string()}, dir_ / "agent.log");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(socket())) {
    if (std::chrono::steady_clock::now() > deadline || !process_->running()) {
      throw std::runtime_error("ssh-agent did not start: " + read_file(dir_ / "agent.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const SshKeyPair* key : keys) {
    RunOptions options;
    options.env["SSH_AUTH_SOCK"] = socket().string();
    const CommandResult added = run({"ssh-add", "-q", key->private_key.string()}, options);
    if (added.exit_code != 0) throw std::runtime_error("ssh-add failed: " + added.err);
  }
}

}  // namespace ordane::test

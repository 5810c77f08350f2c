/*
 * Creates SSH key pairs with ssh-keygen and runs ssh-agent as a ChildProcess on a socket in the
 * agent's own temporary folder, loading keys into it with ssh-add. make_ssh_key reads the public
 * key file back to fill in type and blob. The three shared keys live in one function-local static
 * created on first use, so every test in the process sees the same files. The SshAgent constructor
 * waits until the socket accepts connections before adding the keys in the order given.
 */
#include "peers/ssh_agent.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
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
  // Type options go straight after the program name, e.g. ssh-keygen -t ed25519 -q -N "" -C name
  // -f path. An empty -N means no passphrase.
  argv.insert(argv.begin() + 1, type_args.begin(), type_args.end());
  const CommandResult made = run(argv);
  if (made.exit_code != 0) throw std::runtime_error("ssh-keygen failed: " + made.err);
  // The .pub file is one line of type, blob and comment. type runs up to the first space and blob
  // up to the next space or line feed, so "ssh-ed25519 <blob> user_ed25519" gives the type
  // ssh-ed25519.
  const std::string line = read_file(key.public_key);
  const auto space = line.find(' ');
  const auto end = line.find_first_of(" \n", space + 1);
  key.type = line.substr(0, space);
  key.blob = line.substr(space + 1, end - space - 1);
  return key;
}

namespace {

bool accepting_unix(const std::filesystem::path& path) {
  sockaddr_un address{};
  const std::string name = path.string();
  // sun_path has a fixed size. A path that would not fit together with its terminating zero is
  // reported as not accepting.
  if (name.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool accepted =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return accepted;
}

struct SharedKeys {
  TempDir dir{"ordane-keys"};
  // Members are initialised in declaration order, so dir exists before any key is generated in it.
  SshKeyPair ed25519 = make_ssh_key(dir.path(), "user_ed25519", KeyKind::Ed25519);
  SshKeyPair rsa = make_ssh_key(dir.path(), "user_rsa", KeyKind::Rsa);
  SshKeyPair stranger = make_ssh_key(dir.path(), "stranger_ed25519", KeyKind::Ed25519);
};

const SharedKeys& shared_keys() {
  // Created on the first call. The keys and their folder then last until the process exits.
  static const SharedKeys keys;
  return keys;
}

}  // namespace

const SshKeyPair& user_ed25519_key() { return shared_keys().ed25519; }
const SshKeyPair& user_rsa_key() { return shared_keys().rsa; }
const SshKeyPair& stranger_key() { return shared_keys().stranger; }

SshAgent::SshAgent(const std::vector<const SshKeyPair*>& keys,
                   const std::optional<std::filesystem::path>& confirm_with) {
  std::map<std::string, std::string> env;
  if (confirm_with) {
    // "force": the agent asks the program even without a display.
    env = {{"SSH_ASKPASS", confirm_with->string()}, {"SSH_ASKPASS_REQUIRE", "force"}};
  }
  // -D keeps the agent in the foreground so that the ChildProcess pid is the agent itself; -a
  // binds it to the socket path.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"ssh-agent", "-D", "-a", socket().string()}, dir_ / "agent.log",
      env);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The socket file appears at bind(), a moment before the agent listens on it.
  while (!accepting_unix(socket())) {
    // Fails early if the agent exits, putting its log in the message.
    if (std::chrono::steady_clock::now() > deadline || !process_->running()) {
      throw std::runtime_error("ssh-agent did not start: " + read_file(dir_ / "agent.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const SshKeyPair* key : keys) {
    RunOptions options;
    // Each ssh-add reaches this agent through SSH_AUTH_SOCK.
    options.env["SSH_AUTH_SOCK"] = socket().string();
    std::vector<std::string> argv{"ssh-add", "-q", key->private_key.string()};
    // -c marks each key so that the agent asks for confirmation before using it.
    if (confirm_with) argv.insert(argv.begin() + 1, "-c");
    const CommandResult added = run(argv, options);
    if (added.exit_code != 0) throw std::runtime_error("ssh-add failed: " + added.err);
  }
}

}  // namespace ordane::test

/*
 * Starts a throwaway OpenSSH server for the tests and manages the test user's known_hosts file and
 * a ready-made SSH peer. Sshd's constructor prepares a host key and authorized_keys in its
 * temporary folder, then writes a config and starts sshd. When no port was given it retries on a
 * fresh free port, up to five times. known_hosts_name and known_hosts_line read the address and
 * port the server finally got. SshPeer starts a server, then an agent whose socket it exports,
 * writes known_hosts, and pushes one commit into its bare repository.
 */
#include "peers/sshd.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace ordane::test {

namespace {

// sshd refuses to start without its privilege-separation folder, which a container without
// the ssh service has never created.
void ensure_privilege_separation_dir() {
  // Errors are ignored, so a folder that already exists is fine; any other failure shows up later
  // as sshd not starting, with its log in the thrown message.
  std::error_code ignored;
  std::filesystem::create_directories("/run/sshd", ignored);
  // Mode rwxr-xr-x: the owner has full access, and group and others may read and enter.
  std::filesystem::permissions(
      "/run/sshd",
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
          std::filesystem::perms::others_exec,
      ignored);
}

}  // namespace

std::string current_user_name() {
  const passwd* entry = getpwuid(getuid());
  // Throws rather than returning an empty name, which would give URLs with no user.
  if (entry == nullptr) throw std::runtime_error("no passwd entry for the current user");
  return entry->pw_name;
}

Sshd::Sshd(SshdOptions options) : options_(std::move(options)) {
  ensure_privilege_separation_dir();
  // dir_ is built before the constructor body runs, so its path is already valid here.
  host_key_ = make_ssh_key(dir_.path(), "host_ed25519", KeyKind::Ed25519);
  std::string authorized;
  // Each key's public line ends with a newline; an empty list writes an empty file, which
  // authorizes no key.
  for (const SshKeyPair* key : options_.authorized) authorized += key->public_text() + "\n";
  write_file(dir_ / "authorized_keys", authorized);

  // Recorded before the loop, because the loop overwrites options_.port with each port it picks.
  const bool fixed_port = options_.port != 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A new port on each attempt, so a port that is taken between the pick and sshd's bind costs
    // only one attempt.
    if (!fixed_port) options_.port = free_tcp_port(options_.address);
    const std::vector<std::string> config{
        "Port " + std::to_string(options_.port),
        "ListenAddress " + options_.address,
        "HostKey " + host_key_.private_key.string(),
        "PidFile " + (dir_ / "sshd.pid").string(),
        "AuthorizedKeysFile " + (dir_ / "authorized_keys").string(),
        "StrictModes no",
        "UsePAM no",
        "PermitRootLogin prohibit-password",
        "PasswordAuthentication no",
        "KbdInteractiveAuthentication no",
        "PubkeyAuthentication yes",
        "UseDNS no",
        "MaxStartups 100",
        "LogLevel VERBOSE",
    };
    std::string text;
    for (const std::string& line : config) text += line + "\n";
    // Rewritten on every attempt, because the Port line changes.
    write_file(dir_ / "sshd_config", text);
    // -D keeps sshd from detaching, so the child is sshd itself; -e sends its log to standard
    // error.
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f",
                                                                (dir_ / "sshd_config").string()},
                                       dir_ / "sshd.log");
    // Both conditions are needed: the port could be accepting for another process while sshd has
    // already exited.
    if (wait_until_accepting(options_.address, options_.port, std::chrono::seconds(10)) &&
        process_->running()) {
      return;
    }
    process_.reset();
    // A fixed port would fail the same way again, so it gets a single attempt.
    if (fixed_port) break;
  }
  throw std::runtime_error("sshd did not start: " + log());
}

Sshd::~Sshd() = default;

std::string Sshd::known_hosts_name() const {
  if (options_.port == 22) return options_.address;
  return "[" + options_.address + "]:" + std::to_string(options_.port);
}

std::string Sshd::known_hosts_line() const {
  return known_hosts_name() + " " + host_key_.public_text() + "\n";
}

// Returns an empty string when the log cannot be read, so it can always be used inside an error
// message.
std::string Sshd::log() const {
  try {
    return read_file(dir_ / "sshd.log");
  } catch (const std::exception&) {
    return {};
  }
}

std::filesystem::path known_hosts_path() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) throw std::runtime_error("HOME is not set");
  return std::filesystem::path(home) / ".ssh" / "known_hosts";
}

void write_known_hosts(std::string_view content) { write_file(known_hosts_path(), content); }

void hash_known_hosts() {
  const CommandResult hashed = run({"ssh-keygen", "-H", "-f", known_hosts_path().string()});
  if (hashed.exit_code != 0) throw std::runtime_error("ssh-keygen -H failed: " + hashed.err);
  std::error_code ignored;
  // ssh-keygen -H keeps the unhashed original as known_hosts.old; removing it leaves only the
  // hashed file.
  std::filesystem::remove(known_hosts_path().string() + ".old", ignored);
}

SshPeer::SshPeer(SshPeerOptions options) {
  server_ = std::make_unique<Sshd>(options.server);
  // The agent is created after the server, and SSH_AUTH_SOCK is set from its socket.
  agent_ = std::make_unique<SshAgent>(options.agent_keys, options.agent_confirm_with);
  agent_env_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", agent_->socket().string());
  // Written only after the server exists, because the line needs the port it finally got.
  write_known_hosts(server_->known_hosts_line());
  GitRepo work;
  work.write("README", "hello over ssh\n");
  first_commit_ = work.commit_all("first");
  work.git({"push", "-q", bare_.path().string(), "main"});
}

std::string SshPeer::url() const {
  return "ssh://" + current_user_name() + "@" + server_->host() + ":" +
         std::to_string(server_->port()) + bare_.path().string();
}

std::string SshPeer::scp_url() const {
  // The scp form has no place for a port, so any other port is refused rather than silently
  // dropped.
  if (server_->port() != 22) throw std::logic_error("the scp form needs a server on port 22");
  return current_user_name() + "@" + server_->host() + ":" + bare_.path().string();
}

}  // namespace ordane::test

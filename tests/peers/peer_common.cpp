/*
 * Helpers for tests that talk to real servers: parsing loopback addresses, finding free ports,
 * waiting for a server to listen, picking distinct 127.x addresses, running a forked child in its
 * own group, guarding an environment variable, and a socket that listens but never accepts.
 * ChildProcess keeps pid_ and reaped_ so that running() and stop() reap the child only once. This
 * lets stop() be called again, as the destructor does.
 */
#include "peers/peer_common.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ordane::test {

namespace {

// Builds an IPv4 socket address with the port in network byte order. Throws if host is not a
// dotted IPv4 address.
sockaddr_in loopback(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + host);
  }
  return address;
}

}  // namespace

int free_tcp_port(const std::string& host) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // Binding to port 0 makes the kernel pick an unused port, which getsockname reads back. The
  // socket is closed straight away, so the port is only known to be free at that moment.
  sockaddr_in address = loopback(host, 0);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot find a free port on " + host);
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool wait_until_accepting(const std::string& host, int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const sockaddr_in address = loopback(host, port);
  // Each attempt uses a new socket and closes it again, with 20 ms between attempts.
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If no socket can be created, the wait ends early with false.
    if (fd < 0) return false;
    const bool accepted =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (accepted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string unique_loopback_address() {
  static std::atomic<unsigned> counter{0};
  static const unsigned kSeed = std::random_device{}();
  // Spread over 127.16.0.0/12 by process and call so that parallel test binaries differ.
  const unsigned n = (kSeed + static_cast<unsigned>(getpid()) * 131u + counter++ * 7919u) % 0xFFFFEu;
  return "127." + std::to_string(16 + (n >> 16) % 200) + "." + std::to_string((n >> 8) & 0xFF) +
         "." + std::to_string(1 + (n & 0xFF) % 254);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::filesystem::path& log_path,
                           const std::map<std::string, std::string>& extra_env) {
  // Copies the current environment without the variables that extra_env overrides, then appends
  // the overrides, so each name appears only once.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    if (!extra_env.contains(name)) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // The log is opened before fork with O_CLOEXEC, so programs started later do not inherit this
  // descriptor. The child's dup2 copies on descriptors 1 and 2 stay open across exec. Append mode
  // keeps writes from both streams at the end of the file.
  const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("cannot open " + log_path.string());
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(log, 1);
    dup2(log, 2);
    // execvpe looks argp[0] up in PATH but gives the program envp instead of the parent's
    // environment.
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // Both sides set the group, so it exists before any kill(-pid_) whichever process runs first.
  setpgid(pid_, pid_);
  close(log);
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  // Once the child is reaped its pid can be reused, so later calls return false without calling
  // waitpid again.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::stop() {
  // Does nothing once the child has been reaped, for example after running() saw it exit.
  if (pid_ <= 0 || reaped_) return;
  kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls running() every 10 ms for up to 3 seconds after SIGTERM.
  while (running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!reaped_) {
    kill(-pid_, SIGKILL);
    int status = 0;
    // Blocks until the killed child is reaped, retrying whenever a signal interrupts waitpid.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // Whatever the child started and left behind in its group (CGI programs) goes with it.
  kill(-pid_, SIGKILL);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // getenv's string is copied into previous_ before setenv or unsetenv can change it. A variable
  // that was not set leaves previous_ empty.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  // Restores the earlier state: a variable that was unset before is removed again.
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

SilentListener::SilentListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback("127.0.0.1", 0);
  socklen_t length = sizeof address;
  // Binds to port 0 and reads the port back, as free_tcp_port does, but keeps the socket listening
  // with a backlog of 16 and never calls accept.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace ordane::test

// What every real peer needs: loopback ports, waiting for a server to listen, a background
// child in a process group of its own, and a listener that accepts connections and never says
// a word (for time-out tests).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ordane::test {

// A TCP port on `host` (an IPv4 loopback address) that nothing listens on right now.
int free_tcp_port(const std::string& host = "127.0.0.1");

// True once something accepts TCP connections on host:port, false after `limit`.
bool wait_until_accepting(const std::string& host, int port, std::chrono::milliseconds limit);

// A loopback address other than 127.0.0.1, different on every call (127.x.y.z routes to the
// loopback interface on Linux). Lets a peer use a fixed port such as 22 without colliding
// with other tests running at the same time.
std::string unique_loopback_address();

// A child process running in the background, in its own process group, with standard output
// and error appended to `log_path`. Stopped (SIGTERM to the group, SIGKILL after a grace
// period, then SIGKILL to whatever is left in the group) when the object goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log_path,
               const std::map<std::string, std::string>& extra_env = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // True while the child has not exited.
  bool running();
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A listening socket on 127.0.0.1 that never accepts: the kernel completes every TCP handshake,
// and the client then waits for a greeting that never comes.
class SilentListener {
 public:
  SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets (or, with no value, removes) an environment variable for the lifetime of the object and
// puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace ordane::test

// Background servers for the HTTP transport tests: a child process in a process group of its
// own, stopped with everything it started when the object goes, and free loopback ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ordane::test::http {

class BackgroundProcess {
 public:
  // Starts argv[0] (looked up in PATH) with the extra environment `env`. The child's standard
  // output can be read line by line; its standard error goes to `stderr_path` when given.
  BackgroundProcess(const std::vector<std::string>& argv,
                    const std::map<std::string, std::string>& env = {},
                    const std::optional<std::string>& stderr_path = std::nullopt);
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  ~BackgroundProcess();

  // The next line of the child's standard output, without its line feed; nothing at the end of
  // the output or when `limit` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Sends SIGTERM to the group and waits for the child (SIGKILL after a grace period).
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

}  // namespace ordane::test::http

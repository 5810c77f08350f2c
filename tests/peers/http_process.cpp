/*
 * Runs a child process in its own process group. Its standard output goes to a pipe the parent
 * reads, its standard input comes from /dev/null, and its standard error is either appended to a
 * file or discarded. read_line buffers pipe data in pending_ and hands out whole lines under a
 * deadline. stop terminates the whole group and reaps the child, and the destructor calls stop
 * before closing the pipe.
 */
#include "peers/http_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ordane::test::http {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env,
                                     const std::optional<std::string>& stderr_path) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of programs started later. The dup2 copy the child makes
  // for standard output does not carry the flag, so it survives exec.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // argv is copied so that data() gives writable char pointers, and the pointer array is built
  // before fork so the child only has to use it.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Both parent and child call setpgid, so the group exists whichever of them runs first; stop
    // signals -pid_ and relies on that group.
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    const int err = stderr_path ? open(stderr_path->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)
                                : open("/dev/null", O_WRONLY);
    dup2(err, STDERR_FILENO);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execvp(argp[0], argp.data());
    // Exit code 127 reports a failed exec. _exit skips the atexit handlers and stream flushes the
    // child inherited from the parent.
    _exit(127);
  }
  setpgid(pid_, pid_);
  // Closing the write end in the parent lets read return 0 once the child and its descendants have
  // closed theirs.
  close(out[1]);
  stdout_fd_ = out[0];
}

BackgroundProcess::~BackgroundProcess() {
  stop();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::optional<std::string> BackgroundProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stdout_fd_ < 0) return std::nullopt;
    pollfd fd{stdout_fd_, POLLIN, 0};
    // On a time-out or a poll error the loop goes round again, and the deadline check above then
    // ends it.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
    // End of output or a read error returns nullopt, even if pending_ still holds a partial line
    // with no line feed.
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void BackgroundProcess::stop() {
  // Calls after the first do nothing, because pid_ is reset to -1 at the end.
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Children the server left behind (CGI programs) go with its group.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}


}  // namespace ordane::test::http

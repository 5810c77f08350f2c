// Child processes with bounded time and output. Sections: pipes and errors, the SIGPIPE guard,
// decoding an exit status, the child (start, feed standard input, collect output, time out and
// kill its group), running a command.
#include "framework/bounded_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/unique_fd.hpp"

namespace bounded_command {

namespace {

using ordane::UniqueFd;

using Clock = std::chrono::steady_clock;

// After the child ends, output still in flight from a grandchild that holds the pipe gets
// this long before the group is killed.
constexpr std::chrono::milliseconds kDrainGrace{100};

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = fds[0];
  write_end = fds[1];
  return true;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::unexpected<RunError> error(ErrorKind kind, std::string message) {
  return std::unexpected(RunError{kind, std::move(message)});
}

// Keeps SIGPIPE away from the process while this thread writes to a pipe whose reader may be
// gone: blocked for the thread, and a SIGPIPE raised meanwhile is taken off the thread's
// pending set before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard() {
    if (!was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  sigset_t pipe_set_;
  sigset_t old_mask_;
  bool was_pending_ = false;
};

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

// The child: a process group of its own, the pipes on 0 and 1, /dev/null on 2, default
// signal state, then exec. Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const char* program, char* const* argv, int stdin_fd, int stdout_fd,
                             int report_fd) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  setpgid(0, 0);
  // Descriptors the rest of the program left inheritable (sockets, files) are none of the
  // child's business; the kernel may be too old for this, which only loses the tidying.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (dup2(stdin_fd, 0) < 0 || dup2(stdout_fd, 1) < 0 || (null_fd >= 0 && dup2(null_fd, 2) < 0)) {
    const int e = errno;
    (void)!write(report_fd, &e, sizeof e);
    _exit(127);
  }
  execvp(program, argv);
  const int e = errno;
  (void)!write(report_fd, &e, sizeof e);
  _exit(127);
}

class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
    // pidfd lets poll wake up when the child ends; without it the loop ticks.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (!reaped_) {
      kill_group();
      reap();
    }
  }
  int pidfd() const { return pidfd_.get(); }

  // True once the child has ended; it stays a zombie (its pid, and so its process group id,
  // reserved) until reaped.
  bool ended() {
    siginfo_t info{};
    while (true) {
      const int rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
      if (rc == 0) return info.si_pid == pid_;
      if (errno != EINTR) return true;
    }
  }
  void kill_group() { kill(-pid_, SIGKILL); }
  int reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_;
  UniqueFd pidfd_;
  bool reaped_ = false;
};

}  // namespace

std::expected<Output, RunError> run(const std::string& program, std::span<const std::string> args,
                                    std::string_view stdin_bytes, std::size_t output_cap,
                                    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  if (program.empty()) return error(ErrorKind::NotFound, "no program given");

  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  UniqueFd stdin_read, stdin_write, stdout_read, stdout_write, report_read, report_write;
  if (!make_pipe(stdin_read, stdin_write) || !make_pipe(stdout_read, stdout_write) ||
      !make_pipe(report_read, report_write)) {
    return error(ErrorKind::StartFailed,
                 fmt::format("could not create pipes for {}: {}", program, std::strerror(errno)));
  }

  SigpipeGuard sigpipe_guard;
  const pid_t pid = fork();
  if (pid < 0) {
    return error(ErrorKind::StartFailed,
                 fmt::format("could not start {}: {}", program, std::strerror(errno)));
  }
  if (pid == 0) {
    exec_child(program.c_str(), argv.data(), stdin_read.get(), stdout_write.get(),
               report_write.get());
  }
  // Also set from this side, so the group exists before any kill can target it.
  setpgid(pid, pid);
  Child child(pid);
  stdin_read.reset();
  stdout_write.reset();
  report_write.reset();

  // The report pipe closes on a successful exec and carries errno otherwise.
  int exec_errno = 0;
  std::size_t got = 0;
  while (got < sizeof exec_errno) {
    const ssize_t n = read(report_read.get(), reinterpret_cast<char*>(&exec_errno) + got,
                           sizeof exec_errno - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  report_read.reset();
  if (got == sizeof exec_errno) {
    child.reap();
    if (exec_errno == ENOENT) {
      return error(ErrorKind::NotFound, fmt::format("program not found: {}", program));
    }
    return error(ErrorKind::StartFailed,
                 fmt::format("could not start {}: {}", program, std::strerror(exec_errno)));
  }

  set_nonblocking(stdout_read.get());
  set_nonblocking(stdin_write.get());
  if (stdin_bytes.empty()) stdin_write.reset();

  std::string output;
  std::size_t written = 0;
  bool child_ended = false;
  Clock::time_point drain_until{};
  std::vector<char> buffer(65536);

  const auto read_available = [&]() -> bool {  // false once the cap is exceeded
    while (stdout_read) {
      const ssize_t n = read(stdout_read.get(), buffer.data(), buffer.size());
      if (n > 0) {
        output.append(buffer.data(), static_cast<std::size_t>(n));
        if (output.size() > output_cap) return false;
        continue;
      }
      if (n == 0) {
        stdout_read.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        stdout_read.reset();
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    return true;
  };

  while (true) {
    if (!read_available()) {
      child.kill_group();
      child.reap();
      return error(ErrorKind::OutputLimit,
                   fmt::format("{} wrote more than {} bytes of output", program, output_cap));
    }
    if (!child_ended && child.ended()) {
      child_ended = true;
      stdin_write.reset();
      drain_until = std::min(deadline, Clock::now() + kDrainGrace);
    }
    if (child_ended && !stdout_read) break;

    const auto now = Clock::now();
    if (child_ended && now >= drain_until) {
      // A grandchild still holds the output pipe; the command itself is over.
      child.kill_group();
      break;
    }
    if (now >= deadline) {
      child.kill_group();
      child.reap();
      return error(ErrorKind::TimedOut,
                   fmt::format("{} did not finish within {} ms", program, limit.count()));
    }

    std::vector<pollfd> fds;
    if (stdout_read) fds.push_back({stdout_read.get(), POLLIN, 0});
    if (stdin_write) fds.push_back({stdin_write.get(), POLLOUT, 0});
    auto wait_until = child_ended ? drain_until : deadline;
    if (!child_ended) {
      if (child.pidfd() >= 0) {
        fds.push_back({child.pidfd(), POLLIN, 0});
      } else {
        wait_until = std::min(wait_until, now + std::chrono::milliseconds(20));
      }
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wait_until - now);
    const int rc = poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait.count(), 0)));
    if (rc < 0 && errno != EINTR) {
      child.kill_group();
      child.reap();
      return error(ErrorKind::StartFailed,
                   fmt::format("waiting for {} failed: {}", program, std::strerror(errno)));
    }
    if (stdin_write) {
      for (const pollfd& p : fds) {
        if (p.fd != stdin_write.get() || p.revents == 0) continue;
        const ssize_t n = write(stdin_write.get(), stdin_bytes.data() + written,
                                stdin_bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // EPIPE: the child closed its standard input or ended; it has what it wanted.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == stdin_bytes.size()) {
          stdin_write.reset();
        }
      }
    }
  }
  const int status = child.reap();
  return Output{decode_status(status), std::move(output)};
}

}  // namespace bounded_command

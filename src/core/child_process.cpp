// Starting children, running one to its end, and keeping one running for a protocol.
// Sections: the start (program, environment, fork and exec), run, conversation, helpers.
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <git2.h>

#include "core/unique_fd.hpp"

// The inherited environment that environment() copies, minus the request's overrides, into each
// child's envp.
extern char** environ;

namespace ordane::child {

namespace {

// ---- The start --------------------------------------------------------------------------------

int exit_status_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal maps to 128 plus the signal number, as shells report it: SIGKILL (9)
  // gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // Any status that is neither an exit nor a signal is reported as 255.
  return 255;
}

// Retries waitpid across signal interruptions so the child is reaped; any other waitpid failure
// gives 255 without a status.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  return exit_status_of(status);
}

std::string cannot_run(std::string_view program, int error) {
  return "cannot run " + std::string(program) + ": " + std::strerror(error);
}

// The inherited environment with the request's variables set or removed.
std::vector<std::string> environment(const Request& request) {
  std::vector<std::string> entries;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view entry(*at);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // A request entry replaces every inherited variable of the same name, whether it sets or
    // removes it; inherited entries keep their order and set values are appended after them.
    for (const auto& [set, value] : request.env) replaced = replaced || set == name;
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : request.env) {
    // An entry with no value only drops the inherited variable, which is how a variable is
    // removed.
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers point into `texts`, so those strings must outlive the list and must not change
// size; spawn keeps args and env alive across the fork for this.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// The child's ends of its three streams; -1 leaves ours in place.
struct ChildEnds {
  int input = -1;
  int output = -1;
  int error = -1;
};

// Forks and execs the request's program with `ends` as its standard streams. Everything the
// child needs is made before the fork: a forked child of a threaded program may only make
// async-signal-safe calls until it execs.
Result<pid_t> spawn(const Request& request, const ChildEnds& ends) {
  if (request.argv.empty()) return fail(std::string("no program to run"));
  // Resolving the program in the parent lets a missing one fail here with ENOENT instead of in the
  // child.
  const auto program = find_program(request.argv.front());
  if (!program) return fail(cannot_run(request.argv.front(), ENOENT));
  std::vector<std::string> args = request.argv;
  std::vector<std::string> env = environment(request);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  // The exec reports its failure (an errno) through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(cannot_run(request.argv.front(), errno));
  const UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return fail(cannot_run(request.argv.front(), errno));
  // In the child: a process group of its own lets kill_group end it with all its descendants, and
  // the signal mask and SIGPIPE are reset because exec keeps the parent's blocked mask and ignored
  // signals.
  if (pid == 0) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 clears close-on-exec on descriptors 0 to 2, so the child keeps them across exec while
    // the originals, opened with CLOEXEC, close; when streams are merged, 1 and 2 share one pipe.
    if (ends.input >= 0) ::dup2(ends.input, 0);
    if (ends.output >= 0) ::dup2(ends.output, 1);
    if (ends.error >= 0) ::dup2(ends.error, 2);
    int error = 0;
    // A chdir failure travels through the same pipe as an exec failure, so the parent reports it
    // as "cannot run" with the chdir errno.
    if (!request.cwd.empty() && ::chdir(request.cwd.c_str()) != 0) {
      error = errno;
    } else {
      ::execve(program->c_str(), argv.data(), envp.data());
      error = errno;
    }
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  // The parent's copy of the write end must close first, or the read below would never see end of
  // file after a successful exec.
  report_write.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  // A whole errno means exec never happened, so the child is reaped before the failure returns;
  // end of file means the exec succeeded.
  if (got == static_cast<ssize_t>(sizeof error)) {
    (void)wait_for(pid);
    return fail(cannot_run(request.argv.front(), error));
  }
  return pid;
}

// A socket pair for the child's standard input: ours, theirs.
bool input_socket(UniqueFd& ours, UniqueFd& theirs) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ours = pair[0];
  theirs = pair[1];
  // Only the child writes to its standard input's other direction: never, so it is shut.
  ::shutdown(ours.get(), SHUT_RD);
  return true;
}

bool output_pipe(UniqueFd& ours, UniqueFd& theirs) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return false;
  ours = pipe[0];
  theirs = pipe[1];
  return true;
}

// The negative pid targets the process group spawn created with setpgid(0, 0).
void kill_group(pid_t pid) { ::kill(-pid, SIGKILL); }

}  // namespace

// ---- Run --------------------------------------------------------------------------------------

Result<Finished> run(const Request& request, const std::atomic<bool>* stop) {
  UniqueFd input, child_input, output, child_output, error, child_error;
  const bool merged = request.streams == Request::Streams::Merged;
  if (!input_socket(input, child_input) || !output_pipe(output, child_output) ||
      (!merged && !output_pipe(error, child_error))) {
    return fail(cannot_run(request.argv.empty() ? "" : request.argv.front(), errno));
  }
  auto pid = spawn(request, {child_input.get(), child_output.get(), merged ? child_output.get() : child_error.get()});
  if (!pid) return fail(std::move(pid.error()));
  // Our copies of the child's ends must close, or the output pipes would never reach end of file
  // and the loop below would not end.
  child_input.reset();
  child_output.reset();
  child_error.reset();
  ::fcntl(input.get(), F_SETFL, O_NONBLOCK);

  Finished finished;
  std::size_t written = 0;
  // Empty input closes our end at once, so the child reads end of file immediately.
  if (request.input.empty()) input.reset();
  char buffer[65536];
  // Runs until both output streams reach end of file; input is polled only while open with bytes
  // left.
  while (output || error) {
    pollfd fds[3];
    nfds_t count = 0;
    auto watch = [&](const UniqueFd& fd, short events) {
      if (fd) fds[count++] = {fd.get(), events, 0};
    };
    watch(input, POLLOUT);
    watch(output, POLLIN);
    watch(error, POLLIN);
    // The 100 ms timeout bounds how long a stop request waits to be noticed while the child is
    // quiet.
    const int ready = ::poll(fds, count, 100);
    if (stop != nullptr && stop->load()) {
      kill_group(*pid);
      (void)wait_for(*pid);
      return fail(Error::of_kind(std::string(kStopped), GIT_ERROR_NONE, GIT_EUSER));
    }
    // A poll failure other than an interrupt leaves the loop, and the child is then waited for as
    // if it had finished.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input.get()) {
        // MSG_NOSIGNAL turns writing to a vanished child into EPIPE, and MSG_DONTWAIT keeps a full
        // socket from stalling the output reads.
        const ssize_t sent = ::send(input.get(), request.input.data() + written, request.input.size() - written,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        // A child that stops reading early (a hook that ignores its input) is its own business.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
          input.reset();
        } else if (sent > 0) {
          written += static_cast<std::size_t>(sent);
          if (written == request.input.size()) input.reset();
        }
        continue;
      }
      // Any ready descriptor that is not the input is one of the output streams, and which one
      // decides whether bytes go to out or err.
      UniqueFd& stream = fds[i].fd == output.get() ? output : error;
      std::string& into = &stream == &output ? finished.out : finished.err;
      const ssize_t got = ::read(stream.get(), buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of file, or any read error other than an interrupt or EAGAIN, closes the stream so it
      // is no longer polled.
      if (got <= 0) {
        stream.reset();
        continue;
      }
      into.append(buffer, static_cast<std::size_t>(got));
      // The cap applies to each stream on its own; the message gives it in MiB, 64 for the
      // default. argv.front() exists here because spawn fails on an empty argv.
      if (into.size() > request.output_cap) {
        kill_group(*pid);
        (void)wait_for(*pid);
        return fail(request.argv.front() + " wrote more output than " + std::to_string(request.output_cap >> 20) +
                    " MiB");
      }
    }
  }
  // Input still open, because the child ended before taking it all, is closed before the child is
  // reaped.
  input.reset();
  finished.exit_status = wait_for(*pid);
  return finished;
}

// ---- Conversation -----------------------------------------------------------------------------

Result<Conversation> Conversation::start(const Request& request) {
  UniqueFd input, child_input, output, child_output;
  if (!input_socket(input, child_input) || !output_pipe(output, child_output)) {
    return fail(cannot_run(request.argv.empty() ? "" : request.argv.front(), errno));
  }
  // Standard error is -1, so the child writes to ours.
  auto pid = spawn(request, {child_input.get(), child_output.get(), -1});
  if (!pid) return fail(std::move(pid.error()));
  // release hands the descriptors to the Conversation as plain ints, which finish or the
  // destructor close.
  return Conversation(*pid, input.release(), output.release());
}

// The moved-from object is left with -1 everywhere, so its destructor does nothing.
Conversation::Conversation(Conversation&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)) {}

// A conversation already finished or moved from has pid -1 and is left alone.
Conversation::~Conversation() {
  if (pid_ < 0) return;
  // A conversation given up midway: the child may be waiting for more input that never comes.
  kill_group(pid_);
  (void)finish();
}

// A blocking send with MSG_NOSIGNAL: a child that closed its input makes send fail with EPIPE, so
// write returns false without raising SIGPIPE.
bool Conversation::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Short reads repeat until `size` bytes arrive; end of output before then returns false, with the
// bytes read so far left in `into`.
bool Conversation::read(char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(output_, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Closing input first gives the child end of file, so a filter waiting for more can end before
// waitpid; a second call finds every handle at -1 and returns 255.
int Conversation::finish() {
  if (input_ >= 0) ::close(std::exchange(input_, -1));
  if (output_ >= 0) ::close(std::exchange(output_, -1));
  if (pid_ < 0) return 255;
  return wait_for(std::exchange(pid_, -1));
}

// ---- Helpers ----------------------------------------------------------------------------------

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A name with a slash is returned unchecked, and spawn's execve then reports if it cannot run.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  const char* path = std::getenv("PATH");
  // With PATH unset, a fixed default list of folders is searched.
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // An empty element of PATH, such as a leading ':' or "::", means the current folder.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(name);
    // Only execute permission is checked, and the first folder that grants it wins.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// Each quote becomes '\'' (close quoting, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace ordane::child

// Child processes that the repository operations start as git starts them: hooks, signers and
// content filters.
//
// A child runs in a process group of its own, in the folder and with the environment it is
// given (on top of ours). Its standard input is a socket, so that writing to a child that has
// gone away is an error (EPIPE) and never a signal for the whole program. Both output streams
// are captured, each up to a cap. A program that cannot be started is a failure with the
// reason ("cannot run .git/hooks/pre-commit: No such file or directory"), never a silent skip.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace ordane::child {

// What a child's output streams may hold before it is stopped as running away.
inline constexpr std::size_t kOutputCap = std::size_t{64} << 20;

struct Request {
  // argv[0] is a path, or a name looked up in PATH as execvp would.
  std::vector<std::string> argv;
  // Where the child runs; empty keeps ours.
  std::string cwd;
  // Variables set (or, with nothing, removed) over the inherited environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::string input;
  // Standard error joined to standard output, in the order the child wrote them: what a hook
  // prints, as a terminal would show it.
  enum class Streams : std::uint8_t { Separate, Merged } streams = Streams::Separate;
  std::size_t output_cap = kOutputCap;
};

struct Finished {
  // The exit code, or 128 + the signal number for a child a signal ended.
  int exit_status = 0;
  std::string out;
  std::string err;  // empty when the streams are merged
};

// The refusal of a child stopped on request, with the kind GIT_EUSER.
inline constexpr std::string_view kStopped = "stopped";

// Runs the child to its end. `stop`, once set, ends it early (the whole process group is
// killed) with a GIT_EUSER error.
Result<Finished> run(const Request& request, const std::atomic<bool>* stop = nullptr);

// A child kept running while the caller speaks a protocol with it over its standard input and
// output; standard error is passed through to ours, as git lets a filter's messages through.
class Conversation {
 public:
  static Result<Conversation> start(const Request& request);
  Conversation(Conversation&& other) noexcept;
  Conversation& operator=(Conversation&&) = delete;
  Conversation(const Conversation&) = delete;
  ~Conversation();

  // Writes all of `bytes`; false when the child no longer reads.
  bool write(std::string_view bytes);
  // Reads exactly `size` bytes into `into`; false at the end of the child's output.
  bool read(char* into, std::size_t size);
  // Closes the child's input, waits for it to end and returns its exit status.
  int finish();

 private:
  Conversation(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// Where `name` is found in PATH (or `name` itself when it holds a "/"); nothing when not there.
std::optional<std::string> find_program(std::string_view name);

// `text` single-quoted for the shell, as git quotes "%f".
std::string shell_quoted(std::string_view text);

}  // namespace ordane::child

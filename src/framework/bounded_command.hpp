// Runs a child process with a time limit and a cap on its output.
//
// The program is looked up in PATH the way execvp does; no shell is involved unless the
// caller runs one. The child gets the given bytes on standard input, its standard output is
// captured and its standard error is discarded. It runs in a process group of its own, and
// that whole group is killed when the time limit passes or the output grows past the cap, so
// neither a stalled child nor a grandchild that inherited the pipe can hold the caller past the
// limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace bounded_command {

struct Output {
  // The exit code, or 128 + the signal number for a child that a signal ended.
  int exit_status;
  std::string output;
};

enum class ErrorKind {
  NotFound,     // the program does not exist
  StartFailed,  // it exists but could not be started (or the pipes and process could not be made)
  TimedOut,
  OutputLimit,  // standard output grew past the cap
};

struct RunError {
  ErrorKind kind;
  std::string message;
};

// Runs `program` with `args` (not including the program name itself), writes `stdin_bytes` to
// its standard input (then closes it), and waits at most `limit` for it to end. Output up to
// and including `output_cap` bytes is accepted.
std::expected<Output, RunError> run(const std::string& program, std::span<const std::string> args,
                                    std::string_view stdin_bytes, std::size_t output_cap,
                                    std::chrono::milliseconds limit);

}  // namespace bounded_command

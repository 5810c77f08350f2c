// Git credential helpers: how a configured helper text is run, what it is asked and what its
// answer means.
//
// A helper text takes one of three forms. "!cmd" is a shell helper, run only through "sh". A
// text whose first word is an absolute path is a path helper and a text with any other first
// word a named helper ("store --file x" runs "git credential-store --file x"). Both of those are
// run through "sh -c" as Git does; on a system without "sh" they run directly, unless the
// command line uses shell syntax that only a shell could honour.
//
// Only the "get" action is ever used: Ordane asks for credentials and never tells a helper to
// store or erase any.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http_transport/failure.hpp"
#include "http_transport/limits.hpp"

namespace ordane::http_transport {

enum class HelperForm { Shell, Path, Named };

struct HelperInvocation {
  HelperForm form = HelperForm::Shell;
  // The command line "sh -c" runs, ending in " get".
  std::string shell_command;
  // The program and its arguments when no shell is used; empty for shell helpers.
  std::string program;
  std::vector<std::string> arguments;

  friend bool operator==(const HelperInvocation&, const HelperInvocation&) = default;
};

// Works out how `helper_text` (surrounding white space is ignored) is run.
Result<HelperInvocation> parse_helper(std::string_view helper_text);

// True when `command_line` uses syntax that only a shell can carry out: "$" or "`" outside
// single quotes, or one of & ( ) * ; < > ? [ ~ | outside all quotes.
bool needs_shell(std::string_view command_line);

// What a helper is asked for.
struct HelperQuery {
  std::string protocol;
  std::string host;  // with ":" and the port when the URL names a non-default one
  std::optional<std::string> path;
  std::optional<std::string> username;
};

// The helper's standard input: protocol, host, path and username lines, then an empty line.
// Fails with "invalid credential username" for a user name holding CR, LF or NUL.
Result<std::string> helper_input(const HelperQuery& query);

struct HelperAnswer {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

// The first "username=" and the first "password=" line of a helper's standard output. Fails
// with "Git credential helper returned invalid text" when the output is not UTF-8.
Result<HelperAnswer> parse_helper_output(std::string_view output);

struct Credentials {
  std::string username;
  std::string password;
};

// Runs `helpers` one after another until a user name and a password are both known, all of
// them within `deadline`. The user name of `query` (if any) is never replaced; a helper that
// exits with a non-zero status contributes nothing.
Result<Credentials> query_helpers(std::span<const std::string> helpers, HelperQuery query,
                                   std::chrono::steady_clock::time_point deadline,
                                   const Limits& limits);

}  // namespace ordane::http_transport

#include "http_transport/helper.hpp"

#include <algorithm>

#include "core/child_process.hpp"
#include "core/text.hpp"
#include "core/words.hpp"
#include "framework/bounded_command.hpp"
#include "http_transport/texts.hpp"

namespace ordane::http_transport {

namespace {

// The blanks that separate words for the shell. The executable of a Windows path is cut at the
// same characters, so that the shell command line and the direct program run the same thing.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "\\server\share", "//server/share", "C:\dir" or "C:/dir".
bool looks_like_windows_path(std::string_view text) {
  if (text.starts_with("\\\\") || text.starts_with("//")) return true;
  return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
         (text[2] == '/' || text[2] == '\\');
}

bool is_absolute_path(std::string_view word) {
  return looks_like_windows_path(word) || word.starts_with('/');
}

std::unexpected<Error> helper_failure(std::string_view message) { return net_failure(message); }

struct Words {
  std::vector<std::string> words;
  // The command line the shell runs for these words (before " get").
  std::string shell_text;
};

// A helper whose executable is written as a Windows path keeps its backslashes: it is cut out
// by hand rather than by the shell's rules, and re-quoted for the shell.
Result<std::optional<Words>> split_windows_executable(std::string_view text) {
  const bool quoted = text.starts_with('"') || text.starts_with('\'');
  const std::string_view rest = quoted ? text.substr(1) : text;
  if (!looks_like_windows_path(rest)) return std::optional<Words>{};

  std::string_view executable;
  std::string_view after;
  if (quoted) {
    const auto close = rest.find(text.front());
    if (close == std::string_view::npos) return helper_failure(texts::kUnterminatedQuote);
    executable = rest.substr(0, close);
    after = rest.substr(close + 1);
    if (!after.empty() && !is_space(after.front())) return helper_failure(texts::kQuoteBoundary);
  } else {
    const auto end = std::find_if(rest.begin(), rest.end(), is_space);
    executable = rest.substr(0, static_cast<std::size_t>(end - rest.begin()));
    after = rest.substr(executable.size());
  }
  if (executable.empty()) return helper_failure(texts::kInvalidExecutable);

  auto more = text::split_posix_words(after);
  if (!more) return helper_failure(texts::kInvalidQuoting);
  Words result;
  result.words.emplace_back(executable);
  result.words.insert(result.words.end(), std::make_move_iterator(more->begin()),
                      std::make_move_iterator(more->end()));
  result.shell_text = child::shell_quoted(executable) + std::string(after);
  return std::optional<Words>(std::move(result));
}

}  // namespace

Result<HelperInvocation> parse_helper(std::string_view helper_text) {
  const std::string_view text = text::trim(helper_text);
  if (text.starts_with('!')) {
    HelperInvocation shell;
    shell.form = HelperForm::Shell;
    shell.shell_command = std::string(text.substr(1)) + " get";
    return shell;
  }

  auto windows = split_windows_executable(text);
  if (!windows) return std::unexpected(std::move(windows.error()));
  Words split;
  if (*windows) {
    split = std::move(**windows);
  } else {
    auto words = text::split_posix_words(text);
    if (!words) return helper_failure(texts::kInvalidQuoting);
    split.words = std::move(*words);
    split.shell_text = std::string(text);
  }
  if (split.words.empty() || split.words.front().empty()) return helper_failure(texts::kEmptyHelper);

  HelperInvocation invocation;
  if (is_absolute_path(split.words.front())) {
    invocation.form = HelperForm::Path;
    invocation.shell_command = split.shell_text + " get";
    invocation.program = split.words.front();
    invocation.arguments.assign(split.words.begin() + 1, split.words.end());
  } else {
    invocation.form = HelperForm::Named;
    invocation.shell_command = "git credential-" + std::string(text) + " get";
    invocation.program = "git";
    invocation.arguments.push_back("credential-" + split.words.front());
    invocation.arguments.insert(invocation.arguments.end(), split.words.begin() + 1,
                                split.words.end());
  }
  invocation.arguments.push_back("get");

  // Without a shell the direct form runs instead of the command line, so both must name the
  // same program and arguments. A text that only a shell would read differently (a line
  // continuation in front of the first word, say) is refused rather than run two ways.
  std::vector<std::string> direct{invocation.program};
  direct.insert(direct.end(), invocation.arguments.begin(), invocation.arguments.end());
  if (text::split_posix_words(invocation.shell_command) != direct) {
    return helper_failure(texts::kInvalidExecutable);
  }
  return invocation;
}

bool needs_shell(std::string_view command_line) {
  enum class Quote { None, Single, Double } quote = Quote::None;
  constexpr std::string_view kSpecial = "&()*;<>?[~|";
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (quote == Quote::Single) {
      if (c == '\'') quote = Quote::None;
      continue;
    }
    if (c == '\\') {
      ++i;  // the escaped character has no special meaning
      continue;
    }
    if (c == '$' || c == '`') return true;
    if (quote == Quote::Double) {
      if (c == '"') quote = Quote::None;
      continue;
    }
    if (c == '\'') {
      quote = Quote::Single;
    } else if (c == '"') {
      quote = Quote::Double;
    } else if (kSpecial.find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

Result<std::string> helper_input(const HelperQuery& query) {
  std::string input = "protocol=" + query.protocol + "\nhost=" + query.host + "\n";
  if (query.path) input += "path=" + *query.path + "\n";
  if (query.username) {
    if (query.username->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return net_failure(texts::kInvalidCredentialUsername);
    }
    input += "username=" + *query.username + "\n";
  }
  input += "\n";
  return input;
}

Result<HelperAnswer> parse_helper_output(std::string_view output) {
  if (!text::is_utf8(output)) return net_failure(texts::kHelperInvalidOutput);
  HelperAnswer answer;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("username=")) {
      if (!answer.username) answer.username = std::string(line.substr(9));
    } else if (line.starts_with("password=")) {
      if (!answer.password) answer.password = std::string(line.substr(9));
    }
  }
  return answer;
}

namespace {

using Clock = std::chrono::steady_clock;

// Time left before `deadline` in whole milliseconds, rounded up so that a sliver of time is
// still time; zero once it has passed.
std::chrono::milliseconds time_left(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

// Runs one helper: through "sh -c" first, directly when there is no shell and the command line
// does not need one. Nothing means the helper exited with a non-zero status.
Result<std::optional<std::string>> run_helper(const HelperInvocation& invocation,
                                               const std::string& input,
                                               std::chrono::milliseconds limit,
                                               const Limits& limits) {
  const std::vector<std::string> shell_args{"-c", invocation.shell_command};
  auto ran = bounded_command::run("sh", shell_args, input, limits.helper_output_cap, limit);
  if (!ran && ran.error().kind == bounded_command::ErrorKind::NotFound &&
      invocation.form != HelperForm::Shell) {
    if (needs_shell(invocation.shell_command)) return net_failure(texts::kShellRequired);
    ran = bounded_command::run(invocation.program, invocation.arguments, input,
                               limits.helper_output_cap, limit);
  }
  if (!ran) return net_failure(texts::kHelperFailed);
  if (ran->exit_status != 0) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(ran->output));
}

}  // namespace

Result<Credentials> query_helpers(std::span<const std::string> helpers, HelperQuery query,
                                   Clock::time_point deadline, const Limits& limits) {
  std::optional<std::string> password;
  for (const std::string& helper : helpers) {
    auto input = helper_input(query);
    if (!input) return std::unexpected(std::move(input.error()));
    const auto limit = time_left(deadline);
    if (limit.count() <= 0) return net_failure(texts::kHelperTimedOut);
    auto invocation = parse_helper(helper);
    if (!invocation) return std::unexpected(std::move(invocation.error()));

    auto output = run_helper(*invocation, *input, limit, limits);
    if (!output) return std::unexpected(std::move(output.error()));
    if (!*output) continue;
    auto answer = parse_helper_output(**output);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!query.username && answer->username) query.username = std::move(answer->username);
    if (!password && answer->password) password = std::move(answer->password);
    if (query.username && password) return Credentials{*query.username, *password};
  }
  return net_failure(texts::kNoCredentials);
}

}  // namespace ordane::http_transport

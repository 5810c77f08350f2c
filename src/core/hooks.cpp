/*
 * Finds a named hook and runs it as a child process at the top of the work tree, with git's
 * variables set and its output merged into one stream. The hook is looked for in core.hooksPath,
 * or else in the hooks folder of the common folder. A per-thread pointer to the innermost
 * HookWatch is set and restored by WatchingHooks. Through it, run reports a hook's start and end
 * and hands the watch's stop flag to the child. A nonzero exit becomes a refusal headed "NAME hook
 * failed:" with the last non-blank output lines, and a start failure carries the child's reason.
 */
#include "core/hooks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "core/child_process.hpp"
#include "core/git.hpp"

namespace ordane {

namespace {

// Nested WatchingHooks form a stack through previous_, so they must be destroyed in the reverse
// order of their making, or this pointer is left dangling.
thread_local const HookWatch* current_watch = nullptr;

// How many lines of a failed hook's output its refusal shows.
constexpr std::size_t kShownLines = 5;

std::string without_slash(std::string path) {
  // A lone "/" is kept, so the root never becomes empty.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Where the hook runs: the top of the work tree, or the repository's folder without one.
std::string hook_folder_base(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  return without_slash(workdir != nullptr ? workdir : git_repository_path(repository));
}

std::optional<std::string> configured_hooks_path(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository) < 0) return std::nullopt;
  const git::Config config(raw);
  git::Buf value;
  if (git_config_get_path(&value, config.get(), "core.hooksPath") < 0) return std::nullopt;
  std::string path(value.view());
  if (path.empty()) return std::nullopt;
  // A relative path is taken from the work tree's top: "hooks" in work tree "/r/" gives
  // "/r/hooks".
  if (path.front() != '/') path = hook_folder_base(repository) + "/" + path;
  return path;
}

// The last few lines of `output` that say something.
std::string last_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  std::string shown;
  const std::size_t from = lines.size() > kShownLines ? lines.size() - kShownLines : 0;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!shown.empty()) shown += '\n';
    shown += lines[i];
  }
  return shown;
}

}  // namespace

WatchingHooks::WatchingHooks(HookWatch watch) : previous_(current_watch), watch_(std::move(watch)) {
  current_watch = &watch_;
}

WatchingHooks::~WatchingHooks() { current_watch = previous_; }

namespace hooks {

std::string running(std::string_view name) { return "Running " + std::string(name) + " hook\u2026"; }
std::string failed(std::string_view name) { return std::string(name) + " hook failed:"; }

std::optional<std::string> find(git_repository* repository, std::string_view name) {
  const std::string folder = configured_hooks_path(repository).value_or(
      without_slash(git_repository_commondir(repository)) + "/hooks");
  std::string path = folder + "/" + std::string(name);
  struct stat st{};
  // A missing path, a folder or a non-executable file all count as no hook, and run then succeeds
  // without running anything.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return path;
}

Status run(git_repository* repository, std::string_view name, const std::vector<std::string>& args,
           std::string input) {
  auto hook = find(repository, name);
  if (!hook) return {};
  child::Request request;
  request.argv.push_back(*hook);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.cwd = hook_folder_base(repository);
  const std::string git_dir = without_slash(git_repository_path(repository));
  request.env = {{"GIT_DIR", git_dir},
                 {"GIT_INDEX_FILE", git_dir + "/index"},
                 {"GIT_EDITOR", ":"},
                 {"GIT_WORK_TREE", std::nullopt},
                 {"GIT_PREFIX", std::nullopt}};
  request.input = std::move(input);
  request.streams = child::Request::Streams::Merged;

  // Read once, so the same watch gets both the start and the end status.
  const HookWatch* watch = current_watch;
  if (watch != nullptr && watch->on_status) watch->on_status(running(name));
  auto finished = child::run(request, watch != nullptr ? watch->stop : nullptr);
  // Cleared before the result is judged, so the status line ends even when the hook fails or
  // cannot start.
  if (watch != nullptr && watch->on_status) watch->on_status(std::nullopt);

  const std::string heading = failed(name);
  if (!finished) {
    std::string why = heading + " " + finished.error().outermost();
    return fail(std::move(finished.error()).with_context(std::move(why)));
  }
  if (finished->exit_status == 0) return {};
  std::string shown = last_lines(finished->out);
  // Output that is empty or only blank lines shows the exit status instead, such as "exit status
  // 1".
  if (shown.empty()) shown = "exit status " + std::to_string(finished->exit_status);
  // The untrimmed output goes beneath the heading in the error's chain.
  const std::string whole = finished->out.empty() ? shown : finished->out;
  return fail(Error::refusal(whole).with_context(heading + " " + shown));
}

}  // namespace hooks

}  // namespace ordane

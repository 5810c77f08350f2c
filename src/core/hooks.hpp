// Running a repository's hooks as git runs them.
//
// A hook is an executable file named after it in core.hooksPath (relative to the top of the
// work tree, "~/" for the home folder) or else in the hooks folder of the repository's common
// folder, so that linked working trees share their main one's hooks. A file that is not
// executable is no hook, as git skips it. The hook runs in the top of the work tree (the
// repository's folder when it has none) with GIT_DIR, GIT_INDEX_FILE and GIT_EDITOR=: set, its
// output captured.
//
// The thread that runs an operation may be watched (WatchingHooks): it is then told when a hook
// starts and ends, for its status line, and may stop a hook that takes too long.
#pragma once

#include <git2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace ordane {

// After this long a running hook may be stopped from the window.
inline constexpr std::chrono::minutes kHookPatience{10};

struct HookWatch {
  // "Running pre-commit hook…" when a hook starts, nothing when it has ended.
  std::function<void(std::optional<std::string>)> on_status;
  // Once set, stops the running hook; the operation then fails with "pre-commit hook failed:
  // stopped". It must outlive the watch.
  const std::atomic<bool>* stop = nullptr;
};

// Watches the hooks the current thread runs while it lives.
class [[nodiscard]] WatchingHooks {
 public:
  explicit WatchingHooks(HookWatch watch);
  WatchingHooks(const WatchingHooks&) = delete;
  WatchingHooks& operator=(const WatchingHooks&) = delete;
  ~WatchingHooks();

 private:
  const HookWatch* previous_;
  HookWatch watch_;
};

namespace hooks {

// The hook `name` of `repository`, when there is one.
std::optional<std::string> find(git_repository* repository, std::string_view name);

// Runs the hook `name`, when there is one, with `args` and `input` on its standard input.
// A hook that exits with anything but 0 refuses: "NAME hook failed:" and the last lines of its
// output, the whole output beneath in the error's chain. A hook that cannot be started fails
// with the reason.
Status run(git_repository* repository, std::string_view name, const std::vector<std::string>& args = {},
           std::string input = {});

// The texts of a hook's run.
std::string running(std::string_view name);
std::string failed(std::string_view name);

}  // namespace hooks

}  // namespace ordane

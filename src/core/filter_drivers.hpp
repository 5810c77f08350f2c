// Content filter drivers, as git runs them: a file whose `filter` attribute names NAME passes
// through filter.NAME.clean on its way into the repository and filter.NAME.smudge on its way
// out, each run through the shell in the top of the work tree with "%f" replaced by the quoted
// path, or through the long-running filter.NAME.process (pkt-line protocol, version 2, the
// capabilities clean and smudge) that Git LFS uses. A driver that fails lets the content pass
// unfiltered unless filter.NAME.required is set; then the operation fails.
//
// They are registered with libgit2 once, as a filter for the `filter` attribute, so every
// libgit2 path that filters (add, blob from the work tree, check-out, the diffs of the work
// tree) runs them.
#pragma once

#include <git2.h>

#include <string_view>

namespace ordane::git {

// Registers the driver filter with libgit2 (once; later calls do nothing).
void register_filter_drivers();

// Whether the configuration names any filter driver: only then can a file's content depend on
// one, and only then need the fast paths that bypass libgit2's filters look closer.
bool filter_drivers_configured(git_config* config);

// Whether a configured driver may apply to `path` of `repository`'s work tree.
bool filter_driver_applies(git_repository* repository, git_config* config, const char* path);

// While one lives, the long-running filter processes the current thread starts are kept
// running and used for every file, one process per driver, and ended when it goes. Without one,
// each file has a process of its own.
class [[nodiscard]] FilterProcesses {
 public:
  FilterProcesses();
  FilterProcesses(const FilterProcesses&) = delete;
  FilterProcesses& operator=(const FilterProcesses&) = delete;
  ~FilterProcesses();

 private:
  bool outermost_;
};

}  // namespace ordane::git

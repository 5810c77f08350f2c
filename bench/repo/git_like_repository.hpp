// A repository shaped like git's own, for the history benchmarks and screenshots: tens of
// thousands of commits on four long-lived lines (master, next, seen, maint) fed by thousands of
// short topic branches merged first into seen, then next, then master; a thousand annotated,
// signed-looking release tags; long commit messages from a few hundred authors; a few thousand
// files in folders; dozens of local and remote-tracking branches. Made once with git
// fast-import (from a stream written to a file, it is large) and cached under the build folder.
#pragma once

#include <filesystem>

namespace ordane::bench {

// The repository under `cache`, generated first when it is not there yet. `commits` is roughly
// how many commits it gets (a different count is a different repository).
std::filesystem::path git_like_repository(const std::filesystem::path& cache, int commits);

}  // namespace ordane::bench

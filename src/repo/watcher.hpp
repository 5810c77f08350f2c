// Watching a repository for changes made outside the window: an editor saving a file, git run
// in a terminal. The window asks, without waiting, what the changes seen since it last asked
// may have touched, and refreshes that (refresh.hpp).
//
// Changes that cannot change the snapshot are left out where that is cheap to know: the object
// database (every commit and fetch writes there, and the reference that follows says what
// matters), logs, lock files and files git ignores that are not tracked.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "repo/refresh.hpp"

namespace ordane::repo {

class RepositoryWatcher {
 public:
  virtual ~RepositoryWatcher() = default;
  // What the changes seen since the last call may have touched; empty when there were none.
  // An error means the watch no longer sees every change (a directory could not be watched,
  // events were lost for good) and should be given up.
  virtual Result<RefreshScope> take_changes() = 0;
  // A file descriptor that becomes readable when there are changes to take, so that a caller
  // can sleep until then instead of asking on a timer; -1 when the watcher has none.
  virtual int wake_handle() const { return -1; }
};

// Starts watching the repository with these folders, or says why it cannot (the watch limit
// is reached, the file system does not report changes).
using WatcherFactory = std::function<Result<std::unique_ptr<RepositoryWatcher>>(const RepositoryFolders&)>;

// The kernel's file change notification (inotify), one watch per directory.
Result<std::unique_ptr<RepositoryWatcher>> watch_with_inotify(const RepositoryFolders& folders);

// What a change to the file at `relative` inside the repository folder can have touched.
RefreshScope scope_of_repository_file(std::string_view relative);

}  // namespace ordane::repo

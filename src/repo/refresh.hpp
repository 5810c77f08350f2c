// Loading a repository again after a change, at the cost of what the change can have touched.
//
// load_snapshot is a refresh from nothing, so a refresh gives what a load of the same repository
// state gives by construction; it runs only the parts of the load that the change can have
// affected:
//   - an index or working-tree change: the change lists (one status scan) and the diffs of the
//     files whose inputs changed; every other file's diff is taken over from the last load;
//   - a reference change (HEAD, branches, tags, packed refs, the stash, remotes): history,
//     branches, tags, stashes and remotes.
// Relative commit dates are worked out again against `now` in every case, and the name, path,
// identity and HEAD label (a handful of small reads) always.
//
// Whether a diff can be taken over is decided from what the diff was made of, never from the
// caller's word alone: a staged diff by the object ids and modes on both sides, an unstaged one
// by the index entry and the file's status (size, times, inode, mode) read before the file was.
// A file whose times are not safely older than that read is always diffed again, so a write
// landing in the same clock tick as the read cannot hide behind equal times.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo {

// What may have changed since the last load.
struct RefreshScope {
  bool work_tree = false;   // the index or files of the working tree
  bool references = false;  // HEAD, branches, tags, packed refs, the stash, remotes
  bool everything = false;  // how files are read or compared may have changed: reuse nothing
  // With work_tree: when not empty, the only paths (raw bytes, as the index names them) whose
  // index entry or file can have changed; empty means any.
  std::vector<std::string> paths;

  static RefreshScope of_work_tree() { return {true, false, false, {}}; }
  static RefreshScope of_paths(std::vector<std::string> changed) { return {true, false, false, std::move(changed)}; }
  static RefreshScope of_references() { return {false, true, false, {}}; }
  static RefreshScope both() { return {true, true, false, {}}; }
  static RefreshScope full() { return {true, true, true, {}}; }

  bool empty() const { return !work_tree && !references && !everything; }
  RefreshScope& operator|=(const RefreshScope& other) {
    if (other.work_tree) {
      if (!work_tree) {
        paths = other.paths;
      } else if (paths.empty() || other.paths.empty()) {
        paths.clear();
      } else {
        paths.insert(paths.end(), other.paths.begin(), other.paths.end());
      }
    }
    work_tree = work_tree || other.work_tree;
    references = references || other.references;
    everything = everything || other.everything;
    return *this;
  }
  friend bool operator==(const RefreshScope&, const RefreshScope&) = default;
};

// What one load knew about the inputs of its diffs and of its reference part, kept beside the
// snapshot so that the next refresh can tell what is still current. An empty memo (the state
// after a plain load_snapshot) makes the next refresh a full one.
struct RefreshMemo {
  // The status of a working-tree file as it was just before its diff was read.
  struct FileStamp {
    std::int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;
    std::uint64_t size = 0, inode = 0, device = 0;
    std::uint32_t mode = 0;
    bool exists = false;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  // The inputs of one file's unstaged diff.
  struct WorkTreeInputs {
    std::string index_entry;  // id, mode and flags; empty when the path has no index entry
    FileStamp file;
    friend bool operator==(const WorkTreeInputs&, const WorkTreeInputs&) = default;
  };
  struct ReadTime {
    std::int64_t sec = 0, nsec = 0;
  };

  // What the refresh that made this memo read again, for measuring and testing.
  struct Work {
    bool work_tree = false;             // ran the status scan
    bool references = false;            // read history, branches, tags, stashes and remotes
    std::size_t unstaged_diffs = 0;     // paths whose unstaged diff was read again
    std::size_t staged_diffs = 0;       // paths whose staged diff was printed again
    bool whole_status = false;          // the status of every path, not only of the changed ones
  };

  bool valid = false;
  Work work;
  // HEAD's target and the commit it resolves to.
  std::string head;
  // The repository's configuration and attribute files as they were (how files are read and
  // compared depends on them).
  std::string settings_stamp;
  // Per path, the inputs of its unstaged diff and when they were read; only paths whose diff
  // may be taken over are here.
  std::map<std::string, std::pair<WorkTreeInputs, ReadTime>> unstaged;
  // Per path, the status, ids and modes of each of its staged deltas.
  std::map<std::string, std::string> staged;
  // Every path that differed between the index and the working tree.
  std::vector<std::string> worktree_paths;
};

// Loads the repository at or above `path` again, taking over from `previous` (the result of the
// last load or refresh, whose memo `memo` is) whatever `scope` and the memo show to be current;
// updates `memo` for the result. It fails as load_snapshot does, with the same kinds, when the
// repository cannot be opened any more (the memo is then emptied). The result equals
// load_snapshot(path, now) of the same state.
Result<LoadedSnapshot> refresh_snapshot(std::string_view path, const LoadedSnapshot& previous, RefreshMemo& memo,
                                        RefreshScope scope, std::int64_t now);

// The working tree (empty for a bare repository) and the repository folder of the repository at
// or above `path`, both without a trailing "/" and as the file system's bytes; it fails as load_snapshot does when there is
// none or it cannot be opened.
struct RepositoryFolders {
  std::string work_tree;
  std::string git_dir;
};
Result<RepositoryFolders> repository_folders(std::string_view path);

}  // namespace ordane::repo

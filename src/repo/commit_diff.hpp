// What any commit changed: its files with their status and counts, and the diff of one of them,
// as `git show -M` shows them. Plain functions that open a repository handle of their own, so
// that a worker thread can call them while the window draws; a small cache keeps recent answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repo/diff.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo {

// What a merge's changes are measured against. A commit with one parent or none has one answer
// for both.
enum class MergeView : std::uint8_t {
  // Against the first parent, as `git show --stat` lists a merge.
  FirstParent = 0,
  // Only the files that differ from every parent (`git diff-tree -c`): the ones the merge itself
  // decided. Their status and counts are against the first parent.
  Combined = 1,
};

struct CommitFileChange {
  // git's letter: 'A', 'M', 'D', 'R', or 'T' for a file that became a link or the reverse.
  char status = 'M';
  // Raw bytes as git stores them: the new path, the old one for a deletion.
  std::string path;
  // Raw bytes: the path before a rename.
  std::optional<std::string> old_path;
  std::uint32_t additions = 0;
  std::uint32_t deletions = 0;
  // File modes (0100644, 0100755, 0120000, 0160000), 0 for a side that does not exist.
  std::uint32_t old_mode = 0;
  std::uint32_t new_mode = 0;
  // Of a rename, in percent.
  std::uint16_t similarity = 0;
  // No line counts then: git's numstat shows "-".
  bool binary = false;

  // The row the lists show: path and old path as text, the kind of the status letter.
  ChangeEntry entry() const;

  friend bool operator==(const CommitFileChange&, const CommitFileChange&) = default;
};

struct CommitChanges {
  std::string id;  // 40 hexadecimal digits
  std::size_t parent_count = 0;
  MergeView view = MergeView::FirstParent;
  std::vector<CommitFileChange> files;  // in git's order (by path)
};

// The files commit `id` (40 hexadecimal digits) changed in the repository at or above `path`,
// renames found as `git show -M` finds them. Fails when the repository cannot be opened or `id`
// names no commit there.
Result<CommitChanges> read_commit_changes(std::string_view path, std::string_view id, MergeView view);

// The diff of the file `file_path` (raw bytes, the path of a CommitFileChange) in commit `id`,
// parsed (the highlighting key from its path). A rename carries its old path; a change of mode
// keeps its "old mode" and "new mode" header lines. Fails as read_commit_changes does, and when
// the commit did not change that file.
Result<FileDiff> read_commit_file_diff(std::string_view path, std::string_view id, MergeView view,
                                       std::string_view file_path);

// The same two readings through one repository handle kept open between them, for a worker
// that reads commit after commit (the handle keeps what libgit2 learnt of the packs and the
// attributes). Belongs to one thread at a time.
class CommitDiffReader {
 public:
  // Fails when there is no repository at or above `path`.
  static Result<CommitDiffReader> open(std::string_view path);

  Result<CommitChanges> changes(std::string_view id, MergeView view);
  Result<FileDiff> file_diff(std::string_view id, MergeView view, std::string_view file_path);

  CommitDiffReader(CommitDiffReader&&) noexcept;
  CommitDiffReader& operator=(CommitDiffReader&&) noexcept;
  ~CommitDiffReader();

 private:
  struct Handle;
  explicit CommitDiffReader(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// Recently read commit changes by (commit id, view), the most recent kept when it is full.
// Commits never change, so an entry stays right until the repository is another one (clear()).
// Safe to share between the window and a worker.
class CommitChangesCache {
 public:
  explicit CommitChangesCache(std::size_t capacity = 64) : capacity_(capacity) {}

  std::shared_ptr<const CommitChanges> find(std::string_view id, MergeView view) const;
  void insert(std::shared_ptr<const CommitChanges> changes);
  void clear();

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  // Least recently used first.
  mutable std::vector<std::shared_ptr<const CommitChanges>> entries_;
};

}  // namespace ordane::repo

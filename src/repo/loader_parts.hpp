// The steps of load_snapshot, for the refresh that runs only some of them again. No promise
// beyond the loader and the refresh.
#pragma once

#include <git2.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "repo/load_timing.hpp"
#include "repo/plain_patches.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo::detail {

// Adds the time since the last lap to a named phase, when someone is measuring.
class PhaseClock {
 public:
  explicit PhaseClock(PhaseTimes* times) : times_(times), last_(std::chrono::steady_clock::now()) {}
  void lap(const char* phase) {
    if (times_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    times_->emplace_back(phase, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  PhaseTimes* times_;
  std::chrono::steady_clock::time_point last_;
};

// Name, path, committer identity and the HEAD label.
void read_head_and_identity(git_repository* repo, RepositorySnapshot& snapshot);
void read_identity(git_repository* repo, RepositorySnapshot& snapshot);

// The operation git stopped in the middle of, from the repository's folder.
RepositoryState read_state(git_repository* repo);
// The conflict kind of every entry of the conflicted list, from the index's stages, and the
// three-way view of each file from the work tree.
void read_conflicts(git_repository* repo, git_index* index, LoadedSnapshot& out);

// Fills the change lists (counts 0), for exactly the paths `only` when it is given.
// Returns nothing when the status list cannot be made (the diffs are then skipped too), else
// every path that differs between the index and the working tree, as raw bytes. `all_paths`,
// when given, receives every path of every entry.
std::optional<std::vector<std::string>> read_status(git_repository* repo, RepositorySnapshot& snapshot,
                                                    std::vector<std::string>* all_paths = nullptr,
                                                    const std::vector<std::string>* only = nullptr);

// The path a delta is known by: its new path, else its old one.
std::string delta_path(const git_diff_delta& delta);

// A path list that matches exactly `paths` (no patterns), pointing into them and `storage`;
// both must outlive it.
git_strarray exact_paths(std::vector<char*>& storage, const std::vector<std::string>& paths);

// The options of every working-tree diff: untracked files with their content (without it
// libgit2 prints nothing at all for an untracked file), limited to exactly `paths`.
git_diff_options work_tree_diff_options(std::vector<char*>& storage, const std::vector<std::string>& paths);

// Prints `diff` as per-file patch texts and parses them into `diffs` under the given side.
// `plain`, made for the index the diff was made against, prints the patches of files nothing
// converts from their bytes.
void fold_diff(git_diff* diff, PlainPatches& plain, bool staged, DiffMap& diffs);

// The counts of each change entry, from the diffs: the staged diff counts for the first staged
// record of its path, the unstaged one for the first unstaged record, else the first untracked
// one; every other record counts 0.
void set_counts(RepositorySnapshot& snapshot, const DiffMap& diffs);

// History, branches, tags, stashes, remotes and the graph width; phase times when `times` is
// given.
void read_references(git_repository* repo, RepositorySnapshot& snapshot, std::int64_t now, PhaseTimes* times);

// read_references started on a thread of its own, through a repository handle of its own, so
// that the caller reads the working tree meanwhile: the two halves share no libgit2 object, and
// the whole takes about as long as the slower half. Without a thread to spare it runs at
// join_into; a handle that cannot be opened falls back to the caller's own.
class ReferencesAlongside {
 public:
  // `snapshot` gives the HEAD label the branches are read against; `times` is only written by
  // join_into.
  ReferencesAlongside(git_repository* repo, const RepositorySnapshot& snapshot, std::int64_t now, PhaseTimes* times);
  ReferencesAlongside(const ReferencesAlongside&) = delete;
  ReferencesAlongside& operator=(const ReferencesAlongside&) = delete;
  ~ReferencesAlongside();

  // Waits for the references and moves them into `snapshot`, their phase times after the
  // caller's.
  void join_into(RepositorySnapshot& snapshot);

 private:
  struct Read {
    bool opened = false;
    RepositorySnapshot part;
    PhaseTimes times;
  };
  git_repository* repo_;
  std::int64_t now_;
  PhaseTimes* times_;
  std::future<Read> reading_;
};

// Reference labels by the 40-digit id of the commit they decorate: HEAD first, then every
// reference in libgit2's order (an annotated tag under the commit it names).
using LabelMap = std::unordered_map<std::string, std::vector<RefLabel>>;
LabelMap read_labels(git_repository* repo);

// The history row of one commit, its relative date against `now`.
CommitEntry commit_entry(const git_oid& id, git_commit* commit, const LabelMap& labels, std::int64_t now);
// The rows of `ids` in order; a commit that cannot be looked up is left out.
std::vector<CommitEntry> commit_entries(git_repository* repo, std::span<const git_oid> ids, const LabelMap& labels,
                                       std::int64_t now);

// The relative date a commit of time `time` shows when loaded at `now`.
std::string commit_date_label(std::int64_t now, std::int64_t time);

}  // namespace ordane::repo::detail

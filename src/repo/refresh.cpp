// refresh_snapshot: the load again, running only the parts a change can have touched; and
// load_snapshot, which is a refresh from nothing, so that the two cannot drift apart.
//
// Sections: stamps (files, HEAD, settings), the working-tree part, the reference part, entry.
#include "repo/refresh.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/attributes.hpp"
#include "core/git.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "repo/load_timing.hpp"
#include "repo/loader_parts.hpp"

namespace ordane::repo {

namespace {

using FileStamp = RefreshMemo::FileStamp;
using ReadTime = RefreshMemo::ReadTime;
using WorkTreeInputs = RefreshMemo::WorkTreeInputs;

// ---- stamps --------------------------------------------------------------------------------

// The kernel stamps a file's times from the coarse clock, so a write that starts after this
// reading gets times at or after it.
ReadTime coarse_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return {now.tv_sec, now.tv_nsec};
}

FileStamp stamp_of(const std::string& full_path) {
  struct stat st {};
  if (lstat(full_path.c_str(), &st) != 0) return {};
  return FileStamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint32_t>(st.st_mode), true};
}

std::string stamp_text(const FileStamp& f) {
  if (!f.exists) return "-";
  return fmt::format("{}.{} {}.{} {} {} {} {:o}", f.mtime_sec, f.mtime_nsec, f.ctime_sec, f.ctime_nsec, f.size, f.inode,
                     f.device, f.mode);
}

// Whether a file that had stamp `file` when it was read at `read` can only have changed since
// with other times. Its times must be older than the read; on a file system that keeps whole
// seconds a later write can round down to the same second, so there they must be older by a
// safe margin. Anything but a plain file or a link (a directory, a submodule) is never taken
// over: what its diff shows is not in its own times.
bool settled(const FileStamp& file, ReadTime read) {
  if (!file.exists) return true;
  if (!S_ISREG(file.mode) && !S_ISLNK(file.mode)) return false;
  const bool whole_seconds = file.mtime_nsec == 0 && file.ctime_nsec == 0;
  auto before_read = [&](std::int64_t sec, std::int64_t nsec) {
    if (whole_seconds) return sec + 2 < read.sec;
    return sec < read.sec || (sec == read.sec && nsec < read.nsec);
  };
  return before_read(file.mtime_sec, file.mtime_nsec) && before_read(file.ctime_sec, file.ctime_nsec);
}

// HEAD's target and the commit it resolves to.
std::string head_signature(git_repository* repo) {
  std::string signature;
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, "HEAD") == 0) {
    const git::Reference head(raw);
    if (const char* target = git_reference_symbolic_target(head.get())) {
      signature = target;
    } else if (const git_oid* id = git_reference_target(head.get())) {
      signature = git::oid_hex(*id);
    }
  }
  git_oid resolved{};
  if (git_reference_name_to_id(&resolved, repo, "HEAD") == 0) signature += " " + git::oid_hex(resolved);
  return signature;
}

std::string index_entry_text(const git_index_entry* entry) {
  if (entry == nullptr) return {};
  return fmt::format("{} {:o} {} {}", git::oid_hex(entry->id), entry->mode, entry->flags, entry->flags_extended);
}

// What decides how files are read and compared besides their own content: the configuration
// (filters, line endings, diff settings), the repository's own attribute file and every
// .gitattributes the index or the change lists know, on both sides. When any of it differs from
// the last load's, no diff is taken over.
std::string settings_stamp(git_repository* repo, git_index* index, const std::string& workdir,
                           const std::vector<std::string>& worktree_paths) {
  const std::string git_dir = git_repository_path(repo);
  std::string stamp = "config " + stamp_text(stamp_of(git_dir + "config")) + "\n";
  stamp += "info/attributes " + stamp_text(stamp_of(git_dir + "info/attributes")) + "\n";
  git::Buf global;
  if (git_config_find_global(&global) == 0) stamp += "global " + stamp_text(stamp_of(std::string(global.view()))) + "\n";
  std::set<std::string> attribute_files;
  for (const std::string& path : worktree_paths) {
    if (git::is_attributes_path(path)) attribute_files.insert(path);
  }
  if (index != nullptr) {
    const std::size_t count = git_index_entrycount(index);
    for (std::size_t i = 0; i < count; ++i) {
      const git_index_entry* entry = git_index_get_byindex(index, i);
      if (entry != nullptr && git::is_attributes_path(entry->path)) {
        attribute_files.insert(entry->path);
        stamp += std::string(entry->path) + " " + index_entry_text(entry) + "\n";
      }
    }
  }
  for (const std::string& path : attribute_files) {
    stamp += path + " " + stamp_text(stamp_of(workdir + path)) + "\n";
  }
  return stamp;
}

// ---- the working-tree part -----------------------------------------------------------------

std::string delta_inputs(const git_diff_delta* delta) {
  return fmt::format("{} {} {:o} {} {:o} {}|", static_cast<int>(delta->status), git::oid_hex(delta->old_file.id),
                     delta->old_file.mode, git::oid_hex(delta->new_file.id), delta->new_file.mode, delta->flags);
}

void take_over(const LoadedSnapshot& previous, const std::string& key, bool staged, DiffMap& diffs) {
  if (auto found = previous.diffs.find(DiffKey{key, staged}); found != previous.diffs.end()) {
    diffs.insert_or_assign(found->first, found->second);
  }
}

// The readers both diffs share: the index they are made against, the printer of plain patches
// made for it, and the clock of the phases.
struct DiffReaders {
  git_index* index;
  detail::PlainPatches& plain;
  detail::PhaseClock& clock;
};

void refresh_unstaged(git_repository* repo, const DiffReaders& readers, const std::vector<std::string>& worktree_paths,
                      const LoadedSnapshot& previous, const RefreshMemo& memo, bool reuse, ReadTime read_time,
                      RefreshMemo& next, LoadedSnapshot& out) {
  git_index* index = readers.index;
  const char* workdir_raw = git_repository_workdir(repo);
  const std::string workdir = workdir_raw != nullptr ? workdir_raw : "";
  // A conflicted path's diff depends on its conflict stages as well: no diff is taken over then.
  const bool cacheable = index != nullptr && !git_index_has_conflicts(index) && workdir_raw != nullptr;

  std::vector<std::string> to_read;
  std::set<std::string_view> seen;
  for (const std::string& path : worktree_paths) {
    if (!seen.insert(path).second) continue;
    if (cacheable) {
      WorkTreeInputs inputs{index_entry_text(git_index_get_bypath(index, path.c_str(), 0)), stamp_of(workdir + path)};
      if (reuse) {
        if (auto found = memo.unstaged.find(path);
            found != memo.unstaged.end() && found->second.first == inputs && settled(inputs.file, found->second.second)) {
          take_over(previous, path, false, out.diffs);
          next.unstaged.insert(*found);
          continue;
        }
      }
      if (settled(inputs.file, read_time)) next.unstaged.emplace(path, std::pair(std::move(inputs), read_time));
    }
    to_read.push_back(path);
  }
  next.work.unstaged_diffs = to_read.size();
  if (to_read.empty()) return;

  std::vector<char*> storage;
  const git_diff_options options = detail::work_tree_diff_options(storage, to_read);
  git_diff* raw = nullptr;
  if (git_diff_index_to_workdir(&raw, repo, index, &options) < 0) {
    // A read whose unstaged diff fails has no unstaged diffs at all.
    std::erase_if(out.diffs, [](const auto& item) { return !item.first.staged; });
    next.unstaged.clear();
    return;
  }
  const git::Diff diff(raw);
  readers.clock.lap("unstaged diff");
  detail::fold_diff(diff.get(), readers.plain, false, out.diffs);
  readers.clock.lap("unstaged patch and parse");
}

// The staged diffs. `status_paths`, when given, are every path of a whole status scan, which
// compared HEAD with the index already: a superset of the paths that differ there, so the
// diff limited to them gives the same deltas without comparing the whole tree of HEAD again.
void refresh_staged(git_repository* repo, const DiffReaders& readers, const std::vector<std::string>* status_paths,
                    const LoadedSnapshot& previous, const RefreshMemo& memo, bool reuse, RefreshMemo& next,
                    LoadedSnapshot& out) {
  // An empty path list would mean every path.
  if (status_paths != nullptr && status_paths->empty()) return;
  git_index* index = readers.index;
  git::Tree head_tree;
  git_object* peeled = nullptr;
  if (git_revparse_single(&peeled, repo, "HEAD^{tree}") == 0) head_tree.reset(reinterpret_cast<git_tree*>(peeled));
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = git::kDiffContextLines;
  std::vector<char*> storage;
  if (status_paths != nullptr) {
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = detail::exact_paths(storage, *status_paths);
  }
  git_diff* raw = nullptr;
  if (git_diff_tree_to_index(&raw, repo, head_tree.get(), index, &options) < 0) return;
  const git::Diff whole(raw);
  readers.clock.lap("staged diff");

  // Comparing the tree with the index reads no file content; only the deltas whose ids or modes
  // changed are printed again.
  struct PathDeltas {
    std::string inputs;
    std::vector<std::string> raw_paths;
  };
  std::map<std::string, PathDeltas> by_key;
  const std::size_t count = git_diff_num_deltas(whole.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(whole.get(), i);
    if (delta->new_file.path == nullptr && delta->old_file.path == nullptr) continue;
    PathDeltas& deltas = by_key[detail::delta_path(*delta)];
    deltas.inputs += delta_inputs(delta);
    for (const char* side : {delta->old_file.path, delta->new_file.path}) {
      if (side != nullptr) deltas.raw_paths.emplace_back(side);
    }
  }

  std::vector<std::string> to_print;
  bool took_over = false;
  for (auto& [key, deltas] : by_key) {
    if (reuse) {
      if (auto found = memo.staged.find(key); found != memo.staged.end() && found->second == deltas.inputs) {
        take_over(previous, key, true, out.diffs);
        next.staged.insert(*found);
        took_over = true;
        continue;
      }
    }
    next.staged.emplace(key, deltas.inputs);
    ++next.work.staged_diffs;
    to_print.insert(to_print.end(), deltas.raw_paths.begin(), deltas.raw_paths.end());
  }
  if (to_print.empty()) return;
  if (!took_over) {
    detail::fold_diff(whole.get(), readers.plain, true, out.diffs);
    readers.clock.lap("staged patch and parse");
    return;
  }
  options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.pathspec = detail::exact_paths(storage, to_print);
  git_diff* part_raw = nullptr;
  if (git_diff_tree_to_index(&part_raw, repo, head_tree.get(), index, &options) < 0) {
    std::erase_if(out.diffs, [](const auto& item) { return item.first.staged; });
    next.staged.clear();
    return;
  }
  const git::Diff part(part_raw);
  detail::fold_diff(part.get(), readers.plain, true, out.diffs);
  readers.clock.lap("staged patch and parse");
}

void refresh_work_tree(git_repository* repo, const LoadedSnapshot& previous, const RefreshMemo& memo, bool reuse,
                       detail::PhaseClock& clock, RefreshMemo& next, LoadedSnapshot& out) {
  // Taken before anything is read, so every file read below is read after it.
  const ReadTime read_time = coarse_now();
  next.work.whole_status = true;
  std::vector<std::string> status_paths;
  auto worktree_paths = detail::read_status(repo, out.snapshot, &status_paths);
  if (!worktree_paths) return;
  clock.lap("status");
  next.worktree_paths = *worktree_paths;

  // Without the index both diffs would fail: there are none.
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo) < 0) return;
  const git::Index index(index_raw);
  detail::read_conflicts(repo, index.get(), out);
  const char* workdir = git_repository_workdir(repo);
  next.settings_stamp = settings_stamp(repo, index.get(), workdir != nullptr ? workdir : "", *worktree_paths);
  reuse = reuse && next.settings_stamp == memo.settings_stamp;

  detail::PlainPatches plain(index.get());
  const DiffReaders readers{index.get(), plain, clock};
  refresh_unstaged(repo, readers, *worktree_paths, previous, memo, reuse, read_time, next, out);
  refresh_staged(repo, readers, &status_paths, previous, memo, reuse, next, out);
  detail::set_counts(out.snapshot, out.diffs);
}

void take_over_work_tree(const LoadedSnapshot& previous, const RefreshMemo& memo, RefreshMemo& next,
                         LoadedSnapshot& out) {
  out.snapshot.staged = previous.snapshot.staged;
  out.snapshot.unstaged = previous.snapshot.unstaged;
  out.snapshot.untracked = previous.snapshot.untracked;
  out.snapshot.conflicted = previous.snapshot.conflicted;
  out.diffs = previous.diffs;
  out.snapshot.conflict_views = previous.snapshot.conflict_views;
  next.settings_stamp = memo.settings_stamp;
  next.unstaged = memo.unstaged;
  next.staged = memo.staged;
  next.worktree_paths = memo.worktree_paths;
}

// When only `paths` can have changed, their status alone is asked for and put in the places the
// whole status would give them. That holds only where no other entry's status depends on them:
// renames pair a deleted path with an added one, so no deleted, renamed or conflicted entry may
// be on either side; and the lists must be in the byte order of their paths, which is libgit2's
// order when paths compare case-sensitively. Returns false, having changed nothing, when it
// cannot be sure.
bool refresh_paths(git_repository* repo, const LoadedSnapshot& previous, const RefreshMemo& memo,
                   const std::vector<std::string>& paths, detail::PhaseClock& clock, RefreshMemo& next,
                   LoadedSnapshot& out) {
  const RepositorySnapshot& before = previous.snapshot;
  auto simple = [](const std::vector<ChangeEntry>& list) {
    for (const ChangeEntry& entry : list) {
      if (entry.kind == ChangeKind::Deleted || entry.kind == ChangeKind::Renamed ||
          entry.kind == ChangeKind::Conflicted) {
        return false;
      }
    }
    return std::ranges::is_sorted(list, {}, &ChangeEntry::path);
  };
  if (!simple(before.staged) || !simple(before.unstaged) || !simple(before.untracked) || !before.conflicted.empty()) {
    return false;
  }
  const char* workdir_raw = git_repository_workdir(repo);
  if (workdir_raw == nullptr) return false;
  const std::string workdir = workdir_raw;
  std::set<std::string> changed;
  for (const std::string& path : paths) {
    if (git::is_attributes_path(path)) return false;
    if (S_ISDIR(stamp_of(workdir + path).mode)) return false;
    changed.insert(path);
  }
  const std::vector<std::string> only(changed.begin(), changed.end());

  const ReadTime read_time = coarse_now();
  RepositorySnapshot part;
  auto part_worktree = detail::read_status(repo, part, nullptr, &only);
  if (!part_worktree || !simple(part.staged) || !simple(part.unstaged) || !simple(part.untracked) ||
      !part.conflicted.empty()) {
    return false;
  }

  git::Index index;
  git_index* index_raw = nullptr;
  if (git_repository_index(&index_raw, repo) < 0) return false;
  index.reset(index_raw);
  if (git_index_has_conflicts(index.get())) return false;

  auto splice = [&changed](const std::vector<ChangeEntry>& kept, const std::vector<ChangeEntry>& fresh) {
    std::vector<ChangeEntry> list;
    list.reserve(kept.size() + fresh.size());
    for (const ChangeEntry& entry : kept) {
      if (!changed.contains(entry.path)) list.push_back(entry);
    }
    const auto middle = list.insert(list.end(), fresh.begin(), fresh.end());
    std::ranges::inplace_merge(list.begin(), middle, list.end(), {}, &ChangeEntry::path);
    return list;
  };
  out.snapshot.staged = splice(before.staged, part.staged);
  out.snapshot.unstaged = splice(before.unstaged, part.unstaged);
  out.snapshot.untracked = splice(before.untracked, part.untracked);

  for (const std::string& path : memo.worktree_paths) {
    if (!changed.contains(path)) next.worktree_paths.push_back(path);
  }
  const std::set<std::string> now_changed(part_worktree->begin(), part_worktree->end());
  std::vector<std::string> to_read;
  for (const std::string& path : now_changed) {
    if (changed.contains(path)) to_read.push_back(path);
  }
  next.worktree_paths.insert(next.worktree_paths.end(), to_read.begin(), to_read.end());

  // Every other path's unstaged diff stands as it was.
  for (const auto& [key, file] : previous.diffs) {
    if (!key.staged && !changed.contains(key.path)) out.diffs.emplace(key, file);
  }
  for (const auto& [path, inputs] : memo.unstaged) {
    if (!changed.contains(path)) next.unstaged.emplace(path, inputs);
  }
  next.settings_stamp = memo.settings_stamp;
  detail::PlainPatches plain(index.get());
  const DiffReaders readers{index.get(), plain, clock};
  refresh_unstaged(repo, readers, to_read, previous, memo, false, read_time, next, out);
  refresh_staged(repo, readers, nullptr, previous, memo, true, next, out);
  detail::set_counts(out.snapshot, out.diffs);
  return true;
}

// ---- the reference part --------------------------------------------------------------------

void take_over_references(const RepositorySnapshot& previous, std::int64_t now, RepositorySnapshot& out) {
  out.commits = previous.commits;
  for (CommitEntry& commit : out.commits) commit.date_label = detail::commit_date_label(now, commit.time);
  out.branches = previous.branches;
  out.tags = previous.tags;
  out.stashes = previous.stashes;
  out.remotes = previous.remotes;
  out.graph_width = previous.graph_width;
}

}  // namespace

// ---- entry ---------------------------------------------------------------------------------

namespace {

Result<LoadedSnapshot> refresh_timed(std::string_view path, const LoadedSnapshot& previous, RefreshMemo& memo,
                                     RefreshScope scope, std::int64_t now, detail::PhaseTimes* times) {
  detail::PhaseClock clock(times);
  auto opened = git::open_repository(path);
  if (!opened) {
    memo = RefreshMemo{};
    return fail(std::move(opened.error()));
  }
  git_repository* repo = opened->get();
  // A HEAD that names a commit that cannot be read is a damaged repository, not an empty one:
  // read as one, every file would show as a staged addition.
  if (auto head = git::head_commit(repo); !head) {
    memo = RefreshMemo{};
    return fail(std::move(head.error()));
  }

  RefreshMemo next;
  next.valid = true;
  next.head = head_signature(repo);
  const bool reuse = memo.valid && !scope.everything;
  // HEAD moving changes the staged side and the history whatever the caller was told.
  const bool head_moved = next.head != memo.head;
  const bool work_tree = !reuse || scope.work_tree || head_moved;
  const bool references = !reuse || scope.references || head_moved;

  LoadedSnapshot out;
  detail::read_head_and_identity(repo, out.snapshot);
  out.snapshot.history_scope = previous.snapshot.history_scope;
  clock.lap("open");
  std::optional<detail::ReferencesAlongside> read_references;
  if (references) read_references.emplace(repo, out.snapshot, now, times);
  next.work = {work_tree, references, 0, 0, false};
  if (work_tree && reuse && !head_moved && !scope.paths.empty() &&
      refresh_paths(repo, previous, memo, scope.paths, clock, next, out)) {
    // done: only the changed paths were asked about
  } else if (work_tree) {
    refresh_work_tree(repo, previous, memo, reuse, clock, next, out);
  } else {
    take_over_work_tree(previous, memo, next, out);
  }
  if (read_references) {
    read_references->join_into(out.snapshot);
  } else {
    take_over_references(previous.snapshot, now, out.snapshot);
  }
  memo = std::move(next);
  return out;
}

}  // namespace

Result<LoadedSnapshot> refresh_snapshot(std::string_view path, const LoadedSnapshot& previous, RefreshMemo& memo,
                                        RefreshScope scope, std::int64_t now) {
  return refresh_timed(path, previous, memo, std::move(scope), now, nullptr);
}

// A load is a refresh from nothing: an empty memo reuses nothing and reads every part.
Result<LoadedSnapshot> load_snapshot(std::string_view path) { return load_snapshot(path, unix_now()); }

Result<LoadedSnapshot> load_snapshot(std::string_view path, std::int64_t now) {
  return detail::load_snapshot_timed(path, now, nullptr);
}

Result<LoadedSnapshot> load_snapshot(std::string_view path, std::int64_t now, HistoryScope scope) {
  return detail::load_snapshot_timed(path, now, nullptr, scope);
}

Result<LoadedSnapshot> detail::load_snapshot_timed(std::string_view path, std::int64_t now, PhaseTimes* times,
                                                   HistoryScope scope) {
  RefreshMemo memo;
  LoadedSnapshot nothing;
  nothing.snapshot.history_scope = scope;
  return refresh_timed(path, nothing, memo, RefreshScope::full(), now, times);
}

Result<RepositoryFolders> repository_folders(std::string_view path) {
  auto opened = git::open_repository(path);
  if (!opened) return fail(std::move(opened.error()));
  const char* workdir = git_repository_workdir(opened->get());
  return RepositoryFolders{workdir != nullptr ? git::folder_path(workdir) : std::string(),
                           git::folder_path(git_repository_path(opened->get()))};
}

}  // namespace ordane::repo

// Sections: looking up a commit, the diffs against its parents, changed files, one file's diff,
// the cache.
#include "repo/commit_diff.hpp"

#include <git2.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/git.hpp"
#include "core/text.hpp"
#include "repo/pack_backend.hpp"
#include "repo/patch_text.hpp"

namespace ordane::repo {

namespace {

// ---- looking up a commit -----------------------------------------------------------------------

// git's diff.renameLimit when it is not configured.
constexpr int kRenameLimit = 1000;


bool is_full_hex_id(std::string_view id) {
  return id.size() == GIT_OID_HEXSZ && std::ranges::all_of(id, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Resolves a full hex id to a commit. The text is checked first, so abbreviated or non-hex ids
// fail with their own message before libgit2 is asked. The id is passed through lossy_utf8 for
// that message because it may hold any bytes. The returned git::Commit owns the raw pointer, so
// the caller's Result keeps the commit alive.
Result<git::Commit> lookup_commit(git_repository* repo, std::string_view id) {
  if (!is_full_hex_id(id)) return fail("not a commit id: " + text::lossy_utf8(id));
  git_oid oid{};
  if (auto parsed = git_check(git_oid_fromstrn(&oid, id.data(), id.size()), "commit " + std::string(id)); !parsed) {
    return fail(std::move(parsed.error()));
  }
  git_commit* raw = nullptr;
  if (auto found = git_check(git_commit_lookup(&raw, repo, &oid), "commit " + std::string(id)); !found) {
    return fail(std::move(found.error()));
  }
  return git::Commit(raw);
}

// ---- the diffs against its parents -------------------------------------------------------------

int rename_limit(git_repository* repo) {
  git_config* raw = nullptr;
  // Any failure, whether there is no readable configuration or the key is unset or not a number,
  // gives git's default. A configured value is returned as it is, including zero or a negative
  // number, which diff_against clamps to 0.
  if (git_repository_config_snapshot(&raw, repo) < 0) return kRenameLimit;
  const git::Config config(raw);
  std::int32_t limit = 0;
  if (git_config_get_int32(&limit, config.get(), "diff.renameLimit") < 0) return kRenameLimit;
  return limit;
}

// Chooses whether diff_against runs rename detection on the diff after building it.
enum class Renames : std::uint8_t { Find, Ignore };

// The commit's tree against its parent number `parent`'s (an empty tree for a root commit).
Result<git::Diff> diff_against(git_repository* repo, git_commit* commit, unsigned parent, Renames renames) {
  git_tree* raw_tree = nullptr;
  if (auto read = git_check(git_commit_tree(&raw_tree, commit), "tree of the commit"); !read) return fail(std::move(read.error()));
  const git::Tree tree(raw_tree);
  git::Tree parent_tree;
  // A parent number at or past the parent count leaves parent_tree empty, so the diff runs from a
  // null tree and every file comes out as added. For a root commit with parent 0, the test is 0 <
  // 0, so this is that case.
  if (parent < git_commit_parentcount(commit)) {
    git_commit* raw_parent = nullptr;
    if (auto read = git_check(git_commit_parent(&raw_parent, commit, parent), "parent of the commit"); !read) {
      return fail(std::move(read.error()));
    }
    const git::Commit parent_commit(raw_parent);
    git_tree* raw_parent_tree = nullptr;
    if (auto read = git_check(git_commit_tree(&raw_parent_tree, parent_commit.get()), "tree of the parent"); !read) {
      return fail(std::move(read.error()));
    }
    parent_tree.reset(raw_parent_tree);
  }
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // With TYPECHANGE, a file that becomes a link (or the reverse) is one delta with status T
  // instead of a deletion and an addition of the same path.
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  options.context_lines = git::kDiffContextLines;
  git_diff* raw_diff = nullptr;
  if (auto made = git_check(git_diff_tree_to_tree(&raw_diff, repo, parent_tree.get(), tree.get(), &options), "diff");
      !made) {
    return fail(std::move(made.error()));
  }
  git::Diff diff(raw_diff);
  // Rename detection rewrites the deltas in place, so the statuses R and C and the similarity read
  // later only exist after this call.
  if (renames == Renames::Find) {
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    // A negative configured limit becomes 0 here before the cast, so it cannot wrap to a huge
    // size_t.
    find.rename_limit = static_cast<std::size_t>(std::max(0, rename_limit(repo)));
    if (auto found = git_check(git_diff_find_similar(diff.get(), &find), "find renames"); !found) {
      return fail(std::move(found.error()));
    }
  }
  return diff;
}

// The diff a view lists from: against the first parent, with renames unless the view is the
// combined one of a merge (which, as git's, pairs no renames).
Result<git::Diff> view_diff(git_repository* repo, git_commit* commit, MergeView view) {
  // Only a real merge takes the combined path. A one-parent commit asked for in the combined view
  // still gets rename detection, exactly as in the first-parent view.
  const bool combined = view == MergeView::Combined && git_commit_parentcount(commit) >= 2;
  return diff_against(repo, commit, 0, combined ? Renames::Ignore : Renames::Find);
}

const char* delta_path(const git_diff_delta& delta) {
  // A deletion has no meaningful new side, so its old path names it. Every other delta uses the
  // new path unless libgit2 left it null.
  return delta.status == GIT_DELTA_DELETED || delta.new_file.path == nullptr ? delta.old_file.path : delta.new_file.path;
}

// The paths a merge changed against every parent after the first, each diff's new and old
// paths alike.
Result<std::unordered_set<std::string>> changed_against_all_others(git_repository* repo, git_commit* commit) {
  // Intersects the changed paths of parents 2..n. With three parents, if parent 2's diff touches
  // {a, b, c} and parent 3's touches {b, c, d}, the result is {b, c}. The first set seeds common
  // and each later one prunes it. With fewer than two parents the loop never runs and the set is
  // empty, so callers only use it for merges.
  std::unordered_set<std::string> common;
  const unsigned parents = git_commit_parentcount(commit);
  for (unsigned parent = 1; parent < parents; ++parent) {
    // Renames are not paired here, so a renamed file shows up under its new path, or its old one
    // for a deletion, and never as an R.
    auto diff = diff_against(repo, commit, parent, Renames::Ignore);
    if (!diff) return fail(std::move(diff.error()));
    std::unordered_set<std::string> paths;
    for (std::size_t i = 0; i < git_diff_num_deltas(diff->get()); ++i) {
      if (const char* p = delta_path(*git_diff_get_delta(diff->get(), i))) paths.emplace(p);
    }
    if (parent == 1) {
      common = std::move(paths);
    } else {
      std::erase_if(common, [&paths](const std::string& p) { return !paths.contains(p); });
    }
  }
  return common;
}

// ---- changed files -----------------------------------------------------------------------------

char status_letter(git_delta_t status) {
  // Statuses without a case of their own, such as unmodified or ignored, fall back to 'M'.
  switch (status) {
    case GIT_DELTA_ADDED: return 'A';
    case GIT_DELTA_DELETED: return 'D';
    case GIT_DELTA_RENAMED: return 'R';
    case GIT_DELTA_COPIED: return 'C';
    case GIT_DELTA_TYPECHANGE: return 'T';
    default: return 'M';
  }
}

// Builds one row from delta `index`. Modes stay 0 on the side that does not exist: the old side of
// an addition, the new side of a deletion. If no patch can be made, the line counts stay 0 and
// binary stays false.
CommitFileChange change_of(git_diff* diff, std::size_t index) {
  const git_diff_delta& delta = *git_diff_get_delta(diff, index);
  CommitFileChange change;
  change.status = status_letter(delta.status);
  change.path = delta_path(delta) != nullptr ? delta_path(delta) : "";
  if ((delta.status == GIT_DELTA_RENAMED || delta.status == GIT_DELTA_COPIED) && delta.old_file.path != nullptr) {
    change.old_path = delta.old_file.path;
  }
  if (delta.status != GIT_DELTA_ADDED) change.old_mode = delta.old_file.mode;
  if (delta.status != GIT_DELTA_DELETED) change.new_mode = delta.new_file.mode;
  change.similarity = delta.similarity;
  git_patch* raw = nullptr;
  // git_patch_from_diff loads both blobs, which is what makes the line counts and the binary flag
  // available.
  if (git_patch_from_diff(&raw, diff, index) == 0 && raw != nullptr) {
    const git::Patch patch(raw);
    std::size_t context = 0, additions = 0, deletions = 0;
    if (git_patch_line_stats(&context, &additions, &deletions, patch.get()) == 0) {
      change.additions = static_cast<std::uint32_t>(additions);
      change.deletions = static_cast<std::uint32_t>(deletions);
    }
    // The flag is only certain once the content has been looked at, as the patch does.
    change.binary = (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY) != 0;
  }
  return change;
}

}  // namespace

// Every row is marked Staged. Only 'A', 'D' and 'R' get kinds of their own, so 'C', 'T' and 'M'
// all become Modified.
ChangeEntry CommitFileChange::entry() const {
  ChangeEntry entry;
  entry.path = text::lossy_utf8(path);
  if (old_path) entry.old_path = text::lossy_utf8(*old_path);
  entry.additions = additions;
  entry.deletions = deletions;
  entry.area = ChangeArea::Staged;
  switch (status) {
    case 'A': entry.kind = ChangeKind::Added; break;
    case 'D': entry.kind = ChangeKind::Deleted; break;
    case 'R': entry.kind = ChangeKind::Renamed; break;
    default: entry.kind = ChangeKind::Modified; break;
  }
  return entry;
}

// Hides git::Repository behind a pointer, so the header needs no libgit2 types and a move only
// moves the pointer.
struct CommitDiffReader::Handle {
  git::Repository repo;
};

CommitDiffReader::CommitDiffReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
CommitDiffReader::CommitDiffReader(CommitDiffReader&&) noexcept = default;
CommitDiffReader& CommitDiffReader::operator=(CommitDiffReader&&) noexcept = default;
CommitDiffReader::~CommitDiffReader() = default;

Result<CommitDiffReader> CommitDiffReader::open(std::string_view path) {
  // Opened by path, this handle belongs to the reader alone, not to any handle the caller holds.
  auto opened = git::open_repository(path);
  if (!opened) return fail(std::move(opened.error()));
  // Diffs read trees, and trees are long chains of small deltas: without the bases kept, each
  // tree read would resolve its whole chain again. Without the reader, libgit2 reads them all.
  (void)detail::add_pack_backend(opened->get());
  return CommitDiffReader(std::make_unique<Handle>(Handle{std::move(*opened)}));
}

// Looks up the commit and builds the view's diff. For a combined merge view it then keeps only the
// paths changed against every other parent too. Each kept delta becomes a CommitFileChange, and
// the rows are sorted by raw path.
Result<CommitChanges> CommitDiffReader::changes(std::string_view id, MergeView view) {
  git_repository* repo = handle_->repo.get();
  auto found = lookup_commit(repo, id);
  if (!found) return fail(std::move(found.error()));
  git_commit* commit = found->get();
  CommitChanges changes;
  changes.id = git::oid_hex(*git_commit_id(commit));
  changes.parent_count = git_commit_parentcount(commit);
  changes.view = view;
  auto diff = view_diff(repo, commit, view);
  if (!diff) return fail(std::move(diff.error()));
  // Left empty, this means no filter, so every delta of the first-parent diff is listed.
  std::optional<std::unordered_set<std::string>> only;
  if (view == MergeView::Combined && changes.parent_count >= 2) {
    auto common = changed_against_all_others(repo, commit);
    if (!common) return fail(std::move(common.error()));
    only = std::move(*common);
  }
  const std::size_t count = git_diff_num_deltas(diff->get());
  changes.files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* p = delta_path(*git_diff_get_delta(diff->get(), i));
    // A delta with no path at all is dropped under the filter, since it cannot match any path.
    if (only && (p == nullptr || !only->contains(p))) continue;
    changes.files.push_back(change_of(diff->get(), i));
  }
  // The sort is stable, so two rows with the same path keep the diff's order. The comparison is on
  // raw bytes, not the lossy text.
  std::ranges::stable_sort(changes.files, {}, &CommitFileChange::path);
  return changes;
}

// ---- one file's diff ---------------------------------------------------------------------------

namespace {

// Called by git_patch_print for each line. The payload is the std::string being built, and
// returning 0 keeps printing.
int collect_patch_line(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* line, void* payload) {
  detail::append_patch_line(*static_cast<std::string*>(payload), *line);
  return 0;
}

}  // namespace

// Builds the same diff as changes() for the view, then scans it for the first delta whose
// delta_path equals file_path byte for byte. No combined-view filtering is applied here, so any
// file of the first-parent diff can be read.
Result<FileDiff> CommitDiffReader::file_diff(std::string_view id, MergeView view, std::string_view file_path) {
  auto found = lookup_commit(handle_->repo.get(), id);
  if (!found) return fail(std::move(found.error()));
  auto diff = view_diff(handle_->repo.get(), found->get(), view);
  if (!diff) return fail(std::move(diff.error()));
  const std::size_t count = git_diff_num_deltas(diff->get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta& delta = *git_diff_get_delta(diff->get(), i);
    const char* p = delta_path(delta);
    if (p == nullptr || file_path != p) continue;
    git_patch* raw = nullptr;
    if (auto made = git_check(git_patch_from_diff(&raw, diff->get(), i), "diff of " + text::lossy_utf8(file_path)); !made) {
      return fail(std::move(made.error()));
    }
    std::string patch_text;
    // A delta with no patch gives empty text, which build_file_diff receives as it is.
    if (raw != nullptr) {
      const git::Patch patch(raw);
      if (auto printed = git_check(git_patch_print(patch.get(), collect_patch_line, &patch_text),
                                   "diff of " + text::lossy_utf8(file_path));
          !printed) {
        return fail(std::move(printed.error()));
      }
    }
    FileDiff file = build_file_diff(text::lossy_utf8(file_path), patch_text);
    // Only a rename carries the old path here. A copy keeps just its new path, although change_of
    // records old_path for both.
    if (delta.status == GIT_DELTA_RENAMED && delta.old_file.path != nullptr) {
      file.old_path = text::lossy_utf8(delta.old_file.path);
    }
    if (delta.status == GIT_DELTA_ADDED) file.is_new = true;
    if (delta.status == GIT_DELTA_DELETED) file.is_deleted = true;
    return file;
  }
  return fail("commit " + std::string(id) + " did not change " + text::lossy_utf8(file_path));
}

// Each call opens and drops a reader of its own, so nothing is kept between calls.
Result<CommitChanges> read_commit_changes(std::string_view path, std::string_view id, MergeView view) {
  auto reader = CommitDiffReader::open(path);
  if (!reader) return fail(std::move(reader.error()));
  return reader->changes(id, view);
}

Result<FileDiff> read_commit_file_diff(std::string_view path, std::string_view id, MergeView view,
                                       std::string_view file_path) {
  auto reader = CommitDiffReader::open(path);
  if (!reader) return fail(std::move(reader.error()));
  return reader->file_diff(id, view, file_path);
}

// ---- the cache ---------------------------------------------------------------------------------

std::shared_ptr<const CommitChanges> CommitChangesCache::find(std::string_view id, MergeView view) const {
  // Linear search under the lock. The container is small, bounded by capacity_, and the search
  // also reorders it, which is why entries_ is mutable.
  const std::lock_guard lock(mutex_);
  const auto found = std::ranges::find_if(entries_, [&](const auto& e) { return e->id == id && e->view == view; });
  if (found == entries_.end()) return nullptr;
  // The most recently used goes last.
  std::rotate(found, found + 1, entries_.end());
  return entries_.back();
}

void CommitChangesCache::insert(std::shared_ptr<const CommitChanges> changes) {
  // A null entry or a capacity of 0 makes insert a no-op. These checks need no lock because they
  // touch nothing shared.
  if (changes == nullptr || capacity_ == 0) return;
  const std::lock_guard lock(mutex_);
  // An entry for the same (id, view) is replaced rather than duplicated. Only after that is the
  // least recently used front entry evicted if the cache is still full.
  std::erase_if(entries_, [&](const auto& e) { return e->id == changes->id && e->view == changes->view; });
  if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
  entries_.push_back(std::move(changes));
}

void CommitChangesCache::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace ordane::repo

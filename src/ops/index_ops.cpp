// Index operations. Sections: whole files (stage, unstage, discard), everything at once,
// single hunks (the shared hunk filter, then stage/unstage and discard).
#include "ops/index_ops.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>
#include <unistd.h>

#include "core/git.hpp"
#include "core/text.hpp"
#include "ops/add_all.hpp"
#include "ops/repository.hpp"
#include "ops/texts.hpp"
#include "repo/diff.hpp"

namespace ordane::ops {

namespace {

namespace fs = std::filesystem;
using detail::SinglePath;

// The working-tree file of `path`, when the repository has a working tree.
std::optional<std::string> workdir_file(git_repository* repository, std::string_view path) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return std::nullopt;
  return std::string(workdir) + std::string(path);
}

// Whether something is at `file`. A symbolic link counts as present even when its target is
// gone: Git tracks the link itself, so a dangling link is content to stage or delete, not a
// deleted file.
bool present(const std::string& file) {
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  return !error && status.type() != fs::file_type::not_found;
}

// A file libgit2 reports as new in the working tree and unknown to the index. A failed status
// query yields nothing, and the callers then treat the file as tracked.
std::optional<bool> is_untracked(git_repository* repository, const std::string& path) {
  unsigned int flags = 0;
  if (git_status_file(&flags, repository, path.c_str()) < 0) return std::nullopt;
  return (flags & GIT_STATUS_WT_NEW) != 0 && (flags & GIT_STATUS_INDEX_NEW) == 0;
}

// Whether the index path `entry` is `path` itself or lies below it.
bool covers(std::string_view path, std::string_view entry) {
  return entry.starts_with(path) && (entry.size() == path.size() || entry[path.size()] == '/');
}

// One file of a commit's tree, by its full path.
struct HeadEntry {
  std::string path;
  git_filemode_t mode;
  git_oid id;
};

int collect_entry(const char* root, const git_tree_entry* entry, void* payload) {
  if (git_tree_entry_type(entry) == GIT_OBJECT_TREE) return 0;
  auto* found = static_cast<std::vector<HeadEntry>*>(payload);
  found->push_back({std::string(root) + git_tree_entry_name(entry), git_tree_entry_filemode(entry),
                    *git_tree_entry_id(entry)});
  return 0;
}

// The tree's entries at `path`: the one entry there, or every file below it when the tree has a
// folder there.
Result<std::vector<HeadEntry>> head_entries(git_repository* repository, git_tree* tree,
                                            const std::string& path) {
  std::vector<HeadEntry> found;
  git_tree_entry* raw_entry = nullptr;
  const int looked_up = git_tree_entry_bypath(&raw_entry, tree, path.c_str());
  if (looked_up == GIT_ENOTFOUND) return found;
  if (auto ok = git_check(looked_up); !ok) return fail(std::move(ok.error()));
  const git::TreeEntry entry(raw_entry);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_TREE) {
    found.push_back({path, git_tree_entry_filemode(entry.get()), *git_tree_entry_id(entry.get())});
    return found;
  }
  git_tree* raw_folder = nullptr;
  if (auto ok = git_check(git_tree_lookup(&raw_folder, repository, git_tree_entry_id(entry.get())));
      !ok) {
    return fail(std::move(ok.error()));
  }
  const git::Tree folder(raw_folder);
  // The walk names each entry by the folders above it inside `folder`.
  std::vector<HeadEntry> below;
  if (auto ok = git_check(git_tree_walk(folder.get(), GIT_TREEWALK_PRE, collect_entry, &below));
      !ok) {
    return fail(std::move(ok.error()));
  }
  for (HeadEntry& file : below) file.path = path + "/" + file.path;
  return below;
}

// Makes the index entries at and below `path` what `commit` holds there, as `git reset -- PATH`
// does. libgit2's own reset of a path splits a change of an entry's kind (a file staged as a
// link) into an addition and a deletion and ends up dropping the entry, so the entries are
// put back here one by one. Entries already equal to HEAD's keep their stat data and flags.
Status reset_to_commit(git_repository* repository, git_commit* commit, std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto opened = detail::repository_index(repository);
  if (!opened) return fail(std::move(opened.error()));
  git_index* index = opened->get();
  git_tree* raw_tree = nullptr;
  if (auto found = git_check(git_commit_tree(&raw_tree, commit)); !found) return found;
  const git::Tree tree(raw_tree);
  auto wanted = head_entries(repository, tree.get(), path);
  if (!wanted) return fail(std::move(wanted.error()));

  // Whatever HEAD lacks at that path goes, and so does every conflict stage.
  std::unordered_set<std::string_view> in_head;
  for (const HeadEntry& head : *wanted) in_head.insert(head.path);
  std::vector<std::pair<std::string, int>> unwanted;
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = git_index_get_byindex(index, i);
    if (!covers(path, entry->path)) continue;
    const int stage = git_index_entry_stage(entry);
    if (stage != 0 || !in_head.contains(entry->path)) unwanted.emplace_back(entry->path, stage);
  }
  for (const auto& [file, stage] : unwanted) {
    if (auto removed = git_check(git_index_remove(index, file.c_str(), stage)); !removed) {
      return removed;
    }
  }

  for (const HeadEntry& head : *wanted) {
    const git_index_entry* current = git_index_get_bypath(index, head.path.c_str(), 0);
    if (current != nullptr && current->mode == static_cast<std::uint32_t>(head.mode) &&
        git_oid_equal(&current->id, &head.id)) {
      continue;
    }
    // No stat data: the next status reads the working file again.
    git_index_entry entry{};
    entry.mode = head.mode;
    entry.id = head.id;
    entry.path = head.path.c_str();
    if (auto added = git_check(git_index_add(index, &entry)); !added) return added;
  }
  return git_check(git_index_write(index));
}

// Clears symbolic links out of the way to the tracked file `path`, as Git does before it writes
// one: a link standing where one of its folders should be goes (the check-out then makes the
// folder), and so does a link at `path` itself. libgit2's forced check-out would follow such a
// link and write the file wherever it points, outside the repository too. What a link points
// at is never touched.
Status clear_links_on_the_way(const std::string& workdir, const std::string& path,
                              std::string_view failure) {
  const auto link = detail::link_on_the_way(workdir, path);
  // Nothing below a removed link is left, so one is all there can be.
  if (link && ::unlink((workdir + *link).c_str()) != 0) {
    const std::error_code error(errno, std::generic_category());
    return fail(Error(error.message()).with_context(std::string(failure)));
  }
  return {};
}

// Restores `path` from the index into the work tree, replacing rather than following any link
// in the way; the index is not changed. The path is taken literally, so a file whose name looks
// like a pattern ("*.c") restores that one file and nothing else.
Status restore_from_index(git_repository* repository, const std::string& path,
                          const std::string& failure) {
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  // The content is read before anything is written: a check-out that cannot read it (a damaged
  // object) would already have taken the file away.
  const git_index_entry* entry = git_index_get_bypath(index->get(), path.c_str(), 0);
  if (entry != nullptr && entry->mode != GIT_FILEMODE_COMMIT) {
    git_blob* raw_blob = nullptr;
    if (auto read = git_check(git_blob_lookup(&raw_blob, repository, &entry->id), failure); !read) return read;
    git_blob_free(raw_blob);
  }
  // Only a path the index holds is cleared: index paths never leave the work tree.
  const char* workdir = git_repository_workdir(repository);
  if (workdir != nullptr && entry != nullptr) {
    if (auto cleared = clear_links_on_the_way(workdir, path, failure); !cleared) return cleared;
  }
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  const SinglePath paths(path);
  options.paths = paths.value();
  return git_check(git_checkout_index(repository, index->get(), &options), failure);
}

Status add_and_write(git_index* index, const std::string& path) {
  if (auto added = git_check(git_index_add_bypath(index, path.c_str()), texts::add(path));
      !added) {
    return added;
  }
  return git_check(git_index_write(index));
}

}  // namespace

// ---- Whole files ----------------------------------------------------------------------------

namespace {

Status stage_file(git_repository* repository, const std::string& file) {
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  const auto on_disk = workdir_file(repository, file);
  if (on_disk && present(*on_disk)) return add_and_write(index->get(), file);

  if (auto removed = git_check(git_index_remove_bypath(index->get(), file.c_str()), texts::add_deletion(file));
      !removed) {
    return removed;
  }
  return git_check(git_index_write(index->get()));
}

// The old path of the staged rename whose new path is `path`, as `git status` pairs them.
std::optional<std::string> renamed_from(git_repository* repository, const std::string& path) {
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_ONLY;
  options.flags = GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repository, &options) < 0) return std::nullopt;
  const git::StatusList list(raw);
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_status_byindex(list.get(), i)->head_to_index;
    if (delta == nullptr || delta->status != GIT_DELTA_RENAMED) continue;
    if (delta->new_file.path != nullptr && path == delta->new_file.path && delta->old_file.path != nullptr) {
      return std::string(delta->old_file.path);
    }
  }
  return std::nullopt;
}

Status unstage_file(git_repository* repository, const std::string& file) {
  auto head = detail::head_commit(repository);
  if (!head) return fail(std::move(head.error()));
  if (*head) {
    // A staged rename is one change: both its sides leave the index together, as
    // `git reset -- new old` does.
    if (auto old = renamed_from(repository, file)) {
      if (auto reset = reset_to_commit(repository, (*head)->get(), *old); !reset) {
        return with_context(std::move(reset), texts::reset_path(file));
      }
    }
    return with_context(reset_to_commit(repository, (*head)->get(), file), texts::reset_path(file));
  }

  // An unborn branch has nothing to reset to: the file simply leaves the index. A file that
  // was never in it is not an error.
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  (void)git_index_remove_bypath(index->get(), file.c_str());
  return git_check(git_index_write(index->get()));
}

Status discard_file(git_repository* repository, const std::string& file) {
  if (is_untracked(repository, file).value_or(false)) {
    const auto on_disk = workdir_file(repository, file);
    if (!on_disk || !present(*on_disk)) return {};
    // unlink, not a recursive removal: only the one named file may go, never a directory.
    if (::unlink(on_disk->c_str()) != 0) {
      const std::error_code error(errno, std::generic_category());
      return fail(Error(error.message()).with_context(texts::remove_untracked(file)));
    }
    return {};
  }
  return restore_from_index(repository, file, texts::restore(file));
}

Status stage_everything(git_repository* repository) {
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  if (detail::add_all_directly(repository, index->get()) == detail::DirectAdd::NeedsLibgit2) {
    // Start again from the index on disk: the direct path may have left part of its work in
    // memory.
    if (auto reread = git_check(git_index_read(index->get(), 1)); !reread) return reread;
    if (auto added = detail::add_all_with_libgit2(index->get()); !added) return added;
  }
  return git_check(git_index_write(index->get()));
}

// While a merge (or cherry-pick, revert, rebase) is unfinished, a reset of the whole index
// would end it, as `git reset` does: only the staged paths go back to HEAD, as
// `git reset -- PATHS` leaves them, and conflicts and the merge stay.
Status unstage_resolutions(git_repository* repository, git_commit* head) {
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  git_tree* raw_tree = nullptr;
  if (auto tree = git_check(git_commit_tree(&raw_tree, head), texts::kResetAll); !tree) return tree;
  const git::Tree tree(raw_tree);
  git_diff* raw_diff = nullptr;
  if (auto compared = git_check(git_diff_tree_to_index(&raw_diff, repository, tree.get(), index->get(), nullptr),
                                texts::kResetAll);
      !compared) {
    return compared;
  }
  const git::Diff diff(raw_diff);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    for (const char* side : {delta->old_file.path, delta->new_file.path}) {
      const git_index_entry *base = nullptr, *ours = nullptr, *theirs = nullptr;
      if (side == nullptr || git_index_conflict_get(&base, &ours, &theirs, index->get(), side) == 0) continue;
      if (paths.empty() || paths.back() != side) paths.emplace_back(side);
    }
  }
  if (paths.empty()) return {};
  std::vector<char*> raw;
  for (const std::string& path : paths) raw.push_back(const_cast<char*>(path.c_str()));
  const git_strarray pathspec{raw.data(), raw.size()};
  return git_check(git_reset_default(repository, reinterpret_cast<const git_object*>(head), &pathspec),
                   texts::kResetAll);
}

Status unstage_everything(git_repository* repository) {
  auto head = detail::head_commit(repository);
  if (!head) return fail(std::move(head.error()));
  if (*head && git_repository_state(repository) != GIT_REPOSITORY_STATE_NONE) {
    return unstage_resolutions(repository, (*head)->get());
  }
  if (*head) {
    return git_check(
        git_reset(repository, reinterpret_cast<const git_object*>((*head)->get()), GIT_RESET_MIXED, nullptr),
        texts::kResetAll);
  }
  auto index = detail::repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  if (auto cleared = git_check(git_index_clear(index->get())); !cleared) return cleared;
  return git_check(git_index_write(index->get()));
}

// Runs `operation` on the repository at or above `repository_path` with its index lock held,
// and makes the index it wrote the repository's when it succeeds.
template <class Operation>
Status with_index_locked(std::string_view repository_path, Operation&& operation) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  return repository->finish(operation(repository->get()));
}

}  // namespace

Status stage_path(std::string_view repository_path, std::string_view path) {
  return with_index_locked(repository_path, [file = std::string(path)](git_repository* repository) {
    return stage_file(repository, file);
  });
}

Status unstage_path(std::string_view repository_path, std::string_view path) {
  return with_index_locked(repository_path, [file = std::string(path)](git_repository* repository) {
    return unstage_file(repository, file);
  });
}

Status discard_path(std::string_view repository_path, std::string_view path) {
  return with_index_locked(repository_path, [file = std::string(path)](git_repository* repository) {
    return discard_file(repository, file);
  });
}

// ---- Everything at once ---------------------------------------------------------------------

Status stage_all(std::string_view repository_path) { return with_index_locked(repository_path, stage_everything); }

Status unstage_all(std::string_view repository_path) {
  return with_index_locked(repository_path, unstage_everything);
}

// ---- Single hunks ---------------------------------------------------------------------------

namespace {

// The filter handed to git_apply: only deltas of the one file, and of those only the hunk
// whose running number (over every hunk offered, applied or not) is the target.
struct HunkFilter {
  const std::string& path;
  std::size_t target = 0;
  std::size_t offered = 0;
  bool found = false;
  // git_apply removes a deleted file whole without offering its one hunk to the filter.
  bool deletion = false;

  bool names_file(const git_diff_delta& delta) const {
    return (delta.new_file.path != nullptr && path == delta.new_file.path) ||
           (delta.old_file.path != nullptr && path == delta.old_file.path);
  }
};

// libgit2 callbacks: 0 applies, a positive value skips.
int filter_delta(const git_diff_delta* delta, void* payload) {
  auto* filter = static_cast<HunkFilter*>(payload);
  if (!filter->names_file(*delta)) return 1;
  if (delta->status == GIT_DELTA_DELETED) filter->deletion = true;
  return 0;
}

int filter_hunk(const git_diff_hunk*, void* payload) {
  auto* filter = static_cast<HunkFilter*>(payload);
  const bool wanted = filter->offered == filter->target;
  if (wanted) filter->found = true;
  ++filter->offered;
  return wanted ? 0 : 1;
}

// Where the hunk `id` stands among the file's hunks in `diff`, read as the diff view reads
// them: the file's patch text, printed delta by delta and parsed. Nothing when no hunk of the
// file reads like that any more.
Result<std::optional<std::size_t>> locate_hunk(git_diff* diff, const HunkFilter& filter, const repo::HunkId& id) {
  std::string text;
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    if (!filter.names_file(*git_diff_get_delta(diff, i))) continue;
    git_patch* raw = nullptr;
    if (auto made = git_check(git_patch_from_diff(&raw, diff, i)); !made) return fail(std::move(made.error()));
    const git::Patch patch(raw);
    if (!patch) continue;
    git::Buf printed;
    if (auto ok = git_check(git_patch_to_buf(&printed, patch.get())); !ok) return fail(std::move(ok.error()));
    text.append(printed.view());
  }
  // The window shows text that is not UTF-8 with replacement characters, and so reads its ids.
  if (!text::is_utf8(text)) text = text::lossy_utf8(text);
  return repo::find_hunk(repo::parse_file_diff(filter.path, "", text), id);
}

// Whether the diff holds the file's change in two deltas: a change of kind between file and
// link comes as a deletion and an addition of the same path.
bool changes_kind(git_diff* diff, const HunkFilter& filter) {
  std::size_t deltas = 0;
  const std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    if (filter.names_file(*git_diff_get_delta(diff, i))) ++deltas;
  }
  return deltas > 1;
}

git_diff_options single_file_diff(const SinglePath& pathspec) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = git::kDiffContextLines;
  options.pathspec = pathspec.value();
  // The path is a file name, not a pattern: "*.c" names one file.
  options.flags = GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  return options;
}

// Which side of a file a hunk operation reads, and which way it applies.
enum class Side : std::uint8_t { Staged, WorkTree };
enum class Way : std::uint8_t { Forward, Reverse };

// The single-file diff of `side`: HEAD to index (an empty tree without a commit), or index to
// work tree; reversed, applying a hunk of it takes that hunk back.
Result<git::Diff> side_diff(git_repository* repo, const std::string& file, Side side, Way way) {
  const SinglePath pathspec(file);
  git_diff_options options = single_file_diff(pathspec);
  if (way == Way::Reverse) options.flags |= GIT_DIFF_REVERSE;
  git_diff* raw_diff = nullptr;
  if (side == Side::WorkTree) {
    if (auto diffed = git_check(git_diff_index_to_workdir(&raw_diff, repo, nullptr, &options)); !diffed) {
      return fail(std::move(diffed.error()));
    }
    return git::Diff(raw_diff);
  }
  std::optional<git::Tree> head_tree;
  if (auto head = detail::head_commit(repo); head && *head) {
    git_tree* raw_tree = nullptr;
    if (git_commit_tree(&raw_tree, (*head)->get()) >= 0) head_tree.emplace(raw_tree);
  }
  if (auto diffed = git_check(git_diff_tree_to_index(&raw_diff, repo, head_tree ? head_tree->get() : nullptr,
                                                     nullptr, &options));
      !diffed) {
    return fail(std::move(diffed.error()));
  }
  return git::Diff(raw_diff);
}

// The diff a hunk operation applies, with its filter aimed at the hunk `id` as the window showed
// it on `side`. The hunks of a diff and of its reverse come in the same order, so the position
// found in the diff as shown holds in the one applied.
struct AimedDiff {
  git::Diff diff;
  std::size_t hunk = 0;
};
Result<AimedDiff> aim(git_repository* repo, const std::string& file, const repo::HunkId& id, Side side, Way way,
                      std::string_view diff_context) {
  auto shown = side_diff(repo, file, side, Way::Forward);
  if (!shown) return fail(std::move(shown.error()).with_context(std::string(diff_context)));
  const HunkFilter reader{file};
  auto at = locate_hunk(shown->get(), reader, id);
  if (!at) return fail(std::move(at.error()).with_context(std::string(diff_context)));
  if (!*at) return refuse(std::string(texts::kHunkChanged));
  if (way == Way::Forward) return AimedDiff{std::move(*shown), **at};
  auto applied = side_diff(repo, file, side, way);
  if (!applied) return fail(std::move(applied.error()).with_context(std::string(diff_context)));
  return AimedDiff{std::move(*applied), **at};
}

// Applies the one hunk of `diff` that `filter` selects at `location`.
Status apply_found_hunk(git_repository* repository, git_diff* diff, HunkFilter& filter,
                        git_apply_location_t location, const std::string& failure) {
  git_apply_options options = GIT_APPLY_OPTIONS_INIT;
  options.delta_cb = filter_delta;
  options.hunk_cb = filter_hunk;
  options.payload = &filter;
  if (auto applied = git_check(git_apply(repository, diff, location, &options), failure);
      !applied) {
    return applied;
  }
  // A deletion has exactly one hunk, which aim() found to be the target; git_apply has applied
  // it without asking, so it counts as found.
  if (!filter.found && !filter.deletion) return refuse(std::string(texts::kHunkChanged));
  return {};
}

Status apply_one_hunk(git_repository* repo, const std::string& file, const repo::HunkId& hunk,
                      HunkDirection direction) {
  // An untracked file has no index version to patch, so any of its hunks stages all of it.
  if (direction == HunkDirection::Stage && is_untracked(repo, file).value_or(false)) {
    auto index = detail::repository_index(repo);
    if (!index) return fail(std::move(index.error()));
    return add_and_write(index->get(), file);
  }

  const bool stage = direction == HunkDirection::Stage;
  auto aimed = aim(repo, file, hunk, stage ? Side::WorkTree : Side::Staged, stage ? Way::Forward : Way::Reverse,
                   stage ? texts::kDiffForStage : texts::kDiffForUnstage);
  if (!aimed) return fail(std::move(aimed.error()));
  HunkFilter filter{file, aimed->hunk};
  const std::string failure = texts::apply(stage ? std::string_view() : texts::kReverseMarker, hunk.header, file);
  // The two halves of a change of kind cannot move one at a time: applied alone, the second
  // would leave an empty entry of the new kind. Either hunk moves the whole entry.
  if (changes_kind(aimed->diff.get(), filter)) {
    if (stage) {
      auto index = detail::repository_index(repo);
      if (!index) return fail(std::move(index.error()));
      return with_context(add_and_write(index->get(), file), failure);
    }
    if (auto head = detail::head_commit(repo); head && *head) {
      return with_context(reset_to_commit(repo, (*head)->get(), file), failure);
    }
  }
  return apply_found_hunk(repo, aimed->diff.get(), filter, GIT_APPLY_LOCATION_INDEX, failure);
}

Status discard_one_hunk(git_repository* repo, const std::string& file, const repo::HunkId& hunk) {
  // Untracked files stay out of this diff, so their hunks are never found here.
  auto aimed = aim(repo, file, hunk, Side::WorkTree, Way::Reverse, texts::kDiffForDiscard);
  if (!aimed) return fail(std::move(aimed.error()));
  HunkFilter filter{file, aimed->hunk};
  const std::string failure = texts::discard_hunk(hunk.header, file);

  // A change that involves a symbolic link (its target, or a change of kind between file and
  // link) cannot be split into hunks, and git_apply would read and write the working file
  // through the link: any of its hunks restores the index entry whole, replacing the link.
  if (const char* workdir = git_repository_workdir(repo); workdir != nullptr) {
    auto index = detail::repository_index(repo);
    if (!index) return fail(std::move(index.error()));
    const git_index_entry* entry = git_index_get_bypath(index->get(), file.c_str(), 0);
    if (entry != nullptr) {
      if (entry->mode == GIT_FILEMODE_LINK || detail::link_on_the_way(workdir, file) == file) {
        return restore_from_index(repo, file, failure);
      }
      // A link where one of the file's folders should be goes before the hunk brings the file
      // back.
      if (auto cleared = clear_links_on_the_way(workdir, file, failure); !cleared) return cleared;
    }
  }
  return apply_found_hunk(repo, aimed->diff.get(), filter, GIT_APPLY_LOCATION_WORKDIR, failure);
}

}  // namespace

Status apply_hunk(std::string_view repository_path, std::string_view path, const repo::HunkId& hunk,
                  HunkDirection direction) {
  return with_index_locked(repository_path, [&, file = std::string(path)](git_repository* repository) {
    return apply_one_hunk(repository, file, hunk, direction);
  });
}

Status discard_hunk(std::string_view repository_path, std::string_view path, const repo::HunkId& hunk) {
  return with_index_locked(repository_path, [&, file = std::string(path)](git_repository* repository) {
    return discard_one_hunk(repository, file, hunk);
  });
}

}  // namespace ordane::ops

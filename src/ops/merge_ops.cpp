// Sections: shared checks, settling a conflicted file, aborting, merging a branch.
#include "ops/merge_ops.hpp"

#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "core/hooks.hpp"
#include "core/text.hpp"
#include "ops/commit_ops.hpp"
#include "ops/repository.hpp"
#include "ops/texts.hpp"
#include "repo/conflict_view.hpp"

namespace ordane::ops {

namespace {

// ---- Shared checks ----------------------------------------------------------------------------

// The work-tree file of `path`: its full name, and whether something stands there.
struct WorkFile {
  std::string full;
  // Set from lstat, which does not follow links, so a dangling symbolic link still counts as
  // present, and a link of any kind has regular false.
  bool present = false;
  bool regular = false;
};

// Without a work tree the workdir is null, so full is just the path and present stays false;
// callers then treat the file as absent.
WorkFile work_file(git_repository* repo, std::string_view path) {
  const char* workdir = git_repository_workdir(repo);
  WorkFile file{std::string(workdir != nullptr ? workdir : "") + std::string(path)};
  struct stat st{};
  if (workdir != nullptr && ::lstat(file.full.c_str(), &st) == 0) {
    file.present = true;
    file.regular = S_ISREG(st.st_mode);
  }
  return file;
}

// Removes the work-tree file (never a folder) of a path a side deleted.
Status remove_work_file(git_repository* repo, std::string_view path) {
  const WorkFile file = work_file(repo, path);
  if (!file.present) return {};
  struct stat st{};
  // work_file does not tell a folder from other non-regular entries, so a second lstat skips
  // folders. A folder standing at the path is left in place and counts as success, since unlink
  // cannot remove it.
  if (::lstat(file.full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  if (::unlink(file.full.c_str()) != 0) return fail(texts::remove_file(path));
  return {};
}

// Writes the index entries of `paths` into the work tree, whatever stands there.
Status check_out_paths(git_repository* repo, git_index* index, const std::vector<std::string>& paths) {
  // An empty paths list would make libgit2 check out every file, so nothing is done for an empty
  // list.
  if (paths.empty()) return {};
  std::vector<char*> raw;
  // git_strarray wants char**; the pointers borrow the strings of `paths`, which outlive the
  // checkout call.
  for (const std::string& path : paths) raw.push_back(const_cast<char*>(path.c_str()));
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  // FORCE overwrites whatever the work tree holds; DISABLE_PATHSPEC_MATCH takes each name
  // literally instead of as a pattern.
  options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  options.paths = git_strarray{raw.data(), raw.size()};
  return git_check(git_checkout_index(repo, index, &options));
}

// The three conflict stages of one path. A null pointer means that side has no version, for
// example because it deleted the file. The entries are borrowed from the index.
struct Stages {
  const git_index_entry* base = nullptr;
  const git_index_entry* ours = nullptr;
  const git_index_entry* theirs = nullptr;
};

// Any negative result from git_index_conflict_get, not only "not found", becomes a refusal that
// the file is not in conflict.
Result<Stages> conflict_of(git_index* index, std::string_view path) {
  Stages stages;
  const std::string name(path);
  if (git_index_conflict_get(&stages.base, &stages.ours, &stages.theirs, index, name.c_str()) < 0) {
    return refuse(texts::not_in_conflict(path));
  }
  return stages;
}

}  // namespace

namespace detail {

// An index that cannot be read is a failure; conflicts are only a refusal.
Status refuse_unresolved(git_repository* repository) {
  auto index = repository_index(repository);
  if (!index) return fail(std::move(index.error()));
  if (git_index_has_conflicts(index->get())) return refuse(std::string(texts::kResolveConflictsFirst));
  return {};
}

// The unlink results are ignored, so files that are already missing are simply skipped;
// git_repository_path ends in "/", so plain concatenation gives the file names.
void remove_merge_files(git_repository* repository) {
  const std::string dir = git_repository_path(repository);
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "CHERRY_PICK_HEAD", "REVERT_HEAD", "AUTO_MERGE"}) {
    ::unlink((dir + name).c_str());
  }
}

}  // namespace detail

// ---- Settling a conflicted file ---------------------------------------------------------------

Status take_side(std::string_view repository_path, std::string_view path, Side side) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));
  // A path without conflict entries is refused here, before anything is changed.
  auto stages = conflict_of(index->get(), path);
  if (!stages) return fail(std::move(stages.error()));
  const std::string name(path);
  const git_index_entry* chosen = side == Side::Ours ? stages->ours : stages->theirs;

  if (chosen == nullptr) {
    // That side deleted the file: its version is the deletion.
    if (auto removed = git_check(git_index_remove_bypath(index->get(), name.c_str()), texts::remove_file(path));
        !removed) {
      return removed;
    }
    // The index entry goes first, then the work-tree file; the index is written only once both
    // steps succeed.
    if (auto gone = remove_work_file(repo, path); !gone) return gone;
    if (auto written = git_check(git_index_write(index->get())); !written) return written;
    return repository->finish(Status{});
  }

  // The chosen entry is copied, and its path is repointed to `name`, because conflict_remove below
  // drops the stage entries that the copied path belongs to.
  git_index_entry entry = *chosen;
  entry.path = name.c_str();
  GIT_INDEX_ENTRY_STAGE_SET(&entry, 0);
  // The stat data belongs to nothing in the work tree yet: the check-out compares content.
  entry.ctime = {};
  entry.mtime = {};
  entry.file_size = 0;
  const std::string context = texts::checkout_side(side == Side::Ours ? "ours" : "theirs", path);
  // The conflict stages must be removed before the stage-0 entry is added; the check-out then
  // writes that entry's content over the work-tree file.
  if (auto cleared = git_check(git_index_conflict_remove(index->get(), name.c_str()), context); !cleared) return cleared;
  if (auto added = git_check(git_index_add(index->get(), &entry), context); !added) return added;
  if (auto written = git_check(git_index_write(index->get())); !written) return written;
  // A check-out failure keeps its Git error but is shown with the "checkout --ours/--theirs"
  // context.
  if (auto out = with_context(check_out_paths(repo, index->get(), {name}), context); !out) return out;
  return repository->finish(Status{});
}

Status mark_resolved(std::string_view repository_path, std::string_view path, MarkerCheck check) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));
  // Only the existence of the conflict matters here; the stages themselves are not used.
  if (auto stages = conflict_of(index->get(), path); !stages) return fail(std::move(stages.error()));
  const std::string name(path);
  const WorkFile file = work_file(repo, path);

  // A missing work-tree file resolves the conflict as a deletion.
  if (!file.present) {
    if (auto removed = git_check(git_index_remove_bypath(index->get(), name.c_str()), texts::remove_file(path));
        !removed) {
      return removed;
    }
  } else {
    // Only regular files are scanned for markers, so a symbolic link or other special entry is
    // staged unchecked even under MarkerCheck::Refuse.
    if (check == MarkerCheck::Refuse && file.regular) {
      if (repo::file_has_conflict_markers(file.full)) {
        // The GIT_ERROR_MERGE / GIT_ECONFLICT pair on a refusal is what refused_for_markers tests
        // for.
        return fail(Error::refusal(texts::still_has_markers(path), GIT_ERROR_MERGE, GIT_ECONFLICT));
      }
    }
    if (auto added = git_check(git_index_add_bypath(index->get(), name.c_str()), texts::add(path)); !added) {
      return added;
    }
  }
  if (auto written = git_check(git_index_write(index->get())); !written) return written;
  return repository->finish(Status{});
}

// All three parts must match: a refusal with the class and code that mark_resolved sets for
// conflict markers.
bool refused_for_markers(const Error& error) {
  return error.is_refusal() && error.git_class() == GIT_ERROR_MERGE && error.git_code() == GIT_ECONFLICT;
}

// ---- Aborting -------------------------------------------------------------------------------

Status abort_merge(std::string_view repository_path) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  // Merge, cherry-pick and revert go on; the rebase states are refused with the terminal hint;
  // every other state, including none, means there is nothing to abort.
  switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_MERGE:
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_REVERT: break;
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE: return refuse(std::string(texts::kRebaseInTerminal));
    default: return refuse(std::string(texts::kNoMergeToAbort));
  }
  // On an unborn branch there is no HEAD commit, raw_tree stays null, and every touched path is
  // later removed instead of restored.
  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  git_tree* raw_tree = nullptr;
  if (*head) {
    if (auto tree = git_check(git_commit_tree(&raw_tree, (*head)->get()), texts::kAbortMerge); !tree) return tree;
  }
  const git::Tree tree(raw_tree);
  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));

  // What the merge changed: every path where the index differs from HEAD, and every conflict.
  std::set<std::string> conflicted;
  git_index_conflict_iterator* raw_iterator = nullptr;
  if (auto listed = git_check(git_index_conflict_iterator_new(&raw_iterator, index->get()), texts::kAbortMerge);
      !listed) {
    return listed;
  }
  const Stages none;
  Stages stages = none;
  // The path is taken from ours, else theirs, else base. For example, a conflict where ours
  // deleted the file has a null ours entry, so theirs supplies the path.
  while (git_index_conflict_next(&stages.base, &stages.ours, &stages.theirs, raw_iterator) == 0) {
    const git_index_entry* any = stages.ours != nullptr ? stages.ours : stages.theirs != nullptr ? stages.theirs : stages.base;
    if (any != nullptr) conflicted.insert(any->path);
  }
  git_index_conflict_iterator_free(raw_iterator);
  // The conflicts go first, so that the comparison below sees only what the merge staged.
  for (const std::string& path : conflicted) (void)git_index_conflict_remove(index->get(), path.c_str());
  std::set<std::string> staged;
  git_diff* raw_diff = nullptr;
  if (auto compared = git_check(git_diff_tree_to_index(&raw_diff, repo, tree.get(), index->get(), nullptr), texts::kAbortMerge);
      !compared) {
    return compared;
  }
  const git::Diff diff(raw_diff);
  // Both the old and the new name of each delta are collected, so a path shows up whichever side
  // names it; conflicted paths are excluded because they are already handled.
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    for (const char* side : {delta->old_file.path, delta->new_file.path}) {
      if (side != nullptr && !conflicted.contains(side)) staged.insert(side);
    }
  }
  // A staged result changed again in the work tree would be lost: git refuses, and so do we,
  // before anything is written (the index above lives in the lock until finish()).
  for (const std::string& path : staged) {
    unsigned int flags = 0;
    // A path whose status cannot be read does not block the abort.
    if (git_status_file(&flags, repo, path.c_str()) < 0) continue;
    // Only work-tree modification, deletion or type change refuses; untracked files (WT_NEW) do
    // not.
    if (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE)) {
      return refuse(texts::not_uptodate(path));
    }
  }

  std::vector<std::string> restore;
  std::vector<std::string> remove;
  std::set<std::string> touched = staged;
  touched.insert(conflicted.begin(), conflicted.end());
  for (const std::string& path : touched) {
    git_tree_entry* raw_entry = nullptr;
    // A path that HEAD's tree holds gets HEAD's mode and blob id as a stage-0 entry with no stat
    // data; a path absent from HEAD, or every path when HEAD is unborn, is dropped.
    if (tree && git_tree_entry_bypath(&raw_entry, tree.get(), path.c_str()) == 0) {
      const git::TreeEntry in_head(raw_entry);
      git_index_entry entry{};
      entry.path = path.c_str();
      entry.mode = git_tree_entry_filemode(in_head.get());
      entry.id = *git_tree_entry_id(in_head.get());
      if (auto added = git_check(git_index_add(index->get(), &entry), texts::kAbortMerge); !added) return added;
      restore.push_back(path);
    } else {
      (void)git_index_remove(index->get(), path.c_str(), 0);
      remove.push_back(path);
    }
  }
  // The index is written before the work tree is touched; the lock still keeps it private until
  // finish().
  if (auto written = git_check(git_index_write(index->get()), texts::kAbortMerge); !written) return written;
  if (auto out = with_context(check_out_paths(repo, index->get(), restore), std::string(texts::kAbortMerge)); !out) {
    return out;
  }
  for (const std::string& path : remove) {
    if (auto gone = remove_work_file(repo, path); !gone) return gone;
  }
  // The merge state files go last, so a failure earlier leaves the repository still in its merge
  // state.
  detail::remove_merge_files(repo);
  return repository->finish(Status{});
}

// ---- Merging a branch -------------------------------------------------------------------------

namespace {

// git's message for merging `name` into `current`: the destination is left out for the usual
// main branches, as merge.suppressDest does by default.
std::string merge_message(std::string_view name, bool remote, std::string_view current) {
  // For example, merging "feature" into "dev" gives "Merge branch 'feature' into dev", while
  // merging into "main", or with an empty current name (detached HEAD), gives "Merge branch
  // 'feature'".
  std::string message = remote ? "Merge remote-tracking branch '" : "Merge branch '";
  message += std::string(name) + "'";
  if (!current.empty() && current != "main" && current != "master") message += " into " + std::string(current);
  return message;
}

// The files the index has staged against HEAD, joined by ", ".
std::string staged_files(git_repository* repo, git_tree* head, git_index* index) {
  std::string files;
  git_diff* raw = nullptr;
  // If the diff fails the result is empty, which merge_branch reads as "nothing staged" and so
  // does not refuse.
  if (git_diff_tree_to_index(&raw, repo, head, index, nullptr) < 0) return files;
  const git::Diff diff(raw);
  for (std::size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (!files.empty()) files += ", ";
    files += texts::shown(delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path);
  }
  return files;
}

}  // namespace

Status merge_branch(std::string_view repository_path, std::string_view name) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  // Any unfinished operation (merge, cherry-pick, revert, rebase and others) refuses before the
  // branch is looked up.
  if (git_repository_state(repo) != GIT_REPOSITORY_STATE_NONE) return refuse(std::string(texts::kUnfinishedOperation));
  if (auto resolved = detail::refuse_unresolved(repo); !resolved) return resolved;

  const std::string branch(name);
  git_reference* raw_ref = nullptr;
  bool remote = false;
  // The local branch is tried first, so a local branch shadows a remote-tracking one with the same
  // name.
  if (git_branch_lookup(&raw_ref, repo, branch.c_str(), GIT_BRANCH_LOCAL) < 0) {
    if (git_branch_lookup(&raw_ref, repo, branch.c_str(), GIT_BRANCH_REMOTE) < 0) {
      return refuse(texts::not_mergeable(name));
    }
    remote = true;
  }
  const git::Reference reference(raw_ref);
  git_annotated_commit* raw_theirs = nullptr;
  if (auto found = git_check(git_annotated_commit_from_ref(&raw_theirs, repo, reference.get()), texts::merge(name));
      !found) {
    return found;
  }
  const git::AnnotatedCommit theirs(raw_theirs);
  const git_annotated_commit* heads[] = {theirs.get()};
  git_merge_analysis_t analysis{};
  git_merge_preference_t preference{};
  if (auto analysed = git_check(git_merge_analysis(&analysis, &preference, repo, heads, 1), texts::merge(name));
      !analysed) {
    return analysed;
  }
  if (analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) return refuse(std::string(texts::kAlreadyUpToDate));

  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  git_tree* raw_head_tree = nullptr;
  // On an unborn HEAD the tree stays null, and staged_files then compares the index with an empty
  // tree, so any index entry counts as staged.
  if (*head && git_commit_tree(&raw_head_tree, (*head)->get()) < 0) return git_check(-1, texts::merge(name));
  const git::Tree head_tree(raw_head_tree);
  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));
  if (const std::string files = staged_files(repo, head_tree.get(), index->get()); !files.empty()) {
    return refuse(texts::merge_overwrites(files));
  }
  const git_oid* target = git_annotated_commit_id(theirs.get());

  // Fast-forward needs the analysis to allow it and merge.ff not to forbid it. For example,
  // FASTFORWARD with preference NONE fast-forwards, while FASTFORWARD with NO_FASTFORWARD falls
  // through to a merge commit.
  const bool fast_forward = (analysis & (GIT_MERGE_ANALYSIS_FASTFORWARD | GIT_MERGE_ANALYSIS_UNBORN)) != 0 &&
                            (preference & GIT_MERGE_PREFERENCE_NO_FASTFORWARD) == 0;
  if (fast_forward) {
    git_commit* raw_commit = nullptr;
    if (auto found = git_check(git_commit_lookup(&raw_commit, repo, target), texts::merge(name)); !found) return found;
    const git::Commit commit(raw_commit);
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // SAFE leaves local changes alone and fails instead of overwriting them.
    options.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (auto out = git_check(git_checkout_tree(repo, reinterpret_cast<git_object*>(commit.get()), &options),
                             texts::merge(name));
        !out) {
      return out;
    }
    // The index as the check-out left it is committed before any reference moves.
    if (auto committed = repository->commit_index(); !committed) return committed;
    // HEAD's branch (made here on an unborn branch) moves to the commit.
    git_reference* raw_head = nullptr;
    if (auto looked = git_check(git_reference_lookup(&raw_head, repo, "HEAD"), texts::merge(name)); !looked) {
      return looked;
    }
    const git::Reference head_ref(raw_head);
    const std::string reflog = "merge " + branch + ": Fast-forward";
    Status moved;
    // A symbolic HEAD names its branch; create with force 1 overwrites the branch, or makes it on
    // an unborn branch. A detached HEAD is moved directly.
    if (const char* branch_ref = git_reference_symbolic_target(head_ref.get())) {
      git_reference* raw_moved = nullptr;
      moved = git_check(git_reference_create(&raw_moved, repo, branch_ref, target, 1, reflog.c_str()),
                        texts::merge(name));
      git_reference_free(raw_moved);
    } else {
      moved = git_check(git_repository_set_head_detached(repo, target), texts::merge(name));
    }
    // What post-merge says changes nothing: the merge is made.
    if (moved) (void)hooks::run(repo, "post-merge", {"0"});
    return moved;
  }
  // With merge.ff set to only, a history that cannot fast-forward is refused before git_merge
  // writes anything.
  if (preference & GIT_MERGE_PREFERENCE_FASTFORWARD_ONLY) return refuse(std::string(texts::kNotFastForward));

  git_merge_options merge_options = GIT_MERGE_OPTIONS_INIT;
  git_checkout_options checkout_options = GIT_CHECKOUT_OPTIONS_INIT;
  // ALLOW_CONFLICTS lets the check-out go on while the merged index holds conflicts; SAFE still
  // protects local changes.
  checkout_options.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_ALLOW_CONFLICTS;
  if (auto merged = git_check(git_merge(repo, heads, 1, &merge_options, &checkout_options), texts::merge(name));
      !merged) {
    return merged;
  }
  // libgit2 writes its own message; git's names the destination as git would.
  std::string current;
  // current stays empty when HEAD cannot be read or is not a branch, so merge_message names no
  // destination.
  if (git_reference* raw_head = nullptr; git_repository_head(&raw_head, repo) == 0) {
    const git::Reference head_ref(raw_head);
    if (git_reference_is_branch(head_ref.get())) current = git_reference_shorthand(head_ref.get());
  }
  const std::string message = merge_message(name, remote, current);
  {
    // The stream closes at the end of this block, so MERGE_MSG is complete before anything later
    // reads it.
    std::ofstream out(std::string(git_repository_path(repo)) + "MERGE_MSG", std::ios::binary | std::ios::trunc);
    out << message << "\n";
  }
  // The merged index lives in the lock until it is committed; the tree is written from it first.
  auto merged_index = detail::repository_index(repo);
  if (!merged_index) return fail(std::move(merged_index.error()));
  // With conflicts, the merged index is committed so the conflicts persist; MERGE_HEAD and
  // MERGE_MSG stay for a later commit or abort, and the call reports failure.
  if (git_index_has_conflicts(merged_index->get())) {
    if (auto committed = repository->commit_index(); !committed) return committed;
    return fail(std::string(texts::kMergeConflicts));
  }
  // No conflicts: the merge commit, with both parents and the merge's hooks, as git makes it.
  if (auto committed = repository->commit_index(); !committed) return committed;
  // commit_merge is given only the path, so the merged index is committed first for it to read;
  // its result value is discarded and only a failure is passed on.
  auto made = commit_merge(repository_path, message, branch);
  if (!made) return fail(std::move(made.error()));
  return {};
}

}  // namespace ordane::ops

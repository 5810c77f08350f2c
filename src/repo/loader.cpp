// The reading steps of a load: what load_snapshot and refresh_snapshot (refresh.cpp, which
// runs them) read from a repository through libgit2.
//
// Sections, in load order: identity and HEAD, change lists, diffs folded into per-file patch
// texts and counted, reference labels, history window, branches, tags, stashes, remotes.
#include <git2.h>

#include <future>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/git.hpp"
#include "core/text.hpp"
#include "framework/format.hpp"
#include "repo/ahead_behind.hpp"
#include "repo/commit_store.hpp"
#include "repo/commit_text.hpp"
#include "repo/history_window.hpp"
#include "repo/load_timing.hpp"
#include "repo/loader_parts.hpp"
#include "repo/patch_text.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo {

namespace {

using detail::PhaseClock;
using detail::PhaseTimes;


// now − then, saturating at the limits of a signed 64-bit number.
std::int64_t saturating_age(std::int64_t now, std::int64_t then) {
  // __builtin_sub_overflow (GCC and Clang) stores the wrapped difference and returns true only on
  // overflow; only then is the result replaced by a limit.
  std::int64_t age = 0;
  if (!__builtin_sub_overflow(now, then, &age)) return age;
  // An overflow lies on the side opposite to then's sign. For now = 0 and then = INT64_MIN the
  // true age is 2^63, one above the maximum, so the maximum is returned. For now = INT64_MIN and
  // then = 1 the age falls below the minimum, so the minimum is returned.
  return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// A null pointer gives an empty string; any other text goes through text::lossy_utf8.
std::string lossy(const char* bytes) { return bytes ? text::lossy_utf8(bytes) : std::string(); }

// ---- identity and HEAD ---------------------------------------------------------------------

std::string config_string(git_config* config, const char* key) {
  // Any failure gives an empty string: the key is missing, the config cannot be read, or the value
  // is not UTF-8 by text::utf8_or_none.
  git::Buf value;
  if (git_config_get_string_buf(&value, config, key) < 0) return {};
  return text::utf8_or_none(value.view()).value_or(std::string());
}

}  // namespace

namespace detail {

// If the repository's config cannot be opened, user_name and user_email keep whatever the snapshot
// held before.
void read_identity(git_repository* repo, RepositorySnapshot& snapshot) {
  git_config* raw = nullptr;
  if (git_repository_config(&raw, repo) < 0) return;
  const git::Config config(raw);
  snapshot.user_name = config_string(config.get(), "user.name");
  snapshot.user_email = config_string(config.get(), "user.email");
}

// git_repository_head fails on an unborn branch, as in a repository with no commits yet, and on
// any other error; both show as the same label. read_branches compares this label with branch
// names to mark the current branch, so a branch HEAD must read as its plain shorthand, such as
// "main".
std::string head_label(git_repository* repo) {
  git_reference* raw = nullptr;
  if (git_repository_head(&raw, repo) < 0) return "(no commits yet)";
  const git::Reference head(raw);
  if (git_reference_is_branch(head.get())) {
    return text::utf8_or_none(git_reference_shorthand(head.get())).value_or("HEAD");
  }
  // On a detached HEAD the label falls back to "detached @ HEAD" when the reference has no direct
  // target.
  const git_oid* target = git_reference_target(head.get());
  return "detached @ " + (target ? text::short_id(git::oid_hex(*target)) : std::string("HEAD"));
}

}  // namespace detail

namespace {

// ---- change lists --------------------------------------------------------------------------

ChangeEntry record(const std::string& path, ChangeArea area, ChangeKind kind) {
  // The added and deleted line counts start at zero; set_counts fills them in from the diffs
  // afterwards.
  return ChangeEntry{path, std::nullopt, 0, 0, area, kind};
}

}  // namespace

namespace detail {

// Fills the conflicted, staged, unstaged and untracked lists from one status pass. It returns the
// paths on the index-to-working-tree side, both old and new. It returns nothing only when libgit2
// cannot build the status list. When all_paths is given, it also gets both sides of both deltas.
std::optional<std::vector<std::string>> read_status(git_repository* repo, RepositorySnapshot& snapshot,
                                                    std::vector<std::string>* all_paths,
                                                    const std::vector<std::string>* only) {
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
  // The pathspec only borrows the strings in `only`, which outlive the call.
  // GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH makes each entry an exact path rather than a pattern.
  std::vector<char*> pathspec;
  if (only != nullptr) {
    for (const std::string& path : *only) pathspec.push_back(const_cast<char*>(path.c_str()));
    options.pathspec = git_strarray{pathspec.data(), pathspec.size()};
    options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
  }
  git_status_list* raw = nullptr;
  if (git_status_list_new(&raw, repo, &options) < 0) return std::nullopt;
  const git::StatusList list(raw);

  std::vector<std::string> worktree_paths;
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (entry == nullptr) continue;
    if (const git_diff_delta* delta = entry->index_to_workdir) {
      for (const char* side : {delta->old_file.path, delta->new_file.path}) {
        // Only a repeat of the path appended just before is dropped. An unrenamed file's identical
        // old and new paths are kept once, but the list is not deduplicated as a whole.
        if (side != nullptr && (worktree_paths.empty() || worktree_paths.back() != side)) worktree_paths.emplace_back(side);
      }
    }
    for (const git_diff_delta* delta : {entry->head_to_index, entry->index_to_workdir}) {
      if (all_paths == nullptr || delta == nullptr) continue;
      for (const char* side : {delta->old_file.path, delta->new_file.path}) {
        if (side != nullptr && (all_paths->empty() || all_paths->back() != side)) all_paths->emplace_back(side);
      }
    }
    // The entry's path is the newest one libgit2 knows for it: the index side's new path,
    // else the working tree's, else an old path.
    const char* raw_path = nullptr;
    // For a staged rename from a to b, head_to_index's new path b wins over anything on the
    // working-tree side.
    for (const git_diff_delta* delta : {entry->head_to_index, entry->index_to_workdir}) {
      if (raw_path == nullptr && delta != nullptr) raw_path = delta->new_file.path;
    }
    for (const git_diff_delta* delta : {entry->head_to_index, entry->index_to_workdir}) {
      if (raw_path == nullptr && delta != nullptr) raw_path = delta->old_file.path;
    }
    // Paths stay the bytes git has: an operation must name exactly this file, and only what
    // shows it converts them.
    const std::string path = raw_path != nullptr ? raw_path : "";
    // An entry with no path on either delta is skipped and lands in no list.
    if (path.empty()) continue;

    const unsigned status = entry->status;
    // A conflicted entry goes only into `conflicted`, even if it also carries index or
    // working-tree flags.
    if (status & GIT_STATUS_CONFLICTED) {
      // Neither staged nor a working-tree change: a list of its own, and nothing else.
      snapshot.conflicted.push_back(record(path, ChangeArea::Conflicted, ChangeKind::Conflicted));
      continue;
    }
    // The first matching index flag wins, in the order new, modified, deleted, renamed. An index
    // flag not in this chain, such as a type change, puts the entry in no staged list.
    if (status & GIT_STATUS_INDEX_NEW) {
      snapshot.staged.push_back(record(path, ChangeArea::Staged, ChangeKind::Added));
    } else if (status & GIT_STATUS_INDEX_MODIFIED) {
      snapshot.staged.push_back(record(path, ChangeArea::Staged, ChangeKind::Modified));
    } else if (status & GIT_STATUS_INDEX_DELETED) {
      snapshot.staged.push_back(record(path, ChangeArea::Staged, ChangeKind::Deleted));
    } else if (status & GIT_STATUS_INDEX_RENAMED) {
      snapshot.staged.push_back(record(path, ChangeArea::Staged, ChangeKind::Renamed));
    }
    // This chain is independent of the index chain. A staged new file that was then edited has
    // INDEX_NEW and WT_MODIFIED, so it appears as Added under staged and as Modified under
    // unstaged.
    if (status & GIT_STATUS_WT_NEW) {
      snapshot.untracked.push_back(record(path, ChangeArea::Untracked, ChangeKind::Untracked));
    } else if (status & GIT_STATUS_WT_MODIFIED) {
      snapshot.unstaged.push_back(record(path, ChangeArea::Unstaged, ChangeKind::Modified));
    } else if (status & GIT_STATUS_WT_DELETED) {
      snapshot.unstaged.push_back(record(path, ChangeArea::Unstaged, ChangeKind::Deleted));
    } else if (status & GIT_STATUS_WT_RENAMED) {
      snapshot.unstaged.push_back(record(path, ChangeArea::Unstaged, ChangeKind::Renamed));
    }
  }
  // Returned in status order, with only adjacent repeats removed.
  return worktree_paths;
}

}  // namespace detail

namespace {

// ---- diffs ---------------------------------------------------------------------------------

// Per-file patch texts in the order their files first appear.
struct PatchTexts {
  // Each entry pairs a path with its accumulated patch text. `by_path` holds each path's index
  // into `files`, so a path seen again under a later delta appends to the same text.
  std::vector<std::pair<std::string, std::string>> files;
  std::unordered_map<std::string, std::size_t> by_path;
  // libgit2 prints a file's lines together, so the last delta's text is usually the next one's.
  const git_diff_delta* last_delta = nullptr;
  // Points into `files`, so it is valid only until `files` grows. collect_line re-takes it right
  // after the only growth point.
  std::string* last_text = nullptr;
};

// Line callback for git_diff_print and git_patch_print; returning 0 lets libgit2 continue. The
// slot lookup is paid only when the delta changes, because consecutive lines of one file share a
// delta.
int collect_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line,
                 void* payload) {
  auto& texts = *static_cast<PatchTexts*>(payload);
  // A delta with neither an old nor a new path has nowhere to be filed, so its lines are dropped.
  if (delta->new_file.path == nullptr && delta->old_file.path == nullptr) return 0;
  if (delta != texts.last_delta) {
    std::string path = detail::delta_path(*delta);
    auto [slot, added] = texts.by_path.try_emplace(path, texts.files.size());
    if (added) texts.files.emplace_back(std::move(path), std::string());
    texts.last_delta = delta;
    // Taken after the insertion above, the only place where `files` grows.
    texts.last_text = &texts.files[slot->second].second;
  }
  detail::append_patch_line(*texts.last_text, *line);
  return 0;
}

// Parses the per-file texts printed from `diff` into `diffs` under the given side.
void fold_texts(git_diff* diff, PatchTexts& texts, bool staged, DiffMap& diffs) {
  // The first delta of each path decides the new and deleted flags.
  std::unordered_map<std::string, git_delta_t> first_status;
  // try_emplace keeps only the first delta's status per path. For example, a path that is first
  // deleted and then listed again as untracked counts as deleted and not new.
  const std::size_t delta_count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < delta_count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    first_status.try_emplace(detail::delta_path(*delta), delta->status);
  }
  for (auto& [path, text] : texts.files) {
    FileDiff file = build_file_diff(path, text);
    if (auto found = first_status.find(path); found != first_status.end()) {
      // Untracked files count as new, like added ones, because a working-tree diff shows them in
      // full.
      if (found->second == GIT_DELTA_ADDED || found->second == GIT_DELTA_UNTRACKED) file.is_new = true;
      if (found->second == GIT_DELTA_DELETED) file.is_deleted = true;
    }
    // insert_or_assign replaces any FileDiff already stored under the same path and side, such as
    // one left by an earlier load into the same map.
    diffs.insert_or_assign(DiffKey{path, staged}, std::move(file));
  }
}

}  // namespace

namespace detail {

// Prefers the new path, falls back to the old one, and gives "" when a delta has neither.
std::string delta_path(const git_diff_delta& delta) {
  const char* path = delta.new_file.path != nullptr ? delta.new_file.path : delta.old_file.path;
  return path != nullptr ? path : "";
}

// The array points into both `storage` and the strings of `paths`. It stays usable only while
// neither is changed or destroyed, so callers keep `storage` alive for as long as the options that
// hold it.
git_strarray exact_paths(std::vector<char*>& storage, const std::vector<std::string>& paths) {
  storage.clear();
  storage.reserve(paths.size());
  for (const std::string& path : paths) storage.push_back(const_cast<char*>(path.c_str()));
  return git_strarray{storage.data(), storage.size()};
}

// The diff shows untracked files with their full content, recurses into untracked folders, and
// treats each path literally. Context lines come from git::kDiffContextLines.
git_diff_options work_tree_diff_options(std::vector<char*>& storage, const std::vector<std::string>& paths) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT |
                  GIT_DIFF_DISABLE_PATHSPEC_MATCH;
  options.context_lines = git::kDiffContextLines;
  options.pathspec = exact_paths(storage, paths);
  return options;
}

// Without plain patches, the whole diff is printed in one libgit2 call. Otherwise each delta is
// offered to `plain` first and printed through a libgit2 patch only when `plain` declines it. A
// print or patch failure returns before fold_texts, so nothing from this diff reaches `diffs`.
void fold_diff(git_diff* diff, PlainPatches& plain, bool staged, DiffMap& diffs) {
  PatchTexts texts;
  if (!plain.enabled()) {
    if (git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, collect_line, &texts) < 0) return;
    return fold_texts(diff, texts, staged, diffs);
  }
  const std::size_t count = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < count; ++i) {
    // Each delta is printed from a patch of its own, whose delta may sit where the last one's
    // was freed: the text of the last delta is looked up afresh.
    texts.last_delta = nullptr;
    const git_diff_delta& delta = *git_diff_get_delta(diff, i);
    if (staged ? plain.print_staged(delta, collect_line, &texts) : plain.print_worktree(delta, collect_line, &texts)) {
      continue;
    }
    git_patch* raw = nullptr;
    if (git_patch_from_diff(&raw, diff, i) < 0) return;
    if (raw == nullptr) continue;  // a delta git_diff_print would skip as well
    const git::Patch patch(raw);
    if (git_patch_print(patch.get(), collect_line, &texts) < 0) return;
  }
  fold_texts(diff, texts, staged, diffs);
}

// Every entry's counts are reset to zero first. A staged diff only updates the staged list, while
// a working-tree diff goes to the unstaged entry, or else the untracked one. When a path appears
// twice in a list, only its first entry gets counts. The string_view keys borrow the entries' own
// paths, which stay unchanged while the maps live.
void set_counts(RepositorySnapshot& snapshot, const DiffMap& diffs) {
  auto first_records = [](std::vector<ChangeEntry>& list) {
    std::unordered_map<std::string_view, ChangeEntry*> records;
    for (ChangeEntry& entry : list) {
      entry.additions = 0;
      entry.deletions = 0;
      records.try_emplace(entry.path, &entry);
    }
    return records;
  };
  const auto staged = first_records(snapshot.staged);
  const auto unstaged = first_records(snapshot.unstaged);
  const auto untracked = first_records(snapshot.untracked);
  for (const auto& [key, file] : diffs) {
    ChangeEntry* entry = nullptr;
    if (key.staged) {
      if (auto found = staged.find(key.path); found != staged.end()) entry = found->second;
    } else if (auto found = unstaged.find(key.path); found != unstaged.end()) {
      entry = found->second;
    } else if (auto other = untracked.find(key.path); other != untracked.end()) {
      entry = other->second;
    }
    if (entry == nullptr) continue;
    entry->additions = file.additions();
    entry->deletions = file.deletions();
  }
}

}  // namespace detail

namespace detail {

// ---- reference labels ----------------------------------------------------------------------

LabelMap read_labels(git_repository* repo) {
  // Keys are full hex ids, the same form as CommitEntry::id, so commit_entry can look labels up
  // directly. HEAD comes first, on the commit it resolves to.
  LabelMap labels;
  git_oid head{};
  if (git_reference_name_to_id(&head, repo, "HEAD") == 0) {
    labels[git::oid_hex(head)].push_back(RefLabel{"HEAD", RefLabelKind::Head});
  }
  git_reference_iterator* raw = nullptr;
  if (git_reference_iterator_new(&raw, repo) < 0) return labels;
  const git::ReferenceIterator iterator(raw);
  git_reference* next = nullptr;
  while (git_reference_next(&next, iterator.get()) == 0) {
    const git::Reference reference(next);
    const git_oid* target = git_reference_target(reference.get());
    // Symbolic references have no direct target and are skipped. Their target branch gets its own
    // label when the iteration reaches it.
    if (target == nullptr) continue;
    auto name = text::utf8_or_none(git_reference_shorthand(reference.get()));
    if (!name || name->empty() || *name == "HEAD") continue;
    // Tags and remote-tracking references get their own kinds. Every other reference, including
    // any outside refs/heads, is labelled Branch.
    RefLabelKind kind = RefLabelKind::Branch;
    if (git_reference_is_tag(reference.get())) {
      kind = RefLabelKind::Tag;
    } else if (git_reference_is_remote(reference.get())) {
      kind = RefLabelKind::RemoteBranch;
    }
    // An annotated tag decorates the commit it names, not its own tag object.
    const git_oid labelled = kind == RefLabelKind::Tag ? detail::peeled_tag_target(repo, reference.get()) : *target;
    labels[git::oid_hex(labelled)].push_back(RefLabel{std::move(*name), kind});
  }
  return labels;
}

// ---- history -------------------------------------------------------------------------------

CommitEntry commit_entry(const git_oid& id, git_commit* commit, const LabelMap& labels, std::int64_t now) {
  // A message that is not UTF-8 leaves summary and body empty. A missing or non-UTF-8 author name
  // shows as "?", and the e-mail as empty.
  CommitEntry entry;
  entry.id = git::oid_hex(id);
  if (auto message = text::utf8_or_none(git_commit_message(commit))) {
    MessageParts parts = split_commit_message(*message);
    entry.summary = std::move(parts.subject);
    entry.body = std::move(parts.body);
  }
  const git_signature* author = git_commit_author(commit);
  entry.author_name = text::utf8_or_none(author ? author->name : nullptr).value_or("?");
  entry.author_email = text::utf8_or_none(author ? author->email : nullptr).value_or(std::string());
  entry.time = git_commit_time(commit);
  git::Buf signature;
  // A commit counts as signed when it merely has a gpgsig header; the signature itself is not
  // checked here.
  entry.is_signed = git_commit_header_field(&signature, commit, "gpgsig") == 0;
  entry.date_label = detail::commit_date_label(now, entry.time);
  const unsigned parents = git_commit_parentcount(commit);
  entry.parents.reserve(parents);
  for (unsigned i = 0; i < parents; ++i) {
    if (const git_oid* parent = git_commit_parent_id(commit, i)) entry.parents.push_back(git::oid_hex(*parent));
  }
  // The labels are copied, so one label map can serve every commit.
  if (auto found = labels.find(entry.id); found != labels.end()) entry.refs = found->second;
  return entry;
}

std::vector<CommitEntry> commit_entries(git_repository* repo, std::span<const git_oid> ids, const LabelMap& labels,
                                       std::int64_t now) {
  // Ids that libgit2 cannot look up are dropped, so the result can be shorter than `ids`, and
  // positions need not line up with it.
  std::vector<CommitEntry> commits;
  commits.reserve(ids.size());
  for (const git_oid& id : ids) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &id) < 0) continue;
    const git::Commit commit(raw);
    commits.push_back(commit_entry(id, commit.get(), labels, now));
  }
  return commits;
}

}  // namespace detail

namespace {

// ---- branches, tags, stashes, remotes --------------------------------------------------------

std::vector<BranchEntry> read_branches(git_repository* repo, detail::CommitStore& store, const std::string& head) {
  // Lists local and remote-tracking branches. A branch whose name cannot be read or is not UTF-8
  // is left out. `store` is the one the history pass already filled, which lets the ahead/behind
  // counts reuse commits that pass read.
  std::vector<BranchEntry> branches;
  // One counter for every branch: the branches share most of their history, and it reads each
  // commit once for all of them (and none the history has read already).
  AheadBehindCounter counter(repo, store);
  git_branch_iterator* raw = nullptr;
  if (git_branch_iterator_new(&raw, repo, GIT_BRANCH_ALL) < 0) return branches;
  const git::BranchIterator iterator(raw);
  git_reference* next = nullptr;
  git_branch_t type{};
  while (git_branch_next(&next, &type, iterator.get()) == 0) {
    const git::Reference branch(next);
    const char* raw_name = nullptr;
    if (git_branch_name(&raw_name, branch.get()) < 0) continue;
    auto name = text::utf8_or_none(raw_name);
    if (!name) continue;
    BranchEntry entry;
    entry.name = std::move(*name);
    const git_oid* tip = git_reference_target(branch.get());
    if (tip) entry.tip = text::short_id(git::oid_hex(*tip));

    git_reference* upstream_raw = nullptr;
    // Ahead and behind stay at their defaults unless an upstream is configured and resolvable,
    // both tips are direct, and the counter gives an answer.
    if (git_branch_upstream(&upstream_raw, branch.get()) == 0) {
      const git::Reference upstream(upstream_raw);
      const char* upstream_name = nullptr;
      if (git_branch_name(&upstream_name, upstream.get()) == 0) entry.upstream = text::utf8_or_none(upstream_name);
      const git_oid* upstream_tip = git_reference_target(upstream.get());
      if (tip && upstream_tip) {
        if (const auto counts = counter.count(*tip, *upstream_tip)) {
          entry.ahead = static_cast<std::uint32_t>(counts->ahead);
          entry.behind = static_cast<std::uint32_t>(counts->behind);
        }
      }
    }
    entry.is_remote = type == GIT_BRANCH_REMOTE;
    // Only local branches can be current. A label such as "detached @ …" or "(no commits yet)"
    // contains spaces, which git branch names cannot, so then no branch is current.
    entry.is_current = !entry.is_remote && entry.name == head;
    branches.push_back(std::move(entry));
  }
  return branches;
}

// An annotated tag shows the commit it names (the object left when every tag on the way is
// peeled) and its message without the signature.
void read_annotation(git_tag* tag, TagEntry& entry) {
  // read_tags has already set entry.target to the tag object's own short id. If peeling a tag of a
  // tag fails, that value stays.
  if (auto message = text::utf8_or_none(git_tag_message(tag))) {
    entry.message = std::string(tag_message_without_signature(*message));
  }
  // The target's id is in the tag itself; only a tag of a tag needs reading on.
  if (git_tag_target_type(tag) != GIT_OBJECT_TAG) {
    entry.target = text::short_id(git::oid_hex(*git_tag_target_id(tag)));
    return;
  }
  git_object* raw = nullptr;
  if (git_tag_peel(&raw, tag) == 0) {
    const git::Object peeled(raw);
    entry.target = text::short_id(git::oid_hex(*git_object_id(peeled.get())));
  }
}

// One pass over the tag references instead of resolving each name again: a packed reference
// that names its peeled commit is an annotated tag, and only annotated tags are read.
std::vector<TagEntry> read_tags(git_repository* repo) {
  // A symbolic tag reference is resolved first; if that fails, the tag is listed by name only.
  // When neither packed-refs nor the object header tells the object's type, the tag is also kept
  // with its name alone. A lightweight tag shows the id it points at. The list is sorted by
  // sort_tags_newest_first at the end.
  std::vector<TagEntry> tags;
  git_reference_iterator* raw_iterator = nullptr;
  if (git_reference_iterator_glob_new(&raw_iterator, repo, "refs/tags/*") < 0) return tags;
  const git::ReferenceIterator iterator(raw_iterator);
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) < 0) return tags;
  const git::Odb odb(raw_odb);
  constexpr std::string_view kTagsPrefix = "refs/tags/";
  git_reference* next = nullptr;
  while (git_reference_next(&next, iterator.get()) == 0) {
    git::Reference reference(next);
    // The glob guarantees the "refs/tags/" prefix, and stripping it leaves names such as "v1.0". A
    // name that is not UTF-8 leaves the tag out entirely.
    auto name = text::utf8_or_none(std::string_view(git_reference_name(reference.get())).substr(kTagsPrefix.size()));
    if (!name) continue;
    TagEntry entry;
    entry.name = std::move(*name);
    if (git_reference_type(reference.get()) == GIT_REFERENCE_SYMBOLIC) {
      git_reference* resolved = nullptr;
      if (git_reference_resolve(&resolved, reference.get()) < 0) {
        tags.push_back(std::move(entry));
        continue;
      }
      reference.reset(resolved);
    }
    const git_oid& target = *git_reference_target(reference.get());
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    // A peeled target in packed-refs already marks the tag as annotated. Only without one is the
    // object header read, which learns the type without loading the object.
    if (git_reference_target_peel(reference.get()) == nullptr && git_odb_read_header(&size, &type, odb.get(), &target) < 0) {
      tags.push_back(std::move(entry));
      continue;
    }
    entry.target = text::short_id(git::oid_hex(target));
    if (git_reference_target_peel(reference.get()) != nullptr || type == GIT_OBJECT_TAG) {
      git_tag* tag = nullptr;
      if (git_tag_lookup(&tag, repo, &target) == 0) {
        const git::Tag owned(tag);
        read_annotation(owned.get(), entry);
      }
    }
    tags.push_back(std::move(entry));
  }
  sort_tags_newest_first(tags);
  return tags;
}

// Stash callback; returning 0 keeps the enumeration going. The branch is taken from messages
// shaped "WIP on <branch>: …". With no ':' the whole rest becomes the branch, and any other
// message leaves the branch empty.
int collect_stash(std::size_t index, const char* message, const git_oid* id, void* payload) {
  auto& stashes = *static_cast<std::vector<StashEntry>*>(payload);
  StashEntry entry;
  entry.message = lossy(message);
  entry.index = index;
  entry.id = git::oid_hex(*id);
  constexpr std::string_view kStashPrefix = "WIP on ";
  if (std::string_view(entry.message).starts_with(kStashPrefix)) {
    const std::string_view rest = std::string_view(entry.message).substr(kStashPrefix.size());
    entry.branch = std::string(rest.substr(0, rest.find(':')));
  }
  stashes.push_back(std::move(entry));
  return 0;
}

std::vector<StashEntry> read_stashes(git_repository* repo) {
  std::vector<StashEntry> stashes;
  // Enumerating the stash stack reads its reflog through a handle of its own.
  auto second = git::open_repository_folder(git_repository_path(repo));
  if (!second) return stashes;
  // If enumeration stops part-way, the stashes collected so far are still returned.
  git_stash_foreach(second->get(), collect_stash, &stashes);
  return stashes;
}

// Remotes whose name is not UTF-8, or which cannot be looked up, are left out. A URL that cannot
// be shown as UTF-8 becomes an empty string.
std::vector<RemoteEntry> read_remotes(git_repository* repo) {
  std::vector<RemoteEntry> remotes;
  git::StrArray names;
  if (git_remote_list(&names, repo) < 0) return remotes;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto name = text::utf8_or_none(names[i]);
    if (!name) continue;
    git_remote* raw = nullptr;
    if (git_remote_lookup(&raw, repo, name->c_str()) < 0) continue;
    const git::Remote remote(raw);
    remotes.push_back(RemoteEntry{std::move(*name), text::utf8_or_none(git_remote_url(remote.get())).value_or(std::string())});
  }
  return remotes;
}

}  // namespace

// libgit2's search upwards reports "nothing there" as GIT_ENOTFOUND, whether no folder above
// holds a repository (class Repository) or the path itself does not exist (class Os); a
// repository that was found and then failed to open reports another code, and one whose HEAD
// names a missing commit reports GIT_ENOTFOUND of another class (Odb, Reference).
bool is_no_repository(const Error& error) {
  return error.git_code() == GIT_ENOTFOUND &&
         (error.git_class() == GIT_ERROR_REPOSITORY || error.git_class() == GIT_ERROR_OS);
}

namespace detail {

// A bare repository has no working folder, so name and path keep their earlier values. The name is
// the text after the last '/'. For example, "/home/u/proj" gives "proj", and "/" gives an empty
// rest, which shows as "repository".
void read_head_and_identity(git_repository* repo, RepositorySnapshot& snapshot) {
  if (const char* workdir = git_repository_workdir(repo)) {
    std::string root = text::lossy_utf8(git::folder_path(workdir));
    const std::size_t slash = root.rfind('/');
    snapshot.name = slash == std::string::npos ? root : root.substr(slash + 1);
    if (snapshot.name.empty()) snapshot.name = "repository";
    snapshot.path = std::move(root);
  }
  read_identity(repo, snapshot);
  snapshot.head_label = head_label(repo);
  snapshot.state = read_state(repo);
}

// Labels are read first because commit_entries attaches them. history_scope and head_label must
// already be set on `snapshot`, since history_tips and read_branches read them. The same
// CommitStore serves the history order and the branch counts. The graph width is computed only
// once the commits are in place.
void read_references(git_repository* repo, RepositorySnapshot& snapshot, std::int64_t now, PhaseTimes* times) {
  PhaseClock clock(times);
  const LabelMap labels = read_labels(repo);
  clock.lap("labels");
  detail::CommitStore store(repo);
  HistoryMethod method{};
  const std::vector<git_oid> order =
      history_order(repo, store, history_tips(repo, snapshot.history_scope), kHistoryLimit, method);
  snapshot.commits = commit_entries(repo, order, labels, now);
  clock.lap(method == HistoryMethod::Window       ? "history (window)"
            : method == HistoryMethod::SortedPass ? "history (sorted pass)"
                                                  : "history (full walk)");
  snapshot.branches = read_branches(repo, store, snapshot.head_label);
  clock.lap("branches");
  snapshot.tags = read_tags(repo);
  snapshot.stashes = read_stashes(repo);
  snapshot.remotes = read_remotes(repo);
  clock.lap("tags, stashes, remotes");
  snapshot.graph_width = build_history_graph(snapshot.commits).width;
  clock.lap("graph");
}

// The task captures copies only (the git folder path, head label, scope, time, and whether timing
// is wanted) and opens its own repository handle, so it never uses `repo` or `snapshot`. With
// async|deferred the library may run it on another thread or lazily at get(). If the handle cannot
// be opened, `opened` stays false.
ReferencesAlongside::ReferencesAlongside(git_repository* repo, const RepositorySnapshot& snapshot, std::int64_t now,
                                         PhaseTimes* times)
    : repo_(repo), now_(now), times_(times) {
  reading_ = std::async(std::launch::async | std::launch::deferred,
                        [git_dir = std::string(git_repository_path(repo)), head_label = snapshot.head_label,
                         scope = snapshot.history_scope, now,
                         timed = times != nullptr] {
                          Read read;
                          auto own = git::open_repository_folder(git_dir);
                          if (!own) return read;
                          read.opened = true;
                          read.part.head_label = head_label;
                          read.part.history_scope = scope;
                          read_references(own->get(), read.part, now, timed ? &read.times : nullptr);
                          return read;
                        });
}

// Ensures the task has finished before members are destroyed. On a deferred launch, wait() runs
// the task here.
ReferencesAlongside::~ReferencesAlongside() {
  if (reading_.valid()) reading_.wait();
}

// future::get can be called only once, so join_into must not be called twice. If the task could
// not open its own handle, the references are read on the caller's handle now. Only commits,
// branches, tags, stashes, remotes and graph width are copied over, and the task's phase times go
// after any already recorded.
void ReferencesAlongside::join_into(RepositorySnapshot& snapshot) {
  Read read = reading_.get();
  if (!read.opened) return read_references(repo_, snapshot, now_, times_);
  snapshot.commits = std::move(read.part.commits);
  snapshot.branches = std::move(read.part.branches);
  snapshot.tags = std::move(read.part.tags);
  snapshot.stashes = std::move(read.part.stashes);
  snapshot.remotes = std::move(read.part.remotes);
  snapshot.graph_width = read.part.graph_width;
  if (times_ != nullptr) times_->insert(times_->end(), read.times.begin(), read.times.end());
}

// The age is now minus the commit time, saturated. A commit dated after `now` gives a negative
// age.
std::string commit_date_label(std::int64_t now, std::int64_t time) {
  return norv_ui::format::relative(saturating_age(now, time));
}

}  // namespace detail

}  // namespace ordane::repo

// Commit, branch and stash operations. Sections: working trees and reflogs (the checks and
// the undo the operations share), commits, branches (create, check out, delete), stashes.
#include "ops/commit_ops.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "core/hooks.hpp"
#include "core/text.hpp"
#include "ops/merge_ops.hpp"
#include "ops/repository.hpp"
#include "ops/signing.hpp"
#include "ops/texts.hpp"

namespace ordane::ops {

namespace {

// ---- Working trees and reflogs ----------------------------------------------------------------

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::string(text::trim(text.str()));
}

std::string real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// One working tree of the repository: its folder and its own git folder (HEAD, rebase state).
struct WorkingTree {
  std::string path;
  std::string git_dir;  // ends with "/"
};

// The main working tree and every linked one (a bare main repository has no folder of its own).
std::vector<WorkingTree> working_trees(git_repository* repository) {
  std::vector<WorkingTree> trees;
  const std::string common = git_repository_commondir(repository);
  if (auto main = git::open_repository_folder(common)) {
    const char* workdir = git_repository_workdir(main->get());
    trees.push_back({workdir != nullptr ? git::folder_path(workdir) : git::folder_path(common), common});
  }
  git::StrArray names;
  if (git_worktree_list(&names, repository) < 0) return trees;
  for (std::size_t i = 0; i < names.size(); ++i) {
    git_worktree* raw = nullptr;
    if (git_worktree_lookup(&raw, repository, names[i]) < 0) continue;
    const char* path = git_worktree_path(raw);
    trees.push_back({path != nullptr ? git::folder_path(path) : std::string(), common + "worktrees/" + names[i] + "/"});
    git_worktree_free(raw);
  }
  return trees;
}

bool same_folder(const std::string& a, const std::string& b) { return real_path(a) == real_path(b); }

// Where the local branch `name` is checked out (its HEAD) or being rebased, other than in the
// working tree of `repository` itself when `others_only`.
enum class BranchUse { CheckedOut, Rebased };
struct UseOfBranch {
  BranchUse use;
  std::string path;
};
std::optional<UseOfBranch> branch_in_use(git_repository* repository, const std::string& name, bool others_only) {
  const std::string ref = "refs/heads/" + name;
  const std::string own = git_repository_path(repository);
  for (const WorkingTree& tree : working_trees(repository)) {
    const bool is_own = same_folder(tree.git_dir, own);
    if (!(others_only && is_own) && read_small_file(tree.git_dir + "HEAD") == "ref: " + ref) {
      return UseOfBranch{BranchUse::CheckedOut, tree.path};
    }
    for (const char* state : {"rebase-merge/head-name", "rebase-apply/head-name"}) {
      if (read_small_file(tree.git_dir + state) == ref) return UseOfBranch{BranchUse::Rebased, tree.path};
    }
  }
  return std::nullopt;
}

// The reflogs a ref update of HEAD appends to, as they were before it: libgit2 appends them
// before it writes the reference, so an update that fails (a full disk) would leave a line
// for a change that never happened. undo() takes such lines away again.
class ReflogMark {
 public:
  explicit ReflogMark(git_repository* repository) {
    mark(std::string(git_repository_path(repository)) + "logs/HEAD");
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repository, "HEAD") == 0) {
      const git::Reference head(raw);
      if (const char* target = git_reference_symbolic_target(head.get())) {
        mark(std::string(git_repository_commondir(repository)) + "logs/" + target);
      }
    }
  }

  void undo() const {
    for (const auto& [path, size] : sizes_) {
      struct stat st{};
      if (::stat(path.c_str(), &st) != 0) continue;
      if (!size) {
        ::unlink(path.c_str());
      } else if (static_cast<std::uint64_t>(st.st_size) > *size) {
        (void)::truncate(path.c_str(), static_cast<off_t>(*size));
      }
    }
  }

 private:
  void mark(std::string path) {
    struct stat st{};
    std::optional<std::uint64_t> size;
    if (::stat(path.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
    sizes_.emplace_back(std::move(path), size);
  }

  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> sizes_;
};

// A libgit2 failure shown by its own reason, under the step that failed.
Error with_reason(Error error, std::string_view step, std::string_view heading) {
  std::string reason = std::string(heading) + error.message();
  return std::move(error).with_context(std::string(step)).with_context(std::move(reason));
}

// Whether the commit `id` is in the object database and HEAD resolves to it.
bool commit_landed(git_repository* repository, const git_oid& id) {
  git_odb* raw = nullptr;
  if (git_repository_odb(&raw, repository) < 0) return false;
  const git::Odb odb(raw);
  git_oid head{};
  return git_odb_exists(odb.get(), &id) == 1 && git_reference_name_to_id(&head, repository, "HEAD") == 0 &&
         git_oid_equal(&head, &id);
}

// ---- Check-outs --------------------------------------------------------------------------------

struct Overwritten {
  std::string files;  // joined by ", "
};

int note_conflict(git_checkout_notify_t, const char* path, const git_diff_file*, const git_diff_file*,
                  const git_diff_file*, void* payload) {
  auto& overwritten = *static_cast<Overwritten*>(payload);
  if (path == nullptr) return 0;
  if (!overwritten.files.empty()) overwritten.files += ", ";
  overwritten.files += texts::shown(path);
  return 0;
}

// Checks out `revision` and moves HEAD, naming the revision as `shown` in failure texts.
Status checkout_revision(std::string_view repository_path, const std::string& revision, std::string_view shown) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();

  git_object* raw_object = nullptr;
  git_reference* raw_reference = nullptr;
  if (auto parsed = git_check(git_revparse_ext(&raw_object, &raw_reference, repo, revision.c_str()),
                              texts::no_such_branch(shown));
      !parsed) {
    return parsed;
  }
  const git::Object target(raw_object);
  const git::Reference reference(raw_reference);
  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  const std::string old_head = *head ? git::oid_hex(*git_commit_id((*head)->get())) : std::string(GIT_OID_HEXSZ, '0');

  // A branch that another working tree has checked out would end up with two working trees on
  // it: refused before anything is written, as git refuses it.
  if (reference && git_reference_is_branch(reference.get())) {
    const std::string name = git_reference_shorthand(reference.get());
    if (auto use = branch_in_use(repo, name, true); use && use->use == BranchUse::CheckedOut) {
      return refuse(texts::checked_out_at(name, use->path));
    }
  }

  // The safe strategy refuses to overwrite local modifications, and it checks for them before
  // it writes anything, so a refused check-out leaves the working tree and HEAD as they were.
  Overwritten overwritten;
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  options.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  options.notify_cb = note_conflict;
  options.notify_payload = &overwritten;
  if (const int rc = git_checkout_tree(repo, target.get(), &options); rc < 0) {
    Error error = Error::from_git(rc).with_context(texts::checkout_tree(shown));
    if (!overwritten.files.empty()) error = std::move(error).with_context(texts::checkout_overwrites(overwritten.files));
    return fail(std::move(error));
  }
  // The working tree now holds the target: its index goes with it whatever HEAD does next.
  if (auto committed = repository->commit_index(); !committed) return committed;

  Status moved = [&]() -> Status {
    if (reference) {
      const char* name = git_reference_name(reference.get());
      if (name == nullptr || !text::is_utf8(name)) return fail(std::string(texts::kRefNameNotUtf8));
      // libgit2 detaches HEAD itself when the reference is not a local branch.
      return git_check(git_repository_set_head(repo, name));
    }
    return git_check(git_repository_set_head_detached(repo, git_object_id(target.get())));
  }();
  if (!moved) return moved;
  // The check-out is done whatever post-checkout says; git only passes its exit status on.
  git_object* raw_commit = nullptr;
  if (git_object_peel(&raw_commit, target.get(), GIT_OBJECT_COMMIT) == 0) {
    const git::Object commit(raw_commit);
    (void)hooks::run(repo, "post-checkout", {old_head, git::oid_hex(*git_object_id(commit.get())), "1"});
  }
  return {};
}

// libgit2's stash resets the work tree with a forced check-out, and that check-out follows a
// symbolic link standing where a changed tracked file or one of its folders should be: it
// writes (or deletes) the file wherever the link points, outside the repository too. Git itself
// refuses to stash a path beyond a link; a file replaced by a link it does stash, but libgit2's
// stash offers no way to replace the link rather than follow it, so that is refused as well,
// before anything is stashed.
Status refuse_links_in_the_way(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return {};
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_EXCLUDE_SUBMODULES;  // tracked files only: what the reset writes
  git_status_list* raw = nullptr;
  if (auto listed = git_check(git_status_list_new(&raw, repository, &options)); !listed) {
    return listed;
  }
  const git::StatusList changes(raw);
  const std::size_t count = git_status_list_entrycount(changes.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(changes.get(), i);
    // The reset writes HEAD's entry, which is the old side of the first delta there is.
    const git_diff_delta* delta =
        entry->head_to_index != nullptr ? entry->head_to_index : entry->index_to_workdir;
    if (delta == nullptr || delta->old_file.path == nullptr) continue;
    const std::string path = delta->old_file.path;
    const auto link = detail::link_on_the_way(workdir, path);
    if (!link) continue;
    if (*link != path) return fail(texts::stash_beyond_link(path));
    const std::uint16_t head_mode = delta->old_file.mode;
    if (head_mode != 0 && head_mode != GIT_FILEMODE_LINK) return fail(texts::stash_over_link(path));
  }
  return {};
}

// The conflicted paths of the index, joined by ", ".
std::string conflicted_files(git_repository* repository) {
  std::string files;
  auto index = detail::repository_index(repository);
  if (!index) return files;
  git_index_conflict_iterator* raw = nullptr;
  if (git_index_conflict_iterator_new(&raw, index->get()) < 0) return files;
  const git_index_entry* ancestor = nullptr;
  const git_index_entry* ours = nullptr;
  const git_index_entry* theirs = nullptr;
  while (git_index_conflict_next(&ancestor, &ours, &theirs, raw) == 0) {
    const git_index_entry* any = ours != nullptr ? ours : theirs != nullptr ? theirs : ancestor;
    if (any == nullptr) continue;
    if (!files.empty()) files += ", ";
    files += texts::shown(any->path);
  }
  git_index_conflict_iterator_free(raw);
  return files;
}

// The commits MERGE_HEAD names, in its order.
int collect_merge_head(const git_oid* id, void* payload) {
  static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
  return 0;
}

Result<std::vector<git::Commit>> merge_heads(git_repository* repo) {
  std::vector<git_oid> ids;
  const int rc = git_repository_mergehead_foreach(repo, collect_merge_head, &ids);
  if (rc < 0 && rc != GIT_ENOTFOUND) return fail(Error::from_git(rc).with_context(std::string(texts::kCreateCommit)));
  std::vector<git::Commit> commits;
  for (const git_oid& id : ids) {
    git_commit* raw = nullptr;
    if (auto found = git_check(git_commit_lookup(&raw, repo, &id), std::string(texts::kCreateCommit)); !found) {
      return fail(std::move(found.error()));
    }
    commits.emplace_back(raw);
  }
  return commits;
}

}  // namespace

// ---- Commits --------------------------------------------------------------------------------

namespace {

// What a commit concludes: the index (or a conflicted merge) committed, HEAD amended, or a merge
// that `merge_branch` left without conflicts, which runs the merge's hooks rather than the
// commit's, as `git merge` does.
enum class CommitKind : std::uint8_t { New, Amend, Merge };

std::string reflog_message(CommitKind kind, std::size_t parents, git_commit* commit, std::string_view merged) {
  if (kind == CommitKind::Merge) return "merge " + std::string(merged) + ": Merge made by the 'ort' strategy.";
  const char* summary = git_commit_summary(commit);
  const std::string heading = kind == CommitKind::Amend ? "commit (amend): "
                              : parents == 0            ? "commit (initial): "
                              : parents > 1             ? "commit (merge): "
                                                        : "commit: ";
  return heading + (summary != nullptr ? summary : "");
}

// Moves HEAD (the branch it names, or HEAD itself when detached) from `old` (nothing on an unborn
// branch) to `id`, as libgit2's own commit does, refusing when someone else moved it meanwhile.
Status move_head(git_repository* repository, const git_oid& id, const git_oid* old, const std::string& message) {
  git_reference* raw_head = nullptr;
  if (auto found = git_check(git_reference_lookup(&raw_head, repository, "HEAD")); !found) return found;
  const git::Reference head(raw_head);
  const char* target = git_reference_symbolic_target(head.get());
  const std::string name = target != nullptr ? target : "HEAD";
  git_reference* raw_moved = nullptr;
  const int rc = old != nullptr
                     ? git_reference_create_matching(&raw_moved, repository, name.c_str(), &id, 1, old, message.c_str())
                     : git_reference_create(&raw_moved, repository, name.c_str(), &id, 0, message.c_str());
  const git::Reference moved(raw_moved);
  return git_check(rc);
}

// The message the hooks leave in its file, as git reads it back: prepare-commit-msg sees the
// message given and its source, commit-msg may rewrite it or refuse it. A commit's message goes
// through COMMIT_EDITMSG ("message") and is stored as given; a merge's own goes through MERGE_MSG
// ("merge") and is then cleaned of trailing and doubled blank lines, as `git merge` cleans it.
Result<std::string> message_through_hooks(git_repository* repository, std::string message, CommitKind kind) {
  auto cleaned = [kind](std::string text) -> Result<std::string> {
    if (kind != CommitKind::Merge) return text;
    git::Buf buf;
    if (auto done = git_check(git_message_prettify(&buf, text.c_str(), 0, '#')); !done) return fail(std::move(done.error()));
    return std::string(buf.view());
  };
  const bool merge = kind == CommitKind::Merge;
  const bool prepare = hooks::find(repository, "prepare-commit-msg").has_value();
  const bool check = hooks::find(repository, "commit-msg").has_value();
  const std::string file = std::string(git_repository_path(repository)) + (merge ? "MERGE_MSG" : "COMMIT_EDITMSG");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << message;
    if (!out.flush() && (prepare || check)) return fail("could not write " + file);
  }
  if (!prepare && !check) return cleaned(std::move(message));
  if (auto ran = hooks::run(repository, "prepare-commit-msg", {file, merge ? "merge" : "message"}); !ran) {
    return fail(std::move(ran.error()));
  }
  if (auto ran = hooks::run(repository, "commit-msg", {file}); !ran) return fail(std::move(ran.error()));
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (text::is_blank(text.str())) return refuse(std::string(texts::kEmptyMessage));
  return cleaned(text.str());
}

// A new commit, or the amended HEAD: the hooks first (without the index lock, so that a
// pre-commit hook may stage what it fixed, as git lets it), then under the lock the index's
// tree, the signature when the configuration asks for one, and HEAD moved; post-commit last.
Result<std::string> make_commit(std::string_view repository_path, std::string_view given, CommitKind kind,
                                std::string_view merged_name = {}) {
  if (text::is_blank(given)) return fail(std::string(texts::kEmptyMessage));
  std::string message(given);
  {
    auto repository = git::open_repository(repository_path);
    if (!repository) return fail(std::move(repository.error()));
    git_repository* repo = repository->get();
    auto head = detail::head_commit(repo);
    if (!head) return fail(std::move(head.error()));
    if (kind == CommitKind::Amend && !*head) return refuse(std::string(texts::kNothingToAmend));
    if (kind == CommitKind::Amend && git_repository_state(repo) == GIT_REPOSITORY_STATE_MERGE) {
      return refuse(std::string(texts::kAmendInMerge));
    }
    // Conflicts are turned down before any hook runs, as git turns them down.
    if (auto resolved = detail::refuse_unresolved(repo); !resolved) return fail(std::move(resolved.error()));
    if (auto signature = detail::default_signature(repo, texts::kNoCommitter); !signature) {
      return fail(std::move(signature.error()));
    }
    const char* first_hook = kind == CommitKind::Merge ? "pre-merge-commit" : "pre-commit";
    if (auto checked = hooks::run(repo, first_hook); !checked) return fail(std::move(checked.error()));
    auto edited = message_through_hooks(repo, std::move(message), kind);
    if (!edited) return fail(std::move(edited.error()));
    message = std::move(*edited);
  }

  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();

  // A file still in conflict would be committed with whatever stage libgit2 picked.
  if (auto resolved = detail::refuse_unresolved(repo); !resolved) return fail(std::move(resolved.error()));
  auto signature = detail::default_signature(repo, texts::kNoCommitter);
  if (!signature) return fail(std::move(signature.error()));
  const git_repository_state_t state = static_cast<git_repository_state_t>(git_repository_state(repo));

  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));
  git_oid tree_id;
  if (const int rc = git_index_write_tree(&tree_id, index->get()); rc < 0) {
    return fail(with_reason(Error::from_git(rc), texts::kWriteTree, texts::kCommitNotWritten));
  }
  git_tree* raw_tree = nullptr;
  if (auto found = git_check(git_tree_lookup(&raw_tree, repo, &tree_id)); !found) {
    return fail(std::move(found.error()));
  }
  const git::Tree tree(raw_tree);

  // An unborn branch has no commit behind HEAD: the new commit is a root commit and moving HEAD
  // creates the branch. An amended commit takes the place of HEAD: its parents and its author.
  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  if (kind == CommitKind::Amend && !*head) return refuse(std::string(texts::kNothingToAmend));
  std::vector<git::Commit> parent_handles;
  const git_signature* author = signature->get();
  if (kind == CommitKind::Amend) {
    author = git_commit_author((*head)->get());
    for (unsigned i = 0; i < git_commit_parentcount((*head)->get()); ++i) {
      git_commit* raw_parent = nullptr;
      if (auto found = git_check(git_commit_parent(&raw_parent, (*head)->get(), i)); !found) {
        return fail(std::move(found.error()));
      }
      parent_handles.emplace_back(raw_parent);
    }
  } else if (*head) {
    git_commit* raw_parent = nullptr;
    if (auto found = git_check(git_commit_dup(&raw_parent, (*head)->get())); !found) return fail(std::move(found.error()));
    parent_handles.emplace_back(raw_parent);
  }
  std::vector<const git_commit*> parents;
  for (const git::Commit& parent : parent_handles) parents.push_back(parent.get());
  // Finishing a merge: the merged commits are parents too, in MERGE_HEAD's order.
  auto merged = merge_heads(repo);
  if (!merged) return fail(std::move(merged.error()));
  if (kind != CommitKind::Amend && state == GIT_REPOSITORY_STATE_MERGE) {
    for (const git::Commit& merged_head : *merged) parents.push_back(merged_head.get());
  }
  // Finishing a cherry-pick: the picked commit's author stays its author.
  git::Commit picked;
  if (kind == CommitKind::New && state == GIT_REPOSITORY_STATE_CHERRYPICK) {
    git_oid picked_id{};
    git_commit* raw_picked = nullptr;
    if (git_reference_name_to_id(&picked_id, repo, "CHERRY_PICK_HEAD") == 0 &&
        git_commit_lookup(&raw_picked, repo, &picked_id) == 0) {
      picked.reset(raw_picked);
    }
  }
  if (picked) author = git_commit_author(picked.get());

  git::Buf content;
  if (const int rc = git_commit_create_buffer(&content, repo, author, signature->get(), nullptr, message.c_str(),
                                              tree.get(), parents.size(), parents.data());
      rc < 0) {
    return fail(with_reason(Error::from_git(rc), texts::kCreateCommit, texts::kCommitNotWritten));
  }
  const git_signature* committer = signature->get();
  auto signed_by = signing::sign_commit(repo, content.view(),
                                        std::string(committer->name) + " <" + committer->email + ">");
  if (!signed_by) return fail(std::move(signed_by.error()));

  const std::string text(content.view());
  const ReflogMark reflogs(repo);
  git_oid commit_id;
  const int rc = git_commit_create_with_signature(&commit_id, repo, text.c_str(),
                                                  *signed_by ? (*signed_by)->c_str() : nullptr, nullptr);
  Status moved = rc < 0 ? git_check(rc) : Status{};
  if (moved) {
    git_commit* raw_made = nullptr;
    moved = git_check(git_commit_lookup(&raw_made, repo, &commit_id));
    const git::Commit made(raw_made);
    if (moved) {
      moved = move_head(repo, commit_id, *head ? git_commit_id((*head)->get()) : nullptr,
                        reflog_message(kind, parents.size(), made.get(), merged_name));
    }
  }
  if (!moved) {
    Error error = with_reason(std::move(moved.error()), texts::kCreateCommit, texts::kCommitNotWritten);
    reflogs.undo();
    return fail(std::move(error));
  }
  // libgit2 1.5 reports success when the commit object itself could not be written (a full
  // disk), and then moves nothing: a commit counts only once it is there and HEAD names it.
  if (!commit_landed(repo, commit_id)) {
    Error error = with_reason(Error::from_git(GIT_ERROR), texts::kCreateCommit, texts::kCommitNotWritten);
    reflogs.undo();
    return fail(std::move(error));
  }
  if (state == GIT_REPOSITORY_STATE_MERGE || state == GIT_REPOSITORY_STATE_CHERRYPICK ||
      state == GIT_REPOSITORY_STATE_REVERT) {
    detail::remove_merge_files(repo);
  }
  auto done = repository->finish(Result<std::string>(text::short_id(git::oid_hex(commit_id))));
  // The commit is made whatever the last hook says, as git makes it.
  if (done && kind == CommitKind::Merge) {
    (void)hooks::run(repo, "post-merge", {"0"});  // "0": not a squash merge
  } else if (done) {
    (void)hooks::run(repo, "post-commit");
  }
  return done;
}

}  // namespace

Result<std::string> commit_index(std::string_view repository_path, std::string_view message) {
  return make_commit(repository_path, message, CommitKind::New);
}

Result<std::string> amend_commit(std::string_view repository_path, std::string_view message) {
  return make_commit(repository_path, message, CommitKind::Amend);
}

Result<std::string> commit_merge(std::string_view repository_path, std::string_view message,
                                 std::string_view merged) {
  return make_commit(repository_path, message, CommitKind::Merge, merged);
}

bool commit_runs_programs(std::string_view repository_path) {
  auto repository = git::open_repository(repository_path);
  if (!repository) return false;
  for (const char* hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit"}) {
    if (hooks::find(repository->get(), hook)) return true;
  }
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repository->get()) < 0) return false;
  const git::Config config(raw);
  int sign = 0;
  return git_config_get_bool(&sign, config.get(), "commit.gpgsign") == 0 && sign != 0;
}

Result<bool> head_is_published(std::string_view repository_path) {
  auto repository = git::open_repository(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  if (!*head) return false;
  git_reference* raw_branch = nullptr;
  if (git_repository_head(&raw_branch, repo) < 0) return false;
  const git::Reference branch(raw_branch);
  git_reference* raw_upstream = nullptr;
  if (!git_reference_is_branch(branch.get()) || git_branch_upstream(&raw_upstream, branch.get()) < 0) return false;
  const git::Reference upstream(raw_upstream);
  const git_oid* published = git_reference_target(upstream.get());
  const git_oid* id = git_commit_id((*head)->get());
  return published != nullptr &&
         (git_oid_equal(published, id) != 0 || git_graph_descendant_of(repo, published, id) == 1);
}

// ---- Branches -------------------------------------------------------------------------------

Status create_branch(std::string_view repository_path, std::string_view name) {
  if (text::is_blank(name)) return fail(std::string(texts::kEmptyBranchName));
  const std::string branch(name);
  int valid = 0;
  if (git_branch_name_is_valid(&valid, branch.c_str()) < 0 || valid == 0) {
    return refuse(texts::invalid_branch_name(branch));
  }
  {
    auto repository = git::open_repository(repository_path);
    if (!repository) return fail(std::move(repository.error()));
    git_repository* repo = repository->get();

    auto head = detail::head_commit(repo);
    if (!head) return fail(std::move(head.error()));
    if (!*head) return fail(std::string(texts::kNoHead));

    git_reference* raw_branch = nullptr;
    if (auto created = git_check(git_branch_create(&raw_branch, repo, branch.c_str(), (*head)->get(), /*force=*/0),
                                 texts::create_branch(branch));
        !created) {
      return created;
    }
    const git::Reference created_branch(raw_branch);
  }
  // The full reference name, so that a tag or a remote-tracking branch of the same short name
  // (which revision parsing would prefer) cannot stand in for the branch just made.
  return checkout_revision(repository_path, "refs/heads/" + branch, branch);
}

Status checkout_branch(std::string_view repository_path, std::string_view name) {
  return checkout_revision(repository_path, std::string(name), name);
}

Status delete_branch(std::string_view repository_path, std::string_view name, BranchDeletion mode) {
  auto repository = git::open_repository(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  const std::string branch(name);

  auto head = detail::head_commit(repo);
  if (!head) return fail(std::move(head.error()));
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) >= 0) {
    const git::Reference head_reference(raw_head);
    const char* current = git_reference_shorthand(head_reference.get());
    if (current != nullptr && text::is_utf8(current) && branch == current) {
      return fail(texts::delete_current(branch));
    }
  }

  git_reference* raw_branch = nullptr;
  if (auto found = git_check(git_branch_lookup(&raw_branch, repo, branch.c_str(), GIT_BRANCH_LOCAL),
                             texts::no_such_local_branch(branch));
      !found) {
    return found;
  }
  const git::Reference reference(raw_branch);

  // Not even a forced deletion takes a branch from under a working tree that has it checked
  // out or is rebasing it.
  if (auto use = branch_in_use(repo, branch, false)) {
    return refuse(use->use == BranchUse::CheckedOut ? texts::checked_out_at(branch, use->path)
                                                    : texts::being_rebased_at(branch, use->path));
  }

  // Merged, as `git branch -d` decides it: into the branch's upstream when it has one, else
  // into HEAD.
  if (mode == BranchDeletion::OnlyMerged) {
    const git_oid* tip = git_reference_target(reference.get());
    std::optional<git_oid> into;
    git_reference* raw_upstream = nullptr;
    if (git_branch_upstream(&raw_upstream, reference.get()) == 0) {
      const git::Reference upstream(raw_upstream);
      if (const git_oid* target = git_reference_target(upstream.get())) into = *target;
    } else if (*head) {
      into = *git_commit_id((*head)->get());
    }
    const bool merged = tip != nullptr && into &&
                        (git_oid_equal(tip, &*into) || git_graph_descendant_of(repo, &*into, tip) == 1);
    if (!merged) return fail(Error::refusal(texts::not_fully_merged(branch), GIT_ERROR_REFERENCE, GIT_EUNMERGED));
  }
  return git_check(git_branch_delete(reference.get()), texts::delete_branch(branch));
}

bool refused_as_not_merged(const Error& error) {
  return error.is_refusal() && error.git_class() == GIT_ERROR_REFERENCE && error.git_code() == GIT_EUNMERGED;
}

// ---- Stashes --------------------------------------------------------------------------------

Result<std::string> save_stash(std::string_view repository_path, std::string_view message) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();

  auto signature = detail::default_signature(repo, texts::kNoStasher);
  if (!signature) return fail(std::move(signature.error()));

  const std::string text = text::is_blank(message) ? std::string(texts::kDefaultStashMessage)
                                                   : std::string(message);
  if (auto safe = with_context(refuse_links_in_the_way(repo), std::string(texts::kStashPush));
      !safe) {
    return fail(std::move(safe.error()));
  }
  git_oid stash_id;
  if (const int rc = git_stash_save(&stash_id, repo, signature->get(), text.c_str(), GIT_STASH_DEFAULT); rc < 0) {
    Error error = Error::from_git(rc).with_context(std::string(texts::kStashPush));
    if (rc == GIT_ENOTFOUND) error = std::move(error).with_context(std::string(texts::kNothingToStash));
    return fail(std::move(error));
  }
  return repository->finish(Result<std::string>(text::short_id(git::oid_hex(stash_id))));
}

namespace {

struct StashSearch {
  git_oid wanted;
  std::optional<std::size_t> index;
};

int find_stash(std::size_t index, const char*, const git_oid* id, void* payload) {
  auto* search = static_cast<StashSearch*>(payload);
  if (git_oid_equal(id, &search->wanted) == 0) return 0;
  search->index = index;
  return 1;  // found: stop the walk
}

}  // namespace

namespace {

enum class AfterApply : std::uint8_t { Keep, Drop, OnlyDrop };

// Applies (and drops, or only drops) the stash entry whose commit is `stash_id`, wherever it now
// stands in the list.
Status with_stash(std::string_view repository_path, std::string_view stash_id, AfterApply after) {
  auto repository = detail::LockedRepository::open(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  StashSearch search{};
  const std::string id(stash_id);
  if (git_oid_fromstr(&search.wanted, id.c_str()) < 0 || id.size() != GIT_OID_HEXSZ) {
    return refuse(texts::stash_gone(stash_id));
  }
  // The walk ends with 0, or with the callback's 1 once it found the entry.
  if (const int walked = git_stash_foreach(repo, find_stash, &search); walked < 0) {
    return git_check(walked, texts::kStashList);
  }
  if (!search.index) return refuse(texts::stash_gone(stash_id));
  if (after == AfterApply::OnlyDrop) {
    return repository->finish(git_check(git_stash_drop(repo, *search.index), texts::kStashDrop));
  }
  git_stash_apply_options options = GIT_STASH_APPLY_OPTIONS_INIT;
  if (auto applied = git_check(git_stash_apply(repo, *search.index, &options), texts::stash_apply(*search.index));
      !applied) {
    return applied;
  }
  // An apply that leaves conflicts has changed the working tree and the index as git's does,
  // and both stay; it still has not done what was asked, and a pop keeps the entry, as git's
  // does.
  const std::string conflicts = conflicted_files(repo);
  if (auto committed = repository->commit_index(); !committed) return committed;
  if (!conflicts.empty()) return fail(texts::stash_conflicts(conflicts));
  if (after == AfterApply::Drop) return git_check(git_stash_drop(repo, *search.index), texts::kStashDrop);
  return {};
}

}  // namespace

Status apply_stash(std::string_view repository_path, std::string_view stash_id) {
  return with_stash(repository_path, stash_id, AfterApply::Keep);
}

Status pop_stash(std::string_view repository_path, std::string_view stash_id) {
  return with_stash(repository_path, stash_id, AfterApply::Drop);
}

Status drop_stash(std::string_view repository_path, std::string_view stash_id) {
  return with_stash(repository_path, stash_id, AfterApply::OnlyDrop);
}

}  // namespace ordane::ops

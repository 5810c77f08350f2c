// Commit, branch and stash operations. Sections: commits, branches (create, check out,
// delete), stashes.
#include "ops/commit_ops.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/git.hpp"
#include "core/text.hpp"
#include "ops/repository.hpp"
#include "ops/texts.hpp"

namespace ordane::ops {

namespace {

// Checks out `revision` and moves HEAD, naming the revision as `shown` in failure texts.
Status checkout_revision(std::string_view repository_path, const std::string& revision,
                         std::string_view shown) {
  auto repository = git::open_repository(repository_path);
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

  // The safe strategy refuses to overwrite local modifications, and it checks for them before
  // it writes anything, so a refused check-out leaves the working tree and HEAD as they were.
  git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
  options.checkout_strategy = GIT_CHECKOUT_SAFE;
  if (auto checked_out = git_check(git_checkout_tree(repo, target.get(), &options),
                                   texts::checkout_tree(shown));
      !checked_out) {
    return checked_out;
  }

  if (reference) {
    const char* name = git_reference_name(reference.get());
    if (name == nullptr || !text::is_utf8(name)) return fail(std::string(texts::kRefNameNotUtf8));
    // libgit2 detaches HEAD itself when the reference is not a local branch.
    return git_check(git_repository_set_head(repo, name));
  }
  return git_check(git_repository_set_head_detached(repo, git_object_id(target.get())));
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

}  // namespace

// ---- Commits --------------------------------------------------------------------------------

Result<std::string> commit_index(std::string_view repository_path, std::string_view message) {
  if (text::is_blank(message)) return fail(std::string(texts::kEmptyMessage));
  auto repository = git::open_repository(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();

  auto signature = detail::default_signature(repo, texts::kNoCommitter);
  if (!signature) return fail(std::move(signature.error()));

  auto index = detail::repository_index(repo);
  if (!index) return fail(std::move(index.error()));
  git_oid tree_id;
  if (auto written = git_check(git_index_write_tree(&tree_id, index->get()), texts::kWriteTree);
      !written) {
    return fail(std::move(written.error()));
  }
  git_tree* raw_tree = nullptr;
  if (auto found = git_check(git_tree_lookup(&raw_tree, repo, &tree_id)); !found) {
    return fail(std::move(found.error()));
  }
  const git::Tree tree(raw_tree);

  // An unborn branch has no commit behind HEAD: the new commit is a root commit and libgit2
  // creates the branch when it moves HEAD.
  const auto parent = detail::head_commit(repo);
  const git_commit* parents[1] = {parent ? parent->get() : nullptr};

  const std::string text(message);
  git_oid commit_id;
  if (auto created = git_check(git_commit_create(&commit_id, repo, "HEAD", signature->get(),
                                                 signature->get(), nullptr, text.c_str(),
                                                 tree.get(), parent ? 1 : 0, parents),
                               texts::kCreateCommit);
      !created) {
    return fail(std::move(created.error()));
  }
  return text::short_id(git::oid_hex(commit_id));
}

// ---- Branches -------------------------------------------------------------------------------

Status create_branch(std::string_view repository_path, std::string_view name) {
  if (text::is_blank(name)) return fail(std::string(texts::kEmptyBranchName));
  const std::string branch(name);
  {
    auto repository = git::open_repository(repository_path);
    if (!repository) return fail(std::move(repository.error()));
    git_repository* repo = repository->get();

    git_reference* raw_head = nullptr;
    if (auto resolved = git_check(git_repository_head(&raw_head, repo), texts::kNoHead);
        !resolved) {
      return resolved;
    }
    const git::Reference head(raw_head);
    git_object* raw_commit = nullptr;
    if (auto peeled = git_check(git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT));
        !peeled) {
      return peeled;
    }
    const git::Object commit(raw_commit);

    git_reference* raw_branch = nullptr;
    if (auto created = git_check(git_branch_create(&raw_branch, repo, branch.c_str(),
                                                   reinterpret_cast<const git_commit*>(commit.get()),
                                                   /*force=*/0),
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

Status delete_branch(std::string_view repository_path, std::string_view name) {
  auto repository = git::open_repository(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  const std::string branch(name);

  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo) >= 0) {
    const git::Reference head(raw_head);
    const char* current = git_reference_shorthand(head.get());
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
  return git_check(git_branch_delete(reference.get()), texts::delete_branch(branch));
}

// ---- Stashes --------------------------------------------------------------------------------

Result<std::string> save_stash(std::string_view repository_path, std::string_view message) {
  auto repository = git::open_repository(repository_path);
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
  if (auto saved = git_check(git_stash_save(&stash_id, repo, signature->get(), text.c_str(),
                                            GIT_STASH_DEFAULT),
                             texts::kStashPush);
      !saved) {
    return fail(std::move(saved.error()));
  }
  return text::short_id(git::oid_hex(stash_id));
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

Status apply_stash(std::string_view repository_path, std::string_view stash_id) {
  auto repository = git::open_repository(repository_path);
  if (!repository) return fail(std::move(repository.error()));
  StashSearch search{};
  const std::string id(stash_id);
  if (git_oid_fromstr(&search.wanted, id.c_str()) < 0 || id.size() != GIT_OID_HEXSZ) {
    return refuse(texts::stash_gone(stash_id));
  }
  // The walk ends with 0, or with the callback's 1 once it found the entry.
  if (const int walked = git_stash_foreach(repository->get(), find_stash, &search); walked < 0) {
    return git_check(walked, texts::kStashList);
  }
  if (!search.index) return refuse(texts::stash_gone(stash_id));
  git_stash_apply_options options = GIT_STASH_APPLY_OPTIONS_INIT;
  return git_check(git_stash_apply(repository->get(), *search.index, &options), texts::stash_apply(*search.index));
}

}  // namespace ordane::ops

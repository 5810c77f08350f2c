// Fetch, pull and push.
//
// Sections: the network call frame shared by fetch and push; remote choice; fetch; push; pull.
#include "remote/operations.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/git.hpp"
#include "core/hooks.hpp"
#include "core/index_lock.hpp"
#include "core/text.hpp"
#include "remote/credentials.hpp"
#include "remote/exit_guard.hpp"
#include "remote/texts.hpp"
#include "remote/transports.hpp"
#include "transport/context.hpp"

namespace ordane::remote {

namespace {

// ---------------------------------------------------------------------------------------------
// Network call frame

// What the callbacks of one fetch or push share through libgit2's single payload pointer.
struct CallbackState {
  // Fresh for every operation: each kind of credential is offered at most once per operation.
  CredentialState credentials;
  // The first reference the server refused, as the text shown to the user.
  std::optional<std::string> rejection;
  // A push: the repository and the remote its pre-push hook is told of, and the hook's refusal.
  git_repository* pushing_from = nullptr;
  git_remote* pushing_to = nullptr;
  std::optional<Error> hook_refusal;
};

int credentials(git_credential** out, const char* url, const char* username_from_url,
                unsigned int allowed_types, void* payload) {
  auto& state = *static_cast<CallbackState*>(payload);
  return credentials_callback(out, url, username_from_url, allowed_types,
                                              &state.credentials);
}

int push_update_reference(const char* refname, const char* status, void* payload) {
  if (status == nullptr) return 0;
  auto& state = *static_cast<CallbackState*>(payload);
  try {
    state.rejection = text::concat(texts::kRemoteRejected, refname != nullptr ? refname : "") + ": " +
                      status;
  } catch (...) {
    // Out of memory: the push still fails, with libgit2's own text.
  }
  return GIT_EUSER;
}

// The moment git runs pre-push: the server has said where its references stand and nothing has
// been sent. The hook reads one line per update as git writes them ("<local ref> <local id>
// <remote ref> <remote id>", zeros for a reference that does not exist) and may refuse the push.
int push_negotiation(const git_push_update** updates, size_t count, void* payload) {
  auto& state = *static_cast<CallbackState*>(payload);
  if (state.pushing_from == nullptr || state.pushing_to == nullptr) return 0;
  try {
    std::string lines;
    for (size_t i = 0; i < count; ++i) {
      const git_push_update& update = *updates[i];
      lines += std::string(update.src_refname) + " " + git::oid_hex(update.dst) + " " + update.dst_refname + " " +
               git::oid_hex(update.src) + "\n";
    }
    const char* url = git_remote_pushurl(state.pushing_to);
    if (url == nullptr) url = git_remote_url(state.pushing_to);
    const char* name = git_remote_name(state.pushing_to);
    Status ran = hooks::run(state.pushing_from, "pre-push", {name != nullptr ? name : "", url != nullptr ? url : ""},
                            std::move(lines));
    if (ran) return 0;
    state.hook_refusal = std::move(ran.error());
  } catch (...) {
    // Out of memory: the push is refused all the same.
  }
  return GIT_EUSER;
}

Result<git::Config> repository_config(git_repository* repository) {
  git_config* raw = nullptr;
  if (int rc = git_repository_config(&raw, repository); rc < 0) return fail(Error::from_git(rc));
  return git::Config(raw);
}

// Runs `call` (the single libgit2 network call, whose options hold `callbacks`) inside the
// frame every fetch and push shares. Failures of the registration check and of the call come back
// wrapped in `context`; the earlier steps report theirs bare.
template <class Call>
Status network_call(git_repository* repository, git_remote_callbacks& callbacks,
                    const std::string& context, Call&& call, git_remote* pushing_to = nullptr) {
  auto credentials_config = repository_config(repository);
  if (!credentials_config) return fail(std::move(credentials_config.error()));
  CallbackState state;
  state.credentials.config = std::move(*credentials_config);
  if (pushing_to != nullptr) {
    state.pushing_from = repository;
    state.pushing_to = pushing_to;
    callbacks.push_negotiation = push_negotiation;
  }
  callbacks.credentials = credentials;
  callbacks.payload = &state;

  auto context_config = repository_config(repository);
  if (!context_config) return fail(std::move(context_config.error()));

  if (auto registered = ensure_transports_registered(); !registered) {
    return fail(std::move(registered.error()).with_context(context));
  }
  const int rc = transport::with_repository_context(std::move(*context_config), [&] {
    return call();
  });
  if (rc >= 0) return {};
  if (state.hook_refusal) return fail(std::move(*state.hook_refusal).with_context(context));
  if (state.rejection) return fail(Error(std::move(*state.rejection)).with_context(context));
  // libgit2 finds a push that is not a fast-forward before it sends anything; its own text
  // names no way out.
  if (rc == GIT_ENONFASTFORWARD) {
    const Error cause = Error::from_git(rc);
    return fail(Error::of_kind(std::string(texts::kRemoteAhead), cause.git_class(), rc).with_context(context));
  }
  return fail(Error::from_git(rc).with_context(context));
}

// Whether `url` names a folder by a relative path: no scheme ("://"), not the "host:path" form
// (a colon before the first slash), not absolute.
bool relative_path_url(std::string_view url) {
  if (url.empty() || url.front() == '/' || url.find("://") != std::string_view::npos) return false;
  const std::size_t colon = url.find(':');
  return colon == std::string_view::npos || url.find('/') < colon;
}

// The remote `name`, with a relative path URL anchored where git reads it from: the top of the
// working tree (the repository folder when bare). libgit2 would take it from the process's
// current folder, which can be anywhere.
Result<git::Remote> lookup_remote(git_repository* repository, const std::string& name) {
  git_remote* raw = nullptr;
  if (int rc = git_remote_lookup(&raw, repository, name.c_str()); rc < 0) {
    return fail(Error::from_git(rc));
  }
  git::Remote remote(raw);
  const char* workdir = git_repository_workdir(repository);
  const std::string base = workdir != nullptr ? workdir : git_repository_path(repository);
  const std::pair<const char*, int (*)(git_remote*, const char*)> urls[] = {
      {git_remote_url(remote.get()), git_remote_set_instance_url},
      {git_remote_pushurl(remote.get()), git_remote_set_instance_pushurl},
  };
  for (const auto& [url, set] : urls) {
    if (url == nullptr || !relative_path_url(url)) continue;
    if (int rc = set(remote.get(), (base + url).c_str()); rc < 0) return fail(Error::from_git(rc));
  }
  return remote;
}

// HEAD's branch name, or the failure `not_on_branch` when HEAD is detached or names anything
// other than a local branch. A name that is not valid UTF-8 becomes the empty text.
Result<std::string> head_branch(git_repository* repository, std::string_view no_head,
                                std::string_view not_on_branch) {
  git_reference* raw = nullptr;
  if (int rc = git_repository_head(&raw, repository); rc < 0) {
    return fail(Error::from_git(rc).with_context(std::string(no_head)));
  }
  const git::Reference head(raw);
  if (!git_reference_is_branch(head.get())) return fail(std::string(not_on_branch));
  return text::utf8_or_none(git_reference_shorthand(head.get())).value_or(std::string());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Remote choice

Result<std::string> choose_remote(git_repository* repository,
                                  const std::optional<std::string>& requested) {
  git::StrArray names;
  if (int rc = git_remote_list(&names, repository); rc < 0) return fail(Error::from_git(rc));
  if (requested) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (*requested == names[i]) return *requested;
    }
    return fail(text::concat(texts::kNoRemoteNamed, *requested));
  }
  if (names.size() == 0) return fail(std::string(texts::kNoRemotes));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::string_view(names[i]) == "origin") return std::string("origin");
  }
  return std::string(names[0]);
}

// ---------------------------------------------------------------------------------------------
// Fetch

Result<std::string> fetch_remote(std::string_view path, const std::optional<std::string>& remote) {
  auto repository = git::open_repository(path);
  if (!repository) return fail(std::move(repository.error()));
  auto name = choose_remote(repository->get(), remote);
  if (!name) return fail(std::move(name.error()));
  auto handle = lookup_remote(repository->get(), *name);
  if (!handle) return fail(std::move(handle.error()));

  git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
  git::StrArray refspecs;
  if (int rc = git_remote_get_fetch_refspecs(&refspecs, handle->get()); rc < 0) {
    return fail(Error::from_git(rc));
  }
  auto fetched = network_call(repository->get(), options.callbacks, text::concat(texts::kGitFetch, *name),
                              [&] {
                                return git_remote_fetch(handle->get(), &refspecs.array, &options,
                                                        nullptr);
                              });
  if (!fetched) return fail(std::move(fetched.error()));
  return *name;
}

// ---------------------------------------------------------------------------------------------
// Push

Status push_remote(std::string_view path, const std::optional<std::string>& remote) {
  auto repository = git::open_repository(path);
  if (!repository) return fail(std::move(repository.error()));
  auto branch = head_branch(repository->get(), texts::kNoHeadToPush, texts::kPushNotOnBranch);
  if (!branch) return fail(std::move(branch.error()));
  auto name = choose_remote(repository->get(), remote);
  if (!name) return fail(std::move(name.error()));
  auto handle = lookup_remote(repository->get(), *name);
  if (!handle) return fail(std::move(handle.error()));

  git_push_options options = GIT_PUSH_OPTIONS_INIT;
  options.callbacks.push_update_reference = push_update_reference;
  std::string refspec = "refs/heads/" + *branch + ":refs/heads/" + *branch;
  char* refspec_text = refspec.data();
  const git_strarray refspecs{&refspec_text, 1};
  return network_call(repository->get(), options.callbacks,
                      text::concat(texts::kGitPush, *name) + " " + *branch,
                      [&] { return git_remote_push(handle->get(), &refspecs, &options); }, handle->get());
}

// ---------------------------------------------------------------------------------------------
// Pull

namespace {

// Moves the branch `branch` (HEAD's) to `target`: a safe check-out of the target's tree first,
// so that local changes the fast-forward would overwrite refuse it with the branch unmoved,
// then the reference itself.
Status fast_forward(git_repository* repository, const std::string& branch, const git_oid& target) {
  git_reference* raw_reference = nullptr;
  if (int rc = git_reference_lookup(&raw_reference, repository, ("refs/heads/" + branch).c_str());
      rc < 0) {
    return fail(Error::from_git(rc));
  }
  const git::Reference reference(raw_reference);
  git_object* raw_object = nullptr;
  if (int rc = git_object_lookup(&raw_object, repository, &target, GIT_OBJECT_ANY); rc < 0) {
    return fail(Error::from_git(rc));
  }
  const git::Object object(raw_object);

  // The check-out and the reference update belong together: a process that ends between the
  // two would leave the working tree of one commit on the branch of another.
  const auto section = WriteSection::enter();
  if (!section) return fail(std::string(texts::kProcessEnding));
  // The check-out writes the index with the working tree: it holds the lock as every other
  // writer of the index does, and takes it inside the section, so that a process ending
  // meanwhile waits for it to be released instead of leaving it behind.
  auto index_lock = git::IndexLock::take(repository);
  if (!index_lock) return fail(std::move(index_lock.error()));
  git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
  checkout.checkout_strategy = GIT_CHECKOUT_SAFE;
  if (auto checked_out = git_check(git_checkout_tree(repository, object.get(), &checkout),
                                   texts::kPullOverLocalChanges);
      !checked_out) {
    return checked_out;
  }
  if (auto committed = index_lock->commit(); !committed) return committed;
  git_reference* moved = nullptr;
  if (int rc = git_reference_set_target(&moved, reference.get(), &target,
                                        std::string(texts::kFastForwardReflog).c_str());
      rc < 0) {
    return fail(Error::from_git(rc));
  }
  const git::Reference moved_reference(moved);
  return {};
}

}  // namespace

Status pull_remote(std::string_view path, const std::optional<std::string>& remote) {
  if (auto fetched = fetch_remote(path, remote); !fetched) return fail(std::move(fetched.error()));

  auto repository = git::open_repository(path);
  if (!repository) return fail(std::move(repository.error()));
  git_repository* repo = repository->get();
  auto branch = head_branch(repo, texts::kNoHeadToPull, texts::kPullNotOnBranch);
  if (!branch) return fail(std::move(branch.error()));

  git_reference* raw_local = nullptr;
  if (int rc = git_branch_lookup(&raw_local, repo, branch->c_str(), GIT_BRANCH_LOCAL); rc < 0) {
    return fail(Error::from_git(rc));
  }
  const git::Reference local(raw_local);
  git_reference* raw_upstream = nullptr;
  if (int rc = git_branch_upstream(&raw_upstream, local.get()); rc < 0) {
    return fail(Error::from_git(rc).with_context("branch " + *branch + " has no upstream"));
  }
  const git::Reference upstream(raw_upstream);
  const git_oid* upstream_target = git_reference_target(upstream.get());
  if (upstream_target == nullptr) return fail(std::string(texts::kUpstreamHasNoTarget));
  const git_oid target = *upstream_target;

  git_annotated_commit* raw_head = nullptr;
  if (int rc = git_annotated_commit_lookup(&raw_head, repo, &target); rc < 0) {
    return fail(Error::from_git(rc));
  }
  const git::AnnotatedCommit their_head(raw_head);
  git_merge_analysis_t analysis = GIT_MERGE_ANALYSIS_NONE;
  git_merge_preference_t preference = GIT_MERGE_PREFERENCE_NONE;
  const git_annotated_commit* heads[] = {their_head.get()};
  if (int rc = git_merge_analysis(&analysis, &preference, repo, heads, 1); rc < 0) {
    return fail(Error::from_git(rc));
  }
  if ((analysis & GIT_MERGE_ANALYSIS_UP_TO_DATE) != 0) return {};
  if ((analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) != 0) {
    if (auto moved = fast_forward(repo, *branch, target); !moved) return moved;
    return {};
  }
  return fail("non-fast-forward: " + *branch + " has diverged from its upstream");
}

// ---------------------------------------------------------------------------------------------

Status run_remote_operation(RemoteKind kind, const std::string& path,
                            const std::optional<std::string>& remote) {
  switch (kind) {
    case RemoteKind::Fetch: {
      auto fetched = fetch_remote(path, remote);
      if (!fetched) return fail(std::move(fetched.error()));
      return {};
    }
    case RemoteKind::Pull:
      return pull_remote(path, remote);
    case RemoteKind::Push:
      return push_remote(path, remote);
  }
  return fail("unknown remote operation");
}

}  // namespace ordane::remote

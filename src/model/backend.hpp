// What the model's commands do to the repository it shows: the repository on disk, through the
// local operations and the remote worker, or the demonstration repository, edited in memory. The
// model runs its checks and keeps its view the same way for both; only these steps differ.
//
// Every operation returns done, refused (Error::is_refusal, nothing changed) or failed (the
// error chain); the snapshot is read again afterwards through refresh().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "framework/actions/lifecycle.hpp"
#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "ops/merge_ops.hpp"
#include "remote/worker.hpp"
#include "repo/refresh.hpp"
#include "repo/snapshot.hpp"

namespace ordane::model {

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- The index and the working tree ----
  virtual Status stage_file(std::string_view path) = 0;
  virtual Status unstage_file(std::string_view path) = 0;
  virtual Status discard_file(std::string_view path) = 0;
  virtual Status stage_all() = 0;
  virtual Status unstage_all() = 0;
  virtual Status move_hunk(std::string_view path, const repo::HunkId& hunk, ops::HunkDirection direction) = 0;
  virtual Status discard_hunk(std::string_view path, const repo::HunkId& hunk) = 0;

  // ---- Commits, branches, stashes ----
  virtual Status commit(std::string_view message, std::int64_t now) = 0;
  // The commit or amend as a task for a worker thread, when the repository runs hooks or a
  // signer for it (which may take minutes); nothing when it is quick and runs in place.
  using CommitTask = std::function<Status()>;
  virtual CommitTask commit_later(std::string message, bool amend, bool published) {
    (void)message, (void)amend, (void)published;
    return nullptr;
  }
  // Refused with kAmendPublished, changing nothing, when HEAD is on its upstream and
  // `published` is not set.
  virtual Status amend(std::string_view message, bool published) = 0;
  virtual Status create_branch(std::string_view name) = 0;
  virtual Status checkout_branch(std::string_view name) = 0;
  virtual Status delete_branch(std::string_view name, ops::BranchDeletion mode) = 0;
  virtual Status save_stash(std::string_view message) = 0;
  virtual Status apply_stash(std::string_view id) = 0;

  // ---- Merges and conflicts ----
  virtual Status take_side(std::string_view path, ops::Side side) = 0;
  virtual Status mark_resolved(std::string_view path, ops::MarkerCheck check) = 0;
  virtual Status abort_merge() = 0;
  virtual Status merge_branch(std::string_view name) = 0;
  virtual Status pop_stash(std::string_view id) = 0;
  virtual Status drop_stash(std::string_view id) = 0;

  // ---- Remotes ----
  // Starts a fetch, pull or push (or, for the demonstration repository, does what it stands
  // for at once).
  virtual Status start_remote(remote::RemoteKind kind, std::optional<std::string> remote,
                              std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) = 0;
  // A remote job is present: running, or its lifecycle end not yet collected.
  virtual bool remote_busy() const = 0;
  // Picks up a finished job's outcome without waiting.
  virtual void poll_remote(const remote::ResultHandler& on_result) = 0;
  virtual norv_actions::lifecycle::LifecyclePoll poll_lifecycle(const norv_actions::lifecycle::LifecycleId& id,
                                                                const remote::ResultHandler& on_result) = 0;

  // ---- Reading ----
  // The repository as it is now, given `current` (what the model shows) and what may have
  // changed since it was read. Fails when the repository cannot be read any more.
  virtual Result<repo::LoadedSnapshot> refresh(const repo::LoadedSnapshot& current, const repo::RefreshScope& changed,
                                               std::int64_t now) = 0;

  // The same read, made to run on another thread: it touches nothing of the backend, and what
  // it learned is handed back with its result, for adopt() once the result is shown.
  struct Read {
    repo::LoadedSnapshot loaded;
    repo::RefreshMemo memo;
  };
  using ReadTask = std::function<Result<Read>()>;
  virtual ReadTask read_later(std::shared_ptr<const repo::LoadedSnapshot> current, repo::RefreshScope changed,
                              std::int64_t now) = 0;
  virtual void adopt(repo::RefreshMemo memo) = 0;
};

// Whether `error` is an amend turned down because HEAD is on its upstream: the cue to ask again.
inline bool refused_as_published(const Error& error) {
  return error.is_refusal() && error.git_class() == GIT_ERROR_REFERENCE && error.git_code() == GIT_EMODIFIED;
}

// The repository at or above `path` on disk. `loaded` is what a plain load of it gave.
std::unique_ptr<Backend> repository_backend(std::string path);
// The demonstration repository, starting from `loaded`.
std::unique_ptr<Backend> sample_backend(repo::LoadedSnapshot loaded);

}  // namespace ordane::model

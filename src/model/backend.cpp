// The two backends. Sections: the repository on disk, the demonstration repository.
#include "model/backend.hpp"

#include <algorithm>
#include <utility>

#include "model/texts.hpp"
#include "ops/commit_ops.hpp"
#include "remote/texts.hpp"
#include "repo/sample.hpp"

namespace ordane::model {

namespace {

// ---- The repository on disk -----------------------------------------------------------------

// Amending a commit the upstream has is turned down (with the kind refused_as_published reads)
// until `published` says the user agreed.
Status amend_in(const std::string& path, std::string_view message, bool published) {
  // With `published` set the upstream check is skipped and the amend goes straight ahead;
  // otherwise a failure to find out whether HEAD is published is passed on as that failure, and a
  // published HEAD stops here before anything is written.
  if (!published) {
    auto on_upstream = ops::head_is_published(path);
    if (!on_upstream) return fail(std::move(on_upstream.error()));
    if (*on_upstream) {
      return fail(Error::refusal(std::string(texts::kAmendPublished), GIT_ERROR_REFERENCE, GIT_EMODIFIED));
    }
  }
  // Reached when the user agreed or HEAD is not on the upstream; only a failure of amend_commit is
  // reported, whatever it returns on success is dropped.
  auto amended = ops::amend_commit(path, message);
  if (!amended) return fail(std::move(amended.error()));
  return {};
}

// Every operation hands the recorded repository path to the matching ops function, so the backend
// holds no repository state beyond the refresh memo and the remote worker.
class RepositoryBackend final : public Backend {
 public:
  explicit RepositoryBackend(std::string path) : path_(std::move(path)) {}

  // These forward their arguments together with path_ and return the ops function's Status
  // unchanged.
  Status stage_file(std::string_view path) override { return ops::stage_path(path_, path); }
  Status unstage_file(std::string_view path) override { return ops::unstage_path(path_, path); }
  Status discard_file(std::string_view path) override { return ops::discard_path(path_, path); }
  Status stage_all() override { return ops::stage_all(path_); }
  Status unstage_all() override { return ops::unstage_all(path_); }
  Status move_hunk(std::string_view path, const repo::HunkId& hunk, ops::HunkDirection direction) override {
    return ops::apply_hunk(path_, path, hunk, direction);
  }
  Status discard_hunk(std::string_view path, const repo::HunkId& hunk) override {
    return ops::discard_hunk(path_, path, hunk);
  }

  // The time argument is unused here; only failure of commit_index is reported, its success value
  // is dropped.
  Status commit(std::string_view message, std::int64_t) override {
    auto committed = ops::commit_index(path_, message);
    if (!committed) return fail(std::move(committed.error()));
    return {};
  }
  // A null task means nothing is deferred: it comes back when committing runs none of the
  // repository's programs, or when an amend that was not agreed to would touch a published HEAD.
  CommitTask commit_later(std::string message, bool amend, bool published) override {
    if (!ops::commit_runs_programs(path_)) return nullptr;
    // Amending what the upstream has is asked about at once, in place.
    if (amend && !published && ops::head_is_published(path_).value_or(true)) return nullptr;
    // Reached when programs run and the commit is no amend, the amend was agreed to, or HEAD read
    // as unpublished; the value_or(true) above counts a failed publish check as published, so that
    // failure also surfaces in place. The task captures its own copies of path and message, not
    // the backend's members.
    return [path = path_, message = std::move(message), amend, published]() -> Status {
      // The publish check runs again inside amend_in when the task runs, against the repository as
      // it is then.
      if (amend) return amend_in(path, message, published);
      auto made = ops::commit_index(path, message);
      if (!made) return fail(std::move(made.error()));
      return {};
    };
  }
  Status amend(std::string_view message, bool published) override { return amend_in(path_, message, published); }
  Status create_branch(std::string_view name) override { return ops::create_branch(path_, name); }
  Status checkout_branch(std::string_view name) override { return ops::checkout_branch(path_, name); }
  Status delete_branch(std::string_view name, ops::BranchDeletion mode) override {
    return ops::delete_branch(path_, name, mode);
  }
  // Only a failure is reported; what save_stash returns on success is not passed on.
  Status save_stash(std::string_view message) override {
    auto saved = ops::save_stash(path_, message);
    if (!saved) return fail(std::move(saved.error()));
    return {};
  }
  Status apply_stash(std::string_view id) override { return ops::apply_stash(path_, id); }

  Status take_side(std::string_view path, ops::Side side) override { return ops::take_side(path_, path, side); }
  Status mark_resolved(std::string_view path, ops::MarkerCheck check) override {
    return ops::mark_resolved(path_, path, check);
  }
  Status abort_merge() override { return ops::abort_merge(path_); }
  Status merge_branch(std::string_view name) override { return ops::merge_branch(path_, name); }
  Status pop_stash(std::string_view id) override { return ops::pop_stash(path_, id); }
  Status drop_stash(std::string_view id) override { return ops::drop_stash(path_, id); }

  // Starting, busy checks and both polls all go to the one worker_, which is given the recorded
  // path.
  Status start_remote(remote::RemoteKind kind, std::optional<std::string> remote,
                      std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) override {
    return worker_.start(kind, path_, std::move(remote), lifecycle);
  }
  bool remote_busy() const override { return worker_.busy(); }
  void poll_remote(const remote::ResultHandler& on_result) override { worker_.poll(on_result); }
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(const norv_actions::lifecycle::LifecycleId& id,
                                                        const remote::ResultHandler& on_result) override {
    return worker_.poll_lifecycle(id, on_result);
  }

  // The refresh on the calling thread works with the backend's own memo_.
  Result<repo::LoadedSnapshot> refresh(const repo::LoadedSnapshot& current, const repo::RefreshScope& changed,
                                       std::int64_t now) override {
    return repo::refresh_snapshot(path_, current, memo_, changed, now);
  }

  ReadTask read_later(std::shared_ptr<const repo::LoadedSnapshot> current, repo::RefreshScope changed,
                      std::int64_t now) override {
    // The task works on a copy of memo_ and returns the memo it ends with inside Read, so memo_
    // only changes when adopt is called; the shared pointer keeps the snapshot being compared
    // against alive while the read runs.
    return [path = path_, memo = memo_, current = std::move(current), changed = std::move(changed),
            now]() mutable -> Result<Read> {
      auto loaded = repo::refresh_snapshot(path, *current, memo, changed, now);
      if (!loaded) return fail(std::move(loaded.error()));
      return Read{std::move(*loaded), std::move(memo)};
    };
  }
  void adopt(repo::RefreshMemo memo) override { memo_ = std::move(memo); }

 private:
  std::string path_;
  // What the last refresh knew about the inputs of the snapshot the model shows; empty after a
  // plain load, which makes the first refresh a full one.
  repo::RefreshMemo memo_;
  remote::RemoteWorker worker_;
};

// ---- The demonstration repository -----------------------------------------------------------
//
// Its files have no hunks to move one by one and nothing to discard, its branches and stashes
// are pictures: what it cannot act out it refuses with a text, so that nothing claims to have
// happened that did not.

class SampleBackend final : public Backend {
 public:
  // The sample keeps its own snapshot: every operation below edits it, and refresh and read_later
  // hand out copies of it.
  explicit SampleBackend(repo::LoadedSnapshot loaded) : loaded_(std::move(loaded)) {}

  // Unstaged is searched before Untracked and only the first match moves; a path in neither list
  // changes nothing and still reports success.
  Status stage_file(std::string_view path) override {
    for (const repo::ChangeArea area : {repo::ChangeArea::Unstaged, repo::ChangeArea::Untracked}) {
      if (toggle(area, path)) return {};
    }
    return {};
  }
  // Whether the path was among the staged changes is ignored; the result is success either way.
  Status unstage_file(std::string_view path) override {
    (void)toggle(repo::ChangeArea::Staged, path);
    return {};
  }
  Status discard_file(std::string_view) override { return refuse(std::string(texts::kDiscardInSample)); }
  Status stage_all() override {
    repo::sample_stage_everything(loaded_.snapshot);
    return {};
  }
  Status unstage_all() override {
    repo::sample_unstage_everything(loaded_.snapshot);
    return {};
  }
  // The whole entry moves.
  Status move_hunk(std::string_view path, const repo::HunkId&, ops::HunkDirection direction) override {
    // The hunk is ignored, so staging one hunk of a sample file stages the whole file.
    return direction == ops::HunkDirection::Stage ? stage_file(path) : unstage_file(path);
  }
  Status discard_hunk(std::string_view, const repo::HunkId&) override {
    return refuse(std::string(texts::kDiscardInSample));
  }

  // The commit time is the `now` the caller passes, so a fixed clock gives sample commits a fixed
  // time; what sample_commit returns is dropped.
  Status commit(std::string_view message, std::int64_t now) override {
    (void)repo::sample_commit(loaded_.snapshot, message, now);
    return {};
  }
  Status amend(std::string_view, bool) override { return refuse(std::string(texts::kAmendInSample)); }
  Status create_branch(std::string_view) override { return refuse(std::string(texts::kBranchInSample)); }
  Status checkout_branch(std::string_view) override { return refuse(std::string(texts::kCheckoutInSample)); }
  Status delete_branch(std::string_view, ops::BranchDeletion) override {
    return refuse(std::string(texts::kDeleteInSample));
  }
  Status save_stash(std::string_view) override { return refuse(std::string(texts::kStashInSample)); }
  Status apply_stash(std::string_view) override { return refuse(std::string(texts::kStashInSample)); }

  // The demonstration repository is never in the middle of a merge.
  Status take_side(std::string_view, ops::Side) override { return refuse(std::string(texts::kMergeInSample)); }
  Status mark_resolved(std::string_view, ops::MarkerCheck) override { return refuse(std::string(texts::kMergeInSample)); }
  Status abort_merge() override { return refuse(std::string(texts::kMergeInSample)); }
  Status merge_branch(std::string_view) override { return refuse(std::string(texts::kMergeInSample)); }
  Status pop_stash(std::string_view) override { return refuse(std::string(texts::kStashInSample)); }
  Status drop_stash(std::string_view) override { return refuse(std::string(texts::kStashInSample)); }

  Status start_remote(remote::RemoteKind kind, std::optional<std::string>,
                      std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) override {
    // A lifecycle would wait for an end this backend never reports.
    if (lifecycle) return refuse(std::string(remote::texts::kRequiresRepository));
    // Push and Pull map to their sample counterparts and any other kind to Fetch; the snapshot is
    // edited at once, which is why remote_busy is always false and the polls never report
    // anything.
    repo::sample_remote(loaded_.snapshot, kind == remote::RemoteKind::Push   ? repo::SampleRemote::Push
                                          : kind == remote::RemoteKind::Pull ? repo::SampleRemote::Pull
                                                                             : repo::SampleRemote::Fetch);
    return {};
  }
  bool remote_busy() const override { return false; }
  void poll_remote(const remote::ResultHandler&) override {}
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(const norv_actions::lifecycle::LifecycleId&,
                                                        const remote::ResultHandler&) override {
    return norv_actions::lifecycle::PollNone{};
  }

  // Neither the snapshot passed in nor the scope is looked at: the result is always a copy of the
  // sample's current state, edits included.
  Result<repo::LoadedSnapshot> refresh(const repo::LoadedSnapshot&, const repo::RefreshScope&, std::int64_t) override {
    return loaded_;
  }
  ReadTask read_later(std::shared_ptr<const repo::LoadedSnapshot>, repo::RefreshScope, std::int64_t) override {
    // The copy is taken when read_later is called, with an empty memo, so an edit made after that
    // is not in the read.
    return [loaded = loaded_]() -> Result<Read> { return Read{loaded, {}}; };
  }
  // Nothing is kept, since the sample never uses a memo.
  void adopt(repo::RefreshMemo) override {}

 private:
  // Moves the first entry of `area`'s list with `path` to the other side.
  bool toggle(repo::ChangeArea area, std::string_view path) {
    // The lookup is by path, and the first entry with that path wins.
    const auto& list = loaded_.snapshot.list(area);
    const auto found = std::ranges::find(list, path, &repo::ChangeEntry::path);
    if (found == list.end()) return false;
    // The position found is turned into an index, which sample_toggle_entry uses to move that
    // entry to the other side.
    repo::sample_toggle_entry(loaded_.snapshot, area, static_cast<std::size_t>(found - list.begin()));
    return true;
  }

  repo::LoadedSnapshot loaded_;
};

}  // namespace

// The caller owns the backend; the path is recorded once here and used by every later operation.
std::unique_ptr<Backend> repository_backend(std::string path) {
  return std::make_unique<RepositoryBackend>(std::move(path));
}

// The loaded snapshot is moved into the backend, which from then on owns the only copy it edits.
std::unique_ptr<Backend> sample_backend(repo::LoadedSnapshot loaded) {
  return std::make_unique<SampleBackend>(std::move(loaded));
}

}  // namespace ordane::model

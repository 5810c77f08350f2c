// Everything the window keeps that is not drawing: the loaded repository (snapshot, diffs,
// history graph, the backend it came from), the view state the panels read (screen, selection,
// focus, the armed discard, the status text) and `apply`, which runs every command the
// window's controls, the accessibility bus and invoked actions ask for.
//
// Sections: view state types, the model (showing a repository, following it, view state,
// commands, remote jobs).
//
// Everything here runs on the window's thread. A command runs its checks against what the
// model shows, refuses without changing anything when one fails (a subject that is gone or no
// longer reads as it was shown among them), then runs its operation through the backend and
// reads the repository again. What happened comes back as a Status; the window decides what to
// show of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/hooks.hpp"
#include "framework/actions/lifecycle.hpp"
#include "model/backend.hpp"
#include "model/command.hpp"
#include "model/follow.hpp"
#include "model/history_browser.hpp"
#include "remote/worker.hpp"
#include "repo/refresh.hpp"
#include "repo/snapshot.hpp"
#include "repo/watcher.hpp"

namespace ordane::model {

// ---- View state types -----------------------------------------------------------------------

// The window's screens, in tab order.
enum class Screen : std::uint8_t {
  Changes = 0,
  History = 1,
  Branches = 2,
};

// The command that shows `screen`.
inline Command show(Screen screen) {
  switch (screen) {
    case Screen::Changes: return command::ShowChanges{};
    case Screen::History: return command::ShowHistory{};
    case Screen::Branches: break;
  }
  return command::ShowBranches{};
}

// Which text input has keyboard focus.
enum class Focus : std::uint8_t {
  None,
  CommitMessage,
  BranchName,
  RepositoryPath,
  HistorySearch,
};

// A change in one of the snapshot's three lists: `area` names the list, `index` the position
// in it. (An entry's own area can differ from its list's: a conflicted file is listed with the
// staged changes but counts as a working-tree change.)
struct ChangeSelection {
  repo::ChangeArea area = repo::ChangeArea::Staged;
  std::size_t index = 0;

  friend bool operator==(const ChangeSelection&, const ChangeSelection&) = default;
};

// Where the shown repository came from.
enum class Source : std::uint8_t {
  None,        // the start page: nothing is open
  Sample,      // the built-in demonstration repository, edited in memory
  Repository,  // a real repository, read again from its recorded path
};

// ---- The model ------------------------------------------------------------------------------

class AppModel {
 public:
  // Seconds since the Unix epoch; replaceable so that sample commits get a fixed time in tests.
  using Clock = std::function<std::int64_t()>;

  // The start page: no repository.
  AppModel();
  ~AppModel();
  AppModel(AppModel&&) noexcept;
  AppModel& operator=(AppModel&&) noexcept;

  // ---- Showing a repository ----

  // Shows the repository loaded from `path` (recorded for every later reload and operation).
  void show_repository(std::string path, repo::LoadedSnapshot loaded);
  // Shows the demonstration repository; there is no path and it changes only in memory.
  void show_sample(repo::LoadedSnapshot loaded);
  // Opens the repository at or above `path` from the start page: shows it and drops focus, or
  // refuses with "No git repository at " + path and keeps everything as it was.
  Status open_repository(std::string_view path);

  Source source() const { return source_; }
  bool no_repository() const { return source_ == Source::None; }
  bool shows_sample() const { return source_ == Source::Sample; }
  // The path the snapshot was loaded from; absent for the sample and the start page.
  const std::optional<std::string>& repository_path() const { return repository_path_; }

  const repo::RepositorySnapshot& snapshot() const { return loaded_->snapshot; }
  const repo::DiffMap& diffs() const { return loaded_->diffs; }
  // The graph of the history loaded (history().commits()).
  const repo::HistoryGraph& graph() const { return history_->graph(); }
  // Counts the loads: the diffs of one load never change, so what the window derives from
  // them may be kept until this moves on.
  std::uint64_t load_count() const { return load_count_; }

  // The selected change's entry, when the selection points into a list.
  const repo::ChangeEntry* selected_entry() const;
  // The entry at `index` of `area`'s list, if there is one.
  const repo::ChangeEntry* entry_at(repo::ChangeArea area, std::size_t index) const;
  // The diff the window shows for `entry`: its staged side for a staged entry, its working-tree
  // side otherwise (a conflicted file listed among the staged changes included).
  const repo::FileDiff* diff_of(const repo::ChangeEntry& entry) const;
  // The three-way view of a conflicted file.
  const repo::ConflictView* conflict_view(std::string_view path) const {
    const auto found = loaded_->snapshot.conflict_views.find(std::string(path));
    return found == loaded_->snapshot.conflict_views.end() ? nullptr : &found->second;
  }

  // Reads the repository again. When it cannot be read any more everything stays as it was.
  // Otherwise snapshot, diffs and graph are replaced together, the selected commit falls back
  // to 0 when it is past the new history, and the change selection moves to the first entry of
  // the first non-empty list.
  void reload();

  // ---- Following the repository (changes made outside the window) ----
  //
  // The window calls follow_repository from its state hook, every time, with the current time,
  // and window_focused when it regains focus; each returns whether the snapshot was refreshed
  // (the window then repaints). Both do nothing for the demonstration repository and the start
  // page. The first call watches the repository; when that cannot be done a notice says so
  // once, and the repository is refreshed on focus and every fallback interval instead.
  //
  // Such a refresh keeps the user's place: the selected change (by list and path), the selected
  // commit (by id), the scroll offsets of what is still there. An armed discard is dropped when
  // the file or hunk it names no longer reads as it did.
  //
  // The repository is read on another thread, so that the window never waits for the disk (a
  // file of a hundred megabytes saved elsewhere takes seconds to diff): a call starts a read,
  // and a later call shows its result once it is there. A command that reads the repository
  // itself meanwhile makes the read in flight stale; what it was to cover is read again.
  bool follow_repository(std::chrono::steady_clock::time_point now);
  bool window_focused(std::chrono::steady_clock::time_point now);
  // Waits for the read in flight, if any, and shows it; returns whether the snapshot changed.
  bool finish_reading();
  bool reading() const { return reading_.has_value(); }
  // Whether changes are watched (false before the first follow_repository and in the fallback).
  bool watching() const { return watcher_ != nullptr; }
  // What following has to tell once (the watch given up), taken by the window.
  std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }
  // When follow_repository next has work, so that the window sleeps until then: now for the
  // first call and while a remote operation runs (its result is polled), the end of the quiet
  // time of a burst of changes, the next fallback refresh; nothing while the watch sees no
  // change (its wake_handle wakes the window) and for the sample and the start page.
  std::optional<std::chrono::steady_clock::time_point> follow_due() const;
  // The watch's file descriptor, readable when changes have come; -1 without a watch.
  int follow_wake_handle() const { return watcher_ != nullptr ? watcher_->wake_handle() : -1; }
  // The watcher to use from the next repository on (inotify by default), and the timings.
  void set_watcher_factory(repo::WatcherFactory factory) { watcher_factory_ = std::move(factory); }
  void set_follow_timings(FollowTimings timings) { follow_ = FollowSchedule(timings); }

  // ---- The history beyond the snapshot ----
  //
  // Later pages, search and every commit's changes are read off the window thread by the
  // history browser; the window asks (want_commit_details, load_more_history) and the state
  // hook collects (poll_history).

  HistoryBrowser& history() { return *history_; }
  const HistoryBrowser& history() const { return *history_; }
  // What the History list shows: the search's hits while a search is on, else the history
  // loaded. selected_commit is a position in it.
  const std::vector<repo::CommitEntry>& shown_commits() const;
  const repo::CommitEntry* selected_commit_entry() const;
  // What the selected commit changed as merge_view shows it, and the selected file's diff,
  // once read.
  const repo::CommitChanges* selected_changes() const;
  const repo::FileDiff* selected_commit_diff() const;
  // Asks for what the selected commit's details show that is not read yet.
  void want_commit_details();
  void load_more_history();
  // Takes what arrived; true when the window has something new to show.
  bool poll_history();
  // Waits for every reading asked for (screenshots, scripts).
  void finish_history();
  // Reads the history again in `scope`, keeping the selected commit when it is still there.
  void set_history_scope(repo::HistoryScope scope);

  // ---- View state changes ----

  // Switches the screen; focus and an armed discard do not survive the change.
  void set_screen(Screen screen);
  // Selects a change: the diff starts at its top and an armed discard is dropped.
  void select_change(ChangeSelection selection);
  // Selects a commit of the history; its details start at their top.
  void select_commit(std::size_t index);

  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // ---- Commands ----

  // Runs `command`: done, refused (Error::is_refusal; nothing changed) or failed. A command that
  // changes the repository is refused while a remote job is present, and on success the
  // repository is read again. Fetch, pull and push start a remote job, under `lifecycle` when
  // the action framework follows it.
  Status apply(const Command& command,
               const std::optional<norv_actions::lifecycle::LifecycleId>& lifecycle = std::nullopt);

  // ---- Remote jobs ----

  // A remote job is present (running, or its lifecycle end not yet collected).
  bool remote_job_present() const;
  // Starts a fetch, pull or push on the "git-remote" thread; a refusal (busy, the
  // demonstration repository under a lifecycle, no thread) is returned.
  Status start_remote(remote::RemoteKind kind, std::optional<std::string> remote_name,
                      std::optional<norv_actions::lifecycle::LifecycleId> lifecycle);
  // Without waiting, picks up a finished job's outcome and starts reading the repository again
  // (see finish_reading); returns the outcome when a job ended. Called from the state hook.
  std::optional<remote::RemoteOutcome> poll_remote();
  // The kind of the remote job now present, if any.
  std::optional<remote::RemoteKind> running_remote() const;
  // The framework's poll of a remote job it started with lifecycle `id`.
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(const norv_actions::lifecycle::LifecycleId& id);

  // ---- Local jobs ----
  //
  // With local jobs on (the window turns them on), a commit or an amend whose repository runs
  // hooks or a signer goes to a worker thread, so that the window keeps drawing while they run;
  // meanwhile every change to the repository is refused. Without, or when nothing of the
  // repository's own runs, it runs in place.

  void set_local_jobs(bool on) { local_jobs_ = on; }
  void set_hook_patience(std::chrono::steady_clock::duration patience) { hook_patience_ = patience; }
  bool local_job_present() const { return job_ != nullptr; }
  // What the job is doing ("Running pre-commit hook…"), and whether the hook has run longer
  // than kHookPatience (set_hook_patience), so that the window offers to stop it.
  std::optional<std::string> local_job_status() const;
  bool local_job_overdue(std::chrono::steady_clock::time_point now) const;
  void stop_local_job();
  // Without waiting: the outcome of a job that has ended (the repository is then read again),
  // once. Called from the state hook.
  std::optional<Status> poll_local_job();
  // Waits for the job in flight, if any, and returns its outcome.
  std::optional<Status> finish_local_job();

  // ---- View state (persists across frames; the window reads and writes it freely) ----

  Screen screen = Screen::Changes;
  Focus focus = Focus::None;
  std::optional<ChangeSelection> selected_change;
  std::size_t selected_commit = 0;
  // The first press of a two-step discard: the command its second press runs.
  std::optional<Command> pending_discard;
  // The commit area amends HEAD instead of committing ("Amend last commit" is on).
  bool amending = false;
  // The status line's text; the window writes it from what its commands return.
  std::optional<std::string> status_message;
  // Scroll offsets of the changes list, the diff, the history list and the commit details.
  double changes_scroll = 0;
  double diff_scroll = 0;
  double history_scroll = 0;
  double details_scroll = 0;
  // The History screen: how a merge's changes are listed, the commit file whose diff is shown
  // (its bytes), and that diff's scroll offset.
  repo::MergeView merge_view = repo::MergeView::FirstParent;
  std::optional<std::string> selected_commit_file;
  double commit_diff_scroll = 0;

 private:
  // After an operation the selection starts over at the first change; after an outside change
  // the user's place is kept.
  enum class AfterRefresh : std::uint8_t { FirstChange, KeepPlace };

  void show(Source source, std::optional<std::string> path, std::unique_ptr<Backend> backend,
            repo::LoadedSnapshot loaded);
  bool refresh(repo::RefreshScope scope, AfterRefresh after);
  void refresh_after_operation(repo::RefreshScope touched, AfterRefresh after = AfterRefresh::FirstChange);
  repo::RefreshScope outside_changes();
  void start_reading(repo::RefreshScope scope);
  void read_everything();
  bool collect_read(bool wait);
  void show_read(repo::LoadedSnapshot read, AfterRefresh after);
  void keep_place(const repo::LoadedSnapshot& before);
  void follow_selected_commit(const std::optional<std::string>& id, bool keep);
  std::optional<std::size_t> commit_position(const std::string& id) const;
  void show_commit(const std::string& id);
  void disarm_if_changed();
  void select_first_change();

  // A command's checks (plan) and what is left to do once they hold (the step).
  using Step = std::function<Status()>;
  Result<Step> plan(const Command& command,
                    const std::optional<norv_actions::lifecycle::LifecycleId>& lifecycle = std::nullopt);
  Status changed(Status result, repo::RefreshScope touched);
  Status screen_shown(Screen next);
  Result<std::string> stash_named(std::uint64_t index, const std::string& id) const;
  Result<Step> conflict_step(const std::string& path, std::function<Status()> operation);
  Step remote_step(remote::RemoteKind kind, const std::string& remote,
                   std::optional<norv_actions::lifecycle::LifecycleId> lifecycle);
  const repo::ChangeEntry* find_change(std::initializer_list<repo::ChangeArea> lists, std::string_view path,
                                       bool (*wanted)(const repo::ChangeEntry&)) const;
  bool shows_hunk(const repo::ChangeEntry& entry, const repo::HunkId& hunk) const;

  void start_following(std::chrono::steady_clock::time_point now);
  // What the watch has seen so far, kept for the next refresh: called before an operation
  // writes, so that what it writes itself can be told from what others wrote before.
  void collect_outside_changes();
  void stop_following();
  void fall_back(const Error& why);

  Source source_ = Source::None;
  std::optional<std::string> repository_path_;
  std::unique_ptr<Backend> backend_;
  // Shared with a read in flight, which takes over what is still current from it.
  std::shared_ptr<const repo::LoadedSnapshot> loaded_ = std::make_shared<const repo::LoadedSnapshot>();
  // The read in flight: its result, what it covers, and the snapshot generation it read from.
  struct Reading {
    std::future<Result<Backend::Read>> result;
    repo::RefreshScope scope;
    std::uint64_t generation = 0;
  };
  std::optional<Reading> reading_;
  // Moves on with every snapshot shown; a read that began under another one is stale.
  std::uint64_t generation_ = 0;
  std::unique_ptr<HistoryBrowser> history_ = std::make_unique<HistoryBrowser>();
  remote::RemoteKind remote_kind_ = remote::RemoteKind::Fetch;
  std::uint64_t load_count_ = 0;
  Clock clock_;

  Status commit_step(const std::string& message, bool amend, bool published);
  Status committed(Status result);
  struct LocalJob;
  std::unique_ptr<LocalJob> job_;
  bool local_jobs_ = false;
  std::chrono::steady_clock::duration hook_patience_ = kHookPatience;

  // Following: not started, watching (watcher_ set) or falling back.
  repo::WatcherFactory watcher_factory_;
  FollowSchedule follow_;
  std::unique_ptr<repo::RepositoryWatcher> watcher_;
  bool following_started_ = false;
  bool fell_back_ = false;
  std::optional<std::string> notice_;
};

}  // namespace ordane::model

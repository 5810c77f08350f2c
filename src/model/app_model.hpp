// Everything the window keeps that is not drawing: the loaded repository (snapshot, diffs,
// history graph, the path it came from), the view state the panels read (screen, selection,
// inputs, focus, the pending discard, the status text) and the handlers that the window's
// controls and the operation dispatcher call to change the repository.
//
// Sections: view state types, the model (loading, view state, handlers).
//
// Every handler runs on the window's thread. A handler that changes the repository first asks
// remote_busy(); after its repository operation it ends in finish_local_operation, which shows
// a failure's outermost text in status_message or clears it and reloads the snapshot.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "framework/actions/lifecycle.hpp"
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

// Which text input has keyboard focus.
enum class Focus : std::uint8_t {
  None,
  CommitMessage,
  BranchName,
  RepositoryPath,
};

// A change in one of the snapshot's three lists: `area` names the list, `index` the position
// in it. (An entry's own area can differ from its list's: a conflicted file is listed with the
// staged changes but counts as a working-tree change.)
struct ChangeSelection {
  repo::ChangeArea area = repo::ChangeArea::Staged;
  std::size_t index = 0;

  friend bool operator==(const ChangeSelection&, const ChangeSelection&) = default;
};

// The first press of a two-step discard, waiting for its confirmation.
struct PendingDiscard {
  enum class Target : std::uint8_t { File, Hunk };
  Target target = Target::File;
  std::size_t hunk = 0;  // meaningful for Target::Hunk only

  static PendingDiscard file() { return {Target::File, 0}; }
  static PendingDiscard of_hunk(std::size_t index) { return {Target::Hunk, index}; }

  friend bool operator==(const PendingDiscard&, const PendingDiscard&) = default;
};

// The reference operations of the branches panel.
struct CheckoutBranch {
  std::string name;
  friend bool operator==(const CheckoutBranch&, const CheckoutBranch&) = default;
};
struct DeleteBranch {
  std::string name;
  friend bool operator==(const DeleteBranch&, const DeleteBranch&) = default;
};
struct ApplyStash {
  std::size_t index = 0;  // zero-based, as in the snapshot's stash list
  friend bool operator==(const ApplyStash&, const ApplyStash&) = default;
};
using RefOperation = std::variant<CheckoutBranch, DeleteBranch, ApplyStash>;

// Where the shown repository came from.
enum class Source : std::uint8_t {
  None,        // the start page: nothing is open
  Sample,      // the built-in demonstration repository, edited in memory
  Repository,  // a real repository, reloaded from its recorded path
};

// How the window follows changes made outside it.
struct FollowTimings {
  // A burst of writes (a checkout, a build of generated sources) gives one refresh: it runs once
  // nothing has changed for `quiet`, or `longest` after the first change of a burst that does
  // not end.
  std::chrono::milliseconds quiet{150};
  std::chrono::milliseconds longest{1000};
  // Without a watch the repository is refreshed this often, and when the window regains focus.
  std::chrono::milliseconds fallback_interval{5000};
};

// ---- The model ------------------------------------------------------------------------------

class AppModel {
 public:
  // Seconds since the Unix epoch; replaceable so that sample commits get a fixed time in tests.
  using Clock = std::function<std::int64_t()>;

  // The start page: no repository.
  AppModel();

  // Shows the repository loaded from `path` (recorded for every later reload and operation).
  void show_repository(std::string path, repo::LoadedSnapshot loaded);
  // Shows the demonstration repository; there is no path and nothing is ever reloaded.
  void show_sample(repo::LoadedSnapshot loaded);

  Source source() const { return source_; }
  bool no_repository() const { return source_ == Source::None; }
  bool shows_sample() const { return source_ == Source::Sample; }
  // The path the snapshot was loaded from; absent for the sample and the start page.
  const std::optional<std::string>& repository_path() const { return repository_path_; }

  const repo::RepositorySnapshot& snapshot() const { return loaded_.snapshot; }
  const repo::DiffMap& diffs() const { return loaded_.diffs; }
  const repo::HistoryGraph& graph() const { return graph_; }
  // Counts the loads: the diffs of one load never change, so what the window derives from
  // them may be kept until this moves on.
  std::uint64_t load_count() const { return load_count_; }

  // The selected change's entry, when the selection points into a list.
  const repo::ChangeEntry* selected_entry() const;
  // The entry at `index` of `area`'s list, if there is one.
  const repo::ChangeEntry* entry_at(repo::ChangeArea area, std::size_t index) const;

  // Loads the snapshot again from the recorded path. Without a path, or when no repository is
  // found there any more, everything stays as it was. Otherwise snapshot, diffs and graph are
  // replaced together, the selected commit falls back to 0 when it is past the new history,
  // and the change selection moves to the first entry of the first non-empty list.
  void reload();

  // ---- Following the repository (changes made outside the window) ----
  //
  // The window calls follow_repository from its state hook, every time, with the current time,
  // and window_focused when it regains focus; each returns whether the snapshot was refreshed
  // (the window then repaints). Both do nothing for the demonstration repository and the start
  // page. The first call watches the repository; when that cannot be done the status line says
  // so once, and the repository is refreshed on focus and every fallback_interval instead.
  //
  // Such a refresh keeps the user's place: the selected change (by list and path), the selected
  // commit (by id), the scroll offsets of what is still there, and the input texts. A pending
  // discard is dropped when the diff of the file or hunk it points at changed.
  bool follow_repository(std::chrono::steady_clock::time_point now);
  bool window_focused(std::chrono::steady_clock::time_point now);
  // Whether changes are watched (false before the first follow_repository and in the fallback).
  bool watching() const { return watcher_ != nullptr; }
  // The watcher to use from the next repository on (inotify by default), and the timings.
  void set_watcher_factory(repo::WatcherFactory factory) { watcher_factory_ = std::move(factory); }
  void set_follow_timings(FollowTimings timings) { follow_timings_ = timings; }

  // Opens the repository at or above `path` from the start page. On success the repository is
  // shown, status_message is cleared and focus dropped; otherwise status_message says
  // "No git repository at " + path and everything else stays. Returns whether it opened.
  bool open_repository(std::string_view path);

  // Switches the screen; focus and a pending discard do not survive the change.
  void set_screen(Screen screen);
  // Selects a change: the diff starts at its top and a pending discard is dropped.
  void select_change(ChangeSelection selection);
  // Selects a commit of the history; its details start at their top.
  void select_commit(std::size_t index);

  void set_clock(Clock clock) { clock_ = std::move(clock); }

  // A remote job is present (running, or its lifecycle end not yet collected).
  bool remote_job_present() const { return remote_.busy(); }

  // Starts a fetch, pull or push on the "git-remote" thread and clears status_message; a
  // refusal (busy, the demonstration repository, no thread) is returned for the caller to show.
  Status start_remote(remote::RemoteKind kind, std::optional<std::string> remote_name,
                      std::optional<norv_actions::lifecycle::LifecycleId> lifecycle);
  // Without waiting, picks up a finished job's result: its failure text or nothing goes to
  // status_message, and the snapshot is reloaded. Called from the state hook.
  void poll_remote();
  // The kind of the remote job now present, if any.
  std::optional<remote::RemoteKind> running_remote() const;
  // A remote button of the window: on a repository on disk the job starts (a refusal goes to
  // status_message); the demonstration repository changes its own counts instead.
  void remote_from_window(remote::RemoteKind kind);
  // The framework's poll of a remote job it started with lifecycle `id`.
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(
      const norv_actions::lifecycle::LifecycleId& id);

  // True while a remote operation runs; it then also puts the localized "git-remote-busy"
  // text into status_message. Every handler that changes the repository asks this first.
  bool remote_busy();

  // ---- Handlers (outcome in status_message and in the reloaded snapshot) ----

  // Unstages a staged entry, stages any other.
  void toggle_change(repo::ChangeArea area, std::size_t index);
  // Stages hunk `hunk` of the selected entry, or unstages it when the entry is staged.
  void toggle_selected_hunk(std::size_t hunk);
  // Drops hunk `hunk` of the selected entry's working-tree change (not for staged entries).
  void discard_selected_hunk(std::size_t hunk);
  // Drops the working-tree change of the entry.
  void discard_change(repo::ChangeArea area, std::size_t index);
  void stage_everything();
  void unstage_everything();
  // Commits the index with the commit-message text; on success the History screen shows the
  // new commit.
  void commit_from_input();
  // Creates and checks out the branch named by the branch-name text, trimmed.
  void create_branch_from_input();
  void run_ref_operation(const RefOperation& operation);

  // The end of every local operation: a failure's outermost text goes to status_message and
  // nothing else changes; a success clears status_message and refreshes what the operation
  // `touched` (the result is the same as a full reload).
  void finish_local_operation(const Status& result, repo::RefreshScope touched = repo::RefreshScope::both());

  // ---- View state (persists across frames; the window reads and writes it freely) ----

  Screen screen = Screen::Changes;
  Focus focus = Focus::None;
  std::optional<ChangeSelection> selected_change;
  std::size_t selected_commit = 0;
  std::optional<PendingDiscard> pending_discard;
  std::optional<std::string> status_message;
  // The texts of the commit-message and branch-name inputs.
  std::string commit_message;
  std::string branch_name;
  // Scroll offsets of the changes list, the diff, the history list and the commit details.
  double changes_scroll = 0;
  double diff_scroll = 0;
  double history_scroll = 0;
  double details_scroll = 0;

 private:
  // After an operation the selection starts over at the first change; after an outside change
  // the user's place is kept.
  enum class AfterRefresh : std::uint8_t { FirstChange, KeepPlace };

  void start_fresh_view();
  void replace_loaded(repo::LoadedSnapshot loaded);
  bool refresh(repo::RefreshScope scope, AfterRefresh after);
  void keep_place(const repo::LoadedSnapshot& before);
  void disarm_if_changed(const repo::LoadedSnapshot& before, std::optional<ChangeSelection> selected_before);
  void start_following();
  // What the watch has seen so far, kept for the next refresh: called before an operation
  // writes, so that what it writes itself can be told from what others wrote before.
  void collect_outside_changes();
  void stop_following();
  void fall_back(const Error& why);
  void finish_remote(const remote::RemoteOutcome& outcome);
  void select_first_change();

  Source source_ = Source::None;
  std::optional<std::string> repository_path_;
  repo::LoadedSnapshot loaded_;
  // What the last refresh knew about the inputs of loaded_ (empty after a plain load).
  repo::RefreshMemo memo_;
  repo::HistoryGraph graph_;
  remote::RemoteWorker remote_;
  remote::RemoteKind remote_kind_ = remote::RemoteKind::Fetch;
  std::uint64_t load_count_ = 0;
  Clock clock_;

  // Following: not started, watching (watcher_ set) or falling back (fell_back_).
  repo::WatcherFactory watcher_factory_;
  FollowTimings follow_timings_;
  std::unique_ptr<repo::RepositoryWatcher> watcher_;
  bool following_started_ = false;
  bool fell_back_ = false;
  // Changes seen but not refreshed yet: what they touched, when the burst began and when the
  // last of them came.
  repo::RefreshScope pending_;
  std::chrono::steady_clock::time_point burst_start_{};
  std::chrono::steady_clock::time_point last_change_{};
  std::chrono::steady_clock::time_point last_fallback_refresh_{};
};

}  // namespace ordane::model

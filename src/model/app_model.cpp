// The model's handlers. Sections: loading and view state, following the repository, the busy
// rule, index handlers, commit/branch/reference handlers, finishing an operation, remote
// operations.
#include "model/app_model.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/time.hpp"
#include "model/texts.hpp"
#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "repo/sample.hpp"

namespace ordane::model {

namespace {

const std::vector<repo::ChangeEntry>& list_of(const repo::RepositorySnapshot& snapshot,
                                              repo::ChangeArea area) {
  switch (area) {
    case repo::ChangeArea::Staged: return snapshot.staged;
    case repo::ChangeArea::Unstaged: return snapshot.unstaged;
    case repo::ChangeArea::Untracked: break;
  }
  return snapshot.untracked;
}

Status as_status(const Result<std::string>& result) {
  if (result) return {};
  return fail(result.error());
}

const repo::ChangeEntry* entry_in(const repo::RepositorySnapshot& snapshot, std::optional<ChangeSelection> selection) {
  if (!selection) return nullptr;
  const auto& list = list_of(snapshot, selection->area);
  return selection->index < list.size() ? &list[selection->index] : nullptr;
}

const repo::FileDiff* diff_of(const repo::LoadedSnapshot& loaded, const repo::ChangeEntry& entry) {
  auto found = loaded.diffs.find(repo::DiffKey{entry.path, entry.area == repo::ChangeArea::Staged});
  return found == loaded.diffs.end() ? nullptr : &found->second;
}

// Whether hunk `hunk` reads the same, line for line and number for number, in both diffs.
bool same_hunk(const repo::FileDiff& a, const repo::FileDiff& b, std::size_t hunk) {
  if (hunk >= a.hunks.size() || hunk >= b.hunks.size()) return false;
  const repo::DiffHunk& x = a.hunks[hunk];
  const repo::DiffHunk& y = b.hunks[hunk];
  if (x.heading != y.heading || x.old_start != y.old_start || x.new_start != y.new_start) return false;
  return std::equal(a.lines.begin() + static_cast<std::ptrdiff_t>(x.first_line),
                    a.lines.begin() + static_cast<std::ptrdiff_t>(x.end_line),
                    b.lines.begin() + static_cast<std::ptrdiff_t>(y.first_line),
                    b.lines.begin() + static_cast<std::ptrdiff_t>(y.end_line));
}

}  // namespace

// ---- Loading and view state -----------------------------------------------------------------

AppModel::AppModel() : clock_(unix_now), watcher_factory_(repo::watch_with_inotify) {}

void AppModel::show_repository(std::string path, repo::LoadedSnapshot loaded) {
  source_ = Source::Repository;
  repository_path_ = std::move(path);
  stop_following();
  start_fresh_view();
  replace_loaded(std::move(loaded));
}

void AppModel::show_sample(repo::LoadedSnapshot loaded) {
  source_ = Source::Sample;
  repository_path_.reset();
  stop_following();
  start_fresh_view();
  replace_loaded(std::move(loaded));
}

// Another repository: nothing of the previous one's selection, scroll or confirmation applies.
void AppModel::start_fresh_view() {
  selected_commit = 0;
  pending_discard.reset();
  changes_scroll = 0;
  diff_scroll = 0;
  history_scroll = 0;
  details_scroll = 0;
}

void AppModel::replace_loaded(repo::LoadedSnapshot loaded) {
  loaded_ = std::move(loaded);
  memo_ = repo::RefreshMemo{};
  ++load_count_;
  // The loader stored each commit's lane already; the window keeps the whole graph (edges
  // included) for drawing, and building it again writes the same lanes.
  graph_ = repo::build_history_graph(loaded_.snapshot.commits);
  if (selected_commit >= loaded_.snapshot.commits.size()) selected_commit = 0;
  select_first_change();
}

void AppModel::select_first_change() {
  const auto area = repo::first_nonempty_area(loaded_.snapshot);
  if (area) {
    selected_change = ChangeSelection{*area, 0};
  } else {
    selected_change.reset();
  }
}

void AppModel::reload() { refresh(repo::RefreshScope::both(), AfterRefresh::FirstChange); }

// Returns whether the snapshot was replaced.
bool AppModel::refresh(repo::RefreshScope scope, AfterRefresh after) {
  if (source_ != Source::Repository || !repository_path_) return false;
  // Whatever the watch has seen up to now is covered by this refresh: an operation's own writes
  // are in it already and do not bring a second refresh.
  if (watcher_ != nullptr) {
    if (auto seen = watcher_->take_changes()) {
      // An operation that names its paths wrote the index itself; changes from outside were
      // collected before it ran (collect_outside_changes).
      if (!scope.paths.empty() && seen->work_tree && seen->paths.empty()) seen->work_tree = false;
      scope |= *seen;
    } else {
      fall_back(seen.error());
    }
  }
  scope |= std::exchange(pending_, repo::RefreshScope{});
  auto refreshed = repo::refresh_snapshot(*repository_path_, loaded_, memo_, scope, clock_());
  if (!refreshed) return false;

  const std::optional<ChangeSelection> selected_before = selected_change;
  const repo::LoadedSnapshot before = std::exchange(loaded_, std::move(*refreshed));
  ++load_count_;
  // The graph is a function of the commits, which are taken over whole when the references
  // were not read again.
  if (memo_.work.references) graph_ = repo::build_history_graph(loaded_.snapshot.commits);
  if (after == AfterRefresh::KeepPlace) {
    keep_place(before);
  } else {
    if (selected_commit >= loaded_.snapshot.commits.size()) selected_commit = 0;
    select_first_change();
  }
  disarm_if_changed(before, selected_before);
  return true;
}

// The selected change follows its path within its list, the selected commit its id; the scroll
// offsets of a target that is gone start over.
void AppModel::keep_place(const repo::LoadedSnapshot& before) {
  const repo::ChangeEntry* was = entry_in(before.snapshot, selected_change);
  std::optional<std::size_t> now_at;
  if (was != nullptr) {
    const auto& list = list_of(loaded_.snapshot, selected_change->area);
    auto found = std::ranges::find(list, was->path, &repo::ChangeEntry::path);
    if (found != list.end()) now_at = static_cast<std::size_t>(found - list.begin());
  }
  if (now_at) {
    selected_change->index = *now_at;
  } else {
    select_first_change();
    diff_scroll = 0;
  }

  const auto& old_commits = before.snapshot.commits;
  const auto& commits = loaded_.snapshot.commits;
  if (selected_commit < old_commits.size()) {
    auto found = std::ranges::find(commits, old_commits[selected_commit].id, &repo::CommitEntry::id);
    if (found != commits.end()) {
      selected_commit = static_cast<std::size_t>(found - commits.begin());
      return;
    }
    selected_commit = 0;
    details_scroll = 0;
    return;
  }
  if (selected_commit >= commits.size()) selected_commit = 0;
}

// A confirmation must never discard what the user has not seen: the armed discard goes when its
// file's diff (or its hunk, line for line) is not what it was, or the selection moved away.
void AppModel::disarm_if_changed(const repo::LoadedSnapshot& before, std::optional<ChangeSelection> selected_before) {
  if (!pending_discard) return;
  const repo::ChangeEntry* was = entry_in(before.snapshot, selected_before);
  const repo::ChangeEntry* is = selected_entry();
  if (was == nullptr || is == nullptr || was->path != is->path || was->area != is->area) {
    pending_discard.reset();
    return;
  }
  const repo::FileDiff* old_diff = diff_of(before, *was);
  const repo::FileDiff* new_diff = diff_of(loaded_, *is);
  if (old_diff == nullptr || new_diff == nullptr) {
    if (old_diff != new_diff) pending_discard.reset();
    return;
  }
  const bool same = pending_discard->target == PendingDiscard::Target::File
                        ? *old_diff == *new_diff
                        : same_hunk(*old_diff, *new_diff, pending_discard->hunk);
  if (!same) pending_discard.reset();
}

// ---- Following the repository ---------------------------------------------------------------

void AppModel::collect_outside_changes() {
  if (watcher_ == nullptr) return;
  if (auto seen = watcher_->take_changes()) {
    pending_ |= *seen;
  } else {
    fall_back(seen.error());
  }
}

void AppModel::stop_following() {
  watcher_.reset();
  following_started_ = false;
  fell_back_ = false;
  pending_ = {};
}

void AppModel::start_following() {
  following_started_ = true;
  auto folders = repo::repository_folders(*repository_path_);
  if (!folders) {
    return fall_back(std::move(folders.error()).with_context(texts::no_repository_to_watch(*repository_path_)));
  }
  if (!watcher_factory_) return fall_back(Error(std::string(texts::kNoWatcher)));
  auto started = watcher_factory_(*folders);
  if (!started) return fall_back(started.error());
  watcher_ = std::move(*started);
}

// Said once per repository; whatever the watch may have missed is refreshed at the next chance.
void AppModel::fall_back(const Error& why) {
  watcher_.reset();
  pending_ |= repo::RefreshScope::both();
  if (fell_back_) return;
  fell_back_ = true;
  status_message = texts::watch_unavailable(why.outermost());
}

bool AppModel::follow_repository(std::chrono::steady_clock::time_point now) {
  if (source_ != Source::Repository || !repository_path_) return false;
  if (!following_started_) {
    start_following();
    last_fallback_refresh_ = now;
  }
  // A remote operation writes as it goes; its end refreshes everything.
  if (remote_job_present()) return false;
  if (watcher_ != nullptr) {
    auto seen = watcher_->take_changes();
    if (!seen) {
      fall_back(seen.error());
    } else if (!seen->empty()) {
      if (pending_.empty()) burst_start_ = now;
      pending_ |= *seen;
      last_change_ = now;
    }
  }
  if (watcher_ != nullptr) {
    if (pending_.empty()) return false;
    if (now - last_change_ < follow_timings_.quiet && now - burst_start_ < follow_timings_.longest) return false;
    return refresh(repo::RefreshScope{}, AfterRefresh::KeepPlace);
  }
  if (pending_.empty() && now - last_fallback_refresh_ < follow_timings_.fallback_interval) return false;
  last_fallback_refresh_ = now;
  return refresh(repo::RefreshScope::both(), AfterRefresh::KeepPlace);
}

bool AppModel::window_focused(std::chrono::steady_clock::time_point now) {
  if (source_ != Source::Repository || !repository_path_) return false;
  if (!following_started_) start_following();
  last_fallback_refresh_ = now;
  return refresh(repo::RefreshScope::both(), AfterRefresh::KeepPlace);
}

const repo::ChangeEntry* AppModel::entry_at(repo::ChangeArea area, std::size_t index) const {
  const auto& list = list_of(loaded_.snapshot, area);
  return index < list.size() ? &list[index] : nullptr;
}

const repo::ChangeEntry* AppModel::selected_entry() const {
  if (!selected_change) return nullptr;
  return entry_at(selected_change->area, selected_change->index);
}

bool AppModel::open_repository(std::string_view path) {
  auto loaded = repo::load_snapshot(path);
  if (!loaded) {
    status_message = texts::no_repository(path);
    return false;
  }
  show_repository(std::string(path), std::move(*loaded));
  status_message.reset();
  focus = Focus::None;
  return true;
}

void AppModel::select_change(ChangeSelection selection) {
  selected_change = selection;
  diff_scroll = 0;
  pending_discard.reset();
}

void AppModel::select_commit(std::size_t index) {
  selected_commit = index;
  details_scroll = 0;
}

void AppModel::set_screen(Screen next) {
  screen = next;
  focus = Focus::None;
  pending_discard.reset();
}

// ---- The busy rule --------------------------------------------------------------------------

bool AppModel::remote_busy() {
  if (!remote_job_present()) return false;
  status_message = remote::busy_text();
  return true;
}

// ---- Index handlers -------------------------------------------------------------------------
//
// Each follows the same frame: the busy rule; the demonstration repository's in-memory edit
// (or nothing); the entry the handler acts on, silently nothing when it is gone; the
// repository operation; finish_local_operation.

void AppModel::toggle_change(repo::ChangeArea area, std::size_t index) {
  if (remote_busy()) return;
  if (shows_sample()) {
    repo::sample_toggle_entry(loaded_.snapshot, area, index);
    select_first_change();
    return;
  }
  const repo::ChangeEntry* entry = entry_at(area, index);
  if (entry == nullptr || !repository_path_) return;
  collect_outside_changes();
  const std::string path = entry->path;
  // The entry's own area decides, so a conflicted file listed among the staged changes is
  // staged (which resolves it) rather than reset.
  finish_local_operation(entry->area == repo::ChangeArea::Staged ? ops::unstage_path(*repository_path_, path)
                                                                 : ops::stage_path(*repository_path_, path),
                         repo::RefreshScope::of_paths({path}));
}

void AppModel::toggle_selected_hunk(std::size_t hunk) {
  if (remote_busy()) return;
  if (shows_sample()) {
    // The sample has no hunks to move one by one: the whole entry moves.
    if (selected_change) {
      repo::sample_toggle_entry(loaded_.snapshot, selected_change->area, selected_change->index);
      select_first_change();
    }
    return;
  }
  const repo::ChangeEntry* entry = selected_entry();
  if (entry == nullptr || !repository_path_) return;
  const auto direction = entry->area == repo::ChangeArea::Staged ? ops::HunkDirection::Unstage
                                                                 : ops::HunkDirection::Stage;
  collect_outside_changes();
  const std::string path = entry->path;
  finish_local_operation(ops::apply_hunk(*repository_path_, path, hunk, direction), repo::RefreshScope::of_paths({path}));
}

void AppModel::discard_selected_hunk(std::size_t hunk) {
  if (remote_busy()) return;
  if (shows_sample()) return;
  const repo::ChangeEntry* entry = selected_entry();
  if (entry == nullptr || !repository_path_) return;
  if (entry->area == repo::ChangeArea::Staged) return;
  collect_outside_changes();
  const std::string path = entry->path;
  finish_local_operation(ops::discard_hunk(*repository_path_, path, hunk), repo::RefreshScope::of_paths({path}));
}

void AppModel::discard_change(repo::ChangeArea area, std::size_t index) {
  if (remote_busy()) return;
  pending_discard.reset();
  if (shows_sample()) return;
  const repo::ChangeEntry* entry = entry_at(area, index);
  if (entry == nullptr || !repository_path_) return;
  collect_outside_changes();
  const std::string path = entry->path;
  finish_local_operation(ops::discard_path(*repository_path_, path), repo::RefreshScope::of_paths({path}));
}

void AppModel::stage_everything() {
  if (remote_busy()) return;
  if (shows_sample()) {
    repo::sample_stage_everything(loaded_.snapshot);
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  finish_local_operation(ops::stage_all(*repository_path_), repo::RefreshScope::of_work_tree());
}

void AppModel::unstage_everything() {
  if (remote_busy()) return;
  if (shows_sample()) {
    repo::sample_unstage_everything(loaded_.snapshot);
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  finish_local_operation(ops::unstage_all(*repository_path_), repo::RefreshScope::of_work_tree());
}

// ---- Commit, branch and reference handlers --------------------------------------------------

void AppModel::commit_from_input() {
  if (remote_busy()) return;
  if (loaded_.snapshot.staged.empty() || text::is_blank(commit_message)) return;
  if (shows_sample()) {
    graph_ = repo::sample_commit(loaded_.snapshot, commit_message, clock_());
    commit_message.clear();
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  const Status committed = as_status(ops::commit_index(*repository_path_, commit_message));
  // HEAD moves: the refresh sees that the staged side changed with it.
  finish_local_operation(committed, repo::RefreshScope::of_references());
  if (!committed) return;
  // The new commit is the newest one: show it.
  commit_message.clear();
  set_screen(Screen::History);
  selected_commit = 0;
  history_scroll = 0;
  details_scroll = 0;
}

void AppModel::create_branch_from_input() {
  if (remote_busy()) return;
  const std::string name(text::trim(branch_name));
  if (name.empty()) return;
  if (shows_sample() || !repository_path_) return;
  const Status created = ops::create_branch(*repository_path_, name);
  finish_local_operation(created, repo::RefreshScope::of_references());
  if (!created) return;
  branch_name.clear();
  focus = Focus::None;
}

void AppModel::run_ref_operation(const RefOperation& operation) {
  if (remote_busy()) return;
  if (shows_sample() || !repository_path_) return;
  const std::string& path = *repository_path_;
  const repo::RefreshScope touched = std::visit(
      [](const auto& op) {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, CheckoutBranch>) return repo::RefreshScope::both();
        if constexpr (std::is_same_v<Op, DeleteBranch>) return repo::RefreshScope::of_references();
        return repo::RefreshScope::of_work_tree();  // applying a stash keeps it in the list
      },
      operation);
  const Status result = std::visit(
      [&path](const auto& op) -> Status {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, CheckoutBranch>) {
          return ops::checkout_branch(path, op.name);
        } else if constexpr (std::is_same_v<Op, DeleteBranch>) {
          return ops::delete_branch(path, op.name);
        } else {
          return ops::apply_stash(path, op.index);
        }
      },
      operation);
  finish_local_operation(result, touched);
}

// ---- Finishing an operation -----------------------------------------------------------------

void AppModel::finish_local_operation(const Status& result, repo::RefreshScope touched) {
  if (!result) {
    status_message = result.error().outermost();
    return;
  }
  status_message.reset();
  refresh(touched, AfterRefresh::FirstChange);
}

// ---- Remote operations ----------------------------------------------------------------------

Status AppModel::start_remote(remote::RemoteKind kind, std::optional<std::string> remote_name,
                              std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) {
  Status started = remote_.start(kind, repository_path_, std::move(remote_name), lifecycle);
  if (started) {
    status_message.reset();
    remote_kind_ = kind;
  }
  return started;
}

std::optional<remote::RemoteKind> AppModel::running_remote() const {
  if (!remote_.busy()) return std::nullopt;
  return remote_kind_;
}

void AppModel::remote_from_window(remote::RemoteKind kind) {
  if (shows_sample()) {
    if (remote_busy()) return;
    const repo::SampleRemote op = kind == remote::RemoteKind::Push   ? repo::SampleRemote::Push
                                  : kind == remote::RemoteKind::Pull ? repo::SampleRemote::Pull
                                                                     : repo::SampleRemote::Fetch;
    repo::sample_remote(loaded_.snapshot, op);
    return;
  }
  if (!repository_path_) return;
  if (Status started = start_remote(kind, std::nullopt, std::nullopt); !started) {
    status_message = started.error().outermost();
  }
}

void AppModel::poll_remote() {
  remote_.poll([this](const auto& outcome) { finish_remote(outcome); });
}

norv_actions::lifecycle::LifecyclePoll AppModel::poll_lifecycle(
    const norv_actions::lifecycle::LifecycleId& id) {
  return remote_.poll_lifecycle(id, [this](const auto& outcome) { finish_remote(outcome); });
}

void AppModel::finish_remote(const remote::RemoteOutcome& outcome) {
  status_message = outcome ? std::nullopt : std::optional<std::string>(outcome.error().chain(": "));
  reload();
}

}  // namespace ordane::model

// The window's model. Sections: showing a repository, reading it again, following it, view
// state, commands (the checks of each, then its run), remote jobs.
#include "model/app_model.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

#include "core/hooks.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "model/texts.hpp"
#include "remote/texts.hpp"

namespace ordane::model {

namespace {

using repo::ChangeArea;

// How often a read in flight is looked at.
constexpr std::chrono::milliseconds kReadingPoll{15};

std::optional<ChangeArea> area_named(std::string_view name) {
  for (const ChangeArea area : {ChangeArea::Staged, ChangeArea::Unstaged, ChangeArea::Untracked, ChangeArea::Conflicted}) {
    if (repo::change_area_name(area) == name) return area;
  }
  return std::nullopt;
}

std::optional<std::size_t> position_in(const std::vector<repo::ChangeEntry>& list, std::string_view path) {
  const auto found = std::ranges::find(list, path, &repo::ChangeEntry::path);
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

bool any_entry(const repo::ChangeEntry&) { return true; }
bool staged_entry(const repo::ChangeEntry& e) { return e.area == ChangeArea::Staged; }
bool worktree_entry(const repo::ChangeEntry& e) { return e.area != ChangeArea::Staged; }

// The file an armed discard names.
const std::string* discarded_path(const Command& command) {
  if (const auto* file = std::get_if<command::DiscardFile>(&command)) return &file->path;
  if (const auto* hunk = std::get_if<command::DiscardHunk>(&command)) return &hunk->path;
  return nullptr;
}

}  // namespace

// A commit on its worker: what it says it is doing, since when a hook runs, how to stop it, and
// its outcome. The outcome goes first when the job goes: its worker has ended before the rest.
struct AppModel::LocalJob {
  mutable std::mutex mutex;
  std::optional<std::string> status;
  std::optional<std::chrono::steady_clock::time_point> hook_started;
  std::atomic<bool> stop{false};
  std::future<Status> outcome;
};

// ---- Showing a repository -------------------------------------------------------------------

AppModel::AppModel() : clock_(unix_now), watcher_factory_(repo::watch_with_inotify) {}
AppModel::~AppModel() = default;
AppModel::AppModel(AppModel&&) noexcept = default;
AppModel& AppModel::operator=(AppModel&&) noexcept = default;

void AppModel::show_repository(std::string path, repo::LoadedSnapshot loaded) {
  auto backend = repository_backend(path);
  show(Source::Repository, std::move(path), std::move(backend), std::move(loaded));
}

void AppModel::show_sample(repo::LoadedSnapshot loaded) {
  auto backend = sample_backend(loaded);
  show(Source::Sample, std::nullopt, std::move(backend), std::move(loaded));
}

// Another repository: nothing of the previous one's selection, scroll or confirmation applies.
void AppModel::show(Source source, std::optional<std::string> path, std::unique_ptr<Backend> backend,
                    repo::LoadedSnapshot loaded) {
  // A read of the previous repository is of no use any more.
  reading_.reset();
  source_ = source;
  repository_path_ = std::move(path);
  backend_ = std::move(backend);
  stop_following();
  selected_commit = 0;
  pending_discard.reset();
  changes_scroll = diff_scroll = history_scroll = details_scroll = 0;
  loaded_ = std::make_shared<const repo::LoadedSnapshot>(std::move(loaded));
  ++load_count_;
  ++generation_;
  selected_commit_file.reset();
  commit_diff_scroll = 0;
  history_->start(repository_path_, loaded_->snapshot, clock_());
  select_first_change();
}

Status AppModel::open_repository(std::string_view path) {
  auto loaded = repo::load_snapshot(path);
  if (!loaded) {
    // A repository that is there but cannot be read says why; anything else is no repository.
    if (!repo::is_no_repository(loaded.error())) return fail(std::move(loaded.error()));
    return refuse(texts::no_repository(path));
  }
  show_repository(std::string(path), std::move(*loaded));
  focus = Focus::None;
  return {};
}

const repo::ChangeEntry* AppModel::entry_at(repo::ChangeArea area, std::size_t index) const {
  const auto& list = loaded_->snapshot.list(area);
  return index < list.size() ? &list[index] : nullptr;
}

const repo::ChangeEntry* AppModel::selected_entry() const {
  if (!selected_change) return nullptr;
  return entry_at(selected_change->area, selected_change->index);
}

const repo::FileDiff* AppModel::diff_of(const repo::ChangeEntry& entry) const {
  const auto found = loaded_->diffs.find(repo::DiffKey{entry.path, entry.area == ChangeArea::Staged});
  return found == loaded_->diffs.end() ? nullptr : &found->second;
}

// ---- Reading the repository again -----------------------------------------------------------

void AppModel::reload() { refresh(repo::RefreshScope::both(), AfterRefresh::FirstChange); }

void AppModel::select_first_change() {
  const auto area = repo::first_nonempty_area(loaded_->snapshot);
  if (area) {
    selected_change = ChangeSelection{*area, 0};
  } else {
    selected_change.reset();
  }
}

// Reads everything again at once: what `scope` names, and whatever the watch saw or is still
// pending. Returns whether the snapshot was replaced.
bool AppModel::refresh(repo::RefreshScope scope, AfterRefresh after) {
  if (!backend_) return false;
  scope |= outside_changes();
  scope |= follow_.take_pending();
  auto refreshed = backend_->refresh(*loaded_, scope, clock_());
  if (!refreshed) return false;
  show_read(std::move(*refreshed), after);
  return true;
}

// After an operation: only what it `touched` is read at once, so that a large file saved
// elsewhere meanwhile never holds up the window; what others changed is read on the other
// thread right after. The watch's news of the operation's own writes is covered here.
void AppModel::refresh_after_operation(repo::RefreshScope touched, AfterRefresh after) {
  if (!backend_) return;
  follow_.add_pending(outside_of(outside_changes(), touched));
  auto refreshed = backend_->refresh(*loaded_, touched, clock_());
  if (!refreshed) return;
  show_read(std::move(*refreshed), after);
}

// What the watch has seen since it was last asked; nothing without a watch.
repo::RefreshScope AppModel::outside_changes() {
  if (watcher_ == nullptr) return {};
  auto seen = watcher_->take_changes();
  if (seen) return std::move(*seen);
  fall_back(seen.error());
  return {};
}

void AppModel::show_read(repo::LoadedSnapshot read, AfterRefresh after) {
  const std::shared_ptr<const repo::LoadedSnapshot> before =
      std::exchange(loaded_, std::make_shared<const repo::LoadedSnapshot>(std::move(read)));
  ++load_count_;
  ++generation_;
  // The selected commit is followed by its id through the history read again.
  const repo::CommitEntry* was_selected = selected_commit_entry();
  const std::optional<std::string> selected_id = was_selected ? std::optional(was_selected->id) : std::nullopt;
  history_->refreshed(loaded_->snapshot, clock_());
  if (after == AfterRefresh::KeepPlace) keep_place(*before);
  if (after != AfterRefresh::KeepPlace) select_first_change();
  follow_selected_commit(selected_id, after == AfterRefresh::KeepPlace);
  disarm_if_changed();
}

// Starts reading what `scope` covers on another thread, from the snapshot shown now.
void AppModel::start_reading(repo::RefreshScope scope) {
  if (!backend_) return;
  scope |= outside_changes();
  scope |= follow_.take_pending();
  Backend::ReadTask task = backend_->read_later(loaded_, scope, clock_());
  reading_ = Reading{std::async(std::launch::async, std::move(task)), std::move(scope), generation_};
}

// Shows the read in flight once it is there (waiting for it when asked to). A read that began
// before the snapshot last changed is dropped, and what it covered is read again.
bool AppModel::collect_read(bool wait) {
  if (!reading_) return false;
  if (!wait && reading_->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  Reading done = std::move(*reading_);
  reading_.reset();
  Result<Backend::Read> read = done.result.get();
  if (done.generation != generation_) {
    follow_.add_pending(done.scope);
    return false;
  }
  if (!read) return false;
  backend_->adopt(std::move(read->memo));
  show_read(std::move(read->loaded), AfterRefresh::KeepPlace);
  return true;
}

bool AppModel::finish_reading() { return collect_read(true); }

// A remote job wrote as it went: everything is read again, on the other thread.
void AppModel::read_everything() {
  if (reading_) {
    follow_.add_pending(repo::RefreshScope::both());
    return;
  }
  start_reading(repo::RefreshScope::both());
}

// The selected change follows its path within its list, the selected commit its id; the scroll
// offsets of a target that is gone start over.
void AppModel::keep_place(const repo::LoadedSnapshot& before) {
  std::optional<std::size_t> now_at;
  if (selected_change) {
    const auto& old_list = before.snapshot.list(selected_change->area);
    if (selected_change->index < old_list.size()) {
      now_at = position_in(loaded_->snapshot.list(selected_change->area), old_list[selected_change->index].path);
    }
  }
  if (now_at) {
    selected_change->index = *now_at;
  } else {
    select_first_change();
    diff_scroll = 0;
  }
}

// The selected commit keeps its id when the history is read again; one that is gone leaves the
// selection on the first row (its details from their top when `keep` says the user's place
// was to be kept).
void AppModel::follow_selected_commit(const std::optional<std::string>& id, bool keep) {
  const auto& commits = shown_commits();
  if (id) {
    const auto found = std::ranges::find(commits, *id, &repo::CommitEntry::id);
    if (found != commits.end()) {
      selected_commit = static_cast<std::size_t>(found - commits.begin());
      return;
    }
  }
  if (keep || selected_commit >= commits.size()) {
    selected_commit = 0;
    details_scroll = 0;
    selected_commit_file.reset();
  }
}

// A confirmation must never discard what the user has not seen: the armed discard goes when the
// file or hunk it names no longer reads as it did, or the selection moved away from its file.
void AppModel::disarm_if_changed() {
  if (!pending_discard) return;
  const repo::ChangeEntry* selected = selected_entry();
  const std::string* path = discarded_path(*pending_discard);
  if (selected == nullptr || path == nullptr || selected->path != *path || !plan(*pending_discard)) {
    pending_discard.reset();
  }
}

// ---- Following the repository ---------------------------------------------------------------

void AppModel::collect_outside_changes() { follow_.add_pending(outside_changes()); }

void AppModel::stop_following() {
  watcher_.reset();
  following_started_ = false;
  fell_back_ = false;
  follow_ = FollowSchedule(follow_.timings());
}

void AppModel::start_following(std::chrono::steady_clock::time_point now) {
  following_started_ = true;
  follow_.start(now, true);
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
  follow_.fall_back();
  if (fell_back_) return;
  fell_back_ = true;
  notice_ = texts::watch_unavailable(why.outermost());
}

bool AppModel::follow_repository(std::chrono::steady_clock::time_point now) {
  if (source_ != Source::Repository) return false;
  if (!following_started_) start_following(now);
  // A remote operation writes as it goes; its end refreshes everything.
  if (remote_job_present()) return false;
  if (watcher_ != nullptr) {
    if (auto seen = watcher_->take_changes()) {
      follow_.saw(*seen, now);
    } else {
      fall_back(seen.error());
    }
  }
  if (reading_) return collect_read(false);
  if (!follow_.due(now)) return false;
  start_reading(follow_.take(now));
  return false;
}

std::optional<std::chrono::steady_clock::time_point> AppModel::follow_due() const {
  const auto now = std::chrono::steady_clock::now();
  if (remote_job_present()) return now;
  if (job_) return now + kReadingPoll;
  if (source_ != Source::Repository) return std::nullopt;
  if (!following_started_) return now;
  // A read in flight is looked at often until it is there.
  if (reading_) return now + kReadingPoll;
  return follow_.next_due();
}

bool AppModel::window_focused(std::chrono::steady_clock::time_point now) {
  if (source_ != Source::Repository) return false;
  if (!following_started_) start_following(now);
  repo::RefreshScope scope = repo::RefreshScope::both();
  scope |= follow_.take(now);
  // A read already in flight covers less than everything: the next one follows it.
  if (reading_) {
    follow_.add_pending(scope);
    return collect_read(false);
  }
  start_reading(std::move(scope));
  return false;
}

// ---- View state -----------------------------------------------------------------------------

void AppModel::select_change(ChangeSelection selection) {
  selected_change = selection;
  diff_scroll = 0;
  pending_discard.reset();
}

void AppModel::select_commit(std::size_t index) {
  selected_commit = index;
  details_scroll = 0;
  selected_commit_file.reset();
  commit_diff_scroll = 0;
}

// ---- The history beyond the snapshot --------------------------------------------------------

const std::vector<repo::CommitEntry>& AppModel::shown_commits() const {
  return history_->searching() ? history_->hits() : history_->commits();
}

const repo::CommitEntry* AppModel::selected_commit_entry() const {
  const auto& commits = shown_commits();
  return selected_commit < commits.size() ? &commits[selected_commit] : nullptr;
}

const repo::CommitChanges* AppModel::selected_changes() const {
  const repo::CommitEntry* commit = selected_commit_entry();
  return commit != nullptr ? history_->cached_changes(commit->id, merge_view) : nullptr;
}

const repo::FileDiff* AppModel::selected_commit_diff() const {
  const repo::CommitEntry* commit = selected_commit_entry();
  if (commit == nullptr || !selected_commit_file) return nullptr;
  return history_->cached_file_diff(commit->id, merge_view, *selected_commit_file);
}

void AppModel::want_commit_details() {
  const repo::CommitEntry* commit = selected_commit_entry();
  if (commit == nullptr) return;
  const std::string id = commit->id;
  if (selected_commit_file) (void)history_->file_diff(id, merge_view, *selected_commit_file);
  (void)history_->changes(id, merge_view);
}

void AppModel::load_more_history() {
  if (!history_->searching()) history_->load_more(clock_());
}

bool AppModel::poll_history() { return history_->poll(); }

void AppModel::finish_history() {
  // The search first: its hits decide which commit is selected.
  history_->finish();
  want_commit_details();
  history_->finish();
}

void AppModel::set_history_scope(repo::HistoryScope scope) {
  if (!backend_ || loaded_->snapshot.history_scope == scope) return;
  repo::LoadedSnapshot rescoped = *loaded_;
  rescoped.snapshot.history_scope = scope;
  loaded_ = std::make_shared<const repo::LoadedSnapshot>(std::move(rescoped));
  // The sample's history is all in memory and has no branches to leave out.
  if (source_ == Source::Sample) {
    history_->refreshed(loaded_->snapshot, clock_());
    return;
  }
  refresh(repo::RefreshScope::of_references(), AfterRefresh::KeepPlace);
}

void AppModel::set_screen(Screen next) {
  screen = next;
  focus = Focus::None;
  pending_discard.reset();
}

// ---- Commands -------------------------------------------------------------------------------

Status AppModel::apply(const Command& command, const std::optional<norv_actions::lifecycle::LifecycleId>& lifecycle) {
  if (!backend_) return refuse(std::string(texts::kNothingOpen));
  // Moving around leaves the repository alone, so it is allowed while a remote job runs.
  if (!moves_around(command) && remote_job_present()) return refuse(remote::busy_text());
  if (!moves_around(command) && local_job_present()) return refuse(std::string(texts::kLocalJobBusy));
  auto step = plan(command, lifecycle);
  if (!step) return fail(std::move(step.error()));
  // What was seen outside before the operation writes is told apart from what it writes.
  if (!moves_around(command)) collect_outside_changes();
  return (*step)();
}

const repo::ChangeEntry* AppModel::find_change(std::initializer_list<ChangeArea> lists, std::string_view path,
                                               bool (*wanted)(const repo::ChangeEntry&)) const {
  for (const ChangeArea area : lists) {
    for (const repo::ChangeEntry& entry : loaded_->snapshot.list(area)) {
      if (entry.path == path && wanted(entry)) return &entry;
    }
  }
  return nullptr;
}

// After an operation: a failure is returned as it is and nothing else changes; a success reads
// again what the operation `touched`.
Status AppModel::changed(Status result, repo::RefreshScope touched) {
  // A failure that is not a refusal may have changed the repository on its way (a merge or a
  // stash that stopped at conflicts, as git's do): it is read again, so that what is there shows.
  if (!result) {
    if (!result.error().is_refusal()) refresh_after_operation(std::move(touched), AfterRefresh::KeepPlace);
    return result;
  }
  refresh_after_operation(std::move(touched));
  return {};
}

// Every check of `command`, against what the model shows, and what is left to do once they
// hold. Nothing here changes anything, so a refused command leaves everything as it was, and
// an armed discard can ask whether its command would still be taken.
Result<AppModel::Step> AppModel::plan(const Command& command,
                                     const std::optional<norv_actions::lifecycle::LifecycleId>& lifecycle) {
  using Refresh = repo::RefreshScope;
  const auto& s = loaded_->snapshot;
  return std::visit(
      Overloaded{
          [&](const command::ShowChanges&) -> Result<Step> {
            return Step([this] { return screen_shown(Screen::Changes); });
          },
          [&](const command::ShowHistory&) -> Result<Step> {
            return Step([this] { return screen_shown(Screen::History); });
          },
          [&](const command::ShowBranches&) -> Result<Step> {
            return Step([this] { return screen_shown(Screen::Branches); });
          },
          [&](const command::OpenChange& c) -> Result<Step> {
            const auto area = area_named(c.area);
            if (!area) return refuse(std::string(texts::kUnknownArea));
            const auto at = position_in(s.list(*area), c.path);
            if (!at) return refuse(std::string(texts::kChangeGone));
            return Step([this, selection = ChangeSelection{*area, *at}] {
              set_screen(Screen::Changes);
              select_change(selection);
              return Status{};
            });
          },
          [&](const command::OpenCommit& c) -> Result<Step> {
            if (!commit_position(c.id)) return refuse(std::string(texts::kCommitOutsideHistory));
            return Step([this, id = c.id] {
              show_commit(id);
              return Status{};
            });
          },
          [&](const command::OpenCommitFile& c) -> Result<Step> {
            if (!commit_position(c.id)) return refuse(std::string(texts::kCommitOutsideHistory));
            // A commit whose files are known must have changed the file; one not read yet shows
            // why its diff cannot be read once it is.
            if (const repo::CommitChanges* changes = history_->cached_changes(c.id, merge_view);
                changes != nullptr && std::ranges::find(changes->files, c.path, &repo::CommitFileChange::path) ==
                                          changes->files.end()) {
              return refuse(std::string(texts::kFileNotInCommit));
            }
            return Step([this, c] {
              show_commit(c.id);
              selected_commit_file = c.path;
              return Status{};
            });
          },
          [&](const command::SearchHistory& c) -> Result<Step> {
            return Step([this, text = c.text] {
              // Typing in the search field must not take the keyboard from it.
              if (screen != Screen::History) set_screen(Screen::History);
              history_->search(text, loaded_->snapshot.history_scope, clock_());
              select_commit(0);
              history_scroll = 0;
              return Status{};
            });
          },
          [&](const command::ShowMergeAs& c) -> Result<Step> {
            return Step([this, combined = c.combined] {
              merge_view = combined ? repo::MergeView::Combined : repo::MergeView::FirstParent;
              return Status{};
            });
          },
          [&](const command::StageAll&) -> Result<Step> {
            // Staging everything would take conflicted files as they stand, markers and all:
            // while there are any, the listed changes are staged one by one instead.
            if (!s.conflicted.empty()) {
              std::vector<std::string> paths;
              for (const auto* list : {&s.unstaged, &s.untracked}) {
                for (const repo::ChangeEntry& entry : *list) paths.push_back(entry.path);
              }
              return Step([this, paths] {
                Status done;
                for (const std::string& path : paths) {
                  if (done = backend_->stage_file(path); !done) break;
                }
                return changed(std::move(done), Refresh::of_work_tree());
              });
            }
            return Step([this] { return changed(backend_->stage_all(), Refresh::of_work_tree()); });
          },
          [&](const command::UnstageAll&) -> Result<Step> {
            return Step([this] { return changed(backend_->unstage_all(), Refresh::of_work_tree()); });
          },
          // A conflicted file is listed with the staged changes but is a working-tree change:
          // staging it resolves it.
          [&](const command::StageFile& c) -> Result<Step> {
            const repo::ChangeEntry* entry =
                find_change({ChangeArea::Unstaged, ChangeArea::Untracked, ChangeArea::Staged}, c.path, worktree_entry);
            if (entry == nullptr) return refuse(std::string(texts::kNotUnstaged));
            return Step([this, path = c.path] {
              return changed(backend_->stage_file(path), Refresh::of_paths({path}));
            });
          },
          [&](const command::UnstageFile& c) -> Result<Step> {
            if (!find_change({ChangeArea::Staged}, c.path, staged_entry)) return refuse(std::string(texts::kNotStaged));
            return Step([this, path = c.path] {
              return changed(backend_->unstage_file(path), Refresh::of_paths({path}));
            });
          },
          [&](const command::DiscardFile& c) -> Result<Step> {
            const repo::ChangeEntry* entry =
                find_change({ChangeArea::Unstaged, ChangeArea::Untracked}, c.path, any_entry);
            if (entry == nullptr) return refuse(std::string(texts::kNoWorktreeChanges));
            if (c.shown) {
              const repo::FileDiff* diff = diff_of(*entry);
              if (diff == nullptr || repo::diff_digest(*diff) != *c.shown) {
                return refuse(std::string(texts::kFileChanged));
              }
            }
            return Step([this, path = c.path] {
              pending_discard.reset();
              return changed(backend_->discard_file(path), Refresh::of_paths({path}));
            });
          },
          [&](const command::StageHunk& c) -> Result<Step> {
            const repo::ChangeEntry* entry =
                find_change({ChangeArea::Unstaged, ChangeArea::Untracked, ChangeArea::Staged}, c.path, worktree_entry);
            if (entry == nullptr) return refuse(std::string(texts::kNotUnstaged));
            if (!shows_hunk(*entry, c.hunk)) return refuse(std::string(texts::kFileChanged));
            return Step([this, c] {
              pending_discard.reset();
              return changed(backend_->move_hunk(c.path, c.hunk, ops::HunkDirection::Stage),
                             Refresh::of_paths({c.path}));
            });
          },
          [&](const command::UnstageHunk& c) -> Result<Step> {
            const repo::ChangeEntry* entry = find_change({ChangeArea::Staged}, c.path, staged_entry);
            if (entry == nullptr) return refuse(std::string(texts::kNotStaged));
            if (!shows_hunk(*entry, c.hunk)) return refuse(std::string(texts::kFileChanged));
            return Step([this, c] {
              pending_discard.reset();
              return changed(backend_->move_hunk(c.path, c.hunk, ops::HunkDirection::Unstage),
                             Refresh::of_paths({c.path}));
            });
          },
          [&](const command::DiscardHunk& c) -> Result<Step> {
            const repo::ChangeEntry* entry =
                find_change({ChangeArea::Unstaged, ChangeArea::Staged}, c.path, worktree_entry);
            if (entry == nullptr || entry->area == ChangeArea::Untracked) {
              return refuse(std::string(texts::kNoWorktreeChanges));
            }
            if (!shows_hunk(*entry, c.hunk)) return refuse(std::string(texts::kFileChanged));
            return Step([this, c] {
              pending_discard.reset();
              return changed(backend_->discard_hunk(c.path, c.hunk), Refresh::of_paths({c.path}));
            });
          },
          [&](const command::Commit& c) -> Result<Step> {
            if (!s.conflicted.empty()) return refuse(std::string(texts::kResolveConflictsFirst));
            // A merge may be committed with nothing staged: its parents are its change.
            if (s.staged.empty() && s.state.operation != repo::OperationInProgress::Merge) {
              return refuse(std::string(texts::kNothingStaged));
            }
            if (text::is_blank(c.message)) return refuse(std::string(texts::kEmptyCommitMessage));
            return Step([this, message = c.message] { return commit_step(message, false, false); });
          },
          // Amending needs nothing staged: a new message alone is an amend.
          [&](const command::Amend& c) -> Result<Step> {
            if (text::is_blank(c.message)) return refuse(std::string(texts::kEmptyCommitMessage));
            return Step([this, c] { return commit_step(c.message, true, c.published); });
          },
          [&](const command::CreateBranch& c) -> Result<Step> {
            const std::string name(text::trim(c.name));
            if (name.empty()) return refuse(std::string(texts::kEmptyBranchName));
            return Step([this, name] { return changed(backend_->create_branch(name), Refresh::of_references()); });
          },
          [&](const command::CheckoutBranch& c) -> Result<Step> {
            return Step([this, name = c.name] { return changed(backend_->checkout_branch(name), Refresh::both()); });
          },
          [&](const command::DeleteBranch& c) -> Result<Step> {
            return Step([this, name = c.name] {
              return changed(backend_->delete_branch(name, ops::BranchDeletion::OnlyMerged), Refresh::of_references());
            });
          },
          [&](const command::ForceDeleteBranch& c) -> Result<Step> {
            return Step([this, name = c.name] {
              return changed(backend_->delete_branch(name, ops::BranchDeletion::Force), Refresh::of_references());
            });
          },
          [&](const command::SaveStash& c) -> Result<Step> {
            return Step(
                [this, message = c.message] { return changed(backend_->save_stash(message), Refresh::both()); });
          },
          // Applying a stash keeps it in the list.
          [&](const command::ApplyStash& c) -> Result<Step> {
            auto id = stash_named(c.index, c.id);
            if (!id) return fail(std::move(id.error()));
            return Step([this, id = *id] { return changed(backend_->apply_stash(id), Refresh::of_work_tree()); });
          },
          [&](const command::TakeOurs& c) -> Result<Step> { return conflict_step(c.path, [this, path = c.path] {
              return backend_->take_side(path, ops::Side::Ours); }); },
          [&](const command::TakeTheirs& c) -> Result<Step> { return conflict_step(c.path, [this, path = c.path] {
              return backend_->take_side(path, ops::Side::Theirs); }); },
          [&](const command::MarkResolved& c) -> Result<Step> { return conflict_step(c.path, [this, path = c.path] {
              return backend_->mark_resolved(path, ops::MarkerCheck::Refuse); }); },
          [&](const command::ForceMarkResolved& c) -> Result<Step> {
            return conflict_step(c.path, [this, path = c.path] {
              pending_discard.reset();
              return backend_->mark_resolved(path, ops::MarkerCheck::Allow);
            });
          },
          [&](const command::AbortMerge&) -> Result<Step> {
            if (!s.state.in_progress()) return refuse(std::string(texts::kNoMergeInProgress));
            return Step([this] {
              pending_discard.reset();
              return changed(backend_->abort_merge(), Refresh::both());
            });
          },
          [&](const command::MergeBranch& c) -> Result<Step> {
            return Step([this, name = c.name] { return changed(backend_->merge_branch(name), Refresh::both()); });
          },
          [&](const command::PopStash& c) -> Result<Step> {
            auto id = stash_named(c.index, c.id);
            if (!id) return fail(std::move(id.error()));
            return Step([this, id = *id] { return changed(backend_->pop_stash(id), Refresh::both()); });
          },
          [&](const command::DropStash& c) -> Result<Step> {
            auto id = stash_named(c.index, c.id);
            if (!id) return fail(std::move(id.error()));
            return Step([this, id = *id] {
              pending_discard.reset();
              return changed(backend_->drop_stash(id), Refresh::of_references());
            });
          },
          [&](const command::Fetch& c) -> Result<Step> {
            return remote_step(remote::RemoteKind::Fetch, c.remote, lifecycle);
          },
          [&](const command::Pull& c) -> Result<Step> {
            return remote_step(remote::RemoteKind::Pull, c.remote, lifecycle);
          },
          [&](const command::Push& c) -> Result<Step> {
            return remote_step(remote::RemoteKind::Push, c.remote, lifecycle);
          },
      },
      command);
}

// A stash by its id, or (an encoded action's way) by its place in the list now.
Result<std::string> AppModel::stash_named(std::uint64_t index, const std::string& id) const {
  const auto& stashes = loaded_->snapshot.stashes;
  if (id.empty()) {
    if (index >= stashes.size()) return refuse(texts::no_stash(index));
    return stashes[index].id;
  }
  if (std::ranges::find(stashes, id, &repo::StashEntry::id) == stashes.end()) {
    return refuse(std::string(texts::kStashChanged));
  }
  return id;
}

// An operation on a conflicted file, once the file is still shown in conflict. The conflicted
// list is read whole again afterwards: one file's resolution changes what the others' status
// reads.
Result<AppModel::Step> AppModel::conflict_step(const std::string& path, std::function<Status()> operation) {
  if (!position_in(loaded_->snapshot.conflicted, path)) return refuse(std::string(texts::kNotConflicted));
  return Step([this, operation = std::move(operation)] {
    return changed(operation(), repo::RefreshScope::of_work_tree());
  });
}

// Where commit `id` is in the list shown, or in the history loaded while a search shows
// other commits.
std::optional<std::size_t> AppModel::commit_position(const std::string& id) const {
  for (const auto* list : {&shown_commits(), &history_->commits()}) {
    const auto found = std::ranges::find(*list, id, &repo::CommitEntry::id);
    if (found != list->end()) return static_cast<std::size_t>(found - list->begin());
  }
  return std::nullopt;
}

// Selects commit `id` on the History screen; one outside the search's hits ends the search.
void AppModel::show_commit(const std::string& id) {
  set_screen(Screen::History);
  const auto& shown = shown_commits();
  if (std::ranges::find(shown, id, &repo::CommitEntry::id) == shown.end()) {
    history_->search("", loaded_->snapshot.history_scope, clock_());
  }
  const auto& commits = shown_commits();
  const auto found = std::ranges::find(commits, id, &repo::CommitEntry::id);
  select_commit(static_cast<std::size_t>(found - commits.begin()));
}

bool AppModel::shows_hunk(const repo::ChangeEntry& entry, const repo::HunkId& hunk) const {
  const repo::FileDiff* diff = diff_of(entry);
  return diff != nullptr && repo::find_hunk(*diff, hunk).has_value();
}

Status AppModel::screen_shown(Screen next) {
  set_screen(next);
  return {};
}

// A remote job: its end comes through poll_remote, or through poll_lifecycle when a lifecycle
// follows it. A backend that acts at once (the demonstration repository) is read again at once.
AppModel::Step AppModel::remote_step(remote::RemoteKind kind, const std::string& remote,
                                     std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) {
  return Step([this, kind, remote, lifecycle] {
    Status started = start_remote(kind, remote.empty() ? std::nullopt : std::optional<std::string>(remote), lifecycle);
    if (started && !remote_job_present()) refresh(repo::RefreshScope::both(), AfterRefresh::KeepPlace);
    return started;
  });
}

// ---- Remote jobs ----------------------------------------------------------------------------

bool AppModel::remote_job_present() const { return backend_ != nullptr && backend_->remote_busy(); }

Status AppModel::start_remote(remote::RemoteKind kind, std::optional<std::string> remote_name,
                              std::optional<norv_actions::lifecycle::LifecycleId> lifecycle) {
  if (!backend_) return refuse(std::string(remote::texts::kRequiresRepository));
  Status started = backend_->start_remote(kind, std::move(remote_name), lifecycle);
  if (started) remote_kind_ = kind;
  return started;
}

std::optional<remote::RemoteKind> AppModel::running_remote() const {
  if (!remote_job_present()) return std::nullopt;
  return remote_kind_;
}

std::optional<remote::RemoteOutcome> AppModel::poll_remote() {
  if (!backend_) return std::nullopt;
  std::optional<remote::RemoteOutcome> ended;
  backend_->poll_remote([&ended](const remote::RemoteOutcome& outcome) { ended = outcome; });
  if (ended) read_everything();
  return ended;
}

norv_actions::lifecycle::LifecyclePoll AppModel::poll_lifecycle(const norv_actions::lifecycle::LifecycleId& id) {
  if (!backend_) return norv_actions::lifecycle::PollNone{};
  bool ended = false;
  auto polled = backend_->poll_lifecycle(id, [&ended](const remote::RemoteOutcome&) { ended = true; });
  if (ended) read_everything();
  return polled;
}

// ---- Local jobs -----------------------------------------------------------------------------

// A commit or an amend: in place, or on a worker when the repository runs programs of its own
// for it. Once it is made, the new commit is the newest one: the history shows it.
Status AppModel::commit_step(const std::string& message, bool amend, bool published) {
  Backend::CommitTask task = local_jobs_ ? backend_->commit_later(message, amend, published) : nullptr;
  if (!task) {
    return committed(amend ? backend_->amend(message, published) : backend_->commit(message, clock_()));
  }
  auto job = std::make_unique<LocalJob>();
  job->status = std::string(texts::kCommitting);
  LocalJob* shared = job.get();
  job->outcome = std::async(std::launch::async, [shared, task = std::move(task)] {
    const WatchingHooks watching(HookWatch{[shared](std::optional<std::string> status) {
                                             const std::lock_guard lock(shared->mutex);
                                             shared->hook_started.reset();
                                             if (status) shared->hook_started = std::chrono::steady_clock::now();
                                             shared->status = status ? std::move(status)
                                                                     : std::optional<std::string>(texts::kCommitting);
                                           },
                                           &shared->stop});
    return task();
  });
  job_ = std::move(job);
  return {};
}

// HEAD moves: the refresh sees that the staged side changed with it.
Status AppModel::committed(Status result) {
  if (Status done = changed(std::move(result), repo::RefreshScope::of_references()); !done) return done;
  set_screen(Screen::History);
  selected_commit = 0;
  history_scroll = details_scroll = 0;
  return {};
}

std::optional<std::string> AppModel::local_job_status() const {
  if (!job_) return std::nullopt;
  const std::lock_guard lock(job_->mutex);
  return job_->status;
}

bool AppModel::local_job_overdue(std::chrono::steady_clock::time_point now) const {
  if (!job_) return false;
  const std::lock_guard lock(job_->mutex);
  return job_->hook_started && now - *job_->hook_started >= hook_patience_;
}

void AppModel::stop_local_job() {
  if (job_) job_->stop = true;
}

std::optional<Status> AppModel::poll_local_job() {
  if (!job_ || job_->outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return finish_local_job();
}

std::optional<Status> AppModel::finish_local_job() {
  if (!job_) return std::nullopt;
  Status outcome = job_->outcome.get();
  job_.reset();
  return committed(std::move(outcome));
}

}  // namespace ordane::model

// The model's handlers. Sections: loading and view state, the busy rule, index handlers,
// commit/branch/reference handlers, finishing an operation.
#include "model/app_model.hpp"

#include <chrono>

#include "core/text.hpp"
#include "framework/i18n.hpp"
#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "repo/sample.hpp"

namespace ordane::model {

namespace {

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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

}  // namespace

// ---- Loading and view state -----------------------------------------------------------------

AppModel::AppModel() : clock_(system_now) {}

void AppModel::show_repository(std::string path, repo::LoadedSnapshot loaded) {
  source_ = Source::Repository;
  repository_path_ = std::move(path);
  start_fresh_view();
  replace_loaded(std::move(loaded));
}

void AppModel::show_sample(repo::LoadedSnapshot loaded) {
  source_ = Source::Sample;
  repository_path_.reset();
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
  snapshot_ = std::move(loaded.snapshot);
  diffs_ = std::move(loaded.diffs);
  ++load_count_;
  // The loader stored each commit's lane already; the window keeps the whole graph (edges
  // included) for drawing, and building it again writes the same lanes.
  graph_ = repo::build_history_graph(snapshot_.commits);
  if (selected_commit >= snapshot_.commits.size()) selected_commit = 0;
  select_first_change();
}

void AppModel::select_first_change() {
  const auto area = repo::first_nonempty_area(snapshot_);
  if (area) {
    selected_change = ChangeSelection{*area, 0};
  } else {
    selected_change.reset();
  }
}

void AppModel::reload() {
  if (source_ != Source::Repository || !repository_path_) return;
  auto loaded = repo::load_snapshot(*repository_path_);
  if (!loaded) return;
  replace_loaded(std::move(*loaded));
}

const repo::ChangeEntry* AppModel::entry_at(repo::ChangeArea area, std::size_t index) const {
  const auto& list = list_of(snapshot_, area);
  return index < list.size() ? &list[index] : nullptr;
}

const repo::ChangeEntry* AppModel::selected_entry() const {
  if (!selected_change) return nullptr;
  return entry_at(selected_change->area, selected_change->index);
}

bool AppModel::open_repository(std::string_view path) {
  auto loaded = repo::load_snapshot(path);
  if (!loaded) {
    status_message = "No git repository at " + std::string(path);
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
  status_message = norv_ui::i18n::I18nManager::lookup("git-remote-busy");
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
    repo::sample_toggle_entry(snapshot_, area, index);
    select_first_change();
    return;
  }
  const repo::ChangeEntry* entry = entry_at(area, index);
  if (entry == nullptr || !repository_path_) return;
  // The entry's own area decides, so a conflicted file listed among the staged changes is
  // staged (which resolves it) rather than reset.
  finish_local_operation(entry->area == repo::ChangeArea::Staged
                             ? ops::unstage_path(*repository_path_, entry->path)
                             : ops::stage_path(*repository_path_, entry->path));
}

void AppModel::toggle_selected_hunk(std::size_t hunk) {
  if (remote_busy()) return;
  if (shows_sample()) {
    // The sample has no hunks to move one by one: the whole entry moves.
    if (selected_change) {
      repo::sample_toggle_entry(snapshot_, selected_change->area, selected_change->index);
      select_first_change();
    }
    return;
  }
  const repo::ChangeEntry* entry = selected_entry();
  if (entry == nullptr || !repository_path_) return;
  const auto direction = entry->area == repo::ChangeArea::Staged ? ops::HunkDirection::Unstage
                                                                 : ops::HunkDirection::Stage;
  finish_local_operation(ops::apply_hunk(*repository_path_, entry->path, hunk, direction));
}

void AppModel::discard_selected_hunk(std::size_t hunk) {
  if (remote_busy()) return;
  if (shows_sample()) return;
  const repo::ChangeEntry* entry = selected_entry();
  if (entry == nullptr || !repository_path_) return;
  if (entry->area == repo::ChangeArea::Staged) return;
  finish_local_operation(ops::discard_hunk(*repository_path_, entry->path, hunk));
}

void AppModel::discard_change(repo::ChangeArea area, std::size_t index) {
  if (remote_busy()) return;
  pending_discard.reset();
  if (shows_sample()) return;
  const repo::ChangeEntry* entry = entry_at(area, index);
  if (entry == nullptr || !repository_path_) return;
  finish_local_operation(ops::discard_path(*repository_path_, entry->path));
}

void AppModel::stage_everything() {
  if (remote_busy()) return;
  if (shows_sample()) {
    repo::sample_stage_everything(snapshot_);
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  finish_local_operation(ops::stage_all(*repository_path_));
}

void AppModel::unstage_everything() {
  if (remote_busy()) return;
  if (shows_sample()) {
    repo::sample_unstage_everything(snapshot_);
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  finish_local_operation(ops::unstage_all(*repository_path_));
}

// ---- Commit, branch and reference handlers --------------------------------------------------

void AppModel::commit_from_input() {
  if (remote_busy()) return;
  if (snapshot_.staged.empty() || text::is_blank(commit_message)) return;
  if (shows_sample()) {
    graph_ = repo::sample_commit(snapshot_, commit_message, clock_());
    commit_message.clear();
    select_first_change();
    return;
  }
  if (!repository_path_) return;
  const Status committed = as_status(ops::commit_index(*repository_path_, commit_message));
  finish_local_operation(committed);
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
  finish_local_operation(created);
  if (!created) return;
  branch_name.clear();
  focus = Focus::None;
}

void AppModel::run_ref_operation(const RefOperation& operation) {
  if (remote_busy()) return;
  if (shows_sample() || !repository_path_) return;
  const std::string& path = *repository_path_;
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
  finish_local_operation(result);
}

// ---- Finishing an operation -----------------------------------------------------------------

void AppModel::finish_local_operation(const Status& result) {
  if (!result) {
    status_message = result.error().outermost();
    return;
  }
  status_message.reset();
  reload();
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
    repo::sample_remote(snapshot_, op);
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
  status_message = outcome ? std::nullopt : std::optional<std::string>(outcome.error());
  reload();
}

}  // namespace ordane::model

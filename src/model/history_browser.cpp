// Sections: the history shown, search, a commit's changes, collecting.
#include "model/history_browser.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "core/text.hpp"

namespace ordane::model {

namespace {

// A zero wait only asks the future's state and never blocks.
bool ready(const auto& future) { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// git's letter of a demonstration file's kind.
char status_letter(repo::ChangeKind kind) {
  // Untracked counts as an addition; Conflicted falls through to 'M' along with Modified.
  switch (kind) {
    case repo::ChangeKind::Added:
    case repo::ChangeKind::Untracked: return 'A';
    case repo::ChangeKind::Deleted: return 'D';
    case repo::ChangeKind::Renamed: return 'R';
    case repo::ChangeKind::Modified:
    case repo::ChangeKind::Conflicted: break;
  }
  return 'M';
}

// Where `needle` (lower case) occurs in `field`, ASCII letters compared without case.
std::optional<repo::MatchRange> find_in(repo::MatchField which, std::string_view field, std::string_view needle) {
  // The range returned indexes the lowered copy: needle "fix" in "Fix bug" gives [0, 3).
  const std::string lower = text::ascii_lower(field);
  const auto at = lower.find(needle);
  if (at == std::string::npos) return std::nullopt;
  return repo::MatchRange{which, at, at + needle.size()};
}

}  // namespace

// What one reading on the worker gives back: the changes or the file's diff, or why neither,
// and the repository handle for the next one.
struct HistoryBrowser::Read {
  // At most one of changes and diff is set by a reading; failure holds the outermost error message
  // when it failed.
  std::shared_ptr<const repo::CommitChanges> changes;
  std::optional<repo::FileDiff> diff;
  std::optional<std::string> failure;
  // Handed back even after a failure, so the next reading reuses the opened repository instead of
  // opening it again.
  std::unique_ptr<repo::CommitDiffReader> reader;
};

// Hits the search thread hands over, waiting for poll().
struct HistoryBrowser::Inbox {
  // Guards both fields; the search thread sets done last, after search_history returns.
  std::mutex mutex;
  std::vector<repo::SearchHit> hits;
  bool done = false;
};

HistoryBrowser::HistoryBrowser() = default;

// Stops and joins the search thread first; page_ and reading_ hold std::async futures, which wait
// for their tasks when destroyed.
HistoryBrowser::~HistoryBrowser() { stop_search(); }

// ---- The history shown --------------------------------------------------------------------------

// The history shown is `snapshot`'s first page, the next page to read the one after it.
void HistoryBrowser::begin(const repo::RepositorySnapshot& snapshot) {
  // Resetting a std::async future waits for its task, so a page read still running delays this
  // call until it ends.
  page_.reset();
  first_page_ = snapshot.commits;
  commits_ = first_page_;
  builder_ = repo::HistoryGraphBuilder();
  // A window shorter than the limit is the whole history; a full one may go on.
  end_ = commits_.size() < repo::kHistoryLimit || !path_ ? repo::HistoryEnd::Complete : repo::HistoryEnd::More;
  // The empty second argument gives the graph builder no commits beyond this page.
  builder_.extend(commits_, {}, end_);
  next_ = repo::HistoryPageRequest{};
  next_.scope = snapshot.history_scope;
  // The next page starts after every commit shown and carries the id of the last one.
  next_.start = commits_.size();
  if (!commits_.empty()) next_.last_shown = commits_.back().id;
}

void HistoryBrowser::start(std::optional<std::string> path, const repo::RepositorySnapshot& snapshot,
                           std::int64_t now) {
  // Set before begin(), which reads path_ to decide whether more history can follow.
  path_ = std::move(path);
  begin(snapshot);
  cache_.clear();
  wanted_changes_.reset();
  wanted_diff_.reset();
  diff_key_.reset();
  diff_.reset();
  failure_.reset();
  // A reading of another repository is of no use; its handle must not serve this one.
  reading_.reset();
  reader_.reset();
  // search_text_ is emptied before search() below, which would return at once on text equal to
  // what it holds.
  const std::string typed = std::exchange(search_text_, {});
  stop_search();
  hits_.clear();
  hit_matches_.clear();
  if (!typed.empty()) search(typed, snapshot.history_scope, now);
}

void HistoryBrowser::refreshed(const repo::RepositorySnapshot& snapshot, std::int64_t now) {
  // Dates are left out: a refresh that changes only date labels keeps the pages read and copies
  // the labels into first_page_ and commits_, whose first entries are the same commits in the same
  // order.
  const auto same_commit = [](const repo::CommitEntry& a, const repo::CommitEntry& b) {
    return a.id == b.id && a.refs == b.refs && a.lane == b.lane;
  };
  if (snapshot.history_scope == next_.scope &&
      std::ranges::equal(snapshot.commits, first_page_, same_commit)) {
    for (std::size_t i = 0; i < snapshot.commits.size(); ++i) {
      first_page_[i].date_label = commits_[i].date_label = snapshot.commits[i].date_label;
    }
    return;
  }
  // Commits never change, so what was read of their changes stays right.
  const std::string typed = search_text_;
  begin(snapshot);
  // Moved references change which commits a search finds (and their decorations).
  if (!typed.empty()) {
    search_text_.clear();
    search(typed, snapshot.history_scope, now);
  }
}

void HistoryBrowser::load_more(std::int64_t now) {
  // One page read at a time. The task captures copies of the path and request, so it touches
  // nothing of the browser.
  if (page_ || complete() || !path_) return;
  page_ = std::async(std::launch::async, [path = *path_, request = next_, now] {
    return repo::read_history_page(path, request, now);
  });
}

bool HistoryBrowser::collect_page(bool wait) {
  // Without `wait`, a read still running returns false and leaves the future in place.
  if (!page_ || (!wait && !ready(*page_))) return false;
  Result<repo::HistoryPage> read = page_->get();
  page_.reset();
  // A history that cannot be read, or that moved since its first page, shows what it has; the
  // next refresh of the snapshot starts it over.
  if (!read || read->outcome == repo::PageOutcome::HistoryMoved) {
    end_ = repo::HistoryEnd::Complete;
    return true;
  }
  // The graph builder reads the page's commits before they are moved into commits_.
  builder_.extend(read->commits, read->following, read->end);
  commits_.insert(commits_.end(), std::make_move_iterator(read->commits.begin()),
                  std::make_move_iterator(read->commits.end()));
  end_ = read->end;
  next_ = read->next;
  return true;
}

// ---- Search -------------------------------------------------------------------------------------

void HistoryBrowser::stop_search() {
  // The stop request lets search_history end early; hits still in the inbox are dropped with it.
  if (search_thread_.joinable()) {
    search_thread_.request_stop();
    search_thread_.join();
  }
  inbox_.reset();
}

void HistoryBrowser::search(std::string_view typed, repo::HistoryScope scope, std::int64_t now) {
  // The scope is compared with the history's current scope, next_.scope.
  if (typed == search_text_ && scope == next_.scope) return;
  stop_search();
  hits_.clear();
  hit_matches_.clear();
  // Blank text ends the search, leaving hits_ empty and no thread running.
  search_text_ = text::is_blank(typed) ? std::string() : std::string(typed);
  if (search_text_.empty()) return;
  repo::SearchRequest request;
  request.scope = scope;
  request.query = repo::parse_search_query(search_text_);
  if (!path_) {
    // The demonstration history is all in memory: a plain look through it.
    const std::string needle = text::ascii_lower(request.query.text);
    for (const repo::CommitEntry& commit : commits_) {
      std::vector<repo::MatchRange> matches;
      // A query without text (paths only) matches every commit, with no ranges, and only the path
      // filter below applies.
      if (!needle.empty()) {
        for (const auto& [which, field] : {std::pair{repo::MatchField::Summary, std::string_view(commit.summary)},
                                           std::pair{repo::MatchField::Body, std::string_view(commit.body)},
                                           std::pair{repo::MatchField::AuthorName, std::string_view(commit.author_name)},
                                           std::pair{repo::MatchField::AuthorEmail, std::string_view(commit.author_email)}}) {
          if (auto found = find_in(which, field, needle)) matches.push_back(*found);
        }
        // The id is tested as a prefix against the lowered needle, so "ab1" matches an id
        // beginning "ab1".
        if (commit.id.starts_with(needle)) matches.push_back({repo::MatchField::Id, 0, needle.size()});
        if (matches.empty()) continue;
      }
      // Keeps a commit only when one of its files has exactly one of the query's paths.
      if (!request.query.paths.empty() &&
          std::ranges::none_of(commit.files, [&](const repo::ChangeEntry& file) {
            return std::ranges::find(request.query.paths, file.path) != request.query.paths.end();
          })) {
        continue;
      }
      hits_.push_back(commit);
      // Each hit is placed in the first lane.
      hits_.back().lane = 0;
      hit_matches_.push_back(std::move(matches));
    }
    return;
  }
  // The thread and the browser each hold the inbox, so it stays alive for the thread after
  // stop_search or collect_hits drops the browser's pointer.
  inbox_ = std::make_shared<Inbox>();
  search_thread_ = std::jthread([path = *path_, request, now, inbox = inbox_](std::stop_token stop) {
    // Each batch is appended under the lock, so poll() sees whole batches.
    const repo::SearchSink sink = [&inbox](std::vector<repo::SearchHit>&& batch) {
      const std::scoped_lock lock(inbox->mutex);
      for (repo::SearchHit& hit : batch) inbox->hits.push_back(std::move(hit));
    };
    (void)repo::search_history(path, request, sink, stop, now);
    const std::scoped_lock lock(inbox->mutex);
    inbox->done = true;
  });
}

bool HistoryBrowser::search_running() const {
  if (!inbox_) return false;
  const std::scoped_lock lock(inbox_->mutex);
  return !inbox_->done || !inbox_->hits.empty();
}

bool HistoryBrowser::collect_hits() {
  if (!inbox_) return false;
  std::vector<repo::SearchHit> arrived;
  bool done = false;
  {
    const std::scoped_lock lock(inbox_->mutex);
    arrived.swap(inbox_->hits);
    done = inbox_->done;
  }
  for (repo::SearchHit& hit : arrived) {
    hits_.push_back(std::move(hit.commit));
    hit_matches_.push_back(std::move(hit.matches));
  }
  // While running, only arrivals count as a change. Once done, the thread has set its flag just
  // before returning, so the join is brief; true is returned even without new hits, telling the
  // caller the search ended.
  if (!done) return !arrived.empty();
  if (search_thread_.joinable()) search_thread_.join();
  inbox_.reset();
  return true;
}

// ---- A commit's changes -------------------------------------------------------------------------

std::shared_ptr<const repo::CommitChanges> HistoryBrowser::sample_changes(const std::string& id,
                                                                          repo::MergeView view) const {
  // Built from the loaded commit entries alone; an id not among commits_ gives nullptr.
  const auto commit = std::ranges::find(commits_, id, &repo::CommitEntry::id);
  if (commit == commits_.end()) return nullptr;
  auto changes = std::make_shared<repo::CommitChanges>();
  changes->id = id;
  changes->parent_count = commit->parents.size();
  changes->view = view;
  for (const repo::ChangeEntry& file : commit->files) {
    repo::CommitFileChange change;
    change.status = status_letter(file.kind);
    change.path = file.path;
    change.old_path = file.old_path;
    change.additions = file.additions;
    change.deletions = file.deletions;
    changes->files.push_back(std::move(change));
  }
  return changes;
}

const repo::CommitChanges* HistoryBrowser::changes(const std::string& id, repo::MergeView view) {
  if (auto known = cache_.find(id, view)) return known.get();
  if (!path_) {
    auto made = sample_changes(id, view);
    if (!made) return nullptr;
    // The pointer returned is the cached copy's, which stays valid while the cache holds it.
    cache_.insert(made);
    return cache_.find(id, view).get();
  }
  // Only the latest wish is kept, replacing any earlier one; the caller asks again after poll()
  // and finds the result in the cache.
  wanted_changes_ = Wanted{id, view, std::nullopt};
  kick();
  return nullptr;
}

const repo::FileDiff* HistoryBrowser::file_diff(const std::string& id, repo::MergeView view, const std::string& path) {
  const Wanted wanted{id, view, path};
  // A failed reading leaves diff_ empty for the same key, so nullptr comes back while failure(id)
  // gives the message.
  if (diff_key_ == wanted) return diff_ ? &*diff_ : nullptr;
  // The demonstration history has no file contents to compare.
  if (!path_) return nullptr;
  wanted_diff_ = wanted;
  kick();
  return nullptr;
}

const std::string* HistoryBrowser::failure(const std::string& id) const {
  // One slot: the latest failure, for whichever id it was.
  return failure_ && failure_->first == id ? &failure_->second : nullptr;
}

bool HistoryBrowser::satisfied(const Wanted& wanted) const {
  // A failure recorded for the id, from either kind of reading, counts as an answer, so kick()
  // does not read that commit's changes again.
  if (wanted.path) return diff_key_ == wanted;
  return cache_.find(wanted.id, wanted.view) != nullptr || (failure_ && failure_->first == wanted.id);
}

// One reading at a time, the file's diff first: it is what the user pressed last.
void HistoryBrowser::kick() {
  // A reading in progress is left alone; collect_read calls kick() again when it ends.
  if (reading_ || !path_) return;
  std::optional<Wanted> next;
  if (wanted_diff_ && !satisfied(*wanted_diff_)) {
    next = wanted_diff_;
  } else if (wanted_changes_ && !satisfied(*wanted_changes_)) {
    next = wanted_changes_;
  }
  if (!next) return;
  // reader_ is moved into the task, so the browser holds no reader while a reading runs; a failed
  // open leaves it null and the next reading opens again.
  auto task = [path = *path_, wanted = *next, reader = std::move(reader_)]() mutable {
    auto out = std::make_unique<Read>();
    if (!reader) {
      auto opened = repo::CommitDiffReader::open(path);
      if (!opened) {
        out->failure = opened.error().outermost();
        return out;
      }
      reader = std::make_unique<repo::CommitDiffReader>(std::move(*opened));
    }
    if (wanted.path) {
      auto diff = reader->file_diff(wanted.id, wanted.view, *wanted.path);
      if (diff) {
        out->diff = std::move(*diff);
      } else {
        out->failure = diff.error().outermost();
      }
    } else {
      auto changes = reader->changes(wanted.id, wanted.view);
      if (changes) {
        out->changes = std::make_shared<const repo::CommitChanges>(std::move(*changes));
      } else {
        out->failure = changes.error().outermost();
      }
    }
    out->reader = std::move(reader);
    return out;
  };
  // The wish travels with the future because wanted_diff_ and wanted_changes_ may be replaced
  // before it ends.
  reading_.emplace(*next, std::async(std::launch::async, std::move(task)));
}

bool HistoryBrowser::collect_read(bool wait) {
  if (!reading_ || (!wait && !ready(reading_->second))) return false;
  const Wanted wanted = reading_->first;
  std::unique_ptr<Read> read = reading_->second.get();
  reading_.reset();
  reader_ = std::move(read->reader);
  if (read->failure) failure_ = {wanted.id, *read->failure};
  if (wanted.path) {
    // The key is set even on failure, so file_diff stops asking for it; diff_generation_ counts
    // each diff handed over.
    diff_key_ = wanted;
    diff_ = std::move(read->diff);
    ++diff_generation_;
  } else if (read->changes) {
    cache_.insert(std::move(read->changes));
  }
  // Starts whatever waits behind this reading, such as a commit's changes after a file's diff.
  kick();
  return true;
}

// ---- Collecting -----------------------------------------------------------------------------------

bool HistoryBrowser::poll() {
  // Each collector is called before `changed` is tested, so none is skipped by short-circuiting.
  bool changed = collect_page(false);
  changed = collect_read(false) || changed;
  changed = collect_hits() || changed;
  return changed;
}

void HistoryBrowser::finish() {
  (void)collect_page(true);
  while (collect_read(true)) {
  }
  // The search thread is joined without a stop request, so this waits for the search to end before
  // its hits are collected.
  if (search_thread_.joinable()) search_thread_.join();
  (void)collect_hits();
}

// Busy while a page read, a commit reading or a search (its inbox not yet collected as done) is
// outstanding.
bool HistoryBrowser::busy() const { return page_.has_value() || reading_.has_value() || inbox_ != nullptr; }

}  // namespace ordane::model

// The History screen's reading of the repository beyond the snapshot: the later pages of the
// whole history with their graph continued, a search over all of it, and what any commit
// changed, file by file. Everything is read off the window thread; the window asks, draws what
// is there, and picks up what arrived with poll().
//
// Sections: the history shown, search, a commit's changes, collecting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "repo/commit_diff.hpp"
#include "repo/history_graph.hpp"
#include "repo/history_page.hpp"
#include "repo/history_search.hpp"
#include "repo/snapshot.hpp"

namespace ordane::model {

class HistoryBrowser {
 public:
  HistoryBrowser();
  ~HistoryBrowser();
  HistoryBrowser(const HistoryBrowser&) = delete;
  HistoryBrowser& operator=(const HistoryBrowser&) = delete;

  // ---- The history shown ----

  // Starts over from `snapshot`'s first page, the later ones read from the repository at
  // `path`; without a path (the demonstration repository) the first page is all there is.
  void start(std::optional<std::string> path, const repo::RepositorySnapshot& snapshot, std::int64_t now);
  // The snapshot was read again: the pages read so far stay while its first page is the one
  // shown (its relative dates taken over), else everything starts over.
  void refreshed(const repo::RepositorySnapshot& snapshot, std::int64_t now);

  const std::vector<repo::CommitEntry>& commits() const { return commits_; }
  const repo::HistoryGraph& graph() const { return builder_.graph(); }
  // Whether every commit of the history is loaded.
  bool complete() const { return end_ == repo::HistoryEnd::Complete; }
  bool loading_page() const { return page_.has_value(); }
  // Starts reading the next page, unless one is being read or there is none.
  void load_more(std::int64_t now);

  // ---- Search ----

  // Searches the whole history in `scope` for what was typed (see repo::parse_search_query);
  // a blank text ends the search. The hits come in as poll() collects them.
  void search(std::string_view typed, repo::HistoryScope scope, std::int64_t now);
  bool searching() const { return !search_text_.empty(); }
  const std::string& search_text() const { return search_text_; }
  // The search still walks the history.
  bool search_running() const;
  const std::vector<repo::CommitEntry>& hits() const { return hits_; }
  // Where each hit matched, in the order of hits().
  const std::vector<std::vector<repo::MatchRange>>& hit_matches() const { return hit_matches_; }

  // ---- A commit's changes ----

  // What commit `id` changed seen as `view`, once read; asks for it otherwise.
  const repo::CommitChanges* changes(const std::string& id, repo::MergeView view);
  // The diff of `path` in commit `id`, once read; asks for it otherwise.
  const repo::FileDiff* file_diff(const std::string& id, repo::MergeView view, const std::string& path);
  // The same, without asking: what has been read.
  const repo::CommitChanges* cached_changes(const std::string& id, repo::MergeView view) const {
    return cache_.find(id, view).get();
  }
  const repo::FileDiff* cached_file_diff(const std::string& id, repo::MergeView view, const std::string& path) const {
    return diff_key_ == Wanted{id, view, path} && diff_ ? &*diff_ : nullptr;
  }
  // Moves on whenever a file's diff arrives, so that what the window derives from it is redone.
  std::uint64_t diff_generation() const { return diff_generation_; }
  // Why the last reading of `id`'s changes or files failed, if it did.
  const std::string* failure(const std::string& id) const;

  // ---- Collecting ----

  // Takes what the readings finished, without waiting; true when anything new is shown.
  bool poll();
  // Waits until nothing asked for is still being read (a screenshot, a script, a test).
  void finish();
  // Something is being read, so poll() has work to look for.
  bool busy() const;

 private:
  struct Read;
  struct Wanted {
    std::string id;
    repo::MergeView view = repo::MergeView::FirstParent;
    std::optional<std::string> path;
    friend bool operator==(const Wanted&, const Wanted&) = default;
  };
  struct Inbox;

  void begin(const repo::RepositorySnapshot& snapshot);
  void stop_search();
  void kick();
  bool satisfied(const Wanted& wanted) const;
  bool collect_page(bool wait);
  bool collect_read(bool wait);
  bool collect_hits();
  std::shared_ptr<const repo::CommitChanges> sample_changes(const std::string& id, repo::MergeView view) const;

  std::optional<std::string> path_;
  std::vector<repo::CommitEntry> first_page_;
  std::vector<repo::CommitEntry> commits_;
  repo::HistoryGraphBuilder builder_;
  repo::HistoryEnd end_ = repo::HistoryEnd::Complete;
  repo::HistoryPageRequest next_;
  std::optional<std::future<Result<repo::HistoryPage>>> page_;

  std::string search_text_;
  std::vector<repo::CommitEntry> hits_;
  std::vector<std::vector<repo::MatchRange>> hit_matches_;
  std::shared_ptr<Inbox> inbox_;
  std::jthread search_thread_;

  repo::CommitChangesCache cache_;
  std::optional<Wanted> wanted_changes_;
  std::optional<Wanted> wanted_diff_;
  std::optional<Wanted> diff_key_;
  std::optional<repo::FileDiff> diff_;
  std::uint64_t diff_generation_ = 0;
  std::optional<std::pair<std::string, std::string>> failure_;
  // The reading in flight, and the repository handle kept open between readings.
  std::optional<std::pair<Wanted, std::future<std::unique_ptr<Read>>>> reading_;
  std::unique_ptr<repo::CommitDiffReader> reader_;
};

}  // namespace ordane::model

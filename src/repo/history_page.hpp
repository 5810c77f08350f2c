// The whole history, a page at a time: the commits after those already shown, in the order of
// the first window, with what the graph needs to continue without a seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repo/history_graph.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo {

struct HistoryPageRequest {
  HistoryScope scope = HistoryScope::AllBranches;
  // Where the page starts in the walk: 0 for the first, else the `next` of the page before.
  std::size_t start = 0;
  // The id the walk gave at start - 1 (empty when start is 0). When the history no longer has
  // it there (a branch moved since), the page is refused rather than joined on crookedly.
  std::string last_shown;
  std::size_t count = kHistoryLimit;
  // How many ids after the page to name, so that the graph lays its last rows out as it will
  // once the next page is there.
  std::size_t following = kLongEdgeRows;
};

enum class PageOutcome : std::uint8_t {
  Read,
  // The rows shown are no longer the start of the history: load it again from the top.
  HistoryMoved,
};

struct HistoryPage {
  PageOutcome outcome = PageOutcome::Read;
  std::vector<CommitEntry> commits;  // lanes 0: HistoryGraphBuilder::extend lays them out
  std::vector<std::string> following;
  HistoryEnd end = HistoryEnd::Complete;
  // The request for the page after this one. It counts steps of the walk, not rows: a commit
  // that cannot be read is a step without a row.
  HistoryPageRequest next;
};

// Reads one page of the history of the repository at or above `path`, relative dates against
// `now`. Safe on any thread: it opens a repository handle of its own. Fails only when the
// repository cannot be opened.
Result<HistoryPage> read_history_page(std::string_view path, const HistoryPageRequest& request, std::int64_t now);

}  // namespace ordane::repo

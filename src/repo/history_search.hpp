// Searching the whole history, not only the rows loaded: commits whose summary, body, author
// name or e-mail contain a text, or whose id starts with it, optionally only those that touch a
// path (`path:P`), found off the window thread and handed over in batches as they are found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "repo/snapshot.hpp"

namespace ordane::repo {

struct SearchQuery {
  // Matched case-insensitively (ASCII letters) as one piece of text; may be empty.
  std::string text;
  // Raw bytes, repository-relative, "/" separators, no trailing "/". A commit must touch one of
  // them when any is given.
  std::vector<std::string> paths;

  friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

// Splits what was typed into the search field: every white-space separated `path:P` term names a
// path (an empty one is ignored), the rest, joined by single spaces, is the text.
SearchQuery parse_search_query(std::string_view typed);

enum class MatchField : std::uint8_t {
  Summary = 0,
  Body = 1,
  AuthorName = 2,
  AuthorEmail = 3,
  Id = 4,
};

// Where the text was found: bytes [begin, end) of that field of the hit's CommitEntry.
struct MatchRange {
  MatchField field = MatchField::Summary;
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

struct SearchHit {
  CommitEntry commit;  // lane 0; refs from the repository's references
  std::vector<MatchRange> matches;  // by field, then position; empty for a path-only search
};

struct SearchRequest {
  HistoryScope scope = HistoryScope::AllBranches;
  SearchQuery query;
  // Hits are handed over once this many are waiting, and whenever a stretch of history has been
  // searched with some waiting, so that the first ones show at once.
  std::size_t batch = 64;
};

enum class SearchEnd : std::uint8_t { Finished, Cancelled };

struct SearchSummary {
  SearchEnd end = SearchEnd::Finished;
  std::size_t examined = 0;  // commits walked
  std::size_t hits = 0;
  // How often a changed-path filter ruled a commit out without reading a tree, and how often it
  // could not and trees were compared.
  std::size_t filtered_out = 0;
  std::size_t trees_compared = 0;
};

using SearchSink = std::function<void(std::vector<SearchHit>&& batch)>;

// Searches the history of the repository at or above `path` in `request.scope`, newest commit
// first (by committer date, as `git log` walks), calling `sink` with each batch of hits on the
// calling thread. A path restricts the walk as `git log -- P` does: a merge that took the path
// from one parent unchanged follows that parent alone, and a commit is listed when the path
// differs from every parent it is compared with (a root commit: when it has the path). The
// commit-graph's changed-path filters answer for the first parent when they can; trees are
// compared otherwise. `stop` ends the search between commits (SearchEnd::Cancelled). Relative
// dates are against `now`. Fails only when the repository cannot be opened.
Result<SearchSummary> search_history(std::string_view path, const SearchRequest& request, const SearchSink& sink,
                                     std::stop_token stop, std::int64_t now);

}  // namespace ordane::repo

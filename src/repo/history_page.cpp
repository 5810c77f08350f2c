#include "repo/history_page.hpp"

#include <algorithm>

#include "core/git.hpp"
#include "repo/commit_store.hpp"
#include "repo/history_window.hpp"
#include "repo/loader_parts.hpp"

namespace ordane::repo {

Result<HistoryPage> read_history_page(std::string_view path, const HistoryPageRequest& request, std::int64_t now) {
  auto opened = git::open_repository(path);
  if (!opened) return fail(std::move(opened.error()));
  git_repository* repo = opened->get();

  // The order is found from the top again: it is cheap next to reading the page's commits, and
  // it cannot drift from the window the first rows came from.
  detail::CommitStore store(repo);
  detail::HistoryMethod method{};
  const std::size_t limit = request.start + request.count + request.following;
  const std::vector<git_oid> order =
      detail::history_order(repo, store, detail::history_tips(repo, request.scope), limit, method);

  HistoryPage page;
  if (request.start > 0 &&
      (order.size() < request.start || git::oid_hex(order[request.start - 1]) != request.last_shown)) {
    page.outcome = PageOutcome::HistoryMoved;
    return page;
  }
  const std::size_t first = std::min(order.size(), request.start);
  const std::size_t end = std::min(order.size(), request.start + request.count);
  page.commits = detail::commit_entries(repo, std::span(order).subspan(first, end - first), detail::read_labels(repo), now);
  for (std::size_t i = end; i < order.size(); ++i) page.following.push_back(git::oid_hex(order[i]));
  page.end = order.size() < limit ? HistoryEnd::Complete : HistoryEnd::More;
  page.next = request;
  page.next.start = end;
  page.next.last_shown = end > 0 ? git::oid_hex(order[end - 1]) : std::string();
  return page;
}

}  // namespace ordane::repo

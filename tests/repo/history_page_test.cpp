// The whole history page by page, against `git rev-list --date-order`, and the graph laid out
// across the pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "repo/fast_import.hpp"
#include "repo/history_graph.hpp"
#include "repo/history_page.hpp"
#include "support/fixture.hpp"
#include "support/oracle.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;

// One fixed time is handed to every read as the current time, so no result depends on when the
// test runs.
constexpr std::int64_t kNow = 1'700'000'000;

// About 1,300 commits on main and a dozen branches (local and remote-tracking) that fork from
// and merge into each other, every committer time its own.
void branchy_history(const GitRepo& repo, unsigned seed) {
  test::FastImport s;
  std::mt19937 random(seed);
  constexpr int kBranches = 13;
  std::vector<int> tips(kBranches, 0);
  // Branches whose number divides by 4 (4, 8, 12) become remote-tracking refs, so both kinds of
  // tip seed the walk; for example b = 4 gives refs/remotes/origin/b4 and b = 5 gives
  // refs/heads/b5.
  auto ref_of = [](int b) {
    if (b == 0) return std::string("refs/heads/main");
    return (b % 4 == 0 ? "refs/remotes/origin/b" : "refs/heads/b") + std::to_string(b);
  };
  for (int i = 0; i < 1300; ++i) {
    // The first five commits all go on main, so every other branch has a commit to fork from.
    const int b = i < 5 ? 0 : static_cast<int>(random() % kBranches);
    int& tip = tips[static_cast<std::size_t>(b)];
    std::vector<int> parents;
    // A tip of 0 means the branch has no commit yet; it starts from main's current tip.
    if (tip == 0) tip = tips[0];
    if (tip != 0) parents.push_back(tip);
    const int other = tips[random() % tips.size()];
    // About one commit in six also merges another branch's tip, skipped when that branch is empty
    // or already is this commit.
    if (random() % 6 == 0 && other != 0 && other != tip) parents.push_back(other);
    // Each step adds 97 seconds and the jitter stays under 50, so times strictly increase with i:
    // i = 0 is at most 1'600'000'049, while i = 1 is at least 1'600'000'097.
    tip = s.commit(ref_of(b), parents, 1'600'000'000 + i * 97 + static_cast<std::int64_t>(random() % 50));
  }
  s.load_into(repo);
  // HEAD must name main for the current-branch scope to have a history.
  repo.git({"checkout", "-q", "-f", "main"});
}

struct Paged {
  std::vector<CommitEntry> commits;
  std::size_t pages = 0;
  HistoryGraphBuilder graph;
};

// Reads page after page, as a client would, starting from a default request in the given scope.
Paged read_all_pages(const GitRepo& repo, HistoryScope scope) {
  Paged out;
  HistoryPageRequest request;
  request.scope = scope;
  for (;;) {
    auto page = read_history_page(repo.path().string(), request, kNow);
    EXPECT_TRUE(page);
    // On a failed read the pages gathered so far are returned, and the EXPECT above records the
    // failure.
    if (!page) return out;
    EXPECT_EQ(page->outcome, PageOutcome::Read);
    ++out.pages;
    const std::size_t first = out.commits.size();
    out.commits.insert(out.commits.end(), page->commits.begin(), page->commits.end());
    // Only the rows just appended are laid out, with the page's following ids and end state, so
    // lanes for parents on later pages carry over from one extend to the next.
    out.graph.extend(std::span(out.commits).subspan(first), page->following, page->end);
    // Stopping on an empty page also ends the loop if a reader never reports Complete.
    if (page->end == HistoryEnd::Complete || page->commits.empty()) return out;
    // The next request carries the start row and the last id shown, which the next read checks.
    request = page->next;
  }
}

TEST(HistoryPages, FollowGitRevListThroughTheWholeHistory) {
  GitRepo repo;
  branchy_history(repo, 11);
  struct Case {
    HistoryScope scope;
    std::vector<std::string> revisions;
  };
  for (const Case& c : {Case{HistoryScope::AllBranches, {"HEAD", "--branches", "--remotes"}},
                        Case{HistoryScope::CurrentBranch, {"HEAD"}}}) {
    SCOPED_TRACE(c.scope == HistoryScope::AllBranches ? "all branches" : "current branch");
    std::vector<std::string> args = {"rev-list", "--date-order"};
    args.insert(args.end(), c.revisions.begin(), c.revisions.end());
    const std::vector<std::string> expected = test::oracle::split_lines(repo.git(args));
    // At least three pages, so more than one join between pages is exercised.
    ASSERT_GT(expected.size(), 2 * kHistoryLimit) << "more than two pages";

    Paged paged = read_all_pages(repo, c.scope);
    std::vector<std::string> ids;
    for (const CommitEntry& commit : paged.commits) ids.push_back(commit.id);
    EXPECT_EQ(ids, expected);
    // This is ceiling division: with a limit L and 2L + 1 commits, (2L + 1 + L - 1) / L = 3 pages.
    EXPECT_EQ(paged.pages, (expected.size() + kHistoryLimit - 1) / kHistoryLimit);

    // The graph laid out page by page is the one laid out in one go.
    std::vector<CommitEntry> whole = paged.commits;
    HistoryGraphBuilder at_once;
    at_once.extend(whole, {}, HistoryEnd::Complete);
    EXPECT_EQ(paged.graph.graph(), at_once.graph());

    // The first page is the loader's window in the same scope.
    const auto loaded = load_snapshot(repo.path().string(), kNow, c.scope);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->snapshot.commits.size(), kHistoryLimit);
    EXPECT_EQ(loaded->snapshot.history_scope, c.scope);
    for (std::size_t row = 0; row < kHistoryLimit; ++row) {
      EXPECT_EQ(loaded->snapshot.commits[row].id, expected[row]) << row;
      EXPECT_EQ(loaded->snapshot.commits[row].summary, paged.commits[row].summary);
    }
  }
}

TEST(HistoryPages, RefuseToJoinAHistoryThatMoved) {
  GitRepo repo;
  branchy_history(repo, 5);
  HistoryPageRequest request;
  request.count = 50;
  auto first = read_history_page(repo.path().string(), request, kNow);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->commits.size(), 50u);
  // After a page that does not end the history, the reader names as many following ids as the
  // long-edge limit.
  EXPECT_EQ(first->following.size(), kLongEdgeRows);
  EXPECT_EQ(first->end, HistoryEnd::More);
  EXPECT_EQ(first->next.start, 50u);
  EXPECT_EQ(first->next.last_shown, first->commits.back().id);

  // Unchanged, the next page joins on.
  auto second = read_history_page(repo.path().string(), first->next, kNow);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->outcome, PageOutcome::Read);
  ASSERT_FALSE(second->commits.empty());
  // The following ids are exactly the rows the next page starts with.
  EXPECT_EQ(second->commits.front().id, first->following.front());

  // A new commit on top shifts every row: the page is refused, not joined crookedly.
  repo.write("new.txt", "new\n");
  repo.commit_all("on top");
  auto moved = read_history_page(repo.path().string(), first->next, kNow);
  ASSERT_TRUE(moved);
  // The new commit makes row 50 no longer the one after last_shown, so the reader refuses the page
  // and returns no rows.
  EXPECT_EQ(moved->outcome, PageOutcome::HistoryMoved);
  EXPECT_TRUE(moved->commits.empty());

  // Past the end: an empty, complete page.
  HistoryPageRequest beyond;
  beyond.start = 100'000;
  beyond.last_shown = first->commits.back().id;
  auto nothing = read_history_page(repo.path().string(), beyond, kNow);
  ASSERT_TRUE(nothing);
  // A start far past the end also cannot follow last_shown, and it gets the same refusal.
  EXPECT_EQ(nothing->outcome, PageOutcome::HistoryMoved);

  // A path that is no repository gives no page at all, not an empty one.
  EXPECT_FALSE(read_history_page((repo.path() / "missing").string(), request, kNow));
}

TEST(HistoryPages, CurrentBranchOfAnUnbornHeadIsEmpty) {
  GitRepo repo;
  HistoryPageRequest request;
  request.scope = HistoryScope::CurrentBranch;
  auto page = read_history_page(repo.path().string(), request, kNow);
  ASSERT_TRUE(page);
  // An unborn HEAD in the current-branch scope is an empty history, not a failure.
  EXPECT_TRUE(page->commits.empty());
  EXPECT_EQ(page->end, HistoryEnd::Complete);
}

}  // namespace
}  // namespace ordane::repo

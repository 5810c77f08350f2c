// The history window on generated histories: the commit list is exactly what libgit2's own
// topological and time-ordered walk yields first, whatever the shape of the history.
#include <gtest/gtest.h>
#include <git2.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "repo/load_timing.hpp"
#include "repo/snapshot.hpp"
#include "repo/fast_import.hpp"
#include "support/fixture.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;
namespace fs = std::filesystem;

using Stream = test::FastImport;

// The definition of the window: libgit2's walk sorted topologically and by time, seeded with
// HEAD (or every local branch when HEAD does not resolve) and every branch tip.
std::vector<std::string> reference_window(const GitRepo& repo) {
  git::ensure_initialized();
  git_repository* raw_repo = nullptr;
  EXPECT_EQ(git_repository_open(&raw_repo, repo.path().c_str()), 0);
  const git::Repository handle(raw_repo);
  git_revwalk* raw_walk = nullptr;
  EXPECT_EQ(git_revwalk_new(&raw_walk, raw_repo), 0);
  const git::Revwalk walk(raw_walk);
  git_revwalk_sorting(raw_walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
  auto push_tips = [&](git_branch_t which) {
    git_branch_iterator* raw_it = nullptr;
    git_branch_iterator_new(&raw_it, raw_repo, which);
    const git::BranchIterator it(raw_it);
    git_reference* ref = nullptr;
    git_branch_t type{};
    while (git_branch_next(&ref, &type, raw_it) == 0) {
      const git::Reference owned(ref);
      if (const git_oid* tip = git_reference_target(ref)) git_revwalk_push(raw_walk, tip);
    }
  };
  if (git_revwalk_push_head(raw_walk) < 0) push_tips(GIT_BRANCH_LOCAL);
  push_tips(GIT_BRANCH_ALL);
  std::vector<std::string> ids;
  git_oid id{};
  while (ids.size() < kHistoryLimit && git_revwalk_next(&id, raw_walk) == 0) ids.push_back(git::oid_hex(id));
  return ids;
}

std::vector<std::string> window_of(const GitRepo& repo) {
  const auto loaded = load_snapshot(repo.path().string());
  EXPECT_TRUE(loaded);
  std::vector<std::string> ids;
  if (loaded) {
    for (const CommitEntry& commit : loaded->snapshot.commits) ids.push_back(commit.id);
  }
  return ids;
}

// A long line with an old side branch merged back near the top, a commit dated before its
// parent, a dozen short branches and remote-tracking refs.
TEST(HistoryWindow, LongHistoryWithAnOldMergeAndClockSkew) {
  GitRepo repo;
  Stream s;
  const std::int64_t base = 1'600'000'000;
  std::vector<int> main_line;
  int old_tip = 0;
  for (int i = 0; i < 450; ++i) {
    std::vector<int> parents;
    if (!main_line.empty()) parents.push_back(main_line.back());
    if (i == 445) parents.push_back(old_tip);
    std::int64_t time = base + i * 600;
    if (i == 430) time = base + 100 * 600;  // dated long before its parent
    main_line.push_back(s.commit("refs/heads/main", parents, time));
    if (i == 10) {
      old_tip = main_line.back();
      for (int k = 0; k < 3; ++k) old_tip = s.commit("refs/heads/old", {old_tip}, base + i * 600 + 60 * (k + 1));
    }
  }
  for (int b = 0; b < 12; ++b) {
    int tip = main_line[static_cast<std::size_t>(300 + b * 12)];
    for (int k = 0; k <= b % 3; ++k) tip = s.commit("refs/heads/topic" + std::to_string(b), {tip}, base + (330 + b * 10 + k) * 600);
  }
  s.point("refs/remotes/origin/main", main_line[380]);
  const int remote_only = s.commit("refs/remotes/origin/feature", {main_line[200]}, base + 449 * 600 + 30);
  (void)remote_only;
  s.load_into(repo);

  const auto expected = reference_window(repo);
  ASSERT_EQ(expected.size(), kHistoryLimit);
  EXPECT_EQ(window_of(repo), expected);

  const auto loaded = load_snapshot(repo.path().string());
  ASSERT_TRUE(loaded);
  const auto& commits = loaded->snapshot.commits;
  // The merge's second parent lies far beyond the window: a stub leaves for it, and no lane
  // waits for it.
  const HistoryGraph graph = [&] {
    auto copy = commits;
    return build_history_graph(copy);
  }();
  std::size_t merge_row = commits.size();
  for (std::size_t row = 0; row < commits.size(); ++row) {
    if (commits[row].parents.size() == 2) merge_row = row;
  }
  ASSERT_LT(merge_row, commits.size());
  std::vector<GraphEdge> merge_edges;
  for (const GraphEdge& edge : graph.edges) {
    if (edge.row == merge_row) merge_edges.push_back(edge);
  }
  ASSERT_EQ(merge_edges.size(), 2u);
  EXPECT_EQ(merge_edges[0].kind, EdgeKind::Lane);
  EXPECT_EQ(merge_edges[1].kind, EdgeKind::Stub);
  EXPECT_EQ(merge_edges[1].to_row, kRowBelow);
  EXPECT_EQ(loaded->snapshot.graph_width, graph.width);
  for (std::size_t row = 0; row < commits.size(); ++row) EXPECT_EQ(commits[row].lane, graph.lanes[row]);
}

// A random history: branches that fork and merge, remote-tracking tips. With `skewed_clocks`
// committer times often disagree with the graph; otherwise they follow it, and a commit may
// share its parent's time (as a rebase makes), but no two commits that could be shown next to
// each other share one.
void random_history(const GitRepo& repo, unsigned seed, bool skewed_clocks) {
  Stream s;
  std::mt19937 rng(seed);
  const int branch_count = 3 + static_cast<int>(seed % 5) * 2;
  std::vector<int> tips(static_cast<std::size_t>(branch_count), 0);
  std::vector<std::int64_t> times(1, 0);  // by mark
  std::vector<bool> time_copied(1, false);
  auto ref_of = [&](int b) {
    if (b == 0) return std::string("refs/heads/main");
    return (b % 3 == 0 ? "refs/remotes/origin/b" : "refs/heads/b") + std::to_string(b);
  };
  const int commits = 500 + static_cast<int>(seed % 4) * 60;
  for (int i = 0; i < commits; ++i) {
    const int b = i < 5 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(branch_count));
    std::vector<int> parents;
    int& tip = tips[static_cast<std::size_t>(b)];
    if (tip == 0 && tips[0] != 0) tip = tips[0];
    if (tip != 0) parents.push_back(tip);
    const int other = tips[rng() % tips.size()];
    if (rng() % 8 == 0 && other != 0 && other != tip) parents.push_back(other);
    std::int64_t time = 1'600'000'000 + i * 100;
    bool copied = false;
    if (skewed_clocks) {
      if (rng() % 10 == 0) time -= static_cast<std::int64_t>(rng() % 200'000);
      if (rng() % 50 == 0) time += 500'000;
    } else if (parents.size() == 1 && rng() % 5 == 0 && !time_copied[static_cast<std::size_t>(parents[0])]) {
      time = times[static_cast<std::size_t>(parents[0])];
      time_copied[static_cast<std::size_t>(parents[0])] = true;
      copied = true;
    }
    tip = s.commit(ref_of(b), parents, time);
    times.push_back(time);
    time_copied.push_back(copied);
  }
  s.load_into(repo);
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(out.substr(start, end - start));
  }
  return lines;
}

std::string history_method(const GitRepo& repo) {
  detail::PhaseTimes phases;
  const auto loaded = detail::load_snapshot_timed(repo.path().string(), 0, &phases);
  EXPECT_TRUE(loaded);
  for (const auto& [phase, seconds] : phases) {
    if (phase.starts_with("history")) return phase;
  }
  return {};
}

// The ways a repository can hold a commit-graph: none, as current git writes it (with generation
// data libgit2 does not read), as older git wrote it (libgit2 reads it), or as a chain of layers.
enum class Graph : std::uint8_t { None, Current, Version1, Chain };

void set_graph(const GitRepo& repo, Graph graph) {
  fs::remove(repo.path() / ".git/objects/info/commit-graph");
  fs::remove_all(repo.path() / ".git/objects/info/commit-graphs");
  switch (graph) {
    case Graph::None:
      break;
    case Graph::Current:
      repo.git({"commit-graph", "write", "--reachable"});
      break;
    case Graph::Version1:
      repo.git({"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable"});
      break;
    case Graph::Chain:
      // The older commits in a base layer, the rest on top of it.
      repo.git({"commit-graph", "write", "--split", "--stdin-commits"}, [&] {
        test::RunOptions options;
        options.input = repo.git({"rev-list", "--all", "--skip=250"});
        return options;
      }());
      repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
      break;
  }
}

constexpr Graph kAllGraphs[] = {Graph::None, Graph::Current, Graph::Version1, Graph::Chain};

TEST(HistoryWindow, RandomHistoriesWithSkewedClocksFollowTheSortedWalk) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    GitRepo repo;
    random_history(repo, seed, true);
    const auto expected = reference_window(repo);
    ASSERT_EQ(expected.size(), kHistoryLimit);
    for (const Graph graph : kAllGraphs) {
      SCOPED_TRACE(static_cast<int>(graph));
      set_graph(repo, graph);
      EXPECT_EQ(window_of(repo), expected);
    }
  }
}

// Where clocks follow the graph and a commit-graph gives generations, the window is found
// without sorting the whole history, and it is still exactly what the sorted walk yields.
TEST(HistoryWindow, RandomHistoriesWithSaneClocksUseTheWindow) {
  for (unsigned seed = 11; seed <= 14; ++seed) {
    SCOPED_TRACE(seed);
    GitRepo repo;
    random_history(repo, seed, false);
    const auto expected = reference_window(repo);
    ASSERT_EQ(expected.size(), kHistoryLimit);
    for (const Graph graph : kAllGraphs) {
      SCOPED_TRACE(static_cast<int>(graph));
      set_graph(repo, graph);
      EXPECT_EQ(window_of(repo), expected);
      EXPECT_EQ(history_method(repo), graph == Graph::None ? "history (sorted pass)" : "history (window)");
    }
  }
}

// A long branch made on a machine whose clock was behind, forked near the top of main: all of
// it is dated before the fork point, so the sorted walk shows it right after main's commits
// above the fork, and holds the fork point back until the whole branch is shown.
TEST(HistoryWindow, LongOldDatedBranchForkedNearTheTop) {
  GitRepo repo;
  Stream s;
  const std::int64_t base = 1'600'000'000;
  std::vector<int> main_line;
  for (int i = 0; i < 500; ++i) {
    std::vector<int> parents;
    if (!main_line.empty()) parents.push_back(main_line.back());
    main_line.push_back(s.commit("refs/heads/main", parents, base + i * 1000));
  }
  int tip = main_line[450];
  for (int k = 0; k < 1000; ++k) tip = s.commit("refs/heads/old-clock", {tip}, base + 50 + k * 100);
  s.load_into(repo);
  repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});

  const auto expected = reference_window(repo);
  ASSERT_EQ(expected.size(), kHistoryLimit);
  const auto branch = lines_of(repo.git({"rev-list", "main..old-clock"}));
  ASSERT_EQ(branch.size(), 1000u);
  EXPECT_EQ(expected[49], branch.front());
  EXPECT_EQ(lines_of(repo.git({"rev-list", "--date-order", "-400", "HEAD", "--branches"})), expected);
  // The generations tell the window to read the branch before it takes the fork point.
  for (const Graph graph : kAllGraphs) {
    SCOPED_TRACE(static_cast<int>(graph));
    set_graph(repo, graph);
    EXPECT_EQ(window_of(repo), expected);
    EXPECT_EQ(history_method(repo), graph == Graph::None ? "history (sorted pass)" : "history (window)");
  }
}

// Two tips made in the same second: libgit2 orders them by the shape of its heap, so the
// window gives way to the sorted walk.
TEST(HistoryWindow, TiedTipsFallBackToTheSortedPass) {
  GitRepo repo;
  Stream s;
  const int root = s.commit("refs/heads/main", {}, 1'600'000'000);
  int main_tip = root;
  for (int i = 1; i < 5; ++i) main_tip = s.commit("refs/heads/main", {main_tip}, 1'600'000'000 + i);
  for (int b = 0; b < 6; ++b) s.commit("refs/heads/t" + std::to_string(b), {main_tip}, 1'600'001'000);
  s.load_into(repo);
  EXPECT_EQ(window_of(repo), reference_window(repo));
  EXPECT_EQ(history_method(repo), "history (sorted pass)");
}

// A branch made on a machine whose clock was far behind: its two commits look older than the
// whole window, yet the sorted walk holds their parent back until they are taken.
TEST(HistoryWindow, OldDatedCommitsOnANewParentHoldItBack) {
  GitRepo repo;
  Stream s;
  std::vector<int> main_line;
  for (int i = 0; i < 450; ++i) {
    std::vector<int> parents;
    if (!main_line.empty()) parents.push_back(main_line.back());
    main_line.push_back(s.commit("refs/heads/main", parents, 1'600'000'000 + i * 100));
  }
  const int bogus = s.commit("refs/heads/bogus-clock", {main_line[440]}, 1'000'000'000);
  s.commit("refs/heads/bogus-clock", {bogus}, 1'000'000'100);
  // And on main itself, one commit near the top dated long before its parent.
  main_line.push_back(s.commit("refs/heads/main", {main_line.back()}, 1'100'000'000));
  s.commit("refs/heads/main", {main_line.back()}, 1'600'000'000 + 460 * 100);
  s.load_into(repo);
  const auto expected = reference_window(repo);
  // With generations to bound what it has not read, the window needs no full pass for this.
  for (const Graph graph : kAllGraphs) {
    SCOPED_TRACE(static_cast<int>(graph));
    set_graph(repo, graph);
    EXPECT_EQ(window_of(repo), expected);
    EXPECT_EQ(history_method(repo), graph == Graph::None ? "history (sorted pass)" : "history (window)");
  }
}

// A shallow clone ends at the commits .git/shallow lists: history and ahead/behind are what
// git shows, on branches that meet above the cut and on branches whose histories the cut
// separates.
TEST(HistoryWindow, ShallowCloneShowsWhatGitShows) {
  GitRepo origin;
  Stream s;
  const std::int64_t base = 1'600'000'000;
  std::vector<int> main_line;
  for (int i = 0; i < 12; ++i) {
    std::vector<int> parents;
    if (!main_line.empty()) parents.push_back(main_line.back());
    main_line.push_back(s.commit("refs/heads/main", parents, base + i * 100));
  }
  int side = s.commit("refs/heads/side", {main_line[2]}, base + 250);
  side = s.commit("refs/heads/side", {side, main_line[6]}, base + 650);
  for (int k = 0; k < 3; ++k) side = s.commit("refs/heads/side", {side}, base + 1150 + k * 100);
  s.load_into(origin);

  test::TempDir dir;
  const fs::path clone = dir / "clone";
  test::git(dir.path(), {"clone", "-q", "--depth", "3", "--no-single-branch", "file://" + origin.path().string(), clone.string()});
  ASSERT_TRUE(fs::exists(clone / ".git/shallow"));
  auto git = [&](const std::vector<std::string>& args) { return test::git(clone, args); };
  git({"config", "user.name", "Ada Tester"});
  git({"config", "user.email", "ada@example.com"});
  git({"checkout", "-q", "-b", "work", "--track", "origin/main"});
  test::write_file(clone / "new.txt", "new\n");
  git({"add", "new.txt"});
  test::RunOptions later;
  later.env["GIT_COMMITTER_DATE"] = std::to_string(base + 5000) + " +0000";
  test::git(clone, {"commit", "-q", "-m", "local work"}, later);
  git({"branch", "-q", "--track", "mixed", "origin/side"});
  git({"branch", "-q", "behind", "origin/main~1"});
  git({"branch", "-q", "-u", "origin/main", "behind"});
  git({"branch", "-q", "-u", "origin/main", "mixed"});

  const auto loaded = load_snapshot(clone.string());
  ASSERT_TRUE(loaded);
  std::vector<std::string> ids;
  for (const CommitEntry& commit : loaded->snapshot.commits) ids.push_back(commit.id);
  const auto expected = lines_of(git({"rev-list", "--date-order", "HEAD", "--branches", "--remotes"}));
  ASSERT_GE(expected.size(), 7u);
  EXPECT_EQ(ids, expected);
  // git log shows the current branch down to the cut, in the same order.
  const auto log = lines_of(git({"log", "--format=%H"}));
  ASSERT_EQ(log.size(), 4u);
  std::vector<std::string> on_head;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(on_head),
               [&](const std::string& id) { return std::find(log.begin(), log.end(), id) != log.end(); });
  EXPECT_EQ(on_head, log);

  std::size_t tracked = 0;
  for (const BranchEntry& branch : loaded->snapshot.branches) {
    if (!branch.upstream) continue;
    ++tracked;
    const std::string counts = git({"rev-list", "--left-right", "--count", branch.name + "..." + *branch.upstream});
    EXPECT_EQ(std::to_string(branch.ahead) + "\t" + std::to_string(branch.behind) + "\n", counts) << branch.name;
  }
  EXPECT_EQ(tracked, 4u);  // main, work, mixed, behind
}

// With HEAD on a branch without commits the walk starts from the local branches.
TEST(HistoryWindow, UnbornHeadWalksTheLocalBranches) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  const std::string first = repo.commit_all("One");
  repo.commit_all("Two");
  repo.git({"checkout", "-q", "--orphan", "fresh"});
  const auto loaded = load_snapshot(repo.path().string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->snapshot.head_label, "(no commits yet)");
  ASSERT_EQ(loaded->snapshot.commits.size(), 2u);
  EXPECT_EQ(loaded->snapshot.commits[1].id, first);
  EXPECT_EQ(window_of(repo), reference_window(repo));
  // Everything in the index counts as added against the missing HEAD.
  ASSERT_FALSE(loaded->snapshot.staged.empty());
  EXPECT_EQ(loaded->snapshot.staged[0].kind, ChangeKind::Added);
}

}  // namespace
}  // namespace ordane::repo

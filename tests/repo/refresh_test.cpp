// refresh_snapshot against a fresh full load of the same state, over random sequences of
// changes made by the git CLI, and what a refresh reads again.
#include "repo/refresh.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "repo/snapshot_compare.hpp"
#include "support/fixture.hpp"

namespace ordane::repo {
namespace {

using test::GitRepo;
namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1'800'000'000;

LoadedSnapshot full_load(const GitRepo& repo) {
  auto loaded = load_snapshot(repo.path().string(), kNow);
  EXPECT_TRUE(loaded);
  return loaded ? std::move(*loaded) : LoadedSnapshot{};
}

// A repository with a local peer as its "origin", and the snapshot and memo of its last refresh.
struct Followed {
  GitRepo repo;
  GitRepo peer;
  LoadedSnapshot current;
  RefreshMemo memo;

  Followed() {
    peer.write("a.txt", "one\ntwo\nthree\n");
    peer.write("dir/c.txt", "c\n");
    peer.commit_all("base");
    repo.git({"remote", "add", "origin", peer.path().string()});
    repo.git({"fetch", "-q", "origin"});
    repo.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
    refresh(RefreshScope::full());
  }

  // Refreshes with `scope` and returns the first difference from a full load ("" when none).
  std::string refresh(RefreshScope scope) {
    auto refreshed = refresh_snapshot(repo.path().string(), current, memo, scope, kNow);
    if (!refreshed) return "refresh found no repository";
    current = std::move(*refreshed);
    return compare::difference(current, full_load(repo));
  }
};

// Runs git without failing the test: some random steps are refused by git (a check-out over
// local changes, a commit with nothing staged), which is a state like any other.
void try_git(const GitRepo& repo, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunOptions options;
  options.cwd = repo.path();
  test::run(argv, options);
}

struct Step {
  const char* name;
  RefreshScope scope;  // the narrowest scope that tells the truth about the step
  std::function<void(Followed&, std::mt19937&)> run;
};

const std::vector<std::string> kFiles = {"a.txt", "b.txt", "dir/c.txt", "dir/sub/d.txt", "e.md", "new dir/f g.txt"};

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

std::vector<Step> steps() {
  const auto work = RefreshScope::of_work_tree();
  const auto refs = RefreshScope::of_references();
  const auto both = RefreshScope::both();
  return {
      {"append a line", work,
       [](Followed& f, std::mt19937& r) {
         const std::string file = pick(r, kFiles);
         const std::string old = fs::exists(f.repo / file) ? f.repo.read(file) : "";
         f.repo.write(file, old + "line " + std::to_string(r() % 1000) + "\n");
       }},
      // The same size and, as far as a clock tick allows, the same times: only the content
      // tells it from the last read.
      {"rewrite in place", work,
       [](Followed& f, std::mt19937& r) {
         const std::string file = pick(r, kFiles);
         if (!fs::exists(f.repo / file)) return;
         std::string text = f.repo.read(file);
         if (text.empty()) return;
         text[r() % text.size()] = static_cast<char>('a' + r() % 26);
         f.repo.write(file, text);
       }},
      {"delete a file", work, [](Followed& f, std::mt19937& r) { fs::remove(f.repo / pick(r, kFiles)); }},
      {"git add", work, [](Followed& f, std::mt19937& r) { try_git(f.repo, {"add", "--", pick(r, kFiles)}); }},
      {"git add -A", work, [](Followed& f, std::mt19937&) { try_git(f.repo, {"add", "-A"}); }},
      {"git reset a path", work, [](Followed& f, std::mt19937& r) { try_git(f.repo, {"reset", "-q", "--", pick(r, kFiles)}); }},
      {"chmod +x", work,
       [](Followed& f, std::mt19937& r) {
         const fs::path file = f.repo / pick(r, kFiles);
         if (fs::exists(file)) fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
       }},
      {"mark text files binary", work,
       [](Followed& f, std::mt19937& r) { f.repo.write(".gitattributes", r() % 2 ? "*.txt -diff\n" : "*.md -diff\n"); }},
      {"nothing", work, [](Followed&, std::mt19937&) {}},
      // HEAD moves: the refresh must notice by itself that the staged side changed too.
      {"git commit", refs, [](Followed& f, std::mt19937& r) { try_git(f.repo, {"commit", "-qm", "c" + std::to_string(r())}); }},
      {"git commit --amend", refs, [](Followed& f, std::mt19937&) { try_git(f.repo, {"commit", "-q", "--amend", "-m", "amended"}); }},
      {"git checkout -b", refs, [](Followed& f, std::mt19937& r) { try_git(f.repo, {"checkout", "-q", "-b", "b" + std::to_string(r() % 100000)}); }},
      {"git checkout main", both, [](Followed& f, std::mt19937&) { try_git(f.repo, {"checkout", "-q", "main"}); }},
      {"git stash", both, [](Followed& f, std::mt19937&) { try_git(f.repo, {"stash", "-q"}); }},
      {"git stash apply", both, [](Followed& f, std::mt19937&) { try_git(f.repo, {"stash", "apply", "-q"}); }},
      {"git tag", refs, [](Followed& f, std::mt19937& r) { try_git(f.repo, {"tag", "t" + std::to_string(r() % 100000)}); }},
      {"git tag -a", refs,
       [](Followed& f, std::mt19937& r) { try_git(f.repo, {"tag", "-a", "-m", "note", "a" + std::to_string(r() % 100000)}); }},
      {"git fetch from the peer", refs,
       [](Followed& f, std::mt19937& r) {
         f.peer.write("a.txt", "peer " + std::to_string(r()) + "\n");
         f.peer.commit_all("peer change");
         try_git(f.repo, {"fetch", "-q", "origin"});
       }},
      {"git pull --ff-only", both, [](Followed& f, std::mt19937&) { try_git(f.repo, {"pull", "-q", "--ff-only"}); }},
  };
}

TEST(RefreshSnapshot, EqualsAFullLoadAfterEveryRandomStep) {
  const auto all = steps();
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    Followed f;
    ASSERT_EQ(f.refresh(RefreshScope::full()), "");
    std::mt19937 random(seed);
    std::string trail;
    for (int i = 0; i < 40; ++i) {
      const Step& step = all[random() % all.size()];
      step.run(f, random);
      trail += std::string(step.name) + "; ";
      const std::string difference = f.refresh(step.scope);
      ASSERT_EQ(difference, "") << "seed " << seed << " after: " << trail;
    }
  }
}

TEST(RefreshSnapshot, ReadsAgainOnlyWhatTheChangeTouched) {
  Followed f;
  for (int i = 0; i < 5; ++i) f.repo.write("w" + std::to_string(i) + ".txt", "w\n");
  f.repo.write("a.txt", "changed\n");
  f.repo.git({"add", "a.txt"});
  f.repo.write("dir/c.txt", "changed too\n");
  // A file written in the clock tick of a read is read again next time; these are older.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(f.refresh(RefreshScope::both()), "");
  ASSERT_EQ(f.refresh(RefreshScope::of_work_tree()), "");
  EXPECT_TRUE(f.memo.work.work_tree);
  EXPECT_FALSE(f.memo.work.references);
  EXPECT_EQ(f.memo.work.unstaged_diffs, 0u);
  EXPECT_EQ(f.memo.work.staged_diffs, 0u);

  // One outside edit: one unstaged diff, no history.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.repo.write("w2.txt", "w\nmore\n");
  ASSERT_EQ(f.refresh(RefreshScope::of_work_tree()), "");
  EXPECT_EQ(f.memo.work.unstaged_diffs, 1u);
  EXPECT_EQ(f.memo.work.staged_diffs, 0u);
  EXPECT_FALSE(f.memo.work.references);

  // Staging it: its staged diff is printed, the other staged file's is not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.repo.git({"add", "w2.txt"});
  ASSERT_EQ(f.refresh(RefreshScope::of_work_tree()), "");
  EXPECT_EQ(f.memo.work.staged_diffs, 1u);
  EXPECT_EQ(f.memo.work.unstaged_diffs, 0u);

  // A tag touches the references only.
  f.repo.git({"tag", "v1"});
  ASSERT_EQ(f.refresh(RefreshScope::of_references()), "");
  EXPECT_FALSE(f.memo.work.work_tree);
  EXPECT_TRUE(f.memo.work.references);

  // A configuration change (here: line endings) may change how every file reads: nothing is
  // taken over.
  f.repo.git({"config", "core.autocrlf", "input"});
  ASSERT_EQ(f.refresh(RefreshScope::of_work_tree()), "");
  EXPECT_EQ(f.memo.work.unstaged_diffs, f.current.snapshot.unstaged.size() + f.current.snapshot.untracked.size());
  EXPECT_EQ(f.memo.work.staged_diffs, f.current.snapshot.staged.size());
}

// A rewrite of the same size right after a read: on a kernel whose file times come from the
// coarse clock alone it can keep the times the read saw, and only the rule about times at or after
// the read keeps the refresh from taking the old diff over.
TEST(RefreshSnapshot, SeesASameSizeRewriteRightAfterARead) {
  Followed f;
  for (int attempt = 0; attempt < 10; ++attempt) {
    f.repo.write("a.txt", "first " + std::to_string(attempt) + "\n");
    auto read = refresh_snapshot(f.repo.path().string(), f.current, f.memo, RefreshScope::of_work_tree(), kNow);
    ASSERT_TRUE(read);
    f.current = std::move(*read);
    f.repo.write("a.txt", "other " + std::to_string(attempt) + "\n");
    ASSERT_EQ(f.refresh(RefreshScope::of_work_tree()), "") << "attempt " << attempt;
  }
}

TEST(RefreshSnapshot, ForgetsEverythingWhenTheRepositoryIsGone) {
  Followed f;
  fs::remove_all(f.repo / ".git");
  EXPECT_FALSE(refresh_snapshot(f.repo.path().string(), f.current, f.memo, RefreshScope::of_work_tree(), kNow));
  EXPECT_FALSE(f.memo.valid);
}

}  // namespace
}  // namespace ordane::repo

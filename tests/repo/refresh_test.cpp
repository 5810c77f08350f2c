// refresh_snapshot against a fresh full load of the same state, over random sequences of
// changes made by the git CLI, and what a refresh reads again.
#include "repo/refresh.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "repo/outside_changes.hpp"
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
    clone_from_peer(repo, peer);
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

TEST(RefreshSnapshot, EqualsAFullLoadAfterEveryRandomStep) {
  const auto all = outside_changes();
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    Followed f;
    ASSERT_EQ(f.refresh(RefreshScope::full()), "");
    std::mt19937 random(seed);
    std::string trail;
    for (int i = 0; i < 40; ++i) {
      const OutsideChange& step = all[random() % all.size()];
      const Paths touched = step.run(f.repo, f.peer, random);
      // Told the file, the refresh may ask about that file alone; half the time it is not told.
      const bool told = !touched.empty() && random() % 2 == 0;
      trail += std::string(step.name) + (told ? " (told)" : "") + "; ";
      const std::string difference = f.refresh(told ? RefreshScope::of_paths(touched) : step.scope);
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

  EXPECT_TRUE(f.memo.work.whole_status);

  // Staging it, told which file: its status alone is asked for, its staged diff printed and
  // the other staged file's not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.repo.git({"add", "w2.txt"});
  ASSERT_EQ(f.refresh(RefreshScope::of_paths({"w2.txt"})), "");
  EXPECT_FALSE(f.memo.work.whole_status);
  EXPECT_EQ(f.memo.work.staged_diffs, 1u);
  EXPECT_EQ(f.memo.work.unstaged_diffs, 0u);

  // A deleted file may pair with a new one as a rename: told or not, every status is read.
  std::filesystem::remove(f.repo / "dir/c.txt");
  ASSERT_EQ(f.refresh(RefreshScope::of_paths({"dir/c.txt"})), "");
  EXPECT_TRUE(f.memo.work.whole_status);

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
  const auto gone = refresh_snapshot(f.repo.path().string(), f.current, f.memo, RefreshScope::of_work_tree(), kNow);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(is_no_repository(gone.error()));
  EXPECT_FALSE(f.memo.valid);
}

}  // namespace
}  // namespace ordane::repo

// The index lock and the order of checks: writers racing one another lose nothing that reported
// success, and an operation that refuses (the lock taken, a read-only repository, a branch
// another working tree has, a full disk) has changed nothing, as git leaves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/git.hpp"
#include "core/index_lock.hpp"
#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "repo/snapshot.hpp"
#include "support/child.hpp"
#include "support/oracle.hpp"
#include "support/work_tree.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::GitRepo;
using test::root;
using test::trimmed;

TEST(IndexLock, RacingWritersLoseNoStageThatSucceeded) {
  GitRepo repo;
  constexpr int kWriters = 6;
  constexpr int kRounds = 30;
  for (int w = 0; w < kWriters; ++w) repo.write("f" + std::to_string(w) + ".txt", "base\n");
  repo.commit_all("base");

  // Four writers stage through the operations, two through `git add`; each changes its own file
  // and remembers the last content whose stage reported success.
  std::vector<std::string> staged(kWriters);
  std::atomic<int> refusals{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string file = "f" + std::to_string(w) + ".txt";
      for (int round = 0; round < kRounds; ++round) {
        const std::string content = file + " round " + std::to_string(round) + "\n";
        test::write_file(repo / file, content);
        bool done = false;
        if (w < 4) {
          const Status outcome = stage_path(root(repo), file);
          done = outcome.has_value();
          if (!done) {
            EXPECT_EQ(outcome.error().outermost(), git::kIndexLocked);
            EXPECT_TRUE(outcome.error().is_refusal());
            EXPECT_EQ(outcome.error().git_code(), GIT_ELOCKED);
            ++refusals;
          }
        } else {
          done = test::run({"git", "-C", root(repo), "add", "--", file}).exit_code == 0;
        }
        if (done) staged[static_cast<std::size_t>(w)] = content;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  for (int w = 0; w < kWriters; ++w) {
    const std::string file = "f" + std::to_string(w) + ".txt";
    const std::string expected = staged[static_cast<std::size_t>(w)].empty() ? "base\n" : staged[static_cast<std::size_t>(w)];
    EXPECT_EQ(repo.git({"show", ":" + file}), expected) << file;
  }
  EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
  // Not a figure the test relies on: how often the lock was found taken.
  RecordProperty("refusals", refusals.load());
}

// ---- refusals that change nothing -----------------------------------------------------------------

// A repository with a commit, a branch "other" that changes a.txt, a modified a.txt and an
// untracked new.txt.
struct Refusing {
  GitRepo repo;
  Refusing() {
    repo.write("a.txt", "a\n");
    repo.write("b.txt", "b\n");
    repo.commit_all("base");
    repo.git({"branch", "other"});
    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "new\n");
  }
  // Status, index, HEAD, refs, reflogs and every work-tree file.
  std::string state() const {
    std::string all = test::work_tree_view(repo);
    for (const char* file : {".git/index", ".git/HEAD", ".git/logs/HEAD", ".git/logs/refs/heads/main"}) {
      all += std::string(file) + ": " + (fs::exists(repo / file) ? test::read_file(repo / file) : "-") + "\n";
    }
    all += repo.git({"for-each-ref"});
    return all;
  }
};

TEST(Refusal, ComesBeforeTheFirstChange) {
  struct Case {
    const char* name;
    // Sets the refusal up (in the child that runs the case, with mounts of its own).
    std::function<void(Refusing&)> set_up;
    // The operation, and the git command that must refuse as well (none where git has no such
    // command that takes the lock).
    std::function<Status(const std::string&)> operation;
    std::vector<std::string> git;
    // How the operation's refusal begins.
    std::function<std::string(const Refusing&)> refusal;
  };
  auto take_lock = [](Refusing& r) { test::write_file(r.repo / ".git/index.lock", "held elsewhere"); };
  auto read_only = [](Refusing& r) {
    test::enter_own_mounts();
    test::make_read_only(r.repo / ".git");
  };
  auto stash = [](const std::string& path) -> Status {
    auto saved = save_stash(path, "");
    if (!saved) return fail(saved.error());
    return {};
  };
  auto locked = [](const Refusing&) { return std::string(git::kIndexLocked); };
  auto unwritable = [](const Refusing& r) { return "Unable to create '" + (r.repo / ".git/index.lock").string() + "'"; };
  const std::vector<Case> cases = {
      {"discard with the index lock taken", take_lock, [](const std::string& p) { return discard_path(p, "a.txt"); },
       {"checkout", "--", "a.txt"}, locked},
      {"discard of an untracked file with the index lock taken", take_lock,
       [](const std::string& p) { return discard_path(p, "new.txt"); }, {}, locked},
      {"stash with the index lock taken", take_lock, stash, {"stash"}, locked},
      {"hunk discard with the index lock taken", take_lock,
       [](const std::string& p) {
         auto loaded = repo::load_snapshot(p);
         EXPECT_TRUE(loaded);
         return discard_hunk(p, "a.txt", repo::hunk_id(loaded->diffs.at(repo::DiffKey{"a.txt", false}), 0));
       },
       {"checkout", "--", "a.txt"}, locked},
      {"commit with the index lock taken", take_lock,
       [](const std::string& p) -> Status {
         auto made = commit_index(p, "message");
         if (!made) return fail(made.error());
         return {};
       },
       {"commit", "-q", "--allow-empty", "-m", "message"}, locked},
      {"check-out with the index lock taken", take_lock, [](const std::string& p) { return checkout_branch(p, "other"); },
       {"checkout", "-q", "other"}, locked},
      {"discard in a read-only repository", read_only, [](const std::string& p) { return discard_path(p, "a.txt"); },
       {"checkout", "--", "a.txt"}, unwritable},
      {"stash in a read-only repository", read_only, stash, {"stash"}, unwritable},
      {"check-out of a branch another working tree has",
       [](Refusing& r) { r.repo.git({"worktree", "add", "-q", r.repo.path().string() + "-wt", "other"}); },
       [](const std::string& p) { return checkout_branch(p, "other"); }, {"checkout", "-q", "other"},
       [](const Refusing& r) { return "branch other is checked out at " + r.repo.path().string() + "-wt"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refusing r;
    test::expect_child_passes([&] {
      c.set_up(r);
      const std::string before = r.state();
      if (!c.git.empty()) {
        std::vector<std::string> git_args = {"git", "-C", root(r.repo)};
        git_args.insert(git_args.end(), c.git.begin(), c.git.end());
        const auto git_run = test::run(git_args);
        EXPECT_NE(git_run.exit_code, 0) << "git did it: " << git_run.out << git_run.err;
        EXPECT_EQ(r.state(), before) << "git changed something";
      }

      const Status outcome = c.operation(root(r.repo));
      ASSERT_FALSE(outcome);
      EXPECT_THAT(outcome.error().outermost(), StartsWith(c.refusal(r)));
      EXPECT_EQ(r.state(), before);
    });
    fs::remove_all(r.repo.path().string() + "-wt");
  }
}

// A commit on a disk that fills up: whatever amount of room is left, it either lands whole (one
// reflog line, HEAD moved) or changes nothing, its reflogs included, and says why.
TEST(Refusal, CommitOnAFullDiskLeavesNoReflogLine) {
  test::TempDir top;
  test::expect_child_passes([&] {
    test::enter_own_mounts();
    const fs::path disk = top / "disk";
    fs::create_directories(disk);
    test::mount_small_file_system(disk, 1 << 20);
    test::git(disk, {"init", "-q", "repo"});
    const fs::path repo = disk / "repo";
    test::git(repo, {"config", "user.name", "Ada Tester"});
    test::git(repo, {"config", "user.email", "ada@example.com"});
    test::write_file(repo / "a.txt", "a\n");
    test::git(repo, {"add", "a.txt"});
    test::git(repo, {"commit", "-q", "-m", "base"});
    test::write_file(repo / "a.txt", "staged\n");
    test::git(repo, {"add", "a.txt"});

    // Fill the disk a page at a time, then give pages back one by one.
    std::vector<fs::path> filler;
    for (int n = 0;; ++n) {
      const fs::path page = disk / ("filler-" + std::to_string(n));
      std::ofstream out(page, std::ios::binary);
      out << std::string(4096, 'f');
      out.close();
      if (!out || fs::file_size(page) != 4096) {
        fs::remove(page);
        break;
      }
      filler.push_back(page);
    }
    const auto reflog = [&] { return test::read_file(repo / ".git/logs/HEAD") + test::read_file(repo / ".git/logs/refs/heads/main"); };
    const std::string head = trimmed(test::git(repo, {"rev-parse", "HEAD"}));
    const std::string log_before = reflog();
    bool landed = false;
    bool full_disk_seen = false;
    for (int freed = 0; freed < 16 && !landed && !filler.empty(); ++freed) {
      auto made = commit_index(repo.string(), "on a full disk");
      if (made) {
        landed = true;
        EXPECT_EQ(test::oracle::split_lines(reflog()).size(), test::oracle::split_lines(log_before).size() + 2);
        EXPECT_NE(trimmed(test::git(repo, {"rev-parse", "HEAD"})), head);
        break;
      }
      SCOPED_TRACE(made.error().chain());
      EXPECT_EQ(reflog(), log_before) << "with " << freed << " pages free";
      EXPECT_EQ(trimmed(test::git(repo, {"rev-parse", "HEAD"})), head);
      EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
      if (made.error().outermost().find("No space left on device") != std::string::npos) full_disk_seen = true;
      fs::remove(filler.back());
      filler.pop_back();
    }
    EXPECT_TRUE(landed);
    EXPECT_TRUE(full_disk_seen) << "no failure said the disk was full";
  });
}

}  // namespace
}  // namespace ordane::ops

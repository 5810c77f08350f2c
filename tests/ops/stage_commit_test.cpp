/*
 * Tests stage_and_commit against real repositories built with the GitRepo helper. Each test
 * prepares a working tree, calls the function with a path and a message, and then checks the
 * result through the git CLI's own view: porcelain status, rev-parse, show and ls-tree. On success
 * the function must return the abbreviated HEAD id and leave nothing unstaged. On failure the
 * outermost error must name the step that failed, and whatever staging was already done stays in
 * the index.
 */
#include "ops/stage_commit.hpp"

#include <gtest/gtest.h>

#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

using test::GitRepo;
using test::porcelain;
using test::trimmed;

TEST(StageAndCommit, CommitsEveryChangeAndReturnsShortId) {
  GitRepo repo;
  repo.write("kept.txt", "one\n");
  repo.write("gone.txt", "bye\n");
  repo.commit_all("base");
  repo.write("kept.txt", "two\n");
  std::filesystem::remove(repo / "gone.txt");
  repo.write("dir/new.txt", "new\n");

  // The working tree now holds a modification, a deletion and a file in a new directory. All three
  // are expected in one commit, and show lists them in path order as A, D and M.
  auto id = stage_and_commit(repo.path().string(), "All of it");
  ASSERT_TRUE(id) << id.error().chain();
  // The returned id must equal the first 7 characters of the full HEAD id.
  EXPECT_EQ(*id, repo.head_id().substr(0, 7));
  EXPECT_EQ(porcelain(repo), "");
  EXPECT_EQ(trimmed(repo.git({"show", "--name-status", "--format=%s", "HEAD"})),
            "All of it\n\nA\tdir/new.txt\nD\tgone.txt\nM\tkept.txt");
}

// Nothing changed since base, yet a commit is still made. Its parent is the base commit and its
// tree equals the parent's tree, so a commit with no changes is not refused.
TEST(StageAndCommit, CleanRepositoryStillCommitsSameTree) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  const std::string parent = repo.commit_all("base");

  std::filesystem::create_directories(repo / "sub/dir");
  // The repository is found by searching upwards from the given path.
  auto id = stage_and_commit((repo / "sub/dir").string(), "again");
  ASSERT_TRUE(id) << id.error().chain();
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^"}), parent + "\n");
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), repo.git({"rev-parse", "HEAD^^{tree}"}));
}

TEST(StageAndCommit, UnbornBranchGetsRootCommit) {
  GitRepo repo;
  repo.write("first.txt", "first\n");
  auto id = stage_and_commit(repo.path().string(), "root");
  ASSERT_TRUE(id) << id.error().chain();
  // A count of 1 on main means the new commit has no parent.
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--count", "main"})), "1");
  EXPECT_EQ(trimmed(repo.git({"ls-tree", "--name-only", "HEAD"})), "first.txt");
}

TEST(StageAndCommit, BlankMessageFailsAfterStagingAndKeepsIndex) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("a.txt", "b\n");
  repo.write("new.txt", "n\n");

  // A message of only whitespace counts as blank. The porcelain check below shows both files
  // staged (M and A in the index column), which means staging runs before the message is checked.
  auto id = stage_and_commit(repo.path().string(), " \t\n ");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().outermost(), "could not create commit: empty commit message");
  EXPECT_EQ(porcelain(repo), "M  a.txt\nA  new.txt\n");
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--count", "HEAD"})), "1");
}

TEST(StageAndCommit, MissingIdentityFailsAfterStaging) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  // With user.name and user.email unset in the repository, the commit step has no committer
  // identity to use.
  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});

  auto id = stage_and_commit(repo.path().string(), "no one");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().outermost(),
            "could not create commit: no committer identity \u2014 set user.name and user.email");
  EXPECT_EQ(porcelain(repo), "A  a.txt\n");
}

TEST(StageAndCommit, NoRepositoryFailsToStage) {
  test::TempDir empty;
  // A fresh temporary folder has no repository, so the call fails at the staging step before any
  // commit is attempted.
  auto id = stage_and_commit(empty.path().string(), "nothing");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().outermost(),
            "could not stage changes: no git repository at or above " + empty.path().string());
}

}  // namespace
}  // namespace ordane::ops

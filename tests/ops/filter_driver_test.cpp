// Content filter drivers on the way into the index and back out: a shell clean/smudge pair and
// the real Git LFS. `git hash-object --path` (which runs the same drivers) says what `git add`
// would store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "ops/shown_hunk.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::root;
using test::trimmed;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The blob the index holds for `path`, and the one git's own add would make of the file now.
std::string staged_blob(const GitRepo& repo, const std::string& path) {
  return trimmed(repo.git({"rev-parse", ":" + path}));
}
std::string git_add_blob(const GitRepo& repo, const std::string& path) {
  return trimmed(repo.git({"hash-object", "--path", path, path}));
}

// "*.txt" under a driver that upper-cases on the way in and lower-cases on the way out, and
// logs the path it was given.
struct ShoutingRepo {
  GitRepo repo;
  test::TempDir logs{"ordane-filter-log"};
  ShoutingRepo() {
    repo.write(".gitattributes", "*.txt filter=shout\n");
    repo.write("keep.txt", "kept\n");
    repo.git({"config", "filter.shout.clean", "tr a-z A-Z; echo %f >> " + (logs / "paths").string()});
    repo.git({"config", "filter.shout.smudge", "tr A-Z a-z"});
    repo.commit_all("base");
  }
};

TEST(FilterDrivers, StagingStoresTheCleanedBlobAsGitAddDoes) {
  ShoutingRepo s;
  s.repo.write("it's here.txt", "hello\n");
  s.repo.write("plain.dat", "left alone\n");
  ASSERT_TRUE(stage_path(root(s.repo), "it's here.txt"));
  EXPECT_EQ(s.repo.git({"cat-file", "-p", ":it's here.txt"}), "HELLO\n");
  EXPECT_EQ(staged_blob(s.repo, "it's here.txt"), git_add_blob(s.repo, "it's here.txt"));
  // The path reaches the shell quoted, whole.
  EXPECT_THAT(test::read_file(s.logs / "paths"), HasSubstr("it's here.txt\n"));

  // Staging everything (the fast path) steps aside for the driven files only.
  s.repo.write("keep.txt", "changed\n");
  s.repo.write("sub/new.txt", "new\n");
  ASSERT_TRUE(stage_all(root(s.repo)));
  for (const std::string path : {"keep.txt", "sub/new.txt", "plain.dat"}) {
    EXPECT_EQ(staged_blob(s.repo, path), git_add_blob(s.repo, path)) << path;
  }
  EXPECT_EQ(s.repo.git({"cat-file", "-p", ":sub/new.txt"}), "NEW\n");
  EXPECT_EQ(s.repo.git({"cat-file", "-p", ":plain.dat"}), "left alone\n");
  EXPECT_EQ(test::porcelain(s.repo), "A  \"it's here.txt\"\nM  keep.txt\nA  plain.dat\nA  sub/new.txt\n");
}

TEST(FilterDrivers, DiscardAndCheckoutWriteTheSmudgedContent) {
  ShoutingRepo s;
  s.repo.git({"switch", "-q", "-c", "other"});
  s.repo.write("keep.txt", "other side\n");
  s.repo.git({"commit", "-qam", "other"});
  s.repo.git({"switch", "-q", "main"});

  s.repo.write("keep.txt", "scribbled\n");
  ASSERT_TRUE(discard_path(root(s.repo), "keep.txt"));
  EXPECT_EQ(s.repo.read("keep.txt"), "kept\n");

  ASSERT_TRUE(checkout_branch(root(s.repo), "other"));
  EXPECT_EQ(s.repo.read("keep.txt"), "other side\n");
  EXPECT_EQ(test::porcelain(s.repo), "");
}

// A hunk staged under a driver is the cleaned hunk: the index ends up as git add -p leaves it.
TEST(FilterDrivers, HunkStagingGoesThroughTheDriver) {
  ShoutingRepo s;
  s.repo.write("keep.txt", "kept\nmore\n");
  ASSERT_TRUE(apply_hunk(root(s.repo), "keep.txt", shown_hunk(s.repo, "keep.txt", 0), HunkDirection::Stage));
  EXPECT_EQ(s.repo.git({"cat-file", "-p", ":keep.txt"}), "KEPT\nMORE\n");
  EXPECT_EQ(staged_blob(s.repo, "keep.txt"), git_add_blob(s.repo, "keep.txt"));
}

// A failing driver lets the content through unless the driver is required; then the stage is
// refused and the index keeps what it had.
TEST(FilterDrivers, RequiredDriverThatFailsRefusesTheStage) {
  ShoutingRepo s;
  s.repo.git({"config", "filter.shout.clean", "echo 'shout: cannot shout' >&2; exit 1"});
  s.repo.write("keep.txt", "changed\n");
  const std::string before = staged_blob(s.repo, "keep.txt");

  ASSERT_TRUE(stage_path(root(s.repo), "keep.txt"));
  EXPECT_EQ(s.repo.git({"cat-file", "-p", ":keep.txt"}), "changed\n");
  s.repo.git({"reset", "-q"});

  s.repo.git({"config", "filter.shout.required", "true"});
  for (const bool everything : {false, true}) {
    const Status staged = everything ? stage_all(root(s.repo)) : stage_path(root(s.repo), "keep.txt");
    ASSERT_FALSE(staged) << everything;
    EXPECT_THAT(staged.error().chain(), HasSubstr("keep.txt: clean filter 'shout' failed: shout: cannot shout"));
    EXPECT_EQ(staged_blob(s.repo, "keep.txt"), before);
  }
}

// Git LFS as Debian ships it, through its long-running filter process: the index holds the
// pointer git add makes, one process serves the whole operation, and a check-out brings the
// content back.
TEST(FilterDrivers, GitLfsStoresPointersAndRestoresContent) {
  GitRepo repo;
  repo.git({"lfs", "install", "--local"});
  repo.git({"lfs", "track", "*.bin"});
  repo.write("a.txt", "text\n");
  repo.commit_all("base");
  // Counts the filter processes started, then becomes git-lfs's own.
  const test::TempDir logs("ordane-lfs-log");
  repo.git({"config", "filter.lfs.process",
            "echo started >> " + (logs / "starts").string() + "; exec git-lfs filter-process"});

  for (const std::string name : {"one.bin", "two.bin", "three.bin"}) {
    repo.write(name, std::string(100000, name[0]) + "\n");
  }
  ASSERT_TRUE(stage_all(root(repo)));
  EXPECT_EQ(test::read_file(logs / "starts"), "started\n");
  for (const std::string name : {"one.bin", "two.bin", "three.bin"}) {
    EXPECT_THAT(repo.git({"cat-file", "-p", ":" + name}), StartsWith("version https://git-lfs.github.com/spec/v1\n"));
    EXPECT_EQ(staged_blob(repo, name), git_add_blob(repo, name)) << name;
  }
  ASSERT_TRUE(commit_index(root(repo), "binaries"));

  fs::remove(repo / "two.bin");
  ASSERT_TRUE(discard_path(root(repo), "two.bin"));
  EXPECT_EQ(repo.read("two.bin"), std::string(100000, 't') + "\n");
  EXPECT_EQ(test::porcelain(repo), "");
  EXPECT_EQ(trimmed(repo.git({"lfs", "ls-files", "-n"})), "one.bin\nthree.bin\ntwo.bin");
}

}  // namespace
}  // namespace ordane::ops

// Staging everything: the direct path against `git add -A` on a copy of the same repository,
// and the cases it must leave to libgit2.
#include "ops/add_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/git.hpp"
#include "ops/index_ops.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using detail::DirectAdd;
using test::GitRepo;
using test::root;

// Runs the direct path on the repository's index and, when it applies, writes the index.
DirectAdd direct_add(const GitRepo& repo) {
  auto repository = git::open_repository(root(repo));
  EXPECT_TRUE(repository);
  git_index* raw = nullptr;
  EXPECT_EQ(git_repository_index(&raw, repository->get()), 0);
  const git::Index index(raw);
  const DirectAdd result = detail::add_all_directly(repository->get(), index.get());
  if (result == DirectAdd::Applied) {
    EXPECT_EQ(git_index_write(index.get()), 0);
  }
  return result;
}

// The index `git add -A` makes of a copy of the repository: mode, blob, stage and path of
// every entry, as `git ls-files` with `listing` prints them.
std::string added_by_git(const GitRepo& repo, const std::vector<std::string>& listing = {"ls-files", "-s"}) {
  test::TempDir copy;
  const auto copied = test::run({"cp", "-a", (repo.path() / ".").string(), copy.path().string()});
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  test::git(copy.path(), {"add", "-A"});
  return test::git(copy.path(), listing);
}

// After staging everything, the working tree has nothing left to stage.
void expect_nothing_left(const GitRepo& repo) {
  EXPECT_EQ(repo.git({"diff", "--name-status"}), "");
  EXPECT_EQ(repo.git({"ls-files", "--others", "--exclude-standard"}), "");
}

void make_link(const GitRepo& repo, const char* target, const char* name) {
  fs::create_symlink(target, repo / name);
}

TEST(AddAllDirectly, StagesEveryKindOfChangeAsGitAddAllDoes) {
  GitRepo repo;
  repo.write(".gitignore", "*.log\nbuild/\n!keep.log\n");
  repo.write("same-size.txt", "aaaa\n");
  repo.write("grows.txt", "short\n");
  repo.write("deleted.txt", "doomed\n");
  repo.write("script.sh", "#!/bin/sh\n");
  repo.write("was-exec.sh", "#!/bin/sh\n");
  fs::permissions(repo / "was-exec.sh", fs::perms::owner_exec, fs::perm_options::add);
  repo.write("becomes-link.txt", "file\n");
  repo.write("becomes-dir", "file\n");
  repo.write("dir-becomes-file/inner.txt", "inner\n");
  repo.write("tracked.log", "tracked though ignored\n");
  repo.write("other/.gitattributes", "* text\n");  // governs nothing that changes
  repo.write("other/quiet.txt", "quiet\n");
  make_link(repo, "same-size.txt", "link");
  repo.commit_all("base");

  repo.write("same-size.txt", "bbbb\n");
  repo.write("grows.txt", "short, then longer\n");
  fs::remove(repo / "deleted.txt");
  fs::permissions(repo / "script.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::permissions(repo / "was-exec.sh", fs::perms::owner_exec, fs::perm_options::remove);
  fs::remove(repo / "becomes-link.txt");
  make_link(repo, "grows.txt", "becomes-link.txt");
  fs::remove(repo / "becomes-dir");
  repo.write("becomes-dir/child.txt", "child\n");
  fs::remove_all(repo / "dir-becomes-file");
  repo.write("dir-becomes-file", "now a file\n");
  repo.write("tracked.log", "changed\n");
  fs::remove(repo / "link");
  make_link(repo, "grows.txt", "link");
  make_link(repo, "nowhere", "dangling");
  repo.write("new.txt", "new\n");
  repo.write("crlf.txt", "kept\r\nas is\r\n");
  repo.write("empty", "");
  repo.write("deep/er/still/new.txt", "deep\n");
  repo.write("with space é.txt", "unicode\n");
  repo.write("*.txt", "a literal star\n");
  repo.write("noise.log", "ignored\n");
  repo.write("keep.log", "re-included\n");
  repo.write("build/out.o", "ignored folder\n");
  repo.write("big.bin", std::string((std::size_t{9} << 20) + 3, 'x'));

  const std::string expected = added_by_git(repo);
  ASSERT_EQ(direct_add(repo), DirectAdd::Applied);
  EXPECT_EQ(repo.git({"ls-files", "-s"}), expected);
  expect_nothing_left(repo);
  EXPECT_EQ(repo.git({"show", ":crlf.txt"}), "kept\r\nas is\r\n");
}

TEST(AddAllDirectly, StagesOnAnUnbornBranch) {
  GitRepo repo;
  repo.write(".gitignore", "*.tmp\n");
  repo.write("a.txt", "a\n");
  repo.write("d/b.txt", "b\n");
  repo.write("d/c.tmp", "ignored\n");
  const std::string expected = added_by_git(repo);
  ASSERT_EQ(direct_add(repo), DirectAdd::Applied);
  EXPECT_EQ(repo.git({"ls-files", "-s"}), expected);
  expect_nothing_left(repo);
}

// A file rewritten at the same size inside the clock tick its index entry records looks
// unchanged by its stat data; only the entry being no older than the index file gives it away.
TEST(AddAllDirectly, ReadsAgainWhatTheIndexCannotVouchFor) {
  GitRepo repo;
  repo.git({"config", "core.trustctime", "false"});
  repo.write("racy.txt", "before\n");
  repo.commit_all("base");
  struct stat original{};
  ASSERT_EQ(::lstat((repo / "racy.txt").c_str(), &original), 0);
  repo.write("racy.txt", "after!\n");
  const struct timespec times[2] = {original.st_atim, original.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (repo / "racy.txt").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  // The index file written no later than the entry's time makes the entry racy.
  const struct timespec index_times[2] = {original.st_mtim, original.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (repo / ".git/index").c_str(), index_times, 0), 0);

  ASSERT_EQ(direct_add(repo), DirectAdd::Applied);
  EXPECT_EQ(repo.git({"show", ":racy.txt"}), "after!\n");
}

// Files that attributes or line-ending settings can convert are written the way Git writes
// them; the rest of the tree still goes the direct way. An attribute file that itself changes
// is applied in libgit2's own order.
TEST(AddAllDirectly, ConvertsWhatAttributesAndLineEndingSettingsConvert) {
  using Step = std::function<void(const GitRepo&)>;
  struct Case {
    const char* name;
    Step before_commit;
    Step after_commit = [](const GitRepo&) {};
    DirectAdd path = DirectAdd::Applied;
  };
  const auto home = fs::path(std::getenv("HOME"));
  const auto text_attributes = [](const char* file) {
    return [file](const GitRepo& r) { test::write_file(r / file, "*.txt text\n"); };
  };
  const std::vector<Case> cases = {
      {"core.autocrlf", [](const GitRepo& r) { r.git({"config", "core.autocrlf", "true"}); }},
      {"core.autocrlf input", [](const GitRepo& r) { r.git({"config", "core.autocrlf", "input"}); }},
      {"core.eol", [](const GitRepo& r) { r.git({"config", "core.eol", "crlf"}); }},
      {"attributes at the top", text_attributes(".gitattributes")},
      {"attributes in the changed file's folder", text_attributes("sub/.gitattributes")},
      {"repository attributes", text_attributes(".git/info/attributes")},
      {"user attributes",
       [&home](const GitRepo&) { test::write_file(home / ".config/git/attributes", "*.txt text\n"); }},
      {"keyword expansion", [](const GitRepo& r) { r.write(".gitattributes", "*.txt ident\n"); }},
      {"attributes only in the index", [](const GitRepo&) {},
       [](const GitRepo& r) {
         r.write("sub/.gitattributes", "*.txt text\n");
         r.git({"add", "sub/.gitattributes"});
         fs::remove(r / "sub/.gitattributes");
       },
       DirectAdd::NeedsLibgit2},
      {"attributes changed", text_attributes(".gitattributes"),
       [](const GitRepo& r) { r.write(".gitattributes", "*.txt -text\n"); }, DirectAdd::NeedsLibgit2},
      {"attributes added", [](const GitRepo&) {}, text_attributes(".gitattributes"), DirectAdd::NeedsLibgit2},
      // Attributes the fast path never reads: content without carriage returns or keywords is
      // stored as it is under all of them, the rest goes through the filters.
      {"a filter without a driver", [](const GitRepo& r) { r.write(".gitattributes", "*.txt filter=nothing text\n"); }},
      {"text unset", [](const GitRepo& r) { r.write(".gitattributes", "*.txt -text\n"); }},
      {"eol=crlf", [](const GitRepo& r) { r.write(".gitattributes", "*.txt eol=crlf\n"); }},
      {"nested attribute files",
       [](const GitRepo& r) {
         r.write(".gitattributes", "*.txt text\n");
         r.write("sub/.gitattributes", "lf.txt -text\nfile.txt eol=crlf\n");
       }},
      {"patterns with ** and a negated pattern",
       [](const GitRepo& r) { r.write(".gitattributes", "**/sub/** text\n!sub/new.txt\nsub/**/*.txt ident\n"); }},
      {"text=auto with core.autocrlf", [](const GitRepo& r) {
         r.write(".gitattributes", "* text=auto\n");
         r.git({"config", "core.autocrlf", "true"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    c.before_commit(repo);
    repo.write("sub/file.txt", "base\n");
    repo.write("sub/lf.txt", "base\n");
    repo.write("sub/keyword.txt", "base\n");
    repo.write("plain.bin", "base\n");
    repo.commit_all("base");
    repo.write("sub/file.txt", "changed\r\nlines $Id: expanded $\r\n");
    repo.write("sub/lf.txt", "changed\nwith plain line ends only\n");
    repo.write("sub/keyword.txt", "changed $Id: expanded $\n");
    repo.write("sub/new.txt", "new\r\n");
    repo.write("sub/deeper/new-lf.txt", "new\n");
    repo.write("plain.bin", "raw\r\n");
    c.after_commit(repo);
    const std::string expected = added_by_git(repo);

    const DirectAdd taken = direct_add(repo);
    EXPECT_EQ(taken, c.path);
    if (taken == DirectAdd::NeedsLibgit2) {
      ASSERT_TRUE(stage_all(root(repo)));
    }
    EXPECT_EQ(repo.git({"ls-files", "-s"}), expected);
    fs::remove(home / ".config/git/attributes");
  }
}

// Entries the index marks (assume unchanged, skip the working tree, intent to add) are staged or
// left alone as `git add -A` does, whether the file is edited or gone, on the direct path and on
// libgit2's; `ls-files -v` shows the marks that stay.
TEST(StageAll, TreatsMarkedEntriesAsGitAddAllDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> mark;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"assume unchanged, edited", {"update-index", "--assume-unchanged", "f.txt"}, false},
      {"assume unchanged, deleted", {"update-index", "--assume-unchanged", "f.txt"}, true},
      {"skip working tree, edited", {"update-index", "--skip-worktree", "f.txt"}, false},
      {"skip working tree, deleted", {"update-index", "--skip-worktree", "f.txt"}, true},
      {"intent to add, edited", {"add", "-N", "new.txt"}, false},
      {"intent to add, deleted", {"add", "-N", "new.txt"}, true},
  };
  const std::vector<std::string> listing = {"ls-files", "-s", "-v"};
  for (const bool direct : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (direct ? ", direct" : ", libgit2"));
      GitRepo repo;
      repo.write("f.txt", "base\n");
      repo.write("other.txt", "base\n");
      repo.commit_all("base");
      repo.write("new.txt", "new\n");
      repo.git(c.mark);
      const std::string marked = c.mark.back();
      // Edits keep the size, so that only the content tells.
      if (c.deleted) {
        fs::remove(repo / marked);
      } else {
        repo.write(marked, marked == "f.txt" ? "edit\n" : "neu\n");
      }
      repo.write("other.txt", "edit\n");
      const std::string expected = added_by_git(repo, listing);
      const std::string expected_status = added_by_git(repo, {"status", "--porcelain=v2"});

      if (direct) {
        ASSERT_EQ(direct_add(repo), DirectAdd::Applied);
      } else {
        auto repository = git::open_repository(root(repo));
        ASSERT_TRUE(repository);
        git_index* raw = nullptr;
        ASSERT_EQ(git_repository_index(&raw, repository->get()), 0);
        const git::Index index(raw);
        ASSERT_TRUE(detail::add_all_with_libgit2(index.get()));
        ASSERT_EQ(git_index_write(index.get()), 0);
      }
      EXPECT_EQ(repo.git(listing), expected);
      // Status tells an intent-to-add entry from a staged one.
      EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), expected_status);
    }
  }
}

// A conflicted index goes to libgit2, which records the resolution as Git does.
TEST(AddAllDirectly, LeavesConflictsToLibgit2) {
  GitRepo repo;
  test::merge_with_conflict(repo, "file.txt");
  repo.write("file.txt", "resolved\n");
  repo.write("new.txt", "new\n");
  const std::string expected = added_by_git(repo);

  EXPECT_EQ(direct_add(repo), DirectAdd::NeedsLibgit2);
  ASSERT_TRUE(stage_all(root(repo)));
  EXPECT_EQ(repo.git({"ls-files", "-s"}), expected);
}

// libgit2 refuses to add a repository inside the working tree; the direct path must not add it
// either (nor the files inside it), and the failure leaves the index as it was.
TEST(AddAllDirectly, LeavesNestedRepositoriesToLibgit2) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("a.txt", "changed\n");
  test::git(repo.path(), {"init", "-q", "nested"});
  repo.write("nested/inner.txt", "inner\n");
  test::git(repo / "nested", {"add", "-A"});
  test::git(repo / "nested", {"-c", "user.name=Nested", "-c", "user.email=nested@example.com", "commit", "-q", "-m", "inner"});
  const std::string before = test::cli_view(repo);

  EXPECT_EQ(direct_add(repo), DirectAdd::NeedsLibgit2);
  const auto staged = stage_all(root(repo));
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().outermost(), "invalid path: 'nested/'; class=Index (10)");
  EXPECT_EQ(test::cli_view(repo), before);
}

}  // namespace
}  // namespace ordane::ops

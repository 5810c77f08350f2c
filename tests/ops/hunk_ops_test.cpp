// Single-hunk operations. The oracle is `git apply` of the one hunk, cut out of the diff the
// git CLI prints with three lines of context, on the same starting state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ops/index_ops.hpp"
#include "ops/texts.hpp"
#include "ops/shown_hunk.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::cli_view;
using test::GitRepo;
using test::root;
using test::porcelain;

std::string numbered_lines(int count, const std::vector<int>& changed, std::string_view mark) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "line " + std::to_string(i);
    if (std::find(changed.begin(), changed.end(), i) != changed.end()) text += mark;
    text += "\n";
  }
  return text;
}

// The file header of a unified diff plus its hunk `n` alone.
std::string single_hunk_patch(const std::string& diff, std::size_t n) {
  std::string header;
  std::vector<std::string> hunks;
  std::size_t at = 0;
  while (at < diff.size()) {
    // One past the newline that ends the line starting at `at`; where no newline is left, find
    // gives npos, the min turns it into the last index and the line runs to the end of the text.
    // For "ab\ncd" from at 3: find is npos, the min gives 4, end is 5 and the line is "cd".
    const std::size_t end = std::min(diff.find('\n', at), diff.size() - 1) + 1;
    const std::string line = diff.substr(at, end - at);
    // Each "@@" line opens a new hunk; everything before the first one (the diff --git, index, ---
    // and +++ lines) is the header that every hunk shares.
    if (line.starts_with("@@")) hunks.emplace_back();
    (hunks.empty() ? header : hunks.back()) += line;
    at = end;
  }
  // An n past the last hunk gives an empty string, not a header with no hunk.
  return n < hunks.size() ? header + hunks[n] : std::string();
}

// What the CLI view becomes when git applies hunk `n` of `diff` with `apply_args`; the
// repository is put back as it was afterwards (index file and the one working file).
std::string cli_view_after_git_apply(const GitRepo& repo, const std::string& diff, std::size_t n,
                                     const std::vector<std::string>& apply_args,
                                     const std::string& file) {
  // The index bytes and the one working file are saved before git apply so they can be written
  // back afterwards. A file that did not exist is removed instead, so the repository returns to
  // the state the operation under test starts from.
  const fs::path index = repo / ".git/index";
  const std::string saved_index = test::read_file(index);
  const bool had_file = fs::exists(repo / file);
  const std::string saved_file = had_file ? repo.read(file) : std::string();

  test::TempDir scratch;
  // The patch sits in a scratch directory outside the repository, so it never shows as an
  // untracked file in the captured view.
  test::write_file(scratch / "one.patch", single_hunk_patch(diff, n));
  std::vector<std::string> args{"apply"};
  args.insert(args.end(), apply_args.begin(), apply_args.end());
  args.push_back((scratch / "one.patch").string());
  repo.git(args);
  // The view is taken before the restore, since the restore undoes the very effect being measured.
  const std::string view = cli_view(repo);

  test::write_file(index, saved_index);
  if (had_file) {
    repo.write(file, saved_file);
  } else {
    fs::remove(repo / file);
  }
  return view;
}

// A 40-line file committed, then three separate regions changed in each of index and work
// tree: the staged diff and the unstaged diff both have three hunks.
struct ThreeHunkRepo {
  GitRepo repo;
  ThreeHunkRepo() {
    repo.write("f.txt", numbered_lines(40, {}, ""));
    repo.write("other.txt", "other\n");
    repo.commit_all("base");
    // The staged version is written and added, then rebuilt as the base for the work-tree edits,
    // so the unstaged diff compares against it and not against the commit.
    repo.write("f.txt", numbered_lines(40, {2, 20, 38}, " staged"));
    repo.git({"add", "f.txt"});
    std::string text = numbered_lines(40, {2, 20, 38}, " staged");
    text.replace(text.find("line 11\n"), 8, "line 11 worked\n");
    text.replace(text.find("line 30\n"), 8, "line 30 worked\nline 30b\n");
    text.replace(text.find("line 40\n"), 8, "line 40 worked\n");
    repo.write("f.txt", text);
    // other.txt is changed but never staged, so tests can check that an operation on f.txt leaves
    // it alone.
    repo.write("other.txt", "other changed\n");
  }
};

TEST(ApplyHunk, StagingEachHunkMatchesGitApplyCached) {
  // A fresh fixture is built for each hunk, because the operation changes the repository and each
  // hunk must start from the same state as its oracle.
  for (std::size_t n = 0; n < 3; ++n) {
    ThreeHunkRepo fixture;
    const GitRepo& repo = fixture.repo;
    // The work tree against the index: the hunks that staging moves into the index.
    const std::string diff = repo.git({"diff", "-U3", "--", "f.txt"});
    // The oracle runs first and restores the repository, so the operation below starts from the
    // very state git applied to.
    const std::string expected = cli_view_after_git_apply(repo, diff, n, {"--cached"}, "f.txt");
    ASSERT_TRUE(apply_hunk(root(repo), "f.txt", shown_hunk(repo, "f.txt", n), HunkDirection::Stage)) << n;
    EXPECT_EQ(cli_view(repo), expected) << "hunk " << n;
  }
}

TEST(ApplyHunk, UnstagingEachHunkMatchesGitApplyCachedReverse) {
  for (std::size_t n = 0; n < 3; ++n) {
    ThreeHunkRepo fixture;
    const GitRepo& repo = fixture.repo;
    // The index against HEAD; git apply --cached -R of one of its hunks takes that change back out
    // of the index.
    const std::string diff = repo.git({"diff", "--cached", "-U3", "--", "f.txt"});
    const std::string expected =
        cli_view_after_git_apply(repo, diff, n, {"--cached", "-R"}, "f.txt");
    ASSERT_TRUE(apply_hunk(root(repo), "f.txt", shown_hunk(repo, "f.txt", n, HunkDirection::Unstage),
                            HunkDirection::Unstage))
        << n;
    EXPECT_EQ(cli_view(repo), expected) << "hunk " << n;
  }
}

TEST(DiscardHunk, EachHunkMatchesGitApplyReverseAndKeepsIndex) {
  for (std::size_t n = 0; n < 3; ++n) {
    ThreeHunkRepo fixture;
    const GitRepo& repo = fixture.repo;
    const std::string diff = repo.git({"diff", "-U3", "--", "f.txt"});
    // Plain -R reverses the hunk in the working file only and leaves the index as it was.
    const std::string expected = cli_view_after_git_apply(repo, diff, n, {"-R"}, "f.txt");
    ASSERT_TRUE(discard_hunk(root(repo), "f.txt", shown_hunk(repo, "f.txt", n))) << n;
    EXPECT_EQ(cli_view(repo), expected) << "hunk " << n;
    // Discarding a hunk of f.txt must not touch the other modified file.
    EXPECT_EQ(repo.read("other.txt"), "other changed\n");
  }
}

TEST(HunkOperations, HunkNoLongerShownChangesNothing) {
  ThreeHunkRepo fixture;
  const GitRepo& repo = fixture.repo;
  fs::remove(repo / "other.txt");  // a deletion: one hunk, and the file must stay unstaged
  // before is taken after the deletion, so every case is measured against the same state.
  const std::string before = cli_view(repo);

  struct Case {
    const char* path;
    std::size_t hunk;
    int operation;  // 0 stage, 1 unstage, 2 discard
  };
  // Hunk 3 is past the end of f.txt's three hunks, the deletion of other.txt has only hunk 0, and
  // absent.txt has no change at all, so no case names a hunk that is shown.
  for (const Case c : {Case{"f.txt", 3, 0}, Case{"f.txt", 3, 1}, Case{"f.txt", 3, 2},
                       Case{"other.txt", 1, 0}, Case{"other.txt", 1, 2},
                       Case{"absent.txt", 0, 1}}) {
    // A discard (operation 2) takes its hunk from the unstaged diff, the same diff that Stage
    // uses.
    const auto direction = c.operation == 1 ? HunkDirection::Unstage : HunkDirection::Stage;
    const repo::HunkId id = shown_hunk(repo, c.path, c.hunk, direction);
    const Status result =
        c.operation == 2 ? discard_hunk(root(repo), c.path, id) : apply_hunk(root(repo), c.path, id, direction);
    // Each case must fail as a refusal that reports kHunkChanged and must leave the CLI view
    // exactly as it was.
    ASSERT_FALSE(result) << c.path << " " << c.operation;
    EXPECT_EQ(result.error().outermost(), texts::kHunkChanged);
    EXPECT_TRUE(result.error().is_refusal());
    EXPECT_EQ(cli_view(repo), before) << c.path << " " << c.operation;
  }
}

// A deleted file shows as a single hunk. Discarding it brings back the committed text and leaves a
// clean status; after a second deletion, staging that hunk records the deletion in the index.
TEST(HunkOperations, DeletedFileStagesAndRestoresAsOneHunk) {
  GitRepo repo;
  repo.write("gone.txt", "a\nb\n");
  repo.commit_all("base");
  fs::remove(repo / "gone.txt");
  ASSERT_TRUE(discard_hunk(root(repo), "gone.txt", shown_hunk(repo, "gone.txt", 0)));
  EXPECT_EQ(repo.read("gone.txt"), "a\nb\n");
  EXPECT_EQ(porcelain(repo), "");

  fs::remove(repo / "gone.txt");
  const Status staged = apply_hunk(root(repo), "gone.txt", shown_hunk(repo, "gone.txt", 0), HunkDirection::Stage);
  ASSERT_TRUE(staged) << staged.error().chain();
  EXPECT_EQ(porcelain(repo), "D  gone.txt\n");
}

// A hunk of an untracked file cannot be discarded, and the refusal leaves the file in place.
// Staging instead takes the whole file, even with hunk index 7 for a new 40-line file.
TEST(HunkOperations, UntrackedFileStagesWholeButCannotDiscardHunk) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.write("new/dir/u.txt", numbered_lines(40, {}, ""));

  auto discarded = discard_hunk(root(repo), "new/dir/u.txt", shown_hunk(repo, "new/dir/u.txt", 0));
  ASSERT_FALSE(discarded);
  EXPECT_EQ(discarded.error().outermost(), texts::kHunkChanged);
  EXPECT_TRUE(fs::exists(repo / "new/dir/u.txt"));

  // Any hunk stages the whole file.
  ASSERT_TRUE(apply_hunk(root(repo), "new/dir/u.txt", shown_hunk(repo, "new/dir/u.txt", 7), HunkDirection::Stage));
  EXPECT_EQ(porcelain(repo), "A  new/dir/u.txt\n");
  // With nothing left unstaged, all 40 lines went into the index and not just part of them.
  EXPECT_EQ(repo.git({"diff", "--name-only"}), "");
}

// With no commit yet there is no HEAD to reset to, so unstaging a.txt's hunk removes its entry and
// leaves it untracked. b.txt stays staged and the working file is untouched.
TEST(HunkOperations, UnstagingOnUnbornBranchDiffsAgainstEmptyTree) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.git({"add", "-A"});
  ASSERT_TRUE(apply_hunk(root(repo), "a.txt", shown_hunk(repo, "a.txt", 0, HunkDirection::Unstage),
                         HunkDirection::Unstage));
  EXPECT_EQ(porcelain(repo), "A  b.txt\n?? a.txt\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// Unstaging the only hunk of a newly added file drops its entry entirely instead of leaving an
// empty staged file.
TEST(HunkOperations, UnstagingAddedFileLeavesItUntracked) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.write("added.txt", "x\ny\n");
  repo.git({"add", "added.txt"});
  ASSERT_TRUE(apply_hunk(root(repo), "added.txt", shown_hunk(repo, "added.txt", 0, HunkDirection::Unstage),
                         HunkDirection::Unstage));
  EXPECT_EQ(porcelain(repo), "?? added.txt\n");
}

// A change of kind between file and link comes as two hunks that cannot move one at a time:
// either of them stages the whole entry as `git add` does, or unstages it as `git reset` does.
TEST(HunkOperations, ChangeOfKindMovesWhole) {
  struct Case {
    const char* name;
    const char* path;
    HunkDirection direction;
    std::vector<std::string> git;
  };
  const std::vector<Case> cases = {
      {"file made a link, staged", "f.txt", HunkDirection::Stage, {"add", "f.txt"}},
      {"link made a file, staged", "link", HunkDirection::Stage, {"add", "link"}},
      {"file made a link, unstaged", "f.txt", HunkDirection::Unstage, {"reset", "-q", "--", "f.txt"}},
      {"link made a file, unstaged", "link", HunkDirection::Unstage, {"reset", "-q", "--", "link"}},
  };
  // ls-files -s adds each index entry's mode and object id, so a link staged as a file, or the
  // reverse, shows even where the CLI view alone might not.
  const auto view = [](const GitRepo& r) { return r.git({"ls-files", "-s"}) + cli_view(r); };
  for (const Case& c : cases) {
    // Both hunks are tried, each on a fresh repository, since either one must move the whole
    // entry.
    for (const std::size_t hunk : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", hunk " + std::to_string(hunk));
      GitRepo repo;
      repo.write("f.txt", "file\n");
      fs::create_symlink("f.txt", repo / "link");
      repo.commit_all("base");
      fs::remove(repo / c.path);
      // f.txt becomes a link to "elsewhere", while link becomes a regular file with new content.
      if (c.path == std::string("f.txt")) {
        fs::create_symlink("elsewhere", repo / c.path);
      } else {
        repo.write(c.path, "now a file\n");
      }
      // For unstaging, the kind change is staged first, so there is an index entry to take back.
      if (c.direction == HunkDirection::Unstage) repo.git({"add", c.path});

      // git add and git reset here change only the index, so writing its saved bytes back is
      // enough to give the operation the same starting state.
      const fs::path index = repo / ".git/index";
      const std::string saved = test::read_file(index);
      repo.git(c.git);
      const std::string expected = view(repo);
      test::write_file(index, saved);

      const Status moved = apply_hunk(root(repo), c.path, shown_hunk(repo, c.path, hunk, c.direction), c.direction);
      ASSERT_TRUE(moved) << moved.error().chain(": ");
      EXPECT_EQ(view(repo), expected);
    }
  }
}

}  // namespace
}  // namespace ordane::ops

// load_snapshot against repositories made by the git CLI, with git itself as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/text.hpp"
#include "framework/format.hpp"
#include "repo/snapshot.hpp"
#include "repo/snapshot_view.hpp"
#include "support/fixture.hpp"


namespace ordane::repo {
namespace {

using test::GitRepo;
namespace fs = std::filesystem;
namespace oracle = test::oracle;

// A fixed "now" for load_snapshot, so relative date labels come out the same on every run.
// CommitFieldsMatchGitLog works out the expected labels from the same value.
constexpr std::int64_t kNow = 1'800'000'000;

// A failed load is recorded as a test failure. The function then returns an empty LoadedSnapshot,
// so the test carries on and fails on its own checks instead of unwrapping an empty result.
LoadedSnapshot load(const fs::path& path) {
  auto loaded = load_snapshot(path.string(), kNow);
  EXPECT_TRUE(loaded) << path;
  return loaded ? std::move(*loaded) : LoadedSnapshot{};
}

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

// A linear search on the exact byte path, where the first match wins. It returns null when the
// path is absent.
const ChangeEntry* find(const std::vector<ChangeEntry>& list, std::string_view path) {
  for (const ChangeEntry& entry : list) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::string numbered(int from, int to, std::string_view prefix = "line ") {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::string(prefix) + std::to_string(i) + "\n";
  return out;
}

// A working tree with every kind of change the status table knows, side by side.
// The tests only read it, so they share one.
class WorkingTreeChanges : public ::testing::Test {
 protected:
  // Builds one repository for the whole suite. A base commit holds every file, then a second phase
  // stages some edits, leaves others in the working tree and adds new files. The order matters:
  // mod-both.txt is staged before its second edit, so it shows up on both sides.
  static void SetUpTestSuite() {
    shared_ = new GitRepo();
    GitRepo& repo_ = *shared_;
    repo_.write("mod-staged.txt", numbered(1, 10));
    repo_.write("mod-both.txt", numbered(1, 12));
    repo_.write("mod-unstaged.txt", numbered(1, 40));
    repo_.write("del-staged.txt", "short lived\n");
    repo_.write("del-unstaged.txt", "later\nalligator\n");
    repo_.write("to-rename.txt", "a file whose content moves\nwith it to a new name\nunchanged\n");
    repo_.write("no-eol.txt", "first\nlast");
    // The explicit length is needed because the content holds NUL bytes; without it the string
    // would end at the first one.
    repo_.write("bin.dat", std::string("\x00\x01\x02 binary\x00 data\n", 18));
    // Content with a byte that is not valid UTF-8; the next line does the same for a file name.
    repo_.write("latin1.txt", "caf\xe9\nplain\n");
    repo_.write("\xffname.txt", "odd name\n");
    repo_.commit_all("Base");

    repo_.write("mod-staged.txt", numbered(1, 1) + "changed two\n" + numbered(3, 10));
    repo_.write("mod-both.txt", "staged one\n" + numbered(2, 12));
    repo_.git({"add", "mod-staged.txt", "mod-both.txt"});
    // A second edit made after staging: the index keeps the first version and the working tree
    // holds this one.
    repo_.write("mod-both.txt", "staged one\n" + numbered(2, 10) + "worktree eleven\n" + numbered(12, 12));
    repo_.write("mod-unstaged.txt", numbered(1, 4) + "five!\n" + numbered(6, 34) + "thirty-five!\nextra\n" + numbered(36, 40));
    repo_.git({"rm", "-q", "del-staged.txt"});
    // The file is removed from disk only, not with git rm, so the deletion stays unstaged.
    fs::remove(repo_ / "del-unstaged.txt");
    // git mv stages the rename, so it is expected on the staged side.
    repo_.git({"mv", "to-rename.txt", "renamed.txt"});
    repo_.write("no-eol.txt", "first\nLAST");
    repo_.write("bin.dat", std::string("\x00\x01\x03 binary\x00 data\n", 18));
    repo_.write("latin1.txt", "caf\xe8\nplain\n");
    repo_.write("\xffname.txt", "odd name, changed\n");
    repo_.write("new.txt", "fresh\nfile\n");
    // Added to the index, so new.txt is a staged addition and not an untracked file.
    repo_.git({"add", "new.txt"});
    fs::create_directories(repo_ / "newdir/sub");
    repo_.write("newdir/a.txt", numbered(1, 3, "alpha "));
    repo_.write("newdir/sub/b.txt", "beta\n");
    // A second file name that is not UTF-8, this time left untracked.
    repo_.write("\xfeuntracked.txt", "u\n");
  }
  // Frees the shared repository after the last test in the suite.
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  // Bound when each test object is built. SetUpTestSuite has already run by then, so shared_ is
  // set.
  const GitRepo& repo_ = *shared_;
  static inline GitRepo* shared_ = nullptr;
};

TEST_F(WorkingTreeChanges, ListsMatchGitStatus) {
  const auto [snapshot, diffs] = load(repo_.path());
  // git status is the reference. lists_of reduces the snapshot to the same shape so the two can be
  // compared directly.
  const oracle::StatusLists git = oracle::status(repo_);
  const oracle::StatusLists ours = oracle::lists_of(snapshot);
  EXPECT_EQ(ours.staged, git.staged);
  EXPECT_EQ(ours.unstaged, git.unstaged);
  EXPECT_EQ(ours.untracked, git.untracked);

  // Spot checks that the oracle itself saw what the scenario made.
  EXPECT_EQ(find(snapshot.staged, "renamed.txt")->kind, ChangeKind::Renamed);
  EXPECT_EQ(find(snapshot.staged, "del-staged.txt")->kind, ChangeKind::Deleted);
  EXPECT_EQ(find(snapshot.unstaged, "del-unstaged.txt")->kind, ChangeKind::Deleted);
  EXPECT_NE(find(snapshot.untracked, "newdir/a.txt"), nullptr);
  EXPECT_NE(find(snapshot.untracked, "newdir/sub/b.txt"), nullptr);
  EXPECT_NE(find(snapshot.unstaged, "\xffname.txt"), nullptr);
  for (const ChangeEntry& e : snapshot.staged) EXPECT_EQ(e.area, ChangeArea::Staged) << e.path;
  for (const ChangeEntry& e : snapshot.unstaged) EXPECT_EQ(e.area, ChangeArea::Unstaged) << e.path;
  for (const ChangeEntry& e : snapshot.untracked) EXPECT_EQ(e.area, ChangeArea::Untracked) << e.path;
  // In this scenario old_path is empty for every entry, the staged rename included.
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
    for (const ChangeEntry& e : *list) EXPECT_FALSE(e.old_path) << e.path;
  }
}

TEST_F(WorkingTreeChanges, CountsMatchGitNumstat) {
  const auto [snapshot, diffs] = load(repo_.path());
  for (const bool staged : {true, false}) {
    // numstat gives added and removed counts per path for the index side or the working-tree side.
    // Every listed entry must appear there with the same counts.
    const auto counts = oracle::numstat(repo_, staged);
    const auto& list = staged ? snapshot.staged : snapshot.unstaged;
    // Requiring a non-empty list stops the loop from passing with nothing checked.
    ASSERT_FALSE(list.empty());
    for (const ChangeEntry& entry : list) {
      SCOPED_TRACE(entry.path);
      ASSERT_TRUE(counts.contains(entry.path));
      EXPECT_EQ(entry.additions, counts.at(entry.path).first);
      EXPECT_EQ(entry.deletions, counts.at(entry.path).second);
    }
  }
  // Untracked files count every line as added.
  EXPECT_EQ(find(snapshot.untracked, "newdir/a.txt")->additions, 3u);
  EXPECT_EQ(find(snapshot.untracked, "newdir/sub/b.txt")->additions, 1u);
  EXPECT_EQ(find(snapshot.untracked, "\xfeuntracked.txt")->additions, 1u);

  // Staged and modified again: one record and one diff on each side, each with its own counts.
  const ChangeEntry* staged_side = find(snapshot.staged, "mod-both.txt");
  const ChangeEntry* worktree_side = find(snapshot.unstaged, "mod-both.txt");
  ASSERT_TRUE(staged_side && worktree_side);
  EXPECT_EQ(staged_side->kind, ChangeKind::Modified);
  EXPECT_EQ(worktree_side->kind, ChangeKind::Modified);
  EXPECT_EQ(diffs.at(DiffKey{"mod-both.txt", true}).lines.back().text, "line 4");
  EXPECT_EQ(diffs.at(DiffKey{"mod-both.txt", false}).hunks.at(0).old_start, 8u);
}

TEST_F(WorkingTreeChanges, DiffsMatchGitDiffLineForLine) {
  const auto [snapshot, diffs] = load(repo_.path());
  std::size_t compared = 0;
  for (const auto& [key, diff] : diffs) {
    SCOPED_TRACE(key.path + (key.staged ? " (staged)" : ""));
    EXPECT_EQ(diff.path, key.path);
    // git diff does not show untracked files, so they are compared with git's output for a new
    // file. Every other diff is compared with git diff, staged or not as its key says.
    if (find(snapshot.untracked, key.path) != nullptr) {
      EXPECT_TRUE(diff.is_new);
      EXPECT_EQ(oracle::hunks_text(diff), oracle::git_new_file_hunks_text(repo_, key.path));
    } else {
      EXPECT_EQ(oracle::hunks_text(diff), oracle::git_hunks_text(repo_, key.path, key.staged));
    }
    ++compared;
  }
  // At least 11 diffs must have been compared, so a load that silently drops diffs cannot pass.
  EXPECT_GE(compared, 11u);

  const FileDiff& binary = diffs.at(DiffKey{"bin.dat", false});
  EXPECT_TRUE(binary.is_binary);
  EXPECT_TRUE(binary.hunks.empty());
  // highlight_key comes from the file's extension, for a binary file too.
  EXPECT_EQ(binary.highlight_key, "dat");
  EXPECT_TRUE(diffs.at(DiffKey{"new.txt", true}).is_new);
  EXPECT_TRUE(diffs.at(DiffKey{"del-staged.txt", true}).is_deleted);
  EXPECT_TRUE(diffs.at(DiffKey{"del-unstaged.txt", false}).is_deleted);
  // mod-staged.txt has no working-tree change after staging, so it has no unstaged diff.
  EXPECT_FALSE(diffs.contains(DiffKey{"mod-staged.txt", false}));
  EXPECT_EQ(diffs.at(DiffKey{"mod-unstaged.txt", false}).hunks.size(), 2u);

  // A line that is not UTF-8 stays a line of its own, shown with a replacement character,
  // instead of vanishing and gluing the next line onto it.
  const FileDiff& latin1 = diffs.at(DiffKey{"latin1.txt", false});
  EXPECT_EQ(latin1.additions(), 1u);
  EXPECT_EQ(latin1.deletions(), 1u);
  EXPECT_EQ(latin1.lines.at(latin1.hunks.at(0).first_line + 1).text, "caf\xef\xbf\xbd");
  // The file name that is not UTF-8 is keyed by its bytes on both sides.
  const FileDiff& odd = diffs.at(DiffKey{"\xffname.txt", false});
  EXPECT_EQ(odd.additions(), 1u);
  // The untracked file with a non-UTF-8 name is also keyed by its raw bytes.
  EXPECT_TRUE(diffs.contains(DiffKey{"\xfeuntracked.txt", false}));
}

// Attribute files and line-ending settings decide how a working-tree file is compared (its diff
// driver, its line endings on the way in); files none of them reaches are compared by their
// bytes, on both sides. Either way the diff is git's. The first repository has attribute files in two folders
// only, so its plain files and its governed ones meet in one load; in the second, settings
// reach every file.
TEST(LoadSnapshot, DiffsFollowAttributesAndLineEndingSettings) {
  // Each case writes its attribute files and config after the base commit, so they govern only the
  // edits made afterwards.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attribute_files;
    std::vector<std::vector<std::string>> config;
  };
  const std::vector<Case> cases = {
      {"attribute files in folders", {{"docs/.gitattributes", "*.txt -diff\n"}, {"lf/.gitattributes", "*.txt text eol=lf\n"}}, {}},
      {"settings for every file", {{".git/info/attributes", "*.dat -diff\n"}}, {{"config", "core.autocrlf", "true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    const std::string lines = numbered(1, 8);
    for (const char* path : {"plain.txt", "docs/notes.txt", "lf/unix.txt", "data.dat", "crlf.txt"}) repo.write(path, lines);
    repo.write("tool.sh", "#!/bin/sh\necho one\n");
    // Sets the executable bit on tool.sh in the index only.
    repo.git({"update-index", "--add", "--chmod=+x", "tool.sh"});
    repo.commit_all("Base");
    for (const auto& [path, content] : c.attribute_files) repo.write(path, content);
    for (const auto& args : c.config) repo.git(args);

    std::string crlf;
    for (int i = 1; i <= 8; ++i) crlf += (i == 4 ? std::string("line four") : "line " + std::to_string(i)) + "\r\n";
    for (const char* path : {"plain.txt", "docs/notes.txt", "data.dat"}) repo.write(path, numbered(1, 3) + "changed\n" + numbered(5, 8));
    repo.write("lf/unix.txt", crlf);
    repo.write("crlf.txt", crlf);
    repo.write("tool.sh", "#!/bin/sh\necho two\n");
    // Staged edits, which are compared blob to blob.
    repo.git({"add", "plain.txt", "docs/notes.txt", "data.dat"});
    // A further working-tree edit to plain.txt after staging, so it has both a staged and an
    // unstaged diff.
    repo.write("plain.txt", numbered(1, 3) + "changed\n" + numbered(5, 7) + "changed again\n");

    const auto [snapshot, diffs] = load(repo.path());
    std::size_t compared = 0;
    for (const auto& [path, staged] : std::vector<std::pair<std::string, bool>>{
             {"plain.txt", false}, {"plain.txt", true}, {"docs/notes.txt", true}, {"data.dat", true},
             {"lf/unix.txt", false}, {"crlf.txt", false}, {"tool.sh", false}}) {
      SCOPED_TRACE(path + (staged ? " (staged)" : ""));
      // --no-ext-diff keeps any configured external diff tool out of the reference output, and
      // --no-color keeps escape codes out.
      std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff"};
      if (staged) args.push_back("--cached");
      args.insert(args.end(), {"--", path});
      const std::string patch = repo.git(args);
      const auto found = diffs.find(DiffKey{path, staged});
      // When git reports nothing for a path, the load must hold no diff for it either.
      if (patch.empty()) {
        EXPECT_EQ(found, diffs.end());
        continue;
      }
      ASSERT_NE(found, diffs.end());
      // The binary flag is compared with git's "Binary files" line, which a -diff attribute
      // produces even for a text file.
      EXPECT_EQ(found->second.is_binary, patch.find("\nBinary files ") != std::string::npos);
      // Lines are shown without the carriage return of a CRLF ending.
      std::string expected = oracle::git_hunks_text(repo, path, staged);
      for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
      EXPECT_EQ(oracle::hunks_text(found->second), expected);
      ++compared;
    }
    // At least six of the seven paths must have had a diff to compare.
    EXPECT_GE(compared, 6u);
  }
}

// Staged changes that are not plain edits: the staged diff has one file for each path that
// `git diff --cached` names, whatever shape the change has.
TEST(LoadSnapshot, StagedDiffCoversEveryStagedPath) {
  GitRepo repo;
  repo.write("becomes-link", "a file\n");
  repo.write("becomes-folder", "a file\n");
  repo.write("deep/er/kept.txt", "kept\n");
  repo.write("deep/er/moved.txt", "moves\nwith\nits\nlines\n");
  repo.commit_all("Base");
  fs::remove(repo / "becomes-link");
  // Two type changes: one file becomes a symlink and another becomes a folder holding a file.
  fs::create_symlink("deep/er/kept.txt", repo / "becomes-link");
  fs::remove(repo / "becomes-folder");
  repo.write("becomes-folder/inside.txt", "inside\n");
  repo.git({"mv", "deep/er/moved.txt", "deep/moved.txt"});
  repo.git({"add", "-A"});
  // An unstaged edit on top, which must not appear among the staged keys.
  repo.write("deep/er/kept.txt", "kept, then changed without staging\n");

  const auto [snapshot, diffs] = load(repo.path());
  std::set<std::string> ours;
  for (const auto& [key, diff] : diffs) {
    if (key.staged) ours.insert(key.path);
  }
  std::set<std::string> git;
  // With --no-renames, git names both sides of the staged move, and the staged diff keys must
  // match that set.
  std::string names = repo.git({"diff", "--cached", "--no-renames", "--name-only"});
  // Splits on newlines. The final newline leaves no empty name, because `at` then equals the size
  // and the loop stops.
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\n', at);
    git.insert(names.substr(at, end - at));
    at = end == std::string::npos ? names.size() : end + 1;
  }
  EXPECT_EQ(ours, git);
  EXPECT_TRUE(ours.contains("becomes-folder/inside.txt"));
}

TEST(LoadSnapshot, RenameInTheWorkingTreeIsOneRenamedRecord) {
  GitRepo repo;
  repo.write("before.txt", numbered(1, 20));
  repo.commit_all("Base");
  // Renamed on disk only, with nothing staged.
  fs::rename(repo / "before.txt", repo / "after.txt");
  const auto [snapshot, diffs] = load(repo.path());
  // libgit2 pairs the missing file with the new one; git status would list them apart.
  ASSERT_EQ(snapshot.unstaged.size(), 1u);
  EXPECT_EQ(snapshot.unstaged[0].path, "after.txt");
  EXPECT_EQ(snapshot.unstaged[0].kind, ChangeKind::Renamed);
  EXPECT_TRUE(snapshot.untracked.empty());
  // The diff does not look for renames: the deletion and the new file are shown apart, and
  // the record takes the new file's counts.
  EXPECT_TRUE(diffs.at(DiffKey{"before.txt", false}).is_deleted);
  EXPECT_TRUE(diffs.at(DiffKey{"after.txt", false}).is_new);
  EXPECT_EQ(snapshot.unstaged[0].additions, 20u);
  EXPECT_EQ(snapshot.unstaged[0].deletions, 0u);
}

TEST(LoadSnapshot, ConflictFromARealMerge) {
  GitRepo repo;
  test::merge_with_conflict(repo, "f.txt", {{"clean.txt", "merged cleanly\n"}});

  const auto [snapshot, diffs] = load(repo.path());
  const oracle::StatusLists git = oracle::status(repo);
  EXPECT_EQ(oracle::lists_of(snapshot).staged, git.staged);
  EXPECT_EQ(oracle::lists_of(snapshot).unstaged, git.unstaged);
  EXPECT_EQ(oracle::lists_of(snapshot).conflicted, git.conflicted);
  // A conflict is in its own list and no other: neither staged nor a working-tree change.
  const ChangeEntry* conflict = find(snapshot.conflicted, "f.txt");
  ASSERT_NE(conflict, nullptr);
  EXPECT_EQ(conflict->kind, ChangeKind::Conflicted);
  EXPECT_EQ(conflict->area, ChangeArea::Conflicted);
  // Both sides changed the file, so the conflict is recorded as BothModified.
  EXPECT_EQ(conflict->conflict, repo::ConflictKind::BothModified);
  EXPECT_EQ(find(snapshot.staged, "f.txt"), nullptr);
  EXPECT_EQ(find(snapshot.staged, "clean.txt")->kind, ChangeKind::Added);
  EXPECT_EQ(find(snapshot.unstaged, "f.txt"), nullptr);
  // The merge in progress, named by its message, and the message git prepared.
  EXPECT_EQ(snapshot.state.operation, repo::OperationInProgress::Merge);
  EXPECT_EQ(snapshot.state.other, "other");
  EXPECT_EQ(snapshot.state.message, "Merge branch 'other'");
}

TEST(LoadSnapshot, UnbornBranchHasNoCommitsAndStagesAgainstNothing) {
  GitRepo repo;
  repo.write("a.txt", "one\ntwo\n");
  repo.write("b.txt", "untracked\n");
  repo.git({"add", "a.txt"});
  const auto [snapshot, diffs] = load(repo.path());
  // With no commits, head_label is a fixed placeholder, the history is empty, and graph_width is
  // still 1.
  EXPECT_EQ(snapshot.head_label, "(no commits yet)");
  EXPECT_TRUE(snapshot.commits.empty());
  EXPECT_EQ(snapshot.graph_width, 1u);
  EXPECT_TRUE(snapshot.branches.empty());
  ASSERT_EQ(snapshot.staged.size(), 1u);
  // Staged against an empty tree, so a.txt is Added with both of its lines counted and nothing
  // removed.
  EXPECT_EQ(snapshot.staged[0], (ChangeEntry{"a.txt", std::nullopt, 2, 0, ChangeArea::Staged, ChangeKind::Added}));
  EXPECT_TRUE(diffs.at(DiffKey{"a.txt", true}).is_new);
  EXPECT_EQ(snapshot.untracked.size(), 1u);
  EXPECT_EQ(snapshot.user_name, "Ada Tester");
  EXPECT_EQ(snapshot.user_email, "ada@example.com");
  EXPECT_EQ(snapshot.name, repo.path().filename().string());
  // path is compared in canonical form, so a temporary folder reached through a symlink still
  // matches.
  EXPECT_EQ(snapshot.path, fs::canonical(repo.path()).string());
}

TEST(LoadSnapshot, DetachedHeadIsLabelledWithItsShortId) {
  GitRepo repo;
  const std::string first = repo.commit_all("One");
  repo.commit_all("Two");
  repo.git({"checkout", "-q", "--detach", first});
  const auto [snapshot, diffs] = load(repo.path());
  // A detached HEAD is labelled with the first seven characters of its commit id.
  EXPECT_EQ(snapshot.head_label, "detached @ " + first.substr(0, 7));
  ASSERT_EQ(snapshot.branches.size(), 1u);
  EXPECT_FALSE(snapshot.branches[0].is_current);
  ASSERT_EQ(snapshot.commits.size(), 2u);  // HEAD, then main's newer tip
  EXPECT_EQ(snapshot.commits[1].id, first);
  // HEAD is its own label on the detached commit, and main's label stays on the newer tip.
  EXPECT_EQ(snapshot.commits[1].refs, (std::vector<RefLabel>{{"HEAD", RefLabelKind::Head}}));
  EXPECT_EQ(snapshot.commits[0].refs, (std::vector<RefLabel>{{"main", RefLabelKind::Branch}}));
}

TEST(LoadSnapshot, BareRepositoryHasHistoryButNoChanges) {
  GitRepo work;
  work.write("a.txt", "a\n");
  const std::string id = work.commit_all("Only");
  test::TempDir dir("ordane-bare");
  test::git(dir.path(), {"clone", "-q", "--bare", work.path().string(), "bare.git"});
  const auto [snapshot, diffs] = load(dir / "bare.git");
  // A bare repository has no working tree, so name and path are empty and there are no change
  // lists or diffs. The history is still read.
  EXPECT_EQ(snapshot.name, "");
  EXPECT_EQ(snapshot.path, "");
  EXPECT_EQ(snapshot.head_label, "main");
  EXPECT_TRUE(snapshot.staged.empty() && snapshot.unstaged.empty() && snapshot.untracked.empty());
  EXPECT_TRUE(diffs.empty());
  ASSERT_EQ(snapshot.commits.size(), 1u);
  EXPECT_EQ(snapshot.commits[0].id, id);
  EXPECT_TRUE(snapshot.branches.at(0).is_current);
}

TEST(LoadSnapshot, FailureKindTellsNoRepositoryFromAnUnreadableOne) {
  test::TempDir dir("ordane-norepo");
  for (const fs::path& path : {dir.path(), dir / "missing/deeper"}) {
    // An existing folder outside any repository and a path that does not exist both count as no
    // repository. kNow is not passed here.
    const auto loaded = load_snapshot(path.string());
    ASSERT_FALSE(loaded) << path;
    EXPECT_TRUE(is_no_repository(loaded.error())) << loaded.error().chain();
  }
  // Found, but written by a Git this one cannot read.
  GitRepo repo;
  // An unknown repository format version means the repository is found but cannot be read, so the
  // error must be of the other kind.
  repo.git({"config", "core.repositoryformatversion", "99"});
  const auto unreadable = load_snapshot(repo.path().string());
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(is_no_repository(unreadable.error())) << unreadable.error().chain();
}

TEST(LoadSnapshot, FoundFromASubdirectory) {
  GitRepo repo;
  fs::create_directories(repo / "deep/er");
  repo.write("deep/er/x.txt", "x\n");
  // Loading from a subfolder finds the enclosing repository. The untracked path is relative to the
  // repository root, not to the starting folder.
  const auto loaded = load_snapshot((repo / "deep/er").string(), kNow);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->snapshot.path, fs::canonical(repo.path()).string());
  EXPECT_EQ(loaded->snapshot.untracked.at(0).path, "deep/er/x.txt");
}

// A commit object missing from the database (a damaged copy, an interrupted transfer) must not
// stop the load or hang the walk; everything else is still read.
void expect_all_but_the_missing_commit(const fs::path& path, const std::vector<std::string>& ids) {
  const auto [snapshot, diffs] = load(path);
  EXPECT_EQ(snapshot.head_label, "main");
  ASSERT_EQ(snapshot.unstaged.size(), 1u);
  EXPECT_EQ(snapshot.unstaged[0].additions, 1u);
  ASSERT_EQ(snapshot.branches.size(), 1u);
  // The branch tip and the tag target are read from the refs, which still resolve even though the
  // history below them is broken. main points at ids[5], and ids[4] is tagged.
  EXPECT_EQ(snapshot.branches[0].tip, ids[5].substr(0, 7));
  ASSERT_EQ(snapshot.tags.size(), 1u);
  EXPECT_EQ(snapshot.tags[0].target, ids[4].substr(0, 7));
  EXPECT_LE(snapshot.commits.size(), 3u);  // nothing at or below the missing commit
  for (const CommitEntry& commit : snapshot.commits) EXPECT_NE(commit.id, ids[2]);
  // Even a cut-short history leaves a graph at least one lane wide.
  EXPECT_GE(snapshot.graph_width, 1u);
}

TEST(LoadSnapshot, MissingCommitObjectLeavesTheRestIntact) {
  GitRepo repo;
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    repo.write("a.txt", std::to_string(i) + "\n");
    ids.push_back(repo.commit_all("Commit " + std::to_string(i)));
  }
  repo.git({"tag", "v1", ids[4]});
  repo.write("a.txt", "dirty\n");
  // Deletes the loose object of commit ids[2], which git stores in a folder named after the first
  // two hex digits of the id, with the rest of the id as the file name.
  fs::remove(repo / (".git/objects/" + ids[2].substr(0, 2) + "/" + ids[2].substr(2)));

  // libgit2 1.5 leaks a commit-list node when its walk meets the missing object, on whichever
  // thread walks the history, where no per-thread leak exemption reaches. The load runs in a
  // child that ends without the leak checker's pass at exit; the child's checks decide its
  // exit status.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        expect_all_but_the_missing_commit(repo.path(), ids);
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LoadSnapshot, CommitFieldsMatchGitLog) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  repo.git({"add", "a.txt"});
  // The summary spans two lines with no blank line between them, and the load joins them with a
  // space, as git's %s does.
  repo.git({"commit", "-q", "-m", "First line\ncontinued here\n\n  Body text\n  more  \n\n"});
  // git commit would re-encode an author that is not UTF-8 as Latin-1, so this commit is
  // written as a raw object.
  test::RunOptions raw_commit;
  // The author's name and email hold bytes that are not UTF-8. The load shows that name as "?" and
  // that email as empty, as checked below.
  raw_commit.input = "tree " + trimmed(repo.git({"write-tree"})) + "\nparent " + repo.head_id() +
                     "\nauthor N\xff <e\xfe@x> 1700000000 +0000\ncommitter C <c@x> 1700000000 +0000\n\nBad names\n";
  const std::string bad = trimmed(repo.git({"hash-object", "-t", "commit", "-w", "--stdin"}, raw_commit));
  // Moves main to the raw commit, so it becomes the parent of the next commit.
  repo.git({"update-ref", "refs/heads/main", bad});
  repo.write("a.txt", "3\n");
  repo.git({"add", "a.txt"});
  repo.git({"commit", "-q", "-m", "Single"});
  // Messages kept as written: paragraphs split by lines of white space, blank lines before the
  // subject, a second line with no blank line before it, indentation in the body.
  for (const char* message : {"No blank line\nsecond line\nthird", "   \n\nAfter blank lines  \n \t \nbody\n\tindented\n\n\n",
                              "Subject\n\n\n    code block\n\n  last  \n"}) {
    test::RunOptions verbatim;
    verbatim.input = message;
    // --cleanup=verbatim stores each message exactly as given, with leading blank lines and
    // trailing spaces intact.
    repo.git({"commit", "-q", "--allow-empty", "--cleanup=verbatim", "-F", "-"}, verbatim);
  }

  const auto [snapshot, diffs] = load(repo.path());
  ASSERT_EQ(snapshot.commits.size(), 6u);
  // One NUL-separated record per commit, with fields split by \x01: id, parents, author name,
  // author email, commit time, subject and body.
  const auto log = oracle::split_nul(repo.git({"log", "-z", "--format=%H%x01%P%x01%an%x01%ae%x01%ct%x01%s%x01%b"}));
  ASSERT_EQ(log.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::string> f;
    std::size_t at = 0;
    // Only the first six fields are cut at \x01; the body takes the rest of the record.
    for (int k = 0; k < 6; ++k) {
      const std::size_t end = log[i].find('\x01', at);
      f.push_back(log[i].substr(at, end - at));
      at = end + 1;
    }
    std::string body = log[i].substr(at);
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.pop_back();
    const CommitEntry& c = snapshot.commits[i];
    EXPECT_EQ(c.id, f[0]);
    // Every commit here has at most one parent, so %P is either one id or empty for the root.
    EXPECT_EQ(c.parents, f[1].empty() ? std::vector<std::string>{} : std::vector<std::string>{f[1]});
    EXPECT_EQ(c.time, std::stoll(f[4]));
    EXPECT_EQ(c.summary, f[5]);
    EXPECT_EQ(c.body, body);
    // The label must equal the relative format of kNow minus the commit time.
    EXPECT_EQ(c.date_label, norv_ui::format::relative(kNow - c.time));
    // Commits read from history carry no file list.
    EXPECT_TRUE(c.files.empty());
    // Author fields are compared only where git's output is valid UTF-8; the raw commit's
    // replacements are checked separately below.
    if (text::is_utf8(f[2])) {
      EXPECT_EQ(c.author_name, f[2]);
    }
    if (text::is_utf8(f[3])) {
      EXPECT_EQ(c.author_email, f[3]);
    }
  }
  EXPECT_EQ(snapshot.commits[5].summary, "First line continued here");
  EXPECT_EQ(snapshot.commits[5].body, "  Body text\n  more");
  EXPECT_EQ(snapshot.commits[4].author_name, "?");
  EXPECT_EQ(snapshot.commits[4].author_email, "");
  EXPECT_EQ(snapshot.commits[3].body, "");
  EXPECT_EQ(snapshot.commits[2].summary, "No blank line second line third");
  EXPECT_EQ(snapshot.commits[2].body, "");
  // Trailing blank lines and spaces are dropped, while the body's leading indentation is kept.
  EXPECT_EQ(snapshot.commits[0].body, "    code block\n\n  last");
}

TEST(LoadSnapshot, TagsStashesAndRemotesMatchGit) {
  GitRepo repo;
  repo.write("a.txt", "1\n");
  const std::string first = repo.commit_all("One");
  repo.write("a.txt", "2\n");
  const std::string second = repo.commit_all("Two");
  repo.git({"tag", "light", first});
  // The annotated tag's message has white space around it, and the load shows it trimmed.
  repo.git({"tag", "-a", "annotated", "-m", "  Release two\n\nnotes  \n", second});
  // A signed tag as git writes one: the signature block follows the message. Its tag names tag.
  test::RunOptions signed_tag;
  signed_tag.input = "object " + second + "\ntype commit\ntag v1.10\ntagger T <t@x> 1700000000 +0000\n\n"
                     "Version 1.10\n\nSigned.\n-----BEGIN PGP SIGNATURE-----\n\niQEz\n=abcd\n-----END PGP SIGNATURE-----\n";
  const std::string signed_id = trimmed(repo.git({"mktag"}, signed_tag));
  repo.git({"update-ref", "refs/tags/v1.10", signed_id});
  test::RunOptions nested_tag;
  // A tag that points at the signed tag, so its target must be peeled through both tags down to
  // the commit.
  nested_tag.input = "object " + signed_id + "\ntype tag\ntag v1.9\ntagger T <t@x> 1700000000 +0000\n\nOn a tag\n";
  repo.git({"update-ref", "refs/tags/v1.9", trimmed(repo.git({"mktag"}, nested_tag))});
  repo.git({"remote", "add", "origin", "git@example.org:team/project.git"});
  repo.git({"remote", "add", "mirror", "https://example.org/project.git"});
  repo.write("a.txt", "3\n");
  // Two stashes: the first with git's default message and the second with a message of its own.
  // Index 0 is the newest.
  repo.git({"stash", "-q"});
  repo.write("a.txt", "4\n");
  repo.git({"stash", "push", "-q", "-m", "my own words"});

  const auto [snapshot, diffs] = load(repo.path());
  std::vector<TagEntry> git_tags;
  // Newest version first; an annotated tag shows the commit it names (peeled through tags) and
  // its message without the signature.
  for (const std::string& line : oracle::split_lines(repo.git(
           {"for-each-ref", "refs/tags", "--sort=-v:refname",
            "--format=%(refname:lstrip=2) %(objecttype)"}))) {
    const std::size_t a = line.find(' ');
    // ^{} peels the ref through any tags to its commit, and the target is the first seven
    // characters of that id.
    TagEntry tag{line.substr(0, a), trimmed(repo.git({"rev-parse", "refs/tags/" + line.substr(0, a) + "^{}"})).substr(0, 7),
                 std::nullopt};
    const std::size_t b = a;
    if (line.substr(b + 1) == "tag") {
      const std::string contents = repo.git({"tag", "-l", "--format=%(contents)", tag.name});
      const std::string signature = repo.git({"tag", "-l", "--format=%(contents:signature)", tag.name});
      // %(contents) includes the signature block. Cutting off the signature's length leaves the
      // message, which is then trimmed.
      tag.message = std::string(text::trim(contents.substr(0, contents.size() - signature.size())));
    }
    git_tags.push_back(tag);
  }
  EXPECT_EQ(snapshot.tags, git_tags);
  ASSERT_EQ(snapshot.tags.size(), 4u);
  EXPECT_EQ(snapshot.tags[0].name, "v1.10");
  EXPECT_EQ(snapshot.tags[0].message, "Version 1.10\n\nSigned.");
  EXPECT_EQ(snapshot.tags[1].name, "v1.9");
  EXPECT_EQ(snapshot.tags[1].target, second.substr(0, 7));
  const TagEntry* annotated = nullptr;
  for (const TagEntry& tag : snapshot.tags) {
    if (tag.name == "annotated") annotated = &tag;
  }
  ASSERT_NE(annotated, nullptr);
  EXPECT_EQ(annotated->message, "Release two\n\nnotes");
  EXPECT_EQ(annotated->target, second.substr(0, 7));

  // Lightweight and annotated tags alike label the commit they lead to.
  ASSERT_EQ(snapshot.commits.size(), 2u);
  // Every tag that leads to the second commit labels it, whether annotated or not, while light
  // labels the first.
  EXPECT_EQ(snapshot.commits[1].refs, (std::vector<RefLabel>{{"light", RefLabelKind::Tag}}));
  std::vector<std::string> top;
  for (const RefLabel& label : snapshot.commits[0].refs) top.push_back(label.label);
  std::ranges::sort(top);
  EXPECT_EQ(top, (std::vector<std::string>{"HEAD", "annotated", "main", "v1.10", "v1.9"}));

  const auto stash_messages = oracle::split_lines(repo.git({"stash", "list", "--format=%gs"}));
  ASSERT_EQ(snapshot.stashes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(snapshot.stashes[i].message, stash_messages.at(i));
    EXPECT_EQ(snapshot.stashes[i].index, i);
  }
  // A stash made with -m gets "On <branch>: <message>" and an empty branch field. The default
  // stash starts "WIP on <branch>: " and names its branch.
  EXPECT_EQ(snapshot.stashes[0].message, "On main: my own words");
  EXPECT_EQ(snapshot.stashes[0].branch, "");
  EXPECT_TRUE(snapshot.stashes[1].message.starts_with("WIP on main: "));
  EXPECT_EQ(snapshot.stashes[1].branch, "main");

  std::set<std::pair<std::string, std::string>> git_remotes;
  for (const std::string& line : oracle::split_lines(repo.git({"remote", "-v"}))) {
    const std::size_t tab = line.find('\t');
    // git remote -v prints "name\turl (fetch)" and "name\turl (push)". Cutting at the last space
    // leaves the URL, and the set folds the two lines into one pair.
    git_remotes.emplace(line.substr(0, tab), line.substr(tab + 1, line.rfind(' ') - tab - 1));
  }
  std::set<std::pair<std::string, std::string>> ours;
  for (const RemoteEntry& remote : snapshot.remotes) ours.emplace(remote.name, remote.url);
  EXPECT_EQ(ours, git_remotes);
  EXPECT_EQ(ours.size(), 2u);
}

TEST(LoadSnapshot, BranchesTrackTheirUpstreamsInAClone) {
  GitRepo origin;
  origin.write("a.txt", "0\n");
  origin.commit_all("Base");
  origin.git({"branch", "topic"});
  test::TempDir dir("ordane-clone");
  test::git(dir.path(), {"clone", "-q", origin.path().string(), "clone"});
  const fs::path clone = dir / "clone";
  test::git(clone, {"config", "user.name", "Clone User"});
  test::git(clone, {"config", "user.email", "clone@example.com"});
  // topic tracks origin/topic, while loose is made without any upstream.
  test::git(clone, {"branch", "-q", "--track", "topic", "origin/topic"});
  test::git(clone, {"branch", "-q", "loose"});
  // The clone gets 2 local commits on main, and origin gets 4 on main and 1 on topic. After the
  // fetch, main is 2 ahead and 4 behind, and topic is 1 behind.
  for (int i = 0; i < 2; ++i) test::git(clone, {"commit", "-q", "--allow-empty", "-m", "local " + std::to_string(i)});
  for (int i = 0; i < 4; ++i) origin.git({"commit", "-q", "--allow-empty", "-m", "upstream " + std::to_string(i)});
  origin.git({"checkout", "-q", "topic"});
  origin.git({"commit", "-q", "--allow-empty", "-m", "topic moves"});
  test::git(clone, {"fetch", "-q"});

  const auto [snapshot, diffs] = load(clone);
  std::map<std::string, BranchEntry> expected;
  for (const std::string& line : oracle::split_lines(test::git(
           clone, {"for-each-ref", "refs/heads", "refs/remotes",
                   "--format=%(refname)|%(refname:lstrip=2)|%(objectname)|%(upstream:lstrip=2)|%(symref)"}))) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (int k = 0; k < 5; ++k) {
      const std::size_t end = line.find('|', at);
      f.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    BranchEntry entry;
    entry.name = f[1];
    entry.is_remote = f[0].starts_with("refs/remotes/");
    if (f[4].empty()) entry.tip = f[2].substr(0, 7);  // a symbolic branch has no direct target
    if (!f[3].empty()) {
      entry.upstream = f[3];
      // rev-list --left-right --count A...B prints "left\tright": the commits only in A, then
      // those only in B. stoul reads the first number and stops at the tab.
      const auto counts = test::git(clone, {"rev-list", "--left-right", "--count", f[1] + "..." + f[3]});
      entry.ahead = static_cast<std::uint32_t>(std::stoul(counts));
      entry.behind = static_cast<std::uint32_t>(std::stoul(counts.substr(counts.find('\t') + 1)));
    }
    // Only the local main is current in the clone.
    entry.is_current = entry.name == "main" && !entry.is_remote;
    expected[entry.name] = entry;
  }
  std::map<std::string, BranchEntry> ours;
  for (const BranchEntry& branch : snapshot.branches) ours[branch.name] = branch;
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(ours.at("main").ahead, 2u);
  EXPECT_EQ(ours.at("main").behind, 4u);
  EXPECT_EQ(ours.at("topic").behind, 1u);
  EXPECT_FALSE(ours.at("loose").upstream);
  EXPECT_TRUE(ours.at("origin/main").is_remote);
  EXPECT_EQ(snapshot.user_name, "Clone User");

  // The history takes in the remote-tracking branches too, labelled as such.
  std::set<std::string> labels;
  for (const CommitEntry& commit : snapshot.commits) {
    for (const RefLabel& label : commit.refs) {
      if (label.kind == RefLabelKind::RemoteBranch) labels.insert(label.label);
    }
  }
  EXPECT_EQ(labels, (std::set<std::string>{"origin/main", "origin/topic"}));
  // 8 commits: the base, 2 local commits, 4 upstream commits on main and 1 on topic.
  EXPECT_EQ(snapshot.commits.size(), 8u);
}

}  // namespace
}  // namespace ordane::repo

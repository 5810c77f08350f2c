// Whole-file and whole-index operations, read back with the git CLI.
#include "ops/index_ops.hpp"
#include "ops/shown_hunk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/oracle.hpp"
#include "support/work_tree.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::cli_view;
using test::GitRepo;
using test::root;
using test::porcelain;
using test::trimmed;

// A repository with one commit of three files, then one change of every kind.
struct MixedRepo {
  // One commit holds modified.txt, deleted.txt, same.txt and .gitignore. Then come an edit, a
  // deletion, an untracked file two folders deep, an untracked dotfile and a file that the *.log
  // rule ignores; same.txt stays unchanged.
  GitRepo repo;
  MixedRepo() {
    repo.write("modified.txt", "old\n");
    repo.write("deleted.txt", "doomed\n");
    repo.write("same.txt", "same\n");
    repo.write(".gitignore", "*.log\n");
    repo.commit_all("base");
    repo.write("modified.txt", "new\n");
    fs::remove(repo / "deleted.txt");
    repo.write("fresh/dir/new.txt", "new\n");
    repo.write(".hidden", "dot\n");
    repo.write("noise.log", "ignored\n");
  }
};

// ---- stage_path -----------------------------------------------------------------------------

TEST(StagePath, StagesEachKindOfChange) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // .hidden is left out, so the status shows it still untracked next to the three staged changes.
  for (const char* path : {"modified.txt", "deleted.txt", "fresh/dir/new.txt"}) {
    ASSERT_TRUE(stage_path(root(repo), path)) << path;
  }
  // noise.log is absent because .gitignore ignores it.
  EXPECT_EQ(porcelain(repo), "D  deleted.txt\nA  fresh/dir/new.txt\nM  modified.txt\n?? .hidden\n");
  EXPECT_EQ(repo.git({"show", ":modified.txt"}), "new\n");
}

// The target does not exist, so anything that follows the link would see a missing file; the link
// itself must be staged as a link.
TEST(StagePath, StagesDanglingSymlinkAsLinkNotDeletion) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  fs::create_symlink("missing-target", repo / "link");
  ASSERT_TRUE(stage_path(root(repo), "link"));
  // The first six characters of ls-files -s are the entry's mode, and 120000 marks a symbolic
  // link.
  EXPECT_EQ(repo.git({"ls-files", "-s", "link"}).substr(0, 6), "120000");
  EXPECT_EQ(porcelain(repo), "A  link\n");
}

// git add refuses a path inside .git. The error is named after the add, and the repository's view
// must be untouched.
TEST(StagePath, RefusedPathReportsAddAndChangesNothing) {
  MixedRepo mixed;
  const std::string before = cli_view(mixed.repo);
  auto staged = stage_path(root(mixed.repo), ".git/config");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().outermost(), "git add .git/config");
  EXPECT_EQ(cli_view(mixed.repo), before);
}

// The directory has no repository above it, so the error names the path where the search started.
TEST(StagePath, NoRepositoryNamesThePath) {
  test::TempDir empty;
  auto staged = stage_path(empty.path().string(), "a.txt");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().outermost(), "no git repository at or above " + empty.path().string());
}

// ---- unstage_path ---------------------------------------------------------------------------

TEST(UnstagePath, ResetsEntryToHeadAndKeepsWorkingFile) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // add -A stages everything, .hidden included. The later write leaves modified.txt staged as
  // "new" and working as "newer".
  repo.git({"add", "-A"});
  repo.write("modified.txt", "newer\n");  // staged "new", working "newer"
  for (const char* path : {"modified.txt", "deleted.txt", "fresh/dir/new.txt"}) {
    ASSERT_TRUE(unstage_path(root(repo), path)) << path;
  }
  // .hidden was never unstaged, so it stays added. The deletion and the edit move back to the work
  // tree, and the new file becomes untracked again.
  EXPECT_EQ(porcelain(repo),
            "A  .hidden\n D deleted.txt\n M modified.txt\n?? fresh/dir/new.txt\n");
  EXPECT_EQ(repo.read("modified.txt"), "newer\n");
}

// This file is literally named *.txt. Read as a pattern it would also match a.txt, which must stay
// staged.
TEST(UnstagePath, TakesPatternLikeNamesLiterally) {
  GitRepo repo;
  repo.write("*.txt", "star\n");
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("*.txt", "star changed\n");
  repo.write("a.txt", "a changed\n");
  repo.git({"add", "-A"});
  ASSERT_TRUE(unstage_path(root(repo), "*.txt"));
  EXPECT_EQ(porcelain(repo), " M *.txt\nM  a.txt\n");
}

// A staged change of an entry's kind goes back to HEAD's entry, whatever kind that is, exactly
// as `git reset -- PATH` puts it back on the same starting index.
TEST(UnstagePath, PutsBackHeadsEntryOfEveryKind) {
  struct Case {
    const char* name;
    const char* path;
    // Puts the kind change into the index. commit is the base commit's id, used where a submodule
    // entry needs one.
    std::function<void(const GitRepo&, const std::string& commit)> stage;
  };
  // Builds a stage function that replaces path with a link to "elsewhere" and stages it.
  const auto to_link = [](const char* path) {
    return [path](const GitRepo& r, const std::string&) {
      fs::remove(r / path);
      fs::create_symlink("elsewhere", r / path);
      r.git({"add", path});
    };
  };
  const std::vector<Case> cases = {
      {"file staged as link", "file.txt", to_link("file.txt")},
      {"executable staged as link", "run.sh", to_link("run.sh")},
      {"executable staged as plain file", "run.sh",
       [](const GitRepo& r, const std::string&) {
         // Dropping the owner's execute bit and staging changes the entry's mode while its content
         // stays the same.
         fs::permissions(r / "run.sh", fs::perms::owner_exec, fs::perm_options::remove);
         r.git({"add", "run.sh"});
       }},
      {"link staged as file", "link",
       [](const GitRepo& r, const std::string&) {
         fs::remove(r / "link");
         r.write("link", "now a file\n");
         r.git({"add", "link"});
       }},
      {"submodule staged as file", "sub",
       [](const GitRepo& r, const std::string&) {
         fs::remove(r / "sub");
         r.write("sub", "now a file\n");
         r.git({"add", "sub"});
       }},
      {"file staged as submodule", "file.txt",
       [](const GitRepo& r, const std::string& commit) {
         // The file's entry is replaced by a submodule entry (mode 160000) that points at the base
         // commit; only the index changes.
         r.git({"rm", "-q", "--cached", "file.txt"});
         r.git({"update-index", "--add", "--cacheinfo", "160000," + commit + ",file.txt"});
       }},
      {"folder staged as file", "dir",
       [](const GitRepo& r, const std::string&) {
         fs::remove_all(r / "dir");
         r.write("dir", "now a file\n");
         // add -A on dir stages the removal of the two files below it and the new file named dir.
         r.git({"add", "-A", "dir"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("file.txt", "file\n");
    repo.write("dir/a.txt", "a\n");
    repo.write("dir/deeper/b.txt", "b\n");
    repo.write("run.sh", "#!/bin/sh\n");
    fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("file.txt", repo / "link");
    // commit_all returns the new commit's id, which the submodule entries reuse.
    const std::string first = repo.commit_all("base");
    // sub is recorded in the index as a submodule entry with no repository behind it, and an empty
    // folder sits at that path in the work tree.
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + first + ",sub"});
    fs::create_directory(repo / "sub");
    repo.git({"commit", "-q", "-m", "submodule"});
    c.stage(repo, first);

    // ls-files -s shows each index entry's mode and object id, and porcelain v2 shows the modes on
    // every side, so an entry of the wrong kind appears in the comparison.
    const auto view = [&repo] {
      return repo.git({"ls-files", "-s"}) + "---\n" + repo.git({"status", "--porcelain=v2"});
    };
    // The oracle resets the path with git, captures the view, then writes back the saved index
    // bytes. reset leaves the work tree alone, so the operation then starts from exactly the
    // staged state.
    const fs::path index = repo / ".git/index";
    const std::string staged = test::read_file(index);
    repo.git({"reset", "-q", "--", c.path});
    const std::string expected = view();
    test::write_file(index, staged);

    ASSERT_TRUE(unstage_path(root(repo), c.path));
    EXPECT_EQ(view(), expected);
  }
}

// With no commit, unstaging drops the entry, and a.txt's working file stays behind as untracked.
TEST(UnstagePath, OnUnbornBranchRemovesFromIndex) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.git({"add", "-A"});
  ASSERT_TRUE(unstage_path(root(repo), "a.txt"));
  // A path that was never staged is not an error either.
  ASSERT_TRUE(unstage_path(root(repo), "never.txt"));
  EXPECT_EQ(porcelain(repo), "A  b.txt\n?? a.txt\n");
  EXPECT_EQ(repo.read("a.txt"), "a\n");
}

// ---- stage_all / unstage_all ----------------------------------------------------------------

TEST(StageAll, GivesTheIndexThatAddAllGives) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // The tree id of the index after stage_all is compared with the one that git add -A gives.
  ASSERT_TRUE(stage_all(root(repo)));
  const std::string ours = repo.git({"write-tree"});
  EXPECT_EQ(repo.git({"diff", "--name-only"}), "");
  EXPECT_EQ(porcelain(repo),
            "A  .hidden\nD  deleted.txt\nA  fresh/dir/new.txt\nM  modified.txt\n");

  // read-tree HEAD puts the index back to HEAD without touching the work tree, so add -A starts
  // from the same state that stage_all did.
  repo.git({"read-tree", "HEAD"});
  repo.git({"add", "-A"});
  EXPECT_EQ(ours, repo.git({"write-tree"}));
}

TEST(UnstageAll, MakesIndexEqualHeadAndKeepsWorkTree) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // Everything is staged, then modified.txt is edited again, so unstaging must keep the newer
  // working text.
  repo.git({"add", "-A"});
  repo.write("modified.txt", "newer\n");
  ASSERT_TRUE(unstage_all(root(repo)));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(repo.read("modified.txt"), "newer\n");
  EXPECT_EQ(porcelain(repo), " D deleted.txt\n M modified.txt\n?? .hidden\n?? fresh/dir/new.txt\n");
}

// With no HEAD, making the index equal HEAD means emptying it, and both files, one of them in a
// folder, become untracked.
TEST(UnstageAll, OnUnbornBranchEmptiesIndex) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("d/b.txt", "b\n");
  repo.git({"add", "-A"});
  ASSERT_TRUE(unstage_all(root(repo)));
  EXPECT_EQ(repo.git({"ls-files"}), "");
  EXPECT_EQ(porcelain(repo), "?? a.txt\n?? d/b.txt\n");
}

// ---- discard_path ---------------------------------------------------------------------------

TEST(DiscardPath, RestoresTrackedFilesAndTouchesNothingElse) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // Both tracked changes go back to HEAD's content and the deleted file is recreated, while the
  // untracked files are left as they are.
  ASSERT_TRUE(discard_path(root(repo), "modified.txt"));
  ASSERT_TRUE(discard_path(root(repo), "deleted.txt"));
  EXPECT_EQ(repo.read("modified.txt"), "old\n");
  EXPECT_EQ(repo.read("deleted.txt"), "doomed\n");
  EXPECT_EQ(porcelain(repo), "?? .hidden\n?? fresh/dir/new.txt\n");
}

// The restore comes from the index, not HEAD. A file staged as "new" and edited to "newer" goes
// back to "new", and its staged change stays.
TEST(DiscardPath, KeepsStagedVersionOfStagedAndModifiedFile) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  repo.git({"add", "modified.txt"});
  repo.write("modified.txt", "newer\n");
  ASSERT_TRUE(discard_path(root(repo), "modified.txt"));
  EXPECT_EQ(repo.read("modified.txt"), "new\n");
  EXPECT_EQ(repo.git({"show", ":modified.txt"}), "new\n");
  EXPECT_EQ(repo.git({"status", "--porcelain", "modified.txt"}), "M  modified.txt\n");
}

TEST(DiscardPath, DeletesUntrackedFileAndToleratesItsAbsence) {
  MixedRepo mixed;
  const GitRepo& repo = mixed.repo;
  // Discarding an untracked file deletes that file only; a second call, with the file already
  // gone, still succeeds.
  ASSERT_TRUE(discard_path(root(repo), "fresh/dir/new.txt"));
  EXPECT_FALSE(fs::exists(repo / "fresh/dir/new.txt"));
  EXPECT_TRUE(fs::exists(repo / "fresh/dir"));  // only the file goes
  ASSERT_TRUE(discard_path(root(repo), "fresh/dir/new.txt"));
  EXPECT_EQ(porcelain(repo), " D deleted.txt\n M modified.txt\n?? .hidden\n");

  // A dangling link is an untracked file like any other: it goes, its missing target is moot.
  fs::create_symlink("nowhere", repo / "dangling");
  // The link itself is removed, whatever it points at.
  ASSERT_TRUE(discard_path(root(repo), "dangling"));
  EXPECT_FALSE(fs::is_symlink(repo / "dangling"));
}

TEST(DiscardPath, RefusesToRemoveAnUntrackedRepositoryDirectory) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  // inner holds a repository of its own, so status lists it as one entry, the folder.
  test::git(repo.path(), {"init", "-q", "inner"});
  repo.write("inner/work.txt", "precious\n");
  ASSERT_EQ(porcelain(repo), "?? inner/\n");  // listed as one entry, the directory
  // Discarding it is refused with a message naming the untracked path, and the nested work file
  // stays.
  auto result = discard_path(root(repo), "inner/");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "remove untracked inner/");
  EXPECT_EQ(repo.read("inner/work.txt"), "precious\n");
}

TEST(DiscardPath, TakesPatternLikeNamesLiterally) {
  GitRepo repo;
  repo.write("*.txt", "star\n");
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("*.txt", "star changed\n");
  repo.write("a.txt", "a changed\n");
  // Read as a pattern, "*.txt" would also restore a.txt; only the file with that exact name goes
  // back.
  ASSERT_TRUE(discard_path(root(repo), "*.txt"));
  EXPECT_EQ(repo.read("*.txt"), "star\n");
  EXPECT_EQ(repo.read("a.txt"), "a changed\n");
}

TEST(DiscardPath, NeverReachesOutsideTheWorkTree) {
  test::TempDir outer;
  test::git(outer.path(), {"init", "-q"});
  test::write_file(outer / "outside.txt", "keep\n");
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  // There are two routes out of the work tree: a relative path climbing to a sibling folder, and a
  // path through a link that points at that folder.
  const std::string escape = "../" + outer.path().filename().string() + "/outside.txt";
  fs::create_symlink(outer.path(), repo / "link");
  for (const std::string& path : {escape, std::string("link/outside.txt")}) {
    (void)discard_path(root(repo), path);
    EXPECT_EQ(test::read_file(outer / "outside.txt"), "keep\n") << path;
  }
}

// ---- Discarding over symbolic links ---------------------------------------------------------

// A link where a tracked file or one of its folders should be is replaced as `git restore`
// replaces it, whether the whole file or a hunk of it is discarded; nothing is written through
// the link, outside the repository or inside it.
TEST(Discard, ReplacesSymbolicLinksInsteadOfWritingThroughThem) {
  // Each case names the tracked path to discard and how a link is put in place of it or of a
  // folder above it.
  struct Case {
    const char* name;
    const char* path;
    std::function<void(const GitRepo&, const fs::path& outside)> link;
  };
  // Removes name, whether a file or a folder, and puts a link there whose target is derived from
  // the outside folder or is a fixed path.
  const auto relink = [](const char* name, auto target) {
    return [name, target](const GitRepo& r, const fs::path& outside) {
      fs::remove_all(r / name);
      fs::create_symlink(target(outside), r / name);
    };
  };
  // In the fourth case d points at the tracked folder e, so writing through the link would change
  // e/f.txt inside the repository.
  const std::vector<Case> cases = {
      {"file replaced by a link to a file outside", "f.txt",
       relink("f.txt", [](const fs::path& o) { return o / "f.txt"; })},
      {"folder replaced by a link to a folder outside", "d/f.txt",
       relink("d", [](const fs::path& o) { return o; })},
      {"folder of a folder replaced by a link", "d/sub/x.txt",
       relink("d", [](const fs::path& o) { return o; })},
      {"folder replaced by a link to a tracked folder", "d/f.txt",
       relink("d", [](const fs::path&) { return fs::path("e"); })},
      {"tracked link pointed outside", "link",
       relink("link", [](const fs::path& o) { return o / "f.txt"; })},
  };
  const auto set_up = [](const GitRepo& repo) {
    repo.write("f.txt", "one\ntwo\n");
    repo.write("d/f.txt", "d one\n");
    repo.write("d/sub/x.txt", "x\n");
    repo.write("e/f.txt", "e one\n");
    fs::create_symlink("f.txt", repo / "link");
    repo.commit_all("base");
  };
  // A twin repository with its own outside folder runs git restore to give the expected work tree
  // for the case.
  for (const Case& c : cases) {
    GitRepo by_git;
    test::Outside outside_git;
    set_up(by_git);
    c.link(by_git, outside_git.path());
    by_git.git({"restore", "--", c.path});
    const std::string expected = test::work_tree_view(by_git);

    using Discard = std::function<Status(const GitRepo&)>;
    // Each case is discarded both as a whole file and as its hunk 0, each time on a fresh
    // repository.
    const std::vector<std::pair<const char*, Discard>> discards = {
        {"file", [&c](const GitRepo& r) { return discard_path(root(r), c.path); }},
        {"hunk", [&c](const GitRepo& r) { return discard_hunk(root(r), c.path, shown_hunk(r, c.path, 0)); }},
    };
    for (const auto& [way, discard] : discards) {
      SCOPED_TRACE(std::string(c.name) + ", " + way);
      GitRepo repo;
      test::Outside outside;
      // The outside folder's bytes are taken before the discard and compared afterwards, to show
      // nothing was written through the link.
      const std::string untouched = outside.bytes();
      set_up(repo);
      c.link(repo, outside.path());
      const Status discarded = discard(repo);
      EXPECT_TRUE(discarded) << discarded.error().chain(": ");
      EXPECT_EQ(outside.bytes(), untouched);
      EXPECT_EQ(test::work_tree_view(repo), expected);
    }
  }
}

// ---- a staged rename is one change -------------------------------------------------------------

TEST(UnstagePath, UnstagesBothSidesOfAStagedRenameAsGitResetDoes) {
  struct Case {
    const char* name;
    std::function<void(const GitRepo&)> prepare;  // on both twins
    std::string path;                             // what is unstaged
    std::vector<std::string> git;                 // the twin's git reset
  };
  // In the first three cases only the new path is unstaged, yet the result must match git reset of
  // both it and a.txt. In the last case keep.txt is unstaged beside a staged deletion of a.txt,
  // and the reset names keep.txt alone.
  const std::vector<Case> cases = {
      {"a staged rename", [](const GitRepo& r) { r.git({"mv", "a.txt", "b.txt"}); }, "b.txt",
       {"reset", "-q", "--", "b.txt", "a.txt"}},
      {"a staged rename into a folder",
       [](const GitRepo& r) {
         fs::create_directories(r / "dir");
         r.git({"mv", "a.txt", "dir/a.txt"});
       },
       "dir/a.txt", {"reset", "-q", "--", "dir/a.txt", "a.txt"}},
      {"a staged rename, changed and staged again",
       [](const GitRepo& r) {
         r.git({"mv", "a.txt", "b.txt"});
         r.write("b.txt", "one\ntwo\nthree\nfour\nfive\nsix\n");
         r.git({"add", "b.txt"});
       },
       "b.txt", {"reset", "-q", "--", "b.txt", "a.txt"}},
      {"a staged change beside a staged deletion",
       [](const GitRepo& r) {
         r.git({"rm", "-q", "a.txt"});
         r.write("keep.txt", "keep changed\n");
         r.git({"add", "keep.txt"});
       },
       "keep.txt", {"reset", "-q", "--", "keep.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two repositories are built the same way. Ours unstages one path with the operation and the
    // twin runs git reset; their CLI views must then match.
    GitRepo ours, twin;
    for (const GitRepo* repo : {&ours, &twin}) {
      repo->write("a.txt", "one\ntwo\nthree\nfour\nfive\n");
      repo->write("keep.txt", "keep\n");
      repo->commit_all("base");
      c.prepare(*repo);
    }
    ASSERT_TRUE(unstage_path(root(ours), c.path));
    twin.git(c.git);
    EXPECT_EQ(cli_view(ours), cli_view(twin));
  }
}

}  // namespace
}  // namespace ordane::ops

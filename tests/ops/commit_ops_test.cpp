// Commits, branches and stashes, read back with the git CLI.
#include "ops/commit_ops.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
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

// One commit on main with a.txt, plus a branch "feature" one commit ahead that changes it.
struct TwoBranchRepo {
  // Set up so that feature is one commit ahead of main and main is checked out, so a.txt reads
  // "main\n".
  GitRepo repo;
  TwoBranchRepo() {
    repo.write("a.txt", "main\n");
    repo.commit_all("base");
    repo.git({"branch", "feature"});
    repo.git({"checkout", "-q", "feature"});
    repo.write("a.txt", "feature\n");
    repo.commit_all("feature work");
    repo.git({"checkout", "-q", "main"});
  }
  // The branch HEAD names, or empty when HEAD is detached.
  std::string head() const {
    // The -q flag makes a detached HEAD print nothing instead of an error, so the trimmed result
    // is empty.
    return trimmed(test::run({"git", "-C", repo.path().string(), "symbolic-ref", "-q", "HEAD"}).out);
  }
};

// Removes the identity from the repository's config so the refusals for a missing identity can be
// reached.
void forget_identity(const GitRepo& repo) {
  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});
}

// ---- commit_index ---------------------------------------------------------------------------

TEST(CommitIndex, StoresMessageByteForByteWithIdentity) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // Leading blank lines, padded spaces, bytes beyond ASCII and trailing newlines are all things
  // git commit's default cleanup would strip. The raw object comparison proves no cleanup is
  // applied.
  const std::string message = "\n\n  Summary line  \n\nBody \xc3\xa9\n\n\n";
  auto id = commit_index(root(repo), message);
  ASSERT_TRUE(id) << id.error().chain();
  // The returned id is the 7-character abbreviation of the new HEAD.
  EXPECT_EQ(*id, repo.head_id().substr(0, 7));
  const std::string raw = repo.git({"cat-file", "commit", "HEAD"});
  // In the raw commit object the headers end at the first blank line, and everything after it is
  // the message.
  EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), message);
  // Both author and committer come from the repository's configured identity.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae>|%cn <%ce>"}),
            "Ada Tester <ada@example.com>|Ada Tester <ada@example.com>\n");
}

TEST(CommitIndex, RefusalsLeaveEverythingAsItWas) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  const std::string head = repo.head_id();
  const std::string before = cli_view(repo);

  // A message made only of whitespace, including a character beyond ASCII, still counts as empty.
  auto blank = commit_index(root(repo), " \n\t\u3000");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().outermost(), "empty commit message");
  // The message is checked before anything is opened.
  EXPECT_EQ(commit_index("/nonexistent/ordane", "").error().outermost(), "empty commit message");

  // With the identity removed, a valid message fails at the identity check instead.
  forget_identity(repo);
  auto nobody = commit_index(root(repo), "msg");
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().outermost(),
            "no committer identity \u2014 set user.name and user.email");
  EXPECT_EQ(repo.head_id(), head);
  // cli_view compares what git shows before and after, so neither refusal touched HEAD, the index
  // or the work tree.
  EXPECT_EQ(cli_view(repo), before);
}

TEST(CommitIndex, ConflictedIndexIsRefused) {
  GitRepo repo;
  // Leaves a.txt in conflict in the index.
  test::merge_with_conflict(repo, "a.txt");
  const std::string head = repo.head_id();
  const std::string before = cli_view(repo);
  auto id = commit_index(root(repo), "merge");
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().is_refusal());
  // The text is git's own wording for the same refusal.
  EXPECT_EQ(id.error().outermost(), "Resolve all conflicts first");
  EXPECT_EQ(repo.head_id(), head);
  EXPECT_EQ(cli_view(repo), before);
}

// ---- create_branch --------------------------------------------------------------------------

TEST(CreateBranch, CreatesAtHeadAndChecksOut) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  // The uncommitted edit survives because topic starts at main's commit, so the check-out changes
  // no file.
  repo.write("a.txt", "local edit\n");  // carried over: the new branch has the same tree
  ASSERT_TRUE(create_branch(root(repo), "topic/one"));
  EXPECT_EQ(two.head(), "refs/heads/topic/one");
  // topic points at the same commit as main, the HEAD at creation time.
  EXPECT_EQ(repo.git({"rev-parse", "topic/one"}), repo.git({"rev-parse", "main"}));
  EXPECT_EQ(repo.read("a.txt"), "local edit\n");
}

TEST(CreateBranch, ChecksOutTheBranchEvenWhenATagHasItsName) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  // The tag points at feature, whose a.txt differs, so the file content shows which commit the
  // branch was made at.
  repo.git({"tag", "v1", "feature"});
  ASSERT_TRUE(create_branch(root(repo), "v1"));
  EXPECT_EQ(two.head(), "refs/heads/v1");
  // a.txt still has main's content, so the new branch was created at HEAD and the tag was not
  // followed.
  EXPECT_EQ(repo.read("a.txt"), "main\n");
}

TEST(CreateBranch, RefusesExistingBlankAndHeadlessNames) {
  TwoBranchRepo two;
  auto existing = create_branch(root(two.repo), "feature");
  ASSERT_FALSE(existing);
  // The outermost text for an existing name is only the context, "create branch feature".
  EXPECT_EQ(existing.error().outermost(), "create branch feature");
  EXPECT_EQ(two.head(), "refs/heads/main");

  // A name of only spaces is trimmed to nothing and refused as empty.
  EXPECT_EQ(create_branch(root(two.repo), "  ").error().outermost(), "empty branch name");

  // A repository with no commits has no HEAD commit to start a branch from.
  GitRepo unborn;
  auto nothing = create_branch(root(unborn), "topic");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().outermost(), "no HEAD to branch from");
  // No branch is created by the failed attempt.
  EXPECT_EQ(unborn.git({"branch", "--list"}), "");
}

// ---- checkout_branch ------------------------------------------------------------------------

TEST(CheckoutBranch, LocalBranchMovesHeadOtherRevisionsDetach) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  ASSERT_TRUE(checkout_branch(root(repo), "feature"));
  EXPECT_EQ(two.head(), "refs/heads/feature");
  EXPECT_EQ(repo.read("a.txt"), "feature\n");
  EXPECT_EQ(porcelain(repo), "");

  // An annotated tag, so the check-out must peel the tag object down to its commit.
  repo.git({"tag", "-a", "-m", "release", "v1", "main"});
  // A tag and an ancestor expression both name main's commit. Neither is a local branch, so each
  // one detaches HEAD.
  for (const char* revision : {"v1", "feature~1"}) {
    ASSERT_TRUE(checkout_branch(root(repo), revision)) << revision;
    EXPECT_EQ(two.head(), "") << revision;  // detached
    EXPECT_EQ(repo.head_id(), trimmed(repo.git({"rev-parse", "main"}))) << revision;
    EXPECT_EQ(repo.read("a.txt"), "main\n");
    // Returns to feature so that each iteration starts from the same state.
    ASSERT_TRUE(checkout_branch(root(repo), "feature"));
  }
}

TEST(CheckoutBranch, LocalModificationsItWouldOverwriteRefuseIt) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  // A local edit to a.txt, the file that feature changes, makes the check-out unsafe.
  repo.write("a.txt", "precious\n");
  const std::string before = cli_view(repo);
  auto result = checkout_branch(root(repo), "feature");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(),
            "Your local changes to the following files would be overwritten by checkout: a.txt");
  // The second text in the error chain is the context, naming the branch being checked out.
  EXPECT_EQ(result.error().texts().at(1), "checkout tree for feature");
  EXPECT_EQ(two.head(), "refs/heads/main");
  // cli_view is unchanged, so nothing was written before the refusal.
  EXPECT_EQ(cli_view(repo), before);
}

TEST(CheckoutBranch, UnknownRevisionIsNamedInTheFailure) {
  TwoBranchRepo two;
  auto result = checkout_branch(root(two.repo), "nope");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "no such branch nope");
}

// ---- delete_branch --------------------------------------------------------------------------

TEST(DeleteBranch, DeletesOtherBranchAndRefusesCurrent) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  // main is checked out, so deleting it is refused.
  auto current = delete_branch(root(repo), "main");
  ASSERT_FALSE(current);
  EXPECT_EQ(current.error().outermost(), "cannot delete the checked-out branch main");

  auto missing = delete_branch(root(repo), "ghost");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "no such local branch ghost");

  // Force is needed because feature's commit is not merged into main.
  ASSERT_TRUE(delete_branch(root(repo), "feature", BranchDeletion::Force));
  EXPECT_EQ(repo.git({"branch", "--list", "--format=%(refname:short)"}), "main\n");
}

TEST(DeleteBranch, DetachedHeadSkipsTheCurrentBranchCheck) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  // Detaching at main means no branch is checked out here, so main can be deleted.
  repo.git({"checkout", "-q", "--detach", "main"});
  ASSERT_TRUE(delete_branch(root(repo), "main"));
  // The list shows the detached HEAD line followed by the only remaining branch.
  EXPECT_EQ(repo.git({"branch", "--list", "--format=%(refname:short)"}),
            "(HEAD detached at " + repo.head_id().substr(0, 7) + ")\nfeature\n");
}

TEST(DeleteBranch, BranchCheckedOutInAnotherWorktreeIsRefusedEvenForced) {
  TwoBranchRepo two;
  const GitRepo& repo = two.repo;
  test::TempDir elsewhere;
  // Checks out feature in a second working tree outside the repository's folder.
  repo.git({"worktree", "add", "-q", (elsewhere / "wt").string(), "feature"});
  // Force does not override the other working tree.
  auto result = delete_branch(root(repo), "feature", BranchDeletion::Force);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "branch feature is checked out at " + (elsewhere / "wt").string());
  // feature still resolves to a full 40-digit id, so it was not deleted.
  EXPECT_EQ(trimmed(repo.git({"rev-parse", "--verify", "-q", "feature"})).size(), 40u);
}

// ---- save_stash / apply_stash ---------------------------------------------------------------

TEST(SaveStash, StashesTrackedChangesAndKeepsUntracked) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("base");
  repo.write("a.txt", "staged\n");
  repo.git({"add", "a.txt"});
  repo.write("b.txt", "unstaged\n");
  repo.write("u.txt", "untracked\n");

  // An empty message gives the default stash subject "WIP", as the stash list shows.
  auto id = save_stash(root(repo), "");
  ASSERT_TRUE(id) << id.error().chain();
  EXPECT_EQ(*id, trimmed(repo.git({"rev-parse", "stash@{0}"})).substr(0, 7));
  // Both staged and unstaged tracked changes are reset; only the untracked file is left.
  EXPECT_EQ(porcelain(repo), "?? u.txt\n");
  EXPECT_EQ(repo.git({"stash", "list", "--format=%gs"}), "On main: WIP\n");

  repo.write("a.txt", "again\n");
  // A padded message is kept exactly as given.
  ASSERT_TRUE(save_stash(root(repo), "  keep this  "));
  const std::string raw = repo.git({"cat-file", "commit", "stash@{0}"});
  // The stash commit's message is "On main: " followed by the given text, padding included, and
  // then a newline.
  EXPECT_EQ(raw.substr(raw.find("\n\n") + 2), "On main:   keep this  \n");
}

TEST(SaveStash, RefusesNothingToStashAndAMissingIdentity) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  // Only an untracked file differs, and untracked files are not stashed, so there is nothing to
  // save.
  repo.write("u.txt", "only untracked\n");
  auto nothing = save_stash(root(repo), "msg");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().outermost(), "No local changes to save");
  // The second text in the chain names the operation, "git stash push".
  EXPECT_EQ(nothing.error().texts().at(1), "git stash push");
  EXPECT_EQ(porcelain(repo), "?? u.txt\n");

  repo.write("a.txt", "changed\n");
  forget_identity(repo);
  auto nobody = save_stash(root(repo), "msg");
  ASSERT_FALSE(nobody);
  // The identity text differs from commit_index's, which says "committer".
  EXPECT_EQ(nobody.error().outermost(), "no identity \u2014 set user.name and user.email");
  // The refused stash leaves the tracked change in place.
  EXPECT_EQ(repo.read("a.txt"), "changed\n");
}

TEST(ApplyStash, AppliesWithoutReinstatingIndexAndKeepsEntry) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit_all("base");
  repo.write("a.txt", "stashed\n");
  repo.git({"add", "a.txt"});
  // Two stashes are made: stash@{1} is the older one, holding the staged a.txt, and stash@{0} the
  // newer one, holding b.txt.
  repo.git({"stash", "push", "-q"});
  repo.write("b.txt", "second\n");
  repo.git({"stash", "push", "-q"});

  // The older stash is applied by its commit id, not by its stash@{} name.
  ASSERT_TRUE(apply_stash(root(repo), trimmed(repo.git({"rev-parse", "stash@{1}"}))));
  // " M" shows the change applied to the work tree only, not to the index.
  EXPECT_EQ(porcelain(repo), " M a.txt\n");
  EXPECT_EQ(repo.read("a.txt"), "stashed\n");
  // Applying keeps the entry, so both stashes are still listed.
  EXPECT_EQ(trimmed(repo.git({"stash", "list", "--format=%gd"})), "stash@{0}\nstash@{1}");
}

TEST(ApplyStash, ConflictOrMissingEntryChangesNothing) {
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("base");
  repo.write("a.txt", "stashed\n");
  repo.git({"stash", "push", "-q"});
  // The local edit to a.txt clashes with the stashed a.txt.
  repo.write("a.txt", "local\n");
  const std::string before = cli_view(repo);

  const std::string stash = trimmed(repo.git({"rev-parse", "stash@{0}"}));
  const std::string head = repo.head_id();
  struct Case {
    std::string id;
    std::string text;
  };
  // Three cases: a real stash blocked by local changes, HEAD's id, which is a commit but not in
  // the stash list, and a string that is not an id at all.
  for (const Case& c : {Case{stash, "git stash apply stash@{0}"},
                        Case{head, "stash " + head.substr(0, 7) + " is no longer in the stash list"},
                        Case{"not an id", "stash not an id is no longer in the stash list"}}) {
    auto result = apply_stash(root(repo), c.id);
    ASSERT_FALSE(result) << c.id;
    EXPECT_EQ(result.error().outermost(), c.text);
    // No case changes anything git shows.
    EXPECT_EQ(cli_view(repo), before);
  }
}

// ---- Over symbolic links --------------------------------------------------------------------

// Checking out a branch and applying a stash never write through a symbolic link: where a link
// stands for a file or folder they change they refuse, and a tracked link they turn into a file
// is replaced, both as the git CLI does. The folder the links point at keeps its bytes.
TEST(CheckoutAndStash, NeverWriteThroughSymbolicLinks) {
  using Step = std::function<void(const GitRepo&, const fs::path& outside)>;
  const Step nothing = [](const GitRepo&, const fs::path&) {};
  // Replaces f.txt with a link to the file of the same name in the outside folder.
  const Step file_to_link = [](const GitRepo& r, const fs::path& o) {
    fs::remove(r / "f.txt");
    fs::create_symlink(o / "f.txt", r / "f.txt");
  };
  // Replaces the folder d with a link to the outside folder itself, so d/f.txt resolves to the
  // outside f.txt.
  const Step folder_to_link = [](const GitRepo& r, const fs::path& o) {
    fs::remove_all(r / "d");
    fs::create_symlink(o, r / "d");
  };
  // Replaces the tracked link with a regular file.
  const Step link_to_file = [](const GitRepo& r, const fs::path&) {
    fs::remove(r / "link");
    r.write("link", "now a file\n");
  };
  struct Case {
    const char* name;
    Step stashed;  // the change stashed before `local`; none means the branch is checked out
    Step local;
  };
  // The three check-out cases and the three stash cases have the same local changes, so git's
  // answer can be compared for each.
  const std::vector<Case> cases = {
      {"checkout over a file made a link", {}, file_to_link},
      {"checkout over a folder made a link", {}, folder_to_link},
      {"checkout turning a tracked link into a file", {}, nothing},
      {"stash over a file made a link", [](const GitRepo& r, const fs::path&) { r.write("f.txt", "stashed\n"); },
       file_to_link},
      {"stash over a folder made a link", [](const GitRepo& r, const fs::path&) { r.write("d/f.txt", "stashed\n"); },
       folder_to_link},
      {"stash turning a tracked link into a file", link_to_file, nothing},
  };
  // f.txt, d/f.txt and a link to the outside file, and a branch that changes all three.
  const auto set_up = [&](const GitRepo& repo, const fs::path& outside, const Case& c) {
    repo.write("f.txt", "base\n");
    repo.write("d/f.txt", "base\n");
    fs::create_symlink(outside / "f.txt", repo / "link");
    repo.commit_all("base");
    repo.git({"switch", "-q", "-c", "other"});
    repo.write("f.txt", "other\n");
    repo.write("d/f.txt", "other\n");
    link_to_file(repo, outside);
    repo.commit_all("other");
    repo.git({"switch", "-q", "main"});
    // The stashed change is stashed before the local step, so the local change stands in the paths
    // the stash will write.
    if (c.stashed) {
      c.stashed(repo, outside);
      repo.git({"stash", "-q"});
    }
    c.local(repo, outside);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A twin repository and outside folder, where the git CLI does the same operation and provides
    // the expected result.
    GitRepo by_git;
    test::Outside outside_git;
    set_up(by_git, outside_git.path(), c);
    // A stash case is compared with git stash apply, and a check-out case with git switch.
    const std::vector<std::string> command =
        c.stashed ? std::vector<std::string>{"stash", "apply", "-q"} : std::vector<std::string>{"switch", "-q", "other"};
    std::vector<std::string> argv = {"git", "-C", root(by_git)};
    argv.insert(argv.end(), command.begin(), command.end());
    const bool git_did_it = test::run(argv).exit_code == 0;

    GitRepo repo;
    test::Outside outside;
    // A snapshot of the outside folder's bytes, which must be the same after the operation.
    const std::string untouched = outside.bytes();
    set_up(repo, outside.path(), c);
    const Status done = c.stashed ? apply_stash(root(repo), trimmed(repo.git({"rev-parse", "stash@{0}"})))
                                  : checkout_branch(root(repo), "other");
    // The operation must succeed exactly when git's did.
    EXPECT_EQ(static_cast<bool>(done), git_did_it);
    EXPECT_EQ(outside.bytes(), untouched);
    // The work trees and the link targets must match git's result exactly.
    EXPECT_EQ(test::work_tree_view(repo, outside.path()), test::work_tree_view(by_git, outside_git.path()));
  }
}

// Saving a stash resets the work tree, which must not write through a link standing where a
// changed file or one of its folders should be. Git refuses a path beyond a link; a file
// replaced by a link is refused too, since the reset cannot replace it: either way nothing is
// stashed and nothing changes, inside the repository or where the link points.
TEST(SaveStash, RefusesOverSymbolicLinksInTheWay) {
  struct Case {
    const char* name;
    const char* link;
    // An empty target means the link points at the outside folder itself.
    const char* target;  // under the outside folder
    bool staged;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"file made a link", "f.txt", "f.txt", false, "'f.txt' has been replaced by a symbolic link"},
      {"file staged as a link", "f.txt", "f.txt", true, "'f.txt' has been replaced by a symbolic link"},
      {"folder made a link", "d", "", false, "'d/f.txt' is beyond a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    test::Outside outside;
    const std::string untouched = outside.bytes();
    repo.write("f.txt", "one\n");
    repo.write("d/f.txt", "d\n");
    repo.commit_all("base");
    // Removes the file or folder so a link can take its place.
    fs::remove_all(repo / c.link);
    fs::create_symlink(outside / c.target, repo / c.link);
    // In the staged case the index records the link too, not just the work tree.
    if (c.staged) repo.git({"add", c.link});
    const std::string before = test::work_tree_view(repo, outside.path());

    auto stashed = save_stash(root(repo), "");
    // Checked before the assert, so the outside bytes are compared even if the stash unexpectedly
    // succeeds.
    EXPECT_EQ(outside.bytes(), untouched);
    ASSERT_FALSE(stashed);
    // The chain joined with ": " reads as the operation followed by git's cause.
    EXPECT_EQ(stashed.error().chain(": "), std::string("git stash push: ") + c.cause);
    EXPECT_EQ(test::work_tree_view(repo, outside.path()), before);
    // No stash entry is created by the refused save.
    EXPECT_EQ(repo.git({"stash", "list"}), "");
  }
}

// ---- what git branch -d refuses, stash conflicts, the texts of failures ------------------------

// The local branch names, as git lists them.
std::string branch_names(const GitRepo& repo) { return repo.git({"branch", "--list", "--format=%(refname:short)"}); }

TEST(DeleteBranch, RefusesWhatGitBranchDRefuses) {
  struct Case {
    const char* name;
    std::function<void(const GitRepo&)> set_up;  // on a TwoBranchRepo
    std::string branch;
    BranchDeletion mode;
    // The refusal; empty when the branch goes.
    std::function<std::string(const GitRepo&)> refusal;
  };
  // An empty refusal marks a case where the branch must be deleted.
  auto deleted = [](const GitRepo&) { return std::string(); };
  const std::vector<Case> cases = {
      {"merged into HEAD", [](const GitRepo& r) { r.git({"branch", "old", "HEAD"}); }, "old", BranchDeletion::OnlyMerged,
       deleted},
      {"not merged", [](const GitRepo&) {}, "feature", BranchDeletion::OnlyMerged,
       [](const GitRepo&) { return std::string("Branch feature is not fully merged"); }},
      {"not merged, forced", [](const GitRepo&) {}, "feature", BranchDeletion::Force, deleted},
      {"merged into its upstream but not into HEAD",
       [](const GitRepo& r) {
         // A remote pointing at the repository itself lets update-ref create the remote-tracking
         // ref without a fetch.
         r.git({"remote", "add", "origin", r.path().string()});
         r.git({"update-ref", "refs/remotes/origin/feature", "feature"});
         // With its upstream at the same commit, feature counts as merged for -d even though HEAD
         // lacks it.
         r.git({"branch", "-q", "--set-upstream-to=origin/feature", "feature"});
       },
       "feature", BranchDeletion::OnlyMerged, deleted},
      {"checked out in another working tree, forced",
       [](const GitRepo& r) { r.git({"worktree", "add", "-q", r.path().string() + "-wt", "feature"}); }, "feature",
       BranchDeletion::Force,
       [](const GitRepo& r) { return "branch feature is checked out at " + r.path().string() + "-wt"; }},
      {"being rebased, forced",
       [](const GitRepo& r) {
         r.write("a.txt", "main moved on\n");
         r.commit_all("main work");
         r.git({"checkout", "-q", "feature"});
         // The exec line fails after the first pick and leaves the rebase stopped.
         (void)test::run({"git", "-C", r.path().string(), "rebase", "-q", "-x", "false", "main"});
       },
       "feature", BranchDeletion::Force,
       [](const GitRepo& r) { return "branch feature is being rebased at " + r.path().string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBranchRepo ours, twin;
    c.set_up(ours.repo);
    c.set_up(twin.repo);
    // Computed after set_up, because the expected text contains paths the setup created.
    const std::string refusal = c.refusal(ours.repo);
    // The twin deletes with git branch, -D for Force and -d otherwise, giving the outcome to
    // match.
    const auto git = test::run({"git", "-C", twin.repo.path().string(), "branch", "-q",
                                c.mode == BranchDeletion::Force ? "-D" : "-d", c.branch});
    const Status outcome = delete_branch(root(ours.repo), c.branch, c.mode);
    // Either both git and delete_branch delete the branch, or both refuse and ours is marked a
    // refusal.
    if (refusal.empty()) {
      EXPECT_EQ(git.exit_code, 0) << git.err;
      EXPECT_TRUE(outcome) << outcome.error().chain();
    } else {
      EXPECT_NE(git.exit_code, 0);
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().outermost(), refusal);
      EXPECT_TRUE(outcome.error().is_refusal());
    }
    // The branches left must be identical in both repositories.
    EXPECT_EQ(branch_names(ours.repo), branch_names(twin.repo));
    fs::remove_all(ours.repo.path().string() + "-wt");
    fs::remove_all(twin.repo.path().string() + "-wt");
  }
}

TEST(ApplyStash, ConflictsAreLeftAsGitLeavesThemAndReported) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> stashed;    // changes stashed over the base
    std::map<std::string, std::string> committed;  // then committed over the base
    std::string refusal;                           // empty: the apply succeeds
  };
  const std::vector<Case> cases = {
      {"a clean apply", {{"a.txt", "stashed\n"}}, {{"b.txt", "committed\n"}}, ""},
      {"one file in conflict", {{"a.txt", "stashed\n"}}, {{"a.txt", "committed\n"}},
       "Stash applied with conflicts in a.txt"},
      {"two files in conflict, one clean",
       {{"a.txt", "stashed a\n"}, {"b.txt", "stashed b\n"}, {"c.txt", "stashed c\n"}},
       {{"a.txt", "committed a\n"}, {"b.txt", "committed b\n"}},
       "Stash applied with conflicts in a.txt, b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo ours, twin;
    for (const GitRepo* repo : {&ours, &twin}) {
      // Each repository gets the same three base files, then stashes one set of changes and
      // commits another over the base.
      for (const char* file : {"a.txt", "b.txt", "c.txt"}) repo->write(file, std::string(file) + " base\n");
      repo->commit_all("base");
      for (const auto& [file, content] : c.stashed) repo->write(file, content);
      repo->git({"stash", "-q"});
      for (const auto& [file, content] : c.committed) repo->write(file, content);
      repo->commit_all("committed");
    }
    // The twin applies with git so its status, files and stash list give the expected state.
    const auto git = test::run({"git", "-C", twin.path().string(), "stash", "apply", "-q"});
    const Status outcome = apply_stash(root(ours), trimmed(ours.git({"rev-parse", "stash@{0}"})));
    if (c.refusal.empty()) {
      EXPECT_EQ(git.exit_code, 0);
      EXPECT_TRUE(outcome) << outcome.error().chain();
    } else {
      EXPECT_NE(git.exit_code, 0);
      ASSERT_FALSE(outcome);
      // The text lists the conflicted files separated by commas; a cleanly applied file such as
      // c.txt is not listed.
      EXPECT_EQ(outcome.error().outermost(), c.refusal);
    }
    EXPECT_EQ(porcelain(ours), porcelain(twin));
    EXPECT_EQ(test::work_tree_view(ours), test::work_tree_view(twin));
    // Both stash lists still match after the conflict, so the entry is kept just as git keeps it.
    EXPECT_EQ(ours.git({"stash", "list", "--format=%gd"}), twin.git({"stash", "list", "--format=%gd"}));
  }
}

TEST(FailureTexts, SayWhatHappenedAndWhy) {
  struct Case {
    const char* name;
    std::function<std::string(const GitRepo&)> fail;  // the failing operation's outermost text
    std::string text;
  };
  // Turns success into "(succeeded)" so an unexpected success shows as a mismatch instead of
  // reading the error of a good status.
  auto outermost = [](const Status& status) { return status ? std::string("(succeeded)") : status.error().outermost(); };
  const std::vector<Case> cases = {
      {"a branch name git refuses",
       [&](const GitRepo& r) { return outermost(create_branch(root(r), "a..b")); }, "'a..b' is not a valid branch name"},
      {"a branch name ending in .lock",
       [&](const GitRepo& r) { return outermost(create_branch(root(r), "x.lock")); }, "'x.lock' is not a valid branch name"},
      {"a check-out over local changes",
       [&](const GitRepo& r) {
         // Both files differ on feature, so the refusal lists both of them, separated by a comma.
         r.write("a.txt", "precious\n");
         r.write("b.txt", "also precious\n");
         return outermost(checkout_branch(root(r), "feature"));
       },
       "Your local changes to the following files would be overwritten by checkout: a.txt, b.txt"},
      {"a commit on a HEAD that names a missing commit",
       [&](const GitRepo& r) {
         const std::string head = r.head_id();
         // Deletes HEAD's loose object file, the first two hex digits as a folder and the rest as
         // the name, so HEAD names a commit that is gone.
         fs::remove(r / (".git/objects/" + head.substr(0, 2) + "/" + head.substr(2)));
         auto made = commit_index(root(r), "message");
         return made ? std::string("(succeeded)") : made.error().outermost();
       },
       "could not parse object HEAD"},
      {"a stash with nothing to stash",
       [&](const GitRepo& r) {
         // The repository is clean right after setup, so there is nothing to stash.
         auto saved = save_stash(root(r), "");
         return saved ? std::string("(succeeded)") : saved.error().outermost();
       },
       "No local changes to save"},
      {"deleting a branch that is not merged",
       [&](const GitRepo& r) { return outermost(delete_branch(root(r), "feature")); }, "Branch feature is not fully merged"},
  };
  // Each case gets a fresh repository where feature changes both a.txt and b.txt, and main is
  // checked out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("a.txt", "main\n");
    repo.write("b.txt", "b\n");
    repo.commit_all("base");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.write("a.txt", "feature\n");
    repo.write("b.txt", "feature b\n");
    repo.commit_all("feature work");
    repo.git({"checkout", "-q", "main"});
    EXPECT_EQ(c.fail(repo), c.text);
  }
  // git's own words where it has the same ones.
  GitRepo clean;
  clean.write("a.txt", "a\n");
  clean.commit_all("base");
  // git prints the same text to stdout when a clean repository has nothing to stash.
  EXPECT_EQ(clean.git({"stash", "push"}), "No local changes to save\n");
}

}  // namespace
}  // namespace ordane::ops

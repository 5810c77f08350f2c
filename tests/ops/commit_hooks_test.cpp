// Hooks around commits and check-outs, and amending, with real hook scripts; the git CLI reads
// the results back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ops/commit_ops.hpp"
#include "ops/merge_ops.hpp"
#include "ops/stage_commit.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;
using test::root;
using test::trimmed;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes the script with a shell interpreter line and makes it owner-executable, creating the
// folder first so a core.hooksPath folder that does not exist yet still works. The permissions
// step matters: a non-executable hook is skipped, which the post-checkout file in
// RunInOrderWithGitsEnvironmentAndTheirEditsStick relies on.
void hook(const fs::path& folder, std::string_view name, std::string_view script) {
  fs::create_directories(folder);
  test::write_file(folder / name, "#!/bin/sh\n" + std::string(script));
  fs::permissions(folder / name, fs::perms::owner_all);
}

// Puts the hook in the repository's default hooks folder, .git/hooks.
void hook(const GitRepo& repo, std::string_view name, std::string_view script) {
  hook(repo / ".git/hooks", name, script);
}

// Returns the raw message (%B) of one revision, HEAD by default, so tests can compare message text
// byte for byte, trailing newlines included.
std::string message_of(const GitRepo& repo, std::string_view revision = "HEAD") {
  return repo.git({"log", "-1", "--format=%B", std::string(revision)});
}

// A repository with one commit and a staged change.
struct Staged {
  GitRepo repo;
  // The id of the only commit. Refusal tests compare HEAD against it to show that nothing was
  // committed.
  std::string base;
  // Commits a.txt as "one", then overwrites it with "two" and stages it, so porcelain shows
  // exactly one staged modification, "M  a.txt".
  Staged() {
    repo.write("a.txt", "one\n");
    base = repo.commit_all("base");
    repo.write("a.txt", "two\n");
    repo.git({"add", "a.txt"});
  }
};

TEST(CommitHooks, RefusingPreCommitLeavesNoCommitAndShowsItsOutput) {
  Staged s;
  // The hook prints one line to stdout and one to stderr, then exits 1. The expected text joins
  // them with a newline after the hook's name, stdout first.
  hook(s.repo, "pre-commit", "echo 'checking a.txt'\necho 'a.txt: trailing space' >&2\nexit 1\n");
  auto made = commit_index(root(s.repo), "change");
  ASSERT_FALSE(made);
  // A hook that runs and says no counts as a refusal, unlike a hook that cannot start at all.
  EXPECT_TRUE(made.error().is_refusal());
  EXPECT_EQ(made.error().outermost(), "pre-commit hook failed: checking a.txt\na.txt: trailing space");
  EXPECT_EQ(s.repo.head_id(), s.base);
  // The staged change is still in the index, so a refused commit loses no staging.
  EXPECT_EQ(test::porcelain(s.repo), "M  a.txt\n");

  // The same hook turns down the headless stage-and-commit.
  auto headless = stage_and_commit(root(s.repo), "change");
  ASSERT_FALSE(headless);
  // The headless path reports the same hook text, wrapped in a "could not create commit: "
  // context.
  EXPECT_THAT(headless.error().outermost(), StartsWith("could not create commit: pre-commit hook failed: checking"));
  EXPECT_EQ(s.repo.head_id(), s.base);
}

// Every commit hook in git's order, each seeing what git shows it: the message file, the
// source "message", the environment and the top of the work tree; a pre-commit hook may stage
// what it fixed, commit-msg's edit is the message stored, post-commit sees the new HEAD.
TEST(CommitHooks, RunInOrderWithGitsEnvironmentAndTheirEditsStick) {
  Staged s;
  // Each hook appends one line to this log, so a single read checks both the order of the hooks
  // and their arguments.
  const fs::path log = s.repo / ".git/hook-log";
  // pre-commit logs its working folder, GIT_DIR, GIT_INDEX_FILE and GIT_EDITOR, then creates and
  // stages a new file.
  hook(s.repo, "pre-commit",
       "echo \"pre-commit $(pwd) $GIT_DIR $GIT_INDEX_FILE $GIT_EDITOR\" >> .git/hook-log\n"
       "echo fixed > fixed.txt && git add fixed.txt\n");
  // $1 is the message file, cut to its base name, and $2 is the message source.
  hook(s.repo, "prepare-commit-msg", "echo \"prepare-commit-msg $(basename \"$1\") $2\" >> .git/hook-log\n");
  // commit-msg appends a trailer to the message file, and the stored message must contain it.
  hook(s.repo, "commit-msg", "printf '\\nChecked-by: hook\\n' >> \"$1\"\necho commit-msg >> .git/hook-log\n");
  // post-commit reads the subject through git log. It can only print "change" if HEAD already
  // names the new commit.
  hook(s.repo, "post-commit", "echo \"post-commit $(git log -1 --format=%s)\" >> .git/hook-log\n");
  // Not executable: git skips it, and so do we.
  test::write_file(s.repo / ".git/hooks/post-checkout", "#!/bin/sh\nexit 1\n");

  auto made = commit_index(root(s.repo), "change\n");
  ASSERT_TRUE(made) << made.error().chain();
  // The expected hook output uses the canonical form of the repository path, so a temporary folder
  // reached through a link still compares equal.
  const std::string top = fs::canonical(s.repo.path()).string();
  // The order is pre-commit, prepare-commit-msg, commit-msg, post-commit. GIT_DIR and the index
  // path are absolute, and GIT_EDITOR is ":".
  EXPECT_EQ(test::read_file(log), "pre-commit " + top + " " + top + "/.git " + top + "/.git/index :\n" +
                                      "prepare-commit-msg COMMIT_EDITMSG message\ncommit-msg\npost-commit change\n");
  // "change\n" plus the appended "\nChecked-by: hook\n" is the stored message. The last newline is
  // the one git log ends its formatted output with.
  EXPECT_EQ(message_of(s.repo), "change\n\nChecked-by: hook\n\n");
  // The commit holds both a.txt and the fixed.txt that pre-commit staged, so the tree must be
  // written after pre-commit has run.
  EXPECT_EQ(trimmed(s.repo.git({"show", "--name-only", "--format=", "HEAD"})), "a.txt\nfixed.txt");
  EXPECT_EQ(test::porcelain(s.repo), "");
}

TEST(CommitHooks, CommitMsgMayRefuseOrEmptyTheMessage) {
  struct Case {
    const char* script;
    const char* shown;
  };
  // Three outcomes: a stderr line is shown after the hook name, a silent exit is shown by its
  // status, and emptying the message file ends as an empty-message failure. That last case means
  // the message is checked again after commit-msg.
  const Case cases[] = {
      {"echo 'subject too long' >&2\nexit 1\n", "commit-msg hook failed: subject too long"},
      {"exit 3\n", "commit-msg hook failed: exit status 3"},
      {": > \"$1\"\n", "empty commit message"},
  };
  for (const Case& c : cases) {
    // A fresh repository for each case, so every case starts from the same staged change.
    Staged s;
    hook(s.repo, "commit-msg", c.script);
    auto made = commit_index(root(s.repo), "change");
    ASSERT_FALSE(made) << c.script;
    EXPECT_EQ(made.error().outermost(), c.shown);
    EXPECT_EQ(s.repo.head_id(), s.base);
  }
}

// core.hooksPath (relative to the top of the work tree) replaces .git/hooks, and a linked
// working tree runs its main one's hooks.
TEST(CommitHooks, FoundWhereGitFindsThem) {
  Staged s;
  // Both folders hold a refusing hook with different output, so the error text shows which folder
  // was used.
  hook(s.repo, "pre-commit", "echo 'from .git/hooks'\nexit 1\n");
  hook(s.repo / "tools/hooks", "pre-commit", "echo 'from tools/hooks'\nexit 1\n");
  // The relative path is resolved against the top of the work tree, so the hook under tools/hooks
  // is found.
  s.repo.git({"config", "core.hooksPath", "tools/hooks"});
  auto made = commit_index(root(s.repo), "change");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().outermost(), "pre-commit hook failed: from tools/hooks");

  // Unset so that the linked working tree below falls back to the default hooks folder.
  s.repo.git({"config", "--unset", "core.hooksPath"});
  const test::TempDir linked("ordane-linked");
  s.repo.git({"worktree", "add", "-q", (linked / "tree").string(), "-b", "side"});
  test::write_file(linked / "tree/b.txt", "b\n");
  test::git(linked / "tree", {"add", "b.txt"});
  // The linked tree has no hooks of its own. The refusal text shows that the main repository's
  // .git/hooks/pre-commit ran.
  auto in_linked = commit_index((linked / "tree").string(), "side change");
  ASSERT_FALSE(in_linked);
  EXPECT_EQ(in_linked.error().outermost(), "pre-commit hook failed: from .git/hooks");
}

TEST(CommitHooks, HookThatCannotStartFailsWithTheReason) {
  Staged s;
  // The interpreter line names a path that does not exist, so the script cannot be started at all.
  test::write_file(s.repo / ".git/hooks/pre-commit", "#!/no/such/interpreter\nexit 0\n");
  fs::permissions(s.repo / ".git/hooks/pre-commit", fs::perms::owner_all);
  auto made = commit_index(root(s.repo), "change");
  ASSERT_FALSE(made);
  // Failing to start is not a refusal. It is an error carrying the script's path and the system's
  // reason.
  EXPECT_FALSE(made.error().is_refusal());
  EXPECT_EQ(made.error().outermost(), "pre-commit hook failed: cannot run " + (s.repo / ".git/hooks/pre-commit").string() +
                                          ": No such file or directory");
  EXPECT_EQ(s.repo.head_id(), s.base);
}

TEST(CheckoutHooks, PostCheckoutHearsOldNewAndBranchFlag) {
  GitRepo repo;
  repo.write("a.txt", "main\n");
  const std::string main = repo.commit_all("base");
  repo.git({"switch", "-q", "-c", "feature"});
  repo.write("a.txt", "feature\n");
  const std::string feature = repo.commit_all("feature");
  repo.git({"switch", "-q", "main"});
  // The hook logs its three arguments (old HEAD, new HEAD and a flag that is 1 for a branch
  // check-out), then exits 1 to show that its status is ignored.
  hook(repo, "post-checkout", "echo \"$1 $2 $3\" >> .git/checkouts\nexit 1\n");

  // The check-out is done whatever the hook answers, as git's is.
  ASSERT_TRUE(checkout_branch(root(repo), "feature"));
  // Creating a branch also runs post-checkout. Old and new are both feature's commit, because the
  // new branch starts at HEAD.
  ASSERT_TRUE(create_branch(root(repo), "topic"));
  EXPECT_EQ(repo.read(".git/checkouts"), main + " " + feature + " 1\n" + feature + " " + feature + " 1\n");
  EXPECT_EQ(trimmed(repo.git({"symbolic-ref", "HEAD"})), "refs/heads/topic");
}

// ---- Merging ----

// Twin repositories where `main` and `feature` have moved apart, and hooks that log what they
// are given: git merges one, we merge the other, and the logs, messages and reflogs must agree.
void diverge_with_hooks(GitRepo& repo, std::string_view pre_merge_commit) {
  repo.write("a.txt", "base\n");
  repo.commit_all("base");
  repo.git({"switch", "-q", "-c", "feature"});
  repo.write("f.txt", "feature\n");
  repo.commit_all("feature");
  repo.git({"switch", "-q", "main"});
  repo.write("m.txt", "main\n");
  repo.commit_all("main");
  // pre-merge-commit logs first, then runs whatever script the caller appends, so a test can make
  // it refuse.
  hook(repo, "pre-merge-commit", std::string("echo pre-merge-commit >> .git/hook-log\n") + std::string(pre_merge_commit));
  hook(repo, "pre-commit", "echo pre-commit >> .git/hook-log\n");
  hook(repo, "prepare-commit-msg", "echo \"prepare-commit-msg $(basename \"$1\") $2\" >> .git/hook-log\n");
  hook(repo, "commit-msg", "echo \"commit-msg $(basename \"$1\")\" >> .git/hook-log\nprintf '\\nChecked-by: hook\\n' >> \"$1\"\n");
  hook(repo, "post-commit", "echo post-commit >> .git/hook-log\n");
  // post-merge logs its single argument; both merge tests expect 0.
  hook(repo, "post-merge", "echo \"post-merge $1\" >> .git/hook-log\n");
}

TEST(MergeHooks, AMergeCommitRunsTheMergesHooksAsGitMergeDoes) {
  GitRepo theirs;
  GitRepo ours;
  diverge_with_hooks(theirs, "");
  diverge_with_hooks(ours, "");
  (void)theirs.git({"merge", "-q", "--no-edit", "feature"});
  ASSERT_TRUE(merge_branch(root(ours), "feature"));

  EXPECT_EQ(ours.read(".git/hook-log"), theirs.read(".git/hook-log"));
  // pre-commit and post-commit are absent from the log: a merge commit runs pre-merge-commit in
  // their place. The message file is MERGE_MSG, with source "merge".
  EXPECT_EQ(ours.read(".git/hook-log"),
            "pre-merge-commit\nprepare-commit-msg MERGE_MSG merge\ncommit-msg MERGE_MSG\npost-merge 0\n");
  EXPECT_EQ(message_of(ours), message_of(theirs));
  EXPECT_EQ(trimmed(ours.git({"reflog", "-1", "--format=%gs"})), trimmed(theirs.git({"reflog", "-1", "--format=%gs"})));
  // A merge commit's line holds its own id and two parents: 3 × 40 hex digits plus 2 spaces = 122
  // characters.
  EXPECT_EQ(trimmed(ours.git({"rev-list", "--parents", "-1", "HEAD"})).size(), 3 * 40 + 2);
  // MERGE_HEAD is gone once the merge is committed.
  EXPECT_FALSE(fs::exists(ours / ".git/MERGE_HEAD"));

  // A fast-forward is a merge too: post-merge hears of it.
  ours.git({"switch", "-q", "-c", "behind", "main~1"});
  // Cleared so that the log holds only the fast-forward's hooks.
  fs::remove(ours / ".git/hook-log");
  ASSERT_TRUE(merge_branch(root(ours), "main"));
  EXPECT_EQ(ours.read(".git/hook-log"), "post-merge 0\n");
}

// A refusing pre-merge-commit leaves the merge in progress with its result staged, as git
// leaves it, for a commit once it is mended.
TEST(MergeHooks, RefusingPreMergeCommitLeavesTheMergeToCommit) {
  GitRepo theirs;
  GitRepo ours;
  diverge_with_hooks(theirs, "echo 'no merges on Fridays'\nexit 1\n");
  diverge_with_hooks(ours, "echo 'no merges on Fridays'\nexit 1\n");
  const std::string before = ours.head_id();
  (void)test::run({"git", "-C", theirs.path().string(), "merge", "-q", "--no-edit", "feature"});
  auto merged = merge_branch(root(ours), "feature");
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().outermost(), "pre-merge-commit hook failed: no merges on Fridays");
  EXPECT_EQ(ours.head_id(), before);
  EXPECT_EQ(ours.read(".git/hook-log"), theirs.read(".git/hook-log"));
  // The two statuses match, so the merge result is staged just as git stages it.
  EXPECT_EQ(test::porcelain(ours), test::porcelain(theirs));
  // MERGE_HEAD stays, so the next commit concludes the merge.
  EXPECT_TRUE(fs::exists(ours / ".git/MERGE_HEAD"));

  // Committed later, it is a commit concluding a merge: the commit's hooks, both parents.
  fs::remove(ours / ".git/hook-log");
  // The later commit is an ordinary commit, so pre-commit and post-commit run and the message file
  // is COMMIT_EDITMSG with source "message".
  ASSERT_TRUE(commit_index(root(ours), "Merge feature\n"));
  EXPECT_EQ(ours.read(".git/hook-log"),
            "pre-commit\nprepare-commit-msg COMMIT_EDITMSG message\ncommit-msg COMMIT_EDITMSG\npost-commit\n");
  // The second parent is feature, so the concluding commit records the merge.
  EXPECT_EQ(trimmed(ours.git({"rev-parse", "HEAD^2"})), trimmed(ours.git({"rev-parse", "feature"})));
}

// ---- Amending ----

TEST(Amend, ReplacesHeadWithItsParentsAuthorTheIndexTreeAndTheMessage) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  const std::string base = repo.commit_all("base");
  repo.write("a.txt", "two\n");
  // Made with a different author through -c options, so the test can show that amending keeps the
  // author.
  repo.git({"-c", "user.name=Original Author", "-c", "user.email=author@example.com", "commit", "-qam", "tpyo"});
  const std::string amended = repo.head_id();
  repo.write("b.txt", "added later\n");
  repo.git({"add", "b.txt"});
  // commit-msg runs on an amend too, and its trailer must reach the stored message.
  hook(repo, "commit-msg", "printf 'Reviewed: yes\\n' >> \"$1\"\n");

  auto made = amend_commit(root(repo), "typo fixed\n\n");
  ASSERT_TRUE(made) << made.error().chain();
  EXPECT_NE(repo.head_id(), amended);
  // HEAD^@ lists every parent. Only base is listed, so the old commit was replaced rather than
  // built on.
  EXPECT_EQ(trimmed(repo.git({"rev-parse", "HEAD^@"})), base);
  // The new tree equals the index's tree, including b.txt, which was staged after the commit being
  // amended.
  EXPECT_EQ(repo.git({"rev-parse", "HEAD^{tree}"}), repo.git({"write-tree"}));
  // The message keeps its given blank line, so the hook's line lands after it.
  EXPECT_EQ(message_of(repo), "typo fixed\n\nReviewed: yes\n\n");
  EXPECT_EQ(trimmed(repo.git({"log", "-1", "--format=%an <%ae>"})), "Original Author <author@example.com>");
  // The reflog entry uses git's "commit (amend): " prefix followed by the subject.
  EXPECT_EQ(trimmed(repo.git({"reflog", "-1", "--format=%gs"})), "commit (amend): typo fixed");
  // A count of 2, base and the amended commit, shows that no extra commit was left in history.
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--count", "HEAD"})), "2");
}

TEST(Amend, RootCommitStaysARootAndNothingToAmendIsRefused) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  // No commit exists yet, so there is nothing to amend.
  auto nothing = amend_commit(root(repo), "first");
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().is_refusal());
  EXPECT_EQ(nothing.error().outermost(), "You have nothing to amend.");

  repo.commit_all("frist");
  ASSERT_TRUE(amend_commit(root(repo), "first"));
  // rev-list --parents prints only the commit's own id for a root commit, so equality means the
  // amend added no parent.
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--parents", "HEAD"})), repo.head_id());
  EXPECT_EQ(message_of(repo), "first\n");
}

TEST(Amend, PublishedWhenHeadIsOnTheUpstream) {
  GitRepo server(GitRepo::Kind::Bare);
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("base");
  // A branch without an upstream is never published.
  EXPECT_EQ(head_is_published(root(repo)), false);  // no upstream
  repo.git({"remote", "add", "origin", server.path().string()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  // After the push, the upstream points at HEAD.
  EXPECT_EQ(head_is_published(root(repo)), true);
  repo.write("a.txt", "two\n");
  repo.commit_all("local only");
  // A local commit on top means HEAD is no longer on the upstream.
  EXPECT_EQ(head_is_published(root(repo)), false);
}

}  // namespace
}  // namespace ordane::ops

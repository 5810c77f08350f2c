// Merges and conflicts, each checked against the git CLI doing the same on a twin repository:
// the same history, stopped in the same merge, copied file for file.
#include "ops/merge_ops.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ops/commit_ops.hpp"
#include "ops/index_ops.hpp"
#include "ops/stage_commit.hpp"
#include "ops/texts.hpp"
#include "repo/snapshot.hpp"
#include "support/matchers.hpp"
#include "support/oracle.hpp"

namespace ordane::ops {
namespace {

namespace fs = std::filesystem;
using test::cli_view;
using test::FailsWith;
using test::GitRepo;
using test::RefusedWith;
using test::root;
using test::Succeeds;
using test::trimmed;

// ---- Twin repositories in the middle of a merge ----------------------------------------------

enum class Kind { BothModified, AddedByBoth, DeletedByUs, DeletedByThem, Binary };

// One side's version of "f" (nothing: the side deletes it, or never had it).
struct Versions {
  // The content at the common ancestor, or nullptr when "f" is absent there. AddedByBoth's null
  // base makes the two sides add the file independently.
  const char* base;
  const char* ours;
  const char* theirs;
  // The conflict kind the snapshot must report for this setup. LeavesWhatGitLeaves checks it
  // before acting.
  repo::ConflictKind kind;
};

// Each kind maps to fixed contents per side. Binary leaves the switch and reuses BothModified's
// shape, with contents that begin with a NUL byte.
Versions versions(Kind kind) {
  switch (kind) {
    case Kind::BothModified: return {"base\n", "ours\n", "theirs\n", repo::ConflictKind::BothModified};
    case Kind::AddedByBoth: return {nullptr, "ours\n", "theirs\n", repo::ConflictKind::AddedByBoth};
    case Kind::DeletedByUs: return {"base\n", nullptr, "theirs\n", repo::ConflictKind::DeletedByUs};
    case Kind::DeletedByThem: return {"base\n", "ours\n", nullptr, repo::ConflictKind::DeletedByThem};
    case Kind::Binary: break;
  }
  // As C strings these literals are empty because they start with NUL. content() rebuilds the real
  // bytes, so "\0ours\n" becomes the 6 bytes NUL,'o','u','r','s','\n'.
  return {"\0base\n", "\0ours\n", "\0theirs\n", repo::ConflictKind::BothModified};
}

// For Binary, text + 1 skips the leading NUL and one NUL is prepended back. Every other kind takes
// the text as it is.
std::string content(const char* text, Kind kind) {
  // The binary versions start with a NUL, which a C string cannot hold.
  return kind == Kind::Binary ? std::string(1, '\0') + std::string(text + 1) : std::string(text);
}

// Writes `text` to "f", or deletes it for nullptr; then commits everything.
void set_f(const GitRepo& repo, const char* text, Kind kind, const char* message) {
  // A null text with no "f" on disk does nothing, as in AddedByBoth's base. The commit below still
  // happens either way.
  if (text != nullptr) {
    repo.write("f", content(text, kind));
  } else if (fs::exists(repo / "f")) {
    repo.git({"rm", "-q", "f"});
  }
  repo.git({"add", "-A"});
  // --allow-empty keeps each step a commit, so the three-commit history is the same even when a
  // side changes nothing.
  repo.git({"commit", "-q", "--allow-empty", "-m", message});
}

// main and "other" diverge on "f" as `kind` says; "clean.txt" merges cleanly from other; and
// "local.txt" carries a local change the merge does not touch. `git merge other` stops.
void stop_in_merge(const GitRepo& repo, Kind kind) {
  // Order matters. local.txt is committed in the base and changed only after the last commit, so
  // it is an uncommitted change beside the merge. clean.txt exists only on "other", so it merges
  // without conflict.
  const Versions v = versions(kind);
  repo.write("local.txt", "committed\n");
  set_f(repo, v.base, kind, "base");
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("clean.txt", "from other\n");
  set_f(repo, v.theirs, kind, "theirs");
  repo.git({"checkout", "-q", "main"});
  set_f(repo, v.ours, kind, "ours");
  repo.write("local.txt", "changed here\n");
  test::RunOptions in_repo;
  in_repo.cwd = repo.path();
  // test::run is used because the conflicting merge exits non-zero. An ASSERT here leaves only
  // this helper, and the test body carries on.
  ASSERT_NE(test::run({"git", "merge", "-q", "other"}, in_repo).exit_code, 0) << "the merge did not stop";
}

// A copy of `repo` as it stands, work tree, index and all.
void copy_into(const GitRepo& from, const GitRepo& to) {
  // Removes the destination's contents but keeps its folder, so to.path() stays valid for the
  // copy.
  for (const auto& entry : fs::directory_iterator(to.path())) fs::remove_all(entry.path());
  // copy_symlinks copies links as links rather than the files they point to.
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // The copies have new inodes and times: git learns they are the same files before it acts.
  test::RunOptions in_repo;
  // The exit code is ignored. Only the refreshed stat data in the index matters.
  in_repo.cwd = to.path();
  (void)test::run({"git", "update-index", "-q", "--refresh"}, in_repo);
}

// Everything the two twins must agree on: the index with its stages, the files, HEAD's tree and
// parents, and the files of the merge.
struct Picture {
  // "ls-files -s" lists every entry with its stage, and "-u" lists the unmerged ones again. Stages
  // 1 to 3 therefore weigh twice in the comparison.
  std::string index;
  std::string status;
  std::string f;
  std::string local;
  std::string tree;
  std::string parents;
  std::string merge_files;
  // The defaulted equality compares every field, and the operator<< below prints both sides when
  // EXPECT_EQ fails.
  friend bool operator==(const Picture&, const Picture&) = default;
};

std::ostream& operator<<(std::ostream& out, const Picture& p) {
  // f goes through PrintToString so a binary version's NUL byte prints escaped and visible.
  return out << "index:\n" << p.index << "status:\n" << p.status << "f: " << testing::PrintToString(p.f)
             << "\nlocal: " << p.local << "tree: " << p.tree << "\nparents: " << p.parents << "\nmerge files: "
             << p.merge_files;
}

Picture picture(const GitRepo& repo) {
  Picture p;
  p.index = repo.git({"ls-files", "-s"}) + repo.git({"ls-files", "-u"});
  p.status = repo.git({"status", "--porcelain=v2", "-uall"});
  // "(none)" tells an absent file apart from an empty one.
  p.f = fs::exists(repo / "f") ? repo.read("f") : "(none)";
  p.local = fs::exists(repo / "local.txt") ? repo.read("local.txt") : "(none)";
  p.tree = trimmed(repo.git({"rev-parse", "HEAD^{tree}"}));
  p.parents = trimmed(repo.git({"rev-list", "--parents", "-n", "1", "HEAD"}));
  // The new commit's own id differs (its time does); its parents must not.
  p.parents = p.parents.substr(p.parents.find(' ') + 1);
  // The names are added in a fixed order, each followed by a space. The field is empty when no
  // merge is under way.
  for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE"}) {
    if (fs::exists(repo / ".git" / name)) p.merge_files += std::string(name) + " ";
  }
  return p;
}

enum class Action { TakeOurs, TakeTheirs, MarkResolved, Abort, Commit };

struct Case {
  Kind kind;
  Action action;
};

// Both arrays are indexed by enum value, so they must follow the declaration order. {DeletedByUs,
// Abort} gives "DeletedByUs_Abort".
std::string name_of(const testing::TestParamInfo<Case>& info) {
  static const char* kinds[] = {"BothModified", "AddedByBoth", "DeletedByUs", "DeletedByThem", "Binary"};
  static const char* actions[] = {"TakeOurs", "TakeTheirs", "MarkResolved", "Abort", "Commit"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" + actions[static_cast<int>(info.param.action)];
}

// What the user does on the command line for each action.
void with_git(const GitRepo& repo, const Case& c) {
  const Versions v = versions(c.kind);
  // A side without a version means taking it deletes "f". Otherwise that side's stage is checked
  // out and staged.
  const auto side = [&](const char* text, const char* flag) {
    if (text == nullptr) {
      repo.git({"rm", "-q", "f"});
    } else {
      repo.git({"checkout", flag, "--", "f"});
      repo.git({"add", "f"});
    }
  };
  // Stages "f" as it stands, conflict markers included, like a user running git add. If the merge
  // left no file, the deletion is recorded instead.
  const auto resolved = [&] {
    if (fs::exists(repo / "f")) {
      repo.git({"add", "f"});
    } else {
      repo.git({"rm", "-q", "f"});
    }
  };
  switch (c.action) {
    case Action::TakeOurs: side(v.ours, "--ours"); return;
    case Action::TakeTheirs: side(v.theirs, "--theirs"); return;
    case Action::MarkResolved: resolved(); return;
    case Action::Abort: repo.git({"merge", "--abort"}); return;
    case Action::Commit:
      resolved();
      repo.git({"commit", "-q", "-m", "merged"});
      return;
  }
}

// MarkerCheck::Allow matches with_git, where git add accepts a file that still has markers.
Status with_ordane(const GitRepo& repo, const Case& c) {
  switch (c.action) {
    case Action::TakeOurs: return take_side(root(repo), "f", Side::Ours);
    case Action::TakeTheirs: return take_side(root(repo), "f", Side::Theirs);
    case Action::MarkResolved: return mark_resolved(root(repo), "f", MarkerCheck::Allow);
    case Action::Abort: return abort_merge(root(repo));
    case Action::Commit: break;
  }
  // Commit resolves first, as with_git does, then commits. The first failure is returned, so
  // Succeeds() shows its text.
  if (Status resolved = mark_resolved(root(repo), "f", MarkerCheck::Allow); !resolved) return resolved;
  auto committed = commit_index(root(repo), "merged");
  // A failed commit's error is wrapped into a Status rather than dropped.
  if (!committed) return fail(std::move(committed.error()));
  return {};
}

class ConflictTable : public testing::TestWithParam<Case> {};

TEST_P(ConflictTable, LeavesWhatGitLeaves) {
  const Case c = GetParam();
  GitRepo ours;
  GitRepo theirs;
  stop_in_merge(ours, c.kind);
  // The twin is copied after the merge has stopped, so both share commit ids and the tree and
  // parents in picture() can match exactly.
  copy_into(ours, theirs);

  // The snapshot names the conflict as git does.
  auto loaded = repo::load_snapshot(root(ours));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->snapshot.conflicted.size(), 1u);
  EXPECT_EQ(loaded->snapshot.conflicted[0].conflict, versions(c.kind).kind);
  // The oracle's wording for the single conflicted file must match conflict_kind_text for the kind
  // the snapshot found.
  EXPECT_EQ(test::oracle::status(ours).conflicted.at(0).second,
            repo::conflict_kind_text(loaded->snapshot.conflicted[0].conflict));

  // ordane acts on ours and the git CLI on the twin. The assertion keeps a failed operation from
  // being masked by a picture comparison.
  ASSERT_THAT(with_ordane(ours, c), Succeeds());
  with_git(theirs, c);
  EXPECT_EQ(picture(ours), picture(theirs));
}

std::vector<Case> every_case() {
  std::vector<Case> cases;
  // 5 kinds by 5 actions give 25 cases, each named by name_of.
  for (const Kind kind : {Kind::BothModified, Kind::AddedByBoth, Kind::DeletedByUs, Kind::DeletedByThem, Kind::Binary}) {
    for (const Action action : {Action::TakeOurs, Action::TakeTheirs, Action::MarkResolved, Action::Abort, Action::Commit}) {
      cases.push_back({kind, action});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(KindsByActions, ConflictTable, testing::ValuesIn(every_case()), name_of);

// ---- Guards ---------------------------------------------------------------------------------

TEST(MergeGuards, NothingIsCommittedOrStagedPastAConflict) {
  GitRepo repo;
  stop_in_merge(repo, Kind::BothModified);
  // Taken before the refusals so the test can show that none of them changed anything.
  const Picture before = picture(repo);
  // Committing, staging everything and committing, marking a file that still has markers.
  auto committed = commit_index(root(repo), "merge");
  EXPECT_THAT(committed, RefusedWith(texts::kResolveConflictsFirst));
  auto headless = stage_and_commit(root(repo), "merge");
  ASSERT_FALSE(headless);
  // stage_and_commit's outermost error wraps the same resolve-first text in its own prefix.
  EXPECT_EQ(headless.error().outermost(), "could not create commit: Resolve all conflicts first");
  Status marked = mark_resolved(root(repo), "f", MarkerCheck::Refuse);
  EXPECT_THAT(marked, RefusedWith("f still has conflict markers"));
  EXPECT_TRUE(refused_for_markers(marked.error()));
  // clean.txt merged cleanly, so it has no conflict stages to take a side of.
  EXPECT_THAT(take_side(root(repo), "clean.txt", Side::Ours), RefusedWith("clean.txt is not in conflict"));
  EXPECT_EQ(picture(repo), before);

  // Once the markers are gone the check lets it through.
  repo.write("f", "settled\n");
  EXPECT_THAT(mark_resolved(root(repo), "f", MarkerCheck::Refuse), Succeeds());
  // ":f" reads the stage-0 blob, proving the settled text replaced the conflict stages.
  EXPECT_EQ(repo.git({"show", ":f"}), "settled\n");
}

TEST(MergeGuards, UnstageAllKeepsTheMergeAndItsConflicts) {
  GitRepo ours;
  GitRepo theirs;
  stop_in_merge(ours, Kind::BothModified);
  copy_into(ours, theirs);
  // The merge staged only clean.txt beyond the conflict, so resetting that one path is git's
  // equivalent. MERGE_HEAD and the unmerged stages must survive.
  ASSERT_THAT(unstage_all(root(ours)), Succeeds());
  // git's own way of unstaging the merged files without ending the merge.
  theirs.git({"reset", "-q", "--", "clean.txt"});
  EXPECT_EQ(picture(ours), picture(theirs));
  EXPECT_NE(picture(ours).merge_files.find("MERGE_HEAD"), std::string::npos);
  EXPECT_FALSE(trimmed(ours.git({"ls-files", "-u"})).empty());
}

TEST(MergeGuards, AbortRefusesToLoseAResultChangedAgain) {
  GitRepo repo;
  stop_in_merge(repo, Kind::BothModified);
  // clean.txt now differs from what the merge staged, so an abort would lose this edit and must
  // refuse.
  repo.write("clean.txt", "edited after the merge\n");
  const Picture before = picture(repo);
  EXPECT_THAT(abort_merge(root(repo)), RefusedWith("Entry 'clean.txt' not uptodate. Cannot merge."));
  EXPECT_EQ(picture(repo), before);
  // A repository with no merge at all gives the second refusal.
  GitRepo plain;
  plain.write("a", "a\n");
  plain.commit_all("a");
  EXPECT_THAT(abort_merge(root(plain)), RefusedWith(texts::kNoMergeToAbort));
}

// ---- Merging a branch -------------------------------------------------------------------------

// main with "a", and "topic" one commit ahead; with `diverge`, main one commit ahead too.
void two_branches(const GitRepo& repo, bool diverge) {
  repo.write("a", "a\n");
  repo.commit_all("a");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("b", "b\n");
  repo.commit_all("b");
  repo.git({"checkout", "-q", "main"});
  // Without diverge, main is an ancestor of topic and the merge fast-forwards. With it, a merge
  // commit is needed.
  if (diverge) {
    repo.write("c", "c\n");
    repo.commit_all("c");
  }
}

TEST(MergeBranch, FastForwardsOrMakesGitsMergeCommit) {
  for (const bool diverge : {false, true}) {
    SCOPED_TRACE(diverge ? "diverged" : "behind");
    GitRepo ours;
    GitRepo theirs;
    two_branches(ours, diverge);
    copy_into(ours, theirs);
    ASSERT_THAT(merge_branch(root(ours), "topic"), Succeeds());
    // --no-edit makes git use its default message, which the log comparison below expects ordane
    // to reproduce.
    theirs.git({"merge", "-q", "--no-edit", "topic"});
    EXPECT_EQ(picture(ours), picture(theirs));
    EXPECT_EQ(ours.git({"log", "-1", "--format=%B"}), theirs.git({"log", "-1", "--format=%B"}));
    // Behind: a and b give 2 commits. Diverged: a, c, b and the merge commit give 4.
    EXPECT_EQ(trimmed(ours.git({"rev-list", "--count", "HEAD"})), diverge ? "4" : "2");
  }
}

TEST(MergeBranch, StopsAtConflictsAsGitDoesAndRefusesWhatGitRefuses) {
  GitRepo ours;
  GitRepo theirs;
  ours.write("f", "base\n");
  ours.commit_all("base");
  ours.git({"checkout", "-q", "-b", "topic"});
  ours.write("f", "topic\n");
  ours.commit_all("topic");
  ours.git({"checkout", "-q", "main"});
  ours.write("f", "main\n");
  ours.commit_all("main");
  copy_into(ours, theirs);

  // Refusals come before the real merge: an unknown name, the current branch itself, and a staged
  // file the merge would overwrite.
  EXPECT_THAT(merge_branch(root(ours), "nothing-here"), RefusedWith("merge: nothing-here - not something we can merge"));
  EXPECT_THAT(merge_branch(root(ours), "main"), RefusedWith(texts::kAlreadyUpToDate));
  ours.write("unrelated", "x\n");
  ours.git({"add", "unrelated"});
  EXPECT_THAT(merge_branch(root(ours), "topic"),
              RefusedWith("Your local changes to the following files would be overwritten by merge: unrelated"));
  // Removes the staged file from index and disk so the next merge reaches the conflict on "f".
  ours.git({"rm", "-q", "--cached", "unrelated"});
  fs::remove(ours / "unrelated");

  // FailsWith rather than RefusedWith: the merge ran and stopped in conflict, as git does on the
  // twin.
  EXPECT_THAT(merge_branch(root(ours), "topic"), FailsWith(texts::kMergeConflicts));
  test::RunOptions in_repo;
  in_repo.cwd = theirs.path();
  EXPECT_NE(test::run({"git", "merge", "-q", "topic"}, in_repo).exit_code, 0);
  EXPECT_EQ(picture(ours), picture(theirs));
  EXPECT_EQ(ours.read(".git/MERGE_MSG"), "Merge branch 'topic'\n");
  // MERGE_HEAD is now present, so a second merge is refused as an unfinished operation.
  EXPECT_THAT(merge_branch(root(ours), "topic"), RefusedWith(texts::kUnfinishedOperation));
}

TEST(MergeBranch, FinishingACherryPickKeepsItsAuthorAndEndsIt) {
  GitRepo repo;
  repo.write("f", "base\n");
  repo.commit_all("base");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("f", "topic\n");
  repo.git({"add", "f"});
  // The -c options set the author for this one commit only, so a kept author is distinguishable
  // from the repository's default.
  repo.git({"-c", "user.name=Picked Author", "-c", "user.email=picked@example.com", "commit", "-q", "-m", "pick me"});
  repo.git({"checkout", "-q", "main"});
  repo.write("f", "main\n");
  repo.commit_all("main");
  test::RunOptions in_repo;
  in_repo.cwd = repo.path();
  // The pick conflicts because main also changed "f" since base.
  ASSERT_NE(test::run({"git", "cherry-pick", "topic"}, in_repo).exit_code, 0);
  auto loaded = repo::load_snapshot(root(repo));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->snapshot.state.operation, repo::OperationInProgress::CherryPick);

  ASSERT_THAT(take_side(root(repo), "f", Side::Theirs), Succeeds());
  ASSERT_TRUE(commit_index(root(repo), "pick me"));
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae> %P"}).substr(0, 34), "Picked Author <picked@example.com>");
  // 81 characters are two 40-character hex ids and a space: HEAD and its single parent.
  EXPECT_EQ(trimmed(repo.git({"rev-list", "--parents", "-n", "1", "HEAD"})).size(), 81u);  // one parent
  EXPECT_FALSE(fs::exists(repo / ".git" / "CHERRY_PICK_HEAD"));
  EXPECT_FALSE(fs::exists(repo / ".git" / "MERGE_MSG"));
}

// ---- Stashes ----------------------------------------------------------------------------------

TEST(PopStash, KeepsTheStashWhenItConflictsAndDropsItWhenClean) {
  GitRepo repo;
  repo.write("f", "base\n");
  repo.commit_all("base");
  repo.write("f", "stashed\n");
  repo.git({"stash", "-q"});
  const std::string id = trimmed(repo.git({"rev-parse", "stash@{0}"}));
  repo.write("f", "committed since\n");
  repo.commit_all("since");

  // "f" was committed with another change after the stash, so applying it conflicts.
  EXPECT_THAT(pop_stash(root(repo), id), FailsWith("Stash applied with conflicts in f"));
  // A conflicted pop leaves the stash entry where it was.
  EXPECT_EQ(trimmed(repo.git({"rev-parse", "stash@{0}"})), id);
  EXPECT_FALSE(trimmed(repo.git({"ls-files", "-u"})).empty());

  repo.git({"reset", "-q", "--hard"});
  // Back at the base commit, where "f" is "base\n", the stash applies cleanly.
  repo.git({"checkout", "-q", "HEAD~1"});
  ASSERT_THAT(pop_stash(root(repo), id), Succeeds());
  EXPECT_EQ(repo.read("f"), "stashed\n");
  EXPECT_EQ(repo.git({"stash", "list"}), "");
}

TEST(DropStash, DropsTheEntryItNamesWhereverItNowStands) {
  GitRepo repo;
  repo.write("f", "base\n");
  repo.commit_all("base");
  repo.write("f", "one\n");
  repo.git({"stash", "-q"});
  const std::string first = trimmed(repo.git({"rev-parse", "stash@{0}"}));
  repo.write("f", "two\n");
  repo.git({"stash", "-q"});
  // After the second stash, "first" sits at stash@{1}. Dropping by id must find it there and not
  // drop stash@{0}.
  ASSERT_THAT(drop_stash(root(repo), first), Succeeds());
  // One reflog entry left means exactly one stash remains.
  EXPECT_EQ(trimmed(repo.git({"rev-list", "-g", "--count", "refs/stash"})), "1");
  EXPECT_NE(trimmed(repo.git({"rev-parse", "stash@{0}"})), first);
  // The id is no longer in the stash list, so the drop is refused with stash_gone's text.
  EXPECT_THAT(drop_stash(root(repo), first), RefusedWith(texts::stash_gone(first)));
}

}  // namespace
}  // namespace ordane::ops

// The window model's handlers on real repositories (the git CLI as oracle), on the
// demonstration repository and on the start page.
#include "model/app_model.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "model/changed_repository.hpp"
#include "model/texts.hpp"
#include "remote/operations.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"
#include "support/matchers.hpp"
#include "ops/texts.hpp"

namespace ordane::model {
namespace {

namespace fs = std::filesystem;
using repo::ChangeArea;
using test::FailsWith;
using test::GitRepo;
using test::RefusedWith;
using test::Succeeds;
using namespace command;

// The refusal text every handler must give while a remote operation runs; the busy test below
// compares each command's refusal with it.
constexpr std::string_view kBusy = "Wait for the current remote operation to finish.";

class Catalogue : public ::testing::Environment {
 public:
  // Forces the C locale for this process and the git processes it starts, then installs the
  // message catalogue, so the texts compared below are the default-locale strings whatever the
  // machine's settings are.
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale,
                                                           app::message_bundles()));
  }
};
// Registering the environment at static initialisation makes the catalogue install before any test
// runs; googletest takes ownership of the object, and the pointer is kept only so the call has
// somewhere to go.
const auto* const catalogue = ::testing::AddGlobalTestEnvironment(new Catalogue);

// A fingerprint of the repository as git reports it: branch and file status (every untracked file
// listed), the work-tree diff, the index diff, the stash list and the branch list. Equal strings
// before and after a refused command show that the refusal left the repository as it was.
std::string cli_view(const GitRepo& repo) {
  return repo.git({"status", "--porcelain=v2", "--untracked-files=all", "--branch"}) +
         repo.git({"diff"}) + repo.git({"diff", "--cached"}) +
         repo.git({"stash", "list"}) + repo.git({"branch", "--list"});
}

// The command of the row button of entry `index` in `area`'s list, as the window makes it.
Command toggle_of(const AppModel& model, ChangeArea area, std::size_t index) {
  // Past the end of the list there is no entry; the placeholder path matches no listed file, so
  // the model refuses the command as it would a stale row.
  const repo::ChangeEntry* entry = model.entry_at(area, index);
  if (entry == nullptr) return StageFile{"(no entry)"};
  // Only staged rows unstage; rows of every other area carry a stage command, so the model alone
  // decides whether that is allowed.
  if (entry->area == ChangeArea::Staged) return UnstageFile{entry->path};
  return StageFile{entry->path};
}

// The id of hunk `n` of the selected entry's diff as the window shows it; past its last hunk,
// an id no hunk has.
repo::HunkId shown_hunk(const AppModel& model, std::size_t n) {
  const repo::ChangeEntry* entry = model.selected_entry();
  // With nothing selected, or no diff for the entry, the fallback id below is used so the model
  // sees a hunk it does not show.
  const repo::FileDiff* diff = entry != nullptr ? model.diff_of(*entry) : nullptr;
  if (diff == nullptr || n >= diff->hunks.size()) return {"@@ -0,0 +0,0 @@ none", 0};
  return repo::hunk_id(*diff, n);
}

// The command of the selected entry's hunk button: staging, or unstaging a staged entry's hunk.
Command move_hunk(const AppModel& model, std::size_t n) {
  const repo::ChangeEntry* entry = model.selected_entry();
  // With nothing selected the command still names a path, one no list holds, so the model has
  // something to refuse.
  const std::string path = entry != nullptr ? entry->path : "(none)";
  if (entry != nullptr && entry->area == ChangeArea::Staged) return UnstageHunk{path, shown_hunk(model, n)};
  return StageHunk{path, shown_hunk(model, n)};
}

// Always a discard, whatever area the selected entry is in: whether a staged entry's hunk may be
// dropped is left to the model, which refuses it in the hunk test.
Command discard_hunk(const AppModel& model, std::size_t n) {
  const repo::ChangeEntry* entry = model.selected_entry();
  return DiscardHunk{entry != nullptr ? entry->path : "(none)", shown_hunk(model, n)};
}

// Keeps only the paths, in list order, so an expectation checks both which files a list holds and
// how they sort.
std::vector<std::string> paths(const std::vector<repo::ChangeEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.path);
  return result;
}

// A repository with a staged, an unstaged and an untracked change, opened in a model.
struct OpenRepo {
  // Declared before the model, so the repository exists on disk before the model is built and
  // outlives it.
  GitRepo repo;
  AppModel model;

  OpenRepo() {
    make_changed_repository(repo);
    open();
  }
  // Loads a fresh snapshot from disk and shows it. Tests call this again after changing the
  // repository with git directly (stashes, remotes, commits) so the model starts from that state.
  // The ASSERT returns only from this helper, but it still fails the test.
  void open() {
    auto loaded = repo::load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    model.show_repository(repo.path().string(), std::move(*loaded));
  }
};

// ---- Index commands on a real repository ----------------------------------------------------

TEST(ModelOnRepository, TogglingMovesEntriesAndReloads) {
  OpenRepo open;
  AppModel& model = open.model;
  // Starting on the untracked row shows that the selection is moved by the reload, not kept where
  // it was.
  model.selected_change = ChangeSelection{ChangeArea::Untracked, 0};

  // Unstaged row 0 is f.txt, the only unstaged entry; once staged it sorts ahead of s.txt in the
  // staged list.
  EXPECT_THAT(model.apply(toggle_of(model, ChangeArea::Unstaged, 0)), Succeeds());  // stage f.txt
  EXPECT_EQ(paths(model.snapshot().staged), (std::vector<std::string>{"f.txt", "s.txt"}));
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Staged, 0}));

  // Staged row 1 is s.txt. Porcelain then shows f.txt staged (first column), s.txt changed only in
  // the work tree (second column) and u.txt untracked.
  EXPECT_THAT(model.apply(toggle_of(model, ChangeArea::Staged, 1)), Succeeds());  // unstage s.txt
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  f.txt\n M s.txt\n?? u.txt\n");

  // Staging everything also adds the untracked file, which shows as A.
  EXPECT_THAT(model.apply(StageAll{}), Succeeds());
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  f.txt\nM  s.txt\nA  u.txt\n");
  EXPECT_THAT(model.apply(UnstageAll{}), Succeeds());
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), " M f.txt\n M s.txt\n?? u.txt\n");
  // With nothing staged left, the selection falls to the first unstaged row.
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
}

TEST(ModelOnRepository, HunkCommandsActOnTheHunkShown) {
  OpenRepo open;
  AppModel& model = open.model;
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};  // f.txt, two hunks
  EXPECT_THAT(model.apply(move_hunk(model, 1)), Succeeds());
  // With -U0 each hunk holds only its changed lines, so the line-25 change is found in the index
  // diff and the line-2 change is still in the work-tree diff.
  EXPECT_NE(open.repo.git({"diff", "--cached", "-U0", "f.txt"}).find("+line 25 changed"),
            std::string::npos);
  EXPECT_NE(open.repo.git({"diff", "-U0", "f.txt"}).find("+line 2 changed"), std::string::npos);

  // The reload selected the first staged entry (f.txt): its hunk goes back.
  ASSERT_EQ(model.selected_entry()->path, "f.txt");
  // The selected entry is staged now, so move_hunk builds an unstage of hunk 0 of its staged diff,
  // the only hunk there. Unstaging it leaves f.txt with no staged change.
  EXPECT_THAT(model.apply(move_hunk(model, 0)), Succeeds());
  EXPECT_EQ(open.repo.git({"diff", "--cached", "f.txt"}), "");

  // A staged file's hunks cannot be discarded; an unstaged one's can.
  model.selected_change = ChangeSelection{ChangeArea::Staged, 0};
  // At this point the staged list holds only s.txt, whose change lives in the index alone, so a
  // hunk discard on it has no work-tree change to drop.
  const std::string before = cli_view(open.repo);
  EXPECT_THAT(model.apply(discard_hunk(model, 0)), RefusedWith(texts::kNoWorktreeChanges));
  EXPECT_EQ(cli_view(open.repo), before);
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  ASSERT_EQ(model.selected_entry()->path, "f.txt");
  // Hunk 0 of the work-tree diff is the line-2 change; only it is dropped, and the line-25 change
  // stays.
  EXPECT_THAT(model.apply(discard_hunk(model, 0)), Succeeds());
  EXPECT_EQ(open.repo.read("f.txt").find("line 2 changed"), std::string::npos);
  EXPECT_NE(open.repo.read("f.txt").find("line 25 changed"), std::string::npos);
}

// A conflicted file is settled by its own commands, never staged, discarded or committed past.
TEST(ModelOnRepository, ConflictsAreSettledByTheirOwnCommandsOnly) {
  GitRepo repo;
  test::merge_with_conflict(repo, "a.txt", {{"clean.txt", "merged cleanly\n"}});

  AppModel model;
  // The fixture leaves a.txt conflicted and clean.txt merged cleanly; opening selects the
  // conflicted row first.
  ASSERT_TRUE(model.open_repository(repo.path().string()));
  ASSERT_EQ(model.snapshot().conflicted.size(), 1u);
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Conflicted, 0}));
  // Each refusal below must leave the repository exactly as the merge left it.
  const std::string before = cli_view(repo);
  EXPECT_THAT(model.apply(StageFile{"a.txt"}), RefusedWith(texts::kNotUnstaged));
  EXPECT_THAT(model.apply(DiscardFile{"a.txt"}), RefusedWith(texts::kNoWorktreeChanges));
  EXPECT_THAT(model.apply(Commit{"merge"}), RefusedWith(texts::kResolveConflictsFirst));
  EXPECT_THAT(model.apply(TakeOurs{"clean.txt"}), RefusedWith(texts::kNotConflicted));
  // Marking resolved reads the file and refuses while conflict markers remain; the forced variant
  // below skips that check.
  EXPECT_THAT(model.apply(MarkResolved{"a.txt"}), RefusedWith("a.txt still has conflict markers"));
  EXPECT_EQ(cli_view(repo), before);

  EXPECT_THAT(model.apply(ForceMarkResolved{"a.txt"}), Succeeds());
  EXPECT_TRUE(model.snapshot().conflicted.empty());
  EXPECT_THAT(model.apply(Commit{"Merge branch 'other'"}), Succeeds());
  // rev-list --parents prints the commit id and then its parents' ids. With 40-character ids,
  // three ids, two spaces and the newline make 123 characters, so the merge commit has two
  // parents.
  EXPECT_EQ(repo.git({"rev-list", "--parents", "-n", "1", "HEAD"}).size(), 123u);  // two parents
  EXPECT_FALSE(model.snapshot().state.in_progress());
}

TEST(ModelOnRepository, MergeThatStopsShowsItsConflictsAndAbortEndsIt) {
  GitRepo repo;
  repo.write("f", "base\n");
  repo.commit_all("base");
  // Both branches rewrite the one line of f from the same base, so merging topic into main must
  // stop on a conflict.
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("f", "topic\n");
  repo.commit_all("topic");
  repo.git({"checkout", "-q", "main"});
  repo.write("f", "main\n");
  repo.commit_all("main");
  // Kept so the abort can be shown to leave HEAD where it was.
  const std::string head = repo.head_id();

  AppModel model;
  ASSERT_TRUE(model.open_repository(repo.path().string()));
  // An abort with no merge running is a refusal, and it is checked before the merge is started.
  EXPECT_THAT(model.apply(AbortMerge{}), RefusedWith(texts::kNoMergeInProgress));
  // Not a refusal: the merge happened as far as git's goes, and what it left is shown.
  EXPECT_THAT(model.apply(MergeBranch{"topic"}), FailsWith(ops::texts::kMergeConflicts));
  ASSERT_EQ(model.snapshot().conflicted.size(), 1u);
  EXPECT_EQ(model.snapshot().state.operation, repo::OperationInProgress::Merge);
  // The snapshot names the branch being merged in.
  EXPECT_EQ(model.snapshot().state.other, "topic");
  EXPECT_THAT(model.apply(AbortMerge{}), Succeeds());
  EXPECT_TRUE(model.snapshot().conflicted.empty());
  EXPECT_FALSE(model.snapshot().state.in_progress());
  EXPECT_EQ(repo.head_id(), head);
  // The abort restores the work tree and index too, not just HEAD.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(ModelOnRepository, HunkThatIsNoLongerShownIsRefusedAndChangesNothing) {
  OpenRepo open;
  AppModel& model = open.model;
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  const repo::RepositorySnapshot snapshot = model.snapshot();
  const std::string before = cli_view(open.repo);
  // f.txt has two hunks, so index 9 gets the id no hunk has; the model refuses it as changed and
  // keeps its snapshot, its selection and the repository as they were.
  EXPECT_THAT(model.apply(move_hunk(model, 9)), RefusedWith(texts::kFileChanged));
  EXPECT_EQ(model.snapshot(), snapshot);
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(cli_view(open.repo), before);
}

TEST(ModelOnRepository, SubjectsThatAreNotListedAreRefused) {
  OpenRepo open;
  AppModel& model = open.model;
  const std::string before = cli_view(open.repo);
  struct Case {
    Command command;
    std::string_view text;
  };
  // Each case names a subject missing from the list the command works on: a file in another area,
  // a path that does not exist, an unknown area name, a commit id outside the history, or a stash
  // that does not match.
  const std::vector<Case> cases = {
      {StageFile{"s.txt"}, texts::kNotUnstaged},          // staged only
      {StageFile{"gone.txt"}, texts::kNotUnstaged},
      {UnstageFile{"u.txt"}, texts::kNotStaged},
      {DiscardFile{"s.txt"}, texts::kNoWorktreeChanges},
      {DiscardFile{"gone.txt"}, texts::kNoWorktreeChanges},
      {StageHunk{"gone.txt", {}}, texts::kNotUnstaged},
      {DiscardHunk{"u.txt", {}}, texts::kNoWorktreeChanges},  // untracked: no hunks to drop
      {OpenChange{"unstaged", "s.txt"}, texts::kChangeGone},
      {OpenChange{"elsewhere", "f.txt"}, texts::kUnknownArea},
      {OpenCommit{std::string(40, 'f')}, texts::kCommitOutsideHistory},
      {ApplyStash{3, ""}, "stash@{3} does not exist"},
      {ApplyStash{0, std::string(40, 'a')}, texts::kStashChanged},
  };
  for (const Case& c : cases) {
    // index() is streamed into the failure message so a failing expectation tells which case
    // broke.
    EXPECT_THAT(model.apply(c.command), RefusedWith(std::string(c.text))) << c.command.index();
    EXPECT_EQ(cli_view(open.repo), before) << c.command.index();
  }
}

TEST(ModelOnRepository, DiscardFileClearsPendingDiscardAndDropsTheFile) {
  OpenRepo open;
  AppModel& model = open.model;
  // The discard is armed as the confirmation step leaves it; carrying out the same discard must
  // disarm it.
  model.pending_discard = DiscardFile{"u.txt"};
  EXPECT_THAT(model.apply(DiscardFile{"u.txt"}), Succeeds());
  EXPECT_EQ(model.pending_discard, std::optional<Command>());
  // An untracked file is discarded by deleting it from disk.
  EXPECT_FALSE(fs::exists(open.repo / "u.txt"));
  EXPECT_TRUE(model.snapshot().untracked.empty());
}

// A discard names the file as it was shown: when the file reads otherwise now, it is refused.
TEST(ModelOnRepository, DiscardOfAFileThatChangedSinceItWasShownIsRefused) {
  OpenRepo open;
  AppModel& model = open.model;
  const repo::ChangeEntry* entry = model.entry_at(ChangeArea::Unstaged, 0);
  ASSERT_NE(entry, nullptr);
  // The digest of f.txt's diff as the window showed it; a discard carries this digest to say which
  // content it means.
  const std::uint64_t shown = repo::diff_digest(*model.diff_of(*entry));
  open.repo.write("f.txt", "rewritten outside\n");
  // After the reload the model shows the new content, but the command still carries the digest of
  // the old diff, so the digests differ and the discard is refused.
  model.reload();
  EXPECT_THAT(model.apply(DiscardFile{"f.txt", shown}), RefusedWith(texts::kFileChanged));
  EXPECT_EQ(open.repo.read("f.txt"), "rewritten outside\n");
}

// ---- The busy rule --------------------------------------------------------------------------
// An HTTP remote that never answers: the kernel completes the connection on the listening
// socket, nobody accepts it, and a fetch waits until the listener closes (which resets the
// queued connection and makes the fetch fail at once).
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // Port 0 lets the kernel choose a free loopback port; getsockname reads the chosen port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failing step records a non-fatal failure and leaves port_ at 0; the test that uses the
    // server then fails on its own expectations.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  // Copies are deleted so exactly one object owns the descriptor and closes it.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() { close(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/r.git"; }
  // Setting fd_ to -1 makes a second call, such as the destructor after an explicit close, do
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  int port_ = 0;
};

TEST(ModelOnRepository, EveryHandlerRefusesWhileRemoteOperationRuns) {
  OpenRepo open;
  AppModel& model = open.model;
  SilentServer server;
  // The fetch goes to the silent server, so it hangs until the listener closes.
  open.repo.git({"remote", "add", "origin", server.url()});
  // --keep-index stashes f.txt's work-tree change but leaves the index alone, so s.txt stays
  // staged and the stash list is not empty for ApplyStash.
  open.repo.git({"stash", "push", "-q", "--keep-index"});
  // Reopening lets the model see the new remote and the stash.
  open.open();
  model.selected_change = ChangeSelection{ChangeArea::Staged, 0};
  // Armed before the fetch starts, so the test can show the busy refusal comes ahead of the
  // discard clearing its confirmation.
  const Command armed = DiscardHunk{"f.txt", shown_hunk(model, 0)};
  model.pending_discard = armed;
  const std::string before = cli_view(open.repo);
  // Both optional arguments are left empty; the fetch then targets origin, as the error text
  // checked below shows.
  ASSERT_TRUE(model.start_remote(remote::RemoteKind::Fetch, std::nullopt, std::nullopt));

  // One command of each kind that writes to the repository, including another fetch; each must be
  // refused with the busy text and leave the CLI view as it was.
  const std::vector<Command> commands = {
      toggle_of(model, ChangeArea::Staged, 0), move_hunk(model, 0), armed, DiscardFile{"u.txt"}, StageAll{},
      UnstageAll{}, Commit{"message"}, CreateBranch{"topic"}, CheckoutBranch{"main"}, ApplyStash{0, ""},
      SaveStash{""}, DeleteBranch{"main"}, Fetch{""},
  };
  for (const Command& command : commands) {
    EXPECT_THAT(model.apply(command), RefusedWith(std::string(kBusy))) << command.index();
    EXPECT_EQ(cli_view(open.repo), before) << command.index();
  }
  // The busy check comes before the discard clears the confirmation.
  EXPECT_EQ(model.pending_discard, armed);
  // Moving around stays possible.
  EXPECT_THAT(model.apply(ShowHistory{}), Succeeds());

  // Once the fetch has failed and its result is picked up, commands work again.
  server.close();
  // The deadline keeps the test from hanging forever if the job never ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::optional<remote::RemoteOutcome> ended;
  // Polls every 20 ms and keeps the last outcome picked up; the loop ends when the job is gone or
  // the deadline passes.
  while (model.remote_job_present() && std::chrono::steady_clock::now() < deadline) {
    if (auto outcome = model.poll_remote()) ended = outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(model.remote_job_present());
  ASSERT_TRUE(ended.has_value());
  // The outcome is an error, since the listener closed under the fetch.
  ASSERT_FALSE(*ended);
  // chain joins the error and the errors under it with ": "; the outermost names the git command.
  EXPECT_TRUE(ended->error().chain(": ").starts_with("git fetch origin")) << ended->error().chain(": ");
  EXPECT_THAT(model.apply(StageAll{}), Succeeds());
  // The stash took f.txt's change, so staging everything adds only s.txt and u.txt.
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  s.txt\nA  u.txt\n");
}

// ---- Commit, branch and reference commands --------------------------------------------------

TEST(ModelOnRepository, CommitShowsTheNewCommit) {
  OpenRepo open;
  AppModel& model = open.model;
  // A message of spaces only counts as empty; the commit count of 1 shows nothing was written.
  EXPECT_THAT(model.apply(Commit{"   "}), RefusedWith(texts::kEmptyCommitMessage));
  EXPECT_EQ(open.repo.git({"rev-list", "--count", "HEAD"}), "1\n");

  // Non-default focus, selection and scroll values, set so the successful commit can be seen to
  // reset every one of them.
  model.focus = Focus::CommitMessage;
  model.selected_commit = 0;
  model.history_scroll = 40;
  model.details_scroll = 12;
  EXPECT_THAT(model.apply(Commit{"Staged work\n\nWith a body.\n"}), Succeeds());
  // %B prints the message followed by a newline, which accounts for the extra one.
  EXPECT_EQ(open.repo.git({"log", "-1", "--format=%B"}), "Staged work\n\nWith a body.\n\n");
  EXPECT_EQ(model.focus, Focus::None);
  EXPECT_EQ(model.screen, Screen::History);
  EXPECT_EQ(model.selected_commit, 0u);
  EXPECT_EQ(model.history_scroll, 0);
  EXPECT_EQ(model.details_scroll, 0);
  ASSERT_EQ(model.snapshot().commits.size(), 2u);
  EXPECT_EQ(model.snapshot().commits[0].summary, "Staged work");
  // With the two commits here, the graph has one lane entry per commit.
  EXPECT_EQ(model.graph().lanes.size(), 2u);

  // Nothing staged now: refused, and nothing moves.
  model.screen = Screen::Changes;
  // Everything staged went into the commit, so a second commit has nothing to record and leaves
  // the screen as it was.
  EXPECT_THAT(model.apply(Commit{"again"}), RefusedWith(texts::kNothingStaged));
  EXPECT_EQ(open.repo.git({"rev-list", "--count", "HEAD"}), "2\n");
  EXPECT_EQ(model.screen, Screen::Changes);
}

TEST(ModelOnRepository, FailedCommitKeepsFocusAndScreen) {
  OpenRepo open;
  AppModel& model = open.model;
  // Removing the identity makes git fail the commit: the result is a failure, not a refusal, and
  // it leaves focus and screen unchanged.
  open.repo.git({"config", "--unset", "user.name"});
  open.repo.git({"config", "--unset", "user.email"});
  model.focus = Focus::CommitMessage;
  EXPECT_THAT(model.apply(Commit{"no one"}), FailsWith("no committer identity \u2014 set user.name and user.email"));
  EXPECT_EQ(model.focus, Focus::CommitMessage);
  EXPECT_EQ(model.screen, Screen::Changes);
}

// Amending a commit the upstream already has is turned down until the user agrees; then the
// last commit is replaced and shown.
TEST(ModelOnRepository, AmendOfAPublishedCommitWaitsForAgreement) {
  OpenRepo open;
  AppModel& model = open.model;
  const test::GitRepo server(test::GitRepo::Kind::Bare);
  open.repo.git({"remote", "add", "origin", server.path().string()});
  // -u sets main's upstream, so HEAD is now a commit the upstream already has.
  open.repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string published = open.repo.head_id();

  const Status first = model.apply(Amend{"Reworded"});
  ASSERT_FALSE(first);
  // refused_as_published tells this refusal apart from others, so the caller knows to ask for
  // agreement.
  EXPECT_TRUE(refused_as_published(first.error()));
  EXPECT_EQ(open.repo.head_id(), published);

  // The second field gives the agreement; the amend then rewrites HEAD in place, which the count
  // of 1 below confirms.
  EXPECT_THAT(model.apply(Amend{"Reworded", true}), Succeeds());
  EXPECT_NE(open.repo.head_id(), published);
  EXPECT_EQ(open.repo.git({"log", "-1", "--format=%B"}), "Reworded\n");
  EXPECT_EQ(open.repo.git({"rev-list", "--count", "HEAD"}), "1\n");
  EXPECT_EQ(model.screen, Screen::History);
  EXPECT_EQ(model.snapshot().commits[0].summary, "Reworded");
}

// With local jobs on, a commit whose repository runs hooks goes to a worker: the model says
// which hook runs, refuses other changes meanwhile, and a hook that runs too long can be stopped,
// which leaves no commit.
TEST(ModelOnRepository, CommitWithHooksRunsOnAWorkerAndCanBeStopped) {
  OpenRepo open;
  AppModel& model = open.model;
  // Zero patience makes the job count as overdue as soon as it is checked, so the loop below does
  // not wait for long.
  model.set_local_jobs(true);
  model.set_hook_patience(std::chrono::milliseconds(0));
  const std::string base = open.repo.head_id();
  test::write_file(open.repo / ".git/hooks/pre-commit", "#!/bin/sh\nexec sleep 60\n");
  // owner_all replaces the file's permissions, making the hook executable so git runs it.
  fs::permissions(open.repo / ".git/hooks/pre-commit", fs::perms::owner_all);

  // Success here means the commit was handed to the worker; the hook is still sleeping.
  ASSERT_THAT(model.apply(Commit{"slow"}), Succeeds());
  ASSERT_TRUE(model.local_job_present());
  EXPECT_THAT(model.apply(StageAll{}), RefusedWith(texts::kLocalJobBusy));
  while (!model.local_job_overdue(std::chrono::steady_clock::now())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(model.local_job_status(), "Running pre-commit hook\u2026");
  model.stop_local_job();
  // After the stop the job ends with the hook's failure, and HEAD has not moved.
  const auto stopped = model.finish_local_job();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_THAT(*stopped, FailsWith("pre-commit hook failed: stopped"));
  EXPECT_EQ(open.repo.head_id(), base);

  test::write_file(open.repo / ".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
  ASSERT_THAT(model.apply(Commit{"quick enough"}), Succeeds());
  // Called right after the commit starts, it still returns an outcome, so here it waits for the
  // worker to finish.
  const auto made = model.finish_local_job();
  ASSERT_TRUE(made.has_value());
  EXPECT_THAT(*made, Succeeds());
  EXPECT_FALSE(model.local_job_present());
  EXPECT_EQ(model.screen, Screen::History);
  EXPECT_EQ(model.snapshot().commits[0].summary, "quick enough");
}

TEST(ModelOnRepository, BranchCommandsCreateCheckOutAndDelete) {
  OpenRepo open;
  AppModel& model = open.model;
  // Surrounding spaces are trimmed, and the new branch is checked out.
  EXPECT_THAT(model.apply(CreateBranch{"  topic  "}), Succeeds());
  EXPECT_EQ(model.snapshot().head_label, "topic");
  EXPECT_THAT(model.apply(CreateBranch{" \t "}), RefusedWith(texts::kEmptyBranchName));

  // A name already in use fails in git, so it is a failure, not a refusal.
  EXPECT_THAT(model.apply(CreateBranch{"main"}), FailsWith("create branch main"));

  EXPECT_THAT(model.apply(DeleteBranch{"topic"}), FailsWith("cannot delete the checked-out branch topic"));
  EXPECT_THAT(model.apply(CheckoutBranch{"main"}), Succeeds());
  EXPECT_EQ(model.snapshot().head_label, "main");
  EXPECT_THAT(model.apply(DeleteBranch{"topic"}), Succeeds());
  // Only main is left after the delete.
  EXPECT_EQ(open.repo.git({"branch", "--list", "--format=%(refname:short)"}), "main\n");
}

TEST(ModelOnRepository, ApplyStashByItsIdWhereverTheListMovedIt) {
  OpenRepo open;
  open.repo.git({"stash", "push", "-q"});
  open.open();
  ASSERT_EQ(open.model.snapshot().stashes.size(), 1u);
  // A copy is kept, since the reload below replaces the snapshot that holds the original.
  const repo::StashEntry shown = open.model.snapshot().stashes[0];
  // A stash pushed elsewhere moves the shown one to stash@{1}.
  open.repo.write("s.txt", "another\n");
  open.repo.git({"stash", "push", "-q"});
  open.model.reload();
  ASSERT_EQ(open.model.snapshot().stashes.size(), 2u);
  // The command still carries the old index 0 and the stash's id; the id finds the stash at
  // stash@{1}, and the first stash is applied.
  EXPECT_THAT(open.model.apply(ApplyStash{shown.index, shown.id}), Succeeds());
  // The first stash held both f.txt's change and s.txt's staged change; applied, both come back as
  // work-tree changes.
  EXPECT_EQ(paths(open.model.snapshot().unstaged), (std::vector<std::string>{"f.txt", "s.txt"}));
  EXPECT_EQ(open.repo.read("f.txt").find("line 2 changed") != std::string::npos, true);
}

TEST(ModelOnRepository, ReloadKeepsOldStateWhenRepositoryIsGone) {
  OpenRepo open;
  AppModel& model = open.model;
  open.repo.commit_all("second");
  open.open();
  // Commit 1 is the older of the two.
  model.selected_commit = 1;
  const repo::RepositorySnapshot snapshot = model.snapshot();
  // With .git moved away the path is no repository: the reload keeps the last snapshot and the
  // selection.
  fs::rename(open.repo / ".git", open.repo / "moved-git");
  model.reload();
  EXPECT_EQ(model.snapshot(), snapshot);
  EXPECT_EQ(model.selected_commit, 1u);

  // Back again, with a shorter history: the selected commit falls back to the newest.
  fs::rename(open.repo / "moved-git", open.repo / ".git");
  open.repo.git({"reset", "-q", "--hard", "HEAD~1"});
  model.reload();
  EXPECT_EQ(model.snapshot().commits.size(), 1u);
  // Index 1 is past the single commit left, so the selection falls back to 0.
  EXPECT_EQ(model.selected_commit, 0u);
}

// ---- The demonstration repository and the start page ----------------------------------------

AppModel sample_model() {
  AppModel model;
  model.show_sample(repo::build_sample_snapshot());
  // A fixed clock, so the time a sample commit records is a known value the commit test compares.
  model.set_clock([] { return std::int64_t{1719760000}; });
  return model;
}

TEST(ModelOnSample, IndexCommandsEditTheSampleInMemory) {
  AppModel model = sample_model();
  // The sample has no path on disk; its commands change the snapshot in memory only.
  ASSERT_FALSE(model.repository_path().has_value());
  // Untracked row 0 goes to the end of the staged list, as an added file.
  EXPECT_THAT(model.apply(toggle_of(model, ChangeArea::Untracked, 0)), Succeeds());
  EXPECT_EQ(model.snapshot().staged.back().path, "docs/rendering.md");
  EXPECT_EQ(model.snapshot().staged.back().kind, repo::ChangeKind::Added);

  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};  // src/app.rs
  // Staging the hunk moves src/app.rs to the staged list, and the selection follows to a staged
  // row.
  EXPECT_THAT(model.apply(move_hunk(model, 0)), Succeeds());
  EXPECT_EQ(model.snapshot().staged.back().path, "src/app.rs");
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Staged, 0}));

  EXPECT_THAT(model.apply(UnstageAll{}), Succeeds());
  EXPECT_TRUE(model.snapshot().staged.empty());
  EXPECT_THAT(model.apply(StageAll{}), Succeeds());
  // Every entry from the unstaged and untracked lists ends up staged, leaving both lists empty.
  EXPECT_EQ(model.snapshot().staged.size(), 8u);
  EXPECT_TRUE(model.snapshot().unstaged.empty());
  EXPECT_TRUE(model.snapshot().untracked.empty());
}

// What the demonstration repository cannot act out is refused with a text, never claimed.
TEST(ModelOnSample, WhatTheSampleCannotDoIsRefusedAndChangesNothing) {
  AppModel model = sample_model();
  const repo::RepositorySnapshot snapshot = model.snapshot();
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  // Taken before the cases are built, so the file discard and the hunk discard name the same
  // entry.
  const std::string path = model.selected_entry()->path;
  struct Case {
    Command command;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {DiscardFile{path}, texts::kDiscardInSample},
      {discard_hunk(model, 0), texts::kDiscardInSample},
      {CreateBranch{"topic"}, texts::kBranchInSample},
      {CheckoutBranch{"feature/wgpu-pipeline"}, texts::kCheckoutInSample},
      {DeleteBranch{"fix/scene-leak"}, texts::kDeleteInSample},
      {ApplyStash{0, ""}, texts::kStashInSample},
      {SaveStash{""}, texts::kStashInSample},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(model.apply(c.command), RefusedWith(std::string(c.text))) << c.command.index();
    // The whole snapshot is compared, so a refused command must not touch any part of it.
    EXPECT_EQ(model.snapshot(), snapshot) << c.command.index();
  }
}

TEST(ModelOnSample, CommitRecordsSampleCommit) {
  AppModel model = sample_model();
  EXPECT_THAT(model.apply(Commit{"Flush the blur pass before presenting"}), Succeeds());
  // One commit is added on top of the sample's history; the graph grows with it.
  ASSERT_EQ(model.snapshot().commits.size(), 9u);
  EXPECT_EQ(model.snapshot().commits[0].id, "00019c8");
  // The commit takes its time from the fixed clock.
  EXPECT_EQ(model.snapshot().commits[0].time, 1719760000);
  EXPECT_EQ(model.graph().lanes.size(), 9u);
  EXPECT_TRUE(model.snapshot().staged.empty());
  // The staged entries went into the commit, so the selection moves to the first unstaged row.
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
}

TEST(ModelOnStartPage, OpeningRecordsThePathOrSaysWhyNot) {
  AppModel model;
  test::TempDir empty;
  // An empty directory is not a repository; the refusal names the path tried.
  EXPECT_THAT(model.open_repository(empty.path().string()),
              RefusedWith("No git repository at " + empty.path().string()));
  EXPECT_TRUE(model.no_repository());

  GitRepo repo;
  repo.write("a.txt", "a\n");
  fs::create_directories(repo / "sub");
  model.focus = Focus::RepositoryPath;
  // A subdirectory inside the repository opens it; the path is recorded as given, not as the
  // repository root.
  ASSERT_THAT(model.open_repository((repo / "sub").string()), Succeeds());
  EXPECT_EQ(model.focus, Focus::None);
  EXPECT_EQ(model.source(), Source::Repository);
  EXPECT_EQ(model.repository_path(), (repo / "sub").string());
  // a.txt is the only change and is untracked, so it is selected.
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Untracked, 0}));

  // Operations find the repository from the recorded path, searching upwards.
  EXPECT_THAT(model.apply(StageAll{}), Succeeds());
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  a.txt\n");
  EXPECT_EQ(model.snapshot().staged.size(), 1u);
}

TEST(ModelOnStartPage, CommandsHaveNothingToActOn) {
  AppModel model;
  ASSERT_TRUE(model.no_repository());
  // Even ShowHistory, which stays allowed while a remote operation runs, is refused with no
  // repository open.
  for (const Command& command : std::vector<Command>{StageAll{}, UnstageAll{}, Commit{"x"}, CreateBranch{"y"},
                                                     CheckoutBranch{"main"}, ShowHistory{}}) {
    EXPECT_THAT(model.apply(command), RefusedWith(texts::kNothingOpen)) << command.index();
  }
  // A reload with nothing open keeps the empty snapshot.
  model.reload();
  EXPECT_EQ(model.snapshot(), repo::RepositorySnapshot{});
}

}  // namespace
}  // namespace ordane::model

// Invoked operations over real repositories, the git CLI as oracle: every check and refusal
// text, every handler, the outcome rule, and the busy rule against a remote job that is really
// running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "actions/dispatch.hpp"
#include "actions/vocabulary.hpp"
#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/remotes.hpp"
#include "remote/short_transports.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"

namespace ordane::actions {
namespace {

using namespace std::chrono_literals;
namespace lifecycle = norv_actions::lifecycle;
using model::AppModel;
using model::Screen;
using repo::ChangeArea;
using test::GitRepo;
using ::testing::HasSubstr;
using Outcome = OperationOutcome;

constexpr OperationKind kChange = OperationKind::Change;
constexpr OperationKind kNavigation = OperationKind::Navigation;
// The exact refusal text for any change while a remote job is running.
constexpr std::string_view kBusy = "Wait for the current remote operation to finish.";

class Environment : public ::testing::Environment {
 public:
  // Runs once before any test: registers the test transports, fixes the C locale and installs the
  // app's message bundles under the default locale.
  void SetUp() override {
    test::register_short_transports();
    // With LC_ALL=C, messages from the git CLI, such as "No local changes to save" below, come out
    // untranslated.
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles()));
  }
};
// Registered during static initialisation; gtest takes ownership of the environment and deletes
// it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Only for encodable operations: value() throws std::bad_expected_access for a hunk command.
std::string payload(const OrdaneOperation& operation) { return operation_json(operation).value(); }

// Shorthand for handle_operation with the operation's own JSON and no applied hook.
Outcome run(AppModel& model, OperationKind kind, const OrdaneOperation& operation) {
  return handle_operation(model, kind, kOperationType, payload(operation));
}

// What a Git user sees of the repository.
std::string cli_view(const GitRepo& repo) {
  // Joins the status with its branch line, the unstaged and staged diffs, the stash list, the
  // branches and the log, so any change to the work tree, index, refs or history changes this
  // string.
  return repo.git({"status", "--porcelain=v2", "--untracked-files=all", "--branch"}) +
         repo.git({"diff"}) + repo.git({"diff", "--cached"}) + repo.git({"stash", "list"}) +
         repo.git({"branch", "--list"}) + repo.git({"log", "--format=%H %s"});
}

// A repository with a staged (s.txt), an unstaged (f.txt) and an untracked (u.txt) change and a
// second branch, shown in a model; or, with Kind::Clean, nothing changed at all.
struct Fixture {
  // Sample shows the built-in sample snapshot and never writes to repo; the other two kinds build
  // a real repository.
  enum class Kind { Changed, Clean, Sample };
  GitRepo repo;
  AppModel model;

  explicit Fixture(Kind kind = Kind::Changed) {
    if (kind == Kind::Sample) {
      model.show_sample(repo::build_sample_snapshot());
      return;
    }
    // The base commit holds f.txt and s.txt, and feature points at it. Changed then stages a new
    // s.txt, edits f.txt without staging it and adds an untracked u.txt.
    repo.write("f.txt", "f\n");
    repo.write("s.txt", "s\n");
    repo.commit_all("base");
    repo.git({"branch", "feature"});
    if (kind == Kind::Changed) {
      repo.write("s.txt", "staged\n");
      repo.git({"add", "s.txt"});
      repo.write("f.txt", "changed\n");
      repo.write("u.txt", "u\n");
    }
    reopen();
  }
  // Loads a new snapshot from disk and shows it. Call it after changing the repository behind the
  // model's back, as the stash test does.
  void reopen() {
    auto loaded = repo::load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    model.show_repository(repo.path().string(), std::move(*loaded));
  }
  std::string status() const { return repo.git({"status", "--porcelain"}); }
};

// ---- Refusals: the failure text, and nothing touched ----------------------------------------

TEST(Dispatch, EveryCheckRefusesWithItsTextAndTouchesNothing) {
  using K = Fixture::Kind;
  struct Row {
    K fixture;
    OperationKind kind;
    std::string payload;
    std::string_view text;
  };
  const auto p = payload;
  // Rows cover each refusal in turn. The kind check precedes every other check, the area name is
  // case sensitive, and the three remote operations are refused without a lifecycle.
  const Row rows[] = {
      // The kind must be the one the operation's action is registered with.
      {K::Changed, kChange, p(ShowHistory{}), "operation kind does not match Git operation"},
      {K::Changed, kNavigation, p(StageAll{}), "operation kind does not match Git operation"},
      {K::Changed, OperationKind::ViewSetting, p(ShowChanges{}), "operation kind does not match Git operation"},
      {K::Changed, kNavigation, p(OpenChange{"Staged", "s.txt"}), "unknown change area"},
      {K::Changed, kNavigation, p(OpenChange{"staged", "f.txt"}), "changed file no longer exists"},
      {K::Changed, kNavigation, p(OpenCommit{std::string(40, '0')}), "commit is outside the current history window"},
      {K::Changed, kChange, p(StageFile{"s.txt"}), "file is no longer unstaged"},
      {K::Changed, kChange, p(UnstageFile{"f.txt"}), "file is no longer staged"},
      {K::Changed, kChange, p(DiscardFile{"s.txt"}), "file has no worktree changes"},
      // In the sample the list check comes first, then the repository check.
      {K::Sample, kChange, p(DiscardFile{"not/listed.rs"}), "file has no worktree changes"},
      {K::Sample, kChange, p(DiscardFile{"src/app.rs"}), "discard is unavailable in the demonstration repository"},
      {K::Changed, kChange, p(Commit{" \t\n\u3000"}), "commit message cannot be empty"},
      {K::Clean, kChange, p(Commit{"a message"}), "there are no staged changes to commit"},
      {K::Clean, kChange, p(Commit{""}), "there are no staged changes to commit"},
      {K::Changed, kChange, p(CreateBranch{" \u00a0"}), "branch name cannot be empty"},
      {K::Sample, kChange, p(CreateBranch{"topic"}), "branch creation requires a real repository"},
      {K::Sample, kChange, p(SaveStash{"wip"}), "stashing requires a real repository"},
      {K::Changed, kChange, p(Fetch{"origin"}), "remote operations require lifecycle-aware action dispatch"},
      {K::Changed, kChange, p(Pull{"origin"}), "remote operations require lifecycle-aware action dispatch"},
      {K::Changed, kChange, p(Push{"origin"}), "remote operations require lifecycle-aware action dispatch"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    Fixture f(row.fixture);
    // Seeds a status text and a screen that the refusal has to leave as they are.
    f.model.status_message = "an earlier text";
    f.model.screen = Screen::Branches;
    // The sample has no repository on disk to compare, so its before view is left empty and the
    // later comparison is skipped.
    const std::string before = row.fixture == K::Sample ? "" : cli_view(f.repo);
    const auto snapshot = f.model.snapshot();

    EXPECT_EQ(handle_operation(f.model, row.kind, kOperationType, row.payload),
              Outcome::failed(std::string(row.text)));
    EXPECT_EQ(f.model.status_message, "an earlier text");
    EXPECT_EQ(f.model.screen, Screen::Branches);
    // The model's snapshot is compared too, so a refusal that reloaded or edited it would show
    // here.
    EXPECT_EQ(f.model.snapshot(), snapshot);
    if (row.fixture != K::Sample) {
      EXPECT_EQ(cli_view(f.repo), before);
    }
  }
}

TEST(Dispatch, OtherTypesAreNotHandledAndUndecodablePayloadsFailWithTheReadersText) {
  Fixture f;
  const std::string stage = payload(StageFile{"f.txt"});
  // The type has to match exactly: another registered type and one that only extends the operation
  // type both come back not_handled.
  EXPECT_EQ(handle_operation(f.model, kChange, "ordane.action", stage), Outcome::not_handled());
  EXPECT_EQ(handle_operation(f.model, kChange, "ordane.operation.x", stage), Outcome::not_handled());
  lifecycle::LifecycleId id = lifecycle::new_id();
  EXPECT_EQ(handle_operation_with_lifecycle(f.model, kChange, "ordane.action", stage, id), Outcome::not_handled());

  // Broken JSON, an unknown variant and a missing field. The failure text equals the decoder's own
  // error, and both entry points return the same outcome.
  for (const std::string_view bad : {"{", R"("Unheard")", R"({"StageFile":{}})"}) {
    SCOPED_TRACE(bad);
    const Outcome outcome = handle_operation(f.model, kChange, kOperationType, bad);
    EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
    EXPECT_EQ(outcome.message, decode_operation(bad).error());
    EXPECT_EQ(handle_operation_with_lifecycle(f.model, kChange, kOperationType, bad, id), outcome);
  }
  // The repository still shows the fixture's three changes.
  EXPECT_EQ(f.status(), " M f.txt\nM  s.txt\n?? u.txt\n");
}

// ---- Handlers: what the git CLI sees afterwards ---------------------------------------------

TEST(Dispatch, ChangeOperationsRunTheWindowsHandlers) {
  // An operation, plus a check run on the fixture after it succeeds. Each row gets a fresh
  // fixture.
  struct Row {
    OrdaneOperation operation;
    std::function<void(Fixture&)> check;
  };
  const Row rows[] = {
      {StageFile{"f.txt"}, [](Fixture& f) { EXPECT_EQ(f.status(), "M  f.txt\nM  s.txt\n?? u.txt\n"); }},
      {StageFile{"u.txt"}, [](Fixture& f) { EXPECT_EQ(f.status(), " M f.txt\nM  s.txt\nA  u.txt\n"); }},
      {UnstageFile{"s.txt"}, [](Fixture& f) { EXPECT_EQ(f.status(), " M f.txt\n M s.txt\n?? u.txt\n"); }},
      {DiscardFile{"f.txt"}, [](Fixture& f) { EXPECT_EQ(f.status(), "M  s.txt\n?? u.txt\n"); }},
      {DiscardFile{"u.txt"},
       [](Fixture& f) {
         EXPECT_EQ(f.status(), " M f.txt\nM  s.txt\n");
         // Discarding an untracked file removes it from disk, not just from the list.
         EXPECT_FALSE(std::filesystem::exists(f.repo / "u.txt"));
       }},
      {StageAll{}, [](Fixture& f) { EXPECT_EQ(f.status(), "M  f.txt\nM  s.txt\nA  u.txt\n"); }},
      {UnstageAll{}, [](Fixture& f) { EXPECT_EQ(f.status(), " M f.txt\n M s.txt\n?? u.txt\n"); }},
      // The message is stored as given; the window then shows the new commit.
      {Commit{"  subject\n\nbody  "},
       [](Fixture& f) {
         // Only a final newline follows the message; its leading and trailing spaces survive.
         EXPECT_EQ(f.repo.git({"log", "-1", "--format=%B"}), "  subject\n\nbody  \n");
         EXPECT_EQ(f.status(), " M f.txt\n?? u.txt\n");
         // After a commit the model moves to the History screen.
         EXPECT_EQ(f.model.screen, Screen::History);
       }},
      // The branch name is trimmed before use.
      {CreateBranch{"  topic\t"},
       [](Fixture& f) { EXPECT_EQ(f.repo.git({"symbolic-ref", "--short", "HEAD"}), "topic\n"); }},
      {CheckoutBranch{"feature"},
       [](Fixture& f) { EXPECT_EQ(f.repo.git({"symbolic-ref", "--short", "HEAD"}), "feature\n"); }},
      {DeleteBranch{"feature"}, [](Fixture& f) { EXPECT_EQ(f.repo.git({"branch", "--list"}), "* main\n"); }},
      {SaveStash{"parked"},
       [](Fixture& f) {
         // The stash takes the staged and unstaged edits but not the untracked u.txt, which stays.
         EXPECT_EQ(f.repo.git({"stash", "list", "--format=%gs"}), "On main: parked\n");
         EXPECT_EQ(f.status(), "?? u.txt\n");
         EXPECT_TRUE(f.model.snapshot().staged.empty());  // reloaded
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(payload(row.operation));
    Fixture f;
    // Every change operation here returns handled; the row's check then reads the result through
    // git.
    EXPECT_EQ(run(f.model, kChange, row.operation), Outcome::handled());
    row.check(f);
  }
}

// Two stashes are made. Index 0 is the newest, holding the s.txt edit, and index 1 is the older
// one with f.txt, so applying 1 brings back only f.txt.
TEST(Dispatch, AppliesAStashByItsIndex) {
  Fixture f(Fixture::Kind::Clean);
  f.repo.write("f.txt", "first\n");
  f.repo.git({"stash", "push", "-q"});
  f.repo.write("s.txt", "second\n");
  f.repo.git({"stash", "push", "-q"});
  f.reopen();
  EXPECT_EQ(run(f.model, kChange, ApplyStash{1}), Outcome::handled());
  EXPECT_EQ(f.status(), " M f.txt\n");
  EXPECT_EQ(f.repo.read("f.txt"), "first\n");
}

TEST(Dispatch, NavigationMovesTheViewOnly) {
  Fixture f;
  const std::string before = cli_view(f.repo);
  // Non-zero scroll offsets show that opening a change or a commit resets them.
  f.model.diff_scroll = 40;
  f.model.details_scroll = 40;

  EXPECT_EQ(run(f.model, kNavigation, OpenChange{"untracked", "u.txt"}), Outcome::handled());
  EXPECT_EQ(f.model.screen, Screen::Changes);
  // u.txt is the only untracked file, so it sits at index 0 of that area.
  EXPECT_EQ(f.model.selected_change, (model::ChangeSelection{ChangeArea::Untracked, 0}));
  EXPECT_EQ(f.model.diff_scroll, 0);

  // The first commit in the snapshot's list; opening it selects index 0 and switches to History.
  const std::string base = f.model.snapshot().commits.at(0).id;
  EXPECT_EQ(run(f.model, kNavigation, OpenCommit{base}), Outcome::handled());
  EXPECT_EQ(f.model.screen, Screen::History);
  EXPECT_EQ(f.model.selected_commit, 0U);
  EXPECT_EQ(f.model.details_scroll, 0);

  for (const auto& [operation, screen] : {std::pair<OrdaneOperation, Screen>{ShowBranches{}, Screen::Branches},
                                          {ShowChanges{}, Screen::Changes},
                                          {ShowHistory{}, Screen::History}}) {
    EXPECT_EQ(run(f.model, kNavigation, operation), Outcome::handled());
    EXPECT_EQ(f.model.screen, screen);
  }
  // A status text is no failure of a navigation.
  f.model.status_message = "an earlier text";
  EXPECT_EQ(run(f.model, kNavigation, ShowChanges{}), Outcome::handled());
  // Nothing on disk changed across all the navigations.
  EXPECT_EQ(cli_view(f.repo), before);
}

// ---- The outcome of a change: what this operation returned -----------------------------------

TEST(Dispatch, ASuccessAfterAnEarlierFailureIsHandled) {
  Fixture f;
  // A real failure first: the operation's own text is the outcome, and the window is told.
  std::vector<std::pair<OrdaneOperation, std::string>> told;
  // Records each applied command, with an empty string on success or the outermost error text on
  // failure.
  const AppliedHook hook = [&told](const model::Command& command, const Status& result) {
    told.emplace_back(command, result ? "" : result.error().outermost());
  };
  // Deleting the checked-out branch fails, and the outcome carries that operation's own text.
  const Outcome refused = handle_operation(f.model, kChange, kOperationType, payload(DeleteBranch{"main"}), hook);
  EXPECT_EQ(refused, Outcome::failed("cannot delete the checked-out branch main"));

  // The next operation succeeds, whatever the status line held before it.
  f.model.status_message = "cannot delete the checked-out branch main";
  // Handled although the status line still holds the earlier failure's text: the outcome comes
  // from this operation's own result.
  EXPECT_EQ(handle_operation(f.model, kChange, kOperationType, payload(StageFile{"f.txt"}), hook), Outcome::handled());
  EXPECT_EQ(f.status(), "M  f.txt\nM  s.txt\n?? u.txt\n");
  // The hook saw both commands in order: the failure with its text and the success with an empty
  // one.
  EXPECT_EQ(told, (std::vector<std::pair<OrdaneOperation, std::string>>{
                      {DeleteBranch{"main"}, "cannot delete the checked-out branch main"}, {StageFile{"f.txt"}, ""}}));

  // A text left in the status line by an earlier failure must not turn a success into a
  // failure.
  Fixture sample(Fixture::Kind::Sample);
  sample.model.status_message = "an earlier text";
  // The sample stages in memory, and afterwards its unstaged list is empty.
  EXPECT_EQ(run(sample.model, kChange, StageAll{}), Outcome::handled());
  EXPECT_TRUE(sample.model.snapshot().unstaged.empty());
}

TEST(Dispatch, AFailedStashReportsItsTextAndLeavesTheStatusLineAlone) {
  Fixture f(Fixture::Kind::Clean);  // nothing to stash
  f.model.status_message = "an earlier text";
  const Outcome outcome = run(f.model, kChange, SaveStash{"nothing"});
  EXPECT_EQ(outcome.kind, Outcome::Kind::Failed);
  // The text is git's own refusal, which LC_ALL=C keeps in English.
  EXPECT_EQ(outcome.message, "No local changes to save");
  EXPECT_EQ(f.model.status_message, "an earlier text");
  EXPECT_EQ(f.repo.git({"stash", "list"}), "");
}

// ---- Remote operations under a lifecycle, and the busy rule ---------------------------------

void wait_for_end(AppModel& model, const lifecycle::LifecycleId& id, lifecycle::LifecyclePoll& end) {
  // Polls every 2 ms for up to 120 s until the lifecycle completes or fails, leaving the last poll
  // in end; otherwise the test fails.
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < give_up) {
    end = model.poll_lifecycle(id);
    if (std::holds_alternative<lifecycle::PollCompleted>(end) ||
        std::holds_alternative<lifecycle::PollFailed>(end)) {
      return;
    }
    std::this_thread::sleep_for(2ms);
  }
  // FAIL() only returns from this helper, so the caller's own assertion on end then fails too.
  FAIL() << "the remote operation did not end";
}

TEST(Dispatch, WhileARemoteJobRunsChangesAreRefusedAndNavigationWorks) {
  // Accepts the connection but never replies, so the push below keeps running until it fails.
  test::SilentListener silent;
  test::Remotes remotes;
  remotes.work.write("b.txt", "changed\n");
  // Points origin at the silent listener over SSH on the loopback address, logging in as the
  // current user.
  remotes.work.git({"remote", "set-url", "origin",
                    "ssh://" + test::current_user_name() + "@127.0.0.1:" + std::to_string(silent.port()) +
                        "/srv/repo.git"});
  AppModel model;
  auto loaded = repo::load_snapshot(remotes.path());
  ASSERT_TRUE(loaded);
  model.show_repository(remotes.path(), std::move(*loaded));

  const lifecycle::LifecycleId id = lifecycle::new_id();
  // With a lifecycle the push returns started rather than handled, and its end is read by polling
  // the id.
  ASSERT_EQ(handle_operation_with_lifecycle(model, kChange, kOperationType, payload(Push{"origin"}), id),
            Outcome::started());

  // The push hangs on a server that never answers: changes are refused, nothing decoded.
  EXPECT_EQ(run(model, kChange, StageAll{}), Outcome::failed(std::string(kBusy)));
  EXPECT_EQ(handle_operation(model, kChange, kOperationType, "not even JSON"), Outcome::failed(std::string(kBusy)));
  // A second remote operation with its own lifecycle id is refused the same way.
  EXPECT_EQ(handle_operation_with_lifecycle(model, kChange, kOperationType, payload(Fetch{"origin"}),
                                            lifecycle::new_id()),
            Outcome::failed(std::string(kBusy)));
  // Navigation still works during the job, and the work tree stays unstaged.
  EXPECT_EQ(run(model, kNavigation, OpenChange{"unstaged", "b.txt"}), Outcome::handled());
  EXPECT_EQ(model.selected_change, (model::ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(remotes.work.git({"status", "--porcelain"}), " M b.txt\n");

  lifecycle::LifecyclePoll end;
  wait_for_end(model, id, end);
  ASSERT_TRUE(std::holds_alternative<lifecycle::PollFailed>(end));
  // The failure message names the git command that was run.
  EXPECT_THAT(std::get<lifecycle::PollFailed>(end).message, HasSubstr("git push origin main"));

  // Once the job has ended, the same change is accepted and stages b.txt.
  EXPECT_EQ(run(model, kChange, StageAll{}), Outcome::handled());
  EXPECT_EQ(remotes.work.git({"status", "--porcelain"}), "M  b.txt\n");
}

TEST(Dispatch, AFetchUnderALifecycleStartsAndEndsThroughItsPolls) {
  test::Remotes remotes;
  // Another clone publishes a feature branch, and publish returns the id of a new commit on main.
  remotes.other().git({"push", "-q", "origin", "HEAD:refs/heads/feature"});
  const std::string published = remotes.publish("a.txt", "new\n");
  AppModel model;
  auto loaded = repo::load_snapshot(remotes.path());
  ASSERT_TRUE(loaded);
  model.show_repository(remotes.path(), std::move(*loaded));

  // Without a lifecycle nothing starts.
  EXPECT_EQ(run(model, kChange, Fetch{"origin"}),
            Outcome::failed("remote operations require lifecycle-aware action dispatch"));
  // The refusal leaves no remote job behind.
  EXPECT_FALSE(model.remote_job_present());
  // With the navigation kind a remote operation is a mismatch, lifecycle or not.
  const lifecycle::LifecycleId id = lifecycle::new_id();
  EXPECT_EQ(handle_operation_with_lifecycle(model, kNavigation, kOperationType, payload(Fetch{"origin"}), id),
            Outcome::failed("operation kind does not match Git operation"));

  ASSERT_EQ(handle_operation_with_lifecycle(model, kChange, kOperationType, payload(Fetch{"origin"}), id),
            Outcome::started());
  lifecycle::LifecyclePoll end;
  wait_for_end(model, id, end);
  // The fetch completes, and both the updated main and the new feature branch arrive as
  // remote-tracking refs.
  EXPECT_EQ(end, lifecycle::LifecyclePoll(lifecycle::PollCompleted{}));
  EXPECT_EQ(test::Remotes::id_of(remotes.work, "refs/remotes/origin/main"), published);
  EXPECT_FALSE(test::Remotes::id_of(remotes.work, "refs/remotes/origin/feature").empty());

  // The sample has nowhere to fetch from: refused when starting.
  AppModel sample;
  sample.show_sample(repo::build_sample_snapshot());
  // The sample is refused at start with its own text, before any job exists.
  EXPECT_EQ(handle_operation_with_lifecycle(sample, kChange, kOperationType, payload(Pull{"origin"}), id),
            Outcome::failed("remote operation requires a repository"));
}

}  // namespace
}  // namespace ordane::actions

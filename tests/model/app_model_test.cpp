// The window model's handlers on real repositories (the git CLI as oracle), on the
// demonstration repository and on the start page.
#include "model/app_model.hpp"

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
#include "remote/operations.hpp"
#include "repo/sample.hpp"
#include "support/fixture.hpp"

namespace ordane::model {
namespace {

namespace fs = std::filesystem;
using repo::ChangeArea;
using test::GitRepo;

constexpr std::string_view kBusy = "Wait for the current remote operation to finish.";
// "No status text", typed: comparing with a bare std::nullopt leaves the test framework to
// print a std::nullopt_t on failure, which it cannot do.
const std::optional<std::string> kNoMessage;

class Catalogue : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale,
                                                           app::message_bundles()));
  }
};
const auto* const catalogue = ::testing::AddGlobalTestEnvironment(new Catalogue);

std::string cli_view(const GitRepo& repo) {
  return repo.git({"status", "--porcelain=v2", "--untracked-files=all", "--branch"}) +
         repo.git({"diff"}) + repo.git({"diff", "--cached"}) +
         repo.git({"stash", "list"}) + repo.git({"branch", "--list"});
}

std::vector<std::string> paths(const std::vector<repo::ChangeEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.path);
  return result;
}

// A repository with a staged, an unstaged and an untracked change, opened in a model.
struct OpenRepo {
  GitRepo repo;
  AppModel model;

  OpenRepo() {
    make_changed_repository(repo);
    open();
  }
  void open() {
    auto loaded = repo::load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    model.show_repository(repo.path().string(), std::move(*loaded));
  }
};

// ---- Index handlers on a real repository ----------------------------------------------------

TEST(ModelOnRepository, TogglingMovesEntriesAndReloads) {
  OpenRepo open;
  AppModel& model = open.model;
  model.status_message = "an older failure";
  model.selected_change = ChangeSelection{ChangeArea::Untracked, 0};

  model.toggle_change(ChangeArea::Unstaged, 0);  // stage f.txt
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(paths(model.snapshot().staged), (std::vector<std::string>{"f.txt", "s.txt"}));
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Staged, 0}));

  model.toggle_change(ChangeArea::Staged, 1);  // unstage s.txt
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  f.txt\n M s.txt\n?? u.txt\n");

  model.stage_everything();
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  f.txt\nM  s.txt\nA  u.txt\n");
  model.unstage_everything();
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), " M f.txt\n M s.txt\n?? u.txt\n");
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
}

TEST(ModelOnRepository, HunkHandlersFollowTheSelection) {
  OpenRepo open;
  AppModel& model = open.model;
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};  // f.txt, two hunks
  model.toggle_selected_hunk(1);
  EXPECT_NE(open.repo.git({"diff", "--cached", "-U0", "f.txt"}).find("+line 25 changed"),
            std::string::npos);
  EXPECT_NE(open.repo.git({"diff", "-U0", "f.txt"}).find("+line 2 changed"), std::string::npos);

  // The reload selected the first staged entry (f.txt): its hunk goes back.
  ASSERT_EQ(model.selected_entry()->path, "f.txt");
  model.toggle_selected_hunk(0);
  EXPECT_EQ(open.repo.git({"diff", "--cached", "f.txt"}), "");

  // Discarding a hunk of a staged selection does nothing; of an unstaged one drops it.
  model.selected_change = ChangeSelection{ChangeArea::Staged, 0};
  const std::string before = cli_view(open.repo);
  model.discard_selected_hunk(0);
  EXPECT_EQ(cli_view(open.repo), before);
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  ASSERT_EQ(model.selected_entry()->path, "f.txt");
  model.discard_selected_hunk(0);
  EXPECT_EQ(open.repo.read("f.txt").find("line 2 changed"), std::string::npos);
  EXPECT_NE(open.repo.read("f.txt").find("line 25 changed"), std::string::npos);
}

TEST(ModelOnRepository, ConflictedEntryListedAsStagedIsStagedToResolveIt) {
  GitRepo repo;
  test::merge_with_conflict(repo, "a.txt");
  repo.write("a.txt", "resolved\n");

  AppModel model;
  ASSERT_TRUE(model.open_repository(repo.path().string()));
  ASSERT_EQ(model.snapshot().staged.size(), 1u);
  ASSERT_EQ(model.snapshot().staged[0].kind, repo::ChangeKind::Conflicted);
  model.toggle_change(ChangeArea::Staged, 0);
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n");
  EXPECT_EQ(repo.git({"show", ":a.txt"}), "resolved\n");
}

TEST(ModelOnRepository, FailureShowsOutermostTextAndKeepsSnapshot) {
  OpenRepo open;
  AppModel& model = open.model;
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  const repo::RepositorySnapshot snapshot = model.snapshot();
  const std::string before = cli_view(open.repo);
  model.toggle_selected_hunk(9);
  EXPECT_EQ(model.status_message, "hunk 9 not found for f.txt");
  EXPECT_EQ(model.snapshot(), snapshot);
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
  EXPECT_EQ(cli_view(open.repo), before);
}

TEST(ModelOnRepository, MissingEntryOrSelectionIsIgnoredSilently) {
  OpenRepo open;
  AppModel& model = open.model;
  const std::string before = cli_view(open.repo);
  model.toggle_change(ChangeArea::Untracked, 1);
  model.discard_change(ChangeArea::Staged, 7);
  model.selected_change.reset();
  model.toggle_selected_hunk(0);
  model.discard_selected_hunk(0);
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 3};
  model.toggle_selected_hunk(0);
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(cli_view(open.repo), before);
}

TEST(ModelOnRepository, DiscardChangeClearsPendingDiscardAndDropsTheFile) {
  OpenRepo open;
  AppModel& model = open.model;
  model.pending_discard = PendingDiscard::file();
  model.discard_change(ChangeArea::Untracked, 0);
  EXPECT_EQ(model.pending_discard, std::optional<PendingDiscard>());
  EXPECT_FALSE(fs::exists(open.repo / "u.txt"));
  EXPECT_TRUE(model.snapshot().untracked.empty());
}

// ---- The busy rule --------------------------------------------------------------------------

// An HTTP remote that never answers: the kernel completes the connection on the listening
// socket, nobody accepts it, and a fetch waits until the listener closes (which resets the
// queued connection and makes the fetch fail at once).
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer() { close(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/r.git"; }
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
  open.repo.git({"remote", "add", "origin", server.url()});
  open.repo.git({"stash", "push", "-q", "--keep-index"});
  open.open();
  model.selected_change = ChangeSelection{ChangeArea::Staged, 0};
  model.commit_message = "message";
  model.branch_name = "topic";
  model.pending_discard = PendingDiscard::of_hunk(0);
  const std::string before = cli_view(open.repo);
  ASSERT_TRUE(model.start_remote(remote::RemoteKind::Fetch, std::nullopt, std::nullopt));

  const std::vector<std::pair<const char*, std::function<void()>>> handlers = {
      {"toggle_change", [&] { model.toggle_change(ChangeArea::Staged, 0); }},
      {"toggle_selected_hunk", [&] { model.toggle_selected_hunk(0); }},
      {"discard_selected_hunk", [&] { model.discard_selected_hunk(0); }},
      {"discard_change", [&] { model.discard_change(ChangeArea::Untracked, 0); }},
      {"stage_everything", [&] { model.stage_everything(); }},
      {"unstage_everything", [&] { model.unstage_everything(); }},
      {"commit_from_input", [&] { model.commit_from_input(); }},
      {"create_branch_from_input", [&] { model.create_branch_from_input(); }},
      {"checkout", [&] { model.run_ref_operation(CheckoutBranch{"main"}); }},
      {"apply stash", [&] { model.run_ref_operation(ApplyStash{0}); }},
  };
  for (const auto& [name, handler] : handlers) {
    model.status_message.reset();
    handler();
    EXPECT_EQ(model.status_message, std::string(kBusy)) << name;
    EXPECT_EQ(cli_view(open.repo), before) << name;
  }
  // The busy check comes before the discard handler clears the confirmation.
  EXPECT_EQ(model.pending_discard, PendingDiscard::of_hunk(0));
  EXPECT_EQ(model.commit_message, "message");
  EXPECT_EQ(model.branch_name, "topic");

  // Once the fetch has failed and its result is picked up, handlers work again.
  server.close();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (model.remote_job_present() && std::chrono::steady_clock::now() < deadline) {
    model.poll_remote();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(model.remote_job_present());
  ASSERT_TRUE(model.status_message.has_value());
  EXPECT_TRUE(model.status_message->starts_with("git fetch origin")) << *model.status_message;
  model.stage_everything();
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(open.repo.git({"status", "--porcelain"}), "M  s.txt\nA  u.txt\n");
}

// ---- Commit, branch and reference handlers --------------------------------------------------

TEST(ModelOnRepository, CommitFromInputShowsTheNewCommit) {
  OpenRepo open;
  AppModel& model = open.model;
  model.commit_message = "   ";
  model.commit_from_input();  // blank: nothing
  EXPECT_EQ(open.repo.git({"rev-list", "--count", "HEAD"}), "1\n");

  model.commit_message = "Staged work\n\nWith a body.\n";
  model.focus = Focus::CommitMessage;
  model.selected_commit = 0;
  model.history_scroll = 40;
  model.details_scroll = 12;
  model.commit_from_input();
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(open.repo.git({"log", "-1", "--format=%B"}), "Staged work\n\nWith a body.\n\n");
  EXPECT_EQ(model.commit_message, "");
  EXPECT_EQ(model.focus, Focus::None);
  EXPECT_EQ(model.screen, Screen::History);
  EXPECT_EQ(model.selected_commit, 0u);
  EXPECT_EQ(model.history_scroll, 0);
  EXPECT_EQ(model.details_scroll, 0);
  ASSERT_EQ(model.snapshot().commits.size(), 2u);
  EXPECT_EQ(model.snapshot().commits[0].summary, "Staged work");
  EXPECT_EQ(model.graph().lanes.size(), 2u);

  // Nothing staged now: the handler does nothing and shows nothing.
  model.screen = Screen::Changes;
  model.commit_message = "again";
  model.commit_from_input();
  EXPECT_EQ(open.repo.git({"rev-list", "--count", "HEAD"}), "2\n");
  EXPECT_EQ(model.commit_message, "again");
  EXPECT_EQ(model.screen, Screen::Changes);
  EXPECT_EQ(model.status_message, kNoMessage);
}

TEST(ModelOnRepository, FailedCommitKeepsInputAndScreen) {
  OpenRepo open;
  AppModel& model = open.model;
  open.repo.git({"config", "--unset", "user.name"});
  open.repo.git({"config", "--unset", "user.email"});
  model.commit_message = "no one";
  model.focus = Focus::CommitMessage;
  model.commit_from_input();
  EXPECT_EQ(model.status_message, "no committer identity \u2014 set user.name and user.email");
  EXPECT_EQ(model.commit_message, "no one");
  EXPECT_EQ(model.focus, Focus::CommitMessage);
  EXPECT_EQ(model.screen, Screen::Changes);
}

TEST(ModelOnRepository, BranchHandlersCreateCheckOutAndDeleteFromTheInputs) {
  OpenRepo open;
  AppModel& model = open.model;
  model.branch_name = "  topic  ";
  model.focus = Focus::BranchName;
  model.create_branch_from_input();
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(model.snapshot().head_label, "topic");
  EXPECT_EQ(model.branch_name, "");
  EXPECT_EQ(model.focus, Focus::None);

  model.branch_name = "main";
  model.focus = Focus::BranchName;
  model.create_branch_from_input();
  EXPECT_EQ(model.status_message, "create branch main");
  EXPECT_EQ(model.branch_name, "main");
  EXPECT_EQ(model.focus, Focus::BranchName);

  model.run_ref_operation(DeleteBranch{"topic"});
  EXPECT_EQ(model.status_message, "cannot delete the checked-out branch topic");
  model.run_ref_operation(CheckoutBranch{"main"});
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(model.snapshot().head_label, "main");
  model.run_ref_operation(DeleteBranch{"topic"});
  EXPECT_EQ(open.repo.git({"branch", "--list", "--format=%(refname:short)"}), "main\n");
}

TEST(ModelOnRepository, ApplyStashThroughReferenceOperation) {
  OpenRepo open;
  open.repo.git({"stash", "push", "-q"});
  open.open();
  ASSERT_EQ(open.model.snapshot().stashes.size(), 1u);
  open.model.run_ref_operation(ApplyStash{0});
  EXPECT_EQ(open.model.status_message, kNoMessage);
  EXPECT_EQ(paths(open.model.snapshot().unstaged), (std::vector<std::string>{"f.txt", "s.txt"}));
  open.model.run_ref_operation(ApplyStash{3});
  EXPECT_EQ(open.model.status_message, "git stash apply stash@{3}");
}

TEST(ModelOnRepository, ReloadKeepsOldStateWhenRepositoryIsGone) {
  OpenRepo open;
  AppModel& model = open.model;
  open.repo.commit_all("second");
  open.open();
  model.selected_commit = 1;
  const repo::RepositorySnapshot snapshot = model.snapshot();
  fs::rename(open.repo / ".git", open.repo / "moved-git");
  model.reload();
  EXPECT_EQ(model.snapshot(), snapshot);
  EXPECT_EQ(model.selected_commit, 1u);

  // Back again, with a shorter history: the selected commit falls back to the newest.
  fs::rename(open.repo / "moved-git", open.repo / ".git");
  open.repo.git({"reset", "-q", "--hard", "HEAD~1"});
  model.reload();
  EXPECT_EQ(model.snapshot().commits.size(), 1u);
  EXPECT_EQ(model.selected_commit, 0u);
}

// ---- The demonstration repository and the start page ----------------------------------------

AppModel sample_model() {
  AppModel model;
  model.show_sample(repo::build_sample_snapshot());
  model.set_clock([] { return std::int64_t{1719760000}; });
  return model;
}

TEST(ModelOnSample, IndexHandlersEditTheSampleInMemory) {
  AppModel model = sample_model();
  ASSERT_FALSE(model.repository_path().has_value());
  model.toggle_change(ChangeArea::Untracked, 0);
  EXPECT_EQ(model.snapshot().staged.back().path, "docs/rendering.md");
  EXPECT_EQ(model.snapshot().staged.back().kind, repo::ChangeKind::Added);

  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};  // src/app.rs
  model.toggle_selected_hunk(5);
  EXPECT_EQ(model.snapshot().staged.back().path, "src/app.rs");
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Staged, 0}));

  model.unstage_everything();
  EXPECT_TRUE(model.snapshot().staged.empty());
  model.stage_everything();
  EXPECT_EQ(model.snapshot().staged.size(), 8u);
  EXPECT_TRUE(model.snapshot().unstaged.empty());
  EXPECT_TRUE(model.snapshot().untracked.empty());
}

TEST(ModelOnSample, DiscardBranchAndReferenceHandlersChangeNothing) {
  AppModel model = sample_model();
  const repo::RepositorySnapshot snapshot = model.snapshot();
  model.pending_discard = PendingDiscard::file();
  model.discard_change(ChangeArea::Unstaged, 0);
  EXPECT_EQ(model.pending_discard, std::optional<PendingDiscard>());
  model.selected_change = ChangeSelection{ChangeArea::Unstaged, 0};
  model.discard_selected_hunk(0);
  model.branch_name = "topic";
  model.create_branch_from_input();
  model.run_ref_operation(CheckoutBranch{"feature/wgpu-pipeline"});
  model.run_ref_operation(ApplyStash{0});
  EXPECT_EQ(model.snapshot(), snapshot);
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(model.branch_name, "topic");
}

TEST(ModelOnSample, CommitRecordsSampleCommitAndClearsInput) {
  AppModel model = sample_model();
  model.commit_message = "Flush the blur pass before presenting";
  model.commit_from_input();
  ASSERT_EQ(model.snapshot().commits.size(), 9u);
  EXPECT_EQ(model.snapshot().commits[0].id, "00019c8");
  EXPECT_EQ(model.snapshot().commits[0].time, 1719760000);
  EXPECT_EQ(model.graph().lanes.size(), 9u);
  EXPECT_EQ(model.commit_message, "");
  EXPECT_TRUE(model.snapshot().staged.empty());
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Unstaged, 0}));
}

TEST(ModelOnStartPage, OpeningRecordsThePathOrSaysWhyNot) {
  AppModel model;
  test::TempDir empty;
  EXPECT_FALSE(model.open_repository(empty.path().string()));
  EXPECT_EQ(model.status_message, "No git repository at " + empty.path().string());
  EXPECT_TRUE(model.no_repository());

  GitRepo repo;
  repo.write("a.txt", "a\n");
  fs::create_directories(repo / "sub");
  model.focus = Focus::RepositoryPath;
  ASSERT_TRUE(model.open_repository((repo / "sub").string()));
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(model.focus, Focus::None);
  EXPECT_EQ(model.source(), Source::Repository);
  EXPECT_EQ(model.repository_path(), (repo / "sub").string());
  EXPECT_EQ(model.selected_change, (ChangeSelection{ChangeArea::Untracked, 0}));

  // Operations find the repository from the recorded path, searching upwards.
  model.stage_everything();
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  a.txt\n");
  EXPECT_EQ(model.snapshot().staged.size(), 1u);
}

TEST(ModelOnStartPage, HandlersHaveNothingToActOn) {
  AppModel model;
  ASSERT_TRUE(model.no_repository());
  model.commit_message = "x";
  model.branch_name = "y";
  model.stage_everything();
  model.unstage_everything();
  model.commit_from_input();
  model.create_branch_from_input();
  model.run_ref_operation(CheckoutBranch{"main"});
  model.reload();
  EXPECT_EQ(model.status_message, kNoMessage);
  EXPECT_EQ(model.snapshot(), repo::RepositorySnapshot{});
}

}  // namespace
}  // namespace ordane::model

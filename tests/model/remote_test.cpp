// Remote operations through the window model: the busy rule over its local handlers while a
// job runs, refusals, the status line and the reload once a result arrives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "model/app_model.hpp"
#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/remotes.hpp"
#include "remote/short_transports.hpp"
#include "repo/sample.hpp"

namespace ordane::remote {
namespace {

using namespace std::chrono_literals;
namespace lifecycle = norv_actions::lifecycle;
using model::AppModel;
using ::testing::StartsWith;

constexpr std::string_view kBusy = "Wait for the current remote operation to finish.";

class ModelRemote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::register_short_transports();
    test::ScopedEnv all("LC_ALL", "C");
    ASSERT_TRUE(norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale,
                                                           app::message_bundles()));
  }

  void SetUp() override { open(); }

  void open() {
    auto loaded = repo::load_snapshot(remotes.path());
    ASSERT_TRUE(loaded);
    model.show_repository(remotes.path(), std::move(*loaded));
  }

  // The state hook's polling, until the job is gone (bounded only against hangs); the job's
  // outcome, once it ended.
  std::optional<RemoteOutcome> poll_until_idle() {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    std::optional<RemoteOutcome> ended;
    while (model.remote_job_present() && std::chrono::steady_clock::now() < give_up) {
      if (auto outcome = model.poll_remote()) ended = outcome;
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(model.remote_job_present());
    (void)model.finish_reading();
    return ended;
  }

  void point_origin_at_a_silent_server() {
    remotes.work.git({"remote", "set-url", "origin",
                      "ssh://" + test::current_user_name() + "@127.0.0.1:" +
                          std::to_string(silent.port()) + "/srv/repo.git"});
  }

  test::SilentListener silent;
  test::Remotes remotes;
  AppModel model;
};

TEST_F(ModelRemote, LocalHandlersAndSecondJobsAreRefusedUntilTheJobEnds) {
  remotes.work.write("b.txt", "changed\n");
  model.reload();
  ASSERT_EQ(model.snapshot().unstaged.size(), 1U);
  point_origin_at_a_silent_server();

  ASSERT_TRUE(model.start_remote(RemoteKind::Push, std::nullopt, std::nullopt));

  const Status staged = model.apply(model::command::StageFile{"b.txt"});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().outermost(), std::string(kBusy));
  EXPECT_EQ(remotes.work.git({"status", "--porcelain"}), " M b.txt\n");
  const Status second = model.start_remote(RemoteKind::Pull, std::nullopt, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chain(), kBusy);

  // The push ends by the transport's time limit; its whole chain is kept for the status line.
  const std::optional<RemoteOutcome> ended = poll_until_idle();
  ASSERT_TRUE(ended && !*ended);
  EXPECT_THAT(ended->error().chain(": "), StartsWith("git push origin main: SSH: SSH connection or authentication timed out"));

  ASSERT_TRUE(model.apply(model::command::StageFile{"b.txt"}));
  EXPECT_EQ(remotes.work.git({"status", "--porcelain"}), "M  b.txt\n");
}

TEST_F(ModelRemote, FinishedPullSucceedsAndReloadsTheSnapshot) {
  const std::string published = remotes.publish("a.txt", "one\nmore\n");
  ASSERT_TRUE(model.start_remote(RemoteKind::Pull, std::nullopt, std::nullopt));
  const std::optional<RemoteOutcome> ended = poll_until_idle();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended) << ended->error().chain(": ");
  ASSERT_FALSE(model.snapshot().commits.empty());
  EXPECT_EQ(model.snapshot().commits.front().id, published);
}

TEST_F(ModelRemote, LifecycleFetchShowsNewRemoteBranchesOnceCollected) {
  remotes.other().git({"push", "-q", "origin", "HEAD:refs/heads/feature"});
  const lifecycle::LifecycleId id = lifecycle::new_id();
  ASSERT_TRUE(model.start_remote(RemoteKind::Fetch, "origin", id));
  const lifecycle::LifecyclePoll running =
      lifecycle::PollRunning{"git.remote", "Working with remote\u2026"};
  const lifecycle::LifecyclePoll completed = lifecycle::PollCompleted{};
  // A fetch from a peer on this machine may already be over at the first look; otherwise the
  // first look says it is running and later looks say nothing until it ends.
  lifecycle::LifecyclePoll report = model.poll_lifecycle(id);
  ASSERT_TRUE(report == running || report == completed);
  if (report == running) report = lifecycle::PollNone{};
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (std::holds_alternative<lifecycle::PollNone>(report) &&
         std::chrono::steady_clock::now() < give_up) {
    report = model.poll_lifecycle(id);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(report, lifecycle::LifecyclePoll(lifecycle::PollCompleted{}));
  EXPECT_FALSE(model.remote_job_present());
  (void)model.finish_reading();
  const auto& branches = model.snapshot().branches;
  EXPECT_TRUE(std::any_of(branches.begin(), branches.end(), [](const repo::BranchEntry& branch) {
    return branch.is_remote && branch.name == "origin/feature";
  }));
}

TEST_F(ModelRemote, WithoutARepositoryNothingStarts) {
  const std::string refusal = "remote operation requires a repository";
  AppModel start_page;
  EXPECT_EQ(start_page.start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt).error().chain(),
            refusal);
  // The demonstration repository acts out a pull at once; there is nothing to follow.
  model.show_sample(repo::build_sample_snapshot());
  EXPECT_EQ(model.start_remote(RemoteKind::Pull, std::nullopt, lifecycle::new_id()).error().chain(), refusal);
  EXPECT_FALSE(model.remote_job_present());
}

}  // namespace
}  // namespace ordane::remote

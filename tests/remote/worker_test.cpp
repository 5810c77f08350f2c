// The remote worker: one job at a time on the "git-remote" thread, non-blocking polls, the
// lifecycle reports, and the localized texts around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "peers/peer_common.hpp"
#include "peers/sshd.hpp"
#include "remote/remotes.hpp"
#include "remote/short_transports.hpp"
#include "remote/worker.hpp"

namespace ordane::remote {
namespace {

using namespace std::chrono_literals;
namespace lifecycle = norv_actions::lifecycle;
using test::Remotes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These are the default catalogue's texts, which SetUp installs with LC_ALL set to "C".
constexpr std::string_view kBusy = "Wait for the current remote operation to finish.";
constexpr std::string_view kStopped =
    "The remote worker stopped unexpectedly. Check repository state before retrying.";
constexpr std::string_view kRunning = "Working with remote\u2026";

// This is the report a lifecycle poll gives once for a started job: code "git.remote" with the
// running text.
lifecycle::LifecyclePoll running() {
  return lifecycle::PollRunning{"git.remote", std::string(kRunning)};
}

// ---------------------------------------------------------------------------------------------
// A job body the test releases by hand, recording what the thread was given.

struct Gate {
  // Guards every field below; the job thread writes the records and the test reads them under this
  // lock.
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  // The job returns this once it is released; a default Status is a success.
  Status result;
  bool throws = false;
  std::vector<RemoteKind> kinds;
  std::vector<std::string> paths;
  std::vector<std::optional<std::string>> remotes;
  std::string thread_name;

  // The result and throw flag are set under the lock before open, so the woken job sees both.
  // Releasing twice only overwrites them, which TearDown relies on.
  void release(Status with = {}, bool throw_instead = false) {
    std::lock_guard lock(mutex);
    result = std::move(with);
    throws = throw_instead;
    open = true;
    opened.notify_all();
  }
  // The job records one entry in kinds per run, so this is the number of jobs that reached the
  // body.
  int runs() {
    std::lock_guard lock(mutex);
    return static_cast<int>(kinds.size());
  }
};

// The thread may outlive the test that started it, so it shares the gate rather than
// borrowing it.
RemoteOperation gated(const std::shared_ptr<Gate>& gate) {
  // The lambda holds its own shared_ptr copy, which keeps the gate alive for the thread.
  return [gate](RemoteKind kind, const std::string& path,
                const std::optional<std::string>& remote) -> Status {
    std::unique_lock lock(gate->mutex);
    // Linux thread names hold at most 15 characters plus the terminator, hence 16 bytes.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The arguments are recorded before the wait, so the test can check them while the job is
    // still blocked.
    gate->thread_name = name;
    gate->kinds.push_back(kind);
    gate->paths.push_back(path);
    gate->remotes.push_back(remote);
    // The predicate covers spurious wakes and a release that came before the job got here.
    gate->opened.wait(lock, [&] { return gate->open; });
    // Throwing makes the job end without sending a result, which the worker must report as
    // stopped.
    if (gate->throws) throw std::runtime_error("fault inside the job");
    return gate->result;
  };
}

// A result as the window shows it: success, or the whole chain joined by ": ".
using Shown = std::expected<void, std::string>;

// What the window did with results: every outcome it was handed, in order.
struct Window {
  std::vector<Shown> results;
  ResultHandler handler() {
    return [this](const RemoteOutcome& outcome) {
      // Contexts come first, e.g. with_context("git fetch origin") on "connection refused" shows
      // as "git fetch origin: connection refused".
      results.push_back(outcome ? Shown() : Shown(std::unexpect, outcome.error().chain(": ")));
    };
  }
};

// Polls until the job has handed over a result (bounded only against hangs). Returns how many
// polls came back empty before it.
int poll_until_result(RemoteWorker& worker, Window& window) {
  const std::size_t before = window.results.size();
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  int empty = 0;
  // Stops at the first poll that adds a result, or after 120 s.
  while (window.results.size() == before && std::chrono::steady_clock::now() < give_up) {
    worker.poll(window.handler());
    if (window.results.size() == before) {
      ++empty;
      std::this_thread::sleep_for(1ms);
    }
  }
  return empty;
}

// Polls lifecycle `id` until it reports an end (bounded only against hangs); the reports seen
// on the way, the end included.
std::vector<lifecycle::LifecyclePoll> poll_lifecycle_until_end(RemoteWorker& worker,
                                                               const lifecycle::LifecycleId& id,
                                                               Window& window) {
  std::vector<lifecycle::LifecyclePoll> reports;
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < give_up) {
    // Passing the window's handler means this poll can also hand over the result.
    lifecycle::LifecyclePoll report = worker.poll_lifecycle(id, window.handler());
    const bool ended = std::holds_alternative<lifecycle::PollCompleted>(report) ||
                       std::holds_alternative<lifecycle::PollFailed>(report);
    // Empty reports are dropped, so the list holds only the running report and the end.
    if (!std::holds_alternative<lifecycle::PollNone>(report)) reports.push_back(report);
    if (ended) break;
    std::this_thread::sleep_for(1ms);
  }
  return reports;
}

class Worker : public ::testing::Test {
 protected:
  // Registration stays for the process, so it happens once, before any test of the suite fetches
  // or pushes.
  static void SetUpTestSuite() { test::register_short_transports(); }

  // Reinstalled before every test, so the German catalogue of one test does not reach the next.
  void SetUp() override { install_catalogue(std::nullopt); }
  void TearDown() override {
    // A job a failed assertion left waiting must not hold its thread for ever.
    gate->release();
  }

  static void install_catalogue(const std::optional<std::string>& locale) {
    // LC_ALL holds only while the catalogue is installed; nullopt selects "C" and with it the
    // default texts.
    test::ScopedEnv all("LC_ALL", locale.value_or("C"));
    ASSERT_TRUE(norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale,
                                                           app::message_bundles()));
  }

  // Shared with the job thread, which may still hold it after the fixture is gone.
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  Window window;
  test::TempDir repository;
  // An empty scratch directory; the gated job never reads it.
  std::string path = repository.path().string();
};

// ---------------------------------------------------------------------------------------------
// One job at a time

TEST_F(Worker, RunsOneJobOnANamedThreadAndRefusesASecondMeanwhile) {
  RemoteWorker worker(gated(gate));
  ASSERT_TRUE(worker.start(RemoteKind::Push, path, "mirror", std::nullopt));
  EXPECT_TRUE(worker.busy());

  // Refused while the first job runs; the gate's records later show this Pull never ran.
  const Status second = worker.start(RemoteKind::Pull, path, std::nullopt, std::nullopt);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().chain(), kBusy);

  gate->release();
  poll_until_result(worker, window);
  ASSERT_EQ(window.results.size(), 1U);
  EXPECT_TRUE(window.results[0]);
  EXPECT_FALSE(worker.busy());

  // The job thread wrote these under the lock.
  std::lock_guard lock(gate->mutex);
  EXPECT_EQ(gate->thread_name, "git-remote");
  EXPECT_EQ(gate->kinds, std::vector{RemoteKind::Push});
  EXPECT_EQ(gate->paths, std::vector{path});
  EXPECT_EQ(gate->remotes, std::vector<std::optional<std::string>>{"mirror"});
}

TEST_F(Worker, PollsNeverWaitForTheJob) {
  RemoteWorker worker(gated(gate));
  ASSERT_TRUE(worker.start(RemoteKind::Fetch, path, std::nullopt, std::nullopt));
  // A hundred polls before release all return at once with nothing, because the job is still
  // blocked.
  for (int i = 0; i < 100; ++i) worker.poll(window.handler());
  EXPECT_TRUE(window.results.empty());
  EXPECT_TRUE(worker.busy());

  gate->release(fail(Error("connection refused").with_context("git fetch origin")));
  poll_until_result(worker, window);
  ASSERT_EQ(window.results.size(), 1U);
  EXPECT_EQ(window.results[0],
            Shown(std::unexpect, "git fetch origin: connection refused"));
  // The result is handed over once; the worker is idle and takes the next job.
  worker.poll(window.handler());
  EXPECT_EQ(window.results.size(), 1U);
  EXPECT_FALSE(worker.busy());
  // The gate stays open with the same failure, so this job ends at once with that result.
  ASSERT_TRUE(worker.start(RemoteKind::Fetch, path, std::nullopt, std::nullopt));
  poll_until_result(worker, window);
  EXPECT_EQ(window.results.size(), 2U);
}

TEST_F(Worker, AJobThatEndsWithoutSendingReportsTheWorkerStopped) {
  RemoteWorker worker(gated(gate));
  ASSERT_TRUE(worker.start(RemoteKind::Pull, path, std::nullopt, std::nullopt));
  gate->release({}, /*throw_instead=*/true);
  poll_until_result(worker, window);
  ASSERT_EQ(window.results.size(), 1U);
  EXPECT_EQ(window.results[0], Shown(std::unexpect, std::string(kStopped)));
  EXPECT_FALSE(worker.busy());
}

TEST_F(Worker, DemonstrationRepositoryIsRefusedWithoutAThread) {
  RemoteWorker worker(gated(gate));
  // Without a path the start fails on the calling thread; runs() == 0 shows no job body ran.
  const Status started = worker.start(RemoteKind::Pull, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().chain(), "remote operation requires a repository");
  EXPECT_FALSE(worker.busy());
  EXPECT_EQ(gate->runs(), 0);
}

TEST_F(Worker, TextsFollowTheSystemLocale) {
  // The catalogue is installed before the worker is made; the busy, running and stopped texts all
  // come out in German.
  install_catalogue("de_DE.UTF-8");
  RemoteWorker worker(gated(gate));
  ASSERT_TRUE(worker.start(RemoteKind::Fetch, path, std::nullopt, std::nullopt));
  EXPECT_EQ(worker.start(RemoteKind::Fetch, path, std::nullopt, std::nullopt).error().chain(),
            "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.");
  EXPECT_EQ(running_text(), "Remote-Vorgang l\u00e4uft\u2026");
  gate->release({}, /*throw_instead=*/true);
  poll_until_result(worker, window);
  EXPECT_EQ(window.results.at(0).error(),
            "Der Remote-Prozess wurde unerwartet beendet. Pr\u00fcfe den Repository-Zustand vor "
            "einem erneuten Versuch.");
}

// ---------------------------------------------------------------------------------------------
// Lifecycle reports

TEST_F(Worker, LifecycleReportsRunningOnceThenTheEndOnceThenNothing) {
  struct Case {
    Status result;
    lifecycle::LifecyclePoll end;
  };
  // One case ends in success and one in failure, with the code and the chain the lifecycle reports
  // for each.
  const std::vector<Case> cases{
      {{}, lifecycle::PollCompleted{}},
      {fail(Error("rejected").with_context("git push origin main")),
       lifecycle::PollFailed{"git.remote_failed", "git push origin main: rejected"}},
  };
  for (const Case& c : cases) {
    auto job = std::make_shared<Gate>();
    Window seen;
    RemoteWorker worker(gated(job));
    const lifecycle::LifecycleId id = lifecycle::new_id();
    const lifecycle::LifecycleId stranger = lifecycle::new_id();
    ASSERT_TRUE(worker.start(RemoteKind::Push, path, std::nullopt, id));

    // Another id gets the empty report, both before and after the end.
    EXPECT_EQ(worker.poll_lifecycle(stranger, seen.handler()), lifecycle::LifecyclePoll{});
    // Running is reported only on the first poll of the job's id; the next poll gives nothing.
    EXPECT_EQ(worker.poll_lifecycle(id, seen.handler()), running());
    EXPECT_EQ(worker.poll_lifecycle(id, seen.handler()), lifecycle::LifecyclePoll{});

    job->release(c.result);
    // The window's own poll picks up the result and shows it, but the job stays present (and
    // the window busy) until the framework has collected the end.
    poll_until_result(worker, seen);
    EXPECT_TRUE(worker.busy());
    EXPECT_EQ(worker.poll_lifecycle(stranger, seen.handler()), lifecycle::LifecyclePoll{});
    // The end is reported once; taking it frees the worker, and later polls of the id return
    // nothing.
    EXPECT_EQ(worker.poll_lifecycle(id, seen.handler()), c.end);
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(worker.poll_lifecycle(id, seen.handler()), lifecycle::LifecyclePoll{});
    // The result reached the window once, though both poll kinds passed the handler.
    EXPECT_EQ(seen.results.size(), 1U);
  }
}

TEST_F(Worker, LifecycleOfAJobThatEndsWithoutSendingFails) {
  RemoteWorker worker(gated(gate));
  const lifecycle::LifecycleId id = lifecycle::new_id();
  ASSERT_TRUE(worker.start(RemoteKind::Fetch, path, "origin", id));
  gate->release({}, /*throw_instead=*/true);
  const auto reports = poll_lifecycle_until_end(worker, id, window);
  ASSERT_FALSE(reports.empty());
  // A job that threw fails its lifecycle with the stopped text under code "git.remote_failed".
  EXPECT_EQ(reports.back(), lifecycle::LifecyclePoll(
                                lifecycle::PollFailed{"git.remote_failed", std::string(kStopped)}));
  // The same end also reached the window once, through the handler given to the lifecycle polls.
  EXPECT_EQ(window.results.size(), 1U);
  EXPECT_FALSE(worker.busy());
}

// ---------------------------------------------------------------------------------------------
// Real operations

TEST_F(Worker, PullRunsOnTheThreadAndTheResultArrivesThroughThePoll) {
  Remotes remotes;
  const std::string published = remotes.publish("a.txt", "one\nmore\n");
  // A default worker runs the real remote operations rather than a gated body.
  RemoteWorker worker;
  ASSERT_TRUE(worker.start(RemoteKind::Pull, remotes.path(), std::nullopt, std::nullopt));
  poll_until_result(worker, window);
  ASSERT_EQ(window.results.size(), 1U);
  EXPECT_TRUE(window.results[0]) << window.results[0].error();
  // The pull fast-forwarded main to the commit published on the server.
  EXPECT_EQ(remotes.work.head_id(), published);

  remotes.work.write("b.txt", "ours\n");
  remotes.work.commit_all("ours");
  // A local commit and a new server commit make the two histories diverge, and the pull refuses to
  // merge them.
  remotes.publish("a.txt", "theirs\n");
  ASSERT_TRUE(worker.start(RemoteKind::Pull, remotes.path(), "origin", std::nullopt));
  poll_until_result(worker, window);
  ASSERT_EQ(window.results.size(), 2U);
  EXPECT_EQ(window.results[1],
            Shown(std::unexpect, "non-fast-forward: main has diverged from its upstream"));
}

// A server that accepts connections and never says a word: the window keeps polling while the
// transport waits, and the job ends by the transport's own time limit with its text.
TEST_F(Worker, StalledServerEndsByTheTransportLimitWhilePollsKeepAnswering) {
  // The listener accepts on a local port and never writes, so either protocol waits until its
  // limit.
  test::SilentListener silent;
  const std::string port = std::to_string(silent.port());
  struct Case {
    std::string url;
    std::string expected_start;
  };
  const std::vector<Case> cases{
      {"ssh://" + test::current_user_name() + "@127.0.0.1:" + port + "/srv/repo.git",
       "git fetch origin: SSH: SSH connection or authentication timed out"},
      {"http://127.0.0.1:" + port + "/repo.git", "git fetch origin: Git HTTP request timed out"},
  };
  Remotes remotes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The same clone is pointed at each case's url in turn.
    remotes.work.git({"remote", "set-url", "origin", c.url});
    RemoteWorker worker;
    const lifecycle::LifecycleId id = lifecycle::new_id();
    ASSERT_TRUE(worker.start(RemoteKind::Fetch, remotes.path(), std::nullopt, id));
    const auto reports = poll_lifecycle_until_end(worker, id, window);
    // Exactly two reports: running, then the failure. Polling went on answering while the
    // transport waited.
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports[0], running());
    const auto* failed = std::get_if<lifecycle::PollFailed>(&reports[1]);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, "git.remote_failed");
    // Only the start is fixed; the transport may add more text after it.
    EXPECT_THAT(failed->message, StartsWith(c.expected_start));
  }
}

}  // namespace
}  // namespace ordane::remote

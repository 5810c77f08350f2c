#include "remote/worker.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/git.hpp"
#include "framework/i18n.hpp"
#include "remote/exit_guard.hpp"
#include "remote/texts.hpp"
#include "remote/transports.hpp"

namespace ordane::remote {

namespace lifecycle = norv_actions::lifecycle;

namespace {

using I18n = norv_ui::i18n::I18nManager;

// The body of the "git-remote" thread. It owns everything it uses; when it returns, the
// sending end goes with it, so a body that throws leaves the channel closed without a message
// and the window reports the worker as stopped.
void run_job(Channel<RemoteOutcome>::Sender sender, RemoteOperation operation, RemoteKind kind,
             std::string path, std::optional<std::string> remote) {
  pthread_setname_np(pthread_self(), "git-remote");
  try {
    RemoteOutcome outcome = operation(kind, path, remote);
    // The window may have gone already; then nobody needs the result.
    sender.send(std::move(outcome));
  } catch (...) {
    // No exception may leave a thread. The missing message is the report.
  }
}

}  // namespace

std::string busy_text() { return I18n::lookup(texts::kKeyBusy); }
std::string running_text() { return I18n::lookup(texts::kKeyRunning); }

RemoteWorker::RemoteWorker(RemoteOperation operation) : operation_(std::move(operation)) {}

Status RemoteWorker::start(RemoteKind kind, const std::optional<std::string>& repository_path,
                           std::optional<std::string> remote,
                           std::optional<lifecycle::LifecycleId> lifecycle) {
  if (busy()) return fail(busy_text());
  if (!repository_path) return fail(std::string(texts::kRequiresRepository));

  // libgit2 and the transport registration keep process-wide state that the worker uses. It
  // is built here, on the window thread and before the exit handler is registered, so that the
  // process never tears it down while a worker runs (see exit_guard.hpp). A registration
  // failure is reported by the fetch or push that meets it.
  git::ensure_initialized();
  static_cast<void>(ensure_transports_registered());
  install_exit_handler();

  auto [sender, receiver] = Channel<RemoteOutcome>::open();
  try {
    // Everything the job owns is moved into run_job and released there, so that `live` is the
    // last thing the thread lets go of.
    std::thread thread([live = LiveWorker(), sender = std::move(sender), operation = operation_,
                        kind, path = *repository_path, remote = std::move(remote)]() mutable {
      run_job(std::move(sender), std::move(operation), kind, std::move(path), std::move(remote));
    });
    thread.detach();
  } catch (const std::system_error& error) {
    return fail(error.code().message());
  } catch (const std::exception& error) {
    // No memory for the job's copies: refused like a thread that cannot be created.
    return fail(std::string(error.what()));
  }
  job_ = std::move(receiver);
  outcome_.reset();
  lifecycle_ = lifecycle;
  running_reported_ = false;
  return {};
}

void RemoteWorker::poll(const ResultHandler& on_result) {
  if (!job_ || outcome_) return;
  auto received = job_->try_receive();
  if (!received && received.error() == ReceiveError::Empty) return;
  RemoteOutcome outcome =
      received ? std::move(*received)
               : RemoteOutcome(fail(I18n::lookup(texts::kKeyWorkerStopped)));
  if (lifecycle_) {
    outcome_ = outcome;
  } else {
    end_job();
  }
  on_result(outcome);
}

lifecycle::LifecyclePoll RemoteWorker::poll_lifecycle(const lifecycle::LifecycleId& id,
                                                      const ResultHandler& on_result) {
  if (!job_ || !lifecycle_ || *lifecycle_ != id) return lifecycle::PollNone{};
  poll(on_result);
  if (!job_) return lifecycle::PollNone{};
  std::optional<RemoteOutcome> outcome = std::exchange(outcome_, std::nullopt);
  if (!outcome) {
    if (running_reported_) return lifecycle::PollNone{};
    running_reported_ = true;
    return lifecycle::PollRunning{std::string(texts::kLifecycleRunningKey), running_text()};
  }
  end_job();
  if (*outcome) return lifecycle::PollCompleted{};
  return lifecycle::PollFailed{std::string(texts::kLifecycleFailedCode),
                               outcome->error().chain(": ")};
}

void RemoteWorker::end_job() {
  job_.reset();
  outcome_.reset();
  lifecycle_.reset();
  running_reported_ = false;
}

}  // namespace ordane::remote

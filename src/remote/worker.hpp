// The remote worker: one fetch, pull or push at a time on a detached "git-remote" thread.
//
// The worker is the remote job state of the window, without the window: the window thread
// starts jobs, asks whether one is present, and polls for the result, which the thread sends
// as one message through an unbounded channel. Every receive is non-blocking, so the window
// never waits for the network. What the window does with a result (show its failure text or
// clear the status line, then reload the snapshot) is handed in as a callback.
//
// Only the window thread calls the members; localized texts are looked up here, on that
// thread, at the moment they are needed. The thread touches nothing but its own copies of the
// job's inputs and the sending end of the channel.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "framework/actions/lifecycle.hpp"
#include "remote/channel.hpp"
#include "remote/operations.hpp"

namespace ordane::remote {

// A finished job: success, or its failure with the whole chain and libgit2's kind. Where it
// is shown, the chain is joined by ": ".
using RemoteOutcome = Status;

// What the thread runs. The default is the real fetch, pull and push.
using RemoteOperation = std::function<Status(RemoteKind kind, const std::string& path,
                                             const std::optional<std::string>& remote)>;

// The window's handling of a result just received: status line, then snapshot reload.
using ResultHandler = std::function<void(const RemoteOutcome& outcome)>;

// The localized texts the window shows around remote jobs.
std::string busy_text();
std::string running_text();

class RemoteWorker {
 public:
  explicit RemoteWorker(RemoteOperation operation = run_remote_operation);

  // Dropping the worker drops the receiving end: a running thread finishes its work, its send
  // fails silently, and it ends.
  RemoteWorker(RemoteWorker&&) noexcept = default;
  RemoteWorker& operator=(RemoteWorker&&) noexcept = default;

  // Starts a job on a new thread. Refusals: the busy text while a job is present, "remote
  // operation requires a repository" without a repository path (the demonstration
  // repository), or the system's text when no thread can be created.
  Status start(RemoteKind kind, const std::optional<std::string>& repository_path,
               std::optional<std::string> remote,
               std::optional<norv_actions::lifecycle::LifecycleId> lifecycle);

  // A job is present: running, or finished with a lifecycle end not yet collected.
  bool busy() const { return job_.has_value(); }

  // Picks up the running job's result if it has arrived, without waiting, and hands it to
  // `on_result`. A thread that ended without sending counts as a failure with the
  // worker-stopped text. A job without a lifecycle ends here; a lifecycle job stays present
  // until poll_lifecycle reports its end.
  void poll(const ResultHandler& on_result);

  // The framework's poll of lifecycle `id`: running once, then none until the end, then
  // completed or failed once (the job is gone afterwards), and none for any id that is not the
  // present job's. Runs poll() first, with the same `on_result`.
  norv_actions::lifecycle::LifecyclePoll poll_lifecycle(
      const norv_actions::lifecycle::LifecycleId& id, const ResultHandler& on_result);

 private:
  void end_job();

  RemoteOperation operation_;
  std::optional<Channel<RemoteOutcome>::Receiver> job_;
  std::optional<RemoteOutcome> outcome_;
  std::optional<norv_actions::lifecycle::LifecycleId> lifecycle_;
  bool running_reported_ = false;
};

}  // namespace ordane::remote

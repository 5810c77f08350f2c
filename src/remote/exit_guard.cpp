/*
 * Keeps one ExitState, guarded by its mutex, that counts open write sections and live workers.
 * end_process, registered once by install_exit_handler, sets ending, waits until no section is
 * open, then either lets normal exit continue when no worker is alive or flushes all streams and
 * calls _exit. The state sits behind a replaceable pointer so a loaded module can share it.
 */
#include "remote/exit_guard.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ordane::remote {

namespace {

struct ExitState {
  std::mutex mutex;
  std::condition_variable idle;
  int writing = 0;
  int workers = 0;
  bool ending = false;
};

// Never destroyed: workers use it while the process runs its exit handlers, so its lifetime
// must not end before the process does.
ExitState*& current_state() {
  static ExitState* state = new ExitState;
  return state;
}

ExitState& exit_state() { return *current_state(); }

void end_process(int status, void*) {
  ExitState& state = exit_state();
  std::unique_lock lock(state.mutex);
  state.ending = true;
  // ending is set under the lock before the wait, so enter refuses any new section while the
  // handler waits.
  state.idle.wait(lock, [&] { return state.writing == 0; });
  if (state.workers == 0) return;
  lock.unlock();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

std::optional<WriteSection> WriteSection::enter() {
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  if (state.ending) return std::nullopt;
  ++state.writing;
  return WriteSection();
}

WriteSection::~WriteSection() {
  if (!active_) return;
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  // Only the last section to close wakes the waiting handler.
  if (--state.writing == 0) state.idle.notify_all();
}

LiveWorker::LiveWorker() {
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  ++state.workers;
}

LiveWorker::~LiveWorker() {
  if (!active_) return;
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  --state.workers;
}

void install_exit_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The state is created before the handler is registered, so the handler never allocates it
    // during exit.
    exit_state();
    on_exit(end_process, nullptr);
  });
}

void* exit_state_handle() { return current_state(); }

void adopt_exit_state(void* handle) {
  if (handle != nullptr) current_state() = static_cast<ExitState*>(handle);
}

}  // namespace ordane::remote

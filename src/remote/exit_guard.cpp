#include "remote/exit_guard.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace ordane::remote {

namespace {

struct ExitState {
  std::mutex mutex;
  std::condition_variable idle;
  int active = 0;
  bool ending = false;
};

// Never destroyed: the worker may still use it while the process runs its exit handlers and
// static destructors, so its lifetime must not end before the process does.
ExitState& exit_state() {
  static ExitState* const state = new ExitState;
  return *state;
}

void wait_for_writes() {
  ExitState& state = exit_state();
  std::unique_lock lock(state.mutex);
  state.ending = true;
  state.idle.wait(lock, [&] { return state.active == 0; });
}

}  // namespace

std::optional<WriteSection> WriteSection::enter() {
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  if (state.ending) return std::nullopt;
  ++state.active;
  return WriteSection();
}

WriteSection::~WriteSection() {
  if (!active_) return;
  ExitState& state = exit_state();
  std::lock_guard lock(state.mutex);
  if (--state.active == 0) state.idle.notify_all();
}

void install_exit_wait() {
  static std::once_flag once;
  std::call_once(once, [] {
    exit_state();
    std::atexit(wait_for_writes);
  });
}

}  // namespace ordane::remote

// The per-thread repository context of the network transports.
//
// libgit2 creates a transport through a factory that only sees the remote, not the repository
// whose fetch or push it serves. The remote operations therefore put the repository's
// configuration into a slot of the calling thread for exactly the duration of the one libgit2
// network call, and the factories created during that call take a snapshot of it. The slot is
// thread-local: the remote worker's configuration is never visible to another thread.
#pragma once

#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/git.hpp"

namespace ordane::transport {

// Replaces the calling thread's context with `config` (which may be empty) and returns the
// value it replaced. Prefer with_repository_context, which restores the old value for you.
git::Config exchange_repository_context(git::Config config);

// Stores `config` as the calling thread's context, runs `call`, then puts back the value that
// was there before — on every exit, exceptions included — and releases `config`. Calls nest:
// an inner call restores the outer configuration when it returns.
template <class F>
decltype(auto) with_repository_context(git::Config config, F&& call) {
  struct Restore {
    git::Config previous;
    ~Restore() { exchange_repository_context(std::move(previous)); }
  } restore{exchange_repository_context(std::move(config))};
  return std::forward<F>(call)();
}

// A read-only snapshot (git_config_snapshot) of the calling thread's context, so that later
// changes to the configuration do not reach a running operation. Fails with "network operation
// has no repository context" when the slot is empty. Every transport factory calls it first.
Result<git::Config> repository_config_snapshot();

}  // namespace ordane::transport

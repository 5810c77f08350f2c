// Fetch, pull (fast-forward only) and push, as the remote worker thread runs them.
//
// Each call opens its own repository from the path, does its work and releases every libgit2
// object before it returns; nothing is kept between calls. The one network call of a fetch or
// push runs inside the network call frame: a credential callback with fresh per-operation
// state, the transport registration check, and the repository's configuration in the calling
// thread's transport context for exactly the duration of that call.
//
// Failures are error chains: a context text naming the step ("git fetch origin") with the
// underlying error as its cause. Nothing is retried; the transports bound every wait.
#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::remote {

enum class RemoteKind : std::uint8_t {
  Fetch = 0,
  Pull = 1,
  Push = 2,
};

// The remote to use: the requested name when it is configured, otherwise "origin" when it is
// configured, otherwise the first configured remote in libgit2's order.
Result<std::string> choose_remote(git_repository* repository,
                                  const std::optional<std::string>& requested);

// Fetches the chosen remote's configured refspecs, updating its remote-tracking branches and
// following tags as the remote's configuration says. Returns the chosen remote's name.
Result<std::string> fetch_remote(std::string_view path, const std::optional<std::string>& remote);

// Fetches, then fast-forwards the current branch to its upstream with a safe check-out. An
// up-to-date branch is success without change; diverged histories are refused.
Status pull_remote(std::string_view path, const std::optional<std::string>& remote);

// Pushes the current branch to the branch of the same name on the chosen remote, without force
// and without writing any upstream configuration.
Status push_remote(std::string_view path, const std::optional<std::string>& remote);

// Runs the operation of `kind` (a fetch's remote name is dropped).
Status run_remote_operation(RemoteKind kind, const std::string& path,
                            const std::optional<std::string>& remote);

}  // namespace ordane::remote

// Installing Ordane's transports into libgit2's transport registry.
//
// libgit2's registry is process-wide and written only here, once. The schemes go in a fixed
// order — "http", "https" with the HTTP factory, then "ssh", "git+ssh", "ssh+git" with the SSH
// factory — and the first failure stops the sequence: its libgit2 message becomes the result of
// this and every later call in the process. Schemes registered before a failure stay
// registered; nothing is retried.
#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include "core/error.hpp"

namespace ordane::transport {

struct TransportFactories {
  git_transport_cb http = nullptr;
  git_transport_cb ssh = nullptr;
};

// Registers the schemes on the first call in the process and returns the stored outcome on
// every call; the factories of later calls are ignored. Concurrent first callers block until
// the first one has finished. A failure is a libgit2-style error (no class, generic code)
// whose message is the stored text.
Status ensure_transports_registered(const TransportFactories& factories);

}  // namespace ordane::transport

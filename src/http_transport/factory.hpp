// The smart-HTTP transport as libgit2 creates it for "http" and "https" remotes.
//
// The factory reads the repository configuration of the running remote operation (the
// per-thread transport context), refuses a configuration that switches certificate checks off,
// builds the HTTP client (optional CA bundle added to the default trust, no redirects, time
// limits, User-Agent "git/norv"), derives the credential scopes of the remote's fetch and push
// URLs, and wraps a new HTTP subtransport in a stateless-RPC smart transport.
#pragma once

#include <git2.h>
#include <git2/sys/transport.h>

#include "http_transport/limits.hpp"

namespace ordane::http_transport {

// A git_transport_cb. `payload` is nothing for the default limits, or a `const Limits*` that
// outlives every transport made with it (git_transport_register's parameter).
int http_transport_factory(git_transport** out, git_remote* owner, void* payload);

}  // namespace ordane::http_transport

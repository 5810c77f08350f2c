// Ordane's own network transports, installed into libgit2 for the remote operations.
#pragma once

#include "core/error.hpp"

namespace ordane::remote {

// Registers the smart-HTTP transport for "http" and "https" and the SSH transport for "ssh",
// "git+ssh" and "ssh+git" on the first call in the process, and returns the stored outcome on
// every call. A failure carries the text of the first registration that failed.
Status ensure_transports_registered();

}  // namespace ordane::remote

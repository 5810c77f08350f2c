// How the HTTP transport reports a failure before it reaches libgit2.
//
// libgit2 wants three things from a failing transport call: a message, an error class and an
// error code. The transport's own failures are network-class errors with the generic code
// unless they are one of the two coded kinds (GIT_ECERTIFICATE, GIT_EAUTH); a configuration read
// that fails keeps libgit2's own class and code. An Error keeps all three apart from its rendered
// text, so the bridge hands libgit2 exactly what it expects.
#pragma once

#include <git2/errors.h>

#include <string_view>

#include "core/error.hpp"

namespace ordane::http_transport {

inline std::unexpected<Error> net_failure(std::string_view message, int code = GIT_ERROR) {
  return fail(Error::git(message, GIT_ERROR_NET, code));
}

}  // namespace ordane::http_transport

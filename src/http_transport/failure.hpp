// How the HTTP transport reports a failure before it reaches libgit2.
//
// libgit2 wants three things from a failing transport call: a message, an error class and an
// error code. The transport's own failures are network-class errors with the generic code
// unless they are one of the two coded kinds (GIT_ECERTIFICATE, GIT_EAUTH); a configuration read
// that fails keeps libgit2's own class and code. Keeping the parts apart, rather than the
// rendered text of ordane::Error, lets the bridge hand libgit2 exactly what it expects.
#pragma once

#include <git2/errors.h>

#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::http_transport {

struct Failure {
  std::string message;
  int git_class = GIT_ERROR_NET;
  int git_code = GIT_ERROR;

  // The same failure as Ordane's error value (message with the class and code suffixes).
  Error to_error() const { return Error::git(message, git_class, git_code); }
};

template <class T>
using Outcome = std::expected<T, Failure>;

inline std::unexpected<Failure> net_failure(std::string_view message, int code = GIT_ERROR) {
  return std::unexpected<Failure>(Failure{std::string(message), GIT_ERROR_NET, code});
}

// libgit2's last error on this thread, captured now.
inline std::unexpected<Failure> last_git_failure(int code) {
  const git_error* last = git_error_last();
  if (last == nullptr || last->message == nullptr) {
    return std::unexpected<Failure>(Failure{"unknown libgit2 error", GIT_ERROR_NONE, code});
  }
  return std::unexpected<Failure>(Failure{last->message, last->klass, code});
}

}  // namespace ordane::http_transport

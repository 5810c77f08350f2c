#include "remote/transports.hpp"

#include <string>

#include "http_transport/factory.hpp"
#include "transport/registration.hpp"

namespace ordane::remote {

namespace {

// FIXME: replace with the SSH transport's factory once its library builds.
int ssh_transport_unavailable(git_transport** out, git_remote*, void*) {
  *out = nullptr;
  git_error_set_str(GIT_ERROR_NET, "the SSH transport is not available");
  return GIT_ERROR;
}

}  // namespace

Status ensure_transports_registered() {
  return transport::ensure_transports_registered({
      .http = http_transport::http_transport_factory,
      .ssh = ssh_transport_unavailable,
  });
}

}  // namespace ordane::remote

#include "remote/transports.hpp"

#include "transport/registration.hpp"

namespace ordane::remote {

Status ensure_transports_registered() {
  // FIXME: register the HTTP and SSH factories once their libraries build.
  return {};
}

}  // namespace ordane::remote

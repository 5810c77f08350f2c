/*
 * Hands the HTTP and SSH transport factories to the shared registration and returns its outcome
 * unchanged.
 */
#include "remote/transports.hpp"

#include "http_transport/factory.hpp"
#include "ssh_transport/ssh_transport.hpp"
#include "transport/registration.hpp"

namespace ordane::remote {

Status ensure_transports_registered() {
  return transport::ensure_transports_registered({
      .http = http_transport::http_transport_factory,
      .ssh = ssh_transport::ssh_transport_factory,
  });
}

}  // namespace ordane::remote

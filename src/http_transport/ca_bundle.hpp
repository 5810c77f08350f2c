// The optional CA bundle named by "http.sslCAInfo": extra trust anchors for HTTPS remotes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/net/blocking_client.hpp"
#include "http_transport/failure.hpp"

namespace ordane::http_transport {

// Reads the PEM bundle at `path`: a regular file of at most `max_bytes` bytes holding at least
// one certificate. A FIFO or device is refused without waiting for a writer.
Result<std::vector<norv_net::http::blocking_client::Certificate>> load_ca_bundle(
    const std::string& path, std::size_t max_bytes);

}  // namespace ordane::http_transport

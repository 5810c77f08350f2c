// The bounds of the smart-HTTP transport. Every one is a parameter so that tests can run a
// three-minute rule in a second; the defaults are the values the transport ships with.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ordane::http_transport {

struct Limits {
  // Everything one transport instance does, credential helpers included, from the creation of
  // its session.
  std::chrono::milliseconds session_budget{std::chrono::seconds(180)};
  // One request; the time left in the session budget shortens it further.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(60)};
  // Establishing the connection.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  // A POST body; exactly this many bytes are accepted.
  std::size_t max_request_body = 268'435'456;
  // A response body; exactly this many bytes are accepted.
  std::uint64_t max_response_body = 2'147'483'648ULL;
  // All credential helpers of one credential step together.
  std::chrono::milliseconds credential_budget{std::chrono::seconds(5)};
  // One helper's standard output; exactly this many bytes are accepted.
  std::size_t helper_output_cap = 65'536;
  // The CA bundle file; exactly this many bytes are accepted.
  std::size_t max_ca_bundle = 4'194'304;
};

}  // namespace ordane::http_transport

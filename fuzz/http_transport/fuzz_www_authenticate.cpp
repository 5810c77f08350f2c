// Scans arbitrary header values for a Basic challenge and checks that a complete challenge in
// front of a value never changes the answer: elements are cut at commas outside quotes only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http_transport/www_authenticate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const bool offered = ordane::http_transport::offers_basic(value);
  const std::string prefixed = "Digest realm=\"a, b\", nonce=\"n\", " + std::string(value);
  if (ordane::http_transport::offers_basic(prefixed) != offered) std::abort();
  return 0;
}

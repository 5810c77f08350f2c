// Reads arbitrary helper output: valid text always parses, and the values found are single
// lines of that text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.hpp"
#include "http_transport/helper.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto answer = ordane::http_transport::parse_helper_output(output);
  if (answer.has_value() != ordane::text::is_utf8(output)) std::abort();
  if (!answer) return 0;
  for (const auto& value : {answer->username, answer->password}) {
    if (value && (value->find('\n') != std::string::npos || output.find(*value) == output.npos)) {
      std::abort();
    }
  }
  return 0;
}

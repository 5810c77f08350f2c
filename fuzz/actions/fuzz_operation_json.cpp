// Decodes arbitrary bytes as an encoded operation, as invoked actions arrive from outside; an
// operation that decodes must encode to text that decodes to the same operation.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/vocabulary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto operation = ordane::actions::decode_operation(input);
  if (!operation) return 0;
  const auto text = ordane::actions::operation_json(*operation);
  // The reader accepts only UTF-8, so whatever it produced can be written.
  if (!text) std::abort();
  const auto again = ordane::actions::decode_operation(*text);
  if (!again || *again != *operation) std::abort();
  return 0;
}

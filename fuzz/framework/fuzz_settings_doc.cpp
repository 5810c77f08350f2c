// The settings document reader on arbitrary bytes: it either refuses or returns an object that
// survives being written and read again, and reading settings out of it never fails.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/durable_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto document = durable_store::parse_document(input);
  if (!document) return 0;
  if (!document->is_object()) std::abort();
  const auto again = durable_store::parse_document(document->dump(2));
  if (!again || *again != *document) std::abort();
  // What the settings reader does: look up a map, then typed values in it.
  if (const auto it = document->find("settings"); it != document->end() && it->is_object()) {
    for (const auto& item : it->items()) {
      (void)item.value().is_string();
      (void)item.value().is_boolean();
    }
  }
  return 0;
}

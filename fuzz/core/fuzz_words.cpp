// Splits arbitrary bytes into words and checks that the words, quoted again, split back into
// themselves.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/words.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto words = ordane::text::split_posix_words(input);
  if (!words) return 0;
  std::string quoted;
  for (const std::string& word : *words) {
    quoted += '\'';
    for (const char c : word) {
      if (c == '\'') {
        quoted += "'\\''";
      } else {
        quoted += c;
      }
    }
    quoted += "' ";
  }
  const auto again = ordane::text::split_posix_words(quoted);
  if (!again || *again != *words) std::abort();
  return 0;
}

// The message-bundle reader on arbitrary bytes: it either refuses with a message naming the
// bundle and a line, or returns messages that read back the same when written out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/i18n.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto messages = norv_ui::i18n::parse_ftl("xx-XX", input);
  if (!messages) {
    if (!messages.error().outermost().starts_with("message bundle \"xx-XX\", line ")) std::abort();
    return 0;
  }
  std::string written;
  for (const auto& [key, text] : *messages) {
    if (key.empty() || text.empty() || text.find('\n') != std::string::npos) std::abort();
    written += key + " = " + text + "\n";
  }
  if (written != input) std::abort();
  return 0;
}

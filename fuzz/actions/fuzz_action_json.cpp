// Decodes arbitrary bytes as an encoded view-setting action; one that decodes must encode to
// text that decodes to the same action.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actions/vocabulary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto action = ordane::actions::decode_action(input);
  if (!action) return 0;
  const auto text = ordane::actions::action_json(*action);
  if (!text) std::abort();
  const auto again = ordane::actions::decode_action(*text);
  if (!again || *again != *action) std::abort();
  return 0;
}

/*
 * Makes the random 16-byte ids that lifecycles are keyed by, and spells them out in hexadecimal.
 */
#include "framework/actions/lifecycle.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace norv_actions::lifecycle {

LifecycleId new_id() {
  LifecycleId id{};
  std::size_t filled = 0;
  while (filled < id.size()) {
    // A short read or an interrupted call leaves the loop to fill the remaining bytes on the next
    // pass.
    const ssize_t n = getrandom(id.data() + filled, id.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel random source: the ids only need to be distinct within this process.
      std::random_device device;
      for (; filled < id.size(); ++filled) id[filled] = static_cast<std::uint8_t>(device());
    }
  }
  // Forces the UUID version and variant bits; e.g. 0xFF at index 6 becomes 0x4F, and 0xFF at index
  // 8 becomes 0xBF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

std::string to_hex(const LifecycleId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(id.size() * 2);
  for (const std::uint8_t byte : id) {
    // High nibble first, so the byte 0xA7 becomes "a7".
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace norv_actions::lifecycle

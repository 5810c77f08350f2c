/*
 * Decides whether the WWW-Authenticate values of a 401 answer offer HTTP Basic. offers_basic
 * rejects a value containing any byte that is not visible ASCII, then walks the value while
 * tracking double-quoted spans, so commas inside quoted parameters do not split it. Each
 * comma-separated element goes to element_offers_basic, which looks only at its first two
 * whitespace-separated words. any_offers_basic is true as soon as one value qualifies.
 */
#include "http_transport/www_authenticate.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ordane::http_transport {

namespace {

bool is_visible_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 0x20 && byte < 0x7f) || byte == '\t';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The next whitespace-separated word of `text` from `pos`, advancing `pos` past it.
std::string_view next_word(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

bool element_offers_basic(std::string_view element) {
  std::size_t pos = 0;
  if (!text::ascii_iequal(next_word(element, pos), "basic")) return false;
  // "Basic realm=x" has second word "realm=x" and offers Basic; "basic =x" has second word "=x"
  // and does not; "basic=y" fails already at the first word.
  return !next_word(element, pos).starts_with('=');
}

}  // namespace

bool offers_basic(std::string_view value) {
  if (!std::ranges::all_of(value, is_visible_ascii)) return false;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (quoted) {
      if (c == '\\') {
        // Skipping the escaped character keeps \" from ending the quoted span.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      if (element_offers_basic(value.substr(start, i - start))) return true;
      start = i + 1;
    }
  }
  // The element after the last comma is checked too: in `Digest realm="a,b", Basic` only the comma
  // after the quote splits, and "Basic" is found here.
  return element_offers_basic(value.substr(std::min(start, value.size())));
}

bool any_offers_basic(std::span<const std::string_view> header_values) {
  return std::ranges::any_of(header_values, offers_basic);
}

}  // namespace ordane::http_transport

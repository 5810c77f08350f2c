/*
 * Turns raw bytes into UTF-8 text and works on that text. A single validator, sequence_length,
 * decides what a well-formed sequence is, and is_utf8, lossy_utf8 and utf8_or_none all walk the
 * bytes with it, so they agree on every input. trim checks the whole value with is_utf8 first: it
 * decodes code points with decode_at only when that passes, and otherwise trims single ASCII
 * white-space bytes. The other helpers (case folding, splitting, hex encoding and decoding, short
 * ids) work on bytes and need no decoding.
 */
#include "core/text.hpp"

#include <algorithm>

namespace ordane::text {

namespace {

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 with `bad` set to the length
// of the maximal ill-formed subpart to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  // bad defaults to 1, so a stray continuation byte or a byte that can never lead (0x80–0xC1,
  // 0xF5–0xFF) is replaced on its own.
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  // lo and hi bound only the second byte. E0 needs A0 or more, which rules out overlong three-byte
  // forms, and ED allows at most 9F, which rules out surrogates. F0 needs 90 or more, which rules
  // out overlong four-byte forms, and F4 allows at most 8F, which keeps the value at or below
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // Running out of input after k−1 good continuation bytes makes those k bytes, lead included,
    // one maximal subpart. For example, E2 82 at the very end gives bad = 2.
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const unsigned char c = byte(i + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    // A byte out of range ends the subpart just before it, so bad = k leaves that byte to start
    // the next sequence. For example, E2 41 gives bad = 1, and 41 is then read as 'A'.
    if (c < min || c > max) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_length(bytes, i, bad);
    // Each maximal ill-formed subpart becomes one U+FFFD, and stepping by bad resumes at the first
    // byte that was not part of it.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

std::optional<std::string> utf8_or_none(const char* bytes) {
  if (bytes == nullptr) return std::nullopt;
  return utf8_or_none(std::string_view(bytes));
}

std::optional<std::string> utf8_or_none(std::string_view bytes) {
  if (!is_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

char32_t decode_at(std::string_view s, std::size_t& offset) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(offset);
  if (lead < 0x80) {
    offset += 1;
    return lead;
  }
  // Valid input is required, so the lead byte alone gives the length. 0x3F >> need keeps the
  // lead's payload bits: 0x1F for a two-byte lead, 0x0F for three bytes, 0x07 for four. The loop
  // guard stops reading at the end of s, but offset still moves past the full length.
  std::size_t need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t cp = lead & (0x3F >> need);
  for (std::size_t k = 1; k <= need && offset + k < s.size(); ++k) {
    cp = (cp << 6) | (byte(offset + k) & 0x3F);
  }
  offset += need + 1;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Each branch writes the lead marker and then six payload bits per continuation byte. For
  // example, U+00E9 gives C3 A9.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view trim(std::string_view value) {
  // Trimming works on whole code points; text that is not valid UTF-8 is trimmed of ASCII
  // white space only, so no partial sequence is ever cut.
  const bool valid = is_utf8(value);
  std::size_t begin = 0;
  // Leading code points are removed one at a time. For invalid text each byte counts alone and any
  // byte of 0x80 or above stops the trim, so no multi-byte sequence is ever split.
  while (begin < value.size()) {
    std::size_t next = begin;
    const char32_t cp = valid ? decode_at(value, next) : static_cast<unsigned char>(value[next++]);
    if (!is_unicode_space(cp) || (!valid && cp >= 0x80)) break;
    begin = next;
  }
  std::size_t end = value.size();
  while (end > begin) {
    // Going backwards, continuation bytes are skipped to reach the lead of the last code point,
    // which decode_at then reads forwards. For example, a trailing E3 80 80 (U+3000) steps back
    // three bytes and is removed whole.
    std::size_t start = end - 1;
    if (valid) {
      while (start > begin && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
    }
    std::size_t probe = start;
    const char32_t cp = valid ? decode_at(value, probe) : static_cast<unsigned char>(value[start]);
    if (!is_unicode_space(cp) || (!valid && cp >= 0x80)) break;
    end = start;
  }
  return value.substr(begin, end - begin);
}

bool is_blank(std::string_view value) { return trim(value).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // With sized ranges std::ranges::equal compares the lengths first, so texts of different lengths
  // never compare equal.
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string concat(std::string_view head, std::string_view tail) {
  std::string text(head);
  text += tail;
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    // When no separator is left, end is npos and substr takes the rest. So an empty text gives one
    // empty piece, and "a," gives "a" and "".
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
  return hex_of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  // An odd length cannot be pairs of digits. Any pair with a character that is not a hex digit
  // rejects the whole text instead of skipping that pair.
  if (hex.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>((high << 4) | low);
  }
  return out;
}

// substr stops at the end of the text, so an id shorter than 7 characters comes back whole.
std::string short_id(std::string_view hex_id) { return std::string(hex_id.substr(0, 7)); }

}  // namespace ordane::text

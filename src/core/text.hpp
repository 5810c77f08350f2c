// Text helpers. Ordane's text is UTF-8 std::string; bytes become text only through these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordane::text {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

// `bytes` when they are valid UTF-8, else nothing. A null pointer is nothing.
std::optional<std::string> utf8_or_none(const char* bytes);
std::optional<std::string> utf8_or_none(std::string_view bytes);

// True for code points with the Unicode White_Space property.
bool is_unicode_space(char32_t code_point);

// `value` without leading and trailing Unicode white space.
std::string_view trim(std::string_view value);
// True when `value` is empty after trimming.
bool is_blank(std::string_view value);

// `text` with A–Z made a–z and every other byte as it is (no locale is consulted).
std::string ascii_lower(std::string_view text);
// True when `a` and `b` are equal once A–Z are made a–z (no locale is consulted).
bool ascii_iequal(std::string_view a, std::string_view b);

// `head` followed by `tail`, for building texts from a fixed part and a value.
std::string concat(std::string_view head, std::string_view tail);

// The pieces of `text` between the separators: one more piece than there are separators,
// empty pieces included.
std::vector<std::string_view> split(std::string_view text, char separator);

// Each byte as two lower-case hexadecimal digits.
std::string hex_of(std::string_view bytes);
std::string hex_of(std::span<const std::uint8_t> bytes);
// The bytes hex_of wrote (either case of digit), or nothing for text that is not pairs of
// hexadecimal digits.
std::optional<std::string> bytes_of_hex(std::string_view hex);

// The first 7 characters of a hexadecimal object id.
std::string short_id(std::string_view hex_id);

// Decodes the UTF-8 sequence at `offset` of valid UTF-8 text; advances `offset` past it.
char32_t decode_at(std::string_view valid_utf8, std::size_t& offset);
// Appends `code_point` encoded as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace ordane::text

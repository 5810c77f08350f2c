// Reading the challenges of a 401 answer.
#pragma once

#include <span>
#include <string_view>

namespace ordane::http_transport {

// True when the WWW-Authenticate header value offers HTTP Basic: the value is split at commas
// outside double quotes (where a backslash escapes the next character), and an element offers
// Basic when its first word is "basic" in any ASCII case and its second word, if any, does not
// begin with "=" (which would make it an auth parameter named "basic" of the challenge before).
// A value with bytes that are not visible ASCII offers nothing.
bool offers_basic(std::string_view header_value);

// True when any of the values offers Basic.
bool any_offers_basic(std::span<const std::string_view> header_values);

}  // namespace ordane::http_transport

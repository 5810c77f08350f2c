// Domain names to ASCII for the URL host parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ordane::url {

// The ASCII form of a domain (valid UTF-8, already percent-decoded) under UTS #46
// non-transitional processing, as the URL Standard asks for it: hyphen placement and DNS
// length limits are not enforced, joiners and bidirectional text are checked. Nothing when the
// domain cannot be made ASCII.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ordane::url

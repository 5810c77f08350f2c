// URLs as the WHATWG URL Standard parses and serializes them.
//
// The transports take remote URLs from the user's configuration, so the parser must agree with
// what other URL-aware tools make of the same text: hosts go through IDNA, IPv4 addresses in any
// of their numeric spellings are normalised, dot segments are resolved and the percent-encode
// sets are applied exactly as the standard's state machine does. The result keeps every
// component already serialized, so callers compare and print them without further work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordane::url {

struct Url {
  std::string scheme;    // lower case, without ':'
  std::string username;  // percent-encoded, as the standard serializes it
  std::string password;  // likewise
  // The serialized host: a domain in ASCII, an IPv4 address in dotted decimal, an IPv6 address
  // in [brackets], or an opaque host. No value means the URL has no host; "" is the empty host.
  std::optional<std::string> host;
  // No value when the URL names no port or names the scheme's default port.
  std::optional<std::uint16_t> port;
  std::string path;                     // "/a/b", or the opaque path of e.g. "mailto:x"
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // True for the schemes the standard treats specially: ftp, file, http, https, ws, wss.
  bool special() const;
  std::optional<std::uint16_t> default_port() const;
  // The standard's serialization of the whole URL.
  std::string href() const;
  // The ASCII serialization of the URL's origin: scheme "://" host [":" port] for the special
  // schemes other than file, "null" for every opaque origin.
  std::string origin() const;
};

// Parses `input` (UTF-8) as the basic URL parser does, against `base` when given. Nothing on
// failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme (80 for http, ...); nothing for other schemes and file.
std::optional<std::uint16_t> default_port_for(std::string_view scheme);

// Replaces every "%" followed by two hexadecimal digits with the byte they name. Anything
// else, malformed escapes included, passes through unchanged; the result is bytes and is not
// checked for UTF-8.
std::string percent_decode(std::string_view);

}  // namespace ordane::url

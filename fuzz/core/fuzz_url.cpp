// Parses arbitrary bytes as a URL, alone and against a base, and checks that whatever parses
// serializes to text that parses back to the same URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url.hpp"

namespace {

void check_round_trip(const ordane::url::Url& url) {
  const std::string href = url.href();
  const auto again = ordane::url::parse(href);
  if (!again || again->href() != href || again->origin() != url.origin()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto url = ordane::url::parse(input)) check_round_trip(*url);

  static const auto kBase = ordane::url::parse("https://user@example.com:8443/a/b?q#f");
  if (const auto url = ordane::url::parse(input, &*kBase)) check_round_trip(*url);
  static const auto kFileBase = ordane::url::parse("file:///C:/a/b");
  if (const auto url = ordane::url::parse(input, &*kFileBase)) check_round_trip(*url);

  // Decoding has no result to compare with; it only has to stay inside its input.
  (void)ordane::url::percent_decode(input);
  return 0;
}

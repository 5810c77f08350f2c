#include "core/url_idna.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/text.hpp"

namespace ordane::url {

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}


// UTS #46 separates labels by the full stop and three look-alikes: the ideographic full stop,
// the fullwidth full stop and the halfwidth ideographic full stop.
std::vector<std::string_view> split_labels(std::string_view domain) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < domain.size()) {
    std::size_t width = 0;
    const std::string_view rest = domain.substr(i);
    if (rest.front() == '.') {
      width = 1;
    } else if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
               rest.starts_with("\xEF\xBD\xA1")) {
      width = 3;
    }
    if (width == 0) {
      ++i;
      continue;
    }
    labels.push_back(domain.substr(start, i - start));
    i += width;
    start = i;
  }
  labels.push_back(domain.substr(start));
  return labels;
}

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

std::optional<std::string> idn2_ascii(const std::string& label, int flags, int& rc) {
  // libidn2 reads a C string: a NUL would silently cut the label short and let the rest of it
  // vanish from the host. No control character can be part of a valid host, so none is passed.
  for (const char c : label) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      rc = IDN2_DISALLOWED;
      return std::nullopt;
    }
  }
  char* raw = nullptr;
  rc = idn2_to_ascii_8z(label.c_str(), &raw, flags | IDN2_NFC_INPUT);
  const std::unique_ptr<char, Idn2Free> output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

// Code points of the right-to-left scripts' blocks. A domain holding none of them is not a
// bidirectional domain name, so the bidi rule has nothing to check in it.
bool is_rtl_block(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// The four code points that transitional processing treats differently from non-transitional
// processing: sharp s, final sigma and the two joiners.
bool is_deviation(char32_t cp) {
  return cp == 0x00DF || cp == 0x03C2 || cp == 0x200C || cp == 0x200D;
}

// True when a label may be retried with transitional processing (see domain_to_ascii).
bool transitional_retry_is_exact(std::string_view domain) {
  std::size_t offset = 0;
  while (offset < domain.size()) {
    const char32_t cp = text::decode_at(domain, offset);
    if (is_rtl_block(cp) || is_deviation(cp)) return false;
  }
  return text::ascii_lower(domain).find("xn--") == std::string::npos;
}

// One label through libidn2's UTS #46 mapping and validation.
//
// libidn2 checks labels against IDNA2008's list of permitted code points on top of UTS #46,
// and so refuses symbols that UTS #46 accepts (U+2603 SNOWMAN, U+2665 BLACK HEART SUIT).
// Its transitional mode skips that list but also drops the bidi and joiner checks and maps the
// four deviation characters; in a domain where none of those can matter, it gives exactly the
// non-transitional result, so a label refused only for its symbols is retried that way.
std::optional<std::string> idn2_label(const std::string& label, bool retry_allowed) {
  int rc = IDN2_OK;
  auto ascii = idn2_ascii(label, IDN2_NONTRANSITIONAL, rc);
  if (!ascii && rc == IDN2_DISALLOWED && retry_allowed) {
    ascii = idn2_ascii(label, IDN2_TRANSITIONAL, rc);
  }
  return ascii;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII domain is only lower-cased: its labels, "xn--" ones included, are taken as they
  // stand, whatever their hyphens and lengths.
  if (is_ascii(domain)) return text::ascii_lower(domain);

  // Labels are handled one by one so that the limits of DNS, which the URL Standard does not
  // apply, never reject a domain because of a long ASCII label beside a non-ASCII one.
  const bool retry_allowed = transitional_retry_is_exact(domain);
  std::string out;
  bool first = true;
  for (const std::string_view label : split_labels(domain)) {
    if (!first) out += '.';
    first = false;
    if (label.empty()) continue;
    if (is_ascii(label)) {
      std::string lower = text::ascii_lower(label);
      // In a domain that needs IDNA processing, a Punycode label must decode to a valid one.
      if (lower.starts_with("xn--")) {
        const auto checked = idn2_label(lower, false);
        if (!checked || *checked != lower) return std::nullopt;
      }
      out += lower;
      continue;
    }
    const auto mapped = idn2_label(std::string(label), retry_allowed);
    if (!mapped) return std::nullopt;
    out += *mapped;
  }
  return out;
}

}  // namespace ordane::url

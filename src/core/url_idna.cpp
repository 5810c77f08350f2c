#include "core/url_idna.hpp"

#include <idn2.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace ordane::url {

namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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

// One label through libidn2's UTS #46 non-transitional mapping and validation.
std::optional<std::string> idn2_label(std::string_view label) {
  const std::string input(label);
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &raw, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  const std::unique_ptr<char, Idn2Free> output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // An ASCII domain is only lower-cased: its labels, "xn--" ones included, are taken as they
  // stand, whatever their hyphens and lengths.
  if (is_ascii(domain)) return ascii_lower(domain);

  // Labels are handled one by one so that the limits of DNS, which the URL Standard does not
  // apply, never reject a domain because of a long ASCII label beside a non-ASCII one.
  std::string out;
  bool first = true;
  for (const std::string_view label : split_labels(domain)) {
    if (!first) out += '.';
    first = false;
    if (label.empty()) continue;
    if (is_ascii(label)) {
      std::string lower = ascii_lower(label);
      // In a domain that needs IDNA processing, a Punycode label must decode to a valid one.
      if (lower.starts_with("xn--")) {
        const auto checked = idn2_label(lower);
        if (!checked || *checked != lower) return std::nullopt;
      }
      out += lower;
      continue;
    }
    const auto mapped = idn2_label(label);
    if (!mapped) return std::nullopt;
    out += *mapped;
  }
  return out;
}

}  // namespace ordane::url

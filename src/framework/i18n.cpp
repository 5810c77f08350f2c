/*
 * Parses message bundles written as one "key = text" line each, chooses the bundle that serves the
 * environment's locale, and publishes the result as one process-wide catalogue. install_system
 * checks every bundle through parse_ftl, which applies line_problem to each line. It picks the
 * selected locale with choose_locale over system_locale, copies the selected and default tables
 * into a fresh Catalogue and swaps it in under the mutex. lookup and selected_locale hold that
 * mutex only long enough to copy or read the pointer. Until an installation has succeeded, lookup
 * hands keys back unchanged.
 */
#include "framework/i18n.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/text.hpp"

namespace norv_ui::i18n {

namespace {

using Messages = std::map<std::string, std::string, std::less<>>;

// Both tables are full copies of the parsed bundles. When the selected locale is the default one,
// `selected` and `fallback` hold equal tables.
struct Catalogue {
  std::string selected_locale;
  Messages selected;
  Messages fallback;
};

// Function-local statics are built on first use, so the mutex and the pointer do not depend on the
// initialisation order of other source files.
std::mutex& catalogue_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Replaced whole on installation, so a lookup that copied the pointer reads a consistent
// catalogue without holding the lock.
std::shared_ptr<const Catalogue>& installed() {
  static std::shared_ptr<const Catalogue> catalogue;
  return catalogue;
}

// The cast to unsigned char keeps bytes above 0x7F from reaching std::isalpha as negative values.
bool is_key_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_key_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// What is wrong with a line, or nothing. `key` is set once the key could be read.
std::optional<std::string> line_problem(std::string_view line, std::string& key,
                                        std::string& value) {
  // The checks run in this order, so the first rule that matches names the problem: "# x" is
  // reported as a comment, not as a key that fails to start with a letter.
  if (line.empty()) return "blank lines are not supported";
  if (line.front() == '#') return "comments are not supported";
  if (line.front() == '-') return "terms are not supported";
  if (line.front() == ' ' || line.front() == '\t') {
    return "indented lines (multi-line values and attributes) are not supported";
  }
  if (!is_key_start(line.front())) return "a message key must start with a letter";
  // The key runs from the first letter up to the first byte that is not a letter, digit, '-' or
  // '_'. For example, "save-as = Save as" gives end 7, key "save-as" and rest " = Save as".
  std::size_t end = 1;
  while (end < line.size() && is_key_char(line[end])) ++end;
  key = std::string(line.substr(0, end));
  const std::string_view rest = line.substr(end);
  // Exactly one blank is allowed on each side of '=', so both "key=x" and "key  = x" fail here,
  // with the key already set.
  if (!rest.starts_with(" = ")) {
    return fmt::format("expected \" = \" after the message key \"{}\"", key);
  }
  const std::string_view text = rest.substr(3);
  if (text.empty()) return fmt::format("the message \"{}\" has no text", key);
  if (!ordane::text::is_utf8(text)) return fmt::format("the message \"{}\" is not valid UTF-8", key);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A bundle with CRLF line endings fails here on its first line, because splitting at '\n'
    // leaves '\r' at the end of the text.
    if (byte == '\r') return fmt::format("the message \"{}\" holds a carriage return", key);
    // Tab (0x09) counts as a control character. Bytes of multi-byte UTF-8 sequences are all 0x80
    // or above, so they pass.
    if (byte < 0x20 || byte == 0x7F) {
      return fmt::format("the message \"{}\" holds a control character", key);
    }
    if (c == '{' || c == '}') {
      return fmt::format("the message \"{}\" holds a placeable, which is not supported", key);
    }
  }
  // For example, "key =  x" passes the " = " check and fails here, because its text is " x".
  if (text.front() == ' ' || text.back() == ' ') {
    return fmt::format("the message \"{}\" starts or ends with a blank", key);
  }
  value = std::string(text);
  return std::nullopt;
}

struct PosixLocale {
  std::string language;  // lower case
  std::string region;    // upper case, may be empty
};

std::string upper(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Language and region of "ll_CC.codeset@modifier" or of a tag "ll-CC"; nothing for "C",
// "POSIX" and empty names.
std::optional<PosixLocale> split_locale(std::string_view name) {
  // For example, "de_AT.UTF-8@euro" is cut to "de_AT", giving language "de" and region "AT".
  // "en-US" gives "en" and "US". The region stops at the next separator, so "sr-Latn-RS" gives
  // region "LATN".
  name = name.substr(0, name.find('@'));
  name = name.substr(0, name.find('.'));
  if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
  const std::size_t sep = name.find_first_of("_-");
  PosixLocale out;
  out.language = ordane::text::ascii_lower(name.substr(0, sep));
  if (sep != std::string_view::npos) {
    std::string_view region = name.substr(sep + 1);
    region = region.substr(0, region.find_first_of("_-"));
    out.region = upper(region);
  }
  // A name such as "_US" has an empty language and is treated like "C".
  if (out.language.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Lines are split at '\n' only and numbered from 1. The first faulty line ends the parse, so an
// error names a single problem. `seen` rejects a key that appears again later in the same bundle.
ordane::Result<std::vector<Message>> parse_ftl(std::string_view locale, std::string_view ftl) {
  const auto problem = [&](std::size_t line_number, std::string_view what) {
    return ordane::fail(
        fmt::format("message bundle \"{}\", line {}: {}", locale, line_number, what));
  };
  if (ftl.empty()) return problem(1, "the bundle holds no messages");
  std::vector<Message> messages;
  std::set<std::string, std::less<>> seen;
  std::size_t line_number = 0;
  std::size_t pos = 0;
  while (pos < ftl.size()) {
    ++line_number;
    const std::size_t newline = ftl.find('\n', pos);
    if (newline == std::string_view::npos) {
      return problem(line_number, "the line does not end with a line feed");
    }
    const std::string_view line = ftl.substr(pos, newline - pos);
    pos = newline + 1;
    std::string key;
    std::string value;
    if (const auto what = line_problem(line, key, value)) return problem(line_number, *what);
    if (!seen.insert(key).second) {
      return problem(line_number, fmt::format("the message \"{}\" is defined twice", key));
    }
    messages.emplace_back(std::move(key), std::move(value));
  }
  return messages;
}

// An empty variable is skipped as if it were unset.
std::optional<std::string> system_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// For example, "de_AT.UTF-8" against {"de-DE", "de-AT"} returns "de-AT", while against {"de-DE",
// "de-CH"} it returns "de-DE", the first tag of the same language. A wanted locale without a
// region matches exactly an offered tag without a region.
std::string choose_locale(const std::optional<std::string>& posix_locale,
                          std::span<const std::string> available,
                          std::string_view default_locale) {
  if (!posix_locale) return std::string(default_locale);
  const auto wanted = split_locale(*posix_locale);
  if (!wanted) return std::string(default_locale);
  const std::string* same_language = nullptr;
  for (const std::string& tag : available) {
    const auto offered = split_locale(tag);
    if (!offered || offered->language != wanted->language) continue;
    if (offered->region == wanted->region) return tag;
    if (same_language == nullptr) same_language = &tag;
  }
  return same_language != nullptr ? *same_language : std::string(default_locale);
}

// Every bundle is parsed and checked before the lock is taken, so any failure returns before
// installed() is touched. Locale strings compare exactly, so "en-US" and "en-us" count as two
// bundles.
ordane::Status I18nManager::install_system(std::string_view default_locale,
                                           std::span<const Bundle> bundles) {
  std::map<std::string, Messages, std::less<>> read;
  std::vector<std::string> locales;
  for (const Bundle& bundle : bundles) {
    if (bundle.locale.empty()) return ordane::fail("a message bundle has no locale");
    if (read.contains(bundle.locale)) {
      return ordane::fail(fmt::format("message bundle \"{}\" is given twice", bundle.locale));
    }
    auto messages = parse_ftl(bundle.locale, bundle.ftl);
    if (!messages) return std::unexpected(std::move(messages.error()));
    Messages& table = read[bundle.locale];
    for (auto& [key, value] : *messages) table.emplace(std::move(key), std::move(value));
    locales.push_back(bundle.locale);
  }
  const auto fallback = read.find(default_locale);
  if (fallback == read.end()) {
    return ordane::fail(
        fmt::format("the default locale \"{}\" has no message bundle", default_locale));
  }
  auto catalogue = std::make_shared<Catalogue>();
  catalogue->selected_locale = choose_locale(system_locale(), locales, default_locale);
  // read.at cannot fail here: choose_locale returns either an entry of `locales`, each of which is
  // a key of `read`, or default_locale, whose presence is checked just above.
  catalogue->selected = read.at(catalogue->selected_locale);
  catalogue->fallback = fallback->second;
  // Only the pointer swap is locked. A catalogue that is replaced stays alive while a lookup still
  // holds a copy of its pointer.
  const std::lock_guard lock(catalogue_mutex());
  installed() = std::move(catalogue);
  return {};
}

// The pointer is copied under the lock and the tables are searched without it, so a concurrent
// install_system never blocks on a search.
std::string I18nManager::lookup(std::string_view key) {
  std::shared_ptr<const Catalogue> catalogue;
  {
    const std::lock_guard lock(catalogue_mutex());
    catalogue = installed();
  }
  if (catalogue) {
    if (const auto it = catalogue->selected.find(key); it != catalogue->selected.end()) {
      return it->second;
    }
    if (const auto it = catalogue->fallback.find(key); it != catalogue->fallback.end()) {
      return it->second;
    }
  }
  return std::string(key);
}

std::string I18nManager::selected_locale() {
  const std::lock_guard lock(catalogue_mutex());
  return installed() ? installed()->selected_locale : std::string();
}

}  // namespace norv_ui::i18n

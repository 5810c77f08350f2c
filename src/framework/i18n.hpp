// The process-wide message catalogue.
//
// A catalogue is a set of bundles, one per locale, each a text in a small subset of the Fluent
// Translation List syntax: one message per line, written as the key, " = ", the message text
// and a line feed (the last line included). Messages take no arguments and have no
// attributes; comments, terms, blank lines and multi-line values are not part of the subset
// and are refused. The bundle whose locale suits the system's locale is selected once, at
// installation; lookups are free calls from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace norv_ui::i18n {

struct Bundle {
  std::string locale;  // a language tag such as "en-US"
  std::string ftl;
};

class I18nManager {
 public:
  // Reads every bundle (strictly; a malformed bundle is an error naming the bundle, the line
  // and the problem), selects the bundle for the system locale (LC_ALL, LC_MESSAGES, LANG:
  // the first non-empty one; "C" and "POSIX" mean the default) and installs the catalogue
  // for the whole process, replacing any earlier one. `default_locale` must name one of the
  // bundles. On error the installed catalogue is left as it was.
  static ordane::Status install_system(std::string_view default_locale,
                                       std::span<const Bundle> bundles);

  // The text of `key` in the selected bundle, else in the default bundle, else the key
  // itself (also before any installation).
  static std::string lookup(std::string_view key);

  // The locale tag of the installed catalogue's selected bundle (empty before installation).
  static std::string selected_locale();
};

// One message of a bundle, in file order.
using Message = std::pair<std::string, std::string>;

// Reads one bundle's text. The error's text names the bundle (`locale`), the 1-based line and
// the problem.
ordane::Result<std::vector<Message>> parse_ftl(std::string_view locale, std::string_view ftl);

// The system locale as the environment names it: the first non-empty of LC_ALL, LC_MESSAGES
// and LANG, or nothing.
std::optional<std::string> system_locale();

// Which of `available` (language tags such as "de-DE") serves the POSIX locale name
// `posix_locale` ("de_AT.UTF-8@euro", "C", …): the tag with the same language and region,
// else the first tag with the same language, else `default_locale`. No locale, "C" and
// "POSIX" give `default_locale`.
std::string choose_locale(const std::optional<std::string>& posix_locale,
                          std::span<const std::string> available, std::string_view default_locale);

}  // namespace norv_ui::i18n

/*
 * Keeps the catalogue in a function-local static array, so the returned span stays valid for the
 * rest of the program. Each bundle pairs a locale with lines of the form "id = text".
 */
#include "app/messages.hpp"

#include <array>

namespace ordane::app {

std::span<const norv_ui::i18n::Bundle> message_bundles() {
  // Both locales define the same three ids; "en-US" comes first and is also kDefaultLocale.
  static const std::array<norv_ui::i18n::Bundle, 2> kBundles{{
      {"en-US",
       "git-remote-running = Working with remote\u2026\n"
       "git-remote-busy = Wait for the current remote operation to finish.\n"
       "git-remote-worker-stopped = The remote worker stopped unexpectedly. Check repository "
       "state before retrying.\n"},
      {"de-DE",
       "git-remote-running = Remote-Vorgang l\u00e4uft\u2026\n"
       "git-remote-busy = Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.\n"
       "git-remote-worker-stopped = Der Remote-Prozess wurde unerwartet beendet. Pr\u00fcfe den "
       "Repository-Zustand vor einem erneuten Versuch.\n"},
  }};
  return kBundles;
}

}  // namespace ordane::app

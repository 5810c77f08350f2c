// Every text the model shows of its own, in one place; texts of the operations it runs come
// from their folders.
#pragma once

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace ordane::model::texts {

// Opening a repository.
inline std::string no_repository(std::string_view path) { return text::concat("No git repository at ", path); }

// Following the repository: the watch could not start or stopped, `why` says what happened.
inline std::string watch_unavailable(std::string_view why) {
  return text::concat("Not watching the repository (", why) +
         "): outside changes show when the window regains focus and every few seconds";
}
inline std::string no_repository_to_watch(std::string_view path) { return text::concat("no repository at ", path); }
inline constexpr std::string_view kNoWatcher = "no watcher";

}  // namespace ordane::model::texts

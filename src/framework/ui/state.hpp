// The framework state a root widget lives in: the durable settings document that the state
// hook reads, opened once by the launcher through the application's persistence opener.
#pragma once

#include <functional>
#include <string_view>

namespace norv_ui::state {

class State {
 public:
  // A fresh state with no document attached.
  static State create() { return State(); }
};

// Opens the application's durable document into `state`.
using PersistOpener = std::function<void(State& state, std::string_view app_id)>;

}  // namespace norv_ui::state

// The running application as the window set-up hook sees it: the window's title and, through
// the root widget and the state, everything the launcher built.
#pragma once

#include <string>

#include "framework/ui/colors.hpp"
#include "framework/ui/root.hpp"
#include "framework/ui/state.hpp"

namespace norv_ui::app {

class App {
 public:
  App(widget::RootWidget& root, state::State& state,
      tokens::colors::Theme theme = tokens::colors::Theme::Dark)
      : root_(root), state_(state), theme_(theme) {}

  void set_window_title(std::string title) { window_title_ = std::move(title); }
  const std::string& window_title() const { return window_title_; }

  widget::RootWidget& root() { return root_; }
  state::State& state() { return state_; }
  norv_actions::registry::ActionRegistry& action_registry_mut() { return state_.action_registry_mut(); }
  tokens::colors::Theme theme() const { return theme_; }

 private:
  widget::RootWidget& root_;
  state::State& state_;
  tokens::colors::Theme theme_;
  std::string window_title_;
};

}  // namespace norv_ui::app

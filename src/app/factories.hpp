// The application factories: they build the root widget from the environment and the
// requested screenshot name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "framework/ui/root.hpp"

namespace ordane::app {

enum class Layout { Regular, Narrow };

// Applies the environment requests of a start (ORDANE_SAMPLE without ORDANE_REPO, the
// revealed flap of the narrow screenshot) and builds the root widget for `shot`.
std::unique_ptr<norv_ui::widget::RootWidget> build_app(Layout layout,
                                                       const std::optional<std::string>& shot);
// Builds the root widget from the environment as it is.
std::unique_ptr<norv_ui::widget::RootWidget> build_app_from_environment();

}  // namespace ordane::app

// The application factories: they build the root widget from the environment and the
// requested screenshot name.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ui/ordane_app.hpp"

namespace ordane::app {

enum class Layout { Regular, Narrow };

// The text the "commit" screenshot shows in the commit-message input.
inline constexpr std::string_view kShotCommitMessage = "Flush the blur pass before presenting";

// Applies the environment requests of a start (ORDANE_SAMPLE without ORDANE_REPO, the
// revealed flap of the narrow screenshot) and builds the window for `shot`.
std::unique_ptr<ui::OrdaneApp> build_app(Layout layout, const std::optional<std::string>& shot);
// The repository a start from the environment as it is shows: the demonstration repository
// when ORDANE_SAMPLE asks for it, else the repository at or above ORDANE_REPO (or the current
// folder), else none (the start page).
model::AppModel model_from_environment();
// Builds the window from the environment as it is: the demonstration repository when
// ORDANE_SAMPLE asks for it, else the repository at or above ORDANE_REPO (or the current
// folder), else the start page.
std::unique_ptr<ui::OrdaneApp> build_app_from_environment();

}  // namespace ordane::app

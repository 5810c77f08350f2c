// The repository a start shows, chosen and loaded without any window: the command-line modes
// use it as it is, the window's factories build on it.
#pragma once

#include <functional>

#include "app/start_request.hpp"
#include "model/app_model.hpp"

namespace ordane::app {

// The repository a start shows: the demonstration repository when the request asks for it,
// else the repository at or above the request's path (or the current folder), else none (the
// start page).
model::AppModel model_for(const StartRequest& request);

// model_for, with `meanwhile` (when given) run while the repository loads on a thread of its
// own: a start then waits for the slower of the two only.
model::AppModel load_model(const StartRequest& request, const std::function<void()>& meanwhile);

// The current folder, or nothing when it cannot be determined.
std::optional<std::string> current_directory();

}  // namespace ordane::app

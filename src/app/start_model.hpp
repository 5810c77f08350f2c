// The repository a start shows, chosen and loaded without any window: the command-line modes
// use it as it is, the window's factories build on it.
#pragma once

#include <functional>
#include <optional>

#include "app/start_request.hpp"
#include "model/app_model.hpp"

namespace ordane::app {

// What a start shows, and, when a repository was found but could not be read (a damaged HEAD,
// a malformed config), why: the start page then says so instead of standing there in silence.
struct StartModel {
  model::AppModel model;
  std::optional<Error> unreadable;
};

// The repository a start shows: the demonstration repository when the request asks for it,
// else the repository at or above the request's path (or the current folder), else none (the
// start page).
StartModel model_for(const StartRequest& request);

// model_for, with `meanwhile` (when given) run while the repository loads on a thread of its
// own: a start then waits for the slower of the two only.
StartModel load_model(const StartRequest& request, const std::function<void()>& meanwhile);

// The current folder, or nothing when it cannot be determined.
std::optional<std::string> current_directory();

}  // namespace ordane::app

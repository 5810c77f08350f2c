// The application factories: they build the window for a start request.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/start_model.hpp"
#include "app/start_request.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::app {

// The text the "commit" screenshot shows in the commit-message input.
inline constexpr std::string_view kShotCommitMessage = "Flush the blur pass before presenting";

// Builds the window for `request`: the repository model_for chooses (the start page when there
// is none), the first screen, layout and flap it asks for, then what its screenshot name asks.
std::unique_ptr<ui::OrdaneApp> build_app(const StartRequest& request);

// The launcher's factory and the narrow screenshot: makes the start's environment writes
// (prepare_start), then builds the window for the request read after them.
std::unique_ptr<ui::OrdaneApp> build_app(Layout layout, const std::optional<std::string>& shot);

// What --select and --filter ask of the history screenshot: a commit (a full id or a prefix of
// one) selected, or "COMMIT:PATH" that file's diff in it; the history searched for a text.
struct HistoryShot {
  std::optional<std::string> select;
  std::optional<std::string> filter;
};
// Shows what `shot` asks on the History screen of `app`, waiting for every reading it needs;
// a commit that is not in the history leaves the reason in the status line.
void show_history_shot(ui::OrdaneApp& app, const HistoryShot& shot);

// Builds the window from the environment as it is, without the defaulting of build_app and
// without a screenshot name.
std::unique_ptr<ui::OrdaneApp> build_app_from_environment();

}  // namespace ordane::app

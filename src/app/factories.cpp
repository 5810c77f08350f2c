#include "app/factories.hpp"

#include "core/text.hpp"
#include "framework/ui/text_render.hpp"

namespace ordane::app {

namespace {

ui::LaunchView launch_view(const StartRequest& request) {
  return ui::LaunchView{.flap_open = request.flap_open, .screen = request.screen, .split = request.split};
}

// The start page, with the current directory offered in the path input, and why the
// repository asked for could not be shown, if one was found.
std::unique_ptr<ui::OrdaneApp> start_page(const StartRequest& request, std::optional<std::string> why) {
  model::AppModel model;
  model.status_message = std::move(why);
  auto app = std::make_unique<ui::OrdaneApp>(std::move(model), launch_view(request));
  if (auto cwd = current_directory()) app->set_repository_path_text(text::lossy_utf8(*cwd));
  return app;
}

// Loads the fonts the first frame's texts need, so that their first use costs nothing.
void warm_text() {
  const norv_ui::text_render::TextRenderer text;
  for (int weight = 0; weight <= 3; ++weight) (void)text.measure_weighted("Ag 0123456789", 13, weight);
}

std::unique_ptr<ui::OrdaneApp> app_for(const StartRequest& request) {
  StartModel start = load_model(request, warm_text);
  if (start.model.no_repository()) {
    return start_page(request, start.unreadable ? std::optional(start.unreadable->outermost()) : std::nullopt);
  }
  return std::make_unique<ui::OrdaneApp>(std::move(start.model), launch_view(request));
}

}  // namespace

std::unique_ptr<ui::OrdaneApp> build_app(const StartRequest& request) {
  const std::optional<std::string>& shot = request.screenshot;
  if (shot == "empty") return std::make_unique<ui::OrdaneApp>(model::AppModel(), launch_view(request));
  auto app = app_for(request);
  if (shot == "split") {
    app->choose_split_at_launch();
  } else if (shot == "history") {
    app->switch_screen(model::Screen::History);
  } else if (shot == "branches") {
    app->switch_screen(model::Screen::Branches);
  } else if (shot == "commit") {
    app->set_commit_message(std::string(kShotCommitMessage));
  } else if (shot == "discard") {
    app->arm_file_discard();
  }
  return app;
}

std::unique_ptr<ui::OrdaneApp> build_app(Layout layout, const std::optional<std::string>& shot) {
  return build_app(prepare_start(layout, shot));
}

std::unique_ptr<ui::OrdaneApp> build_app_from_environment() {
  return build_app(read_start_request(std::nullopt));
}

}  // namespace ordane::app

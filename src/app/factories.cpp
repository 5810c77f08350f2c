#include "app/factories.hpp"

#include <filesystem>
#include <functional>
#include <future>
#include <system_error>

#include "core/git.hpp"
#include "core/text.hpp"
#include "framework/ui/text_render.hpp"
#include "repo/sample.hpp"

namespace ordane::app {

namespace {

std::optional<std::string> current_directory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return cwd.string();
}

ui::LaunchView launch_view(const StartRequest& request) {
  return ui::LaunchView{.flap_open = request.flap_open, .screen = request.screen, .split = request.split};
}

// The start page, with the current directory offered in the path input.
std::unique_ptr<ui::OrdaneApp> start_page(const StartRequest& request) {
  auto app = std::make_unique<ui::OrdaneApp>(model::AppModel(), launch_view(request));
  if (auto cwd = current_directory()) app->set_repository_path_text(text::lossy_utf8(*cwd));
  return app;
}

// Loads the fonts the first frame's texts need, so that their first use costs nothing.
void warm_text() {
  const norv_ui::text_render::TextRenderer text;
  for (int weight = 0; weight <= 3; ++weight) (void)text.measure_weighted("Ag 0123456789", 13, weight);
}

// The model `request` shows; `meanwhile`, when given, runs while the repository loads.
model::AppModel load_model(const StartRequest& request, const std::function<void()>& meanwhile) {
  model::AppModel model;
  if (request.sample) {
    model.show_sample(repo::build_sample_snapshot());
    return model;
  }
  // The start path is taken as the bytes it is: a path need not be valid text.
  const std::string start = request.repository.value_or(current_directory().value_or("."));
  struct Found {
    std::string root;
    Result<repo::LoadedSnapshot> loaded;
  };
  auto load = [&start] {
    std::string root = git::discover_workdir(start).value_or(start);
    auto loaded = repo::load_snapshot(root);
    return Found{std::move(root), std::move(loaded)};
  };
  Found found = [&] {
    if (!meanwhile) return load();
    // The repository is found and loaded on a thread of its own while `meanwhile` runs here: a
    // start waits for the slower of the two only. Without a thread to spare it loads at get().
    auto loading = std::async(std::launch::async | std::launch::deferred, load);
    meanwhile();
    return loading.get();
  }();
  if (found.loaded) model.show_repository(found.root, std::move(*found.loaded));
  return model;
}

std::unique_ptr<ui::OrdaneApp> app_for(const StartRequest& request) {
  model::AppModel model = load_model(request, warm_text);
  if (model.no_repository()) return start_page(request);
  return std::make_unique<ui::OrdaneApp>(std::move(model), launch_view(request));
}

}  // namespace

model::AppModel model_for(const StartRequest& request) { return load_model(request, {}); }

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

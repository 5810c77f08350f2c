#include "app/factories.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string_view>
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

bool sample_requested() {
  const char* sample = std::getenv("ORDANE_SAMPLE");
  return sample != nullptr && *sample != '\0' && std::string_view(sample) != "0";
}

// The start page, with the current directory offered in the path input.
std::unique_ptr<ui::OrdaneApp> start_page() {
  auto app = std::make_unique<ui::OrdaneApp>(model::AppModel());
  if (auto cwd = current_directory()) app->set_repository_path_text(text::lossy_utf8(*cwd));
  return app;
}

// Loads the fonts the first frame's texts need, so that their first use costs nothing.
void warm_text() {
  const norv_ui::text_render::TextRenderer text;
  for (int weight = 0; weight <= 3; ++weight) (void)text.measure_weighted("Ag 0123456789", 13, weight);
}

// The model a start from the environment shows; `meanwhile`, when given, runs while the
// repository loads.
model::AppModel load_model(const std::function<void()>& meanwhile) {
  model::AppModel model;
  if (sample_requested()) {
    model.show_sample(repo::build_sample_snapshot());
    return model;
  }
  // The start path is taken as the bytes it is: a path need not be valid text.
  const char* repo_env = std::getenv("ORDANE_REPO");
  const std::string start = repo_env != nullptr ? std::string(repo_env) : current_directory().value_or(".");
  const std::string root = git::discover_workdir(start).value_or(start);
  std::optional<repo::LoadedSnapshot> loaded;
  if (meanwhile) {
    // The repository loads on a thread of its own while `meanwhile` runs here: a start waits
    // for the slower of the two only. Without a thread to spare it loads at get().
    auto loading = std::async(std::launch::async | std::launch::deferred, [&root] { return repo::load_snapshot(root); });
    meanwhile();
    loaded = loading.get();
  } else {
    loaded = repo::load_snapshot(root);
  }
  if (loaded) model.show_repository(root, std::move(*loaded));
  return model;
}

}  // namespace

model::AppModel model_from_environment() { return load_model({}); }

std::unique_ptr<ui::OrdaneApp> build_app_from_environment() {
  model::AppModel model = load_model(warm_text);
  if (model.no_repository()) return start_page();
  return std::make_unique<ui::OrdaneApp>(std::move(model));
}

std::unique_ptr<ui::OrdaneApp> build_app(Layout layout, const std::optional<std::string>& shot) {
  // A start without a repository shows the demonstration data; the narrow screenshot starts
  // with the navigation flap revealed. Both are process-wide requests made before anything
  // reads the environment.
  if (std::getenv("ORDANE_REPO") == nullptr) ::setenv("ORDANE_SAMPLE", "1", 1);
  if (layout == Layout::Narrow) ::setenv("ORDANE_FLAP_OPEN", "1", 1);

  if (shot == "empty") return std::make_unique<ui::OrdaneApp>(model::AppModel());
  auto app = build_app_from_environment();
  if (shot == "split") {
    app->choose_split_at_launch();
  } else if (shot == "history") {
    app->switch_screen(model::Screen::History);
  } else if (shot == "branches") {
    app->switch_screen(model::Screen::Branches);
  } else if (shot == "commit") {
    app->set_commit_message(std::string(kShotCommitMessage));
  } else if (shot == "discard") {
    app->model().pending_discard = model::PendingDiscard::file();
  }
  return app;
}

}  // namespace ordane::app

#include "app/factories.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"
#include "ui/history_panel.hpp"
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

namespace {

// The commit of the history that `spec` names (a full id or a prefix), reading further pages
// while it is not among those loaded.
std::optional<std::string> find_commit(model::AppModel& model, std::string_view spec) {
  if (spec.size() < 4 || !std::ranges::all_of(spec, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const std::string prefix = text::ascii_lower(spec);
  for (std::size_t seen = 0;;) {
    const auto& commits = model.history().commits();
    for (; seen < commits.size(); ++seen) {
      if (commits[seen].id.starts_with(prefix)) return commits[seen].id;
    }
    if (model.history().complete()) return std::nullopt;
    model.load_more_history();
    model.finish_history();
    if (model.history().commits().size() == seen) return std::nullopt;
  }
}

}  // namespace

void show_history_shot(ui::OrdaneApp& app, const HistoryShot& shot) {
  model::AppModel& model = app.model();
  if (model.no_repository()) return;
  app.switch_screen(model::Screen::History);
  if (shot.select) {
    const std::string& spec = *shot.select;
    const std::size_t colon = spec.find(':');
    const std::string commit_spec = spec.substr(0, colon);
    const auto id = find_commit(model, commit_spec);
    if (!id) {
      model.status_message = "no commit " + commit_spec + " in the history";
      return;
    }
    // The commit's files are read first, so that a path it did not change is refused.
    (void)app.run(model::command::OpenCommit{*id});
    model.finish_history();
    if (colon != std::string::npos) (void)app.run(model::command::OpenCommitFile{*id, spec.substr(colon + 1)});
  }
  if (shot.filter) (void)app.run(model::command::SearchHistory{*shot.filter});
  model.finish_history();
  // The selected row in view, a few rows from the top.
  const norv_ui::text_render::TextRenderer text;
  const double pitch = ui::measure_history(text).pitch;
  model.history_scroll = std::max(0.0, pitch * (static_cast<double>(model.selected_commit) - 2));
}

std::unique_ptr<ui::OrdaneApp> build_app_from_environment() {
  return build_app(read_start_request(std::nullopt));
}

}  // namespace ordane::app

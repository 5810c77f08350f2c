#include "app/start_model.hpp"

#include <filesystem>
#include <future>
#include <system_error>

#include "core/git.hpp"
#include "repo/sample.hpp"

namespace ordane::app {

std::optional<std::string> current_directory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return cwd.string();
}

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
    bool discovered = false;
    Result<repo::LoadedSnapshot> loaded;
  };
  auto load = [&start] {
    const std::optional<std::string> discovered = git::discover_workdir(start);
    std::string root = discovered.value_or(start);
    auto loaded = repo::load_snapshot(root);
    return Found{std::move(root), discovered.has_value(), std::move(loaded)};
  };
  Found found = [&] {
    if (!meanwhile) return load();
    // Without a thread to spare the repository loads at get().
    auto loading = std::async(std::launch::async | std::launch::deferred, load);
    meanwhile();
    return loading.get();
  }();
  if (found.loaded) {
    model.show_repository(found.root, std::move(*found.loaded));
  } else if (found.discovered) {
    // A repository that cannot be read (a damaged HEAD, a malformed config) is no start page
    // in silence: its text stays for whoever shows the start.
    model.status_message = found.loaded.error().outermost();
  }
  return model;
}

model::AppModel model_for(const StartRequest& request) { return load_model(request, {}); }

}  // namespace ordane::app

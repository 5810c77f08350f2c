/*
 * Picks what a start shows: the sample snapshot when the request asks for it, otherwise the
 * repository found at or above the requested path (or the current folder). That repository is
 * loaded either directly or on an async task while the caller's `meanwhile` runs. Finding no
 * repository leaves the model with none shown; any other load failure is kept in `unreadable`.
 */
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

StartModel load_model(const StartRequest& request, const std::function<void()>& meanwhile) {
  StartModel shown;
  if (request.sample) {
    shown.model.show_sample(repo::build_sample_snapshot());
    return shown;
  }
  // The start path is taken as the bytes it is: a path need not be valid text.
  const std::string start = request.repository.value_or(current_directory().value_or("."));
  struct Found {
    std::string root;
    Result<repo::LoadedSnapshot> loaded;
  };
  auto load = [&start] {
    // A path outside any working tree is loaded as given, so that load_snapshot reports why it is
    // not a repository.
    std::string root = git::discover_workdir(start).value_or(start);
    auto loaded = repo::load_snapshot(root);
    return Found{std::move(root), std::move(loaded)};
  };
  Found found = [&] {
    if (!meanwhile) return load();
    // Without a thread to spare the repository loads at get().
    auto loading = std::async(std::launch::async | std::launch::deferred, load);
    meanwhile();
    return loading.get();
  }();
  if (found.loaded) {
    shown.model.show_repository(found.root, std::move(*found.loaded));
  } else if (!repo::is_no_repository(found.loaded.error())) {
    shown.unreadable = std::move(found.loaded.error());
  }
  return shown;
}

// An empty `meanwhile` makes load_model load on the caller's thread with no async task.
StartModel model_for(const StartRequest& request) { return load_model(request, {}); }

}  // namespace ordane::app

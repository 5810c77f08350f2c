#include "app/start_request.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"

namespace ordane::app {

namespace {

// A flag variable: set to anything but empty or "0".
bool flag_set(const std::optional<std::string>& value) {
  return value && !value->empty() && *value != "0";
}

model::Screen screen_named(const std::optional<std::string>& value) {
  if (value == "history") return model::Screen::History;
  if (value == "panels") return model::Screen::Branches;
  return model::Screen::Changes;
}

}  // namespace

StartRequest read_start_request(const std::optional<std::string>& screenshot,
                                const EnvironmentLookup& environment) {
  StartRequest request;
  request.repository = environment(kRepositoryVariable);
  request.sample = flag_set(environment(kSampleVariable));
  request.screen = screen_named(environment(kScreenVariable));
  request.split = environment(kSplitVariable).has_value();
  request.flap_open = flag_set(environment(kFlapOpenVariable));
  request.screenshot = screenshot;
  return request;
}

void publish_repository_argument(const std::optional<std::string>& positional) {
  if (positional) ::setenv(kRepositoryVariable, positional->c_str(), 1);
}

StartRequest prepare_start(Layout layout, const std::optional<std::string>& screenshot) {
  if (std::getenv(kRepositoryVariable) == nullptr) ::setenv(kSampleVariable, "1", 1);
  if (layout == Layout::Narrow) ::setenv(kFlapOpenVariable, "1", 1);
  return read_start_request(screenshot);
}

std::string working_path(const StartRequest& request) {
  if (request.repository) {
    if (auto path = text::utf8_or_none(*request.repository)) return *path;
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!error) return cwd.string();
  return ".";
}

}  // namespace ordane::app

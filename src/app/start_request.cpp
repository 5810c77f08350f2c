#include "app/start_request.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"

namespace ordane::app {

namespace {

// A variable read as text: a value that is not valid UTF-8 counts as absent.
std::optional<std::string> text_variable(const EnvironmentLookup& environment, const char* name) {
  auto value = environment(name);
  if (value && !text::is_utf8(*value)) return std::nullopt;
  return value;
}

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
  // A path is bytes, whatever they are; every other variable is text.
  request.repository = environment(kRepositoryVariable);
  request.sample = flag_set(text_variable(environment, kSampleVariable));
  request.screen = screen_named(text_variable(environment, kScreenVariable));
  request.split = text_variable(environment, kSplitVariable).has_value();
  request.flap_open = flag_set(text_variable(environment, kFlapOpenVariable));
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
  // The bytes as they are: a name that is not UTF-8 is still the folder the user named, and
  // another folder must never stand in for it.
  if (request.repository) return *request.repository;
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!error) return cwd.string();
  return ".";
}

}  // namespace ordane::app

// What a start of Ordane asks for, read once from the command line and the environment.
//
// The launcher hands over the positional argument without knowing what it means; Ordane takes
// it as the repository to open, the same request as ORDANE_REPO. Everything the factories and
// the headless modes need from the environment is read here into one value, so that no other
// code calls getenv for a start. The few environment writes a start makes (the positional
// repository, the demonstration default, the narrow frame's flap) happen in one function here
// as well, because later readers in the same process are promised to see them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/environment.hpp"
#include "model/app_model.hpp"

namespace ordane::app {

inline constexpr const char* kRepositoryVariable = "ORDANE_REPO";
inline constexpr const char* kSampleVariable = "ORDANE_SAMPLE";
inline constexpr const char* kFlapOpenVariable = "ORDANE_FLAP_OPEN";
inline constexpr const char* kScreenVariable = "ORDANE_SCREEN";
inline constexpr const char* kSplitVariable = "ORDANE_SPLIT";

// Whether the start renders the narrow screenshot frame.
enum class Layout { Regular, Narrow };

struct StartRequest {
  // ORDANE_REPO as raw bytes: the repository, or any folder inside its working tree.
  std::optional<std::string> repository{};
  // ORDANE_SAMPLE with a value other than empty or "0": show the demonstration repository.
  bool sample = false;
  // ORDANE_SCREEN: "history" is the history screen, "panels" the branches screen (whose
  // screenshot name is "branches"), anything else the changes screen.
  model::Screen screen = model::Screen::Changes;
  // ORDANE_SPLIT present, with any value: start with the side-by-side diff.
  bool split = false;
  // ORDANE_FLAP_OPEN with a value other than empty or "0": start with the flap revealed.
  bool flap_open = false;
  // The screenshot name asked for with --shot.
  std::optional<std::string> screenshot{};

  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

// Reads the request from `environment` and the screenshot name; writes nothing. A value that is
// not valid UTF-8 counts as absent, except ORDANE_REPO's, which is a path and kept as bytes.
StartRequest read_start_request(const std::optional<std::string>& screenshot,
                                const EnvironmentLookup& environment = process_environment);

// The positional argument names the repository: it is written to ORDANE_REPO so that every
// later reader in this process (and every child) sees the same request.
void publish_repository_argument(const std::optional<std::string>& positional);

// The writes of building the application for a start, then the request read after them: a
// start without ORDANE_REPO shows the demonstration repository, and the narrow frame starts
// with the flap revealed.
StartRequest prepare_start(Layout layout, const std::optional<std::string>& screenshot);

// Where "--stage-commit" works: the request's repository as its bytes, whatever they are, else
// the current directory, else ".".
std::string working_path(const StartRequest& request);

}  // namespace ordane::app

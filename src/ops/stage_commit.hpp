// Stage everything and commit, in one call: the work behind the headless "--stage-commit"
// launch mode.
#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace ordane::ops {

// Stages every change of the repository at or above `repository_path` and commits the index
// with `message`. Returns the short id of the new commit. On failure the error's outermost text
// is the whole message to show: "could not stage changes: " or "could not create commit: "
// followed by the failing step's own outermost text; the rest of the chain keeps the details.
// A failed commit leaves the staged index in place.
Result<std::string> stage_and_commit(std::string_view repository_path, std::string_view message);

}  // namespace ordane::ops

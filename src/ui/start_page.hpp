// The start page, shown while no repository is open: an icon tile, a prompt, the
// repository-path input (placed and drawn by the window) and its "Open" button.
#pragma once

#include <optional>
#include <string>

#include "ui/hit.hpp"

namespace ordane::ui {

struct StartPageInput {
  std::string path;  // the path input's current text
  std::optional<std::string> status;
};

void draw_start_page(const StartPageInput& in, const Rect& window, UiFrame& f);

}  // namespace ordane::ui

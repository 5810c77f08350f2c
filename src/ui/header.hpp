// The header: repository name and branch pill, the status line, the screen tabs, the diff
// layout control and the syntax toggle, over one, two or three rows; and the navigation
// toggle of the narrow layout.
#pragma once

#include <string>

#include "framework/ui/text_render.hpp"
#include "model/app_model.hpp"
#include "ui/hit.hpp"
#include "ui/layout.hpp"

namespace ordane::ui {

enum class StatusTone : std::uint8_t { Muted, Danger };

struct HeaderInput {
  std::string repository_name;
  std::string branch;
  std::string status;
  StatusTone status_tone = StatusTone::Muted;
  model::Screen screen = model::Screen::Changes;
  bool split = false;
  bool syntax = true;
  LayoutMode mode = LayoutMode::Wide;
  bool flap_open = false;
};

// The status line's rule: a running remote operation, else the last error, else the number of
// pending changes.
HeaderInput header_input_from(const model::AppModel& model, bool split, bool syntax, LayoutMode mode,
                              bool flap_open);

HeaderMeasures measure_header(const norv_ui::text_render::TextRenderer& text);

// Draws the header across the top of `window` and returns its height.
double draw_header(const HeaderInput& in, const Rect& window, UiFrame& f);

// The narrow layout's navigation toggle in `rect`.
void draw_nav_toggle(bool open, const Rect& rect, UiFrame& f);
// The toggle's picture alone, painted again over what the open flap covers (its hit is already
// recorded).
void paint_nav_toggle(bool open, const Rect& rect, norv_ui::paint::Frame& frame);

}  // namespace ordane::ui

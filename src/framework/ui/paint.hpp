// Small drawing helpers shared by every panel: filled rectangles, raised cards and the border
// colour of a surface.
#pragma once

#include "framework/ui/canvas.hpp"
#include "framework/ui/colors.hpp"
#include "framework/ui/geometry.hpp"

namespace norv_ui::paint {

void fill_rect(Canvas& canvas, const Rect& rect, Color color);
void fill_round(Canvas& canvas, const Rect& rect, double radius, Color color);

}  // namespace norv_ui::paint

namespace norv_ui::surface {

// The border colour for something drawn on `surface`: the surface moved a little toward the
// theme's text colour, so it shows on dark and light themes alike.
Color edge_on(const tokens::colors::Colors& colors, tokens::colors::Rgb surface);

// A raised surface on `on` (the colour beneath it): slightly lifted fill and a 1-pixel border.
void card(paint::Canvas& canvas, const tokens::colors::Colors& colors, const Rect& rect,
          double radius, tokens::colors::Rgb on);

}  // namespace norv_ui::surface

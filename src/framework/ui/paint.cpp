/*
 * Forwards basic fills to the Canvas and derives card and border colours from the theme.
 */
#include "framework/ui/paint.hpp"

namespace norv_ui::paint {

void fill_rect(Canvas& canvas, const Rect& rect, Color color) { canvas.fill_rect(rect, color); }

void fill_round(Canvas& canvas, const Rect& rect, double radius, Color color) {
  canvas.fill_round(rect, radius, color);
}

}  // namespace norv_ui::paint

namespace norv_ui::surface {

using tokens::colors::Colors;
using tokens::colors::Rgb;

Color edge_on(const Colors& colors, Rgb surface) {
  // Fraction of the way toward the text colour: with a dark theme, a surface red of 0.1 and a text
  // red of 0.9 give 0.1 + 0.8 × 0.14 = 0.212.
  const float t = colors.theme == tokens::colors::Theme::Dark ? 0.14f : 0.12f;
  const Color s = surface.color();
  const Color x = colors.text.color();
  return {s.r + (x.r - s.r) * t, s.g + (x.g - s.g) * t, s.b + (x.b - s.b) * t, 1.0f};
}

void card(paint::Canvas& canvas, const Colors& colors, const Rect& rect, double radius, Rgb on) {
  // The dark theme lifts `on` by 0.05, while other themes ignore `on` and use the surface colour;
  // the border is derived from this fill.
  const Rgb fill = colors.theme == tokens::colors::Theme::Dark ? Colors::lift(on, 0.05) : colors.surface;
  canvas.fill_round(rect, radius, fill.color());
  canvas.stroke_round(rect, radius, 1.0, edge_on(colors, fill));
}

}  // namespace norv_ui::surface

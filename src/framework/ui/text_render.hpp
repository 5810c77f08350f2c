// Text measuring, drawing and eliding. The UI family is Inter, the code family JetBrains Mono
// with its ligatures off; both fall back to DejaVu Sans and then Symbola for symbols they
// lack. Weight levels: 0 regular, 1 medium, 2 semibold, 3 bold.
//
// All renderers share one process-wide cache of fonts and measured widths, so measuring the
// same text twice costs a hash lookup. Fonts need a Qt GUI application; when none exists the
// first renderer creates one on the offscreen platform, which needs no display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/canvas.hpp"
#include "framework/ui/geometry.hpp"

namespace norv_ui::text_render {

class TextRenderer {
 public:
  TextRenderer();

  // Width of `text` and the line height of the style (the same for every text of a style,
  // so the height of "Ag" is the line height).
  Size measure(std::string_view text, double size) const;
  Size measure_weighted(std::string_view text, double size, int weight) const;
  Size measure_styled(std::string_view text, const TextStyle& style) const;
  double line_height(const TextStyle& style) const;
  // Distance from the top of the line box to the baseline.
  double ascent(const TextStyle& style) const;

  // Draw `text` with its line box's top left at `origin`; return the width drawn.
  double draw_text(paint::Canvas& canvas, std::string_view text, Point origin, double size,
                   Color color) const;
  double draw_text_weighted(paint::Canvas& canvas, std::string_view text, Point origin,
                            double size, int weight, Color color) const;
  double draw_text_styled(paint::Canvas& canvas, std::string_view text, Point origin,
                          const TextStyle& style, Color color) const;

  // `text` cut to fit `max_width`, ending in "…" when it was cut. Cuts fall between
  // grapheme clusters. Empty when not even the ellipsis fits.
  std::string elide_to_width(std::string_view text, double size, double max_width) const;
  std::string elide_to_width_weighted(std::string_view text, double size, int weight,
                                      double max_width) const;
  std::string elide_to_width_style(std::string_view text, const TextStyle& style,
                                   double max_width) const;

  // `text` broken into lines no wider than `max_width`, at spaces where possible; a word
  // wider than the line is broken between grapheme clusters. Line feeds always break.
  std::vector<std::string> wrap_to_width(std::string_view text, const TextStyle& style,
                                         double max_width) const;

  // For each grapheme boundary of `text` (0 and text.size() included): its byte offset and
  // the x distance from the start of the text. Text inputs place carets with it. Text that
  // is not well-formed UTF-8 is measured with U+FFFD in place of each bad sequence, and the
  // offsets then refer to that replaced text.
  struct Boundary {
    std::size_t offset = 0;
    double x = 0;
  };
  std::vector<Boundary> boundaries(std::string_view text, const TextStyle& style) const;

  // True when every character of `text` has a glyph in one of the family's fonts (the
  // family itself or its symbol fallbacks), found among the installed fonts by exact name.
  bool has_glyphs(std::string_view text, Family family) const;
};

}  // namespace norv_ui::text_render

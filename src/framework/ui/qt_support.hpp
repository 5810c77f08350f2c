// The Qt side of the toolkit: fonts, the raster canvas and string conversions. Included only
// by the toolkit's own .cpp files.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <string_view>
#include <vector>

#include "framework/ui/canvas.hpp"

namespace norv_ui::qt {

inline QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The UTF-8 byte offset of each UTF-16 position of `s` (one entry per code unit, plus the end),
// so that Qt's positions map back to our text.
std::vector<std::size_t> utf8_offsets(const QString& s);

// Byte offsets of the grapheme-cluster boundaries of UTF-8 `text`, 0 and text.size()
// included.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

inline QColor to_qcolor(Color c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// A font of a style, resolved once, with the metrics the text renderer reports.
struct FontEntry {
  QFont font;
  QFontMetricsF metrics;
  double ascent = 0;
  double height = 0;
};

// The font of `style` for a paint device of `dpi` logical dots per inch. Text is sized in
// logical pixels, so the point size is chosen per resolution; measuring always uses 96.
const FontEntry& font_for(const text_render::TextStyle& style, int dpi = 96);

// Draws with a QPainter that the caller has begun on its device.
class QtCanvas final : public paint::Canvas {
 public:
  explicit QtCanvas(QPainter& painter);

  void fill_rect(const Rect& rect, Color color) override;
  void fill_round(const Rect& rect, double radius, Color color) override;
  void stroke_round(const Rect& rect, double radius, double width, Color color) override;
  void line(Point from, Point to, double width, Color color) override;
  void cubic(Point p0, Point p1, Point p2, Point p3, double width, Color color) override;
  void fill_circle(Point center, double radius, Color color) override;
  void stroke_circle(Point center, double radius, double width, Color color) override;
  void text(const paint::TextRun& run) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;

 private:
  // Moves the edges of `rect` to the nearest device pixel boundaries, keeping at least one
  // device pixel of what had any width, so that edges are crisp at every scale (1.25 and 1.5
  // included); unchanged under a transform other than scale and translation.
  Rect snapped(const Rect& rect) const;
  // A stroke width in whole device pixels (at least one).
  double snapped_width(double width) const;

  QPainter& painter_;
  int dpi_ = 96;
  int clip_depth_ = 0;
};

}  // namespace norv_ui::qt

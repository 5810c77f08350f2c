// The canvas every widget and panel draws through. Two back ends implement it: a Qt raster
// canvas (the window and PNG frames; see image_canvas.hpp) and a recorder that tests read.
#pragma once

#include <string>
#include <string_view>

#include "framework/ui/geometry.hpp"

namespace norv_ui::text_render {

enum class Family { Ui, Code };

// Size in logical pixels, weight level 0 (regular) to 3 (bold), and family.
struct TextStyle {
  double size = 13;
  int weight = 0;
  Family family = Family::Ui;

  TextStyle with_family(Family f) const { return {size, weight, f}; }
  TextStyle with_weight(int w) const { return {size, w, family}; }
  TextStyle with_size(double s) const { return {s, weight, family}; }
  static TextStyle code(double size) { return {size, 0, Family::Code}; }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace norv_ui::text_render

namespace norv_ui::paint {

using text_render::TextStyle;

// One run of text, already measured by the text renderer: `origin` is the top left of its
// line box, `ascent` the distance from there to the baseline.
struct TextRun {
  Point origin;
  std::string_view text;
  TextStyle style;
  Color color;
  double width = 0;
  double height = 0;
  double ascent = 0;
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void fill_rect(const Rect& rect, Color color) = 0;
  virtual void fill_round(const Rect& rect, double radius, Color color) = 0;
  virtual void stroke_round(const Rect& rect, double radius, double width, Color color) = 0;
  virtual void line(Point from, Point to, double width, Color color) = 0;
  // A cubic Bézier curve from p0 to p3 with control points p1 and p2, stroked.
  virtual void cubic(Point p0, Point p1, Point p2, Point p3, double width, Color color) = 0;
  virtual void fill_circle(Point center, double radius, Color color) = 0;
  virtual void stroke_circle(Point center, double radius, double width, Color color) = 0;
  virtual void text(const TextRun& run) = 0;
  // Clips are nested: each push intersects with the clip around it, and every push is
  // matched by a pop.
  virtual void push_clip(const Rect& rect) = 0;
  virtual void pop_clip() = 0;
};

}  // namespace norv_ui::paint

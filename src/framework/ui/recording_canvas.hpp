// A canvas that remembers what was drawn, for tests: every shape with its geometry and
// colour, every text with its style and measured width, and the clips around them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "framework/ui/canvas.hpp"

namespace norv_ui::paint {

namespace op {
struct FillRect {
  Rect rect;
  Color color;
};
struct FillRound {
  Rect rect;
  double radius;
  Color color;
};
struct StrokeRound {
  Rect rect;
  double radius;
  double width;
  Color color;
};
struct Line {
  Point from, to;
  double width;
  Color color;
};
struct Cubic {
  Point p0, p1, p2, p3;
  double width;
  Color color;
};
struct FillCircle {
  Point center;
  double radius;
  Color color;
};
struct StrokeCircle {
  Point center;
  double radius;
  double width;
  Color color;
};
struct Text {
  Point origin;
  std::string text;
  TextStyle style;
  Color color;
  double width;
  double height;
  // The clip in force when the text was drawn (the whole plane when none).
  Rect clip;
};
struct PushClip {
  Rect rect;
};
struct PopClip {
  std::size_t depth = 0;  // nesting depth after the pop
};
}  // namespace op

using DrawOp = std::variant<op::FillRect, op::FillRound, op::StrokeRound, op::Line, op::Cubic,
                            op::FillCircle, op::StrokeCircle, op::Text, op::PushClip, op::PopClip>;

class RecordingCanvas final : public Canvas {
 public:
  void fill_rect(const Rect& rect, Color color) override;
  void fill_round(const Rect& rect, double radius, Color color) override;
  void stroke_round(const Rect& rect, double radius, double width, Color color) override;
  void line(Point from, Point to, double width, Color color) override;
  void cubic(Point p0, Point p1, Point p2, Point p3, double width, Color color) override;
  void fill_circle(Point center, double radius, Color color) override;
  void stroke_circle(Point center, double radius, double width, Color color) override;
  void text(const TextRun& run) override;
  void push_clip(const Rect& rect) override;
  void pop_clip() override;

  const std::vector<DrawOp>& ops() const { return ops_; }
  void clear();

  // Every text drawn, in order.
  std::vector<op::Text> texts() const;
  // The first text run equal to `text`, or null.
  const op::Text* find_text(std::string_view text) const;
  // Every op of one kind, in order.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const DrawOp& o : ops_) {
      if (const T* t = std::get_if<T>(&o)) out.push_back(*t);
    }
    return out;
  }
  // Current clip nesting depth; zero after balanced drawing.
  std::size_t clip_depth() const { return clips_.size(); }

 private:
  std::vector<DrawOp> ops_;
  std::vector<Rect> clips_;
};

}  // namespace norv_ui::paint

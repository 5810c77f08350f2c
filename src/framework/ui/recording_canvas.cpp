/*
 * Records each Canvas call, in call order, as one DrawOp appended to ops_, so tests can inspect
 * what a widget drew. Alongside the op list it keeps a stack of effective clip rectangles.
 * push_clip pushes the new rect intersected with the current top, and pop_clip removes the top.
 * Each text run captures the top of that stack at the moment it is drawn. clear empties both the
 * ops and the stack. texts, find_text and all only read ops_ back.
 */
#include "framework/ui/recording_canvas.hpp"

#include <limits>

namespace norv_ui::paint {

void RecordingCanvas::fill_rect(const Rect& rect, Color color) { ops_.emplace_back(std::in_place_type<op::FillRect>, op::FillRect{rect, color}); }

void RecordingCanvas::fill_round(const Rect& rect, double radius, Color color) {
  ops_.emplace_back(std::in_place_type<op::FillRound>, op::FillRound{rect, radius, color});
}

void RecordingCanvas::stroke_round(const Rect& rect, double radius, double width, Color color) {
  ops_.emplace_back(std::in_place_type<op::StrokeRound>, op::StrokeRound{rect, radius, width, color});
}

void RecordingCanvas::line(Point from, Point to, double width, Color color) {
  ops_.emplace_back(std::in_place_type<op::Line>, op::Line{from, to, width, color});
}

void RecordingCanvas::cubic(Point p0, Point p1, Point p2, Point p3, double width, Color color) {
  ops_.emplace_back(std::in_place_type<op::Cubic>, op::Cubic{p0, p1, p2, p3, width, color});
}

void RecordingCanvas::fill_circle(Point center, double radius, Color color) {
  ops_.emplace_back(std::in_place_type<op::FillCircle>, op::FillCircle{center, radius, color});
}

void RecordingCanvas::stroke_circle(Point center, double radius, double width, Color color) {
  ops_.emplace_back(std::in_place_type<op::StrokeCircle>, op::StrokeCircle{center, radius, width, color});
}

void RecordingCanvas::text(const TextRun& run) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // With no clip pushed, the recorded clip is the unbounded rectangle, so every origin a test
  // checks lies inside it.
  const Rect clip = clips_.empty() ? Rect{-kInf, -kInf, kInf, kInf} : clips_.back();
  // The op builds its own std::string from the run's text, so the recorded text stays readable
  // after the call returns.
  ops_.emplace_back(std::in_place_type<op::Text>, op::Text{run.origin, std::string(run.text), run.style, run.color, run.width,
                          run.height, clip});
}

void RecordingCanvas::push_clip(const Rect& rect) {
  // The stack holds the effective clip rather than the requested one: a nested clip can only
  // narrow what its parent allowed.
  clips_.push_back(clips_.empty() ? rect : clips_.back().intersect(rect));
  // The op stores the rect exactly as passed; only the clips_ stack holds the intersection.
  ops_.emplace_back(std::in_place_type<op::PushClip>, op::PushClip{rect});
}

void RecordingCanvas::pop_clip() {
  // A pop with nothing pushed is tolerated. The PopClip op is still recorded, with depth zero.
  if (!clips_.empty()) clips_.pop_back();
  // The depth is the stack size after the pop. For example, two pushes followed by one pop record
  // a depth of 1.
  ops_.emplace_back(std::in_place_type<op::PopClip>, op::PopClip{clips_.size()});
}

// Clearing the clip stack too resets clip_depth to zero, even after unbalanced drawing.
void RecordingCanvas::clear() {
  ops_.clear();
  clips_.clear();
}

std::vector<op::Text> RecordingCanvas::texts() const { return all<op::Text>(); }

// Returns the first run in draw order whose text is byte-for-byte equal. The pointer refers into
// ops_, so any later drawing that grows the vector, or a call to clear, invalidates it.
const op::Text* RecordingCanvas::find_text(std::string_view text) const {
  for (const DrawOp& o : ops_) {
    if (const auto* t = std::get_if<op::Text>(&o); t != nullptr && t->text == text) return t;
  }
  return nullptr;
}

}  // namespace norv_ui::paint

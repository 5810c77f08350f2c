// An editable text field, single- or multi-line. It keeps its text, caret and selection across
// frames; the owner places it each frame with apply_layout_external, gives it events while it
// has focus (and pointer presses inside it), and draws it.
//
// Offsets are byte offsets into the UTF-8 text and always fall between grapheme clusters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "framework/ui/a11y.hpp"
#include "framework/ui/event.hpp"
#include "framework/ui/geometry.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::widget::text_input {

enum class Kind { SingleLine, MultiLine };

enum class ActionResult { NotHandled, Handled };

class TextInput {
 public:
  // A fresh, empty input owned by the caller.
  static TextInput local();

  TextInput with_id(std::string id) &&;
  TextInput with_label(std::string label) &&;
  TextInput with_placeholder(std::string placeholder) &&;
  TextInput with_kind(Kind kind) &&;
  TextInput with_text_size(double size) &&;

  const std::string& id() const { return id_; }
  const std::string& text() const { return text_; }
  // Replaces the text; the caret goes to its end and the selection is dropped.
  void set_text(std::string text);

  std::size_t caret() const { return caret_; }
  // The selected range [first, second), empty when nothing is selected.
  std::pair<std::size_t, std::size_t> selection() const;
  std::string selected_text() const;

  bool focused() const { return focused_; }
  void set_focused(bool focused);

  // This frame's rectangle. Until the first call the input has no area and takes no presses.
  void apply_layout_external(const Rect& rect);
  const Rect& rect() const { return rect_; }

  // Keys, typed text and input-method commits edit; a press inside the rectangle focuses the
  // input and places the caret; dragging selects. Ignored: Enter of a single-line input,
  // Escape, Tab, and presses outside.
  event::Response handle_event(const event::Event& event, const EventContext& context);

  void draw(paint::Frame& frame);

  a11y::AccessNode accessibility() const;
  // Focus focuses; SetValue replaces the text; Press places the caret at the end.
  ActionResult perform_action(const a11y::Action& action);

 private:
  struct Metrics;
  text_render::TextStyle style() const;
  void insert(std::string_view text);
  void erase_selection();
  void move_to(std::size_t offset, bool extend);
  std::size_t offset_at(Point p, const text_render::TextRenderer& text) const;
  std::size_t vertical_move(int lines, const text_render::TextRenderer& text) const;
  event::Response key(const event::KeyPress& key, const EventContext& context);

  // Persistent state.
  std::string id_;
  std::string label_;
  std::string placeholder_;
  Kind kind_ = Kind::SingleLine;
  double text_size_ = 13;
  std::string text_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  bool focused_ = false;
  bool dragging_ = false;
  double scroll_x_ = 0;
  double scroll_y_ = 0;
  // Per frame.
  Rect rect_;
};

}  // namespace norv_ui::widget::text_input

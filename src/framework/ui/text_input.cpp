// The single- and multi-line text input. Sections: caret stops and word motion, cleaning
// inserted text for its kind, line layout, construction and editing (insert,
// erase, caret moves), keys and pointer events, drawing, accessibility and its actions.
#include "framework/ui/text_input.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "framework/ui/clipboard.hpp"
#include "framework/ui/internal.hpp"
#include "framework/ui/paint.hpp"
#include "framework/ui/qt_support.hpp"

namespace norv_ui::widget::text_input {

namespace {

// Horizontal inset of the text from the box edge; the clip rectangle in draw uses half of it, and
// pointer hits and drawn text use all of it.
constexpr double kPadX = 10;
// Top inset of the first line in a multi-line input, used by both offset_at and draw so clicks
// match what is drawn.
constexpr double kPadY = 8;

// The next grapheme boundary after `offset` (or the end).
std::size_t next_boundary(const std::vector<std::size_t>& stops, std::size_t offset) {
  // upper_bound gives the first stop strictly after offset. With stops {0,1,4,5}, offset 1 gives
  // 4, offset 3 gives 4, and offset 5 has none after it, so it falls back to the last stop, 5.
  auto it = std::upper_bound(stops.begin(), stops.end(), offset);
  return it == stops.end() ? stops.back() : *it;
}

// The grapheme boundary before `offset` (or 0).
std::size_t prev_boundary(const std::vector<std::size_t>& stops, std::size_t offset) {
  // lower_bound gives the first stop at or after offset, and the one before it is strictly less.
  // With stops {0,1,4,5}, offset 4 gives 1 and offset 3 gives 1, while offset 0 has nothing before
  // it and gives 0.
  auto it = std::lower_bound(stops.begin(), stops.end(), offset);
  return it == stops.begin() ? 0 : *std::prev(it);
}

// Word characters are letters, digits and "_"; anything beyond ASCII that is not white
// space counts as a letter, which suits the scripts a path or commit message is written in.
bool is_word_char(char32_t c) {
  // ASCII uses isalnum plus underscore. Every non-space code point beyond ASCII counts, including
  // punctuation outside ASCII.
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0 || c == '_';
  return !ordane::text::is_unicode_space(c);
}

// Pairs each code point with its byte offset; decode_at advances i past the bytes it reads.
std::vector<std::pair<std::size_t, char32_t>> code_points(std::string_view text) {
  std::vector<std::pair<std::size_t, char32_t>> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    out.emplace_back(at, ordane::text::decode_at(text, i));
  }
  return out;
}

// Skips code points before offset, then a run of non-word characters, then one word, and returns
// the byte offset just past that word. In "foo  bar" from 3 it skips the two spaces and "bar" and
// returns 8, the text size.
std::size_t word_right(std::string_view text, std::size_t offset) {
  const auto cps = code_points(text);
  std::size_t k = 0;
  while (k < cps.size() && cps[k].first < offset) ++k;
  while (k < cps.size() && !is_word_char(cps[k].second)) ++k;
  while (k < cps.size() && is_word_char(cps[k].second)) ++k;
  return k < cps.size() ? cps[k].first : text.size();
}

// Starts at the first code point at or after offset and steps back over non-word characters, then
// one word. In "foo bar" from 7 it returns 4, and from 4 it steps over the space and "foo" to 0.
std::size_t word_left(std::string_view text, std::size_t offset) {
  const auto cps = code_points(text);
  std::size_t k = 0;
  while (k < cps.size() && cps[k].first < offset) ++k;
  while (k > 0 && !is_word_char(cps[k - 1].second)) --k;
  while (k > 0 && is_word_char(cps[k - 1].second)) --k;
  return k < cps.size() ? cps[k].first : text.size();
}

// Snaps a code-point offset forward or back to a grapheme boundary.
std::size_t snap(const std::vector<std::size_t>& stops, std::size_t offset, bool forward) {
  // word_left and word_right work in code points, so their result may fall inside a grapheme. An
  // offset already on a stop is kept; otherwise it moves to the neighbouring stop in the given
  // direction.
  if (std::binary_search(stops.begin(), stops.end(), offset)) return offset;
  return forward ? next_boundary(stops, offset) : prev_boundary(stops, offset);
}

// Text as the input accepts it: valid UTF-8, no control characters except line feeds in a
// multi-line input (a single-line input turns them into spaces).
std::string clean(std::string_view raw, Kind kind) {
  // Bytes of 0x80 and above pass the checks unchanged. A CR directly before an LF is dropped so
  // the pair yields one break. "a\r\nb\tc" becomes "a\nb c" in a multi-line input and "a b c" in a
  // single-line one.
  std::string text = ordane::text::lossy_utf8(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out.push_back(kind == Kind::MultiLine ? '\n' : ' ');
    } else if (c == '\n') {
      out.push_back(kind == Kind::MultiLine ? '\n' : ' ');
    } else if (c == '\t') {
      out.push_back(' ');
    } else if (c < 0x20 || c == 0x7f) {
      continue;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Byte range of one line within text_.
struct Line {
  std::size_t start;
  std::size_t end;  // excluding the line feed
};

// Always returns at least one line. Empty text gives {0,0}, and "ab\n" gives {0,2} and {3,3}, so a
// trailing line feed opens an empty last line.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back({start, text.size()});
      return lines;
    }
    lines.push_back({start, nl});
    start = nl + 1;
  }
}

// An offset equal to a line's end, which is where its line feed sits, belongs to that line. A
// linear scan that falls back to the last line.
std::size_t line_index(const std::vector<Line>& lines, std::size_t offset) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (offset <= lines[i].end) return i;
  }
  return lines.size() - 1;
}

// Width of the line's prefix up to the byte offset, measured in the input's style.
double x_of(const text_render::TextRenderer& text, std::string_view line, std::size_t offset,
            const text_render::TextStyle& style) {
  return text.measure_styled(line.substr(0, offset), style).width;
}

// The boundary of `line` nearest to x.
std::size_t nearest_in_line(const text_render::TextRenderer& text, std::string_view line, double x,
                            const text_render::TextStyle& style) {
  // The strict < keeps the earlier boundary on a tie. The offset returned is relative to the line,
  // and 0 if the renderer reports no boundaries.
  const auto stops = text.boundaries(line, style);
  std::size_t best = 0;
  double best_distance = 1e300;
  for (const auto& b : stops) {
    const double d = std::abs(b.x - x);
    if (d < best_distance) {
      best_distance = d;
      best = b.offset;
    }
  }
  return best;
}


}  // namespace

// The offscreen GUI is set up before the input is constructed.
TextInput TextInput::local() {
  internal::ensure_offscreen_gui();
  return TextInput();
}

// The builders are rvalue-qualified and move the input out, so they chain on a temporary.
TextInput TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}
TextInput TextInput::with_label(std::string label) && {
  label_ = std::move(label);
  return std::move(*this);
}
TextInput TextInput::with_placeholder(std::string placeholder) && {
  placeholder_ = std::move(placeholder);
  return std::move(*this);
}
// The current text is re-cleaned for the new kind, so switching to SingleLine turns line feeds
// into spaces; the caret and anchor are reset because the old offsets may no longer fit.
TextInput TextInput::with_kind(Kind kind) && {
  kind_ = kind;
  text_ = clean(text_, kind_);
  caret_ = anchor_ = text_.size();
  return std::move(*this);
}
TextInput TextInput::with_text_size(double size) && {
  text_size_ = size;
  return std::move(*this);
}

// Caret and anchor both go to the end, collapsing any selection, and scrolling restarts at the
// origin.
void TextInput::set_text(std::string text) {
  text_ = clean(text, kind_);
  caret_ = anchor_ = text_.size();
  scroll_x_ = scroll_y_ = 0;
}

// Ordered as (low, high) whichever way the selection was made; the caret may sit before the anchor
// after Shift+Left.
std::pair<std::size_t, std::size_t> TextInput::selection() const {
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

std::string TextInput::selected_text() const {
  const auto [a, b] = selection();
  return text_.substr(a, b - a);
}

// Dropping the drag on blur keeps later pointer moves from extending the selection.
void TextInput::set_focused(bool focused) {
  focused_ = focused;
  if (!focused) dragging_ = false;
}

void TextInput::apply_layout_external(const Rect& rect) { rect_ = rect; }

text_render::TextStyle TextInput::style() const { return {text_size_, 0, text_render::Family::Ui}; }

// With an empty selection nothing is erased and the caret stays where it is.
void TextInput::erase_selection() {
  const auto [a, b] = selection();
  text_.erase(a, b - a);
  caret_ = anchor_ = a;
}

// Cleaning happens first so the caret advances by the byte count actually inserted; any selection
// is replaced.
void TextInput::insert(std::string_view raw) {
  const std::string text = clean(raw, kind_);
  erase_selection();
  text_.insert(caret_, text);
  caret_ += text.size();
  anchor_ = caret_;
}

// The offset is clamped to the text size; extend keeps the anchor, so the selection grows or
// shrinks.
void TextInput::move_to(std::size_t offset, bool extend) {
  caret_ = std::min(offset, text_.size());
  if (!extend) anchor_ = caret_;
}

// A single-line input always has one line, since clean removes its line feeds. For a multi-line
// input with line height 20 and top 8, y=50 gives floor(42/20)=2, clamped to the last line. The
// result is an absolute byte offset.
std::size_t TextInput::offset_at(Point p, const text_render::TextRenderer& text) const {
  const auto s = style();
  const auto lines = lines_of(text_);
  std::size_t index = 0;
  if (kind_ == Kind::MultiLine) {
    const double lh = text.line_height(s);
    const double top = rect_.y0 + kPadY - scroll_y_;
    const double row = std::floor((p.y - top) / lh);
    index = static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(lines.size() - 1)));
  }
  const Line line = lines[index];
  const double x = p.x - (rect_.x0 + kPadX - scroll_x_);
  return line.start + nearest_in_line(text, std::string_view(text_).substr(line.start, line.end - line.start), x, s);
}

// Moving above the first line goes to offset 0 and below the last line goes to the end. Otherwise
// the caret's x is kept and the nearest boundary on the target line is chosen.
std::size_t TextInput::vertical_move(int delta, const text_render::TextRenderer& text) const {
  const auto lines = lines_of(text_);
  const std::size_t current = line_index(lines, caret_);
  const long target = static_cast<long>(current) + delta;
  if (target < 0) return 0;
  if (target >= static_cast<long>(lines.size())) return text_.size();
  const auto s = style();
  const std::string_view view(text_);
  const double x = x_of(text, view.substr(lines[current].start, lines[current].end - lines[current].start),
                        caret_ - lines[current].start, s);
  const Line to = lines[static_cast<std::size_t>(target)];
  return to.start + nearest_in_line(text, view.substr(to.start, to.end - to.start), x, s);
}

event::Response TextInput::key(const event::KeyPress& k, const EventContext& context) {
  using event::Key;
  // Stops and lines are recomputed on every key press from the current text.
  const auto stops = qt::grapheme_boundaries(text_);
  const bool shift = k.modifiers.shift;
  const bool ctrl = k.modifiers.ctrl;
  const bool has_selection = caret_ != anchor_;
  const auto lines = lines_of(text_);
  const Line line = lines[line_index(lines, caret_)];

  switch (k.key) {
    case Key::Left:
      // Plain Left with a selection collapses it to its start instead of moving.
      if (!shift && has_selection && !ctrl) {
        move_to(selection().first, false);
      } else {
        // A word jump is snapped back to a grapheme boundary; Shift extends from the anchor.
        move_to(ctrl ? snap(stops, word_left(text_, caret_), false) : prev_boundary(stops, caret_), shift);
      }
      return event::Response::Consumed;
    case Key::Right:
      if (!shift && has_selection && !ctrl) {
        move_to(selection().second, false);
      } else {
        move_to(ctrl ? snap(stops, word_right(text_, caret_), true) : next_boundary(stops, caret_), shift);
      }
      return event::Response::Consumed;
    case Key::Up:
    case Key::Down:
      // Ignored so the event can go to whoever handles it next.
      if (kind_ == Kind::SingleLine) return event::Response::Ignored;
      move_to(vertical_move(k.key == Key::Up ? -1 : 1, context.text), shift);
      return event::Response::Consumed;
    case Key::Home:
      // Ctrl, or any single-line input, goes to the start of the text; otherwise to the start of
      // the caret's line.
      move_to(ctrl || kind_ == Kind::SingleLine ? 0 : line.start, shift);
      return event::Response::Consumed;
    case Key::End:
      move_to(ctrl || kind_ == Kind::SingleLine ? text_.size() : line.end, shift);
      return event::Response::Consumed;
    // Without a selection, the range from the previous boundary, or the word start with Ctrl, to
    // the caret becomes the selection, and erase_selection deletes it. At offset 0 the range is
    // empty and nothing is erased.
    case Key::Backspace:
      if (!has_selection) {
        anchor_ = caret_;
        caret_ = ctrl ? snap(stops, word_left(text_, caret_), false) : prev_boundary(stops, caret_);
      }
      erase_selection();
      return event::Response::Consumed;
    case Key::Delete:
      // Only a non-empty selection is copied and removed; the key is consumed either way.
      if (shift && !ctrl) {  // Shift+Delete cuts
        if (has_selection) {
          clipboard::set_text(selected_text());
          erase_selection();
        }
        return event::Response::Consumed;
      }
      if (!has_selection) {
        anchor_ = caret_;
        // Mirrors Backspace forward: the selection spans from the caret to the next boundary or
        // word end.
        caret_ = ctrl ? snap(stops, word_right(text_, caret_), true) : next_boundary(stops, caret_);
      }
      erase_selection();
      return event::Response::Consumed;
    case Key::Enter:
      // A single-line input lets Enter through for its container.
      if (kind_ == Kind::SingleLine) return event::Response::Ignored;
      insert("\n");
      return event::Response::Consumed;
    // Left unconsumed for the surrounding UI.
    case Key::Escape:
    case Key::Tab:
    case Key::PageUp:
    case Key::PageDown:
      return event::Response::Ignored;
    default:
      break;
  }

  // Shortcuts are matched on the character, not the key. Any other Ctrl combination is ignored, so
  // Ctrl never inserts text.
  if (ctrl && !k.modifiers.alt) {
    const std::string& c = k.character;
    if (c == "a") {
      anchor_ = 0;
      caret_ = text_.size();
      return event::Response::Consumed;
    }
    if (c == "c" || c == "x") {
      if (has_selection) {
        clipboard::set_text(selected_text());
        if (c == "x") erase_selection();
      }
      return event::Response::Consumed;
    }
    if (c == "v") {
      insert(clipboard::text());
      return event::Response::Consumed;
    }
    return event::Response::Ignored;
  }
  // Plain typed text replaces the selection through insert.
  if (!k.text.empty()) {
    insert(k.text);
    return event::Response::Consumed;
  }
  return event::Response::Ignored;
}

event::Response TextInput::handle_event(const event::Event& e, const EventContext& context) {
  if (const auto* press = std::get_if<event::PointerPress>(&e)) {
    // Only a left press inside the box is taken.
    if (!rect_.contains(press->position) || press->button != event::PointerButton::Left) {
      return event::Response::Ignored;
    }
    focused_ = true;
    const std::size_t at = offset_at(press->position, context.text);
    // For "foo bar", a click at 5 gives next boundary 6. word_left steps back over "ba" to anchor
    // 4, and word_right from 4 runs over "bar" to 7, selecting "bar".
    if (press->click_count >= 2) {
      // A double click selects the word under the pointer.
      const auto stops = qt::grapheme_boundaries(text_);
      anchor_ = snap(stops, word_left(text_, next_boundary(stops, at)), false);
      caret_ = snap(stops, word_right(text_, anchor_), true);
      return event::Response::Consumed;
    }
    // Shift+click extends from the anchor; the press starts a drag that pointer moves continue.
    move_to(at, press->modifiers.shift);
    dragging_ = true;
    return event::Response::Consumed;
  }
  if (const auto* move = std::get_if<event::PointerMove>(&e)) {
    if (!dragging_) return event::Response::Ignored;
    // During a drag the anchor stays and the caret follows the pointer.
    move_to(offset_at(move->position, context.text), true);
    return event::Response::Consumed;
  }
  if (std::holds_alternative<event::PointerRelease>(e)) {
    if (!dragging_) return event::Response::Ignored;
    dragging_ = false;
    return event::Response::Consumed;
  }
  // Committed input-method text goes through insert, so it is cleaned like typed text.
  if (const auto* commit = std::get_if<event::TextCommit>(&e)) {
    insert(commit->text);
    return event::Response::Consumed;
  }
  if (const auto* press = std::get_if<event::KeyPress>(&e)) return key(*press, context);
  return event::Response::Ignored;
}

void TextInput::draw(paint::Frame& frame) {
  // Nothing is drawn, and no clip is pushed, for an empty rectangle.
  if (rect_.is_empty()) return;
  const auto& colors = frame.colors;
  const auto s = style();
  const double lh = frame.text.line_height(s);
  const double radius = 8;

  surface::card(frame.canvas, colors, rect_, radius, colors.background);
  if (focused_) frame.canvas.stroke_round(rect_, radius, 1.5, colors.accent.color());

  // The clip is inset by half the padding so text can scroll under the edges without crossing the
  // border.
  const Rect inner{rect_.x0 + kPadX / 2, rect_.y0 + 2, rect_.x1 - kPadX / 2, rect_.y1 - 2};
  frame.canvas.push_clip(inner);

  const auto lines = lines_of(text_);
  const std::string_view view(text_);
  const std::size_t caret_line = line_index(lines, caret_);
  const Line cl = lines[caret_line];
  const double caret_x = x_of(frame.text, view.substr(cl.start, cl.end - cl.start), caret_ - cl.start, s);

  // Keep the caret in view: scroll sideways in a single-line input, down in a multi-line one.
  const double room_x = std::max(1.0, rect_.width() - 2 * kPadX);
  // Keeps caret_x within [scroll_x_, scroll_x_ + room_x]. With room 100 and caret_x 130 at scroll
  // 0, scroll_x_ becomes 30; the same offset shifts every line.
  if (caret_x - scroll_x_ > room_x) scroll_x_ = caret_x - room_x;
  if (caret_x - scroll_x_ < 0) scroll_x_ = caret_x;
  double top = 0;
  if (kind_ == Kind::MultiLine) {
    const double room_y = std::max(lh, rect_.height() - 2 * kPadY);
    const double caret_top = static_cast<double>(caret_line) * lh;
    // The same rule vertically: the caret line's bottom must fit in room_y and its top must not be
    // above scroll_y_.
    if (caret_top + lh - scroll_y_ > room_y) scroll_y_ = caret_top + lh - room_y;
    if (caret_top - scroll_y_ < 0) scroll_y_ = caret_top;
    top = rect_.y0 + kPadY - scroll_y_;
  } else {
    scroll_y_ = 0;
    // A single-line input centres its line vertically and never scrolls vertically.
    top = rect_.y0 + (rect_.height() - lh) / 2;
  }
  const double left = rect_.x0 + kPadX - scroll_x_;

  // The placeholder ignores scroll_x_, which an empty text leaves at 0 anyway.
  if (text_.empty() && !placeholder_.empty()) {
    frame.text.draw_text_styled(frame.canvas, placeholder_, {rect_.x0 + kPadX, top}, s,
                                colors.text_muted.color());
  }

  const auto [sel_a, sel_b] = selection();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double y = top + static_cast<double>(i) * lh;
    // Lines wholly above or below the box are skipped.
    if (y + lh < rect_.y0 || y > rect_.y1) continue;
    const std::string_view line = view.substr(lines[i].start, lines[i].end - lines[i].start);
    if (sel_a != sel_b) {
      // The selection is clamped to this line and made relative to its start.
      const std::size_t a = std::clamp(sel_a, lines[i].start, lines[i].end) - lines[i].start;
      const std::size_t b = std::clamp(sel_b, lines[i].start, lines[i].end) - lines[i].start;
      // A selection running past the line end also covers its line feed.
      const double tail = sel_b > lines[i].end && sel_a <= lines[i].end ? 4 : 0;
      // An empty span still draws when the selection crosses this line's feed, as a 4-pixel tail.
      if (b > a || tail > 0) {
        const double xa = left + x_of(frame.text, line, a, s);
        const double xb = left + x_of(frame.text, line, b, s) + tail;
        frame.canvas.fill_rect({xa, y, xb, y + lh}, colors.accent.with_alpha(0.35f));
      }
    }
    // The text is drawn after its highlight so it stays on top.
    frame.text.draw_text_styled(frame.canvas, line, {left, y}, s, colors.text.color());
  }

  if (focused_) {
    // The caret is rounded to a whole pixel and shifted half a pixel.
    const double x = std::round(left + caret_x) + 0.5;
    const double y = top + static_cast<double>(caret_line) * lh;
    frame.canvas.line({x, y + 1}, {x, y + lh - 1}, 1.5, colors.accent.color());
  }
  // Pairs with push_clip above.
  frame.canvas.pop_clip();
}

// Reports the full text, caret byte offset, focus and placeholder, and marks multi-line inputs
// with their own role.
a11y::AccessNode TextInput::accessibility() const {
  auto node = a11y::AccessNode::make(
      id_, kind_ == Kind::MultiLine ? a11y::Role::MultilineTextInput : a11y::Role::TextInput, label_,
      rect_);
  node.value = text_;
  node.caret = caret_;
  node.description = placeholder_;
  node.focused = focused_;
  return node;
}

// SetValue goes through set_text, so the value is cleaned and the caret moves to the end. Press
// focuses the input with the caret at the end.
ActionResult TextInput::perform_action(const a11y::Action& action) {
  switch (action.kind) {
    case a11y::ActionKind::Focus:
      focused_ = true;
      return ActionResult::Handled;
    case a11y::ActionKind::SetValue:
      set_text(action.value);
      return ActionResult::Handled;
    case a11y::ActionKind::Press:
      focused_ = true;
      move_to(text_.size(), false);
      return ActionResult::Handled;
  }
  // Reached for any action kind the switch does not list.
  return ActionResult::NotHandled;
}

}  // namespace norv_ui::widget::text_input

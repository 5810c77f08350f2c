/*
 * Tests the `TextInput` widget's editing by keys, pointer and clipboard, along with its drawing
 * and accessibility. Caret and selection are byte offsets into UTF-8 text, but caret moves and
 * deletions step over whole graphemes. Each test makes an input with `TextInput::local()`, lays it
 * out, sets text and focus, then sends events through `handle_event`. The `EventContext` holds a
 * `TextRenderer` used for measuring and a scale of 1. Drawing goes to a `RecordingCanvas`, so
 * tests can query the text runs, lines and fills it recorded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/recording_canvas.hpp"
#include "framework/ui/text_input.hpp"

namespace norv_ui::widget::text_input {
namespace {

using event::Key;
using event::Modifiers;

constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kCtrlShift{.shift = true, .ctrl = true};

// `caret` and `selection` are byte offsets. `selection` is reported low to high whatever side the
// caret is on, as in the ctrl+shift+left row: caret 8, selection {8, 14}.
struct Row {
  const char* name;
  Kind kind;
  std::string initial;  // caret at the end
  std::vector<event::Event> events;
  std::string text;
  std::size_t caret;
  std::pair<std::size_t, std::size_t> selection;
};

// Each row starts from `initial` with the caret at its end, applies its events in order, then
// checks text, caret and selection.
TEST(TextInput, EditsByKeySequence) {
  using event::ctrl;
  using event::key;
  using event::typed;
  // The caret skips all three bytes of this grapheme at once.
  const std::string e_acute = "e\xCC\x81";  // e + combining acute: one grapheme of 3 bytes
  // "ab\xC3\xA9" puts the caret at 4 because "é" is two bytes. For "one two  three", ctrl+left
  // goes from 14 to 10, the start of "three". Then ctrl+right from 0 stops at 3, the end of "one".
  // Up from column 2 of line two lands at byte 2, and typing X moves the caret to 3. A single-line
  // paste turns CR LF into one space and a tab into a space, and drops the byte 0x01.
  const Row rows[] = {
      {"typing appends", Kind::SingleLine, "", {typed("a"), typed("b"), typed("\xC3\xA9")}, "ab\xC3\xA9", 4, {4, 4}},
      {"left then insert", Kind::SingleLine, "ac", {key(Key::Left), typed("b")}, "abc", 2, {2, 2}},
      {"home and end", Kind::SingleLine, "abc", {key(Key::Home), typed("0"), key(Key::End), typed("9")}, "0abc9", 5, {5, 5}},
      {"backspace at start does nothing", Kind::SingleLine, "ab", {key(Key::Home), key(Key::Backspace)}, "ab", 0, {0, 0}},
      {"delete at end does nothing", Kind::SingleLine, "ab", {key(Key::Delete)}, "ab", 2, {2, 2}},
      {"backspace removes a whole grapheme", Kind::SingleLine, "x" + e_acute, {key(Key::Backspace)}, "x", 1, {1, 1}},
      {"left steps over a whole grapheme", Kind::SingleLine, e_acute + "z", {key(Key::Left), key(Key::Left), typed("a")}, "a" + e_acute + "z", 1, {1, 1}},
      {"shift selects, typing replaces", Kind::SingleLine, "hello", {key(Key::Left, kShift), key(Key::Left, kShift), typed("p")}, "help", 4, {4, 4}},
      {"selection kept while extending", Kind::SingleLine, "hello", {key(Key::Home), key(Key::Right, kShift), key(Key::Right, kShift)}, "hello", 2, {0, 2}},
      {"left collapses a selection to its start", Kind::SingleLine, "hello", {key(Key::Left, kShift), key(Key::Left, kShift), key(Key::Left)}, "hello", 3, {3, 3}},
      {"word left and right", Kind::SingleLine, "one two  three", {key(Key::Left, kCtrl), typed("|"), key(Key::Home), key(Key::Right, kCtrl), typed("!")}, "one! two  |three", 4, {4, 4}},
      {"ctrl+shift+left selects a word", Kind::SingleLine, "git add file.c", {key(Key::Left, kCtrlShift), key(Key::Left, kCtrlShift)}, "git add file.c", 8, {8, 14}},
      {"ctrl+backspace deletes a word", Kind::SingleLine, "stage all", {key(Key::Backspace, kCtrl)}, "stage ", 6, {6, 6}},
      {"ctrl+delete deletes the next word", Kind::SingleLine, "stage all now", {key(Key::Home), key(Key::Delete, kCtrl)}, " all now", 0, {0, 0}},
      {"select all then type", Kind::SingleLine, "old text", {ctrl('a'), typed("new")}, "new", 3, {3, 3}},
      {"select all then backspace", Kind::SingleLine, "old", {ctrl('a'), key(Key::Backspace)}, "", 0, {0, 0}},
      {"input method commit inserts", Kind::SingleLine, "a", {event::TextCommit{"\xE3\x81\x82"}}, "a\xE3\x81\x82", 4, {4, 4}},
      {"single line ignores enter", Kind::SingleLine, "a", {key(Key::Enter)}, "a", 1, {1, 1}},
      {"multi line enter inserts a line feed", Kind::MultiLine, "a", {key(Key::Enter), typed("b")}, "a\nb", 3, {3, 3}},
      {"home goes to the line start", Kind::MultiLine, "ab\ncd", {key(Key::Home), typed(">")}, "ab\n>cd", 4, {4, 4}},
      {"ctrl+home goes to the text start", Kind::MultiLine, "ab\ncd", {key(Key::Home, kCtrl), typed(">")}, ">ab\ncd", 1, {1, 1}},
      {"up keeps the column", Kind::MultiLine, "abc\nabc", {key(Key::Left), key(Key::Up), typed("X")}, "abXc\nabc", 3, {3, 3}},
      {"up on the first line goes to the start", Kind::MultiLine, "abc", {key(Key::Up)}, "abc", 0, {0, 0}},
      {"down on the last line goes to the end", Kind::MultiLine, "abc\nd", {key(Key::Home, kCtrl), key(Key::Down), key(Key::Down)}, "abc\nd", 5, {5, 5}},
      {"single line pastes line feeds as spaces", Kind::SingleLine, "", {event::TextCommit{"a\r\nb\tc\x01"}}, "a b c", 5, {5, 5}},
  };
  text_render::TextRenderer text;
  EventContext context{text, 1.0};
  for (const Row& row : rows) {
    TextInput input = TextInput::local().with_kind(row.kind);
    // The layout rect is given before the text is set.
    input.apply_layout_external({0, 0, 400, 120});
    input.set_text(row.initial);
    input.set_focused(true);
    for (const auto& e : row.events) input.handle_event(e, context);
    EXPECT_EQ(input.text(), row.text) << row.name;
    EXPECT_EQ(input.caret(), row.caret) << row.name;
    EXPECT_EQ(input.selection(), row.selection) << row.name;
  }
}

// Two inputs made separately share one clipboard, so text cut in `a` can be pasted into `b`.
// Ctrl+shift+left from the end selects "world", and ctrl+x removes it, leaving "hello ". Pasting
// twice gives "worldworld". Copying leaves `b` unchanged. Pasting into `a` after select-all
// replaces its whole text.
TEST(TextInput, CutCopyPasteGoThroughTheClipboard) {
  text_render::TextRenderer text;
  EventContext context{text, 1.0};
  TextInput a = TextInput::local();
  a.set_text("hello world");
  a.handle_event(event::key(Key::Left, kCtrlShift), context);
  a.handle_event(event::ctrl('x'), context);
  EXPECT_EQ(a.text(), "hello ");

  TextInput b = TextInput::local();
  b.set_text("say ");
  b.handle_event(event::ctrl('v'), context);
  b.handle_event(event::ctrl('v'), context);
  EXPECT_EQ(b.text(), "say worldworld");

  b.handle_event(event::ctrl('a'), context);
  b.handle_event(event::ctrl('c'), context);
  EXPECT_EQ(b.text(), "say worldworld") << "copy leaves the text";
  a.handle_event(event::ctrl('a'), context);
  a.handle_event(event::ctrl('v'), context);
  EXPECT_EQ(a.text(), "say worldworld");
}

TEST(TextInput, PointerPlacesCaretAndDragSelects) {
  text_render::TextRenderer text;
  EventContext context{text, 1.0};
  TextInput input = TextInput::local().with_text_size(14);
  input.set_text("abcdef");
  input.apply_layout_external({100, 100, 400, 140});

  // Outside: ignored, no focus.
  EXPECT_EQ(input.handle_event(event::press_at({50, 120}), context), event::Response::Ignored);
  // A press outside the rect returns Ignored and leaves the input unfocused.
  EXPECT_FALSE(input.focused());

  // The caret lands at the boundary nearest to the pointer: right after "abc".
  const double left = 100 + 10;  // the text's inset
  const double after_c = left + text.measure("abc", 14).width;
  // One unit past the end of "abc" is nearer boundary 3 than boundary 4, so the caret lands at 3.
  // The press also focuses the input.
  EXPECT_EQ(input.handle_event(event::press_at({after_c + 1, 120}), context), event::Response::Consumed);
  EXPECT_TRUE(input.focused());
  EXPECT_EQ(input.caret(), 3u);

  const double after_e = left + text.measure("abcde", 14).width;
  input.handle_event(event::move_to({after_e - 1, 121}), context);
  // A press at 3 followed by a drag and release just before the end of "abcde" selects bytes 3 to
  // 5.
  input.handle_event(event::release_at({after_e - 1, 121}), context);
  EXPECT_EQ(input.selection(), (std::pair<std::size_t, std::size_t>{3, 5}));
  // Moving after the release no longer selects.
  input.handle_event(event::move_to({left, 121}), context);
  EXPECT_EQ(input.selected_text(), "de");

  // A double click selects the word.
  input.set_text("git commit now");
  // A press with a click count of 2 inside "commit" selects that whole word.
  input.handle_event(event::press_at({left + text.measure("git co", 14).width, 120}, 2), context);
  EXPECT_EQ(input.selected_text(), "commit");
}

// An empty, unfocused input draws its placeholder in the muted text colour and no caret line. Its
// clip pushes and pops balance, so the depth is back to 0. Once there is text and focus, the
// placeholder is gone and exactly one line is drawn for the caret.
TEST(TextInput, DrawsPlaceholderTextSelectionAndCaret) {
  text_render::TextRenderer text;
  paint::RecordingCanvas canvas;
  paint::Frame frame{canvas, text, tokens::colors::Colors::dark(), 0, 1};
  TextInput input = TextInput::local().with_placeholder("Summary of changes\u2026");
  input.apply_layout_external({10, 10, 300, 50});
  input.draw(frame);
  const auto* placeholder = canvas.find_text("Summary of changes\u2026");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->color, tokens::colors::Colors::dark().text_muted.color());
  EXPECT_TRUE(canvas.all<paint::op::Line>().empty()) << "no caret without focus";
  EXPECT_EQ(canvas.clip_depth(), 0u);

  canvas.clear();
  input.set_text("hello");
  input.set_focused(true);
  // Shift+left from the end selects the last grapheme, "o".
  input.handle_event(event::key(event::Key::Left, kShift), EventContext{text, 1});
  input.draw(frame);
  EXPECT_EQ(canvas.find_text("Summary of changes\u2026"), nullptr);
  ASSERT_NE(canvas.find_text("hello"), nullptr);
  EXPECT_EQ(canvas.all<paint::op::Line>().size(), 1u) << "the caret";
  // The selection highlight covers "o": from the width of "hell" to the width of "hello".
  bool highlight = false;
  for (const auto& r : canvas.all<paint::op::FillRect>()) {
    const double w = r.rect.width();
    // The highlight's width should equal the width of "o" at size 13, the size these measurements
    // assume the widget draws at.
    if (std::abs(w - (text.measure("hello", 13).width - text.measure("hell", 13).width)) < 0.01) highlight = true;
  }
  EXPECT_TRUE(highlight);
}

// The node takes id, label and the text as its value. Its role follows the multi-line kind, its
// rect is the layout rect, and it is unfocused until a focus action arrives. `set_value` replaces
// the text, keeps the line feed in a multi-line input and puts the caret at the end.
TEST(TextInput, AccessibilityNodeAndActions) {
  TextInput input = TextInput::local()
                        .with_id("git.commit-message")
                        .with_label("Commit message")
                        .with_kind(Kind::MultiLine);
  input.apply_layout_external({1, 2, 3, 4});
  input.set_text("wip");
  auto node = input.accessibility();
  EXPECT_EQ(node.id, "git.commit-message");
  EXPECT_EQ(node.label, "Commit message");
  EXPECT_EQ(node.value, "wip");
  EXPECT_EQ(node.role, a11y::Role::MultilineTextInput);
  EXPECT_EQ(node.rect, (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(node.focused);

  EXPECT_EQ(input.perform_action(a11y::Action::focus()), ActionResult::Handled);
  EXPECT_TRUE(input.accessibility().focused);
  EXPECT_EQ(input.perform_action(a11y::Action::set_value("Fix the\nbuild")), ActionResult::Handled);
  EXPECT_EQ(input.text(), "Fix the\nbuild");
  EXPECT_EQ(input.caret(), input.text().size());
}

TEST(TextInput, InvalidUtf8BecomesReplacementCharacters) {
  TextInput input = TextInput::local();
  // The lone 0xFF byte is replaced by the three-byte UTF-8 encoding of U+FFFD.
  input.set_text("/tmp/\xFF" "x");
  EXPECT_EQ(input.text(), "/tmp/\xEF\xBF\xBD" "x");
}

}  // namespace
}  // namespace norv_ui::widget::text_input

// Input events as the root widget receives them. Positions and pixel wheel deltas are in
// logical pixels already (the window has divided by its scale factor); `scale_factor` is
// passed along for widgets that snap to device pixels, never to divide again.
#pragma once

#include <string>
#include <variant>

#include "framework/ui/geometry.hpp"

namespace norv_ui::event {

enum class PointerButton { Left, Right, Middle, Other };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct PointerMove {
  Point position;
  Modifiers modifiers;
};

struct PointerPress {
  Point position;
  PointerButton button = PointerButton::Left;
  Modifiers modifiers;
  int click_count = 1;  // 2 for the second press of a double click
};

struct PointerRelease {
  Point position;
  PointerButton button = PointerButton::Left;
  Modifiers modifiers;
};

struct PointerLeave {};

enum class WheelUnit { Lines, Pixels };

// dy > 0 asks for later content (a scroll offset grows by it); dx > 0 likewise to the right.
// Lines are wheel notches; pixels come from touchpads and smooth-scrolling devices.
struct Wheel {
  Point position;
  WheelUnit unit = WheelUnit::Lines;
  double dx = 0;
  double dy = 0;
  Modifiers modifiers;
};

enum class Key {
  Character,  // a printable key; see KeyPress::character
  Enter,
  Escape,
  Tab,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Space,
  Other,
};

struct KeyPress {
  Key key = Key::Other;
  // For Key::Character: the key's character without shift or control applied ("a", "1").
  std::string character;
  // The text the key types (empty for control combinations and named keys other than Space
  // and Enter).
  std::string text;
  Modifiers modifiers;
  bool repeat = false;
};

struct KeyRelease {
  Key key = Key::Other;
  std::string character;
  Modifiers modifiers;
};

// Text committed by an input method (compose sequences, dead keys, IMEs).
struct TextCommit {
  std::string text;
};

struct Focus {
  bool gained = true;
};

using Event = std::variant<PointerMove, PointerPress, PointerRelease, PointerLeave, Wheel,
                           KeyPress, KeyRelease, TextCommit, Focus>;

enum class Response { Ignored, Consumed };

// Convenience constructors for code and tests that synthesise events.
KeyPress key(Key k, Modifiers modifiers = {});
KeyPress typed(std::string text);
KeyPress ctrl(char character);
PointerPress press_at(Point position, int click_count = 1);
PointerMove move_to(Point position);
PointerRelease release_at(Point position);
KeyPress ctrl_shift(char character);

}  // namespace norv_ui::event

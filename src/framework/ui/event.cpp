/*
 * Builds key and pointer events the way the window fills them in, for code and tests that
 * synthesise input. Each builder sets only the fields it names and leaves the rest at their
 * defaults.
 */
#include "framework/ui/event.hpp"

namespace norv_ui::event {

KeyPress key(Key k, Modifiers modifiers) {
  KeyPress press;
  press.key = k;
  press.modifiers = modifiers;
  // Space types a space unless Ctrl or Alt is held; Shift still types it.
  if (k == Key::Space && !modifiers.ctrl && !modifiers.alt) press.text.push_back(' ');
  return press;
}

KeyPress typed(std::string text) {
  KeyPress press;
  // A lone space maps to Key::Space, and anything else to Key::Character, with the same string as
  // both character and text.
  press.key = text == " " ? Key::Space : Key::Character;
  press.character = text;
  press.text = std::move(text);
  return press;
}

// No text is set, because control combinations type nothing.
KeyPress ctrl(char character) {
  KeyPress press;
  press.key = Key::Character;
  press.character.push_back(character);
  press.modifiers.ctrl = true;
  return press;
}

KeyPress ctrl_shift(char character) {
  KeyPress press = ctrl(character);
  press.modifiers.shift = true;
  return press;
}

PointerPress press_at(Point position, int click_count) {
  PointerPress press;
  press.position = position;
  // A click_count of 2 marks the second press of a double click.
  press.click_count = click_count;
  return press;
}

PointerMove move_to(Point position) {
  PointerMove move;
  move.position = position;
  return move;
}

PointerRelease release_at(Point position) {
  PointerRelease release;
  release.position = position;
  return release;
}

}  // namespace norv_ui::event

// Push buttons, drawn in immediate mode: the caller owns the rectangle and the hit test.
#pragma once

#include <string_view>

#include "framework/ui/geometry.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::widget::button {

enum class ButtonStyle {
  Normal,            // a card with the label in the text colour
  Hovered,           // Normal under the pointer
  Stronger,          // the accent fill, white label
  Destructive,       // danger-coloured label on a faint danger tint
  DestructiveArmed,  // the danger fill, white label: the second press will act
  Busy,              // muted, for an operation in progress
};

enum class Enabled { Yes, No };

struct Button {
  // Draws `label` centred in `rect`. A disabled button is drawn faded in any style.
  static void paint(paint::Frame& frame, std::string_view label, const Rect& rect, double radius,
                    double text_size, ButtonStyle style, Enabled enabled = Enabled::Yes);
};

}  // namespace norv_ui::widget::button

/*
 * Draws one push button in immediate mode from the frame's theme colours. The style picks the
 * background and the label colour, and then the label is elided, measured and centred. A disabled
 * button scales alpha by one fade factor, which is applied to the Stronger and Destructive fills,
 * the Destructive outline and every label.
 */
#include "framework/ui/button.hpp"

#include "framework/ui/paint.hpp"

namespace norv_ui::widget::button {

void Button::paint(paint::Frame& frame, std::string_view label, const Rect& rect, double radius,
                   double text_size, ButtonStyle style, Enabled enabled) {
  using tokens::colors::Colors;
  const Colors& c = frame.colors;
  // A disabled button keeps 45% of each alpha that is multiplied by this factor.
  const float fade = enabled == Enabled::Yes ? 1.0f : 0.45f;
  // Normal and Hovered keep this text colour; the other styles replace it.
  Color label_colour = c.text.color();
  switch (style) {
    case ButtonStyle::Normal:
      surface::card(frame.canvas, c, rect, radius, c.surface);
      break;
    case ButtonStyle::Hovered:
      surface::card(frame.canvas, c, rect, radius, Colors::lift(c.surface, 0.06));
      break;
    case ButtonStyle::Stronger:
      frame.canvas.fill_round(rect, radius, c.accent.with_alpha(fade));
      label_colour = Color::white();
      break;
    case ButtonStyle::Destructive:
      // The tint is scaled by the fade, so a disabled destructive button is drawn at 0.14 × 0.45 ≈
      // 0.063 alpha.
      frame.canvas.fill_round(rect, radius, c.danger.with_alpha(0.14f * fade));
      frame.canvas.stroke_round(rect, radius, 1.0, c.danger.with_alpha(0.55f * fade));
      label_colour = c.danger.color();
      break;
    case ButtonStyle::DestructiveArmed:
      frame.canvas.fill_round(rect, radius, c.danger.with_alpha(fade));
      label_colour = Color::white();
      break;
    case ButtonStyle::Busy:
      surface::card(frame.canvas, c, rect, radius, c.surface);
      label_colour = c.text_muted.color();
      break;
  }
  // This runs after the switch so that the label fades in every style, white labels included.
  label_colour.a *= fade;
  const text_render::TextStyle text_style{text_size, 1, text_render::Family::Ui};
  // The width is eight pixels narrower than the button, leaving four on each side of the label.
  const std::string shown = frame.text.elide_to_width_style(label, text_style, rect.width() - 8);
  const Size size = frame.text.measure_styled(shown, text_style);
  // This centres the measured box: a 100-wide button with a 60-wide label starts the text at x0 +
  // 20.
  frame.text.draw_text_styled(frame.canvas, shown,
                              {rect.x0 + (rect.width() - size.width) / 2,
                               rect.y0 + (rect.height() - size.height) / 2},
                              text_style, label_colour);
}

}  // namespace norv_ui::widget::button

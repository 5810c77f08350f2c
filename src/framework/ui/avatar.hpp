// A person's initials in a filled circle.
#pragma once

#include <string>
#include <string_view>

#include "framework/ui/colors.hpp"
#include "framework/ui/geometry.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::widget::avatar {

struct Avatar {
  // Up to two initials in upper case: the first letters of the first and last words of the
  // name ("Ada King Lovelace" gives "AL", "ada" gives "A"). Words are split at white space,
  // and characters that are not letters or digits are skipped ("(bot) jane" gives "BJ").
  // "?" for a name without any.
  static std::string initials_for_name(std::string_view name);

  // A circle of `diameter` centred at `center` in `fill`, with the initials in white.
  static void draw_at(paint::Frame& frame, Point center, double diameter, std::string_view name,
                      tokens::colors::Rgb fill);
};

}  // namespace norv_ui::widget::avatar

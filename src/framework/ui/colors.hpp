// Theme colours by role. Values are 8-bit sRGB; drawing code turns them into Colors with an
// alpha of its choice (`rgb.with_alpha(28.0f / 255)` for a tint).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <optional>

#include "framework/ui/geometry.hpp"

namespace norv_ui::tokens::colors {

enum class Theme { Dark, Light };

std::optional<Theme> theme_from_name(std::string_view name);
std::string_view theme_name(Theme theme);

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  Color color() const { return with_alpha(1.0f); }
  Color with_alpha(float alpha) const { return {r / 255.0f, g / 255.0f, b / 255.0f, alpha}; }
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Colors {
  Theme theme = Theme::Dark;
  Rgb background;  // window background
  Rgb surface;     // header bar, diff header bar, panels
  Rgb tile;        // icon tiles, local-branch pills
  Rgb text;
  Rgb text_muted;
  Rgb accent;
  Rgb success;
  Rgb warning;
  Rgb danger;
  Rgb info;
  Rgb divider;
  // Four further colours for syntax colouring and history lanes, palette colours 1 to 4.
  std::array<Rgb, 4> palette;

  static const Colors& dark();
  static const Colors& light();
  static const Colors& for_theme(Theme theme);

  // Palette colour n, counted from 1 as the panels name them.
  Rgb palette_colour(int n) const { return palette[static_cast<std::size_t>((n - 1) & 3)]; }

  // A lighter variant of `colour`: mixed toward white by `amount` (0..1).
  static Rgb lift(Rgb colour, double amount = 0.08);
  // Six colours that stay apart from each other on this theme's background; `index` wraps.
  Rgb categorical(std::size_t index) const;
};

}  // namespace norv_ui::tokens::colors

namespace norv_ui::tokens::spacing {
// The spacing steps panels build their metrics from.
inline constexpr double kSmall = 4;
inline constexpr double kMedium = 8;
inline constexpr double kLarge = 16;
}  // namespace norv_ui::tokens::spacing

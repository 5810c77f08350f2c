/*
 * Holds the two fixed theme tables and the two categorical tables as file-level constants, and
 * hands out references to them by theme. It converts between themes and their names, and derives
 * lighter shades by mixing toward white.
 */
#include "framework/ui/colors.hpp"

#include <algorithm>
#include <cmath>

namespace norv_ui::tokens::colors {

namespace {

// The casts to uint8_t keep the low eight bits of each shift, so bits 16–23 become r, bits 8–15
// become g and bits 0–7 become b.
constexpr Rgb rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex)};
}

// This has static storage, so the references that dark(), light() and for_theme() return stay
// valid for the whole program.
const Colors kDark{
    .theme = Theme::Dark,
    .background = rgb(0x16181d),
    .surface = rgb(0x1e2128),
    .tile = rgb(0x2a2e37),
    .text = rgb(0xe6e8ee),
    .text_muted = rgb(0x9097a6),
    .accent = rgb(0x4f8cff),
    .success = rgb(0x3fb96f),
    .warning = rgb(0xe0a52e),
    .danger = rgb(0xf05454),
    .info = rgb(0x4cb8e6),
    .divider = rgb(0x2e323b),
    .palette = {rgb(0xb68cff), rgb(0xf27ab8), rgb(0x38c9b4), rgb(0xf0884a)},
};

const Colors kLight{
    .theme = Theme::Light,
    .background = rgb(0xf6f7f9),
    .surface = rgb(0xffffff),
    .tile = rgb(0xe7eaf0),
    .text = rgb(0x1c1f26),
    .text_muted = rgb(0x646b7a),
    .accent = rgb(0x2f6fea),
    .success = rgb(0x1f8a4c),
    .warning = rgb(0xb7780a),
    .danger = rgb(0xd22f2f),
    .info = rgb(0x1383b5),
    .divider = rgb(0xdde1e8),
    .palette = {rgb(0x7c4dda), rgb(0xc2357f), rgb(0x0f9480), rgb(0xc8561a)},
};

// Categorical colours are chosen for white initials on top of them, so both themes share
// mid-tone values that keep their contrast against either background.
const std::array<Rgb, 6> kCategoricalDark{rgb(0x5b8def), rgb(0x3fa96a), rgb(0xd9822b),
                                          rgb(0xa66de0), rgb(0xd6537a), rgb(0x2ea7a0)};
const std::array<Rgb, 6> kCategoricalLight{rgb(0x3d6fd6), rgb(0x2b8a52), rgb(0xbf6a15),
                                           rgb(0x8a4fc9), rgb(0xbf3b62), rgb(0x1d8a84)};

}  // namespace

std::optional<Theme> theme_from_name(std::string_view name) {
  // The match is exact and lower-case: "Dark" or " dark" gives nullopt.
  if (name == "dark") return Theme::Dark;
  if (name == "light") return Theme::Light;
  return std::nullopt;
}

// Any theme other than Dark is named "light", which theme_from_name reads back to the same theme.
std::string_view theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

const Colors& Colors::dark() { return kDark; }
const Colors& Colors::light() { return kLight; }
const Colors& Colors::for_theme(Theme theme) { return theme == Theme::Dark ? kDark : kLight; }

Rgb Colors::lift(Rgb colour, double amount) {
  // The clamp keeps the mix between the colour itself (0) and white (1), so the result always fits
  // a byte.
  const double t = std::clamp(amount, 0.0, 1.0);
  const auto mix = [t](std::uint8_t c) {
    // For example, c = 100 and t = 0.5 give 100 + 155 × 0.5 = 177.5, which rounds to 178.
    return static_cast<std::uint8_t>(std::lround(c + (255.0 - c) * t));
  };
  return {mix(colour.r), mix(colour.g), mix(colour.b)};
}

Rgb Colors::categorical(std::size_t index) const {
  const auto& table = theme == Theme::Dark ? kCategoricalDark : kCategoricalLight;
  // The index wraps over the six entries: index 7 gives entry 1 and index 12 gives entry 0.
  return table[index % table.size()];
}

}  // namespace norv_ui::tokens::colors

// Where the window was, kept in the durable document so that the next start opens it the same
// way: its size, its position where the platform lets a window choose one, whether it was
// maximised, and the screen it was on. Stored under the root key "window" beside the
// application's own entries; numbers are decimal texts, since the document holds texts,
// booleans and maps. Reading is lenient: what is missing or malformed is simply not restored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace app_state::doc_writer {
class DocOwner;
}

namespace norv_ui::window_memory {

inline constexpr std::string_view kWindowKey = "window";
inline constexpr std::string_view kWidthKey = "width";
inline constexpr std::string_view kHeightKey = "height";
inline constexpr std::string_view kXKey = "x";
inline constexpr std::string_view kYKey = "y";
inline constexpr std::string_view kMaximizedKey = "maximized";
inline constexpr std::string_view kScreenKey = "screen";

// A window smaller than this is not restored: it could not show anything useful.
inline constexpr int kMinRestoredSize = 200;
// Nor larger than this, whatever the document says.
inline constexpr int kMaxRestoredSize = 32768;

struct Placement {
  // The window's size when not maximised, in logical pixels.
  int width = 0;
  int height = 0;
  // Its top left corner in the desktop's logical coordinates, when the platform reports one.
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  // The name of the screen it was on; empty when unknown.
  std::string screen;

  friend bool operator==(const Placement&, const Placement&) = default;
};

// What the document remembers; nothing when it holds no usable size.
std::optional<Placement> load(app_state::doc_writer::DocOwner& document);
// Writes the entries that differ from what the document holds.
ordane::Status save(const Placement& placement, app_state::doc_writer::DocOwner& document);

}  // namespace norv_ui::window_memory

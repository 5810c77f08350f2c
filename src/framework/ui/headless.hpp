// Frames without a window: the root widget drawn into an image of a given size and written
// as PNG. Works with no display (the offscreen platform is chosen when no GUI application
// exists yet).
#pragma once

#include <memory>
#include <string>

#include "core/error.hpp"
#include "framework/ui/colors.hpp"
#include "framework/ui/root.hpp"
#include "framework/ui/state.hpp"

namespace norv_ui::headless {

class FrameHarness {
 public:
  // A harness around `root` (which must outlive it) for frames of width × height logical
  // pixels in `theme`, drawn at `scale` device pixels per logical pixel.
  static FrameHarness new_with_theme(state::State& state, widget::RootWidget& root, int width,
                                     int height, tokens::colors::Theme theme, double scale = 1.0);
  FrameHarness(FrameHarness&&) noexcept;
  FrameHarness& operator=(FrameHarness&&) noexcept;
  ~FrameHarness();

  // Marks the state still, runs the state hook once, draws one frame and writes it to `path` as
  // PNG. Fails when the file could not be written.
  ordane::Status render_png(const std::string& path);

 private:
  struct Impl;
  explicit FrameHarness(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norv_ui::headless

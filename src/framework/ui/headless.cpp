/*
 * Draws one frame of a root widget into an off-screen image and writes it as PNG. new_with_theme
 * starts the offscreen GUI and keeps pointers to the caller's state and root, which it does not
 * own. render_png marks the state still and runs the root's state hook, then paints into a fresh
 * ImageCanvas filled with the theme background, and returns the PNG write result with the path
 * added as context.
 */
#include "framework/ui/headless.hpp"

#include <chrono>

#include "framework/ui/image_canvas.hpp"
#include "framework/ui/internal.hpp"

namespace norv_ui::headless {

struct FrameHarness::Impl {
  // Borrowed pointers set once by new_with_theme; the caller keeps both objects alive for the
  // harness's whole life.
  state::State* state = nullptr;
  widget::RootWidget* root = nullptr;
  int width = 0;
  int height = 0;
  tokens::colors::Theme theme = tokens::colors::Theme::Dark;
  double scale = 1.0;
};

FrameHarness::FrameHarness(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FrameHarness::FrameHarness(FrameHarness&&) noexcept = default;
FrameHarness& FrameHarness::operator=(FrameHarness&&) noexcept = default;
FrameHarness::~FrameHarness() = default;

FrameHarness FrameHarness::new_with_theme(state::State& state, widget::RootWidget& root, int width,
                                          int height, tokens::colors::Theme theme, double scale) {
  internal::ensure_offscreen_gui();
  auto impl = std::make_unique<Impl>();
  impl->state = &state;
  impl->root = &root;
  // Sizes of zero or below become 1, so a width of -5 gives a 1-pixel-wide frame.
  impl->width = std::max(1, width);
  impl->height = std::max(1, height);
  impl->theme = theme;
  // A zero or negative scale falls back to 1.
  impl->scale = scale > 0 ? scale : 1.0;
  return FrameHarness(std::move(impl));
}

ordane::Status FrameHarness::render_png(const std::string& path) {
  const auto& colors = tokens::colors::Colors::for_theme(impl_->theme);
  // The hook runs before drawing, so the frame shows whatever state the hook leaves.
  impl_->state->mark_still();
  impl_->root->state_hook(*impl_->state);
  paint::ImageCanvas image(impl_->width, impl_->height, colors.background.color(), impl_->scale);
  text_render::TextRenderer text;
  // Seconds since the steady clock's epoch, which has no fixed meaning; only differences between
  // such values measure time.
  const double now = std::chrono::duration<double>(
                         std::chrono::steady_clock::now().time_since_epoch()).count();
  paint::Frame frame{image.canvas(), text, colors, now, impl_->scale};
  impl_->root->draw(frame, Rect{0, 0, static_cast<double>(impl_->width),
                                static_cast<double>(impl_->height)});
  return ordane::with_context(image.save_png(path), "could not write PNG to " + path);
}

}  // namespace norv_ui::headless

// The root widget: the one object that draws the whole window and receives its input, and
// what a frame hands it to draw with.
#pragma once

#include <string_view>

#include "framework/ui/a11y.hpp"
#include "framework/ui/canvas.hpp"
#include "framework/ui/colors.hpp"
#include "framework/ui/event.hpp"
#include "framework/ui/geometry.hpp"
#include "framework/ui/state.hpp"
#include "framework/ui/text_render.hpp"

namespace norv_ui::paint {

// Everything one frame draws with.
struct Frame {
  Canvas& canvas;
  const text_render::TextRenderer& text;
  const tokens::colors::Colors& colors;
  // Seconds on a monotonic clock; animations take differences of it.
  double time = 0;
  double scale_factor = 1;
};

}  // namespace norv_ui::paint

namespace norv_ui::widget {

struct EventContext {
  const text_render::TextRenderer& text;
  double scale_factor = 1;
};

enum class Repaint { No, Yes };

class RootWidget {
 public:
  virtual ~RootWidget() = default;

  // Draw the whole window into `rect` (the window's logical rectangle).
  virtual void draw(paint::Frame& frame, const Rect& rect) = 0;
  // Act on an input event; the window redraws afterwards.
  virtual event::Response handle_event(const event::Event& event, EventContext& context) = 0;
  // True while an animation runs; the window then draws every frame.
  virtual bool animating() const { return false; }
  // Called at least ten times a second while the window runs, and once before a headless
  // frame: attach settings, poll background work. Repaint::Yes asks for a new frame.
  virtual Repaint state_hook(state::State& state) {
    (void)state;
    return Repaint::No;
  }
  // The accessibility tree as of the last frame.
  virtual a11y::AccessNode accessibility() = 0;
  // Carry out an accessibility action on the node `id`; false when nothing handled it.
  virtual bool perform_action(std::string_view id, const a11y::Action& action) = 0;
  // "OrdaneApp" and "ordane::app::OrdaneApp".
  virtual std::string_view type_name() const = 0;
  virtual std::string_view full_type_name() const = 0;
};

}  // namespace norv_ui::widget

// The root widget: the one object that draws the whole window and receives its input, and
// what a frame hands it to draw with.
#pragma once

#include <optional>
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

// The shortest time between two runs of the state hook: how often work that has no event of
// its own (a background job's result) is polled.
inline constexpr double kStateHookPoll = 0.05;

class RootWidget {
 public:
  virtual ~RootWidget() = default;

  // Draw the whole window into `rect` (the window's logical rectangle).
  virtual void draw(paint::Frame& frame, const Rect& rect) = 0;
  // Act on an input event; the window redraws afterwards.
  virtual event::Response handle_event(const event::Event& event, EventContext& context) = 0;
  // True while an animation runs; the window then draws every frame.
  virtual bool animating() const { return false; }
  // Called when the window starts, whenever state_hook_due says, when the descriptor of
  // state_hook_wake_handle becomes readable or the settings document changes on disk, and once
  // before a headless frame: attach settings, poll background work. Repaint::Yes asks for a
  // new frame.
  virtual Repaint state_hook(state::State& state) {
    (void)state;
    return Repaint::No;
  }
  // When the state hook next has work of its own, in seconds from now (0: as soon as the
  // window may poll again), or nothing when only an event will give it some. The window sleeps
  // in between: an idle window wakes no timer.
  virtual std::optional<double> state_hook_due() const { return kStateHookPoll; }
  // A file descriptor that becomes readable when the state hook has work (a watch on files),
  // or -1.
  virtual int state_hook_wake_handle() const { return -1; }
  // The accessibility tree as of the last frame.
  virtual a11y::AccessNode accessibility() = 0;
  // Carry out an accessibility action on the node `id`; false when nothing handled it.
  virtual bool perform_action(std::string_view id, const a11y::Action& action) = 0;
  // "OrdaneApp" and "ordane::app::OrdaneApp".
  virtual std::string_view type_name() const = 0;
  virtual std::string_view full_type_name() const = 0;
};

}  // namespace norv_ui::widget

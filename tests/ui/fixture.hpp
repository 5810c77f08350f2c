// The one fixture of the window's tests: frames drawn into the recording canvas (no display),
// hit targets found by what they do, and a driver that sends events as the toolkit delivers
// them, each followed by a frame as on screen.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "framework/ui/recording_canvas.hpp"
#include "model/app_model.hpp"
#include "support/fixture.hpp"
#include "ui/hit.hpp"
#include "ui/ordane_app.hpp"

namespace ordane::ui::fixture {

using norv_ui::paint::RecordingCanvas;
using norv_ui::tokens::colors::Colors;
using repo::DiffLineKind;
namespace ev = norv_ui::event;
namespace op = norv_ui::paint::op;

const norv_ui::text_render::TextRenderer& renderer();
inline const Colors& dark() { return Colors::dark(); }

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

// Whether `target` is a T: a kind of target, or a command that a Run or Confirm target carries.
template <class T>
bool is(const Target& target) {
  if constexpr (is_alternative<T, Target>::value) {
    return std::holds_alternative<T>(target);
  } else {
    if (const auto* run = std::get_if<target::Run>(&target)) return std::holds_alternative<T>(run->command);
    if (const auto* confirm = std::get_if<target::Confirm>(&target)) return std::holds_alternative<T>(confirm->command);
    return false;
  }
}

// The command a hit runs, when it runs one.
const model::Command* command_of(const Hit& hit);

// One frame drawn into the recording canvas.
struct Drawn {
  RecordingCanvas canvas;
  std::vector<Hit> hits;

  bool has_text(std::string_view t) const { return canvas.find_text(t) != nullptr; }
  std::size_t count_text(std::string_view t) const;
  template <class T>
  std::vector<Hit> all() const {
    std::vector<Hit> out;
    for (const Hit& h : hits) {
      if (is<T>(h.target)) out.push_back(h);
    }
    return out;
  }
  template <class T>
  const Hit* hit() const {
    for (const Hit& h : hits) {
      if (is<T>(h.target)) return &h;
    }
    return nullptr;
  }
  const Hit* by_id(std::string_view id) const;
};

// A panel drawn by `draw` into a fresh frame; its clips must balance.
template <class Draw>
Drawn record(Draw&& draw, const Colors& colours = dark()) {
  Drawn out;
  norv_ui::paint::Frame frame{out.canvas, renderer(), colours, 0, 1};
  UiFrame f{frame, {}};
  draw(f);
  out.hits = std::move(f.hits);
  EXPECT_EQ(out.canvas.clip_depth(), 0u) << "clips must balance";
  return out;
}

// The whole window drawn at `width` × `height`.
Drawn draw_app(OrdaneApp& app, double width, double height = 800, double time = 0);

model::AppModel sample_model();
model::AppModel open_model(const test::GitRepo& repo);

// A window on a model, drawn at a fixed size; events go through handle_event exactly as the
// toolkit delivers them, and every event is followed by a frame as on screen.
class Driver {
 public:
  explicit Driver(model::AppModel model, double width = 1280, double height = 800);

  RecordingCanvas& frame();
  void send(const ev::Event& e);
  // An event that arrives before the next frame is drawn: it meets the hits of the last one.
  void deliver(const ev::Event& e);
  // The window regains focus and the repository read then has landed, before the next frame.
  void regain_focus() {
    deliver(ev::Focus{true});
    (void)app.model().finish_reading();
  }
  void key(ev::Key k, ev::Modifiers mods = {}) { send(ev::key(k, mods)); }
  void character(const char* c) { send(ev::typed(c)); }
  const Hit* by_id(std::string_view id) const;
  template <class T>
  const Hit* find() const {
    for (const Hit& h : app.hits()) {
      if (is<T>(h.target)) return &h;
    }
    return nullptr;
  }
  void press(const Hit* h);
  // A press where `h` was drawn, before the next frame.
  void press_before_next_frame(const Hit& h) { deliver(ev::press_at(h.rect.center())); }
  void press_id(std::string_view id) { press(by_id(id)); }
  void wheel(Point at, double lines) { send(ev::Wheel{at, ev::WheelUnit::Lines, 0, lines, {}}); }

  OrdaneApp app;
  double width, height;

 private:
  double time_ = 0;
  RecordingCanvas canvas_;
  norv_ui::widget::EventContext context_{renderer(), 1};
};

// The window's tests: the message catalogue installed, and the variables the window reads at
// construction cleared around each test.
class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override { clear_launch_variables(); }
  void TearDown() override { clear_launch_variables(); }
  static void clear_launch_variables();
};

// Routing tests also run remote operations against short-limit transports.
class Routing : public Window {
 protected:
  static void SetUpTestSuite();
};

}  // namespace ordane::ui::fixture

/*
 * Provides the helpers shared by the window tests. A single static text renderer is shared by
 * every frame. Frames are drawn into a recording canvas in the dark colours. A Driver owns an
 * OrdaneApp and draws a frame after every event it sends. `deliver` skips that frame, so the hits
 * stay those of the last drawn frame. Models come either from the built-in sample snapshot or from
 * loading a test repository.
 */
#include "ui/fixture.hpp"

#include <cstdlib>

#include "app/messages.hpp"
#include "framework/i18n.hpp"
#include "remote/short_transports.hpp"
#include "repo/sample.hpp"

namespace ordane::ui::fixture {

// Built on the first call and then shared by every frame and by each Driver's event context.
const norv_ui::text_render::TextRenderer& renderer() {
  static const norv_ui::text_render::TextRenderer text;
  return text;
}

// Only Run and Confirm targets carry a command; every other kind gives nullptr, so a caller that
// dereferences the result must already know the hit runs one.
const model::Command* command_of(const Hit& hit) {
  if (const auto* run = std::get_if<target::Run>(&hit.target)) return &run->command;
  if (const auto* confirm = std::get_if<target::Confirm>(&hit.target)) return &confirm->command;
  return nullptr;
}

std::size_t Drawn::count_text(std::string_view t) const {
  std::size_t n = 0;
  for (const auto& op : canvas.texts()) n += op.text == t;
  return n;
}

const Hit* Drawn::by_id(std::string_view id) const {
  for (const Hit& h : hits) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

Drawn draw_app(OrdaneApp& app, double width, double height, double time) {
  Drawn out;
  norv_ui::paint::Frame frame{out.canvas, renderer(), dark(), time, 1};
  app.draw(frame, {0, 0, width, height});
  out.hits = app.hits();
  return out;
}

model::AppModel sample_model() {
  model::AppModel model;
  model.show_sample(repo::build_sample_snapshot());
  return model;
}

model::AppModel open_model(const test::GitRepo& repo) {
  model::AppModel model;
  auto loaded = repo::load_snapshot(repo.path().string());
  // A failed load fails the test but still returns an empty model, so the test runs on instead of
  // stopping here.
  EXPECT_TRUE(loaded);
  if (loaded) model.show_repository(repo.path().string(), std::move(*loaded));
  return model;
}

// Drawing once at construction gives `by_id` and `find` hits to search before the first event is
// sent.
Driver::Driver(model::AppModel model, double w, double h) : app(std::move(model)), width(w), height(h) { frame(); }

RecordingCanvas& Driver::frame() {
  // A fresh canvas each time, so the returned canvas holds only this frame's operations.
  canvas_ = RecordingCanvas();
  norv_ui::paint::Frame f{canvas_, renderer(), dark(), time_, 1};
  // Settle animations: a frame a second later shows where they end.
  time_ += 1;
  app.draw(f, {0, 0, width, height});
  return canvas_;
}

void Driver::send(const ev::Event& e) {
  deliver(e);
  frame();
}

void Driver::deliver(const ev::Event& e) { app.handle_event(e, context_); }

const Hit* Driver::by_id(std::string_view id) const {
  for (const Hit& h : app.hits()) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

void Driver::press(const Hit* h) {
  // ASSERT_NE returns from `press` when it fails, so a missing hit sends no event and no frame is
  // drawn.
  ASSERT_NE(h, nullptr);
  send(ev::press_at(h->rect.center()));
}

void Window::SetUpTestSuite() {
  (void)norv_ui::i18n::I18nManager::install_system(app::kDefaultLocale, app::message_bundles());
}

// Called from both SetUp and TearDown, so no test starts or ends with these variables left in the
// environment.
void Window::clear_launch_variables() {
  for (const char* name : {"ORDANE_FLAP_OPEN", "ORDANE_SCREEN", "ORDANE_SPLIT"}) ::unsetenv(name);
}

void Routing::SetUpTestSuite() {
  // Routing's own SetUpTestSuite hides the base one, so it must call it to get the message
  // catalogue installed.
  Window::SetUpTestSuite();
  test::register_short_transports();
}

}  // namespace ordane::ui::fixture

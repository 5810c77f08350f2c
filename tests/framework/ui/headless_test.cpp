/*
 * Renders one frame of a minimal root widget through FrameHarness into a PNG and checks the result
 * pixel by pixel. It also checks the failure path for a file that cannot be written. TextRoot
 * records the rectangle it was given and counts state hook calls, so the test can confirm the hook
 * ran once and the frame got the full window size.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <set>

#include "framework/ui/headless.hpp"
#include "framework/ui/text_render.hpp"
#include "support/fixture.hpp"

namespace norv_ui::headless {
namespace {

// Paints the whole rectangle in the background colour, the title in the text colour at (20, 20),
// and an accent rounded rectangle at {20, 60, 120, 100}. The test samples the inside of that
// rectangle at (70, 80).
class TextRoot final : public widget::RootWidget {
 public:
  void draw(paint::Frame& frame, const Rect& rect) override {
    last_rect = rect;
    frame.canvas.fill_rect(rect, frame.colors.background.color());
    frame.text.draw_text_weighted(frame.canvas, "No repository open", {20, 20}, 20, 3,
                                  frame.colors.text.color());
    frame.canvas.fill_round({20, 60, 120, 100}, 8, frame.colors.accent.color());
  }
  event::Response handle_event(const event::Event&, widget::EventContext&) override {
    return event::Response::Ignored;
  }
  widget::Repaint state_hook(state::State&) override {
    ++hooks;
    return widget::Repaint::No;
  }
  a11y::AccessNode accessibility() override { return {}; }
  bool perform_action(std::string_view, const a11y::Action&) override { return false; }
  std::string_view type_name() const override { return "TextRoot"; }
  std::string_view full_type_name() const override { return "test::TextRoot"; }
  Rect last_rect;
  int hooks = 0;
};

TEST(FrameHarness, RendersAFrameToPng) {
  ordane::test::TempDir dir;
  TextRoot root;
  state::State state = state::State::create();
  auto harness = FrameHarness::new_with_theme(state, root, 680, 860, tokens::colors::Theme::Dark);
  const std::string file = (dir / "frame.png").string();
  ASSERT_TRUE(harness.render_png(file));
  EXPECT_EQ(root.hooks, 1) << "the state hook runs before the frame";
  EXPECT_EQ(root.last_rect, (Rect{0, 0, 680, 860}));

  QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(680, 860));
  // Not blank: the background, the accent and the anti-aliased text give many colours.
  std::set<QRgb> colours;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 300; ++x) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 10u);
  const auto& dark = tokens::colors::Colors::dark();
  // (600, 800) is clear of the title and the accent, so it must be the plain dark background.
  EXPECT_EQ(image.pixelColor(600, 800), QColor(dark.background.r, dark.background.g, dark.background.b));
  EXPECT_EQ(image.pixelColor(70, 80), QColor(dark.accent.r, dark.accent.g, dark.accent.b));
  // Text is drawn in the text colour somewhere in the title's line.
  bool text_pixel = false;
  // Anti-aliased edges vary, so one pixel exactly in the text colour within the title band is
  // enough.
  for (int x = 20; x < 250 && !text_pixel; ++x) {
    for (int y = 20; y < 46 && !text_pixel; ++y) {
      text_pixel = image.pixelColor(x, y) == QColor(dark.text.r, dark.text.g, dark.text.b);
    }
  }
  EXPECT_TRUE(text_pixel);
}

TEST(FrameHarness, ReportsAFileThatCannotBeWritten) {
  TextRoot root;
  state::State state = state::State::create();
  auto harness = FrameHarness::new_with_theme(state, root, 100, 100, tokens::colors::Theme::Light);
  // The folder does not exist, so render_png must report failure by returning false.
  EXPECT_FALSE(harness.render_png("/nonexistent-dir/frame.png"));
}

}  // namespace
}  // namespace norv_ui::headless

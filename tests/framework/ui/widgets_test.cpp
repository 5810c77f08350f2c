#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "framework/ui/avatar.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/nav_split.hpp"
#include "framework/ui/paint.hpp"
#include "framework/ui/recording_canvas.hpp"
#include "framework/ui/semantic.hpp"

namespace norv_ui {
namespace {

using tokens::colors::Colors;
using tokens::colors::Rgb;

double luminance(Rgb c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }

TEST(Colors, ThemesHoldDistinctRoles) {
  for (const Colors* colors : {&Colors::dark(), &Colors::light()}) {
    const Rgb roles[] = {colors->surface, colors->tile, colors->text, colors->text_muted,
                         colors->accent, colors->success, colors->warning, colors->danger,
                         colors->info, colors->divider, colors->palette[0], colors->palette[1],
                         colors->palette[2], colors->palette[3]};
    for (const Rgb& role : roles) EXPECT_NE(role, colors->background);
    // Text reads on the background: a clear luminance gap, muted text in between.
    const double bg = luminance(colors->background);
    EXPECT_GT(std::abs(luminance(colors->text) - bg), 150);
    EXPECT_GT(std::abs(luminance(colors->text_muted) - bg), 60);
    EXPECT_EQ(colors->palette_colour(1), colors->palette[0]);
    EXPECT_EQ(colors->palette_colour(4), colors->palette[3]);
  }
  EXPECT_LT(luminance(Colors::dark().background), luminance(Colors::light().background));
  EXPECT_EQ(&Colors::for_theme(tokens::colors::Theme::Light), &Colors::light());
}

TEST(Colors, LiftMovesTowardWhite) {
  const Rgb base{100, 0, 250};
  const Rgb lifted = Colors::lift(base, 0.5);
  EXPECT_EQ(lifted, (Rgb{178, 128, 253}));
  EXPECT_EQ(Colors::lift(base, 0), base);
  EXPECT_EQ(Colors::lift(base, 1), (Rgb{255, 255, 255}));
  EXPECT_EQ(Colors::lift(base, 7), (Rgb{255, 255, 255})) << "amount is clamped";
  EXPECT_GT(luminance(Colors::lift(Colors::dark().surface)), luminance(Colors::dark().surface));
  // A tint keeps the 8-bit channels divided by 255.
  const Color tint = Rgb{255, 51, 0}.with_alpha(28.0f / 255);
  EXPECT_FLOAT_EQ(tint.g, 0.2f);
  EXPECT_FLOAT_EQ(tint.a, 28.0f / 255);
}

TEST(Colors, SixCategoricalColoursThatWrap) {
  for (const Colors* colors : {&Colors::dark(), &Colors::light()}) {
    std::set<std::tuple<int, int, int>> seen;
    for (std::size_t i = 0; i < 6; ++i) {
      const Rgb c = colors->categorical(i);
      seen.insert({c.r, c.g, c.b});
      EXPECT_EQ(colors->categorical(i + 6), c);
    }
    EXPECT_EQ(seen.size(), 6u);
  }
}

TEST(Surface, CardFillsAndEdgesInEveryTheme) {
  const Colors& c = Colors::dark();
  const Color edge = surface::edge_on(c, c.surface);
  EXPECT_NE(edge, c.surface.color());
  EXPECT_NE(surface::edge_on(Colors::light(), Colors::light().surface), Colors::light().surface.color());
  paint::RecordingCanvas canvas;
  surface::card(canvas, c, {0, 0, 100, 40}, 9, c.background);
  const auto fills = canvas.all<paint::op::FillRound>();
  const auto strokes = canvas.all<paint::op::StrokeRound>();
  ASSERT_EQ(fills.size(), 1u);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(fills[0].radius, 9);
  EXPECT_NE(fills[0].color, c.background.color()) << "a card is raised above what it sits on";
  paint::fill_round(canvas, {1, 2, 3, 4}, 2, edge);
  paint::fill_rect(canvas, {1, 2, 3, 4}, edge);
  EXPECT_EQ(canvas.all<paint::op::FillRect>().back().rect, (Rect{1, 2, 3, 4}));
}

TEST(Button, StylesAndLabels) {
  using widget::button::Button;
  using widget::button::ButtonStyle;
  using widget::button::Enabled;
  const Colors& c = Colors::dark();
  text_render::TextRenderer text;
  struct Row {
    ButtonStyle style;
    Enabled enabled;
    std::optional<Color> fill;  // the round fill, when the style has its own
    Color label;
  } rows[] = {
      {ButtonStyle::Stronger, Enabled::Yes, c.accent.color(), Color::white()},
      {ButtonStyle::DestructiveArmed, Enabled::Yes, c.danger.color(), Color::white()},
      {ButtonStyle::Destructive, Enabled::Yes, std::nullopt, c.danger.color()},
      {ButtonStyle::Normal, Enabled::Yes, std::nullopt, c.text.color()},
      {ButtonStyle::Busy, Enabled::Yes, std::nullopt, c.text_muted.color()},
      {ButtonStyle::Normal, Enabled::No, std::nullopt, c.text.with_alpha(0.45f)},
      {ButtonStyle::Stronger, Enabled::No, c.accent.with_alpha(0.45f), Color{1, 1, 1, 0.45f}},
  };
  for (const Row& row : rows) {
    paint::RecordingCanvas canvas;
    paint::Frame frame{canvas, text, c, 0, 1};
    const Rect rect{10, 10, 110, 42};
    Button::paint(frame, "Commit", rect, 8, 13, row.style, row.enabled);
    const auto* label = canvas.find_text("Commit");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->color, row.label) << static_cast<int>(row.style);
    EXPECT_EQ(label->style.size, 13);
    // Centred in the rectangle.
    EXPECT_NEAR(label->origin.x + label->width / 2, rect.center().x, 0.01);
    EXPECT_NEAR(label->origin.y + label->height / 2, rect.center().y, 0.01);
    if (row.fill) {
      EXPECT_EQ(canvas.all<paint::op::FillRound>().at(0).color, *row.fill);
    }
  }
  // A label too long for its button is elided inside it.
  paint::RecordingCanvas canvas;
  paint::Frame frame{canvas, text, c, 0, 1};
  Button::paint(frame, "Discard every change in this file", {0, 0, 80, 30}, 6, 11.5,
                ButtonStyle::Destructive);
  ASSERT_EQ(canvas.texts().size(), 1u);
  EXPECT_TRUE(canvas.texts()[0].text.ends_with("\u2026"));
  EXPECT_LE(canvas.texts()[0].width, 80);
}

TEST(Avatar, InitialsTakeFirstAndLastWords) {
  using widget::avatar::Avatar;
  struct Row {
    const char* name;
    const char* initials;
  } rows[] = {
      {"Ada Lovelace", "AL"},
      {"ada king lovelace", "AL"},
      {"linus", "L"},
      {"  Grace   Hopper  ", "GH"},
      {"(bot) jane", "BJ"},
      {"\u00e9mile zola", "\u00c9Z"},
      {"\u674e \u5c0f\u9f99", "\u674e\u5c0f"},
      {"", "?"},
      {"  -- ", "?"},
      {"\xF0\x9D\x90\x80lpha beta", "\xF0\x9D\x90\x80" "B"},  // a letter outside the BMP
  };
  for (const Row& row : rows) EXPECT_EQ(Avatar::initials_for_name(row.name), row.initials) << row.name;

  text_render::TextRenderer text;
  paint::RecordingCanvas canvas;
  paint::Frame frame{canvas, text, Colors::dark(), 0, 1};
  Avatar::draw_at(frame, {50, 40}, 28, "Grace Hopper", Colors::dark().categorical(2));
  const auto circles = canvas.all<paint::op::FillCircle>();
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0].center, (Point{50, 40}));
  EXPECT_EQ(circles[0].radius, 14);
  EXPECT_EQ(circles[0].color, Colors::dark().categorical(2).color());
  const auto* initials = canvas.find_text("GH");
  ASSERT_NE(initials, nullptr);
  EXPECT_NEAR(initials->origin.x + initials->width / 2, 50, 0.01);
}

TEST(FlapState, RevealSlideAndAnimation) {
  using widget::nav_split::FlapState;
  FlapState flap;  // starts shown
  EXPECT_EQ(flap.reveal(), 1.0);
  EXPECT_EQ(flap.slide(), 1.0);
  flap.set_progress(0);
  EXPECT_EQ(flap.reveal(), 0.0);
  EXPECT_EQ(flap.slide(), 0.0);
  flap.set_progress(0.5);
  EXPECT_GT(flap.slide(), flap.reveal()) << "sliding eases out";
  flap.set_progress(3);
  EXPECT_EQ(flap.reveal(), 1.0);

  // One frame at 60 Hz toward open from closed, then a long stall capped at 0.1 s.
  FlapState moving(0.0);
  EXPECT_TRUE(moving.animate_toward(1.0, 1.0 / 60));
  EXPECT_NEAR(moving.progress(), 1 - std::exp(-14.0 / 60), 1e-12);
  FlapState stalled(0.0);
  stalled.animate_toward(1.0, 5.0);
  EXPECT_NEAR(stalled.progress(), 1 - std::exp(-1.4), 1e-12);
  // It settles exactly on the target.
  int frames = 0;
  while (moving.animate_toward(1.0, 1.0 / 60) && frames < 1000) ++frames;
  EXPECT_EQ(moving.progress(), 1.0);
  EXPECT_LT(frames, 100);
}

class TinyRoot final : public widget::RootWidget {
 public:
  void draw(paint::Frame&, const Rect&) override {}
  event::Response handle_event(const event::Event&, widget::EventContext&) override {
    return event::Response::Ignored;
  }
  a11y::AccessNode accessibility() override {
    using a11y::AccessNode;
    using a11y::Role;
    return AccessNode::make("", Role::Window, "Ordane")
        .with_children({AccessNode::make("git.commit-message", Role::MultilineTextInput, "Commit message"),
                        AccessNode::make("git.screens", Role::TabList, "Repository view")
                            .with_children({AccessNode::make("git.screen.history", Role::Tab, "History",
                                                             {10, 10, 20, 20})})});
  }
  bool perform_action(std::string_view id, const a11y::Action& action) override {
    performed.emplace_back(std::string(id), action.kind);
    return true;
  }
  std::string_view type_name() const override { return "TinyRoot"; }
  std::string_view full_type_name() const override { return "test::TinyRoot"; }
  std::vector<std::pair<std::string, a11y::ActionKind>> performed;
};

TEST(Semantic, ActionsByIdReachTheRootWidget) {
  TinyRoot root;
  const auto bindings = widget::semantic_action_bindings(root);
  ASSERT_EQ(bindings.size(), 3u);
  EXPECT_EQ(bindings[0].id, "git.commit-message");
  EXPECT_EQ(bindings[0].actions.size(), 3u);
  EXPECT_EQ(bindings[2].id, "git.screen.history");
  EXPECT_EQ(bindings[2].actions, std::vector{a11y::ActionKind::Press});

  EXPECT_TRUE(widget::invoke_semantic_action(root, "git.screen.history", a11y::Action::press()));
  EXPECT_TRUE(widget::invoke_semantic_action(root, "git.commit-message", a11y::Action::set_value("x")));
  EXPECT_FALSE(widget::invoke_semantic_action(root, "git.nowhere", a11y::Action::press()));
  EXPECT_FALSE(widget::invoke_semantic_action(root, "git.screen.history", a11y::Action::set_value("x")));
  ASSERT_EQ(root.performed.size(), 2u);
  EXPECT_EQ(root.performed[0].first, "git.screen.history");
  EXPECT_EQ(root.performed[1].second, a11y::ActionKind::SetValue);

  const auto tree = root.accessibility();
  ASSERT_NE(tree.find("git.screen.history"), nullptr);
  EXPECT_EQ(tree.find("git.screen.history")->rect, (Rect{10, 10, 20, 20}));
  EXPECT_EQ(tree.find("nope"), nullptr);
}

}  // namespace
}  // namespace norv_ui

/*
 * Draws a fixed mock-up of the window: a header, a commit-message input, Commit and Discard
 * buttons, a count of commits made, an avatar line and a row of colour swatches. The screen name
 * given at construction picks the pre-filled text and the Discard button's style. draw records the
 * rectangles that handle_event, accessibility and perform_action later test against, so events
 * before the first draw see the default rectangles. A pointer press, Enter and the accessibility
 * action all commit through commit(), which counts only non-empty text.
 */
#include "app/demo_root.hpp"

#include <fmt/format.h>

#include "framework/ui/avatar.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "framework/ui/text_input.hpp"

namespace ordane::app {

namespace {

namespace ui = norv_ui;
using ui::Rect;
using ui::widget::button::Button;
using ui::widget::button::ButtonStyle;
using ui::widget::text_input::TextInput;

class DemoRoot final : public ui::widget::RootWidget {
 public:
  // With no screen the name is "changes"; only "commit" pre-fills the input, with the same text as
  // kShotCommitMessage.
  explicit DemoRoot(std::optional<std::string> screen)
      : screen_(screen.value_or("changes")),
        input_(TextInput::local()
                   .with_id("git.commit-message")
                   .with_label("Commit message")
                   .with_placeholder("Summary of changes\u2026")
                   .with_text_size(13)) {
    if (screen_ == "commit") input_.set_text("Flush the blur pass before presenting");
  }

  void draw(ui::paint::Frame& frame, const Rect& rect) override {
    const auto& c = frame.colors;
    // Kept for the window node that accessibility() reports.
    rect_ = rect;
    frame.canvas.fill_rect(rect, c.background.color());
    const double header = 56;
    frame.canvas.fill_rect({rect.x0, rect.y0, rect.x1, rect.y0 + header}, c.surface.color());
    // The half-pixel offset centres the 1-wide line within a pixel row along the header's bottom
    // edge.
    frame.canvas.line({rect.x0, rect.y0 + header - 0.5}, {rect.x1, rect.y0 + header - 0.5}, 1,
                      ui::surface::edge_on(c, c.surface));
    frame.text.draw_text_weighted(frame.canvas, "Ordane", {rect.x0 + 20, rect.y0 + 10}, 15, 3,
                                  c.text.color());
    // Elided to the width inside the 20-unit margins on both sides.
    frame.text.draw_text(frame.canvas, frame.text.elide_to_width("\u2442 main  \u2191 2  \u2193 1  \u2014 screen: " + screen_, 11.5, rect.width() - 40),
                         {rect.x0 + 20, rect.y0 + 32}, 11.5, c.text_muted.color());

    const double x = rect.x0 + 20;
    double y = rect.y0 + header + 20;
    // Clamped to 40..520, for example a width of 680 gives min(640, 520) = 520, and a width of 50
    // gives max(40, 10) = 40.
    const double w = std::max(40.0, std::min(rect.width() - 40, 520.0));
    // The input's layout is set on every frame, and its rectangle is what handle_event tests
    // presses against.
    input_.apply_layout_external({x, y, x + w, y + 40});
    input_.draw(frame);
    y += 52;
    // Only the Commit button's rectangle is kept, so a press on Discard falls through to the
    // focus-clearing branch.
    button_rect_ = {x, y, x + 120, y + 34};
    // Stronger after the first commit, and disabled while the input is empty.
    Button::paint(frame, "Commit", button_rect_, 8, 13, presses_ > 0 ? ButtonStyle::Stronger : ButtonStyle::Normal,
                  input_.text().empty() ? ui::widget::button::Enabled::No : ui::widget::button::Enabled::Yes);
    Button::paint(frame, "Discard file?", {x + 132, y, x + 262, y + 34}, 8, 13,
                  screen_ == "discard" ? ButtonStyle::DestructiveArmed : ButtonStyle::Destructive);
    y += 50;
    frame.text.draw_text(frame.canvas, fmt::format("Commits made: {}", presses_), {x, y}, 13,
                         c.text.color());
    y += 28;
    ui::widget::avatar::Avatar::draw_at(frame, {x + 14, y + 14}, 28, "Ada Lovelace", c.categorical(0));
    frame.text.draw_text(frame.canvas, "Ada Lovelace \u2192 main \u2715 \u2212 3 \u2026", {x + 36, y + 6}, 13,
                         c.text.color());
    y += 44;
    for (int i = 0; i < 6; ++i) {
      frame.canvas.fill_round({x + i * 34.0, y, x + i * 34.0 + 26, y + 26}, 6, c.categorical(static_cast<std::size_t>(i)).color());
    }
  }

  ui::event::Response handle_event(const ui::event::Event& e, ui::widget::EventContext& context) override {
    if (const auto* press = std::get_if<ui::event::PointerPress>(&e)) {
      // The button is tested before the input, and a press on it is consumed even when commit()
      // does nothing.
      if (button_rect_.contains(press->position)) {
        commit();
        return ui::event::Response::Consumed;
      }
      if (input_.rect().contains(press->position)) return input_.handle_event(e, context);
      // A press anywhere else drops the input's focus and is left to others.
      input_.set_focused(false);
      return ui::event::Response::Ignored;
    }
    // Enter and Escape are taken over only while the input has focus; every other event reaches
    // the input through the last branch, and only while it has focus.
    if (const auto* key = std::get_if<ui::event::KeyPress>(&e); key && input_.focused()) {
      if (key->key == ui::event::Key::Enter) {
        commit();
        return ui::event::Response::Consumed;
      }
      if (key->key == ui::event::Key::Escape) {
        input_.set_focused(false);
        return ui::event::Response::Consumed;
      }
    }
    if (input_.focused()) return input_.handle_event(e, context);
    return ui::event::Response::Ignored;
  }

  ui::a11y::AccessNode accessibility() override {
    using ui::a11y::AccessNode;
    using ui::a11y::Role;
    // The button's node id is the one perform_action matches, so the assistive action and a click
    // both commit.
    return AccessNode::make("", Role::Window, "Ordane", rect_)
        .with_description("Repository changes, history, branches and remotes")
        .with_children({input_.accessibility(),
                        AccessNode::make("git.changes.commit", Role::Button, "Commit staged changes", button_rect_)});
  }

  bool perform_action(std::string_view id, const ui::a11y::Action& action) override {
    if (id == input_.id()) return input_.perform_action(action) == ui::widget::text_input::ActionResult::Handled;
    if (id == "git.changes.commit") {
      commit();
      return true;
    }
    return false;
  }

  // Reports the application's type names rather than this class's.
  std::string_view type_name() const override { return "OrdaneApp"; }
  std::string_view full_type_name() const override { return "ordane::app::OrdaneApp"; }

 private:
  // Empty text adds nothing to the count and leaves the input as it is.
  void commit() {
    if (input_.text().empty()) return;
    ++presses_;
    input_.set_text("");
  }

  std::string screen_;
  TextInput input_;
  int presses_ = 0;
  Rect rect_;
  Rect button_rect_;
};

}  // namespace

std::unique_ptr<norv_ui::widget::RootWidget> make_demo_root(std::optional<std::string> screen) {
  return std::make_unique<DemoRoot>(std::move(screen));
}

}  // namespace ordane::app

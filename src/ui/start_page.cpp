/*
 * Paints the start page into a UiFrame and records its hit regions. draw_start_page takes every
 * position from layout_start_page(window), then paints in order: the background, a rounded tile
 * with a centred glyph, a centred title, a wrapped hint, the Open button and, only when a status
 * is present, the status text. The path input's rectangle is recorded as a focus target but is not
 * painted here. centred_lines wraps text to a column and centres each line on its own.
 */
#include "ui/start_page.hpp"

#include "core/text.hpp"
#include "framework/ui/button.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;
using norv_ui::a11y::Role;
using norv_ui::widget::button::Button;
using norv_ui::widget::button::ButtonStyle;
using norv_ui::widget::button::Enabled;

namespace {

// Lines of `text` wrapped to `width` and centred in it, from `top`.
void centred_lines(UiFrame& f, std::string_view text, double left, double width, double top, double size,
                   Color colour) {
  const auto& r = f.paint.text;
  const norv_ui::text_render::TextStyle style{size, 0, norv_ui::text_render::Family::Ui};
  const double line = r.line_height(style);
  // Each wrapped line is measured separately, so a short last line is centred by itself: in a
  // 400-wide column a 100-wide line starts at left + 150.
  for (const std::string& l : r.wrap_to_width(text, style, width)) {
    const double w = r.measure(l, size).width;
    r.draw_text(f.paint.canvas, l, {left + (width - w) / 2, top}, size, colour);
    top += line;
  }
}

}  // namespace

void draw_start_page(const StartPageInput& in, const Rect& window, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  const StartPageLayout l = layout_start_page(window);
  f.paint.canvas.fill_rect(window, c.background.color());

  f.paint.canvas.fill_round(l.tile, m::kTileRadius, c.tile.color());
  // Measured with the same size and weight used to draw it, so the glyph sits on the tile's
  // centre; it starts kStartGlyphTop below the tile's top edge.
  const double glyph_w = r.measure_weighted(texts::kForkGlyph, m::kStartGlyphSize, m::kStartGlyphWeight).width;
  r.draw_text_weighted(f.paint.canvas, texts::kForkGlyph, {l.tile.center().x - glyph_w / 2, l.tile.y0 + m::kStartGlyphTop},
                       m::kStartGlyphSize, m::kStartGlyphWeight,
                       c.accent.color());

  const double title_w = r.measure_weighted(texts::kNoRepository, m::kStartTitleSize, m::kStartTitleWeight).width;
  r.draw_text_weighted(f.paint.canvas, texts::kNoRepository, {l.left + (l.column - title_w) / 2, l.title_y},
                       m::kStartTitleSize, m::kStartTitleWeight,
                       c.text.color());
  centred_lines(f, texts::kStartHint, l.left, l.column, l.hint_y, m::kStartHintSize, c.text_muted.color());

  f.record({l.input, target::FocusInput{model::Focus::RepositoryPath}, Role::TextInput, "", ""});
  // One flag drives both the painted button and its hit record, so a blank or whitespace-only path
  // paints a disabled button and records the hit as disabled too.
  const bool enabled = !text::is_blank(in.path);
  Button::paint(f.paint, texts::kOpen, l.open, m::kOpenButtonRadius, m::kOpenButtonTextSize, ButtonStyle::Stronger,
                enabled ? Enabled::Yes : Enabled::No);
  // The Submit target names the repository-path focus, and the accessible label is the longer
  // kOpenLabel, not the shown kOpen.
  Hit open{l.open, target::Submit{model::Focus::RepositoryPath}, Role::Button, std::string(ids::kOpenRepository),
           std::string(texts::kOpenLabel)};
  open.enabled = enabled;
  f.record(std::move(open));

  if (in.status) centred_lines(f, *in.status, l.left, l.column, l.status_y, m::kStartStatusSize, c.danger.color());
}

}  // namespace ordane::ui

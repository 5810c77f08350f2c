/*
 * Turns the model into a HeaderInput and draws the top bar from it. header_input_from copies the
 * repository and branch names, picks the status text and tone, and passes on the screen, layout
 * and toggle flags. draw_header calls measure_header, lays the bar out with layout_header, fills
 * it, then draws the title block, the tabs and the diff controls over it. Each drawing helper
 * paints on f.paint.canvas and records a Hit with a role, an id and a spoken label, so every
 * control is both pressable and announced. paint_nav_toggle paints the narrow layout's toggle
 * without recording a hit, so it can be painted a second time over the flap.
 */
#include "ui/header.hpp"

#include <algorithm>

#include "framework/ui/paint.hpp"
#include "remote/worker.hpp"
#include "ui/ids.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;
using norv_ui::a11y::Role;

HeaderInput header_input_from(const model::AppModel& model, bool split, bool syntax, LayoutMode mode,
                              bool flap_open) {
  HeaderInput in;
  const auto& s = model.snapshot();
  in.repository_name = s.name;
  in.branch = s.head_label;
  // What went wrong comes first: a refusal while a remote job runs (the busy text) must not
  // hide behind the job's own.
  if (model.status_message) {
    in.status = *model.status_message;
    // Only this branch sets Danger; the busy text and the pending count keep the default Muted
    // tone.
    in.status_tone = StatusTone::Danger;
  } else if (model.remote_job_present()) {
    in.status = remote::running_text();
  } else {
    // The count covers all three lists: for example 2 staged, 1 unstaged and 3 untracked give 6.
    in.status = pending_changes_text(s.staged.size() + s.unstaged.size() + s.untracked.size());
  }
  in.screen = model.screen;
  in.split = split;
  in.syntax = syntax;
  in.mode = mode;
  in.flap_open = flap_open;
  return in;
}

HeaderMeasures measure_header(const norv_ui::text_render::TextRenderer& text) {
  HeaderMeasures out;
  // Line heights come from measuring "Ag", whose capital and descender give a full line's height
  // whatever the actual label holds.
  out.title_line = text.measure_weighted("Ag", m::kTitleSize, m::kTitleWeight).height;
  out.status_line = text.measure("Ag", m::kStatusSize).height;
  out.control_line = text.measure_weighted("Ag", m::kControlTextSize, m::kControlWeight).height;
  // One width per tab label, in the order of texts::kTabLabels; draw_tabs indexes its tabs with
  // the same i.
  for (std::size_t i = 0; i < out.tab_labels.size(); ++i) {
    out.tab_labels[i] = text.measure_weighted(texts::kTabLabels[i], m::kControlTextSize, m::kControlWeight).width;
  }
  // A single width serves both segments: the wider of the two labels, so either label fits in
  // either segment.
  out.segment_label = std::max(text.measure_weighted(texts::kUnified, m::kDiffControlTextSize, m::kControlWeight).width,
                               text.measure_weighted(texts::kSplit, m::kDiffControlTextSize, m::kControlWeight).width);
  out.syntax_label = text.measure_weighted(texts::kSyntax, m::kDiffControlTextSize, m::kControlWeight).width;
  return out;
}

namespace {

// A label centred in `rect`.
void centred_label(UiFrame& f, std::string_view label, const Rect& rect, double size, int weight, Color colour) {
  const auto& text = f.paint.text;
  // The label's box is centred both ways: in a rect 100 wide, a label 40 wide starts 30 in from
  // the left.
  const auto measured = text.measure_weighted(label, size, weight);
  text.draw_text_weighted(f.paint.canvas, label,
                          {rect.x0 + (rect.width() - measured.width) / 2, rect.y0 + (rect.height() - measured.height) / 2},
                          size, weight, colour);
}

void draw_title_block(const HeaderInput& in, const HeaderLayout& l, UiFrame& f) {
  const auto& text = f.paint.text;
  const auto& c = f.paint.colors;
  const double title_h = text.measure_weighted("Ag", m::kTitleSize, m::kTitleWeight).height;
  const double status_h = text.measure("Ag", m::kStatusSize).height;
  // The title line, the gap and the status line are stacked and the stack is centred in the row:
  // top = row top + (row - stack) / 2.
  const double top = l.title_row.y0 + (l.row - (title_h + m::kTitleGap + status_h)) / 2;
  // The room never drops below kTitleMin, even when the layout leaves less than that between
  // title_left and title_right.
  const double room = std::max(l.title_right - l.title_left, m::kTitleMin);

  const std::string title = text.elide_to_width_weighted(in.repository_name, m::kTitleSize, m::kTitleWeight, room);
  // draw_text_weighted returns the drawn width, which places the branch pill just after the elided
  // title.
  const double title_w = text.draw_text_weighted(f.paint.canvas, title, {l.title_left, top}, m::kTitleSize,
                                                 m::kTitleWeight, c.text.color());

  if (!in.branch.empty()) {
    const auto label = text.measure(in.branch, m::kPillTextSize);
    // The pill's height is the larger of the label plus its padding and the text size plus the
    // minimum padding.
    const double pill_h = std::max(label.height + m::kPillLabelPadY, m::kPillTextSize + m::kPillMinPadY);
    const double pill_w = label.width + 2 * m::kPillPadX;
    const double left = l.title_left + title_w + m::kPillGap;
    // The pill is drawn only if all of it fits before title_right; it is never elided, it is left
    // out.
    if (left + pill_w <= l.title_right) {
      const double pill_top = top + (title_h - pill_h) / 2;
      const Rect pill{left, pill_top, left + pill_w, pill_top + pill_h};
      // A radius of half the height gives the pill fully rounded ends.
      f.paint.canvas.fill_round(pill, pill_h / 2, c.accent.color());
      text.draw_text(f.paint.canvas, in.branch, {left + m::kPillPadX, pill_top + (pill_h - label.height) / 2}, m::kPillTextSize,
                     Color::white());
    }
  }

  const double status_top = top + title_h + m::kTitleGap;
  const Color tone = in.status_tone == StatusTone::Danger ? c.danger.color() : c.text_muted.color();
  const double status_room = std::max(l.title_right - l.title_left, m::kTitleMin);
  const std::string status = text.elide_to_width(in.status, m::kStatusSize, status_room);
  text.draw_text(f.paint.canvas, status, {l.title_left, status_top}, m::kStatusSize, tone);
  // The hit carries the full status rather than the elided one, so its spoken label stays whole
  // when the screen cuts it short.
  f.record({{l.title_left, status_top, l.title_left + status_room, status_top + status_h},
            target::Inert{}, Role::Status, std::string(ids::kStatus), in.status});
}

void draw_tabs(const HeaderInput& in, const HeaderLayout& l, UiFrame& f) {
  const auto& c = f.paint.colors;
  norv_ui::surface::card(f.paint.canvas, c, l.tabs_card, m::kCardRadius, c.surface);
  for (std::size_t i = 0; i < l.tabs.size(); ++i) {
    // Tab i is current when the Screen value converts to i, so the tabs' order has to follow the
    // order of the Screen enumerators.
    const bool current = static_cast<std::size_t>(in.screen) == i;
    if (current) f.paint.canvas.fill_round(l.tabs[i], m::kFillRadius, c.accent.color());
    centred_label(f, texts::kTabLabels[i], l.tabs[i], m::kControlTextSize, m::kControlWeight,
                  current ? Color::white() : c.text_muted.color());
    // Pressing a tab runs model::show for the screen whose value is that tab's index.
    Hit hit{l.tabs[i], target::Run{model::show(static_cast<model::Screen>(i))}, Role::Tab, std::string(ids::kTabs[i]),
            std::string(texts::kTabLabels[i])};
    hit.selected = current;
    f.record(std::move(hit));
  }
}

void draw_diff_controls(const HeaderInput& in, const HeaderLayout& l, UiFrame& f) {
  const auto& c = f.paint.colors;
  norv_ui::surface::card(f.paint.canvas, c, l.diff_control, m::kCardRadius, c.surface);
  const std::string_view labels[] = {texts::kUnified, texts::kSplit};
  for (std::size_t i = 0; i < l.segments.size(); ++i) {
    // Segment 0 is the unified layout and segment 1 the split one; a segment is active when (i ==
    // 1) matches in.split.
    const bool active = (i == 1) == in.split;
    if (active) f.paint.canvas.fill_round(l.segments[i], m::kFillRadius, c.accent.color());
    centred_label(f, labels[i], l.segments[i], m::kDiffControlTextSize, m::kControlWeight,
                  active ? Color::white() : c.text_muted.color());
  }
  // One hit covers the whole control and its target toggles the layout, so a press on either
  // segment switches to the other layout.
  f.record({l.diff_control, target::ToggleDiffLayout{}, Role::Button, std::string(ids::kDiffLayout), "Diff layout"});

  // The syntax toggle is filled with the accent colour while on and drawn as a plain card while
  // off.
  if (in.syntax) {
    f.paint.canvas.fill_round(l.syntax, m::kCardRadius, c.accent.color());
  } else {
    norv_ui::surface::card(f.paint.canvas, c, l.syntax, m::kCardRadius, c.surface);
  }
  centred_label(f, texts::kSyntax, l.syntax, m::kDiffControlTextSize, m::kControlWeight,
                in.syntax ? Color::white() : c.text_muted.color());
  Hit syntax{l.syntax, target::ToggleSyntax{}, Role::ToggleButton, std::string(ids::kSyntax), "Syntax highlighting"};
  syntax.selected = in.syntax;
  f.record(std::move(syntax));
}

}  // namespace

double draw_header(const HeaderInput& in, const Rect& window, UiFrame& f) {
  const auto& c = f.paint.colors;
  // The header's measures and layout are worked out again on every draw, from the current text
  // renderer and window.
  const HeaderLayout l = layout_header(measure_header(f.paint.text), window, in.mode);
  const Rect bar{window.x0, window.y0, window.x1, window.y0 + l.height};
  f.paint.canvas.fill_rect(bar, c.surface.color());
  // The bottom edge is drawn half a pixel above y1, so the 1-pixel stroke stays inside the bar.
  f.paint.canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, norv_ui::surface::edge_on(c, c.surface));

  if (in.mode == LayoutMode::Narrow) draw_nav_toggle(in.flap_open, l.toggle, f);
  draw_title_block(in, l, f);
  draw_tabs(in, l, f);
  draw_diff_controls(in, l, f);
  // The bar's height goes back to the caller, which lays out the rest of the window below it.
  return l.height;
}

void paint_nav_toggle(bool open, const Rect& rect, norv_ui::paint::Frame& frame) {
  const auto& c = frame.colors;
  Color bars = c.text_muted.color();
  if (open) {
    frame.canvas.fill_round(rect, m::kToggleRadius, c.accent.color());
    bars = Color::white();
  } else {
    norv_ui::surface::card(frame.canvas, c, rect, m::kToggleRadius, c.background);
  }
  // The three bars start kToggleBarPitch apart, so the group spans two pitches plus one bar height
  // and is centred in rect by that span.
  const double group = 2 * m::kToggleBarPitch + m::kToggleBarHeight;
  const double top = rect.y0 + (rect.height() - group) / 2;
  for (int i = 0; i < 3; ++i) {
    const double y = top + i * m::kToggleBarPitch;
    frame.canvas.fill_round({rect.x0 + m::kToggleBarInset, y, rect.x1 - m::kToggleBarInset, y + m::kToggleBarHeight},
                            m::kToggleBarHeight / 2, bars);
  }
}

void draw_nav_toggle(bool open, const Rect& rect, UiFrame& f) {
  paint_nav_toggle(open, rect, f.paint);
  // The spoken label follows the state: it names what a press would do.
  f.record({rect, target::ToggleFlap{}, Role::ToggleButton, std::string(ids::kNavigationToggle),
            open ? "Hide repository navigation" : "Show repository navigation"});
}

}  // namespace ordane::ui

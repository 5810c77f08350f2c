/*
 * Paints the change, history and reference panels as the window itself draws them.
 * diff_area_input_from copies what the diff header needs out of the model, so draw_diff_area reads
 * only that snapshot. draw_diff_area sizes a bar from the text height and then draws either the
 * select-a-file hint, or the line counts, an optional discard button and an elided title, placed
 * from right to left. The other three functions fill their rectangle; the commit details and
 * references areas also draw one edge line, and the references area adds a top bar.
 */
#include "ui/content_areas.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

using norv_ui::surface::edge_on;

DiffAreaInput diff_area_input_from(const model::AppModel& model) {
  DiffAreaInput in;
  if (const repo::ChangeEntry* entry = model.selected_entry()) {
    in.entry = *entry;
    in.area = model.selected_change->area;
  }
  // Only a model with a repository path counts as known, and only then is the discard button
  // offered.
  in.repository_known = model.repository_path().has_value();
  // Armed only while the pending discard equals the file form, which switches the button to its
  // second, confirming state.
  in.discard_armed = model.pending_discard == model::PendingDiscard::file();
  return in;
}

void draw_diff_area(const DiffAreaInput& in, const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.push_clip(rect);
  canvas.fill_rect(rect, c.background.color());
  // The bar is the weighted text height plus 18, never below 36: a 20-unit "Ag" gives 38, a
  // 14-unit one gives 36.
  const double bar_h = std::max(r.measure_weighted("Ag", 13, 1).height + 18, 36.0);
  const Rect bar{rect.x0, rect.y0, rect.x1, rect.y0 + bar_h};
  canvas.fill_rect(bar, c.surface.color());
  // Drawn half a unit above the bar's bottom, so the one-unit stroke lies inside the bar rather
  // than straddling its edge.
  canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, edge_on(c, c.surface));

  // With nothing selected only the hint is drawn; the clip pushed above must still be popped
  // before returning.
  if (!in.entry) {
    r.draw_text(canvas, texts::kSelectFile, {rect.x0 + 16, bar.y1 + 16}, 13, c.text_muted.color());
    canvas.pop_clip();
    return;
  }
  const repo::ChangeEntry& e = *in.entry;
  const std::string counts = fmt::format("+{}  \u2212{}", e.additions, e.deletions);
  const auto counts_size = r.measure(counts, 12);
  // Everything is laid out from the right: the counts end 16 units from the bar's edge, and the
  // button and title sit left of counts_left.
  const double counts_left = bar.x1 - 16 - counts_size.width;
  r.draw_text(canvas, counts, {counts_left, bar.y0 + (bar_h - counts_size.height) / 2}, 12, c.text_muted.color());

  double title_end = counts_left - 12;
  // Staged entries get no discard button, nor does a model without a repository path.
  if (in.repository_known && in.area != repo::ChangeArea::Staged) {
    const std::string_view label = in.discard_armed ? "Discard file?" : "Discard file";
    const double width = r.measure_weighted(label, 11.5, 1).width + 20;
    const Rect button{counts_left - 12 - width, bar.y0 + 6, counts_left - 12, bar.y1 - 6};
    norv_ui::widget::button::Button::paint(f.paint, label, button, 6, 11.5,
                                           in.discard_armed ? norv_ui::widget::button::ButtonStyle::DestructiveArmed
                                                            : norv_ui::widget::button::ButtonStyle::Destructive);
    // The hit record routes a click on this rect to DiscardFile, and the title then has to stop 12
    // units before the button.
    f.record({button, target::DiscardFile{}, norv_ui::a11y::Role::Button, "git.discard-file", "Discard file changes"});
    title_end = button.x0 - 12;
  }
  const std::string title = e.old_path ? *e.old_path + "  \u2192  " + e.path : e.path;
  // The title is elided to this width but always gets at least 40 units; title_end 300 with
  // rect.x0 0 leaves 284.
  const double room = std::max(title_end - (rect.x0 + 16), 40.0);
  const double title_h = r.measure_weighted("Ag", 13, 1).height;
  r.draw_text_weighted(canvas, r.elide_to_width_weighted(title, 13, 1, room), {rect.x0 + 16, bar.y0 + (bar_h - title_h) / 2},
                       13, 1, c.text.color());
  canvas.pop_clip();
}

void draw_history_list_area(const Rect& rect, UiFrame& f) {
  f.paint.canvas.fill_rect(rect, f.paint.colors.background.color());
}

void draw_commit_details_area(const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  f.paint.canvas.fill_rect(rect, c.background.color());
  f.paint.canvas.line({rect.x0 + 0.5, rect.y0}, {rect.x0 + 0.5, rect.y1}, 1, edge_on(c, c.background));
}

void draw_references_area(const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  f.paint.canvas.fill_rect(rect, c.background.color());
  const Rect bar{rect.x0, rect.y0, rect.x1, std::min(rect.y1, rect.y0 + metrics::kReferenceTopBar)};
  f.paint.canvas.fill_rect(bar, c.surface.color());
  f.paint.canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, edge_on(c, c.surface));
}

}  // namespace ordane::ui

// Sections: rules, the list (metrics, edges, rows), the details.
#include "ui/history_panel.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "framework/ui/avatar.hpp"
#include "framework/ui/paint.hpp"
#include "core/text.hpp"
#include "framework/ui/button.hpp"
#include "repo/history_graph.hpp"
#include "ui/changes_panel.hpp"
#include "ui/history_metrics.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/texts.hpp"

namespace ordane::ui {

namespace m = metrics::history;
using norv_ui::a11y::Role;
using norv_ui::surface::edge_on;
using norv_ui::text_render::TextStyle;
using norv_ui::tokens::colors::Colors;
using norv_ui::tokens::colors::Rgb;
using norv_ui::tokens::spacing::kSmall;

// ---- Rules --------------------------------------------------------------------------------------

// Neighbouring lanes differ most in hue: teal, amber, blue, violet, green, pink, so that the
// first two lanes, the ones nearly every history has, never look alike.
Rgb lane_colour(const Colors& c, std::size_t lane) {
  // Six colours, chosen by lane modulo 6: lane 7 gives 7 % 6 = 1, the warning colour.
  const Rgb colours[] = {c.palette_colour(3), c.warning, c.info, c.palette_colour(1), c.success, c.palette_colour(2)};
  return colours[lane % 6];
}

// An edge counts as straight when its two x positions differ by less than kStraightBelow (half a
// pixel); lanes lie kLanePitch apart, so that happens only within one lane.
bool edge_is_straight(double x_from, double x_to) { return std::abs(x_from - x_to) < m::kStraightBelow; }

std::size_t history_graph_lanes(double list_width) {
  // For a list 800 wide: 0.25 × 800 - 16 - 14 = 170, and 170 / 18 floors to 9 lanes, then the
  // result is clamped between kMinGraphLanes (3) and repo::kMaxGraphLanes.
  const double room = m::kGraphShare * list_width - m::kGraphLeft - m::kGraphToText;
  const double fit = std::floor(std::max(0.0, room) / m::kLanePitch);
  return std::clamp(static_cast<std::size_t>(fit), m::kMinGraphLanes, repo::kMaxGraphLanes);
}

std::size_t history_lanes_in_view(std::span<const repo::CommitEntry> commits, std::span<const repo::GraphEdge> edges,
                                  std::size_t first, std::size_t last) {
  // Starting at 1 means an empty range still reports one lane.
  std::size_t lanes = 1;
  // Rows from first up to last, stopping at the end of the loaded commits, each count their own
  // dot's lane.
  for (std::size_t row = first; row < last && row < commits.size(); ++row) lanes = std::max(lanes, commits[row].lane + 1);
  const auto shown = [&](std::size_t row) { return row >= first && row < last; };
  for (const repo::GraphEdge& e : edges) {
    // A stub shows only its two short ends, so each end's lane counts only when that end's row is
    // in the range.
    if (e.kind == repo::EdgeKind::Stub) {
      if (shown(e.row)) lanes = std::max(lanes, e.from_lane + 1);
      if (shown(e.to_row)) lanes = std::max(lanes, e.to_lane + 1);
      continue;
    }
    // A lane edge turns between its row and the next, then runs down its parent's lane.
    const std::size_t end = std::min(e.to_row, commits.size());
    // Edges that start below the range or end above it take no room in it.
    if (e.row >= last || end < first) continue;
    lanes = std::max(lanes, e.to_lane + 1);
    // The from lane matters only while the turn can be seen: the turn lies between e.row and e.row
    // + 1, so it counts once e.row + 1 reaches first.
    if (e.row + 1 >= first) lanes = std::max(lanes, e.from_lane + 1);
  }
  return lanes;
}

double history_text_left(double list_left, double list_width, std::size_t lanes) {
  // The lanes drawn are clamped between 1 and what the width allows; with 3 lanes the text starts
  // 16 + 3 × 18 + 14 = 84 from the list's left.
  const std::size_t drawn = std::clamp<std::size_t>(lanes, 1, history_graph_lanes(list_width));
  return list_left + m::kGraphLeft + m::kLanePitch * static_cast<double>(drawn) + m::kGraphToText;
}

// The widths are taken greedily in order, with a gap only before the second and later pills.
// Widths 50 and 40 in room 80 with gap 6: 50 fits, the next needs 46 and 96 > 80, so one pill.
// When not even the first fits but room > 0, one pill is kept and marked first_shortened so the
// caller elides it.
PillFit fit_pills(std::span<const double> widths, double room, double gap) {
  PillFit fit;
  double used = 0;
  for (const double w : widths) {
    const double needed = (fit.count == 0 ? 0 : gap) + w;
    if (used + needed > room) {
      if (fit.count == 0 && room > 0) {
        fit.count = 1;
        fit.first_shortened = true;
      }
      break;
    }
    used += needed;
    ++fit.count;
  }
  return fit;
}

// ---- The list -----------------------------------------------------------------------------------

HistoryListInput history_list_input_from(const model::AppModel& model) {
  HistoryListInput in;
  in.commits = model.shown_commits();
  in.selected = model.selected_commit;
  in.scroll = model.history_scroll;
  // The hits of a search are scattered over the history: they have no graph between them.
  if (model.history().searching()) {
    in.matches = model.history().hit_matches();
    return in;
  }
  in.edges = model.graph().edges;
  // The lane count is at least 1, even for a graph of width 0.
  in.lanes = std::max<std::size_t>(model.graph().width, 1);
  return in;
}

HistoryMetrics measure_history(const norv_ui::text_render::TextRenderer& text) {
  HistoryMetrics out;
  // The pill height is the label height plus kPillPad, never below kPillMin.
  out.pill = std::max(text.measure_weighted("Ag", m::kPillTextSize, m::kPillWeight).height + m::kPillPad, m::kPillMin);
  // The row stacks the pill line, the top pad, the summary line, the author line and a small
  // margin, and is never shorter than kRowMin.
  out.row = std::max(out.pill + m::kRowTopPad + m::kPillToSummary +
                         text.measure_weighted("Ag", m::kSummarySize, m::kSummaryWeight).height + m::kSummaryToAuthor +
                         text.measure("Ag", m::kAuthorSize).height + kSmall,
                     m::kRowMin);
  // Rows are drawn mt.row high at every pitch, so kRowGap stays blank between them.
  out.pitch = out.row + m::kRowGap;
  return out;
}

double history_scroll_max(std::size_t rows, const HistoryMetrics& metrics, double height) {
  // The limit leaves 8 pixels below the last row, and is zero when every row fits.
  return std::max(0.0, static_cast<double>(rows) * metrics.pitch + 8 - height);
}

std::pair<std::size_t, std::size_t> history_rows_in_view(std::size_t rows, const HistoryMetrics& metrics, double scroll,
                                                         double height) {
  // The same row span draw_history_list finds, with the list's own top taken as 0.
  return visible_rows(-scroll, metrics.pitch, rows, 0, height);
}

namespace {

// The first seven characters of the id; an id shorter than that comes back whole.
std::string_view short_id(std::string_view id) { return id.substr(0, 7); }

// Fill and label colour of a decoration pill.
std::pair<Color, Color> pill_colours(const Colors& c, repo::RefLabelKind kind) {
  switch (kind) {
    case repo::RefLabelKind::Head: return {c.accent.color(), Color::white()};
    case repo::RefLabelKind::Branch: return {c.tile.color(), c.text.color()};
    // A faint tint of green: white reads on it over a dark window, the text colour over a light one.
    case repo::RefLabelKind::RemoteBranch:
      return {c.success.with_alpha(m::kRemotePillAlpha),
              c.theme == norv_ui::tokens::colors::Theme::Light ? c.text.color() : Color::white()};
    case repo::RefLabelKind::Tag: return {c.warning.with_alpha(m::kTagPillAlpha), c.background.color()};
  }
  // Reached only for a value outside the enumerators handled above.
  return {c.tile.color(), c.text.color()};
}

double lane_x(const Rect& list, std::size_t lane) {
  // Lane 2 centres at 16 + 2 × 18 + 9 = 61 from the list's left; kLaneCentre is half a pitch.
  return list.x0 + m::kGraphLeft + m::kLanePitch * static_cast<double>(lane) + m::kLaneCentre;
}

// Draws the pills from `left` and returns their bottom's offset below `top` (0 without pills).
void draw_pills(const repo::CommitEntry& commit, double left, double right, double top, const HistoryMetrics& mt,
                UiFrame& f) {
  const auto& r = f.paint.text;
  std::vector<double> widths;
  widths.reserve(commit.refs.size());
  for (const repo::RefLabel& ref : commit.refs) {
    widths.push_back(r.measure_weighted(ref.label, m::kPillTextSize, m::kPillWeight).width + m::kPillSidePad);
  }
  // The pills may use the room from left to right.
  const PillFit fit = fit_pills(widths, right - left, m::kPillGap);
  const double label_h = r.measure_weighted("Ag", m::kPillTextSize, m::kPillWeight).height;
  double x = left;
  for (std::size_t i = 0; i < fit.count; ++i) {
    const repo::RefLabel& ref = commit.refs[i];
    std::string label = ref.label;
    double w = widths[i];
    // With first_shortened there is only one pill, elided to the room minus its side padding; if
    // nothing of the label survives, no pill is drawn.
    if (fit.first_shortened) {
      label = r.elide_to_width_weighted(ref.label, m::kPillTextSize, m::kPillWeight,
                                        std::max(0.0, right - left - m::kPillSidePad));
      if (label.empty()) break;
      w = r.measure_weighted(label, m::kPillTextSize, m::kPillWeight).width + m::kPillSidePad;
    }
    const auto [fill, ink] = pill_colours(f.paint.colors, ref.kind);
    const Rect pill{x, top, x + w, top + mt.pill};
    f.paint.canvas.fill_round(pill, mt.pill / 2, fill);
    // The label is inset by half the side padding, so the padding splits evenly on both sides.
    r.draw_text_weighted(f.paint.canvas, label, {x + m::kPillSidePad / 2, top + (mt.pill - label_h) / 2},
                         m::kPillTextSize, m::kPillWeight, ink);
    x += w + m::kPillGap;
  }
}

// A chevron with its tip at `tip`, pointing the way from `from` to `tip`.
void draw_arrow(Point from, Point tip, Color colour, UiFrame& f) {
  const double dx = tip.x - from.x;
  const double dy = tip.y - from.y;
  const double length = std::hypot(dx, dy);
  // A zero-length stub has no direction, so it gets no arrow.
  if (length <= 0) return;
  // The two arms go back from the tip at 45 degrees either side of the stub.
  const double bx = -dx / length * m::kArrowHalf;
  // (bx, by) runs back from the tip, kArrowHalf long; adding and subtracting its perpendicular
  // (-by, bx) turns it 45 degrees either way. A stub pointing straight down gives b = (0, -5) and
  // arms ending at (5, -5) and (-5, -5) from the tip.
  const double by = -dy / length * m::kArrowHalf;
  f.paint.canvas.line({tip.x + bx - by, tip.y + by + bx}, tip, m::kEdgeWidth, colour);
  f.paint.canvas.line({tip.x + bx + by, tip.y + by - bx}, tip, m::kEdgeWidth, colour);
}

// Lane edges turn into the parent's lane before the next row and run down it; stubs draw their
// two short ends only. Lanes past the column's room are clipped away, never drawn over the text.
void draw_edges(const HistoryListInput& in, const Rect& list, double top, double graph_right, const HistoryMetrics& mt,
                UiFrame& f) {
  const auto& c = f.paint.colors;
  auto& canvas = f.paint.canvas;
  const auto rows = in.commits.size();
  // A row's centre lies half a row below its top, which is top + pitch × row.
  const auto centre_y = [&](std::size_t row) { return top + mt.pitch * static_cast<double>(row) + mt.row / 2; };
  // The clip stops at graph_right, so lanes beyond the graph column's room are cut off before the
  // text.
  canvas.push_clip({list.x0, list.y0, graph_right, list.y1});
  for (const repo::GraphEdge& e : in.edges) {
    const double y1 = centre_y(e.row);
    // A parent not loaded yet lies below the last row.
    const bool loaded = e.to_row < rows;
    // An unloaded parent is placed at the centre of the row just past the last one.
    const double y2 = loaded ? centre_y(e.to_row) : centre_y(rows);
    // Edges lying wholly more than one pitch above or below the list are skipped; the pitch margin
    // keeps edges near the list's edges.
    if (std::max(y1, y2) < list.y0 - mt.pitch || std::min(y1, y2) > list.y1 + mt.pitch) continue;
    const double x1 = lane_x(list, e.from_lane);
    const double x2 = lane_x(list, e.to_lane);
    if (e.kind == repo::EdgeKind::Stub) {
      // Both ends lean half a lane to the right, off the lane's own line, which may go on
      // straight through the same dot.
      const double lean = m::kLanePitch / 2;
      const Color from = lane_colour(c, e.from_lane).color();
      // The leaving end goes kStubLength down from the dot and half a lane to the right.
      const Point leaves{x1 + lean, y1 + m::kStubLength};
      canvas.line({x1, y1}, leaves, m::kEdgeWidth, from);
      draw_arrow({x1, y1}, leaves, from, f);
      // Without the parent loaded, only the leaving end is drawn.
      if (!loaded) continue;
      const Color to = lane_colour(c, e.to_lane).color();
      // The arriving end comes into the parent's dot from above and half a lane to the right.
      const Point arrives{x2 + lean, y2 - m::kStubLength};
      canvas.line(arrives, {x2, y2}, m::kEdgeWidth, to);
      // The arrow's tip sits kArrowAt of the way along the arriving stub from its top: 0.35 × 20 =
      // 7 down, and 0.35 of the lean back to the left, pointing toward the dot.
      draw_arrow(arrives, {arrives.x - lean * m::kArrowAt, arrives.y + m::kStubLength * m::kArrowAt}, to, f);
      continue;
    }
    // Straight edges and the run down the parent's lane take the parent lane's colour.
    const Color along = lane_colour(c, e.to_lane).color();
    if (edge_is_straight(x1, x2)) {
      canvas.line({x1, y1}, {x2, y2}, m::kEdgeWidth, along);
      continue;
    }
    // The turn takes the gap to the next row; the rest of the way is the parent's lane.
    const double turned = std::min(y2, centre_y(e.row + 1));
    const double ym = (y1 + turned) / 2;
    // The control points share the midpoint's height, so the curve leaves and arrives vertically;
    // the curve takes the colour of the higher-numbered of the two lanes.
    canvas.cubic({x1, y1}, {x1, ym}, {x2, ym}, {x2, turned}, m::kEdgeWidth,
                 lane_colour(c, std::max(e.from_lane, e.to_lane)).color());
    // Any distance left after the turn is a straight run down the parent's lane.
    if (y2 > turned) canvas.line({x2, turned}, {x2, y2}, m::kEdgeWidth, along);
  }
  canvas.pop_clip();
}

// Washes the parts of `shown` (the field `which` as drawn from `at`, perhaps elided) that a
// search matched.
void mark_matches(std::span<const repo::MatchRange> matches, repo::MatchField which, std::string_view shown, Point at,
                  double height, const TextStyle& style, UiFrame& f) {
  const auto& r = f.paint.text;
  for (const repo::MatchRange& match : matches) {
    // Matches of other fields are skipped, and so are matches starting at or past the shown text's
    // end (cut off by elision); an end past it is clamped to the text's length.
    if (match.field != which || match.begin >= shown.size()) continue;
    const std::size_t end = std::min(match.end, shown.size());
    const double x0 = at.x + r.measure_styled(shown.substr(0, match.begin), style).width;
    const double x1 = at.x + r.measure_styled(shown.substr(0, end), style).width;
    // The wash spans the measured prefix widths, widened by a pixel on each side, with corners of
    // radius 3.
    f.paint.canvas.fill_round({x0 - 1, at.y, x1 + 1, at.y + height}, 3, f.paint.colors.warning.with_alpha(m::kMatchAlpha));
  }
}

void draw_row(const HistoryListInput& in, std::size_t index, const Rect& row, const Rect& list, double text_left,
              const HistoryMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const repo::CommitEntry& commit = in.commits[index];
  const bool selected = index == in.selected;
  if (selected) {
    // The selected row gets a wash of the lifted success colour and an accent bar along its left
    // edge.
    canvas.fill_rect(row, Colors::lift(c.success, m::kLiftAmount).with_alpha(m::kLiftWash));
    canvas.fill_rect({row.x0, row.y0, row.x0 + m::kSelectionBar, row.y1}, c.accent.color());
  }

  const Point dot{lane_x(list, commit.lane), row.y0 + mt.row / 2};
  const Rgb colour = lane_colour(c, commit.lane);
  // A dot whose lane reaches into the text is left out; merges, with two or more parents, get a
  // larger dot with a hole of the background colour.
  if (dot.x + m::kLanePitch / 2 > text_left) {
    // A lane past the column's room: the graph was laid out for a wider list.
  } else if (commit.parents.size() >= 2) {
    canvas.fill_circle(dot, m::kMergeDotRadius, colour.color());
    canvas.fill_circle(dot, m::kMergeHoleRadius, c.background.color());
  } else {
    canvas.fill_circle(dot, m::kDotRadius, colour.color());
  }

  // The match lists line up with the rows; a row without one gets an empty span, as every row does
  // outside a search.
  const std::span<const repo::MatchRange> matches =
      index < in.matches.size() ? std::span<const repo::MatchRange>(in.matches[index]) : std::span<const repo::MatchRange>();
  const TextStyle id_style = TextStyle::code(m::kShortIdSize);
  const std::string_view id = short_id(commit.id);
  const auto id_size = r.measure_styled(id, id_style);
  // The short id is right-aligned, kShortIdRight in from the row's right edge.
  const double id_left = row.x1 - m::kShortIdRight - id_size.width;
  const double first_top = row.y0 + m::kRowTopPad;
  // The id is centred on the first line's pill height, whether or not the commit has pills.
  const Point id_at{id_left, first_top + (mt.pill - id_size.height) / 2};
  mark_matches(matches, repo::MatchField::Id, id, id_at, id_size.height, id_style, f);
  r.draw_text_styled(canvas, id, id_at, id_style, c.text_muted.color());

  // The pills and the summary stop kShortIdGap before the id; the author line below may run under
  // the id, up to kShortIdRight from the edge.
  const double text_right = id_left - m::kShortIdGap;
  double y = first_top;
  // Only commits with refs give a line to pills; otherwise the summary starts on the first line.
  if (!commit.refs.empty()) {
    draw_pills(commit, text_left, text_right, y, mt, f);
    y += mt.pill + m::kPillToSummary;
  }
  const double summary_h = r.measure_weighted("Ag", m::kSummarySize, m::kSummaryWeight).height;
  const std::string summary = r.elide_to_width_weighted(commit.summary, m::kSummarySize, m::kSummaryWeight,
                                                        std::max(text_right - text_left, m::kSummaryMin));
  mark_matches(matches, repo::MatchField::Summary, summary, {text_left, y}, summary_h,
               TextStyle{m::kSummarySize, m::kSummaryWeight}, f);
  r.draw_text_weighted(canvas, summary, {text_left, y}, m::kSummarySize, m::kSummaryWeight, c.text.color());
  y += summary_h + m::kSummaryToAuthor;
  const double room = std::max(0.0, row.x1 - m::kShortIdRight - text_left);
  const std::string author = r.elide_to_width(commit.author_name, m::kAuthorSize, room);
  mark_matches(matches, repo::MatchField::AuthorName, author, {text_left, y}, r.measure("Ag", m::kAuthorSize).height,
               TextStyle{m::kAuthorSize}, f);
  const double author_w = r.draw_text(canvas, author, {text_left, y}, m::kAuthorSize, c.text_muted.color());
  // The date follows the author after a middle dot and is elided into the room the author left.
  const std::string date = r.elide_to_width(fmt::format("  \u00b7  {}", commit.date_label), m::kDateSize,
                                            std::max(0.0, room - author_w));
  const double author_h = r.measure("Ag", m::kAuthorSize).height;
  const double date_h = r.measure("Ag", m::kDateSize).height;
  // The date is smaller than the author's text, so it is centred on the author line's height.
  r.draw_text(canvas, date, {text_left + author_w, y + (author_h - date_h) / 2}, m::kDateSize, c.text_muted.color());

  Hit hit{row, target::Run{model::command::OpenCommit{commit.id}}, Role::ListItem, ids::commit_row(commit.id),
          commit.summary + " by " + commit.author_name + ", " + commit.date_label};
  hit.selected = selected;
  f.record(std::move(hit));
  // Over the row: a press on the short id copies the full id.
  f.record({Rect{id_left, id_at.y, id_left + id_size.width, id_at.y + id_size.height}, target::Copy{commit.id},
            Role::Button, ids::commit_copy_id(commit.id), text::concat(texts::kCopyId, id)});
}

}  // namespace

void draw_history_list(const HistoryListInput& in, const Rect& rect, UiFrame& f) {
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(rect, f.paint.colors.background.color());
  canvas.push_clip(rect);
  const HistoryMetrics mt = measure_history(f.paint.text);
  // Row 0's top moves up by the scroll.
  const double top = rect.y0 - in.scroll;
  // Only the rows inside the list cost anything; the others keep their place.
  const auto [first, last] = visible_rows(top, mt.pitch, in.commits.size(), rect.y0, rect.y1);
  // The text follows the lanes these rows show, so a stretch of history with few lines in
  // flight gives its text the room.
  const double text_left = history_text_left(
      rect.x0, rect.width(), std::min(in.lanes, history_lanes_in_view(in.commits, in.edges, first, last)));
  // The graph's clip ends halfway into the gap before the text.
  draw_edges(in, rect, top, text_left - m::kGraphToText / 2, mt, f);
  for (std::size_t i = first; i < last; ++i) {
    const double y = top + mt.pitch * static_cast<double>(i);
    draw_row(in, i, {rect.x0, y, rect.x1, y + mt.row}, rect, text_left, mt, f);
  }
  canvas.pop_clip();
}

// ---- The search band ------------------------------------------------------------------------------

HistorySearchInput history_search_input_from(const model::AppModel& model) {
  const model::HistoryBrowser& h = model.history();
  // The fields fill in order: searching, running, the number of hits, loading a page.
  return {h.searching(), h.search_running(), h.hits().size(), h.loading_page()};
}

double history_search_band(const norv_ui::text_render::TextRenderer&) { return m::kSearchBand; }

Rect draw_history_search(const HistorySearchInput& in, const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  // The band is never taller than the rect it sits in.
  const double band_h = std::min(history_search_band(r), rect.height());
  const Rect band{rect.x0, rect.y0, rect.x1, rect.y0 + band_h};
  canvas.fill_rect(band, c.surface.color());
  canvas.line({band.x0, band.y1 - 0.5}, {band.x1, band.y1 - 0.5}, 1, edge_on(c, c.surface));
  std::string status;
  // A running search shows the hits so far and the searching text; a finished one shows the count
  // or that nothing matched; otherwise only a page being loaded shows a status.
  if (in.searching && in.running) {
    status = fmt::format("{} \u00b7 {}", in.hits, texts::kSearching);
  } else if (in.searching) {
    status = in.hits == 0 ? std::string(texts::kNoMatches) : fmt::format("{} found", in.hits);
  } else if (in.loading) {
    status = std::string(texts::kLoadingHistory);
  }
  // The status takes at most kSearchStatusRoom; the field gives up that width plus one inset.
  const double status_w = status.empty() ? 0 : std::min(r.measure(status, m::kSearchStatusSize).width, m::kSearchStatusRoom);
  const double field_right = band.x1 - m::kSearchInset - (status.empty() ? 0 : status_w + m::kSearchInset);
  // The field's right edge never falls left of its left edge.
  const Rect field{band.x0 + m::kSearchInset, band.y0 + m::kSearchInset, std::max(band.x0 + m::kSearchInset, field_right),
                   band.y1 - m::kSearchInset};
  if (!status.empty()) {
    const auto size = r.measure("Ag", m::kSearchStatusSize);
    r.draw_text(canvas, r.elide_to_width(status, m::kSearchStatusSize, m::kSearchStatusRoom),
                {field.x1 + m::kSearchInset, band.y0 + (band_h - size.height) / 2}, m::kSearchStatusSize,
                c.text_muted.color());
  }
  f.record({field, target::FocusInput{model::Focus::HistorySearch}, Role::TextInput, {}, std::string(texts::kSearchLabel)});
  // The list gets what remains of the rect below the band.
  return {rect.x0, band.y1, rect.x1, rect.y1};
}

// ---- The details ----------------------------------------------------------------------------------

CommitDetailsInput commit_details_input_from(const model::AppModel& model) {
  CommitDetailsInput in;
  in.commit = model.selected_commit_entry();
  in.scroll = model.details_scroll;
  in.merge_view = model.merge_view;
  // The changes and the failure are read only when a commit is selected.
  if (in.commit != nullptr) {
    in.changes = model.selected_changes();
    in.failure = model.history().failure(in.commit->id);
  }
  return in;
}

CommitFileView commit_file_view_from(const model::AppModel& model) {
  CommitFileView view;
  const repo::CommitEntry* commit = model.selected_commit_entry();
  // Without a selected commit or file, the view is left empty.
  if (commit == nullptr || !model.selected_commit_file) return view;
  view.commit_id = commit->id;
  view.diff = model.selected_commit_diff();
  repo::ChangeEntry entry;
  // The entry starts with the path alone; if the commit's changes are loaded and list that path,
  // that file's own entry replaces it.
  entry.path = *model.selected_commit_file;
  if (const repo::CommitChanges* changes = model.selected_changes()) {
    const auto found = std::ranges::find(changes->files, entry.path, &repo::CommitFileChange::path);
    if (found != changes->files.end()) entry = found->entry();
  }
  view.entry = std::move(entry);
  return view;
}

namespace {

// Draws `text` wrapped to `width` from `top`; returns the height used.
double draw_wrapped(UiFrame& f, std::string_view text, const TextStyle& style, double left, double top, double width,
                    Color colour) {
  const auto& r = f.paint.text;
  // Each wrapped line moves down by one line height, so the height returned is the number of lines
  // times the line height, 0 for none.
  const double line = r.line_height(style);
  double y = top;
  for (const std::string& l : r.wrap_to_width(text, style, width)) {
    r.draw_text_styled(f.paint.canvas, l, {left, y}, style, colour);
    y += line;
  }
  return y - top;
}

void draw_field(UiFrame& f, std::string_view label, std::string_view value, bool code, double left, double y,
                double width) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  r.draw_text(f.paint.canvas, label, {left, y}, m::kFieldSize, c.text_muted.color());
  const TextStyle style = code ? TextStyle::code(m::kFieldSize) : TextStyle{m::kFieldSize};
  // The value starts a fixed kFieldValueLeft after the label and is elided to what is left of the
  // width.
  const double value_left = left + m::kFieldValueLeft;
  r.draw_text_styled(f.paint.canvas, r.elide_to_width_style(value, style, std::max(0.0, left + width - value_left)),
                     {value_left, y}, style, c.text.color());
}

// Parts are joined with ", "; no parts give an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// The merge's two ways of listing its changes, side by side; returns their height.
double draw_merge_views(const CommitDetailsInput& in, double left, double y, UiFrame& f) {
  const auto& r = f.paint.text;
  double x = left;
  // Two buttons, in order: against the first parent (combined false), then combined (true).
  for (const auto& [combined, label, id] : {std::tuple{false, texts::kAgainstFirstParent, ids::kMergeFirstParent},
                                           std::tuple{true, texts::kCombined, ids::kMergeCombined}}) {
    const double w = r.measure_weighted(label, m::kMergeButtonText, 1).width + m::kMergeButtonPad;
    const Rect button{x, y, x + w, y + m::kMergeButtonHeight};
    // A button is chosen when whether the merge view is Combined matches that button's flag.
    const bool chosen = (in.merge_view == repo::MergeView::Combined) == combined;
    norv_ui::widget::button::Button::paint(f.paint, label, button, m::kMergeButtonRadius, m::kMergeButtonText,
                                           chosen ? norv_ui::widget::button::ButtonStyle::Stronger
                                                  : norv_ui::widget::button::ButtonStyle::Normal);
    Hit hit{button, target::Run{model::command::ShowMergeAs{combined}}, Role::Button, std::string(id), std::string(label)};
    hit.selected = chosen;
    f.record(std::move(hit));
    x = button.x1 + m::kMergeButtonGap;
  }
  // The height returned is fixed: one button's height and the gap to the file rows.
  return m::kMergeButtonHeight + m::kMergeToFiles;
}

// "Changed files" and a row per file, from `y` (moved past them). Only the rows inside the
// details are drawn and pressable; the others keep their place.
void draw_changed_files(const CommitDetailsInput& in, const Rect& rect, double left, double width, double& y,
                        UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const repo::CommitEntry& commit = *in.commit;
  // Until the changes are loaded, a notice stands in their place: the failure text if there is
  // one, else the reading text.
  if (in.changes == nullptr) {
    const std::string notice = in.failure != nullptr ? *in.failure : std::string(texts::kReadingChanges);
    y += draw_wrapped(f, notice, TextStyle{m::kNoticeSize}, left, y, width, c.text_muted.color());
    return;
  }
  const auto& files = in.changes->files;
  r.draw_text_weighted(canvas, fmt::format("{} ({})", texts::kChangedFiles, files.size()), {left, y}, m::kFilesTitleSize,
                       m::kFilesTitleWeight, c.text.color());
  y += m::kFileRowPitch;
  // Only commits with two or more parents get the merge buttons.
  if (in.changes->parent_count >= 2) y += draw_merge_views(in, left, y, f);
  const double line_h = r.measure("Ag", m::kFilePathSize).height;
  for (const repo::CommitFileChange& file : files) {
    const double top = y;
    y += m::kFileRowPitch;
    // Rows wholly outside the rect are skipped but still move y, so the rows after them keep their
    // place.
    if (top + m::kFileRowPitch < rect.y0 || top > rect.y1) continue;
    const repo::ChangeEntry entry = file.entry();
    const std::string letter(1, file.status);
    r.draw_text(canvas, letter, {left, top}, m::kFilePathSize, status_colour(c, entry.kind).color());
    // A renamed file shows its old path, an arrow, then the new one.
    const std::string shown = text::lossy_utf8(file.old_path ? *file.old_path + " \u2192 " + file.path : file.path);
    r.draw_text(canvas, r.elide_to_width(shown, m::kFilePathSize, std::max(0.0, width - m::kFilePathRoomLess)),
                {left + m::kFileLetterColumn, top}, m::kFilePathSize, c.text.color());
    // A binary file shows the word binary in place of the line counts.
    const std::string counts = file.binary ? std::string("binary") : fmt::format("+{} \u2212{}", file.additions, file.deletions);
    const auto counts_size = r.measure(counts, m::kFileCountsSize);
    r.draw_text(canvas, counts, {left + width - counts_size.width, top + (line_h - counts_size.height) / 2},
                m::kFileCountsSize, c.text_muted.color());
    // The hit reaches 4 pixels past the text on each side and is shifted up by 4 to cover the
    // whole row.
    const Rect row{left - 4, top - 4, left + width + 4, top + m::kFileRowPitch - 4};
    f.record({row, target::Run{model::command::OpenCommitFile{commit.id, file.path}}, Role::ListItem,
              ids::commit_file(commit.id, file.path), text::lossy_utf8(file.path) + ", " + letter});
  }
}

}  // namespace

double draw_commit_details(const CommitDetailsInput& in, const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(rect, c.background.color());
  canvas.line({rect.x0 + 0.5, rect.y0}, {rect.x0 + 0.5, rect.y1}, 1, edge_on(c, c.background));
  // With no commit, only the background and the left edge are drawn and the height is 0.
  if (in.commit == nullptr) return 0;
  const repo::CommitEntry& commit = *in.commit;
  canvas.push_clip(rect);
  const double left = rect.x0 + m::kDetailsInset;
  const double width = std::max(0.0, rect.width() - 2 * m::kDetailsInset);
  // The content starts an inset below the top, moved up by the scroll.
  double y = rect.y0 + m::kDetailsInset - in.scroll;

  y += draw_wrapped(f, commit.summary, TextStyle{m::kDetailsSummarySize, m::kDetailsSummaryWeight}, left, y, width,
                    c.text.color());
  y += m::kSummaryToAvatar;
  // The avatar's colour is picked from the author's email through avatar_colour_index.
  norv_ui::widget::avatar::Avatar::draw_at(f.paint, {left + m::kAvatarSize / 2, y + m::kAvatarSize / 2}, m::kAvatarSize,
                                           commit.author_name, c.categorical(avatar_colour_index(commit.author_email)));
  const double name_left = left + m::kAvatarToName;
  const double name_room = std::max(0.0, left + width - name_left);
  r.draw_text_weighted(canvas, r.elide_to_width_weighted(commit.author_name, m::kNameSize, m::kNameWeight, name_room),
                       {name_left, y}, m::kNameSize, m::kNameWeight, c.text.color());
  r.draw_text(canvas, r.elide_to_width(commit.author_email, m::kEmailSize, name_room), {name_left, y + m::kNameToEmail},
              m::kEmailSize, c.text_muted.color());
  y += m::kAvatarToFields;

  // The commit field shows the first kLongIdLength characters of the id in the code style.
  draw_field(f, texts::kFieldCommit, std::string_view(commit.id).substr(0, m::kLongIdLength), true, left, y, width);
  y += m::kFieldPitch;
  draw_field(f, texts::kFieldDate, commit.date_label, false, left, y, width);
  y += m::kFieldPitch;
  if (!commit.parents.empty()) {
    std::vector<std::string> ids;
    for (const std::string& p : commit.parents) ids.emplace_back(short_id(p));
    draw_field(f, texts::kFieldParents, joined(ids), true, left, y, width);
    y += m::kFieldPitch;
  }
  if (commit.is_signed) {
    draw_field(f, texts::kFieldSignature, texts::kSigned, false, left, y, width);
    y += m::kFieldPitch;
  }
  if (!commit.refs.empty()) {
    std::vector<std::string> labels;
    for (const repo::RefLabel& ref : commit.refs) labels.push_back(ref.label);
    draw_field(f, texts::kFieldRefs, joined(labels), false, left, y, width);
    y += m::kFieldPitch;
  }

  // After the last field, y is a full pitch below that field's top; taking back the pitch minus a
  // line height puts it at the line's bottom before adding kFieldsToDivider. With a line height of
  // 15: 8 - (22 - 15) = 1.
  y += m::kFieldsToDivider - (m::kFieldPitch - r.measure("Ag", m::kFieldSize).height);
  canvas.line({left, y + 0.5}, {left + width, y + 0.5}, 1, c.divider.color());
  y += m::kDividerToBody;
  if (!commit.body.empty()) {
    y += draw_wrapped(f, commit.body, TextStyle{m::kBodySize}, left, y, width, c.text.color());
    y += m::kBodyToFiles;
  }

  draw_changed_files(in, rect, left, width, y, f);
  canvas.pop_clip();
  // Adding the scroll back and taking off the rect's top gives the content's full height whatever
  // the scroll, with kDetailsEndRoom added below it.
  return y + in.scroll - rect.y0 + m::kDetailsEndRoom;
}

}  // namespace ordane::ui

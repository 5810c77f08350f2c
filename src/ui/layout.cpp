/*
 * Pure geometry and label helpers for the window, computed from sizes, measured text widths and
 * the screen, with no drawing. A `FlapView` is the only state kept between calls: `advance_flap`
 * passes it through `note_layout_mode` before `flap_open`, so an override left from the other
 * layout is cleared before the open state is read, and `toggle_flap` stores its override. The
 * header layout chooses one, two or three rows by how much room the title has beside the tabs and
 * controls. The other functions place the branch band and the start page, build counted labels,
 * pick an avatar colour and find the visible slice of a list.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;

// ---- Narrow and wide -------------------------------------------------------------------------

LayoutMode layout_mode(double width, model::Screen screen) {
  // Branches is wide at any width.
  if (screen == model::Screen::Branches) return LayoutMode::Wide;
  return width < m::kNarrowBelow ? LayoutMode::Narrow : LayoutMode::Wide;
}

// ---- The navigation flap -----------------------------------------------------------------------

bool flap_open(const FlapView& flap, LayoutMode mode) {
  // An override wins in either mode; without one, narrow starts closed and wide follows
  // `wide_open`.
  if (flap.override) return *flap.override;
  return mode == LayoutMode::Narrow ? false : flap.wide_open;
}

bool note_layout_mode(FlapView& flap, LayoutMode mode) {
  if (flap.mode == mode) return false;
  // A layout change starts from that layout's own rule: an override chosen for the other
  // one (opening the flap over narrow content, say) would be wrong beside wide content.
  const bool first = !flap.mode.has_value();
  flap.mode = mode;
  // The first call (mode still unset) only records the mode and keeps any override; the result is
  // true only when an earlier mode is replaced.
  if (!first) flap.override.reset();
  return !first;
}

bool advance_flap(FlapView& flap, LayoutMode mode, double dt) {
  // Read before `note_layout_mode` sets the mode, or this would never be true.
  const bool first = !flap.mode.has_value();
  note_layout_mode(flap, mode);
  const double target = flap_open(flap, mode) ? 1.0 : 0.0;
  // On the first frame the flap jumps to its end state without animating.
  if (first) {
    flap.state.set_progress(target);
    return false;
  }
  return flap.state.animate_toward(target, dt, m::kFlapRate, m::kFlapMaxStep, m::kFlapSnap);
}

// The override is the opposite of what is shown now, so a toggle works from either default rule.
void toggle_flap(FlapView& flap, LayoutMode mode) { flap.override = !flap_open(flap, mode); }

double history_list_width(double width, double reveal) {
  // The list gets a share of the width with a floor, capped so the flap still fits, then scaled by
  // `reveal`: at 0.5 it is half its full width, at 0 it is gone.
  return std::min(width - m::kFlapWidth, std::max(m::kHistoryListShare * width, m::kHistoryListMinWidth)) * reveal;
}

// ---- The header ------------------------------------------------------------------------------

HeaderLayout layout_header(const HeaderMeasures& in, const Rect& w, LayoutMode mode) {
  HeaderLayout out;
  const double width = w.width();
  out.control = std::max(in.control_line + m::kControlPadding, m::kMinControlHeight);
  // A row must hold the title and status lines with their padding, and also a control with row
  // padding.
  out.row = std::max({in.title_line + m::kTitlePadding + m::kTitleGap + in.status_line + m::kTitlePadding,
                      out.control + m::kRowPadding, m::kMinRowHeight});
  out.controls_row = std::max(out.control + m::kRowPadding, m::kMinControlsRowHeight);

  const double tab_pad = width < m::kVeryNarrowBelow ? m::kTabPaddingVeryNarrow : m::kTabPadding;
  std::array<double, 3> tab_widths{};
  double tabs_total = 0;
  for (std::size_t i = 0; i < tab_widths.size(); ++i) {
    tab_widths[i] = in.tab_labels[i] + tab_pad;
    tabs_total += tab_widths[i];
  }
  // Two equal segments of label width plus padding, inside an inset on both sides; `segment` below
  // recovers each one's width.
  const double diff_width = 2 * (in.segment_label + m::kSegmentPadding) + 2 * m::kInset;
  const double syntax_width = in.syntax_label + m::kSegmentPadding;

  const double right = w.x1 - m::kHeaderMargin;
  const double controls_left = right - (diff_width + m::kGroupGap + syntax_width);
  const double tabs_left = controls_left - m::kGroupGap - (tabs_total + m::kGroupGap) - m::kGroupGap;
  out.title_left = w.x0 + m::kHeaderMargin + (mode == LayoutMode::Narrow ? m::kToggleSlot : 0);

  double tabs_x = 0;
  double controls_x = 0;
  Rect tabs_row;
  Rect controls_row;
  out.title_row = {w.x0, w.y0, w.x1, w.y0 + out.row};
  // Three rows when even the controls leave the title too little room: tabs and controls each get
  // their own row, and the title runs to the right margin.
  if (controls_left - m::kGroupGap - out.title_left < m::kThreeRowsBelow) {
    out.rows = 3;
    tabs_row = {w.x0, out.title_row.y1, w.x1, out.title_row.y1 + out.controls_row};
    controls_row = {w.x0, tabs_row.y1, w.x1, tabs_row.y1 + out.row};
    // Title row and controls row are `row` tall; the tabs row between them is `controls_row` tall.
    out.height = 2 * out.row + out.controls_row;
    tabs_x = w.x0 + m::kOwnRowLeft;
    controls_x = w.x0 + m::kOwnRowLeft;
    out.title_right = right;
  } else if (tabs_left - m::kTabsTrail - out.title_left < m::kTwoRowsBelow) {
    out.rows = 2;
    controls_row = out.title_row;
    tabs_row = {w.x0, out.title_row.y1, w.x1, out.title_row.y1 + out.controls_row};
    out.height = out.row + out.controls_row;
    tabs_x = w.x0 + m::kOwnRowLeft;
    controls_x = controls_left;
    out.title_right = controls_left - m::kGroupGap;
  } else {
    out.rows = 1;
    tabs_row = out.title_row;
    controls_row = out.title_row;
    out.height = out.row;
    tabs_x = tabs_left + m::kTabGap;
    controls_x = controls_left;
    out.title_right = tabs_left - m::kTabsTrail;
  }

  // Controls are `out.control` tall and centred vertically in their row.
  const auto centred = [&](const Rect& row, double x0, double x1) {
    const double top = row.y0 + (row.height() - out.control) / 2;
    return Rect{x0, top, x1, top + out.control};
  };
  // The card reaches one gap left of the first tab and one gap past each tab.
  out.tabs_card = centred(tabs_row, tabs_x - m::kTabGap,
                          tabs_x + tabs_total + m::kTabGap * static_cast<double>(tab_widths.size()));
  double x = tabs_x;
  for (std::size_t i = 0; i < tab_widths.size(); ++i) {
    out.tabs[i] = {x, out.tabs_card.y0 + m::kInset, x + tab_widths[i], out.tabs_card.y1 - m::kInset};
    x += tab_widths[i] + m::kTabGap;
  }
  out.diff_control = centred(controls_row, controls_x, controls_x + diff_width);
  const double segment = (diff_width - 2 * m::kInset) / 2;
  for (std::size_t i = 0; i < out.segments.size(); ++i) {
    const double left = out.diff_control.x0 + m::kInset + segment * static_cast<double>(i);
    out.segments[i] = {left, out.diff_control.y0 + m::kInset, left + segment, out.diff_control.y1 - m::kInset};
  }
  const double syntax_x = out.diff_control.x1 + m::kGroupGap;
  out.syntax = centred(controls_row, syntax_x, syntax_x + syntax_width);
  // In wide mode `out.toggle` keeps its default value.
  if (mode == LayoutMode::Narrow) {
    const double left = w.x0 + m::kToggleInset;
    out.toggle = centred(out.title_row, left, left + out.control);
  }
  return out;
}

// ---- The Branches screen's branch-name band ------------------------------------------------------

BranchBand branch_band(const Rect& content, bool repository_known) {
  const double top = content.y0 + m::kBranchBandTop;
  const double left = std::max(content.x1 - m::kBranchInputMaxLeft, content.x0 + m::kBranchInputMinLeft);
  const Rect input{left, top, content.x1 - m::kBranchInputRight, top + m::kBranchBandHeight};
  // An empty band when the repository is unknown or the input would be too narrow.
  if (!repository_known || input.width() < m::kBranchInputMinWidth) return {};
  return {input, {content.x1 - m::kBranchButtonLeft, top, content.x1 - m::kBranchButtonRight, top + m::kBranchBandHeight}};
}

// ---- Start page ------------------------------------------------------------------------------------

StartPageLayout layout_start_page(const Rect& w) {
  StartPageLayout out;
  // The column is capped at its maximum and centred in the window.
  out.column = std::min(w.width() - m::kStartSideRoom, m::kStartColumnMax);
  out.left = w.x0 + (w.width() - out.column) / 2;
  out.top = w.y0 + std::max(m::kStartTopShare * w.height(), m::kStartTopMin);
  const double mid = out.left + out.column / 2;
  out.tile = {mid - m::kTileSize / 2, out.top, mid + m::kTileSize / 2, out.top + m::kTileSize};
  out.title_y = out.top + 64;
  out.hint_y = out.title_y + 30;
  const double input_y = out.hint_y + 40;
  const double right = out.left + out.column;
  out.input = {out.left, input_y, right - m::kOpenButtonWidth - m::kOpenGap, input_y + m::kStartInputHeight};
  out.open = {right - m::kOpenButtonWidth, input_y, right, input_y + m::kStartInputHeight};
  out.status_y = input_y + 56;
  return out;
}

// ---- Texts -----------------------------------------------------------------------------------------

std::string pending_changes_text(std::size_t count) {
  // The plural "s" is added for every count but 1, so 0 and 3 both get it.
  return fmt::format("{}{}{}", count, texts::kPendingChange, count == 1 ? "" : "s");
}

std::string commit_button_label(std::size_t staged) {
  if (staged == 0) return std::string(texts::kCommit);
  // Two staged files give the commit text followed by " 2 files"; none gives the bare commit text.
  return fmt::format("{} {} file{}", texts::kCommit, staged, staged == 1 ? "" : "s");
}

bool commit_enabled(std::size_t staged, std::string_view message) {
  return staged > 0 && !text::is_blank(message);
}

std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  // Returns {name, directory}: "a/b/c.txt" gives {"c.txt", "a/b"}, a path with no slash gives
  // {path, empty}, and a trailing slash gives an empty name.
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(slash + 1), path.substr(0, slash)};
}

std::size_t avatar_colour_index(std::string_view email) {
  // FNV-1a: stable across runs and builds, unlike std::hash.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : email) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  // The index is 0 to 5, and the same email always maps to the same one.
  return static_cast<std::size_t>(hash % 6);
}

// ---- Lists -----------------------------------------------------------------------------------------

std::pair<std::size_t, std::size_t> visible_rows(double top, double pitch, std::size_t count,
                                                 double clip_top, double clip_bottom) {
  // A half-open range of the rows that touch the clip: with top 100, pitch 20 and clip 130 to 190,
  // first is floor(1.5) = 1 and last is ceil(4.5) = 5, so rows 1 to 4; both ends are clamped to
  // [0, count].
  if (count == 0 || pitch <= 0) return {0, 0};
  const double first = std::floor((clip_top - top) / pitch);
  const double last = std::ceil((clip_bottom - top) / pitch);
  const auto clamp = [count](double v) {
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(count)));
  };
  return {clamp(first), clamp(last)};
}

}  // namespace ordane::ui

// Sections: side-by-side pairing, metrics and colours, the input, the header bar, the body.
#include "ui/diff_view.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "ui/diff_metrics.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/texts.hpp"

namespace ordane::ui {

namespace m = metrics::diff;
namespace syntax = norv_ui::widget::code_editor::syntax;
using norv_ui::a11y::Role;
using norv_ui::surface::edge_on;
using norv_ui::text_render::TextStyle;
using norv_ui::tokens::colors::Colors;
using norv_ui::tokens::colors::Rgb;
using norv_ui::tokens::spacing::kSmall;
using norv_ui::widget::button::Button;
using norv_ui::widget::button::ButtonStyle;
using repo::DiffLineKind;

// ---- Side-by-side pairing ---------------------------------------------------------------------

std::vector<SplitRow> pair_split_rows(std::span<const repo::DiffLine> lines) {
  // One row per line at most, so reserving the line count avoids regrowth.
  std::vector<SplitRow> rows;
  rows.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    const auto index = static_cast<std::uint32_t>(i);
    switch (lines[i].kind) {
      // An addition with no removals before it has nothing on the old side.
      case DiffLineKind::Added:
        rows.push_back({SplitRow::kNoLine, index});
        ++i;
        break;
      // A run of removals is paired with the run of additions right after it, line by line. For
      // [Context, Removed, Removed, Added, Context] the rows are {0,0}, {1,3}, {2,none}, {4,4}.
      case DiffLineKind::Removed: {
        std::size_t removed_end = i;
        while (removed_end < lines.size() && lines[removed_end].kind == DiffLineKind::Removed) ++removed_end;
        std::size_t added_end = removed_end;
        while (added_end < lines.size() && lines[added_end].kind == DiffLineKind::Added) ++added_end;
        const std::size_t removed = removed_end - i;
        const std::size_t added = added_end - removed_end;
        // The longer run sets the row count; the shorter side is padded with kNoLine.
        for (std::size_t r = 0; r < std::max(removed, added); ++r) {
          rows.push_back({r < removed ? static_cast<std::uint32_t>(i + r) : SplitRow::kNoLine,
                          r < added ? static_cast<std::uint32_t>(removed_end + r) : SplitRow::kNoLine});
        }
        // Skips both runs, because every line in them has already been placed.
        i = added_end;
        break;
      }
      case DiffLineKind::Context:
      case DiffLineKind::HunkHeader:
      case DiffLineKind::FileHeader:
        // Lines shared by both sides show the same index in each column.
        rows.push_back({index, index});
        ++i;
        break;
    }
  }
  return rows;
}

std::span<const SplitRow> SplitRowCache::rows_for(const repo::FileDiff& diff, std::uint64_t load) {
  // Rebuilt only when a different diff object or a new load count is passed; otherwise the span
  // points into the rows kept from the previous call.
  if (diff_ != &diff || load_ != load) {
    rows_ = pair_split_rows(diff.lines);
    diff_ = &diff;
    load_ = load;
  }
  return rows_;
}

// ---- Metrics and colours ----------------------------------------------------------------------

int number_digits(std::uint32_t n) {
  // Counts decimal digits by repeated division: 1234 gives 4, and 7 gives 1, which the minimum
  // raises to 2.
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return std::max(digits, m::kMinDigits);
}

std::uint32_t largest_line_number(std::span<const repo::DiffLine> lines) {
  std::optional<std::uint32_t> old_last;
  std::optional<std::uint32_t> new_last;
  // Walks backwards and keeps the first old and the first new number it meets, stopping once both
  // are found; a side with no number counts as 0.
  for (auto it = lines.rbegin(); it != lines.rend() && !(old_last && new_last); ++it) {
    if (!old_last) old_last = it->old_number;
    if (!new_last) new_last = it->new_number;
  }
  return std::max(old_last.value_or(0), new_last.value_or(0));
}

// Derives every column position of the body from the code font and the widest line number, so the
// columns widen only when the numbers need more digits.
DiffMetrics measure_diff(const norv_ui::text_render::TextRenderer& text, std::uint32_t largest_number) {
  const TextStyle code = TextStyle::code(m::kCodeSize);
  DiffMetrics out;
  // A row is the code font's height plus 2, but at least 18 units.
  out.row = std::max(text.measure_styled("M", code).height + m::kRowPad, m::kRowMin);
  // Measures a string of zeros as long as the largest number, so every number fits its column.
  out.number_width = text.measure_styled(std::string(static_cast<std::size_t>(number_digits(largest_number)), '0'), code).width;
  out.old_column = std::max(out.number_width + 2 * kSmall, m::kOldColumnMin);
  out.both_columns = out.old_column + std::max(out.number_width + 2 * kSmall, m::kNewColumnMin);
  // The marker column starts after both number columns plus three small gaps, or at 96, whichever
  // is larger; the divider sits one small gap before it.
  out.marker = std::max(out.both_columns + 3 * kSmall, m::kMarkerMin);
  out.divider = out.marker - kSmall;
  out.text = out.marker + m::kTextAfterMarker;
  // Side-by-side cells have one number column, and their text follows it after a 10-unit gap.
  out.split_number_right = out.old_column + kSmall;
  out.split_text = out.split_number_right + m::kSplitTextGap;
  return out;
}

double diff_scroll_max(std::size_t lines, double row, double height) {
  // Content height plus 8 units of end room, less the view height: 100 rows of 18 in a 600-tall
  // view allow 1208; content shorter than the view allows 0.
  return std::max(0.0, static_cast<double>(lines) * row + m::kScrollEndRoom - height);
}

Rgb token_colour(const Colors& c, std::optional<syntax::TokenKind> kind) {
  // Text without a token kind, or of a kind not listed, keeps the plain text colour.
  if (!kind) return c.text;
  switch (*kind) {
    case syntax::TokenKind::Keyword: return c.palette_colour(1);
    case syntax::TokenKind::Type:
    case syntax::TokenKind::Function: return c.info;
    case syntax::TokenKind::Number: return c.warning;
    case syntax::TokenKind::String:
    case syntax::TokenKind::Char: return c.success;
    case syntax::TokenKind::Comment: return c.text_muted;
    case syntax::TokenKind::Preprocessor:
    case syntax::TokenKind::Attribute: return c.palette_colour(2);
    case syntax::TokenKind::Constant:
    case syntax::TokenKind::Tag: return c.danger;
    case syntax::TokenKind::Variable: return c.warning;
  }
  return c.text;
}

// ---- The input ----------------------------------------------------------------------------------

const DiffIdentity& DiffIdentityCache::identity_of(const repo::FileDiff& diff, std::uint64_t load) {
  // Keyed like the split-row cache on the diff's address and the load count; the hunk ids and
  // digest are recomputed together so they always describe the same diff.
  if (diff_ != &diff || load_ != load) {
    identity_.hunks.clear();
    for (std::size_t i = 0; i < diff.hunks.size(); ++i) identity_.hunks.push_back(repo::hunk_id(diff, i));
    identity_.digest = repo::diff_digest(diff);
    diff_ = &diff;
    load_ = load;
  }
  return identity_;
}

DiffViewInput diff_view_input_from(const model::AppModel& model, bool split, bool syntax, SplitRowCache& rows,
                                   DiffIdentityCache& identities) {
  DiffViewInput in;
  in.split = split;
  in.syntax = syntax;
  in.scroll = model.diff_scroll;
  // These fields are set before the entry check, so they hold even when nothing is selected.
  in.repository_known = model.repository_path().has_value();
  in.armed = model.pending_discard;
  const repo::ChangeEntry* entry = model.selected_entry();
  // With no selection the input carries no entry, diff or conflict, and drawing shows the hint.
  if (entry == nullptr) return in;
  in.entry = *entry;
  in.area = model.selected_change->area;
  // A conflicted file leaves without a diff or identity; the view draws its conflict lines
  // instead, labelled with the head and the other side's names.
  if (entry->area == repo::ChangeArea::Conflicted) {
    in.conflict = model.conflict_view(entry->path);
    in.ours_name = model.snapshot().head_label;
    in.theirs_name = model.snapshot().state.other;
    return in;
  }
  // The entry's own area says which side its diff shows (a conflicted file is listed with the
  // staged changes but shows its working-tree diff).
  if (const repo::FileDiff* diff = model.diff_of(*entry)) {
    in.diff = diff;
    // The identity and split rows come from caches, so they stay valid only until those caches are
    // next asked about another diff or load.
    in.identity = &identities.identity_of(*diff, model.load_count());
    if (split) in.split_rows = rows.rows_for(*diff, model.load_count());
  }
  return in;
}

namespace {

// What the input knows of its diff, or what the diff says when nothing was kept.
repo::HunkId shown_hunk(const DiffViewInput& in, std::size_t hunk) {
  // Falls back to computing the id from the diff itself, which needs in.diff to be set whenever
  // identity is null.
  return in.identity != nullptr ? in.identity->hunks[hunk] : repo::hunk_id(*in.diff, hunk);
}

}  // namespace

std::size_t body_rows(const DiffViewInput& in) {
  // A conflict view takes precedence over a diff when counting scrollable rows.
  if (in.conflict != nullptr) return in.conflict->lines.size();
  return in.diff != nullptr ? in.diff->lines.size() : 0;
}

model::Command discard_file_command(const DiffViewInput& in) {
  // The command carries the digest of the diff on screen, from the cache when there is one,
  // otherwise computed here, and empty when no diff is shown.
  std::optional<std::uint64_t> shown;
  if (in.identity != nullptr) shown = in.identity->digest;
  if (in.identity == nullptr && in.diff != nullptr) shown = repo::diff_digest(*in.diff);
  return model::command::DiscardFile{in.entry->path, shown};
}

model::Command move_hunk_command(const DiffViewInput& in, std::size_t hunk) {
  // Decided by the entry's own area rather than the list it was picked from: a staged entry's hunk
  // is unstaged, any other is staged.
  if (in.entry->area == repo::ChangeArea::Staged) return model::command::UnstageHunk{in.entry->path, shown_hunk(in, hunk)};
  return model::command::StageHunk{in.entry->path, shown_hunk(in, hunk)};
}

model::Command discard_hunk_command(const DiffViewInput& in, std::size_t hunk) {
  return model::command::DiscardHunk{in.entry->path, shown_hunk(in, hunk)};
}

namespace {

// Top of an item of height h centred in a band: top 10, height 36, h 16 gives 20.
double centred(double top, double height, double h) { return top + (height - h) / 2; }

// ---- The header bar -----------------------------------------------------------------------------

void draw_bar(const DiffViewInput& in, const Rect& bar, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(bar, c.surface.color());
  canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, edge_on(c, c.surface));
  // The bar's surface and edge are drawn even when nothing is selected.
  if (!in.entry) return;

  const repo::ChangeEntry& e = *in.entry;
  const std::string counts = fmt::format("+{}  \u2212{}", e.additions, e.deletions);
  const auto counts_size = r.measure(counts, m::kCountsSize);
  const double counts_left = bar.x1 - m::kCountsRight - counts_size.width;
  r.draw_text(canvas, counts, {counts_left, centred(bar.y0, bar.height(), counts_size.height)}, m::kCountsSize,
              c.text_muted.color());

  double title_end = counts_left - m::kDiscardGap;
  // The back button is placed against the counts and pushes the title's end left of itself.
  if (in.back) {
    const std::string_view label = texts::kBackToCommit;
    const double width = r.measure_weighted(label, m::kDiscardTextSize, m::kDiscardWeight).width + m::kDiscardPad;
    const Rect button{counts_left - m::kDiscardGap - width, bar.y0 + m::kDiscardInset, counts_left - m::kDiscardGap,
                      bar.y1 - m::kDiscardInset};
    Button::paint(f.paint, label, button, m::kDiscardRadius, m::kDiscardTextSize, ButtonStyle::Normal);
    f.record({button, target::Run{*in.back}, Role::Button, std::string(ids::kBackToCommit), std::string(label)});
    title_end = button.x0 - m::kDiscardGap;
  }
  // Read-only views, unknown repositories and staged entries get no discard button.
  if (!in.read_only && in.repository_known && in.area != repo::ChangeArea::Staged) {
    model::Command discard = discard_file_command(in);
    // The button shows armed only while the pending command equals this file's discard; the
    // recorded target is Confirm, so the press asks before running.
    const bool armed = in.armed == discard;
    const std::string_view label = armed ? texts::kDiscardFileArmed : texts::kDiscardFile;
    const double width = r.measure_weighted(label, m::kDiscardTextSize, m::kDiscardWeight).width + m::kDiscardPad;
    const Rect button{counts_left - m::kDiscardGap - width, bar.y0 + m::kDiscardInset, counts_left - m::kDiscardGap,
                      bar.y1 - m::kDiscardInset};
    Button::paint(f.paint, label, button, m::kDiscardRadius, m::kDiscardTextSize,
                  armed ? ButtonStyle::DestructiveArmed : ButtonStyle::Destructive);
    const std::string label_text(actions::label_of(discard));
    f.record({button, target::Confirm{std::move(discard)}, Role::Button, std::string(ids::kDiscardFile), label_text});
    title_end = button.x0 - m::kDiscardGap;
  }
  // A renamed file shows its old path, an arrow, then its new path.
  const std::string title = e.old_path ? *e.old_path + "  \u2192  " + e.path : e.path;
  const double left = bar.x0 + m::kBarLeft;
  // Never less than 40 units for the title, however much the buttons take.
  const double room = std::max(title_end - left, m::kTitleMin);
  const double title_h = r.measure_weighted("Ag", m::kBarTextSize, m::kBarTextWeight).height;
  r.draw_text_weighted(canvas, r.elide_to_width_weighted(title, m::kBarTextSize, m::kBarTextWeight, room),
                       {left, centred(bar.y0, bar.height(), title_h)}, m::kBarTextSize, m::kBarTextWeight,
                       c.text.color());
}

// ---- The body ---------------------------------------------------------------------------------------

struct BodyContext {
  // Refers to the input, diff and metrics of the current frame; the context must not outlive
  // draw_body.
  const DiffViewInput& in;
  const repo::FileDiff& diff;
  const DiffMetrics& mt;
  TextStyle code = TextStyle::code(m::kCodeSize);
  // Made once per frame; each line starts a fresh state from it, so no line's colouring
  // depends on another's.
  syntax::SyntaxHighlighter highlighter;
  // Set after construction, from the syntax switch and whether the highlighter is plain.
  bool colour = false;
};

void draw_code(const BodyContext& b, std::string_view text, Point origin, double right, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  // Without colouring the whole line is drawn at once in the text colour.
  if (!b.colour) {
    r.draw_text_styled(f.paint.canvas, text, origin, b.code, c.text.color());
    return;
  }
  syntax::SyntaxState state = b.highlighter.start();
  double x = origin.x;
  for (const syntax::Span& span : state.highlight_line(text)) {
    // Each span is drawn at the x the previous one ended at, using the advance draw_text_styled
    // returns; spans starting at or past the right edge are skipped.
    if (x >= right) break;  // the rest is past the edge
    x += r.draw_text_styled(f.paint.canvas, text.substr(span.start, span.end - span.start), {x, origin.y}, b.code,
                            token_colour(c, span.kind).color());
  }
}

// The background of a line's kind across `cell`, for the kinds that have one.
void draw_line_background(DiffLineKind kind, const Rect& cell, UiFrame& f) {
  const auto& c = f.paint.colors;
  auto& canvas = f.paint.canvas;
  // Added and removed lines get a faint tint, headers the surface colour, and context lines
  // nothing, so the body's background shows.
  switch (kind) {
    case DiffLineKind::Added: canvas.fill_rect(cell, c.success.with_alpha(m::kTintAlpha)); break;
    case DiffLineKind::Removed: canvas.fill_rect(cell, c.danger.with_alpha(m::kTintAlpha)); break;
    case DiffLineKind::HunkHeader: {
      canvas.fill_rect(cell, c.surface.color());
      const Color edge = edge_on(c, c.surface);
      canvas.line({cell.x0, cell.y0 + 0.5}, {cell.x1, cell.y0 + 0.5}, 1, edge);
      canvas.line({cell.x0, cell.y1 - 0.5}, {cell.x1, cell.y1 - 0.5}, 1, edge);
      break;
    }
    case DiffLineKind::FileHeader: canvas.fill_rect(cell, c.surface.color()); break;
    case DiffLineKind::Context: break;
  }
}

void draw_number(const BodyContext& b, std::optional<std::uint32_t> number, double right, double top, UiFrame& f) {
  if (!number) return;
  const auto& r = f.paint.text;
  // Right-aligned: the digits end exactly at `right`, so numbers of different lengths line up.
  const std::string digits = std::to_string(*number);
  const double w = r.measure_styled(digits, b.code).width;
  r.draw_text_styled(f.paint.canvas, digits, {right - w, top}, b.code, f.paint.colors.text_muted.color());
}

// The hunk header's buttons, right-aligned in `row`; returns the left edge of the leftmost.
double draw_hunk_buttons(const BodyContext& b, std::size_t hunk, const Rect& row, UiFrame& f) {
  const auto& r = f.paint.text;
  // Without an entry the hunk counts as unstaged.
  const bool staged = b.in.entry && b.in.entry->area == repo::ChangeArea::Staged;
  const auto button_rect = [&](std::string_view label, double right) {
    const double w = r.measure_weighted(label, m::kHunkButtonTextSize, m::kHunkButtonWeight).width + m::kHunkButtonPad;
    return Rect{right - w, row.y0 + m::kHunkButtonInset, right, row.y1 - m::kHunkButtonInset};
  };
  model::Command move = move_hunk_command(b.in, hunk);
  const std::string_view stage_label = actions::label_of(move);
  // The stage or unstage button is rightmost, 12 units in from the row's edge, and uses the hover
  // style while the pointer is over it.
  const Rect stage = button_rect(stage_label, row.x1 - m::kHunkButtonsRight);
  const bool hovered = b.in.pointer && stage.contains(*b.in.pointer);
  Button::paint(f.paint, stage_label, stage, m::kHunkButtonRadius, m::kHunkButtonTextSize,
                hovered ? ButtonStyle::Hovered : ButtonStyle::Normal);
  f.record({stage, target::Run{std::move(move)}, Role::Button, ids::hunk_toggle(hunk), std::string(stage_label)});
  // Staged hunks can only be unstaged, so they have no discard button.
  if (staged) return stage.x0;

  model::Command discard_command = discard_hunk_command(b.in, hunk);
  // Armed while the pending command equals this hunk's discard; the target is Confirm, like the
  // file's discard.
  const bool armed = b.in.armed == discard_command;
  const std::string_view discard_label = armed ? texts::kDiscardHunkArmed : texts::kDiscardHunk;
  // Placed 8 units left of the stage button, and its left edge is returned so the header text
  // stops before it.
  const Rect discard = button_rect(discard_label, stage.x0 - m::kHunkButtonGap);
  Button::paint(f.paint, discard_label, discard, m::kHunkButtonRadius, m::kHunkButtonTextSize,
                armed ? ButtonStyle::DestructiveArmed : ButtonStyle::Destructive);
  std::string discard_label_text(actions::label_of(discard_command));
  f.record({discard, target::Confirm{std::move(discard_command)}, Role::Button, ids::hunk_discard(hunk),
            std::move(discard_label_text)});
  return discard.x0;
}

void draw_unified_row(const BodyContext& b, const repo::DiffLine& line, const Rect& row, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const DiffMetrics& mt = b.mt;
  const double text_top = centred(row.y0, row.height(), r.line_height(b.code));
  draw_line_background(line.kind, row, f);
  if (line.kind == DiffLineKind::HunkHeader) {
    // In a read-only view no buttons are drawn and the header text may run to the row's end.
    const double buttons_left = b.in.read_only ? row.x1 : draw_hunk_buttons(b, line.hunk, row, f);
    const double left = row.x0 + mt.marker;
    // The header text is elided to the room between the marker column and the buttons less a small
    // gap, never below zero.
    const std::string shown = r.elide_to_width_style(line.text, b.code, std::max(0.0, buttons_left - kSmall - left));
    r.draw_text_styled(canvas, shown, {left, text_top}, b.code, c.info.color());
    return;
  }
  // Each number ends one small gap before its column's right edge; a line missing a number leaves
  // its column blank.
  draw_number(b, line.old_number, row.x0 + mt.old_column - kSmall, text_top, f);
  draw_number(b, line.new_number, row.x0 + mt.both_columns - kSmall, text_top, f);
  canvas.line({row.x0 + mt.divider + 0.5, row.y0}, {row.x0 + mt.divider + 0.5, row.y1}, 1, c.divider.color());
  std::string_view marker = " ";
  Color marker_colour = c.text_muted.color();
  if (line.kind == DiffLineKind::Added) {
    marker = "+";
    marker_colour = c.success.color();
  } else if (line.kind == DiffLineKind::Removed) {
    marker = "-";
    marker_colour = c.danger.color();
  }
  r.draw_text_styled(canvas, marker, {row.x0 + mt.marker, text_top}, b.code, marker_colour);
  // File headers are drawn muted and never highlighted.
  if (line.kind == DiffLineKind::FileHeader) {
    r.draw_text_styled(canvas, line.text, {row.x0 + mt.text, text_top}, b.code, c.text_muted.color());
  } else {
    draw_code(b, line.text, {row.x0 + mt.text, text_top}, row.x1, f);
  }
}

// One side of a side-by-side row: `left_side` shows old numbers and removals, the other side
// new numbers and additions.
void draw_split_cell(const BodyContext& b, std::uint32_t index, bool left_side, const Rect& cell, UiFrame& f) {
  // A padding cell from the pairing draws nothing, leaving the body's background.
  if (index == SplitRow::kNoLine) return;
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  const repo::DiffLine& line = b.diff.lines[index];
  const double text_top = centred(cell.y0, cell.height(), r.line_height(b.code));
  draw_line_background(line.kind, cell, f);
  // The left side shows old numbers, the right new ones; a context line appears on both with its
  // two numbers.
  draw_number(b, left_side ? line.old_number : line.new_number, cell.x0 + b.mt.split_number_right, text_top, f);
  const Point origin{cell.x0 + b.mt.split_text, text_top};
  if (line.kind == DiffLineKind::HunkHeader) {
    r.draw_text_styled(f.paint.canvas, line.text, origin, b.code, c.info.color());
  } else if (line.kind == DiffLineKind::FileHeader) {
    r.draw_text_styled(f.paint.canvas, line.text, origin, b.code, c.text_muted.color());
  } else {
    draw_code(b, line.text, origin, cell.x1, f);
  }
}

void draw_body(const DiffViewInput& in, const Rect& body, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(body, c.background.color());
  // The empty states are tried in order: no selection, a diff still pending with a message, then
  // binary, absent or empty diffs.
  if (!in.entry) {
    r.draw_text(canvas, texts::kSelectFile, {body.x0 + m::kBarLeft, body.y0 + m::kBarLeft}, m::kBarTextSize,
                c.text_muted.color());
    return;
  }
  if (in.diff == nullptr && in.pending) {
    r.draw_text(canvas, *in.pending, {body.x0 + m::kEmptyInset, body.y0 + m::kEmptyInset}, m::kEmptyTextSize,
                c.text_muted.color());
    return;
  }
  const bool binary = in.diff != nullptr && in.diff->is_binary;
  if (binary || in.diff == nullptr || in.diff->lines.empty()) {
    r.draw_text(canvas, binary ? texts::kBinaryDiff : texts::kNoChanges,
                {body.x0 + m::kEmptyInset, body.y0 + m::kEmptyInset}, m::kEmptyTextSize, c.text_muted.color());
    return;
  }
  const repo::FileDiff& diff = *in.diff;
  const DiffMetrics mt = measure_diff(r, largest_line_number(diff.lines));
  // The side-by-side layout colours nothing: its token is always plain text.
  BodyContext b{in, diff, mt, TextStyle::code(m::kCodeSize),
                syntax::SyntaxHighlighter::for_token_or_plain(in.split ? "text" : diff.highlight_key), false};
  b.colour = in.syntax && !b.highlighter.is_plain();
  // Rows are placed from a top that moves up by the scroll offset, and only those crossing the
  // body are drawn.
  const double top = body.y0 - in.scroll;

  if (!in.split) {
    const auto [first, last] = visible_rows(top, mt.row, diff.lines.size(), body.y0, body.y1);
    for (std::size_t i = first; i < last; ++i) {
      const double y = top + mt.row * static_cast<double>(i);
      draw_unified_row(b, diff.lines[i], {body.x0, y, body.x1, y + mt.row}, f);
    }
    return;
  }
  // The middle is floored and the right half starts one unit after it, leaving a column for the
  // divider drawn at mid + 0.5.
  const double mid = std::floor(body.x0 + body.width() / 2);
  const Rect halves[2] = {{body.x0, body.y0, mid, body.y1}, {mid + 1, body.y0, body.x1, body.y1}};
  const auto [first, last] = visible_rows(top, mt.row, in.split_rows.size(), body.y0, body.y1);
  for (int side = 0; side < 2; ++side) {
    const Rect& half = halves[side];
    // Each half is clipped so long text on one side cannot spill into the other.
    canvas.push_clip(half);
    for (std::size_t i = first; i < last; ++i) {
      const double y = top + mt.row * static_cast<double>(i);
      const SplitRow& row = in.split_rows[i];
      draw_split_cell(b, side == 0 ? row.left : row.right, side == 0, {half.x0, y, half.x1, y + mt.row}, f);
    }
    canvas.pop_clip();
  }
  canvas.line({mid + 0.5, body.y0}, {mid + 0.5, body.y1}, 1, c.divider.color());
}

}  // namespace

double diff_bar_height(const norv_ui::text_render::TextRenderer& text) {
  // The same height rule as the header drawn by the window: weighted text height plus padding, at
  // least the minimum.
  return std::max(text.measure_weighted("Ag", m::kBarTextSize, m::kBarTextWeight).height + m::kBarPad, m::kBarMin);
}

namespace {

// ---- A conflicted file ------------------------------------------------------------------------

// The bar of a conflicted file: its path and kind, and the three ways to settle it. A mark
// refused for its markers comes back armed, asking again.
void draw_conflict_bar(const DiffViewInput& in, const Rect& bar, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(bar, c.surface.color());
  canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, edge_on(c, c.surface));
  const repo::ChangeEntry& e = *in.entry;
  // The force command is what gets armed when a plain mark is refused; comparing against it
  // decides the mark button's state.
  const model::Command force = model::command::ForceMarkResolved{e.path};
  const bool armed = in.armed == force;
  struct Choice {
    std::string_view verb;
    model::Command command;
    std::string_view shown;
    ButtonStyle style;
  };
  // Ordered right to left in the bar: mark resolved is rightmost, then take theirs, then take
  // ours.
  const Choice choices[] = {
      {"mark-resolved", armed ? force : model::Command(model::command::MarkResolved{e.path}),
       armed ? texts::kMarkResolvedArmed : actions::label_of(model::command::MarkResolved{}),
       armed ? ButtonStyle::DestructiveArmed : ButtonStyle::Stronger},
      {"take-theirs", model::command::TakeTheirs{e.path}, actions::label_of(model::command::TakeTheirs{}),
       ButtonStyle::Normal},
      {"take-ours", model::command::TakeOurs{e.path}, actions::label_of(model::command::TakeOurs{}), ButtonStyle::Normal},
  };
  double right = bar.x1 - m::kCountsRight;
  for (const Choice& choice : choices) {
    const double width = r.measure_weighted(choice.shown, m::kDiscardTextSize, m::kDiscardWeight).width + m::kDiscardPad;
    const Rect button{right - width, bar.y0 + m::kDiscardInset, right, bar.y1 - m::kDiscardInset};
    Button::paint(f.paint, choice.shown, button, m::kDiscardRadius, m::kDiscardTextSize, choice.style);
    const std::string label(actions::label_of(choice.command));
    // Only the armed mark-resolved button asks for confirmation; every other choice runs at once.
    Target target = armed && choice.verb == "mark-resolved" ? Target(target::Confirm{choice.command})
                                                            : Target(target::Run{choice.command});
    f.record({button, std::move(target), Role::Button, ids::conflict_view(choice.verb), label});
    // The next button goes 8 units to the left; the final value bounds the title.
    right = button.x0 - m::kHunkButtonGap;
  }
  const std::string title =
      text::lossy_utf8(e.path) + std::string(texts::kBandSeparator) + std::string(repo::conflict_kind_text(e.conflict));
  const double left = bar.x0 + m::kBarLeft;
  // The title stops a gap before the leftmost button but keeps at least 40 units.
  const double room = std::max(right - m::kDiscardGap - left, m::kTitleMin);
  const double title_h = r.measure_weighted("Ag", m::kBarTextSize, m::kBarTextWeight).height;
  r.draw_text_weighted(canvas, r.elide_to_width_weighted(title, m::kBarTextSize, m::kBarTextWeight, room),
                       {left, centred(bar.y0, bar.height(), title_h)}, m::kBarTextSize, m::kBarTextWeight,
                       c.text.color());
}

// What a conflict line is drawn with: the tint of its block and, for a marker, the block's
// name in place of the marker's text.
struct ConflictStyle {
  std::optional<Color> tint;
  std::optional<Rgb> label_colour;
  std::string label;
};

ConflictStyle conflict_style(const DiffViewInput& in, const repo::ConflictLine& line, const Colors& c) {
  using K = repo::ConflictLineKind;
  // A block name gets the separator and a side name only when that name is not empty.
  const auto named = [](std::string_view block, std::string_view name) {
    return name.empty() ? std::string(block) : std::string(block) + std::string(texts::kBandSeparator) + std::string(name);
  };
  switch (line.kind) {
    // Markers get a double-strength tint and a label colour; the lines inside a block get the
    // single tint; common lines get neither.
    case K::Common: return {};
    case K::OursMarker: return {c.info.with_alpha(m::kTintAlpha * 2), c.info, named(texts::kOursBlock, in.ours_name)};
    case K::Ours: return {c.info.with_alpha(m::kTintAlpha), std::nullopt, {}};
    case K::BaseMarker: return {c.warning.with_alpha(m::kTintAlpha * 2), c.warning, std::string(texts::kBaseBlock)};
    case K::Base: return {c.warning.with_alpha(m::kTintAlpha), std::nullopt, {}};
    case K::Separator:
      return {c.success.with_alpha(m::kTintAlpha * 2), c.success, named(texts::kTheirsBlock, in.theirs_name)};
    case K::Theirs: return {c.success.with_alpha(m::kTintAlpha), std::nullopt, {}};
    // The closing marker shows its own text, muted, instead of a block name.
    case K::TheirsMarker: return {c.success.with_alpha(m::kTintAlpha * 2), c.text_muted, text::lossy_utf8(line.text)};
  }
  return {};
}

void draw_conflict_body(const DiffViewInput& in, const Rect& body, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(body, c.background.color());
  const repo::ConflictView& view = *in.conflict;
  // Binary or missing conflicts show a message instead of lines.
  if (view.binary || view.missing) {
    r.draw_text(canvas, view.binary ? texts::kBinaryConflict : texts::kMissingConflict,
                {body.x0 + m::kEmptyInset, body.y0 + m::kEmptyInset}, m::kEmptyTextSize, c.text_muted.color());
    return;
  }
  // The last line's number sizes the number column; an empty view measures as 0.
  const std::uint32_t largest = view.lines.empty() ? 0 : view.lines.back().number;
  const DiffMetrics mt = measure_diff(r, largest);
  const TextStyle code = TextStyle::code(m::kCodeSize);
  const double text_h = r.measure_styled("M", code).height;
  const double top = body.y0 - in.scroll;
  const auto [first, last] = visible_rows(top, mt.row, view.lines.size(), body.y0, body.y1);
  for (std::size_t i = first; i < last; ++i) {
    const repo::ConflictLine& line = view.lines[i];
    const Rect row{body.x0, top + mt.row * static_cast<double>(i), body.x1, top + mt.row * static_cast<double>(i + 1)};
    const ConflictStyle style = conflict_style(in, line, c);
    if (style.tint) canvas.fill_rect(row, *style.tint);
    const double y = centred(row.y0, mt.row, text_h);
    const std::string digits = std::to_string(line.number);
    r.draw_text_styled(canvas, digits, {body.x0 + mt.old_column - r.measure_styled(digits, code).width, y}, code,
                       c.text_muted.color());
    // One number column, a divider one small gap after it, and text two small gaps further on.
    const double divider = body.x0 + mt.old_column + kSmall;
    canvas.line({divider + 0.5, row.y0}, {divider + 0.5, row.y1}, 1, c.divider.color());
    const double text_left = divider + kSmall * 2;
    // Only markers have a label colour, and they show their label in bold instead of the line's
    // text.
    if (style.label_colour) {
      r.draw_text_weighted(canvas, style.label, {text_left, centred(row.y0, mt.row, r.measure("Ag", m::kCodeSize).height)},
                           m::kCodeSize, 2, style.label_colour->color());
    } else {
      r.draw_text_styled(canvas, text::lossy_utf8(line.text), {text_left, y}, code, c.text.color());
    }
  }
}

}  // namespace

void draw_diff_view(const DiffViewInput& in, const Rect& rect, UiFrame& f) {
  auto& canvas = f.paint.canvas;
  // A conflicted file draws its body first and its bar afterwards, each inside the outer clip; the
  // body is drawn only when a conflict view was loaded.
  if (in.entry && in.entry->area == repo::ChangeArea::Conflicted) {
    canvas.push_clip(rect);
    // The bar never takes more than the whole rectangle, so a short area shows only part of it.
    const double bar_h = std::min(diff_bar_height(f.paint.text), rect.height());
    const Rect bar{rect.x0, rect.y0, rect.x1, rect.y0 + bar_h};
    const Rect body{rect.x0, bar.y1, rect.x1, rect.y1};
    canvas.push_clip(body);
    if (in.conflict != nullptr) draw_conflict_body(in, body, f);
    canvas.pop_clip();
    draw_conflict_bar(in, bar, f);
    canvas.pop_clip();
    return;
  }
  canvas.push_clip(rect);
  const double bar_h = std::min(diff_bar_height(f.paint.text), rect.height());
  const Rect bar{rect.x0, rect.y0, rect.x1, rect.y0 + bar_h};
  const Rect body{rect.x0, bar.y1, rect.x1, rect.y1};
  // The body first: the hunk buttons it records sit below the bar's button in the hit list,
  // and nothing of the body may be drawn over the bar.
  canvas.push_clip(body);
  // Remembers where the body's hit records start, so only those get trimmed below.
  const std::size_t body_hits = f.hits.size();
  draw_body(in, body, f);
  // A hunk button half scrolled under the bar answers only where it can be seen.
  for (std::size_t i = body_hits; i < f.hits.size(); ++i) f.hits[i].rect = f.hits[i].rect.intersect(body);
  // Buttons scrolled entirely out of the body end with an empty rect and are removed.
  f.hits.erase(std::remove_if(f.hits.begin() + static_cast<std::ptrdiff_t>(body_hits), f.hits.end(),
                              [](const Hit& h) { return h.rect.is_empty(); }),
               f.hits.end());
  canvas.pop_clip();
  // Drawn after the body, so the bar's button is recorded after the hunk buttons and the bar
  // covers anything drawn past the body's edge.
  draw_bar(in, bar, f);
  canvas.pop_clip();
}

}  // namespace ordane::ui

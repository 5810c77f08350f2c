// Sections: input and metrics, one section, one row, the commit area, the panel.
#include "ui/changes_panel.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/ui/avatar.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "ui/changes_metrics.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/texts.hpp"

namespace ordane::ui {

namespace m = metrics::changes;
using norv_ui::a11y::Role;
using norv_ui::tokens::colors::Colors;
using norv_ui::tokens::colors::Rgb;
using norv_ui::tokens::spacing::kMedium;

// ---- Input and metrics -----------------------------------------------------------------------

ChangesInput changes_input_from(const model::AppModel& model, std::string_view message) {
  // Each list is a view into the model's snapshot rather than a copy, so the returned input is
  // usable only while that snapshot stays unchanged; the order here follows ChangeArea, which the
  // draw code relies on when it indexes lists by area.
  const auto& s = model.snapshot();
  ChangesInput in;
  in.lists = {std::span<const repo::ChangeEntry>(s.staged), std::span<const repo::ChangeEntry>(s.unstaged),
              std::span<const repo::ChangeEntry>(s.untracked), std::span<const repo::ChangeEntry>(s.conflicted)};
  in.state = s.state;
  in.armed = model.pending_discard;
  in.user_name = s.user_name;
  in.user_email = s.user_email;
  in.branch = s.head_label;
  in.selected = model.selected_change;
  in.scroll = model.changes_scroll;
  in.message = message;
  in.amending = model.amending;
  // The amend is armed only when the pending command is an Amend carrying exactly the current
  // message, so editing the message after the first press disarms it and the next press asks
  // again.
  const auto* armed = model.pending_discard ? std::get_if<model::command::Amend>(&*model.pending_discard) : nullptr;
  in.amend_armed = armed != nullptr && armed->message == message;
  return in;
}

ChangesMetrics measure_changes(const norv_ui::text_render::TextRenderer& text) {
  ChangesMetrics out;
  // Each height is the measured height of "Ag" plus padding, floored at a minimum; for example, a
  // text height of 15 gives 15 + 12 = 27, which is raised to 30, while 20 gives 32.
  out.row = std::max(text.measure_weighted("Ag", m::kRowTextSize, 1).height + m::kRowPad, m::kRowMin);
  out.section_header =
      std::max(text.measure_weighted("Ag", m::kSectionTitleSize, m::kSectionTitleWeight).height + m::kRowPad, m::kRowMin);
  out.identity = std::max(text.measure("Ag", m::kIdentitySize).height, m::kIdentityMin);
  // Room for two lines of message text plus padding, never less than 54.
  out.message_box = std::max(2 * text.measure("Ag", m::kMessageTextSize).height + m::kMessagePad, m::kMessageMin);
  out.button = std::max(text.measure_weighted("Ag", m::kButtonTextSize, m::kButtonWeight).height + m::kRowPad, m::kButtonMin);
  // The commit area stacks the identity line, the message box and the button, with kMedium at the
  // top and bottom and kGap between the parts; it is at least 150 tall.
  out.commit_area = std::max(out.identity + kMedium + m::kGap + out.message_box + m::kGap + out.button + kMedium, m::kAreaMin);
  return out;
}

double section_height(const ChangesMetrics& mt, std::size_t rows, repo::ChangeArea area) {
  // An empty conflicts section takes no space at all, while every other empty section keeps its
  // header and one row for the empty-list text.
  if (rows == 0 && area == repo::ChangeArea::Conflicted) return 0;
  if (rows == 0) return mt.section_header + mt.row;
  // With a row of 30 and a header of 30, three rows give 30 + 90 + 8 = 128, and no rows give 60
  // without the gap below.
  return mt.section_header + mt.row * static_cast<double>(rows) + m::kSectionGapBelow;
}

double change_row_top(const ChangesMetrics& mt, const std::array<std::size_t, 4>& sizes, repo::ChangeArea area,
                      std::size_t index) {
  double top = 0;
  // Sums the heights of the sections that come before `area` in kListOrder; `sizes` is indexed by
  // position in kListOrder, not by ChangeArea.
  for (std::size_t i = 0; i < kListOrder.size() && kListOrder[i] != area; ++i) {
    top += section_height(mt, sizes[i], kListOrder[i]);
  }
  // For example, with row and header both 30 and sizes {0, 2, ...}, row 1 of Unstaged gives 0 (no
  // conflicts) + 98 (two staged rows) + 30 + 30 = 158.
  return top + mt.section_header + mt.row * static_cast<double>(index);
}

std::string state_band_text(const repo::RepositoryState& state, std::string_view branch, std::size_t conflicts) {
  std::string text;
  switch (state.operation) {
    // With nothing in progress the band text is empty, and band_height gives the band no room.
    case repo::OperationInProgress::None: return text;
    case repo::OperationInProgress::Merge: text = text::concat(texts::kMerging, state.other) + std::string(texts::kMergingInto); break;
    case repo::OperationInProgress::CherryPick: text = text::concat(texts::kCherryPicking, state.other) + std::string(texts::kOnto); break;
    case repo::OperationInProgress::Revert: text = text::concat(texts::kReverting, state.other) + std::string(texts::kOn); break;
    case repo::OperationInProgress::Rebase: text = text::concat(texts::kRebasing, branch) + std::string(texts::kOnto); break;
  }
  // A rebase names the branch first and ends with the other ref; merge, cherry-pick and revert
  // name the other ref first and end with the current branch.
  text += state.operation == repo::OperationInProgress::Rebase ? state.other : std::string(branch);
  text += texts::kBandSeparator;
  if (conflicts == 0) return text + std::string(texts::kAllResolved);
  // The count gets a singular or plural word, so 1 gives "1 conflict" and 3 gives "3 conflicts".
  return text + std::to_string(conflicts) + (conflicts == 1 ? " conflict" : " conflicts");
}

Rgb status_colour(const Colors& c, repo::ChangeKind kind) {
  switch (kind) {
    case repo::ChangeKind::Added: return c.success;
    case repo::ChangeKind::Modified: return c.warning;
    case repo::ChangeKind::Deleted: return c.danger;
    case repo::ChangeKind::Renamed: return c.info;
    case repo::ChangeKind::Untracked: return c.success;
    // Conflicted falls through to the danger colour returned after the switch.
    case repo::ChangeKind::Conflicted: break;
  }
  return c.danger;
}

namespace {

// The success colour lifted by 0.72 at 0.16 opacity; it fills the selected row, the row buttons
// and the count pill.
Color lifted_wash(const Colors& c) { return Colors::lift(c.success, m::kLiftAmount).with_alpha(m::kLiftWash); }

// Top of a line of text of height `h` centred in [top, top + pitch).
double centred_top(double top, double pitch, double h) { return top + (pitch - h) / 2; }

// The status letter and the file name (the last part of the path, elided before
// `text_right`) of a row; returns where the name ends.
double draw_letter_and_name(const repo::ChangeEntry& entry, const Rect& row, double text_right, const ChangesMetrics& mt,
                            UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const double left = row.x0 + m::kLeftInset;
  const std::string_view letter = repo::change_kind_letter(entry.kind);
  // The letter is centred vertically in the row by its own measured height.
  const double letter_h = r.measure(letter, m::kLetterSize).height;
  r.draw_text(canvas, letter, {left, centred_top(row.y0, mt.row, letter_h)}, m::kLetterSize,
              status_colour(c, entry.kind).color());
  const std::string_view name = split_path(entry.path).first;
  const double name_left = left + m::kLetterColumn;
  // The name gets the width from its left edge up to `text_right`, floored at zero so a narrow row
  // elides to nothing rather than to a negative width.
  const std::string shown = r.elide_to_width_weighted(name, m::kRowTextSize, 1, std::max(0.0, text_right - name_left));
  const double name_h = r.measure_weighted("Ag", m::kRowTextSize, 1).height;
  // The returned right edge is the name's left plus the width actually drawn, so the caller can
  // place the folder just after an elided or short name.
  return name_left + r.draw_text_weighted(canvas, shown, {name_left, centred_top(row.y0, mt.row, name_h)},
                                          m::kRowTextSize, 1, c.text.color());
}

// ---- One row ----------------------------------------------------------------------------------

void draw_row(const ChangesInput& in, std::size_t area, std::size_t index, const Rect& row, const Rect& clip,
              const ChangesMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const repo::ChangeEntry& entry = in.lists[area][index];
  const model::ChangeSelection me{static_cast<repo::ChangeArea>(area), index};
  // Selection matches on area and index together, so the same path can be selected in one list and
  // not in another.
  const bool selected = in.selected == me;
  if (selected) {
    canvas.fill_rect(row, lifted_wash(c));
    canvas.fill_rect({row.x0, row.y0, row.x0 + m::kSelectionBar, row.y1}, c.accent.color());
  }

  // List 0 is the staged list; it decides the glyph, its colour and the verb, while the command
  // itself is chosen from the entry's area further down.
  const bool staged = area == 0;
  // The button is a square two thirds of the row; with a row of 30 it is 20 wide, 8 from the right
  // edge, and its top is 5 below the row's top.
  const double bw = mt.row * m::kRowButtonShare;
  const Rect button{row.x1 - m::kRowButtonRight - bw, centred_top(row.y0, mt.row, bw), row.x1 - m::kRowButtonRight,
                    centred_top(row.y0, mt.row, bw) + bw};
  canvas.fill_round(button, m::kRowButtonRadius, lifted_wash(c));
  const std::string_view glyph = staged ? texts::kUnstageGlyph : texts::kStageGlyph;
  const auto glyph_size = r.measure(glyph, m::kRowButtonGlyph);
  r.draw_text(canvas, glyph, {button.center().x - glyph_size.width / 2, button.center().y - glyph_size.height / 2},
              m::kRowButtonGlyph, (staged ? c.danger : c.success).color());

  double text_right = button.x0 - m::kRowButtonGap;
  // The "+N -M" counts are drawn only when either one is non-zero; they end at the gap before the
  // button, and the name and folder then get only the room to their left.
  if (entry.additions != 0 || entry.deletions != 0) {
    const std::string added = fmt::format("+{}", entry.additions);
    const std::string removed = fmt::format(" -{}", entry.deletions);
    const auto added_size = r.measure(added, m::kCountsSize);
    const double removed_w = r.measure(removed, m::kCountsSize).width;
    // Both parts are measured first so that the pair is right-aligned as one block, with the green
    // additions followed directly by the red deletions.
    const double left = text_right - added_size.width - removed_w;
    const double top = centred_top(row.y0, mt.row, added_size.height);
    r.draw_text(canvas, added, {left, top}, m::kCountsSize, c.success.color());
    r.draw_text(canvas, removed, {left + added_size.width, top}, m::kCountsSize, c.danger.color());
    text_right = left - m::kRowButtonGap;
  }

  // The file name gets the room first; the folder only what is left of it.
  const std::string_view folder = split_path(entry.path).second;
  const double folder_left = draw_letter_and_name(entry, row, text_right, mt, f) + m::kFolderGap;
  // The folder is drawn only when it is non-empty and at least 24 units remain after the name;
  // otherwise it is left out rather than squeezed to an ellipsis.
  if (!folder.empty() && text_right - folder_left >= m::kFolderMinWidth) {
    const std::string dir = r.elide_to_width(folder, m::kFolderSize, text_right - folder_left);
    const double folder_h = r.measure("Ag", m::kFolderSize).height;
    r.draw_text(canvas, dir, {folder_left, centred_top(row.y0, mt.row, folder_h)}, m::kFolderSize,
                c.text_muted.color());
  }

  const std::string_view area_word = texts::kAreaWords[area];
  const std::string_view verb = staged ? texts::kUnstageVerb : texts::kStageVerb;
  // The row button moves the file to the other side; the entry's own area decides, so that a
  // conflicted file listed among the staged changes is staged (which resolves it).
  model::Command toggle = entry.area == repo::ChangeArea::Staged ? model::Command(model::command::UnstageFile{entry.path})
                                                                 : model::Command(model::command::StageFile{entry.path});
  // A row half under the list's edge answers presses only where it shows.
  f.record({button.intersect(clip), target::Run{std::move(toggle)}, Role::Button,
            ids::change_toggle(verb, area_word, entry.path), text::concat(verb, " ") + text::lossy_utf8(entry.path)});
  // The open target covers the row only up to the button, so a press on the button stages or
  // unstages the file and never also opens its diff.
  Hit open{Rect{row.x0, row.y0, button.x0, row.y1}.intersect(clip),
           target::Run{model::command::OpenChange{std::string(repo::change_area_name(me.area)), entry.path}},
           Role::ListItem, ids::change_open(area_word, entry.path),
           "Open " + text::lossy_utf8(entry.path) + " diff, " + std::string(repo::change_kind_letter(entry.kind))};
  // The list item reports the selection for accessibility as well as painting it.
  open.selected = selected;
  f.record(std::move(open));
}

// ---- A conflicted file ----------------------------------------------------------------------

// The row of a conflicted file: its name and how it came to be, and the three ways to settle it
// (our side, their side, the work-tree file as edited). A mark refused for its markers is armed
// and asks again.
void draw_conflict_row(const ChangesInput& in, std::size_t index, const Rect& row, const Rect& clip,
                       const ChangesMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const repo::ChangeEntry& entry = in.lists[static_cast<std::size_t>(repo::ChangeArea::Conflicted)][index];
  const model::ChangeSelection me{repo::ChangeArea::Conflicted, index};
  // Selection is painted the same way as in ordinary rows: the success wash plus an accent bar of
  // width kSelectionBar at the left edge.
  const bool selected = in.selected == me;
  if (selected) {
    canvas.fill_rect(row, lifted_wash(c));
    canvas.fill_rect({row.x0, row.y0, row.x0 + m::kSelectionBar, row.y1}, c.accent.color());
  }
  const model::Command force = model::command::ForceMarkResolved{entry.path};
  // Armed only when the pending command is a forced mark-resolved of this very path, which is the
  // state after an ordinary mark was refused.
  const bool armed = in.armed == force;
  struct Choice {
    std::string_view verb;
    std::string_view shown;
    model::Command command;
    Rgb colour;
  };
  // Buttons are laid out from the right in this order, so mark-resolved is the rightmost; once
  // armed it shows "?" in danger colour and carries the forced command.
  const Choice choices[] = {
      {"mark-resolved", armed ? std::string_view("?") : texts::kResolvedGlyph,
       armed ? force : model::Command(model::command::MarkResolved{entry.path}), armed ? c.danger : c.success},
      {"take-theirs", texts::kTheirs, model::command::TakeTheirs{entry.path}, c.success},
      {"take-ours", texts::kOurs, model::command::TakeOurs{entry.path}, c.info},
  };
  const double bh = mt.row * m::kRowButtonShare;
  double right = row.x1 - m::kRowButtonRight;
  for (const Choice& choice : choices) {
    const auto size = r.measure_weighted(choice.shown, m::kCountsSize, 1);
    // Each button is as wide as its text plus padding but never narrower than it is tall; a text 6
    // wide with a height of 20 gives 18, which is raised to 20, a square.
    const double bw = std::max(size.width + m::kCountPillPadX, bh);
    const Rect button{right - bw, centred_top(row.y0, mt.row, bh), right, centred_top(row.y0, mt.row, bh) + bh};
    canvas.fill_round(button, m::kRowButtonRadius, lifted_wash(c));
    r.draw_text_weighted(canvas, choice.shown,
                         {button.center().x - size.width / 2, button.center().y - size.height / 2}, m::kCountsSize, 1,
                         choice.colour.color());
    std::string label = std::string(armed && choice.verb == "mark-resolved" ? texts::kMarkResolvedArmed
                                                                            : actions::label_of(choice.command)) +
                        " " + text::lossy_utf8(entry.path);
    // The armed mark-resolved goes through a Confirm target, while every other choice runs its
    // command directly.
    Target target = armed && choice.verb == "mark-resolved" ? Target(target::Confirm{choice.command})
                                                            : Target(target::Run{choice.command});
    f.record({button.intersect(clip), std::move(target), Role::Button, ids::conflict_row(choice.verb, entry.path),
              std::move(label)});
    // The next button ends kFolderGap to the left of this one, and after the loop `right` is the
    // left edge of the leftmost button.
    right = button.x0 - m::kFolderGap;
  }

  const double text_right = right - m::kRowButtonGap;
  const std::string_view kind = repo::conflict_kind_text(entry.conflict);
  const double kind_left = draw_letter_and_name(entry, row, text_right, mt, f) + m::kFolderGap;
  // The conflict kind follows the name in the danger colour, but only when at least 24 units of
  // room remain.
  if (text_right - kind_left >= m::kFolderMinWidth) {
    const double kind_h = r.measure("Ag", m::kFolderSize).height;
    r.draw_text(canvas, r.elide_to_width(kind, m::kFolderSize, text_right - kind_left),
                {kind_left, centred_top(row.y0, mt.row, kind_h)}, m::kFolderSize, c.danger.color());
  }
  // The open target stops at the leftmost settle button, so the three buttons and the open target
  // never overlap.
  Hit open{Rect{row.x0, row.y0, right, row.y1}.intersect(clip),
           target::Run{model::command::OpenChange{std::string(repo::change_area_name(me.area)), entry.path}},
           Role::ListItem, ids::change_open(texts::kAreaWords[static_cast<std::size_t>(me.area)], entry.path),
           "Open " + text::lossy_utf8(entry.path) + " conflict, " + std::string(kind)};
  open.selected = selected;
  f.record(std::move(open));
}

// ---- The state band ---------------------------------------------------------------------------

double band_height(const ChangesInput& in, const ChangesMetrics& mt) {
  // The band takes room only while an operation is in progress: a header line for the text, then
  // one button row and a gap.
  if (!in.state.in_progress()) return 0;
  return mt.section_header + mt.button + m::kGap;
}

void draw_state_band(const ChangesInput& in, const Rect& band, const ChangesMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(band, c.warning.with_alpha(m::kLiftWash));
  // The separator is drawn half a unit above the bottom edge so that a one-unit line sits inside
  // the band.
  canvas.line({band.x0, band.y1 - 0.5}, {band.x1, band.y1 - 0.5}, 1, norv_ui::surface::edge_on(c, c.surface));
  const std::size_t conflicts = in.lists[static_cast<std::size_t>(repo::ChangeArea::Conflicted)].size();
  const std::string text = state_band_text(in.state, in.branch, conflicts);
  const double left = band.x0 + m::kLeftInset;
  const double text_h = r.measure_weighted("Ag", m::kSectionTitleSize, m::kSectionTitleWeight).height;
  const std::string shown =
      r.elide_to_width_weighted(text, m::kSectionTitleSize, m::kSectionTitleWeight, band.width() - 2 * m::kLeftInset);
  r.draw_text_weighted(canvas, shown, {left, centred_top(band.y0, mt.section_header, text_h)}, m::kSectionTitleSize,
                       m::kSectionTitleWeight, c.text.color());
  // Only the text line is a hit target; it is inert and carries the full unelided text for
  // accessibility.
  f.record({Rect{band.x0, band.y0, band.x1, band.y0 + mt.section_header}, target::Inert{}, Role::Status,
            std::string(ids::kMergeState), text});

  const double top = band.y0 + mt.section_header;
  // A rebase shows a muted hint in the button row instead of buttons and returns before any button
  // is recorded.
  if (in.state.operation == repo::OperationInProgress::Rebase) {
    const double hint_h = r.measure("Ag", m::kIdentitySize).height;
    r.draw_text(canvas, r.elide_to_width(texts::kRebaseHint, m::kIdentitySize, band.width() - 2 * m::kLeftInset),
                {left, centred_top(top, mt.button, hint_h)}, m::kIdentitySize, c.text_muted.color());
    return;
  }
  using norv_ui::widget::button::Button;
  using norv_ui::widget::button::ButtonStyle;
  double x = left;
  // Lays buttons out left to right from the text inset: each is its label width plus kMedium on
  // each side, and `x` moves past it by another kMedium.
  const auto button_at = [&](std::string_view label, ButtonStyle style) {
    const double w = r.measure_weighted(label, m::kHeaderButtonSize, 1).width + 2 * kMedium;
    const Rect button{x, top, x + w, top + mt.button};
    Button::paint(f.paint, label, button, m::kButtonRadius, m::kHeaderButtonSize, style);
    x = button.x1 + kMedium;
    return button;
  };
  const Rect abort = button_at(texts::kAbort, ButtonStyle::Destructive);
  // Abort is always offered outside a rebase, even while conflicts remain.
  f.record({abort, target::Run{model::command::AbortMerge{}}, Role::Button, std::string(ids::kAbortMerge),
            std::string(actions::label_of(model::command::AbortMerge{}))});
  // Once every conflict is settled the merge can be committed from here, with the message box.
  if (conflicts == 0) {
    const Rect commit = button_at(texts::kBandCommit, ButtonStyle::Stronger);
    f.record({commit, target::Submit{model::Focus::CommitMessage}, Role::Button, std::string(ids::kBandCommit),
              std::string(actions::label_of(model::command::Commit{}))});
  }
}

// ---- One section ------------------------------------------------------------------------------

// Draws the section starting at `top` and returns its height.
double draw_section(const ChangesInput& in, std::size_t area, double top, const Rect& panel, const Rect& clip,
                    const ChangesMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  // A span copy, so `entries` still refers to the snapshot's list.
  const auto entries = in.lists[area];
  const double row_h = mt.row;
  const double header_h = mt.section_header;
  const bool conflicts = area == static_cast<std::size_t>(repo::ChangeArea::Conflicted);
  const double height = section_height(mt, entries.size(), static_cast<repo::ChangeArea>(area));
  // A section that is entirely above or below the clip, or an empty conflicts section, draws
  // nothing but still returns its height so the sections after it keep their places.
  if (height == 0 || top + height <= clip.y0 || top >= clip.y1) return height;

  // Header: title, count pill, and the stage-all or unstage-all button.
  double right = panel.x1 - m::kHeaderButtonRight;
  // The stage-all or unstage-all link appears only on non-empty, non-conflict lists, and the title
  // and pill then get only the room to its left.
  if (!entries.empty() && !conflicts) {
    const std::string_view label = area == 0 ? texts::kUnstageAll : texts::kStageAll;
    const auto size = r.measure_weighted(label, m::kHeaderButtonSize, 1);
    const Rect button{right - size.width, top, right, top + header_h};
    r.draw_text_weighted(canvas, label, {button.x0, centred_top(top, header_h, size.height)}, m::kHeaderButtonSize, 1,
                         c.accent.color());
    const std::string_view area_word = texts::kAreaWords[area];
    model::Command all = area == 0 ? model::Command(model::command::UnstageAll{}) : model::Command(model::command::StageAll{});
    std::string all_label(actions::label_of(all));
    f.record({button.intersect(clip), target::Run{std::move(all)}, Role::Button,
              area == 0 ? ids::unstage_all(area_word) : ids::stage_all(area_word), std::move(all_label)});
    // Moves the right limit for the title and pill to kMedium before the link.
    right = button.x0 - kMedium;
  }
  const std::string count = std::to_string(entries.size());
  const auto count_size = r.measure(count, m::kCountSize);
  const double pill_h = count_size.height + m::kCountPillPadY;
  // The pill is at least as wide as it is tall, so a one-digit count gets a circle and longer
  // counts get a stadium.
  const double pill_w = std::max(count_size.width + m::kCountPillPadX, pill_h);
  const double title_left = panel.x0 + m::kLeftInset;
  // The title gets the room left after the pill and a kMedium gap, floored at zero; the pill then
  // follows the title at the width actually drawn.
  const double title_room = std::max(0.0, right - title_left - kMedium - pill_w);
  const std::string title =
      r.elide_to_width_weighted(texts::kSectionTitles[area], m::kSectionTitleSize, m::kSectionTitleWeight, title_room);
  const double title_h = r.measure_weighted("Ag", m::kSectionTitleSize, m::kSectionTitleWeight).height;
  const double title_w = r.draw_text_weighted(canvas, title, {title_left, centred_top(top, header_h, title_h)},
                                              m::kSectionTitleSize, m::kSectionTitleWeight, c.text.color());
  const double pill_left = title_left + title_w + kMedium;
  const Rect pill{pill_left, centred_top(top, header_h, pill_h), pill_left + pill_w, centred_top(top, header_h, pill_h) + pill_h};
  // A radius of half the pill's height rounds its ends fully.
  canvas.fill_round(pill, pill_h / 2, lifted_wash(c));
  canvas.stroke_round(pill, pill_h / 2, 1, norv_ui::surface::edge_on(c, c.surface));
  r.draw_text(canvas, count, {pill.center().x - count_size.width / 2, pill.center().y - count_size.height / 2},
              m::kCountSize, c.text.color());

  const double rows_top = top + header_h;
  // An empty list puts its muted text in the one row slot that section_height reserves for it.
  if (entries.empty()) {
    const double h = r.measure("Ag", m::kSectionTitleSize).height;
    r.draw_text(canvas, texts::kNothingHere, {panel.x0 + m::kEmptyLeft, centred_top(rows_top, row_h, h)},
                m::kSectionTitleSize, c.text_muted.color());
    return height;
  }
  // Only the rows inside the clip cost anything; the others just keep their place.
  const auto [first, last] = visible_rows(rows_top, row_h, entries.size(), clip.y0, clip.y1);
  // Row `i` stays at header + i rows even when earlier rows are skipped, so positions agree with
  // change_row_top.
  for (std::size_t i = first; i < last; ++i) {
    const double y = rows_top + row_h * static_cast<double>(i);
    const Rect row{panel.x0, y, panel.x1, y + row_h};
    if (conflicts) {
      draw_conflict_row(in, i, row, clip, mt, f);
    } else {
      draw_row(in, area, i, row, clip, mt, f);
    }
  }
  return height;
}

// ---- The commit area --------------------------------------------------------------------------

void draw_commit_area(const ChangesInput& in, const Rect& area, const ChangesMetrics& mt, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(area, c.background.color());
  // The top edge line sits half a unit inside the area.
  canvas.line({area.x0, area.y0 + 0.5}, {area.x1, area.y0 + 0.5}, 1, norv_ui::surface::edge_on(c, c.background));

  const double left = area.x0 + m::kLeftInset;
  const double identity_top = area.y0 + kMedium;
  norv_ui::widget::avatar::Avatar::draw_at(f.paint, {left + m::kAvatarSize / 2, identity_top + mt.identity / 2}, m::kAvatarSize,
                                           in.user_name, c.categorical(avatar_colour_index(in.user_email)));
  // Without a user name the identity line shows the prompt to set one; otherwise it shows "name
  // <email>".
  const std::string who = in.user_name.empty() ? std::string(texts::kSetIdentity)
                                               : fmt::format("{} <{}>", in.user_name, in.user_email);
  const double text_left = left + m::kAvatarSize + kMedium;
  const double identity_h = r.measure("Ag", m::kIdentitySize).height;

  r.draw_text(canvas, r.elide_to_width(who, m::kIdentitySize, std::max(0.0, area.x1 - kMedium - text_left)),
              {text_left, centred_top(identity_top, mt.identity, identity_h)}, m::kIdentitySize, c.text_muted.color());

  const double box_top = identity_top + mt.identity + m::kGap;
  const Rect box{area.x0 + kMedium, box_top, area.x1 - kMedium, box_top + mt.message_box};
  // The message box records only a focus target, with empty id and label; the window places the
  // real text input there.
  f.record({box, target::FocusInput{model::Focus::CommitMessage}, Role::TextInput, "", ""});

  // Amending needs no staged change: a new message alone replaces the last commit's. Amending
  // a commit the upstream has asks again on the same button.
  const std::size_t staged = in.lists[0].size();
  // The armed published-amend label takes precedence over the amend label, which takes precedence
  // over the label from the staged count.
  const std::string label = in.amend_armed ? std::string(texts::kAmendPublished)
                            : in.amending  ? std::string(texts::kAmend)
                                           : commit_button_label(staged);
  // The button grows with its label but is never narrower than 138, and it is right-aligned with
  // kMedium margins at the bottom of the area.
  const double width = std::max(r.measure_weighted(label, m::kButtonTextSize, m::kButtonWeight).width + 2 * kMedium,
                                m::kButtonMinWidth);
  const double button_top = area.y1 - kMedium - mt.button;
  const Rect button{area.x1 - kMedium - width, button_top, area.x1 - kMedium, button_top + mt.button};
  // Amending needs only a non-blank message; a plain commit asks commit_enabled with the staged
  // count and the message.
  const bool enabled = in.amending ? !text::is_blank(in.message) : commit_enabled(staged, in.message);
  using norv_ui::widget::button::ButtonStyle;
  norv_ui::widget::button::Button::paint(f.paint, label, button, m::kButtonRadius, m::kButtonTextSize,
                                         in.amend_armed ? ButtonStyle::DestructiveArmed : ButtonStyle::Stronger,
                                         enabled ? norv_ui::widget::button::Enabled::Yes : norv_ui::widget::button::Enabled::No);
  const model::Command published = model::command::Amend{std::string(in.message), true};
  // When armed, the button confirms an amend of the published commit with the current message;
  // otherwise it submits the message box as a normal commit or amend would.
  Hit commit{button,
             in.amend_armed ? Target{target::Confirm{published}} : Target{target::Submit{model::Focus::CommitMessage}},
             Role::Button, std::string(ids::kCommit),
             in.amending ? label : std::string(actions::label_of(model::command::Commit{}))};
  // The disabled state goes on the hit as well as in the paint, so presses and accessibility see
  // the same state.
  commit.enabled = enabled;
  f.record(std::move(commit));

  // "Amend last commit" beside the button, the branch in what room is left.
  const double on_h = r.measure("Ag", m::kIdentitySize).height;
  const std::string_view toggle_text = in.amending ? texts::kAmendToggleShownOn : texts::kAmendToggleShown;
  const double toggle_w = r.measure(toggle_text, m::kIdentitySize).width;
  // The toggle ends kMedium before the button and starts no further left than the inset; when
  // space is short its text is elided instead of overrunning.
  const Rect toggle{std::max(left, button.x0 - kMedium - toggle_w), button.y0, button.x0 - kMedium, button.y1};
  r.draw_text(canvas, r.elide_to_width(std::string(toggle_text), m::kIdentitySize, toggle.width()),
              {toggle.x0, centred_top(button.y0, mt.button, on_h)}, m::kIdentitySize,
              in.amending ? c.accent.color() : c.text_muted.color());
  Hit amend{toggle, target::ToggleAmend{}, Role::ToggleButton, std::string(ids::kAmendToggle),
            std::string(texts::kAmendToggle)};
  // The toggle's selected state mirrors `amending`, so it reports on or off as a toggle button.
  amend.selected = in.amending;
  f.record(std::move(amend));

  // The branch line gets only the space left of the toggle, floored at zero.
  const std::string on = r.elide_to_width(std::string(texts::kOnBranch) + std::string(in.branch), m::kIdentitySize,
                                          std::max(0.0, toggle.x0 - kMedium - left));
  r.draw_text(canvas, on, {left, centred_top(button.y0, mt.button, on_h)}, m::kIdentitySize, c.text_muted.color());
}

}  // namespace

// ---- The panel --------------------------------------------------------------------------------

void draw_changes_panel(const ChangesInput& in, const Rect& rect, UiFrame& f) {
  const auto& c = f.paint.colors;
  auto& canvas = f.paint.canvas;
  // Metrics are measured again on each draw, so they follow the current text renderer.
  const ChangesMetrics mt = measure_changes(f.paint.text);
  canvas.fill_rect(rect, c.surface.color());
  canvas.push_clip(rect);

  // The commit area sits at the bottom; a panel shorter than it is given over entirely to it, for
  // example a panel 0..400 with an area of 150 puts its top at 250.
  const double area_top = std::max(rect.y0, rect.y1 - mt.commit_area);
  // The band is capped at the commit area's top, so the two never overlap, and the list gets what
  // remains between them.
  const double band_bottom = std::min(area_top, rect.y0 + band_height(in, mt));
  const Rect list{rect.x0, band_bottom, rect.x1, area_top};
  canvas.push_clip(list);
  // Scrolling shifts the start of the first section up; each section's returned height moves `top`
  // to the next, in kListOrder.
  double top = list.y0 - in.scroll;
  for (const repo::ChangeArea area : kListOrder) {
    // The list rect is passed as the clip, so hits and drawn rows are limited to the visible list.
    top += draw_section(in, static_cast<std::size_t>(area), top, rect, list, mt, f);
  }
  // The list clip is dropped before the band and commit area are drawn, so they paint at their
  // full size under the panel's own clip.
  canvas.pop_clip();
  // The band is drawn only when band_height gave it room and the commit area left some.
  if (band_bottom > rect.y0) draw_state_band(in, {rect.x0, rect.y0, rect.x1, band_bottom}, mt, f);

  draw_commit_area(in, {rect.x0, area_top, rect.x1, rect.y1}, mt, f);
  // The right edge line is drawn last, over both the list and the commit area.
  canvas.line({rect.x1 - 0.5, rect.y0}, {rect.x1 - 0.5, rect.y1}, 1, norv_ui::surface::edge_on(c, c.surface));
  canvas.pop_clip();
}

}  // namespace ordane::ui

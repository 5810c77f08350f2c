// Sections: input and texts, the top bar, the cards and their rows, the panel.
#include "ui/references_panel.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/references_metrics.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics::references;
using norv_ui::a11y::Role;
using norv_ui::surface::edge_on;
using norv_ui::text_render::TextStyle;
using norv_ui::tokens::colors::Colors;
using norv_ui::widget::button::Button;
using norv_ui::widget::button::ButtonStyle;
using norv_ui::widget::button::Enabled;
using remote::RemoteKind;

// ---- Input and texts ------------------------------------------------------------------------------

ReferencesInput references_input_from(const model::AppModel& model) {
  // The spans do not own their entries: they view the snapshot's lists, so an input built here is
  // only good while that snapshot stays as it is.
  const auto& s = model.snapshot();
  ReferencesInput in;
  in.branches = s.branches;
  in.tags = s.tags;
  in.stashes = s.stashes;
  in.remotes = s.remotes;
  in.head_label = s.head_label;
  in.running = model.running_remote();
  in.repository_known = model.repository_path().has_value();
  in.armed = model.pending_discard;
  return in;
}

// The first branch marked current gives the line; with none, the detached text stands alone.
std::string upstream_line(std::span<const repo::BranchEntry> branches) {
  const auto current = std::ranges::find_if(branches, [](const repo::BranchEntry& b) { return b.is_current; });
  if (current == branches.end()) return std::string(texts::kDetached);
  // Unlike branch_arrows, both arrows show even at zero, and two spaces separate them from the
  // upstream name: upstream "origin/main", ahead 2, behind 0 gives "origin/main  ↑2 ↓0".
  return fmt::format("{}  \u2191{} \u2193{}", current->upstream ? *current->upstream : std::string(texts::kNoUpstream),
                     current->ahead, current->behind);
}

std::string branch_arrows(const repo::BranchEntry& branch) {
  // An empty string tells draw_branches to skip the arrows column and the gap before it.
  if (branch.ahead == 0 && branch.behind == 0) return {};
  return fmt::format("\u2191{} \u2193{}", branch.ahead, branch.behind);
}

namespace {

// Returns the top that centres a box of height h in the band: top 10, height 60, h 30 gives 25.
double centred(double top, double height, double h) { return top + (height - h) / 2; }

// ---- The top bar --------------------------------------------------------------------------------------

struct RemoteButton {
  std::string_view label;
  RemoteKind kind;
  std::string_view id;
  // The accessible label, when it is not the label of the command's action.
  std::string_view a11y;
};
// The top bar lays these out from the right edge leftwards, so Push is rightmost, then Pull, then
// Fetch. Only Fetch gives an accessible label of its own; the other two fall back to their
// command's label.
constexpr RemoteButton kRemoteButtons[] = {
    {texts::kPush, RemoteKind::Push, ids::kPush, {}},
    {texts::kPull, RemoteKind::Pull, ids::kPull, {}},
    {texts::kFetch, RemoteKind::Fetch, ids::kFetch, texts::kFetchLabel},
};

// The window's remote buttons act on the branch's own remote: no name given.
model::Command remote_command(RemoteKind kind) {
  // Push and Pull return their own commands. Fetch breaks out to the line after the switch, as
  // does any value the switch does not match, so both give Fetch.
  switch (kind) {
    case RemoteKind::Push: return model::command::Push{};
    case RemoteKind::Pull: return model::command::Pull{};
    case RemoteKind::Fetch: break;
  }
  return model::command::Fetch{};
}

void draw_top_bar(const ReferencesInput& in, const Rect& bar, const Rect& content, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(bar, c.surface.color());
  // The half-pixel offset centres the 1-pixel line on the bar's last pixel row.
  canvas.line({bar.x0, bar.y1 - 0.5}, {bar.x1, bar.y1 - 0.5}, 1, edge_on(c, c.surface));

  // Cursor for the right edge of the next button; it moves left after each button.
  double right = bar.x1 - m::kButtonsRight;
  for (const RemoteButton& b : kRemoteButtons) {
    // The label's width plus padding, but never under the minimum: a 30-wide label gives max(62,
    // 72) = 72.
    const double w = std::max(r.measure_weighted(b.label, m::kButtonTextSize, m::kButtonWeight).width + m::kButtonPad,
                              m::kButtonMinWidth);
    const double top = centred(bar.y0, bar.height(), m::kButtonHeight);
    const Rect button{right - w, top, right, top + m::kButtonHeight};
    // Busy takes precedence, so a running push shows Busy, not Stronger. An empty `running` equals
    // no kind, so no button is Busy then.
    const ButtonStyle style = in.running == b.kind            ? ButtonStyle::Busy
                              : b.kind == RemoteKind::Push    ? ButtonStyle::Stronger
                                                              : ButtonStyle::Normal;
    Button::paint(f.paint, b.label, button, m::kButtonRadius, m::kButtonTextSize, style);
    model::Command command = remote_command(b.kind);
    // Without an a11y override, the label comes from the command's action, so the visible and
    // spoken names can differ.
    std::string label(b.a11y.empty() ? actions::label_of(command) : b.a11y);
    f.record({button, target::Run{std::move(command)}, Role::Button, std::string(b.id), std::move(label)});
    // The next button ends a gap to the left of this one.
    right = button.x0 - m::kButtonGap;
  }
  // A branch that has diverged from its upstream cannot be pulled fast-forward: merging the
  // fetched upstream is offered beside the remote buttons.
  const auto diverged = std::ranges::find_if(in.branches, [](const repo::BranchEntry& b) {
    return b.is_current && b.upstream && b.ahead > 0 && b.behind > 0;
  });
  if (diverged != in.branches.end()) {
    const double w = std::max(
        r.measure_weighted(texts::kPullMerge, m::kButtonTextSize, m::kButtonWeight).width + m::kButtonPad,
        m::kButtonMinWidth);
    const double top = centred(bar.y0, bar.height(), m::kButtonHeight);
    const Rect button{right - w, top, right, top + m::kButtonHeight};
    Button::paint(f.paint, texts::kPullMerge, button, m::kButtonRadius, m::kButtonTextSize, ButtonStyle::Normal);
    // Merges the upstream by its name into the current branch, e.g. spoken as "Merge origin/x into
    // x".
    f.record({button, target::Run{model::command::MergeBranch{*diverged->upstream}}, Role::Button,
              std::string(ids::kPullMerge), "Merge " + *diverged->upstream + " into " + diverged->name});
    right = button.x0 - m::kButtonGap;
  }

  // The branch label ends before the window's branch-name input, or before the buttons.
  const BranchBand band = branch_band(content, in.repository_known);
  // With no input box, the label may reach the leftmost button's left edge (right plus the gap
  // added back), minus the bar gap. Otherwise it stops before whichever comes first, the input or
  // the buttons: input at 400 and right at 492 give 388.
  const double end = (band.input.is_empty() ? right + m::kButtonGap : std::min(band.input.x0, right)) - m::kBarGap;
  const double left = bar.x0 + m::kBarLeft;
  // Clamped at zero so a narrow bar elides the label to nothing rather than passing a negative
  // width.
  const double room = std::max(0.0, end - left);
  const auto current = std::ranges::find_if(in.branches, [](const repo::BranchEntry& b) { return b.is_current; });
  // With no current branch, HEAD's own label is shown instead.
  const std::string_view label = current != in.branches.end() ? std::string_view(current->name) : in.head_label;
  r.draw_text(canvas, r.elide_to_width(label, m::kBranchSize, room), {left, bar.y0 + m::kBranchTop}, m::kBranchSize,
              c.text.color());
  // Both lines get the same room, so the status line is elided at the same right edge as the
  // branch name.
  r.draw_text(canvas, r.elide_to_width(upstream_line(in.branches), m::kStatusSize, room), {left, bar.y0 + m::kStatusTop},
              m::kStatusSize, c.text_muted.color());
}

// ---- Cards --------------------------------------------------------------------------------------------

Color lifted_wash(const Colors& c) { return Colors::lift(c.success, m::kLiftAmount).with_alpha(m::kLiftWash); }

// Draws the card's surface and header and returns the rectangle its rows go in.
Rect draw_card(std::string_view title, std::size_t count, const Rect& card, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  norv_ui::surface::card(canvas, c, card, m::kCardRadius, c.background);
  // Measuring "Ag" gives a height that does not depend on the title's letters, so every card's
  // title sits at the same height.
  const double title_h = r.measure_weighted("Ag", m::kCardTitleSize, m::kCardTitleWeight).height;
  // The drawn width is kept to place the count pill right after the title.
  const double title_w =
      r.draw_text_weighted(canvas, title, {card.x0 + m::kCardTitleLeft, centred(card.y0, m::kCardHeader, title_h)},
                           m::kCardTitleSize, m::kCardTitleWeight, c.text.color());
  const std::string n = std::to_string(count);
  const auto n_size = r.measure(n, m::kCountSize);
  // The pill is kept at least as wide as it is tall, so its rounded ends (radius pill_h / 2) never
  // overlap.
  const double pill_h = n_size.height + 2;
  const double pill_w = std::max(n_size.width + m::kCountPad, pill_h);
  const double pill_left = card.x0 + m::kCardTitleLeft + title_w + m::kCountGap;
  const Rect pill{pill_left, centred(card.y0, m::kCardHeader, pill_h), pill_left + pill_w,
                  centred(card.y0, m::kCardHeader, pill_h) + pill_h};
  canvas.fill_round(pill, pill_h / 2, lifted_wash(c));
  canvas.stroke_round(pill, pill_h / 2, 1, edge_on(c, c.surface));
  // The count is centred in the pill by its own measured size.
  r.draw_text(canvas, n, {pill.center().x - n_size.width / 2, pill.center().y - n_size.height / 2}, m::kCountSize,
              c.text.color());
  canvas.line({card.x0 + m::kDividerInset, card.y0 + m::kCardHeader - 0.5},
              {card.x1 - m::kDividerInset, card.y0 + m::kCardHeader - 0.5}, 1,
              Colors::lift(c.divider, m::kDividerLift).with_alpha(m::kDividerAlpha));
  // Rows start below the header and divider, inset on both sides. The bottom is not inset, so rows
  // may run to the card's edge.
  return {card.x0 + m::kContentInset, card.y0 + m::kContentTop, card.x1 - m::kContentInset, card.y1};
}

// Rows of `pitch` from the content's top while a whole row fits above the card's bottom.
template <class Row>
void for_each_row(std::size_t count, double pitch, const Rect& content, Row&& row) {
  // Content from 100 to 200 with a pitch of 26 gives rows at 100, 126 and 152. The row at 178
  // would end at 204, so the loop stops and no later row is drawn.
  for (std::size_t i = 0; i < count; ++i) {
    const double y = content.y0 + pitch * static_cast<double>(i);
    if (y + pitch > content.y1) break;
    row(i, y);
  }
}

void draw_branches(const ReferencesInput& in, const Rect& card, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const Rect content = draw_card(texts::kCardTitles[0], in.branches.size(), card, f);
  const TextStyle upstream_style = TextStyle::code(m::kUpstreamSize);
  // Measured once for all rows; it also sets the right-hand column edge for rows that show no
  // cross.
  const double glyph_w = r.measure(texts::kDeleteGlyph, m::kDeleteSize).width;
  const double name_h = r.measure("Ag", m::kNameSize).height;
  for_each_row(in.branches.size(), m::kBranchPitch, content, [&](std::size_t i, double y) {
    const repo::BranchEntry& b = in.branches[i];
    // The current branch is checked first, so it stays accent-coloured even if it is also marked
    // remote.
    const Color dot = b.is_current ? c.accent.color() : b.is_remote ? c.success.color() : c.text_muted.color();
    canvas.fill_round({card.x0 + m::kDotLeft, y + m::kDotTop, card.x0 + m::kDotLeft + m::kDotSize,
                       y + m::kDotTop + m::kDotSize},
                      m::kDotSize / 2, dot);
    // The dot's centre is the vertical centre for every other control in the row.
    const double dot_centre = y + m::kDotTop + m::kDotSize / 2;

    // A branch of ours other than the current one can be deleted: a cross, or, once a deletion
    // was refused for the branch not being merged, a button that deletes it anyway.
    double delete_left = content.x1 - glyph_w;
    if (!b.is_current && !b.is_remote) {
      const model::Command force = model::command::ForceDeleteBranch{b.name};
      // True only when the armed optional holds exactly this branch's force-delete command; any
      // other armed command leaves the plain cross.
      if (in.armed == force) {
        const double w = r.measure_weighted(texts::kDeleteAnyway, m::kDeleteSize, 1).width + m::kDeleteArmedPad;
        const Rect button{content.x1 - w, dot_centre - m::kDeleteArmedHeight / 2, content.x1,
                          dot_centre + m::kDeleteArmedHeight / 2};
        Button::paint(f.paint, texts::kDeleteAnyway, button, m::kDeleteArmedRadius, m::kDeleteSize,
                      ButtonStyle::DestructiveArmed);
        // The armed button uses a Confirm target, unlike the Run of the plain cross, and both
        // share one id.
        f.record({button, target::Confirm{force}, Role::Button, ids::branch_delete(b.name),
                  std::string(actions::label_of(force)) + " " + b.name});
        delete_left = button.x0;
      } else {
        const auto glyph = r.measure(texts::kDeleteGlyph, m::kDeleteSize);
        r.draw_text(canvas, texts::kDeleteGlyph, {delete_left, dot_centre - glyph.height / 2}, m::kDeleteSize,
                    c.danger.color());
        // The press area pads the glyph by kDeletePad on every side, so it is larger than the
        // drawn cross.
        const Rect press{delete_left - m::kDeletePad, dot_centre - glyph.height / 2 - m::kDeletePad,
                         delete_left + glyph_w + m::kDeletePad, dot_centre + glyph.height / 2 + m::kDeletePad};
        f.record({press, target::Run{model::command::DeleteBranch{b.name}}, Role::Button, ids::branch_delete(b.name),
                  "Delete " + b.name});
      }
    }

    double right = delete_left - m::kColumnGap;
    // Left end of the merge control's press area. For the current branch it stays at `right`, and
    // no checkout hit is recorded for it anyway.
    double merge_left = right;
    // Any other branch can be merged into the current one.
    if (!b.is_current) {
      const auto size = r.measure_weighted(texts::kMergeIntoCurrent, m::kApplySize, m::kApplyWeight);
      const double left = right - size.width;
      r.draw_text_weighted(canvas, texts::kMergeIntoCurrent, {left, dot_centre - size.height / 2}, m::kApplySize,
                           m::kApplyWeight, c.accent.color());
      // The press area spans the row's height (2 above to 20 below its top) and pads the text
      // sideways by kDeletePad.
      f.record({{left - m::kDeletePad, y - m::kTargetAbove, right + m::kDeletePad, y + m::kTargetBelow},
                target::Run{model::command::MergeBranch{b.name}}, Role::Button, ids::branch_merge(b.name),
                std::string(actions::label_of(model::command::MergeBranch{})) + ": " + b.name});
      right = left - m::kColumnGap;
      // Kept so the checkout area ends where the merge area begins and the two never overlap.
      merge_left = left - m::kDeletePad;
    }
    if (b.upstream) {
      const auto size = r.measure_styled(*b.upstream, upstream_style);
      // The upstream gets at most half the room between the name's left and `right`: right 300 and
      // name left 130 give 85.
      const double w = std::min(size.width, (right - (card.x0 + m::kNameLeft)) / 2);
      const std::string shown = r.elide_to_width_style(*b.upstream, upstream_style, w);
      // The elided text is measured again so it can be right-aligned against `right`.
      const double shown_w = r.measure_styled(shown, upstream_style).width;
      r.draw_text_styled(canvas, shown, {right - shown_w, dot_centre - size.height / 2}, upstream_style,
                         c.text_muted.color());
      right -= shown_w;
    }
    if (const std::string arrows = branch_arrows(b); !arrows.empty()) {
      const auto size = r.measure(arrows, m::kArrowsSize);
      // The gap goes before the arrows only when they are drawn.
      right -= m::kArrowsGap;
      r.draw_text(canvas, arrows, {right - size.width, dot_centre - size.height / 2}, m::kArrowsSize,
                  c.text_muted.color());
      right -= size.width;
    }
    const double name_left = card.x0 + m::kNameLeft;
    // The name gets whatever width is left after a final gap, clamped at zero.
    r.draw_text(canvas, r.elide_to_width(b.name, m::kNameSize, std::max(0.0, right - m::kColumnGap - name_left)),
                {name_left, dot_centre - name_h / 2}, m::kNameSize, b.is_current ? c.accent.color() : c.text.color());

    if (!b.is_current) {
      // The checkout area runs from the content's left to where the merge area starts.
      const double row_right = merge_left;
      f.record({{content.x0, y - m::kTargetAbove, row_right, y + m::kTargetBelow},
                target::Run{model::command::CheckoutBranch{b.name}}, Role::Button, ids::branch_checkout(b.name),
                "Check out " + b.name});
    }
  });
}

void draw_tags(const ReferencesInput& in, const Rect& card, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const Rect content = draw_card(texts::kCardTitles[1], in.tags.size(), card, f);
  const double line_h = r.measure("Ag", m::kTagSize).height;
  const double pitch = std::max(line_h + m::kTagPad, m::kTagMinPitch);
  const TextStyle id_style = TextStyle::code(m::kTagDetailSize);
  for_each_row(in.tags.size(), pitch, content, [&](std::size_t i, double y) {
    const repo::TagEntry& t = in.tags[i];
    const double pill_h = line_h + 4;
    // The name is limited so the pill, with its padding, is never wider than half the content.
    const std::string name =
        r.elide_to_width(t.name, m::kTagSize, std::max(0.0, content.width() / 2 - m::kTagPillPad));
    const double pill_w = r.measure(name, m::kTagSize).width + m::kTagPillPad;
    // The pill is centred within the pitch less the pad: pitch 28, pad 10, pill 19 gives top = y −
    // 0.5.
    const double top = y + (pitch - m::kTagPad - pill_h) / 2;
    const Rect pill{content.x0, top, content.x0 + pill_w, top + pill_h};
    canvas.fill_round(pill, pill_h / 2, c.warning.with_alpha(m::kTagAlpha));
    // Half the pad on the left leaves the other half on the right, since the pill's width adds the
    // whole pad.
    r.draw_text(canvas, name, {pill.x0 + m::kTagPillPad / 2, pill.center().y - line_h / 2}, m::kTagSize,
                c.background.color());
    double x = pill.x1 + m::kColumnGap;
    const auto id_size = r.measure_styled(t.target, id_style);
    // The drawn width moves x past the target, so the message starts after it.
    x += r.draw_text_styled(canvas, t.target, {x, pill.center().y - id_size.height / 2}, id_style, c.text_muted.color());
    // Without a message, a row ends at its target.
    if (t.message) {
      x += m::kColumnGap;
      const double h = r.measure("Ag", m::kTagDetailSize).height;
      r.draw_text(canvas, r.elide_to_width(*t.message, m::kTagDetailSize, std::max(0.0, content.x1 - x)),
                  {x, pill.center().y - h / 2}, m::kTagDetailSize, c.text_muted.color());
    }
  });
}

void draw_stashes(const ReferencesInput& in, const Rect& card, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const Rect content = draw_card(texts::kCardTitles[2], in.stashes.size(), card, f);
  // Only this card shows a text when empty; the other cards then show just their header.
  if (in.stashes.empty()) {
    r.draw_text(canvas, texts::kNoStashes, {card.x0 + m::kEmptyLeft, content.y0}, m::kEmptySize, c.text_muted.color());
    return;
  }
  const TextStyle id_style = TextStyle::code(m::kStashIdSize);
  const auto apply_size = r.measure_weighted(texts::kApply, m::kApplySize, m::kApplyWeight);
  // Drop's column is sized by its armed label, so Pop and Apply stay put whichever Drop label is
  // shown.
  const double drop_w = r.measure_weighted(texts::kDropArmed, m::kApplySize, m::kApplyWeight).width;
  const double pop_w = r.measure_weighted(texts::kPop, m::kApplySize, m::kApplyWeight).width;
  // The columns run from the card's right edge leftwards (Drop, Pop, Apply), with twice the pad
  // between each pair. They are computed once, so they are the same for every row.
  const double drop_left = card.x1 - m::kApplyRight - drop_w;
  const double pop_left = drop_left - m::kApplyLeftPad * 2 - pop_w;
  const double apply_left = pop_left - m::kApplyLeftPad * 2 - apply_size.width;
  const double message_h = r.measure("Ag", m::kStashMessageSize).height;
  for_each_row(in.stashes.size(), m::kStashPitch, content, [&](std::size_t i, double y) {
    const repo::StashEntry& s = in.stashes[i];
    // The message is drawn from the row's top, so its middle (y + message_h / 2) is the centre
    // line for the id and the actions.
    const double mid = y + message_h / 2;
    // The doubled braces are literal braces: index 2 gives "stash@{2}".
    const std::string id = fmt::format("stash@{{{}}}", s.index);
    const auto id_size = r.measure_styled(id, id_style);
    const double id_w = r.draw_text_styled(canvas, id, {content.x0, mid - id_size.height / 2}, id_style, c.accent.color());
    const double message_left = content.x0 + id_w + m::kColumnGap;
    // The message ends a column gap before Apply's press area begins.
    r.draw_text(canvas,
                r.elide_to_width(s.message, m::kStashMessageSize,
                                 std::max(0.0, apply_left - m::kApplyLeftPad - m::kColumnGap - message_left)),
                {message_left, y}, m::kStashMessageSize, c.text.color());
    r.draw_text_weighted(canvas, texts::kApply, {apply_left, mid - apply_size.height / 2}, m::kApplySize,
                         m::kApplyWeight, c.accent.color());
    // Each press area runs up to the start of the next one, so Apply, Pop and Drop never overlap.
    // Each command carries both the stash's index and its id.
    f.record({{apply_left - m::kApplyLeftPad, y - m::kApplyAbove, pop_left - m::kApplyLeftPad, y + m::kApplyBelow},
              target::Run{model::command::ApplyStash{s.index, s.id}}, Role::Button, ids::stash_apply(s.index),
              fmt::format("Apply stash {}", s.index)});
    // Pop applies and drops; Drop, which loses the stash, asks again as a discard does.
    r.draw_text_weighted(canvas, texts::kPop, {pop_left, mid - apply_size.height / 2}, m::kApplySize, m::kApplyWeight,
                         c.accent.color());
    f.record({{pop_left - m::kApplyLeftPad, y - m::kApplyAbove, drop_left - m::kApplyLeftPad, y + m::kApplyBelow},
              target::Run{model::command::PopStash{s.index, s.id}}, Role::Button, ids::stash_pop(s.index),
              fmt::format("Pop stash {}", s.index)});
    const model::Command drop = model::command::DropStash{s.index, s.id};
    // Armed only when the pending command is this very drop. Its Confirm target then gets the
    // second press.
    const bool armed = in.armed == drop;
    r.draw_text_weighted(canvas, armed ? texts::kDropArmed : texts::kDrop, {drop_left, mid - apply_size.height / 2},
                         m::kApplySize, m::kApplyWeight, c.danger.color());
    // Drop's area extends to the card's right edge, past the text.
    f.record({{drop_left - m::kApplyLeftPad, y - m::kApplyAbove, card.x1, y + m::kApplyBelow}, target::Confirm{drop},
              Role::Button, ids::stash_drop(s.index), fmt::format("Drop stash {}", s.index)});
  });
}

void draw_remotes(const ReferencesInput& in, const Rect& card, UiFrame& f) {
  const auto& c = f.paint.colors;
  const auto& r = f.paint.text;
  auto& canvas = f.paint.canvas;
  const Rect content = draw_card(texts::kCardTitles[3], in.remotes.size(), card, f);
  for_each_row(in.remotes.size(), m::kRemotePitch, content, [&](std::size_t i, double y) {
    const repo::RemoteEntry& remote = in.remotes[i];
    // The name may use the whole content width; the URL below uses the card's width less
    // kUrlRoomLess.
    r.draw_text(canvas, r.elide_to_width(remote.name, m::kRemoteNameSize, content.width()), {content.x0, y},
                m::kRemoteNameSize, c.text.color());
    r.draw_text(canvas, r.elide_to_width(remote.url, m::kUrlSize, std::max(0.0, card.width() - m::kUrlRoomLess)),
                {content.x0, y + m::kUrlOffset}, m::kUrlSize, c.text_muted.color());
  });
}

}  // namespace

// ---- The panel ------------------------------------------------------------------------------------------

void draw_references_panel(const ReferencesInput& in, const Rect& rect, UiFrame& f) {
  auto& canvas = f.paint.canvas;
  canvas.fill_rect(rect, f.paint.colors.background.color());
  canvas.push_clip(rect);
  // The bar is cut short when the panel is shorter than the bar's height.
  const Rect bar{rect.x0, rect.y0, rect.x1, std::min(rect.y1, rect.y0 + metrics::kReferenceTopBar)};
  // The whole panel goes in as `content` so the top bar finds the same branch band as
  // draw_branch_band.
  draw_top_bar(in, bar, rect, f);

  const double g = m::kGrid;
  // Two columns with three gaps across: width 800 gives (800 − 48) / 2 = 376, and columns at x0 +
  // 16 and x0 + 408.
  const double w = std::max(0.0, (rect.width() - 3 * g) / 2);
  const double h = std::max(0.0, (rect.y1 - bar.y1 - 3 * g) / 2);
  const double x[2] = {rect.x0 + g, rect.x0 + 2 * g + w};
  const double y[2] = {bar.y1 + g, bar.y1 + 2 * g + h};
  using Draw = void (*)(const ReferencesInput&, const Rect&, UiFrame&);
  const Draw cards[4] = {draw_branches, draw_tags, draw_stashes, draw_remotes};
  for (std::size_t i = 0; i < 4; ++i) {
    // i % 2 picks the column and i / 2 the row: branches top-left, tags top-right, stashes
    // bottom-left, remotes bottom-right.
    const Rect card{x[i % 2], y[i / 2], x[i % 2] + w, y[i / 2] + h};
    // A card whose rectangle is empty is skipped without pushing a clip.
    if (card.is_empty()) continue;
    // Each card's own clip keeps long rows from spilling into its neighbours. Every push here is
    // matched by the pop after the draw.
    canvas.push_clip(card);
    cards[i](in, card, f);
    canvas.pop_clip();
  }
  canvas.pop_clip();
}

// ---- The branch band --------------------------------------------------------------------------

BranchBandInput branch_band_input_from(const model::AppModel& model, std::string_view name) {
  return {model.repository_path().has_value(), name};
}

void draw_branch_band(const BranchBandInput& in, const Rect& content, UiFrame& f) {
  // The same branch_band call as the top bar, so the label there ends where this input begins.
  const BranchBand band = branch_band(content, in.repository_known);
  // With no input box, nothing is drawn or recorded, the button included.
  if (band.input.is_empty()) return;
  // The hit carries an empty id and label, and focuses the branch-name input.
  f.record({band.input, target::FocusInput{model::Focus::BranchName}, Role::TextInput, "", ""});
  // The button is enabled once the name is not blank.
  const bool enabled = !text::is_blank(in.name);
  Button::paint(f.paint, texts::kBranchButton, band.button, m::kBandButtonRadius, m::kBandButtonTextSize,
                ButtonStyle::Normal, enabled ? Enabled::Yes : Enabled::No);
  Hit create{band.button, target::Submit{model::Focus::BranchName}, Role::Button, std::string(ids::kCreateBranch),
             std::string(actions::label_of(model::command::CreateBranch{}))};
  // The disabled state is set on the hit as well as on the painted button, so the record matches
  // what is shown.
  create.enabled = enabled;
  f.record(std::move(create));
}

}  // namespace ordane::ui

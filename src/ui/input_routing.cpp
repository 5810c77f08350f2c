// Input routing of OrdaneApp: pointer moves and presses, the wheel and the keys, resolved
// against the hit targets the last frame recorded. Every route ends in `apply`, the one place
// a target changes the model, so a press, a key, an accessibility action and a ringed Enter
// cannot disagree about what a control does.
//
// Beyond the pointer and the screen keys, the keyboard reaches every control: without a
// focused input Tab and Shift+Tab move a focus ring through the pressable targets in reading
// order, and Enter or Space press the ringed one at its centre, as a click would.
//
// Sections: targets, events (pointer and wheel), keys, the focus ring, applying a target.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/overloaded.hpp"
#include "core/text.hpp"
#include "framework/ui/clipboard.hpp"
#include "framework/ui/paint.hpp"
#include "ui/changes_metrics.hpp"
#include "ui/changes_panel.hpp"
#include "ui/diff_view.hpp"
#include "ui/history_panel.hpp"
#include "ui/ordane_app.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;
namespace ev = norv_ui::event;
using model::Focus;
using model::Screen;
using norv_ui::widget::text_input::TextInput;

namespace {

// One wheel notch scrolls this far.
constexpr double kWheelLine = 36;
// The focus ring stands this far outside its target.
constexpr double kRingOutset = 2;
constexpr double kRingWidth = 2;
constexpr double kRingRadius = 6;

// A name for a target that survives from one frame to the next: its accessibility id, or for
// the input boxes (which have none of their own) the input they focus.
std::string ring_key(const Hit& h) {
  if (!h.id.empty()) return h.id;
  if (const auto* input = std::get_if<target::FocusInput>(&h.target)) {
    return "input:" + std::to_string(static_cast<int>(input->input));
  }
  return {};
}

// Scrolls `scroll` the least that shows [top, bottom) inside a view `height` tall.
double reveal(double scroll, double top, double bottom, double height) {
  if (bottom - scroll > height) scroll = bottom - height;
  if (top < scroll) scroll = top;
  return std::max(0.0, scroll);
}

}  // namespace

// ---- Targets ---------------------------------------------------------------------------------

TextInput* OrdaneApp::focused_input() {
  switch (model_.focus) {
    case Focus::CommitMessage: return &commit_input_;
    case Focus::BranchName: return &branch_input_;
    case Focus::RepositoryPath: return &path_input_;
    case Focus::HistorySearch: return &search_input_;
    case Focus::None: break;
  }
  return nullptr;
}

void OrdaneApp::focus(Focus which) {
  model_.focus = which;
  sync_focus();
}

const Hit* OrdaneApp::hit_at(Point p) const {
  // The last recorded target is the one drawn on top.
  for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
    if (std::holds_alternative<target::Inert>(it->target) || !it->enabled) continue;
    if (it->rect.contains(p)) return &*it;
  }
  return nullptr;
}

// ---- Events ----------------------------------------------------------------------------------

ev::Response OrdaneApp::handle_event(const ev::Event& event, norv_ui::widget::EventContext& context) {
  if (drag_divider(event)) return ev::Response::Consumed;
  ev::Response response = ev::Response::Ignored;
  // Coming back to the window is when people expect to see what they did elsewhere.
  if (const auto* f = std::get_if<ev::Focus>(&event);
      f != nullptr && f->gained &&
      (model_.window_focused(std::chrono::steady_clock::now()) || model_.reading())) {
    // The read runs on another thread; the state hook shows it when it is there.
    response = ev::Response::Consumed;
  }
  show_notice();
  if (const auto* p = std::get_if<ev::PointerPress>(&event)) {
    // The ring is for keyboard users; a pointer press puts it away.
    ring_.reset();
    response = press(*p, context);
  } else if (const auto* k = std::get_if<ev::KeyPress>(&event)) {
    response = key(*k, event, context);
  } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
    if (!model_.no_repository() && scroll(*w, context)) response = ev::Response::Consumed;
  } else if (const auto* mv = std::get_if<ev::PointerMove>(&event)) {
    pointer_move(mv->position);
    response = ev::Response::Consumed;
    if (TextInput* input = focused_input()) response = input->handle_event(event, context);
  } else if (std::holds_alternative<ev::PointerLeave>(event)) {
    pointer_.reset();
    if (TextInput* input = focused_input()) response = input->handle_event(event, context);
  } else if (TextInput* input = focused_input()) {
    response = input->handle_event(event, context);
  }
  return response;
}

void OrdaneApp::pointer_move(Point p) { pointer_ = p; }

ev::Response OrdaneApp::press(const ev::PointerPress& p, norv_ui::widget::EventContext& context) {
  const Hit* hit = hit_at(p.position);
  const auto* slot = hit ? std::get_if<target::FocusInput>(&hit->target) : nullptr;
  if (slot != nullptr) {
    TextInput* input = slot->input == Focus::CommitMessage   ? &commit_input_
                       : slot->input == Focus::BranchName    ? &branch_input_
                       : slot->input == Focus::HistorySearch ? &search_input_
                                                             : &path_input_;
    if (input->rect().contains(p.position)) {
      focus(slot->input);
      input->handle_event(p, context);
      return ev::Response::Consumed;
    }
  }
  focus(Focus::None);
  if (model_.no_repository()) {
    if (hit != nullptr) apply(hit->target);
    return ev::Response::Consumed;
  }
  press_second_stage(p.position);
  return ev::Response::Consumed;
}

void OrdaneApp::press_second_stage(Point p) {
  const Hit* hit = hit_at(p);
  if (hit != nullptr && std::holds_alternative<target::ToggleFlap>(hit->target)) {
    apply(hit->target);
    return;
  }
  if (layout_ == LayoutMode::Narrow && flap_open(flap_, layout_)) {
    if (p.y < window_.y0 + header_height_) return;
    if (p.x >= window_.x0 + m::kFlapWidth) {
      flap_.override = false;
      return;
    }
    if (hit != nullptr) apply(hit->target);
    return;
  }
  // Any press in the changes panel, or on nothing, takes back a first press on a discard.
  if (hit == nullptr || (!changes_rect_.is_empty() && changes_rect_.contains(p))) model_.pending_discard.reset();
  if (hit != nullptr) apply(hit->target);
}

bool OrdaneApp::scroll(const ev::Wheel& w, const norv_ui::widget::EventContext& context) {
  const auto& text = context.text;
  const double scale = context.scale_factor > 0 ? context.scale_factor : 1.0;
  const double dy = w.unit == ev::WheelUnit::Lines ? w.dy * kWheelLine : w.dy / scale;
  const double content_height = window_.y1 - (window_.y0 + header_height_);
  if (model_.screen == Screen::Changes) {
    if (!changes_rect_.is_empty() && w.position.x < changes_rect_.x1) {
      model_.changes_scroll = std::max(0.0, model_.changes_scroll + dy);
      return true;
    }
    const DiffViewInput in = diff_view_input();
    if (in.diff == nullptr && in.conflict == nullptr) return false;
    const double row = measure_diff(text, in.diff != nullptr ? largest_line_number(in.diff->lines)
                                                             : static_cast<std::uint32_t>(body_rows(in))).row;
    const double limit = diff_scroll_max(body_rows(in), row, content_height - diff_bar_height(text));
    model_.diff_scroll = std::clamp(model_.diff_scroll + dy, 0.0, limit);
    return true;
  }
  if (model_.screen == Screen::History) {
    if (!history_rect_.is_empty() && history_rect_.contains(w.position)) {
      const double limit = history_scroll_max(model_.shown_commits().size(), measure_history(text), history_rect_.height());
      model_.history_scroll = std::clamp(model_.history_scroll + dy, 0.0, limit);
      load_ahead(text);
    } else if (!commit_diff_rect_.is_empty()) {
      const DiffViewInput in = commit_diff_input();
      if (in.diff == nullptr) return false;
      const double row = measure_diff(text, largest_line_number(in.diff->lines)).row;
      const double limit = diff_scroll_max(in.diff->lines.size(), row, commit_diff_rect_.height() - diff_bar_height(text));
      model_.commit_diff_scroll = std::clamp(model_.commit_diff_scroll + dy, 0.0, limit);
    } else {
      // The details stop where their content ends.
      const double limit = std::max(0.0, details_content_ - details_rect_.height());
      model_.details_scroll = std::clamp(model_.details_scroll + dy, 0.0, limit);
    }
    return true;
  }
  return false;
}

// ---- Keys ------------------------------------------------------------------------------------

ev::Response OrdaneApp::key(const ev::KeyPress& k, const ev::Event& event, norv_ui::widget::EventContext& context) {
  if (focused_input() != nullptr) return key_in_input(k, event, context);

  if (k.key == ev::Key::Tab && !k.modifiers.ctrl && !k.modifiers.alt) {
    move_ring(k.modifiers.shift ? -1 : 1);
    return ev::Response::Consumed;
  }
  if ((k.key == ev::Key::Enter || k.key == ev::Key::Space) && ring_ && !k.modifiers.ctrl && !k.modifiers.alt) {
    press_ring(context);
    return ev::Response::Consumed;
  }
  if (model_.no_repository()) return ev::Response::Ignored;

  const bool flap_shown = layout_ == LayoutMode::Narrow && flap_open(flap_, layout_);
  if (k.key == ev::Key::Escape && model_.local_job_overdue(std::chrono::steady_clock::now())) {
    model_.stop_local_job();
    return ev::Response::Consumed;
  }
  if (k.key == ev::Key::Escape) {
    if (flap_shown) {
      flap_.override = false;
      return ev::Response::Consumed;
    }
    if (ring_) {
      ring_.reset();
      return ev::Response::Consumed;
    }
    // On History, Escape steps back: from a file's diff to its commit, then out of a search.
    if (model_.screen == Screen::History && model_.selected_commit_file) {
      model_.selected_commit_file.reset();
      return ev::Response::Consumed;
    }
    if (model_.screen == Screen::History && model_.history().searching()) {
      search_input_.set_text("");
      return ev::Response::Consumed;
    }
    return ev::Response::Ignored;
  }
  if (model_.screen == Screen::History && !flap_shown &&
      ((k.key == ev::Key::Character && k.modifiers.ctrl && !k.modifiers.alt && (k.character == "f" || k.character == "F")) ||
       (k.key == ev::Key::Character && !k.modifiers.ctrl && !k.modifiers.alt && k.character == "/"))) {
    focus(Focus::HistorySearch);
    return ev::Response::Consumed;
  }
  if ((k.key == ev::Key::Home || k.key == ev::Key::End) && model_.screen == Screen::History) {
    jump_history(k.key == ev::Key::End, context.text);
    return ev::Response::Consumed;
  }
  if (k.key == ev::Key::Up || k.key == ev::Key::Down) {
    if (model_.screen == Screen::Branches) return ev::Response::Ignored;
    move_selection(k.key == ev::Key::Down ? 1 : -1, context.text);
    return ev::Response::Consumed;
  }
  if (k.key != ev::Key::Character || flap_shown || k.modifiers.ctrl || k.modifiers.alt) return ev::Response::Ignored;
  if (k.character == "1" || k.character == "2" || k.character == "3") {
    switch_screen(static_cast<Screen>(k.character[0] - '1'));
    return ev::Response::Consumed;
  }
  if (k.character == "d") {
    toggle_diff_layout();
    return ev::Response::Consumed;
  }
  return ev::Response::Ignored;
}

ev::Response OrdaneApp::key_in_input(const ev::KeyPress& k, const ev::Event& event,
                                     norv_ui::widget::EventContext& context) {
  const Focus which = model_.focus;
  if (k.key == ev::Key::Escape) {
    // Escape in the search field clears the search as well.
    if (which == Focus::HistorySearch) search_input_.set_text("");
    focus(Focus::None);
    return ev::Response::Consumed;
  }
  if (k.key == ev::Key::Tab && !k.modifiers.ctrl && !k.modifiers.alt) {
    // Tab leaves the input for the next control; the ring picks up from the input's box.
    for (const Hit& h : hits_) {
      const auto* slot = std::get_if<target::FocusInput>(&h.target);
      if (slot != nullptr && slot->input == which) ring_ = ring_key(h);
    }
    focus(Focus::None);
    move_ring(k.modifiers.shift ? -1 : 1);
    return ev::Response::Consumed;
  }
  // Enter submits; in the commit message Shift+Enter starts a new line instead.
  if (k.key == ev::Key::Enter && !(which == Focus::CommitMessage && k.modifiers.shift && !k.modifiers.ctrl)) {
    submit(which);
    return ev::Response::Consumed;
  }
  if (k.key == ev::Key::Enter) {
    // The input takes Enter as a new line.
    ev::KeyPress plain = k;
    plain.modifiers.shift = false;
    return focused_input()->handle_event(plain, context);
  }
  return focused_input()->handle_event(event, context);
}

void OrdaneApp::move_selection(int step, const norv_ui::text_render::TextRenderer& text) {
  const auto& s = model_.snapshot();
  if (model_.screen == Screen::History) {
    const auto& commits = model_.shown_commits();
    if (commits.empty()) return;
    const std::size_t last = commits.size() - 1;
    const std::size_t now = std::min(model_.selected_commit, last);
    const std::size_t next = step > 0 ? std::min(now + 1, last) : (now == 0 ? 0 : now - 1);
    model_.select_commit(next);
    if (!history_rect_.is_empty()) {
      const HistoryMetrics mt = measure_history(text);
      const double top = mt.pitch * static_cast<double>(next);
      model_.history_scroll = reveal(model_.history_scroll, top, top + mt.row, history_rect_.height());
      load_ahead(text);
    }
    return;
  }
  // Changes: one flat order over the lists, clamped at both ends.
  std::array<std::size_t, 4> sizes{};
  for (std::size_t i = 0; i < kListOrder.size(); ++i) sizes[i] = s.list(kListOrder[i]).size();
  const std::size_t total = sizes[0] + sizes[1] + sizes[2] + sizes[3];
  if (total == 0) return;
  std::size_t flat = 0;
  if (model_.selected_change) {
    for (std::size_t i = 0; i < kListOrder.size() && kListOrder[i] != model_.selected_change->area; ++i) {
      flat += sizes[i];
    }
    flat += model_.selected_change->index;
  }
  flat = std::min(flat, total - 1);
  if (model_.selected_change) flat = step > 0 ? std::min(flat + 1, total - 1) : (flat == 0 ? 0 : flat - 1);

  std::size_t list = 0;
  while (flat >= sizes[list]) flat -= sizes[list++];
  const model::ChangeSelection next{kListOrder[list], flat};
  model_.select_change(next);
  if (!changes_rect_.is_empty()) {
    const ChangesMetrics mt = measure_changes(text);
    const double top = change_row_top(mt, sizes, next.area, next.index);
    const double height = std::max(0.0, changes_rect_.height() - mt.commit_area);
    model_.changes_scroll = reveal(model_.changes_scroll, top, top + mt.row, height);
  }
}

void OrdaneApp::jump_history(bool to_end, const norv_ui::text_render::TextRenderer& text) {
  const auto& commits = model_.shown_commits();
  if (commits.empty()) return;
  model_.select_commit(to_end ? commits.size() - 1 : 0);
  const HistoryMetrics mt = measure_history(text);
  const double height = history_rect_.is_empty() ? 0 : history_rect_.height();
  model_.history_scroll = to_end ? history_scroll_max(commits.size(), mt, height) : 0;
  // At the end of what is loaded, the next page is asked for; End again goes further.
  load_ahead(text);
}

// ---- The focus ring --------------------------------------------------------------------------

std::vector<const Hit*> OrdaneApp::ring_order() const {
  std::vector<const Hit*> order;
  for (const Hit& h : hits_) {
    if (std::holds_alternative<target::Inert>(h.target) || !h.enabled || ring_key(h).empty() || h.rect.is_empty()) {
      continue;
    }
    order.push_back(&h);
  }
  // Reading order by region: the header, then the sidebar or flap, then the main area; inside
  // each, line by line from the top (targets whose heights overlap the line's first target
  // share its line), and left to right along a line.
  const auto region = [this](const Hit& h) {
    if (h.rect.y0 < window_.y0 + header_height_) return 0;
    if (!changes_rect_.is_empty() && h.rect.x1 <= changes_rect_.x1 + 0.5) return 1;
    if (!history_rect_.is_empty() && h.rect.x1 <= history_rect_.x1 + 0.5) return 1;
    return 2;
  };
  std::stable_sort(order.begin(), order.end(), [&](const Hit* a, const Hit* b) {
    const int ra = region(*a), rb = region(*b);
    if (ra != rb) return ra < rb;
    return a->rect.y0 < b->rect.y0;
  });
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && region(*order[end]) == region(*order[start]) &&
           order[end]->rect.y0 < order[start]->rect.y1) {
      ++end;
    }
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start), order.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Hit* a, const Hit* b) { return a->rect.x0 < b->rect.x0; });
    start = end;
  }
  return order;
}

void OrdaneApp::move_ring(int step) {
  const std::vector<const Hit*> order = ring_order();
  if (order.empty()) {
    ring_.reset();
    return;
  }
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  std::ptrdiff_t at = -1;
  if (ring_) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      if (ring_key(*order[static_cast<std::size_t>(i)]) == *ring_) at = i;
    }
  }
  std::ptrdiff_t next = 0;
  if (at < 0) {
    next = step > 0 ? 0 : n - 1;
  } else {
    next = ((at + step) % n + n) % n;
  }
  const Hit& ringed = *order[static_cast<std::size_t>(next)];
  ring_ = ring_key(ringed);
  // A text input the ring reaches takes the keyboard: what is typed next is text, not a
  // shortcut.
  if (const auto* slot = std::get_if<target::FocusInput>(&ringed.target)) focus(slot->input);
}

void OrdaneApp::press_ring(norv_ui::widget::EventContext& context) {
  for (const Hit* h : ring_order()) {
    if (ring_key(*h) != *ring_) continue;
    const Point centre = h->rect.center();
    (void)press(ev::press_at(centre), context);
    return;
  }
  // The ringed control went away with the last frame.
  ring_.reset();
}

void OrdaneApp::draw_ring(norv_ui::paint::Frame& frame) const {
  if (!ring_ || model_.focus != Focus::None) return;
  for (const Hit& h : hits_) {
    if (ring_key(h) != *ring_) continue;
    const Rect r{h.rect.x0 - kRingOutset, h.rect.y0 - kRingOutset, h.rect.x1 + kRingOutset, h.rect.y1 + kRingOutset};
    frame.canvas.stroke_round(r, kRingRadius, kRingWidth, frame.colors.accent.color());
    return;
  }
}

// ---- Applying a target -----------------------------------------------------------------------

void OrdaneApp::apply(const Target& t) {
  std::visit(Overloaded{
                 [this](const target::Run& v) {
                   // Any other control takes back a first press on a discard.
                   model_.pending_discard.reset();
                   (void)run(v.command);
                 },
                 // Two presses on the same command: the first arms its button, the second runs it.
                 [this](const target::Confirm& v) {
                   if (model_.pending_discard == v.command) {
                     (void)run(v.command);
                   } else {
                     model_.pending_discard = v.command;
                   }
                 },
                 [this](const target::Submit& v) { submit(v.input); },
                 [this](const target::FocusInput& v) { focus(v.input); },
                 [this](const target::ToggleFlap&) { toggle_flap(flap_, layout_); },
                 [this](const target::ToggleDiffLayout&) { toggle_diff_layout(); },
                 [this](const target::ToggleSyntax&) { change_view(settings::SetSyntaxHighlight{!syntax()}); },
                 [](const target::Copy& v) { norv_ui::clipboard::set_text(v.text); },
                 [](const target::Inert&) {},
                 [this](const target::ToggleAmend&) { toggle_amend(); },
             },
             t);
}

// A text input's text goes where its button sends it. The commands check the texts themselves
// (a blank message, a blank branch name).
void OrdaneApp::submit(Focus input) {
  switch (input) {
    case Focus::CommitMessage:
      if (model_.amending) {
        (void)run(model::command::Amend{commit_input_.text()});
      } else {
        (void)run(model::command::Commit{commit_input_.text()});
      }
      return;
    case Focus::BranchName: (void)run(model::command::CreateBranch{branch_input_.text()}); return;
    case Focus::RepositoryPath: open_from_input(); return;
    // The search runs as it is typed.
    case Focus::HistorySearch:
    case Focus::None: return;
  }
}

void OrdaneApp::open_from_input() {
  const std::string path(text::trim(path_input_.text()));
  if (path.empty()) return;
  if (Status opened = model_.open_repository(path); !opened) {
    model_.status_message = opened.error().outermost();
    return;
  }
  model_.status_message.reset();
  switch_screen(model_.screen);
  sync_focus();
}

}  // namespace ordane::ui

#include "ui/ordane_app.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "actions/dispatch.hpp"
#include "actions/resources.hpp"
#include "core/text.hpp"
#include "framework/i18n.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "ui/changes_panel.hpp"
#include "ui/diff_view.hpp"
#include "ui/header.hpp"
#include "ui/history_panel.hpp"
#include "ui/references_panel.hpp"
#include "ui/start_page.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;
namespace ev = norv_ui::event;
using norv_ui::a11y::AccessNode;
using norv_ui::a11y::Role;
using norv_ui::widget::text_input::Kind;
using norv_ui::widget::text_input::TextInput;
using model::Focus;
using model::Screen;

// ---- Construction ----------------------------------------------------------------------------

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Screen screen_from_env(const std::optional<std::string>& value) {
  if (value == "history") return Screen::History;
  if (value == "panels") return Screen::Branches;
  return Screen::Changes;
}

constexpr double kWheelLine = 36;

bool changes_panel_target(const Target& t) {
  return std::holds_alternative<target::SelectChange>(t) || std::holds_alternative<target::ToggleChange>(t) ||
         std::holds_alternative<target::StageAll>(t) || std::holds_alternative<target::UnstageAll>(t) ||
         std::holds_alternative<target::Commit>(t) || std::holds_alternative<target::FocusInput>(t);
}

}  // namespace

OrdaneApp::OrdaneApp(model::AppModel model)
    : model_(std::move(model)),
      commit_input_(TextInput::local()
                        .with_id(std::string(texts::kCommitMessageId))
                        .with_label(std::string(texts::kCommitMessageLabel))
                        .with_placeholder(std::string(texts::kCommitMessagePlaceholder))
                        .with_kind(Kind::MultiLine)
                        .with_text_size(13)),
      branch_input_(TextInput::local()
                        .with_id(std::string(texts::kBranchNameId))
                        .with_label(std::string(texts::kBranchNameLabel))
                        .with_placeholder(std::string(texts::kBranchNamePlaceholder))
                        .with_text_size(12.5)),
      path_input_(TextInput::local()
                      .with_id(std::string(texts::kRepositoryPathId))
                      .with_label(std::string(texts::kRepositoryPathLabel))
                      .with_placeholder(std::string(texts::kRepositoryPathPlaceholder))
                      .with_text_size(14)) {
  if (auto open = env("ORDANE_FLAP_OPEN"); open && !open->empty() && *open != "0") flap_.override = true;
  switch_screen(screen_from_env(env("ORDANE_SCREEN")));
  if (env("ORDANE_SPLIT")) choose_split_at_launch();
  sync_texts_to_inputs();
}

void OrdaneApp::switch_screen(Screen screen) {
  model_.set_screen(screen);
  if (flap_.mode) note_layout_mode(flap_, layout_mode(window_.width(), screen));
}

void OrdaneApp::choose_split_at_launch() {
  view_.settings.diff_layout = settings::DiffLayout::Split;
  view_.launch_override = true;
}

void OrdaneApp::change_view(const settings::OrdaneAction& action) {
  view_.settings = settings::applied(view_.settings, action);
  if (std::holds_alternative<settings::SetDiffLayout>(action)) model_.diff_scroll = 0;
  // A write that fails stays pending in the document and goes out with the next one; the
  // window keeps showing the new value meanwhile.
  if (document_) (void)settings::apply_action(action, *document_);
}

void OrdaneApp::toggle_diff_layout() {
  change_view(settings::SetDiffLayout{std::string(settings::layout_name(split() ? settings::DiffLayout::Unified
                                                                                  : settings::DiffLayout::Split))});
}

void OrdaneApp::set_commit_message(std::string text) {
  model_.commit_message = std::move(text);
  sync_texts_to_inputs();
}

void OrdaneApp::set_repository_path_text(std::string text) { path_input_.set_text(std::move(text)); }

void OrdaneApp::sync_texts_from_inputs() {
  model_.commit_message = commit_input_.text();
  model_.branch_name = branch_input_.text();
}

void OrdaneApp::sync_texts_to_inputs() {
  if (commit_input_.text() != model_.commit_message) commit_input_.set_text(model_.commit_message);
  if (branch_input_.text() != model_.branch_name) branch_input_.set_text(model_.branch_name);
  commit_input_.set_focused(model_.focus == Focus::CommitMessage);
  branch_input_.set_focused(model_.focus == Focus::BranchName);
  path_input_.set_focused(model_.focus == Focus::RepositoryPath);
}

// ---- Drawing ---------------------------------------------------------------------------------

void OrdaneApp::draw(norv_ui::paint::Frame& frame, const Rect& rect) {
  const double dt = last_time_ ? std::max(0.0, frame.time - *last_time_) : 0.0;
  last_time_ = frame.time;
  window_ = rect;
  sync_texts_to_inputs();
  if (model_.no_repository()) {
    animating_ = false;
    draw_start(frame, rect);
  } else {
    draw_repository(frame, rect, dt);
  }
}

void OrdaneApp::draw_start(norv_ui::paint::Frame& frame, const Rect& rect) {
  UiFrame f{frame, {}};
  draw_start_page({path_input_.text(), model_.status_message}, rect, f);
  commit_input_.apply_layout_external({});
  branch_input_.apply_layout_external({});
  place_input(path_input_, f.hits, Focus::RepositoryPath, frame);
  hits_ = std::move(f.hits);
}

void OrdaneApp::place_input(TextInput& input, const std::vector<Hit>& hits, Focus which, norv_ui::paint::Frame& frame) {
  for (const Hit& h : hits) {
    const auto* slot = std::get_if<target::FocusInput>(&h.target);
    if (slot != nullptr && slot->input == which) {
      input.apply_layout_external(h.rect);
      input.draw(frame);
      return;
    }
  }
  input.apply_layout_external({});
}

void OrdaneApp::draw_repository(norv_ui::paint::Frame& frame, const Rect& rect, double dt) {
  UiFrame f{frame, {}};
  auto& canvas = frame.canvas;
  const auto& c = frame.colors;
  path_input_.apply_layout_external({});

  layout_ = layout_mode(rect.width(), model_.screen);
  animating_ = advance_flap(flap_, layout_, dt);
  const bool open = flap_open(flap_, layout_);
  const double reveal = flap_.state.reveal();

  canvas.fill_rect(rect, c.background.color());
  header_height_ = draw_header(header_input_from(model_, split(), syntax(), layout_, open), rect, f);
  const Rect content{rect.x0, rect.y0 + header_height_, rect.x1, rect.y1};

  const bool narrow = layout_ == LayoutMode::Narrow;
  bool changes_drawn = false;
  const auto draw_changes = [&](const Rect& r) {
    draw_changes_panel(changes_input_from(model_, commit_input_.text()), r, f);
    place_input(commit_input_, f.hits, Focus::CommitMessage, frame);
    changes_drawn = true;
  };

  switch (model_.screen) {
    case Screen::Changes:
      if (narrow) {
        draw_diff_view(diff_view_input(), content, f);
      } else {
        const double side = m::kFlapWidth * reveal;
        draw_diff_view(diff_view_input(), {content.x0 + side, content.y0, content.x1, content.y1}, f);
        if (side > m::kSidebarDrawnAbove) draw_changes({content.x0, content.y0, content.x0 + side, content.y1});
      }
      break;
    case Screen::History:
      if (narrow) {
        draw_commit_details(commit_details_input_from(model_), content, f);
      } else {
        const double list = history_list_width(rect.width(), reveal);
        if (reveal > m::kFlapSnap) {
          draw_history_list(history_list_input_from(model_), {content.x0, content.y0, content.x0 + list, content.y1}, f);
        }
        draw_commit_details(commit_details_input_from(model_), {content.x0 + list, content.y0, content.x1, content.y1}, f);
      }
      break;
    case Screen::Branches: {
      draw_references_panel(references_input_from(model_), content, f);
      const BranchBand band = branch_band(content, model_.repository_path().has_value());
      if (band.input.is_empty()) {
        branch_input_.apply_layout_external({});
      } else {
        branch_input_.apply_layout_external(band.input);
        branch_input_.draw(frame);
        const bool enabled = !text::is_blank(branch_input_.text());
        norv_ui::widget::button::Button::paint(frame, texts::kBranchButton, band.button, 6, 12,
                                               norv_ui::widget::button::ButtonStyle::Normal,
                                               enabled ? norv_ui::widget::button::Enabled::Yes
                                                       : norv_ui::widget::button::Enabled::No);
        if (enabled) f.record({band.button, target::CreateBranch{}, Role::Button, "git.create-branch", "Create branch"});
      }
      break;
    }
  }

  if (narrow && reveal > m::kFlapSnap) {
    canvas.fill_rect({rect.x0, rect.y0, rect.x1, rect.y1}, Color::black().with_alpha(static_cast<float>(m::kScrimAlpha * reveal)));
    const double left = rect.x0 - (1 - flap_.state.slide()) * m::kFlapWidth;
    const Rect flap{left, content.y0, left + m::kFlapWidth, content.y1};
    if (model_.screen == Screen::Changes) {
      draw_changes(flap);
    } else {
      draw_history_list(history_list_input_from(model_), flap, f);
      canvas.line({flap.x1 - 0.5, flap.y0}, {flap.x1 - 0.5, flap.y1}, 1, norv_ui::surface::edge_on(c, c.background));
    }
  }
  if (!changes_drawn) commit_input_.apply_layout_external({});
  if (model_.screen != Screen::Branches) branch_input_.apply_layout_external({});
  // The toggle stays on top of the scrim while the flap is open.
  if (narrow && open) {
    if (const Hit* toggle = f.find<target::ToggleFlap>()) draw_nav_toggle(true, Rect(toggle->rect), f);
  }
  hits_ = std::move(f.hits);
}

// ---- Input routing ---------------------------------------------------------------------------

TextInput* OrdaneApp::focused_input() {
  switch (model_.focus) {
    case Focus::CommitMessage: return &commit_input_;
    case Focus::BranchName: return &branch_input_;
    case Focus::RepositoryPath: return &path_input_;
    case Focus::None: break;
  }
  return nullptr;
}

void OrdaneApp::focus(Focus which) {
  model_.focus = which;
  sync_texts_to_inputs();
}

const Hit* OrdaneApp::hit_at(Point p) const {
  // The last recorded target is the one drawn on top.
  for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
    if (std::holds_alternative<target::Inert>(it->target)) continue;
    if (it->rect.contains(p)) return &*it;
  }
  return nullptr;
}

ev::Response OrdaneApp::handle_event(const ev::Event& event, norv_ui::widget::EventContext& context) {
  ev::Response response = ev::Response::Ignored;
  if (const auto* p = std::get_if<ev::PointerPress>(&event)) {
    response = press(*p, context);
  } else if (const auto* k = std::get_if<ev::KeyPress>(&event)) {
    response = key(*k, event, context);
  } else if (const auto* w = std::get_if<ev::Wheel>(&event)) {
    if (!model_.no_repository() && scroll(*w, context)) response = ev::Response::Consumed;
  } else if (const auto* move = std::get_if<ev::PointerMove>(&event)) {
    pointer_ = move->position;
    if (TextInput* input = focused_input()) response = input->handle_event(event, context);
  } else if (std::holds_alternative<ev::PointerLeave>(event)) {
    pointer_.reset();
    if (TextInput* input = focused_input()) response = input->handle_event(event, context);
  } else if (TextInput* input = focused_input()) {
    response = input->handle_event(event, context);
  }
  sync_texts_from_inputs();
  return response;
}

DiffViewInput OrdaneApp::diff_view_input() {
  DiffViewInput in = diff_view_input_from(model_, split(), syntax(), split_rows_);
  in.pointer = pointer_;
  return in;
}

bool OrdaneApp::scroll(const ev::Wheel& w, const norv_ui::widget::EventContext& context) {
  const auto& text = context.text;
  const double scale = context.scale_factor > 0 ? context.scale_factor : 1.0;
  const double dy = w.unit == ev::WheelUnit::Lines ? w.dy * kWheelLine : w.dy / scale;
  const double content_height = window_.y1 - (window_.y0 + header_height_);
  const bool narrow = layout_ == LayoutMode::Narrow;
  const double reveal = flap_.state.reveal();
  if (model_.screen == Screen::Changes) {
    if (w.position.x < window_.x0 + m::kFlapWidth && reveal > m::kFlapSnap) {
      model_.changes_scroll = std::max(0.0, model_.changes_scroll + dy);
      return true;
    }
    const DiffViewInput in = diff_view_input();
    if (in.diff == nullptr) return false;
    const double row = measure_diff(text, largest_line_number(in.diff->lines)).row;
    const double limit = diff_scroll_max(in.diff->lines.size(), row, content_height - diff_bar_height(text));
    model_.diff_scroll = std::clamp(model_.diff_scroll + dy, 0.0, limit);
    return true;
  }
  if (model_.screen == Screen::History) {
    const double list_right = narrow ? window_.x0 + m::kFlapWidth : window_.x0 + history_list_width(window_.width(), reveal);
    const bool list_shown = narrow ? flap_open(flap_, layout_) && reveal > m::kFlapSnap : reveal > m::kFlapSnap;
    if (list_shown && w.position.x < list_right) {
      const double limit = history_scroll_max(model_.snapshot().commits.size(), measure_history(text), content_height);
      model_.history_scroll = std::clamp(model_.history_scroll + dy, 0.0, limit);
    } else {
      model_.details_scroll = std::max(0.0, model_.details_scroll + dy);
    }
    return true;
  }
  return false;
}

ev::Response OrdaneApp::press(const ev::PointerPress& p, norv_ui::widget::EventContext& context) {
  const Hit* hit = hit_at(p.position);
  const auto* slot = hit ? std::get_if<target::FocusInput>(&hit->target) : nullptr;
  if (slot != nullptr) {
    TextInput* input = slot->input == Focus::CommitMessage  ? &commit_input_
                       : slot->input == Focus::BranchName   ? &branch_input_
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
  // Any press in the changes panel, or on nothing, takes back a first press on "Discard file".
  if (hit == nullptr || changes_panel_target(hit->target)) model_.pending_discard.reset();
  if (hit != nullptr) apply(hit->target);
}

void OrdaneApp::apply(const Target& t) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, target::ToggleFlap>) {
          toggle_flap(flap_, layout_);
        } else if constexpr (std::is_same_v<T, target::SelectScreen>) {
          switch_screen(v.screen);
        } else if constexpr (std::is_same_v<T, target::ToggleDiffLayout>) {
          toggle_diff_layout();
        } else if constexpr (std::is_same_v<T, target::ToggleSyntax>) {
          change_view(settings::SetSyntaxHighlight{!syntax()});
        } else if constexpr (std::is_same_v<T, target::FocusInput>) {
          focus(v.input);
        } else if constexpr (std::is_same_v<T, target::OpenRepository>) {
          open_from_input();
        } else if constexpr (std::is_same_v<T, target::CreateBranch>) {
          model_.create_branch_from_input();
        } else if constexpr (std::is_same_v<T, target::SelectChange>) {
          model_.select_change(v.change);
        } else if constexpr (std::is_same_v<T, target::ToggleChange>) {
          model_.toggle_change(v.change.area, v.change.index);
        } else if constexpr (std::is_same_v<T, target::StageAll>) {
          model_.stage_everything();
        } else if constexpr (std::is_same_v<T, target::UnstageAll>) {
          model_.unstage_everything();
        } else if constexpr (std::is_same_v<T, target::Commit>) {
          model_.commit_from_input();
          // A commit that moved to History is a screen change for the flap as well.
          if (model_.screen == Screen::History) switch_screen(Screen::History);
        } else if constexpr (std::is_same_v<T, target::DiscardFile>) {
          // Two presses: the first arms the button, the second discards.
          if (model_.pending_discard == model::PendingDiscard::file() && model_.selected_change) {
            model_.discard_change(model_.selected_change->area, model_.selected_change->index);
          } else {
            model_.pending_discard = model::PendingDiscard::file();
          }
        } else if constexpr (std::is_same_v<T, target::SelectCommit>) {
          model_.select_commit(v.index);
        } else if constexpr (std::is_same_v<T, target::ToggleHunk>) {
          model_.pending_discard.reset();
          model_.toggle_selected_hunk(v.hunk);
        } else if constexpr (std::is_same_v<T, target::DiscardHunk>) {
          // Two presses on the same hunk: the first arms its button, the second discards.
          if (model_.pending_discard == model::PendingDiscard::of_hunk(v.hunk)) {
            model_.pending_discard.reset();
            model_.discard_selected_hunk(v.hunk);
          } else {
            model_.pending_discard = model::PendingDiscard::of_hunk(v.hunk);
          }
        } else if constexpr (std::is_same_v<T, target::RefOperation>) {
          model_.run_ref_operation(v.operation);
        } else if constexpr (std::is_same_v<T, target::Remote>) {
          model_.remote_from_window(v.kind);
        } else {
          static_assert(std::is_same_v<T, target::Inert>);
        }
      },
      t);
  sync_texts_to_inputs();
}

void OrdaneApp::open_from_input() {
  const std::string path(text::trim(path_input_.text()));
  if (path.empty()) return;
  if (model_.open_repository(path)) switch_screen(model_.screen);
  sync_texts_to_inputs();
}

ev::Response OrdaneApp::key(const ev::KeyPress& k, const ev::Event& event, norv_ui::widget::EventContext& context) {
  if (TextInput* input = focused_input()) {
    if (k.key == ev::Key::Escape) {
      focus(Focus::None);
      return ev::Response::Consumed;
    }
    if (k.key == ev::Key::Enter && model_.focus == Focus::RepositoryPath) {
      open_from_input();
      return ev::Response::Consumed;
    }
    if (k.key == ev::Key::Enter && model_.focus == Focus::BranchName) {
      sync_texts_from_inputs();
      model_.create_branch_from_input();
      sync_texts_to_inputs();
      return ev::Response::Consumed;
    }
    return input->handle_event(event, context);
  }
  if (model_.no_repository()) return ev::Response::Ignored;
  const bool flap_shown = layout_ == LayoutMode::Narrow && flap_open(flap_, layout_);
  if (k.key == ev::Key::Escape && flap_shown) {
    flap_.override = false;
    return ev::Response::Consumed;
  }
  // Down and Up move the commit selection one row, stopping at the ends.
  if ((k.key == ev::Key::Down || k.key == ev::Key::Up) && model_.screen == Screen::History) {
    const std::size_t count = model_.snapshot().commits.size();
    const std::size_t at = model_.selected_commit;
    if (k.key == ev::Key::Down && at + 1 < count) model_.select_commit(at + 1);
    if (k.key == ev::Key::Up && at > 0 && at < count) model_.select_commit(at - 1);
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

OrdaneApp::~OrdaneApp() = default;

void OrdaneApp::publish_actions(norv_actions::registry::ActionRegistry& registry,
                                const norv_ui::state::State& state) {
  dispatcher_ = std::make_unique<actions::OperationDispatcher>(model_);
  registry.add_operation_handler(*dispatcher_);
  actions::add_resource_provider(registry, model_, [&state] { return state.document(); });
}

norv_ui::widget::Repaint OrdaneApp::state_hook(norv_ui::state::State& state) {
  bool repaint = false;
  if (state.document()) {
    document_ = state.document();
    const settings::ViewSettings before = view_.settings;
    // The document is the source of truth once attached; a failed first write is retried
    // with the next change and changes nothing on screen.
    (void)settings::attach_document(view_, *document_);
    repaint = before != view_.settings;
  }
  const bool was_busy = model_.remote_job_present();
  model_.poll_remote();
  const bool changed = was_busy != model_.remote_job_present();
  if (changed) sync_texts_to_inputs();
  return repaint || was_busy || changed ? norv_ui::widget::Repaint::Yes : norv_ui::widget::Repaint::No;
}

// ---- Accessibility ---------------------------------------------------------------------------

AccessNode OrdaneApp::accessibility() {
  std::string description(texts::kRepositoryDescription);
  if (model_.remote_job_present()) {
    description = norv_ui::i18n::I18nManager::lookup(texts::kRemoteRunningKey);
  } else if (model_.no_repository()) {
    description = std::string(texts::kStartDescription);
  }
  std::vector<AccessNode> children;
  for (const Hit& h : hits_) {
    if (h.id.empty()) continue;
    children.push_back(AccessNode::make(h.id, h.role, h.label, h.rect).with_selected(h.selected));
  }
  for (const TextInput* input : {&path_input_, &commit_input_, &branch_input_}) {
    if (!input->rect().is_empty()) children.push_back(input->accessibility());
  }
  return AccessNode::make("", Role::Window, std::string(texts::kRootName), window_)
      .with_description(std::move(description))
      .with_children(std::move(children));
}

bool OrdaneApp::perform_action(std::string_view id, const norv_ui::a11y::Action& action) {
  for (TextInput* input : {&path_input_, &commit_input_, &branch_input_}) {
    if (input->id() != id) continue;
    const bool handled = input->perform_action(action) == norv_ui::widget::text_input::ActionResult::Handled;
    if (input->focused()) {
      focus(input == &path_input_ ? Focus::RepositoryPath : input == &commit_input_ ? Focus::CommitMessage : Focus::BranchName);
    }
    sync_texts_from_inputs();
    return handled;
  }
  for (const Hit& h : hits_) {
    if (h.id != id) continue;
    const Target t = h.target;
    if (model_.no_repository()) {
      apply(t);
    } else {
      press_second_stage(h.rect.center());
    }
    return true;
  }
  return false;
}

}  // namespace ordane::ui

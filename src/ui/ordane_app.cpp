/*
 * The window's root widget at work: construction, commands and their aftermath, the per-frame
 * drawing and the state hook. Every draw records the layout mode, the panel rectangles and the hit
 * targets, which the events read until the next draw. Commands go through `run` or the action
 * dispatcher and end in `applied`, which sets or clears the status line and the input boxes. A
 * commit handed to a worker is held in `job_command_` and only reaches `applied` when `state_hook`
 * sees the job end. `state_hook_due` tells the window when the hook must run again.
 */
#include "ui/ordane_app.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "actions/dispatch.hpp"
#include "actions/resources.hpp"
#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/actions/executor.hpp"
#include "framework/log.hpp"
#include "framework/ui/button.hpp"
#include "framework/ui/paint.hpp"
#include "model/texts.hpp"
#include "ops/commit_ops.hpp"
#include "ops/merge_ops.hpp"
#include "ui/changes_metrics.hpp"
#include "ui/changes_panel.hpp"
#include "ui/diff_view.hpp"
#include "ui/header.hpp"
#include "ui/history_metrics.hpp"
#include "ui/history_panel.hpp"
#include "ui/ids.hpp"
#include "ui/references_panel.hpp"
#include "ui/start_page.hpp"
#include "ui/texts.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::ui {

namespace m = metrics;
namespace ev = norv_ui::event;

namespace {
// How often the history's readings in flight are looked at, in seconds.
constexpr double kHistoryPoll = 0.02;
}  // namespace
using norv_ui::a11y::AccessNode;
using norv_ui::a11y::Role;
using norv_ui::widget::text_input::Kind;
using norv_ui::widget::text_input::TextInput;
using model::Focus;
using model::Screen;

// ---- Construction ----------------------------------------------------------------------------

OrdaneApp::OrdaneApp(model::AppModel model, LaunchView launch)
    : model_(std::move(model)),
      commit_input_(TextInput::local()
                        .with_id(std::string(ids::kCommitMessage))
                        .with_label(std::string(texts::kCommitMessageLabel))
                        .with_placeholder(std::string(texts::kCommitMessagePlaceholder))
                        .with_kind(Kind::MultiLine)
                        .with_text_size(metrics::changes::kMessageTextSize)),
      branch_input_(TextInput::local()
                        .with_id(std::string(ids::kBranchName))
                        .with_label(std::string(texts::kBranchNameLabel))
                        .with_placeholder(std::string(texts::kBranchNamePlaceholder))
                        .with_text_size(m::kBranchNameTextSize)),
      path_input_(TextInput::local()
                      .with_id(std::string(ids::kRepositoryPath))
                      .with_label(std::string(texts::kRepositoryPathLabel))
                      .with_placeholder(std::string(texts::kRepositoryPathPlaceholder))
                      .with_text_size(m::kRepositoryPathTextSize)),
      search_input_(TextInput::local()
                        .with_id(std::string(ids::kHistorySearch))
                        .with_label(std::string(texts::kSearchLabel))
                        .with_placeholder(std::string(texts::kSearchPlaceholder))
                        .with_text_size(metrics::history::kSearchTextSize)) {
  // Set before any frame, so this explicit choice is what the first frame's open rule sees.
  if (launch.flap_open) flap_.override = true;
  // The window never waits for a commit's hooks or signer.
  model_.set_local_jobs(true);
  // `flap_.mode` is still empty before the first draw, so `switch_screen` does not note a mode
  // here and the override just set survives.
  switch_screen(launch.screen);
  if (launch.split) choose_split_at_launch();
  // The inputs start out showing whatever focus the model already holds.
  sync_focus();
}

void OrdaneApp::switch_screen(Screen screen) {
  model_.set_screen(screen);
  // Only after a frame has recorded a mode. It combines the last drawn width with the new screen.
  // At 700 wide, Branches is Wide and Changes is Narrow, so that switch counts as a mode change
  // and forgets the override.
  if (flap_.mode) note_layout_mode(flap_, layout_mode(window_.width(), screen));
}

void OrdaneApp::choose_split_at_launch() {
  view_.settings.diff_layout = settings::DiffLayout::Split;
  view_.launch_override = true;
}

void OrdaneApp::change_view(const settings::OrdaneAction& action) {
  // The window's copy changes first, so the screen shows the new value whether or not the document
  // write below succeeds.
  view_.settings = settings::applied(view_.settings, action);
  // A new diff layout starts scrolled to the top.
  if (std::holds_alternative<settings::SetDiffLayout>(action)) model_.diff_scroll = 0;
  dispatch_view_action(action);
}

void OrdaneApp::dispatch_view_action(const settings::OrdaneAction& action) {
  // With no settings document attached yet, only the window's copy has changed.
  if (!document_) return;
  // A write that fails stays pending in the document and goes out with the next one; the
  // window keeps showing the new value meanwhile.
  if (registry_ == nullptr) {
    (void)settings::apply_action(action, *document_);
    return;
  }
  // With a registry, the action is encoded first; an encoding failure is only logged and nothing
  // is written.
  const auto encoded = actions::encode_action(action);
  if (!encoded) {
    norv_runtime::log::warning(texts::kActionDispatchFailed, encoded.error().message);
    return;
  }
  norv_actions::context::ActionContext context{std::string(texts::kViewActionSource),
                                               std::string(texts::kViewActionSourceName),
                                               document_, {}};
  // The action is dispatched in-process through the registry as a view-setting operation, with
  // this window named as the source and the document in the context.
  norv_actions::executor::LocalTransport transport(*registry_);
  const auto dispatched = norv_actions::executor::dispatch_by_with_context(
      transport, context, *encoded, norv_actions::action::OperationKind::ViewSetting);
  if (!dispatched) norv_runtime::log::warning(texts::kActionDispatchFailed, dispatched.error().message);
}

void OrdaneApp::toggle_diff_layout() {
  // Asks for the opposite of the layout shown now, by its settings name.
  change_view(settings::SetDiffLayout{std::string(settings::layout_name(split() ? settings::DiffLayout::Unified
                                                                                  : settings::DiffLayout::Split))});
}

void OrdaneApp::set_commit_message(std::string text) { commit_input_.set_text(std::move(text)); }
void OrdaneApp::set_branch_name(std::string text) { branch_input_.set_text(std::move(text)); }
void OrdaneApp::set_repository_path_text(std::string text) { path_input_.set_text(std::move(text)); }

// ---- Commands --------------------------------------------------------------------------------

Status OrdaneApp::run(const model::Command& command) {
  // The model applies the command first; everything after depends on its status.
  Status result = model_.apply(command);
  // A commit gone to its worker is applied once it ends: the message stays until then.
  if (result && model_.local_job_present() && !job_command_) {
    job_command_ = command;
    return result;
  }
  applied(command, result);
  return result;
}

void OrdaneApp::toggle_amend() {
  const auto& commits = model_.snapshot().commits;
  // HEAD is the first commit in the snapshot carrying a Head ref label.
  const auto head = std::ranges::find_if(commits, [](const repo::CommitEntry& commit) {
    return std::ranges::any_of(commit.refs, [](const repo::RefLabel& ref) { return ref.kind == repo::RefLabelKind::Head; });
  });
  // HEAD's message is its summary alone, or the summary, a blank line and the body. It is empty
  // when no commit is HEAD.
  const std::string head_message =
      head == commits.end() ? std::string() : head->body.empty() ? head->summary : head->summary + "\n\n" + head->body;
  model_.amending = !model_.amending;
  // Flipping amend also drops any armed two-press confirmation.
  model_.pending_discard.reset();
  // Turning amend on fills the box only when it is blank, so typed text is never replaced.
  if (model_.amending && text::is_blank(commit_input_.text())) commit_input_.set_text(head_message);
  // Turning amend off clears the box only while it still holds HEAD's message exactly. With
  // summary "Fix" and an empty body, "Fix" is cleared, but an edited "Fix typo" stays.
  if (!model_.amending && commit_input_.text() == head_message) commit_input_.set_text("");
}

void OrdaneApp::arm_file_discard() {
  const DiffViewInput in = diff_view_input();
  // Arms only with a selected entry in the diff; `pending_discard` holds the command a second
  // press carries out.
  if (in.entry) model_.pending_discard = discard_file_command(in);
}

void OrdaneApp::applied(const model::Command& command, const Status& result) {
  if (!result) {
    // The status line shows the outermost error. The three cases below arm a stronger command for
    // the control's next press.
    model_.status_message = result.error().outermost();
    // A branch that is not merged can still be deleted: its button asks again, and a second
    // press deletes it whatever it holds.
    if (const auto* deletion = std::get_if<model::command::DeleteBranch>(&command);
        deletion != nullptr && ops::refused_as_not_merged(result.error())) {
      model_.pending_discard = model::command::ForceDeleteBranch{deletion->name};
    }
    // Likewise a file refused for its conflict markers can still be marked resolved.
    if (const auto* mark = std::get_if<model::command::MarkResolved>(&command);
        mark != nullptr && ops::refused_for_markers(result.error())) {
      model_.pending_discard = model::command::ForceMarkResolved{mark->path};
    }
    // An amend refused as published is re-armed with the same message and its second field set to
    // true.
    if (const auto* amend = std::get_if<model::command::Amend>(&command);
        amend != nullptr && model::refused_as_published(result.error())) {
      model_.pending_discard = model::command::Amend{amend->message, true};
    }
    // On failure the input boxes and the amending flag keep their state.
    return;
  }
  // Moving around leaves an earlier text standing; a change that was made clears it.
  if (!model::moves_around(command)) model_.status_message.reset();
  if (std::holds_alternative<model::command::Commit>(command)) commit_input_.set_text("");
  if (std::holds_alternative<model::command::Amend>(command)) {
    commit_input_.set_text("");
    // A successful amend also leaves amending mode.
    model_.amending = false;
  }
  if (std::holds_alternative<model::command::CreateBranch>(command)) {
    branch_input_.set_text("");
    // A new branch empties the name box and drops the keyboard focus.
    model_.focus = Focus::None;
  }
  // A command that changed the screen (a commit shows it in History) is a screen change for
  // the flap as well.
  if (flap_.mode) note_layout_mode(flap_, layout_mode(window_.width(), model_.screen));
  // The command may have changed `model_.focus`.
  sync_focus();
}

// What following the repository has to say once (the watch given up) goes to the status line.
void OrdaneApp::show_notice() {
  // `take_notice` hands each notice over once; with none, the current status text stays.
  if (auto notice = model_.take_notice()) model_.status_message = std::move(notice);
}

void OrdaneApp::sync_focus() {
  // Each input is focused exactly when the model's focus names it, so at most one is focused.
  commit_input_.set_focused(model_.focus == Focus::CommitMessage);
  branch_input_.set_focused(model_.focus == Focus::BranchName);
  path_input_.set_focused(model_.focus == Focus::RepositoryPath);
  search_input_.set_focused(model_.focus == Focus::HistorySearch);
}

void OrdaneApp::sync_search() {
  const std::string& typed = search_input_.text();
  // The field's text changed since the last search started: that text starts the search, and
  // nothing else is checked this frame.
  if (typed != search_typed_) {
    search_typed_ = typed;
    (void)run(model::command::SearchHistory{typed});
    return;
  }
  const std::string& searched = model_.history().search_text();
  // Otherwise the field follows the model when the two differ, a blank field counting as empty. A
  // blank field while the model searches nothing changes nothing. A search a script started for
  // "fix" while the field is empty puts "fix" in the field.
  if (searched != (text::is_blank(typed) ? std::string() : typed)) {
    search_input_.set_text(searched);
    // Updated along with the field, so the next frame does not start this same search again.
    search_typed_ = searched;
  }
}

void OrdaneApp::load_ahead(const norv_ui::text_render::TextRenderer& text) {
  // Nothing is asked for while the list was not drawn or a search is running.
  if (history_rect_.is_empty() || model_.history().searching()) return;
  const std::size_t rows = model_.shown_commits().size();
  const auto [first, last] = history_rows_in_view(rows, measure_history(text), model_.history_scroll, history_rect_.height());
  // `last` is one past the final row in view. More history is asked for once it comes within
  // `kLoadAheadRows` of the loaded count.
  if (last + metrics::history::kLoadAheadRows >= rows) model_.load_more_history();
}

DiffViewInput OrdaneApp::commit_diff_input() {
  DiffViewInput in;
  const CommitFileView view = commit_file_view_from(model_);
  in.entry = view.entry;
  in.diff = view.diff;
  in.read_only = true;
  in.back = model::command::OpenCommit{view.commit_id};
  // The diff area shows the reading's failure for this commit if there was one, otherwise the
  // reading-in-progress text.
  if (const std::string* failure = model_.history().failure(view.commit_id)) {
    in.pending = *failure;
  } else {
    in.pending = std::string(texts::kReadingDiff);
  }
  in.split = split();
  in.syntax = syntax();
  in.scroll = model_.commit_diff_scroll;
  in.pointer = pointer_;
  // Split rows are only worked out for a split diff that is there, cached against the history's
  // diff generation.
  if (in.diff != nullptr && in.split) in.split_rows = commit_split_rows_.rows_for(*in.diff, model_.history().diff_generation());
  return in;
}

// ---- Drawing ---------------------------------------------------------------------------------

void OrdaneApp::draw(norv_ui::paint::Frame& frame, const Rect& rect) {
  // Seconds since the last frame. It is 0 on the first frame and never negative when the clock
  // steps back.
  const double dt = last_time_ ? std::max(0.0, frame.time - *last_time_) : 0.0;
  last_time_ = frame.time;
  // `switch_screen` and `applied` use this width to work out the layout mode between frames.
  window_ = rect;
  sync_focus();
  if (model_.no_repository()) {
    // The start page has no flap, so nothing animates.
    animating_ = false;
    draw_start(frame, rect);
  } else {
    draw_repository(frame, rect, dt);
  }
}

void OrdaneApp::draw_start(norv_ui::paint::Frame& frame, const Rect& rect) {
  UiFrame f{frame, {}};
  draw_start_page({path_input_.text(), model_.status_message}, rect, f);
  // Every input but the path field gets an empty layout, so none keeps a rectangle from an earlier
  // repository frame.
  commit_input_.apply_layout_external({});
  branch_input_.apply_layout_external({});
  place_input(path_input_, f.hits, Focus::RepositoryPath, frame);
  search_input_.apply_layout_external({});
  hits_ = std::move(f.hits);
  // Emptied so that wheel, drag and press handling find no panel on the start page.
  changes_rect_ = diff_rect_ = history_rect_ = details_rect_ = commit_diff_rect_ = divider_ = Rect{};
  draw_ring(frame);
}

void OrdaneApp::place_input(TextInput& input, const std::vector<Hit>& hits, Focus which, norv_ui::paint::Frame& frame) {
  // The input goes where the panel recorded its FocusInput target; without one it gets an empty
  // layout and is not drawn.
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

DiffViewInput OrdaneApp::diff_view_input() {
  DiffViewInput in = diff_view_input_from(model_, split(), syntax(), split_rows_, identities_);
  // The pointer lets the diff's buttons show hover.
  in.pointer = pointer_;
  return in;
}

void OrdaneApp::draw_repository(norv_ui::paint::Frame& frame, const Rect& rect, double dt) {
  UiFrame f{frame, {}};
  auto& canvas = frame.canvas;
  const auto& c = frame.colors;
  path_input_.apply_layout_external({});
  // Every panel rectangle starts empty; only what this frame draws sets it again.
  changes_rect_ = diff_rect_ = history_rect_ = details_rect_ = commit_diff_rect_ = divider_ = Rect{};
  bool search_drawn = false;

  layout_ = layout_mode(rect.width(), model_.screen);
  // `advance_flap` notes the mode, which can forget the override, before `open` and `reveal` are
  // read from it.
  animating_ = advance_flap(flap_, layout_, dt);
  const bool open = flap_open(flap_, layout_);
  const double reveal = flap_.state.reveal();

  canvas.fill_rect(rect, c.background.color());
  header_height_ = draw_header(header_input_from(model_, split(), syntax(), layout_, open), rect, f);
  // Everything below the header; its height comes from the header just drawn.
  const Rect content{rect.x0, rect.y0 + header_height_, rect.x1, rect.y1};

  const bool narrow = layout_ == LayoutMode::Narrow;
  bool changes_drawn = false;
  // The history list under its search band; the rows near the end ask for more history.
  const auto draw_history = [&](const Rect& r) {
    // The search band returns the rectangle left for the list under it. More history is asked for
    // before the list draws.
    history_rect_ = draw_history_search(history_search_input_from(model_), r, f);
    place_input(search_input_, f.hits, Focus::HistorySearch, frame);
    load_ahead(frame.text);
    draw_history_list(history_list_input_from(model_), history_rect_, f);
  };
  const auto draw_changes = [&](const Rect& r) {
    // The message git prepared for the commit that ends a merge fills an empty message box,
    // once per message, so that a box the user emptied stays empty.
    const std::string& prepared = model_.snapshot().state.message;
    // The box is filled only when git prepared a message, it is not the one filled last time, and
    // the box is blank.
    if (!prepared.empty() && prepared != prefilled_message_ && text::is_blank(commit_input_.text())) {
      commit_input_.set_text(prepared);
      prefilled_message_ = prepared;
    }
    draw_changes_panel(changes_input_from(model_, commit_input_.text()), r, f);
    place_input(commit_input_, f.hits, Focus::CommitMessage, frame);
    changes_rect_ = r;
    changes_drawn = true;
  };

  switch (model_.screen) {
    case Screen::Changes:
      if (narrow) {
        // In the narrow layout the diff takes the whole content; the changes list only appears in
        // the flap.
        diff_rect_ = content;
        draw_diff_view(diff_view_input(), content, f);
      } else {
        // Clamped between `kListMinWidth` and the window width less `kDiffMinWidth`. When the
        // window is narrower than both minimums together, the list keeps `kListMinWidth`.
        list_width_ = std::clamp(list_width_, m::kListMinWidth, std::max(m::kListMinWidth, rect.width() - m::kDiffMinWidth));
        // The list's width scales with the reveal: 0 hides it, 1 shows the full width.
        const double side = list_width_ * reveal;
        diff_rect_ = {content.x0 + side, content.y0, content.x1, content.y1};
        // The divider can only be taken when the list is fully shown, `kDividerGrab` to either
        // side of its edge.
        if (reveal >= 1) divider_ = {content.x0 + side - m::kDividerGrab, content.y0, content.x0 + side + m::kDividerGrab, content.y1};
        draw_diff_view(diff_view_input(), diff_rect_, f);
        // A sliver at or below `kSidebarDrawnAbove` is not drawn, and `changes_drawn` stays false,
        // so the message input is hidden further down.
        if (side > m::kSidebarDrawnAbove) draw_changes({content.x0, content.y0, content.x0 + side, content.y1});
      }
      break;
    case Screen::History: {
      sync_search();
      model_.want_commit_details();
      const auto draw_details = [&](const Rect& r) {
        // A selected commit file replaces the commit details with its read-only diff.
        if (model_.selected_commit_file) {
          commit_diff_rect_ = r;
          draw_diff_view(commit_diff_input(), r, f);
          return;
        }
        details_rect_ = r;
        details_content_ = draw_commit_details(commit_details_input_from(model_), r, f);
      };
      if (narrow) {
        draw_details(content);
      } else {
        const double list = history_list_width(rect.width(), reveal);
        // The list is drawn only once the reveal passes `kFlapSnap`. The details always begin at
        // the list's current edge.
        if (reveal > m::kFlapSnap) {
          draw_history(Rect{content.x0, content.y0, content.x0 + list, content.y1});
          search_drawn = true;
        }
        draw_details({content.x0 + list, content.y0, content.x1, content.y1});
      }
      break;
    }
    case Screen::Branches:
      draw_references_panel(references_input_from(model_), content, f);
      draw_branch_band(branch_band_input_from(model_, branch_input_.text()), content, f);
      place_input(branch_input_, f.hits, Focus::BranchName, frame);
      break;
  }

  if (narrow && reveal > m::kFlapSnap) {
    // The scrim darkens in step with the reveal.
    canvas.fill_rect({rect.x0, rect.y0, rect.x1, rect.y1}, Color::black().with_alpha(static_cast<float>(m::kScrimAlpha * reveal)));
    // The flap slides in from the left: slide 0 puts it a full `kFlapWidth` left of the window,
    // slide 1 puts it at the window's left edge.
    const double left = rect.x0 - (1 - flap_.state.slide()) * m::kFlapWidth;
    const Rect flap{left, content.y0, left + m::kFlapWidth, content.y1};
    // The narrow layout arises only on Changes and History, so every other screen reaching here is
    // History.
    if (model_.screen == Screen::Changes) {
      draw_changes(flap);
    } else {
      draw_history(flap);
      search_drawn = true;
      canvas.line({flap.x1 - 0.5, flap.y0}, {flap.x1 - 0.5, flap.y1}, 1, norv_ui::surface::edge_on(c, c.background));
    }
  }
  // Inputs whose panel was not drawn this frame get empty layouts.
  if (!changes_drawn) commit_input_.apply_layout_external({});
  if (!search_drawn) search_input_.apply_layout_external({});
  if (model_.screen != Screen::Branches) branch_input_.apply_layout_external({});
  // The toggle stays on top of the scrim while the flap is open.
  if (narrow && open) {
    // Repainted at the toggle's recorded hit rectangle, over the scrim.
    if (const Hit* toggle = f.find<target::ToggleFlap>()) paint_nav_toggle(true, Rect(toggle->rect), frame);
  }
  // The events until the next draw resolve against these targets.
  hits_ = std::move(f.hits);
  draw_ring(frame);
}

OrdaneApp::~OrdaneApp() = default;

void OrdaneApp::publish_actions(norv_actions::registry::ActionRegistry& registry,
                                const norv_ui::state::State& state) {
  registry_ = &registry;
  // Commands the action framework delivers end in `applied`, just as the window's own presses do.
  dispatcher_ = std::make_unique<actions::OperationDispatcher>(
      model_, [this](const model::Command& command, const Status& result) { applied(command, result); });
  registry.add_operation_handler(*dispatcher_);
  // The provider reads `state`'s document each time it is asked, so `state` must outlive the
  // registry's use of it.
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
    // A repaint is needed when attaching changed any setting the window shows.
    repaint = before != view_.settings;
    model_.set_history_scope(view_.settings.history_scope == settings::HistoryScope::CurrentBranch
                                 ? repo::HistoryScope::CurrentBranch
                                 : repo::HistoryScope::AllBranches);
    // The stored list width is read only once, the first time a document is there.
    if (!list_width_read_) {
      list_width_read_ = true;
      if (auto width = settings::peek_list_width(*document_)) {
        list_width_ = *width;
        repaint = true;
      }
    }
  }
  // A commit on its worker says what it is doing until it ends, then what became of it.
  const bool was_committing = model_.local_job_present();
  // When the local job ends, the held command is applied with its result, or a plain Commit when
  // none was held. While it runs, its status shows, marked overdue once it takes too long.
  if (auto ended = model_.poll_local_job()) {
    model_.status_message.reset();
    applied(job_command_.value_or(model::command::Commit{}), *ended);
    job_command_.reset();
  } else if (auto status = model_.local_job_status()) {
    model_.status_message = model_.local_job_overdue(std::chrono::steady_clock::now()) ? model::texts::overdue(*status)
                                                                                        : *status;
  }
  // Counts the local job as it stood before this poll, so the frame it ends in still repaints.
  const bool was_busy = model_.remote_job_present() || was_committing;
  // A remote job's failure shows its whole chain: which remote, which step, which layer.
  if (auto ended = model_.poll_remote()) {
    // A remote success clears the status line; a failure shows the error's whole chain joined by
    // ": ".
    model_.status_message = *ended ? std::nullopt : std::optional<std::string>(ended->error().chain(": "));
  }
  const bool changed = was_busy != model_.remote_job_present() || model_.poll_history();
  // Changes made outside the window: editors, the git CLI, other tools. A still frame is drawn
  // once, so there is nothing to follow.
  const bool followed = !state.still() && model_.follow_repository(std::chrono::steady_clock::now());
  show_notice();
  return repaint || was_busy || changed || followed ? norv_ui::widget::Repaint::Yes : norv_ui::widget::Repaint::No;
}

bool OrdaneApp::drag_divider(const ev::Event& event) {
  if (const auto* p = std::get_if<ev::PointerPress>(&event)) {
    // Only a left press inside the divider's band starts a drag.
    if (p->button != ev::PointerButton::Left || !divider_.contains(p->position)) return false;
    // The offset between the pointer and the edge keeps the edge from jumping. At width 300, a
    // press at x 304 gives 4, and moving to 354 makes the width 350.
    divider_grab_ = p->position.x - list_width_;
    return true;
  }
  // Any other event is the drag's only while a drag is running.
  if (!divider_grab_) return false;
  if (const auto* mv = std::get_if<ev::PointerMove>(&event)) {
    // Clamped to the window when the next frame draws.
    list_width_ = std::max(m::kListMinWidth, mv->position.x - *divider_grab_);
    pointer_ = mv->position;
    return true;
  }
  // A release or the pointer leaving ends the drag and stores the width.
  if (std::holds_alternative<ev::PointerRelease>(event) || std::holds_alternative<ev::PointerLeave>(event)) {
    divider_grab_.reset();
    // A write that fails stays pending in the document and goes out with its next change.
    if (document_) (void)settings::save_list_width(list_width_, *document_);
    return true;
  }
  return false;
}

std::optional<double> OrdaneApp::state_hook_due() const {
  // The window runs the hook once at start (attaching the settings document); after that only
  // following the repository and polling a remote job need it.
  const auto due = model_.follow_due();
  // The history's readings are looked at often until they are there.
  const std::optional<double> history = model_.history().busy() ? std::optional(kHistoryPoll) : std::nullopt;
  // With nothing to follow, only the history poll, if any, is due.
  if (!due) return history;
  // Seconds until following is due, 0 once it is past. When history is busy too, the sooner of the
  // two wins: following due in 0.5 gives 0.02.
  const double follow = std::max(0.0, std::chrono::duration<double>(*due - std::chrono::steady_clock::now()).count());
  return history ? std::min(follow, *history) : follow;
}

}  // namespace ordane::ui

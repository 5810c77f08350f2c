// OrdaneApp, the window's single root widget. It owns the model, the view settings, the three
// text inputs, the navigation flap and what the last frame recorded, and draws every frame in
// immediate mode: each panel is a function of (input, rectangle, frame) that draws and records
// its hit targets, and every press is resolved against the last frame's targets.
//
// Sections: ordane_app.cpp constructs and draws; input_routing.cpp routes pointer, wheel and
// keys (and the keyboard focus ring); accessibility.cpp describes the window and carries out
// accessibility actions through the same routing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/root.hpp"
#include "framework/ui/text_input.hpp"
#include "model/app_model.hpp"
#include "settings/view_settings.hpp"
#include "ui/diff_view.hpp"
#include "ui/hit.hpp"
#include "ui/layout.hpp"
#include "ui/window_metrics.hpp"

namespace ordane::actions {
class OperationDispatcher;
}

namespace ordane::ui {

// What a start asks of the window's first frames (the application reads it from the
// environment once, with the rest of its start request).
struct LaunchView {
  // Start with the navigation flap revealed.
  bool flap_open = false;
  model::Screen screen = model::Screen::Changes;
  // Start with the side-by-side diff, winning over the stored settings.
  bool split = false;
};

class OrdaneApp final : public norv_ui::widget::RootWidget {
 public:
  // The window state around `model`, as `launch` asks it to start.
  explicit OrdaneApp(model::AppModel model, LaunchView launch = {});
  ~OrdaneApp() override;

  // Publishes the window's resource tree and takes the operations invoked on it: `registry`
  // asks this window for both from now on. The tree reads the view settings from the
  // document `state` holds at the time it is asked for.
  void publish_actions(norv_actions::registry::ActionRegistry& registry, const norv_ui::state::State& state);

  // ---- RootWidget ----
  void draw(norv_ui::paint::Frame& frame, const Rect& rect) override;
  norv_ui::event::Response handle_event(const norv_ui::event::Event& event,
                                        norv_ui::widget::EventContext& context) override;
  bool animating() const override { return animating_; }
  norv_ui::widget::Repaint state_hook(norv_ui::state::State& state) override;
  std::optional<double> state_hook_due() const override;
  int state_hook_wake_handle() const override { return model_.follow_wake_handle(); }
  norv_ui::a11y::AccessNode accessibility() override;
  bool perform_action(std::string_view id, const norv_ui::a11y::Action& action) override;
  std::string_view type_name() const override { return "OrdaneApp"; }
  std::string_view full_type_name() const override { return "ordane::ui::OrdaneApp"; }

  // ---- State the factories and tests set and read ----
  model::AppModel& model() { return model_; }
  const model::AppModel& model() const { return model_; }
  // A screen change: focus and a pending discard go, and the flap notes the layout mode.
  void switch_screen(model::Screen screen);
  // The side-by-side layout chosen at launch, winning over the stored settings.
  void choose_split_at_launch();
  const settings::AttachedSettings& view_settings() const { return view_; }
  bool split() const { return view_.settings.diff_layout == settings::DiffLayout::Split; }
  bool syntax() const { return view_.settings.syntax_highlight; }
  bool launch_override() const { return view_.launch_override; }
  void set_commit_message(std::string text);
  const std::string& commit_message() const { return commit_input_.text(); }
  void set_branch_name(std::string text);
  const std::string& branch_name() const { return branch_input_.text(); }
  void set_repository_path_text(std::string text);
  const std::string& repository_path_text() const { return path_input_.text(); }

  // The first press on the selected file's discard button.
  void arm_file_discard();
  // Runs `command` on the model and shows what happened, as a press on its control does.
  Status run(const model::Command& command);
  // What the window does after a command ran, whoever asked for it (its own controls or the
  // action framework): the status line says why it was refused or failed, or is cleared by a
  // change that was made; a commit empties the message box, a new branch the name box.
  void applied(const model::Command& command, const Status& result);
  // The width of the wide layout's changes list; dragging its right edge changes it, and the
  // settings document keeps it.
  double list_width() const { return list_width_; }

  // What the last frame recorded.
  const std::vector<Hit>& hits() const { return hits_; }
  double header_height() const { return header_height_; }
  const FlapView& flap() const { return flap_; }
  LayoutMode layout() const { return layout_; }
  // The node the keyboard focus ring is on, once Tab has shown it.
  const std::optional<std::string>& ring() const { return ring_; }

 private:
  // The prepared merge message last put into the commit-message box.
  std::string prefilled_message_;
  void draw_repository(norv_ui::paint::Frame& frame, const Rect& rect, double dt);
  void draw_start(norv_ui::paint::Frame& frame, const Rect& rect);
  void place_input(norv_ui::widget::text_input::TextInput& input, const std::vector<Hit>& hits, model::Focus which,
                   norv_ui::paint::Frame& frame);

  norv_ui::event::Response press(const norv_ui::event::PointerPress& press, norv_ui::widget::EventContext& context);
  void press_second_stage(Point p);
  void pointer_move(Point p);
  norv_ui::event::Response key(const norv_ui::event::KeyPress& key, const norv_ui::event::Event& event,
                               norv_ui::widget::EventContext& context);
  // Scrolls what is under the wheel: the changes list, the diff, the history list or the
  // commit details, each within its bounds.
  bool scroll(const norv_ui::event::Wheel& wheel, const norv_ui::widget::EventContext& context);
  norv_ui::event::Response key_in_input(const norv_ui::event::KeyPress& key, const norv_ui::event::Event& event,
                                        norv_ui::widget::EventContext& context);
  // Up and Down over the list the screen shows, keeping the new selection in view.
  void move_selection(int step, const norv_ui::text_render::TextRenderer& text);
  // Tab and Shift+Tab: the ring moves through the pressable targets in reading order.
  void move_ring(int step);
  std::vector<const Hit*> ring_order() const;
  // A press at the centre of the ringed target, exactly as the pointer would make it.
  void press_ring(norv_ui::widget::EventContext& context);
  void draw_ring(norv_ui::paint::Frame& frame) const;
  // The accessibility id of a recorded target.
  std::string node_id(const Hit& h) const;
  void apply(const Target& target);
  void submit(model::Focus input);
  // "Amend last commit": on, the message box holds HEAD's message to edit; off, a message
  // left as it was filled is taken away again.
  void toggle_amend();
  // The command of the commit running on its worker.
  std::optional<model::Command> job_command_;
  DiffViewInput diff_view_input();
  // The read-only diff of the selected commit file.
  DiffViewInput commit_diff_input();
  // Starts the search the field's text asks for, or shows in the field the search the model
  // runs (one a script started, or one ended by opening a commit outside it).
  void sync_search();
  // Asks for the next page of history while the list shows rows near the end of what is loaded.
  void load_ahead(const norv_ui::text_render::TextRenderer& text);
  // Home and End on the History list.
  void jump_history(bool to_end, const norv_ui::text_render::TextRenderer& text);
  // A header control or key changing a view setting: the window's copy flips at once and the
  // matching action goes through the action framework to the settings document, once both
  // are there.
  void change_view(const settings::OrdaneAction& action);
  void dispatch_view_action(const settings::OrdaneAction& action);
  void toggle_diff_layout();
  void open_from_input();
  void focus(model::Focus which);
  norv_ui::widget::text_input::TextInput* focused_input();
  // The inputs show the model's keyboard focus.
  void sync_focus();
  void show_notice();
  const Hit* hit_at(Point p) const;
  // A press on the edge between the changes list and the diff starts a drag that moves it, and
  // the release stores the new width: true while the event was the drag's.
  bool drag_divider(const norv_ui::event::Event& event);

  model::AppModel model_;
  settings::AttachedSettings view_;
  // The durable document the state hook attached, if any.
  norv_ui::state::Document document_;
  // Takes the operations the action framework delivers, once published.
  std::unique_ptr<actions::OperationDispatcher> dispatcher_;
  // The registry the window published to; view-setting actions are dispatched through it.
  norv_actions::registry::ActionRegistry* registry_ = nullptr;

  norv_ui::widget::text_input::TextInput commit_input_;
  norv_ui::widget::text_input::TextInput branch_input_;
  norv_ui::widget::text_input::TextInput path_input_;
  norv_ui::widget::text_input::TextInput search_input_;
  // What the search field held when its search was last started.
  std::string search_typed_;
  FlapView flap_;
  SplitRowCache split_rows_;
  SplitRowCache commit_split_rows_;
  DiffIdentityCache identities_;

  // Per frame: recorded by the last draw, read by the events until the next one.
  std::optional<double> last_time_;
  Rect window_;
  LayoutMode layout_ = LayoutMode::Wide;
  double header_height_ = 0;
  std::vector<Hit> hits_;
  // Where the scrollable parts were drawn; empty when not shown.
  Rect changes_rect_;
  Rect diff_rect_;
  Rect history_rect_;
  Rect details_rect_;
  // The History screen's right side when it shows a commit file's diff, and the height of the
  // commit details' content.
  Rect commit_diff_rect_;
  double details_content_ = 0;

  // Between frames: the keyboard focus ring.
  std::optional<std::string> ring_;
  bool animating_ = false;
  // The pointer's last position over the window, for hovered buttons.
  std::optional<Point> pointer_;
  // The changes list's width, and while its edge is dragged, where the pointer took it.
  double list_width_ = metrics::kFlapWidth;
  std::optional<double> divider_grab_;
  bool list_width_read_ = false;
  // Per frame: where the edge can be taken (empty when the list is not beside the diff).
  Rect divider_;
};

}  // namespace ordane::ui

// The window as assistive technology sees it: one node per recorded hit target with an id, plus
// the text inputs, under a root named after the application. The tree is built from the hits
// the last frame drew, so it cannot drift from the screen; actions on it go through the same
// routing as the pointer.
#include <algorithm>

#include "remote/worker.hpp"
#include "ui/ids.hpp"
#include "ui/ordane_app.hpp"
#include "ui/texts.hpp"

namespace ordane::ui {

using model::Focus;
using norv_ui::a11y::AccessNode;
using norv_ui::a11y::Role;
using norv_ui::widget::text_input::TextInput;

namespace {

constexpr std::string_view kTabListLabel = "Repository view";

}  // namespace

// Hunk buttons are numbered within the selected file; their nodes also name the file, so that a
// reader holding one never finds it standing for a hunk of another file.
std::string OrdaneApp::node_id(const Hit& h) const {
  if (!h.id.starts_with(ids::kHunkPrefix)) return h.id;
  const repo::ChangeEntry* entry = model_.selected_entry();
  if (entry == nullptr) return h.id;
  return ids::hunk_node(h.id, texts::kAreaWords[static_cast<std::size_t>(model_.selected_change->area)], entry->path);
}

AccessNode OrdaneApp::accessibility() {
  std::string description(texts::kRepositoryDescription);
  if (model_.remote_job_present()) {
    description = remote::running_text();
  } else if (model_.no_repository()) {
    description = std::string(texts::kStartDescription);
  }
  std::vector<AccessNode> children;
  std::vector<AccessNode> tabs;
  Rect tabs_rect;
  std::size_t tabs_at = 0;
  for (const Hit& h : hits_) {
    if (h.id.empty()) continue;
    AccessNode node =
        AccessNode::make(node_id(h), h.role, h.label, h.rect).with_selected(h.selected).with_enabled(h.enabled);
    if (h.role == Role::Tab) {
      // The screen tabs sit together in one tab list, where the first of them was drawn.
      if (tabs.empty()) tabs_at = children.size();
      tabs_rect = tabs.empty() ? h.rect
                              : Rect{std::min(tabs_rect.x0, h.rect.x0), std::min(tabs_rect.y0, h.rect.y0),
                                     std::max(tabs_rect.x1, h.rect.x1), std::max(tabs_rect.y1, h.rect.y1)};
      tabs.push_back(std::move(node));
      continue;
    }
    children.push_back(std::move(node));
  }
  if (!tabs.empty()) {
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(tabs_at),
                    AccessNode::make(std::string(ids::kScreens), Role::TabList, std::string(kTabListLabel), tabs_rect)
                        .with_children(std::move(tabs)));
  }
  for (const TextInput* input : {&path_input_, &commit_input_, &branch_input_, &search_input_}) {
    if (!input->rect().is_empty()) children.push_back(input->accessibility());
  }
  return AccessNode::make("", Role::Window, std::string(texts::kRootName), window_)
      .with_description(std::move(description))
      .with_children(std::move(children));
}

bool OrdaneApp::perform_action(std::string_view id, const norv_ui::a11y::Action& action) {
  for (TextInput* input : {&path_input_, &commit_input_, &branch_input_, &search_input_}) {
    if (input->id() != id) continue;
    const Focus which = input == &path_input_     ? Focus::RepositoryPath
                        : input == &commit_input_ ? Focus::CommitMessage
                        : input == &search_input_ ? Focus::HistorySearch
                                                  : Focus::BranchName;
    if (action.kind == norv_ui::a11y::ActionKind::Focus) {
      focus(which);
      return true;
    }
    const bool handled = input->perform_action(action) == norv_ui::widget::text_input::ActionResult::Handled;
    if (input->focused()) focus(which);
    return handled;
  }
  for (const Hit& h : hits_) {
    if (h.id.empty() || (h.id != id && node_id(h) != id)) continue;
    if (!h.enabled) return false;
    if (model_.no_repository()) {
      const Target t = h.target;
      apply(t);
    } else {
      press_second_stage(h.rect.center());
    }
    return true;
  }
  return false;
}

}  // namespace ordane::ui

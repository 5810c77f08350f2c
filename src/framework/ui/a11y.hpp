// The accessibility tree a root widget describes itself with. Nodes are plain values built on
// request; `id` is the stable name actions are addressed by ("git.commit-message").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/geometry.hpp"

namespace norv_ui::a11y {

enum class Role {
  Window,
  Group,
  Button,
  ToggleButton,
  TextInput,
  MultilineTextInput,
  TabList,
  Tab,
  List,
  ListItem,
  Label,
  Status,
};

std::string_view role_name(Role role);

struct AccessNode {
  std::string id;
  Role role = Role::Group;
  std::string label;
  std::string description;
  // The current text of an input, and its caret as a byte offset into it.
  std::string value;
  std::size_t caret = 0;
  bool selected = false;
  bool focused = false;
  // A control that is shown but cannot be used now (a button waiting for its text).
  bool enabled = true;
  Rect rect;
  std::vector<AccessNode> children;

  static AccessNode make(std::string id, Role role, std::string label, Rect rect = {});
  AccessNode with_children(std::vector<AccessNode> nodes) &&;
  AccessNode with_description(std::string text) &&;
  AccessNode with_selected(bool on) &&;
  AccessNode with_enabled(bool on) &&;

  // The node with `node_id` in this subtree (depth first), or null.
  const AccessNode* find(std::string_view node_id) const;
};

enum class ActionKind { Press, Focus, SetValue };

// An action assistive technology asks of a node.
struct Action {
  ActionKind kind = ActionKind::Press;
  std::string value;  // the new text for SetValue

  static Action press() { return {ActionKind::Press, {}}; }
  static Action focus() { return {ActionKind::Focus, {}}; }
  static Action set_value(std::string text) { return {ActionKind::SetValue, std::move(text)}; }
};

}  // namespace norv_ui::a11y

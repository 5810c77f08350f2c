/*
 * Gives each accessibility role a spoken name and builds AccessNode values. make sets the basic
 * fields, and the rvalue-qualified with_ setters move the node through, so a tree can be written
 * as one chained expression. find searches a subtree by id.
 */
#include "framework/ui/a11y.hpp"

namespace norv_ui::a11y {

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Window: return "window";
    case Role::Group: return "group";
    case Role::Button: return "button";
    case Role::ToggleButton: return "toggle button";
    case Role::TextInput: return "text input";
    case Role::MultilineTextInput: return "multi-line text input";
    case Role::TabList: return "tab list";
    case Role::Tab: return "tab";
    case Role::List: return "list";
    case Role::ListItem: return "list item";
    case Role::Label: return "label";
    case Role::Status: return "status";
  }
  // Reached only when role holds a value outside the listed enumerators; such a role is named like
  // Group.
  return "group";
}

AccessNode AccessNode::make(std::string id, Role role, std::string label, Rect rect) {
  AccessNode node;
  node.id = std::move(id);
  node.role = role;
  node.label = std::move(label);
  node.rect = rect;
  return node;
}

AccessNode AccessNode::with_children(std::vector<AccessNode> nodes) && {
  children = std::move(nodes);
  return std::move(*this);
}

AccessNode AccessNode::with_description(std::string text) && {
  description = std::move(text);
  return std::move(*this);
}

AccessNode AccessNode::with_selected(bool on) && {
  selected = on;
  return std::move(*this);
}

AccessNode AccessNode::with_enabled(bool on) && {
  enabled = on;
  return std::move(*this);
}

const AccessNode* AccessNode::find(std::string_view node_id) const {
  if (id == node_id) return this;
  for (const AccessNode& child : children) {
    // Pre-order and depth first, so the first match wins: a later or deeper node with the same id
    // is never returned.
    if (const AccessNode* hit = child.find(node_id)) return hit;
  }
  return nullptr;
}

}  // namespace norv_ui::a11y

/*
 * Turns the root widget's accessibility tree into a flat list of nodes that can be acted on. An
 * action reaches the widget's perform_action only when its kind is listed for the node's role.
 */
#include "framework/ui/semantic.hpp"

namespace norv_ui::widget {

namespace {

// Pre-order walk: a node is listed before its children. A node with an empty id is left out, but
// its children are still visited.
void collect(const a11y::AccessNode& node, std::vector<SemanticBinding>& out) {
  if (!node.id.empty()) {
    SemanticBinding binding{node.id, node.role, node.label, {}};
    const bool input = node.role == a11y::Role::TextInput || node.role == a11y::Role::MultilineTextInput;
    binding.actions = input ? std::vector{a11y::ActionKind::Focus, a11y::ActionKind::SetValue,
                                          a11y::ActionKind::Press}
                            : std::vector{a11y::ActionKind::Press};
    out.push_back(std::move(binding));
  }
  for (const auto& child : node.children) collect(child, out);
}

}  // namespace

std::vector<SemanticBinding> semantic_action_bindings(RootWidget& root) {
  std::vector<SemanticBinding> out;
  collect(root.accessibility(), out);
  return out;
}

// The tree is rebuilt through accessibility() on each call. The first binding with a matching id
// decides the outcome, so any later node sharing that id is never considered.
bool invoke_semantic_action(RootWidget& root, std::string_view id, const a11y::Action& action) {
  for (const SemanticBinding& binding : semantic_action_bindings(root)) {
    if (binding.id != id) continue;
    for (const a11y::ActionKind kind : binding.actions) {
      if (kind == action.kind) return root.perform_action(id, action);
    }
    // The id matched but the role does not take this kind of action, so the widget is not called
    // at all.
    return false;
  }
  return false;
}

}  // namespace norv_ui::widget

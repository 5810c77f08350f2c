// Accessibility actions addressed by node id, routed to the root widget.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/a11y.hpp"
#include "framework/ui/root.hpp"

namespace norv_ui::widget {

// One node that can be acted on: its id, role and label, and the actions it takes.
struct SemanticBinding {
  std::string id;
  a11y::Role role = a11y::Role::Button;
  std::string label;
  std::vector<a11y::ActionKind> actions;
};

// Every node with an id in the root widget's current accessibility tree, depth first, with
// the actions its role takes (inputs: focus, set value and press; the rest: press).
std::vector<SemanticBinding> semantic_action_bindings(RootWidget& root);

// Carries out `action` on node `id` through the root widget; false when the id is not bound
// or the widget did not handle it.
bool invoke_semantic_action(RootWidget& root, std::string_view id, const a11y::Action& action);

}  // namespace norv_ui::widget

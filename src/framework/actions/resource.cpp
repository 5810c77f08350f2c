/*
 * Builds the resource trees applications publish and turns their actions into encoded actions. An
 * ActionSpec holds either one fixed encoded action or a builder fed with the invocation's
 * arguments, and build picks whichever it holds. Resource nodes own their actions and child
 * resources; the rvalue with_ methods chain on temporaries, the add_ methods change a node in
 * place. find and find_action locate an action by ids, and the free checks validate built
 * operations.
 */
#include "framework/actions/resource.hpp"

#include <fmt/format.h>

namespace norv_actions::resource {

// No parameter is stored, so invoke skips the required-text check for this action.
ActionSpec::ActionSpec(std::string id, std::string label, OperationKind kind, EncodedAction invokes)
    : id_(std::move(id)), label_(std::move(label)), kind_(kind), invokes_(std::move(invokes)) {}

ActionSpec::ActionSpec(std::string id, std::string label, OperationKind kind,
                       TextParameter parameter, ActionBuilder build)
    : id_(std::move(id)),
      label_(std::move(label)),
      kind_(kind),
      parameter_(std::move(parameter)),
      invokes_(std::move(build)) {}

// Usable only on temporaries; moving *this out lets
// ActionSpec(...).destructive().with_description(...) chain without copies.
ActionSpec ActionSpec::destructive() && {
  destructive_ = true;
  return std::move(*this);
}

ActionSpec ActionSpec::with_description(std::string description) && {
  description_ = std::move(description);
  return std::move(*this);
}

BuildResult ActionSpec::build(const params::ActionArgs& args) const {
  // A fixed action ignores `args` and is returned as a copy.
  if (const auto* fixed_action = std::get_if<EncodedAction>(&invokes_)) return *fixed_action;
  const auto& builder = std::get<ActionBuilder>(invokes_);
  // An empty builder becomes an invalid-arguments error instead of a bad_function_call exception.
  if (!builder) {
    return std::unexpected(ActionError{std::string(action::kInvalidArguments),
                                       fmt::format("action \"{}\" has no builder", id_)});
  }
  // The builder's result is returned as it is; enforce_operation_type is not applied here.
  return builder(args);
}

Resource::Resource(std::string id, std::string kind, std::string label)
    : id_(std::move(id)), kind_(std::move(kind)), label_(std::move(label)) {}

Resource Resource::with_action(ActionSpec action) && {
  actions_.push_back(std::move(action));
  return std::move(*this);
}

Resource Resource::with_child(Resource child) && {
  children_.push_back(std::move(child));
  return std::move(*this);
}

Resource& Resource::add_action(ActionSpec action) {
  actions_.push_back(std::move(action));
  return *this;
}

Resource& Resource::add_child(Resource child) {
  children_.push_back(std::move(child));
  return *this;
}

const ActionSpec* Resource::find_action(std::string_view action_id) const {
  for (const ActionSpec& a : actions_) {
    // The first action with the id wins; a later duplicate is never found.
    if (a.id() == action_id) return &a;
  }
  return nullptr;
}

const Resource* Resource::find(std::string_view resource_id) const {
  // Pre-order: this node before its children, children in insertion order; with children "b"
  // (holding "x") then "x", find("x") returns the one under "b".
  if (id_ == resource_id) return this;
  for (const Resource& child : children_) {
    if (const Resource* found = child.find(resource_id)) return found;
  }
  return nullptr;
}

bool is_dotted_identifier(std::string_view text) {
  // "app.op" passes; "", ".app", "app." fail here, before the loop.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  char previous = '\0';
  for (const char c : text) {
    // Upper-case letters and spaces fail; "-" and "_" may appear anywhere, even starting a
    // segment.
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!word && c != '.') return false;
    // Tracking the previous character catches an empty inner segment such as "a..b".
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return true;
}

BuildResult enforce_operation_type(BuildResult built) {
  // An error from the builder passes through unchanged.
  if (!built) return built;
  if (!is_dotted_identifier(built->type_name)) {
    return std::unexpected(ActionError{
        std::string(action::kInvalidOperationType),
        fmt::format("\"{}\" is not a valid operation type", built->type_name)});
  }
  // The parsed payload is only tested for success; its error text goes into the message.
  if (auto payload = built->payload_json(); !payload) {
    return std::unexpected(ActionError{
        std::string(action::kInvalidOperationType),
        fmt::format("the payload of a \"{}\" operation is not JSON: {}", built->type_name,
                    payload.error())});
  }
  return built;
}

}  // namespace norv_actions::resource

// Resources: the objects an application publishes to the action framework, each with the
// actions that apply to it and its child resources.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/actions/action.hpp"

namespace norv_actions::resource {

using action::ActionError;
using action::BuildResult;
using action::EncodedAction;
using action::OperationKind;

// The one text an action asks for before it runs.
struct TextParameter {
  std::string label;
  std::string placeholder;
  bool required = false;  // the framework does not invoke the action with an empty text
};

// Builds the encoded action from the invocation's arguments.
using ActionBuilder = std::function<BuildResult(const params::ActionArgs&)>;

class ActionSpec {
 public:
  // An action that always invokes `invokes`.
  ActionSpec(std::string id, std::string label, OperationKind kind, EncodedAction invokes);
  // An action with a text parameter whose encoded form `build` makes from the arguments.
  ActionSpec(std::string id, std::string label, OperationKind kind, TextParameter parameter,
             ActionBuilder build);

  ActionSpec destructive() &&;
  ActionSpec with_description(std::string description) &&;

  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  const std::string& description() const { return description_; }
  OperationKind kind() const { return kind_; }
  bool is_destructive() const { return destructive_; }
  const std::optional<TextParameter>& parameter() const { return parameter_; }
  // The fixed encoded action, when the action has no parameter.
  const EncodedAction* fixed() const { return std::get_if<EncodedAction>(&invokes_); }

  // The encoded action for one invocation.
  BuildResult build(const params::ActionArgs& args) const;

 private:
  std::string id_;
  std::string label_;
  std::string description_;
  OperationKind kind_;
  bool destructive_ = false;
  std::optional<TextParameter> parameter_;
  std::variant<EncodedAction, ActionBuilder> invokes_;
};

class Resource {
 public:
  Resource(std::string id, std::string kind, std::string label);

  Resource with_action(ActionSpec action) &&;
  Resource with_child(Resource child) &&;
  Resource& add_action(ActionSpec action);
  Resource& add_child(Resource child);

  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  const std::string& label() const { return label_; }
  const std::vector<ActionSpec>& actions() const { return actions_; }
  const std::vector<Resource>& children() const { return children_; }

  const ActionSpec* find_action(std::string_view action_id) const;
  // This resource or a descendant with the id, depth first.
  const Resource* find(std::string_view resource_id) const;

 private:
  std::string id_;
  std::string kind_;
  std::string label_;
  std::vector<ActionSpec> actions_;
  std::vector<Resource> children_;
};

// The check every built operation passes: an error passes through unchanged; a built action
// must name its type as a dotted lower-case identifier ("app.operation") and carry a JSON
// payload, else the error has the code "norv.invalid_operation_type".
BuildResult enforce_operation_type(BuildResult built);

// True for dotted lower-case identifiers: segments of a-z, 0-9, "-" and "_", separated by ".".
bool is_dotted_identifier(std::string_view text);

}  // namespace norv_actions::resource

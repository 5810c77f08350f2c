// Encoded actions, their errors and arguments: the currency of the action framework.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace norv_actions::action {

// What an action does to the application, as the framework declares it with every invocation.
enum class OperationKind {
  Navigation,   // moves the view; changes no data
  Change,       // changes the application's data
  ViewSetting,  // changes a setting of the view
};

std::string_view kind_name(OperationKind kind);

// Error codes the framework itself uses.
inline constexpr std::string_view kInvalidArguments = "norv.invalid_arguments";
inline constexpr std::string_view kInvalidOperationType = "norv.invalid_operation_type";
inline constexpr std::string_view kUnhandledAction = "norv.unhandled_action";
inline constexpr std::string_view kOperationFailed = "norv.operation_failed";
inline constexpr std::string_view kUnknownAction = "norv.unknown_action";

struct ActionError {
  std::string code;
  std::string message;
  friend bool operator==(const ActionError&, const ActionError&) = default;
};

// An action ready to be dispatched: the name of its type and its JSON payload.
struct EncodedAction {
  std::string type_name;
  std::string payload;

  // The payload written compactly from `value`. A value that cannot be written (text that is
  // not UTF-8) gives the JSON writer's error text.
  static std::expected<EncodedAction, std::string> from_json(std::string type_name,
                                                             const nlohmann::json& value);
  // The payload read as JSON, or the JSON reader's error text.
  std::expected<nlohmann::json, std::string> payload_json() const;

  friend bool operator==(const EncodedAction&, const EncodedAction&) = default;
};

using BuildResult = std::expected<EncodedAction, ActionError>;

}  // namespace norv_actions::action

namespace norv_actions::params {

// The named text arguments of one invocation.
class ActionArgs {
 public:
  ActionArgs() = default;
  // The arguments with the single argument "value".
  static ActionArgs with_text(std::string value);

  ActionArgs& set(std::string name, std::string value);
  std::optional<std::string> get(std::string_view name) const;
  // The argument "value"; an absent one counts as empty.
  std::string text() const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace norv_actions::params

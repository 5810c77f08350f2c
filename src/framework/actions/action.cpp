/*
 * Names operation kinds, writes JSON payloads as compact text and reads them back with the JSON
 * library's exceptions turned into error text, and keeps an invocation's named text arguments in a
 * sorted map.
 */
#include "framework/actions/action.hpp"

namespace norv_actions::action {

std::string_view kind_name(OperationKind kind) {
  switch (kind) {
    case OperationKind::Navigation:
      return "navigation";
    case OperationKind::Change:
      return "change";
    case OperationKind::ViewSetting:
      return "view-setting";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "unknown";
}

std::expected<EncodedAction, std::string> EncodedAction::from_json(std::string type_name,
                                                                   const nlohmann::json& value) {
  // The JSON library reports text it cannot write by throwing; the exception stops here.
  try {
    EncodedAction out;
    out.type_name = std::move(type_name);
    out.payload = value.dump();
    return out;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<nlohmann::json, std::string> EncodedAction::payload_json() const {
  try {
    // Text that is not valid JSON, the empty payload included, throws and becomes the error text.
    return nlohmann::json::parse(payload);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace norv_actions::action

namespace norv_actions::params {

ActionArgs ActionArgs::with_text(std::string value) {
  ActionArgs args;
  args.set("value", std::move(value));
  return args;
}

ActionArgs& ActionArgs::set(std::string name, std::string value) {
  // Setting a name twice keeps only the last value.
  values_.insert_or_assign(std::move(name), std::move(value));
  return *this;
}

std::optional<std::string> ActionArgs::get(std::string_view name) const {
  // The transparent comparator finds a string_view key without building a string.
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string ActionArgs::text() const { return get("value").value_or(std::string()); }

}  // namespace norv_actions::params

// Encoding and decoding of operations and view-setting actions, driven by the table.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "actions/table.hpp"
#include "actions/vocabulary.hpp"
#include "core/text.hpp"
#include "framework/actions/resource.hpp"

namespace ordane::actions {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Writing ----

// A text field goes on the wire as a string; one that is not UTF-8 (a file name git holds as
// bytes) as {"bytes": "<hex>"}, which JSON can carry and reads back to the same bytes.
constexpr const char* kBytesMember = "bytes";

// Text that is valid UTF-8 goes out as a plain JSON string. Any other text becomes a one-member
// object holding the hex of its bytes, so a file name with a stray non-UTF-8 byte still
// serializes. The string overload of read_field turns that object back into the same bytes.
ordered_json field_json(const std::string& value) {
  if (text::is_utf8(value)) return value;
  ordered_json bytes = ordered_json::object();
  bytes[kBytesMember] = text::hex_of(value);
  return bytes;
}
// Covers the bool and std::uint64_t fields, which nlohmann converts directly. A std::string
// argument picks the non-template overload above, because an exact non-template match beats the
// template.
template <class V>
ordered_json field_json(const V& value) {
  return value;
}

// Fields keep their table order on the wire, so the object must not sort its members.
template <class Entry, class T>
ordered_json to_json(const Entry& entry, const T& value) {
  // A variant with no fields is written as its bare name string, which is one of the forms decode
  // accepts as a unit variant.
  if constexpr (Entry::kFieldCount == 0) {
    return entry.name;
  } else {
    // Produces {"Name": {"field": value, ...}}. The fold visits each field descriptor in the
    // table's tuple, names the member after f.name and reads it through the member pointer
    // f.member.
    ordered_json fields = ordered_json::object();
    std::apply([&](const auto&... f) { ((fields[std::string(f.name)] = field_json(value.*(f.member))), ...); },
               entry.fields);
    ordered_json outer = ordered_json::object();
    outer[std::string(entry.name)] = std::move(fields);
    return outer;
  }
}

// The error string is the exception's message; encode_operation and encode_action report it as
// invalid arguments.
std::expected<std::string, std::string> dump(const ordered_json& value) {
  // The writer reports text that is not UTF-8 by throwing; it stops here.
  try {
    return value.dump();
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// ---- Reading ----

std::string_view type_name_of(const json& value) {
  // nlohmann names every numeric kind "number", so the kind is refined here. The unsigned test
  // must come first, because is_number_integer is also true for unsigned values.
  if (value.is_number_unsigned()) return "unsigned integer";
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "floating point number";
  return value.type_name();
}

// For example, true where a string was wanted gives "invalid type: boolean, expected a string".
std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", type_name_of(value), expected);
}

std::expected<void, std::string> read_field(const json& value, std::string& out) {
  if (value.is_string()) {
    out = value.get<std::string>();
    return {};
  }
  // The byte form counts only as an object with exactly one member, "bytes", holding a string.
  // {"bytes": "..", "x": 1} falls through to the type error. Hex that does not decode, such as an
  // odd digit count, gives the invalid-bytes error instead.
  if (value.is_object() && value.size() == 1 && value.contains(kBytesMember) && value[kBytesMember].is_string()) {
    if (auto bytes = text::bytes_of_hex(value[kBytesMember].get<std::string>())) {
      out = std::move(*bytes);
      return {};
    }
    return std::unexpected(std::string("invalid bytes: expected pairs of hexadecimal digits"));
  }
  return std::unexpected(invalid_type(value, "a string"));
}

std::expected<void, std::string> read_field(const json& value, bool& out) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

std::expected<void, std::string> read_field(const json& value, std::uint64_t& out) {
  // The parser stores non-negative integers as unsigned, so 7 passes here. Both -1 (a signed
  // integer) and 7.0 (a float) are rejected.
  if (!value.is_number_unsigned()) return std::unexpected(invalid_type(value, "an unsigned integer"));
  out = value.get<std::uint64_t>();
  return {};
}

// One field of `out` from `value` (null when the member is missing).
template <class T, class F>
std::expected<void, std::string> read_one(const json* value, const F& f, T& out) {
  // A null pointer means the member was absent. Every failure names the field, e.g. "field `x`:
  // invalid type: string, expected a boolean".
  if (value == nullptr) return std::unexpected(fmt::format("missing field `{}`", f.name));
  auto read = read_field(*value, out.*(f.member));
  if (!read) return std::unexpected(fmt::format("field `{}`: {}", f.name, read.error()));
  return {};
}

// Builds the alternative described by one table entry from the body found by decode. The body is
// null when the variant was named as a bare string. The value starts value-initialized and is
// returned only if every field reads.
template <class Var, class Entry>
std::expected<Var, std::string> read_variant(const Entry& entry, const json* body) {
  using T = typename Entry::Type;
  T out{};
  if constexpr (Entry::kFieldCount == 0) {
    // Named as a string, or with an empty body.
    if (body != nullptr && !body->is_null() && !(body->is_array() && body->empty()) &&
        !(body->is_object() && body->empty())) {
      return std::unexpected(
          fmt::format("variant `{}` has no fields: {}", entry.name, invalid_type(*body, "null")));
    }
    return Var(std::move(out));
  } else {
    // A struct variant named as a bare string carries no fields, so it is rejected rather than
    // built with defaults.
    if (body == nullptr) {
      return std::unexpected(fmt::format("invalid type: unit variant, expected struct variant `{}`",
                                         entry.name));
    }
    // Reads the fields in table order and stops at the first that fails.
    std::expected<void, std::string> status;
    // status starts out holding success. The && fold stops at the first read that fails, so status
    // then holds that field's error and later fields are never read.
    const auto read_all = [&](const auto& value_of) {
      std::apply(
          [&](const auto&... f) {
            (void)((status = read_one(value_of(f), f, out), status.has_value()) && ...);
          },
          entry.fields);
    };
    // In object form, fields are looked up by name. Members the table does not list are ignored.
    if (body->is_object()) {
      read_all([&](const auto& f) -> const json* {
        const auto it = body->find(f.name);
        return it == body->end() ? nullptr : &*it;
      });
    } else if (body->is_array()) {
      // In array form, the length must match exactly. For example, a two-field variant given [x]
      // fails with "invalid length 1, expected struct variant `N` with 2 elements".
      if (body->size() != Entry::kFieldCount) {
        return std::unexpected(fmt::format("invalid length {}, expected struct variant `{}` with {} {}",
                                           body->size(), entry.name, Entry::kFieldCount,
                                           Entry::kFieldCount == 1 ? "element" : "elements"));
      }
      // The fold calls the lambda once per field, left to right, so element i is read into field
      // i.
      std::size_t position = 0;
      read_all([&](const auto&) -> const json* { return &(*body)[position++]; });
    } else {
      // A string, number or boolean cannot carry the fields of a struct variant.
      return std::unexpected(invalid_type(*body, fmt::format("struct variant `{}`", entry.name)));
    }
    if (!status) return std::unexpected(std::move(status.error()));
    return Var(std::move(out));
  }
}

// Lists the names that decode accepts, backticked and comma-separated, skipping entries whose wire
// is not Encoded. Entries A (Encoded), B (None) and C (Encoded) give "`A`, `C`".
template <const auto& Table>
std::string expected_names() {
  std::string names;
  std::apply(
      [&](const auto&... e) {
        ((names += e.wire == table::Wire::Encoded ? fmt::format("{}`{}`", names.empty() ? "" : ", ", e.name) : ""),
         ...);
      },
      Table);
  return names;
}

template <class Var, const auto& Table>
std::expected<Var, std::string> decode(std::string_view text) {
  json value;
  try {
    // Malformed JSON is reported with the parser's exception text.
    value = json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::string name;
  const json* body = nullptr;
  // Two shapes name a variant: a bare string with no body, or an object with exactly one member
  // whose key is the name and whose value is the body. An object with two members is rejected.
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();
    body = &value.begin().value();
  } else {
    return std::unexpected(invalid_type(value, "a variant name or an object with one member naming the variant"));
  }
  // Stays empty when no Encoded entry carries the name, so entries with no wire form can never be
  // decoded. The || fold stops at the first matching entry.
  std::optional<std::expected<Var, std::string>> decoded;
  std::apply(
      [&](const auto&... e) {
        (void)((e.wire == table::Wire::Encoded && e.name == name ? (decoded = read_variant<Var>(e, body), true)
                                                                 : false) ||
               ...);
      },
      Table);
  if (!decoded) {
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of {}", name, expected_names<Table>()));
  }
  return std::move(*decoded);
}

}  // namespace

// Each of these reads one property of the table entry that with_entry matches to the value's
// alternative.
OperationKind operation_kind(const OrdaneOperation& operation) {
  return table::with_entry<table::kOperations>(operation,
                                               [](const auto& entry, const auto&) { return entry.kind; });
}

std::string_view variant_name(const OrdaneOperation& operation) {
  return table::with_entry<table::kOperations>(
      operation, [](const auto& entry, const auto&) { return entry.name; });
}

std::string_view label_of(const OrdaneOperation& operation) {
  return table::with_entry<table::kOperations>(
      operation, [](const auto& entry, const auto&) { return entry.action.label; });
}

std::string_view variant_name(const OrdaneAction& action) {
  return table::with_entry<table::kActions>(action,
                                            [](const auto& entry, const auto&) { return entry.name; });
}

std::expected<std::string, std::string> operation_json(const OrdaneOperation& operation) {
  return table::with_entry<table::kOperations>(
      operation, [](const auto& entry, const auto& value) -> std::expected<std::string, std::string> {
        // Operations with no wire form refuse to encode, which mirrors decode never accepting
        // them.
        if (entry.wire == table::Wire::None) return std::unexpected(fmt::format("`{}` has no encoded form", entry.name));
        return dump(to_json(entry, value));
      });
}

std::expected<std::string, std::string> action_json(const OrdaneAction& action) {
  // Actions have no wire check here: every action entry is dumped.
  return dump(table::with_entry<table::kActions>(
      action, [](const auto& entry, const auto& value) { return to_json(entry, value); }));
}

std::expected<OrdaneOperation, std::string> decode_operation(std::string_view text) {
  return decode<OrdaneOperation, table::kOperations>(text);
}

std::expected<OrdaneAction, std::string> decode_action(std::string_view text) {
  return decode<OrdaneAction, table::kActions>(text);
}

// A payload that fails to serialize becomes an invalid-arguments error. Otherwise the payload is
// labelled with the caller's type name.
BuildResult encode_operation(std::string_view type_name, const OrdaneOperation& operation) {
  auto payload = operation_json(operation);
  if (!payload) {
    return std::unexpected(
        ActionError{std::string(norv_actions::action::kInvalidArguments), std::move(payload.error())});
  }
  return EncodedAction{std::string(type_name), std::move(*payload)};
}

BuildResult encode_action(const OrdaneAction& action) {
  auto payload = action_json(action);
  if (!payload) {
    return std::unexpected(
        ActionError{std::string(norv_actions::action::kInvalidArguments), std::move(payload.error())});
  }
  // View-setting actions always travel under the one action type; the registered handler below
  // decodes them.
  return EncodedAction{std::string(kActionType), std::move(*payload)};
}

// ---- Parameter builders ----

namespace {

// Serialization errors get a prefix naming the git command, e.g. "git stash operation could not be
// serialized: ...". The encoded operation then goes through the framework's
// enforce_operation_type.
BuildResult build_with_text(const OrdaneOperation& operation, std::string_view what) {
  auto payload = operation_json(operation);
  if (!payload) {
    return std::unexpected(
        ActionError{std::string(norv_actions::action::kInvalidArguments),
                    fmt::format("git {} operation could not be serialized: {}", what, payload.error())});
  }
  return norv_actions::resource::enforce_operation_type(
      EncodedAction{std::string(kOperationType), std::move(*payload)});
}

}  // namespace

BuildResult build_commit(const norv_actions::params::ActionArgs& args) {
  // Both commit and amend use "commit" as the error wording.
  return build_with_text(Commit{args.text()}, "commit");
}

BuildResult build_amend(const norv_actions::params::ActionArgs& args) {
  return build_with_text(Amend{args.text()}, "commit");
}

BuildResult build_create_branch(const norv_actions::params::ActionArgs& args) {
  return build_with_text(CreateBranch{args.text()}, "branch");
}

BuildResult build_save_stash(const norv_actions::params::ActionArgs& args) {
  return build_with_text(SaveStash{args.text()}, "stash");
}

BuildResult build_search_history(const norv_actions::params::ActionArgs& args) {
  return build_with_text(SearchHistory{args.text()}, "log");
}

// ---- Registration ----

std::expected<void, ActionError> register_action_types(norv_actions::registry::ActionRegistry& registry) {
  // The handler fails in three ways. An undecodable payload is an invalid-arguments error. A
  // missing settings document, or a failed settings::apply_action, is an operation failure
  // carrying the outermost error message.
  return registry.register_action_type(norv_actions::registry::ActionType{
      std::string(kActionType),
      [](const norv_actions::context::ActionContext& context,
         const EncodedAction& encoded) -> std::expected<void, ActionError> {
        auto action = decode_action(encoded.payload);
        if (!action) {
          return std::unexpected(
              ActionError{std::string(norv_actions::action::kInvalidArguments), std::move(action.error())});
        }
        if (!context.document) {
          return std::unexpected(ActionError{std::string(norv_actions::action::kOperationFailed),
                                             "no settings document to change"});
        }
        if (auto applied = settings::apply_action(*action, *context.document); !applied) {
          return std::unexpected(ActionError{std::string(norv_actions::action::kOperationFailed),
                                             applied.error().outermost()});
        }
        return {};
      }});
}

}  // namespace ordane::actions

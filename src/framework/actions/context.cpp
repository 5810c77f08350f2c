/*
 * Builds action contexts from a source identifier, fills one context's gaps from another, and
 * turns identifiers into readable names.
 */
#include "framework/actions/context.hpp"

namespace norv_actions::context {

ActionContext ActionContext::from_source(std::string source_id) {
  ActionContext context;
  // Read before source_id is moved from below.
  context.source_name = humanize_identifier(source_id);
  context.source_id = std::move(source_id);
  return context;
}

ActionContext ActionContext::enriched_by(const ActionContext& base) const {
  // Values already set here win, and base only fills empty fields; emplace keeps any attribute key
  // this context already has.
  ActionContext out = *this;
  if (out.source_id.empty()) out.source_id = base.source_id;
  if (out.source_name.empty()) out.source_name = base.source_name;
  if (!out.document) out.document = base.document;
  for (const auto& [key, value] : base.attributes) out.attributes.emplace(key, value);
  return out;
}

std::string humanize_identifier(std::string_view identifier) {
  // Example: "app.open-recent_file" gives "Open recent file"; without a dot the whole identifier
  // is used.
  const std::size_t dot = identifier.rfind('.');
  std::string_view last = dot == std::string_view::npos ? identifier : identifier.substr(dot + 1);
  std::string out;
  out.reserve(last.size());
  for (const char c : last) out += (c == '-' || c == '_') ? ' ' : c;
  if (!out.empty() && out.front() >= 'a' && out.front() <= 'z') {
    out.front() = static_cast<char>(out.front() - 'a' + 'A');
  }
  return out;
}

}  // namespace norv_actions::context

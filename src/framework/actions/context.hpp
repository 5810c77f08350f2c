// The context an action is dispatched in: who asks, and what the handlers may use.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/doc_writer.hpp"

namespace norv_actions::context {

struct ActionContext {
  std::string source_id;    // the asking component, a dotted identifier ("org.norv.Git")
  std::string source_name;  // its display name ("Git")
  // The application's durable document, for actions that change settings.
  std::shared_ptr<app_state::doc_writer::DocOwner> document;
  std::map<std::string, std::string, std::less<>> attributes;

  // A context for `source_id`, named after it (see humanize_identifier).
  static ActionContext from_source(std::string source_id);

  // This context with everything it leaves empty taken from `base`; attributes of this context
  // win over those of `base`.
  ActionContext enriched_by(const ActionContext& base) const;
};

// A display text for an identifier: its last dotted segment with "-" and "_" as spaces and the
// first letter in upper case ("org.norv.Git" → "Git", "show-whitespace" → "Show whitespace").
std::string humanize_identifier(std::string_view identifier);

}  // namespace norv_actions::context

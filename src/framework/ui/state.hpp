// The framework state a root widget lives in: the durable settings document that the state
// hook reads (opened once by the launcher through the application's persistence opener) and
// the action registry the application publishes its actions on.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "framework/actions/registry.hpp"

namespace app_state::doc_writer {
class DocOwner;
}

namespace norv_ui::state {

using Document = std::shared_ptr<app_state::doc_writer::DocOwner>;

class State {
 public:
  // A fresh state with no document attached (headless frames, tests).
  static State create() { return State(); }

  // The durable document, or null when none is attached.
  const Document& document() const { return document_; }
  void attach_document(Document document) { document_ = std::move(document); }

  // A still frame is the only one drawn (a screenshot): no frame follows it, so work that only
  // pays off over later frames, such as watching for outside changes, is left undone.
  bool still() const { return still_; }
  void mark_still() { still_ = true; }

  norv_actions::registry::ActionRegistry& action_registry_mut() { return registry_; }
  const norv_actions::registry::ActionRegistry& action_registry() const { return registry_; }

 private:
  Document document_;
  bool still_ = false;
  norv_actions::registry::ActionRegistry registry_;
};

// Opens the durable document of the application `app_id` (norv_ui::persist::open).
using PersistOpener = std::function<ordane::Result<Document>(std::string_view app_id)>;

}  // namespace norv_ui::state

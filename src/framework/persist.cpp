/*
 * Opens the app's durable document in three steps: find the app's config folder, open the durable
 * store there, then open the document owner on that store. The first error is returned unchanged.
 */
#include "framework/persist.hpp"

namespace norv_ui::persist {

ordane::Result<std::shared_ptr<app_state::doc_writer::DocOwner>> open(std::string_view app_id) {
  auto folder = durable_store::DurableStore::config_folder(app_id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto store = durable_store::DurableStore::open(std::move(*folder));
  if (!store) return std::unexpected(std::move(store.error()));
  return app_state::doc_writer::DocOwner::open(std::move(*store));
}

}  // namespace norv_ui::persist

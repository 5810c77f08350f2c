// Opens the application's durable document.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.hpp"
#include "framework/doc_writer.hpp"

namespace norv_ui::persist {

// The durable document of the application `app_id` ("so.norv.ordane"), kept in
// $XDG_CONFIG_HOME/<app_id>/ (default ~/.config/<app_id>/). Fails when the folder cannot be
// made or the document cannot be read; a damaged document is moved aside and an empty one
// starts.
ordane::Result<std::shared_ptr<app_state::doc_writer::DocOwner>> open(std::string_view app_id);

}  // namespace norv_ui::persist

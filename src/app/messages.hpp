// Ordane's message catalogue: the texts of the remote-operation messages in English and German.
#pragma once

#include <span>
#include <string_view>

#include "framework/i18n.hpp"

namespace ordane::app {

inline constexpr std::string_view kDefaultLocale = "en-US";

// The bundles in installation order: "en-US", then "de-DE".
std::span<const norv_ui::i18n::Bundle> message_bundles();

}  // namespace ordane::app

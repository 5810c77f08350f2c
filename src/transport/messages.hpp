// The texts the transport frame shows, in one place.
#pragma once

#include <string_view>

namespace ordane::transport::messages {

inline constexpr std::string_view no_repository_context =
    "network operation has no repository context";

}  // namespace ordane::transport::messages

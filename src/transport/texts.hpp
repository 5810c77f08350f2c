// The texts the transport frame shows, in one place.
#pragma once

#include <string_view>

namespace ordane::transport::texts {

inline constexpr std::string_view kNoRepositoryContext =
    "network operation has no repository context";

}  // namespace ordane::transport::texts

// Relative ages of commits ("5 hr ago", "yesterday"), computed once when a snapshot is built.
#pragma once

#include <cstdint>
#include <string>

namespace ordane::repo::detail {

// The age text for `seconds` elapsed; a negative age (a clock ahead of ours) reads as now.
std::string relative_age(std::int64_t seconds);

// now − then, saturating at the limits of a signed 64-bit number.
std::int64_t saturating_age(std::int64_t now, std::int64_t then);

}  // namespace ordane::repo::detail

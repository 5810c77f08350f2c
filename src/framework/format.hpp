// Short human texts for values shown in the window.
#pragma once

#include <cstdint>
#include <string>

namespace norv_ui::format {

// The age of something as a short relative text: "just now", "5 min ago", "5 hr ago",
// "yesterday", "2 days ago", "1 week ago", "3 weeks ago", "1 month ago", "4 months ago",
// "1 year ago", "2 years ago". A negative age (a clock that disagrees with the data) reads
// "just now".
std::string relative(std::int64_t age_seconds);

}  // namespace norv_ui::format

/*
 * Turns an age in seconds into a short English phrase, using the largest unit that fits and
 * rounding down.
 */
#include "framework/format.hpp"

#include <fmt/format.h>

namespace norv_ui::format {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The singular is used only for exactly 1, so "1 week ago" but "2 weeks ago".
std::string counted(std::int64_t n, const char* singular, const char* plural) {
  return fmt::format("{} {} ago", n, n == 1 ? singular : plural);
}

}  // namespace

std::string relative(std::int64_t age_seconds) {
  // Negative ages land here as well.
  if (age_seconds < kMinute) return "just now";
  if (age_seconds < kHour) return fmt::format("{} min ago", age_seconds / kMinute);
  if (age_seconds < kDay) return fmt::format("{} hr ago", age_seconds / kHour);
  // From one day on, ages count in whole days: 86400 to 172799 seconds gives "yesterday".
  const std::int64_t days = age_seconds / kDay;
  if (days < 2) return "yesterday";
  if (days < 7) return counted(days, "day", "days");
  // Weeks and 30-day months round down: day 29 gives "4 weeks ago", day 364 gives "12 months ago"
  // and day 365 gives "1 year ago".
  if (days < 30) return counted(days / 7, "week", "weeks");
  if (days < 365) return counted(days / 30, "month", "months");
  return counted(days / 365, "year", "years");
}

}  // namespace norv_ui::format

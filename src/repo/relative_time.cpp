/*
 * Turns elapsed seconds into short age text, and computes the elapsed value without signed
 * overflow. relative_age returns the text of the first bucket whose bound exceeds the seconds.
 */
#include "repo/relative_time.hpp"

#include <fmt/format.h>

#include <limits>

namespace ordane::repo::detail {

std::string relative_age(std::int64_t seconds) {
  constexpr std::int64_t minute = 60;
  constexpr std::int64_t hour = 60 * minute;
  constexpr std::int64_t day = 24 * hour;
  constexpr std::int64_t week = 7 * day;
  constexpr std::int64_t month = 30 * day;
  constexpr std::int64_t year = 365 * day;
  auto plural = [](std::int64_t n, const char* one, const char* many) {
    return n == 1 ? fmt::format("1 {} ago", one) : fmt::format("{} {} ago", n, many);
  };
  // Negative seconds also land here, so a clock ahead of ours reads "just now".
  if (seconds < minute) return "just now";
  if (seconds < hour) return fmt::format("{} min ago", seconds / minute);
  if (seconds < day) return fmt::format("{} hr ago", seconds / hour);
  // Ages from 86400 to 172799 seconds read "yesterday", so the day bucket starts at 2.
  if (seconds < 2 * day) return "yesterday";
  if (seconds < week) return plural(seconds / day, "day", "days");
  // 20 days is 1728000 s, and 1728000 / 604800 = 2, giving "2 weeks ago".
  if (seconds < month) return plural(seconds / week, "week", "weeks");
  if (seconds < year) return plural(seconds / month, "month", "months");
  return plural(seconds / year, "year", "years");
}

std::int64_t saturating_age(std::int64_t now, std::int64_t then) {
  std::int64_t age = 0;
  if (!__builtin_sub_overflow(now, then, &age)) return age;
  // Subtraction overflows only when the signs differ, so a negative `then` means the true result
  // lies above the maximum.
  return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace ordane::repo::detail

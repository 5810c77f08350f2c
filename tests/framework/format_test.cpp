/*
 * Checks norv_ui::format::relative against a table of ages in seconds and the text each should
 * give, from negative ages up to INT64_MAX.
 */
#include "framework/format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Ages are seconds. The expected texts count a month as 30 days and a year as 365.
constexpr std::int64_t kMin = 60;
constexpr std::int64_t kHr = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHr;

struct Case {
  std::int64_t age;
  const char* text;
};

// Each boundary sits beside the value just below it; for example, kHr - 1 = 3599 gives "59 min
// ago" while 3600 gives "1 hr ago". INT64_MAX divided by 31,536,000 seconds a year, rounded down,
// is 292471208677, so the largest age must not overflow.
TEST(FormatRelative, FollowsTheAgeTable) {
  const Case cases[] = {
      // Clock skew and the first minute.
      {-5 * kDay, "just now"},
      {-1, "just now"},
      {0, "just now"},
      {59, "just now"},
      // Minutes and hours, rounded down.
      {60, "1 min ago"},
      {5 * kMin + 59, "5 min ago"},
      {kHr - 1, "59 min ago"},
      {kHr, "1 hr ago"},
      {5 * kHr, "5 hr ago"},
      {kDay - 1, "23 hr ago"},
      // Days and weeks.
      {kDay, "yesterday"},
      {2 * kDay - 1, "yesterday"},
      {2 * kDay, "2 days ago"},
      {6 * kDay, "6 days ago"},
      {7 * kDay, "1 week ago"},
      {13 * kDay, "1 week ago"},
      {21 * kDay, "3 weeks ago"},
      {29 * kDay, "4 weeks ago"},
      // Months and years.
      {30 * kDay, "1 month ago"},
      {4 * 30 * kDay, "4 months ago"},
      {364 * kDay, "12 months ago"},
      {365 * kDay, "1 year ago"},
      {2 * 365 * kDay, "2 years ago"},
      {INT64_MAX, "292471208677 years ago"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(norv_ui::format::relative(c.age), c.text) << "age " << c.age;
  }
}

}  // namespace

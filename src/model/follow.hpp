// When the window refreshes after changes made outside it. The rule is a plain value with a pure
// due(now): what has been seen and when goes in, whether a refresh is due now comes out, so the
// rule is tested as a table of moments without any watcher, file or clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "repo/refresh.hpp"

namespace ordane::model {

// How the window follows changes made outside it.
struct FollowTimings {
  // A burst of writes (a checkout, a build of generated sources) gives one refresh: it runs once
  // nothing has changed for `quiet`, or `longest` after the first change of a burst that does
  // not end.
  std::chrono::milliseconds quiet{150};
  std::chrono::milliseconds longest{1000};
  // Without a watch the repository is refreshed this often, and when the window regains focus.
  std::chrono::milliseconds fallback_interval{5000};
};

// The part of what the watch saw (`seen`) that an operation's own refresh of `touched` does not
// cover. An operation that wrote the index itself covers a change of the index; a path it
// named covers the same path; everything else was done by someone else and is read later.
repo::RefreshScope outside_of(const repo::RefreshScope& seen, const repo::RefreshScope& touched);

class FollowSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  FollowSchedule() = default;
  explicit FollowSchedule(FollowTimings timings) : timings_(timings) {}

  // Following starts at `now`: with a watch, nothing is pending; without one, the first refresh
  // comes a fallback interval later.
  void start(Clock::time_point now, bool watching);
  // The watch saw `seen` at `now` (nothing counts only when not empty).
  void saw(const repo::RefreshScope& seen, Clock::time_point now);
  // The watch stopped or never started: from now on the repository is refreshed whole every
  // fallback interval, and whatever the watch may have missed is refreshed at the next chance.
  void fall_back();
  // Changes that are known but that no refresh has covered yet (an operation's own refresh
  // covers them as well).
  void add_pending(const repo::RefreshScope& scope) { pending_ |= scope; }

  // Whether a refresh is due at `now`.
  bool due(Clock::time_point now) const;
  // When the next refresh is due: nothing while a watch has seen nothing (it wakes the caller
  // itself), else the end of a burst's quiet time or longest wait, or the next fallback refresh.
  std::optional<Clock::time_point> next_due() const;
  // What a refresh that follows the repository at `now` must cover (without a watch, all of
  // it), handed over once; a fallback interval starts again at `now`.
  repo::RefreshScope take(Clock::time_point now);
  // What an operation's own refresh must cover besides what it wrote, handed over once.
  repo::RefreshScope take_pending() { return std::exchange(pending_, repo::RefreshScope{}); }

  bool watching() const { return watching_; }
  const FollowTimings& timings() const { return timings_; }

 private:
  FollowTimings timings_;
  bool watching_ = false;
  // Changes seen but not refreshed yet, when the burst began and when the last of them came.
  repo::RefreshScope pending_;
  Clock::time_point burst_start_{};
  Clock::time_point last_change_{};
  Clock::time_point last_fallback_refresh_{};
};

}  // namespace ordane::model

/*
 * Decides when the window re-reads the repository after changes made outside it. saw() folds each
 * watched change into a pending scope and stamps when its burst began and when it last grew; due()
 * and next_due() weigh those stamps against the timings. take() hands the pending scope over once
 * and restarts the fallback interval. Without a watch, a pending scope or an elapsed fallback
 * interval makes a refresh due, and each take covers everything.
 */
#include "model/follow.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace ordane::model {

repo::RefreshScope outside_of(const repo::RefreshScope& seen, const repo::RefreshScope& touched) {
  repo::RefreshScope outside;
  outside.everything = seen.everything;
  outside.references = seen.references && !touched.references;
  // Named work-tree paths survive only if the operation did not name them, and none survive when
  // it read the whole work tree (work_tree set, no paths): seen {a, b} against touched {b} leaves
  // {a}.
  if (seen.work_tree && !seen.paths.empty() && !(touched.work_tree && touched.paths.empty())) {
    for (const std::string& path : seen.paths) {
      if (std::ranges::find(touched.paths, path) == touched.paths.end()) outside.paths.push_back(path);
    }
    outside.work_tree = !outside.paths.empty();
  }
  // A change seen across the whole work tree stays only when the operation read none of the work
  // tree.
  if (seen.work_tree && seen.paths.empty() && !touched.work_tree) outside.work_tree = true;
  return outside;
}

void FollowSchedule::start(Clock::time_point now, bool watching) {
  watching_ = watching;
  last_fallback_refresh_ = now;
}

void FollowSchedule::saw(const repo::RefreshScope& seen, Clock::time_point now) {
  if (seen.empty()) return;
  // Only the first change after the pending scope was emptied starts a burst; later ones move
  // last_change_ alone, so `longest` caps a burst that never goes quiet.
  if (pending_.empty()) burst_start_ = now;
  pending_ |= seen;
  last_change_ = now;
}

void FollowSchedule::fall_back() {
  watching_ = false;
  pending_ |= repo::RefreshScope::both();
}

bool FollowSchedule::due(Clock::time_point now) const {
  if (!watching_) return !pending_.empty() || now - last_fallback_refresh_ >= timings_.fallback_interval;
  if (pending_.empty()) return false;
  return now - last_change_ >= timings_.quiet || now - burst_start_ >= timings_.longest;
}

std::optional<FollowSchedule::Clock::time_point> FollowSchedule::next_due() const {
  if (!watching_) {
    if (!pending_.empty()) return last_fallback_refresh_;
    return last_fallback_refresh_ + timings_.fallback_interval;
  }
  if (pending_.empty()) return std::nullopt;
  return std::min(last_change_ + timings_.quiet, burst_start_ + timings_.longest);
}

repo::RefreshScope FollowSchedule::take(Clock::time_point now) {
  repo::RefreshScope scope = take_pending();
  // Without a watch nothing says what changed: everything may have.
  if (!watching_) scope |= repo::RefreshScope::both();
  last_fallback_refresh_ = now;
  return scope;
}

}  // namespace ordane::model

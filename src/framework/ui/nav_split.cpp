/*
 * Keeps the flap's progress, clamped, eased and animated toward a target.
 */
#include "framework/ui/nav_split.hpp"

#include <algorithm>
#include <cmath>

namespace norv_ui::widget::nav_split {

void FlapState::set_progress(double progress) { progress_ = std::clamp(progress, 0.0, 1.0); }

double FlapState::reveal() const { return std::clamp(progress_, 0.0, 1.0); }

double FlapState::slide() const {
  const double p = reveal();
  // Ease-out cubic: p = 0.5 gives 1 − 0.125 = 0.875.
  return 1.0 - (1.0 - p) * (1.0 - p) * (1.0 - p);
}

bool FlapState::animate_toward(double target, double dt, double rate, double max_step, double snap) {
  // A long pause between frames moves the flap by at most one max_step's worth.
  const double step = std::clamp(dt, 0.0, max_step);
  progress_ += (1.0 - std::exp(-rate * step)) * (target - progress_);
  if (std::abs(progress_ - target) < snap) progress_ = target;
  return progress_ != target;
}

}  // namespace norv_ui::widget::nav_split

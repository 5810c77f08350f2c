// The animated state of a navigation flap that slides in over (or beside) the content.
#pragma once

namespace norv_ui::widget::nav_split {

class FlapState {
 public:
  explicit FlapState(double progress = 1.0) : progress_(progress) {}

  // Raw progress: 0 hidden, 1 shown.
  double progress() const { return progress_; }
  void set_progress(double progress);

  // How much of the flap shows, 0 (hidden) to 1 (shown): the progress, clamped. Used for
  // widths and for the scrim's opacity.
  double reveal() const;
  // The fraction of the flap's width that has slid in, eased so that the motion slows as it
  // settles: the flap's left edge is at x0 − (1 − slide) × width.
  double slide() const;

  // Moves the progress toward `target` (0 or 1) for `dt` seconds at `rate` per second:
  // progress += (1 − e^(−rate × min(dt, max_step))) × (target − progress), snapping to the
  // target once closer than `snap`. Returns true while still moving.
  bool animate_toward(double target, double dt, double rate = 14.0, double max_step = 0.1,
                      double snap = 0.001);

 private:
  double progress_;
};

}  // namespace norv_ui::widget::nav_split

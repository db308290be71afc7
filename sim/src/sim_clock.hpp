// SPDX-License-Identifier: MIT
// Simulated time: real time from a steady clock, scaled, plus whatever a
// test adds at once. Not thread-safe; the machine's lock guards it.
#pragma once

#include <chrono>

namespace drux::sim::detail {

class SimClock {
 public:
  // std::invalid_argument unless 0 <= scale <= kMaxScale.
  explicit SimClock(double scale);

  static constexpr double kMaxScale = 1e6;

  // Seconds since the clock was made; never decreases.
  double Now() const;
  double Scale() const { return scale_; }
  // From now on, `scale` simulated seconds per real second.
  void SetScale(double scale);
  // Adds `seconds` (finite, at least 0) at once.
  void Advance(double seconds);

 private:
  using Real = std::chrono::steady_clock;
  static void Check(double scale);

  Real::time_point anchor_;
  double anchorSeconds_ = 0.0;  // simulated time at anchor_
  double scale_ = 1.0;
};

}  // namespace drux::sim::detail

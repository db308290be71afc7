// SPDX-License-Identifier: MIT
#include "sim_clock.hpp"

#include <cmath>
#include <stdexcept>

namespace drux::sim::detail {

SimClock::SimClock(double scale) : anchor_(Real::now()) {
  Check(scale);
  scale_ = scale;
}

void SimClock::Check(double scale) {
  if (!std::isfinite(scale) || scale < 0.0 || scale > kMaxScale) {
    throw std::invalid_argument("time scale must be a number from 0 to 1e6");
  }
}

double SimClock::Now() const {
  const std::chrono::duration<double> real = Real::now() - anchor_;
  return anchorSeconds_ + real.count() * scale_;
}

void SimClock::SetScale(double scale) {
  Check(scale);
  const Real::time_point now = Real::now();
  anchorSeconds_ += std::chrono::duration<double>(now - anchor_).count() * scale_;
  anchor_ = now;
  scale_ = scale;
}

void SimClock::Advance(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0) {
    throw std::invalid_argument("simulated time moves on by a finite number of seconds, at least 0");
  }
  anchorSeconds_ += seconds;
}

}  // namespace drux::sim::detail

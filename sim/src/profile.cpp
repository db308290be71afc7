// SPDX-License-Identifier: MIT
#include "profile.hpp"

#include <algorithm>
#include <cmath>

namespace drux::sim::detail {
namespace {

constexpr int kBisections = 200;

// Time to reach `speed` from rest: jerk ramps of `rampTime` around a
// stretch of constant acceleration `peak` lasting `constantTime`.
struct SpeedUp {
  double rampTime = 0.0;
  double constantTime = 0.0;
  double peak = 0.0;
  double Total() const { return 2.0 * rampTime + constantTime; }
};

SpeedUp SpeedUpTo(double speed, double acceleration, double jerk) {
  if (std::isinf(jerk)) return {0.0, speed / acceleration, acceleration};
  if (speed * jerk >= acceleration * acceleration) {
    const double ramp = acceleration / jerk;
    return {ramp, speed / acceleration - ramp, acceleration};
  }
  const double ramp = std::sqrt(speed / jerk);
  return {ramp, 0.0, jerk * ramp};
}

// The highest speed that accelerating from rest and braking to rest again
// reach within `distance`.
double PeakSpeed(double distance, double acceleration, double jerk) {
  if (std::isinf(jerk)) return std::sqrt(distance * acceleration);
  if (distance >= 2.0 * acceleration * acceleration * acceleration / (jerk * jerk)) {
    const double q = acceleration / jerk;
    return acceleration * (-q + std::sqrt(q * q + 4.0 * distance / acceleration)) / 2.0;
  }
  return std::cbrt(distance * distance * jerk / 4.0);
}

}  // namespace

void Profile::Add(double duration, double acceleration, double jerk) {
  if (!(duration > 0.0)) return;
  Piece piece;
  piece.start = duration_;
  piece.duration = duration;
  piece.acceleration = acceleration;
  piece.jerk = jerk;
  if (!pieces_.empty()) {
    const State end = Evaluate(pieces_.back(), pieces_.back().duration);
    piece.position = end.position;
    piece.speed = end.speed;
  } else {
    piece.position = end_.position;
    piece.speed = end_.speed;
  }
  pieces_.push_back(piece);
  duration_ += duration;
}

Profile::State Profile::Evaluate(const Piece& p, double tau) {
  State s;
  s.position = p.position + tau * (p.speed + tau * (p.acceleration / 2.0 + tau * p.jerk / 6.0));
  s.speed = p.speed + tau * (p.acceleration + tau * p.jerk / 2.0);
  s.acceleration = p.acceleration + tau * p.jerk;
  return s;
}

Profile Profile::RestToRest(double distance, double speed, double acceleration, double jerk) {
  Profile profile;
  if (!(distance > 0.0)) return profile;
  if (!(jerk > 0.0) || !std::isfinite(jerk)) jerk = kForever;
  SpeedUp up = SpeedUpTo(speed, acceleration, jerk);
  double cruise = (distance - speed * up.Total()) / speed;
  if (cruise < 0.0) {
    speed = std::min(speed, PeakSpeed(distance, acceleration, jerk));
    up = SpeedUpTo(speed, acceleration, jerk);
    cruise = 0.0;
  }
  const bool ramps = std::isfinite(jerk);
  const double j = ramps ? jerk : 0.0;
  if (ramps) profile.Add(up.rampTime, 0.0, j);
  profile.Add(up.constantTime, up.peak, 0.0);
  if (ramps) profile.Add(up.rampTime, up.peak, -j);
  profile.Add(cruise, 0.0, 0.0);
  if (ramps) profile.Add(up.rampTime, 0.0, -j);
  profile.Add(up.constantTime, -up.peak, 0.0);
  if (ramps) profile.Add(up.rampTime, -up.peak, j);
  profile.end_ = {distance, 0.0, 0.0};
  profile.snapEnd_ = true;
  return profile;
}

Profile Profile::Ramp(double speed, double target, double acceleration) {
  Profile profile;
  profile.end_ = {0.0, speed, 0.0};
  const double change = target - speed;
  if (change != 0.0) profile.Add(std::abs(change) / acceleration, change > 0.0 ? acceleration : -acceleration, 0.0);
  if (target != 0.0) {
    // On at the target speed for ever.
    Piece piece;
    piece.start = profile.duration_;
    piece.duration = kForever;
    piece.position = profile.pieces_.empty() ? 0.0 : Evaluate(profile.pieces_.back(), profile.pieces_.back().duration).position;
    piece.speed = target;
    profile.pieces_.push_back(piece);
    profile.duration_ = kForever;
    return profile;
  }
  profile.end_ = profile.pieces_.empty() ? State{}
                                          : Evaluate(profile.pieces_.back(), profile.pieces_.back().duration);
  profile.end_.speed = 0.0;
  profile.end_.acceleration = 0.0;
  return profile;
}

Profile::State Profile::At(double t) const {
  if (!(t > 0.0)) {
    if (pieces_.empty()) return end_;
    const Piece& first = pieces_.front();
    return {first.position, first.speed, first.acceleration};
  }
  if (t >= duration_) return snapEnd_ || pieces_.empty() ? end_ : Evaluate(pieces_.back(), pieces_.back().duration);
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), t, [](double x, const Piece& p) { return x < p.start; });
  const Piece& piece = *(it - 1);
  return Evaluate(piece, t - piece.start);
}

double Profile::FirstReach(double position, double direction) const {
  const auto beyond = [&](double x) { return direction * (x - position) >= 0.0; };
  if (beyond(At(0.0).position)) return 0.0;
  for (const Piece& p : pieces_) {
    const double end = std::isinf(p.duration) ? kForever : p.duration;
    if (p.jerk == 0.0) {
      // direction x (position(tau) - position) = a tau^2 + b tau + c with c < 0.
      const double a = direction * p.acceleration / 2.0;
      const double b = direction * p.speed;
      const double c = direction * (p.position - position);
      double tau = kForever;
      if (a == 0.0) {
        if (b > 0.0) tau = -c / b;
      } else {
        const double disc = b * b - 4.0 * a * c;
        if (disc >= 0.0) {
          const double root = std::sqrt(disc);
          for (double r : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)}) {
            if (r >= 0.0) tau = std::min(tau, r);
          }
        }
      }
      if (tau <= end) return p.start + tau;
    } else if (std::isfinite(end) && beyond(Evaluate(p, end).position)) {
      // The pieces with jerk belong to rest-to-rest profiles, whose position
      // never falls within a piece.
      double lo = 0.0;
      double hi = end;
      for (int i = 0; i < kBisections && lo < hi; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (mid <= lo || mid >= hi) break;
        (beyond(Evaluate(p, mid).position) ? hi : lo) = mid;
      }
      return p.start + hi;
    }
  }
  if (std::isfinite(duration_) && beyond(At(duration_).position)) return duration_;
  return kForever;
}

}  // namespace drux::sim::detail

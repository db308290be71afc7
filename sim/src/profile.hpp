// SPDX-License-Identifier: MIT
// One-dimensional motion profiles: position, speed and acceleration over
// time as pieces of constant jerk. The simulated axes and paths follow them;
// every state is computed from the time alone, so how often a host polls
// never changes where the machine is.
#pragma once

#include <limits>
#include <vector>

namespace drux::sim::detail {

inline constexpr double kForever = std::numeric_limits<double>::infinity();

class Profile {
 public:
  struct State {
    double position = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
  };

  // At rest at 0, for no time.
  Profile() = default;

  // From rest at 0 to rest at `distance` (at least 0) within the speed,
  // acceleration and jerk limits (both speed and acceleration above 0). A
  // jerk that is not a positive finite number sets no limit: the speed then
  // changes at constant acceleration. A distance too short for the full
  // speed gets the highest speed it allows. The end is `distance` exactly.
  static Profile RestToRest(double distance, double speed, double acceleration, double jerk);

  // From `speed` to `target` at the constant `acceleration` (above 0), from
  // position 0; then on at `target` for ever, or at rest when `target` is 0.
  static Profile Ramp(double speed, double target, double acceleration);

  // kForever for a profile that ends at a speed other than 0.
  double Duration() const { return duration_; }
  // The state `t` seconds after the start, `t` clamped to 0 and Duration().
  State At(double t) const;
  // The first time the position is at least `position` (`direction` +1) or
  // at most it (-1); kForever when it never is.
  double FirstReach(double position, double direction) const;

 private:
  struct Piece {
    double start = 0.0;  // time
    double duration = 0.0;
    double position = 0.0;
    double speed = 0.0;
    double acceleration = 0.0;
    double jerk = 0.0;
  };
  void Add(double duration, double acceleration, double jerk);
  static State Evaluate(const Piece& piece, double tau);

  std::vector<Piece> pieces_;
  double duration_ = 0.0;
  State end_{};
  bool snapEnd_ = false;  // a rest-to-rest profile ends exactly at its distance
};

}  // namespace drux::sim::detail

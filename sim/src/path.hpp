// SPDX-License-Identifier: MIT
// The geometry of coordinated moves: straight lines and three-point arcs in
// nominal X, Y, Z coordinates, walked by the distance along them.
#pragma once

#include <array>
#include <optional>

#include "drux_sim/machine.hpp"

namespace drux::sim::detail {

using Vec3 = Point3;

Vec3 Add(const Vec3& a, const Vec3& b);
Vec3 Sub(const Vec3& a, const Vec3& b);
Vec3 Scale(const Vec3& a, double k);
double Dot(const Vec3& a, const Vec3& b);
Vec3 Cross(const Vec3& a, const Vec3& b);
double Norm(const Vec3& a);

class Path {
 public:
  // A line from `from` to `to`.
  static Path Line(const Vec3& from, const Vec3& to);
  // The arc of the circle through the three points, from the first through
  // the second to the third; nothing when they lie on one line or two of
  // them coincide.
  static std::optional<Path> Arc(const Vec3& first, const Vec3& second, const Vec3& third);

  double Length() const { return length_; }
  // The point `s` along the path, s clamped to 0 and Length(); the end
  // point exactly at Length().
  Vec3 At(double s) const;
  // Unit direction of travel at `s`; (0, 0, 0) on a line of no length.
  Vec3 Direction(double s) const;
  // The smallest box holding the whole path.
  void Bounds(Vec3& low, Vec3& high) const;

 private:
  bool arc_ = false;
  Vec3 start_{};
  Vec3 end_{};
  // Arc: centre, unit vectors from the centre to the start and a quarter
  // turn on, radius and the angle swept.
  Vec3 centre_{};
  Vec3 u_{};
  Vec3 v_{};
  double radius_ = 0.0;
  double sweep_ = 0.0;
  double length_ = 0.0;
};

}  // namespace drux::sim::detail

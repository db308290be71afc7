// SPDX-License-Identifier: MIT
// Distances left on a motion's path, for the progress line.
#pragma once

#include <array>

namespace drux::tool {

using Point = std::array<double, 3>;

double Distance(const Point& a, const Point& b);

// The path of an arc move: from `from` straight to the arc's first point
// when the axes are not there, then along the circle through the three
// points from the first through the second to the third.
class ArcPath {
 public:
  ArcPath(const Point& p1, const Point& p2, const Point& p3);

  // The path's length from `from`.
  double Length(const Point& from) const;
  // What is left of it at `at`: along the arc when `at` lies on it, else
  // the way to the first point and the whole arc. Three points on a line
  // have no circle; their path counts as the straight way to the third.
  double Left(const Point& at) const;

 private:
  Point p1_, p3_, centre_{}, e1_{}, e2_{};
  double radius_ = 0.0;
  double sweep_ = 0.0;  // radians, 0 to 2 pi
  bool circle_ = false;

  double Angle(const Point& at) const;  // from p1 in the arc's sense, 0 to 2 pi
};

}  // namespace drux::tool

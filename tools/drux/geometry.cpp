// SPDX-License-Identifier: MIT
#include "geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drux::tool {
namespace {

Point Minus(const Point& a, const Point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point Plus(const Point& a, const Point& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point Times(const Point& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double Dot(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A point this close to the circle lies on it: 1 % of the radius, at least
// 0.05 mm, leaves room for a machine's following error.
constexpr double kOnCircleRelative = 0.01;
constexpr double kOnCircleMm = 0.05;

}  // namespace

double Distance(const Point& a, const Point& b) { return std::sqrt(Dot(Minus(a, b), Minus(a, b))); }

ArcPath::ArcPath(const Point& p1, const Point& p2, const Point& p3) : p1_(p1), p3_(p3) {
  const Point u = Minus(p2, p1);
  const Point v = Minus(p3, p1);
  const Point w = Cross(u, v);
  const double ww = Dot(w, w);
  if (!(ww > 1e-18 * Dot(u, u) * Dot(v, v)) || !std::isfinite(ww)) return;
  // The circumcentre of the triangle p1, p2, p3.
  centre_ = Plus(p1, Times(Plus(Times(Cross(v, w), Dot(u, u)), Times(Cross(w, u), Dot(v, v))), 0.5 / ww));
  radius_ = Distance(p1, centre_);
  e1_ = Times(Minus(p1, centre_), 1.0 / radius_);
  e2_ = Cross(Times(w, 1.0 / std::sqrt(ww)), e1_);
  circle_ = true;
  // p1 -> p2 -> p3 runs counter-clockwise about w, so p3's angle is the sweep.
  sweep_ = Angle(p3);
}

double ArcPath::Angle(const Point& at) const {
  const Point r = Minus(at, centre_);
  double angle = std::atan2(Dot(r, e2_), Dot(r, e1_));
  if (angle < 0.0) angle += 2.0 * std::numbers::pi;
  return angle;
}

double ArcPath::Length(const Point& from) const {
  if (!circle_) return Distance(from, p3_);
  return Distance(from, p1_) + radius_ * sweep_;
}

double ArcPath::Left(const Point& at) const {
  if (!circle_) return Distance(at, p3_);
  const Point r = Minus(at, centre_);
  const Point normal = Cross(e1_, e2_);
  const double offPlane = std::abs(Dot(r, normal));
  const double inPlane = std::sqrt(std::max(0.0, Dot(r, r) - offPlane * offPlane));
  const double tolerance = std::max(kOnCircleRelative * radius_, kOnCircleMm);
  const bool onCircle = offPlane <= tolerance && std::abs(inPlane - radius_) <= tolerance;
  if (onCircle && Distance(at, p1_) > tolerance) {
    const double angle = Angle(at);
    if (angle <= sweep_) return radius_ * (sweep_ - angle);
    // Past the end by a hair: the end.
    if (Distance(at, p3_) <= tolerance) return 0.0;
  }
  return Length(at);
}

}  // namespace drux::tool

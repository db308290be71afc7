// SPDX-License-Identifier: MIT
#include "part.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drux::sim::detail {
namespace {

constexpr int kSearchSteps = 200;
// A tip that starts in contact moves in when the distance drops over this.
constexpr double kProbeStep = 1e-6;

// The shapes are convex, so the signed distance along a line is a convex
// function f(s): the first root lies left of its minimum, where f falls.
template <typename Shape>
std::optional<double> FirstContactWith(const Shape& shape, double tipRadius, const Path& line) {
  const double length = line.Length();
  const auto f = [&](double s) { return SignedDistance(shape, line.At(s)) - tipRadius; };
  const double f0 = f(0.0);
  if (f0 <= 0.0) {
    if (length > 0.0 && f(std::min(length, kProbeStep)) < f0) return 0.0;
    return std::nullopt;
  }
  if (!(length > 0.0)) return std::nullopt;
  // Golden-section search for the minimum on [0, length].
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double lo = 0.0;
  double hi = length;
  double x1 = hi - ratio * (hi - lo);
  double x2 = lo + ratio * (hi - lo);
  double f1 = f(x1);
  double f2 = f(x2);
  for (int i = 0; i < kSearchSteps && hi - lo > 0.0; ++i) {
    if (f1 <= f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - ratio * (hi - lo);
      f1 = f(x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + ratio * (hi - lo);
      f2 = f(x2);
    }
  }
  double bottom = lo;
  double fb = f(lo);
  for (double s : {hi, length}) {
    if (const double fs = f(s); fs < fb) {
      bottom = s;
      fb = fs;
    }
  }
  if (fb > 0.0) return std::nullopt;
  // Bisection between the start (outside) and the minimum (touching).
  double out = 0.0;
  double in = bottom;
  for (int i = 0; i < kSearchSteps; ++i) {
    const double mid = (out + in) / 2.0;
    if (mid <= out || mid >= in) break;
    (f(mid) > 0.0 ? out : in) = mid;
  }
  return in;
}

template <typename Shapes>
void Earliest(const Shapes& shapes, double tipRadius, const Path& line, std::optional<double>& best) {
  for (const auto& shape : shapes) {
    const std::optional<double> s = FirstContactWith(shape, tipRadius, line);
    if (s && (!best || *s < *best)) best = s;
  }
}

}  // namespace

double SignedDistance(const PartSphere& sphere, const Vec3& point) {
  return Norm(Sub(point, sphere.centre)) - sphere.radius;
}

double SignedDistance(const PartPlane& plane, const Vec3& point) {
  return Dot(Sub(point, plane.point), plane.normal) / Norm(plane.normal);
}

double SignedDistance(const PartBox& box, const Vec3& point) {
  Vec3 outside{};
  double inside = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < 3; ++k) {
    const double half = (box.high[k] - box.low[k]) / 2.0;
    const double q = std::abs(point[k] - (box.low[k] + box.high[k]) / 2.0) - half;
    outside[k] = std::max(q, 0.0);
    inside = std::max(inside, q);
  }
  return Norm(outside) + std::min(inside, 0.0);
}

std::optional<double> FirstContact(const Part& part, double tipRadius, const Path& line) {
  std::optional<double> best;
  Earliest(part.spheres, tipRadius, line, best);
  Earliest(part.planes, tipRadius, line, best);
  Earliest(part.boxes, tipRadius, line, best);
  return best;
}

}  // namespace drux::sim::detail

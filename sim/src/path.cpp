// SPDX-License-Identifier: MIT
#include "path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace drux::sim::detail {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Points closer than this, or an arc whose points lie this close to one
// line relative to their distances, give no circle.
constexpr double kCoincident = 1e-9;
constexpr double kCollinear = 1e-9;

double Angle(double y, double x) {
  const double a = std::atan2(y, x);
  return a < 0.0 ? a + kTwoPi : a;
}

}  // namespace

Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }

Path Path::Line(const Vec3& from, const Vec3& to) {
  Path p;
  p.start_ = from;
  p.end_ = to;
  p.length_ = Norm(Sub(to, from));
  return p;
}

std::optional<Path> Path::Arc(const Vec3& first, const Vec3& second, const Vec3& third) {
  const Vec3 a = Sub(first, third);
  const Vec3 b = Sub(second, third);
  const Vec3 c = Sub(second, first);
  const double la = Norm(a);
  const double lb = Norm(b);
  const double lc = Norm(c);
  if (la < kCoincident || lb < kCoincident || lc < kCoincident) return std::nullopt;
  const Vec3 axb = Cross(a, b);
  const double n2 = Dot(axb, axb);
  if (std::sqrt(n2) <= kCollinear * la * lb) return std::nullopt;
  // Circumcentre of the triangle.
  const Vec3 toCentre = Scale(Cross(Sub(Scale(b, Dot(a, a)), Scale(a, Dot(b, b))), axb), 1.0 / (2.0 * n2));
  Path p;
  p.arc_ = true;
  p.centre_ = Add(third, toCentre);
  p.start_ = first;
  p.end_ = third;
  const Vec3 r1 = Sub(first, p.centre_);
  p.radius_ = Norm(r1);
  p.u_ = Scale(r1, 1.0 / p.radius_);
  // Turning from the first through the second to the third point is a
  // positive turn about this normal.
  const Vec3 normal = Scale(Cross(c, Sub(third, second)), 1.0 / Norm(Cross(c, Sub(third, second))));
  p.v_ = Cross(normal, p.u_);
  const Vec3 r3 = Sub(third, p.centre_);
  p.sweep_ = Angle(Dot(r3, p.v_), Dot(r3, p.u_));
  p.length_ = p.radius_ * p.sweep_;
  return p;
}

Vec3 Path::At(double s) const {
  if (!(s < length_)) return end_;
  if (!(s > 0.0)) return start_;
  if (!arc_) return Add(start_, Scale(Sub(end_, start_), s / length_));
  const double angle = s / radius_;
  return Add(centre_, Add(Scale(u_, radius_ * std::cos(angle)), Scale(v_, radius_ * std::sin(angle))));
}

Vec3 Path::Direction(double s) const {
  if (!arc_) return length_ > 0.0 ? Scale(Sub(end_, start_), 1.0 / length_) : Vec3{};
  const double angle = std::clamp(s, 0.0, length_) / radius_;
  return Add(Scale(u_, -std::sin(angle)), Scale(v_, std::cos(angle)));
}

void Path::Bounds(Vec3& low, Vec3& high) const {
  for (std::size_t k = 0; k < 3; ++k) {
    low[k] = std::min(start_[k], end_[k]);
    high[k] = std::max(start_[k], end_[k]);
    if (!arc_) continue;
    // Along axis k the arc is centre + m cos(angle - phase): its extremes lie
    // at the phase and half a turn on, where the arc reaches them.
    const double m = radius_ * std::hypot(u_[k], v_[k]);
    if (m == 0.0) continue;
    const double phase = Angle(v_[k], u_[k]);
    if (phase <= sweep_) high[k] = std::max(high[k], centre_[k] + m);
    const double opposite = std::fmod(phase + std::numbers::pi, kTwoPi);
    if (opposite <= sweep_) low[k] = std::min(low[k], centre_[k] - m);
  }
}

}  // namespace drux::sim::detail

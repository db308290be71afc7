// SPDX-License-Identifier: MIT
// The machine's geometric error map, as loaded from the controller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace drux {

inline constexpr std::size_t kCurveCount = 18;
inline constexpr std::size_t kCurveCapacity = 2000;

struct CurvePoint {
  double position;  // mm, along the curve's own axis
  double error;     // mm for translations, rad for rotations
};

struct ErrorCurve {
  std::int32_t active;
  std::int32_t pointCount;
  CurvePoint lowEnd;   // the end point with the smaller position
  CurvePoint highEnd;  // the other end point
  std::array<CurvePoint, kCurveCapacity> points;
};

// Curve index = 6 x axis + component: translations along X, Y, Z, then
// rotations about X, Y, Z.
struct CompensationModel {
  std::array<ErrorCurve, kCurveCount> curves;
  double squarenessXY;  // rad
  double squarenessYZ;
  double squarenessXZ;
  // Sections 21-23 are kept as received; no term of the error model uses them.
  double scalar21;
  double scalar22;
  double scalar23;
  double scaleErrorX;  // ppm, zero at the axis's second soft limit
  double scaleErrorY;
  double scaleErrorZ;
  std::array<double, 3> probeOffset;  // lever arm, mm
};

}  // namespace drux

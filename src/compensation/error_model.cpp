// SPDX-License-Identifier: MIT
#include "compensation/error_model.hpp"

namespace drux {
namespace {

double Interpolate(const ErrorCurve& c, double x) {
  if (c.active == 0) return 0.0;
  const auto n = static_cast<std::ptrdiff_t>(c.pointCount);
  const CurvePoint* p = c.points.data();
  // Constant beyond the ends, at the value of the end point.
  if (x <= c.lowEnd.position || x >= c.highEnd.position) {
    return x <= p[0].position ? p[0].error : p[n - 1].error;
  }
  std::ptrdiff_t lo = 0;
  std::ptrdiff_t hi = n - 1;
  while (lo <= hi) {
    const std::ptrdiff_t mid = (lo + hi) / 2;
    if (mid + 1 < n && p[mid].position < x && x < p[mid + 1].position) {
      const CurvePoint& a = p[mid];
      const CurvePoint& b = p[mid + 1];
      return a.error + (b.error - a.error) * (x - a.position) / (b.position - a.position);
    }
    if (x == p[mid].position) return p[mid].error;
    if (x < p[mid].position) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return 0.0;  // not reached: the loaded points are ascending
}

enum Component { kTx, kTy, kTz, kRx, kRy, kRz };

}  // namespace

void InterpolateErrors(const CompensationModel& model, unsigned axis, double x, std::span<double, 6> errors) {
  for (std::size_t j = 0; j < 6; ++j) errors[j] = Interpolate(model.curves[6 * axis + j], x);
}

void CompensatePoint(const CompensationModel& model, std::span<const double, 3> scaleReference,
                     std::span<double, 3> xyz, int sign) {
  const double x = xyz[0];
  const double y = xyz[1];
  const double z = xyz[2];
  std::array<std::array<double, 6>, 3> e{};  // e[carriage][component]
  for (unsigned a = 0; a < 3; ++a) InterpolateErrors(model, a, xyz[a], e[a]);
  enum { X, Y, Z };
  const double rx = e[X][kRx] + e[Y][kRx] + e[Z][kRx];
  const double ry = e[X][kRy] + e[Y][kRy] + e[Z][kRy];
  const double rz = e[X][kRz] + e[Y][kRz] + e[Z][kRz];
  const double px = model.probeOffset[0];
  const double py = model.probeOffset[1];
  const double pz = model.probeOffset[2];

  const double dx = e[X][kTx] + e[Y][kTx] + e[Z][kTx]            // translations
                    - z * model.squarenessXZ                      // squareness
                    + z * (e[X][kRy] + e[Y][kRy])                 // rotations x coordinates
                    + pz * ry - py * rz                           // rotations x lever arm
                    + (x - scaleReference[0]) * model.scaleErrorX / 1000000.0;
  const double dy = e[X][kTy] + e[Y][kTy] + e[Z][kTy]
                    - x * model.squarenessXY - z * model.squarenessYZ
                    + x * e[Y][kRz] - z * (e[X][kRx] + e[Y][kRx])
                    + px * rz - pz * rx
                    + (y - scaleReference[1]) * model.scaleErrorY / 1000000.0;
  const double dz = e[X][kTz] + e[Y][kTz] + e[Z][kTz]
                    - x * e[Y][kRy]
                    + py * rx - px * ry
                    + (z - scaleReference[2]) * model.scaleErrorZ / 1000000.0;

  const double s = static_cast<double>(sign);
  xyz[0] = x + s * dx;
  xyz[1] = y + s * dy;
  xyz[2] = z + s * dz;
}

}  // namespace drux

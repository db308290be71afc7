// SPDX-License-Identifier: MIT
// The least-squares sphere fit of the examples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sphere_fit.h"

namespace drux {
namespace {

using Point = double[3];

std::vector<std::array<double, 3>> OnSphere(std::array<double, 3> c, double r, double tilt) {
  std::vector<std::array<double, 3>> points;
  // The upper half only, as a probe on a table sees a sphere.
  for (double polar : {0.0, 0.5, 1.0, 1.4}) {
    for (int k = 0; k < 6; ++k) {
      const double azimuth = tilt + k * 1.0471975511965976;
      points.push_back({c[0] + r * std::sin(polar) * std::cos(azimuth), c[1] + r * std::sin(polar) * std::sin(azimuth),
                        c[2] + r * std::cos(polar)});
    }
  }
  return points;
}

TEST(SphereFit, FindsCentreAndRadiusFarFromTheOrigin) {
  const auto points = OnSphere({350.0, 500.0, 120.0}, 12.5, 0.3);
  SphereFit fit{};
  ASSERT_EQ(FitSphere(reinterpret_cast<const Point*>(points.data()), static_cast<int>(points.size()), &fit), 0);
  EXPECT_NEAR(fit.centre[0], 350.0, 1e-9);
  EXPECT_NEAR(fit.centre[1], 500.0, 1e-9);
  EXPECT_NEAR(fit.centre[2], 120.0, 1e-9);
  EXPECT_NEAR(fit.radius, 12.5, 1e-9);
  EXPECT_LT(fit.rms, 1e-9);
}

TEST(SphereFit, ShowsAPointOffTheSurfaceInItsResidual) {
  auto points = OnSphere({0.0, 0.0, 0.0}, 10.0, 0.0);
  points[5][2] += 0.01;
  SphereFit fit{};
  ASSERT_EQ(FitSphere(reinterpret_cast<const Point*>(points.data()), static_cast<int>(points.size()), &fit), 0);
  EXPECT_GT(fit.rms, 1e-4);
  EXPECT_NEAR(fit.radius, 10.0, 0.01);
}

TEST(SphereFit, RefusesPointsThatDetermineNoSphere) {
  const double plane[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  SphereFit fit{};
  EXPECT_EQ(FitSphere(plane, 4, &fit), -1);
  EXPECT_EQ(FitSphere(plane, 3, &fit), -1);
  EXPECT_EQ(FitSphere(plane, 4, nullptr), -1);
}

}  // namespace
}  // namespace drux

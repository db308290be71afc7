// SPDX-License-Identifier: MIT
// Probe head angles to step indices and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/conversions.hpp"
#include "probe/head.hpp"

namespace drux {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ProbeHeadIndex, TruncatesTowardZeroAndSendsTheLow16Bits) {
  struct Case {
    double a, b;
    std::uint16_t indexA, indexB;
  };
  constexpr Case kCases[] = {
      {90.0, -180.0, 12, 0},
      {90.0, 180.0, 12, 48},
      {0.0, 0.0, 0, 24},
      {44.9, 7.4, 5, 24},            // truncation, not rounding
      {-7.4, -187.4, 0, 0},          // between -1 and 0 steps: index 0
      {-7.5, -187.5, 0xFFFF, 0xFFFF},  // -1 in 16-bit two's complement
      {-90.0, -270.0, 0xFFF4, 0xFFF4},   // -12
      {-97.4, 0.0, 0xFFF4, 24},          // -12.99 steps: -12
      {7.5 * 32768, 0.0, 0x8000, 24},
      {7.5 * 65536, 7.5 * 65536 - 180.0, 0x0000, 0x0000},  // only the low 16 bits go out
      {7.5 * 65537 + 1.0, 0.0, 0x0001, 24},
      // The ends of the 32-bit range still have an index.
      {7.5 * 2147483647.0, 0.0, 0xFFFF, 24},
      {7.5 * 2147483647.0 + 7.4, 0.0, 0xFFFF, 24},
      {-7.5 * 2147483648.0, 0.0, 0x0000, 24},
      {-7.5 * 2147483648.0 - 7.4, 0.0, 0x0000, 24},
  };
  for (const Case& c : kCases) {
    const auto indices = HeadIndicesFor(c.a, c.b);
    ASSERT_TRUE(indices.has_value()) << c.a << " " << c.b;
    EXPECT_EQ(indices->a, c.indexA) << c.a;
    EXPECT_EQ(indices->b, c.indexB) << c.b;
  }
}

TEST(ProbeHeadIndex, AnglesWithoutAThirtyTwoBitIndexHaveNone) {
  constexpr double kCases[][2] = {
      {kNaN, 0.0},  {0.0, kNaN}, {kInf, 0.0}, {-kInf, 0.0}, {0.0, kInf}, {0.0, -kInf},
      {7.5 * 2147483648.0, 0.0},                 // 2^31 steps
      {-7.5 * 2147483649.0, 0.0},                // -2^31 - 1 steps
      {0.0, 7.5 * 2147483648.0 - 180.0},         // B's index counts from -180
      {std::numeric_limits<double>::max(), 0.0}, {0.0, -std::numeric_limits<double>::max()},
  };
  for (const auto& c : kCases) EXPECT_FALSE(HeadIndicesFor(c[0], c[1]).has_value()) << c[0] << " " << c[1];
}

TEST(ProbeHeadIndex, ReportedIndicesAreUnsigned) {
  struct Case {
    std::uint16_t indexA, indexB;
    double a, b;
  };
  constexpr Case kCases[] = {
      {12, 24, 90.0, 0.0}, {0, 0, 0.0, -180.0}, {48, 48, 360.0, 180.0}, {0xFFFF, 0xFFFF, 491512.5, 491332.5}};
  for (const Case& c : kCases) {
    const HeadAngles angles = HeadAnglesFrom(c.indexA, c.indexB);
    EXPECT_EQ(angles.a, c.a) << c.indexA;
    EXPECT_EQ(angles.b, c.b) << c.indexB;
  }
}

TEST(ProbeHeadIndex, WholeDegreesAreDefinedForEveryAngle) {
  struct Case {
    double angle;
    std::int64_t whole;
  };
  constexpr Case kCases[] = {
      {37.9, 37},
      {-92.3, -92},
      {-0.5, 0},
      {1e10, 10000000000},
      {kNaN, 0},
      {kInf, std::numeric_limits<std::int64_t>::max()},
      {-kInf, std::numeric_limits<std::int64_t>::min()},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : kCases) EXPECT_EQ(TruncateToInt64(c.angle), c.whole) << c.angle;
}

}  // namespace
}  // namespace drux

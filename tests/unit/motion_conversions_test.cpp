// SPDX-License-Identifier: MIT
// Host numbers into the integer of a log line and into float32 fields:
// defined for every double, NaN and infinities included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/conversions.hpp"

namespace drux {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct TruncateCase {
  double value;
  std::int64_t expected;
};

constexpr TruncateCase kTruncateCases[] = {
    {12.9, 12},        {-12.9, -12},     {0.0, 0},          {-0.5, 0},
    {kNaN, 0},         {-kNaN, 0},       {kInf, kMax},      {-kInf, kMin},
    {0x1p63, kMax},    {1e19, kMax},     {-0x1p63, kMin},   {-1e300, kMin},
    {0x1.fffffffffffffp62, 9223372036854774784},            {-0x1.fffffffffffffp62, -9223372036854774784},
};

TEST(MotionConversions, TruncateToInt64SaturatesAndMapsNaNToZero) {
  for (const TruncateCase& c : kTruncateCases) EXPECT_EQ(TruncateToInt64(c.value), c.expected) << c.value;
  static_assert(TruncateToInt64(-1e300) == kMin);
}

struct Float32Case {
  double value;
  std::uint32_t bits;
};

constexpr float kFloatMax = std::numeric_limits<float>::max();

// IEEE-754 round to nearest, ties to even, overflow to infinity.
constexpr Float32Case kFloat32Cases[] = {
    {12.9, std::bit_cast<std::uint32_t>(12.9f)},
    {-0.0, 0x80000000},
    {1e-50, 0x00000000},  // below the smallest float: 0
    {0x1p-149, 0x00000001},
    {kFloatMax, 0x7F7FFFFF},
    {0x1.fffffefffffffp127, 0x7F7FFFFF},  // just below halfway to 2^128: the largest float
    {0x1.ffffffp127, 0x7F800000},         // halfway: rounds to even, which overflows
    {-0x1.ffffffp127, 0xFF800000},
    {1e300, 0x7F800000},
    {-1e300, 0xFF800000},
    {kInf, 0x7F800000},
    {-kInf, 0xFF800000},
};

TEST(MotionConversions, RoundToFloat32IsIeeeRoundingForEveryDouble) {
  for (const Float32Case& c : kFloat32Cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(RoundToFloat32(c.value)), c.bits) << c.value;
  }
  EXPECT_TRUE(std::isnan(RoundToFloat32(kNaN)));
  EXPECT_TRUE(std::isnan(RoundToFloat32(-kNaN)));
}

}  // namespace
}  // namespace drux

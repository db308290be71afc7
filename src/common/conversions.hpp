// SPDX-License-Identifier: MIT
// Host numbers on their way into integer and float32 fields. A plain cast is
// undefined for a NaN, an infinity or a value beyond the target's range; these
// give a defined result for every double.
#pragma once

#include <cstdint>
#include <limits>

namespace drux {

// The integer form of a real in the run log: truncated toward zero. A value
// beyond the 64-bit range, an infinity included, gives the nearest end of the
// range; NaN gives 0.
constexpr std::int64_t TruncateToInt64(double value) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value != value) return 0;
  if (value >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (value < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The nearest float32, as IEEE-754 rounding to nearest gives it: a value that
// rounds beyond the largest float becomes an infinity of its sign, NaN stays
// NaN. Only values within float's range reach the language's conversion.
constexpr float RoundToFloat32(double value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from here on the value rounds up.
  constexpr double kOverflow = 0x1.ffffffp127;
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (value != value) return std::numeric_limits<float>::quiet_NaN();
  if (value >= kOverflow) return kInfinity;
  if (value <= -kOverflow) return -kInfinity;
  if (value > kLargest) return std::numeric_limits<float>::max();
  if (value < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

}  // namespace drux

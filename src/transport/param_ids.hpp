// SPDX-License-Identifier: MIT
// The controller parameters the library reads and writes (commands 2049 and
// 2048). Identifiers: bits 12-15 the axis (0 = controller-wide, axis index +
// 1 otherwise), bits 0-11 the parameter number.
#pragma once

#include <array>
#include <cstdint>

namespace drux::params {

// Identifier of per-axis parameter `number` of axis `axis` (0 = X).
constexpr std::uint16_t AxisParamId(unsigned axis, std::uint16_t number) {
  return static_cast<std::uint16_t>((axis + 1) * 0x1000 + number);
}

// Controller-wide.
inline constexpr std::uint16_t kOptionWord = 0x030B;  // bit 0: send 1036 [31, 0]; bit 9: error map present
inline constexpr std::array<std::uint16_t, 3> kIdentityUnused{0x0159, 0x015C, 0x0167};  // read with it, not used
inline constexpr std::uint16_t kPartTemperatureShift = 0x0165;
inline constexpr std::uint16_t kPartTemperatureCodes = 0x0166;
inline constexpr std::uint16_t kRetractDistance = 0x0302;
inline constexpr std::uint16_t kRetractSpeed = 0x0303;
inline constexpr std::uint16_t kSerialNumber = 0x0400;  // 32 one-byte elements

// Per-axis numbers, for AxisParamId.
inline constexpr std::uint16_t kCapturePosition = 0x0A0;
inline constexpr std::uint16_t kCaptureDirection = 0x0A1;
inline constexpr std::uint16_t kOutputOption = 0x0D2;  // bit 13: the axis's output is addressed
inline constexpr std::uint16_t kAxisFlags = 0x602;     // bit 3: bit 12 of the older firmware's axis status
inline constexpr std::uint16_t kSoftLimit1 = 0x604;
inline constexpr std::uint16_t kSoftLimit2 = 0x605;  // also the reference point of the scale error
inline constexpr std::uint16_t kMaxSpeed = 0x60A;
inline constexpr std::uint16_t kAcceleration = 0x60B;
inline constexpr std::uint16_t kJerk = 0x60C;

}  // namespace drux::params

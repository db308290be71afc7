// SPDX-License-Identifier: MIT
// The controller's identity reply (command 258) and the factory marker of
// the stored password: pure decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drux {

inline constexpr std::size_t kIdentityBytes = 24;  // six 32-bit words

// What the identity reply says, kept as one value.
struct Identity {
  std::int32_t identityWord = 0;
  std::int32_t modelCode = 0;  // 3000, 4000, 5000, ...
  // Word 2, split into bits 28-31, 20-27, 10-19, 0-9; shown in no version text.
  std::array<std::int32_t, 4> versionA{};
  // Word 3, split the same way: parts 0, 2 and 3 end the second version text,
  // parts 2 and 3 make the firmware number.
  std::array<std::int32_t, 4> versionB{};
  // Word 4, one byte each, bits 24-31 first: the first version text.
  std::array<std::int32_t, 4> versionC{};
  std::int32_t axisCode = 0;     // word 5, bits 0-3: the number of axes
  std::int32_t variantCode = 0;  // word 5, bits 4-11: starts the second version text
  std::int32_t modelNumber = 3;  // 4 for model code 4000, 5 for 5000, else 3
  // versionB[2] x 1000 + versionB[3]; the status refresh picks its method by it.
  std::int32_t firmwareVersionNumber = 0;
};

Identity DecodeIdentity(std::span<const std::byte, kIdentityBytes> reply);

// True when the 16 bytes are the factory marker: no password has been set.
bool IsDefaultPassword(std::span<const std::byte, 16> bytes);

}  // namespace drux

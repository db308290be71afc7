// The controller's identity reply and the stored password.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drux {

inline constexpr std::int32_t kCommandReadIdentity = 258;
inline constexpr std::int32_t kCommandReadStoredPassword = 785;
inline constexpr std::int32_t kCommandOption = 1036;
inline constexpr std::int32_t kCommandClearCoordinateErrors = 1381;
inline constexpr std::int32_t kCommandGetCoordinateParams = 1361;
inline constexpr std::int32_t kCommandGetAxisScale = 1155;
inline constexpr std::size_t kIdentityBytes = 24;  // six 32-bit words

struct Identity {
  std::int32_t identityWord = 0;
  std::int32_t modelCode = 0;
  std::array<std::int32_t, 4> versionA{};
  std::array<std::int32_t, 4> versionB{};
  std::array<std::int32_t, 4> versionC{};
  std::int32_t axisCode = 0;
  std::int32_t variantCode = 0;
  std::int32_t modelNumber = 3;
  std::int32_t firmwareVersionNumber = 0;
};

Identity DecodeIdentity(std::span<const std::byte, kIdentityBytes> reply);

// True when the 16 bytes are the factory marker: no password has been set.
bool IsDefaultPassword(std::span<const std::byte, 16> bytes);

}  // namespace drux

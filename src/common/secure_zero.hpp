// SPDX-License-Identifier: MIT
// Clears memory that held a secret, in a way the compiler keeps.
#pragma once

#include <cstddef>
#include <span>

namespace drux {

inline void SecureZero(std::span<std::byte> bytes) {
  volatile std::byte* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = std::byte{0};
}

}  // namespace drux

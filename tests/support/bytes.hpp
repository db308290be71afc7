// SPDX-License-Identifier: MIT
// Byte vectors written as literals in tests.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace drux::test {

inline std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace drux::test

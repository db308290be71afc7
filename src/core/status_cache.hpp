// SPDX-License-Identifier: MIT
// Positions and status words kept current by the refresh cycle. Each entry
// is read and written as a whole; a reader copying several entries may see
// two successive cycles mixed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace drux {

inline constexpr std::size_t kMaxAxes = 8;

struct StatusCache {
  std::atomic<std::uint32_t> inputs{0};
  std::atomic<std::uint32_t> motionStatus{0};
  std::atomic<std::uint32_t> probeStatus{0};
  std::array<std::atomic<double>, kMaxAxes> positions{};
  std::array<std::atomic<std::uint32_t>, kMaxAxes> axisStatus{};
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace drux

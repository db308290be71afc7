// The frame every export but DRUX_log_enable runs in: the API lock for the
// whole call, released on every path, and no exception across the C boundary.
#pragma once

#include <exception>

#include "core/client.hpp"
#include "core/result_codes.hpp"

namespace drux {

// An export whose body throws (it can only run out of memory) reports 769.
inline constexpr ResultCode kInternalFailure = RET_GENERAL_ERROR;

template <typename Body>
int ApiCall(Body&& body) noexcept {
  try {
    LockGuard guard(Lib().apiLock);
    return body(Lib());
  } catch (...) {
    return kInternalFailure;
  }
}

}  // namespace drux

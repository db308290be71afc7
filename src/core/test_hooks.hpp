// Process-internal switches for tests and benchmarks; not exported from the
// shared library, which always uses the build-time endpoint and lock names.
#pragma once

#include <cstdint>
#include <string_view>

namespace drux::testing {

// DRUX_initial connects to `address`:`port` from now on.
void UseControllerEndpoint(std::string_view address, std::uint16_t port);

// Re-opens the three locks under `prefix`, so that this process shares them
// only with processes that use the same prefix. Call before any export.
void UseLockNamespace(std::string_view prefix);

// Makes DRUX_initial find no thread to refresh the status with.
void FailRefreshThreadStart(bool fail);

}  // namespace drux::testing

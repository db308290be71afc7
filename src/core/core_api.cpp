// Exports of the library core: session, run-log switch, cached status.
#include "VX_DRUX.h"
#include "core/api_frame.hpp"
#include "core/session.hpp"

using drux::ApiCall;
using drux::Library;

namespace {

// The cached-state readers answer 31 while not connected and never wait
// for the controller.
template <typename Read>
int ReadCache(void* out, Read read) {
  return ApiCall([&](Library& lib) {
    if (!drux::Connected(lib)) return drux::RET_COMM_ERROR;
    if (out == nullptr) return drux::kBadArgument;
    read(lib.status, lib.client.axisCount);
    return drux::RET_OK;
  });
}

}  // namespace

extern "C" {

DRUX_API int DRUX_initial(void) {
  return ApiCall([](Library& lib) { return drux::Initialise(lib); });
}

DRUX_API int DRUX_close(void) {
  return ApiCall([](Library& lib) { return drux::Close(lib); });
}

DRUX_API int DRUX_log_enable(bool enable) {
  drux::Lib().client.logEnabled = enable;
  return 0;
}

DRUX_API int DRUX_get_probe_status(int* status) {
  return ReadCache(status, [&](const drux::StatusCache& cache, std::size_t) {
    *status = static_cast<int>(cache.probeStatus.load());
  });
}

DRUX_API int DRUX_get_motion_status(int* status) {
  return ReadCache(status, [&](const drux::StatusCache& cache, std::size_t) {
    *status = static_cast<int>(cache.motionStatus.load());
  });
}

DRUX_API int DRUX_get_axis_status(int* status) {
  return ReadCache(status, [&](const drux::StatusCache& cache, std::size_t axes) {
    for (std::size_t i = 0; i < axes; ++i) status[i] = static_cast<int>(cache.axisStatus[i].load());
  });
}

}  // extern "C"

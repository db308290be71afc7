// Exports of the machine information.
#include <cstdio>

#include "VX_DRUX.h"
#include "core/api_frame.hpp"
#include "common/run_log.hpp"

using drux::ApiCall;
using drux::Library;

namespace {

// The longest text, "255.15.1023.1023", fits with its terminator.
constexpr std::size_t kVersionTextBytes = 17;

void FormatVersion(char* out, int a, int b, int c, int d) {
  std::snprintf(out, kVersionTextBytes, "%d.%d.%d.%d", a, b, c, d);
}

}  // namespace

extern "C" {

DRUX_API int DRUX_get_firmware(char* version1, char* version2) {
  return ApiCall([&](Library& lib) {
    drux::WriteLog("DRUX_get_firmware", lib.client.logEnabled);
    if (version1 == nullptr || version2 == nullptr) return drux::kBadArgument;
    const drux::Identity& id = lib.client.identity;
    FormatVersion(version1, id.versionC[0], id.versionC[1], id.versionC[2], id.versionC[3]);
    FormatVersion(version2, id.variantCode, id.versionB[0], id.versionB[2], id.versionB[3]);
    return drux::RET_OK;
  });
}

}  // extern "C"

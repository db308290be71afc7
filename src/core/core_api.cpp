// Exports of the library core.
#include "VX_DRUX.h"
#include "core/client.hpp"

extern "C" {

DRUX_API int DRUX_log_enable(bool enable) {
  drux::Lib().client.logEnabled = enable;
  return 0;
}

}  // extern "C"

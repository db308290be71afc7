// Exports of probing. Not built yet: each answers 769.
#include "VX_DRUX.h"
#include "core/api_frame.hpp"

namespace {
int NotBuilt() {
  return drux::ApiCall([](drux::Library&) { return drux::kInternalFailure; });
}
}  // namespace

extern "C" {
DRUX_API int DRUX_touch_move(double, double, double*, const double*) { return NotBuilt(); }
DRUX_API int DRUX_get_probe_capture_position(double*, double*, double*, void*, double*, double*, double*) {
  return NotBuilt();
}
DRUX_API int DRUX_set_retract_parameter(double, double) { return NotBuilt(); }
DRUX_API int DRUX_enable_probe(void) { return NotBuilt(); }
DRUX_API int DRUX_disable_probe(void) { return NotBuilt(); }
DRUX_API int DRUX_set_probe_head_pos(double, double) { return NotBuilt(); }
DRUX_API int DRUX_get_probe_head_pos(double*, double*) { return NotBuilt(); }
}  // extern "C"

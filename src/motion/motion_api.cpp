// Exports of motion. Not built yet: each answers 769.
#include "VX_DRUX.h"
#include "core/api_frame.hpp"

namespace {
int NotBuilt() {
  return drux::ApiCall([](drux::Library&) { return drux::kInternalFailure; });
}
}  // namespace

extern "C" {
DRUX_API int DRUX_go_home(int) { return NotBuilt(); }
DRUX_API int DRUX_single_move_to(int, double, double) { return NotBuilt(); }
DRUX_API int DRUX_XYZ_move_to(double, double*) { return NotBuilt(); }
DRUX_API int DRUX_arc_move_xyz(double, double, double, double, double, double, double, double, double, double,
                               int) {
  return NotBuilt();
}
DRUX_API int DRUX_jog_start(int) { return NotBuilt(); }
DRUX_API int DRUX_change_speed(int, double) { return NotBuilt(); }
DRUX_API int DRUX_jog_stop(void) { return NotBuilt(); }
DRUX_API int DRUX_stop(int) { return NotBuilt(); }
}  // extern "C"

// Exports of the machine queries, I/O and access. Not built yet: each answers 769.
#include "VX_DRUX.h"
#include "core/api_frame.hpp"

namespace {
int NotBuilt() {
  return drux::ApiCall([](drux::Library&) { return drux::kInternalFailure; });
}
}  // namespace

extern "C" {
DRUX_API int DRUX_get_joystick_Msg(int*) { return NotBuilt(); }
DRUX_API int DRUX_enable_joystick(void) { return NotBuilt(); }
DRUX_API int DRUX_disable_joystick(void) { return NotBuilt(); }
DRUX_API int DRUX_get_input(int*) { return NotBuilt(); }
DRUX_API int DRUX_set_output(unsigned int) { return NotBuilt(); }
DRUX_API int DRUX_get_output(int*) { return NotBuilt(); }
DRUX_API int DRUX_get_profile(double*, double*) { return NotBuilt(); }
DRUX_API int DRUX_get_soft_limit(int, double*, double*) { return NotBuilt(); }
DRUX_API int DRUX_get_serialno(char*) { return NotBuilt(); }
DRUX_API int DRUX_get_part_temperature(double*) { return NotBuilt(); }
DRUX_API int DRUX_get_last_err(int*) { return NotBuilt(); }
DRUX_API int DRUX_clear_err(void) { return NotBuilt(); }
DRUX_API int DRUX_compare_password(const char*, unsigned short) { return NotBuilt(); }
}  // extern "C"

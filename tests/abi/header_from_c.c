/* The public header used from C, linked against the shared library itself:
 * the calls that need no controller answer as documented. */
#include <stdio.h>
#include <string.h>

#include "VX_DRUX.h"

static int failures = 0;

static void Expect(int condition, const char* what) {
  if (!condition) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char v1[17];
  char v2[17];
  double pos[8];
  int status = 12345;
  const double offset[3] = {1.0, 2.0, 3.0};

  Expect(DRUX_log_enable(false) == 0, "DRUX_log_enable returns 0");
  Expect(DRUX_get_firmware(v1, v2) == 0, "DRUX_get_firmware returns 0");
  Expect(strcmp(v1, "0.0.0.0") == 0 && strcmp(v2, "0.0.0.0") == 0, "versions before DRUX_initial are 0.0.0.0");
  Expect(DRUX_get_position(pos) == 31, "DRUX_get_position before DRUX_initial returns 31");
  Expect(DRUX_get_probe_status(&status) == 31 && status == 12345, "DRUX_get_probe_status returns 31, writes nothing");
  Expect(DRUX_machine_error_compensation(false, offset) == 0, "DRUX_machine_error_compensation returns 0");
  Expect(DRUX_temperature_compensation_enable(true) == 0, "DRUX_temperature_compensation_enable returns 0");
  Expect(DRUX_close() == 0, "DRUX_close before DRUX_initial returns 0");
  Expect(DRUX_close() == 0, "DRUX_close twice returns 0");
  return failures == 0 ? 0 : 1;
}

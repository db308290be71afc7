/* A small host program: connects, prints the controller's identity, then
 * positions and status for a while with compensation on and off, and
 * disconnects. Written in C to show the interface as C hosts see it. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "VX_DRUX.h"

static void Pause(long ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (ms % 1000) * 1000000L;
  nanosleep(&ts, NULL);
}

static int Report(const char* label, int samples) {
  int i;
  for (i = 0; i < samples; ++i) {
    double pos[8] = {0};
    int axis[8] = {0};
    int motion = 0;
    int probe = 0;
    int rc = DRUX_get_position(pos);
    if (rc == 0) rc = DRUX_get_axis_status(axis);
    if (rc == 0) rc = DRUX_get_motion_status(&motion);
    if (rc == 0) rc = DRUX_get_probe_status(&probe);
    if (rc != 0) {
      printf("  status read failed: %d\n", rc);
      return rc;
    }
    printf("  %-15s X %11.4f  Y %11.4f  Z %11.4f   axis %04x %04x %04x  motion %04x  probe %04x\n", label,
           pos[0], pos[1], pos[2], (unsigned)axis[0], (unsigned)axis[1], (unsigned)axis[2], (unsigned)motion,
           (unsigned)probe);
    Pause(250);
  }
  return 0;
}

int main(void) {
  char version1[17];
  char version2[17];
  const double noLeverArm[3] = {0.0, 0.0, 0.0};
  int rc;

  DRUX_log_enable(true);
  rc = DRUX_initial();
  if (rc != 0) {
    printf("DRUX_initial failed: %d (is the controller or drux-sim listening?)\n", rc);
    return 1;
  }
  DRUX_get_firmware(version1, version2);
  printf("connected: controller versions %s and %s\n", version1, version2);
  Pause(100); /* the status refresh polls every 20 ms */

  DRUX_machine_error_compensation(true, noLeverArm);
  rc = Report("compensated", 4);
  if (rc == 0) {
    DRUX_machine_error_compensation(false, noLeverArm);
    rc = Report("raw", 4);
  }
  DRUX_close();
  printf("closed%s\n", rc == 0 ? "" : " after an error");
  return rc == 0 ? 0 : 1;
}

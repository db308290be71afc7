// SPDX-License-Identifier: MIT
// Exports of motion: homing, single-axis, linear and arc moves, jogging,
// speed changes and stops.
#include "VX_DRUX.h"
#include "core/api_frame.hpp"
#include "motion/motion.hpp"

using drux::ApiCall;
using drux::Library;

extern "C" {

DRUX_API int DRUX_go_home(int axis) {
  return ApiCall([&](Library& lib) { return drux::GoHome(lib, axis); });
}

DRUX_API int DRUX_single_move_to(int axis, double speed, double position) {
  return ApiCall([&](Library& lib) { return drux::SingleMoveTo(lib, axis, speed, position); });
}

DRUX_API int DRUX_XYZ_move_to(double speed, double* position) {
  return ApiCall([&](Library& lib) { return drux::XyzMoveTo(lib, speed, position); });
}

DRUX_API int DRUX_arc_move_xyz(double x1, double y1, double z1, double x2, double y2, double z2, double x3,
                               double y3, double z3, double speed, int arcOption) {
  return ApiCall([&](Library& lib) {
    return drux::ArcMoveXyz(lib, {x1, y1, z1, x2, y2, z2, x3, y3, z3}, speed, arcOption);
  });
}

DRUX_API int DRUX_jog_start(int axis) {
  return ApiCall([&](Library& lib) { return drux::JogStart(lib, axis); });
}

DRUX_API int DRUX_change_speed(int axis, double speed) {
  return ApiCall([&](Library& lib) { return drux::ChangeJogSpeed(lib, axis, speed); });
}

DRUX_API int DRUX_jog_stop(void) {
  return ApiCall([](Library& lib) { return drux::JogStop(lib); });
}

DRUX_API int DRUX_stop(int mode) {
  return ApiCall([&](Library& lib) { return drux::StopAll(lib, mode); });
}

}  // extern "C"

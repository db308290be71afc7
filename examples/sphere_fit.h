/* SPDX-License-Identifier: MIT */
/* Least-squares sphere through measured points, for the examples and the
 * tests that probe a sphere. */
#ifndef DRUX_EXAMPLES_SPHERE_FIT_H
#define DRUX_EXAMPLES_SPHERE_FIT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  double centre[3];
  double radius;
  double rms; /* of the points' distances from the fitted surface */
} SphereFit;

/* Fits a sphere to `count` points (x, y, z each), at least 4 not on one
 * plane. Returns 0, or -1 when the points do not determine a sphere. */
int FitSphere(const double (*points)[3], int count, SphereFit* out);

#ifdef __cplusplus
}
#endif

#endif

/* SPDX-License-Identifier: MIT */
#include "sphere_fit.h"

#include <math.h>

/* The sphere |p - c|^2 = r^2 is linear in (cx, cy, cz, k) with
 * k = r^2 - |c|^2: 2 cx x + 2 cy y + 2 cz z + k = x^2 + y^2 + z^2. The normal
 * equations of that system are solved by Gaussian elimination with partial
 * pivoting; the points are centred on their mean first, which keeps the
 * system well conditioned far from the origin. */
int FitSphere(const double (*points)[3], int count, SphereFit* out) {
  double mean[3] = {0.0, 0.0, 0.0};
  double a[4][5] = {{0.0}};
  double x[4];
  int i, j, k, row;
  if (count < 4 || out == 0) return -1;
  for (i = 0; i < count; ++i) {
    for (j = 0; j < 3; ++j) mean[j] += points[i][j] / count;
  }
  for (i = 0; i < count; ++i) {
    const double p[3] = {points[i][0] - mean[0], points[i][1] - mean[1], points[i][2] - mean[2]};
    const double v[4] = {2.0 * p[0], 2.0 * p[1], 2.0 * p[2], 1.0};
    const double b = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    for (j = 0; j < 4; ++j) {
      for (k = 0; k < 4; ++k) a[j][k] += v[j] * v[k];
      a[j][4] += v[j] * b;
    }
  }
  for (k = 0; k < 4; ++k) {
    int pivot = k;
    for (row = k + 1; row < 4; ++row) {
      if (fabs(a[row][k]) > fabs(a[pivot][k])) pivot = row;
    }
    if (fabs(a[pivot][k]) < 1e-12) return -1;
    if (pivot != k) {
      for (j = 0; j < 5; ++j) {
        const double t = a[k][j];
        a[k][j] = a[pivot][j];
        a[pivot][j] = t;
      }
    }
    for (row = k + 1; row < 4; ++row) {
      const double f = a[row][k] / a[k][k];
      for (j = k; j < 5; ++j) a[row][j] -= f * a[k][j];
    }
  }
  for (k = 3; k >= 0; --k) {
    double s = a[k][4];
    for (j = k + 1; j < 4; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  {
    const double r2 = x[3] + x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    double sum = 0.0;
    if (r2 <= 0.0) return -1;
    for (j = 0; j < 3; ++j) out->centre[j] = x[j] + mean[j];
    out->radius = sqrt(r2);
    for (i = 0; i < count; ++i) {
      const double dx = points[i][0] - out->centre[0];
      const double dy = points[i][1] - out->centre[1];
      const double dz = points[i][2] - out->centre[2];
      const double d = sqrt(dx * dx + dy * dy + dz * dz) - out->radius;
      sum += d * d;
    }
    out->rms = sqrt(sum / count);
  }
  return 0;
}

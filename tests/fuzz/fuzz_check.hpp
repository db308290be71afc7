// SPDX-License-Identifier: MIT
// What the fuzz targets share: a check that stops the run with a message
// the crash report keeps.
#pragma once

#include <cstdio>
#include <cstdlib>

#define DRUX_FUZZ_CHECK(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);   \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

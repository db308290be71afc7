// SPDX-License-Identifier: MIT
// The shared library holds drux_core whole; this unit only anchors the target.
#include "VX_DRUX.h"

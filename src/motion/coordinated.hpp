// SPDX-License-Identifier: MIT
// The steps the linear and the arc move share: the coordinate-system block
// for the move, and the start with its one retry after clearing errors.
#pragma once

#include <string_view>

#include "common/result_codes.hpp"
#include "core/client.hpp"

namespace drux {

// Sets values[0..2] of the cached block for a move at `speed` (the smallest
// acceleration and jerk of X, Y and Z) and sends the block; a failure is
// logged under `caller`. Returns the path acceleration that was sent.
double SendCoordinateParams(ControllerClient& client, double speed, std::string_view caller);

// VX_CrdStart; a start refused for a pending controller error clears the
// errors and starts once more, no further. Returns the mapped result of the
// last start. `logSuccess` adds the line of a first start that succeeded.
ResultCode StartCoordinated(ControllerClient& client, std::string_view caller, bool logSuccess);

}  // namespace drux

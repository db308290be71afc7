// SPDX-License-Identifier: MIT
// Opening and closing a working session with the controller.
#pragma once

#include "core/client.hpp"

namespace drux {

ResultCode Initialise(Library& lib);
ResultCode Close(Library& lib);

}  // namespace drux

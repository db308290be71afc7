// Evaluation of the error map: the six curves of one carriage at one
// coordinate, and the first-order correction of an X, Y, Z point.
#pragma once

#include <array>
#include <span>

#include "compensation/model.hpp"
#include "core/result_codes.hpp"

namespace drux {

// Curves 6 x axis to 6 x axis + 5 at coordinate `x`; an inactive curve gives 0.
ResultCode InterpolateErrors(const CompensationModel& model, unsigned axis, double x,
                             std::span<double, 6> errors);

// Replaces `xyz` by xyz + sign x correction, every term taken at the input
// point. `reference` is the per-axis reference position of the scale terms.
ResultCode CompensatePoint(const CompensationModel& model, std::span<const double, 3> reference,
                           std::span<double, 3> xyz, int sign);

}  // namespace drux

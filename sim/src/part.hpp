// SPDX-License-Identifier: MIT
// The part on the table as a probe tip sees it: where along a straight move
// a tip of a given radius first touches it.
#pragma once

#include <optional>

#include "drux_sim/machine.hpp"
#include "path.hpp"

namespace drux::sim::detail {

// Signed distance from `point` to the surface of the shape (below 0 inside).
double SignedDistance(const PartSphere& sphere, const Vec3& point);
double SignedDistance(const PartPlane& plane, const Vec3& point);
double SignedDistance(const PartBox& box, const Vec3& point);

// The first distance along `line` at which a tip of `tipRadius` centred on
// it touches a shape of the part while moving into it; nothing when it
// touches none. A tip that starts touching or inside a shape and moves in
// touches it at 0; one that moves out touches nothing of that shape.
std::optional<double> FirstContact(const Part& part, double tipRadius, const Path& line);

}  // namespace drux::sim::detail

// SPDX-License-Identifier: MIT
// The error map as the controller sends it, stored and then evaluated: any
// payload is checked against the bytes received, and evaluating whatever it
// stored is defined for any point.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <vector>

#include "compensation/compensation_data.hpp"
#include "compensation/error_model.hpp"
#include "fuzz_check.hpp"

namespace {

// Too large for the stack; what a run leaves in it is cleared for the next.
drux::CompensationModel model;

void Clear() {
  for (drux::ErrorCurve& curve : model.curves) {
    curve.active = 0;
    curve.pointCount = 0;
    curve.lowEnd = {};
    curve.highEnd = {};
  }
  model.squarenessXY = model.squarenessYZ = model.squarenessXZ = 0;
  model.scalar21 = model.scalar22 = model.scalar23 = 0;
  model.scaleErrorX = model.scaleErrorY = model.scaleErrorZ = 0;
  model.probeOffset = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Clear();
  std::array<double, 3> reference{};
  for (double& r : reference) r = input.ConsumeFloatingPoint<double>();
  std::array<std::array<double, 3>, 3> points{};
  for (auto& point : points) {
    for (double& x : point) x = input.ConsumeFloatingPoint<double>();
  }
  for (double& offset : model.probeOffset) offset = input.ConsumeFloatingPointInRange<double>(-500.0, 500.0);
  const std::vector<std::uint8_t> raw = input.ConsumeRemainingBytes<std::uint8_t>();
  std::vector<std::byte> payload(raw.size());
  if (!raw.empty()) std::memcpy(payload.data(), raw.data(), raw.size());

  const drux::ResultCode stored = drux::StoreCompensationData(model, payload);
  DRUX_FUZZ_CHECK(stored == drux::NET_OK || stored == drux::RET_INVALID_DATA || stored == drux::RET_DATA_OUT_OF_RANGE);
  for (const drux::ErrorCurve& curve : model.curves) {
    DRUX_FUZZ_CHECK(curve.pointCount >= 0 && static_cast<std::size_t>(curve.pointCount) <= drux::kCurveCapacity);
  }
  for (auto& point : points) {
    for (int sign : {1, -1}) {
      std::array<double, 3> xyz = point;
      drux::CompensatePoint(model, reference, xyz, sign);
    }
  }
  return 0;
}

// SPDX-License-Identifier: MIT
// The status reply and the identity reply decoded from any bytes: nothing
// is read beyond what was received, and what the decoders derive stays
// within its fields.
#include <cstring>
#include <span>
#include <vector>

#include "core/identity.hpp"
#include "core/status.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::byte> bytes(size);
  if (size != 0) std::memcpy(bytes.data(), data, size);

  const drux::MachineStatus status = drux::DecodeMachineStatus(bytes);
  if (size <= 8) DRUX_FUZZ_CHECK(status.probeStatus == 0);

  if (size >= drux::kIdentityBytes) {
    const auto reply = std::span<const std::byte>(bytes).first<drux::kIdentityBytes>();
    const drux::Identity identity = drux::DecodeIdentity(reply);
    DRUX_FUZZ_CHECK(identity.axisCode >= 0 && identity.axisCode <= 15);
    DRUX_FUZZ_CHECK(identity.variantCode >= 0 && identity.variantCode <= 255);
    DRUX_FUZZ_CHECK(identity.modelNumber >= 3 && identity.modelNumber <= 5);
    for (std::int32_t part : identity.versionB) DRUX_FUZZ_CHECK(part >= 0 && part < 1024);
    DRUX_FUZZ_CHECK(identity.firmwareVersionNumber == identity.versionB[2] * 1000 + identity.versionB[3]);
  }
  if (size >= 16) {
    drux::IsDefaultPassword(std::span<const std::byte>(bytes).first<16>());
  }
  return 0;
}

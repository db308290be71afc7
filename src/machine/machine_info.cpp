// SPDX-License-Identifier: MIT
// A parameter the controller does not report, because the read succeeds
// without data (status 0) or its reply stops before that entry, reads as 0:
// the serial number as 32 zero bytes, profiles and soft limits as 0.0, the
// channel codes and their shift as 0. A temperature reply without data
// reads as 0.0 on every channel. The export reports success in all these
// cases.
#include "machine/machine_info.hpp"

#include <algorithm>
#include <cstdio>

#include "transport/codec.hpp"
#include "transport/param_ids.hpp"

namespace drux {

ResultCode ReadProfile(ControllerClient& client, std::span<double> accelerations, std::span<double> maxSpeeds) {
  const std::size_t axes = std::min<std::size_t>({client.axisCount, accelerations.size(), maxSpeeds.size()});
  std::array<ParamEntry, 2 * kMaxAxes> list{};
  for (std::size_t i = 0; i < axes; ++i) {
    const auto axis = static_cast<unsigned>(i);
    list[2 * i] = ParamEntry::Of(params::AxisParamId(axis, params::kMaxSpeed), kTypeDouble);
    list[2 * i + 1] = ParamEntry::Of(params::AxisParamId(axis, params::kAcceleration), kTypeDouble);
  }
  const ResultCode result = client.channel.ReadParams(std::span(list).first(2 * axes));
  if (!Succeeded(result)) return ToApiResult(result);
  for (std::size_t i = 0; i < axes; ++i) {
    maxSpeeds[i] = list[2 * i].Double();
    accelerations[i] = list[2 * i + 1].Double();
  }
  return RET_OK;
}

ResultCode ReadSoftLimits(ControllerClient& client, int axis, double& limit1, double& limit2) {
  // Unsigned arithmetic wraps like the 16-bit identifier it ends in.
  const auto index = static_cast<unsigned>(axis);
  std::array<ParamEntry, 2> list{ParamEntry::Of(params::AxisParamId(index, params::kSoftLimit1), kTypeDouble),
                                 ParamEntry::Of(params::AxisParamId(index, params::kSoftLimit2), kTypeDouble)};
  const ResultCode result = client.channel.ReadParams(list);
  if (!Succeeded(result)) return ToApiResult(result);
  limit1 = list[0].Double();
  limit2 = list[1].Double();
  return RET_OK;
}

ResultCode ReadSerialNumber(ControllerClient& client, std::span<char, kSerialNumberBytes> serial) {
  std::array<ParamEntry, 1> list{ParamEntry::Of(params::kSerialNumber, kTypeText)};
  const ResultCode result = client.channel.ReadParams(list);
  if (!Succeeded(result)) return ToApiResult(result);
  for (std::size_t i = 0; i < kSerialNumberBytes; ++i) serial[i] = static_cast<char>(list[0].value[i]);
  return RET_OK;
}

std::size_t PartTemperatureChannel(std::int32_t shift, std::int32_t codes) {
  constexpr std::size_t kCodes = 8;
  // The shift is taken modulo 32 as a non-negative number, so a negative
  // parameter value shifts as well.
  const std::uint32_t word = static_cast<std::uint32_t>(codes) << (static_cast<std::uint32_t>(shift) & 31u);
  for (std::size_t k = 0; k < kCodes; ++k) {
    if (((word >> (4 * k)) & 0xFu) == 0) return k;
  }
  return kCodes;
}

ResultCode ReadPartTemperature(ControllerClient& client, double& temperature) {
  const auto reply = client.channel.Exchange(transport::kGetTemperatures);
  if (!Succeeded(reply.status)) return ToApiResult(reply.status);
  std::array<float, kTemperatureChannels> channels{};
  if (reply.status == kReplyWithData) {
    for (std::size_t k = 0; k < channels.size(); ++k) channels[k] = LoadF32(reply.Bytes(), 4 * k);
  }

  std::array<ParamEntry, 2> list{ParamEntry::Of(params::kPartTemperatureShift, kTypeInt32),
                                 ParamEntry::Of(params::kPartTemperatureCodes, kTypeInt32)};
  const ResultCode result = client.channel.ReadParams(list);
  if (!Succeeded(result)) return ToApiResult(result);
  temperature = static_cast<double>(channels[PartTemperatureChannel(list[0].Int32(), list[1].Int32())]);
  return RET_OK;
}

VersionTexts FormatVersions(const Identity& id) {
  VersionTexts texts{};
  // The identity fields fit their bits, so the longest texts are
  // "255.255.255.255" and "255.15.1023.1023"; anything longer is cut.
  std::snprintf(texts.first.data(), texts.first.size(), "%d.%d.%d.%d", id.versionC[0], id.versionC[1], id.versionC[2],
                id.versionC[3]);
  std::snprintf(texts.second.data(), texts.second.size(), "%d.%d.%d.%d", id.variantCode, id.versionB[0], id.versionB[2],
                id.versionB[3]);
  return texts;
}

}  // namespace drux

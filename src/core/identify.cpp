// What DRUX_initial learns from the controller: identity, options, soft
// limits, the error map and the stored password.
#include <algorithm>

#include "build_settings.hpp"
#include "core/client.hpp"
#include "core/identity.hpp"
#include "core/run_log.hpp"
#include "transport/codec.hpp"

namespace drux {
namespace {

constexpr std::size_t kIdentityReplyBytes = 256;
constexpr std::uint16_t kOptionWordId = 0x030B;
constexpr std::uint16_t kOptionSendsCommand1036 = 1u << 0;
constexpr std::uint16_t kOptionHasCompensation = 1u << 9;
constexpr std::uint16_t kUnusedIdentityParams[] = {0x0159, 0x015C, 0x0167};
constexpr std::uint16_t kSoftLimit1 = 0x604;
constexpr std::uint16_t kSoftLimit2 = 0x605;

ParamEntry Entry(std::uint16_t id, std::uint16_t type) {
  ParamEntry e;
  e.id = id;
  e.type = type;
  return e;
}

}  // namespace

Identity DecodeIdentity(std::span<const std::byte, kIdentityBytes> reply) {
  const auto split10 = [](std::uint32_t w) {
    return std::array<std::int32_t, 4>{static_cast<std::int32_t>(w >> 28), static_cast<std::int32_t>((w >> 20) & 0xFF),
                                       static_cast<std::int32_t>((w >> 10) & 0x3FF),
                                       static_cast<std::int32_t>(w & 0x3FF)};
  };
  Identity id;
  id.identityWord = static_cast<std::int32_t>(LoadU32(reply, 0));
  id.modelCode = static_cast<std::int32_t>(LoadU32(reply, 4));
  id.versionA = split10(LoadU32(reply, 8));
  id.versionB = split10(LoadU32(reply, 12));
  const std::uint32_t w4 = LoadU32(reply, 16);
  id.versionC = {static_cast<std::int32_t>(w4 >> 24), static_cast<std::int32_t>((w4 >> 16) & 0xFF),
                 static_cast<std::int32_t>((w4 >> 8) & 0xFF), static_cast<std::int32_t>(w4 & 0xFF)};
  const std::uint32_t w5 = LoadU32(reply, 20);
  id.axisCode = static_cast<std::int32_t>(w5 & 0xF);
  id.variantCode = static_cast<std::int32_t>((w5 >> 4) & 0xFF);
  id.modelNumber = id.modelCode == 4000 ? 4 : id.modelCode == 5000 ? 5 : 3;
  id.firmwareVersionNumber = id.versionB[2] * 1000 + id.versionB[3];
  return id;
}

bool IsDefaultPassword(std::span<const std::byte, 16> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != static_cast<std::byte>(settings::kNoPasswordMarker[i])) return false;
  }
  return true;
}

void ControllerClient::IdentifyController() {
  std::array<std::byte, kIdentityReplyBytes> reply{};
  std::uint32_t replyBytes = 0;
  const std::uint16_t zero[] = {0};
  ExecuteCommand(kCommandClearCoordinateErrors, zero, reply, replyBytes);

  replyBytes = 0;
  // A reply too short for the six identity words counts as no reply.
  if (ExecuteCommand(kCommandReadIdentity, {}, reply, replyBytes) == NET_OK && replyBytes >= kIdentityBytes) {
    const Identity id = DecodeIdentity(std::span(reply).first<kIdentityBytes>());
    identityWord = id.identityWord;
    modelCode = id.modelCode;
    versionA = id.versionA;
    versionB = id.versionB;
    versionC = id.versionC;
    axisCode = id.axisCode;
    variantCode = id.variantCode;
    // The per-axis tables hold eight axes; a larger count is clamped so that
    // no loop over the axes runs past them.
    axisCount = static_cast<std::uint16_t>(std::min<std::int32_t>(id.axisCode, kMaxAxes));
    modelNumber = id.modelNumber;
    firmwareVersionNumber = id.firmwareVersionNumber;
  }

  std::array<ParamEntry, 4 + 2 * kMaxAxes> list{};
  std::size_t n = 0;
  list[n++] = Entry(kOptionWordId, kTypeWord);
  for (std::uint16_t id : kUnusedIdentityParams) list[n++] = Entry(id, kTypeWord);
  for (unsigned i = 0; i < axisCount; ++i) {
    list[n++] = Entry(AxisParamId(i, kSoftLimit1), kTypeDouble);
    list[n++] = Entry(AxisParamId(i, kSoftLimit2), kTypeDouble);
  }
  if (ReadParams(std::span(list).first(n)) != NET_OK) return;

  const std::uint16_t options = list[0].Word();
  if ((options & kOptionSendsCommand1036) != 0) {
    const std::uint16_t words[] = {31, 0};
    replyBytes = 0;
    ExecuteCommand(kCommandOption, words, reply, replyBytes);
  }
  compensationEnabled = (options & kOptionHasCompensation) != 0;
  if (compensationEnabled) {
    WriteLog("init laser", logEnabled);
    const ResultCode r = ToApiResult(LoadCompensation());
    WriteLog(LogMessage("init laser ret:", r), logEnabled);
  }
  for (unsigned i = 0; i < axisCount; ++i) {
    softLimit1[i] = list[4 + 2 * i].Double();
    softLimit2[i] = list[5 + 2 * i].Double();
  }
}

ResultCode ControllerClient::ReadPassword(std::span<std::byte> buffer, std::uint32_t& length) {
  // Received aside, so that the caller's buffer stays untouched on failure.
  static std::array<std::byte, kPasswordBufferBytes> received;
  std::uint32_t replyBytes = 0;
  const ResultCode result = ExecuteCommand(kCommandReadStoredPassword, {}, received, replyBytes);
  if (result == NET_OK) {
    length = replyBytes;
    std::copy_n(received.begin(), std::min<std::size_t>(replyBytes, buffer.size()), buffer.begin());
  }
  return result;
}

}  // namespace drux

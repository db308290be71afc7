#include "core/session.hpp"

#include "core/identity.hpp"
#include "core/run_log.hpp"
#include "core/status.hpp"
#include "transport/codec.hpp"

namespace drux {
namespace {

constexpr std::size_t kCoordinateReplyBytes = 128;
constexpr std::size_t kCoordinateBlockBytes = 88;
constexpr std::size_t kScaleReplyBytes = 16;
constexpr std::uint16_t kMaxSpeedParam = 0x60A;
constexpr std::uint16_t kAccelerationParam = 0x60B;
constexpr std::uint16_t kJerkParam = 0x60C;

void DropConnection(ControllerClient& client) {
  LockGuard guard(client.channelLock);
  client.CloseSocket();
}

// The channel lock keeps any exchange off the socket while it is opened
// and the handshake runs.
enum class Opened { kOk, kNoSocket, kNoConnection };
Opened OpenConnection(Library& lib) {
  LockGuard guard(lib.client.channelLock);
  if (!lib.client.OpenSocket()) return Opened::kNoSocket;
  if (!lib.client.Connect(lib.endpoint.address, lib.endpoint.port)) return Opened::kNoConnection;
  return Opened::kOk;
}

void SettlePassword(Library& lib) {
  ControllerClient& client = lib.client;
  static std::array<std::byte, kPasswordBufferBytes> stored;
  std::uint32_t length = 0;
  const ResultCode p = client.ReadPassword(stored, length);
  bool accepted = false;
  const char* line = nullptr;
  ResultCode shown = 0;
  if (Succeeded(p)) {
    if (length == 0) {
      accepted = true;
      line = "pwd null";
    } else if (length == 16 && IsDefaultPassword(std::span(stored).first<16>())) {
      accepted = true;
      line = "initial pwd";
    }
  } else if (p == RET_INVALID_DATA || p == NET_STATUS_4115) {
    accepted = true;
    line = "pwd null";
  } else {
    shown = ToApiResult(p);
  }
  lib.passwordAccepted = accepted;
  WriteLog(line != nullptr ? std::string(line) : LogMessage("pwd not null or other error, ret :", shown),
           client.logEnabled);
}

void ReadAxisMotionParams(ControllerClient& client) {
  std::array<ParamEntry, 3 * kMaxAxes> list{};
  const std::size_t axes = client.axisCount;
  for (std::size_t i = 0; i < axes; ++i) {
    const auto axis = static_cast<unsigned>(i);
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint16_t number = k == 0 ? kMaxSpeedParam : k == 1 ? kAccelerationParam : kJerkParam;
      list[3 * i + k].id = AxisParamId(axis, number);
      list[3 * i + k].type = kTypeDouble;
    }
  }
  const ResultCode result = client.ReadParams(std::span(list).first(3 * axes));
  if (result == NET_OK) {
    for (std::size_t i = 0; i < axes; ++i) {
      client.axisMotionParams[i] = {list[3 * i].Double(), list[3 * i + 1].Double(), list[3 * i + 2].Double()};
    }
  }
  if (ToApiResult(result) != RET_OK) {
    WriteLog(LogMessage("GetAxisMotionPara ret:", ToApiResult(result)), client.logEnabled);
  }
}

ResultCode ReadCoordinateParams(ControllerClient& client) {
  std::array<std::byte, kCoordinateReplyBytes> reply{};
  std::uint32_t replyBytes = 0;
  const std::uint16_t zero[] = {0};
  ResultCode result = client.ExecuteCommand(kCommandGetCoordinateParams, zero, reply, replyBytes);
  // A block shorter than 88 bytes is not taken: invalid data.
  if (result == NET_OK && replyBytes < kCoordinateBlockBytes) result = RET_INVALID_DATA;
  if (result == NET_OK) {
    CoordinateParams& block = client.cachedCoordinateParams;
    for (std::size_t i = 0; i < 8; ++i) block.words[i] = LoadU16(reply, 2 * i);
    for (std::size_t i = 0; i < 8; ++i) block.values[i] = LoadF64(reply, 24 + 8 * i);
  }
  const ResultCode r = ToApiResult(result);
  if (r != RET_OK) WriteLog(LogMessage("VX_GetCrdPrm ret:", r), client.logEnabled);
  return r;
}

ResultCode ReadAxisScale(ControllerClient& client, std::size_t axis) {
  std::array<std::byte, kScaleReplyBytes> reply{};
  std::uint32_t replyBytes = 0;
  const std::uint16_t words[] = {static_cast<std::uint16_t>(axis)};
  ResultCode result = client.ExecuteCommand(kCommandGetAxisScale, words, reply, replyBytes);
  // The value lies at bytes 2 to 9; a shorter reply is invalid data.
  if (result == NET_OK && replyBytes < 10) result = RET_INVALID_DATA;
  if (result == NET_OK) client.axisScale[axis] = LoadF64(reply, 2);
  const ResultCode r = ToApiResult(result);
  if (r != RET_OK) WriteLog(LogMessage("VX_GetAxisScale ret:", r, " i:", axis), client.logEnabled);
  return r;
}

}  // namespace

ResultCode Initialise(Library& lib) {
  ControllerClient& client = lib.client;
  WriteLog("DRUX_initial", client.logEnabled);

  // At most one refresh thread: the one of an earlier call ends (after the
  // cycle it may be in) before the connection is replaced.
  StopRefreshThread(lib);
  DropConnection(client);

  switch (OpenConnection(lib)) {
    case Opened::kNoSocket:
      WriteLog("socket_init error", client.logEnabled);
      return RET_COMM_ERROR;
    case Opened::kNoConnection:
      WriteLog(LogMessage("DRUX_initial ret:", RET_COMM_ERROR), client.logEnabled);
      return RET_COMM_ERROR;
    case Opened::kOk:
      break;
  }

  client.IdentifyController();
  lib.refreshRunning = true;
  SettlePassword(lib);
  ReadAxisMotionParams(client);
  ResultCode r = ReadCoordinateParams(client);
  for (std::size_t i = 0; i < client.axisCount; ++i) r = ReadAxisScale(client, i);
  WriteLog(LogMessage("init ret:", r), client.logEnabled);

  // Without its refresh thread the status cache would never change: the
  // session is reported as failed rather than left silently stale.
  if (!StartRefreshThread(lib)) {
    lib.refreshRunning = false;
    return RET_GENERAL_ERROR;
  }
  return r;
}

ResultCode Close(Library& lib) {
  WriteLog("DRUX_close", lib.client.logEnabled);
  // Waits for the thread to end, so that a host may unload the library
  // right after this call.
  StopRefreshThread(lib);
  DropConnection(lib.client);
  return RET_OK;
}

}  // namespace drux

#include <chrono>
#include <thread>

#include "build_settings.hpp"
#include "core/client.hpp"
#include "core/run_log.hpp"

namespace drux {
namespace {

using std::chrono::milliseconds;

constexpr int kConnectWaitMs = 1000;
constexpr int kAttempts = 4;

struct CommandTimeout {
  std::int32_t command;
  std::uint32_t ms;
};
constexpr CommandTimeout kTimeouts[] = {
    {769, 1000}, {770, 1000}, {773, 1000}, {777, 1000}, {779, 1000}, {784, 1000}, {781, 90000},
};

bool IsFrameError(ResultCode r) {
  return r == RET_GENERAL_ERROR || r == NET_STATUS_4102 || r == NET_STATUS_4103 ||
         r == NET_CHECK_ERROR || r == NET_HEAD_ERROR;
}

void Pause(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

}  // namespace

std::uint32_t CommandTimeoutMs(std::int32_t command) {
  for (const CommandTimeout& entry : kTimeouts) {
    if (entry.command == command) return entry.ms;
  }
  return kDefaultTimeoutMs;
}

bool ControllerClient::OpenSocket() {
  if (!platform::SocketsStartup()) return false;
  socket = platform::CreateTcpSocket();
  if (socket == platform::kInvalidSocket) {
    platform::SocketsCleanup();
    return false;
  }
  return true;
}

void ControllerClient::SetSocketTimeout(std::uint32_t ms) {
  platform::SetSendTimeout(socket, ms);
  platform::SetReceiveTimeout(socket, ms);
}

void ControllerClient::CloseSocket() {
  connected = false;
  if (socket != platform::kInvalidSocket) {
    platform::CloseSocket(socket);
    socket = platform::kInvalidSocket;
    platform::SocketsCleanup();
  }
}

// Every socket-library use started by OpenSocket is ended by whoever closes
// the socket: Connect itself when it gives the socket up, otherwise the
// caller that closes it later.
bool ControllerClient::Connect(const Address& toAddress, std::uint16_t toPort) {
  const auto dropSocket = [this] {
    platform::CloseSocket(socket);
    socket = platform::kInvalidSocket;
    platform::SocketsCleanup();
  };
  try {
    address = toAddress;
    address.back() = '\0';
    port = toPort;

    if (!platform::SetNonBlocking(socket, true)) {
      WriteLog(LogMessage("ioctlsocket error  nRet:", -1), true);
      return false;
    }
    platform::ConnectStart(socket, address.data(), port);
    int waited = platform::WaitConnected(socket, kConnectWaitMs);
    if (waited <= 0) {
      dropSocket();
      WriteLog(LogMessage("timeout nRet:", waited), true);
      return false;
    }
    if (!platform::SetNonBlocking(socket, false)) {
      dropSocket();
      WriteLog(LogMessage("ioctlsocket 2 nRet:", -1), true);
      return false;
    }

    connected = true;
    SetSocketTimeout(kDefaultTimeoutMs);
    Pause(100);

    const std::uint16_t words[] = {settings::kHandshakeWord0, settings::kHandshakeWord1};
    const RequestHeader header = BuildRequestHeader(kCommandHandshake, words);
    std::array<std::byte, kHandshakeReplyBytes> reply;
    std::uint32_t replyBytes = 0;
    if (Transact(kCommandHandshake, header, words, reply, replyBytes) != NET_OK) connected = false;
    return connected;
  } catch (...) {
    if (socket != platform::kInvalidSocket) dropSocket();
    return false;
  }
}

ResultCode ControllerClient::ExecuteCommand(std::int32_t command,
                                            std::span<const std::uint16_t> words,
                                            std::span<std::byte> reply,
                                            std::uint32_t& replyBytes) {
  LockGuard guard(channelLock);
  if (!connected) return NET_CONNECT_ERROR;
  // A request that cannot go out in one frame is refused before anything is sent.
  if (kRequestHeaderBytes + 2 * words.size() > kMaxRequestBytes) return RET_GENERAL_ERROR;

  ResultCode result = NET_CONNECT_ERROR;
  try {
    SetSocketTimeout(CommandTimeoutMs(command));
    const RequestHeader header = BuildRequestHeader(command, words);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      result = Transact(command, header, words, reply, replyBytes);
      if (IsFrameError(result)) {
        WriteLog(LogMessage("DRUX reconnect ret:", result, " code:", command), true);
        Pause(50);
        continue;
      }
      if (result != NET_CONNECT_ERROR) break;

      Pause(50);
      WriteLog(LogMessage("reconnect ret:NET_CONNECT_ERROR code:", command), true);
      CloseSocket();
      Pause(100);
      OpenSocket();
      if (!Connect(address, port)) break;
    }
  } catch (...) {
    result = NET_CONNECT_ERROR;
  }
  SetSocketTimeout(kDefaultTimeoutMs);
  return result;
}

}  // namespace drux

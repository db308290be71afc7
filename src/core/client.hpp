// The process-wide controller context: connection, cached machine
// configuration, switches and the error map, plus the flags, locks and
// status cache that live beside it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <string_view>

#include "compensation/model.hpp"
#include "core/result_codes.hpp"
#include "core/status_cache.hpp"
#include "platform/platform.hpp"
#include "transport/frame.hpp"
#include "transport/param_list.hpp"

namespace drux {

struct AxisMotionParams {
  double maxSpeed;
  double acceleration;
  double jerk;
};

// The coordinate-system block: 12 words and 8 doubles, 88 bytes on the wire.
struct CoordinateParams {
  std::array<std::uint16_t, 12> words;
  std::array<double, 8> values;
};

using Address = std::array<char, 16>;

// A system-wide lock whose name can be re-opened in another namespace (tests
// only, before any use).
class SystemLock {
 public:
  explicit SystemLock(std::string_view name) : name_(name), lock_(new platform::NamedLock(name)) {}
  void Lock() { lock_->Lock(); }
  void Unlock() { lock_->Unlock(); }
  void Reopen() { lock_.reset(new platform::NamedLock(name_)); }
  const platform::NamedLock& Native() const { return *lock_; }

 private:
  std::string_view name_;
  std::unique_ptr<platform::NamedLock> lock_;
};

class LockGuard {
 public:
  explicit LockGuard(SystemLock& lock) : lock_(lock) { lock_.Lock(); }
  ~LockGuard() { lock_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  SystemLock& lock_;
};

// Socket time-outs outside an exchange, and for most commands.
inline constexpr std::uint32_t kDefaultTimeoutMs = 100;
std::uint32_t CommandTimeoutMs(std::int32_t command);

inline constexpr std::int32_t kCommandHandshake = 257;
inline constexpr std::size_t kPasswordBufferBytes = 130048;
inline constexpr std::size_t kHandshakeReplyBytes = 32;

class ControllerClient {
 public:
  // Connection (transport/channel.cpp).
  bool OpenSocket();
  void SetSocketTimeout(std::uint32_t ms);
  bool Connect(const Address& toAddress, std::uint16_t toPort);
  // Clears `connected` and closes the socket with its socket-library use.
  // Callers hold channelLock.
  void CloseSocket();

  // One exchange on the open socket (transport/transact.cpp). `reply` bounds
  // the payload that may be received.
  ResultCode Transact(std::int32_t command, const RequestHeader& header,
                      std::span<const std::uint16_t> payload, std::span<std::byte> reply,
                      std::uint32_t& replyBytes);

  // One command with time-outs, retries and reconnection (transport/channel.cpp).
  ResultCode ExecuteCommand(std::int32_t command, std::span<const std::uint16_t> words,
                            std::span<std::byte> reply, std::uint32_t& replyBytes);

  // Parameter lists (transport/param_list.cpp).
  ResultCode ReadParams(std::span<ParamEntry> list);
  ResultCode WriteParams(std::span<const ParamEntry, 2> list);

  // Identity, options, soft limits and the error map (core/identify.cpp).
  void IdentifyController();
  // The stored password (command 785): on 4109 its bytes go to `buffer`,
  // which holds kPasswordBufferBytes, and their count to `length`.
  ResultCode ReadPassword(std::span<std::byte> buffer, std::uint32_t& length);

  // The error map (compensation/load.cpp, compensation/compensation_api.cpp).
  ResultCode LoadCompensation();
  ResultCode CompensatePosition(std::span<double, 3> xyz, int sign);

  std::atomic<bool> connected{false};
  Address address{};
  std::array<double, kMaxAxes> axisScale{};
  std::array<double, kMaxAxes> softLimit1{};
  std::array<double, kMaxAxes> softLimit2{};
  std::array<AxisMotionParams, kMaxAxes> axisMotionParams{};
  CoordinateParams cachedCoordinateParams{};
  std::uint16_t port = 10000;
  std::uint16_t axisCount = 3;  // at most kMaxAxes: the identity read clamps it
  std::atomic<bool> logEnabled{false};
  bool compensationEnabled = false;
  bool temperatureCompensationEnabled = false;
  SystemLock channelLock{"mutex"};
  CompensationModel compensation{};
  std::int32_t modelNumber = 3;
  std::int32_t firmwareVersionNumber = 0;
  std::int32_t inputLowBitCount = 2;
  std::int32_t outputLowBitCount = 3;
  std::int32_t highBitCount = 3;
  std::int32_t outputHighShift = 3;
  std::int32_t inputHighShift = 2;
  std::int32_t identityWord = 0;
  std::int32_t modelCode = 0;
  std::array<std::int32_t, 4> versionA{};
  std::array<std::int32_t, 4> versionB{};
  std::array<std::int32_t, 4> versionC{};
  std::int32_t axisCode = 0;
  std::int32_t variantCode = 0;
  platform::SocketHandle socket = platform::kInvalidSocket;

 private:
  // One request goes out from this buffer in a single send. Exchanges are
  // serialised by channelLock, so one buffer serves them all.
  std::array<std::byte, kMaxRequestBytes> sendBuffer_{};
};

// Where DRUX_initial connects: the build-time address and port 10000, unless
// a test has pointed the process elsewhere.
struct Endpoint {
  Address address;
  std::uint16_t port;
};

struct Library {
  ControllerClient client;
  std::atomic<bool> refreshRunning{true};
  std::atomic<bool> passwordAccepted{true};
  SystemLock apiLock{"mutex_out"};
  SystemLock refreshLock{"mutex_ref"};
  StatusCache status;
  std::array<double, kMaxAxes> lastJogSpeed{};
  Endpoint endpoint;
  // The one refresh thread, joined before another starts and by DRUX_close.
  std::thread refreshThread;
};

// The one instance, created when the library is loaded and never destroyed,
// so no static destructor can pull it away from a thread still using it.
Library& Lib();

}  // namespace drux

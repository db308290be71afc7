// SPDX-License-Identifier: MIT
// A bare TCP client for the simulator's tests, built on the platform layer
// only, and the tests' own encoding of requests: a mistake shared with the
// library's transport code cannot hide here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace drux::simtest {

using Bytes = std::vector<std::byte>;

Bytes ToBytes(std::initializer_list<int> values);
// The payload words in wire order.
Bytes WordBytes(const std::vector<std::uint16_t>& words);
Bytes Concat(std::initializer_list<Bytes> parts);

// Request frame for the build's masks; `checksumDelta` spoils the checksum.
Bytes RequestFrame(std::uint16_t command, const std::vector<std::uint16_t>& words,
                   std::uint32_t checksumDelta = 0);
Bytes HandshakeFrame();
std::uint32_t ExpectedReplyTag();

std::uint16_t LoadU16At(const Bytes& bytes, std::size_t offset);
std::uint32_t LoadU32At(const Bytes& bytes, std::size_t offset);
double LoadF64At(const Bytes& bytes, std::size_t offset);
Bytes U32Bytes(std::uint32_t value);
Bytes F64Bytes(double value);

struct RawReply {
  std::size_t skipped = 0;  // bytes before the sync word
  std::uint32_t tag = 0;
  std::uint32_t wordCount = 0;
  std::uint32_t checksum = 0;
  std::uint16_t command = 0;
  std::uint16_t status = 0;
  Bytes payload;
  Bytes frame;  // header and payload

  std::uint32_t PayloadSum() const;
};

// Waits for `condition` for up to ten seconds: a guard against a hang, not
// a measure of speed.
bool Eventually(const std::function<bool()>& condition);

class RawClient {
 public:
  // Connects to 127.0.0.1:`port`; see Connected().
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  platform::IoError ConnectError() const { return connectError_; }

  bool Send(const Bytes& bytes);
  // Exactly `n` bytes, or what came before the connection closed or the
  // guard time-out expired.
  Bytes Receive(std::size_t n);
  // The next reply in the stream, bytes before its sync word skipped;
  // nothing when the stream ends first.
  std::optional<RawReply> ReadReply();
  // One request and its reply.
  std::optional<RawReply> Exchange(const Bytes& request);
  // True when the server closes the connection (orderly or with a reset);
  // bytes still arriving before that are read and dropped.
  bool WaitClosed();
  // True when bytes wait to be read.
  bool Pending();

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  bool started_ = false;
  bool connected_ = false;
  platform::IoError connectError_ = platform::IoError::kNone;
};

}  // namespace drux::simtest

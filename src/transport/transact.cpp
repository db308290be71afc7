// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>

#include "transport/channel.hpp"
#include "transport/codec.hpp"
#include "transport/reply_reader.hpp"

namespace drux::transport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDiscardChunk = 64;

// How long one attempt may take: three receive time-outs to find the reply
// and read its header, and one more for every 16 KiB of payload. Each
// receive is bounded by the socket's time-out, but a peer that trickles
// bytes, or streams them without a reply, would keep the attempt going; past
// this bound the attempt counts as a lost connection.
Clock::duration AttemptBound(std::uint32_t timeoutMs, std::uint64_t payloadBytes) {
  const std::uint64_t timeouts = 3 + payloadBytes / (16 * 1024);
  return std::chrono::milliseconds(timeoutMs * timeouts);
}

}  // namespace

Reply Channel::Transact(std::uint32_t command, const RequestHeader& header, std::span<const std::uint16_t> payload,
                        std::span<std::byte> buffer) {
  const std::size_t requestBytes = kRequestHeaderBytes + 2 * payload.size();
  if (requestBytes > sendBuffer_.size()) return Failure(kBadArgument);
  if (StopRequested()) return Failure(kConnectionLost);
  const platform::SocketHandle socket = socket_;

  // Stale bytes of an abandoned reply are dropped before the next request. A
  // closed or failed socket keeps polling readable, so a poll error or an
  // empty receive fails the exchange instead of looping.
  for (;;) {
    const int readable = platform::PollReadable(socket, 0);
    if (readable == 0) break;
    if (readable < 0 || platform::Receive(socket, receiveBuffer_.data(), kDiscardChunk) <= 0) {
      return Failure(kConnectionLost);
    }
  }

  // Header and payload leave in one send; a failed send shows as a missing reply.
  std::copy(header.begin(), header.end(), sendBuffer_.begin());
  std::span<std::byte> body(sendBuffer_.data() + kRequestHeaderBytes, 2 * payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) StoreU16(body, 2 * i, payload[i]);
  platform::Send(socket, sendBuffer_.data(), requestBytes);

  // The reply is received in blocks; bytes behind a complete reply are
  // dropped, as the next request's discard loop would drop them. A stop
  // request ends the wait after the receive it comes in.
  ReplyReader reader(command, buffer);
  const std::uint32_t timeoutMs = timeoutMs_ == kUnknownTimeout ? kDefaultTimeoutMs : timeoutMs_;
  const Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + AttemptBound(timeoutMs, 0);
  bool sized = false;
  while (!reader.Done()) {
    const long n = platform::Receive(socket, receiveBuffer_.data(), receiveBuffer_.size());
    if (StopRequested()) return Failure(kConnectionLost);
    if (n <= 0) {
      // After the sync word a missing header is a frame error; anywhere else
      // the connection is gone.
      return Failure(reader.CurrentStage() == ReplyReader::Stage::kHeader ? kHeaderUnreadable : kConnectionLost);
    }
    reader.Feed(std::span<const std::byte>(receiveBuffer_.data(), static_cast<std::size_t>(n)));
    if (!sized && reader.CurrentStage() >= ReplyReader::Stage::kPayload) {
      deadline = start + AttemptBound(timeoutMs, reader.PayloadBytes());
      sized = true;
    }
    if (!reader.Done() && Clock::now() > deadline) return Failure(kConnectionLost);
  }
  if (!reader.Passed()) return Failure(reader.Result());
  return Reply{reader.Result(), buffer.first(reader.Stored()), reader.Cut()};
}

}  // namespace drux::transport

#include <algorithm>
#include <cstring>

#include "core/client.hpp"
#include "transport/codec.hpp"

namespace drux {
namespace {

constexpr std::size_t kDiscardChunk = 64;
constexpr std::size_t kReceiveChunk = 1024;

}  // namespace

ResultCode ControllerClient::Transact(std::int32_t command, const RequestHeader& header,
                                      std::span<const std::uint16_t> payload,
                                      std::span<std::byte> reply, std::uint32_t& replyBytes) {
  const std::size_t requestBytes = kRequestHeaderBytes + 2 * payload.size();
  if (requestBytes > sendBuffer_.size()) return RET_GENERAL_ERROR;

  // Stale bytes of an abandoned reply are dropped before the next request. A
  // closed or failed socket keeps polling readable, so a poll error or an
  // empty receive fails the exchange instead of looping.
  for (;;) {
    int readable = platform::PollReadable(socket, 0);
    if (readable == 0) break;
    std::array<std::byte, kDiscardChunk> scratch;
    if (readable < 0 || platform::Receive(socket, scratch.data(), scratch.size()) <= 0) {
      return NET_CONNECT_ERROR;
    }
  }

  // Header and payload leave in one send; a failed send shows as a missing reply.
  std::copy(header.begin(), header.end(), sendBuffer_.begin());
  std::span<std::byte> body(sendBuffer_.data() + kRequestHeaderBytes, 2 * payload.size());
  for (std::size_t i = 0; i < payload.size(); ++i) StoreU16(body, 2 * i, payload[i]);
  platform::Send(socket, sendBuffer_.data(), requestBytes);

  // Each one-byte receive is bounded by the receive time-out; a stream of
  // non-matching bytes keeps the search going.
  SyncMatcher sync;
  for (;;) {
    std::byte byte{};
    if (platform::Receive(socket, &byte, 1) <= 0) return NET_CONNECT_ERROR;
    if (sync.Feed(byte)) break;
  }

  // The rest of the header; a split segment is completed by further receives.
  std::array<std::byte, kReplyHeaderBytes - 4> rest;
  for (std::size_t got = 0; got < rest.size();) {
    long n = platform::Receive(socket, rest.data() + got, rest.size() - got);
    if (n <= 0) return RET_GENERAL_ERROR;
    got += static_cast<std::size_t>(n);
  }
  const ReplyHeader head = DecodeReplyHeader(rest);
  if (head.tag != kReplyTag) return NET_HEAD_ERROR;
  if (static_cast<std::int32_t>(head.command) != command) return NET_CHECK_ERROR;

  // A payload that does not fit the caller's buffer is refused unread, as a
  // failed check: the exchange retries it (a corrupted word count reads
  // right the next time) and the next attempt drains what is left of it.
  const std::uint64_t payloadBytes = 2 * static_cast<std::uint64_t>(head.wordCount);
  if (payloadBytes > reply.size()) return NET_CHECK_ERROR;
  replyBytes = static_cast<std::uint32_t>(payloadBytes);

  for (std::size_t got = 0; got < payloadBytes;) {
    std::size_t want = std::min<std::size_t>(kReceiveChunk, payloadBytes - got);
    long n = platform::Receive(socket, reply.data() + got, want);
    if (n <= 0) return NET_CONNECT_ERROR;
    got += static_cast<std::size_t>(n);
  }
  if (Checksum(reply.first(payloadBytes)) != head.checksum) return NET_CHECK_ERROR;
  return head.status;
}

}  // namespace drux

// SPDX-License-Identifier: MIT
// Parameter lists over the channel: commands 2049 (read) and 2048 (write).
#include "transport/channel.hpp"

namespace drux::transport {

// A list longer than the request buffer holds is refused before anything is sent.
ResultCode Channel::ReadParams(std::span<ParamEntry> list) {
  if (list.size() > kMaxReadEntries) return kBadArgument;
  std::array<std::uint16_t, kReadRequestWords> words{};
  const std::size_t wordCount = EncodeReadRequest(list, words);
  std::array<std::byte, kParamReplyBytes> buffer;
  const Reply reply = Exchange(kReadParams, std::span(words).first(wordCount), buffer);
  if (reply.status != kReplyWithData) return reply.status;
  return ParseReadReply(list, reply.bytes);
}

ResultCode Channel::WriteParams(std::span<const ParamEntry, 2> list) {
  std::array<std::uint16_t, kWriteRequestBytes / 2> words{};
  const std::size_t wordCount = EncodeWriteRequest(list, words);
  return Exchange(kWriteParams, std::span(words).first(wordCount)).status;
}

}  // namespace drux::transport

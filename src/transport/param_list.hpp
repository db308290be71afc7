// Typed controller parameters, read and written in lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "transport/codec.hpp"

namespace drux {

inline constexpr std::int32_t kCommandWriteParams = 2048;
inline constexpr std::int32_t kCommandReadParams = 2049;

// A read request holds at most this many entries.
inline constexpr std::size_t kMaxReadEntries = 27;
inline constexpr std::size_t kParamReplyBytes = 1024;
inline constexpr std::size_t kParamValueBytes = 32;

// Element size of each value type, 0 to 10, as read and as written.
inline constexpr std::array<std::size_t, 11> kReadLength{1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1};
inline constexpr std::array<std::size_t, 11> kWriteLength{1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 32};

inline constexpr std::uint16_t kTypeWord = 3;
inline constexpr std::uint16_t kTypeInt32 = 5;
inline constexpr std::uint16_t kTypeDouble = 9;
inline constexpr std::uint16_t kTypeText = 10;

// The serial number is read as 32 one-byte elements; every other identifier
// as one element.
inline constexpr std::uint16_t kSerialNumberId = 0x0400;

// Identifier of parameter `number` of axis `axis` (0 = X).
constexpr std::uint16_t AxisParamId(unsigned axis, std::uint16_t number) {
  return static_cast<std::uint16_t>((axis + 1) * 0x1000 + number);
}

struct ParamEntry {
  std::uint16_t id = 0;
  std::uint16_t type = 0;
  std::array<std::byte, kParamValueBytes> value{};

  std::uint16_t Word() const { return LoadU16(value, 0); }
  std::int32_t Int32() const { return static_cast<std::int32_t>(LoadU32(value, 0)); }
  double Double() const { return LoadF64(value, 0); }
  void SetDouble(double v) { StoreF64(value, 0, v); }
};

// Request words of a parameter read (command 2049).
std::size_t EncodeReadRequest(std::span<const ParamEntry> list, std::span<std::uint16_t> words);

// Fills the entries a read reply answers, in list order. Returns 4109, or
// 4110 when the reply would need bytes beyond those received or more than 32
// bytes for one value; entries parsed before that point keep what they got.
std::int32_t ParseReadReply(std::span<ParamEntry> list, std::span<const std::byte> reply);

// Request words of a parameter write (command 2048) of the first two entries.
std::size_t EncodeWriteRequest(std::span<const ParamEntry, 2> list, std::span<std::uint16_t> words);

}  // namespace drux

// SPDX-License-Identifier: MIT
// The reply reader fed a byte stream whole and in pieces the input chooses:
// both ways must give the same outcome, nothing is stored beyond the buffer,
// and every byte is taken or left as the reader says.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_check.hpp"
#include "transport/reply_reader.hpp"

namespace {

using drux::transport::ReplyReader;

struct Outcome {
  bool done;
  drux::ResultCode result;
  bool passed;
  std::uint64_t payloadBytes;
  std::size_t stored;
  bool cut;
  std::size_t taken;
  std::vector<std::byte> buffer;
};

Outcome Read(std::uint32_t echo, std::size_t capacity, std::size_t budget, const std::vector<std::byte>& stream,
             const std::vector<std::size_t>& pieces) {
  Outcome out{};
  out.buffer.assign(capacity, std::byte{0xEE});
  ReplyReader reader(echo, out.buffer, budget);
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size() && !reader.Done(); ++i) {
    const std::size_t size = i < pieces.size() ? std::min(pieces[i], stream.size() - at) : stream.size() - at;
    const std::size_t taken = reader.Feed(std::span(stream).subspan(at, size));
    DRUX_FUZZ_CHECK(taken <= size);
    // A piece is taken whole unless the frame ends inside it.
    DRUX_FUZZ_CHECK(taken == size || reader.Done());
    at += taken;
  }
  out.done = reader.Done();
  out.result = reader.Result();
  out.passed = reader.Passed();
  out.payloadBytes = reader.PayloadBytes();
  out.stored = reader.Stored();
  out.cut = reader.Cut();
  out.taken = at;
  DRUX_FUZZ_CHECK(out.stored <= capacity);
  DRUX_FUZZ_CHECK(!out.passed || out.done);
  DRUX_FUZZ_CHECK(!out.passed || out.stored == std::min<std::uint64_t>(out.payloadBytes, capacity));
  // Nothing beyond what was stored is touched.
  for (std::size_t i = out.stored; i < capacity; ++i) DRUX_FUZZ_CHECK(out.buffer[i] == std::byte{0xEE});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint32_t echo = input.ConsumeBool() ? 1163 : input.ConsumeIntegral<std::uint16_t>();
  const std::size_t capacity = input.ConsumeIntegralInRange<std::size_t>(0, 512);
  const std::size_t budget = input.ConsumeBool() ? ReplyReader::kNoiseBudget : input.ConsumeIntegralInRange<std::size_t>(0, 64);
  std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  for (std::size_t& piece : pieces) piece = input.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::vector<std::uint8_t> raw = input.ConsumeRemainingBytes<std::uint8_t>();
  std::vector<std::byte> stream(raw.size());
  if (!raw.empty()) std::memcpy(stream.data(), raw.data(), raw.size());

  const Outcome whole = Read(echo, capacity, budget, stream, {});
  const Outcome split = Read(echo, capacity, budget, stream, pieces);
  DRUX_FUZZ_CHECK(whole.done == split.done);
  DRUX_FUZZ_CHECK(whole.taken == split.taken);
  if (whole.done) {
    DRUX_FUZZ_CHECK(whole.result == split.result);
    DRUX_FUZZ_CHECK(whole.passed == split.passed);
    DRUX_FUZZ_CHECK(whole.cut == split.cut);
    DRUX_FUZZ_CHECK(whole.stored == split.stored);
    DRUX_FUZZ_CHECK(whole.buffer == split.buffer);
  } else {
    DRUX_FUZZ_CHECK(whole.taken == stream.size());
  }
  return 0;
}

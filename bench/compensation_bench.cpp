// SPDX-License-Identifier: MIT
// Evaluating and storing the error map at its largest.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "compensation/compensation_data.hpp"
#include "compensation/error_model.hpp"
#include "transport/codec.hpp"

namespace drux::bench {
namespace {

// A map of `points` points per curve over 0-1000 mm with smooth errors,
// and every scalar term, as the controller sends it.
std::vector<std::byte> MapPayload(std::size_t points) {
  std::vector<std::byte> payload(8 + 4 * kSectionCount);
  StoreU32(payload, 0, kCompensationMagic);
  const auto addSection = [&](std::size_t s, const std::vector<double>& values) {
    StoreU32(payload, 8 + 4 * s, static_cast<std::uint32_t>(payload.size() / 2));
    const std::size_t at = payload.size();
    payload.resize(at + 8 + 8 * values.size());
    StoreU32(payload, at, kSectionMagic);
    StoreU32(payload, at + 4, static_cast<std::uint32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) StoreF64(payload, at + 8 + 8 * i, values[i]);
  };
  for (std::size_t s = 0; s < kCurveCount; ++s) {
    std::vector<double> values;
    for (std::size_t i = 0; i < points; ++i) {
      const double x = 1000.0 * static_cast<double>(i) / static_cast<double>(points - 1);
      values.push_back(x);
      values.push_back(3.0 * std::sin(x / 97.0 + static_cast<double>(s)));
    }
    addSection(s, values);
  }
  for (std::size_t s = kCurveCount; s < kSectionCount; ++s) addSection(s, {2.5});
  return payload;
}

// The most points per curve that still fit the 204,800-byte reply.
constexpr std::size_t kLargestReplyPoints = 700;

void CompensatePositionFullMap(benchmark::State& state) {
  auto model = std::make_unique<CompensationModel>();
  const std::vector<std::byte> payload = MapPayload(1000);  // built directly: larger than one reply
  if (StoreCompensationData(*model, payload) != NET_OK) return state.SkipWithError("map not stored");
  model->probeOffset = {10.0, -20.0, -150.0};
  const std::array<double, 3> reference{0.0, 0.0, 0.0};
  std::vector<std::array<double, 3>> points(1024);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double t = static_cast<double>(i);
    points[i] = {std::fmod(t * 7.31, 1000.0), std::fmod(t * 3.77, 1000.0), std::fmod(t * 5.13, 1000.0)};
  }
  std::size_t i = 0;
  for (auto _ : state) {
    std::array<double, 3> xyz = points[i++ & 1023];
    CompensatePoint(*model, reference, xyz, (i & 1) != 0 ? 1 : -1);
    benchmark::DoNotOptimize(xyz);
  }
}
BENCHMARK(CompensatePositionFullMap);

void StoreLargestMap(benchmark::State& state) {
  auto model = std::make_unique<CompensationModel>();
  const std::vector<std::byte> payload = MapPayload(kLargestReplyPoints);
  if (payload.size() > kCompensationReplyBytes) return state.SkipWithError("map larger than one reply");
  for (auto _ : state) {
    if (StoreCompensationData(*model, payload) != NET_OK) return state.SkipWithError("map not stored");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(StoreLargestMap);

}  // namespace
}  // namespace drux::bench

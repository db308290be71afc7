// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/channel.hpp"

namespace drux::bench {

// "measured / baseline" of two benchmarks' real times (their medians when
// they run repeatedly), printed after the run.
struct Ratio {
  std::string label;
  std::string measured;
  std::string baseline;
};
std::vector<Ratio>& Ratios();

inline bool AddRatio(std::string label, std::string measured, std::string baseline) {
  Ratios().push_back({std::move(label), std::move(measured), std::move(baseline)});
  return true;
}

inline transport::Endpoint Loopback(std::uint16_t port) {
  return transport::Endpoint{{'1', '2', '7', '.', '0', '.', '0', '.', '1'}, port};
}

}  // namespace drux::bench

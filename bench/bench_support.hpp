#pragma once

#include <string>
#include <vector>

namespace drux::bench {

// "measured / baseline" of two benchmarks' real times, printed after the run.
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

}  // namespace drux::bench

// SPDX-License-Identifier: MIT
// Runs the benchmarks and prints, after them, the ratios that compare the
// library with its baselines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_support.hpp"
#include "core/test_hooks.hpp"
#include "platform/platform.hpp"

namespace drux::bench {
namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && times_.count(name) == 0) {
        times_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();  // the median beats any single repetition
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

}  // namespace drux::bench

int main(int argc, char** argv) {
  // Locks of our own, so that a running host or test never waits for us.
  drux::testing::UseLockNamespace("drux-bench-" + std::to_string(drux::platform::CurrentProcessId()) + "-");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  drux::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& ratio : drux::bench::Ratios()) {
    const double a = reporter.Time(ratio.measured);
    const double b = reporter.Time(ratio.baseline);
    if (a > 0.0 && b > 0.0) std::printf("%s: %.2f\n", ratio.label.c_str(), a / b);
  }
  benchmark::Shutdown();
  drux::testing::RemoveLockFiles();
  return 0;
}

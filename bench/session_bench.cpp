// SPDX-License-Identifier: MIT
// A session against the simulator: loading the largest error map, and what
// the background status refresh really costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "VX_DRUX.h"
#include "bench_support.hpp"
#include "core/client.hpp"
#include "core/test_hooks.hpp"
#include "drux_sim/simulator.hpp"

namespace drux::bench {
namespace {

using namespace std::chrono_literals;

constexpr auto kRefreshWindow = 3s;

// 18 curves of 700 points and every scalar: as large as one reply can be.
sim::CompensationMap LargestMap() {
  sim::CompensationMap map;
  for (int c = 0; c < 18; ++c) {
    auto& points = map.curves[c];
    for (int i = 0; i < 700; ++i) {
      const double x = static_cast<double>(i);
      points.emplace_back(x, 2.0 * std::sin(x / 50.0 + c));
    }
  }
  for (int s = 18; s < 27; ++s) map.scalars[s] = 1.5;
  return map;
}

void LoadCompensationLargestMap(benchmark::State& state) {
  sim::Simulator::Options options;
  options.requestLogLimit = 0;
  sim::Simulator sim(options);
  sim::MachineState machine;
  machine.map = LargestMap();
  sim.SetMachine(machine);
  if (!sim.Start()) return state.SkipWithError("simulator did not start");
  ControllerClient& client = Lib().client;
  transport::Channel& channel = client.channel;
  if (!channel.OpenSocket() || !channel.Connect(Loopback(sim.Port()))) return state.SkipWithError("no connection");
  for (auto _ : state) {
    if (client.LoadCompensation() != NET_OK) {
      state.SkipWithError("load failed");
      break;
    }
  }
  LockGuard guard(channel.channelLock);
  channel.CloseSocket();
}
BENCHMARK(LoadCompensationLargestMap)->UseRealTime()->Unit(benchmark::kMillisecond);

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Polls counted by the simulator in this process over a few seconds.
void RefreshThreadPeriod(benchmark::State& state) {
  sim::Simulator sim;
  if (!sim.Start()) return state.SkipWithError("simulator did not start");
  drux::testing::UseControllerEndpoint("127.0.0.1", sim.Port());
  if (DRUX_initial() != 0) return state.SkipWithError("DRUX_initial failed");
  std::size_t polls = 0;
  for (auto _ : state) {
    const std::size_t before = sim.RequestsFor(1163).size();
    std::this_thread::sleep_for(kRefreshWindow);
    polls = sim.RequestsFor(1163).size() - before;
  }
  DRUX_close();
  state.counters["polls"] = static_cast<double>(polls);
  state.counters["period_ms"] = polls > 0 ? 1000.0 * std::chrono::duration<double>(kRefreshWindow).count() / static_cast<double>(polls) : 0.0;
}
BENCHMARK(RefreshThreadPeriod)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The library's own CPU use while connected and idle: the simulator runs as
// a process of its own, so this process's CPU time is the library's.
void RefreshThreadCpu(benchmark::State& state) {
  const std::filesystem::path portFile =
      std::filesystem::temp_directory_path() / ("drux-bench-port-" + std::to_string(platform::CurrentProcessId()));
  std::filesystem::remove(portFile);
  const platform::ProcessId simulator =
      platform::SpawnProcess({DRUX_SIM_PROGRAM, "--listen", "127.0.0.1:0", "--port-file", portFile.string()});
  int port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(portFile) >> port;
  }
  if (port == 0) {
    platform::KillProcess(simulator);
    platform::WaitProcess(simulator);
    return state.SkipWithError("drux-sim did not start");
  }
  drux::testing::UseControllerEndpoint("127.0.0.1", static_cast<std::uint16_t>(port));
  const bool connected = DRUX_initial() == 0;
  double cpu = 0.0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    std::this_thread::sleep_for(kRefreshWindow);
    cpu = CpuSeconds() - start;
  }
  DRUX_close();
  platform::KillProcess(simulator);
  platform::WaitProcess(simulator);
  std::filesystem::remove(portFile);
  if (!connected) return state.SkipWithError("DRUX_initial failed");
  state.counters["cpu_percent"] = 100.0 * cpu / std::chrono::duration<double>(kRefreshWindow).count();
}
BENCHMARK(RefreshThreadCpu)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drux::bench

#include "core/status.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "common/run_log.hpp"
#include "transport/codec.hpp"
#include "transport/param_ids.hpp"

namespace drux {
namespace {

constexpr std::size_t kStatusReplyBytes = 1024;

void StorePositions(Library& lib, const MachineStatus& status, std::size_t axes) {
  for (std::size_t i = 0; i < axes; ++i) {
    lib.status.positions[i].store(status.positions[i] - lib.client.AxisScale(i), std::memory_order_relaxed);
  }
}

std::atomic<bool> threadStartFails{false};

}  // namespace

MachineStatus DecodeMachineStatus(std::span<const std::byte> payload) {
  std::array<std::byte, kStatusRecordBytes> record{};
  std::copy_n(payload.begin(), std::min(payload.size(), record.size()), record.begin());
  MachineStatus status;
  status.probeStatus = LoadU16(record, 8);
  status.motionStatus = LoadU16(record, 10);
  status.inputs = LoadU32(record, 14);
  for (std::size_t i = 0; i < kMaxAxes; ++i) {
    status.axisStatus[i] = LoadU16(record, 22 + 2 * i);
    status.positions[i] = LoadF64(record, 38 + 8 * i);
  }
  return status;
}

AxisFlagList MakeAxisFlagList(std::size_t axisCount) {
  AxisFlagList list{};
  for (std::size_t i = 0; i < std::min(axisCount, kMaxAxes); ++i) {
    list[i] = ParamEntry::Of(params::AxisParamId(static_cast<unsigned>(i), params::kAxisFlags), kTypeInt32);
  }
  return list;
}

void RefreshCycle(Library& lib, std::uint32_t extendedFrom, bool sync, AxisFlagList& flags) {
  ControllerClient& client = lib.client;
  StatusCache& cache = lib.status;
  LockGuard guard(lib.refreshLock);
  const std::size_t axes = client.axisCount;
  if (sync) {
    for (std::size_t i = 0; i < axes; ++i) cache.axisStatus[i].fetch_and(~kAxisStatusMoveDone);
    cache.motionStatus.fetch_and(~1u);
  }

  const std::uint16_t request[] = {kMachineStatusRequest};
  const auto reply = client.channel.Exchange<kStatusReplyBytes>(transport::kGetMachineStatus, request);
  if (!Succeeded(reply.status)) {
    WriteLog(LogMessage("refresh error ret:", ToApiResult(reply.status)), client.logEnabled);
    return;
  }
  // A success without data (status 0) reads as an all-zero record.
  const MachineStatus status = DecodeMachineStatus(reply.status == kReplyWithData ? reply.Bytes() : std::span<const std::byte>());

  if (static_cast<std::uint32_t>(client.identity.firmwareVersionNumber) >= extendedFrom) {
    StorePositions(lib, status, axes);
    for (std::size_t i = 0; i < axes; ++i) cache.axisStatus[i] = status.axisStatus[i];
    cache.motionStatus = status.motionStatus;
    cache.probeStatus = status.probeStatus;
    cache.inputs = status.inputs;
    return;
  }

  // Older firmware: probe status from its own query, bit 12 of each axis
  // status word from the axis flag parameter. A failed parameter read keeps
  // the values of the last good one.
  client.channel.ReadParams(std::span(flags).first(axes));
  const auto probe = client.channel.Exchange(transport::kGetProbeStatus);
  if (!Succeeded(probe.status)) {
    WriteLog(LogMessage("refresh axis_status error ret:", ToApiResult(probe.status)), client.logEnabled);
    return;
  }
  // Status 0, or a reply too short for the word, reads as probe status 0.
  const std::uint32_t probeStatus = probe.status == kReplyWithData && probe.size >= 4 ? LoadU32(probe.Bytes(), 0) : 0;
  StorePositions(lib, status, axes);
  for (std::size_t i = 0; i < axes; ++i) {
    std::uint32_t word = status.axisStatus[i];
    word = (flags[i].Int32() & 0x8) != 0 ? (word | kAxisStatusFlagBit) : (word & ~kAxisStatusFlagBit);
    cache.axisStatus[i] = word;
  }
  cache.motionStatus = status.motionStatus;
  cache.probeStatus = probeStatus;
  cache.inputs = status.inputs;
}

void RefreshStatus(Library& lib) {
  if (!lib.client.channel.connected) return;
  // A fresh list each time: after a failed parameter read bit 12 reads as clear.
  AxisFlagList flags = MakeAxisFlagList(lib.client.axisCount);
  RefreshCycle(lib, kSyncExtendedFrom, true, flags);
}

bool StartRefreshThread(Library& lib) {
  try {
    if (threadStartFails) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    lib.refreshThread = std::thread([&lib] {
      AxisFlagList flags = MakeAxisFlagList(lib.client.axisCount);
      while (lib.refreshRunning) {
        if (lib.client.channel.connected) RefreshCycle(lib, kThreadExtendedFrom, false, flags);
        std::this_thread::sleep_for(kRefreshPeriod);
      }
    });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void SetRefreshThreadStartFails(bool fails) { threadStartFails = fails; }

void StopRefreshThread(Library& lib) {
  lib.refreshRunning = false;
  if (lib.refreshThread.joinable()) lib.refreshThread.join();
}

}  // namespace drux

#include <cmath>
#include <stdexcept>
#include <string>

#include "drux_sim/machine.hpp"
#include "transport/codec.hpp"
#include "transport/param_list.hpp"

namespace drux::sim {
namespace {

constexpr std::uint32_t kMapMagic = 0xFEDC3134;
constexpr std::uint32_t kSectionMagic = 0xFEDC5566;
constexpr int kCurveCount = 18;
constexpr int kSectionCount = 27;
constexpr std::size_t kTableOffset = 8;
constexpr std::size_t kHeaderBytes = kTableOffset + 4 * kSectionCount;
constexpr int kFirmwareLimit = 1024 * 1000;

std::string CheckParts(const char* name, const std::array<std::uint32_t, 4>& parts,
                       const std::array<std::uint32_t, 4>& limits) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] > limits[i]) {
      return std::string(name) + "[" + std::to_string(i) + "] is " + std::to_string(parts[i]) +
             ", more than its bits hold (" + std::to_string(limits[i]) + ")";
    }
  }
  return {};
}

void PutU32(std::vector<std::byte>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  StoreU32(out, at, value);
}

void PutF64(std::vector<std::byte>& out, double value) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  StoreF64(out, at, value);
}

}  // namespace

bool CompensationMap::empty() const {
  if (!scalars.empty()) return false;
  for (const auto& [index, points] : curves) {
    if (!points.empty()) return false;
  }
  return true;
}

void MachineState::SetFirmware(int number) {
  if (number < 0 || number >= kFirmwareLimit) {
    throw std::invalid_argument("firmware number must be 0 to " + std::to_string(kFirmwareLimit - 1));
  }
  versionB[2] = static_cast<std::uint32_t>(number / 1000);
  versionB[3] = static_cast<std::uint32_t>(number % 1000);
}

int MachineState::Firmware() const { return static_cast<int>(versionB[2] * 1000 + versionB[3]); }

std::string CheckMachine(const MachineState& m) {
  constexpr std::array<std::uint32_t, 4> kPacked{15, 255, 1023, 1023};
  constexpr std::array<std::uint32_t, 4> kBytes{255, 255, 255, 255};
  for (const std::string& problem : {CheckParts("versionA", m.versionA, kPacked),
                                     CheckParts("versionB", m.versionB, kPacked),
                                     CheckParts("versionC", m.versionC, kBytes)}) {
    if (!problem.empty()) return problem;
  }
  if (m.variantCode > 255) return "variantCode is " + std::to_string(m.variantCode) + ", more than 255";
  if (m.reportedAxisCode < -1 || m.reportedAxisCode > 15) {
    return "reportedAxisCode is " + std::to_string(m.reportedAxisCode) + ", not -1 to 15";
  }
  if (m.axes.size() > kMaxMachineAxes) {
    return std::to_string(m.axes.size()) + " axes, more than " + std::to_string(kMaxMachineAxes);
  }
  if (m.serialNumber.size() > kParamValueBytes) {
    return "serialNumber is " + std::to_string(m.serialNumber.size()) + " bytes, more than 32";
  }
  for (const auto& [index, points] : m.map.curves) {
    const std::string curve = "map curve " + std::to_string(index);
    if (index < 0 || index >= kCurveCount) return curve + ": curves are 0 to 17";
    if (points.size() > kMaxCurvePoints) {
      return curve + ": " + std::to_string(points.size()) + " points, more than 1000";
    }
    for (const auto& [position, error] : points) {
      if (!std::isfinite(position) || !std::isfinite(error)) return curve + ": a value is not finite";
    }
  }
  for (const auto& [index, value] : m.map.scalars) {
    const std::string scalar = "map scalar " + std::to_string(index);
    if (index < kCurveCount || index >= kSectionCount) return scalar + ": scalars are 18 to 26";
    if (!std::isfinite(value)) return scalar + ": the value is not finite";
  }
  return {};
}

// Magic, a zero word, the table of sections (position in 16-bit words, 0 =
// absent) and the sections in section order, each a magic, its value count
// and the values.
std::vector<std::byte> EncodeCompensationMap(const CompensationMap& map) {
  std::vector<std::byte> out;
  PutU32(out, kMapMagic);
  PutU32(out, 0);
  out.resize(kHeaderBytes);
  const auto begin = [&](int section, std::size_t values) {
    StoreU32(out, kTableOffset + 4 * static_cast<std::size_t>(section), static_cast<std::uint32_t>(out.size() / 2));
    PutU32(out, kSectionMagic);
    PutU32(out, static_cast<std::uint32_t>(values));
  };
  for (const auto& [index, points] : map.curves) {
    if (points.empty() || index < 0 || index >= kCurveCount) continue;
    begin(index, 2 * points.size());
    for (const auto& [position, error] : points) {
      PutF64(out, position);
      PutF64(out, error);
    }
  }
  for (const auto& [index, value] : map.scalars) {
    if (index < kCurveCount || index >= kSectionCount) continue;
    begin(index, 1);
    PutF64(out, value);
  }
  return out;
}

}  // namespace drux::sim

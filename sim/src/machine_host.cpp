#include "machine_host.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "build_settings.hpp"
#include "compensation/compensation_data.hpp"
#include "compensation/error_model.hpp"
#include "compensation/model.hpp"
#include "common/result_codes.hpp"
#include "transport/commands.hpp"
#include "transport/param_ids.hpp"
#include "transport/param_list.hpp"

namespace drux::sim::detail {
namespace {

using namespace drux::params;
namespace cmd = drux::transport;

// Read by a host while it identifies the controller; it makes no use of them.
constexpr std::array<std::uint16_t, 3> kIdentityValues{0x0001, 0x0000, 0x0000};
constexpr std::uint16_t kStatusRequest = 15;
constexpr std::size_t kNoPasswordMarkerBytes = 16;

Reply Status(std::uint16_t status) {
  Reply reply;
  reply.status = status;
  return reply;
}

bool WordsAre(const Request& request, std::initializer_list<std::uint16_t> words) {
  return request.words.size() == words.size() && std::equal(words.begin(), words.end(), request.words.begin());
}

std::uint32_t PackVersion(const std::array<std::uint32_t, 4>& v) {
  return (v[0] << 28) | (v[1] << 20) | (v[2] << 10) | v[3];
}

std::uint32_t PackBytes(const std::array<std::uint32_t, 4>& v) {
  return (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
}

std::unique_ptr<CompensationModel> BuildModel(const CompensationMap& map) {
  if (map.empty()) return nullptr;
  // Value-initialised: no lever arm.
  auto model = std::make_unique<CompensationModel>();
  const ResultCode stored = StoreCompensationData(*model, EncodeCompensationMap(map));
  if (stored != NET_OK) {
    throw std::invalid_argument("the error model does not take the map (result " + std::to_string(stored) + ")");
  }
  return model;
}

}  // namespace

MachineHost::MachineHost(ParamStore& store) : store_(store) {
  std::lock_guard guard(mutex_);
  SyncParamsLocked();
}

MachineHost::~MachineHost() = default;

// A call from inside Update's function would wait for its own lock.
void MachineHost::RefuseInsideUpdate() const {
  if (updater_.load() == std::this_thread::get_id()) {
    throw std::logic_error("the simulator's machine is used from inside UpdateMachine");
  }
}

void MachineHost::Set(const MachineState& machine) {
  RefuseInsideUpdate();
  std::lock_guard guard(mutex_);
  CommitLocked(machine);
}

MachineState MachineHost::Get() const {
  RefuseInsideUpdate();
  std::lock_guard guard(mutex_);
  return state_;
}

void MachineHost::Update(const std::function<void(MachineState&)>& change) {
  RefuseInsideUpdate();
  std::lock_guard guard(mutex_);
  MachineState next = state_;
  updater_ = std::this_thread::get_id();
  try {
    change(next);
  } catch (...) {
    updater_ = std::thread::id{};
    throw;
  }
  updater_ = std::thread::id{};
  CommitLocked(std::move(next));
}

void MachineHost::CommitLocked(MachineState machine) {
  const std::string problem = CheckMachine(machine);
  if (!problem.empty()) throw std::invalid_argument("machine: " + problem);
  if (machine.map != state_.map || (model_ == nullptr) != machine.map.empty()) {
    model_ = BuildModel(machine.map);
  }
  state_ = std::move(machine);
  SyncParamsLocked();
}

void MachineHost::SyncParamsLocked() {
  store_.SetWord(kOptionWord, state_.optionWord);
  for (std::size_t i = 0; i < kIdentityUnused.size(); ++i) store_.SetWord(kIdentityUnused[i], kIdentityValues[i]);
  store_.SetText(kSerialNumber, state_.serialNumber);
  store_.SetInt32(kPartTemperatureShift, state_.temperatureShift);
  store_.SetInt32(kPartTemperatureCodes, state_.temperatureCodes);
  for (unsigned i = 0; i < kMaxMachineAxes; ++i) {
    if (i < state_.axes.size()) {
      const AxisState& a = state_.axes[i];
      store_.SetInt32(AxisParamId(i, kAxisFlags), a.flags);
      store_.SetDouble(AxisParamId(i, kSoftLimit1), a.softLimit1);
      store_.SetDouble(AxisParamId(i, kSoftLimit2), a.softLimit2);
      store_.SetDouble(AxisParamId(i, kMaxSpeed), a.maxSpeed);
      store_.SetDouble(AxisParamId(i, kAcceleration), a.acceleration);
      store_.SetDouble(AxisParamId(i, kJerk), a.jerk);
    } else {
      for (std::uint16_t n : {kAxisFlags, kSoftLimit1, kSoftLimit2, kMaxSpeed, kAcceleration, kJerk}) {
        store_.Erase(AxisParamId(i, n));
      }
    }
  }
}

const std::vector<std::uint16_t>& MachineHost::Commands() {
  static const std::vector<std::uint16_t> commands = {
      cmd::kReadIdentity.number,     cmd::kGetCompensationData.number, cmd::kReadStoredPassword.number,
      cmd::kClearErrors.number,      cmd::kOptionCommand.number,       cmd::kGetTemperatures.number,
      cmd::kGetProbeStatus.number,   cmd::kGetAxisScale.number,        cmd::kGetMachineStatus.number,
      cmd::kGetCrdPrm.number,        cmd::kClearCoordinateErrors.number};
  return commands;
}

Reply MachineHost::Answer(const Request& request) const {
  std::lock_guard guard(mutex_);
  const MachineState& m = state_;
  Reply reply;
  switch (request.command) {
    case cmd::kReadIdentity.number: {
      const auto axisCode = static_cast<std::uint32_t>(
          m.reportedAxisCode < 0 ? static_cast<int>(m.axes.size()) : m.reportedAxisCode);
      reply.PutU32(m.identityWord)
          .PutU32(m.modelCode)
          .PutU32(PackVersion(m.versionA))
          .PutU32(PackVersion(m.versionB))
          .PutU32(PackBytes(m.versionC))
          .PutU32((m.variantCode << 4) | (axisCode & 0xF));
      return reply;
    }
    case cmd::kGetCompensationData.number:
      reply.payload = EncodeCompensationMap(m.map);
      return reply;
    case cmd::kReadStoredPassword.number:
      switch (m.passwordState) {
        case PasswordState::kNotSet: return Status(static_cast<std::uint16_t>(RET_INVALID_DATA));
        case PasswordState::kEmpty: return reply;
        case PasswordState::kFactoryMarker:
          return reply.PutBytes(settings::kNoPasswordMarker, kNoPasswordMarkerBytes);
        case PasswordState::kSet: return reply.PutBytes(m.password.data(), m.password.size());
      }
      return Status(kStatusRejected);
    case cmd::kClearErrors.number:
      return reply;
    case cmd::kOptionCommand.number:
      return WordsAre(request, {31, 0}) ? reply : Status(kStatusRejected);
    case cmd::kGetTemperatures.number:
      for (float t : m.temperatures) reply.PutF32(t);
      return reply;
    case cmd::kGetProbeStatus.number:
      return reply.PutU32(m.probeQueryStatus);
    case cmd::kGetAxisScale.number:
      if (request.words.size() != 1 || request.words[0] >= m.axes.size()) return Status(kStatusRejected);
      return reply.PutU16(request.words[0]).PutF64(m.axes[request.words[0]].scale);
    case cmd::kGetMachineStatus.number:
      return WordsAre(request, {kStatusRequest}) ? MachineStatusLocked() : Status(kStatusRejected);
    case cmd::kGetCrdPrm.number:
      if (!WordsAre(request, {0})) return Status(kStatusRejected);
      for (std::uint16_t w : m.coordinateWords) reply.PutU16(w);
      for (int i = 0; i < 4; ++i) reply.PutU16(0);
      for (double v : m.coordinateValues) reply.PutF64(v);
      return reply;
    case cmd::kClearCoordinateErrors.number:
      return WordsAre(request, {0}) ? reply : Status(kStatusRejected);
    default:
      return Status(kStatusRejected);
  }
}

// Bytes 0-7 zero, 8 probe status, 10 motion status, 12 zero, 14 inputs, 18
// zero, 22 eight axis status words, 38 eight raw positions.
Reply MachineHost::MachineStatusLocked() const {
  const MachineState& m = state_;
  const std::size_t axes = m.axes.size();
  std::array<double, kMaxMachineAxes> raw{};
  for (std::size_t i = 0; i < axes; ++i) raw[i] = m.axes[i].position + m.axes[i].scale;
  if (m.mapInPositions && model_ != nullptr) {
    std::array<double, 3> nominal{};
    std::array<double, 3> reference{};
    for (std::size_t i = 0; i < std::min<std::size_t>(axes, 3); ++i) {
      nominal[i] = m.axes[i].position;
      reference[i] = m.axes[i].softLimit2;
    }
    std::array<double, 3> corrected = nominal;
    CompensatePoint(*model_, reference, corrected, 1);
    for (std::size_t i = 0; i < std::min<std::size_t>(axes, 3); ++i) {
      raw[i] = m.axes[i].position + m.axes[i].scale - (corrected[i] - nominal[i]);
    }
  }
  Reply reply;
  reply.PutU32(0).PutU32(0);
  reply.PutU16(m.probeStatus).PutU16(m.motionStatus).PutU16(0);
  reply.PutU32(m.inputs).PutU32(0);
  for (std::size_t i = 0; i < kMaxMachineAxes; ++i) reply.PutU16(i < axes ? m.axes[i].status : 0);
  for (double p : raw) reply.PutF64(p);
  return reply;
}

}  // namespace drux::sim::detail

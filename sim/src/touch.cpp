// SPDX-License-Identifier: MIT
// The probe: touch moves against the part on the table, the latched
// contact, the retract after it, the probe enable and the indexing probe
// head.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "machine_host.hpp"
#include "part.hpp"
#include "transport/param_ids.hpp"

namespace drux::sim::detail {
namespace {

namespace bits = status_bits;
namespace errors = last_error;
using params::AxisParamId;

// The head turns one index step (7.5 degrees) of each axis in this time.
constexpr double kHeadStepSeconds = 0.05;
// A touch target this close to the axes gives no direction of its own.
constexpr double kNoTravel = 1e-9;

bool Positive(double v) { return v > 0.0 && std::isfinite(v); }

}  // namespace

// 1392: 0, target X, Y, Z, speed, acceleration, search distance, direction
// i, j, k.
Reply MachineHost::QueueTouch(const Request& request) {
  const auto& w = request.words;
  queued_.reset();
  if (w.size() != 37) return Status(kStatusRejected);
  Queued q;
  q.kind = Queued::Kind::kTouch;
  q.points[0] = WordsVec3(w, 1);
  q.speed = WordsF64(w, 13);
  q.acceleration = WordsF64(w, 17);
  q.search = WordsF64(w, 21);
  q.direction = WordsVec3(w, 25);
  for (double v : {q.points[0][0], q.points[0][1], q.points[0][2], q.speed, q.acceleration, q.search,
                   q.direction[0], q.direction[1], q.direction[2]}) {
    if (!std::isfinite(v)) return Status(kStatusRejected);
  }
  queued_ = q;
  return Reply{};
}

// The tip travels in a straight line to the target and on beyond it by the
// search distance (a negative one counts as 0), the part of it beyond the
// target cut short at the soft limits. Already at the target, it travels
// along the direction sent. The target must lie within the limits.
std::optional<Reply> MachineHost::PlanTouch(const Queued& touch, std::vector<Segment>& segments) {
  const Vec3 here = NominalXyz();
  const Vec3 target = NominalOf(touch.points[0]);
  const Vec3 travel = Sub(target, here);
  Vec3 unit{};
  if (Norm(travel) > kNoTravel) {
    unit = Scale(travel, 1.0 / Norm(travel));
  } else if (Norm(touch.direction) > 0.0) {
    unit = Scale(touch.direction, 1.0 / Norm(touch.direction));
  } else {
    return RefuseStart(kStatusUnusableMove, errors::kUnusableMove);
  }
  if (PointBeyondLimits(target)) return RefuseStart(kStatusBeyondLimits, errors::kBeyondSoftLimits);
  const double beyond = ClipToLimits(target, unit, std::max(touch.search, 0.0));
  segments.push_back(SegmentOf(Path::Line(here, Add(target, Scale(unit, beyond))), true));
  return std::nullopt;
}

// With the probe enabled when the search begins, the first contact of the
// tip with the part along the search.
void MachineHost::FindContact(Segment& segment) {
  if ((state_.probeStatus & bits::kProbeEnabled) == 0) return;
  const std::optional<double> at = FirstContact(state_.part, state_.stylusRadius, segment.path);
  if (!at) return;
  segment.contactAt = *at;
  segment.contactTime = segment.start + segment.profile.FirstReach(*at, 1.0);
}

// The tip touches: the axes stop at the contact, the latch takes the point
// (as a raw position) and the unit direction of travel, and the tip goes back
// along its way by the retract distance (parameter 0x0302, within the soft
// limits) at the retract speed (0x0303; the touch speed when that is no
// positive number). A probe disabled on the way latches nothing.
void MachineHost::OnContact(double t) {
  Segment& s = path_.segments[path_.index];
  if ((state_.probeStatus & bits::kProbeEnabled) == 0) {
    s.contactTime = kForever;
    return;
  }
  const Vec3 contact = s.path.At(s.contactAt);
  const Vec3 direction = s.path.Direction(s.contactAt);
  SetNominalXyz(contact);
  WriteCapture(RawOf(contact), direction);
  SetProbeBits(bits::kProbeLatched, bits::kProbeSearching);
  const double distance = store_.GetDouble(params::kRetractDistance);
  const double speed = store_.GetDouble(params::kRetractSpeed);
  if (Positive(distance)) {
    const Vec3 back = Scale(direction, -1.0);
    const double length = ClipToLimits(contact, back, distance);
    if (length > 0.0) {
      path_.segments = {SegmentOf(Path::Line(contact, Add(contact, Scale(back, length))), false)};
      if (Positive(speed)) path_.speed = std::min(speed, PathSpeedLimit());
      SetProbeBits(bits::kProbeRetracting, 0);
      BeginSegment(0, t);
      return;
    }
  }
  FinishPath();
}

void MachineHost::WriteCapture(const Vec3& raw, const Vec3& direction) {
  for (unsigned k = 0; k < 3; ++k) {
    store_.SetDouble(AxisParamId(k, params::kCapturePosition), raw[k]);
    store_.SetDouble(AxisParamId(k, params::kCaptureDirection), direction[k]);
  }
}

// 1031 [1] enables the probe, [0] disables it.
Reply MachineHost::SetProbeEnable(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 1 || w[0] > 1) return Status(kStatusRejected);
  SetProbeBits(w[0] == 1 ? bits::kProbeEnabled : 0, w[0] == 1 ? 0 : bits::kProbeEnabled);
  return Reply{};
}

// 1035 [1, 0]: the latch is cleared, its six parameters read 0.0.
Reply MachineHost::ClearProbeCapture(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 2 || w[0] != 1 || w[1] != 0) return Status(kStatusRejected);
  SetProbeBits(0, bits::kProbeLatched | bits::kProbeMissed);
  WriteCapture({}, {});
  return Reply{};
}

std::array<int, 2> MachineHost::HeadIndexAt(double t) const {
  if (!head_.active) return state_.headIndex;
  const double steps = std::floor((t - head_.start) / kHeadStepSeconds);
  std::array<int, 2> index{};
  for (std::size_t k = 0; k < 2; ++k) {
    const int delta = head_.to[k] - head_.from[k];
    const int done = steps >= std::abs(delta) ? std::abs(delta) : static_cast<int>(std::max(steps, 0.0));
    index[k] = head_.from[k] + (delta < 0 ? -done : done);
  }
  return index;
}

double MachineHost::HeadEndTime() const {
  if (!head_.active) return kForever;
  const int steps = std::max(std::abs(head_.to[0] - head_.from[0]), std::abs(head_.to[1] - head_.from[1]));
  return head_.start + kHeadStepSeconds * steps;
}

// 1156 [axes, index A, index B]: bit 0 of the first word takes A, bit 1 B;
// the indices are signed 16-bit and must lie within the head's ranges.
Reply MachineHost::SetHeadTarget(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 3 || w[0] < 1 || w[0] > 3) return Status(kStatusRejected);
  const std::array<std::array<int, 2>, 2> ranges{state_.headRangeA, state_.headRangeB};
  std::array<int, 2> target = headTarget_;
  for (std::size_t k = 0; k < 2; ++k) {
    if ((w[0] & (1u << k)) == 0) continue;
    const int index = static_cast<std::int16_t>(w[1 + k]);
    if (index < ranges[k][0] || index > ranges[k][1]) {
      return Refuse(kStatusBeyondLimits, errors::kBeyondSoftLimits);
    }
    target[k] = index;
  }
  headTarget_ = target;
  return Reply{};
}

// 1158 [1]: the head turns to the indices of 1156, one step of each axis per
// 50 ms; [4] is taken and changes nothing (1157 always reads the indices of
// the moment).
Reply MachineHost::HeadCommand(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 1 || (w[0] != 1 && w[0] != 4)) return Status(kStatusRejected);
  if (w[0] == 4) return Reply{};
  head_ = {};
  if (headTarget_ != state_.headIndex) {
    head_ = {true, state_.headIndex, headTarget_, now_};
    SetProbeBits(bits::kProbeHeadTurning, 0);
  } else {
    SetProbeBits(0, bits::kProbeHeadTurning);
  }
  return Reply{};
}

// 1157: u16 index A, u16 index B, as the head stands now.
Reply MachineHost::HeadPosition(const Request&) {
  return Reply{}
      .PutU16(static_cast<std::uint16_t>(state_.headIndex[0]))
      .PutU16(static_cast<std::uint16_t>(state_.headIndex[1]));
}

}  // namespace drux::sim::detail

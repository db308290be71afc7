// SPDX-License-Identifier: MIT
// Axis moves, jogging, homing, stops and coordinated moves in simulated
// time. A motion is planned when its command arrives and its state is
// computed from the time alone; the events on its way (its end, a contact,
// a soft limit) run in time order whenever the machine is brought to a
// later time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "machine_host.hpp"
#include "transport/param_ids.hpp"

namespace drux::sim::detail {
namespace {

namespace bits = status_bits;
namespace errors = last_error;

// A path shorter than this between the axes and an arc's first point needs
// no line to it.
constexpr double kLeadIn = 1e-9;
// Events at one instant are finite; this only stops a fault from hanging
// the server.
constexpr int kMaxEventsPerAdvance = 1000000;

bool Finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool Positive(double v) { return v > 0.0 && std::isfinite(v); }

// The smaller of two limits, where a value that is not a positive number sets none.
double Tighter(double a, double b) {
  if (!Positive(a)) return Positive(b) ? b : kForever;
  return Positive(b) ? std::min(a, b) : a;
}

}  // namespace

// ----------------------------------------------------------------- time

void MachineHost::AdvanceLocked(double t) {
  t = std::max(t, now_);
  for (int i = 0; i < kMaxEventsPerAdvance; ++i) {
    const double next = std::max(NextEventLocked(), now_);
    if (next > t) break;
    MoveToLocked(next);
    now_ = next;
    RunEventsLocked(next);
  }
  MoveToLocked(t);
  now_ = t;
}

double MachineHost::NextEventLocked() const {
  double next = kForever;
  for (std::size_t i = 0; i < state_.axes.size(); ++i) next = std::min(next, AxisEventTime(i));
  next = std::min(next, PathEventTime());
  return std::min(next, HeadEndTime());
}

void MachineHost::MoveToLocked(double t) {
  for (std::size_t i = 0; i < state_.axes.size(); ++i) {
    if (ActiveKind(i) != AxisMotion::Kind::kNone) state_.axes[i].position = AxisStateAt(i, t).position;
  }
  if (path_.active) {
    const Segment& s = path_.segments[path_.index];
    SetNominalXyz(s.path.At(PathDistance(s, t)));
  }
  if (head_.active) state_.headIndex = HeadIndexAt(t);
}

void MachineHost::RunEventsLocked(double t) {
  for (std::size_t i = 0; i < state_.axes.size(); ++i) {
    if (AxisEventTime(i) > t) continue;
    AxisMotion& m = axes_[i].motion;
    if (m.limitTime <= t) {
      state_.axes[i].position = m.limitPosition;
      state_.lastError = errors::kStoppedAtSoftLimit;
      EndAxisMotion(i, true);
      continue;
    }
    const bool homed = m.kind == AxisMotion::Kind::kHome && !m.braking;
    if ((m.kind == AxisMotion::Kind::kMove || m.kind == AxisMotion::Kind::kHome) && !m.braking) {
      state_.axes[i].position = m.target;
    }
    EndAxisMotion(i, false);
    if (homed) {
      SetAxisBits(i, bits::kAxisHomed, 0);
      state_.axes[i].flags |= bits::kAxisFlagHomed;
      store_.SetInt32(params::AxisParamId(static_cast<unsigned>(i), params::kAxisFlags), state_.axes[i].flags);
    }
  }
  if (path_.active && PathEventTime() <= t) {
    const Segment& s = path_.segments[path_.index];
    if (s.contactTime <= t) {
      OnContact(t);
    } else {
      EndSegment(t);
    }
  }
  if (HeadEndTime() <= t) {
    state_.headIndex = head_.to;
    head_.active = false;
    SetProbeBits(0, bits::kProbeHeadTurning);
  }
}

// ------------------------------------------------------------ axis motions

MachineHost::AxisMotion::Kind MachineHost::ActiveKind(std::size_t axis) const { return axes_[axis].motion.kind; }

bool MachineHost::AxisBusy(std::size_t axis) const {
  return ActiveKind(axis) != AxisMotion::Kind::kNone || (path_.active && axis < 3);
}

double MachineHost::AxisEventTime(std::size_t axis) const {
  const AxisMotion& m = axes_[axis].motion;
  if (m.kind == AxisMotion::Kind::kNone) return kForever;
  return std::min(m.limitTime, m.start + m.profile.Duration());
}

Profile::State MachineHost::AxisStateAt(std::size_t axis, double t) const {
  const AxisMotion& m = axes_[axis].motion;
  if (m.kind == AxisMotion::Kind::kNone) return {state_.axes[axis].position, 0.0, 0.0};
  Profile::State s = m.profile.At(t - m.start);
  s.position = m.origin + m.sign * s.position;
  s.speed *= m.sign;
  s.acceleration *= m.sign;
  return s;
}

void MachineHost::StartAxisMotion(std::size_t axis, AxisMotion::Kind kind, double target, double speed,
                                  double acceleration, double jerk) {
  AxisMotion m;
  m.kind = kind;
  m.start = now_;
  m.origin = state_.axes[axis].position;
  m.target = target;
  m.sign = target >= m.origin ? 1.0 : -1.0;
  m.acceleration = acceleration;
  m.profile = Profile::RestToRest(std::abs(target - m.origin), speed, acceleration, jerk);
  axes_[axis].motion = m;
  SetAxisBits(axis, bits::kAxisMoving, bits::kAxisMotionDone | bits::kAxisAtLimit);
}

// The jogging axis goes from the speed it has now to `speed`.
void MachineHost::RampJog(std::size_t axis, double speed, double acceleration) {
  const Profile::State now = AxisStateAt(axis, now_);
  if (now.speed == 0.0 && speed == 0.0) {
    if (ActiveKind(axis) != AxisMotion::Kind::kNone) EndAxisMotion(axis, false);
    return;
  }
  if (ActiveKind(axis) == AxisMotion::Kind::kNone) {
    SetAxisBits(axis, bits::kAxisMoving, bits::kAxisMotionDone | bits::kAxisAtLimit);
  }
  AxisMotion m;
  m.kind = AxisMotion::Kind::kJog;
  m.start = now_;
  m.origin = now.position;
  m.acceleration = acceleration;
  m.profile = Profile::Ramp(now.speed, speed, acceleration);
  axes_[axis].motion = m;
  PlanJogLimits(axis);
}

// A jog stops at once where it reaches a soft limit. Limits the axis
// stands at or beyond do not stop it: a jog out of them is refused when it
// is commanded.
void MachineHost::PlanJogLimits(std::size_t axis) {
  AxisMotion& m = axes_[axis].motion;
  const AxisState& a = state_.axes[axis];
  const double low = std::min(a.softLimit1, a.softLimit2);
  const double high = std::max(a.softLimit1, a.softLimit2);
  m.limitTime = kForever;
  if (m.origin < high) {
    const double t = m.profile.FirstReach(high - m.origin, 1.0);
    if (m.start + t < m.limitTime) {
      m.limitTime = m.start + t;
      m.limitPosition = high;
    }
  }
  if (m.origin > low) {
    const double t = m.profile.FirstReach(low - m.origin, -1.0);
    if (m.start + t < m.limitTime) {
      m.limitTime = m.start + t;
      m.limitPosition = low;
    }
  }
}

void MachineHost::EndAxisMotion(std::size_t axis, bool atLimit) {
  axes_[axis].motion = {};
  SetAxisBits(axis, static_cast<std::uint16_t>(bits::kAxisMotionDone | (atLimit ? bits::kAxisAtLimit : 0)),
              bits::kAxisMoving);
}

// Mode 1 stops the axis where it is; mode 0 brakes it to rest at the
// acceleration of its motion. A stopped homing does not home the axis.
void MachineHost::StopAxis(std::size_t axis, int mode) {
  const Profile::State now = AxisStateAt(axis, now_);
  AxisMotion& m = axes_[axis].motion;
  if (mode == 1 || now.speed == 0.0) {
    state_.axes[axis].position = now.position;
    EndAxisMotion(axis, false);
    return;
  }
  const bool jog = m.kind == AxisMotion::Kind::kJog;
  m.braking = true;
  m.start = now_;
  m.origin = now.position;
  m.sign = 1.0;
  m.profile = Profile::Ramp(now.speed, 0.0, m.acceleration);
  m.limitTime = kForever;
  if (jog) PlanJogLimits(axis);
}

// --------------------------------------------------------------- paths

double MachineHost::PathEventTime() const {
  if (!path_.active) return kForever;
  const Segment& s = path_.segments[path_.index];
  return std::min(s.contactTime, s.start + s.profile.Duration());
}

double MachineHost::PathDistance(const Segment& segment, double t) const {
  return segment.offset + segment.profile.At(t - segment.start).position;
}

void MachineHost::BeginSegment(std::size_t index, double t) {
  path_.index = index;
  Segment& s = path_.segments[index];
  s.start = t;
  s.offset = 0.0;
  s.profile = Profile::RestToRest(s.path.Length(), path_.speed, path_.acceleration, path_.jerk);
  s.contactTime = kForever;
  if (s.detect) FindContact(s);
}

MachineHost::Segment MachineHost::SegmentOf(const Path& path, bool detect) {
  Segment s;
  s.path = path;
  s.detect = detect;
  return s;
}

void MachineHost::EndSegment(double t) {
  const Segment& s = path_.segments[path_.index];
  SetNominalXyz(s.path.At(PathDistance(s, s.start + s.profile.Duration())));
  if (!path_.stopped && path_.index + 1 < path_.segments.size()) {
    BeginSegment(path_.index + 1, t);
    return;
  }
  FinishPath();
}

// A touch search that ends without contact, and was not stopped, is a miss.
void MachineHost::FinishPath() {
  if (path_.touch && !path_.stopped && (state_.probeStatus & bits::kProbeSearching) != 0) {
    SetProbeBits(bits::kProbeMissed, 0);
    state_.lastError = errors::kTouchMissed;
  }
  if (path_.touch) SetProbeBits(0, bits::kProbeSearching | bits::kProbeRetracting);
  path_ = {};
  SetMotionBits(bits::kMotionEnded, bits::kMotionRunning);
  for (std::size_t i = 0; i < 3; ++i) SetAxisBits(i, bits::kAxisMotionDone, bits::kAxisMoving);
}

// Mode 1 stops the path where the axes are; mode 0 brakes along it at the
// move's acceleration. A stopped touch move looks for no contact.
void MachineHost::StopPath(int mode) {
  Segment& s = path_.segments[path_.index];
  const Profile::State now = s.profile.At(now_ - s.start);
  path_.stopped = true;
  s.contactTime = kForever;
  s.detect = false;
  if (mode == 1 || now.speed == 0.0) {
    SetNominalXyz(s.path.At(s.offset + now.position));
    FinishPath();
    return;
  }
  s.offset += now.position;
  s.start = now_;
  s.profile = Profile::Ramp(now.speed, 0.0, path_.acceleration);
}

double MachineHost::PathSpeedLimit() const {
  double v = kForever;
  for (std::size_t i = 0; i < 3; ++i) v = Tighter(v, state_.axes[i].maxSpeed);
  return v;
}

double MachineHost::PathAccelerationLimit() const {
  double a = kForever;
  for (std::size_t i = 0; i < 3; ++i) a = Tighter(a, state_.axes[i].acceleration);
  return a;
}

double MachineHost::PathJerkLimit() const {
  double j = kForever;
  for (std::size_t i = 0; i < 3; ++i) j = Tighter(j, state_.axes[i].jerk);
  return j;
}

bool MachineHost::PointBeyondLimits(const Vec3& nominal) const {
  for (std::size_t i = 0; i < 3; ++i) {
    if (BeyondLimits(i, nominal[i])) return true;
  }
  return false;
}

// How far from `from` along the unit `direction`, up to `length`, the path
// stays within the soft limits of X, Y and Z.
double MachineHost::ClipToLimits(const Vec3& from, const Vec3& direction, double length) const {
  for (std::size_t k = 0; k < 3; ++k) {
    const AxisState& a = state_.axes[k];
    if (direction[k] > 0.0) length = std::min(length, (std::max(a.softLimit1, a.softLimit2) - from[k]) / direction[k]);
    if (direction[k] < 0.0) length = std::min(length, (std::min(a.softLimit1, a.softLimit2) - from[k]) / direction[k]);
  }
  return std::max(length, 0.0);
}

// A start that begins no move leaves the coordinated motion ended.
Reply MachineHost::RefuseStart(std::uint16_t status, std::uint32_t error) {
  if (!path_.active) SetMotionBits(bits::kMotionEnded, bits::kMotionRunning);
  if (error != errors::kNoError) state_.lastError = error;
  return Status(status);
}

// --------------------------------------------------------------- commands

// 1154 [axis, scale].
Reply MachineHost::SetAxisScale(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 5 || w[0] >= state_.axes.size()) return Status(kStatusRejected);
  const double scale = WordsF64(w, 1);
  if (!std::isfinite(scale)) return Status(kStatusRejected);
  state_.axes[w[0]].scale = scale;
  return Reply{};
}

// 512: mask (one axis), 0, 1, target (f64), speed, acceleration, jerk (f32), 0.
Reply MachineHost::SingleMove(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 18) return Status(kStatusRejected);
  const std::uint32_t mask = WordsU32(w, 0);
  if (mask == 0 || (mask & (mask - 1)) != 0) return Status(kStatusRejected);
  const auto axis = static_cast<std::size_t>(std::countr_zero(mask));
  if (axis >= state_.axes.size()) return Status(kStatusRejected);
  const double target = WordsF64(w, 6);
  const double speed = WordsF32(w, 10);
  const double acceleration = WordsF32(w, 12);
  const double jerk = WordsF32(w, 14);
  // A jerk that is no positive number sets no limit.
  if (!Finite({target, speed, acceleration})) return Status(kStatusRejected);
  if (AxisBusy(axis)) return Refuse(kStatusNotReady, errors::kNotReady);
  const AxisState& a = state_.axes[axis];
  const double v = Tighter(speed, a.maxSpeed);
  const double acc = Tighter(acceleration, a.acceleration);
  if (!Positive(speed) || !Positive(acceleration) || !Positive(v) || !Positive(acc)) {
    return Refuse(kStatusUnusableMove, errors::kUnusableMove);
  }
  const double nominal = NominalOfAxis(axis, target);
  if (BeyondLimits(axis, nominal)) return Refuse(kStatusBeyondLimits, errors::kBeyondSoftLimits);
  StartAxisMotion(axis, AxisMotion::Kind::kMove, nominal, v, acc, Tighter(jerk, a.jerk));
  return Reply{};
}

// 1280 [axis, mode]: 0 jog, 4 homing. Another mode while the axis moves is
// refused.
Reply MachineHost::SetAxisMode(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 2 || w[0] >= state_.axes.size() || (w[1] != kJogMode && w[1] != kHomingMode)) {
    return Status(kStatusRejected);
  }
  AxisControl& c = axes_[w[0]];
  if (c.mode != w[1] && AxisBusy(w[0])) return Refuse(kStatusNotReady, errors::kNotReady);
  c.mode = w[1];
  return Reply{};
}

// 1312 [axis]: in homing mode, the axis travels to its home position at its
// home speed and is homed when it arrives.
Reply MachineHost::StartHome(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 1 || w[0] >= state_.axes.size()) return Status(kStatusRejected);
  const std::size_t axis = w[0];
  if (axes_[axis].mode != kHomingMode || AxisBusy(axis)) return Refuse(kStatusNotReady, errors::kNotReady);
  AxisState& a = state_.axes[axis];
  const double v = Tighter(a.homeSpeed, a.maxSpeed);
  if (!Positive(v) || !Positive(a.acceleration)) return Refuse(kStatusUnusableMove, errors::kUnusableMove);
  StartAxisMotion(axis, AxisMotion::Kind::kHome, a.home, v, a.acceleration, a.jerk);
  SetAxisBits(axis, 0, bits::kAxisHomed);
  a.flags &= ~bits::kAxisFlagHomed;
  store_.SetInt32(params::AxisParamId(static_cast<unsigned>(axis), params::kAxisFlags), a.flags);
  return Reply{};
}

// 1296 [axis, maxSpeed, acceleration, acceleration x 1000 / jerk]: the jog's
// limits, no higher than the axis's own. Jogs change speed at constant
// acceleration; the third value is not used.
Reply MachineHost::SetJogParams(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 13 || w[0] >= state_.axes.size()) return Status(kStatusRejected);
  const double speed = WordsF64(w, 1);
  const double acceleration = WordsF64(w, 5);
  if (!Finite({speed, acceleration})) return Status(kStatusRejected);
  if (!Positive(speed) || !Positive(acceleration)) return Refuse(kStatusUnusableMove, errors::kUnusableMove);
  axes_[w[0]].jogSpeed = speed;
  axes_[w[0]].jogAcceleration = acceleration;
  return Reply{};
}

// 1300 [axis, speed]: a jogging axis runs at the signed speed until the next
// one. Speed 0 is taken by any axis and brakes a jog; another speed needs
// jog mode and an axis that no move or homing holds.
Reply MachineHost::ChangeSpeed(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 5 || w[0] >= state_.axes.size()) return Status(kStatusRejected);
  const std::size_t axis = w[0];
  double speed = WordsF64(w, 1);
  if (!std::isfinite(speed)) return Status(kStatusRejected);
  const AxisControl& c = axes_[axis];
  const AxisState& a = state_.axes[axis];
  const double limit = Tighter(c.jogSpeed, a.maxSpeed);
  const double acceleration = Tighter(c.jogAcceleration, a.acceleration);
  if (speed == 0.0) {
    if (c.motion.kind == AxisMotion::Kind::kJog && Positive(acceleration)) RampJog(axis, 0.0, acceleration);
    return Reply{};
  }
  if (c.mode != kJogMode || (AxisBusy(axis) && c.motion.kind != AxisMotion::Kind::kJog)) {
    return Refuse(kStatusNotReady, errors::kNotReady);
  }
  if (!Positive(limit) || !Positive(acceleration)) return Refuse(kStatusUnusableMove, errors::kUnusableMove);
  speed = std::clamp(speed, -limit, limit);
  const double position = a.position;
  if ((speed > 0.0 && position >= std::max(a.softLimit1, a.softLimit2)) ||
      (speed < 0.0 && position <= std::min(a.softLimit1, a.softLimit2))) {
    return Refuse(kStatusBeyondLimits, errors::kBeyondSoftLimits);
  }
  RampJog(axis, speed, acceleration);
  return Reply{};
}

// 260 [mask, mode]: bits 0-7 the axes (bits beyond the machine's are
// ignored); a coordinated move stops when the mask holds X, Y or Z.
Reply MachineHost::StopAxes(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 2 || w[1] > 1) return Status(kStatusRejected);
  const int mode = w[1];
  bool caught = false;
  if (path_.active && (w[0] & 0x7) != 0) {
    caught = true;
    StopPath(mode);
  }
  for (std::size_t i = 0; i < state_.axes.size(); ++i) {
    if ((w[0] & (1u << i)) == 0 || ActiveKind(i) == AxisMotion::Kind::kNone) continue;
    caught = true;
    StopAxis(i, mode);
  }
  return Status(caught ? kStatusStopped : kStatusOk);
}

// 1360: the coordinate block, 12 words and 8 doubles; 1361 reads words 0-7
// and the doubles back. Values 0-2 are the path speed, acceleration and
// acceleration x 1000 / jerk that coordinated moves are held to.
Reply MachineHost::SetCoordinateParams(const Request& request) {
  const auto& w = request.words;
  if (w.size() != 44) return Status(kStatusRejected);
  for (std::size_t i = 0; i < state_.coordinateWords.size(); ++i) state_.coordinateWords[i] = w[i];
  for (std::size_t i = 0; i < state_.coordinateValues.size(); ++i) state_.coordinateValues[i] = WordsF64(w, 12 + 4 * i);
  return Reply{};
}

// 1364: 0 (u32), X, Y, Z, speed, acceleration, 0.0.
Reply MachineHost::QueueLine(const Request& request) {
  const auto& w = request.words;
  queued_.reset();
  if (w.size() != 26) return Status(kStatusRejected);
  Queued q;
  q.kind = Queued::Kind::kLine;
  q.points[0] = WordsVec3(w, 2);
  q.speed = WordsF64(w, 14);
  q.acceleration = WordsF64(w, 18);
  if (!Finite({q.points[0][0], q.points[0][1], q.points[0][2], q.speed, q.acceleration})) {
    return Status(kStatusRejected);
  }
  queued_ = q;
  return Reply{};
}

// 1375: 0, three points, speed, acceleration, 0.0, the arc option (i32,
// not examined).
Reply MachineHost::QueueArc(const Request& request) {
  const auto& w = request.words;
  queued_.reset();
  if (w.size() != 51) return Status(kStatusRejected);
  Queued q;
  q.kind = Queued::Kind::kArc;
  for (std::size_t k = 0; k < 3; ++k) q.points[k] = WordsVec3(w, 1 + 12 * k);
  q.speed = WordsF64(w, 37);
  q.acceleration = WordsF64(w, 41);
  for (const Vec3& p : q.points) {
    if (!Finite({p[0], p[1], p[2]})) return Status(kStatusRejected);
  }
  if (!Finite({q.speed, q.acceleration})) return Status(kStatusRejected);
  queued_ = q;
  return Reply{};
}

// 1382 [0]: starts the queued segment. Refused, in this order: nothing
// queued (4104); an error pending (4361, the segment stays queued for the
// start after 1034); a machine of fewer than three axes (4104); X, Y or Z
// busy, or the probe head turning for a touch move (4372); speed or
// acceleration not above 0, arc points on one line (4371); a target or any
// point of an arc beyond the soft limits (4370). A refused start drops the
// segment (but for 4361) and leaves motion status bit 0 set.
Reply MachineHost::StartCoordinated(const Request& request) {
  if (request.words.size() != 1 || request.words[0] != 0 || !queued_) return RefuseStart(kStatusRejected, errors::kNoError);
  if (state_.lastError != errors::kNoError) return RefuseStart(kStatusErrorPending, errors::kNoError);
  const Queued q = *queued_;
  queued_.reset();
  if (state_.axes.size() < 3) return RefuseStart(kStatusRejected, errors::kNoError);
  const bool busy = path_.active || AxisBusy(0) || AxisBusy(1) || AxisBusy(2) ||
                    (q.kind == Queued::Kind::kTouch && head_.active);
  if (busy) return RefuseStart(kStatusNotReady, errors::kNotReady);

  // The segment's speed and acceleration, held to the block's path values
  // (when above 0) and to the slowest of X, Y and Z; the jerk from the
  // block's third value.
  const auto& block = state_.coordinateValues;
  const double speed = Tighter(Tighter(q.speed, block[0]), PathSpeedLimit());
  const double acceleration =
      Tighter(Tighter(Positive(q.acceleration) ? q.acceleration : block[1], block[1]), PathAccelerationLimit());
  const double blockJerk = Positive(block[1]) && Positive(block[2]) ? block[1] * 1000.0 / block[2] : kForever;
  if (!Positive(q.speed) || !Positive(speed) || !Positive(acceleration)) {
    return RefuseStart(kStatusUnusableMove, errors::kUnusableMove);
  }

  const Vec3 here = NominalXyz();
  std::vector<Segment> segments;
  switch (q.kind) {
    case Queued::Kind::kLine: {
      const Vec3 target = NominalOf(q.points[0]);
      if (PointBeyondLimits(target)) return RefuseStart(kStatusBeyondLimits, errors::kBeyondSoftLimits);
      segments.push_back(SegmentOf(Path::Line(here, target), false));
      break;
    }
    case Queued::Kind::kArc: {
      const Vec3 first = NominalOf(q.points[0]);
      const auto arc = Path::Arc(first, NominalOf(q.points[1]), NominalOf(q.points[2]));
      if (!arc) return RefuseStart(kStatusUnusableMove, errors::kUnusableMove);
      Vec3 low{};
      Vec3 high{};
      arc->Bounds(low, high);
      if (PointBeyondLimits(low) || PointBeyondLimits(high)) {
        return RefuseStart(kStatusBeyondLimits, errors::kBeyondSoftLimits);
      }
      // The axes go to the first point in a straight line first.
      if (Norm(Sub(first, here)) > kLeadIn) segments.push_back(SegmentOf(Path::Line(here, first), false));
      segments.push_back(SegmentOf(*arc, false));
      break;
    }
    case Queued::Kind::kTouch:
      if (const auto refused = PlanTouch(q, segments)) return *refused;
      break;
  }

  path_ = {};
  path_.active = true;
  path_.touch = q.kind == Queued::Kind::kTouch;
  path_.segments = std::move(segments);
  path_.speed = speed;
  path_.acceleration = acceleration;
  path_.jerk = Tighter(blockJerk, PathJerkLimit());
  SetMotionBits(bits::kMotionRunning, bits::kMotionEnded);
  for (std::size_t i = 0; i < 3; ++i) SetAxisBits(i, bits::kAxisMoving, bits::kAxisMotionDone | bits::kAxisAtLimit);
  if (path_.touch) SetProbeBits(bits::kProbeSearching, bits::kProbeLatched | bits::kProbeMissed);
  BeginSegment(0, now_);
  return Reply{};
}

}  // namespace drux::sim::detail

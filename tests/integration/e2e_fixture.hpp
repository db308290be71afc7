// SPDX-License-Identifier: MIT
// The library's exports against the simulator's moving machine, in the same
// process: a bridge machine like the sample one, whose simulated time runs
// fast, and the waits and views a host uses to follow it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "session_fixture.hpp"

namespace drux::test {

using Xyz = std::array<double, 3>;

inline Xyz operator+(const Xyz& a, const Xyz& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Xyz operator-(const Xyz& a, const Xyz& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Xyz operator*(double s, const Xyz& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double Dot(const Xyz& a, const Xyz& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Xyz Cross(const Xyz& a, const Xyz& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double Norm(const Xyz& a) { return std::sqrt(Dot(a, a)); }
inline Xyz Unit(const Xyz& a) { return (1.0 / Norm(a)) * a; }
inline double Distance(const Xyz& a, const Xyz& b) { return Norm(a - b); }

// Every curve of a map sampled along its carriage's travel (every 50 mm, 40
// for Z): translations of a few µm, rotations of a few µrad, plus
// squareness and scale errors, so that the reported positions are visibly
// off without the map. The scale errors share their sign, so that they also
// change the size of a measured sphere.
inline sim::CompensationMap SampleLikeMap() {
  constexpr std::array<double, 3> kTravel{700.0, 1000.0, 600.0};
  constexpr std::array<int, 3> kSteps{14, 20, 15};
  sim::CompensationMap map;
  for (int curve = 0; curve < 18; ++curve) {
    const auto carriage = static_cast<std::size_t>(curve / 6);
    const int component = curve % 6;
    const double amplitude = component < 3 ? 1.5 + 0.5 * component : 2.0 + 0.75 * (component - 3);
    const double phase = 0.7 * curve;
    for (int k = 0; k <= kSteps[carriage]; ++k) {
      const double position = kTravel[carriage] * k / kSteps[carriage];
      const double t = position / kTravel[carriage];
      map.curves[curve].push_back({position, amplitude * (std::sin(2.0 * std::numbers::pi * t + phase) + 0.4 * t)});
    }
  }
  map.scalars = {{18, 12.5}, {19, -8.0}, {20, 6.0}, {24, 6.0}, {25, 5.0}, {26, 8.0}};
  return map;
}

// A three-axis bridge machine like the simulator's sample machine file
// (built here: the suite has no path to the file, and a Windows build run
// under Wine could not open a Linux path): travel X 0-700, Y 0-1000, Z 0-600
// mm, scale offsets, the map in the reported positions, the factory
// password marker, a 25 mm reference sphere on the table and the machine's I/O.
inline sim::MachineState SampleLikeMachine() {
  sim::MachineState m;
  m.modelCode = 3000;
  m.SetFirmware(1064);
  m.serialNumber = "SAMPLE-BRIDGE-0700";
  m.optionWord = 0x0200;  // an error map is present
  m.passwordState = sim::PasswordState::kFactoryMarker;
  m.axes.assign(3, sim::AxisState{});
  struct Axis {
    double limit2, maxSpeed, acceleration, jerk, scale, position, home, homeSpeed;
  };
  constexpr Axis kAxes[] = {{700.0, 500.0, 2000.0, 20000.0, 125.0, 350.0, 0.0, 150.0},
                            {1000.0, 450.0, 1800.0, 20000.0, -48.25, 500.0, 0.0, 150.0},
                            {600.0, 400.0, 1500.0, 15000.0, 310.5, 300.0, 600.0, 100.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    sim::AxisState& a = m.axes[i];
    a.softLimit1 = 0.0;
    a.softLimit2 = kAxes[i].limit2;
    a.maxSpeed = kAxes[i].maxSpeed;
    a.acceleration = kAxes[i].acceleration;
    a.jerk = kAxes[i].jerk;
    a.scale = kAxes[i].scale;
    a.position = kAxes[i].position;
    a.home = kAxes[i].home;
    a.homeSpeed = kAxes[i].homeSpeed;
  }
  m.map = SampleLikeMap();
  m.mapInPositions = true;
  m.stylusRadius = 1.5;
  m.part.planes = {{{0.0, 0.0, 20.0}, {0.0, 0.0, 1.0}}};
  m.part.spheres = {{{350.0, 500.0, 150.0}, 12.5}};
  m.part.boxes = {{{480.0, 250.0, 20.0}, {580.0, 350.0, 70.0}}};
  m.temperatureCodes = 0x321;  // picks channel 3
  m.temperatures = {20.12f, 20.08f, 20.15f, 20.48f, 19.97f, 20.21f, 20.10f, 20.05f,
                    19.94f, 20.18f, 20.02f, 20.11f, 20.07f, 19.99f, 20.14f, 20.06f};
  m.inputs = 0x5;
  m.joystickWords = {0x0040, 0x0000};
  return m;
}

// The machine without its map: the host's coordinates are the true ones but
// for the scale offsets.
inline void DropMap(sim::MachineState& m) {
  m.map = {};
  m.optionWord = 0;
  m.mapInPositions = false;
}

// Names a case of a parameterised test after its `name`.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};

inline void ExpectNear(const Xyz& actual, const Xyz& expected, double tolerance, const std::string& what) {
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", axis " << i;
  }
}

class E2eFixture : public SessionFixture {
 protected:
  // Simulated seconds per real second: a move of a second takes a
  // millisecond, and every wait is for a condition, never for a time.
  static constexpr double kFastTime = 1000.0;

  void SetUp() override {
    SessionFixture::SetUp();
    machine = SampleLikeMachine();
    sim.SetTimeScale(kFastTime);
  }

  // Starts `machine`, initialises, switches compensation as asked (no lever
  // arm: the simulator's positions carry none) and lets the refresh poll.
  void Connect(bool compensate) {
    StartMachine(machine);
    ASSERT_EQ(DRUX_initial(), 0);
    const double noLeverArm[3] = {0.0, 0.0, 0.0};
    ASSERT_EQ(DRUX_machine_error_compensation(compensate, noLeverArm), 0);
    ASSERT_TRUE(WaitForPolls());
  }

  // The host's view, through the exports.
  static Xyz Position() {
    double pos[8] = {};
    EXPECT_EQ(DRUX_get_position(pos), 0);
    return {pos[0], pos[1], pos[2]};
  }
  static int AxisStatus(std::size_t axis) {
    int status[8] = {};
    EXPECT_EQ(DRUX_get_axis_status(status), 0);
    return status[axis];
  }
  static int MotionStatus() {
    int status = 0;
    EXPECT_EQ(DRUX_get_motion_status(&status), 0);
    return status;
  }
  static int ProbeStatus() {
    int status = 0;
    EXPECT_EQ(DRUX_get_probe_status(&status), 0);
    return status;
  }
  static int LastError() {
    int err = -1;
    EXPECT_EQ(DRUX_get_last_err(&err), 0);
    return err;
  }
  // The axis's last motion has ended and it stands.
  static bool AxisDone(std::size_t axis) {
    const int s = AxisStatus(axis);
    return (s & sim::status_bits::kAxisMotionDone) != 0 && (s & sim::status_bits::kAxisMoving) == 0;
  }
  // The coordinated move has ended.
  static bool CoordinatedDone() {
    const int s = MotionStatus();
    return (s & sim::status_bits::kMotionEnded) != 0 && (s & sim::status_bits::kMotionRunning) == 0;
  }
  // A touch move has ended, with a contact or without: it neither searches
  // nor retracts, and the latch or the miss shows.
  static bool TouchDone() {
    namespace b = sim::status_bits;
    const int s = ProbeStatus();
    return (s & (b::kProbeSearching | b::kProbeRetracting)) == 0 && (s & (b::kProbeLatched | b::kProbeMissed)) != 0;
  }

  // The machine's own view.
  Xyz Nominal() const {
    const sim::MachineState m = sim.Machine();
    return {m.axes[0].position, m.axes[1].position, m.axes[2].position};
  }
  bool MachineAtRest() const {
    const sim::MachineState m = sim.Machine();
    for (const sim::AxisState& a : m.axes) {
      if ((a.status & sim::status_bits::kAxisMoving) != 0) return false;
    }
    return (m.motionStatus & sim::status_bits::kMotionRunning) == 0;
  }
  // The commands received since the last ClearRequests, the status polls left out.
  std::vector<std::uint16_t> CommandsBesidesPolls() const {
    std::vector<std::uint16_t> out;
    for (std::uint16_t c : Commands(sim)) {
      if (c != 1163) out.push_back(c);
    }
    return out;
  }
};

}  // namespace drux::test

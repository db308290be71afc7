// SPDX-License-Identifier: MIT
// A raw client's view of the moving machine: request words built by hand
// (a mistake shared with the library cannot hide here), the status reply
// decoded, and a fixture whose simulated time stands still unless a test
// moves it on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim_fixture.hpp"

namespace drux::simtest {

using Words = std::vector<std::uint16_t>;
using Xyz = std::array<double, 3>;

inline void AppendU32(Words& w, std::uint32_t v) {
  w.push_back(static_cast<std::uint16_t>(v & 0xFFFF));
  w.push_back(static_cast<std::uint16_t>(v >> 16));
}
inline void AppendF32(Words& w, float v) { AppendU32(w, std::bit_cast<std::uint32_t>(v)); }
inline void AppendF64(Words& w, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 4; ++i) w.push_back(static_cast<std::uint16_t>(bits >> (16 * i)));
}
inline void AppendXyz(Words& w, const Xyz& p) {
  for (double v : p) AppendF64(w, v);
}

// 512: mask, 0, 1, target, speed, acceleration, jerk (f32), 0.
inline Words SingleMoveWords(unsigned axis, double target, double speed, double acceleration, double jerk) {
  Words w;
  AppendU32(w, 1u << axis);
  AppendU32(w, 0);
  AppendU32(w, 1);
  AppendF64(w, target);
  AppendF32(w, static_cast<float>(speed));
  AppendF32(w, static_cast<float>(acceleration));
  AppendF32(w, static_cast<float>(jerk));
  AppendU32(w, 0);
  return w;
}

// 1360: 12 words, 8 doubles.
inline Words BlockWords(double speed, double acceleration, double third) {
  Words w(12, 0);
  for (double v : {speed, acceleration, third, 0.0, 0.0, 0.0, 0.0, 0.0}) AppendF64(w, v);
  return w;
}

// 1364: 0 (u32), X, Y, Z, speed, acceleration, 0.0.
inline Words LineWords(const Xyz& target, double speed, double acceleration) {
  Words w;
  AppendU32(w, 0);
  AppendXyz(w, target);
  AppendF64(w, speed);
  AppendF64(w, acceleration);
  AppendF64(w, 0.0);
  return w;
}

// 1375: 0, three points, speed, acceleration, 0.0, option (i32).
inline Words ArcWords(const Xyz& p1, const Xyz& p2, const Xyz& p3, double speed, double acceleration) {
  Words w{0};
  for (const Xyz& p : {p1, p2, p3}) AppendXyz(w, p);
  AppendF64(w, speed);
  AppendF64(w, acceleration);
  AppendF64(w, 0.0);
  AppendU32(w, 7);
  return w;
}

// 1392: 0, target, speed, acceleration, search distance, direction.
inline Words TouchWords(const Xyz& target, double speed, double acceleration, double search, const Xyz& direction) {
  Words w{0};
  AppendXyz(w, target);
  AppendF64(w, speed);
  AppendF64(w, acceleration);
  AppendF64(w, search);
  AppendXyz(w, direction);
  return w;
}

inline Words U32Words(std::uint32_t v) {
  Words w;
  AppendU32(w, v);
  return w;
}

inline Words AxisF64Words(std::uint16_t axis, double v) {
  Words w{axis};
  AppendF64(w, v);
  return w;
}

// The 1163 reply, decoded.
struct MachineStatus {
  std::uint16_t probe = 0;
  std::uint16_t motion = 0;
  std::uint32_t inputs = 0;
  std::array<std::uint16_t, 8> axis{};
  std::array<double, 8> raw{};
  Xyz Raw() const { return {raw[0], raw[1], raw[2]}; }
};

inline double Distance(const Xyz& a, const Xyz& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

#define EXPECT_XYZ_NEAR(a, b) EXPECT_LT(Distance((a), (b)), 1e-9) << "at " << (a)[0] << ", " << (a)[1] << ", " << (a)[2]

class MovingMachine : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    sim.SetTimeScale(0.0);  // only AdvanceTime moves the machine
  }

  std::uint16_t Send(std::uint16_t command, const Words& words = {}) {
    const auto reply = client->Exchange(RequestFrame(command, words));
    if (!reply) {
      ADD_FAILURE() << "no reply to " << command;
      return 0;
    }
    return reply->status;
  }
  Bytes Payload(std::uint16_t command, const Words& words = {}) {
    const auto reply = client->Exchange(RequestFrame(command, words));
    if (!reply) {
      ADD_FAILURE() << "no reply to " << command;
      return {};
    }
    EXPECT_EQ(reply->status, 4109) << "command " << command;
    return reply->payload;
  }
  MachineStatus Status() {
    const Bytes p = Payload(1163, {15});
    MachineStatus s;
    if (p.size() != 102) {
      ADD_FAILURE() << "status reply of " << p.size() << " bytes";
      return s;
    }
    s.probe = LoadU16At(p, 8);
    s.motion = LoadU16At(p, 10);
    s.inputs = LoadU32At(p, 14);
    for (std::size_t i = 0; i < 8; ++i) {
      s.axis[i] = LoadU16At(p, 22 + 2 * i);
      s.raw[i] = LoadF64At(p, 38 + 8 * i);
    }
    return s;
  }
  std::uint32_t LastError() { return LoadU32At(Payload(1033), 0); }
  // The double parameter `id` as a host reads it (2049).
  double Param(std::uint16_t id) {
    const Bytes p = Payload(2049, {1, 0, id, 0x19});
    return p.size() == 16 ? LoadF64At(p, 8) : -99999.0;
  }
  Xyz Nominal() {
    const auto axes = sim.Machine().axes;
    return {axes[0].position, axes[1].position, axes[2].position};
  }
  // A coordinated move as a host sends it: block, segment, start; the
  // start's status.
  std::uint16_t Coordinated(std::uint16_t segment, const Words& words, double speed, double acceleration) {
    EXPECT_EQ(Send(1360, BlockWords(speed, acceleration, acceleration * 1000.0 / 20000.0)), 4109);
    EXPECT_EQ(Send(segment, words), 4109);
    return Send(1382, {0});
  }
  std::uint16_t MoveTo(const Xyz& target, double speed = 50.0, double acceleration = 1000.0) {
    return Coordinated(1364, LineWords(target, speed, acceleration), speed, acceleration);
  }
  bool CoordinatedMoveEnded() { return (sim.Machine().motionStatus & sim::status_bits::kMotionEnded) != 0; }
  // Runs simulated time on far enough for any move of these tests to end.
  void Settle() { sim.AdvanceTime(1000.0); }
};

}  // namespace drux::simtest

// SPDX-License-Identifier: MIT
// The probing exports against a simulator that answers the probing
// commands with stubs, on a channel connected without DRUX_initial: no
// refresh thread adds its polls, and each test sets the machine
// configuration it needs directly.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VX_DRUX.h"
#include "client_fixture.hpp"
#include "support/log_file.hpp"

namespace drux::test {

using Words = std::vector<std::uint16_t>;
using Lines = std::vector<std::string>;

// The four words of a double, low word first.
inline Words DoubleWords(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return {static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16),
          static_cast<std::uint16_t>(bits >> 32), static_cast<std::uint16_t>(bits >> 48)};
}

inline double DoubleAt(const Words& words, std::size_t index) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint64_t>(words.at(index + i)) << (16 * i);
  return std::bit_cast<double>(bits);
}

class ProbeFixture : public ClientFixture {
 protected:
  // Commands the probing exports send that the simulator does not answer
  // by itself; each gets an empty success.
  static constexpr std::uint16_t kStubbed[] = {1031, 1035, 1156, 1157, 1158, 1360, 1382, 1392};

  void SetUp() override {
    for (std::uint16_t command : kStubbed) Answer(command, 4109);
    ClientFixture::SetUp();
    Library& lib = Lib();
    lib.passwordAccepted = true;
    ControllerClient& c = lib.client;
    c.logEnabled = true;
    c.compensationEnabled = false;
    c.compensation = *std::make_unique<CompensationModel>();
    c.axisCount = 3;
    for (std::size_t a = 0; a < kMaxAxes; ++a) {
      c.axisScale[a] = 0.0;
      c.softLimit2[a] = 0.0;
      c.axisMotionParams[a] = {400.0, 1500.0, 20000.0};
    }
    c.cachedCoordinateParams = {};
  }
  void TearDown() override {
    Lib().client.logEnabled = false;
    Lib().client.compensationEnabled = false;
    ClientFixture::TearDown();
  }

  void Answer(std::uint16_t command, std::uint16_t status, std::vector<std::byte> payload = {}) {
    sim.SetHandler(command, [status, payload](const sim::Request&) { return sim::Reply{status, payload}; });
  }
  void SetScale(double x, double y, double z) {
    Lib().client.axisScale[0] = x;
    Lib().client.axisScale[1] = y;
    Lib().client.axisScale[2] = z;
  }
  // Compensation on with one term of the map, the squareness of X and Y:
  // y is corrected by -x * rad.
  void CompensateSquarenessXY(double rad) {
    Lib().client.compensation.squarenessXY = rad;
    Lib().client.compensationEnabled = true;
  }
  void LoseConnection() { Disconnect(); }

  // The commands the simulator received, in order.
  Words Sent() const {
    Words out;
    for (const auto& r : sim.Requests()) out.push_back(r.command);
    return out;
  }
  Words WordsOf(std::uint16_t command, std::size_t n = 0) const {
    const auto requests = sim.RequestsFor(command);
    if (requests.size() <= n) {
      ADD_FAILURE() << "no request " << n << " of command " << command;
      return {};
    }
    return requests[n].words;
  }
  static Lines Log() { return RunLogMessages(); }
};

}  // namespace drux::test

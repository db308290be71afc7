// SPDX-License-Identifier: MIT
// Replies one word longer than the buffer the library receives them into:
// the bytes that fit are used, nothing is sent again, no retry is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "session_fixture.hpp"

namespace drux {
namespace {

using sim::FaultKind;
using test::RunLogMessages;

struct LongReplyCase {
  const char* name;
  std::uint16_t command;
  std::size_t normalBytes;  // the simulator's own reply
  std::size_t bufferBytes;  // what the library receives it into
  std::function<void(sim::MachineState&)> machine;
  std::function<void()> check;  // after DRUX_initial and two polls
  std::size_t requests = 1;     // sent by DRUX_initial; 0 for the polls
  friend void PrintTo(const LongReplyCase& c, std::ostream* os) { *os << c.name; }
};

class LongReply : public test::SessionFixture, public ::testing::WithParamInterface<LongReplyCase> {};

TEST_P(LongReply, IsCutNotResent) {
  const LongReplyCase& c = GetParam();
  if (c.machine) c.machine(machine);
  StartMachine(machine);
  const int extraWords = static_cast<int>((c.bufferBytes - c.normalBytes) / 2 + 1);
  sim.InjectFault({FaultKind::kLongPayload, c.command, 1, extraWords});
  EXPECT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  if (c.requests > 0) {
    EXPECT_EQ(sim.RequestsFor(c.command).size(), c.requests);
  }
  for (const std::string& line : RunLogMessages()) EXPECT_EQ(line.find("reconnect"), std::string::npos) << line;
  c.check();
}

double Position(std::size_t axis) {
  double pos[3] = {};
  EXPECT_EQ(DRUX_get_position(pos), 0);
  return pos[axis];
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, LongReply,
    ::testing::Values(
        LongReplyCase{"Handshake", 257, 0, 32, {}, [] { EXPECT_TRUE(Lib().client.channel.connected); }},
        LongReplyCase{"Identity", 258, 24, 64, [](sim::MachineState& m) { m.SetFirmware(1063); },
                      [] { EXPECT_EQ(Lib().client.identity.firmwareVersionNumber, 1063); }},
        LongReplyCase{"IdentityParameters", 2049, 100, 1024, [](sim::MachineState& m) { m.axes[1].softLimit2 = 612.5; },
                      [] { EXPECT_EQ(Lib().client.softLimit2[1], 612.5); }, 2},
        LongReplyCase{"StoredPassword", 785, 16, 130048,
                      [](sim::MachineState& m) { m.passwordState = sim::PasswordState::kFactoryMarker; },
                      // A password too long to hold can match nothing: locked.
                      [] {
                        EXPECT_FALSE(Lib().passwordAccepted);
                        const auto lines = RunLogMessages();
                        EXPECT_NE(std::find(lines.begin(), lines.end(), "pwd not null or other error, ret :0"),
                                  lines.end());
                      }},
        LongReplyCase{"CoordinateParameters", 1361, 88, 128,
                      [](sim::MachineState& m) { m.coordinateValues[7] = 8.25; },
                      [] { EXPECT_EQ(Lib().client.cachedCoordinateParams.values[7], 8.25); }},
        LongReplyCase{"AxisScale", 1155, 10, 64, [](sim::MachineState& m) { m.axes[0].scale = 2.5; },
                      [] { EXPECT_EQ(Lib().client.AxisScale(0), 2.5); }, 3},
        LongReplyCase{"MachineStatus", 1163, 102, 1024, [](sim::MachineState& m) { m.axes[2].position = 42.0; },
                      [] { EXPECT_EQ(Position(2), 42.0); }, 0},
        LongReplyCase{"OlderFirmwareProbeStatus", 1152, 4, 64,
                      [](sim::MachineState& m) {
                        m.SetFirmware(1000);
                        m.probeQueryStatus = 0x1234;
                      },
                      [] {
                        int status = 0;
                        EXPECT_EQ(DRUX_get_probe_status(&status), 0);
                        EXPECT_EQ(status, 0x1234);
                      },
                      0}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace drux

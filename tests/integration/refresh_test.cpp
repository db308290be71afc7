// SPDX-License-Identifier: MIT
// The status cache: both refresh methods, their firmware thresholds, the
// getters and the refresh failures.
#include <gtest/gtest.h>

#include "core/status.hpp"
#include "session_fixture.hpp"

namespace drux {
namespace {

using sim::FaultKind;
using test::RunLogMessages;
using test::WaitFor;
using Lines = std::vector<std::string>;

class Refresh : public test::SessionFixture {
 protected:
  // A machine whose status words tell where each value came from.
  void Configure(int firmware) {
    machine.SetFirmware(firmware);
    machine.probeStatus = 0x0011;       // extended reply
    machine.probeQueryStatus = 0x2222;  // older firmware's query
    machine.motionStatus = 0x0301;
    machine.inputs = 0x00ABCDEF;
    machine.axes[0].status = 0x0400;            // bit 12 clear, parameter bit 3 set
    machine.axes[0].flags = 0x8;
    machine.axes[1].status = 0x1000 | 0x0401;  // bit 12 set, parameter bit 3 clear
    machine.axes[1].flags = 0x0;
    machine.axes[2].status = 0x0002;
    machine.axes[0].position = 10.0;
    machine.axes[1].position = 20.0;
    machine.axes[2].position = 30.0;
    machine.axes[2].scale = 5.0;
  }
  void Connect(int firmware) {
    Configure(firmware);
    StartMachine(machine);
    ASSERT_EQ(DRUX_initial(), 0);
    ASSERT_TRUE(WaitForPolls());
  }
  std::array<int, 3> AxisStatus() {
    std::array<int, 3> status{};
    EXPECT_EQ(DRUX_get_axis_status(status.data()), 0);
    return status;
  }
  int Probe() {
    int status = 0;
    EXPECT_EQ(DRUX_get_probe_status(&status), 0);
    return status;
  }
  // Runs the synchronous refresh alone, with the thread stopped.
  void SyncRefresh() {
    StopRefreshThread(Lib());
    RefreshStatus(Lib());
  }
};

TEST_F(Refresh, NewerFirmwareTakesEverythingFromTheStatusReply) {
  Connect(1064);
  EXPECT_EQ(AxisStatus(), (std::array<int, 3>{0x0400, 0x1401, 0x0002}));
  EXPECT_EQ(Probe(), 0x0011);
  int motion = 0;
  EXPECT_EQ(DRUX_get_motion_status(&motion), 0);
  EXPECT_EQ(motion, 0x0301);
  EXPECT_EQ(Lib().status.inputs.load(), 0x00ABCDEFu);
  EXPECT_TRUE(sim.RequestsFor(1152).empty());
  double pos[3];
  EXPECT_EQ(DRUX_get_position(pos), 0);
  EXPECT_DOUBLE_EQ(pos[0], 10.0);
  EXPECT_DOUBLE_EQ(pos[2], 30.0);  // raw 35 less the scale value
}

TEST_F(Refresh, OlderFirmwareTakesProbeAndBitTwelveFromTheirOwnQueries) {
  Connect(1000);
  ASSERT_TRUE(WaitFor([&] { return Probe() == 0x2222; }));
  EXPECT_EQ(AxisStatus(), (std::array<int, 3>{0x1400, 0x0401, 0x0002}));
  const auto flags = sim.RequestsFor(2049).back();
  EXPECT_EQ(flags.words, (std::vector<std::uint16_t>{3, 0, 0x1602, 0x15, 0x2602, 0x15, 0x3602, 0x15}));
  EXPECT_FALSE(sim.RequestsFor(1152).empty());
}

TEST_F(Refresh, BetweenTheThresholdsThreadAndSynchronousRefreshDiffer) {
  Connect(1060);
  ASSERT_TRUE(WaitFor([&] { return Probe() == 0x2222; }));  // the thread: older method
  EXPECT_EQ(AxisStatus()[0] & 0x1000, 0x1000);
  SyncRefresh();  // the moves' refresh: extended method from 1055 on
  EXPECT_EQ(Probe(), 0x0011);
  EXPECT_EQ(AxisStatus(), (std::array<int, 3>{0x0400, 0x1401, 0x0002}));
}

TEST_F(Refresh, SynchronousRefreshClearsTheDoneBitsFirstEvenWhenItFails) {
  Connect(1064);
  ASSERT_EQ(AxisStatus()[0], 0x0400);
  StopRefreshThread(Lib());
  sim.InjectFault({FaultKind::kStatus, 1163, -1, 4104});
  RefreshStatus(Lib());
  EXPECT_EQ(AxisStatus(), (std::array<int, 3>{0x0000, 0x1001, 0x0002}));
  int motion = 0;
  DRUX_get_motion_status(&motion);
  EXPECT_EQ(motion, 0x0300);
  EXPECT_EQ(RunLogMessages().back(), "refresh error ret:4104");
}

TEST_F(Refresh, SynchronousRefreshDoesNothingWhileNotConnected) {
  Connect(1064);
  StopRefreshThread(Lib());
  Lib().client.channel.connected = false;
  sim.ClearRequests();
  RefreshStatus(Lib());
  EXPECT_TRUE(sim.Requests().empty());
  EXPECT_EQ(Lib().status.axisStatus[0].load(), 0x0400u);
  EXPECT_EQ(Lib().status.motionStatus.load(), 0x0301u);
}

TEST_F(Refresh, StatusWithoutDataStoresAnAllZeroRecord) {
  Connect(1064);
  StopRefreshThread(Lib());
  sim.InjectFault({FaultKind::kStatus, 1163, -1, 0});
  RefreshStatus(Lib());
  double pos[3];
  EXPECT_EQ(DRUX_get_position(pos), 0);
  EXPECT_EQ(pos[0], 0.0);
  EXPECT_EQ(pos[2], -5.0);  // minus the scale value
  EXPECT_EQ(AxisStatus(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Probe(), 0);
}

TEST_F(Refresh, FailuresAreLoggedAndLeaveTheCache) {
  Connect(1000);
  ASSERT_TRUE(WaitFor([&] { return Probe() == 0x2222; }));
  StopRefreshThread(Lib());
  Lib().client.identity.firmwareVersionNumber = 1000;

  sim.InjectFault({FaultKind::kStatus, 1152, 1, 4104});
  RefreshStatus(Lib());  // older method below 1055 too
  EXPECT_EQ(RunLogMessages().back(), "refresh axis_status error ret:4104");
  EXPECT_EQ(Probe(), 0x2222);

  sim.InjectFault({FaultKind::kSilence, 1163, -1});
  RefreshStatus(Lib());
  EXPECT_EQ(RunLogMessages().back(), "refresh error ret:31");
  EXPECT_EQ(Probe(), 0x2222);
}

TEST_F(Refresh, TheThreadKeepsPollingThroughFailures) {
  Configure(1064);
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  sim.InjectFault({FaultKind::kStatus, 1163, 3, 4104});
  ASSERT_TRUE(WaitFor([&] { return sim.RequestsFor(1163).size() >= 5; }));
  const Lines lines = RunLogMessages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "refresh error ret:4104"), 3);
}

TEST_F(Refresh, GettersAnswerThirtyOneWhileNotConnectedAndWriteNothing) {
  int status = -9;
  std::array<int, 4> axes{-9, -9, -9, -9};
  double pos[3] = {-9, -9, -9};
  EXPECT_EQ(DRUX_get_probe_status(&status), 31);
  EXPECT_EQ(DRUX_get_motion_status(&status), 31);
  EXPECT_EQ(DRUX_get_axis_status(axes.data()), 31);
  EXPECT_EQ(DRUX_get_position(pos), 31);
  EXPECT_EQ(status, -9);
  EXPECT_EQ(axes[0], -9);
  EXPECT_EQ(pos[0], -9);
}

TEST_F(Refresh, AxisStatusWritesExactlyTheAxisCount) {
  Connect(1064);
  std::array<int, 8> status;
  status.fill(-9);
  EXPECT_EQ(DRUX_get_axis_status(status.data()), 0);
  EXPECT_EQ(status[2], 0x0002);
  EXPECT_EQ(status[3], -9);
  EXPECT_EQ(DRUX_get_axis_status(nullptr), RET_GENERAL_ERROR);
}

}  // namespace
}  // namespace drux

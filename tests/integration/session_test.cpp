// SPDX-License-Identifier: MIT
// DRUX_initial and DRUX_close against a simulated machine: the sequence,
// its log lines and result, the password states, the option word, failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_settings.hpp"
#include "core/status.hpp"
#include "session_fixture.hpp"
#include "support/test_main.hpp"

namespace drux {
namespace {

using sim::FaultKind;
using test::InitialCommands;
using test::RunLogMessages;
using Lines = std::vector<std::string>;
using Words = std::vector<std::uint16_t>;

class Session : public test::SessionFixture {};

TEST_F(Session, InitialisesInOrderAndFillsTheConfiguration) {
  machine.modelCode = 4000;
  machine.versionB = {1, 4, 7, 5};
  machine.versionC = {1, 2, 3, 4};
  machine.variantCode = 7;
  machine.coordinateWords = {1, 2, 3, 4, 5, 6, 7, 8};
  machine.coordinateValues = {10.5, 20.5, 30.5, 40.5, 50.5, 60.5, 70.5, 80.5};
  for (std::size_t i = 0; i < 3; ++i) {
    const double k = static_cast<double>(i + 1);
    machine.axes[i].softLimit1 = -k;
    machine.axes[i].softLimit2 = 100.0 * k;
    machine.axes[i].maxSpeed = 400.0 + k;
    machine.axes[i].acceleration = 1000.0 + k;
    machine.axes[i].jerk = 9000.0 + k;
    machine.axes[i].scale = 0.25 * k;
  }
  StartMachine(machine);
  Lib().client.cachedCoordinateParams.words[9] = 77;

  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", "pwd null", "init ret:0"}));
  EXPECT_EQ(InitialCommands(sim), (Words{257, 1381, 258, 2049, 785, 2049, 1361, 1155, 1155, 1155}));
  const auto reads = sim.RequestsFor(2049);
  ASSERT_GE(reads.size(), 2u);
  EXPECT_EQ(reads[0].words, (Words{10, 0, 0x030B, 0x13, 0x0159, 0x13, 0x015C, 0x13, 0x0167, 0x13, 0x1604, 0x19,
                                   0x1605, 0x19, 0x2604, 0x19, 0x2605, 0x19, 0x3604, 0x19, 0x3605, 0x19}));
  EXPECT_EQ(reads[1].words, (Words{9, 0, 0x160A, 0x19, 0x160B, 0x19, 0x160C, 0x19, 0x260A, 0x19, 0x260B, 0x19,
                                   0x260C, 0x19, 0x360A, 0x19, 0x360B, 0x19, 0x360C, 0x19}));
  const auto scales = sim.RequestsFor(1155);
  ASSERT_EQ(scales.size(), 3u);
  for (std::uint16_t i = 0; i < 3; ++i) EXPECT_EQ(scales[i].words, Words{i});
  EXPECT_EQ(sim.RequestsFor(1361)[0].words, Words{0});
  EXPECT_EQ(sim.RequestsFor(1381)[0].words, Words{0});

  const ControllerClient& c = Lib().client;
  EXPECT_EQ(c.identity.modelCode, 4000);
  EXPECT_EQ(c.identity.modelNumber, 4);
  EXPECT_EQ(c.identity.versionB, (std::array<std::int32_t, 4>{1, 4, 7, 5}));
  EXPECT_EQ(c.identity.firmwareVersionNumber, 7005);
  EXPECT_EQ(c.axisCount, 3);
  EXPECT_EQ(c.softLimit1[1], -2.0);
  EXPECT_EQ(c.softLimit2[2], 300.0);
  EXPECT_EQ(c.axisMotionParams[0].maxSpeed, 401.0);
  EXPECT_EQ(c.axisMotionParams[1].acceleration, 1002.0);
  EXPECT_EQ(c.axisMotionParams[2].jerk, 9003.0);
  EXPECT_EQ(c.axisScale[2], 0.75);
  EXPECT_EQ(c.cachedCoordinateParams.words[7], 8);
  EXPECT_EQ(c.cachedCoordinateParams.words[9], 77);  // not taken from the reply
  EXPECT_EQ(c.cachedCoordinateParams.values[7], 80.5);
  EXPECT_TRUE(Lib().passwordAccepted);

  char v1[17];
  char v2[17];
  EXPECT_EQ(DRUX_get_firmware(v1, v2), 0);
  EXPECT_STREQ(v1, "1.2.3.4");
  EXPECT_STREQ(v2, "7.1.7.5");
}

struct PasswordCase {
  const char* name;
  sim::PasswordState state;
  std::string password;
  int status785;  // a fault status for command 785, 0 for none
  const char* line;
  bool accepted;
  friend void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }
};

class Passwords : public Session, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Passwords, DecideWhetherMotionIsAllowed) {
  const PasswordCase& c = GetParam();
  machine.passwordState = c.state;
  machine.password = c.password;
  StartMachine(machine);
  if (c.status785 != 0) sim.InjectFault({FaultKind::kStatus, 785, -1, c.status785});
  Lib().passwordAccepted = !c.accepted;
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", c.line, "init ret:0"}));
  EXPECT_EQ(Lib().passwordAccepted, c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    States, Passwords,
    ::testing::Values(PasswordCase{"NotSet", sim::PasswordState::kNotSet, "", 0, "pwd null", true},
                      PasswordCase{"Empty", sim::PasswordState::kEmpty, "", 0, "pwd null", true},
                      PasswordCase{"FactoryMarker", sim::PasswordState::kFactoryMarker, "", 0, "initial pwd", true},
                      PasswordCase{"Set", sim::PasswordState::kSet, "s3cret", 0,
                                   "pwd not null or other error, ret :0", false},
                      PasswordCase{"SixteenBytesOtherThanTheMarker", sim::PasswordState::kSet, "DRUX-NO-PASSWORX", 0,
                                   "pwd not null or other error, ret :0", false},
                      PasswordCase{"Answer4115", sim::PasswordState::kSet, "s3cret", 4115, "pwd null", true},
                      PasswordCase{"OtherStatus", sim::PasswordState::kNotSet, "", 4104,
                                   "pwd not null or other error, ret :4104", false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Session, PasswordThatCannotBeReadLocksMotion) {
  StartMachine(machine);
  sim.InjectFault({FaultKind::kSilence, 785, -1});
  EXPECT_EQ(DRUX_initial(), 0);
  const Lines lines = RunLogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "pwd not null or other error, ret :31"), lines.end());
  EXPECT_FALSE(Lib().passwordAccepted);
}

struct OptionCase {
  const char* name;
  std::uint16_t options;
  Words commands;
  Lines lines;
  bool compensation;
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class Options : public Session, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, SelectTheOptionCommandAndTheMapLoad) {
  const OptionCase& c = GetParam();
  machine.optionWord = c.options;
  machine.map.curves[0] = {{0.0, 10.0}, {100.0, 20.0}};
  StartMachine(machine);
  Lib().client.compensationEnabled = !c.compensation;
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(InitialCommands(sim), c.commands);
  EXPECT_EQ(RunLogMessages(), c.lines);
  EXPECT_EQ(Lib().client.compensationEnabled, c.compensation);
  if (c.options & 1) {
    EXPECT_EQ(sim.RequestsFor(1036)[0].words, (Words{31, 0}));
  }
  if (c.compensation) {
    EXPECT_EQ(Lib().client.compensation.curves[0].active, 1);
  }
}

const Words kPlain{257, 1381, 258, 2049, 785, 2049, 1361, 1155, 1155, 1155};

INSTANTIATE_TEST_SUITE_P(
    Words, Options,
    ::testing::Values(OptionCase{"None", 0, kPlain, {"DRUX_initial", "pwd null", "init ret:0"}, false},
                      OptionCase{"Bit0", 0x0001, {257, 1381, 258, 2049, 1036, 785, 2049, 1361, 1155, 1155, 1155},
                                 {"DRUX_initial", "pwd null", "init ret:0"}, false},
                      OptionCase{"Bit9", 0x0200, {257, 1381, 258, 2049, 780, 785, 2049, 1361, 1155, 1155, 1155},
                                 {"DRUX_initial", "init laser", "init laser ret:0", "pwd null", "init ret:0"}, true},
                      OptionCase{"Both", 0x030B, {257, 1381, 258, 2049, 1036, 780, 785, 2049, 1361, 1155, 1155, 1155},
                                 {"DRUX_initial", "init laser", "init laser ret:0", "pwd null", "init ret:0"}, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Session, FailedIdentityKeepsTheFieldsAndTheAxisCount) {
  machine.modelCode = 5000;
  machine.axes.resize(2);
  StartMachine(machine);
  ControllerClient& c = Lib().client;
  c.identity.modelCode = 1234;
  c.identity.modelNumber = 3;
  sim.InjectFault({FaultKind::kStatus, 258, -1, 4104});
  EXPECT_EQ(DRUX_initial(), 4104);  // the third scale read asks for an axis the machine lacks
  EXPECT_EQ(c.identity.modelCode, 1234);
  EXPECT_EQ(c.identity.modelNumber, 3);
  EXPECT_EQ(c.axisCount, 3);
  EXPECT_EQ(sim.RequestsFor(1155).size(), 3u);
}

TEST_F(Session, FailedParameterReadSkipsOptionsAndSoftLimits) {
  machine.optionWord = 0x0201;
  machine.axes[0].softLimit1 = -99.0;
  StartMachine(machine);
  Lib().client.softLimit1[0] = 5.0;
  Lib().client.compensationEnabled = false;
  sim.InjectFault({FaultKind::kStatus, 2049, 1, 4104});
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_TRUE(sim.RequestsFor(1036).empty());
  EXPECT_TRUE(sim.RequestsFor(780).empty());
  EXPECT_FALSE(Lib().client.compensationEnabled);
  EXPECT_EQ(Lib().client.softLimit1[0], 5.0);
}

TEST_F(Session, AnAxisCountAboveEightIsClampedToTheTables) {
  machine.axes.resize(8);
  machine.reportedAxisCode = 12;
  StartMachine(machine);
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(Lib().client.identity.axisCode, 12);
  EXPECT_EQ(Lib().client.axisCount, 8);
  EXPECT_EQ(sim.RequestsFor(1155).size(), 8u);
  ASSERT_TRUE(WaitForPolls());
  std::array<int, 12> status;
  status.fill(-7);
  EXPECT_EQ(DRUX_get_axis_status(status.data()), 0);
  EXPECT_EQ(status[7], 0);
  EXPECT_EQ(status[8], -7);
}

TEST_F(Session, ResultIsThatOfTheLastScaleRead) {
  StartMachine(machine);
  int failingAxis = 2;
  sim.SetHandler(1155, [&](const sim::Request& r) {
    if (r.words.at(0) == failingAxis) return sim::Reply{4104, {}};
    return sim::Reply{}.PutU16(r.words[0]).PutF64(0.5);
  });
  EXPECT_EQ(DRUX_initial(), 4104);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", "pwd null", "VX_GetAxisScale ret:4104 i:2", "init ret:4104"}));

  std::filesystem::remove("Run_Info.log");
  failingAxis = 0;
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", "pwd null", "VX_GetAxisScale ret:4104 i:0", "init ret:0"}));
}

TEST_F(Session, FailedReadsOfMotionAndCoordinateParametersAreOnlyLogged) {
  StartMachine(machine);
  Lib().client.axisMotionParams[0].maxSpeed = 1.0;
  Lib().client.cachedCoordinateParams.values[3] = 2.0;
  sim.InjectFault({FaultKind::kStatus, 1361, 1, 4104});
  int reads = 0;
  sim.SetHandler(2049, [&](const sim::Request&) {
    // The identity list is answered; the motion parameter list is not.
    return ++reads == 1 ? sim::Reply{4109, {}} : sim::Reply{4104, {}};
  });
  EXPECT_EQ(DRUX_initial(), 0);
  const Lines lines = RunLogMessages();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GetAxisMotionPara ret:4104"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "VX_GetCrdPrm ret:4104"), lines.end());
  EXPECT_EQ(Lib().client.axisMotionParams[0].maxSpeed, 1.0);
  EXPECT_EQ(Lib().client.cachedCoordinateParams.values[3], 2.0);
}

TEST_F(Session, NoControllerGivesThirtyOneAndNoRefresh) {
  StartMachine(machine);
  sim.RefuseConnections(true);
  EXPECT_EQ(DRUX_initial(), 31);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", "timeout nRet:0", "DRUX_initial ret:31"}));
  EXPECT_FALSE(RefreshThreadRunning());
  EXPECT_FALSE(Lib().client.channel.connected);
  int status = 0;
  EXPECT_EQ(DRUX_get_motion_status(&status), 31);
}

TEST_F(Session, RejectedHandshakeGivesThirtyOne) {
  StartMachine(machine);
  sim.InjectFault({FaultKind::kStatus, 257, -1, 4104});
  EXPECT_EQ(DRUX_initial(), 31);
  EXPECT_EQ(RunLogMessages(), (Lines{"DRUX_initial", "DRUX_initial ret:31"}));
  EXPECT_EQ(test::Commands(sim), Words{257});
}

TEST_F(Session, LoggingOffSilencesAllButTheConnectionLines) {
  StartMachine(machine);
  sim.RefuseConnections(true);
  DRUX_log_enable(false);
  EXPECT_EQ(DRUX_initial(), 31);
  EXPECT_EQ(RunLogMessages(), Lines{"timeout nRet:0"});
}

TEST_F(Session, CloseEndsTheRefreshAndTheConnection) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  EXPECT_EQ(DRUX_close(), 0);
  EXPECT_FALSE(RefreshThreadRunning());
  EXPECT_FALSE(Lib().client.channel.connected);
  EXPECT_EQ(Lib().client.channel.Socket(), platform::kInvalidSocket);
  sim.ClearRequests();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sim.Requests().empty());
  int status = 0;
  double pos[3];
  EXPECT_EQ(DRUX_get_probe_status(&status), 31);
  EXPECT_EQ(DRUX_get_position(pos), 31);
  EXPECT_EQ(DRUX_close(), 0);
  EXPECT_EQ(RunLogMessages().back(), "DRUX_close");
}

TEST_F(Session, ASecondInitialReplacesTheRefreshThread) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  ASSERT_EQ(DRUX_initial(), 0);
  EXPECT_TRUE(RefreshThreadRunning());
  EXPECT_EQ(sim.ConnectionsAccepted(), 2);
  ASSERT_TRUE(WaitForPolls());
  EXPECT_EQ(DRUX_close(), 0);
  sim.ClearRequests();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(Session, WithoutARefreshThreadInitialFails) {
  StartMachine(machine);
  drux::testing::FailRefreshThreadStart(true);
  EXPECT_EQ(DRUX_initial(), RET_GENERAL_ERROR);
  drux::testing::FailRefreshThreadStart(false);
  EXPECT_FALSE(Lib().refreshRunning);
  EXPECT_FALSE(RefreshThreadRunning());
}

// Child: connects to the parent's simulator and leaves without DRUX_close.
const bool exitRole = test::RegisterChildRole("exit-connected", [](const std::vector<std::string>& args) {
  drux::testing::UseControllerEndpoint("127.0.0.1", static_cast<std::uint16_t>(std::stoi(args.at(0))));
  if (DRUX_initial() != 0) return 3;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the refresh thread is polling
  return 0;
});

TEST_F(Session, HostLeavingWithoutCloseExitsCleanly) {
  ASSERT_TRUE(exitRole);
  StartMachine(machine);
  const auto child = platform::SpawnProcess(test::ChildCommand("exit-connected", {std::to_string(sim.Port())}));
  ASSERT_NE(child, platform::kNoProcess);
  EXPECT_EQ(platform::WaitProcess(child), 0);
  EXPECT_FALSE(sim.RequestsFor(1163).empty());
}

}  // namespace
}  // namespace drux

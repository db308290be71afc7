// SPDX-License-Identifier: MIT
// The error map from the controller to the host's positions, end to end.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>

#include "core/status.hpp"
#include "session_fixture.hpp"

namespace drux {
namespace {

using sim::FaultKind;
using test::RunLogMessages;
using test::WaitFor;
using Lines = std::vector<std::string>;

// Every test starts from the same one-curve map and a resting X position, so the expected X can be
// worked out by hand. Curve values are in µm or µrad and positions in mm. Tests change `machine`
// first and then call StartMachine and DRUX_initial, which loads the map from the controller.
class CompensationSession : public test::SessionFixture {
 protected:
  void SetUp() override {
    test::SessionFixture::SetUp();
    const double none[3] = {0.0, 0.0, 0.0};
    // Compensation settings live in the library and outlast a session, so the switch and the lever
    // arm of an earlier test are cleared here.
    DRUX_machine_error_compensation(false, none);
    machine.optionWord = 0x0200;
    // Between the two points the curve is linear: at X = 50 the error is 15 µm, so a corrected
    // reading is 50 + 0.015 = 50.015 mm.
    machine.map.curves[0] = {{0.0, 10.0}, {100.0, 20.0}};
    machine.axes[0].position = 50.0;
    machine.axes[0].softLimit2 = 0.0;
  }
  // Keeps only the messages that begin with "init laser", in log order, so tests can compare the
  // whole outcome of a map load and ignore other log lines.
  Lines LaserLines() {
    Lines out;
    for (const auto& line : RunLogMessages()) {
      if (line.rfind("init laser", 0) == 0) out.push_back(line);
    }
    return out;
  }
  double X() {
    double pos[3] = {};
    // ASSERT_EQ needs a function returning void, so a failed read is recorded here and X() still
    // returns a number.
    EXPECT_EQ(DRUX_get_position(pos), 0);
    return pos[0];
  }
};

TEST_F(CompensationSession, PositionsAreCorrectedWhileCompensationIsOn) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(LaserLines(), (Lines{"init laser", "init laser ret:0"}));
  ASSERT_TRUE(WaitFor([&] { return std::abs(X() - 50.015) < 1e-9; }));

  const double none[3] = {0.0, 0.0, 0.0};
  EXPECT_EQ(DRUX_machine_error_compensation(false, none), 0);
  // Read without waiting: switching off has to show in the very next position.
  EXPECT_DOUBLE_EQ(X(), 50.0);
  // Switching on needs a lever arm. A null one is refused, and the switch stays off as the
  // previous call left it.
  EXPECT_EQ(DRUX_machine_error_compensation(true, nullptr), RET_GENERAL_ERROR);
  EXPECT_FALSE(Lib().client.compensationEnabled);
}

TEST_F(CompensationSession, LeverArmTurnsRotationsIntoOffsets) {
  // The X curve from SetUp would add its own 15 µm, so it is removed to leave the rotation alone.
  machine.map.curves.clear();
  machine.map.curves[5] = {{-1000.0, 100.0}, {1000.0, 100.0}};  // yaw of the X carriage, 100 µrad
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  const double arm[3] = {0.0, 20.0, 0.0};
  EXPECT_EQ(DRUX_machine_error_compensation(true, arm), 0);
  // Both points of the curve are 100 µrad, so X does not matter: 100e-6 times the 20 mm arm in Y
  // is 0.002 mm, taken off X.
  EXPECT_NEAR(X(), 50.0 - 0.002, 1e-12);
  // The lever arm survives the next initialisation; the switch follows the controller.
  DRUX_close();
  // Switched off before the second DRUX_initial, so that finding it on afterwards shows the
  // initialisation did it.
  EXPECT_EQ(DRUX_machine_error_compensation(false, arm), 0);
  ASSERT_EQ(DRUX_initial(), 0);
  EXPECT_TRUE(Lib().client.compensationEnabled);
  EXPECT_EQ(Lib().client.compensation.probeOffset[1], 20.0);
}

TEST_F(CompensationSession, SimulatedMapErrorsAreBroughtBack) {
  machine.mapInPositions = true;
  machine.map.scalars[18] = 30.0;
  machine.map.scalars[24] = 8.0;
  machine.axes[1].position = 400.0;
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  double pos[3];
  ASSERT_EQ(DRUX_get_position(pos), 0);
  // Back to first order: what remains is the change of the errors over the
  // correction's own length.
  EXPECT_NEAR(pos[0], 50.0, 1e-5);
  EXPECT_NEAR(pos[1], 400.0, 1e-5);
  // The counter-check: uncorrected, X must be off by more than 1 µm, otherwise the two checks
  // above would prove nothing. The temporary array lives until the call returns.
  DRUX_machine_error_compensation(false, std::array<double, 3>{}.data());
  ASSERT_EQ(DRUX_get_position(pos), 0);
  EXPECT_GT(std::abs(pos[0] - 50.0), 1e-3);
}

// One way for a map load to fail: `inject` prepares the simulator, and `line` is the log message
// expected after "init laser".
struct LoadFailure {
  const char* name;
  std::function<void(sim::Simulator&)> inject;
  const char* line;
  // Lets the test framework print a case by its name instead of its raw bytes.
  friend void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }
};

class MapLoadFailures : public CompensationSession, public ::testing::WithParamInterface<LoadFailure> {};

// A failed load is only logged; compensation stays on, and a failed
// exchange keeps the map of the previous load.
TEST_P(MapLoadFailures, AreLoggedAndLeaveCompensationOn) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  // Confirms that the first load worked, so the failure injected below meets a library that
  // already holds a map.
  ASSERT_EQ(Lib().client.compensation.curves[0].active, 1);
  DRUX_close();
  // The log of the first, successful session would otherwise add its own lines to the comparison.
  std::filesystem::remove("Run_Info.log");
  GetParam().inject(sim);
  EXPECT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(LaserLines(), (Lines{"init laser", GetParam().line}));
  EXPECT_TRUE(Lib().client.compensationEnabled);
}

// Encodes a well-formed map and then spoils a single byte, so nothing but the magic can cause the
// refusal.
std::vector<std::byte> PayloadWithBadSectionMagic() {
  sim::CompensationMap map;
  map.curves[0] = {{0.0, 1.0}, {10.0, 2.0}};
  std::vector<std::byte> payload = sim::EncodeCompensationMap(map);
  payload[116] = std::byte{0};  // the section's magic
  return payload;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapLoadFailures,
    ::testing::Values(
        LoadFailure{"ExchangeFails", [](sim::Simulator& s) { s.InjectFault({FaultKind::kStatus, 780, -1, 4104}); },
                    "init laser ret:4104"},
        LoadFailure{"SectionMagicWrong",
                    [](sim::Simulator& s) {
                      // The simulator answers 4109 but 4110 is logged, so the code comes from the
                      // library's check of the data and not from the exchange.
                      s.SetHandler(780, [](const sim::Request&) { return sim::Reply{4109, PayloadWithBadSectionMagic()}; });
                    },
                    "init laser ret:4110"},
        LoadFailure{"SectionBeyondTheData",
                    [](sim::Simulator& s) {
                      s.SetHandler(780, [](const sim::Request&) {
                        std::vector<std::byte> p = sim::EncodeCompensationMap({});
                        // The section starts are four-byte entries from byte 8, so entry 3 begins
                        // at byte 20.
                        p[8 + 4 * 3] = std::byte{0xFF};  // section 3 starts far beyond the reply
                        return sim::Reply{4109, p};
                      });
                    },
                    "init laser ret:4453"},
        LoadFailure{"LongerThanTheBuffer",
                    [](sim::Simulator& s) {
                      s.SetHandler(780, [](const sim::Request&) {
                        std::vector<std::byte> p = sim::EncodeCompensationMap({});
                        // The added bytes are zeros behind an intact map, so only the length is
                        // wrong. The logged code equals that of a wrong magic; the next test tells
                        // them apart by a further message.
                        p.resize(204800 + 2);
                        return sim::Reply{4109, p};
                      });
                    },
                    "init laser ret:4110"}),
    [](const auto& c) { return std::string(c.param.name); });

// One word more than the reply buffer holds: the map is refused whole, once,
// and the previous one stays in use.
TEST_F(CompensationSession, AMapLongerThanOneReplyIsRefusedWithoutResending) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  DRUX_close();
  std::filesystem::remove("Run_Info.log");
  sim.SetHandler(780, [](const sim::Request&) {
    std::vector<std::byte> p = sim::EncodeCompensationMap({});
    p.resize(204800 + 2);
    return sim::Reply{4109, p};
  });
  // Forgets the first session's map request, so the count below covers the second initialisation
  // alone.
  sim.ClearRequests();
  ASSERT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(sim.RequestsFor(780).size(), 1u);
  const Lines messages = RunLogMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "GetCompensationData reply longer than 204800 bytes"),
            messages.end());
  EXPECT_EQ(Lib().client.compensation.curves[0].active, 1);
}

TEST_F(CompensationSession, FailedExchangeKeepsThePreviousMap) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  DRUX_close();
  sim.InjectFault({FaultKind::kStatus, 780, -1, 4104});
  ASSERT_EQ(DRUX_initial(), 0);
  EXPECT_EQ(Lib().client.compensation.curves[0].active, 1);
  // Goes beyond the active flag: the old curve must still correct positions, again by 15 µm at X =
  // 50.
  ASSERT_TRUE(WaitFor([&] { return std::abs(X() - 50.015) < 1e-9; }));
}

TEST_F(CompensationSession, TemperatureSwitchIsStoredAndChangesNothingElse) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  // Waits until the correction shows, so that a later change in X could only come from the
  // temperature switch.
  ASSERT_TRUE(WaitFor([&] { return std::abs(X() - 50.015) < 1e-9; }));
  EXPECT_EQ(DRUX_temperature_compensation_enable(true), 0);
  EXPECT_TRUE(Lib().client.temperatureCompensationEnabled);
  EXPECT_NEAR(X(), 50.015, 1e-9);
  EXPECT_EQ(DRUX_temperature_compensation_enable(false), 0);
  EXPECT_FALSE(Lib().client.temperatureCompensationEnabled);
}

}  // namespace
}  // namespace drux

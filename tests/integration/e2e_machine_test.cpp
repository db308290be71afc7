// SPDX-License-Identifier: MIT
// The machine's I/O, its information and the access password through the
// exports, end to end on the simulator's machine.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.hpp"

namespace drux {
namespace {

using test::WaitFor;

class EndToEndMachine : public test::E2eFixture {};

// ---------------------------------------------------------------------- outputs

constexpr std::uint16_t kAddressed = 0x2000;  // option bit 13: the output tied to the axis is addressed

struct OutputCase {
  const char* name;
  std::uint32_t before;                  // the machine's output word
  std::array<std::uint16_t, 3> options;  // output option of X, Y, Z
  unsigned bits;                         // DRUX_set_output
  std::uint32_t after;                   // the machine's output word then
};

// Outputs 0-2 are always written, 3-5 where the axis's option allows;
// outputs the host does not address keep their state.
constexpr OutputCase kOutputCases[] = {
    {"AllOn", 0x000, {kAddressed, kAddressed, kAddressed}, 0x3F, 0x03F},
    {"SomeOff", 0x03F, {kAddressed, kAddressed, kAddressed}, 0x2A, 0x02A},
    {"YNotAddressedStaysOff", 0x000, {kAddressed, 0, kAddressed}, 0x3F, 0x02F},
    {"YNotAddressedStaysOn", 0x010, {kAddressed, 0, kAddressed}, 0x00, 0x010},
    {"NoAxisOutputs", 0x038, {0, 0, 0}, 0x05, 0x03D},
    {"BitsAboveFiveIgnored", 0x100, {kAddressed, kAddressed, kAddressed}, 0xFFC1, 0x101},
};

TEST_F(EndToEndMachine, OutputsWrittenAreReadBackThroughTheMachine) {
  ASSERT_NO_FATAL_FAILURE(Connect(true));
  for (const OutputCase& c : kOutputCases) {
    SCOPED_TRACE(c.name);
    sim.UpdateMachine([&](sim::MachineState& m) {
      m.outputs = c.before;
      for (std::size_t axis = 0; axis < 3; ++axis) m.axes[axis].outputOption = c.options[axis];
    });
    ASSERT_EQ(DRUX_set_output(c.bits), 0);
    EXPECT_EQ(sim.Machine().outputs, c.after);
    int bits = -1;
    ASSERT_EQ(DRUX_get_output(&bits), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(bits), c.after & 0x3Fu);
  }
}

// ---------------------------------------------------------------------- password

struct GatedCall {
  const char* name;
  std::uint16_t firstCommand;  // what it sends first once access is granted
  int (*call)();
};

// Each call valid on the machine as the one before leaves it.
constexpr GatedCall kGatedCalls[] = {
    {"DRUX_go_home", 1280, [] { return DRUX_go_home(2); }},
    {"DRUX_single_move_to", 512, [] { return DRUX_single_move_to(0, 200.0, 300.0); }},
    {"DRUX_XYZ_move_to", 1360,
     [] {
       double p[3] = {300.0, 450.0, 400.0};
       return DRUX_XYZ_move_to(200.0, p);
     }},
    {"DRUX_arc_move_xyz", 1360,
     [] { return DRUX_arc_move_xyz(300.0, 450.0, 400.0, 325.0, 475.0, 400.0, 350.0, 450.0, 400.0, 100.0, 0); }},
    {"DRUX_touch_move", 1360,
     [] {
       double point[3] = {350.0, 450.0, 380.0};
       const double direction[3] = {0.0, 0.0, -1.0};
       return DRUX_touch_move(20.0, 5.0, point, direction);
     }},
    {"DRUX_jog_start", 1280, [] { return DRUX_jog_start(1); }},
    {"DRUX_change_speed", 1300, [] { return DRUX_change_speed(1, -40.0); }},
    {"DRUX_jog_stop", 1300, [] { return DRUX_jog_stop(); }},
};

constexpr char kPassword[] = "Gate-Keeper-42";

class AccessPassword : public test::E2eFixture {
 protected:
  void SetUp() override {
    test::E2eFixture::SetUp();
    machine.passwordState = sim::PasswordState::kSet;
    machine.password = kPassword;
  }

  static int Present(const std::string& password) {
    return DRUX_compare_password(password.data(), static_cast<unsigned short>(password.size()));
  }

  // Every gated call answers 517 and sends nothing; the stop works.
  void ExpectLocked() {
    for (const GatedCall& g : kGatedCalls) {
      sim.ClearRequests();
      EXPECT_EQ(g.call(), RET_ACCESS_DENIED) << g.name;
      EXPECT_EQ(CommandsBesidesPolls(), std::vector<std::uint16_t>{}) << g.name;
    }
    ExpectStopWorks();
  }
  // Every gated call is sent and taken.
  void ExpectOpen() {
    for (const GatedCall& g : kGatedCalls) {
      sim.ClearRequests();
      EXPECT_EQ(g.call(), 0) << g.name;
      const std::vector<std::uint16_t> sent = CommandsBesidesPolls();
      ASSERT_FALSE(sent.empty()) << g.name;
      EXPECT_EQ(sent.front(), g.firstCommand) << g.name;
      EXPECT_TRUE(WaitFor([&] { return MachineAtRest(); })) << g.name;
    }
    ExpectStopWorks();
  }
  void ExpectStopWorks() {
    sim.ClearRequests();
    EXPECT_EQ(DRUX_stop(0), 0);
    EXPECT_EQ(CommandsBesidesPolls(), std::vector<std::uint16_t>{260});
  }
};

TEST_F(AccessPassword, GatesEveryMotionCallButTheStop) {
  ASSERT_NO_FATAL_FAILURE(Connect(true));
  ASSERT_FALSE(Lib().passwordAccepted);
  {
    SCOPED_TRACE("a stored password, none presented");
    ExpectLocked();
  }
  const std::string password = kPassword;
  const std::string wrong[] = {"", "Gate-Keeper-4", password + "2", "gate-keeper-42"};
  for (const std::string& w : wrong) {
    SCOPED_TRACE("presented \"" + w + "\"");
    EXPECT_EQ(Present(w), RET_ACCESS_DENIED);
    ExpectLocked();
  }
  {
    SCOPED_TRACE("the right password");
    ASSERT_EQ(Present(password), 0);
    ExpectOpen();
  }
  {
    SCOPED_TRACE("a wrong one after the right one");
    EXPECT_EQ(Present("Gate-Keeper-43"), RET_ACCESS_DENIED);
    ExpectLocked();
  }
}

// ------------------------------------------------------------- machine queries

TEST_F(EndToEndMachine, QueriesAnswerWhatTheMachineHolds) {
  ASSERT_NO_FATAL_FAILURE(Connect(true));

  char serial[32];
  std::memset(serial, 0x55, sizeof serial);
  ASSERT_EQ(DRUX_get_serialno(serial), 0);
  char expected[32] = "SAMPLE-BRIDGE-0700";
  EXPECT_EQ(std::memcmp(serial, expected, sizeof serial), 0);

  int inputs = -1;
  ASSERT_EQ(DRUX_get_input(&inputs), 0);
  EXPECT_EQ(inputs, 0x5);

  for (int axis = 0; axis < 3; ++axis) {
    double limit1 = -1.0;
    double limit2 = -1.0;
    ASSERT_EQ(DRUX_get_soft_limit(axis, &limit1, &limit2), 0);
    EXPECT_EQ(limit1, machine.axes[static_cast<std::size_t>(axis)].softLimit1);
    EXPECT_EQ(limit2, machine.axes[static_cast<std::size_t>(axis)].softLimit2);
  }

  struct Joystick {
    std::array<std::uint16_t, 2> words;
    int mask;
  };
  constexpr Joystick kJoysticks[] = {
      {{0x0040, 0x0000}, 0x01}, {{0x0080, 0x0100}, 0x06}, {{0x0007, 0x0000}, 0x38}, {{0xFFFF, 0xFFFF}, 0x3F}};
  for (const Joystick& j : kJoysticks) {
    sim.UpdateMachine([&](sim::MachineState& m) { m.joystickWords = j.words; });
    int mask = -1;
    ASSERT_EQ(DRUX_get_joystick_Msg(&mask), 0);
    EXPECT_EQ(mask, j.mask) << std::hex << j.words[0] << " " << j.words[1];
  }

  struct Temperature {
    std::int32_t shift;
    std::int32_t codes;
    std::size_t channel;
  };
  constexpr Temperature kTemperatures[] = {{0, 0x321, 3}, {4, 0x321, 0}, {0, 0x11111111, 8}};
  for (const Temperature& t : kTemperatures) {
    sim.UpdateMachine([&](sim::MachineState& m) {
      m.temperatureShift = t.shift;
      m.temperatureCodes = t.codes;
    });
    double temperature = 0.0;
    ASSERT_EQ(DRUX_get_part_temperature(&temperature), 0);
    EXPECT_EQ(temperature, static_cast<double>(machine.temperatures[t.channel])) << "channel " << t.channel;
  }

  struct LastErrorCase {
    std::uint32_t number;
    int reported;
  };
  constexpr LastErrorCase kLastErrors[] = {{0, 0}, {2003, 2003}, {768, 0}, {4100, 0}, {4109, 0}, {70000, 70000}};
  for (const LastErrorCase& e : kLastErrors) {
    sim.UpdateMachine([&](sim::MachineState& m) { m.lastError = e.number; });
    EXPECT_EQ(LastError(), e.reported) << e.number;
  }
  ASSERT_EQ(DRUX_clear_err(), 0);
  EXPECT_EQ(sim.Machine().lastError, 0u);
  EXPECT_EQ(LastError(), 0);
}

}  // namespace
}  // namespace drux

// SPDX-License-Identifier: MIT
// The probe head: indices sent and read back, failures, and angles that
// have no index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "probe_fixture.hpp"
#include "support/bytes.hpp"

namespace drux {
namespace {

using test::Bytes;
using test::Lines;
using test::Words;

class ProbeHead : public test::ProbeFixture {
 protected:
  double a = -7.0;
  double b = -7.0;
};

TEST_F(ProbeHead, SetSendsTheIndicesThenTheActCommand) {
  struct Case {
    double a, b;
    Words words;
    const char* line;
  };
  const Case kCases[] = {
      {90.0, -180.0, {3, 12, 0}, "DRUX_set_probe_head_pos  A:90.000000  B:-180.000000"},
      {44.9, 7.4, {3, 5, 24}, "DRUX_set_probe_head_pos  A:44.900000  B:7.400000"},
      {-7.5, -187.5, {3, 0xFFFF, 0xFFFF}, "DRUX_set_probe_head_pos  A:-7.500000  B:-187.500000"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove("Run_Info.log");
    sim.ClearRequests();
    EXPECT_EQ(DRUX_set_probe_head_pos(c.a, c.b), 0);
    EXPECT_EQ(Sent(), (Words{1156, 1158}));
    EXPECT_EQ(WordsOf(1156), c.words);
    EXPECT_EQ(WordsOf(1158), (Words{1}));
    EXPECT_EQ(Log(), (Lines{c.line}));
  }
}

TEST_F(ProbeHead, SetFailuresNameTheWholeDegreesAndStop) {
  struct Case {
    std::uint16_t failing;
    double a, b;
    Words sent;
    const char* line;
  };
  const Case kCases[] = {
      {1156, 37.9, -92.3, {1156}, "DRUX_set_probe_head_pos SetPos Error  A:37  B:-92"},
      {1158, 37.9, -92.3, {1156, 1158}, "DRUX_set_probe_head_pos SetCmd Error  A:37  B:-92"},
      // An angle beyond 32 bits whose index still fits prints whole.
      {1156, 1e10, -0.5, {1156}, "DRUX_set_probe_head_pos SetPos Error  A:10000000000  B:0"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove("Run_Info.log");
    sim.ClearRequests();
    Answer(c.failing, 4104);
    EXPECT_EQ(DRUX_set_probe_head_pos(c.a, c.b), 4104);
    EXPECT_EQ(Sent(), c.sent);
    const Lines log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], c.line);
    Answer(c.failing, 4109);
  }
  LoseConnection();
  EXPECT_EQ(DRUX_set_probe_head_pos(37.9, -92.3), RET_COMM_ERROR);
  EXPECT_EQ(Log().back(), "DRUX_set_probe_head_pos SetPos Error  A:37  B:-92");
}

TEST_F(ProbeHead, AnglesWithoutAnIndexAreRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::array<std::array<double, 2>, 6> kAngles{{
      {kNaN, 0.0}, {0.0, kNaN}, {kInf, 0.0}, {0.0, -kInf}, {7.5 * 2147483648.0, 0.0}, {0.0, 1e300}}};
  for (const auto& angles : kAngles) {
    std::filesystem::remove("Run_Info.log");
    EXPECT_EQ(DRUX_set_probe_head_pos(angles[0], angles[1]), 769) << angles[0] << " " << angles[1];
    const Lines log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], ::testing::StartsWith("DRUX_set_probe_head_pos  A:"));
    EXPECT_EQ(log[1], "DRUX_set_probe_head_pos Angle Error  ret:769");
  }
  EXPECT_TRUE(sim.Requests().empty());
}

TEST_F(ProbeHead, GetReadsUnsignedIndices) {
  struct Case {
    std::vector<std::byte> reply;
    double a, b;
  };
  const Case kCases[] = {
      {Bytes({0x0C, 0x00, 0x18, 0x00}), 90.0, 0.0},
      {Bytes({0x00, 0x00, 0x00, 0x00}), 0.0, -180.0},
      {Bytes({0xFF, 0xFF, 0x30, 0x00, 0x99, 0x99}), 65535 * 7.5, 180.0},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove("Run_Info.log");
    sim.ClearRequests();
    Answer(1157, 4109, c.reply);
    EXPECT_EQ(DRUX_get_probe_head_pos(&a, &b), 0);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(Sent(), (Words{1158, 1157}));
    EXPECT_EQ(WordsOf(1158), (Words{4}));
    EXPECT_TRUE(WordsOf(1157).empty());
    EXPECT_EQ(Log(), (Lines{"DRUX_get_probe_head_pos"}));
  }
}

TEST_F(ProbeHead, GetFailuresLeaveTheOutputs) {
  struct Case {
    std::uint16_t command;
    std::uint16_t status;
    std::vector<std::byte> reply;
    int result;
    Words sent;
    const char* line;
  };
  const Case kCases[] = {
      {1158, 4104, {}, 4104, {1158}, "DRUX_get_probe_head_pos VX_SetMeaCmd ret:4104"},
      {1157, 4104, {}, 4104, {1158, 1157}, "DRUX_get_probe_head_pos VX_GetMeaAxisPos ret:4104"},
      // A success too short to hold both indices is invalid data.
      {1157, 4109, Bytes({0x0C, 0x00}), 4110, {1158, 1157}, "DRUX_get_probe_head_pos VX_GetMeaAxisPos ret:4110"},
  };
  for (const Case& c : kCases) {
    std::filesystem::remove("Run_Info.log");
    sim.ClearRequests();
    Answer(c.command, c.status, c.reply);
    EXPECT_EQ(DRUX_get_probe_head_pos(&a, &b), c.result);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Log(), (Lines{"DRUX_get_probe_head_pos", c.line}));
    Answer(c.command, 4109, Bytes({0, 0, 0, 0}));
  }
  EXPECT_EQ(a, -7.0);
  EXPECT_EQ(b, -7.0);

  sim.ClearRequests();
  EXPECT_EQ(DRUX_get_probe_head_pos(nullptr, &b), 769);
  EXPECT_EQ(DRUX_get_probe_head_pos(&a, nullptr), 769);
  EXPECT_TRUE(sim.Requests().empty());

  LoseConnection();
  EXPECT_EQ(DRUX_get_probe_head_pos(&a, &b), RET_COMM_ERROR);
  EXPECT_EQ(Log().back(), "DRUX_get_probe_head_pos VX_SetMeaCmd ret:31");
}

// A plain success without data reports no angles: both outputs read NaN.
TEST_F(ProbeHead, GetWithoutDataGivesNaN) {
  Answer(1157, 0);
  EXPECT_EQ(DRUX_get_probe_head_pos(&a, &b), 0);
  EXPECT_TRUE(std::isnan(a));
  EXPECT_TRUE(std::isnan(b));
}

}  // namespace
}  // namespace drux

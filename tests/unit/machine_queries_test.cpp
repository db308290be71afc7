// SPDX-License-Identifier: MIT
// The pure parts of the machine exports: the joystick mask, the digital I/O
// mappings, the part temperature channel, the no-error numbers and the
// version texts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "machine/digital_io.hpp"
#include "machine/errors_access.hpp"
#include "machine/joystick.hpp"
#include "machine/machine_info.hpp"

namespace drux {
namespace {

TEST(JoystickMask, TakesSixBitsOfTheTwoWords) {
  struct Case {
    std::uint16_t word0, word1;
    std::uint32_t mask;
  };
  constexpr Case kCases[] = {
      {0x00C7, 0x0100, 0x3F}, {0x0040, 0x0000, 0x01}, {0x0080, 0x0000, 0x02},
      {0x0000, 0x0100, 0x04}, {0x0001, 0x0000, 0x08}, {0x0002, 0x0000, 0x10},
      {0x0004, 0x0000, 0x20}, {0x0038, 0x0000, 0x00},  // bits 3 to 5 are dropped
      {0xFF38, 0xFEFF, 0x00},                          // and every bit but those six
      {0xFFFF, 0xFFFF, 0x3F},                          // word 1's bit 8 only, word 0's bit 8 not
      {0x0100, 0x00C7, 0x00},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(JoystickMask(c.word0, c.word1), c.mask) << std::hex << c.word0 << " " << c.word1;
  }
}

constexpr IoLayout kFixedLayout{2, 2, 3, 3, 3};

TEST(DigitalIo, FixedLayoutMapsTheLowBitsOneToOne) {
  struct Case {
    std::uint32_t input, hostInput;
    std::uint32_t hostOutput, output;
  };
  constexpr Case kCases[] = {
      {0xFFFFFFFF, 0x1F, 0xFFFFFFFF, 0x3F}, {0x00000024, 0x04, 0x2D, 0x2D},       {0x00000000, 0x00, 0x00, 0x00},
      {0xFFFFFFE0, 0x00, 0xFFFFFFC0, 0x00}, {0x00000013, 0x13, 0x00000029, 0x29},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(InputToHost(kFixedLayout, c.input), c.hostInput) << std::hex << c.input;
    EXPECT_EQ(HostToOutput(kFixedLayout, c.hostOutput), c.output) << std::hex << c.hostOutput;
    EXPECT_EQ(OutputToHost(kFixedLayout, c.output), c.output & 0x3F) << std::hex << c.output;
  }
  EXPECT_EQ(OutputToHost(kFixedLayout, 0xFFFF), 0x3Fu);
  EXPECT_EQ(OutputRequestMask(kFixedLayout), 0x3Fu);
}

// A layout whose higher group sits apart from the low bits shows that each
// mapping moves the group the right way.
TEST(DigitalIo, HigherGroupMovesBetweenItsPositions) {
  constexpr IoLayout kSpread{1, 8, 2, 12, 2};
  EXPECT_EQ(InputToHost(kSpread, 0x301), 0x7u);  // bit 0, bits 8-9 to bits 1-2
  EXPECT_EQ(InputToHost(kSpread, 0x0FE), 0x0u);
  EXPECT_EQ(HostToOutput(kSpread, 0xF), 0x3003u);  // bits 0-1, bits 2-3 to bits 12-13
  EXPECT_EQ(OutputToHost(kSpread, 0x3003), 0xFu);
  EXPECT_EQ(OutputToHost(kSpread, 0xCFFC), 0x0u);
  EXPECT_EQ(OutputRequestMask(kSpread), 0x3003u);
}

TEST(DigitalIo, OptionBit13OfEachAxisAddsItsOutput) {
  struct Case {
    std::array<std::uint16_t, 3> options;
    std::uint32_t mask;
  };
  constexpr Case kCases[] = {
      {{0x2000, 0x0000, 0x0000}, 0x0F}, {{0x0000, 0x0000, 0x0000}, 0x07},
      {{0x2000, 0x2000, 0x2000}, 0x3F}, {{0x0000, 0x2000, 0x0000}, 0x17},
      {{0x0000, 0x0000, 0xFFFF}, 0x27}, {{0xDFFF, 0xDFFF, 0xDFFF}, 0x07},  // every bit but 13
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(OutputMaskWord(kFixedLayout, c.options), c.mask)
        << std::hex << c.options[0] << " " << c.options[1] << " " << c.options[2];
  }
  // A higher group laid over the low bits: a clear option takes its bit out.
  constexpr IoLayout kOverlapping{2, 2, 3, 1, 3};
  EXPECT_EQ(OutputMaskWord(kOverlapping, std::array<std::uint16_t, 3>{0, 0x2000, 0x2000}), 0x0Du);
}

TEST(PartTemperature, FirstZeroCodeElseChannelEight) {
  struct Case {
    std::int32_t shift, codes;
    std::size_t channel;
  };
  constexpr Case kCases[] = {
      {0, 0x00000321, 3},
      {4, 0x00000321, 0},
      {0, static_cast<std::int32_t>(0x87654321), 8},
      {0, 0, 0},
      {36, 0x00000321, 0},   // modulo 32: shift 4
      {32, 0x00000321, 3},   // modulo 32: no shift
      {28, 0x11111111, 0},   // bits shifted out are lost
      {-28, 0x00000321, 0},  // -28 modulo 32 is 4
      {0, 0x11101111, 4},
      {0, static_cast<std::int32_t>(0x0FFFFFFF), 7},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PartTemperatureChannel(c.shift, c.codes), c.channel) << c.shift << " " << std::hex << c.codes;
  }
}

TEST(LastError, OnlyThreeNumbersMeanNoError) {
  for (std::int32_t n : {768, 4100, 4109}) EXPECT_TRUE(MeansNoError(n)) << n;
  for (std::int32_t n : {0, 1, 767, 769, 1234, 4108, 4110, -1}) EXPECT_FALSE(MeansNoError(n)) << n;
}

TEST(VersionTexts, FourNumbersEachUpToTheLongestText) {
  Identity id;
  id.versionC = {1, 2, 3, 4};
  id.variantCode = 7;
  id.versionB = {1, 9, 2, 64};
  VersionTexts texts = FormatVersions(id);
  EXPECT_STREQ(texts.first.data(), "1.2.3.4");
  EXPECT_STREQ(texts.second.data(), "7.1.2.64");  // versionB[1] is not shown

  id.versionC = {255, 255, 255, 255};
  id.variantCode = 255;
  id.versionB = {15, 255, 1023, 1023};
  texts = FormatVersions(id);
  EXPECT_STREQ(texts.first.data(), "255.255.255.255");
  EXPECT_STREQ(texts.second.data(), "255.15.1023.1023");

  EXPECT_STREQ(FormatVersions(Identity{}).first.data(), "0.0.0.0");
  EXPECT_STREQ(FormatVersions(Identity{}).second.data(), "0.0.0.0");
}

}  // namespace
}  // namespace drux

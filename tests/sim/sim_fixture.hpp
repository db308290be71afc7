// SPDX-License-Identifier: MIT
// A started simulator on a free port and a raw client connected to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "build_settings.hpp"
#include "drux_sim/simulator.hpp"
#include "raw_client.hpp"

namespace drux::simtest {

// Literal byte vectors hold for the default build settings only.
inline bool DefaultSettings() {
  return settings::kHighMask == 0x5AA5 && settings::kLowMask == 0xC33C && settings::kReplyCode == 0x0F1E &&
         settings::kHandshakeWord0 == 0x1357 && settings::kHandshakeWord1 == 0x2468;
}

// A command no built-in answers; tests give it a handler.
inline constexpr std::uint16_t kProbe = 4711;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Start());
    // Two words of payload, so that faults to the payload can be seen.
    sim.SetHandler(kProbe, [](const sim::Request&) { return sim::Reply{}.PutU16(0x0102).PutU16(0x0304); });
    client = std::make_unique<RawClient>(sim.Port());
    ASSERT_TRUE(client->Connected());
  }

  std::optional<RawReply> Probe() { return client->Exchange(RequestFrame(kProbe, {})); }

  sim::Simulator sim;
  std::unique_ptr<RawClient> client;
};

}  // namespace drux::simtest

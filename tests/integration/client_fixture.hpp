// SPDX-License-Identifier: MIT
// A simulator on a free port and the library's client connected to it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/client.hpp"
#include "drux_sim/simulator.hpp"

namespace drux::test {

inline transport::Endpoint ToEndpoint(std::string_view text, std::uint16_t port) {
  transport::Endpoint endpoint{};
  for (std::size_t i = 0; i < text.size() && i + 1 < endpoint.address.size(); ++i) endpoint.address[i] = text[i];
  endpoint.port = port;
  return endpoint;
}

// The library's channel to the controller.
inline transport::Channel& Client() { return Lib().client.channel; }

// Closes whatever an earlier test left open.
inline void Disconnect() {
  LockGuard guard(Client().channelLock);
  Client().CloseSocket();
}

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Disconnect();
    Lib().client.logEnabled = false;
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(Client().OpenSocket());
    ASSERT_TRUE(Client().Connect(ToEndpoint("127.0.0.1", sim.Port())));
    sim.ClearRequests();
  }
  void TearDown() override {
    Disconnect();
    sim.Stop();
  }

  struct Exchange {
    ResultCode result;
    std::vector<std::byte> payload;
    bool cut = false;
  };

  // One command through ExecuteCommand with a reply buffer of `capacity` bytes.
  Exchange Execute(std::uint32_t command, std::vector<std::uint16_t> words = {},
                   std::size_t capacity = 1024) {
    std::vector<std::byte> buffer(capacity);
    const transport::Reply reply = Client().ExecuteCommand(command, words, buffer);
    Exchange out{reply.status, {}, reply.cut};
    if (out.result == NET_OK) out.payload.assign(reply.bytes.begin(), reply.bytes.end());
    return out;
  }

  sim::Simulator sim;
};

}  // namespace drux::test

// A simulator on a free port and the library's client connected to it.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/client.hpp"
#include "drux_sim/simulator.hpp"

namespace drux::test {

inline Address ToAddress(std::string_view text) {
  Address address{};
  for (std::size_t i = 0; i < text.size() && i + 1 < address.size(); ++i) address[i] = text[i];
  return address;
}

inline ControllerClient& Client() { return Lib().client; }

// Closes whatever an earlier test left open.
inline void Disconnect() {
  LockGuard guard(Client().channelLock);
  Client().CloseSocket();
}

class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Disconnect();
    Client().logEnabled = false;
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(Client().OpenSocket());
    ASSERT_TRUE(Client().Connect(ToAddress("127.0.0.1"), sim.Port()));
    sim.ClearRequests();
  }
  void TearDown() override {
    Disconnect();
    sim.Stop();
  }

  struct Exchange {
    ResultCode result;
    std::vector<std::byte> payload;
  };

  // One command through ExecuteCommand with a reply buffer of `capacity` bytes.
  Exchange Execute(std::int32_t command, std::vector<std::uint16_t> words = {},
                   std::size_t capacity = 1024) {
    std::vector<std::byte> reply(capacity);
    std::uint32_t replyBytes = 0;
    Exchange out{Client().ExecuteCommand(command, words, reply, replyBytes), {}};
    if (out.result == NET_OK) out.payload.assign(reply.begin(), reply.begin() + replyBytes);
    return out;
  }

  sim::Simulator sim;
};

}  // namespace drux::test

// SPDX-License-Identifier: MIT
// A controller that misbehaves never hangs or ends the host: peers that
// stream or trickle bytes without a reply, during DRUX_initial and during
// the refresh; DRUX_close while an exchange is under way; a refresh cycle
// that fails with an exception.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/status.hpp"
#include "session_fixture.hpp"

namespace drux {
namespace {

using sim::FaultKind;
using test::RunLogMessages;
using test::WaitFor;

std::size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The getters the host keeps calling; each must come back, connected (0)
// or not (31).
void CallGetters() {
  int status = 0;
  std::array<int, 8> axes{};
  double position[3];
  for (int result : {DRUX_get_position(position), DRUX_get_motion_status(&status),
                     DRUX_get_axis_status(axes.data()), DRUX_get_probe_status(&status)}) {
    EXPECT_TRUE(result == 0 || result == 31) << result;
  }
}

struct PeerCase {
  const char* name;
  FaultKind kind;
  int value;
  friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }
};

// Neither peer ever sends a sync word: a streaming one as fast as the socket
// takes it, a trickling one a byte every 40 ms.
constexpr PeerCase kPeers[] = {{"Streaming", FaultKind::kStream, 60000}, {"Trickling", FaultKind::kTrickle, 40}};

class Peers : public test::SessionFixture, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(Peers, DuringInitialEveryStepEndsAndTheSessionGoesOn) {
  StartMachine(machine);
  sim.InjectFault({GetParam().kind, 258, -1, GetParam().value});
  // The identity read gives up after its four attempts; the steps after it
  // run as usual.
  EXPECT_EQ(DRUX_initial(), 0);
  const auto lines = RunLogMessages();
  EXPECT_EQ(CountOf(lines, "reconnect ret:NET_CONNECT_ERROR code:258"), 4u);
  EXPECT_EQ(lines.back(), "init ret:0");
  ASSERT_TRUE(WaitForPolls());
  CallGetters();
  EXPECT_EQ(DRUX_close(), 0);
}

TEST_P(Peers, DuringTheRefreshGettersAndCloseReturn) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  sim.InjectFault({GetParam().kind, 1163, -1, GetParam().value});
  const int connections = sim.ConnectionsAccepted();
  // The refresh thread gives up on each attempt and reconnects, again and
  // again; the host's calls are served meanwhile.
  ASSERT_TRUE(WaitFor([&] {
    CallGetters();
    return sim.ConnectionsAccepted() >= connections + 2;
  }));
  EXPECT_EQ(DRUX_close(), 0);
  EXPECT_FALSE(RefreshThreadRunning());
}

INSTANTIATE_TEST_SUITE_P(Cases, Peers, ::testing::ValuesIn(kPeers),
                         [](const auto& c) { return std::string(c.param.name); });

class Stopping : public test::SessionFixture {};

// DRUX_close ends the refresh thread's exchange at its next receive: no
// further attempt and no reconnect while it waits. Only a reconnect already
// under way when it is called may still connect.
TEST_F(Stopping, CloseEndsTheExchangeUnderWayWithoutReconnecting) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  sim.InjectFault({FaultKind::kSilence, 1163, -1});
  const int before = sim.ConnectionsAccepted();
  ASSERT_TRUE(WaitFor([&] { return sim.ConnectionsAccepted() > before; }));
  const int atClose = sim.ConnectionsAccepted();
  EXPECT_EQ(DRUX_close(), 0);
  EXPECT_LE(sim.ConnectionsAccepted(), atClose + 1);
  sim.ClearRequests();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sim.Requests().empty());
}

// A failed allocation in a refresh cycle is logged and the thread polls on.
TEST_F(Stopping, ARefreshCycleThatThrowsIsLoggedAndTheNextOneRuns) {
  StartMachine(machine);
  ASSERT_EQ(DRUX_initial(), 0);
  ASSERT_TRUE(WaitForPolls());
  drux::testing::FailRefreshCycles(3);
  ASSERT_TRUE(WaitFor([] { return CountOf(RunLogMessages(), "refresh exception:std::bad_alloc") == 3; }));
  ASSERT_TRUE(WaitForPolls());
  double position[3];
  EXPECT_EQ(DRUX_get_position(position), 0);
  EXPECT_EQ(DRUX_close(), 0);
  EXPECT_EQ(CountOf(RunLogMessages(), "refresh exception:std::bad_alloc"), 3u);
}

}  // namespace
}  // namespace drux

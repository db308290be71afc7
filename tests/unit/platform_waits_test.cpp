// SPDX-License-Identifier: MIT
// Waits of the platform layer: a sleep another thread can end, a thread
// nobody joins, and socket waits that signals cannot stretch.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/platform.hpp"

namespace drux {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far longer than any test may take: a sleep that returns was woken.
constexpr std::uint32_t kForever = 10 * 60 * 1000;

TEST(Waiter, SleepsItsTimeWhenNobodyWakesIt) {
  platform::Waiter waiter;
  EXPECT_FALSE(waiter.Sleep(5));
}

TEST(Waiter, AWakeBeforeOrDuringTheSleepEndsItAndStays) {
  platform::Waiter waiter;
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    waiter.Wake();
  });
  EXPECT_TRUE(waiter.Sleep(kForever));
  waker.join();
  EXPECT_TRUE(waiter.Sleep(kForever));
}

TEST(DetachedThread, RunsAndMayThrowWithoutEndingTheProcess) {
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  ASSERT_TRUE(platform::StartDetachedThread([ran] {
    ran->set_value();
    throw std::runtime_error("out of the body");
  }));
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
}

// A host that takes signals (an interval timer, a profiler) interrupts the
// blocking calls of the library's threads many times a second. Each wait
// still ends after its own time-out, not after a new full time-out at every
// signal: that would never end.
enum class Wait { kReceive, kSend, kPoll };

struct InterruptedCase {
  const char* name;
  Wait wait;
  friend void PrintTo(const InterruptedCase& c, std::ostream* os) { *os << c.name; }
};

class InterruptedWaits : public ::testing::TestWithParam<InterruptedCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::SocketPair(mine_, peer_)); }
  void TearDown() override {
    platform::CloseSocket(mine_);
    platform::CloseSocket(peer_);
  }
  // Fills the way to the peer, which never reads, so that a send blocks.
  void FillSendBuffers() {
    ASSERT_TRUE(platform::SetNonBlocking(mine_, true));
    const std::vector<char> block(64 * 1024, 'x');
    while (platform::Send(mine_, block.data(), block.size()) > 0) {
    }
    ASSERT_TRUE(platform::SetNonBlocking(mine_, false));
  }

  platform::SocketHandle mine_ = platform::kInvalidSocket;
  platform::SocketHandle peer_ = platform::kInvalidSocket;
};

TEST_P(InterruptedWaits, EndAfterTheirOwnTimeout) {
  constexpr std::uint32_t kTimeoutMs = 300;
  ASSERT_TRUE(platform::SetReceiveTimeout(mine_, kTimeoutMs));
  ASSERT_TRUE(platform::SetSendTimeout(mine_, kTimeoutMs));
  if (GetParam().wait == Wait::kSend) FillSendBuffers();
  char byte = 0;
  long result = 0;
  const auto start = Clock::now();
  {
    platform::SignalInterrupter interrupts(5);
    switch (GetParam().wait) {
      case Wait::kReceive:
        result = platform::Receive(mine_, &byte, 1);
        break;
      case Wait::kSend:
        result = platform::Send(mine_, &byte, 1);
        break;
      case Wait::kPoll:
        result = platform::PollReadable(mine_, kTimeoutMs);
        break;
    }
  }
  const auto waited = Clock::now() - start;
  if (GetParam().wait == Wait::kPoll) {
    EXPECT_EQ(result, 0);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(platform::LastSocketError(), platform::IoError::kTimedOut);
  }
  // Only a hang is caught here; the waits themselves are not timed.
  EXPECT_LT(waited, 60s);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedWaits,
                         ::testing::Values(InterruptedCase{"Receive", Wait::kReceive},
                                           InterruptedCase{"Send", Wait::kSend},
                                           InterruptedCase{"Poll", Wait::kPoll}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace drux

// The API lock is shared between processes: a second process waits for it,
// and a holder that dies releases it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>

#include "core/client.hpp"
#include "platform/platform.hpp"
#include "support/test_main.hpp"

namespace drux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Child: takes the API lock, says so, holds it for args[1] ms, says it lets go.
const bool registered = test::RegisterChildRole("hold-api-lock", [](const std::vector<std::string>& args) {
  const fs::path dir = args.at(0);
  LockGuard guard(Lib().apiLock);
  Touch(dir / "held");
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args.at(1))));
  Touch(dir / "released");
  return 0;
});

bool WaitForFile(const fs::path& path) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

platform::ProcessId StartHolder(int holdMs) {
  return platform::SpawnProcess(
      test::ChildCommand("hold-api-lock", {fs::current_path().string(), std::to_string(holdMs)}));
}

TEST(ApiLock, SecondProcessWaitsForTheHolder) {
  ASSERT_TRUE(registered);
  const platform::ProcessId child = StartHolder(300);
  ASSERT_NE(child, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("held"));
  {
    LockGuard guard(Lib().apiLock);
    EXPECT_TRUE(fs::exists("released")) << "got the lock while the other process held it";
  }
  EXPECT_EQ(platform::WaitProcess(child), 0);
}

TEST(ApiLock, HolderKilledWhileHoldingReleasesIt) {
  const platform::ProcessId child = StartHolder(10 * 60 * 1000);
  ASSERT_NE(child, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("held"));
  ASSERT_TRUE(platform::KillProcess(child));
  platform::WaitProcess(child);
  LockGuard guard(Lib().apiLock);  // would hang (and time out) if the lock stayed taken
  EXPECT_FALSE(fs::exists("released"));
}

TEST(ApiLock, LocksOfTheLibraryAreSystemWide) {
  const Library& lib = Lib();
  EXPECT_TRUE(lib.apiLock.Native().SystemWide());
  EXPECT_TRUE(lib.refreshLock.Native().SystemWide());
  EXPECT_TRUE(lib.client.channel.channelLock.Native().SystemWide());
  EXPECT_EQ(lib.apiLock.Native().Name(), test::ProcessLockNamespace() + "mutex_out");
  EXPECT_EQ(lib.refreshLock.Native().Name(), test::ProcessLockNamespace() + "mutex_ref");
  EXPECT_EQ(lib.client.channel.channelLock.Native().Name(), test::ProcessLockNamespace() + "mutex");
}

}  // namespace
}  // namespace drux

namespace drux {
namespace {

// A lock the system cannot create under its name still excludes the
// threads of this process.
TEST(NamedLock, FallsBackToAProcessLockWhenTheNameIsRefused) {
  // A name in an object directory that does not exist, and too long for a file.
  platform::NamedLock lock("no-such-directory\\" + std::string(400, 'n'));
  EXPECT_FALSE(lock.SystemWide());
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::promise<void> held;
  std::thread first([&] {
    lock.Lock();
    inside = true;
    held.set_value();
    std::this_thread::sleep_for(50ms);
    inside = false;
    lock.Unlock();
  });
  held.get_future().wait();
  lock.Lock();
  overlapped = inside.load();
  lock.Unlock();
  first.join();
  EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace drux

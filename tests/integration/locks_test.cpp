// SPDX-License-Identifier: MIT
// The API lock is shared between processes whatever their environment: a
// second process waits for it, a holder that dies releases it, and a child
// it forked does not keep it. A lock that reaches this process only says so
// in the run log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "VX_DRUX.h"
#include "core/client.hpp"
#include "core/test_hooks.hpp"
#include "drux_sim/simulator.hpp"
#include "platform/platform.hpp"
#include "support/log_file.hpp"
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

platform::ProcessId StartHolder(int holdMs, const std::vector<platform::EnvironmentChange>& environment = {}) {
  return platform::SpawnProcess(
      test::ChildCommand("hold-api-lock", {fs::current_path().string(), std::to_string(holdMs)}), environment);
}

// A service has no XDG_RUNTIME_DIR, a desktop program has one: both share
// the locks of their user.
struct EnvironmentCase {
  const char* name;
  std::optional<std::string> runtimeDir;
  friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
};

class HolderEnvironments : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(HolderEnvironments, SecondProcessWaitsForTheHolder) {
  ASSERT_TRUE(registered);
  std::optional<std::string> runtimeDir = GetParam().runtimeDir;
  if (runtimeDir) {
    fs::create_directory(*runtimeDir);
    fs::permissions(*runtimeDir, fs::perms::owner_all);
    runtimeDir = fs::absolute(*runtimeDir).string();
  }
  const platform::ProcessId child = StartHolder(300, {{"XDG_RUNTIME_DIR", runtimeDir}});
  ASSERT_NE(child, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("held"));
  {
    LockGuard guard(Lib().apiLock);
    EXPECT_TRUE(fs::exists("released")) << "got the lock while the other process held it";
  }
  EXPECT_EQ(platform::WaitProcess(child), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HolderEnvironments,
                         ::testing::Values(EnvironmentCase{"WithoutRuntimeDirectory", std::nullopt},
                                           EnvironmentCase{"WithRuntimeDirectory", "runtime"}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ApiLock, HolderKilledWhileHoldingReleasesIt) {
  const platform::ProcessId child = StartHolder(10 * 60 * 1000);
  ASSERT_NE(child, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("held"));
  ASSERT_TRUE(platform::KillProcess(child));
  platform::WaitProcess(child);
  LockGuard guard(Lib().apiLock);  // would hang (and time out) if the lock stayed taken
  EXPECT_FALSE(fs::exists("released"));
}

// Child: takes the API lock, forks a child that lives on without it, says
// so (with the forked child's id) and holds the lock until killed.
const bool forkRole = test::RegisterChildRole("hold-and-fork", [](const std::vector<std::string>& args) {
  const fs::path dir = args.at(0);
  Lib().apiLock.Lock();
  const platform::ProcessId forked = platform::ForkProcess([] {
    std::this_thread::sleep_for(std::chrono::minutes(10));
    return 0;
  });
  std::ofstream(dir / "forked.tmp") << forked;
  fs::rename(dir / "forked.tmp", dir / "forked");
  std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
});

// The holder dies; the child it forked while holding lives on and must not
// keep the lock (a lock of the open file would stay with it).
TEST(ApiLock, AForkedChildDoesNotKeepItsParentsLock) {
  ASSERT_TRUE(forkRole);
  const platform::ProcessId holder =
      platform::SpawnProcess(test::ChildCommand("hold-and-fork", {fs::current_path().string()}));
  ASSERT_NE(holder, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("forked"));
  platform::ProcessId forked = platform::kNoProcess;
  std::ifstream("forked") >> forked;
  if (forked == platform::kNoProcess) {
    platform::KillProcess(holder);
    platform::WaitProcess(holder);
    GTEST_SKIP() << "processes cannot be forked here";
  }
  ASSERT_TRUE(platform::KillProcess(holder));
  platform::WaitProcess(holder);
  {
    LockGuard guard(Lib().apiLock);  // would hang (and time out) if the forked child held it
  }
  EXPECT_TRUE(platform::KillProcess(forked));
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

// Locks that reach this process only are never silent: DRUX_initial says so
// for each of them, whatever the log switch.
TEST(NamedLock, ProcessLocalLocksAreLoggedAtInitial) {
  sim::Simulator sim;
  ASSERT_TRUE(sim.Start());
  drux::testing::UseControllerEndpoint("127.0.0.1", sim.Port());
  // A name no system takes: an object directory that does not exist, and
  // too long for a file.
  drux::testing::UseLockNamespace("no-such-directory\\" + std::string(400, 'n'));
  DRUX_log_enable(false);
  sim.RefuseConnections(true);
  const int result = DRUX_initial();
  const Library& lib = Lib();
  std::vector<std::string> expected;
  for (const SystemLock* lock : {&lib.client.channel.channelLock, &lib.apiLock, &lib.refreshLock}) {
    EXPECT_FALSE(lock->Native().SystemWide());
    expected.push_back("lock " + lock->Native().Name() + " excludes this process only: " + lock->Native().Problem());
  }
  drux::testing::UseLockNamespace(test::ProcessLockNamespace());
  EXPECT_EQ(result, 31);
  expected.push_back("timeout nRet:0");
  EXPECT_EQ(test::RunLogMessages(), expected);
}

}  // namespace
}  // namespace drux

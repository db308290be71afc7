// SPDX-License-Identifier: MIT
// Where named locks keep their files, and files they find there: only a
// place private to this user is taken, and a lock file is set up anew only
// when no process uses it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/platform.hpp"
#include "support/test_main.hpp"

namespace drux {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where this OS keeps locks in files; empty where it does not.
bool LockFilesHere() { return !platform::ChooseLockPlace({(fs::current_path() / "probe").string()}).place.empty(); }

// True when two threads never hold `lock` at the same time.
bool Excludes(platform::NamedLock& lock) {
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
  return !overlapped;
}

enum class First { kMissing, kOpenToOthers, kLink, kFile, kSquatted };

struct PlaceCase {
  const char* name;
  First first;
  const char* refusal;  // nullptr: the first place is taken
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }
};

class LockPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(LockPlaces, TheFirstPlacePrivateToThisUserIsTaken) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  const PlaceCase& c = GetParam();
  const std::string first = (fs::current_path() / "first").string();
  const std::string second = (fs::current_path() / "second").string();
  switch (c.first) {
    case First::kMissing:
      break;
    case First::kOpenToOthers:
      fs::create_directory(first);
      fs::permissions(first, fs::perms::all);
      break;
    case First::kLink:
      fs::create_directory(second);
      fs::create_directory_symlink(second, first);
      break;
    case First::kFile:
      std::ofstream(first) << "x";
      break;
    case First::kSquatted:
      fs::create_directory(first);
      if (!platform::GiveToAnotherUser(first)) GTEST_SKIP() << "only root can give a directory to another user";
      break;
  }
  const platform::LockPlaceChoice choice = platform::ChooseLockPlace({first, second});
  if (c.refusal == nullptr) {
    EXPECT_EQ(choice.place, first);
    EXPECT_TRUE(choice.refused.empty());
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::mask, fs::perms::owner_all);
  } else {
    EXPECT_EQ(choice.place, second);
    EXPECT_EQ(choice.refused, std::vector<std::string>{first + ": " + c.refusal});
    EXPECT_EQ(fs::status(second).permissions() & fs::perms::mask, fs::perms::owner_all);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockPlaces,
    ::testing::Values(PlaceCase{"MissingIsMadePrivate", First::kMissing, nullptr},
                      PlaceCase{"OursButOpenToOthersIsClosed", First::kOpenToOthers, nullptr},
                      PlaceCase{"SymbolicLink", First::kLink, "not a directory"},
                      PlaceCase{"PlainFile", First::kFile, "not a directory"},
                      PlaceCase{"SquattedByAnotherUser", First::kSquatted, "owned by another user"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LockPlaces, NoPlaceLeftIsSaidAndPicksNothing) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  std::ofstream("first") << "x";
  std::ofstream("second") << "x";
  const platform::LockPlaceChoice choice = platform::ChooseLockPlace({"first", "second"});
  EXPECT_TRUE(choice.place.empty());
  EXPECT_EQ(choice.refused, (std::vector<std::string>{"first: not a directory", "second: not a directory"}));
}

// Where a lock file goes follows from the user alone: the library's own
// place, which no environment variable changes (see the lock tests across
// processes).
TEST(LockFiles, LiveInThePlaceOfTheUser) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  platform::NamedLock lock("place");
  ASSERT_TRUE(lock.SystemWide()) << lock.Problem();
  const std::string place = lock.Place();
  EXPECT_TRUE(place.starts_with("/tmp/drux-locks-") || place.starts_with("/dev/shm/drux-locks-")) << place;
  EXPECT_TRUE(place.ends_with("/" + test::ProcessLockNamespace() + "place.lock")) << place;
}

// Left by a crash or by an older library: nobody uses it, so it is set up anew.
TEST(LockFiles, AFileOfTheWrongSizeNobodyUsesIsSetUpAnew) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  const fs::path place = fs::path(platform::NamedLock("probe").Place()).parent_path();
  const fs::path file = place / (test::ProcessLockNamespace() + "wrong-size.lock");
  std::ofstream(file, std::ios::binary) << std::string(10, '\xFF');
  platform::NamedLock lock("wrong-size");
  ASSERT_TRUE(lock.SystemWide()) << lock.Problem();
  EXPECT_NE(fs::file_size(file), 10u);
  EXPECT_TRUE(Excludes(lock));
}

// Only root could have put it into the user's own directory: not trusted.
TEST(LockFiles, AFileOfAnotherUserIsNotUsed) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  const fs::path place = fs::path(platform::NamedLock("probe").Place()).parent_path();
  const fs::path file = place / (test::ProcessLockNamespace() + "foreign-owner.lock");
  std::ofstream(file, std::ios::binary) << "x";
  if (!platform::GiveToAnotherUser(file.string())) GTEST_SKIP() << "only root can give a file to another user";
  platform::NamedLock lock("foreign-owner");
  EXPECT_FALSE(lock.SystemWide());
  EXPECT_EQ(lock.Problem(), file.string() + ": not a file of this user");
  EXPECT_TRUE(Excludes(lock));
}

// Child: opens lock args[1], says so in file args[0], and stays until killed.
const bool openRole = test::RegisterChildRole("open-lock", [](const std::vector<std::string>& args) {
  platform::NamedLock lock(args.at(1));
  if (!lock.SystemWide()) return 2;
  std::ofstream(args.at(0)) << lock.Place();
  std::this_thread::sleep_for(10min);
  return 0;
});

bool WaitForFile(const fs::path& path) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A header this build does not know, on a file another process holds open:
// it belongs to another build of the library, whose mutex must not be
// overwritten. The lock stays in this process, and says why.
TEST(LockFiles, AFileAnotherBuildUsesIsLeftAlone) {
  if (!LockFilesHere()) GTEST_SKIP() << "locks are kernel objects here";
  ASSERT_TRUE(openRole);
  const platform::ProcessId child =
      platform::SpawnProcess(test::ChildCommand("open-lock", {(fs::current_path() / "opened").string(), "foreign"}));
  ASSERT_NE(child, platform::kNoProcess);
  ASSERT_TRUE(WaitForFile("opened"));
  std::string path;
  std::ifstream("opened") >> path;
  {
    std::fstream header(path, std::ios::binary | std::ios::in | std::ios::out);
    header.write("\x01\x02\x03\x04", 4);
  }
  platform::NamedLock lock("foreign");
  EXPECT_FALSE(lock.SystemWide());
  EXPECT_EQ(lock.Problem(), path + ": in use by another build of the library");
  EXPECT_TRUE(lock.Place().empty());
  EXPECT_TRUE(Excludes(lock));
  platform::KillProcess(child);
  platform::WaitProcess(child);
}

}  // namespace
}  // namespace drux

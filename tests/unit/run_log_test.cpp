// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "common/run_log.hpp"
#include "platform/platform.hpp"
#include "support/log_file.hpp"
#include "support/test_main.hpp"

namespace drux {
namespace {

using test::ReadRunLog;
using test::RunLogExists;
using test::RunLogMessages;

TEST(RunLog, LineFormatPadsEveryFieldAndEndsInCrLf) {
  EXPECT_EQ(FormatLogLine({2024, 3, 5, 9, 5, 7, 42}, "DRUX_initial"),
            "2024/03/05 09:05:07.042  - DRUX_initial\r\n");
  EXPECT_EQ(FormatLogLine({987, 12, 31, 23, 59, 59, 999}, ""), " 987/12/31 23:59:59.999  - \r\n");
}

TEST(RunLog, MessagesRenderIntegersPlainAndRealsWithSixDecimals) {
  EXPECT_EQ(LogMessage("DRUX reconnect ret:", 4105, " code:", 1163), "DRUX reconnect ret:4105 code:1163");
  EXPECT_EQ(LogMessage("nRet:", -1), "nRet:-1");
  EXPECT_EQ(LogMessage(Real{0.0}, " ", Real{12.5}, " ", Real{-3.0}), "0.000000 12.500000 -3.000000");
}

TEST(RunLog, AppendsLinesInCallOrder) {
  WriteLog("first", true);
  WriteLog("second", true);
  EXPECT_EQ(RunLogMessages(), (std::vector<std::string>{"first", "second"}));
  // Written in binary: CR LF exactly once per line on every OS.
  EXPECT_EQ(ReadRunLog().find("\r\r"), std::string::npos);
}

TEST(RunLog, SilentWhenDisabled) {
  WriteLog("hidden", false);
  EXPECT_FALSE(RunLogExists());
}

TEST(RunLog, AFileThatCannotBeOpenedDropsTheLineSilently) {
  std::filesystem::create_directory("Run_Info.log");  // a directory cannot be opened for appending
  WriteLog("lost", true);
  EXPECT_TRUE(std::filesystem::is_directory("Run_Info.log"));
}

TEST(RunLog, ADeletedFileIsCreatedAnew) {
  WriteLog("one", true);
  std::filesystem::remove("Run_Info.log");
  WriteLog("two", true);
  EXPECT_EQ(RunLogMessages(), (std::vector<std::string>{"two"}));
}

constexpr int kLinesPerWriter = 10000;

// Long enough that a line cut into, or written over, cannot go unnoticed.
std::string WriterLine(const std::string& writer, int n) {
  return writer + " " + std::to_string(n) + " " + std::string(120, static_cast<char>('a' + n % 26));
}

void WriteLines(const std::string& writer) {
  for (int n = 0; n < kLinesPerWriter; ++n) WriteLog(WriterLine(writer, n), true);
}

// Child: writes its lines into the run log of directory args[0].
const bool writerRole = test::RegisterChildRole("write-log", [](const std::vector<std::string>& args) {
  std::filesystem::current_path(args.at(0));
  WriteLines(args.at(1));
  return 0;
});

// Each line goes out in one append: lines of two threads and two processes
// at the same time all arrive, whole, each writer's in its order.
TEST(RunLog, LinesOfThreadsAndProcessesNeverMix) {
  ASSERT_TRUE(writerRole);
  const std::string here = std::filesystem::current_path().string();
  std::vector<platform::ProcessId> children;
  for (const char* writer : {"process-1", "process-2"}) {
    children.push_back(platform::SpawnProcess(test::ChildCommand("write-log", {here, writer})));
    ASSERT_NE(children.back(), platform::kNoProcess);
  }
  std::thread first(WriteLines, "thread-1");
  std::thread second(WriteLines, "thread-2");
  first.join();
  second.join();
  for (platform::ProcessId child : children) EXPECT_EQ(platform::WaitProcess(child), 0);

  std::map<std::string, int> next;
  std::size_t count = 0;
  for (const std::string& message : RunLogMessages()) {
    const std::string writer = message.substr(0, message.find(' '));
    ASSERT_EQ(message, WriterLine(writer, next[writer])) << "line " << count;
    ++next[writer];
    ++count;
  }
  EXPECT_EQ(count, 4u * kLinesPerWriter);
  EXPECT_EQ(next, (std::map<std::string, int>{{"process-1", kLinesPerWriter},
                                              {"process-2", kLinesPerWriter},
                                              {"thread-1", kLinesPerWriter},
                                              {"thread-2", kLinesPerWriter}}));
}

}  // namespace
}  // namespace drux

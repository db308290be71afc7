#include <gtest/gtest.h>

#include <filesystem>

#include "common/run_log.hpp"
#include "support/log_file.hpp"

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

}  // namespace
}  // namespace drux

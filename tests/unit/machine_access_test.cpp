// SPDX-License-Identifier: MIT
// The password judgement, row by row, without a controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.hpp"
#include "machine/errors_access.hpp"

namespace drux {
namespace {

std::vector<std::byte> BytesOf(const std::string& text) {
  std::vector<std::byte> out;
  for (char c : text) out.push_back(static_cast<std::byte>(c));
  return out;
}

const std::string kMarker(settings::kNoPasswordMarker, settings::kNoPasswordMarker + 16);

struct JudgeCase {
  const char* name;
  ResultCode read;
  std::string stored;
  std::string presented;
  PasswordVerdict verdict;
  friend void PrintTo(const JudgeCase& c, std::ostream* os) { *os << c.name; }
};

class PasswordJudge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(PasswordJudge, FollowsTheTable) {
  const JudgeCase& c = GetParam();
  const std::vector<std::byte> stored = BytesOf(c.stored);
  const std::vector<std::byte> presented = BytesOf(c.presented);
  EXPECT_EQ(JudgePassword(c.read, stored, presented), c.verdict);
}

constexpr PasswordVerdict kAccept{RET_OK, true};
constexpr PasswordVerdict kRefuse{RET_ACCESS_DENIED, false};

INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordJudge,
    ::testing::Values(JudgeCase{"ConnectionLost", 4108, "", "x", {RET_COMM_ERROR, std::nullopt}},
                      JudgeCase{"Status4115", 4115, "", "x", {4115, std::nullopt}},
                      JudgeCase{"Status4104", 4104, "", "", {4104, std::nullopt}},
                      JudgeCase{"FrameError", 4105, "", "", {4105, std::nullopt}},
                      JudgeCase{"NoPasswordStored", 4110, "", "anything", kAccept},
                      JudgeCase{"FactoryMarker", 4109, kMarker, "whatever, of any length", kAccept},
                      JudgeCase{"FactoryMarkerEmptyPresented", 4109, kMarker, "", kAccept},
                      JudgeCase{"EmptyStoredEmptyPresented", 4109, "", "", kAccept},
                      JudgeCase{"NoDataEmptyPresented", 0, "", "", kAccept},
                      JudgeCase{"EmptyStoredOtherPresented", 0, "", "abc", kRefuse},
                      JudgeCase{"Equal", 4109, "s3cret", "s3cret", kAccept},
                      JudgeCase{"AddedTerminator", 4109, "s3cret", std::string("s3cret", 7), kRefuse},
                      JudgeCase{"StoredAsPrefix", 4109, "s3cret", "s3cret!", kRefuse},
                      JudgeCase{"Shorter", 4109, "s3cret", "s3cre", kRefuse},
                      JudgeCase{"FirstByteDiffers", 4109, "s3cret", "S3cret", kRefuse},
                      JudgeCase{"LastByteDiffers", 4109, "s3cret", "s3creT", kRefuse},
                      JudgeCase{"SixteenBytesNotTheMarker", 4109, "DRUX-NO-PASSWORX", "DRUX-NO-PASSWORX", kAccept},
                      JudgeCase{"MarkerPresentedToAnotherPassword", 4109, "DRUX-NO-PASSWORX", kMarker, kRefuse}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SecretsEqual, FindsADifferenceAtEveryPosition) {
  std::vector<std::byte> a(64, std::byte{0x5A});
  EXPECT_TRUE(SecretsEqual(a, a));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::byte flip : {std::byte{0x01}, std::byte{0x80}}) {
      std::vector<std::byte> b = a;
      b[i] ^= flip;
      EXPECT_FALSE(SecretsEqual(a, b)) << i;
    }
  }
  EXPECT_FALSE(SecretsEqual(std::span(a).first(63), a));
  EXPECT_TRUE(SecretsEqual({}, {}));
}

}  // namespace
}  // namespace drux

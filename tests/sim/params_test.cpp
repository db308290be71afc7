// SPDX-License-Identifier: MIT
// The parameter store behind commands 2049 (read) and 2048 (write), pinned
// to literal bytes, and the store's own checks.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "sim_fixture.hpp"

namespace drux::simtest {
namespace {

constexpr std::uint16_t kRead = 2049;
constexpr std::uint16_t kWrite = 2048;

sim::ParamStore::Value Value(std::uint16_t type, Bytes bytes) { return {type, std::move(bytes)}; }

// The request words as bytes, for writes, which are built as bytes.
std::vector<std::uint16_t> Words(const Bytes& bytes) {
  std::vector<std::uint16_t> words;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) words.push_back(LoadU16At(bytes, i));
  return words;
}

using Params = SimTest;

TEST_F(Params, ReadReplyBytes) {
  sim.Params().SetDouble(0x1001, 1.5);
  sim.Params().SetWord(0x0003, 0x1234);
  sim.Params().Set(0x3002, Value(0, ToBytes({0x7F})));  // one byte: the next entry is unaligned
  sim.Params().SetText(0x0400, "SN-42");
  // Absent: 0x2005. Descriptors: type + elements * 16.
  const auto reply = client->Exchange(
      RequestFrame(kRead, {5, 0, 0x1001, 0x0019, 0x0003, 0x0013, 0x3002, 0x0010, 0x0400, 0x020A, 0x2005, 0x0015}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 4109);
  const Bytes expected = Concat({ToBytes({5, 0, 0, 0}),
                                 ToBytes({0x01, 0x10, 0x19, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}),
                                 ToBytes({0x03, 0x00, 0x13, 0x00, 0x34, 0x12}),
                                 ToBytes({0x02, 0x30, 0x10, 0x00, 0x7F}),
                                 ToBytes({0x00, 0x04, 0x0A, 0x02, 'S', 'N', '-', '4', '2'}), Bytes(27),
                                 ToBytes({0x05, 0x20, 0x05, 0x00}), Bytes(1)});
  EXPECT_EQ(reply->payload, expected);
  EXPECT_EQ(reply->checksum, reply->PayloadSum());
}

TEST_F(Params, WriteStoresBothValuesAndReadsThemBack) {
  // 20.0 as a double to 0x0302, -2 as an int32 to 0x0303.
  const Bytes request = ToBytes({0x02, 0x00, 0x00, 0x00, 0x02, 0x03, 0x19, 0x00, 0, 0, 0, 0, 0, 0, 0x34, 0x40,
                                 0x03, 0x03, 0x15, 0x00, 0xFE, 0xFF, 0xFF, 0xFF});
  auto reply = client->Exchange(RequestFrame(kWrite, Words(request)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 4109);
  EXPECT_TRUE(reply->payload.empty());

  sim::ParamStore::Value value;
  ASSERT_TRUE(sim.Params().Get(0x0302, value));
  EXPECT_EQ(value.type, 9);
  EXPECT_EQ(sim.Params().GetDouble(0x0302), 20.0);
  ASSERT_TRUE(sim.Params().Get(0x0303, value));
  EXPECT_EQ(value.type, 5);
  EXPECT_EQ(value.bytes, ToBytes({0xFE, 0xFF, 0xFF, 0xFF}));

  reply = client->Exchange(RequestFrame(kRead, {2, 0, 0x0303, 0x0015, 0x0302, 0x0019}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, ToBytes({2, 0, 0, 0, 0x03, 0x03, 0x15, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x02, 0x03, 0x19,
                                     0x00, 0, 0, 0, 0, 0, 0, 0x34, 0x40}));
}

struct WriteCase {
  std::uint16_t type;
  std::size_t length;  // write length of the type
  bool secondCut;      // the packed request has an odd length: the last byte is not sent
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << "type " << c.type; }
};

class ParamWrite : public SimTest, public ::testing::WithParamInterface<WriteCase> {};

// Entry one of each type, then a double; the request is cut to whole words
// the way the library sends it.
TEST_P(ParamWrite, EveryTypeIsStoredWithItsWriteLength) {
  const WriteCase& c = GetParam();
  Bytes first;
  for (std::size_t i = 0; i < c.length; ++i) first.push_back(static_cast<std::byte>(0x11 + i));
  const Bytes second = ToBytes({1, 2, 3, 4, 5, 6, 7, 8});
  Bytes request = Concat({ToBytes({2, 0, 0, 0, 0x05, 0x00, c.type + 16, 0}), first,
                          ToBytes({0x06, 0x10, 9 + 16, 0}), second});
  request.resize(request.size() / 2 * 2);
  const auto reply = client->Exchange(RequestFrame(kWrite, Words(request)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 4109);

  sim::ParamStore::Value value;
  ASSERT_TRUE(sim.Params().Get(0x0005, value));
  EXPECT_EQ(value.type, c.type);
  EXPECT_EQ(value.bytes, first);
  ASSERT_TRUE(sim.Params().Get(0x1006, value));
  EXPECT_EQ(value.type, 9);
  EXPECT_EQ(value.bytes, c.secondCut ? ToBytes({1, 2, 3, 4, 5, 6, 7, 0}) : second);
}

INSTANTIATE_TEST_SUITE_P(Types, ParamWrite,
                         ::testing::Values(WriteCase{0, 1, true}, WriteCase{1, 1, true}, WriteCase{2, 2, false},
                                           WriteCase{3, 2, false}, WriteCase{4, 4, false}, WriteCase{5, 4, false},
                                           WriteCase{6, 8, false}, WriteCase{7, 8, false}, WriteCase{8, 4, false},
                                           WriteCase{9, 8, false}, WriteCase{10, 32, false}),
                         [](const auto& c) { return "Type" + std::to_string(c.param.type); });

TEST_F(Params, WrittenTextReadsBackAsThirtyTwoElements) {
  Bytes text(32);
  std::memcpy(text.data(), "SERIAL-7", 8);
  const Bytes request = Concat({ToBytes({1, 0, 0, 0, 0x00, 0x04, 10 + 16, 0}), text});
  ASSERT_TRUE(client->Exchange(RequestFrame(kWrite, Words(request))));
  const auto reply = client->Exchange(RequestFrame(kRead, {1, 0, 0x0400, 0x020A}));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, Concat({ToBytes({1, 0, 0, 0, 0x00, 0x04, 0x0A, 0x02}), text}));
}

struct MalformedCase {
  const char* name;
  std::uint16_t command;
  Bytes payload;
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedParams : public SimTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedParams, AreRejectedAndStoreNothing) {
  sim.Params().SetWord(0x0001, 0xAAAA);
  const auto reply = client->Exchange(RequestFrame(GetParam().command, Words(GetParam().payload)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, sim::kStatusRejected);
  EXPECT_TRUE(reply->payload.empty());
  EXPECT_EQ(sim.Params().GetDouble(0x0001), double{0xAAAA});
  sim::ParamStore::Value value;
  EXPECT_FALSE(sim.Params().Get(0x0002, value));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedParams,
    ::testing::Values(
        MalformedCase{"ReadOneWord", kRead, ToBytes({1, 0})},
        MalformedCase{"ReadMoreEntriesThanSent", kRead, ToBytes({2, 0, 0, 0, 0x01, 0x00, 0x13, 0x00})},
        MalformedCase{"WriteOneWord", kWrite, ToBytes({2, 0})},
        MalformedCase{"WriteTypeEleven", kWrite, ToBytes({1, 0, 0, 0, 0x02, 0x00, 11 + 16, 0, 0, 0})},
        MalformedCase{"WriteEntryHeaderCut", kWrite, ToBytes({2, 0, 0, 0, 0x02, 0x00, 0x13, 0, 0x55, 0x55, 0x01})},
        // The first entry is whole and must not be stored alone.
        MalformedCase{"WriteSecondValueCutShort", kWrite,
                      ToBytes({2, 0, 0, 0, 0x01, 0x00, 0x13, 0, 0x55, 0x55, 0x02, 0x00, 0x19, 0, 1, 2, 3, 4})}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(SimParamStore, RefusesValuesTheWireCannotCarry) {
  sim::ParamStore store;
  EXPECT_THROW(store.Set(1, Value(11, Bytes(2))), std::invalid_argument);
  EXPECT_THROW(store.Set(1, Value(3, Bytes{})), std::invalid_argument);
  EXPECT_THROW(store.Set(1, Value(3, Bytes(3))), std::invalid_argument);
  EXPECT_THROW(store.Set(1, Value(9, Bytes(40))), std::invalid_argument);
  EXPECT_THROW(store.SetText(1, std::string(33, 'x')), std::invalid_argument);
  sim::ParamStore::Value value;
  EXPECT_FALSE(store.Get(1, value));
  store.SetText(1, std::string(32, 'x'));
  ASSERT_TRUE(store.Get(1, value));
  EXPECT_EQ(value.bytes.size(), 32u);
  store.Erase(1);
  EXPECT_FALSE(store.Get(1, value));
}

TEST(SimParamStore, GetDoubleConvertsTheNumericTypes) {
  sim::ParamStore store;
  store.SetWord(1, 0xFFFE);
  store.SetInt32(2, -7);
  store.Set(3, Value(8, ToBytes({0x00, 0x00, 0x20, 0xC0})));  // -2.5f
  store.SetDouble(4, 0.125);
  store.SetText(5, "12");
  EXPECT_EQ(store.GetDouble(1), 65534.0);
  EXPECT_EQ(store.GetDouble(2), -7.0);
  EXPECT_EQ(store.GetDouble(3), -2.5);
  EXPECT_EQ(store.GetDouble(4), 0.125);
  EXPECT_EQ(store.GetDouble(5), 0.0);
  EXPECT_EQ(store.GetDouble(6), 0.0);
  store.Clear();
  EXPECT_EQ(store.GetDouble(4), 0.0);
}

}  // namespace
}  // namespace drux::simtest

// SPDX-License-Identifier: MIT
// Frames on the wire: literal handshake bytes, the statuses of the built-in
// answers, requests split, coalesced or behind garbage, and the request record.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "sim_fixture.hpp"

namespace drux::simtest {
namespace {

TEST_F(SimTest, HandshakeRequestAndReplyBytes) {
  if (!DefaultSettings()) GTEST_SKIP() << "literal bytes need the default build settings";
  const Bytes request = ToBytes({0xC4, 0xD3, 0xE2, 0xF1, 0x3D, 0xC2, 0xA4, 0x5B, 0x02, 0, 0, 0, 0xBF, 0x37, 0, 0,
                                 0x57, 0x13, 0x68, 0x24});
  ASSERT_TRUE(client->Send(request));
  EXPECT_EQ(client->Receive(20), ToBytes({0xC4, 0xD3, 0xE2, 0xF1, 0x22, 0xCC, 0xBB, 0x55, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x01, 0x01, 0x0D, 0x10}));
  const auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 257);
  EXPECT_EQ(requests[0].commandWord, 0x5BA4C23Du);
  EXPECT_EQ(requests[0].words, (std::vector<std::uint16_t>{0x1357, 0x2468}));
  EXPECT_EQ(requests[0].frame, request);
  EXPECT_TRUE(requests[0].checksumOk);
}

struct StatusCase {
  const char* name;
  std::uint16_t command;
  std::vector<std::uint16_t> words;
  std::uint16_t status;
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltInStatus : public SimTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BuiltInStatus, AnswersWithAnEmptyPayload) {
  const StatusCase& c = GetParam();
  const auto reply = client->Exchange(RequestFrame(c.command, c.words));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->skipped, 0u);
  EXPECT_EQ(reply->tag, ExpectedReplyTag());
  EXPECT_EQ(reply->command, c.command);
  EXPECT_EQ(reply->status, c.status);
  EXPECT_EQ(reply->wordCount, 0u);
  EXPECT_EQ(reply->checksum, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltInStatus,
    ::testing::Values(StatusCase{"Handshake", 257, {settings::kHandshakeWord0, settings::kHandshakeWord1}, 4109},
                      StatusCase{"HandshakeWordsSwapped", 257,
                                 {settings::kHandshakeWord1, settings::kHandshakeWord0}, 4104},
                      StatusCase{"HandshakeWithAThirdWord", 257,
                                 {settings::kHandshakeWord0, settings::kHandshakeWord1, 0}, 4104},
                      StatusCase{"HandshakeWithoutWords", 257, {}, 4104},
                      StatusCase{"UnknownCommand", 4712, {1, 2, 3}, 4104},
                      StatusCase{"CommandZero", 0, {}, 4104},
                      StatusCase{"ReadWithoutWords", 2049, {}, 4104},
                      StatusCase{"WriteWithoutWords", 2048, {}, 4104}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(SimTest, RequestSentByteByByteIsAnswered) {
  const Bytes request = RequestFrame(kProbe, {7, 8, 9});
  for (std::byte b : request) ASSERT_TRUE(client->Send(Bytes{b}));
  const auto reply = client->ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, kProbe);
  EXPECT_EQ(reply->status, 4109);
  EXPECT_EQ(reply->payload, ToBytes({0x02, 0x01, 0x04, 0x03}));
  ASSERT_EQ(sim.Requests().size(), 1u);
  EXPECT_EQ(sim.Requests()[0].words, (std::vector<std::uint16_t>{7, 8, 9}));
}

// Garbage the parser must skip: plain bytes, a sync word cut short, a sync
// word whose command-word halves disagree, and one announcing a frame larger
// than any request.
TEST_F(SimTest, CoalescedRequestsBehindGarbageAreAnsweredInOrder) {
  const Bytes probe = RequestFrame(kProbe, {});
  const Bytes garbage = Concat({ToBytes({0x00, 0xFF, 0xC4, 0xD3, 0xE2, 0x17, 0xC4, 0xC4, 0xD3}),
                                ToBytes({0xC4, 0xD3, 0xE2, 0xF1, 0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}),
                                Bytes(probe.begin(), probe.begin() + 8),
                                ToBytes({0x00, 0xC8, 0x00, 0x00, 0, 0, 0, 0})});
  const Bytes first = RequestFrame(kProbe, {1});
  const Bytes second = HandshakeFrame();
  ASSERT_TRUE(client->Send(Concat({garbage, first, ToBytes({0x55}), second})));

  const auto a = client->ReadReply();
  const auto b = client->ReadReply();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->skipped, 0u);
  EXPECT_EQ(a->command, kProbe);
  EXPECT_EQ(b->skipped, 0u);
  EXPECT_EQ(b->command, 257);
  EXPECT_EQ(b->status, 4109);
  const auto requests = sim.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].frame, first);
  EXPECT_EQ(requests[1].frame, second);
}

TEST_F(SimTest, BadRequestChecksumIsAnswered4102WithoutRunningTheHandler) {
  std::atomic<int> calls{0};
  sim.SetHandler(kProbe, [&](const sim::Request&) {
    ++calls;
    return sim::Reply{};
  });
  const auto reply = client->Exchange(RequestFrame(kProbe, {5, 6}, 1));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->command, kProbe);
  EXPECT_EQ(reply->status, sim::kStatusBadChecksum);
  EXPECT_EQ(reply->wordCount, 0u);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(sim.Requests().size(), 1u);
  EXPECT_FALSE(sim.Requests()[0].checksumOk);
  EXPECT_EQ(sim.Requests()[0].words, (std::vector<std::uint16_t>{5, 6}));
}

TEST_F(SimTest, HandlersOverrideBuiltInsAndOddPayloadsArePadded) {
  sim.SetHandler(257, [](const sim::Request& r) {
    const char text[] = "abc";
    return sim::Reply{}.PutU16(static_cast<std::uint16_t>(r.words.size())).PutBytes(text, 3);
  });
  auto reply = client->Exchange(HandshakeFrame());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 4109);
  EXPECT_EQ(reply->payload, ToBytes({2, 0, 'a', 'b', 'c', 0}));
  EXPECT_EQ(reply->checksum, reply->PayloadSum());

  // A payload filled in directly with an odd length goes out padded too.
  sim.SetHandler(257, [](const sim::Request&) { return sim::Reply{4109, ToBytes({9})}; });
  reply = client->Exchange(HandshakeFrame());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, ToBytes({9, 0}));

  sim.RemoveHandler(257);
  reply = client->Exchange(HandshakeFrame());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->payload.empty());
  EXPECT_THROW(sim.SetHandler(1, sim::Simulator::Handler{}), std::invalid_argument);
}

TEST_F(SimTest, HandlerThatThrowsIsAnsweredRejectedAndServingGoesOn) {
  sim.SetHandler(kProbe, [](const sim::Request&) -> sim::Reply { throw std::runtime_error("test failure"); });
  auto reply = Probe();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, sim::kStatusRejected);
  reply = client->Exchange(HandshakeFrame());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 4109);
}

TEST_F(SimTest, RequestRecordFiltersClearsAndKeepsTheNewest) {
  ASSERT_TRUE(Probe());
  ASSERT_TRUE(client->Exchange(HandshakeFrame()));
  ASSERT_TRUE(client->Exchange(RequestFrame(kProbe, {3})));
  EXPECT_EQ(sim.Requests().size(), 3u);
  const auto probes = sim.RequestsFor(kProbe);
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[1].words, std::vector<std::uint16_t>{3});
  sim.ClearRequests();
  EXPECT_TRUE(sim.Requests().empty());

  sim::Simulator small(sim::Simulator::Options{"127.0.0.1", 0, 2});
  ASSERT_TRUE(small.Start());
  RawClient other(small.Port());
  ASSERT_TRUE(other.Connected());
  for (std::uint16_t w = 1; w <= 3; ++w) ASSERT_TRUE(other.Exchange(RequestFrame(kProbe, {w})));
  const auto kept = small.Requests();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].words, std::vector<std::uint16_t>{2});
  EXPECT_EQ(kept[1].words, std::vector<std::uint16_t>{3});
}

}  // namespace
}  // namespace drux::simtest

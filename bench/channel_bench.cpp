// One status poll through ExecuteCommand against the simulator, beside a
// bare TCP ping-pong of the same request and reply bytes on loopback: what
// the command channel costs on top of the network.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "core/client.hpp"
#include "drux_sim/simulator.hpp"
#include "transport/codec.hpp"

namespace drux::bench {
namespace {

constexpr std::uint16_t kCommand = 1163;
constexpr std::size_t kReplyPayload = 102;

std::vector<std::byte> ReplyPayload() {
  std::vector<std::byte> payload(kReplyPayload);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::byte>(i * 7);
  return payload;
}

// The reply frame exactly as the controller sends it.
std::vector<std::byte> ReplyFrame() {
  const std::vector<std::byte> payload = ReplyPayload();
  std::vector<std::byte> frame(kReplyHeaderBytes + payload.size());
  StoreU32(frame, 0, kSyncWord);
  StoreU32(frame, 4, kReplyTag);
  StoreU32(frame, 8, static_cast<std::uint32_t>(payload.size() / 2));
  StoreU32(frame, 12, Checksum(std::span<const std::byte>(payload)));
  StoreU16(frame, 16, kCommand);
  StoreU16(frame, 18, 4109);
  std::copy(payload.begin(), payload.end(), frame.begin() + kReplyHeaderBytes);
  return frame;
}

bool ReceiveAll(platform::SocketHandle s, std::byte* data, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    long n = platform::Receive(s, data + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

void ExecuteCommandRoundTrip(benchmark::State& state) {
  sim::Simulator::Options options;
  options.requestLogLimit = 0;
  sim::Simulator sim(options);
  const std::vector<std::byte> payload = ReplyPayload();
  sim.SetHandler(kCommand, [&](const sim::Request&) { return sim::Reply{4109, payload}; });
  if (!sim.Start()) return state.SkipWithError("simulator did not start");
  ControllerClient& client = Lib().client;
  Address address{'1', '2', '7', '.', '0', '.', '0', '.', '1'};
  if (!client.OpenSocket() || !client.Connect(address, sim.Port())) return state.SkipWithError("no connection");

  const std::uint16_t words[] = {15};
  std::array<std::byte, 1024> reply;
  for (auto _ : state) {
    std::uint32_t replyBytes = 0;
    if (client.ExecuteCommand(kCommand, words, reply, replyBytes) != NET_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  LockGuard guard(client.channelLock);
  client.CloseSocket();
}
BENCHMARK(ExecuteCommandRoundTrip)->UseRealTime();

void RawTcpPingPong(benchmark::State& state) {
  platform::SocketsStartup();
  const platform::SocketHandle listener = platform::Listen("127.0.0.1", 0, 1);
  if (listener == platform::kInvalidSocket) return state.SkipWithError("cannot listen");
  const std::vector<std::byte> reply = ReplyFrame();
  const std::uint16_t words[] = {15};
  const RequestHeader header = BuildRequestHeader(kCommand, words);
  std::array<std::byte, kRequestHeaderBytes + 2> request{};
  std::copy(header.begin(), header.end(), request.begin());
  StoreU16(request, kRequestHeaderBytes, 15);

  std::thread server([&] {
    platform::PollReadable(listener, 5000);
    const platform::SocketHandle peer = platform::Accept(listener);
    platform::SetNoDelay(peer, true);
    std::array<std::byte, request.size()> in;
    while (ReceiveAll(peer, in.data(), in.size())) platform::Send(peer, reply.data(), reply.size());
    platform::CloseSocket(peer);
  });

  const platform::SocketHandle client = platform::CreateTcpSocket();
  platform::ConnectStart(client, "127.0.0.1", platform::LocalPort(listener));
  platform::SetNoDelay(client, true);
  std::vector<std::byte> in(reply.size());
  for (auto _ : state) {
    platform::Send(client, request.data(), request.size());
    if (!ReceiveAll(client, in.data(), in.size())) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  platform::CloseSocket(client);
  server.join();
  platform::CloseSocket(listener);
  platform::SocketsCleanup();
}
BENCHMARK(RawTcpPingPong)->UseRealTime();

const bool ratio = AddRatio("ExecuteCommand / raw TCP ping-pong", "ExecuteCommandRoundTrip", "RawTcpPingPong");

}  // namespace
}  // namespace drux::bench

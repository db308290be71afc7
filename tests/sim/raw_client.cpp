// SPDX-License-Identifier: MIT
#include "raw_client.hpp"

#include <bit>
#include <chrono>
#include <thread>

#include "build_settings.hpp"

namespace drux::simtest {
namespace {

constexpr std::uint32_t kGuardMs = 10000;
constexpr std::uint32_t kSync = 0xF1E2D3C4;

void PutU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::byte>(value & 0xFF));
  out.push_back(static_cast<std::byte>(value >> 8));
}

void PutU32(Bytes& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t Encode(std::uint32_t command) {
  return (((command ^ settings::kHighMask) & 0xFFFF) << 16) | ((command ^ settings::kLowMask) & 0xFFFF);
}

}  // namespace

Bytes ToBytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

Bytes WordBytes(const std::vector<std::uint16_t>& words) {
  Bytes out;
  for (std::uint16_t w : words) PutU16(out, w);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes RequestFrame(std::uint16_t command, const std::vector<std::uint16_t>& words,
                   std::uint32_t checksumDelta) {
  std::uint32_t sum = 0;
  for (std::uint16_t w : words) sum += w;
  Bytes out;
  PutU32(out, kSync);
  PutU32(out, Encode(command));
  PutU32(out, static_cast<std::uint32_t>(words.size()));
  PutU32(out, sum + checksumDelta);
  return Concat({out, WordBytes(words)});
}

Bytes HandshakeFrame() { return RequestFrame(257, {settings::kHandshakeWord0, settings::kHandshakeWord1}); }

std::uint32_t ExpectedReplyTag() { return Encode(settings::kReplyCode); }

std::uint16_t LoadU16At(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes.at(offset)) |
                                    (std::to_integer<unsigned>(bytes.at(offset + 1)) << 8));
}

std::uint32_t LoadU32At(const Bytes& bytes, std::size_t offset) {
  return LoadU16At(bytes, offset) | (static_cast<std::uint32_t>(LoadU16At(bytes, offset + 2)) << 16);
}

double LoadF64At(const Bytes& bytes, std::size_t offset) {
  const std::uint64_t bits = LoadU32At(bytes, offset) | (std::uint64_t{LoadU32At(bytes, offset + 4)} << 32);
  return std::bit_cast<double>(bits);
}

Bytes U32Bytes(std::uint32_t value) {
  Bytes out;
  PutU32(out, value);
  return out;
}

Bytes F64Bytes(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  Bytes out;
  PutU32(out, static_cast<std::uint32_t>(bits & 0xFFFFFFFF));
  PutU32(out, static_cast<std::uint32_t>(bits >> 32));
  return out;
}

std::uint32_t RawReply::PayloadSum() const {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) sum += LoadU16At(payload, i);
  return sum;
}

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

RawClient::RawClient(std::uint16_t port) {
  started_ = platform::SocketsStartup();
  if (!started_) return;
  socket_ = platform::CreateTcpSocket();
  if (socket_ == platform::kInvalidSocket) return;
  // A blocking connect: it ends with the connection or its refusal.
  connected_ = platform::ConnectStart(socket_, "127.0.0.1", port) == 0;
  connectError_ = connected_ ? platform::IoError::kNone : platform::LastSocketError();
  platform::SetReceiveTimeout(socket_, kGuardMs);
  platform::SetSendTimeout(socket_, kGuardMs);
}

RawClient::~RawClient() {
  platform::CloseSocket(socket_);
  if (started_) platform::SocketsCleanup();
}

bool RawClient::Send(const Bytes& bytes) {
  return platform::Send(socket_, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

Bytes RawClient::Receive(std::size_t n) {
  Bytes out(n);
  std::size_t got = 0;
  while (got < n) {
    const long r = platform::Receive(socket_, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

std::optional<RawReply> RawClient::ReadReply() {
  RawReply reply;
  Bytes window;
  for (;;) {
    const Bytes one = Receive(1);
    if (one.empty()) return std::nullopt;
    window.push_back(one[0]);
    if (window.size() >= 4 && LoadU32At(window, window.size() - 4) == kSync) break;
  }
  reply.skipped = window.size() - 4;
  const Bytes rest = Receive(16);
  if (rest.size() != 16) return std::nullopt;
  reply.tag = LoadU32At(rest, 0);
  reply.wordCount = LoadU32At(rest, 4);
  reply.checksum = LoadU32At(rest, 8);
  reply.command = LoadU16At(rest, 12);
  reply.status = LoadU16At(rest, 14);
  reply.payload = Receive(2 * std::size_t{reply.wordCount});
  if (reply.payload.size() != 2 * std::size_t{reply.wordCount}) return std::nullopt;
  reply.frame = Concat({Bytes(window.end() - 4, window.end()), rest, reply.payload});
  return reply;
}

std::optional<RawReply> RawClient::Exchange(const Bytes& request) {
  if (!Send(request)) return std::nullopt;
  return ReadReply();
}

bool RawClient::WaitClosed() {
  std::byte scratch[256];
  for (;;) {
    const long r = platform::Receive(socket_, scratch, sizeof scratch);
    if (r == 0) return true;
    if (r < 0) return platform::LastSocketError() == platform::IoError::kClosed;
  }
}

bool RawClient::Pending() { return platform::PollReadable(socket_, 0) > 0; }

}  // namespace drux::simtest

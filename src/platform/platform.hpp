// The operating-system layer: sockets, named cross-process locks, local time
// and (for tests and tools) child processes. One implementation per OS lives
// in posix/ and win32/; CMake picks one. Nothing outside this folder includes
// an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace drux::platform {

// ---------------------------------------------------------------- sockets

// A socket handle wide enough for both OSes (a SOCKET is pointer-sized).
using SocketHandle = std::uint64_t;
inline constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};

// OS error codes reduced to what callers act on. Every OS code is mapped to
// one of these by a single function per implementation.
enum class IoError {
  kNone,
  kTimedOut,       // a send/receive time-out expired, or a non-blocking call would block
  kInterrupted,    // interrupted by a signal; the layer retries these itself
  kClosed,         // connection reset, aborted or not connected
  kRefused,        // connection refused
  kInvalidHandle,  // not a socket, or already closed
  kOther,
};

// Error of the last failed socket call on this thread.
IoError LastSocketError();

// Starts the socket library asking for version 2.2; false when it cannot start
// or grants another version. A no-op returning true where sockets need no start.
bool SocketsStartup();
// Ends one use started by SocketsStartup.
void SocketsCleanup();

// IPv4 TCP stream socket, default protocol. kInvalidSocket on failure.
SocketHandle CreateTcpSocket();
void CloseSocket(SocketHandle socket);

bool SetNonBlocking(SocketHandle socket, bool nonBlocking);

// Starts connecting to `ipv4` (dotted text) on `port`. The immediate result is
// returned for diagnostics only; a non-blocking connect normally "fails" with
// would-block here.
int ConnectStart(SocketHandle socket, const char* ipv4, std::uint16_t port);

// Waits up to `timeoutMs` for a connecting socket to become writable. Returns
// 1 only for an established connection, 0 on time-out and also when the
// connection failed (refused: it is reported like a time-out on every OS), and
// -1 when the wait itself fails.
int WaitConnected(SocketHandle socket, int timeoutMs);

// Send and receive time-outs in milliseconds (0 = wait forever).
bool SetSendTimeout(SocketHandle socket, std::uint32_t ms);
bool SetReceiveTimeout(SocketHandle socket, std::uint32_t ms);
// Read back the time-outs; 0xFFFFFFFF when they cannot be read.
std::uint32_t GetSendTimeout(SocketHandle socket);
std::uint32_t GetReceiveTimeout(SocketHandle socket);

// Polls for readable input. Returns 1 when readable (data, or a closed or
// failed connection that a receive will report), 0 when not, -1 on error.
int PollReadable(SocketHandle socket, int timeoutMs);

// Sends up to `size` bytes; never raises SIGPIPE. Returns the bytes sent or -1.
long Send(SocketHandle socket, const void* data, std::size_t size);
// Receives up to `size` bytes. Returns the bytes received, 0 when the peer has
// closed the connection, -1 on error or time-out (see LastSocketError).
long Receive(SocketHandle socket, void* data, std::size_t size);

// Server side, used by the controller simulator.
// Binds and listens on `ipv4`:`port` (0 = any free port). kInvalidSocket on failure.
SocketHandle Listen(const char* ipv4, std::uint16_t port, int backlog);
// The local port a socket is bound to; 0 when unknown.
std::uint16_t LocalPort(SocketHandle socket);
// Accepts one pending connection; kInvalidSocket when none or on error.
SocketHandle Accept(SocketHandle listener);
bool SetNoDelay(SocketHandle socket, bool on);
// Closes the connection with a reset instead of an orderly shutdown.
void Abort(SocketHandle socket);

// ----------------------------------------------------------- named locks

// A lock shared by every thread and every process of the same user that
// opens the same name. Waited for without time-out; released by the thread
// that took it. When the holder process dies the lock is released.
class NamedLock {
 public:
  explicit NamedLock(std::string_view name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  void Lock();
  void Unlock();

  // False when the system-wide object could not be created; the lock then
  // still excludes the threads of this process.
  bool SystemWide() const;
  const std::string& Name() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Prefix put before every lock name opened after the call. Empty by default;
// tests and benchmarks set their own so that they never share the locks of
// another process.
void SetLockNamespace(std::string_view prefix);
std::string LockNamespace();

// ------------------------------------------------------------------- time

struct LocalTime {
  int year;
  int month;  // 1-12
  int day;    // 1-31
  int hour;
  int minute;
  int second;
  int millisecond;
};
LocalTime Now();

// -------------------------------------------------------------- processes

// Child processes, for tests, benchmarks and tools; the library never starts one.
using ProcessId = std::int64_t;
inline constexpr ProcessId kNoProcess = -1;

// Starts `argv[0]` with the arguments; kNoProcess on failure.
ProcessId SpawnProcess(const std::vector<std::string>& argv);
// Ends the process at once, as an external kill would.
bool KillProcess(ProcessId process);
// Waits for the process to end; returns its exit code, or -1.
int WaitProcess(ProcessId process);
ProcessId CurrentProcessId();
// Full path of the running executable; empty when unknown.
std::string CurrentExecutablePath();

}  // namespace drux::platform

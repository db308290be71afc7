// SPDX-License-Identifier: MIT
// Every controller command in one table: its number, the name the run log
// gives it, the socket time-out of its exchange and the least reply its
// caller reads. The library and the simulator name commands from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace drux::transport {

// Socket time-outs outside an exchange, and for most commands.
inline constexpr std::uint32_t kDefaultTimeoutMs = 100;

struct Command {
  std::uint16_t number;
  std::string_view name;     // as the run log names it
  std::uint32_t timeoutMs;   // send and receive time-out of the exchange
  std::uint32_t leastReply;  // bytes its caller reads; a success with fewer is invalid data
};

// One entry per use; a number used under two log names has two entries.
inline constexpr Command kHandshake{257, "handshake", kDefaultTimeoutMs, 0};
inline constexpr Command kReadIdentity{258, "ReadIdentity", kDefaultTimeoutMs, 24};
inline constexpr Command kStopAxes{260, "StopAxes", kDefaultTimeoutMs, 0};
inline constexpr Command kSetJogMotionPara{512, "SetJogMotionPara", kDefaultTimeoutMs, 0};
inline constexpr Command kGetCompensationData{780, "GetCompensationData", kDefaultTimeoutMs, 0};
inline constexpr Command kReadStoredPassword{785, "ReadStoredPassword", kDefaultTimeoutMs, 0};
inline constexpr Command kSetJoystickEnable{1024, "SetJoystickEnable", kDefaultTimeoutMs, 0};
inline constexpr Command kGetJoystickState{1030, "GetJoystickState", kDefaultTimeoutMs, 4};
inline constexpr Command kSetProbeEnable{1031, "SetProbeEnable", kDefaultTimeoutMs, 0};
inline constexpr Command kGetLastError{1033, "GetLastError", kDefaultTimeoutMs, 4};
inline constexpr Command kClearErrors{1034, "ClearErrors", kDefaultTimeoutMs, 0};
inline constexpr Command kClearProbeCapture{1035, "ClearProbeCapture", kDefaultTimeoutMs, 0};
inline constexpr Command kOptionCommand{1036, "OptionCommand", kDefaultTimeoutMs, 0};
inline constexpr Command kGetOutputs{1037, "GetOutputs", kDefaultTimeoutMs, 4};
inline constexpr Command kSetOutputs{1038, "SetOutputs", kDefaultTimeoutMs, 0};
inline constexpr Command kGetTemperatures{1041, "GetTemperatures", kDefaultTimeoutMs, 64};
// The older firmware's probe status query: a short reply reads as status 0.
inline constexpr Command kGetProbeStatus{1152, "GetProbeStatus", kDefaultTimeoutMs, 0};
inline constexpr Command kSetAxisScale{1154, "SetAxisScale", kDefaultTimeoutMs, 0};
// The scale value is the double at reply bytes 2 to 9.
inline constexpr Command kGetAxisScale{1155, "VX_GetAxisScale", kDefaultTimeoutMs, 10};
inline constexpr Command kSetMeaAxisPos{1156, "SetMeaAxisPos", kDefaultTimeoutMs, 0};
inline constexpr Command kGetMeaAxisPos{1157, "VX_GetMeaAxisPos", kDefaultTimeoutMs, 4};
inline constexpr Command kSetMeaCmd{1158, "VX_SetMeaCmd", kDefaultTimeoutMs, 0};
// A status reply shorter than the 102 bytes in use reads as zeros beyond its end.
inline constexpr Command kGetMachineStatus{1163, "GetMachineStatus", kDefaultTimeoutMs, 0};
inline constexpr Command kSetHomeMode{1280, "VX_SetHomeMode", kDefaultTimeoutMs, 0};
inline constexpr Command kSetJogMode{1280, "VX_SetJogMode", kDefaultTimeoutMs, 0};
inline constexpr Command kSetJogPrm{1296, "VX_SetJogPrm", kDefaultTimeoutMs, 0};
inline constexpr Command kChangeSpeed{1300, "ChangeSpeed", kDefaultTimeoutMs, 0};
inline constexpr Command kStartHomeMove{1312, "VX_StartHomeMove", kDefaultTimeoutMs, 0};
inline constexpr Command kSetCrdPrm{1360, "VX_SetCrdPrm", kDefaultTimeoutMs, 0};
inline constexpr Command kGetCrdPrm{1361, "VX_GetCrdPrm", kDefaultTimeoutMs, 88};
inline constexpr Command kLnXYZ{1364, "VX_LnXYZ", kDefaultTimeoutMs, 0};
inline constexpr Command kArcXYZ{1375, "VX_ArcXYZ", kDefaultTimeoutMs, 0};
inline constexpr Command kClearCoordinateErrors{1381, "ClearCoordinateErrors", kDefaultTimeoutMs, 0};
inline constexpr Command kCrdStart{1382, "VX_CrdStart", kDefaultTimeoutMs, 0};
inline constexpr Command kTouchMove{1392, "TouchMove", kDefaultTimeoutMs, 0};
inline constexpr Command kWriteParams{2048, "WriteParams", kDefaultTimeoutMs, 0};
// Entries the reply does not reach keep their values; the parse checks the rest.
inline constexpr Command kReadParams{2049, "ReadParams", kDefaultTimeoutMs, 0};

// Commands of the protocol's longer time-outs; the library sends none of
// them itself.
inline constexpr Command kSlow769{769, "command 769", 1000, 0};
inline constexpr Command kSlow770{770, "command 770", 1000, 0};
inline constexpr Command kSlow773{773, "command 773", 1000, 0};
inline constexpr Command kSlow777{777, "command 777", 1000, 0};
inline constexpr Command kSlow779{779, "command 779", 1000, 0};
inline constexpr Command kSlow781{781, "command 781", 90000, 0};
inline constexpr Command kSlow784{784, "command 784", 1000, 0};

inline constexpr std::array kCommands{
    kHandshake,     kReadIdentity,    kStopAxes,         kSetJogMotionPara, kGetCompensationData,
    kReadStoredPassword, kSetJoystickEnable, kGetJoystickState, kSetProbeEnable, kGetLastError,
    kClearErrors,   kClearProbeCapture, kOptionCommand,  kGetOutputs,       kSetOutputs,
    kGetTemperatures, kGetProbeStatus, kSetAxisScale,    kGetAxisScale,     kSetMeaAxisPos,
    kGetMeaAxisPos, kSetMeaCmd,       kGetMachineStatus, kSetHomeMode,      kSetJogMode,
    kSetJogPrm,     kChangeSpeed,     kStartHomeMove,    kSetCrdPrm,        kGetCrdPrm,
    kLnXYZ,         kArcXYZ,          kClearCoordinateErrors, kCrdStart,    kTouchMove,
    kWriteParams,   kReadParams,      kSlow769,          kSlow770,          kSlow773,
    kSlow777,       kSlow779,         kSlow781,          kSlow784,
};

// The time-out of `number`'s exchange; kDefaultTimeoutMs for a number not in the table.
constexpr std::uint32_t TimeoutMs(std::uint32_t number) {
  for (const Command& c : kCommands) {
    if (c.number == number) return c.timeoutMs;
  }
  return kDefaultTimeoutMs;
}

// Entries that share a number share its time-out, so the lookup by number is exact.
constexpr bool TimeoutsAgree() {
  for (const Command& a : kCommands) {
    if (TimeoutMs(a.number) != a.timeoutMs) return false;
  }
  return true;
}
static_assert(TimeoutsAgree());

}  // namespace drux::transport

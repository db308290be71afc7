// The machine the simulator plays: identity, options, axes, status words,
// positions and the error map, and the files that describe one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drux::sim {

// What command 785 (stored password) answers.
enum class PasswordState {
  kNotSet,         // status 4110, no payload: no password stored
  kEmpty,          // 4109, empty payload
  kFactoryMarker,  // 4109, the 16 bytes of settings::kNoPasswordMarker
  kSet,            // 4109, the bytes of `password`, a zero byte added when odd
};

struct AxisState {
  double softLimit1 = -5.0;      // parameter 0x604 of the axis
  double softLimit2 = 800.0;     // 0x605; also the reference of the scale errors
  double maxSpeed = 400.0;       // 0x60A
  double acceleration = 1500.0;  // 0x60B
  double jerk = 20000.0;         // 0x60C
  double scale = 0.0;            // answered by command 1155 for this axis
  std::int32_t flags = 0;        // parameter 0x602 (type 5)
  double position = 0.0;         // nominal (true) position in mm
  std::uint16_t status = 0;      // axis status word in the 1163 reply
};

// The error map served by command 780: per curve 0-17 its points as the
// controller sends them (position in mm, error in micrometres for curves
// 0-2, 6-8, 12-14 and microradians for the others), and scalar sections 18-26.
struct CompensationMap {
  std::map<int, std::vector<std::pair<double, double>>> curves;
  std::map<int, double> scalars;
  // No curve with points and no scalar.
  bool empty() const;
  friend bool operator==(const CompensationMap&, const CompensationMap&) = default;
};

inline constexpr std::size_t kMaxMachineAxes = 8;
inline constexpr std::size_t kMaxCurvePoints = 1000;

struct MachineState {
  std::uint32_t identityWord = 0x00010001;
  std::uint32_t modelCode = 3000;
  // Identity words 2 and 3: [0] in bits 28-31, [1] in 20-27, [2] in 10-19,
  // [3] in 0-9. The firmware number is versionB[2] * 1000 + versionB[3].
  std::array<std::uint32_t, 4> versionA{1, 0, 2, 5};
  std::array<std::uint32_t, 4> versionB{1, 0, 1, 64};
  // Identity word 4, one byte each, [0] in bits 24-31.
  std::array<std::uint32_t, 4> versionC{2, 4, 0, 17};
  std::uint32_t variantCode = 0;  // identity word 5, bits 4-11
  int reportedAxisCode = -1;      // identity word 5, bits 0-3; -1 = axes.size()
  // Parameter 0x030B: bit 0 = the host sends 1036 [31, 0], bit 9 = an error
  // map is present.
  std::uint16_t optionWord = 0;
  PasswordState passwordState = PasswordState::kNotSet;
  std::string password;
  std::array<std::uint16_t, 8> coordinateWords{};  // 1361 reply words 0-7
  std::array<double, 8> coordinateValues{};        // 1361 reply doubles at bytes 24-87
  std::uint16_t motionStatus = 0;                  // 1163
  std::uint16_t probeStatus = 0;                   // 1163 (16 bit)
  std::uint32_t probeQueryStatus = 0;              // 1152 (32 bit, older firmware's query)
  std::uint32_t inputs = 0;                        // 1163
  std::vector<AxisState> axes = std::vector<AxisState>(3);  // at most 8
  CompensationMap map;
  // Reported positions carry the map's errors: the raw position of an axis
  // is nominal + scale - correction(nominal), so that a host that subtracts
  // the scale and adds the error model's correction sees the nominal
  // position again (to first order).
  bool mapInPositions = false;
  std::string serialNumber = "DRUX-SIM-0001";  // parameter 0x0400, 32 bytes zero-padded
  std::int32_t temperatureShift = 0;           // parameter 0x0165 (type 5)
  std::int32_t temperatureCodes = 0;           // parameter 0x0166 (type 5)
  // Command 1041, degrees Celsius per channel.
  std::array<float, 16> temperatures{20.12f, 20.08f, 20.15f, 20.03f, 19.97f, 20.21f, 20.10f, 20.05f,
                                     19.94f, 20.18f, 20.02f, 20.11f, 20.07f, 19.99f, 20.14f, 20.06f};

  // Sets versionB[2] and versionB[3] so that [2] * 1000 + [3] == number;
  // std::invalid_argument unless 0 <= number < 1024000.
  void SetFirmware(int number);
  int Firmware() const;
};

// Empty when `machine` can be served; otherwise what is wrong with it (a
// version part wider than its bits, more than 8 axes, a serial number longer
// than 32 bytes, a curve outside 0-17 or with more than 1000 points, a value
// of the map that is not finite, ...). SetMachine throws std::invalid_argument
// with this message.
std::string CheckMachine(const MachineState& machine);

// Reads a machine description (JSON) / a compensation map (text); see
// sim/README.md for both formats. On failure they return false, leave the
// output unchanged and put a message naming the file, the line or key and
// what is wrong into `error`.
bool LoadMachineFile(const std::string& path, MachineState& machine, std::string& error);
bool LoadCompensationMapFile(const std::string& path, CompensationMap& map, std::string& error);

// The reply payload of command 780 for `map`. Curves without points, and
// curves and scalars outside their index ranges, are left out.
std::vector<std::byte> EncodeCompensationMap(const CompensationMap& map);

}  // namespace drux::sim

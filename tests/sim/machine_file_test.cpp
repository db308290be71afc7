// SPDX-License-Identifier: MIT
// The machine description and compensation map files: what they load, and
// the message each kind of mistake gets.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "drux_sim/machine.hpp"
#include "platform/platform.hpp"

namespace drux::simtest {
namespace {

namespace fs = std::filesystem;
using sim::CompensationMap;
using sim::MachineState;

// A directory of its own for each test, removed afterwards.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    dir = fs::temp_directory_path() / ("drux-sim-files-" + std::to_string(platform::CurrentProcessId()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  fs::path dir;
};

TEST_F(Files, MapKeepsPointsInFileOrder) {
  const std::string path = Write("m.map",
                                 "# a comment\n"
                                 "\n"
                                 "curve 4 100 -1.5   # trailing comment\r\n"
                                 "  curve 4 +0.0 2e-1\n"
                                 "\tcurve 17 -20.5 3\n"
                                 "scalar 26 -0.75\n"
                                 "scalar 18 12.5");
  CompensationMap map;
  std::string error;
  ASSERT_TRUE(sim::LoadCompensationMapFile(path, map, error)) << error;
  CompensationMap expected;
  expected.curves[4] = {{100.0, -1.5}, {0.0, 0.2}};
  expected.curves[17] = {{-20.5, 3.0}};
  expected.scalars = {{18, 12.5}, {26, -0.75}};
  EXPECT_EQ(map, expected);

  ASSERT_TRUE(sim::LoadCompensationMapFile(Write("empty.map", "# nothing\n\n"), map, error)) << error;
  EXPECT_TRUE(map.empty());
}

struct FileErrorCase {
  const char* name;
  std::string text;
  std::string message;  // expected in the error, after the file name
  friend void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.name; }
};

class MapFileError : public Files, public ::testing::WithParamInterface<FileErrorCase> {};

TEST_P(MapFileError, NamesTheFileTheLineAndTheProblem) {
  const std::string path = Write("bad.map", GetParam().text);
  CompensationMap map;
  map.scalars[20] = 1.0;
  std::string error;
  EXPECT_FALSE(sim::LoadCompensationMapFile(path, map, error));
  EXPECT_EQ(error.rfind(path, 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().message, path.size()), std::string::npos) << error;
  EXPECT_EQ(map.scalars.size(), 1u);  // unchanged
}

std::string ManyPoints(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "curve 2 " + std::to_string(i) + " 0.5\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapFileError,
    ::testing::Values(
        FileErrorCase{"UnknownKeyword", "curve 0 1 2\ncurv 0 1 2\n", ":2: unknown keyword \"curv\""},
        FileErrorCase{"LineNumbersCountCommentsAndBlanks", "# c\n\ncurve 0 1 2\nbogus\n", ":4: unknown keyword"},
        FileErrorCase{"CurveMissingTheError", "curve 0 1.0\n", ":1: expected \"curve INDEX POSITION ERROR\""},
        FileErrorCase{"CurveWithAFifthValue", "curve 0 1 2 3\n", ":1: expected \"curve"},
        FileErrorCase{"BadPosition", "curve 0 abc 2\n", ":1: bad number \"abc\" for the position"},
        FileErrorCase{"TrailingGarbage", "curve 0 1 2x\n", ":1: bad number \"2x\" for the error"},
        FileErrorCase{"NotANumber", "curve 0 1 nan\n", ":1: bad number \"nan\""},
        FileErrorCase{"Infinite", "scalar 20 inf\n", ":1: bad number \"inf\""},
        FileErrorCase{"CurveIndexHigh", "curve 18 0 1\n", ":1: curve index 18 is out of range 0-17"},
        FileErrorCase{"CurveIndexNegative", "curve -1 0 1\n", ":1: curve index -1 is out of range"},
        FileErrorCase{"CurveIndexFraction", "curve 1.5 0 1\n", ":1: bad curve index \"1.5\""},
        FileErrorCase{"ScalarLow", "scalar 17 1\n", ":1: scalar section 17 is out of range 18-26"},
        FileErrorCase{"ScalarHigh", "scalar 27 1\n", ":1: scalar section 27 is out of range"},
        FileErrorCase{"ScalarMissingItsValue", "scalar 18\n", ":1: expected \"scalar SECTION VALUE\""},
        FileErrorCase{"ScalarTwice", "scalar 18 1\nscalar 18 2\n", ":2: scalar 18 given twice (first on line 1)"},
        FileErrorCase{"TooManyPoints", ManyPoints(1001), ":1001: curve 2 has more than 1000 points"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(Files, MissingFilesAndDirectories) {
  CompensationMap map;
  MachineState machine;
  std::string error;
  const std::string missing = (dir / "none.map").string();
  EXPECT_FALSE(sim::LoadCompensationMapFile(missing, map, error));
  EXPECT_EQ(error, missing + ": no such file");
  EXPECT_FALSE(sim::LoadMachineFile((dir / "none.json").string(), machine, error));
  EXPECT_EQ(error, (dir / "none.json").string() + ": no such file");
  EXPECT_FALSE(sim::LoadMachineFile(dir.string(), machine, error));
  EXPECT_EQ(error, dir.string() + ": is a directory, not a file");
}

TEST_F(Files, SampleMachine) {
  MachineState m;
  std::string error;
  ASSERT_TRUE(sim::LoadMachineFile(DRUX_SIM_MACHINES_DIR "/sample.json", m, error)) << error;
  EXPECT_EQ(m.Firmware(), 1064);
  EXPECT_EQ(m.optionWord & 0x0200, 0x0200);
  EXPECT_EQ(m.passwordState, sim::PasswordState::kFactoryMarker);
  EXPECT_TRUE(m.mapInPositions);
  ASSERT_EQ(m.axes.size(), 3u);
  const double travel[3] = {700.0, 1000.0, 600.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.axes[i].softLimit2, travel[i]);
    EXPECT_NE(m.axes[i].position, 0.0);
  }
  ASSERT_EQ(m.map.curves.size(), 18u);
  for (const auto& [index, points] : m.map.curves) {
    EXPECT_GE(points.size(), 15u) << "curve " << index;
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LT(points[i - 1].first, points[i].first);
    EXPECT_EQ(points.back().first, travel[index / 6]) << "curve " << index;
  }
  EXPECT_EQ(m.map.scalars.count(24) + m.map.scalars.count(25) + m.map.scalars.count(26), 3u);
  EXPECT_EQ(sim::CheckMachine(m), "");
  // Something to home to and something to touch.
  EXPECT_EQ(m.axes[2].home, 600.0);
  EXPECT_GT(m.axes[0].homeSpeed, 50.0);
  ASSERT_EQ(m.part.spheres.size(), 1u);
  EXPECT_GT(m.part.spheres[0].radius, 5.0);
  EXPECT_EQ(m.part.planes.size(), 1u);
  EXPECT_EQ(m.part.boxes.size(), 1u);
  EXPECT_GT(m.stylusRadius, 0.0);
}

TEST_F(Files, PartHeadAndIoKeys) {
  const std::string path = Write("m.json", R"({
    "axes": [{"home": 12.5, "homeSpeed": 30, "outputOption": "0xDFFF"}],
    "part": {
      "spheres": [{"centre": [1, 2, 3], "radius": 4.5}],
      "planes": [{"point": [0, 0, 20], "normal": [0, 0, 2]}],
      "boxes": [{"low": [0, 0, 0], "high": [1, 2, 3]}, {"low": [-1, -1, -1], "high": [0, 0, 0]}]
    },
    "stylusRadius": 2.5,
    "joystickWords": ["0x00C7", 256],
    "joystickEnabled": true,
    "outputs": "0x0000002D",
    "lastError": 1234,
    "headIndex": [-2, 30],
    "headRangeA": [-4, 14]
  })");
  MachineState m;
  std::string error;
  ASSERT_TRUE(sim::LoadMachineFile(path, m, error)) << error;
  ASSERT_EQ(m.axes.size(), 1u);
  EXPECT_EQ(m.axes[0].home, 12.5);
  EXPECT_EQ(m.axes[0].homeSpeed, 30.0);
  EXPECT_EQ(m.axes[0].outputOption, 0xDFFF);
  sim::Part part;
  part.spheres = {{{1, 2, 3}, 4.5}};
  part.planes = {{{0, 0, 20}, {0, 0, 2}}};
  part.boxes = {{{0, 0, 0}, {1, 2, 3}}, {{-1, -1, -1}, {0, 0, 0}}};
  EXPECT_EQ(m.part, part);
  EXPECT_EQ(m.stylusRadius, 2.5);
  EXPECT_EQ(m.joystickWords, (std::array<std::uint16_t, 2>{0x00C7, 0x0100}));
  EXPECT_TRUE(m.joystickEnabled);
  EXPECT_EQ(m.outputs, 0x2Du);
  EXPECT_EQ(m.lastError, 1234u);
  EXPECT_EQ(m.headIndex, (std::array<int, 2>{-2, 30}));
  EXPECT_EQ(m.headRangeA, (std::array<int, 2>{-4, 14}));
  EXPECT_EQ(m.headRangeB, (std::array<int, 2>{0, 48}));  // default
}

TEST_F(Files, MachineFieldsHexAndTheMapBesideTheFile) {
  Write("maps/small.map", "curve 0 0 1\ncurve 0 10 2\nscalar 24 1.5\n");
  const std::string path = Write("m.json", R"({
    /* comments are allowed */
    "identityWord": "0x00020003",
    "versionB": [1, 2, 3, 4],
    "optionWord": 513,
    "password": "pw",
    "axes": [{"scale": 0.5, "flags": -1, "status": "0xFFFF"}, {}],
    "coordinateWords": [1, 2, 3, 4, 5, 6, 7, 8],
    "temperatures": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5],
    "compensationMap": "maps/small.map" // beside the JSON file
  })");
  MachineState m;
  std::string error;
  ASSERT_TRUE(sim::LoadMachineFile(path, m, error)) << error;
  EXPECT_EQ(m.identityWord, 0x00020003u);
  EXPECT_EQ(m.versionB, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(m.optionWord, 513);
  EXPECT_EQ(m.passwordState, sim::PasswordState::kSet);
  EXPECT_EQ(m.password, "pw");
  ASSERT_EQ(m.axes.size(), 2u);
  EXPECT_EQ(m.axes[0].scale, 0.5);
  EXPECT_EQ(m.axes[0].flags, -1);
  EXPECT_EQ(m.axes[0].status, 0xFFFF);
  EXPECT_EQ(m.axes[0].maxSpeed, 400.0);  // default
  EXPECT_EQ(m.axes[1].softLimit2, 800.0);
  EXPECT_EQ(m.coordinateWords[7], 8);
  EXPECT_EQ(m.temperatures[15], 16.5f);
  EXPECT_EQ(m.map.curves.at(0).size(), 2u);
  EXPECT_EQ(m.map.scalars.at(24), 1.5);
  EXPECT_EQ(m.modelCode, 3000u);  // default
}

class MachineFileError : public Files, public ::testing::WithParamInterface<FileErrorCase> {};

TEST_P(MachineFileError, NamesTheFileTheKeyAndTheProblem) {
  Write("broken.map", "curve 0 1 2\noops\n");
  const std::string path = Write("machine.json", GetParam().text);
  MachineState m;
  m.modelCode = 777;
  std::string error;
  EXPECT_FALSE(sim::LoadMachineFile(path, m, error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().message, path.size()), std::string::npos) << error;
  EXPECT_EQ(m.modelCode, 777u);  // unchanged
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MachineFileError,
    ::testing::Values(
        FileErrorCase{"NotJson", "{\n  \"modelCode\": 1,\n  oops\n}", "not valid JSON: at line 3"},
        FileErrorCase{"NotAnObject", "[1, 2]", "the top level must be an object"},
        FileErrorCase{"UnknownKey", R"({"modelcode": 1})", "unknown key \"modelcode\""},
        FileErrorCase{"UnknownAxisKey", R"({"axes": [{}, {"maxSpeeed": 1}]})", "unknown key \"maxSpeeed\" in axes[1]"},
        FileErrorCase{"DuplicateKey", R"({"axes": [{"jerk": 1, "jerk": 2}]})", "key \"jerk\" given twice"},
        FileErrorCase{"StringForAnInteger", R"({"modelCode": "many"})", "modelCode: expected an integer"},
        FileErrorCase{"BadHex", R"({"inputs": "0xZZ"})", "inputs: expected an integer or a hexadecimal string"},
        FileErrorCase{"FractionForAnInteger", R"({"optionWord": 1.5})",
                      "optionWord: expected an integer, got a number with a fraction"},
        FileErrorCase{"WordOutOfRange", R"({"optionWord": 65536})", "optionWord: 65536 is out of range 0 to 65535"},
        FileErrorCase{"StringForANumber", R"({"axes": [{"maxSpeed": "fast"}]})",
                      "axes[0].maxSpeed: expected a number, got a string"},
        FileErrorCase{"NumberForABool", R"({"mapInPositions": 1})", "mapInPositions: expected true or false"},
        FileErrorCase{"AxesNotAnArray", R"({"axes": {}})", "axes: expected an array of axis objects, got an object"},
        FileErrorCase{"AxisNotAnObject", R"({"axes": [3]})", "axes[0]: expected an axis object"},
        FileErrorCase{"NineAxes", R"({"axes": [{}, {}, {}, {}, {}, {}, {}, {}, {}]})", "axes: 9 axes, more than 8"},
        FileErrorCase{"ShortVersion", R"({"versionA": [1, 2, 3]})", "versionA: expected 4 values, got 3"},
        FileErrorCase{"VersionPartTooWide", R"({"versionA": [16, 0, 0, 0]})", "versionA[0] is 16"},
        FileErrorCase{"NegativeWord", R"({"coordinateWords": [1, 2, 3, 4, 5, 6, 7, -8]})",
                      "coordinateWords[7]: -8 is out of range 0 to 65535"},
        FileErrorCase{"ShortTemperatures", R"({"temperatures": [20]})", "temperatures: expected 16 values, got 1"},
        FileErrorCase{"FirmwareTooHigh", R"({"firmware": 1024000})", "firmware: 1024000 is out of range"},
        FileErrorCase{"FirmwareAndVersionB", R"({"firmware": 1064, "versionB": [1, 0, 1, 64]})",
                      "firmware: give either firmware or versionB"},
        FileErrorCase{"AxisCode", R"({"reportedAxisCode": 16})", "reportedAxisCode: 16 is out of range -1 to 15"},
        FileErrorCase{"LongSerial", R"({"serialNumber": "123456789012345678901234567890123"})",
                      "serialNumber: 33 bytes, more than 32"},
        FileErrorCase{"PasswordState", R"({"passwordState": "none"})", "passwordState: \"none\" is not one of"},
        FileErrorCase{"PasswordWithAnotherState", R"({"passwordState": "empty", "password": "x"})",
                      "password: given, but passwordState is not \"set\""},
        FileErrorCase{"SetWithoutPassword", R"({"passwordState": "set"})", "\"set\" needs a non-empty password"},
        FileErrorCase{"MapMissing", R"({"compensationMap": "none.map"})", "none.map: no such file"},
        FileErrorCase{"MapBroken", R"({"compensationMap": "broken.map"})", "broken.map:2: unknown keyword \"oops\""},
        FileErrorCase{"MapNotAString", R"({"compensationMap": 5})", "compensationMap: expected the name of a map file"},
        // Numbers the parser refuses are reported with their key.
        FileErrorCase{"NumberOverflow", R"({"axes": [{}, {"maxSpeed": 1e400}]})",
                      "axes[1].maxSpeed: number overflow parsing '1e400'"},
        FileErrorCase{"NumberOverflowInAnArray", R"({"temperatures": [1, 2, -1e400]})",
                      "temperatures[2]: number overflow"},
        FileErrorCase{"NumberOverflowDeepInThePart", R"({"part": {"spheres": [{"radius": 1, "centre": [0, 0, 1e999]}]}})",
                      "part.spheres[0].centre[2]: number overflow"},
        FileErrorCase{"NumberOverflowAtTheTop", "{\"stylusRadius\":\n 1E+400}", "stylusRadius: number overflow"},
        FileErrorCase{"UnknownPartKey", R"({"part": {"cylinders": []}})", "unknown key \"cylinders\" in part"},
        FileErrorCase{"SphereWithoutRadius", R"({"part": {"spheres": [{"centre": [0, 0, 0]}]}})",
                      "part.spheres[0]: missing \"radius\""},
        FileErrorCase{"SphereOfNoSize", R"({"part": {"spheres": [{"centre": [0, 0, 0], "radius": 0}]}})",
                      "part.spheres[0]: needs a finite centre and a radius above 0"},
        FileErrorCase{"PlaneWithoutNormal", R"({"part": {"planes": [{"point": [0, 0, 0], "normal": [0, 0, 0]}]}})",
                      "part.planes[0]: needs a finite point and a normal"},
        FileErrorCase{"FlatBox", R"({"part": {"boxes": [{"low": [0, 0, 0], "high": [1, 1, 0]}]}})",
                      "part.boxes[0]: low must lie below high"},
        FileErrorCase{"ShapesNotAnArray", R"({"part": {"boxes": {}}})", "part.boxes: expected an array of objects"},
        FileErrorCase{"NegativeStylus", R"({"stylusRadius": -1})", "stylusRadius must be a number of at least 0"},
        FileErrorCase{"HomeSpeedZero", R"({"axes": [{"homeSpeed": 0}]})", "axes[0].homeSpeed must be above 0"},
        FileErrorCase{"NegativeLastError", R"({"lastError": -1})", "lastError: -1 is out of range"},
        FileErrorCase{"ShortJoystickWords", R"({"joystickWords": [1]})", "joystickWords: expected 2 values, got 1"},
        FileErrorCase{"HeadIndexOutsideItsRange", R"({"headIndex": [15, 24]})", "headIndex[0] is 15, outside headRangeA"},
        FileErrorCase{"HeadIndexBeyond16Bits", R"({"headIndex": [0, 40000]})", "headIndex[1]: 40000 is out of range"},
        FileErrorCase{"HeadRangeReversed", R"({"headRangeB": [10, 0], "headIndex": [0, 5]})",
                      "headRangeB must be two indices"}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace drux::simtest

// Calibration settings: device map keys, the "default" section, object keys
// and re-reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "calibration/geometry/CalibrationIni.h"
#include "common/LogCapture.h"
#include "common/files/FilePathCallback.h"

using calibration::CalibrationSettings;
using calibration::CCalibrationIni;
using calibration::SearchSettings;

namespace {

// The settings object is a single instance shared by the whole test program. It is reset before
// and after each test, so that neither an earlier test nor this one leaves settings behind.
class CalibrationIniTest : public ::testing::Test {
 protected:
  void SetUp() override { CCalibrationIni::instance().reset(); }
  void TearDown() override { CCalibrationIni::instance().reset(); }
  CCalibrationIni& ini() { return CCalibrationIni::instance(); }
};

// Holds the traps the tests use: keys with too few or lower-case digits, a device whose section
// does not exist, one with an empty section name, an object with a missing member and a word where
// a number belongs.
const char* kDocument = R"({
  "settings": {"saveImageCalibr": 1},
  "device": {"0x00000001": "one", "0x0000000A": "ten", "0x1": "wrong", "0x0000000a": "lower",
             "0xFFFFFFFF": "minus", "0x00000005": "absent", "0x00000006": ""},
  "default": {"cameraCount": 2, "squareSizeWH": {"W": 4.0, "H": 5.0}, "changeRegion": 0.9,
              "fullFrameNeed": true},
  "one": {"colorMode": 1},
  "ten": {"squareSizeWH": {"W": 2.5}, "oneRes": 3, "probPrimarySearch": 0.7,
          "posPointBaseOut": {"X": 20, "Y": 15}, "squareNumberAddLTRB": {"L": 1, "T": 2, "R": 3, "B": 4}},
  "minus": {"threadCount": 9, "colorMode": "three"}
})";

// Where the host says the data files are.
std::string& hostFolder() {
  // Kept in a function so that hostPath, a plain callback without state, can reach the folder that
  // the test changes between loads.
  static std::string folder;
  return folder;
}
void hostPath(const char* name, char* buffer) {
  const std::string path = hostFolder() + "/" + name;
  // snprintf cuts a path that is too long and still ends it with a zero.
  std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
}

}  // namespace

TEST_F(CalibrationIniTest, FileFromTheDataFolder) {
  hostFolder() = std::string(TAVRIN_TEST_DATA_DIR) + "/no-such-folder";
  SetFilePathFunction(hostPath);
  EXPECT_EQ(ini().loadSettingsFile(nullptr, true), calibration::kNoSettingsFile);
  EXPECT_EQ(ini().loadSettingsFile(nullptr, false), calibration::kNoSettingsFile);
  // A failed load is not remembered: the same call succeeds as soon as the callback names the
  // right folder.
  hostFolder() = TAVRIN_DATA_DIR;
  EXPECT_EQ(ini().loadSettingsFile(nullptr, true), 0);
  SetFilePathFunction(nullptr);
  SearchSettings s;
  EXPECT_TRUE(ini().initSearchSettings(0, s));
  EXPECT_EQ(s.squareNumberWH.W, 39);
}

TEST_F(CalibrationIniTest, UnknownDeviceIsLoggedForTheCalibrationSettingsOnly) {
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  // Created after the load, so messages from reading the document do not count.
  tavrin_test::LogCapture log;
  CalibrationSettings s;
  SearchSettings search;
  // The search settings are asked first, so the count of 0 can be checked before the other call
  // adds its line.
  EXPECT_FALSE(ini().initSearchSettings(2, search));
  EXPECT_EQ(log.count("invalid deviceType"), 0u);
  EXPECT_FALSE(ini().initSettings(2, s));
  EXPECT_EQ(log.count("CCalibrationIni::initSettings invalid deviceType = 0x00000002"), 1u);
}

TEST_F(CalibrationIniTest, DeviceKeysAreEightUpperCaseDigits) {
  const struct {
    int32_t type;
    const char* key;
  } cases[] = {{10, "0x0000000A"}, {-1, "0xFFFFFFFF"}, {0, "0x00000000"}, {0x12ab, "0x000012AB"}};
  // The type is printed as an unsigned 32-bit number, so -1 becomes eight F digits.
  for (const auto& c : cases) EXPECT_EQ(calibration::deviceTypeKey(c.type), c.key);
}

TEST_F(CalibrationIniTest, DefaultSectionThenDeviceSection) {
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  EXPECT_TRUE(ini().saveImageCalibr());
  CalibrationSettings s;
  ASSERT_TRUE(ini().initSettings(1, s));
  EXPECT_EQ(s.colorMode, 1);
  // The default section is applied first and the device's own on top: cameraCount 2 comes from the
  // former and colorMode 1 from the latter. Members in neither keep their built-in values.
  EXPECT_EQ(s.cameraCount, 2);
  EXPECT_TRUE(s.fullFrameNeed);
  EXPECT_EQ(s.imageCutting, 0);
  EXPECT_EQ(s.oneRes, 0);
  EXPECT_EQ(s.saveDataMode, 0);
}

TEST_F(CalibrationIniTest, DeviceTypeFoundOnlyUnderItsExactKey) {
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  CalibrationSettings s;
  ASSERT_TRUE(ini().initSettings(10, s));
  EXPECT_EQ(s.oneRes, 3);
  // "0x1" and lower-case digits name nothing: device type 2 and 11 are absent.
  EXPECT_FALSE(ini().initSettings(2, s));
  EXPECT_EQ(s.colorMode, 3);
  // The structure still held cameraCount 2 from device 10. Going back to 1 shows that a failed
  // lookup resets it and does not apply the default section either.
  EXPECT_EQ(s.cameraCount, 1);
  SearchSettings search;
  EXPECT_FALSE(ini().initSearchSettings(11, search));
  EXPECT_FALSE(search.loaded);
  // An empty section name is no entry.
  EXPECT_FALSE(ini().initSettings(6, s));
}

// An object in the device's section replaces the one from the default section as a whole. With
// just W given, H becomes 0 and is not taken from the default; a key that is missing altogether,
// such as changeRegion, does fall back.
TEST_F(CalibrationIniTest, ObjectKeysReadMissingMembersAsZero) {
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  SearchSettings s;
  ASSERT_TRUE(ini().initSearchSettings(10, s));
  EXPECT_TRUE(s.loaded);
  EXPECT_FLOAT_EQ(s.squareSizeWH.W, 2.5f);
  EXPECT_FLOAT_EQ(s.squareSizeWH.H, 0.0f);  // not the default section's 5
  EXPECT_FLOAT_EQ(s.changeRegion, 0.9f);
  EXPECT_FLOAT_EQ(s.probPrimarySearch, 0.7f);
  EXPECT_EQ(s.posPointBaseOut.X, 20);
  EXPECT_EQ(s.posPointBaseOut.Y, 15);
  EXPECT_EQ(s.squareNumberAddLTRB.L, 1);
  EXPECT_EQ(s.squareNumberAddLTRB.B, 4);
  EXPECT_FLOAT_EQ(s.resolution, 0.0f);
}

TEST_F(CalibrationIniTest, MissingSectionKeepsDefaultsAndWrongTypesAreIgnored) {
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  CalibrationSettings s;
  // Device 5 names a section that does not exist. The entry in the device map is enough for
  // success, and the values come from the default section.
  ASSERT_TRUE(ini().initSettings(5, s));
  EXPECT_EQ(s.cameraCount, 2);
  EXPECT_EQ(s.colorMode, 3);
  ASSERT_TRUE(ini().initSettings(-1, s));
  EXPECT_EQ(s.threadCount, 9);
  // The text "three" is not a number, so colorMode keeps its built-in 3, while threadCount from
  // the same section is taken.
  EXPECT_EQ(s.colorMode, 3);
}

// Broken text is an error as long as nothing has been loaded. After a good read it returns 0 and
// the earlier settings stay in use.
TEST_F(CalibrationIniTest, ReReadWithBrokenJsonKeepsTheFirstRead) {
  EXPECT_EQ(ini().loadFromText("{ not json"), calibration::kNoSettingsFile);
  EXPECT_FALSE(ini().loaded());
  EXPECT_EQ(ini().loadFromText(""), calibration::kNoSettingsFile);
  ASSERT_EQ(ini().loadFromText(kDocument), 0);
  EXPECT_EQ(ini().loadFromText("{\"settings\": "), 0);
  EXPECT_TRUE(ini().saveImageCalibr());
  CalibrationSettings s;
  EXPECT_TRUE(ini().initSettings(10, s));
  EXPECT_EQ(s.oneRes, 3);
}

TEST_F(CalibrationIniTest, NoSaveMemberMeansFalse) {
  ASSERT_EQ(ini().loadFromText(R"({"settings": {}})"), 0);
  EXPECT_FALSE(ini().saveImageCalibr());
  ASSERT_EQ(ini().loadFromText(R"({"settings": {"saveImageCalibr": 1}})"), 0);
  EXPECT_TRUE(ini().saveImageCalibr());
  // Unlike broken text, a valid but empty document does replace the earlier one, so the flag set
  // by the load before falls back to false.
  ASSERT_EQ(ini().loadFromText(R"({})"), 0);
  EXPECT_FALSE(ini().saveImageCalibr());
}

TEST_F(CalibrationIniTest, ShippedFileServesTheRenderedTarget) {
  std::ifstream in(std::string(TAVRIN_DATA_DIR) + "/Calibration.ini", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_EQ(ini().loadFromText(text.str()), 0);
  SearchSettings s;
  // Type 0 needs an entry of its own in the shipped device map, as a lookup without one fails; the
  // same holds for type 1 below.
  ASSERT_TRUE(ini().initSearchSettings(0, s));
  EXPECT_EQ(s.squareNumberWH.W, 39);
  EXPECT_GT(s.resolutionCenter, 0.0f);
  EXPECT_GT(s.probPrimarySearch, 0.0f);
  CalibrationSettings cs;
  EXPECT_TRUE(ini().initSettings(1, cs));
}

// The query and control commands, callback registration, the settings and
// user data, and the calibration commands over the simulated readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/CalibrationConfig.h"
#include "korvane/KorvaneReaderFixture.h"

namespace {

using namespace korvane;
using korvane_test::Reader;

// Sends numbered commands to the reader library's dispatcher and checks the answer, the values
// returned and the calls that reach a simulated reader. `Open` describes one reader in JSON and
// opens it; opening clears the call log, so later expectations see just the commands under test.
// `Calls` and `Logged` look at what reached the simulator, `Said` at the library's own log lines.
// A test that needs a differently configured reader calls DetachCleanup before opening the next
// one. The library's registry, flags and values are process-wide, so tests put back what the
// fixture's TearDown does not reset.
class ReaderControlTest : public korvane_test::ReaderFixture {
 protected:
  // Keys in `extra` replace those that Reader sets: {"chip", 0x1801} wins over the 0x1621 that
  // model "23" would get. The trailing 0 merely selects the overload of OpenOnly that takes a
  // single reader.
  int32_t Open(const std::string& model, nlohmann::json extra = nlohmann::json::object(), uint16_t pid = 0xE315) {
    nlohmann::json r = Reader(model, pid, 1);
    r.update(extra);
    return OpenOnly(r, 0);
  }
};

TEST_F(ReaderControlTest, ParameterAndDeviceTestsComeInEachHandlersOrder) {
  int32_t value = 0;
  // No reader opened: the main record has no reader object.
  for (uint32_t code : {12u, 29u, 30u, 32u, 38u, 46u}) {
    EXPECT_EQ(Plain(code, nullptr), kUnsupported) << code;
    EXPECT_EQ(ByDevice(code, nullptr, 0x9999), kUnsupported) << code;
    EXPECT_EQ(ByDevice(code, &value, 0x9999), kUnsupported) << code;
    EXPECT_EQ(Plain(code, &value), 0) << code;
  }
  // The cleared record: serial number 0, Bayer type 3 for chip 0.
  EXPECT_EQ(Plain(12, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Plain(29, &value), 0);
  EXPECT_EQ(value, 3);
  // This group looks for the reader first: a null parameter with no reader gives
  // kNoDeviceConnected, not kUnsupported.
  for (uint32_t code : {8u, 15u, 41u, 13u, 14u, 36u}) {
    EXPECT_EQ(ByDevice(code, nullptr, 0x9999), kUnsupported) << code;
    EXPECT_EQ(Plain(code, nullptr), kNoDeviceConnected) << code;
  }
  // Here the parameter comes first and the reader second, so the same missing reader gives two
  // answers depending on the pointer. Callers see these codes, so the order of the two tests in a
  // handler matters.
  for (uint32_t code : {17u, 18u, 27u, 33u, 34u, 53u, 60u, 63u, 75u}) {
    EXPECT_EQ(Plain(code, nullptr), kUnsupported) << code;
    EXPECT_EQ(Plain(code, &value), kNoDeviceConnected) << code;
  }
  EXPECT_EQ(Plain(16, nullptr), kNoDeviceConnected);
  EXPECT_EQ(Plain(51, nullptr), kNoDeviceConnected);
  // Command 23 without a reader object only logs.
  EXPECT_EQ(Plain(23, &value), 0);
}

TEST_F(ReaderControlTest, IndicatorLedsTravelAsOneFrequencyByte) {
  ASSERT_GT(Open("53"), 0);
  // The first word holds the indicator in its high byte and the colour in its low byte: 0x0203 is
  // indicator 2, colour 3. The second word's two bytes are packed into one, 0x0A and 0x05 giving
  // 0xA5, which is the 165 in the light command.
  uint16_t led[2] = {0x0203, 0x0A05};
  ASSERT_EQ(Plain(8, led), 0);
  EXPECT_EQ(Calls(" lightcmd "), (std::vector<std::string>{"lightcmd 5 3 2 165"}));
  EXPECT_EQ(Calls(" sensorcmd "), (std::vector<std::string>{"sensorcmd 1"}));
  // The query passes just the indicator in the high byte; the colour is filled in beside it and
  // the second word comes back unpacked as 0x0A05.
  uint16_t query[2] = {0x0200, 0};
  ASSERT_EQ(Plain(70, query), 0);
  EXPECT_EQ(query[0], 0x0203);
  EXPECT_EQ(query[1], 0x0A05);
  // An indicator never set reads colour 0 and frequency 0.
  uint16_t other[2] = {0x0100, 0xFFFF};
  ASSERT_EQ(Plain(70, other), 0);
  EXPECT_EQ(other[0], 0x0100);
  EXPECT_EQ(other[1], 0);
  // The controller knows indicators 0 to 3.
  uint16_t beyond[2] = {0x0400, 0};
  EXPECT_EQ(Plain(70, beyond), kDeviceFailed);
}

TEST_F(ReaderControlTest, TheActionIndicatorNeedsANewEnoughController) {
  struct Case {
    int version;
    size_t speedCommands;
    size_t notSupported;
  };
  // 0x2D0F is accepted and 0x2D0E is not, but the larger 0x2E10 is refused as well, so the test is
  // more than a simple minimum on the version number.
  const Case cases[] = {{0x2D0E, 0, 1}, {0x2D0F, 1, 0}, {0x2E10, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_GT(Open("53", {{"lightVersion", c.version}}), 0);
    uint16_t led[2] = {0x1001, 0x0102};
    // An unsupported indicator is not an error to the caller: the answer stays 0, and the
    // difference shows in the log line and the absent light command.
    EXPECT_EQ(Plain(8, led), 0);
    EXPECT_EQ(Logged(" lightcmd 15 "), c.speedCommands) << std::hex << c.version;
    EXPECT_EQ(Said("RP_FX_SetIndLed: The device does not support action indicator"), c.notSupported);
    // Said adds up all lines since the last ForgetSaid, so without this the third round would also
    // count the first round's message.
    ForgetSaid();
    DetachCleanup();
  }
}

TEST_F(ReaderControlTest, BayerFlipAndAccumulatorTables) {
  struct Bayer {
    uint32_t type, chip, chip2;
    int32_t answer;
  };
  // The reader type can outweigh the chips: types 84 and 53 with the same pair 0x265 and 0x153
  // give 2 and 1. For type 4 the chip decides, with 3 for chip 0, the value the cleared record
  // returns for command 29.
  const Bayer bayer[] = {{84, 0x265, 0x153, 2}, {53, 0x265, 0x153, 1}, {4, 0x265, 0x1457, 2}, {4, 0x1621, 0, 2},
                         {4, 0x50, 0, 2},       {4, 0x2E01, 0, 4},     {4, 0x5640, 0, 3},     {4, 0, 0, 3}};
  for (const Bayer& b : bayer) EXPECT_EQ(BayerTypeOf(b.type, b.chip, b.chip2), b.answer) << b.type;
  struct Flip {
    uint32_t type, chip, chip2;
    uint16_t light;
    int32_t answer;
  };
  // Type 53 depends on the second chip, 0 with 0x153 and 2 with 0x1457. Type 21 with chip 0x50
  // also depends on the light controller's version: 0x2C10 gives 1, while 0x2C0F and 0x2D20 give
  // 2.
  const Flip flip[] = {{84, 0x265, 0x153, 0, 3},   {53, 0x265, 0x153, 0, 0},   {53, 0x265, 0x1457, 0, 2},
                       {84, 0x50, 0, 0, 0},        {21, 0x50, 0, 0x2C10, 1},   {21, 0x50, 0, 0x2C0F, 2},
                       {21, 0x50, 0, 0x2D20, 2},   {21, 0x5640, 0, 0, 0},      {21, 0x265, 0x1457, 0, 2},
                       {21, 0x1621, 0, 0, 1},      {3, 0, 0, 0, 2},            {77, 0, 0, 0, 2},
                       {4, 0, 0, 0, 1},            {20, 0, 0, 0, 1},           {16, 0, 0, 0, 0}};
  for (const Flip& f : flip) EXPECT_EQ(FlipTypeOf(f.type, f.chip, f.chip2, f.light), f.answer) << f.type;
  const std::pair<uint32_t, int32_t> accumulators[] = {{4, 1}, {8, 1}, {36, 1}, {20, 2}, {40, 0}, {53, 0}};
  for (const auto& [type, count] : accumulators) EXPECT_EQ(AccumulatorCount(type), count) << type;
  // The commands read the record: reader 53 is type 53 with chip 0x265.
  ASSERT_GT(Open("53", {{"chip2", 0x153}}), 0);
  int32_t value = -1;
  ASSERT_EQ(Plain(29, &value), 0);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(Plain(30, &value), 0);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(Plain(46, &value), 0);
  EXPECT_EQ(value, 0);
}

TEST_F(ReaderControlTest, DocumentAndLidStates) {
  struct Case {
    int document, lid;
    int32_t status, lidStatus;
  };
  // A raw state of 1 is reported as 1; a document state of 4 and a lid state of 2 are both
  // reported as 0, not passed through.
  const Case cases[] = {{4, 0, 0, 0}, {1, 1, 1, 1}, {0, 2, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_GT(Open("53", {{"document", c.document}, {"lid", c.lid}}), 0);
    // 7 is no valid answer, so a command that returns 0 without storing a state would be noticed.
    int32_t status = 7, lid = 7;
    EXPECT_EQ(Plain(15, &status), 0);
    EXPECT_EQ(Plain(41, &lid), 0);
    EXPECT_EQ(status, c.status) << c.document;
    EXPECT_EQ(lid, c.lidStatus) << c.lid;
    DetachCleanup();
  }
  // A reader without a document sensor answers kNoHardware, which is distinct from the
  // kDeviceFailed that a polling sensor gives for command 25.
  ASSERT_GT(Open("53", {{"noSensor", true}}), 0);
  int32_t status = 0;
  EXPECT_EQ(Plain(15, &status), kNoHardware);
  EXPECT_EQ(Plain(25, &status), kNoHardware);
}

TEST_F(ReaderControlTest, LightsFilterPowerAndSound) {
  ASSERT_GT(Open("53", {{"accumulators", {17, 42}}}), 0);
  uint32_t flags = 0x80;
  EXPECT_EQ(Plain(18, &flags), 0);
  // Just the fifth byte shows up in the resulting call, `light 128 1 1`; the four nines make it
  // visible if another byte were used instead.
  uint8_t filter[5] = {9, 9, 9, 9, 1};
  EXPECT_EQ(Plain(37, filter), 0);
  EXPECT_EQ(Calls(" light "), (std::vector<std::string>{"light 3 255 1", "light 128 1 1"}));
  // The second byte selects the accumulator and the first receives the answer: index 1 of {17, 42}
  // gives 42.
  uint8_t accumulator[2] = {0, 1};
  EXPECT_EQ(Plain(47, accumulator), 0);
  EXPECT_EQ(+accumulator[0], 42);
  uint8_t sound = 1;
  EXPECT_EQ(Plain(9, &sound), 0);
  EXPECT_EQ(Plain(16, nullptr), 0);
  EXPECT_EQ(Calls(" lightcmd 3"), (std::vector<std::string>{"lightcmd 3 1"}));
  EXPECT_EQ(Logged(" lightcmd 4"), 1u);
}

TEST_F(ReaderControlTest, DisplayCommands) {
  ASSERT_GT(Open("53"), 0);
  int32_t size[2] = {0, 0};
  uint32_t outSize = 0;
  // The record holds the display command, the data size, the data and a pointer for the returned
  // size. Command 1 returns width and height as two 32-bit integers, hence 8 bytes.
  DisplayCommandRecord record{1, 0, reinterpret_cast<uint8_t*>(size), &outSize};
  ASSERT_EQ(Plain(60, &record), 0);
  EXPECT_EQ(size[0], 800);
  EXPECT_EQ(size[1], 480);
  EXPECT_EQ(outSize, 8u);
  // An unknown display command still answers 0 and is noticeable just by its log line.
  record = {7, 0, nullptr, nullptr};
  EXPECT_EQ(Plain(60, &record), 0);
  EXPECT_EQ(Said("RP_FX_DisplayCommand: Bad display command"), 1u);
  // Command 3 sends data, so a size of 0 is refused; command 1 returns data, so a missing size
  // pointer is refused.
  record = {3, 0, reinterpret_cast<uint8_t*>(size), nullptr};
  EXPECT_EQ(Plain(60, &record), kUnsupported);
  record = {1, 0, reinterpret_cast<uint8_t*>(size), nullptr};
  EXPECT_EQ(Plain(60, &record), kUnsupported);
  uint8_t screen[16] = {0xFF, 0xD8};
  record = {3, 16, screen, nullptr};
  EXPECT_EQ(Plain(60, &record), 0);
  record = {4, 0, nullptr, nullptr};
  EXPECT_EQ(Plain(60, &record), 0);
  // The unknown and the refused commands above have left no line here: they were stopped before
  // reaching the display.
  EXPECT_EQ(Calls(" display "),
            (std::vector<std::string>{"display screen 16", "display touch stop", "display touch calibration"}));
  DetachCleanup();
  nlohmann::json r = Reader("53", 0xE315, 1);
  // Without a display the same record, which has just succeeded, is answered with
  // kNoDisplayOrFocus.
  r.erase("display");
  ASSERT_GT(OpenOnly(r, 0), 0);
  EXPECT_EQ(Plain(60, &record), kNoDisplayOrFocus);
}

TEST_F(ReaderControlTest, TheDocumentSensorRunsAndStops) {
  // The simulated sensor refuses to stop, which the command must report instead of claiming
  // success.
  ASSERT_GT(Open("53", {{"sensorWontStop", true}}), 0);
  int32_t run = 0;
  EXPECT_EQ(Plain(27, &run), kDeviceFailed);
  EXPECT_EQ(Said("RP_FX_ControlSensor: ERROR - Could not stop sensor"), 1u);
  EXPECT_EQ(Said("RP_FX_ControlSensor: END (-19619)"), 1u);
  // Running again after a calibration restores the display's ready status.
  Flags().displayCalibratingShown = 1;
  run = 1;
  EXPECT_EQ(Plain(27, &run), 0);
  EXPECT_EQ(Flags().displayCalibratingShown.load(), 0);
  EXPECT_EQ(Calls(" display "), (std::vector<std::string>{"display status 1", "display touch run"}));
  // The end of a reading.
  Flags().displayScanningShown = 1;
  // Command 51 takes no parameter and clears the flag that says the display shows a reading in
  // progress.
  EXPECT_EQ(Plain(51, nullptr), 0);
  EXPECT_EQ(Flags().displayScanningShown.load(), 0);
}

TEST_F(ReaderControlTest, CameraOptions) {
  ASSERT_GT(Open("53"), 0);
  uint8_t jpeg = 1;
  ASSERT_EQ(Plain(53, &jpeg), 0);
  EXPECT_EQ(Registry().Main()->jpegMode.load(), 1);
  // The sensor is paused around the switch.
  EXPECT_EQ(Calls(" sensor "), (std::vector<std::string>{"sensor stop", "sensor run"}));
  jpeg = 0;
  ASSERT_EQ(Plain(53, &jpeg), 0);
  EXPECT_EQ(Registry().Main()->jpegMode.load(), 0);
  int32_t mode = 38;
  ASSERT_EQ(Plain(63, &mode), 0);
  int32_t threadMode = 3;
  ASSERT_EQ(Plain(73, &threadMode), 0);
  // Set to 0 before reading, so the 3 must come from the library and not from the variable passed
  // to command 73. The frequency divider below is checked in the same way.
  threadMode = 0;
  ASSERT_EQ(Plain(74, &threadMode), 0);
  EXPECT_EQ(threadMode, 3);
  int32_t version = 0;
  ASSERT_EQ(Plain(45, &version), 0);
  EXPECT_EQ(version, 4);
  float focus[2] = {0, 0};
  ASSERT_EQ(Plain(52, focus), 0);
  EXPECT_FLOAT_EQ(focus[1], 1.25f);
  // The value is inverted on its way to the reader: 1 from the caller arrives as `protect noise
  // 0`.
  int32_t noise = 1;
  ASSERT_EQ(Plain(23, &noise), 0);
  EXPECT_EQ(Logged(" protect noise 0"), 1u);
  uint16_t driver[4] = {};
  ASSERT_EQ(Plain(24, driver), 0);
  EXPECT_EQ(driver[0], 3);
  int32_t divider = 5;
  ASSERT_EQ(Plain(21, &divider), 0);
  divider = 0;
  ASSERT_EQ(Plain(38, &divider), 0);
  EXPECT_EQ(divider, 5);
  // A polling sensor keeps no document position.
  uint8_t position[48] = {};
  EXPECT_EQ(Plain(25, position), kDeviceFailed);
  int32_t full = 1;
  EXPECT_EQ(Plain(26, &full), 0);
  EXPECT_EQ(Values().useFullFrameVideoSensor.load(), 1);
  // Switched off again because this value is process-wide and TearDown does not reset it.
  full = 0;
  EXPECT_EQ(Plain(26, &full), 0);
}

std::atomic<int> g_events{0};
// Stands in as the callback to register; the test compares its address with the one the library
// has stored.
void CountEvents(uint64_t, uint32_t, int32_t, void*) { ++g_events; }

TEST_F(ReaderControlTest, CallbackRegistration) {
  ASSERT_GT(Open("53"), 0);
  // Type 5 before a callback copies a null callback.
  int32_t type = 5;
  EXPECT_EQ(Plain(62, &type), 0);
  EXPECT_EQ(Values().framesCallback.load(), nullptr);
  // Command 61 just remembers the callback. The frames callback is filled by command 62 with type
  // 5, which is why it is still null on the next line.
  ASSERT_EQ(Plain(61, reinterpret_cast<void*>(&CountEvents)), 0);
  EXPECT_EQ(Values().framesCallback.load(), nullptr);
  // The repeated registration answers 0 but changes nothing: type 5 was already registered while
  // the callback was null, so the new callback is not picked up.
  EXPECT_EQ(Plain(62, &type), 0);
  EXPECT_EQ(Said("RP_FX_RegisterForCB: This CB type has already registered"), 1u);
  EXPECT_EQ(Values().framesCallback.load(), nullptr);
  // After clearing, the registration is applied again.
  ASSERT_EQ(Plain(61, nullptr), 0);
  ASSERT_EQ(Plain(61, reinterpret_cast<void*>(&CountEvents)), 0);
  EXPECT_EQ(Plain(62, &type), 0);
  EXPECT_EQ(Values().framesCallback.load(), &CountEvents);
  // Type 1 reaches the open reader's sensor; type 7 is only recorded.
  type = 1;
  EXPECT_EQ(Plain(62, &type), 0);
  EXPECT_EQ(Logged(" sensorcmd 10"), 1u);
  type = 7;
  EXPECT_EQ(Plain(62, &type), 0);
  // The types are listed in the order they were registered. The 5 appears once, since clearing the
  // callback had also dropped the earlier registration.
  EXPECT_EQ(Values().RegisteredTypes(), (std::vector<int32_t>{5, 1, 7}));
  EXPECT_EQ(Plain(62, nullptr), kUnsupported);
  // The named-events switch.
  EXPECT_EQ(Plain(48, nullptr), kUnsupported);
  // Stored as a plain on or off: 3 becomes 1.
  int32_t on = 3;
  EXPECT_EQ(Plain(48, &on), 0);
  EXPECT_EQ(Values().namedEvents.load(), 1);
  on = 0;
  EXPECT_EQ(Plain(48, &on), 0);
  EXPECT_EQ(Values().namedEvents.load(), 0);
  // Drops the callback and its registrations so that they do not carry over into later tests;
  // TearDown resets just the frames callback.
  ASSERT_EQ(Plain(61, nullptr), 0);
}

TEST_F(ReaderControlTest, SettingsBlockAndUserData) {
  // The memory's settings status says no block was written (the image
  // carries a time stamp only).
  ASSERT_GT(Open("53", {{"settingsInvalid", true}}), 0);
  uint8_t data[40] = {};
  // The descriptor gives the data and its size. Command 13 writes the block and command 14 reads
  // it; both refuse a size of 0 or a null buffer.
  SettingsBlockDescriptor d{data, 40, 0};
  // Never written: not valid.
  EXPECT_EQ(Plain(14, &d), kSettingsInvalid);
  EXPECT_EQ(Said("RP_FX_ReadHighLevelSettings: ERROR - Data has not been read correctly "), 1u);
  // The code is logged as a sign followed by the hexadecimal magnitude: -0X4CB1 is -19633.
  EXPECT_EQ(Said("RP_FX_ReadHighLevelSettings: END(-0X4CB1)"), 1u);
  // The running sensor is paused around each transfer.
  EXPECT_EQ(Calls(" sensor "), (std::vector<std::string>{"sensor stop", "sensor run"}));
  SettingsBlockDescriptor empty{data, 0, 0};
  EXPECT_EQ(Plain(13, &empty), kUnsupported);
  SettingsBlockDescriptor noData{nullptr, 4, 0};
  EXPECT_EQ(Plain(14, &noData), kUnsupported);
  // The products wrap in a byte, for example 37 * 7 = 259 becomes 3, giving a pattern in which a
  // shifted or short transfer is noticeable.
  for (int i = 0; i < 40; ++i) data[i] = static_cast<uint8_t>(i * 7);
  // Taken before the write, because the reader's time stamp is set by that write. Just year and
  // month are compared, so the seconds between the two do not matter.
  const auto before = std::time(nullptr);
  ASSERT_EQ(Plain(13, &d), 0);
  uint8_t back[40] = {};
  SettingsBlockDescriptor r{back, 40, 0};
  ASSERT_EQ(Plain(14, &r), 0);
  EXPECT_EQ(std::memcmp(back, data, 40), 0);
  uint16_t stamp[8] = {};
  ASSERT_EQ(Plain(36, stamp), 0);
  std::tm utc{};
  // The stamp is in UTC. `tm_year` counts from 1900 and `tm_mon` from 0, whereas the stamp has the
  // full year and months from 1.
  gmtime_r(&before, &utc);
  EXPECT_EQ(stamp[0], utc.tm_year + 1900);
  EXPECT_EQ(stamp[1], utc.tm_mon + 1);
  EXPECT_EQ(Said("RP_FX_ReadHighLevelSettingsStatus: HL Data has been written"), 1u);
  // With the sensor stopped the transfers leave it alone.
  int32_t stop = 0;
  ASSERT_EQ(Plain(27, &stop), 0);
  // Clears the lines of the stop command itself, so an empty list really means that the read
  // neither stopped nor restarted the sensor.
  sim::ClearCallLog();
  ASSERT_EQ(Plain(14, &r), 0);
  EXPECT_TRUE(Calls(" sensor ").empty());
  // User data.
  uint8_t user[16];
  for (int i = 0; i < 16; ++i) user[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(Plain(33, user), 0);
  uint8_t userBack[16] = {};
  ASSERT_EQ(Plain(34, userBack), 0);
  EXPECT_EQ(std::memcmp(user, userBack, 16), 0);
}

TEST_F(ReaderControlTest, SettingsFailures) {
  ASSERT_GT(Open("53", {{"failRead", {8}}, {"settingsInvalid", true}}), 0);
  uint8_t user[16];
  // Filled with 0x5A so that the clearing is visible: a failed read must hand back sixteen zeros
  // and not the caller's old bytes.
  std::memset(user, 0x5A, sizeof user);
  EXPECT_EQ(Plain(34, user), kDeviceFailed);
  EXPECT_EQ(std::vector<uint8_t>(user, user + 16), std::vector<uint8_t>(16, 0));
  uint16_t stamp[8] = {};
  EXPECT_EQ(Plain(36, stamp), kSettingsInvalid);
  DetachCleanup();
  ASSERT_GT(Open("53", {{"sensorWontStop", true}}), 0);
  uint8_t data[4] = {1, 2, 3, 4};
  SettingsBlockDescriptor d{data, 4, 0};
  // The sensor has to be paused before the transfer. If it will not stop, the command fails and no
  // write reaches the reader's memory.
  EXPECT_EQ(Plain(13, &d), kDeviceFailed);
  EXPECT_EQ(Logged(" write 2 "), 0u);
}

TEST_F(ReaderControlTest, CalibrationLightLists) {
  struct Case {
    std::vector<uint32_t> flags;
    uint32_t type, chip;
    int32_t answer;
    std::vector<uint32_t> list;
  };
  // The order of the list is part of the result. Type 23 has no mode for flag 0x20, so {0x20,
  // 0x80} gives just 3. The type 53 lists end with 27 and hold 2 once, whether 0x18 is requested
  // (2, 3, 27) or not (3, 2, 27). Sixteen flags of 0x1 need more room than the list has and are
  // refused.
  const Case cases[] = {
      {{0x80, 0x1}, 23, 0x1801, 0, {30, 3, 18, 22, 19, 20, 21}},
      {{0x2, 0x4}, 30, 0x5640, 0, {24, 23}},
      {{0x20, 0x80}, 23, 0x3610, 0, {3}},
      {{0x20}, 21, 0x3610, 0, {14, 2, 27}},
      {{0x80}, 53, 0x3610, 0, {3, 2, 27}},
      {{0x18, 0x80}, 53, 0x3610, 0, {2, 3, 27}},
      {std::vector<uint32_t>(16, 0x1), 23, 0x3610, kUnsupported, {}},
  };
  for (const Case& c : cases) {
    CALIBRATION_CONFIG config{};
    EXPECT_EQ(BuildCalibrationLightList(c.flags.data(), static_cast<uint32_t>(c.flags.size()), c.type, c.chip, config),
              c.answer);
    // After a refusal the configuration has no defined content for this test, so it is not
    // compared.
    if (c.answer != 0) continue;
    EXPECT_EQ(std::vector<uint32_t>(config.nLightModes, config.nLightModes + config.nLightModeCount), c.list);
  }
  // The pre-calibration configuration of a reader's identity.
  CALIBRATION_CONFIG pre{};
  // The arguments are the reader type, its installed lights, both chips and the configuration to
  // fill. PreAndFocusCalibration sees the same mode, lights and camera count arrive at the reader.
  FillPreCalibrationConfig(30, 0x7, 0x5640, 0, pre);
  EXPECT_EQ(std::vector<uint32_t>(pre.nVideoMode, pre.nVideoMode + pre.nVideoModeCount), std::vector<uint32_t>{7});
  EXPECT_EQ(std::vector<uint32_t>(pre.nLightModes, pre.nLightModes + pre.nLightModeCount),
            (std::vector<uint32_t>{1, 2, 30, 3}));
  // The unary plus turns the byte-sized field into an int, so a failure prints a number and not a
  // character.
  EXPECT_EQ(+pre.nCameras, 2);
  CALIBRATION_CONFIG pre84{};
  FillPreCalibrationConfig(84, 0x1, 0x265, 0x153, pre84);
  EXPECT_EQ(std::vector<uint32_t>(pre84.nVideoMode, pre84.nVideoMode + pre84.nVideoModeCount),
            std::vector<uint32_t>{53});
  EXPECT_EQ(std::vector<uint32_t>(pre84.nLightModes, pre84.nLightModes + pre84.nLightModeCount),
            (std::vector<uint32_t>{1, 27}));
}

// The callback has no context argument, so the percentages are collected in a global that the test
// clears before it starts.
std::vector<int32_t> g_progress;
int32_t Progress(int32_t percent, int32_t) {
  g_progress.push_back(percent);
  return 1;
}

TEST_F(ReaderControlTest, CalibrateForTheCallersLights) {
  ASSERT_GT(Open("23", {{"chip", 0x1801}}), 0);
  std::vector<int32_t> lights = {0x80, 0x1};
  CALIBRATE_FX request{&Progress, 2, 0, lights.data()};
  g_progress.clear();
  ASSERT_EQ(Plain(4, &request), 0);
  // The caller's flags 0x80 and 0x1 arrive as the same seven light modes that
  // CalibrationLightLists expects for type 23 with chip 0x1801.
  EXPECT_EQ(Calls(" calibrate "),
            (std::vector<std::string>{"calibrate modes 7 19 21 lights 30 3 18 22 19 20 21 cameras 1"}));
  EXPECT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), 100);
  EXPECT_EQ(Calls(" display "), (std::vector<std::string>{"display status 3"}));
  // The calibration leaves its status on the display and this flag set; running the sensor with
  // command 27 is what restores the ready status.
  EXPECT_EQ(Flags().displayCalibratingShown.load(), 1);
  EXPECT_EQ(Calls(" sensor "), (std::vector<std::string>{"sensor stop", "sensor run"}));
  // Twenty entries: the first sixteen are used.
  std::vector<int32_t> many(20, 0x2);
  CALIBRATE_FX twenty{nullptr, 20, 0, many.data()};
  sim::ClearCallLog();
  ASSERT_EQ(Plain(4, &twenty), 0);
  std::string expected = "calibrate modes 7 19 21 lights";
  // With this chip each 0x2 stands for one light mode, 5, so the sixteen entries that are used
  // give sixteen modes and just fit.
  for (int i = 0; i < 16; ++i) expected += " 5";
  EXPECT_EQ(Calls(" calibrate "), (std::vector<std::string>{expected + " cameras 1"}));
  // Too many light modes for the list.
  std::vector<int32_t> whites(16, 0x1);
  CALIBRATE_FX overflow{nullptr, 16, 0, whites.data()};
  EXPECT_EQ(Plain(4, &overflow), kUnsupported);
  CALIBRATE_FX none{nullptr, 0, 0, lights.data()};
  EXPECT_EQ(Plain(4, &none), kUnsupported);
  EXPECT_EQ(Plain(4, nullptr), kUnsupported);
  // JPEG mode refuses.
  Registry().Main()->jpegMode = 1;
  EXPECT_EQ(Plain(4, &request), kDeviceJpegMode);
  Registry().Main()->jpegMode = 0;
}

TEST_F(ReaderControlTest, CalibrationRefusals) {
  struct Case {
    nlohmann::json extra;
    int32_t answer;
    size_t calibrations;
  };
  // The last number tells how far the command got: an unknown chip and the chip and connection
  // pair in the second row are refused before the reader is asked to calibrate, while a failing
  // calibration has been started once.
  const Case cases[] = {
      {{{"chip", 0x1234}}, kUnsupported, 0},
      {{{"chip", 0x2C01}, {"connection", 3}}, kCalibrationNotPossible, 0},
      {{{"chip", 0x1801}, {"calibrateFails", true}}, kDeviceFailed, 1},
      // A new calibration found in the reader: its status is cleared and
      // nothing is calibrated, the parameter is not even read.
      {{{"chip", 0x1801}, {"calibrationStatus", -1}}, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_GT(Open("23", c.extra), 0);
    std::vector<int32_t> lights = {0x80};
    CALIBRATE_FX request{nullptr, 1, 0, lights.data()};
    // The row with a stored status passes null, which would otherwise be answered with
    // kUnsupported; the 0 shows that the status is handled before the parameter is looked at.
    EXPECT_EQ(Plain(4, c.extra.contains("calibrationStatus") ? nullptr : &request), c.answer) << c.extra.dump();
    EXPECT_EQ(Logged(" calibrate "), c.calibrations) << c.extra.dump();
    if (c.extra.contains("calibrationStatus")) EXPECT_EQ(Logged(" write 3"), 1u);
    DetachCleanup();
  }
}

TEST_F(ReaderControlTest, PreAndFocusCalibration) {
  ASSERT_GT(Open("30"), 0);
  // Command 56 takes no parameter: modes, lights and cameras come from the reader's own identity.
  ASSERT_EQ(Plain(56, nullptr), 0);
  EXPECT_EQ(Calls(" calibrate "), (std::vector<std::string>{"calibrate modes 7 lights 1 2 30 3 cameras 2"}));
  // The enable flag is cleared for the calibration and set again.
  EXPECT_EQ(Calls(" sensorcmd "), (std::vector<std::string>{"sensorcmd 9", "sensorcmd 8", "sensorcmd 6",
                                                             "sensorcmd 6", "sensorcmd 8"}));
  // Not a focus-capable reader: refused, the flag stays cleared.
  sim::ClearCallLog();
  EXPECT_EQ(Plain(57, nullptr), kNoDisplayOrFocus);
  // The sequence ends after the first `sensorcmd 8`; the successful calibration above went on to a
  // second one.
  EXPECT_EQ(Calls(" sensorcmd "), (std::vector<std::string>{"sensorcmd 9", "sensorcmd 8"}));
  DetachCleanup();
  // The reader's own information reports a different product id from the one in its path; the
  // focus calibration is refused before any focus call is made.
  ASSERT_GT(Open("53", {{"infoPid", 0xE300}}), 0);
  EXPECT_EQ(Plain(57, nullptr), kNoDisplayOrFocus);
  EXPECT_EQ(Logged(" focus calibration"), 0u);
  DetachCleanup();
  // The product id 0xE331 is what makes the same model focus-capable here.
  ASSERT_GT(Open("53", nlohmann::json::object(), 0xE331), 0);
  EXPECT_EQ(Plain(57, nullptr), 0);
  EXPECT_EQ(Logged(" focus calibration 0 0 0"), 1u);
  DetachCleanup();
  // Two readers: neither is touched.
  readers = nlohmann::json::array({Reader("53", 0xE315, 1), Reader("30", 0xE314, 2)});
  korvane_test::WriteReaders(Path("sim"), readers);
  sim::ClearCallLog();
  EXPECT_EQ(Plain(56, nullptr), kMultipleReaders);
  EXPECT_EQ(Plain(57, nullptr), kMultipleReaders);
  EXPECT_EQ(Logged(" calibrate "), 0u);
  EXPECT_EQ(Logged(" sensorcmd "), 0u);
}

}  // namespace

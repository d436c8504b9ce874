// The reader commands of _ExecuteCommand on a connected fake reader.
#include "FakeReaderFamily.h"

namespace {

using apitest::FamilyReader;
using apitest::FamilyTest;

class ReaderCommandsTest : public FamilyTest {
 protected:
  FamilyReader* Connect(int readers = 1) {
    found[ReaderFamily::Own] = readers;
    EXPECT_EQ(Run(5, 0), 0);
    return Reader(0);
  }
  int32_t Out(int32_t command, intptr_t p, int32_t& out) {
    out = -99;
    return Run(command, p, reinterpret_cast<intptr_t>(&out));
  }
};

TEST_F(ReaderCommandsTest, LowLightIsClampedForEveryReader) {
  Connect(2);
  const std::vector<std::pair<intptr_t, int32_t>> cases{{0, 1}, {11, 10}, {-7, 1}, {4, 4}};
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(Run(12, given), 0);
    int32_t out = 0;
    EXPECT_EQ(Out(13, 0, out), 0);
    EXPECT_EQ(out, stored) << given;
    EXPECT_EQ(Reader(1)->lowLight[1], stored);
  }
}

TEST_F(ReaderCommandsTest, FrequencyDividerIsCappedAndSentToOwnReaders) {
  FamilyReader* reader = Connect();
  for (const auto& [given, stored] : std::vector<std::pair<intptr_t, int32_t>>{{9, 5}, {-1, 5}, {2, 2}}) {
    reader->controls.clear();
    EXPECT_EQ(Run(65, given), 0);
    int32_t out = 0;
    EXPECT_EQ(Out(78, 0, out), 0);
    EXPECT_EQ(out, stored);
    EXPECT_EQ(reader->frequencyDivider, stored);
  }
  // The same divider again is not sent.
  reader->controls.clear();
  Run(65, 2);
  EXPECT_TRUE(reader->controls.empty());
}

// A connection turns glare compensation on for readers with separate top
// and side lights, and leaves it off for the others.
TEST_F(ReaderCommandsTest, ConnectingStartsGlareCompensationOnTopAndSideLights) {
  for (const bool topAndSide : {true, false}) {
    SCOPED_TRACE(topAndSide);
    configure = [topAndSide](FamilyReader& r) { r.topAndSideLights = topAndSide; };
    found[ReaderFamily::Own] = 1;
    ASSERT_EQ(Run(3), 0);
    EXPECT_EQ(Connect()->glareCompensation, topAndSide);
    Run(6, 0);
  }
}

TEST_F(ReaderCommandsTest, LedCommands) {
  FamilyReader* reader = Connect();
  EXPECT_EQ(Run(11, 0), lumtar40::err::InvalidParameter);
  reader->leds.clear();
  EXPECT_EQ(Run(11, 4), 7);  // the reader's own answer
  EXPECT_EQ(reader->leds, std::vector<uint32_t>{4});
  EXPECT_FALSE(object->automaticLed);
  // Without an output nothing is asked or stored.
  reader->controls.clear();
  EXPECT_EQ(Run(117, 0, 0), 0);
  EXPECT_TRUE(reader->controls.empty());
  uint32_t led = 0;
  reader->controlAnswer = 0;
  EXPECT_EQ(Run(117, 0, reinterpret_cast<intptr_t>(&led)), 0);
  ASSERT_FALSE(reader->controls.empty());
  EXPECT_EQ(reader->controls.back().first, 70);
}

TEST_F(ReaderCommandsTest, BatteryStatus) {
  FamilyReader* reader = Connect();
  int32_t out = 0;
  EXPECT_EQ(Out(52, -1, out), -1);
  EXPECT_EQ(out, 255);
  EXPECT_EQ(Out(96, 0, out), -1);
  reader->power = reader_feature::kBattery;
  EXPECT_EQ(Out(52, -1, out), 0);
  EXPECT_EQ(out, 77);
  // The battery count fails: the reader's own status is stored.
  reader->controlAnswer = 1;
  EXPECT_EQ(Out(52, 0, out), 0);
  EXPECT_EQ(out, 77);
  EXPECT_EQ(Out(96, 0, out), lumtar40::err::Failed);
}

TEST_F(ReaderCommandsTest, ScanListCommands) {
  FamilyReader* reader = Connect();
  reader->supported = {6, 24, 128};
  EXPECT_EQ(Run(22), 0);
  int32_t out = 0;
  EXPECT_EQ(Out(23, 0, out), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(Out(24, 1, out), 0);
  EXPECT_EQ(out, 24);
  EXPECT_EQ(Out(24, 3, out), lumtar40::err::InvalidParameter);
  EXPECT_EQ(Run(7), 0);
  EXPECT_EQ(Out(23, 0, out), 0);
  EXPECT_EQ(out, 0);
}

TEST_F(ReaderCommandsTest, WorkingVideoModeTakesTheSupportedModeOrTheHighest) {
  FamilyReader* first = Connect(2);
  FamilyReader* second = Reader(1);
  first->videoModeMask = 0b1110;   // lowest 2, highest 8
  second->videoModeMask = 0b0110;  // lowest 2, highest 4
  // 4: neither reader's lowest nor both... the second's highest.
  EXPECT_EQ(Run(48, 4), 0);
  EXPECT_EQ(first->acquisitionMode, 8);
  // 16 no reader supports: with two readers the answer is 12 and the
  // current reader keeps its highest.
  EXPECT_EQ(Run(48, 16), lumtar40::err::InvalidParameter);
  EXPECT_EQ(first->acquisitionMode, 8);
  EXPECT_EQ(second->acquisitionMode, 4);
  int32_t out = 0;
  EXPECT_EQ(Out(49, 0, out), 0);
  EXPECT_EQ(out, 8);
  // 2 is the lowest of both.
  EXPECT_EQ(Run(48, 2), 0);
  EXPECT_EQ(first->acquisitionMode, 2);
  EXPECT_EQ(second->acquisitionMode, 2);
}

TEST_F(ReaderCommandsTest, UserDataAndReaderQueries) {
  FamilyReader* reader = Connect();
  char text[] = "note";
  EXPECT_EQ(Run(0x20000007, reinterpret_cast<intptr_t>(text)), lumtar40::err::NotAvailable);
  reader->flags = reader_feature::kUserData;
  reader->controlAnswer = 0;
  EXPECT_EQ(Run(0x20000007, reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_EQ(reader->controls.back(), (std::pair<int32_t, void*>{33, text}));
  char buffer[16];
  EXPECT_EQ(Run(0x20000008, 0, reinterpret_cast<intptr_t>(buffer)), 0);
  EXPECT_EQ(reader->controls.back().first, 34);
  reader->driverVersion = 0x20003;
  int32_t out = 0;
  EXPECT_EQ(Out(66, 0, out), 0);
  EXPECT_EQ(out, 0x20003);
  reader->calibrationFrequencyDivider = 3;
  EXPECT_EQ(Out(85, 0, out), 0);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(Run(15), 5);
  int32_t active = -5;
  EXPECT_EQ(Out(4, 0, active), 0);
  EXPECT_EQ(active, 0);
}

TEST_F(ReaderCommandsTest, GlareSmartUvAndRotationSwitches) {
  FamilyReader* first = Connect(2);
  FamilyReader* second = Reader(1);
  // Glare compensation needs top and side lights; smart ultraviolet a
  // reader that shoots OFF frames.
  second->topAndSideLights = true;
  second->deviceType = 0x10000001;
  uint8_t out = 9;
  EXPECT_EQ(Run(80, 1, reinterpret_cast<intptr_t>(&out)), 0);
  EXPECT_TRUE(second->glareCompensation);
  EXPECT_FALSE(first->glareCompensation);
  EXPECT_EQ(out, 0);  // the current reader's switch comes last
  EXPECT_EQ(object->CurrentReader(), first);
  EXPECT_EQ(Run(87, 1, reinterpret_cast<intptr_t>(&out)), 0);
  EXPECT_TRUE(first->smartUv);
  EXPECT_FALSE(second->smartUv);
  EXPECT_EQ(Run(88, 0), 0);
  EXPECT_FALSE(first->rotateResultImages);
  EXPECT_FALSE(second->rotateResultImages);
}

TEST_F(ReaderCommandsTest, CalibrationNeedsANotificationCallback) {
  Connect();
  lumtar40::SetCallbackFunc(nullptr, nullptr);
  EXPECT_EQ(Run(21), lumtar40::err::NotAvailable);
}

TEST_F(ReaderCommandsTest, DeviceFeaturesPointsAtTheReaderRecord) {
  FamilyReader* reader = Connect(2);
  reader->deviceType = 0xD694000;
  uintptr_t address = 0;
  EXPECT_EQ(Run(2, -1, reinterpret_cast<intptr_t>(&address)), 0);
  ASSERT_NE(address, 0u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(address), 0xD694000u);
  EXPECT_EQ(Run(2, 2, reinterpret_cast<intptr_t>(&address)), lumtar40::err::InvalidParameter);
}

}  // namespace

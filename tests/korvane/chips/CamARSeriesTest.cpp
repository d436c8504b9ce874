// The AR0522, AR1335 and AR1335_2 drivers on the simulated board: bring-up
// with the co-processor images of the firmware store, register paths,
// video modes and the bridge, frame reads and their recovery, the settings
// restore and the chip commands.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "korvane/chips/ArChipFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/UsbConstants.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using ci::ArVariant;
using Ar = tavrin_test::ArBoard;

TEST_F(Ar, InitializeLoadsTheImageOfTheProductOrMemorySize) {
  struct Case {
    ArVariant variant;
    uint16_t productId;
    uint32_t memory;
    uint32_t image;
  };
  for (const Case& c : {Case{ArVariant::AR0522, 0xE3BA, 0x40000, ci::kAr0522ImageABytes},
                        Case{ArVariant::AR0522, 0xE2BB, 0x40000, ci::kAr0522ImageBBytes},
                        Case{ArVariant::AR1335, 0xE3BA, 399999, ci::kAr1335ImageABytes},
                        Case{ArVariant::AR1335_2, 0xE3BA, 400000, ci::kAr1335ImageBBytes}}) {
    SCOPED_TRACE(c.image);
    memory_.size = c.memory;
    Open(c.variant, c.productId, true, false);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Ap().Running());
    EXPECT_EQ(Ap().Downloaded().size(), c.image);
  }
}

TEST_F(Ar, RunningFirmwareIsKeptAndABadImageIsNotSent) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(Ap().Downloaded().empty()) << "the firmware already ran";

  // An image whose bytes differ from its manifest line never reaches the chip.
  const auto image = dir_ / "firmware" / ci::kAr0522ImageA;
  std::fstream(image, std::ios::in | std::ios::out | std::ios::binary).write("x", 1);
  Open(ArVariant::AR0522, 0xE3BA, true, false);
  EXPECT_NE(Start(), 0);
  EXPECT_TRUE(Ap().Downloaded().empty());
  EXPECT_FALSE(Ap().Running());
}

TEST_F(Ar, BusWordsFollowTheFirmwareByteAndTheLights) {
  struct Case {
    ArVariant variant;
    bool newFirmware;
    uint16_t lightVersion;  // 0: no light controller
    uint16_t sensor, coProcessor;
  };
  for (const Case& c : {Case{ArVariant::AR0522, true, 0, 0xC036, 0x073C},
                        Case{ArVariant::AR0522, true, 0x2D0B, 0xC036, 0x853C},
                        Case{ArVariant::AR0522, true, 0x2D0A, 0xC036, 0x073C},
                        Case{ArVariant::AR0522, false, 0, 0x0036, 0x073C},
                        Case{ArVariant::AR1335, true, 0, 0x4236, 0x853C},
                        Case{ArVariant::AR1335_2, false, 0, 0x0036, 0x073C}}) {
    SCOPED_TRACE(static_cast<int>(c.variant) * 100 + c.newFirmware);
    Open(c.variant);
    tavrin_test::VersionLight light(c.lightVersion);
    reader_->light = c.lightVersion ? &light : nullptr;
    ASSERT_EQ(Start(c.newFirmware), 0);
    EXPECT_EQ(chip_->SensorAddress(), c.sensor);
    EXPECT_EQ(Ap().Word(0x0000), 0x0265);
    EXPECT_EQ(chip_->CoProcessor().Device(), c.coProcessor);
    // The start mode 23 was programmed on the co-processor.
    EXPECT_EQ(chip_->GetVideoMode(), 23);
    EXPECT_EQ(Ap().Word(0x2000), 1920);
  }
}

TEST_F(Ar, InitializeRefusesAMissingPart) {
  Open(ArVariant::AR0522);
  EXPECT_EQ(chip_->Initialize(nullptr, nullptr), -2);
  tavrin_test::ArReaderStandIn noMemory(&usb_, &i2c_, nullptr, &port_);
  EXPECT_EQ(chip_->Initialize(&noMemory, nullptr), hq::kNoInterface);
  tavrin_test::ArReaderStandIn noPort(&usb_, &i2c_, &memory_, nullptr);
  EXPECT_EQ(chip_->Initialize(&noPort, nullptr), hq::kNoInterface);
}

TEST_F(Ar, SensorResetChecksTheFocusActuatorAndLeavesShadingOff) {
  for (bool actuator : {true, false}) {
    SCOPED_TRACE(actuator);
    Open(ArVariant::AR0522, 0xE3BA, actuator);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Ap().Word(0x6008) & 0x0002, 0) << "the error bit is cleared again";
    EXPECT_EQ(chip_->Focus(), 180);
    EXPECT_EQ(Ap().Word(0x505C), 180);
    EXPECT_EQ(Ap().Word(0x5058) & 0x0F, 3);
    EXPECT_EQ(Ap().Word(0x607A + 32), 1024) << "the focus range's last entry";
    EXPECT_EQ(Sensor().Reg(0x3780), 0x0000);
    EXPECT_EQ(Sensor().Reg(0x3782), 0x0500);
    EXPECT_EQ(Sensor().WritesOf(0x301E), (std::vector<uint16_t>{0}));
  }
}

TEST_F(Ar, Ar1335ResetClearsTheShadingPolynomial) {
  Open(ArVariant::AR1335);
  Sensor().SetReg(0x3040, 0xC041);
  Sensor().SetReg(0x3650, 0x1234);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Sensor().Reg(0x3040), 0x0041);
  EXPECT_EQ(Sensor().Reg(0x3650), 0);
  EXPECT_EQ(Sensor().Reg(0x3600), 16);
  EXPECT_EQ(Sensor().Reg(0x361E), 16);
  EXPECT_EQ(Sensor().Reg(0x3782), 0x0834);
  uint32_t zeros = 0;
  for (const auto& [reg, value] : Sensor().Writes())
    if (reg >= 0x3600 && reg < 0x3740 && value == 0) ++zeros;
  EXPECT_EQ(zeros, 100u);
}

TEST_F(Ar, LensShadingListFromTheReaderMemory) {
  struct Case {
    std::vector<uint8_t> header, list;
    uint16_t reg, value;
    bool listRead;
  };
  const std::vector<Case> cases = {
      {{1, 3, 0, 3}, {0x80, 0x36, 0x34, 0x12, 0x82, 0x36, 0x01, 0x00, 0x84, 0x36, 0x02, 0x00}, 0x3680, 0x1234, true},
      {{1, 2, 0, 0}, {0x40, 0x7F, 0x42, 0x11}, 0x0040, 0x007F, true},
      {{0, 2, 0, 0}, {0x40, 0x7F}, 0x0040, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header[3]);
    memory_.regions.clear();
    memory_.reads.clear();
    memory_.Write(hq::MR_LSCStatus, c.header.data(), 4, 0);
    memory_.Write(hq::MR_LSCData, c.list.data(), static_cast<uint32_t>(c.list.size()), 0);
    Open(ArVariant::AR1335_2);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Sensor().Reg(c.reg), c.value);
    EXPECT_EQ(memory_.reads[hq::MR_LSCData] > 0, c.listRead);
    // A table applied leaves shading on; none leaves 0x3780 untouched.
    EXPECT_EQ(Sensor().WritesOf(0x3780).empty(), !c.listRead);
  }
}

TEST_F(Ar, RegisterOperationsReachSensorAndCoProcessor) {
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct);
    Open(ArVariant::AR0522);
    ASSERT_EQ(Start(direct), 0);
    EXPECT_EQ(chip_->WriteReg(0x3012, 0x012C), 0);
    EXPECT_EQ(Sensor().Reg(0x3012), 0x012C);
    Sensor().SetReg(0x3016, 0xA5F0);
    uint16_t value = 0;
    EXPECT_EQ(chip_->ReadReg(0x3016, &value), 0);
    EXPECT_EQ(value, 0xA5F0);
    EXPECT_EQ(chip_->WriteRegICP(0x7006, 0x0800), 0);
    EXPECT_EQ(Ap().Word(0x7006), 0x0800);
    EXPECT_EQ(chip_->ReadRegICP(0x0000, &value), 0);
    EXPECT_EQ(value, 0x0265);
  }
  uint32_t counters[3] = {9, 9, 9};
  EXPECT_EQ(chip_->GetFrameCounters(&counters[0], &counters[1], &counters[2]), 0);
  EXPECT_EQ(counters[0] + counters[1] + counters[2], 0u);
  EXPECT_EQ(chip_->GetFrameCounters(nullptr, &counters[1], &counters[2]), -2);
}

TEST_F(Ar, ExposureThroughTheCoProcessorTimesTheFrame) {
  struct Case {
    ArVariant variant;
    uint32_t frameMicroseconds;
    int32_t frameMs;
  };
  for (const Case& c : {Case{ArVariant::AR0522, 33333, 55}, Case{ArVariant::AR0522, 80000, 85},
                        Case{ArVariant::AR1335, 80000, 85}}) {
    SCOPED_TRACE(c.frameMicroseconds);
    Open(c.variant);
    ASSERT_EQ(Start(), 0);
    Ap().SetWord(0x00E0, static_cast<uint16_t>(c.frameMicroseconds >> 16));
    Ap().SetWord(0x00E2, static_cast<uint16_t>(c.frameMicroseconds));
    chip_->SetSkipFrame(0);
    ASSERT_EQ(chip_->CoprocessorCalculateAndSetExpose(540), 0);
    EXPECT_EQ(chip_->TotalFrameTime(), c.frameMs);
    EXPECT_EQ(chip_->Exposure(), 540);
    EXPECT_EQ(Sensor().ExposureMicroseconds(), 54000.0);
    if (c.variant == ArVariant::AR0522) {
      EXPECT_EQ(chip_->SkipFrame(), 1);
    } else {
      EXPECT_EQ(chip_->SkipFrame(), 0);
      const uint32_t ticks = static_cast<uint32_t>(Ap().Word(0x60E8)) << 16 | Ap().Word(0x60EA);
      EXPECT_EQ(ticks, static_cast<uint32_t>(c.frameMs) * 256000u);
    }
  }
}

TEST_F(Ar, ExposureThroughTheSensorWritesRowsInsideTheHold) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  Sensor().ClearWrites();
  ASSERT_EQ(chip_->SensorCalculateAndSetExpose(100), 0);
  // 160 MHz pixel clock, 3696 pixels a line: 10 ms is 432 rows.
  const auto writes = Sensor().Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], (std::pair<uint16_t, uint16_t>{0x0104, 1}));
  EXPECT_EQ(writes[1], (std::pair<uint16_t, uint16_t>{0x3012, 432}));
  EXPECT_EQ(writes[2], (std::pair<uint16_t, uint16_t>{0x0104, 0}));
  EXPECT_EQ(chip_->TotalFrameTime(), static_cast<int32_t>(2000.0 * 3696 / 160000.0));
}

TEST_F(Ar, ManualFocusAndCoProcessorLightSettings) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->ovSetManualFocus(0x1B4), 0);
  EXPECT_EQ(Ap().Word(0x505C), 0xB4);
  Ap().SetWord(0x505C, 0);
  EXPECT_EQ(chip_->ovSetManualFocus(0x1B4), 0);
  EXPECT_EQ(Ap().Word(0x505C), 0) << "the same focus is not written again";
  struct Case {
    int32_t light;
    uint16_t v[4];
  };
  for (const Case& c : {Case{30, {0x1000, 0x1E00, 0x4000, 0x0402}}, Case{23, {0x0800, 0x1000, 0x2000, 0x0432}},
                        Case{9, {0x0000, 0x1000, 0x0900, 0x0432}}, Case{1, {0x0800, 0x1000, 0x1000, 0x0432}}}) {
    SCOPED_TRACE(c.light);
    ASSERT_EQ(chip_->SetICPsettings(c.light), 0);
    EXPECT_EQ(Ap().Word(0x7006), c.v[0]);
    EXPECT_EQ(Ap().Word(0x700A), c.v[1]);
    EXPECT_EQ(Ap().Word(0x52CC), c.v[2]);
    EXPECT_EQ(Ap().Word(0x52CA), c.v[3]);
  }
}

TEST_F(Ar, VideoModesOfTheAr0522) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  EXPECT_EQ(Sensor().Reg(0x3008), 2595);
  EXPECT_EQ(Sensor().Reg(0x3006), 1947);
  EXPECT_EQ(Sensor().Reg(0x3004), 4);
  EXPECT_EQ(Ap().Word(0x2014) & 0x0F, 2);
  EXPECT_EQ(Ap().Word(0x2020), 0x0E00);
  EXPECT_EQ(Ap().Word(0x2000), 2592) << "the full sensor output";
  const auto configs = MipiConfigs();
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(configs.back()[11] << 8 | configs.back()[12], 1296);
  EXPECT_EQ(chip_->SkipFrame(), 1);

  ASSERT_EQ(chip_->SetVideoMode(7), 0);
  board_->ClearLog();
  EXPECT_EQ(chip_->SetVideoMode(7), 0);
  EXPECT_TRUE(board_->Log().empty()) << "the current mode again sends nothing";
  chip_->SetForceVideoMode(1);
  EXPECT_EQ(chip_->SetVideoMode(7), 0);
  EXPECT_EQ(BridgeCommands(1), 1u);
  for (const auto& r : Vendor(*board_)) EXPECT_NE(r.setup[1], 0xBC) << "the GPIF image stays loaded";

  Ap().SetWord(0x2000, 0);
  EXPECT_EQ(chip_->SetVideoMode(23), 0);
  EXPECT_EQ(Ap().Word(0x2000), 0) << "the full output size stays programmed";

  EXPECT_EQ(chip_->SetVideoMode(0), -19712);
  EXPECT_EQ(chip_->GetVideoMode(), 23);

  // 7 -> 29 -> 7: a mode without a sequence answers -2 yet is recorded, since
  // the receiver was configured for its width; going back to 7 programs the
  // sensor and the receiver's 2592 again.
  ASSERT_EQ(chip_->SetVideoMode(7), 0);
  Sensor().ClearWrites();
  EXPECT_EQ(chip_->SetVideoMode(29), -2);
  EXPECT_EQ(chip_->GetVideoMode(), 29);
  EXPECT_TRUE(Sensor().Writes().empty()) << "nothing programmed for a mode without a sequence";
  EXPECT_EQ(MipiConfigs().back()[11] << 8 | MipiConfigs().back()[12], 1296);
  EXPECT_EQ(chip_->SetVideoMode(7), 0);
  EXPECT_EQ(chip_->GetVideoMode(), 7);
  EXPECT_FALSE(Sensor().Writes().empty()) << "mode 7 is programmed again";
  EXPECT_EQ(MipiConfigs().back()[11] << 8 | MipiConfigs().back()[12], 2592);
}

TEST_F(Ar, VideoModesOfTheAr1335Families) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(54), 0);
  EXPECT_EQ(Sensor().Reg(0x3008), 4191);
  EXPECT_EQ(Sensor().Reg(0x3004), 16);
  EXPECT_EQ(Ap().Word(0x2020), 0x1900);
  EXPECT_EQ(Ap().Word(0x2000), 4212);
  EXPECT_EQ(chip_->SetVideoMode(49), -2);

  Open(ArVariant::AR1335_2);
  ASSERT_EQ(Start(), 0);
  int32_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  ASSERT_EQ(chip_->SetVideoMode(50), 0);
  EXPECT_EQ(Ap().Word(0x2032), 2100);
  EXPECT_EQ(Ap().Word(0x2000), 2100);
  EXPECT_EQ(Ap().Word(0x2002), 1560);
  const auto configs = MipiConfigs();
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(configs.back()[11] << 8 | configs.back()[12], 2100);
  const uint32_t sent = BridgeCommands(1);
  EXPECT_EQ(chip_->SetVideoMode(7), -2);
  EXPECT_EQ(BridgeCommands(1), sent) << "no configuration for a mode it has no sequence for";
}

TEST_F(Ar, FailedGpifLoadStillRecordsTheBusWidth) {
  Open(ArVariant::AR0522);
  board_->ClearLog();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->BusWidth(), 2);
  // The same bring-up with the GPIF load failing.
  const auto requests = board_->Log();
  uint32_t at = 0;
  while (at < requests.size() && !(requests[at].ioctl == 0x22200C && requests[at].setup[1] == 0xBC)) ++at;
  ASSERT_LT(at, requests.size());
  Open(ArVariant::AR0522);
  sb::Faults faults;
  faults.failRequest = at + 1;
  board_->SetFaults(faults);
  EXPECT_NE(Start(), 0) << "the failed load's status is answered";
  EXPECT_EQ(chip_->BusWidth(), 2);
  board_->ClearLog();
  EXPECT_EQ(chip_->cxGPIFLoad(), 0);
  for (const auto& r : Vendor(*board_)) EXPECT_NE(r.setup[1], 0xBC) << "the width is the same: no second load";
}

TEST_F(Ar, FramesAfterASettingsChangeAreSettled) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  std::vector<uint8_t> frame(1296 * 972);
  const uint32_t before = chip_->FramesRead();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 4u) << "three settling frames, then the one returned";
  EXPECT_EQ(Sensor().FrameWidth(), 1296u);
  EXPECT_NE(frame[frame.size() / 2 + 1000], 0);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 5u);
  EXPECT_EQ(chip_->Timeout(), static_cast<int32_t>(1.4 * 2 * chip_->TotalFrameTime()));
}

TEST_F(Ar, Ar1335SecondReadsOneFrameUnlessTheLightsAreLate) {
  Open(ArVariant::AR1335_2);
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(1920 * 1080);
  // The light switched long before.
  ci::LightTimeRecord light{clock_.NowNs() - 5'000'000'000, 1};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  chip_->SetSkipFrame(0);
  uint32_t before = chip_->FramesRead();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 1u);
  // Switched just now: inside 1.4 frame times, three more frames.
  light = ci::LightTimeRecord{clock_.NowNs(), 2};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  EXPECT_EQ(chip_->LightOn().nLightMode, 2);
  before = chip_->FramesRead();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 4u);
}

TEST_F(Ar, BadFramesRecoverAndAreBounded) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  std::vector<uint8_t> frame(1296 * 972);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);

  // Three failed frames: the third re-programs the mode, whose switch asks
  // for three settling frames after the good one.
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Short, 3);
  const uint32_t configs = BridgeCommands(1);
  uint32_t before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 3u + 4u);
  EXPECT_EQ(BridgeCommands(1), configs + 1);
  uint32_t counters[3] = {};
  chip_->GetFrameCounters(&counters[0], &counters[1], &counters[2]);
  EXPECT_EQ(counters[0], 3u);
  EXPECT_EQ(counters[1], 0u) << "cleared when the call ends";

  // A bridge that never delivers: the call gives up after ten reads.
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Short, 1000);
  before = chip_->FramesRead();
  EXPECT_NE(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 10u);
}

TEST_F(Ar, ThreeTimeOutsReprogramTheMode) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  // A 55 ms frame: each read waits 2 x 1.4 x 55 ms.
  Ap().SetWord(0x00E0, 0);
  Ap().SetWord(0x00E2, 33333);
  ASSERT_EQ(chip_->CoprocessorCalculateAndSetExpose(540), 0);
  std::vector<uint8_t> frame(1296 * 972);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->Timeout(), 154);
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Late, 3);
  const uint32_t configs = BridgeCommands(1);
  const uint32_t before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 3u + 4u);
  EXPECT_EQ(BridgeCommands(1), configs + 1) << "the mode programmed again";
}

TEST_F(Ar, AGoneDeviceEndsTheCallAtOnce) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(1920 * 1080);
  sb::Faults faults;
  faults.disconnectAfter = 1;
  board_->SetFaults(faults);
  // The read that finds the device gone fails its FIFO recovery: the call
  // ends there; the next one is refused without a read.
  uint32_t before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), hq::kFifoOrRegisterFailed);
  EXPECT_EQ(chip_->FramesRead() - before, 1u);
  before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), hq::kDisconnected);
  EXPECT_EQ(chip_->FramesRead() - before, 0u);
}

TEST_F(Ar, AFifoFailureInTheRecoveryEndsTheCall) {
  Open(ArVariant::AR1335);
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(1920 * 1080);
  chip_->SetSkipFrame(0);
  // Where the recovery's FIFO start comes after a bad frame's read.
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Short, 1);
  board_->SetFaults(sb::Faults{});
  board_->ClearLog();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  const auto requests = board_->Log();
  uint32_t at = 0;
  while (at < requests.size() && !(requests[at].ioctl == 0x22200C && requests[at].setup[1] == 0xA4)) ++at;
  ASSERT_LT(at, requests.size());
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Short, 1);
  sb::Faults faults;
  faults.failRequest = at + 1;
  board_->SetFaults(faults);
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), hq::kFifoOrRegisterFailed);
  EXPECT_EQ(chip_->SkipFrame(), 0);
}

TEST_F(Ar, JpegFramesCarryTheirLength) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  int32_t on = 2;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  int32_t flag = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_JPEG_MODE, &flag), 0);
  EXPECT_EQ(flag, 1) << "any non-zero value switches JPEG on";
  EXPECT_EQ(Ap().Word(0x100C), 1);
  EXPECT_EQ(Ap().Word(0x2032), 1920);
  std::vector<uint8_t> frame(1920 * 1080);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  ASSERT_TRUE(Sensor().LastFrameJpeg());
  uint32_t length = 0;
  std::memcpy(&length, frame.data(), 4);
  ASSERT_GT(length, 100u);
  EXPECT_EQ(frame[4], 0xFF);
  EXPECT_EQ(frame[5], 0xD8);
  // The length runs to the end-of-image marker inclusive.
  EXPECT_EQ(frame[4 + length - 2], 0xFF);
  EXPECT_EQ(frame[4 + length - 1], 0xD9);

  int32_t off = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &off), 0);
  EXPECT_EQ(Ap().Word(0x100C), 3);
  EXPECT_EQ(chip_->CoProcessor().Last100C(), 3);
}

TEST_F(Ar, JpegFramingOfTheMarkerScan) {
  // End-of-image at buffer position 1004 with a start of scan before it:
  // length 1002. Without the start of scan the frame is bad (no usable
  // frame), the FIFO is reset and the length word still holds the scan's
  // result.
  struct Case {
    bool startOfScan;
    uint32_t bad;
    int32_t result;
  };
  for (const Case& c : {Case{true, 0, 0}, Case{false, 1, -13}}) {
    SCOPED_TRACE(c.startOfScan);
    Open(ArVariant::AR1335);
    ASSERT_EQ(Start(), 0);
    std::vector<uint8_t> image(2000 - 4, 0x11);
    if (c.startOfScan) {
      image[100 - 4] = 0xFF;
      image[101 - 4] = 0xDA;
    }
    image[1004 - 4] = 0xFF;
    image[1005 - 4] = 0xD9;
    board_->SetFrameSource(nullptr);
    board_->SetFrame(image);
    chip_->CoProcessor().SetJpegOutput(true);
    std::vector<uint8_t> buffer(2000);
    EXPECT_EQ(chip_->GetRawFrameInternal(buffer.data(), 2000), c.result);
    uint32_t length = 0;
    std::memcpy(&length, buffer.data(), 4);
    EXPECT_EQ(length, 1002u);
    uint32_t counters[3] = {};
    chip_->GetFrameCounters(&counters[0], &counters[1], &counters[2]);
    EXPECT_EQ(counters[0], c.bad);
  }
}

// A board of a settings file with an AR sensor: the page image is its
// scene, behind the co-processor that gets its image at the start.
TEST_F(Ar, SettingsBoardWithAnArSensorShowsThePage) {
  const auto folder = dir_ / "reader";
  std::filesystem::create_directories(folder);
  {
    // 64 x 32 grey page: dark left half, light right half.
    std::ofstream pgm(folder / "page.pgm", std::ios::binary);
    pgm << "P5\n64 32\n255\n";
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) pgm.put(static_cast<char>(x < 32 ? 40 : 220));
    std::ofstream(folder / "simreader.json")
        << R"({"page": "page.pgm", "readers": [{"board": {"chip": "FX3", "pid": 58298, "serial": "AR-1",)"
        << R"( "sensor": "AR0522", "actuator": false}}]})";
  }
  auto boards = sb::LoadBoards((folder / "simreader.json").string(), (dir_ / "sys").string());
  ASSERT_EQ(boards.size(), 1u);
  ASSERT_NE(boards[0]->Source(), nullptr);
  boards_.push_back(boards[0]);
  sb::InstallBoards(boards_);
  board_ = boards[0];
  Connect(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->ProductId(), 0xE3BA);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  ASSERT_EQ(chip_->CoprocessorCalculateAndSetExpose(540), 0);
  std::vector<uint8_t> frame(1296 * 972);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // 54 ms at unit gain: the scene's level times 5.4 x 30 / 255.
  EXPECT_NEAR(frame[100], 40 * 5.4 * 30 / 255, 1.5);
  EXPECT_NEAR(frame[1200], 220 * 5.4 * 30 / 255, 1.5);
}

}  // namespace

TEST_F(Ar, AveragedFrameOnTheAr0522AndAr1335NotOnTheAr1335_2) {
  Open(ArVariant::AR0522);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(19), 0);
  const uint32_t length = 1296 * 972;
  std::vector<uint8_t> single(length);
  ASSERT_EQ(chip_->GetRawFrame(single.data(), length), 0);
  // The scene holds still: the mean of three frames is the frame itself.
  std::vector<uint8_t> mean(length, 0xEE);
  uint8_t* buffers[1] = {mean.data()};
  uint32_t before = chip_->FramesRead();
  ASSERT_EQ(chip_->GetRawFrames(buffers, length, 3), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 3u);
  EXPECT_TRUE(mean == single);
  // Nothing to average, or nowhere to put it.
  before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrames(buffers, length, 0), -2);
  EXPECT_EQ(chip_->GetRawFrames(nullptr, length, 2), -2);
  EXPECT_EQ(chip_->GetRawFrames(buffers, length, 256), -2);
  EXPECT_EQ(chip_->FramesRead() - before, 0u);
  // A bridge that never delivers: every frame is still tried and the
  // failure comes back.
  Sensor().SetFrameFault(sb::SimArSensor::FrameFault::Short, 1000);
  before = chip_->FramesRead();
  EXPECT_NE(chip_->GetRawFrames(buffers, length, 2), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 20u);

  Open(ArVariant::AR1335_2);
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> kept(1920 * 1080, 0x5A);
  buffers[0] = kept.data();
  before = chip_->FramesRead();
  EXPECT_EQ(chip_->GetRawFrames(buffers, static_cast<uint32_t>(kept.size()), 3), 0);
  EXPECT_EQ(chip_->FramesRead() - before, 0u);
  EXPECT_EQ(kept[kept.size() / 2], 0x5A);
}

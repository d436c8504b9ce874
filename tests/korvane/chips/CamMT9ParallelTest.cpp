// The MT9P031 and MT9T001 drivers over the simulated board's parallel-bus
// sensor model: bring-up and connection data, register access, video
// modes and the timing model, frame reads and their recovery ladders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/threads/TaskThreadPool.h"
#include "korvane/FrameConversion.h"
#include "korvane/chips/Mt9ParallelFixture.h"

namespace tavrin_test {
namespace {

class MT9P031 : public Mt9Board<ci::CCamMT9P031> {};
class MT9T001 : public Mt9Board<ci::CCamMT9T001> {};

sb::BoardConfig Fx3(uint8_t speed) {
  sb::BoardConfig c = Fx3Board();
  c.speed = speed;
  return c;
}

TEST_F(MT9P031, InitializeWithoutReaderIsRefusedAndLeavesTheObjectUnbound) {
  ci::CCamMT9P031 chip;
  EXPECT_EQ(chip.Initialize(nullptr, nullptr), -2);
  EXPECT_EQ(chip.ReadReg(0, nullptr), -2);
  uint16_t v = 0;
  EXPECT_EQ(chip.ReadReg(0, &v), -2);
}

TEST_F(MT9P031, ConnectionGivesBusTypeInterfaceAndClockTable) {
  struct Case {
    bool fx3;
    uint8_t speed;
    bool highSpeed;
    int32_t bus;
    uint32_t alt;
    uint16_t pll;  // register 0x11 of clock index 0
    uint16_t p1;
  };
  const Case cases[] = {
      {false, 2, true, 3, 3, 0x1001, 3},
      {false, 2, false, 4, 1, 0x1001, 3},
      {true, 4, false, 1, 1, 0x1802, 1},
      {true, 2, false, 2, 1, 0x1001, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus);
    Open(c.fx3 ? Fx3(c.speed) : Fx2Board(), c.highSpeed);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip().BusType(), c.bus);
    uint32_t alt = 0;
    usb_->GetParam(12, &alt);
    EXPECT_EQ(alt, c.alt);
    EXPECT_EQ(sensor_->Reg(0x11), c.pll);
    EXPECT_EQ(sensor_->Reg(0x12), c.p1);
    EXPECT_EQ(sensor_->Reg(0x10), 0x0053);
    EXPECT_EQ(chip().DeviceWord(), 0x0448);
    EXPECT_EQ(chip().WideBlanking(), !c.fx3);
  }
  // The bus-type-3 table's second record carries the long-blanking flag.
  EXPECT_EQ(ci::CCamMT9P031::ClockTableFor(3)[1].longBlanking, 1);
  EXPECT_EQ(ci::CCamMT9P031::ClockTableFor(4)[5].longBlanking, 1);
}

TEST_F(MT9T001, DeviceWordFollowsTheUsbDriverVersion) {
  struct Case {
    uint16_t major, minor, word;
  };
  for (const Case& c : {Case{1, 4, 0x005D}, Case{1, 5, 0x045D}, Case{2, 0, 0x045D}}) {
    sb::BoardConfig config = Fx2Board();
    config.driver[0] = c.major;
    config.driver[1] = c.minor;
    config.driver[2] = 0;
    Open(config);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip().DeviceWord(), c.word);
    uint32_t version = 0;
    EXPECT_EQ(chip().GetVersion(&version, nullptr), 0);
    EXPECT_EQ(version, 0x1621u);
  }
}

TEST_F(MT9P031, RegisterEntriesAreHighByteFirstAndOnlyLowRegistersAreShadowed) {
  Open();
  ASSERT_EQ(Start(), 0);
  const uint8_t list[] = {0x09, 0x34, 0x12, 0x50, 0x00, 0x07};
  const ci::Mt9RegisterList record{list, sizeof list};
  const uint32_t frameTime = chip().TotalFrameTime();
  EXPECT_EQ(chip().WriteRegs(&record), 0);
  EXPECT_EQ(sensor_->Reg(0x09), 0x3412);
  EXPECT_EQ(chip().Shadow(0x09), 0x3412);
  EXPECT_EQ(sensor_->Reg(0x50), 0x0007);
  EXPECT_EQ(chip().Shadow(0x50), 0);
  EXPECT_NE(chip().TotalFrameTime(), frameTime);  // the shutter rows count in the frame time
  // ReadRegs stores each value low byte first.
  uint8_t bytes[4] = {};
  ci::Mt9RegisterRead read{bytes, 4, 0x09};
  EXPECT_EQ(chip().ReadRegs(&read), 0);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  // A failed write keeps the shadow.
  sensor_->FailWritesOf({0x2C});
  EXPECT_NE(chip().WriteReg(0x2C, 0x1234), 0);
  EXPECT_EQ(chip().Shadow(0x2C), 0x0008);
}

TEST_F(MT9T001, RegisterEntriesAreLowByteFirst) {
  Open();
  ASSERT_EQ(Start(), 0);
  const uint8_t list[] = {0x09, 0x34, 0x12};
  const ci::Mt9RegisterList record{list, sizeof list};
  EXPECT_EQ(chip().WriteRegs(&record), 0);
  EXPECT_EQ(sensor_->Reg(0x09), 0x1234);
  EXPECT_EQ(chip().Shadow(0x09), 0x1234);
}

TEST_F(MT9T001, StandbyOnlyOnDeviceTypesFourAnd36AndLeftBeforeAFrame) {
  Open();
  ASSERT_EQ(Start(), 0);
  sensor_->ClearWrites();
  EXPECT_EQ(chip().SetModeFlag(1), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
  deviceType_ = 4;
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(15), 0);
  sensor_->ClearWrites();
  EXPECT_EQ(chip().SetModeFlag(1), 0);
  EXPECT_TRUE(chip().Standby());
  EXPECT_EQ(WritesOf(0x07), std::vector<uint16_t>{0x0000});
  std::vector<uint8_t> frame(FrameSize());
  EXPECT_EQ(chip().GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_FALSE(chip().Standby());
  EXPECT_EQ(WritesOf(0x07), (std::vector<uint16_t>{0x0000, 0x0002}));
}

TEST_F(MT9T001, BusWidthProbeLoadsTheWideImageAndResetsByStage) {
  // Bits 9 and 10 low: 16 data lines; a start stage of 3 halves the clock.
  Open(Fx3(4));
  ASSERT_EQ(Start(0, 3), 0);
  EXPECT_TRUE(chip().WideBus());
  EXPECT_EQ(RequestsOf(0xBC), 1u);
  EXPECT_EQ(WritesOf(0x0A), std::vector<uint16_t>{0x8001});
  EXPECT_EQ(chip().FreqDivider(), 3);
  uint8_t version = 9;
  EXPECT_EQ(chip().ExecuteCommand(ci::VEC_GET_BOARD_VER, &version), 0);
  EXPECT_EQ(version, 1);
  // Bit 10 high: the narrow board, no image, stage 0 writes no divider.
  Open(Fx3(4));
  board_->SetGpioInputs(0x400, 0x400);
  ASSERT_EQ(Start(), 0);
  EXPECT_FALSE(chip().WideBus());
  EXPECT_EQ(RequestsOf(0xBC), 0u);
  EXPECT_TRUE(WritesOf(0x0A).empty());
  uint8_t on = 1;
  EXPECT_EQ(chip().ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
  EXPECT_FALSE(chip().LowBits());
}

struct ModeCase {
  int32_t mode;
  uint16_t window[6];  // 0x01, 0x02, 0x03, 0x04, 0x22, 0x23
  uint16_t readMode2;  // MT9P031 only
  uint16_t blanking[2];
};

TEST_F(MT9P031, VideoModesWriteTheirWindowBlankingAndTuning) {
  // An FX2 reader without high speed and with wide blanking: bus type 4.
  const ModeCase cases[] = {
      {1, {0x0102, 0x0120, 0x05FF, 0x07FF, 0, 0}, 0x0040, {0x008B, 0x0018}},
      {3, {0x0014, 0x0020, 0x05FF, 0x07FF, 0x11, 0x11}, 0x0040, {0x0024, 0x0007}},
      {7, {0x0036, 0x0010, 0x0797, 0x0A1F, 0, 0}, 0x0040, {0x0450, 0x0008}},
      {19, {0x0036, 0x0010, 0x0797, 0x0A1F, 0x11, 0x11}, 0x0040, {0x0500, 0x0008}},
      {21, {0x0036, 0x0010, 0x0797, 0x0A1F, 0x33, 0x33}, 0x0060, {0x0250, 0x0008}},
      {23, {0x00F8, 0x0060, 0x0437, 0x077F, 0, 0}, 0x0040, {0x0450, 0x0018}},
      {30, {0x0042, 0x0020, 0x077F, 0x09FF, 0, 0}, 0x0040, {0x0450, 0x0008}},
  };
  Open();
  ASSERT_EQ(Start(), 0);
  const uint8_t regs[6] = {0x01, 0x02, 0x03, 0x04, 0x22, 0x23};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    sensor_->ClearWrites();
    ASSERT_EQ(chip().SetVideoMode(c.mode), 0);
    const auto writes = sensor_->Writes();
    ASSERT_EQ(writes.size(), 1 + 7 + 2 + 15 + 6 + 1u);
    EXPECT_EQ(writes.front(), (std::pair<uint8_t, uint16_t>{0x07, 0x1F83}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(writes[1 + i], (std::pair<uint8_t, uint16_t>{regs[i], c.window[i]}));
    EXPECT_EQ(writes[7], (std::pair<uint8_t, uint16_t>{0x20, c.readMode2}));
    EXPECT_EQ(writes[8], (std::pair<uint8_t, uint16_t>{0x05, c.blanking[0]}));
    EXPECT_EQ(writes[9], (std::pair<uint8_t, uint16_t>{0x06, c.blanking[1]}));
    const bool binned = c.window[4] != 0;
    EXPECT_EQ(writes[10], (std::pair<uint8_t, uint16_t>{0x70, static_cast<uint16_t>(binned ? 0x005C : 0x0079)}));
    EXPECT_EQ(writes[30], (std::pair<uint8_t, uint16_t>{0x5F, 0x1C16}));
    EXPECT_EQ(writes.back(), (std::pair<uint8_t, uint16_t>{0x07, 0x1F82}));
    EXPECT_EQ(chip().GetVideoMode(), c.mode);
  }
  // The current mode again: no traffic unless forced.
  sensor_->ClearWrites();
  EXPECT_EQ(chip().SetVideoMode(30), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(MT9P031, BlankingFollowsBusTypeAndClockRecord) {
  struct Case {
    bool fx3;
    bool highSpeed;
    uint8_t divider;
    int32_t mode;
    uint16_t horizontal, vertical;
  };
  const Case cases[] = {
      {true, false, 0, 7, 0x0050, 0x0008},   // bus type 1, any clock index
      {true, false, 5, 7, 0x0050, 0x0008},
      {false, false, 5, 7, 0x0550, 0x0008},  // bus type 4, flag of record 5
      {false, true, 0, 21, 0x0750, 0x0008},  // bus type 3, flag clear
      {false, true, 1, 19, 0x0600, 0x0008},  // bus type 3, flag set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Open(c.fx3 ? Fx3(4) : Fx2Board(), c.highSpeed);
    ASSERT_EQ(Start(), 0);
    chip().SetFreqDivider(c.divider);
    ASSERT_EQ(chip().SetVideoMode(c.mode), 0);
    EXPECT_EQ(sensor_->Reg(0x05), c.horizontal);
    EXPECT_EQ(sensor_->Reg(0x06), c.vertical);
  }
}

TEST_F(MT9P031, RowTimeAt96MegahertzIs36375Nanoseconds) {
  Open(Fx3(4));
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  EXPECT_DOUBLE_EQ(chip().RowTimeMicros(), 36.375);
  EXPECT_DOUBLE_EQ(sensor_->PixelClockMHz(), 96.0);
  EXPECT_DOUBLE_EQ(sensor_->RowTimeMicros(), 36.375);
}

TEST_F(MT9P031, UnsupportedModeIsRefusedEveryTimeAndNotKept) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(7), 0);
  for (int i = 0; i < 2; ++i) {
    sensor_->ClearWrites();
    EXPECT_EQ(chip().SetVideoMode(99), -2);
    EXPECT_EQ(WritesOf(0x07), (std::vector<uint16_t>{0x1F83, 0x1F82}));
    EXPECT_EQ(sensor_->Writes().size(), 2u);
    EXPECT_EQ(chip().GetVideoMode(), 7);
  }
}

TEST_F(MT9T001, VideoModesWriteTheirWindowAndBlanking) {
  const ModeCase cases[] = {
      {1, {0x0014, 0x0020, 0x05FF, 0x07FF, 0, 0}, 0, {0x008B, 0x0018}},
      {3, {0x0014, 0x0020, 0x05FF, 0x07FF, 0x11, 0x11}, 0, {0x0024, 0x0007}},
      {11, {40, 42, 479, 639, 0x11, 0x11}, 0, {0x0025, 0x0003}},
      {13, {0x0228, 0x0120, 0x01F3, 0x05FF, 0, 0}, 0, {0x0025, 0x0003}},
      {15, {0x0014, 0x0020, 0x05FF, 0x07FF, 0x33, 0x33}, 0, {0x0024, 0x0007}},
      {23, {0x00F8, 0x0060, 0x0437, 0x077F, 0, 0}, 0, {0x008B, 0x0018}},
  };
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip().SetWindow(10, 20, 320, 240), 0);
  const uint8_t regs[8] = {0x01, 0x02, 0x03, 0x04, 0x22, 0x23, 0x05, 0x06};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    sensor_->ClearWrites();
    ASSERT_EQ(chip().SetVideoMode(c.mode), 0);
    const auto writes = sensor_->Writes();
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(writes.front(), (std::pair<uint8_t, uint16_t>{0x07, 0x0003}));
    for (int i = 0; i < 8; ++i) {
      const uint16_t want = i < 6 ? c.window[i] : c.blanking[i - 6];
      EXPECT_EQ(writes[1 + i], (std::pair<uint8_t, uint16_t>{regs[i], want}));
    }
    EXPECT_EQ(writes.back(), (std::pair<uint8_t, uint16_t>{0x07, 0x0002}));
  }
  EXPECT_EQ(chip().SetVideoMode(7), -2);
  EXPECT_EQ(chip().GetVideoMode(), 23);
}

TEST_F(MT9T001, BlankingOfModeOneByStageOnBusTypeTwo) {
  Open(Fx3(2));
  board_->SetGpioInputs(0x400, 0x400);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().BusType(), 2);
  ASSERT_EQ(chip().SetVideoMode(1), 0);
  EXPECT_EQ(sensor_->Reg(0x05), 0x0200);
  EXPECT_EQ(sensor_->Reg(0x06), 0x0019);
  chip().SetFreqDivider(3);
  ASSERT_EQ(chip().SetVideoMode(3), 0);
  ASSERT_EQ(chip().SetVideoMode(1), 0);
  EXPECT_EQ(sensor_->Reg(0x05), 0x07FF);
  EXPECT_EQ(sensor_->Reg(0x06), 0x0019);
}

TEST_F(MT9P031, ReadTimeoutFromExposureAndFrameTime) {
  Open();
  struct Case {
    uint32_t exposure, frameTime, timeout;
  };
  for (const Case& c : {Case{860, 1000, 1520}, Case{100, 10, 60}, Case{0, 100, 147}, Case{400, 100, 196}}) {
    chip().SetExposureField(c.exposure);
    chip().SetTotalFrameTime(c.frameTime);
    EXPECT_EQ(chip().ComputeTimeout(), c.timeout) << c.exposure;
  }
}

TEST_F(MT9P031, ShortReadAndBusyFifo) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(21), 0);
  std::vector<uint8_t> frame(FrameSize());
  const auto n = static_cast<uint32_t>(frame.size());
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Short, 1, 100);
  EXPECT_EQ(chip().GetRawFrameInternal(frame.data(), n), -13);
  EXPECT_EQ(chip().ConsecutiveBadFrames(), 1);
  // A FIFO that never reports empty: five starts, the pipe reset in the
  // fourth attempt (a sixth start), and the read is still made.
  sb::SetFx2FifoBusy(*board_, true);
  board_->ClearLog();
  EXPECT_EQ(chip().GetRawFrameInternal(frame.data(), n), 0);
  EXPECT_EQ(RequestsOf(0xA4), 6u);
  EXPECT_EQ(RequestsOf(0xA5), 1u);
}

TEST_F(MT9P031, LadderRaisesTheCoefficientThenStepsTheClock) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(21), 0);
  std::vector<uint8_t> frame(FrameSize());
  const auto n = static_cast<uint32_t>(frame.size());
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Late, 3);
  EXPECT_EQ(chip().GetRawFrame(frame.data(), n), 0);
  EXPECT_DOUBLE_EQ(chip().ExposeCoefficient(), 1.9);
  EXPECT_EQ(chip().FreqDivider(), 1);
  EXPECT_EQ(chip().ConsecutiveBadFrames(), 0);
  EXPECT_EQ(chip().TotalBadFrames(), 0u);
  // Record 1 of the bus-type-4 table: M 28.
  EXPECT_EQ(sensor_->Reg(0x11), 0x1C01);
  // At the last record the sixth bad frame in a row ends the call.
  chip().SetFreqDivider(6);
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Late, 1000);
  EXPECT_EQ(chip().GetRawFrame(frame.data(), n), -13);
  EXPECT_EQ(chip().FreqDivider(), 6);
}

TEST_F(MT9P031, SecondDeviceFailureEndsTheCall) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(21), 0);
  std::vector<uint8_t> frame(FrameSize());
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::DeviceFailed, 2);
  EXPECT_EQ(chip().GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -31);
  EXPECT_EQ(chip().BusType(), 3);
  uint8_t hs = 0;
  usb_->GetParam(5, &hs);
  EXPECT_EQ(hs, 1);
}

TEST_F(MT9T001, LadderAtStageFourEndsWithAZeroedBuffer) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(15), 0);
  chip().SetFreqDivider(4);
  std::vector<uint8_t> frame(FrameSize(), 0xAB);
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Late, 1000);
  EXPECT_EQ(chip().GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -13);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(WritesOf(0x0A).back(), 0x0002);
}

TEST_F(MT9T001, LadderWalksTheStages) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip().SetVideoMode(15), 0);
  std::vector<uint8_t> frame(FrameSize());
  // Coefficient, retry, stage 1, retry... each stage after two bad frames.
  sensor_->SetFrameFault(sb::SimMt9Parallel::FrameFault::Late, 5);
  EXPECT_EQ(chip().GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_DOUBLE_EQ(chip().ExposeCoefficient(), 1.9);
  EXPECT_EQ(chip().FreqDivider(), 2);
  EXPECT_EQ(sensor_->Reg(0x0A), 0x0001);
}

TEST_F(MT9T001, WideBusSamplesThroughTheToneTableOrTheLowByte) {
  Open(Fx3(4));
  sensor_->SetWideBus(true);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(chip().WideBus());
  ASSERT_EQ(chip().SetVideoMode(15), 0);
  std::vector<uint8_t> frame(FrameSize());
  const auto n = static_cast<uint32_t>(frame.size());
  // A uniform mid-grey scene.
  sensor_->SetScene(std::vector<uint8_t>(16, 128), 4, 4);
  ASSERT_EQ(chip().GetRawFrame(frame.data(), n), 0);
  const uint8_t low = frame[0];
  uint8_t on = 1;
  ASSERT_EQ(chip().ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
  ASSERT_TRUE(chip().LowBits());
  ASSERT_EQ(chip().GetRawFrame(frame.data(), n), 0);
  EXPECT_GT(low, 0);
  EXPECT_GE(frame[0], korvane::Compand10(static_cast<uint32_t>(low) * 4));
  EXPECT_LE(frame[0], korvane::Compand10(static_cast<uint32_t>(low) * 4 + 3));
  EXPECT_GT(frame[0], low);
  // Saturated samples (1023) come out 255.
  sensor_->SetIllumination([] { return sb::Illumination{100, 100, 100}; });
  ASSERT_EQ(chip().GetRawFrame(frame.data(), n), 0);
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 255; }));
}

// While it lives, no worker thread of a task pool can be started, as on a
// system out of threads.
struct NoWorkerThreads {
  NoWorkerThreads() {
    TaskThreadPool::setThreadStarter([](std::function<void()>) -> std::thread {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
  }
  ~NoWorkerThreads() { TaskThreadPool::setThreadStarter(nullptr); }
  NoWorkerThreads(const NoWorkerThreads&) = delete;
  NoWorkerThreads& operator=(const NoWorkerThreads&) = delete;
};

// A wide-bus transfer that cannot be converted fails the read with the
// conversion's code (the frame command then answers a failed frame and
// cleans up) instead of throwing past the caller; the buffer keeps what it
// held, and the next read converts again.
TEST_F(MT9T001, AWideTransferWithoutWorkerThreadsFailsTheRead) {
  Open(Fx3(4));
  sensor_->SetWideBus(true);
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(chip().WideBus());
  ASSERT_EQ(chip().SetVideoMode(15), 0);
  sensor_->SetScene(std::vector<uint8_t>(16, 128), 4, 4);
  std::vector<uint8_t> frame(FrameSize());
  const auto n = static_cast<uint32_t>(frame.size());
  for (const uint8_t lowBits : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(lowBits));
    uint8_t on = lowBits;
    ASSERT_EQ(chip().ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
    std::fill(frame.begin(), frame.end(), 0xAB);
    {
      NoWorkerThreads none;
      int32_t r = 0;
      EXPECT_NO_THROW(r = chip().GetRawFrame(frame.data(), n));
      EXPECT_EQ(r, korvane::kWorkersNotStarted);
    }
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0xAB; }));
    ASSERT_EQ(chip().GetRawFrame(frame.data(), n), 0);
  }
}

TEST_F(MT9P031, CommandsAndDetectionModes) {
  Open();
  ASSERT_EQ(Start(), 0);
  int32_t jpeg = 7;
  EXPECT_EQ(chip().ExecuteCommand(ci::VEC_GET_JPEG_MODE, &jpeg), 0);
  EXPECT_EQ(jpeg, 0);
  for (int32_t code : {0, 1, 14, 15, 22}) EXPECT_EQ(chip().ExecuteCommand(code, &jpeg), -2) << code;
  int32_t mode = -1;
  const int32_t want[3] = {21, 7, 19};
  for (int32_t f = 0; f < 3; ++f) {
    EXPECT_EQ(chip().GetVideoModeFor(f, &mode), 0);
    EXPECT_EQ(mode, want[f]);
  }
  EXPECT_EQ(chip().GetVideoModeFor(3, &mode), 0);
  EXPECT_EQ(mode, 19);
  uint32_t counters[3] = {9, 9, 9};
  EXPECT_EQ(chip().GetFrameCounters(&counters[0], &counters[1], &counters[2]), 0);
  EXPECT_EQ(counters[0], 0u);
  EXPECT_EQ(chip().GetFrameCounters(nullptr, &counters[1], &counters[2]), -2);
}

}  // namespace
}  // namespace tavrin_test

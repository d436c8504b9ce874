// The OV5640 driver's frames: the JPEG end search, bad frames and the FIFO
// reset, the divider raises of direct mode, the read time-out's growth, the
// thread-mode frame judge, frames from the frame thread's double buffer, a
// short caller buffer and the abort byte.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <mutex>
#include <thread>

#include "korvane/chips/Ov5640Fixture.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using Ov5640Frames = tavrin_test::Ov5640Board;

// A frame source that delivers fixed bytes, zero-padded to each read.
class BytesSource : public sb::FrameSource {
 public:
  explicit BytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Outcome Deliver(uint8_t* out, uint32_t length, uint32_t* bytes) override {
    std::memset(out, 0, length);
    std::memcpy(out, bytes_.data(), std::min<size_t>(bytes_.size(), length));
    *bytes = length;
    return Outcome::Complete;
  }
  void Restart() override {}

 private:
  std::vector<uint8_t> bytes_;
};

// JPEG-like data: start of image, optionally a start of scan at 10, and the
// end marker at `end`.
std::vector<uint8_t> Markers(uint32_t end, bool scan) {
  std::vector<uint8_t> d(end + 2, 0x11);
  d[0] = 0xFF, d[1] = 0xD8;
  if (scan) d[10] = 0xFF, d[11] = 0xDA;
  d[end] = 0xFF, d[end + 1] = 0xD9;
  return d;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t LengthWord(const std::vector<uint8_t>& b) {
  uint32_t v = 0;
  std::memcpy(&v, b.data(), 4);
  return v;
}

class Ov5640Jpeg : public Ov5640Frames {
 protected:
  // A one-camera reader without a thread (or with one), in mode 6 with
  // JPEG output on.
  void StartJpeg(uint8_t onlyEnumerate = 1) {
    Open();
    ASSERT_EQ(Start(onlyEnumerate), 0);
    ASSERT_EQ(chip_->SetVideoMode(6), 0);
    int32_t on = 1;
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
    ASSERT_TRUE(chip_->JpegMode());
  }
  // The frame thread's frames carry steady-clock times: the driver goes
  // over to the steady clock while its thread is parked, with the light on
  // since `sinceMs`.
  void SteadyClock(int64_t sinceMs) {
    chip_->SetClock(nullptr);
    ci::LightTimeRecord light{ci::DefaultChipClock().NowNs() - sinceMs * 1000000, 1};
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  }
};

TEST_F(Ov5640Jpeg, EndMarkerGivesTheStoredLength) {
  StartJpeg();
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, true)));
  std::vector<uint8_t> frame(4 + 4000, 0xEE);
  ASSERT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), 0);
  EXPECT_EQ(LengthWord(frame), 1002u);
  EXPECT_EQ(frame[4 + 1000], 0xFF);
  EXPECT_EQ(frame[4 + 1001], 0xD9);
}

TEST_F(Ov5640Jpeg, FrameWithoutScanIsBadAndResetsTheFifo) {
  StartJpeg();
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, false)));
  board_->ClearLog();
  std::vector<uint8_t> frame(4 + 4000);
  EXPECT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), -13);
  EXPECT_EQ(LengthWord(frame), 1002u);
  EXPECT_EQ(chip_->TotalBadFrames(), 1u);
  std::vector<uint8_t> requests;
  for (const auto& r : Vendor(*board_)) requests.push_back(r.setup[1]);
  // The frame trigger, then stop, abort (no vendor request) and start.
  const auto stop = std::find(requests.begin(), requests.end(), 0xA5);
  ASSERT_NE(stop, requests.end());
  EXPECT_NE(std::find(stop, requests.end(), 0xA4), requests.end());
}

TEST_F(Ov5640Jpeg, EncodedFilesFromTheBridge) {
  StartJpeg();
  // A cjpeg file and the sensor model's own encoding: the stored length is
  // the file's, and the delivered bytes decode.
  const auto file = ReadFile(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/ov5640/ramp.jpg");
  ASSERT_GT(file.size(), 100u);
  board_->SetFrameSource(std::make_shared<BytesSource>(file));
  std::vector<uint8_t> frame(307200);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  ASSERT_EQ(LengthWord(frame), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), frame.begin() + 4));
  const cv::Mat decoded =
      cv::imdecode(cv::Mat(1, static_cast<int>(LengthWord(frame)), CV_8UC1, frame.data() + 4), cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(decoded.cols, 64);
  board_->SetFrameSource(sensors_.camera1);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  const cv::Mat own =
      cv::imdecode(cv::Mat(1, static_cast<int>(LengthWord(frame)), CV_8UC1, frame.data() + 4), cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(own.cols, 640);
  EXPECT_EQ(own.rows, 480);
  // A frame that lost its end marker is bad.
  sensors_.camera1->SetFrameFault(sb::SimOv5640::FrameFault::NoEndMarker, 1);
  EXPECT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), -13);
  EXPECT_EQ(LengthWord(frame), 0u);
}

// A presence sensor that counts the timer restarts.
class TimerSensor : public korvane::hw::ISensor {
 public:
  int32_t RunSensor() override { return 0; }
  int32_t StopSensor() override { return 0; }
  bool IsRunning() override { return true; }
  int32_t GetState(int32_t*) override { return 0; }
  int32_t GetAuxState(int32_t*) override { return 0; }
  int32_t SwitchRFID(int32_t, void*) override { return -2; }
  int32_t ReloadTimer() override { return ++reloads, 0; }
  int reloads = 0;
};

TEST_F(Ov5640Jpeg, OnlyAGoodFrameRestartsThePresenceSensorsTimer) {
  StartJpeg();
  TimerSensor sensor;
  reader_->SetSensor(&sensor);
  std::vector<uint8_t> frame(4 + 4000);
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, true)));
  ASSERT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), 0);
  EXPECT_EQ(sensor.reloads, 1);
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, false)));
  EXPECT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), -13);
  EXPECT_EQ(sensor.reloads, 1) << "a bad frame leaves the timer running";
  reader_->SetSensor(nullptr);
}

TEST_F(Ov5640Frames, DirectModeRaisesTheDividerAfterTwoBadFrames) {
  Open();
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(5038848);
  sensors_.camera1->SetFrameFault(sb::SimOv5640::FrameFault::Short, 2);
  ClearTraces();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->FreqDivider(), 1);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x380C).back(), 0x0E) << "mode 7 again at divider 1";
  EXPECT_EQ(chip_->SimBadFrames(), 0);
  EXPECT_EQ(chip_->TotalBadFrames(), 2u);
}

TEST_F(Ov5640Frames, AtDividerThreeTheFourthBadReadEndsTheCall) {
  Open();
  ASSERT_EQ(Start(), 0);
  chip_->SetFreqDivider(3);
  std::vector<uint8_t> frame(5038848);
  sensors_.camera1->SetFrameFault(sb::SimOv5640::FrameFault::Short, 10);
  ClearTraces();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -13);
  EXPECT_EQ(CountCommands(0x1F), 4u);
  uint32_t bad = 0, consecutive = 0, divider = 0;
  ASSERT_EQ(chip_->GetFrameCounters(&bad, &consecutive, &divider), 0);
  EXPECT_EQ(bad, 4u);
  EXPECT_EQ(consecutive, 4u);
  EXPECT_EQ(divider, 3u);
}

TEST_F(Ov5640Frames, ShortTimeoutGrowsByHalfUpToAHundred) {
  Open();
  ASSERT_EQ(Start(), 0);
  std::vector<uint8_t> frame(5038848);
  chip_->SetTimeout(40);
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(chip_->GetRawFrameInternal(frame.data(), static_cast<uint32_t>(frame.size()), false), 0);
    seen.push_back(chip_->Timeout());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{60, 90, 135, 135}));
}

TEST_F(Ov5640Frames, DirectFrameWaitsForTheLightToSettle) {
  Open();
  ASSERT_EQ(Start(), 0);
  ci::LightTimeRecord light{clock_.NowNs(), 1};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  const int64_t before = clock_.NowNs();
  std::vector<uint8_t> frame(5038848);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_GE((clock_.NowNs() - before) / 1000000, chip_->ExposeDelay());
}

TEST(Ov5640FrameJudge, ThreadModeAcceptance) {
  constexpr int64_t ms = 1000000;
  // Row time 20, VTS 2192: a frame of 21 ms; 60 ms read-out; exposure 850.
  struct Case {
    const char* name;
    int64_t readStart, readEnd, lightOn, paramTime, minParam, carry;
    int32_t attempt;
    bool take;
    int64_t carryOut;
  };
  const std::vector<Case> cases = {
      {"light after the frame began", 1000, 1100, 1030, 0, 0, 0, 0, false, 30},
      {"carried into the next attempt", 1100, 1206, 1030, 0, 0, 30, 1, true, 0},
      {"carry too short a light", 1100, 1200, 1030, 0, 0, 30, 1, false, 0},
      {"no carry on attempt 3", 1100, 1200, 1030, 0, 0, 30, 3, true, 0},
      {"within the first frames after the light", 1040, 1300, 1000, 0, 0, 0, 0, false, 0},
      {"parameters changed too late", 2000, 2200, 1000, 1990, 20, 0, 0, false, 0},
      {"parameters changed in time", 2000, 2200, 1000, 1970, 20, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ci::ThreadFrameVerdict v = ci::JudgeThreadFrame(c.readStart * ms, c.readEnd * ms, c.lightOn * ms,
                                                          c.paramTime * ms, 850, 2192, 20.0, 60, c.minParam, c.carry,
                                                          c.attempt);
    EXPECT_EQ(v.take, c.take) << v.reason;
    EXPECT_EQ(v.carry, c.carryOut);
  }
}

TEST_F(Ov5640Jpeg, ThreadDeliversTheLengthWordAndData) {
  StartJpeg(0);
  ASSERT_TRUE(chip_->ThreadStarted());
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, true)));
  SteadyClock(10000);
  std::vector<uint8_t> frame(307200, 0xEE);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_TRUE(chip_->Playing());
  EXPECT_EQ(LengthWord(frame), 1002u);
  EXPECT_EQ(frame[1005], 0xD9);
  EXPECT_EQ(frame[1006], 0xEE) << "1006 bytes delivered";
  // A caller buffer shorter than the frame gets nothing.
  std::vector<uint8_t> shortBuffer(500, 0xEE);
  EXPECT_EQ(chip_->GetRawFrame(shortBuffer.data(), static_cast<uint32_t>(shortBuffer.size())), -2);
  EXPECT_EQ(shortBuffer[0], 0xEE);
  chip_->PauseFrameThread();
  EXPECT_FALSE(chip_->Playing());
  EXPECT_FALSE(chip_->ThreadAllowed());
  EXPECT_EQ(chip_->Uninitialize(), 0);
}

TEST_F(Ov5640Jpeg, FramesThatNeverFitTheLightAnswerNoFrame) {
  StartJpeg(0);
  board_->SetFrameSource(std::make_shared<BytesSource>(Markers(1000, true)));
  // The light keeps coming on after every frame's start.
  SteadyClock(-3'600'000);
  std::vector<uint8_t> frame(307200, 0xEE);
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -13);
  EXPECT_EQ(frame[0], 0xEE);
}

TEST_F(Ov5640Jpeg, AbortByteEndsTheWaitWithinASecond) {
  StartJpeg(0);
  sensors_.camera1->SetFrameFault(sb::SimOv5640::FrameFault::Hold, 1);
  SteadyClock(10000);
  uint8_t abortByte = 0;
  void* condition = nullptr;
  ASSERT_EQ(chip_->BindFullVideoSensor(&abortByte, &condition), 0);
  ASSERT_NE(condition, nullptr);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::atomic_ref<uint8_t>(abortByte).store(1);
    // The full-video sensor's frame-wait record: the mutex and the
    // condition, notified under the mutex.
    struct FrameWait {
      std::mutex* mutex;
      std::condition_variable* condition;
    };
    const auto* wait = static_cast<const FrameWait*>(condition);
    std::lock_guard<std::mutex> lock(*wait->mutex);
    wait->condition->notify_all();
  });
  std::vector<uint8_t> frame(307200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -49);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  stopper.join();
  EXPECT_EQ(std::atomic_ref<uint8_t>(abortByte).load(), 0);
  sensors_.camera1->ReleaseHold();
  EXPECT_EQ(chip_->Uninitialize(), 0);
}

}  // namespace

namespace {

// A shot of the two-camera reader: white, infrared and ultraviolet restored
// from calibrated entries, each frame taken and compared with what the
// sensor model's scene gives at the restored exposure, gain and white
// balance.
TEST_F(Ov5640Frames, ShotUnderThreeLightsMatchesTheModelScene) {
  deviceType_ = 30;
  Open(true);
  ASSERT_EQ(Start(), 0);
  uint32_t light = 1;
  sensors_.camera1->SetIllumination([&light]() -> sb::Illumination {
    switch (light) {
      case 2: return {1.2, 0.8, 0.6};
      case 3: return {0.3, 0.4, 0.9};
      default: return {0.8, 1.0, 0.7};
    }
  });
  auto row = [](uint32_t l, uint16_t exposure, uint16_t gain, uint16_t red, uint16_t blue) {
    ci::SettingsRow r = Row(7, l, exposure, gain);
    r.red = red, r.blue = blue;
    return r;
  };
  SetTable({row(1, 300, 16, 0x400, 0x480), row(2, 450, 20, 0x380, 0x500), row(3, 600, 32, 0x500, 0x300)});
  ASSERT_EQ(chip_->SetVideoMode(29), 0);
  std::vector<uint8_t> frame(1254528);
  for (const uint32_t l : {1u, 2u, 3u}) {
    SCOPED_TRACE(l);
    light = l;
    ASSERT_EQ(chip_->RestoreSettings(29, static_cast<int32_t>(l), 1, 1), 0);
    const int32_t exposure = chip_->Exposure(1);
    EXPECT_NEAR(sensors_.camera1->ExposureMicroseconds(), exposure * 100.0, chip_->RowTime(kCam1));
    ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    double sum = 0;
    for (const uint8_t v : frame) sum += v;
    const double mean = sum / static_cast<double>(frame.size()), expected = sensors_.camera1->ExpectedMean();
    ASSERT_GT(expected, 10.0);
    EXPECT_NEAR(mean, expected, 0.02 * expected);
  }
}

}  // namespace

namespace {

// The device goes away while the thread grabs: the caller gets the device's
// code, not a frame and not success.
TEST_F(Ov5640Jpeg, ThreadModeReportsAGoneDevice) {
  StartJpeg(0);
  SteadyClock(10000);
  board_->Detach();
  std::vector<uint8_t> frame(307200, 0xEE);
  const auto start = std::chrono::steady_clock::now();
  const int32_t r = chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  EXPECT_TRUE(r == -48 || r == -12 || r == -4) << r;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(frame[0], 0xEE);
  EXPECT_EQ(chip_->Uninitialize(), 0);
}

}  // namespace

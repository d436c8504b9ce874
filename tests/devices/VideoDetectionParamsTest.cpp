// The own readers' live-video detection settings follow the host's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "common/threads/SignalFlags.h"
#include "devices/ReaderDevice.h"
#include "devices/ReaderHost.h"
#include "devices/families/CypressDevice.h"

namespace {

using Sent = std::vector<std::pair<int32_t, int32_t>>;

class OptionsHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t) override { return nullptr; }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t, int64_t) override {}
  void UpdateDocumentStatus(int32_t, TReaderDevice*) override {}
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return images; }
  bool UseVideoDetection() override { return video; }
  bool BarcodeScannerActive() override { return scanner; }
  VideoDetectionOptions DetectionOptions() override { return options; }
  bool DistortionFieldOfView(float (&out)[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = view[i];
    return calibrated;
  }
  int32_t DistortionResolution(int32_t width, int32_t height) override {
    asked = {width, height};
    return resolution;
  }

  SignalFlags events;
  std::recursive_mutex images;
  bool video = true;
  bool scanner = false;
  VideoDetectionOptions options;
  bool calibrated = false;
  float view[4] = {0, 0, 0, 0};
  int32_t resolution = 0;
  std::pair<int32_t, int32_t> asked{0, 0};
};

// Records the document-bounds settings instead of sending them.
class RecordingReader : public lumtar::TCypressDevice {
 public:
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == reader_control::kDocBoundsCommand && parameter) {
      const auto* record = static_cast<const int32_t*>(parameter);
      sent.emplace_back(record[0], record[1]);
      const float* values = *reinterpret_cast<float* const*>(static_cast<const uint8_t*>(parameter) + 8);
      if (record[0] == 19) view.assign(values, values + 4);
      if (record[0] == 20) ppm = *values;
    }
    return 0;
  }
  Sent sent;
  std::vector<float> view;
  float ppm = -1;
};

class VideoDetectionParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { reader_hooks::SetHost(&host); }
  void TearDown() override { reader_hooks::SetHost(nullptr); }
  Sent Run() {
    RecordingReader reader;
    reader.deviceFlags = flags;
    reader.SetVideodetectionParams(false);
    videoScale = reader.videoScale;
    return reader.sent;
  }
  OptionsHost host;
  uint32_t flags = 0;
  int32_t videoScale = -1;  // the video scale of the reader Run set up
};

TEST_F(VideoDetectionParamsTest, PlainOptionsGiveTheDefaults) {
  EXPECT_EQ(Run(), (Sent{{5, 0}, {6, 2}, {17, 1}, {7, 0}, {21, 0}}));
  host.video = false;
  EXPECT_TRUE(Run().empty());
}

TEST_F(VideoDetectionParamsTest, TheHostsOptionsReachTheReader) {
  struct Case {
    VideoDetectionOptions options;
    bool scanner;
    uint32_t flags;
    Sent expected;
  };
  auto with = [](auto set) {
    VideoDetectionOptions o;
    set(o);
    return o;
  };
  const std::vector<Case> cases = {
      {with([](auto& o) { o.lowSensibility = true; }), false, 0, {{5, 8}, {6, 2}, {17, 0}, {7, 0}, {21, 0}}},
      // Quick boarding passes win over low sensibility, white video over both.
      {with([](auto& o) { o.lowSensibility = o.quickBoardingPass = true; }), false, 0,
       {{5, 1}, {6, 2}, {17, 0}, {7, 0}, {21, 0}}},
      {with([](auto& o) { o.quickBoardingPass = true; }), true, 0, {{5, 0}, {6, 2}, {17, 1}, {7, 0}, {21, 0}}},
      {with([](auto& o) { o.lowSensibility = o.whiteVideo = true; }), false, 0,
       {{5, 9}, {6, 2}, {17, 0}, {7, 0}, {21, 0}}},
      // A reader with the light filter keeps mode 0.
      {with([](auto& o) { o.whiteVideo = true; }), false, 0x8, {{5, 0}, {6, 2}, {17, 1}, {7, 0}, {21, 0}}},
      {with([](auto& o) {
         o.sensorInVideodetection = o.highPerformance = true;
         o.divider = 4;
       }),
       false, 0, {{5, 0}, {6, 4}, {17, 1}, {7, 1}, {21, 1}}},
      // The sensor stays out of video detection with quick boarding passes.
      {with([](auto& o) { o.sensorInVideodetection = o.quickBoardingPass = true; }), true, 0,
       {{5, 0}, {6, 2}, {17, 1}, {7, 0}, {21, 0}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    host.options = cases[i].options;
    host.scanner = cases[i].scanner;
    flags = cases[i].flags;
    EXPECT_EQ(Run(), cases[i].expected) << "case " << i;
    // The live frames are smaller by the divider sent: the main object
    // divides their resolution by the reader's video scale.
    EXPECT_EQ(videoScale, cases[i].expected[1].second) << "case " << i;
  }
}

// With the distortion model calibrated, the camera's field of view (turned
// with the reader's flip) and the video frames' resolution follow the
// detection settings.
TEST_F(VideoDetectionParamsTest, TheCalibratedFieldOfViewFollowsTheFlip) {
  host.calibrated = true;
  host.resolution = 12960;
  const float view[4] = {0.1f, 0.2f, 0.7f, 0.9f};
  std::copy(view, view + 4, host.view);
  struct Case {
    uint32_t flip;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {0, {0.1f, 0.2f, 0.7f, 0.9f}},
      {2, {0.1f, 0.1f, 0.7f, 0.8f}},  // FM_HORIZONTAL: top and bottom
      {1, {0.3f, 0.2f, 0.9f, 0.9f}},  // FM_VERTICAL: left and right
      {3, {0.3f, 0.1f, 0.9f, 0.8f}},
  };
  for (const Case& c : cases) {
    RecordingReader reader;
    reader.flipMode = c.flip;
    reader.videoModeMask = 0x4;
    reader.acquisitionMode = 0x4;  // 2592 x 1944
    reader.SetVideodetectionParams(false);
    ASSERT_EQ(reader.view.size(), 4u) << "flip " << c.flip;
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(reader.view[i], c.expected[i], 1e-6) << "flip " << c.flip;
    // Frame divider 2: 1296 of the 2592 pixels per 12960 pixels per metre.
    EXPECT_EQ(reader.sent.back(), std::make_pair(20, 12960));
    EXPECT_FLOAT_EQ(reader.ppm, 0.1f);
    EXPECT_EQ(host.asked, std::make_pair(2592, 1944));
  }
  // After a disconnection without video detection the frame divider is
  // unknown: the field of view goes, the resolution does not.
  {
    RecordingReader reader;
    reader.SetVideodetectionParams(false);
    EXPECT_EQ(reader.sent.back().first, 20);
    reader.Disconnect(false);
    EXPECT_EQ(reader.videoScale, 0);
    host.video = false;
    reader.sent.clear();
    reader.SetVideodetectionParams(false);
    EXPECT_EQ(reader.sent, (Sent{{19, 0}}));
    host.video = true;
  }
  // Not calibrated: no field of view is sent.
  host.calibrated = false;
  RecordingReader reader;
  reader.SetVideodetectionParams(false);
  EXPECT_TRUE(reader.view.empty());
  EXPECT_EQ(reader.sent.back().first, 21);
}

}  // namespace

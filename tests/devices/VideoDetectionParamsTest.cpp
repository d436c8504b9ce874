// The own readers' live-video detection settings follow the host's options.
#include <gtest/gtest.h>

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

  SignalFlags events;
  std::recursive_mutex images;
  bool video = true;
  bool scanner = false;
  VideoDetectionOptions options;
};

// Records the document-bounds settings instead of sending them.
class RecordingReader : public lumtar::TCypressDevice {
 public:
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == reader_control::kDocBoundsCommand && parameter) {
      const auto* record = static_cast<const int32_t*>(parameter);
      sent.emplace_back(record[0], record[1]);
    }
    return 0;
  }
  Sent sent;
};

class VideoDetectionParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { reader_hooks::SetHost(&host); }
  void TearDown() override { reader_hooks::SetHost(nullptr); }
  Sent Run() {
    RecordingReader reader;
    reader.deviceFlags = flags;
    reader.SetVideodetectionParams(false);
    return reader.sent;
  }
  OptionsHost host;
  uint32_t flags = 0;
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
  }
}

}  // namespace

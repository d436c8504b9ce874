// The reader base: what it answers for a reader library that offers nothing,
// the display clearing, the video thread and the family registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "devices/ReaderDevice.h"
#include "devices/ReaderFamilies.h"
#include "devices/ReaderHost.h"
#include "devices/ShotRequest.h"
#include "devices/families/CypressDevice.h"
#include "common/threads/SignalFlags.h"
#include "results/result_container.h"

namespace {

// A reader whose control library answers `answer` and records the calls.
class ControlReader : public TReaderDevice {
 public:
  ControlReader() : TReaderDevice(reader_kind::kOwn) {}
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    codes.push_back(code);
    if (code == reader_control::kDisplayCommand && parameter)
      operations.push_back(static_cast<TDisplayBlock*>(parameter)->operation);
    return answer;
  }
  uint32_t GetDeviceFlags() const override { return flags; }
  uint32_t GetPowerFlags() const override { return power; }
  int32_t answer = 0;
  uint32_t flags = 0;
  uint32_t power = 0;
  std::vector<int32_t> codes;
  std::vector<int32_t> operations;
};

TEST(ReaderDeviceTest, LedQueriesNeedAnOutput) {
  ControlReader reader;
  EXPECT_EQ(reader.GetLED(nullptr), -19618);
  EXPECT_TRUE(reader.codes.empty());
  uint32_t led = 0;
  reader.answer = 3;
  EXPECT_EQ(reader.GetLED(&led), 3);
  EXPECT_EQ(reader.codes, std::vector<int32_t>{reader_control::kGetLed});
}

TEST(ReaderDeviceTest, AcquisitionModeRefusesMinusOne) {
  ControlReader reader;
  EXPECT_TRUE(reader.SetAcquisitionMode(4));
  EXPECT_FALSE(reader.SetAcquisitionMode(-1));
  EXPECT_EQ(reader.acquisitionMode, 4);
  reader.videoModeMask = 0b10110;
  EXPECT_EQ(reader.GetMaxResolutionMode(), 0b10000u);
  EXPECT_EQ(reader.GetMinResolutionMode(), 0b00010u);
  reader.videoModeMask = 0;
  EXPECT_EQ(reader.GetMaxResolutionMode(), 0u);
  EXPECT_EQ(reader.GetMinResolutionMode(), 0u);
}

TEST(ReaderDeviceTest, OnlyReadersWithADisplayClearIt) {
  ControlReader reader;
  EXPECT_FALSE(reader.NewDocument());
  EXPECT_TRUE(reader.codes.empty());
  reader.flags = reader_feature::kDisplay;
  reader.displayContent = 5;
  EXPECT_TRUE(reader.NewDocument());
  EXPECT_EQ(reader.operations, std::vector<int32_t>{2});
  EXPECT_EQ(reader.displayContent, 0);
  reader.answer = -1;
  EXPECT_FALSE(reader.NewDocument());
}

// A reader whose settings memory holds a record with distortion data and no
// images; it answers the two reads of the record (its length, then the
// whole record).
class MemoryReader : public TReaderDevice {
 public:
  MemoryReader() : TReaderDevice(reader_kind::kOwn) {}
  void Hold(const std::vector<uint8_t>& distortion) {
    const auto d = static_cast<uint32_t>(distortion.size());
    const uint32_t total = 252 + d;
    record.assign(total, 0);
    std::memcpy(record.data(), &total, 4);
    std::memcpy(record.data() + 4, &d, 4);
    std::memcpy(record.data() + 8, distortion.data(), d);
    const uint32_t noImages = 1;
    std::memcpy(record.data() + 8 + d, &noImages, 4);
  }
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code != reader_control::kReadSettings || !parameter) return 0;
    struct Pair {
      uint8_t* data;
      uint32_t length;
    };
    auto* pair = static_cast<Pair*>(parameter);
    std::memcpy(pair->data, record.data(), std::min<size_t>(pair->length, record.size()));
    ++reads;
    return 0;
  }
  std::vector<uint8_t> record;
  int reads = 0;
};

TEST(ReaderDeviceTest, DisconnectionForgetsTheReaderMemoryRecord) {
  MemoryReader reader;
  reader.Hold({1, 2, 3});
  int32_t count = 0;
  ASSERT_TRUE(reader.LoadCalibrationData(1, nullptr, &count, 0));
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(reader.LoadCalibrationData(1, nullptr, &count, 0));
  EXPECT_EQ(reader.reads, 2);  // read once while connected
  // Calibrated again while it was disconnected: the new record is read.
  reader.Disconnect(false);
  reader.Hold({4, 5, 6, 7});
  ASSERT_TRUE(reader.LoadCalibrationData(1, nullptr, &count, 0));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(reader.reads, 4);
}

// A host that finds one reader and records the video frames it is handed.
class FrameHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t handle) override { return handle == 7 ? reader : nullptr; }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t, int64_t) override {}
  void UpdateDocumentStatus(int32_t state, TReaderDevice*) override { states.push_back(state); }
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return images; }
  void VideoFrame(const TResultContainer* frame, TReaderDevice*, const void* position) override {
    frames.push_back(frame);
    positions.push_back(position);
  }
  TReaderDevice* reader = nullptr;
  SignalFlags events;
  std::recursive_mutex images;
  std::vector<int32_t> states;
  std::vector<const TResultContainer*> frames;
  std::vector<const void*> positions;
};

// The own readers' library hands each video frame over as a counted list
// of two containers, the frame and the document position video detection
// found.
TEST(ReaderDeviceTest, VideoFrameListsCarryTheFrameAndThePosition) {
  ControlReader reader;
  reader.connectedMark = true;
  FrameHost host;
  host.reader = &reader;
  reader_hooks::SetHost(&host);
  uint8_t pixels[16] = {};
  TVideoDetectionData found{};
  TResultContainer containers[2] = {};
  containers[0].result_type = 1;
  containers[0].light = 24;
  containers[0].buffer = pixels;
  containers[0].list_idx = 2;
  containers[1].result_type = 86;
  containers[1].buf_length = sizeof found;
  containers[1].buffer = reinterpret_cast<uint8_t*>(&found);
  TResultContainerList list{2, containers};
  TReaderDevice::CommonCallback(7, reader_event::kVideoFrameAll, 0, &list);
  TReaderDevice::CommonCallback(7, reader_event::kVideoFrame, 0, &list);
  reader_hooks::SetHost(nullptr);
  ASSERT_EQ(host.frames.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(host.frames[i], &containers[0]);
    EXPECT_EQ(host.positions[i], &found);
  }
  EXPECT_EQ(host.states, std::vector<int32_t>{2});  // the frame's list index
}

std::atomic<int> g_ticks{0};
std::mutex g_tickMutex;
std::condition_variable g_tickWake;

void CountTick() {
  {
    std::lock_guard<std::mutex> lock(g_tickMutex);
    ++g_ticks;
  }
  g_tickWake.notify_all();
}

TEST(ReaderDeviceTest, TheVideoThreadTicksUntilDisconnection) {
  reader_hooks::SetVideoTick(&CountTick);
  ControlReader plain;
  plain.StartReaderThreads();
  EXPECT_FALSE(plain.VideoThreadRunning());
  ControlReader reader;
  reader.power = reader_feature::kVideoDetection;
  g_ticks = 0;
  ASSERT_TRUE(reader.StartReaderThreads());
  EXPECT_TRUE(reader.VideoThreadRunning());
  {
    std::unique_lock<std::mutex> lock(g_tickMutex);
    EXPECT_TRUE(g_tickWake.wait_for(lock, std::chrono::seconds(20), [] { return g_ticks >= 3; }));
  }
  reader.Disconnect(false);
  EXPECT_FALSE(reader.VideoThreadRunning());
  // A reader destroyed while streaming stops its thread first.
  {
    ControlReader streaming;
    streaming.power = reader_feature::kVideoDetection;
    streaming.StartReaderThreads();
  }
  reader_hooks::SetVideoTick(nullptr);
}

TEST(ReaderDeviceTest, FamiliesWithoutEnumeratorFindNothing) {
  EXPECT_TRUE(EnumerateReaders(ReaderFamily::BK, false, nullptr).empty());
  SetReaderEnumerator(ReaderFamily::BK, [](bool log, TReaderDevice*) {
    ReaderList list;
    list.push_back(std::make_unique<ControlReader>());
    list.back()->SetDeviceLog(log);
    return list;
  });
  ReaderList found = EnumerateReaders(ReaderFamily::BK, true, nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0]->DeviceLog());
  SetReaderEnumerator(ReaderFamily::BK, {});
  EXPECT_TRUE(EnumerateReaders(ReaderFamily::BK, false, nullptr).empty());
  auto virtualReader = MakeVirtualReader(false);
  ASSERT_NE(virtualReader, nullptr);
  EXPECT_EQ(virtualReader->Kind(), reader_kind::kVirtual);
  // The virtual reader stands alone when nothing else is found: always
  // connectable, without a control library.
  EXPECT_TRUE(virtualReader->IsConnectable());
  EXPECT_TRUE(virtualReader->Connect());
  EXPECT_TRUE(virtualReader->connectedMark);
  uint32_t status = 0;
  EXPECT_EQ(virtualReader->ExecuteControlCommand(reader_control::kGetStatus, &status), -1);
  EXPECT_TRUE(virtualReader->StartReaderThreads());
  EXPECT_FALSE(virtualReader->VideoThreadRunning());
  virtualReader->Disconnect(false);
  EXPECT_FALSE(virtualReader->connectedMark);
}

// An own reader that keeps the frame flags of the shot requests it is sent.
class ShotRequestReader : public lumtar::TCypressDevice {
 public:
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == reader_control::kGetFrames && parameter) {
      const auto* request = static_cast<const TShotRequest*>(parameter);
      for (uint32_t i = 0; i < request->count; ++i) frameFlags.push_back(request->frameFlags[i]);
    }
    return 0;
  }
  std::vector<uint8_t> frameFlags;
};

// The frames of a shot taken while the main object calibrates the reader are
// marked 16 on readers with device flag 0x20000.
TEST(ReaderDeviceTest, CalibrationShotsMarkTheirFrames) {
  struct Case {
    bool calibrating;
    uint32_t flags;
    uint8_t expected;
  };
  const Case cases[] = {{true, 0x20000, 16}, {false, 0x20000, 0}, {true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.calibrating << " " << c.flags);
    ShotRequestReader reader;
    reader.connectedMark = true;
    reader.videoModeMask = 0x10;
    reader.acquisitionMode = 0x10;
    reader.deviceFlags = c.flags;
    reader.calibrationFlag = c.calibrating;
    ASSERT_EQ(reader.AcquireImages(0, {6}, 0, 0), 0);
    EXPECT_EQ(reader.frameFlags, std::vector<uint8_t>{c.expected});
  }
}

// An own reader whose frames command raises.
class RaisingShotReader : public lumtar::TCypressDevice {
 public:
  int32_t ExecuteControlCommand(int32_t code, void* parameter) override {
    if (code == reader_control::kGetFrames) {
      if (unknown) throw 7;
      throw std::runtime_error("no frames");
    }
    return lumtar::TCypressDevice::ExecuteControlCommand(code, parameter);
  }
  bool unknown = false;
};

class BusyHost : public FrameHost {
 public:
  void ReaderBusy(bool busy) override { busyCalls.push_back(busy); }
  std::vector<bool> busyCalls;
};

// A shot whose frames command raises fails, with its frames not captured,
// and the video scope hears that the reader is free again.
TEST(ReaderDeviceTest, AShotThatRaisesFailsAndEndsTheBusySignal) {
  BusyHost host;
  reader_hooks::SetHost(&host);
  for (const bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "unknown exception" : "standard exception");
    host.busyCalls.clear();
    RaisingShotReader reader;
    reader.unknown = unknown;
    reader.connectedMark = true;
    reader.videoModeMask = 0x10;
    reader.acquisitionMode = 0x10;
    EXPECT_EQ(reader.AcquireImages(0, {6}, 0, 0), 54);
    EXPECT_EQ(host.busyCalls, (std::vector<bool>{true, false}));
    ASSERT_EQ(reader.currentImages.Count(), 1);
    EXPECT_EQ(reader.currentImages.GetAt(0)->flags, 0u);
  }
  reader_hooks::SetHost(nullptr);
}

}  // namespace

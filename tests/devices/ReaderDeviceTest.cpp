// The reader base: what it answers for a reader library that offers nothing,
// the display clearing, the video thread and the family registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/ReaderDevice.h"
#include "devices/ReaderFamilies.h"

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
  EXPECT_FALSE(virtualReader->IsConnectable());
}

}  // namespace

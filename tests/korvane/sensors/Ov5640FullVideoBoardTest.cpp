// The full-frame video sensor of an FX3 reader with an OV5640 camera behind
// the CX3 bridge and a light board: once the chip answers 1 to its JPEG
// question (code 9) the sensor takes its frames as JPEG streams and hands
// the decoded pictures of the page to the video-detection module (a
// scripted one on the library's orchestrator).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/reader/CamReaderDevice.h"
#include "korvane/sensors/CamSensorFullVideo.h"
#include "korvane/videodetect/FullVideoSensor.h"
#include "modularity/ModuleOrchestrator.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr korvane::hw::InitializeRequest kFullVideo{true, true, true, false, 1};

// The video-detection module: started, it asks for a white frame each
// cycle, keeps the last frame it was handed and never finds a document.
class FrameKeeper : public moduleprocessgl::IProcessFunction {
 public:
  // The same command numbers that process() answers below.
  FrameKeeper() : IProcessFunction({1400, 1401, 1402, 1403, 1404, 1405, 1406}) {}
  int process(int command, const TResultContainerList* input, const char*, TResultContainerList**,
              char** outputText) override {
    // Frames arrive while the sensor runs on its own, so the fields the test reads later are
    // guarded here.
    std::lock_guard<std::mutex> g(mutex);
    switch (command) {
      case 1400:
      case 1401:
      case 1402:
      case 1406: return 0;
      case 1403:
        return Reply({{"NeedLight", 1}, {"LightOffAfter", 0}, {"DetectStatus", 11}, {"DocPos", NoDocument()}},
                     outputText);
      case 1404: return Reply({{"IsReaderOpen", 0}}, outputText);
      case 1405: {
        // For this command the input pointer carries a raw frame, not a result container.
        const auto* frame = reinterpret_cast<const fullvideosensor::VideoRawFrame*>(input);
        // An empty frame is refused before anything is changed, so frames counts only pictures
        // really kept.
        if (!frame || !frame->data) return 1;
        // One byte per pixel with no padding between rows. The width is widened first, so the
        // product is not computed in 32 bits.
        last.assign(frame->data, frame->data + static_cast<size_t>(frame->width) * frame->height);
        width = frame->width;
        height = frame->height;
        ++frames;
        return Reply({{"DetectStatus", 11}, {"DocPos", NoDocument()}, {"SleepTime", 0}}, outputText);
      }
      default: return 1;
    }
  }
  // The position of no document: every corner at the origin.
  static json NoDocument() {
    json o;
    // Each pass sets a pair of keys: i = 0 gives "corners0x" and "corners0y".
    for (int i = 0; i < 4; ++i) o["corners" + std::to_string(i) + "x"] = o["corners" + std::to_string(i) + "y"] = 0.0;
    o["ugol"] = 0.0;
    o["area"] = 0.0;
    o["docType"] = 0;
    return o;
  }
  // The caller gets a pointer into answer, not a copy. The text is therefore kept in a member, as
  // a local string would be gone on return, and it holds only until the next reply.
  int Reply(const json& j, char** outputText) {
    answer = j.dump();
    if (outputText) *outputText = answer.data();
    return 0;
  }
  std::mutex mutex;
  std::vector<uint8_t> last;
  int32_t width = 0, height = 0;
  int frames = 0;
  std::string answer;
};

class Ov5640FullVideo : public tavrin_test::BoardFixture {
 protected:
  static constexpr uint64_t kModuleId = 0x5C21F7EE;

  void SetUp() override {
    BoardFixture::SetUp();
    module_ = std::make_shared<FrameKeeper>();
    // Registered before the reader is opened, so the module is in place when the sensor first asks
    // for it.
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module_, kModuleId, "frames", {}));
    // A stand-in of the focus image, listed in the store's manifest.
    InstallFirmwareStore(ci::CCamOV5640_2::kAfFirmwareName,
                         std::vector<uint8_t>(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A));

    board_ = Add(tavrin_test::Fx3Board());
    const uint8_t type[2] = {0, 1};
    // The records go to the flash before the reader is initialized further down, so it starts with
    // this configuration.
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    const uint8_t lights[2] = {0x00, 0x03};
    Put(hq::MR_InstalledLights, lights, 2);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensors_ = sb::AddOv5640(*board_, false);
    // The page: a dark left and a light right half.
    std::vector<uint8_t> page(320 * 240);
    for (size_t y = 0; y < 240; ++y)
      for (size_t x = 0; x < 320; ++x) page[y * 320 + x] = x < 160 ? 30 : 200;
    // The columns 0 to 159 are 30 and 160 to 319 are 200; the test looks for this difference in
    // the decoded frame.
    sensors_.camera1->SetScene(page, 320, 240);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(kFullVideo), 0);
    // These two checks make sure the reader chose this chip and this sensor, otherwise the test
    // would say nothing about them.
    ASSERT_STREQ(reader_->VideoChipName(), "OV5640_2");
    ASSERT_STREQ(reader_->SensorName(), "FullVideo");
  }
  // The reader goes first, because its sensor calls the module and uses the board. The null check
  // covers a SetUp that stopped before the reader was made.
  void TearDown() override {
    if (reader_) reader_->UnInitialize();
    reader_.reset();
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
    hq::SetFirmwareFolder("");
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // Asks the memory map where the record belongs and puts the bytes there directly in the board's
  // flash. A failed ASSERT leaves only this helper.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }
  int Frames() {
    std::lock_guard<std::mutex> g(module_->mutex);
    return module_->frames;
  }
  // Counts from the module's creation, not from the call. Frames() takes the module's lock, so the
  // caller must not hold it already.
  bool WaitForFrames(int count) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (Frames() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  std::shared_ptr<FrameKeeper> module_;
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::LightBoard> lights_;
  sb::Ov5640Board sensors_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Ov5640FullVideo, JpegFramesOnceTheChipAnswersJpeg) {
  // The cast gives null for any other kind of sensor, which the next line catches.
  auto* sensor = dynamic_cast<ci::CCamSensorFullVideo*>(reader_->GetSensor(true));
  ASSERT_NE(sensor, nullptr);
  korvane::hw::IVideoChip* chip = reader_->GetVideoChip();
  int32_t on = 1;
  ASSERT_EQ(chip->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  int32_t jpeg = 0;
  // Read back from the chip, because the sensor goes by this answer and not by the command above.
  ASSERT_EQ(chip->ExecuteCommand(ci::VEC_GET_JPEG_MODE, &jpeg), 0);
  ASSERT_EQ(jpeg, 1);

  // One frame a cycle.
  ci::DocBoundsCommand fast{ci::eBSP_SetHighPerformanceVideodetection, 1, nullptr};
  ASSERT_EQ(sensor->ExecuteCommand(ci::SEN_DOC_BOUNDS, &fast), 0);
  ASSERT_EQ(sensor->RunSensor(), 0);
  const bool got = WaitForFrames(2);
  // The sensor is stopped before the result of the wait is checked, so that a timeout does not
  // leave the test with the sensor still running.
  ASSERT_EQ(sensor->StopSensor(), 0);
  ASSERT_TRUE(got);
  EXPECT_TRUE(sensors_.camera1->JpegOutput()) << "the sensor sent JPEG streams";

  std::lock_guard<std::mutex> g(module_->mutex);
  // With a width above 8 a quarter is at least 2 columns, so mean() below cannot divide by zero.
  ASSERT_GT(module_->width, 8);
  ASSERT_GT(module_->height, 0);
  ASSERT_EQ(module_->last.size(), static_cast<size_t>(module_->width) * module_->height);
  // The decoded picture shows the page's halves.
  auto mean = [&](int32_t from, int32_t to) {
    // Average over all rows of the columns from "from" up to, but not including, "to".
    double sum = 0;
    for (int32_t y = 0; y < module_->height; ++y)
      for (int32_t x = from; x < to; ++x) sum += module_->last[static_cast<size_t>(y) * module_->width + x];
    return sum / (static_cast<double>(to - from) * module_->height);
  };
  // Only the outer quarters are compared, which keeps clear of the edge in the middle, where
  // scaling and JPEG compression blur the two halves.
  const int32_t quarter = module_->width / 4;
  const double left = mean(0, quarter), right = mean(module_->width - quarter, module_->width);
  // The page itself differs by 200 - 30 = 170, so a margin of 40 leaves room for what camera and
  // compression change.
  EXPECT_GT(right, left + 40.0) << left << " " << right;
}

}  // namespace

// The reader object's calibration run on an FX3 reader with an OV5640
// camera behind the CX3 bridge and a light board: the run finds the chip's
// frame thread allowed (chip code 12 answers 1), stops it (code 11 with 0)
// for the steps and lets it run again (code 11 with 1) once the run is
// over, also when the run fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/chips/CamOV5640_2.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;
// The chip and the light system started.
constexpr InitializeRequest kWithLights{true, false, false, false, 1};

// The chip's frame-thread state as every progress call of the run saw it.
korvane::hw::IVideoChip* g_chip = nullptr;
std::vector<int32_t> g_seen;
int32_t SeeThreadState(int32_t, int32_t) {
  int32_t state = -1;
  if (g_chip) g_chip->ExecuteCommand(12, &state);
  g_seen.push_back(state);
  return 0;
}

class Ov5640Calibrate : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // A stand-in of the focus image, listed in the store's manifest.
    InstallFirmwareStore(ci::CCamOV5640_2::kAfFirmwareName,
                         std::vector<uint8_t>(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A));

    board_ = Add(tavrin_test::Fx3Board());
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    // White and infrared installed.
    const uint8_t lights[2] = {0x00, 0x03};
    Put(hq::MR_InstalledLights, lights, 2);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensors_ = sb::AddOv5640(*board_, false);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(kWithLights), 0);
    ASSERT_STREQ(reader_->VideoChipName(), "OV5640_2");
    g_chip = reader_->GetVideoChip();
    g_seen.clear();
  }
  void TearDown() override {
    g_chip = nullptr;
    if (reader_) reader_->UnInitialize();
    reader_.reset();
    hq::SetFirmwareFolder("");
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }
  int32_t ThreadState() {
    int32_t state = -1;
    EXPECT_EQ(reader_->GetVideoChip()->ExecuteCommand(12, &state), 0);
    return state;
  }

  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::LightBoard> lights_;
  sb::Ov5640Board sensors_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Ov5640Calibrate, TheRunPausesTheFrameThreadAndLetsItRunAgain) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lights;
  };
  const Case cases[] = {
      {"no light to calibrate", {}},
      {"white and infrared", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_seen.clear();
    ASSERT_EQ(ThreadState(), 1) << "the started driver lets its frame thread run";
    korvane::hw::CALIBRATION_CONFIG request{};
    request.nVideoMode[0] = 7;
    request.nVideoModeCount = 1;
    for (uint32_t light : c.lights) request.nLightModes[request.nLightModeCount++] = light;
    request.pCallback = &SeeThreadState;
    request.nCameras = 1;
    const int32_t r = reader_->Calibrate(request);
    if (c.lights.empty()) {
      // Nothing calibrated leaves nothing to save: the run fails at its
      // end, after the thread was paused.
      EXPECT_NE(r, 0);
      EXPECT_TRUE(g_seen.empty());
    } else {
      // Each light's step reports its progress with the thread paused.
      ASSERT_FALSE(g_seen.empty()) << "answer " << r;
      for (int32_t seen : g_seen) EXPECT_EQ(seen, 0) << "the thread was paused during a step";
    }
    EXPECT_EQ(ThreadState(), 1) << "the run restored the thread's state (answer " << r << ")";
  }
}

TEST_F(Ov5640Calibrate, APausedThreadStaysPaused) {
  // The run only restores what it found: a thread the caller paused stays
  // paused.
  const int32_t off = 0;
  ASSERT_EQ(reader_->GetVideoChip()->ExecuteCommand(11, const_cast<int32_t*>(&off)), 0);
  ASSERT_EQ(ThreadState(), 0);
  korvane::hw::CALIBRATION_CONFIG request{};
  request.nVideoMode[0] = 7;
  request.nVideoModeCount = 1;
  request.nCameras = 1;
  reader_->Calibrate(request);
  EXPECT_EQ(ThreadState(), 0);
}

}  // namespace

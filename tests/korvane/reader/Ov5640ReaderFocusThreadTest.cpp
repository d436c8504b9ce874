// The reader object's focus calibration on an autofocus FX3 reader with an
// OV5640 camera whose frame thread serves the frames (JPEG output, thread
// playing). The reader's lock is the chip's: the run must not leave the
// frame thread waiting on it while the sweep waits for the thread's frames.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "chips/MarkedFocusSource.h"
#include "korvane/chips/CamOV5640_2.h"
#include "korvane/chips/ChipSupport.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimOv5640.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;
constexpr InitializeRequest kWithLights{true, false, false, false, 1};
constexpr int32_t kBest = 132;

class Ov5640ReaderFocusThread : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    // A stand-in of the focus image, listed in the store's manifest.
    InstallFirmwareStore(ci::CCamOV5640_2::kAfFirmwareName,
                         std::vector<uint8_t>(ci::CCamOV5640_2::kAfFirmwareBytes, 0x5A));

    // An autofocus reader: white and infrared installed.
    auto config = tavrin_test::Fx3Board();
    config.productId = 0xE222;
    board_ = Add(config);
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    const uint8_t lights[2] = {0x00, 0x03};
    Put(hq::MR_InstalledLights, lights, 2);
    lights_ = std::make_shared<sb::LightBoard>(0x2505);
    lights_->Attach(*board_);
    sensors_ = sb::AddOv5640(*board_, false);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(kWithLights), 0);
    ASSERT_STREQ(reader_->VideoChipName(), "OV5640_2");
    chip_ = dynamic_cast<ci::CCamOV5640_2*>(reader_->GetVideoChip());
    ASSERT_NE(chip_, nullptr);
    // Waits and sleeps pass on a virtual clock: a frame the sweep waits
    // for in vain costs no real second.
    chip_->SetClock(&clock_);
  }
  void TearDown() override {
    if (chip_) chip_->PauseFrameThread();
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
    EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_THREAD_MODE, &state), 0);
    return state;
  }
  // JPEG output with the frame thread playing: the state a video preview
  // leaves the reader in.
  void StartPlaying() {
    int32_t on = 1;
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
    ASSERT_NO_FATAL_FAILURE(LightOnLongAgo());
    ASSERT_EQ(chip_->SetVideoMode(7), 0);
    // The first grab sets the thread playing.
    ASSERT_EQ(Grab(), 0);
    ASSERT_TRUE(chip_->Playing());
  }
  // The thread takes frames lit for long enough only. The reader's lamps
  // are timed on the process's clock, the chip's on the virtual one: the
  // preview tells the chip its light's time.
  void LightOnLongAgo() {
    ci::LightTimeRecord light{clock_.NowNs() - 10'000'000'000LL, 1};
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &light), 0);
  }
  // A frame through the thread; on the virtual clock a wait passes at once,
  // so a grab slower than the driver's attempts may need another call.
  int32_t Grab() {
    std::vector<uint8_t> frame(ci::ovcal::kFocusFrameWidth * ci::ovcal::kFocusFrameHeight);
    int32_t r = -1;
    for (int k = 0; k < 200 && r != 0; ++k) r = chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size()));
    return r;
  }

  ci::VirtualChipClock clock_;
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::LightBoard> lights_;
  sb::Ov5640Board sensors_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
  ci::CCamOV5640_2* chip_ = nullptr;
};

TEST_F(Ov5640ReaderFocusThread, TheRunFindsTheBestPositionAndTheThreadRunsAgain) {
  auto source = std::make_shared<tavrin_test::MarkedFocusSource>(sensors_.camera1, kBest);
  board_->SetFrameSource(source);
  ASSERT_NO_FATAL_FAILURE(StartPlaying());
  ASSERT_EQ(ThreadState(), 1);

  ASSERT_EQ(reader_->CalibrateReaderFocus(false, 0, nullptr), 0);

  // The white and infrared entries of camera 1 hold the scene's best
  // position; the second camera's rows stay erased.
  auto* memory = dynamic_cast<hq::IMemory*>(reader_->GetMemory());
  ASSERT_NE(memory, nullptr);
  uint8_t table[40];
  ASSERT_EQ(memory->Read(hq::MR_FocusTable, table, sizeof table, 0), 0);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(table[4 * k], k + 1) << "light";
    EXPECT_EQ(table[4 * k + 1], 1) << "camera";
    EXPECT_NEAR(table[4 * k + 2] << 8 | table[4 * k + 3], kBest, 1);
  }
  for (int i = 8; i < 16; ++i) EXPECT_EQ(table[i], 0xFF) << i;
  // 31 coarse and 16 fine positions per light, each a frame of its own.
  EXPECT_GE(source->frames.load(), 2u * (31 + 16));
  // The thread found allowed is allowed again, and serves the next frame.
  EXPECT_EQ(ThreadState(), 1);
  ASSERT_NO_FATAL_FAILURE(LightOnLongAgo());
  EXPECT_EQ(Grab(), 0);
  EXPECT_TRUE(chip_->Playing());
}

TEST_F(Ov5640ReaderFocusThread, AThreadThePreviewPausedStaysPaused) {
  auto source = std::make_shared<tavrin_test::MarkedFocusSource>(sensors_.camera1, kBest);
  board_->SetFrameSource(source);
  int32_t off = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_THREAD_MODE, &off), 0);
  ASSERT_EQ(ThreadState(), 0);
  ASSERT_EQ(reader_->CalibrateReaderFocus(false, 0, nullptr), 0);
  EXPECT_EQ(ThreadState(), 0);
  EXPECT_FALSE(chip_->Playing());
}

}  // namespace

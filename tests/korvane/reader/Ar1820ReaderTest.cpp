// The reader object over a board whose sensor answers 0x50: the AR1820HS
// driver is chosen and started, and frames, restore and calibration reach
// the sensor through the reader's chip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"
#include "platform/simreader/SimAr1820.h"

namespace tavrin_test {
// Declared here by hand because these tests include no header for them. A clock from the first
// function goes back through the second, as the unique_ptr deleter below does.
ci::ChipClock* NewVirtualChipClock();
void DeleteChipClock(ci::ChipClock* clock);
}  // namespace tavrin_test

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

// Differs from the next request in the first flag alone: tests that need lamps set it, tests that
// only need the chip leave it off.
constexpr InitializeRequest kFull{false, false, false, false, 1};
constexpr InitializeRequest kLightsAndChip{true, false, false, false, 1};

class Ar1820Reader : public tavrin_test::BoardFixture {
 protected:
  // The base setup runs first, since the registry path is built from its scratch folder dir_.
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // The reader holds the opened board, so it goes while the registry variable and the boards are
    // still in place.
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // Builds the board in the order the reader needs: the identity records are in flash before
  // Initialize reads them, and the sensor and lamps are attached before the device is opened. Type
  // bytes {0, 1} are big-endian for type 1.
  void Open(bool lights = false) {
    board_ = Add(tavrin_test::Fx3Board());
    const uint8_t type[2] = {0, 1};
    Put(hq::MR_DeviceType, type, 2);
    const uint8_t abilities[4] = {0, 0, 0, 0};
    Put(hq::MR_DeviceAbilities, abilities, 4);
    sensor_ = sb::AddAr1820Sensor(*board_);
    if (lights) {
      lights_ = std::make_shared<sb::LightBoard>(0x2505);
      lights_->Attach(*board_);
      // The sensor asks for the light through this callback, so the scene follows the lamps as
      // calibration switches them. White wins if both groups are on; with neither on, a default
      // Illumination is returned. It captures the fixture, which must outlive the sensor's use of
      // it.
      sensor_->SetIllumination([this]() -> sb::Illumination {
        if (lights_->WhiteGroup()) return {0.8, 1.0, 0.7};
        if (lights_->InfraredGroup()) return {1.2, 0.8, 0.6};
        return {};
      });
    }
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  // Asks MapRecord where the record lives and sets the bytes straight in the simulated flash,
  // without going through the reader. A failed ASSERT leaves only this helper, not the calling
  // test.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes, length, 0, true, 0, &at), 0);
    board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
  }
  // Reads the simulated flash itself, not the reader, so a match proves that the save reached the
  // memory. The size of out must be set before the call, because MapRecord gets its data pointer.
  std::vector<uint8_t> Stored(int32_t record, uint32_t length) {
    hq::MappedRecord at;
    std::vector<uint8_t> out(length);
    EXPECT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, out.data(), length, 0, false, 0, &at), 0);
    const auto all = board_->Flash().Bytes();
    std::copy(all.begin() + at.address, all.begin() + at.address + length, out.begin());
    return out;
  }

  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<sb::Ar1820Sensor> sensor_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Ar1820Reader, SensorVersion0x50GetsTheDriver) {
  Open();
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_STREQ(reader_->VideoChipName(), "AR1820HS");
  EXPECT_EQ(reader_->ChipId1(), 0x50u);
  // The cast gives null for any other chip class, so this checks the object's type as well as the
  // name above.
  auto* chip = dynamic_cast<ci::CCamAR1820HS*>(reader_->GetVideoChip());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->Shadow(0x301A), 0x0218);
  EXPECT_DOUBLE_EQ(chip->PixelClock(), 512.0);
  // A frame through the reader's chip.
  int32_t mode = 0;
  // The mode number comes from the chip, so the test does not fix one; the frame size below must
  // still fit that mode.
  ASSERT_EQ(chip->GetVideoModeFor(0, &mode), 0);
  ASSERT_EQ(chip->SetVideoMode(mode), 0);
  ASSERT_EQ(chip->SetGains(20, 64, 64, 64, 64), 0);
  ASSERT_EQ(chip->SetExposure(200), 0);
  std::vector<uint8_t> frame(1224 * 920, 0);
  ASSERT_EQ(chip->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // The middle pixel: row 460, column 612 of a 1224 by 920 frame, index 563652. The buffer started
  // as zeros, so a value above 0 must have been written by the read.
  EXPECT_GT(frame[460 * 1224 + 612], 0);
  // The calibration version of a reader without manufacturer data.
  uint32_t version = 0;
  EXPECT_EQ(chip->ExecuteCommand(16, &version), 0);
  EXPECT_EQ(version, 4u);
}

TEST_F(Ar1820Reader, CalibrationOfWhiteAndInfraredIsSavedAndRestored) {
  Open(true);
  ASSERT_EQ(reader_->Initialize(kLightsAndChip), 0);
  auto* chip = dynamic_cast<ci::CCamAR1820HS*>(reader_->GetVideoChip());
  ASSERT_NE(chip, nullptr);
  // A virtual clock lets the calibration's waits run without real time passing. The custom deleter
  // pairs it with its factory.
  std::unique_ptr<ci::ChipClock, void (*)(ci::ChipClock*)> clock(tavrin_test::NewVirtualChipClock(),
                                                                 &tavrin_test::DeleteChipClock);
  chip->SetClock(clock.get());
  // Value-initialised, so unused slots and the callback are zero. One video mode with two lights
  // must give two settings rows.
  korvane::hw::CALIBRATION_CONFIG config{};
  config.nVideoMode[0] = 0x28;
  config.nVideoModeCount = 1;
  config.nLightModes[0] = 1;
  config.nLightModes[1] = 2;
  config.nLightModeCount = 2;
  config.nCameras = 1;
  ASSERT_EQ(reader_->Calibrate(config), 0);
  ASSERT_EQ(chip->SettingsCount(), 2u);
  // Three rows of 16 bytes: the two that were saved and the one after them, which shows where the
  // table ends.
  const std::vector<uint8_t> stored = Stored(hq::MR_BlockTable, 48);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const ci::SettingsRow& row = chip->Settings()[i];
    EXPECT_EQ(row.lightMode, i + 1);
    EXPECT_EQ(stored[16 * i], 0x28);
    EXPECT_EQ(stored[16 * i + 1], i + 1);
    // The exposure is stored high byte first: 0x01, 0x2C would be 300. The shift binds tighter
    // than the OR, so no brackets are needed.
    EXPECT_EQ(stored[16 * i + 2] << 8 | stored[16 * i + 3], row.exposure);
    EXPECT_GT(row.exposure, 0);
  }
  EXPECT_EQ(stored[32], 0xFF) << "two rows";
  // The white row is applied at the end, the lamps off.
  const ci::SettingsRow white = chip->Settings()[0];
  EXPECT_EQ(chip->CurrentExposure(), white.exposure);
  // The gain sits above the low seven bits of the register: 0x2000 >> 7 is 64.
  EXPECT_EQ(sensor_->Reg(0x305A) >> 7, white.red);
  EXPECT_EQ(sensor_->Reg(0x3058) >> 7, white.blue);
  EXPECT_EQ(lights_->WhiteGroup(), 0);
  // A new connection loads the saved rows.
  ASSERT_EQ(reader_->UnInitialize(), 0);
  ASSERT_EQ(reader_->Initialize(kLightsAndChip), 0);
  ASSERT_EQ(chip->SettingsCount(), 2u);
  // Bytes 18 and 19 are the exposure of the second row, 16 + 2 and 16 + 3.
  EXPECT_EQ(chip->Settings()[1].exposure, stored[18] << 8 | stored[19]);
  // The clock is destroyed at the end of this body, before TearDown drops the reader, so the chip
  // has to let go of it here.
  chip->SetClock(nullptr);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector rather than an error, which is why the caller
// checks for that before storing it.
std::vector<uint8_t> MemoryImage(const char* name) {
  std::ifstream in(std::string(TAVRIN_AR1820_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The colour request of the reader library's command 86 (parameter 29):
// the reader asks the chip for the ultraviolet record's matrix and hangs
// the block the caller frees on the request.
TEST_F(Ar1820Reader, ColourRequestGetsTheManufacturersMatrix) {
  // Both records must be in flash before Initialize, so that the chip starts with the
  // manufacturer's data.
  Open();
  for (const auto& [record, name] : {std::pair{hq::MR_SpecialCalibrationVersion, "specific-version.bin"},
                                     std::pair{hq::MR_SpecialCalibrationData, "specific-block.bin"}}) {
    const std::vector<uint8_t> bytes = MemoryImage(name);
    ASSERT_FALSE(bytes.empty()) << name;
    Put(record, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  uint8_t request[64] = {};
  const uint32_t ultraviolet = 0x80;
  // The request is a raw byte block with fields at fixed offsets. memcpy reads and writes them
  // without relying on the alignment of the array.
  std::memcpy(request + ci::kColorRequestLight, &ultraviolet, 4);
  ci::ColorMatrixParam param{request, 0};
  ASSERT_EQ(reader_->ReadDeviceParam(29, &param), 0);
  float* matrix = nullptr;
  std::memcpy(&matrix, request + ci::kColorRequestMatrix, sizeof matrix);
  ASSERT_NE(matrix, nullptr);
  EXPECT_FLOAT_EQ(matrix[0], 1.5123f);
  EXPECT_FLOAT_EQ(matrix[5], 1.59f);
  EXPECT_FLOAT_EQ(matrix[3], 0.0f);
  std::free(matrix);
  // White has a record but no matrix: nothing is hung on the request.
  uint8_t white[64] = {};
  // Two bits are set here, 0x2 and 0x4, against the single bit 0x80 of the request above.
  const uint32_t whiteFlags = 0x6;
  std::memcpy(white + ci::kColorRequestLight, &whiteFlags, 4);
  ci::ColorMatrixParam whiteParam{white, 0};
  // The result is 1, not 0, and the pointer field keeps the zero it was initialised with, so a
  // caller has nothing to free.
  EXPECT_EQ(reader_->ReadDeviceParam(29, &whiteParam), 1);
  void* none = nullptr;
  std::memcpy(&none, white + ci::kColorRequestMatrix, sizeof none);
  EXPECT_EQ(none, nullptr);
}

}  // namespace

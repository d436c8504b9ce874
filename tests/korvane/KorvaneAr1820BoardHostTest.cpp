// An FX3 reader with an AR1820HS camera on a simulated board, as the main
// library sees it through the test build of the reader library: the reader
// object gives the board's 0x50 sensor the AR1820HS driver, a light list
// is shot with the settings restored from the reader's flash, the colour
// compensation wrapper's command 86 brings the manufacturer's colour matrix
// into the device record, and the colour compensation module turns the
// shot's mosaics into a colour page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"
#include "calibration/colour/ColorCompensation.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/records/device_type_records.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::BoardHost;
using lumtar::TCypressDevice;

TReaderDevice* g_reader = nullptr;
TReaderDevice* CurrentReader() { return g_reader; }
std::vector<uint32_t> NoLights() { return {}; }

constexpr uint64_t kColourModule = 0x5c1911;

// The colour compensation wrapper's parameter of reader command 86: the
// device record the chip's matrix is hung on, and a flag byte.
#pragma pack(push, 4)
struct ColourMatrixCommand {
  TDeviceTypeInfo* record;
  uint8_t flag;
};
#pragma pack(pop)
static_assert(sizeof(ColourMatrixCommand) == 12);

class KorvaneAr1820BoardHostTest : public korvane_test::BoardHostFixture {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    // The reader's flash from the board script: identity, white and
    // infrared lights, the settings table of video mode 38 and the
    // manufacturer's calibration with its ultraviolet colour matrix.
    fs::copy_file(std::string(TAVRIN_AR1820_DATA) + "/flash-ar1820.bin", Path("korvane/flash-ar1820.bin"));
    // A page of a dark and a light half, dim enough that the light half
    // stays below clipping at the restored white exposure.
    WriteHalvesPage(20, 70);
    const nlohmann::json board = {{"chip", "FX3"},         {"pid", 0xE215},        {"port", "7-1"},
                                  {"bus", 7},              {"serial", "AR18SIM1"}, {"firmware", 0x3301},
                                  {"flashImage", "flash-ar1820.bin"},              {"sensor", "AR1820HS"},
                                  {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e215#ar18sim1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE215);
    Write();
    LoadBoard();
    SetInstallPath();
  }
  void TearDown() override {
    g_reader = nullptr;
    BoardHostFixture::TearDown();
  }
  // The colour compensation wrapper bound to the board reader, with the
  // module registered in the process.
  std::unique_ptr<TColorCompensator> Compensator(TReaderDevice& reader) {
    module_ = std::make_shared<colorcompensation::CColorCompensation>();
    EXPECT_TRUE(
        common::modularity::ModuleOrchestrator::Instance().Register(module_, kColourModule, "ColorCompensation", {}));
    g_reader = &reader;
    auto wrapper = std::make_unique<TColorCompensator>();
    wrapper->SetReaderSource(&CurrentReader);
    wrapper->SetCalibratedLightsSource(&NoLights);
    wrapper->SetStaticallyLinked(true);
    wrapper->SetInitCommands({1900});
    wrapper->SetName("ColorCompensation");
    return wrapper;
  }
  void DropCompensator(std::unique_ptr<TColorCompensator>& wrapper) {
    wrapper.reset();
    if (module_) common::modularity::ModuleOrchestrator::Instance().Unregister(kColourModule);
    module_.reset();
  }

  std::shared_ptr<colorcompensation::CColorCompensation> module_;
};

// The mean of one channel (or of all, channel -1) over a column band.
double BandMean(const TDib& dib, int32_t from, int32_t to, int32_t channel) {
  const int32_t bytes = dib.BitCount() / 8;
  double sum = 0;
  int64_t n = 0;
  for (int32_t y = 0; y < std::abs(dib.Height()); ++y)
    for (int32_t x = from; x < to; ++x)
      for (int32_t c = 0; c < bytes; ++c)
        if (channel < 0 || c == channel) {
          sum += dib.bits[static_cast<int64_t>(y) * dib.stride + x * bytes + c];
          ++n;
        }
  return n ? sum / static_cast<double>(n) : 0.0;
}

TEST_F(KorvaneAr1820BoardHostTest, ALightListShotComesBackInColourWithTheChipsMatrix) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  EXPECT_GT(reader.deviceHandle, 0);
  // White, infrared and ultraviolet, one frame each.
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24, 128}, first, second);
  ASSERT_EQ(first, (std::vector<uint32_t>{6, 24, 128}));
  reader.requestedFrameLights.assign(first.begin(), first.end());
  ASSERT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  ASSERT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  ASSERT_EQ(reader.currentImages.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    SCOPED_TRACE(image->light);
    const TDib& mosaic = image->image8;
    ASSERT_NE(mosaic.bits, nullptr);
    ASSERT_EQ(mosaic.BitCount(), 8);
    ASSERT_GT(mosaic.Width(), 8);
    const int32_t quarter = mosaic.Width() / 4;
    const double left = BandMean(mosaic, 0, quarter, -1);
    const double right = BandMean(mosaic, mosaic.Width() - quarter, mosaic.Width(), -1);
    // The page's halves are 20 and 70.
    EXPECT_GT(left, 0.0);
    EXPECT_GT(right, 3.0 * left) << left << " " << right;
  }

  std::unique_ptr<TColorCompensator> wrapper = Compensator(reader);
  // Command 86, as the wrapper sends it for each frame it demosaics: the
  // manufacturer's matrix of the ultraviolet record is hung on the device
  // record, for the caller to free.
  TDeviceTypeInfo record{};
  record.resultLightType = 0x80;
  ColourMatrixCommand command{&record, 0};
  EXPECT_EQ(reader.ExecuteControlCommand(86, &command), 0);
  // The record is packed: its pointer is read into a local first.
  TDeviceTypeExtension* const extension = record.extension;
  ASSERT_NE(extension, nullptr);
  float matrix[12];
  std::memcpy(matrix, extension, sizeof matrix);
  std::free(extension);
  EXPECT_FLOAT_EQ(matrix[0], 1.5123f);
  EXPECT_FLOAT_EQ(matrix[1], -0.3969f);
  EXPECT_FLOAT_EQ(matrix[5], 1.59f);
  EXPECT_FLOAT_EQ(matrix[10], 1.2606f);
  EXPECT_FLOAT_EQ(matrix[3], 0.0f);
  // White has a record but no matrix: the device record is left as it is.
  TDeviceTypeInfo white{};
  white.resultLightType = 0x6;
  ColourMatrixCommand whiteCommand{&white, 0};
  EXPECT_NE(reader.ExecuteControlCommand(86, &whiteCommand), 0);
  TDeviceTypeExtension* const whiteExtension = white.extension;
  EXPECT_EQ(whiteExtension, nullptr);

  // The module demosaics the shot: the white and ultraviolet frames'
  // colour bitmaps, of the mosaics' size, show the page's halves in each of
  // their three channels (the ultraviolet one with the chip's matrix on its
  // device record).
  ASSERT_TRUE(wrapper->Init());
  ASSERT_TRUE(wrapper->DemosaicPage(&reader.currentImages, false, 0));
  for (int32_t i = 0; i < 3; ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    SCOPED_TRACE(image->light);
    // Infrared stays a grey frame.
    if (image->light == 24) continue;
    const TDib& colour = image->image;
    ASSERT_NE(colour.bits, nullptr);
    ASSERT_EQ(colour.BitCount(), 24);
    EXPECT_EQ(colour.Width(), image->image8.Width());
    EXPECT_EQ(std::abs(colour.Height()), std::abs(image->image8.Height()));
    const int32_t quarter = colour.Width() / 4;
    double lightHalf[3] = {};
    for (int32_t c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      const double left = BandMean(colour, 0, quarter, c);
      const double right = BandMean(colour, colour.Width() - quarter, colour.Width(), c);
      EXPECT_GT(left, 0.0);
      EXPECT_GT(right, 1.8 * left) << left << " " << right;
      lightHalf[c] = right;
    }
    // The white light's colour gains leave green below red and blue: the
    // channels are the mosaic's own planes, not one grey copied thrice.
    if (image->light == 6) {
      EXPECT_GT(lightHalf[0], 1.15 * lightHalf[1]);
      EXPECT_GT(lightHalf[2], 1.15 * lightHalf[1]);
    }
  }
  DropCompensator(wrapper);
  reader.Disconnect(false);
}

}  // namespace

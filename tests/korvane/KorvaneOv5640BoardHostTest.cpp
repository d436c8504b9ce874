// A two-camera OV5640 reader (type 30) on a simulated board as the main
// library sees it through the test build of the reader library: the reader
// object chooses the OV5640 driver, restores each light's settings before
// its frame, and the frames show the page at the level the sensor model
// renders at those settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"
#include "korvane/hw/usb/FirmwareStore.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::BoardHost;
using lumtar::TCypressDevice;

class KorvaneOv5640BoardHostTest : public korvane_test::BoardHostFixture {
 protected:
  static constexpr int kPageLevel = 90;
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    // A stand-in for the focus firmware in the store beside the library,
    // listed in its manifest.
    {
      const fs::path store = fs::path(Path("korvane")) / hwdeviceqzt::kFirmwareFolder;
      fs::create_directories(store);
      std::vector<uint8_t> image(3875);
      for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
      korvane_test::WriteBytes((store / "ov5640-af.bin").string(), image);
      std::ofstream(store / hwdeviceqzt::kFirmwareManifest)
          << hwdeviceqzt::Sha256Hex(image.data(), image.size()) << " " << image.size() << " ov5640-af.bin\n";
    }
    // A type-30 reader keeps its records in the controller's SPI flash: the
    // type-30 memory's records at their flash addresses, with white,
    // infrared and ultraviolet lights installed (high byte first). An even
    // grey page, so that every Bayer channel sees the same level.
    {
      const std::vector<uint8_t> eeprom =
          korvane_test::ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-30.bin");
      ASSERT_GE(eeprom.size(), 0x2000u);
      std::vector<uint8_t> flash(0x40000, 0xFF);
      struct Record {
        uint32_t eeprom, flash, length;
      };
      for (const Record& r : {Record{0x1FF2, 0x2FFFC, 2}, Record{0x1FD0, 0x2FFDC, 32}, Record{0x1BEC, 0x2FFD8, 4}})
        std::copy_n(eeprom.begin() + r.eeprom, r.length, flash.begin() + r.flash);
      flash[0x2FFFE] = 0x00;
      flash[0x2FFFF] = 0x07;
      korvane_test::WriteBytes(Path("korvane/flash-30.bin"), flash);
    }
    WriteHalvesPage(kPageLevel, kPageLevel);
    nlohmann::json board = {{"chip", "FX3"},     {"pid", 0xE315},        {"port", "6-1"},
                            {"bus", 6},         {"serial", ""}, {"firmware", 0x3301},
                            {"flashImage", "flash-30.bin"},
                            {"sensor", "OV5640"}, {"cameras", 2},      {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e315#6-1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE315);
    Write();
    LoadBoard();
    SetInstallPath();
  }
};

TEST_F(KorvaneOv5640BoardHostTest, TwoCameraReaderShootsWhiteInfraredAndUltravioletAtTheRestoredExposure) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  EXPECT_GT(reader.deviceHandle, 0);
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24, 128}, first, second);
  ASSERT_EQ(first, (std::vector<uint32_t>{6, 24, 128}));
  reader.requestedFrameLights.assign(first.begin(), first.end());
  ASSERT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  ASSERT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  // One image a light from each camera, camera 1 first.
  ASSERT_EQ(reader.currentImages.Count(), 6);
  // What the sensor models rendered for the frames read: the scene at the
  // exposure and gain the reader restored for each light, in the order of
  // the images.
  const auto rendered = Journal("simreader-journal.txt", "ov5640 frame ");
  ASSERT_GE(rendered.size(), 6u);
  for (int32_t i = 0; i < 6; ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    EXPECT_EQ(image->light, first[static_cast<size_t>(i / 2)]);
    const std::string& line = rendered[rendered.size() - 6 + static_cast<size_t>(i)];
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(i % 2 == 0 ? "ov5640 frame 1 " : "ov5640 frame 2 "), std::string::npos);
    const TDib& dib = image->image8.bits ? image->image8 : image->image;
    ASSERT_NE(dib.bits, nullptr);
    EXPECT_EQ(dib.Width(), 2592);
    EXPECT_EQ(std::abs(dib.Height()), 1944);
    const int32_t bytes = dib.BitCount() / 8;
    ASSERT_GE(bytes, 1);
    double sum = 0;
    for (int32_t y = 0; y < std::abs(dib.Height()); ++y)
      for (int32_t x = 0; x < dib.Width() * bytes; ++x) sum += dib.bits[y * dib.stride + x];
    const double mean = sum / (static_cast<double>(dib.Width()) * bytes * std::abs(dib.Height()));
    const double expected = std::stod(line.substr(line.find(" expected ") + 10));
    ASSERT_GT(expected, 5.0);
    EXPECT_NEAR(mean, expected, 0.02 * expected);
  }
  reader.Disconnect(false);
}

}  // namespace

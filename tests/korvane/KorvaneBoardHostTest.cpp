// A reader on a simulated board as the main library sees it through the
// test build of the reader library: the library runs the reader object of
// the camera driver's readers over the board (memory, MT9F002 sensor, light
// board with its document sensor, touch display), the host connects it,
// takes frames, hears of a document placed and taken (the settings file is
// the hand that places it) and shows its result summary on the display.
// An FX3 reader with an MT9J003 camera calibrates through the library and
// shoots with the restored settings.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"
#include "devices/DeviceListRecords.h"
#include "korvane/ServiceCommands.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::BoardHost;
using lumtar::TCypressDevice;

class KorvaneBoardHostTest : public korvane_test::BoardHostFixture {
 protected:
  void SetUp() override { SetUpDisplayReader("5-1", 5, "MT9F002"); }
};

TEST_F(KorvaneBoardHostTest, TheReaderObjectRunsOverTheBoardAndTakesFrames) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  EXPECT_GT(reader.deviceHandle, 0);
  // The library made the reader object for the board reader.
  EXPECT_FALSE(Journal("korvane-sim-journal.txt", path_ + " reader object on its board").empty());
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6}, first, second);
  ASSERT_FALSE(first.empty());
  reader.requestedFrameLights.assign(first.begin(), first.end());
  EXPECT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  ASSERT_GE(reader.currentImages.Count(), 1);
  const TScannedImage* image = reader.currentImages.GetAt(0);
  // The sensor model rendered the page: the dark half of the picture
  // against the light one.
  // (A colour sensor's frame stays a mosaic, in the 8-bit bitmap, until
  // the page's demosaic.)
  const TDib& dib = image->image8.bits ? image->image8 : image->image;
  ASSERT_GT(dib.Width(), 8);
  ASSERT_NE(dib.bits, nullptr);
  const int32_t bytes = dib.BitCount() / 8;
  ASSERT_GE(bytes, 1);
  auto mean = [&](int32_t from, int32_t to) {
    double sum = 0;
    int64_t n = 0;
    for (int32_t y = 0; y < std::abs(dib.Height()); ++y)
      for (int32_t x = from; x < to; ++x)
        for (int32_t c = 0; c < bytes; ++c, ++n) sum += dib.bits[y * dib.stride + x * bytes + c];
    return sum / static_cast<double>(n);
  };
  const int32_t quarter = dib.Width() / 4;
  const double left = mean(0, quarter), right = mean(dib.Width() - quarter, dib.Width());
  // The page's halves are 40 and 220: the light half five and a half
  // times the dark one.
  EXPECT_GT(left, 0.0);
  EXPECT_GT(right, 4.0 * left) << left << " " << right;
  EXPECT_LT(right, 7.0 * left) << left << " " << right;
  reader.Disconnect(false);
}

TEST_F(KorvaneBoardHostTest, ADocumentPlacedAndTakenReachesTheReader) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  reader.EnableSensor(true);
  settings_["readers"][0]["document"] = 1;
  Write();
  EXPECT_TRUE(host.WaitFor([&] {
    return std::find(host.documentStates.begin(), host.documentStates.end(),
                     std::pair<int32_t, TReaderDevice*>{1, &reader}) != host.documentStates.end();
  }));
  EXPECT_TRUE(reader.IsDocumentAvailable());
  settings_["readers"][0]["document"] = 0;
  Write();
  EXPECT_TRUE(host.WaitFor([&] {
    return std::find(host.documentStates.begin(), host.documentStates.end(),
                     std::pair<int32_t, TReaderDevice*>{0, &reader}) != host.documentStates.end();
  }));
  EXPECT_FALSE(reader.IsDocumentAvailable());
  reader.Disconnect(false);
}

TEST_F(KorvaneBoardHostTest, TheResultSummaryReachesTheTouchDisplay) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  ASSERT_NE(reader.GetDeviceFlags() & reader_feature::kDisplay, 0u);
  EXPECT_FALSE(reader.ShowResultOnDisplay());
  // The summary picture, fitted to the size the display reported, was
  // loaded by the display's controller.
  const auto pictures = Journal("simreader-journal.txt", "ft800 picture ");
  ASSERT_FALSE(pictures.empty());
  EXPECT_NE(pictures.back().find(" 320x210"), std::string::npos) << pictures.back();
  const auto shown = Journal("simreader-journal.txt", "ft800 shown ");
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("BITMAP_SIZE NEAREST,BORDER,BORDER,320,210"), std::string::npos) << shown.back();
  reader.Disconnect(false);
}

// The service tools' commands on the reader object itself, which keeps no
// controller hardware number: the information list reads the board reader,
// and its record rewrites the reader's identity.
TEST_F(KorvaneBoardHostTest, InformationListAndIdentityRewriteWithoutAHardwareNumber) {
  void* library = dlopen(Path("korvane/libKorvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Entry = int32_t (*)(uint32_t, void*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "RdrPassport"));
  ASSERT_NE(entry, nullptr);
  reader_list::DeviceInfoList info{nullptr, 0};
  EXPECT_EQ(entry(54, &info), 0);
  ASSERT_EQ(info.count, 1);
  ASSERT_TRUE(info.records != nullptr);
  reader_list::DeviceInfoRecord record = info.records[0];
  EXPECT_EQ(record.recordSize, 844);
  EXPECT_EQ(std::string(record.path), path_);
  EXPECT_EQ(record.hardwareIdLength, 0);
  EXPECT_NE(record.simpleDeviceType, 0);
  EXPECT_EQ(entry(55, &record), 0);
  EXPECT_EQ(record.newPidFlag, 0);
  dlclose(library);
}

// Special command 16 on that reader object: the hardware has no number to
// give, which the command answers as not available rather than as a failed
// read, and no length comes back.
TEST_F(KorvaneBoardHostTest, HardwareNumberSpecialCommandWithoutAHardwareNumber) {
  void* library = dlopen(Path("korvane/libKorvane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Entry = int32_t (*)(uint32_t, void*);
  auto entry = reinterpret_cast<Entry>(dlsym(library, "RdrPassport"));
  ASSERT_NE(entry, nullptr);
  uint8_t number[16] = {};
  uint32_t length = 0;
  korvane::SpecialCommandRecord request{};
  std::strncpy(request.path, path_.c_str(), sizeof request.path - 1);
  request.code = 16;
  request.dataSize = sizeof number;
  request.data = number;
  request.returnedLength = &length;
  EXPECT_EQ(entry(43, &request), -19630);
  EXPECT_EQ(length, 0u);
  dlclose(library);
}

}  // namespace

namespace {

// An FX3 reader of the same type with an MT9J003 camera: its records in
// the controller's SPI flash (the type-1 memory's records at their flash
// addresses). The library's calibration fills the chip's settings table;
// the shots then restore it.
class KorvaneMT9J003HostTest : public KorvaneBoardHostTest {
 protected:
  void SetUp() override {
    KorvaneBoardHostTest::SetUp();
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-01.bin", std::ios::binary);
    const std::vector<uint8_t> eeprom((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(eeprom.size(), 0x2000u);
    std::vector<uint8_t> flash(0x40000, 0xFF);
    // Type (2 bytes), identity and time (32) and abilities (4), from their
    // EEPROM addresses to their flash addresses.
    struct Record {
      uint32_t eeprom, flash, length;
    };
    for (const Record& r : {Record{0x1FF2, 0x2FFFC, 2}, Record{0x1FD0, 0x2FFDC, 32}, Record{0x1BEC, 0x2FFD8, 4}})
      std::copy_n(eeprom.begin() + r.eeprom, r.length, flash.begin() + r.flash);
    // A calibration sheet under uneven light: its level climbs evenly from
    // 60 % at one edge to 100 % at the other.
    {
      std::ofstream pgm(Path("korvane/page.pgm"), std::ios::binary);
      pgm << "P5\n256 16\n255\n";
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 256; ++x) pgm.put(static_cast<char>(std::lround(255 * (0.6 + 0.4 * x / 255.0))));
    }
    // The installed lights (high byte first): white and infrared.
    flash[0x2FFFE] = 0x00;
    flash[0x2FFFF] = 0x03;
    std::ofstream(Path("korvane/flash-01.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    nlohmann::json board = {{"chip", "FX3"},         {"pid", 0xE215},        {"port", "6-1"},
                            {"bus", 6},              {"serial", "J003SIM1"}, {"firmware", 0x3301},
                            {"flashImage", "flash-01.bin"},                  {"sensor", "MT9J003"},
                            {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e215#j003sim1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    settings_["readers"][0]["path"] = path_;
    settings_["readers"][0]["pid"] = 0xE215;
    settings_["readers"][0]["board"] = board;
    Write();
    fs::remove_all(Path("sys"));
    fs::create_directories(Path("sys"));
    LoadBoard();
  }
};

TEST_F(KorvaneMT9J003HostTest, CalibrationFillsTheTableAndShotsRestoreIt) {
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
  // Every installed light in the chip's three video modes.
  ASSERT_EQ(reader.Calibration(), 0);
  // A white and an infrared shot: the reader restores each light's
  // calibrated exposure and gains before its frame. The calibration brings
  // the sheet's level to 200 before it fits the highlight share, and the
  // frames come out within 5 % of it.
  std::vector<uint32_t> first, second;
  reader.GetLightsForScan({6, 24}, first, second);
  ASSERT_EQ(first, (std::vector<uint32_t>{6, 24}));
  reader.requestedFrameLights.assign(first.begin(), first.end());
  ASSERT_EQ(reader.AcquireImages(0, first, 0, 0), 0);
  host.events.Set(acquisition_event::kShotComplete);
  bool done = false;
  ASSERT_EQ(reader.WaitForImageAndBayer(done, host.events), 0);
  ASSERT_EQ(reader.currentImages.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const TScannedImage* image = reader.currentImages.GetAt(i);
    SCOPED_TRACE(image->light);
    const TDib& dib = image->image8.bits ? image->image8 : image->image;
    ASSERT_NE(dib.bits, nullptr);
    EXPECT_EQ(dib.Width(), 3664);
    EXPECT_EQ(std::abs(dib.Height()), 2744);
    ASSERT_EQ(dib.BitCount(), 8);
    double sum = 0;
    for (int32_t y = 0; y < 2744; ++y)
      for (int32_t x = 0; x < 3664; ++x) sum += dib.bits[y * dib.stride + x];
    EXPECT_NEAR(sum / (3664.0 * 2744.0), 200.0, 10.0);
  }
  reader.Disconnect(false);
}

}  // namespace

// Readers with an AR camera behind the image co-processor on a simulated
// FX3 board as the main library sees them through the test build of the
// reader library: the library loads the co-processor's image from the
// firmware store beside it (stand-in images of the right lengths, listed
// in the store's manifest), a type-53 reader with an AR1335 camera shoots a
// list of lights, and the colour compensator's reader command 86 brings an
// AR0522's manufacturer colour matrix into its device record.
#include <gtest/gtest.h>

#include <openssl/sha.h>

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
#include "korvane/chips/CamARSeries.h"
#include "korvane/chips/VideoChip.h"
#include "results/records/device_type_records.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::BoardHost;
using korvane_test::ReadBytes;
using korvane_test::WriteBytes;
using lumtar::TCypressDevice;

std::string DigestHex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

// The colour compensator's request of reader command 86: its device record
// and the flag it passes.
#pragma pack(push, 1)
struct ColourRequest {
  TDeviceTypeInfo* record;
  uint8_t flag;
};
#pragma pack(pop)

class KorvaneArBoardHostTest : public korvane_test::BoardHostFixture {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    fs::create_directories(Path("korvane/korvane/firmware"));
    // The firmware store beside the library: the test build's own
    // co-processor image and stand-ins of the four AR images.
    const std::string tests = std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/firmware";
    const std::string store = Path("korvane/korvane/firmware");
    fs::copy_file(tests + "/ap1302.img", store + "/ap1302.img");
    std::ofstream manifest(store + "/manifest.txt");
    {
      std::ifstream in(tests + "/manifest.txt");
      manifest << in.rdbuf();
    }
    const std::pair<const char*, uint32_t> images[] = {{ci::kAr0522ImageA, ci::kAr0522ImageABytes},
                                                       {ci::kAr0522ImageB, ci::kAr0522ImageBBytes},
                                                       {ci::kAr1335ImageA, ci::kAr1335ImageABytes},
                                                       {ci::kAr1335ImageB, ci::kAr1335ImageBBytes}};
    for (const auto& [name, length] : images) {
      const std::vector<uint8_t> bytes(length, 0x5A);
      WriteBytes(store + "/" + name, bytes);
      manifest << DigestHex(bytes) << ' ' << length << ' ' << name << '\n';
    }
    manifest.close();
    // A page of a dark and a light half is the camera's scene.
    WriteHalvesPage(40, 220);
    SetInstallPath();
  }
  // The controller's SPI flash of a reader of the memory image's type:
  // type, identity and time, abilities and installed lights from their
  // EEPROM addresses to their flash addresses; `type` replaces the type.
  std::vector<uint8_t> Flash(const std::string& memory, uint16_t type) {
    const std::vector<uint8_t> eeprom = ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/" + memory);
    EXPECT_GE(eeprom.size(), 0x2000u);
    std::vector<uint8_t> flash(0x40000, 0xFF);
    if (eeprom.size() < 0x2000u) return flash;
    struct Record {
      uint32_t eeprom, flash, length;
    };
    for (const Record& r : {Record{0x1FF2, 0x2FFFC, 2}, Record{0x1FD0, 0x2FFDC, 32}, Record{0x1BEC, 0x2FFD8, 4},
                            Record{0x1FF0, 0x2FFFE, 2}})
      std::copy_n(eeprom.begin() + r.eeprom, r.length, flash.begin() + r.flash);
    flash[0x2FFFC] = static_cast<uint8_t>(type >> 8);
    flash[0x2FFFD] = static_cast<uint8_t>(type);
    return flash;
  }
  // One FX3 board with the sensor behind the co-processor and a light board.
  void Board(const std::string& sensor, const std::vector<uint8_t>& flash) {
    WriteBytes(Path("korvane/flash-ar.bin"), flash);
    nlohmann::json board = {{"chip", "FX3"},         {"pid", 0xE215},        {"port", "6-1"},
                            {"bus", 6},              {"serial", "ARSIM001"}, {"firmware", 0x3301},
                            {"flashImage", "flash-ar.bin"},                  {"sensor", sensor},
                            {"lightBoard", {{"version", 0x2505}}}};
    path_ = "\\\\?\\usb#vid_04b4&pid_e215#arsim001#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    SetReader(board, 0xE215, "Simulated AR reader");
    Write();
    LoadBoard();
  }
};

TEST_F(KorvaneArBoardHostTest, TheType53ReaderShootsAListOfLights) {
  ASSERT_NO_FATAL_FAILURE(Board("AR1335", Flash("memory-53.bin", 53)));
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);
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
    EXPECT_EQ(image->light, first[static_cast<size_t>(i)]);
    const TDib& dib = image->image8.bits ? image->image8 : image->image;
    ASSERT_NE(dib.bits, nullptr);
    ASSERT_GT(dib.Width(), 8);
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
    // The page's dark and light halves show.
    EXPECT_GT(right, 1.5 * left + 5.0) << left << " " << right;
  }
  reader.Disconnect(false);
}

TEST_F(KorvaneArBoardHostTest, CommandEightySixBringsTheAr0522ColourMatrix) {
  // A type-1 reader with the manufacturer's calibration: one record of
  // video mode 7, white light, camera 1, with a valid colour matrix.
  std::vector<uint8_t> flash = Flash("memory-01.bin", 1);
  const uint8_t version[4] = {0x81, 0x00, 0x00, 0x01};
  std::copy_n(version, 4, flash.begin() + 0x2F8B4);
  std::vector<uint8_t> block(ci::kSpecificDataBytes, 0);
  block[0] = 7;
  block[1] = 1;
  block[2] = 1;
  block[5] = 1;
  const float rows[12] = {9, 6, 3, 0, 8, 5, 2, 0, 7, 4, 1, 0};
  std::memcpy(block.data() + 156, rows, sizeof rows);
  std::copy(block.begin(), block.end(), flash.begin() + 0x2ECB4);
  ASSERT_NO_FATAL_FAILURE(Board("AR0522", flash));
  BoardHost host(found_);
  TCypressDevice& reader = Connect(host);

  struct Case {
    const char* what;
    uint32_t light;
    bool matrix;
  };
  for (const Case c : {Case{"white", 6, true}, Case{"a light without a record", 0x80, false}}) {
    SCOPED_TRACE(c.what);
    TDeviceTypeInfo record{};
    record.devType = 1;
    record.resultLightType = c.light;
    ColourRequest request{&record, 0};
    const int32_t r = reader.ExecuteControlCommand(86, &request);
    // The record is packed: its pointer is read into a local first.
    TDeviceTypeExtension* const extension = record.extension;
    if (!c.matrix) {
      EXPECT_NE(r, 0);
      EXPECT_EQ(extension, nullptr);
      continue;
    }
    ASSERT_EQ(r, 0);
    ASSERT_NE(extension, nullptr);
    float matrix[12];
    std::memcpy(matrix, extension, sizeof matrix);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(matrix[i], rows[i]) << i;
    std::free(extension);
  }
  reader.Disconnect(false);
}

}  // namespace

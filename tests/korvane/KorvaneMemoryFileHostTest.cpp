// One settings file, two libraries: the simulated control library and the
// test build of the reader library (its simulated reader, and a reader on a
// simulated board running the camera driver's reader object) hand the host
// the same calibration record. The host reads it with commands 13 and 14
// (TCypressDevice's calibration data); the control library keeps it in its
// memory file, the readers' memories hold the same bytes.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BoardHostFixture.h"
#include "korvane/IdentityRules.h"
#include "platform/simreader/BoardSettings.h"

namespace {

namespace fs = std::filesystem;
namespace reg = platform::registry;
using korvane_test::BoardHost;
using korvane_test::ReaderList;
using lumtar::TCypressDevice;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 5));
  return v;
}

// A host that keeps the readers' calibration files in a folder of its own.
class CalibratingHost : public BoardHost {
 public:
  CalibratingHost(ReaderList& readers, std::string root) : BoardHost(readers), root_(std::move(root)) {}
  std::string CalibrationRoot() override { return root_; }

 private:
  std::string root_;
};

class KorvaneMemoryFileHostTest : public korvane_test::BoardHostFixture {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    PrepareFolders();
    fs::create_directories(Path("simreader"));
    fs::copy_file(TAVRIN_SIMREADER_PATH, Path("simreader/libKorvane.so"));
    // Both libraries read the settings beside the simulated control library.
    Save("TAVRIN_KORVANE_SIM", Path("simreader/simreader.json"));
    for (const char* model : {"53"}) {
      const std::string name = std::string("reader-") + model + ".bin";
      fs::copy_file(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/" + name, Path("simreader/" + name));
    }
  }

  // What the simulated control library reports for the reader, beside what
  // the reader library's simulated reader reads from its memory image.
  nlohmann::json PlainReader() {
    nlohmann::json r = {{"vid", 0x04B4},      {"pid", 0xE315},        {"port", 1},
                        {"memoryImage", "reader-53.bin"}, {"description", "Simulated reader 53"},
                        {"connection", 4},    {"jpeg", 1},            {"firmware", 0x0105},
                        {"eepromFree", 0xE000}, {"lightVersion", 0x2D10}, {"chip", 0x0265}};
    r["path"] = "\\\\?\\usb#vid_04b4&pid_e315#1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
    Describe(r);
    return r;
  }
  static void Describe(nlohmann::json& r) {
    r["type"] = 0xD681110;
    r["lights"] = korvane::GetListLightMask(0x27, 0xD681110, 0x0265);
    r["serial"] = kSerial;
    r["modes"] = {50, 0, 0, 0, 0, 0};
    r["extraFlags"] = 1;
    r["flags"] = (1u << 2) | (1u << 18) | (1u << 4) | (1u << 3) | (1u << 14) | (1u << 13);
    r["firmware"] = 0x0105;
    r["memory"] = 0xE000;
    r["guid"] = "536B986AFB3A5C4C3412ABD89C7D64CA";
  }
  void WriteSettings(const nlohmann::json& settings) {
    std::ofstream(Path("simreader/simreader.json.tmp")) << settings.dump(1);
    fs::rename(Path("simreader/simreader.json.tmp"), Path("simreader/simreader.json"));
  }
  void UseFolder(const std::string& folder) {
    const std::string path = Path(folder);
    reg::SetString(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"Path",
                   std::u16string(path.begin(), path.end()));
  }
  std::string MemoryFile() { return Path("simreader/" + platform::simboard::MemoryFileName(kSerial)); }

  // Through the library of `folder`: the distortion data of the reader's
  // calibration record (read with commands 13 and 14, no calibration file
  // standing in for it) and the settings time; then, when `store` is not
  // empty, a record with that distortion data written back.
  struct Read {
    bool loaded = false;
    std::vector<uint8_t> distortion;
    int64_t settingsTime = 0;
  };
  Read Through(const std::string& folder, const std::vector<uint8_t>& store = {}) {
    UseFolder(folder);
    Read out;
    ReaderList found;
    CalibratingHost host(found, Path("calibration"));
    reader_hooks::SetHost(&host);
    EXPECT_TRUE(TCypressDevice::EnumerateReaders(found, 0)) << folder;
    if (found.empty()) {
      reader_hooks::SetHost(nullptr);
      return out;
    }
    auto& reader = static_cast<TCypressDevice&>(*found[0]);
    EXPECT_TRUE(reader.Connect()) << folder;
    reader.ClearCalibrationData(1);
    int32_t count = 0;
    out.loaded = reader.LoadCalibrationData(1, nullptr, &count, 0);
    if (out.loaded && count > 0) {
      out.distortion.resize(static_cast<size_t>(count));
      out.loaded = reader.LoadCalibrationData(1, out.distortion.data(), &count, 0);
    }
    out.settingsTime = reader.GetDeviceSettingsTime(true);
    if (!store.empty()) EXPECT_EQ(reader.StoreCalibrationData(3, nullptr, 0, store.data(), store.size()), 0);
    reader.ClearCalibrationData(1);
    reader.Disconnect(false);
    found.clear();
    reader_hooks::SetHost(nullptr);
    return out;
  }

  static constexpr uint32_t kSerial = 0x11EB1234;
};

// The simulated reader: a record stored over either library reads back the
// same over the other, dated by the memory file's write time.
TEST_F(KorvaneMemoryFileHostTest, TheSimulatedReaderAndTheControlLibraryShareTheRecord) {
  WriteSettings({{"readers", nlohmann::json::array({PlainReader()})}});
  const std::vector<uint8_t> first = Pattern(100, 0x21), second = Pattern(80, 0x9A);
  // Nothing stored yet: neither library finds a record.
  EXPECT_FALSE(Through("korvane").loaded);
  EXPECT_FALSE(Through("simreader", first).loaded);
  ASSERT_TRUE(fs::exists(MemoryFile()));
  const Read own = Through("korvane", second);
  ASSERT_TRUE(own.loaded);
  EXPECT_EQ(own.distortion, first);
  const Read simulated = Through("simreader");
  ASSERT_TRUE(simulated.loaded);
  EXPECT_EQ(simulated.distortion, second);
  // Both date the settings by the memory file's write time, to the second.
  const Read again = Through("korvane");
  EXPECT_EQ(again.distortion, second);
  EXPECT_NE(again.settingsTime, 0);
  EXPECT_EQ(again.settingsTime, simulated.settingsTime);
}

// A reader on a simulated board with a two-half EEPROM: the board takes the
// memory file's block into its high-level record, which the reader object
// hands out as the control library does.
TEST_F(KorvaneMemoryFileHostTest, TheBoardReaderHandsOutTheControlLibrarysRecord) {
  {
    std::vector<uint8_t> memory =
        korvane_test::ReadBytes(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard/memory-01.bin");
    ASSERT_GE(memory.size(), 0x2000u);
    korvane_test::WriteBytes(Path("simreader/memory-01.bin"), memory);
  }
  path_ = "\\\\?\\usb#vid_04b4&pid_e015#7-1#{6a986b4e-3afb-4c5c-8bad-b89c7d64cad4}";
  nlohmann::json reader = {{"path", path_}, {"vid", 0x04B4}, {"pid", 0xE015}, {"description", "Simulated board reader"}};
  Describe(reader);
  reader["board"] = {{"chip", "FX2"},      {"pid", 0xE015},       {"port", "7-1"},
                     {"bus", 7},           {"serial", ""},        {"firmware", 0x3301},
                     {"eeprom", 2},        {"eepromImage", "memory-01.bin"}, {"sensor", "MT9F002"},
                     {"lightBoard", {{"version", 0x2505}}}};
  WriteSettings({{"readers", nlohmann::json::array({reader})}});
  // A record as the control library writes it, through the control library.
  const std::vector<uint8_t> distortion = Pattern(700, 0x3C);
  EXPECT_FALSE(Through("simreader", distortion).loaded);
  ASSERT_TRUE(fs::exists(MemoryFile()));
  // The board is made from the settings now, on the machine's bus.
  const auto boards = platform::simboard::LoadBoards(Path("simreader/simreader.json"), Path("sys"));
  ASSERT_EQ(boards.size(), 1u);
  ASSERT_EQ(boards[0]->Path(), path_);
  const Read own = Through("korvane");
  {
    std::ifstream in(Path("simreader/korvane-sim-journal.txt"));
    const std::string journal((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(journal.find(path_ + " reader object on its board"), std::string::npos);
  }
  ASSERT_TRUE(own.loaded);
  EXPECT_EQ(own.distortion, distortion);
  const Read simulated = Through("simreader");
  EXPECT_EQ(simulated.distortion, distortion);
  // The board dates the block by the memory file's write time too.
  EXPECT_NE(own.settingsTime, 0);
  EXPECT_EQ(own.settingsTime, simulated.settingsTime);
}

}  // namespace

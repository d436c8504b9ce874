// The memories of the simulated readers: each reader's EEPROM or flash is a
// chip on a simulated board of its own, reached through the memory objects
// of the camera driver's readers, so the records land where the record map
// puts them; the flash's RAM mapping holds writes back; the settings block
// is the one the simulated control library keeps in its memory file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ScratchFolder.h"
#include "korvane/KorvaneTestReaders.h"
#include "korvane/hw/HardwareFactory.h"
#include "platform/simreader/BoardSettings.h"

namespace {

namespace fs = std::filesystem;
using korvane_test::PathOf;
using korvane_test::Reader;

// The settings block descriptor of device parameter 2.
struct Block {
  uint8_t* data;
  uint32_t length;
  uint32_t pad;
};

constexpr int32_t kNotValid = -21;
const uint8_t kHardwareNumber[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x53};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 7));
  return v;
}

class SimulatedMemoryTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("TAVRIN_KORVANE_SIM", Path("sim/simreader.json"));
  }
  void Place(const nlohmann::json& reader) {
    reader_ = reader;
    korvane_test::WriteReaders(Path("sim"), nlohmann::json::array({reader}));
  }
  // A new reader object opened on the placed reader.
  std::shared_ptr<korvane::hw::IReaderDevice> Open() {
    auto device = korvane::hw::Factory().CreateReaderDevice();
    EXPECT_EQ(device->GetUsbDevice()->Open(PathOf(reader_).c_str(), 0), 0);
    return device;
  }
  static std::vector<uint8_t> Dump(korvane::hw::IReaderDevice& device) {
    uint32_t size = 0;
    EXPECT_EQ(device.GetMemory()->ReadImage(nullptr, &size), 0);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(device.GetMemory()->ReadImage(out.data(), &size), 0);
    return out;
  }
  static std::vector<uint8_t> UserData(korvane::hw::IReaderDevice& device) {
    std::vector<uint8_t> out(16);
    EXPECT_EQ(device.ReadDeviceParam(8, out.data()), 0);
    return out;
  }
  static int32_t ReadBlock(korvane::hw::IReaderDevice& device, std::vector<uint8_t>& out) {
    Block b{out.data(), static_cast<uint32_t>(out.size()), 0};
    return device.ReadDeviceParam(2, &b);
  }
  static int32_t WriteBlock(korvane::hw::IReaderDevice& device, std::vector<uint8_t> data) {
    Block b{data.data(), static_cast<uint32_t>(data.size()), 0};
    return device.WriteDeviceParam(2, &b);
  }
  static bool Has(const std::vector<uint8_t>& dump, size_t at, const std::vector<uint8_t>& bytes) {
    return at + bytes.size() <= dump.size() && std::equal(bytes.begin(), bytes.end(), dump.begin() + at);
  }
  std::string MemoryFile(uint32_t serial) { return Path("sim/" + platform::simboard::MemoryFileName(serial)); }

  nlohmann::json reader_;
};

// Where the records of each kind of memory lie in its dump: the user data
// (record 10), the settings block (record 9) and its status byte (record
// 7), and the controller's hardware number the reader library checks a
// restored dump by.
TEST_F(SimulatedMemoryTest, RecordsLandWhereTheRecordMapPutsThem) {
  const struct {
    const char* memory;
    uint32_t flashBytes;
    uint32_t dump;
    size_t user, block, status, hardware;
  } rows[] = {
      {"eeprom", 0, 65280, 0x1BC0, 0x2000, 0x1FF4, 6940},
      {"eeprom2", 0, 130560, 0x1BC0, 0x2000, 0x1FF4, 6940},
      {"flash", 0x80000, 524288, 0x2FD28, 0x30500, 0x30000, 195846},
      {"flash", 0x400000, 4194304, 0x2FD28, 0x30500, 0x30000, 195846},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.memory) + " " + std::to_string(r.dump));
    nlohmann::json reader = Reader("53", 0xE315, 1);
    reader["memory"] = r.memory;
    if (r.flashBytes) reader["flashBytes"] = r.flashBytes;
    Place(reader);
    auto device = Open();
    std::vector<uint8_t> dump = Dump(*device);
    ASSERT_EQ(dump.size(), r.dump);
    EXPECT_TRUE(Has(dump, r.hardware, std::vector<uint8_t>(kHardwareNumber, kHardwareNumber + 8)));
    // The image's user data is in its record; its time stamp makes the
    // settings status valid.
    EXPECT_TRUE(Has(dump, r.user, UserData(*device)));
    EXPECT_EQ(dump[r.status], 1);

    const std::vector<uint8_t> user = Pattern(16, 0x30);
    ASSERT_EQ(device->WriteDeviceParam(8, user.data()), 0);
    const std::vector<uint8_t> block = Pattern(300, 0x70);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(WriteBlock(*device, block), 0);
    dump = Dump(*device);
    EXPECT_TRUE(Has(dump, r.user, user));
    EXPECT_TRUE(Has(dump, r.block, block));
    EXPECT_EQ(dump[r.status], 1);
    EXPECT_EQ(UserData(*device), user);
    std::vector<uint8_t> back(300);
    ASSERT_EQ(ReadBlock(*device, back), 0);
    EXPECT_EQ(back, block);
    uint16_t stamp[8] = {};
    ASSERT_EQ(device->ReadDeviceParam(3, stamp), 0);
    std::tm utc{};
    gmtime_r(&before, &utc);
    EXPECT_EQ(stamp[0], utc.tm_year + 1900);
    EXPECT_EQ(stamp[1], utc.tm_mon + 1);
    device->GetUsbDevice()->Close();
  }
}

// The flash takes record writes into RAM between the mapping's start and
// finish (device parameter 26): a reader closed before the finish keeps
// its memory as it was. The EEPROM writes at once.
TEST_F(SimulatedMemoryTest, TheFlashsRamMappingHoldsWritesBackUntilFinished) {
  for (const char* memory : {"flash", "eeprom"}) {
    SCOPED_TRACE(memory);
    const bool flash = std::string(memory) == "flash";
    nlohmann::json reader = Reader("53", 0xE315, flash ? 5 : 6);
    reader["memory"] = memory;
    reader["persist"] = true;
    Place(reader);
    auto device = Open();
    const std::vector<uint8_t> before = UserData(*device);
    const std::vector<uint8_t> user = Pattern(16, 0xC1);
    ASSERT_NE(before, user);
    const uint32_t start = 0x11, finish = 0x22;
    ASSERT_EQ(device->WriteDeviceParam(26, &start), 0);
    ASSERT_EQ(device->WriteDeviceParam(8, user.data()), 0);
    const size_t at = flash ? 0x2FD28 : 0x1BC0;
    EXPECT_EQ(Has(Dump(*device), at, before), flash) << "the chip while the mapping runs";
    device->GetUsbDevice()->Close();
    device = Open();
    EXPECT_EQ(UserData(*device), flash ? before : user) << "after a close without the finish";

    ASSERT_EQ(device->WriteDeviceParam(26, &start), 0);
    ASSERT_EQ(device->WriteDeviceParam(8, user.data()), 0);
    ASSERT_EQ(device->WriteDeviceParam(26, &finish), 0);
    EXPECT_TRUE(Has(Dump(*device), at, user));
    device->GetUsbDevice()->Close();
    device = Open();
    EXPECT_EQ(UserData(*device), user) << "kept by the memory between opens";
    device->GetUsbDevice()->Close();
  }
}

// The simulated control library keeps the settings block of the reader of
// a serial number in "simreader-memory-<serial>.bin" beside the settings,
// and dates it by the file's write time: the reader's memory holds the same
// block and time, and a block written through the reader goes to the file.
TEST_F(SimulatedMemoryTest, TheSettingsBlockIsTheControlLibrarysMemoryFile) {
  const uint32_t serial = 0x11EB1234;
  nlohmann::json reader = Reader("53", 0xE315, 1);
  reader["serial"] = serial;
  // The control library's memory size, under the key the reader's memory
  // kind uses: the default EEPROM.
  reader["memory"] = 0xE000;
  Place(reader);
  const std::vector<uint8_t> kept = Pattern(1200, 0x05);
  WriteBytes(MemoryFile(serial), kept);
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 6;
  when.tm_min = 7;
  when.tm_sec = 8;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ::timegm(&when);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, MemoryFile(serial).c_str(), times, 0), 0);

  auto device = Open();
  EXPECT_EQ(Dump(*device).size(), 65280u);
  std::vector<uint8_t> back(kept.size());
  ASSERT_EQ(ReadBlock(*device, back), 0);
  EXPECT_EQ(back, kept);
  uint16_t stamp[8] = {};
  ASSERT_EQ(device->ReadDeviceParam(3, stamp), 0);
  const uint16_t want[7] = {2024, 3, 2, 5, 6, 7, 8};  // a Tuesday
  for (int i = 0; i < 7; ++i) EXPECT_EQ(stamp[i], want[i]) << i;

  const std::vector<uint8_t> written = Pattern(64, 0x99);
  ASSERT_EQ(WriteBlock(*device, written), 0);
  EXPECT_EQ(ReadBytes(MemoryFile(serial)), written);
  device->GetUsbDevice()->Close();

  // A status not set: neither the block nor its time is valid.
  reader["settingsInvalid"] = true;
  Place(reader);
  device = Open();
  EXPECT_EQ(ReadBlock(*device, back), kNotValid);
  EXPECT_EQ(device->ReadDeviceParam(3, stamp), kNotValid);
  device->GetUsbDevice()->Close();
}

// The whole memory: an erase leaves every byte 0xFF (so no valid settings
// block and blank user data); restoring the dump read before brings the
// records back.
TEST_F(SimulatedMemoryTest, EraseAndRestoreTheWholeMemory) {
  for (const char* memory : {"eeprom2", "flash"}) {
    SCOPED_TRACE(memory);
    nlohmann::json reader = Reader("53", 0xE315, 1);
    reader["memory"] = memory;
    Place(reader);
    auto device = Open();
    ASSERT_EQ(WriteBlock(*device, Pattern(500, 0x42)), 0);
    const std::vector<uint8_t> user = UserData(*device);
    const std::vector<uint8_t> saved = Dump(*device);
    ASSERT_EQ(device->GetMemory()->EraseTotalMemory(), 0);
    const std::vector<uint8_t> erased = Dump(*device);
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(UserData(*device), std::vector<uint8_t>(16, 0xFF));
    std::vector<uint8_t> block(500);
    EXPECT_EQ(ReadBlock(*device, block), kNotValid);
    // A dump of another size is refused and changes nothing.
    std::vector<uint8_t> shorter(saved.begin(), saved.end() - 1);
    EXPECT_EQ(device->GetMemory()->WriteImage(shorter.data(), static_cast<uint32_t>(shorter.size())), -2);
    EXPECT_EQ(UserData(*device), std::vector<uint8_t>(16, 0xFF));
    ASSERT_EQ(device->GetMemory()->WriteImage(saved.data(), static_cast<uint32_t>(saved.size())), 0);
    EXPECT_EQ(Dump(*device), saved);
    EXPECT_EQ(UserData(*device), user);
    ASSERT_EQ(ReadBlock(*device, block), 0);
    EXPECT_EQ(block, Pattern(500, 0x42));
    device->GetUsbDevice()->Close();
  }
}

}  // namespace

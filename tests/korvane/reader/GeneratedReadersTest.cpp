// The reader object over the generated boards of every device type
// (tests/data/korvane/simboard/types.json and its memory images): pure
// enumeration reads the identity only, and the choices that hang on the
// type hold on those memories.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/reader/CamReaderDevice.h"

namespace {

namespace fs = std::filesystem;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

// The three requests grow from the same base: kPure only identifies the reader, kSelectSensor adds
// the second flag so that light and sensor are chosen, and kFull drops the fourth flag and brings
// up the video chip.
constexpr InitializeRequest kPure{false, false, false, true, 0};
constexpr InitializeRequest kFull{false, false, false, false, 1};
constexpr InitializeRequest kSelectSensor{false, true, false, true, 0};

// Reads the bytes unchanged, white space included. A missing file gives an empty vector, which the
// caller's size check catches.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// A chip with 0x10000 bytes of registers, filled with 0, and one 16-bit value stored high byte
// first: 0x2C01 at 0x3000 puts 0x2C there and 0x01 at 0x3001. That is enough to answer a version
// probe.
std::shared_ptr<sb::RegisterChip> ChipWith(uint16_t reg, uint16_t value) {
  auto chip = std::make_shared<sb::RegisterChip>(0x10000, 0x00);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  chip->Write(reg, bytes, 2);
  return chip;
}

class GeneratedReaders : public tavrin_test::BoardFixture {
 protected:
  static std::string Data() { return std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/simboard"; }
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
    // The settings and images in the scratch folder, where the boards'
    // journal goes.
    for (const auto& entry : fs::directory_iterator(Data())) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 tests for a prefix, so only the memory images and the settings are
      // copied.
      if (name == "types.json" || name.rfind("memory-", 0) == 0)
        fs::copy_file(entry.path(), dir_ / name, fs::copy_options::overwrite_existing);
    }
    // The settings and the boards come from the same copied file. Their order has to agree, since
    // BoardOf uses one index for both lists.
    settings_ = nlohmann::json::parse(std::ifstream(dir_ / "types.json"));
    boards_ = sb::LoadBoards((dir_ / "types.json").string(), (dir_ / "sys").string());
    sb::InstallBoards(boards_);
  }
  void TearDown() override {
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // The board of that device type, and a reader opened on it.
  std::shared_ptr<sb::Board> BoardOf(uint32_t type) {
    for (size_t i = 0; i < boards_.size(); ++i)
      if (settings_["readers"][i]["type"].get<uint32_t>() == type) return boards_[i];
    // For an unknown type OpenType reports the null with an EXPECT, which does not stop it, so
    // callers pass types that are in the settings.
    return nullptr;
  }
  // The log is cleared after opening, so later counts cover only what Initialize and the calls
  // after it send. The board is returned so that a test can add a chip before the start.
  sb::Board& OpenType(uint32_t type) {
    board_ = BoardOf(type);
    EXPECT_NE(board_, nullptr) << type;
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    EXPECT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    board_->ClearLog();
    return *board_;
  }
  // I2C and port requests by the address they go to.
  size_t RequestsTo(uint8_t address) const {
    size_t n = 0;
    // Of the two request codes counted here, the low byte of the value is the chip address: 0x0422
    // counts for 0x22.
    for (const auto& r : Vendor(*board_)) n += (r.setup[1] == 0xBB || r.setup[1] == 0xBF) && (Value(r) & 0xFF) == address;
    return n;
  }
  size_t PortRequests() const {
    size_t n = 0;
    for (const auto& r : Vendor(*board_)) n += r.setup[1] == 0xB8 || r.setup[1] == 0xB7 || r.setup[1] == 0xB6;
    return n;
  }

  nlohmann::json settings_;
  std::shared_ptr<sb::Board> board_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(GeneratedReaders, EveryTypeHasItsBoard) {
  std::vector<uint32_t> types;
  for (const auto& r : settings_["readers"]) types.push_back(r["type"].get<uint32_t>());
  // The vectors are compared in order, so moving an entry in the settings fails here as well as
  // losing one.
  EXPECT_EQ(types, (std::vector<uint32_t>{1, 2, 5, 11, 12, 20, 21, 30, 36, 53, 58}));
  EXPECT_EQ(boards_.size(), types.size());
}

TEST_F(GeneratedReaders, PureEnumerationReadsTheIdentityOnly) {
  for (const auto& r : settings_["readers"]) {
    const uint32_t type = r["type"].get<uint32_t>();
    SCOPED_TRACE(type);
    OpenType(type);
    ASSERT_EQ(reader_->Initialize(kPure), 0);
    EXPECT_EQ(reader_->DeviceType(), type);
    const std::vector<uint8_t> image = ReadFile((dir_ / r["board"]["eepromImage"].get<std::string>()).string());
    // Guards the fixed offsets below; the highest one read is 0x1FD0 plus 32 bytes, which ends at
    // 0x1FF0.
    ASSERT_GE(image.size(), 0x2000u);
    // Stored high byte first. The top byte is widened to unsigned before the shift by 24, as a
    // value from 0x80 up would not fit a signed int; the smaller shifts do fit.
    const uint32_t abilities = static_cast<uint32_t>(image[0x1BEC]) << 24 | image[0x1BED] << 16 |
                               image[0x1BEE] << 8 | image[0x1BEF];
    EXPECT_EQ(reader_->DeviceAbilities(), abilities);
    EXPECT_EQ(reader_->GetLightController(false), nullptr);
    EXPECT_EQ(reader_->GetSensor(false), nullptr);
    EXPECT_EQ(reader_->GetDisplay(), nullptr);
    // The base chip still being in place shows that no driver was chosen.
    EXPECT_TRUE(reader_->IsBaseChip(reader_->GetVideoChip()));
    EXPECT_EQ(PortRequests(), 0u);
    // No request may go to any of these I2C addresses, so identifying a reader neither probes for
    // chips nor disturbs them.
    for (uint8_t chip : {0x5D, 0x48, 0x10, 0x3C, 0x37, 0x36}) EXPECT_EQ(RequestsTo(chip), 0u) << int(chip);
    // The GUID and time stamp as stored; read again after a new start.
    uint8_t record[32] = {};
    ASSERT_EQ(reader_->ReadDeviceParam(1, record), 0);
    EXPECT_EQ(std::memcmp(record, image.data() + 0x1FD0, 32), 0);
    // The log is emptied between the reads so that each check sees the traffic of one read alone.
    // The second read is answered from the kept copy, and a new Initialize discards that copy.
    board_->ClearLog();
    ASSERT_EQ(reader_->ReadDeviceParam(1, record), 0);
    EXPECT_TRUE(Vendor(*board_).empty()) << "kept from the first read";
    ASSERT_EQ(reader_->Initialize(kPure), 0);
    board_->ClearLog();
    ASSERT_EQ(reader_->ReadDeviceParam(1, record), 0);
    EXPECT_FALSE(Vendor(*board_).empty()) << "read from the memory after the new start";
    EXPECT_EQ(std::memcmp(record, image.data() + 0x1FD0, 32), 0);
    // Closes this reader before OpenType opens the next board.
    reader_.reset();
  }
}

TEST_F(GeneratedReaders, TypeFiftyEightHasNoSensor) {
  OpenType(58);
  ASSERT_EQ(reader_->Initialize(kSelectSensor), 0);
  // The start succeeds although there is no sensor, so callers must be ready for null even after a
  // request that selects one.
  EXPECT_EQ(reader_->GetSensor(true), nullptr);
  EXPECT_EQ(reader_->UnInitialize(), 0);
}

TEST_F(GeneratedReaders, TypeFiveWithTheMT9J003FailsBeforeAnyLight) {
  // The chip has to be on the board before Initialize probes for it. The lights are requested too,
  // so the absence of traffic to 0x22 and of a controller shows that the chip check comes first.
  OpenType(5).AddChip(0x37, ChipWith(0x3000, 0x2C01));
  EXPECT_EQ(reader_->Initialize(InitializeRequest{true, true, false, false, 1}), -1);
  EXPECT_EQ(RequestsTo(0x22), 0u) << "no light-board traffic";
  EXPECT_EQ(reader_->GetLightController(false), nullptr);
}

TEST_F(GeneratedReaders, TypeTwoWithoutFullVideoTakesTheStripeSensor) {
  OpenType(2);
  // (This start leaves the light system off, which that sensor needs; the
  // choice is made.)
  reader_->Initialize(kSelectSensor);
  EXPECT_STREQ(reader_->SensorName(), "QKx8M");
}

TEST_F(GeneratedReaders, TypeTwentyWithoutTheBridgeUsesThePlainBus) {
  OpenType(20);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  // The generated board has no bridge, so the start falls back to the plain I2C class, and the
  // cast confirms which one is in use.
  EXPECT_FALSE(reader_->OakActive());
  EXPECT_NE(dynamic_cast<hq::CCamI2C*>(reader_->GetI2C()), nullptr);
}

TEST_F(GeneratedReaders, AChipWhoseDriverStartsTakesTheReaderUp) {
  // The value 0x1621 in register 0 of the chip at 0x5D is what selects this driver.
  OpenType(1).AddChip(0x5D, ChipWith(0x0000, 0x1621));
  EXPECT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_STREQ(reader_->VideoChipName(), "MT9T001");
}

TEST_F(GeneratedReaders, LightAndSensorFollowTheStoredType) {
  // Light name first, sensor name second. Type 12 has its own for both, type 20 only its own light
  // and type 30 only its own sensor; the others listed share the base ones. Types 2, 5 and 58 have
  // tests of their own above.
  const std::map<uint32_t, std::pair<const char*, const char*>> expected = {
      {1, {"base", "base"}},   {11, {"base", "base"}}, {12, {"VD64", "VD64"}}, {20, {"QR61", "base"}},
      {21, {"base", "base"}},  {30, {"base", "QP68"}}, {36, {"base", "base"}}, {53, {"base", "base"}},
  };
  for (const auto& [type, names] : expected) {
    SCOPED_TRACE(type);
    OpenType(type);
    // The choice is made whether or not the chosen objects start.
    reader_->Initialize(kSelectSensor);
    EXPECT_STREQ(reader_->LightName(), names.first);
    EXPECT_STREQ(reader_->SensorName(), names.second);
    reader_.reset();
  }
}

}  // namespace

// The reader object over the simulated board: its three initialisation
// modes, the choice of chip, light and sensor by identifiers and device
// type, the bridge fallback, the GUID cache, the numbered parameters and
// the parameter operations, the calibration runs' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/log/CaptureWriter.h"
#include "common/log/logger.h"
#include "korvane/LibrarySettings.h"
#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/usb/FirmwareStore.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardCoProcessor.h"
#include "platform/registry.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::InitializeRequest;

// Only the fourth flag is set: identity is read, and the tests below expect neither port requests
// nor chip probes from this start.
constexpr InitializeRequest kPure{false, false, false, true, 0};
// With the fourth flag off the camera chip is chosen and started, while the light system and the
// sensor stay off.
constexpr InitializeRequest kFull{false, false, false, false, 1};
// Selection without the chip: the full-video flag makes it more than pure
// enumeration.
constexpr InitializeRequest kSelectVideo{false, false, true, true, 0};
// Asks for the sensor with the full-video flag off, so device types whose choice depends on that
// flag take their other branch.
constexpr InitializeRequest kSelectSensor{false, true, false, true, 0};
// A sensor started without the light system has no controller to ask.
constexpr int32_t kNoLightSystem = -32;

// Builds a chip whose registers read 0 except for one or two 16-bit values, stored high byte
// first: 0x1621 at register 0 becomes 0x16 at 0 and 0x21 at 1. A reg2 of 0 means no second value,
// so register 0 can only be filled through the first pair.
std::shared_ptr<sb::RegisterChip> ChipWith(uint16_t reg, uint16_t value, uint16_t reg2 = 0, uint16_t value2 = 0) {
  auto chip = std::make_shared<sb::RegisterChip>(0x10000, 0x00);
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  chip->Write(reg, bytes, 2);
  if (reg2 != 0) {
    const uint8_t more[2] = {static_cast<uint8_t>(value2 >> 8), static_cast<uint8_t>(value2)};
    chip->Write(reg2, more, 2);
  }
  return chip;
}

// A sensor that answers its identifier at register 0 and refuses every
// write.
class IdentifierOnlyChip : public sb::I2cChip {
 public:
  explicit IdentifierOnlyChip(uint16_t id) : id_(id) {}
  // The register asked for is ignored: even offsets give the high byte and odd ones the low byte,
  // so four bytes of 0x1621 read 16 21 16 21.
  uint32_t Read(int32_t, uint8_t* out, uint32_t length) override {
    for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(i % 2 == 0 ? id_ >> 8 : id_);
    return length;
  }
  bool Write(int32_t, const uint8_t*, uint32_t) override { return false; }

 private:
  uint16_t id_;
};

// Describes the chip a test wants on the bus as plain data, so that case tables can hold it as a
// constant; Open turns it into a live RegisterChip.
struct ChipAt {
  uint8_t address = 0;  // 0: no chip
  uint16_t reg = 0;
  uint16_t value = 0;
  uint16_t reg2 = 0;  // a second register the driver's start reads (0: none)
  uint16_t value2 = 0;
};
constexpr ChipAt kNoChip{};
constexpr ChipAt kMT9T001{0x5D, 0x0000, 0x1621};
constexpr ChipAt kMT9P031{0x48, 0x0000, 0x1801};
// The MT9J003's start reads its revision.
constexpr ChipAt kMT9J003{0x10, 0x3000, 0x2C01, 0x31FE, 0x0032};
// Shares address 0x10 and register 0x3000 with the MT9J003, so only the value read there, 0x2E00
// against 0x2C01, tells the two apart.
constexpr ChipAt kMT9F002{0x10, 0x3000, 0x2E00};
constexpr ChipAt kOV5640{0x3C, 0x300A, 0x5640};

// Open builds a board with its identity records and chip and opens a reader on it, but leaves
// Initialize to the test, which picks the request. Tests that loop over cases run TearDown and
// SetUp by hand between them, since a reader and its board serve one case only.
class Reader : public tavrin_test::BoardFixture {
 protected:
  // The registry switches of the driver come from a scratch hive.
  void SetUp() override {
    // The base set-up comes first because it provides dir_, from which the registry path is built.
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // The reader goes first: its destructor may still switch lights off over the board, and the
    // board must be there for that.
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // A reader of that type and abilities with the chip on its bus, opened.
  void Open(uint32_t type, uint32_t abilities, ChipAt chip = kNoChip, bool fx3 = false) {
    board_ = Add(fx3 ? tavrin_test::Fx3Board() : tavrin_test::Fx2Board());
    if (!fx3) eeprom_ = sb::AddEeprom(*board_, true);
    // Has to be set before the first Put, which chooses between flash and EEPROM by it.
    fx3_ = fx3;
    // Records are stored high byte first, so type 58 is written as 00 3A and abilities 0x4000000
    // as 04 00 00 00.
    const uint8_t t[2] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    Put(hq::MR_DeviceType, t, 2);
    const uint8_t a[4] = {static_cast<uint8_t>(abilities >> 24), static_cast<uint8_t>(abilities >> 16),
                          static_cast<uint8_t>(abilities >> 8), static_cast<uint8_t>(abilities)};
    Put(hq::MR_DeviceAbilities, a, 4);
    // The chip joins the bus before Initialize looks for it; address 0 stands for no chip and adds
    // nothing.
    if (chip.address) board_->AddChip(chip.address, ChipWith(chip.reg, chip.value, chip.reg2, chip.value2));
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    // Drops the traffic of opening the device, so that what a test counts afterwards was caused by
    // its own calls.
    board_->ClearLog();
  }
  // Stores bytes of a record straight into the board's memory.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    // The record's address depends on the kind of memory, so the same record number has to be
    // mapped as flash on FX3 boards and as EEPROM on FX2 boards.
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(fx3_ ? hq::MemoryKind::Flash : hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0,
                            &at),
              0);
    if (fx3_) {
      board_->Flash().SetBytes(at.address, std::vector<uint8_t>(bytes, bytes + length));
    } else {
      auto& b = eeprom_.first->Bytes();
      std::copy(bytes, bytes + length, b.begin() + at.address);
    }
  }
  // The counterpart of Put: reads the board's memory directly rather than through the reader, so a
  // test can check what a write really stored without trusting the reader's own read path or its
  // cache.
  std::vector<uint8_t> Stored(int32_t record, uint32_t length) {
    hq::MappedRecord at;
    std::vector<uint8_t> out(length);
    EXPECT_EQ(hq::MapRecord(fx3_ ? hq::MemoryKind::Flash : hq::MemoryKind::Eeprom, record, out.data(), length, 0,
                            false, 0, &at),
              0);
    if (fx3_) {
      const auto all = board_->Flash().Bytes();
      std::copy(all.begin() + at.address, all.begin() + at.address + length, out.begin());
    } else {
      const auto& b = eeprom_.first->Bytes();
      std::copy(b.begin() + at.address, b.begin() + at.address + length, out.begin());
    }
    return out;
  }
  // Requests for the port lines and for the camera chips' addresses.
  size_t PortRequests() const {
    size_t n = 0;
    // Each comparison yields a bool, which adds 1 to the count when the request code is one of the
    // three.
    for (const auto& r : Vendor(*board_)) n += r.setup[1] == 0xB8 || r.setup[1] == 0xB7 || r.setup[1] == 0xB6;
    return n;
  }
  size_t ChipProbeRequests() const {
    size_t n = 0;
    for (const auto& r : Vendor(*board_)) {
      // The low byte of the request's value carries the bus address. Both the request code and the
      // address must match, so traffic to the memory or to other chips on the bus is not counted.
      const uint8_t a = Value(r) & 0xFF;
      n += (r.setup[1] == 0xBB || r.setup[1] == 0xBF) &&
           (a == 0x5D || a == 0x48 || a == 0x10 || a == 0x3C || a == 0x37 || a == 0x36);
    }
    return n;
  }

  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  bool fx3_ = false;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

// Uses a reader that was never opened or initialised. The getters asked with false answer null
// until a start has switched that part on, while GetLightController(true) hands out the base
// object at once.
TEST_F(Reader, ConstructedReaderHandsOutNothingButTheBaseObjects) {
  ci::CCamReaderDevice reader;
  EXPECT_EQ(reader.GetFirmware(), nullptr);
  EXPECT_EQ(reader.GetLightController(false), nullptr);
  EXPECT_EQ(reader.GetSensor(false), nullptr);
  EXPECT_EQ(reader.GetDisplay(), nullptr);
  EXPECT_NE(reader.GetLightController(true), nullptr);
  EXPECT_TRUE(reader.IsBaseChip(reader.GetVideoChip()));
  uint32_t settled = 0;
  EXPECT_EQ(reader.GetInterfaceKind(&settled), 0);
  EXPECT_EQ(settled, 1u);
}

TEST_F(Reader, PureEnumerationReadsIdentityOnly) {
  Open(1, 0x12345678, kMT9T001);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  EXPECT_EQ(reader_->DeviceType(), 1u);
  // The low 12 bits do not survive the read: 0x12345678 comes back as 0x12345000. Test abilities
  // therefore have to use bit 12 or higher.
  EXPECT_EQ(reader_->DeviceAbilities(), 0x12345000u);
  EXPECT_NE(reader_->GetFirmware(), nullptr);
  EXPECT_EQ(reader_->GetLightController(false), nullptr);
  EXPECT_EQ(reader_->GetSensor(false), nullptr);
  EXPECT_EQ(reader_->GetDisplay(), nullptr);
  EXPECT_TRUE(reader_->IsBaseChip(reader_->GetVideoChip()));
  EXPECT_EQ(reader_->ChipId1(), 0u);
  EXPECT_EQ(PortRequests(), 0u);
  EXPECT_EQ(ChipProbeRequests(), 0u);
  EXPECT_EQ(reader_->UnInitialize(), 0);
}

// Every case uses type 1 with no abilities, so the identifier the chip answers is the only thing
// that can change the choice.
TEST_F(Reader, ChipChosenByIdentifier) {
  struct Case {
    const char* what;
    ChipAt chip;
    const char* name;
  };
  const Case cases[] = {
      {"no chip answers", kNoChip, "base"}, {"0x1621", kMT9T001, "MT9T001"}, {"0x1801", kMT9P031, "MT9P031"},
      {"0x2C01", kMT9J003, "MT9J003"},     {"0x2E00", kMT9F002, "MT9F002"}, {"0x5640", kOV5640, "OV5640_2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(1, 0, c.chip);
    const int32_t r = reader_->Initialize(kFull);
    EXPECT_STREQ(reader_->VideoChipName(), c.name);
    // Compared as a std::string, because == on two const char pointers would compare addresses and
    // not the text.
    if (std::string(c.name) == "OV5640_2") {
      // The store holds no focus firmware for the sensor: not started.
      EXPECT_EQ(r, hq::kNoInterface);
    } else {
      // The base chip and the drivers initialise; the 8-bit pixel mode is
      // already set.
      EXPECT_EQ(r, 0);
    }
    // Each case needs a fresh board and reader. SetUp comes last because googletest runs TearDown
    // once more when the test ends and expects a fixture that is set up.
    TearDown();
    boards_.clear();
    SetUp();
  }
}

// The store of the tests with stand-in images of the AR drivers' four
// co-processor images beside the built-in one, in a folder of its own.
std::filesystem::path MakeArStore(const std::string& tag) {
  // The process id keeps test processes running side by side out of each other's folder, and the
  // tag does the same for the tests within one process.
  const auto store = std::filesystem::temp_directory_path() / ("tavrin-ar-store-" + tag + std::to_string(::getpid()));
  std::filesystem::create_directories(store);
  const std::string tests = std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/firmware";
  std::filesystem::copy_file(tests + "/ap1302.img", store / "ap1302.img",
                             std::filesystem::copy_options::overwrite_existing);
  {
    std::ifstream in(tests + "/manifest.txt");
    std::ofstream manifest(store / "manifest.txt");
    manifest << in.rdbuf();
    const std::pair<const char*, uint32_t> images[] = {{ci::kAr0522ImageA, ci::kAr0522ImageABytes},
                                                       {ci::kAr0522ImageB, ci::kAr0522ImageBBytes},
                                                       {ci::kAr1335ImageA, ci::kAr1335ImageABytes},
                                                       {ci::kAr1335ImageB, ci::kAr1335ImageBBytes}};
    for (const auto& [name, length] : images) {
      const std::vector<uint8_t> bytes(length, 0x5A);
      // The stream is a temporary and closes at the end of the statement, so the image is complete
      // on disk before the next one is written.
      std::ofstream(store / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), length);
      // A manifest line is hash, length and name. Hash and length come from the same bytes that
      // were written to the file, so the two agree; a change to the fill byte needs no change
      // here.
      manifest << hq::Sha256Hex(bytes.data(), bytes.size()) << ' ' << length << ' ' << name << '\n';
    }
  }
  return store;
}

TEST_F(Reader, CoProcessorChipsByTheSensorBehindIt) {
  const auto store = MakeArStore("chips-");
  // The folder is set through a free function and not on the reader, so the setting would reach
  // later tests too; it is set again before the folder is deleted.
  hq::SetFirmwareFolder(store.string());
  struct Case {
    uint32_t type;
    uint16_t sensor;
    const char* name;
  };
  // The first two cases answer the same sensor identifier 0x0153, so there only the device type,
  // 53 or 1, decides between the two AR1335 drivers.
  for (const Case c : {Case{53, 0x0153, "AR1335_2"}, Case{1, 0x0153, "AR1335"}, Case{1, 0x1457, "AR0522"}}) {
    SCOPED_TRACE(c.name);
    Open(c.type, 0, kNoChip, true);
    // The sensor chip is handed to the co-processor and not put on the board's own bus. That is
    // why Open gets kNoChip, and why the sensor's identifier shows up as ChipId2 while the
    // co-processor's is ChipId1.
    auto ap = sb::AddCoProcessor(*board_, ChipWith(0x0000, c.sensor));
    EXPECT_EQ(reader_->Initialize(kFull), 0);
    EXPECT_EQ(reader_->ChipId1(), 0x0265u);
    EXPECT_EQ(reader_->ChipId2(), c.sensor);
    EXPECT_STREQ(reader_->VideoChipName(), c.name);
    EXPECT_EQ(reader_->ChipFlag(), 0) << "the co-processor chips' light-init answer";
    TearDown();
    boards_.clear();
    SetUp();
  }
  hq::SetFirmwareFolder("");
  std::error_code ec;
  std::filesystem::remove_all(store, ec);
}

TEST_F(Reader, ColourMatrixOfTheAr0522SpecificCalibration) {
  const auto store = MakeArStore("matrix-");
  hq::SetFirmwareFolder(store.string());
  Open(1, 0, kNoChip, true);
  sb::AddCoProcessor(*board_, ChipWith(0x0000, 0x1457));
  // One record: video mode 7, white light, camera 1, a valid matrix.
  std::vector<uint8_t> block(ci::kSpecificDataBytes, 0);
  block[0] = 7;
  block[1] = 1;
  block[2] = 1;
  block[5] = 1;
  const float rows[12] = {9, 6, 3, 0, 8, 5, 2, 0, 7, 4, 1, 0};
  // Twelve floats take 48 bytes, so the matrix fills bytes 156 to 203 of the record.
  std::memcpy(block.data() + 156, rows, sizeof rows);
  const uint8_t version[4] = {0x81, 0x00, 0x00, 0x01};
  // Both records have to be in the flash before Initialize, which starts the chip that later
  // answers from them.
  Put(hq::MR_SpecialCalibrationVersion, version, 4);
  Put(hq::MR_SpecialCalibrationData, block.data(), static_cast<uint32_t>(block.size()));
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  ASSERT_STREQ(reader_->VideoChipName(), "AR0522");
  std::vector<uint8_t> request(64, 0);
  const uint32_t white = 0x2 | 0x4;
  std::memcpy(request.data() + ci::kColorRequestLight, &white, 4);
  ci::ColorMatrixParam param{request.data(), 0};
  ASSERT_EQ(reader_->ReadColorCorrectionMat(&param), 0);
  float* matrix = nullptr;
  // The call leaves a pointer inside the byte buffer. It is copied out with memcpy, since a plain
  // byte buffer offers neither the type nor a promised alignment for reading a pointer directly.
  std::memcpy(&matrix, request.data() + ci::kColorRequestMatrix, sizeof matrix);
  ASSERT_NE(matrix, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(matrix[i], rows[i]) << i;
  // The matrix was allocated for the caller, who has to release it with free and not with delete.
  std::free(matrix);
  hq::SetFirmwareFolder("");
  std::error_code ec;
  std::filesystem::remove_all(store, ec);
}

// Each row pairs a device type, abilities and chip with the light and sensor drivers that must be
// chosen. A type may react to the chip's identifier, to an abilities bit or to the full-video
// flag, so rows often differ in just one of them: type 34 with and without 0x4000000 gives
// GPIO-free FullVideo or base.
TEST_F(Reader, LightAndSensorByDeviceType) {
  struct Case {
    const char* what;
    uint32_t type, abilities;
    ChipAt chip;
    InitializeRequest request;
    int32_t result;
    const char* light;
    const char* sensor;
  };
  const Case cases[] = {
      {"type 12", 12, 0, kNoChip, kSelectVideo, 0, "VD64", "VD64"},
      // The stripe and GPIO sensors need the light system, which this start
      // leaves off.
      {"type 2 without full video", 2, 0, kNoChip, kSelectSensor, kNoLightSystem, "base", "QKx8M"},
      {"type 2 with full video", 2, 0, kNoChip, kSelectVideo, 0, "base", "FullVideo"},
      {"type 20", 20, 0, kNoChip, kSelectVideo, 0, "QR61", "base"},
      {"type 30", 30, 0, kNoChip, kSelectVideo, 0, "base", "QP68"},
      {"type 58 has no sensor", 58, 0, kNoChip, kSelectSensor, 0, "base", "none"},
      {"type 21 with 0x5640", 21, 0, kOV5640, kSelectVideo, 0, "Combo", "FullVideo"},
      {"type 21 other chip", 21, 0, kNoChip, kSelectVideo, 0, "base", "base"},
      {"type 1 rule F", 1, 0, kMT9P031, kSelectVideo, 0, "base", "FullVideo"},
      // The base sensor needs the light system, which this start leaves off.
      {"type 1 without rule F", 1, 0, kMT9P031, kSelectSensor, kNoLightSystem, "base", "base"},
      {"type 34 no GPIO bit", 34, 0, kNoChip, kSelectSensor, kNoLightSystem, "base", "FullVideo"},
      {"type 34 GPIO bit", 34, 0x4000000, kNoChip, kSelectSensor, kNoLightSystem, "base", "base"},
      {"type 32 GPIO bit", 32, 0x4000000, kMT9T001, kSelectSensor, kNoLightSystem, "QK64", "GPIO"},
      {"type 5 with 0x1621", 5, 0, kMT9T001, kSelectVideo, 0, "QK64", "FullVideo"},
      {"type 5 with 0x2C01", 5, 0, kMT9J003, InitializeRequest{true, true, false, true, 0}, hq::kFailure, "QK64",
       "base"},
      {"type 99", 99, 0, kMT9P031, kSelectVideo, 0, "base", "base"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.type, c.abilities, c.chip);
    EXPECT_EQ(reader_->Initialize(c.request), c.result);
    // The names are checked after failed starts too: with -32 or kFailure as the answer the
    // drivers have already been chosen, and the choice stays visible.
    EXPECT_STREQ(reader_->LightName(), c.light);
    EXPECT_STREQ(reader_->SensorName(), c.sensor);
    // Enumeration with lights or sensor keeps the base chip.
    EXPECT_TRUE(reader_->IsBaseChip(reader_->GetVideoChip()));
    TearDown();
    boards_.clear();
    SetUp();
  }
}

// A reader going away switches its lights off through the port lines and
// the bus, and ends its chips' and sensors' threads, which use them too: the
// port, the bus and the memory are destroyed after the lights, the sensors
// and the chips. Members are destroyed in the reverse order of their
// declaration, which is the order of their addresses.
TEST_F(Reader, LightsAreSwitchedOffThroughALivePortWhenTheReaderGoes) {
  {
    ci::CCamReaderDevice fresh;
    // Addresses are compared as integers, because < on pointers to unrelated objects has no
    // specified result.
    const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    const void* users[] = {fresh.GetLightController(true), fresh.GetSensor(true), fresh.GetVideoChip()};
    const void* used[] = {fresh.GetPort(), fresh.GetI2C(), fresh.GetMemory(), fresh.GetUsbDevice()};
    // Three users against four used parts make twelve pairs. A lower address means declared
    // earlier and so destroyed later, which is what a user's destructor relies on; moving a member
    // in the class can break this.
    for (const void* user : users)
      for (const void* part : used) EXPECT_LT(at(part), at(user)) << "destroyed before its user";
  }
  struct Case {
    const char* what;
    uint32_t type;
    ChipAt chip;
    const char* light;
    InitializeRequest request;
  } cases[] = {
      {"port lines", 5, kMT9T001, "QK64", InitializeRequest{true, false, true, false, 0}},
      {"port lines of type 12", 12, kNoChip, "VD64", InitializeRequest{true, false, true, false, 0}},
      {"the bus", 20, kNoChip, "QR61", InitializeRequest{true, false, true, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.type, 0, c.chip);
    // The answer is left unchecked, since only a chosen and switched-on controller matters here;
    // the name check below confirms which one it is.
    reader_->Initialize(c.request);
    ASSERT_STREQ(reader_->LightName(), c.light);
    // Cleared between the start and the destruction, so any vendor request found afterwards was
    // sent while the reader was going away.
    board_->ClearLog();
    // reader_ is the only owner, so this runs the destructor right here, with the board still
    // present to record it.
    reader_.reset();
    EXPECT_FALSE(Vendor(*board_).empty()) << "the lights were switched off";
    TearDown();
    boards_.clear();
    SetUp();
  }
}

// The abilities bit 0x2000000 asks for a display, but the board has none that answers. The start
// must still give 0, hand out no display and leave the abilities bit as read.
TEST_F(Reader, DisplayThatFailsLeavesTheReaderWorking) {
  Open(1, 0x2000000);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_EQ(reader_->GetDisplay(), nullptr);
  EXPECT_EQ(reader_->DeviceAbilities(), 0x2000000u);
}

TEST_F(Reader, UnInitializeAfterAFullStartResetsTheInterface) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  board_->ClearLog();
  EXPECT_EQ(reader_->UnInitialize(), 0);
  auto* usb = dynamic_cast<hq::UsbDeviceCommon*>(reader_->GetUsbDevice());
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->AltSetting(), 0);
  EXPECT_FALSE(board_->Log().empty()) << "the interface was set up again";
  // After pure enumeration nothing is reset.
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  board_->ClearLog();
  EXPECT_EQ(reader_->UnInitialize(), 0);
  EXPECT_TRUE(board_->Log().empty());
}

TEST_F(Reader, ACameraChipFailingItsStartFailsTheStartAfterTheLights) {
  // Type 5 with this chip takes the port-driven controller, which starts;
  // the chip answers its identifier but takes no register write, so its
  // driver's reset fails the start.
  Open(5, 0, kNoChip);
  // Added after Open because Open can only attach a RegisterChip, and that one accepts writes.
  board_->AddChip(0x5D, std::make_shared<IdentifierOnlyChip>(0x1621));
  EXPECT_NE(reader_->Initialize(InitializeRequest{true, false, false, false, 1}), 0);
  EXPECT_STREQ(reader_->VideoChipName(), "MT9T001");
  EXPECT_STREQ(reader_->LightName(), "QK64");
  // The switch stays on, so closing the reader asks the controller to
  // release its lights, and its answer is reported.
  EXPECT_NE(reader_->GetLightController(false), nullptr);
  EXPECT_EQ(reader_->UnInitialize(), 0);
}

TEST_F(Reader, TypeFiftyEightNeverTouchesASensor) {
  Open(58, 0);
  ASSERT_EQ(reader_->Initialize(kSelectSensor), 0);
  // For this type even true gives null, where other readers hand out their base sensor, so callers
  // have to test the pointer whatever they pass.
  EXPECT_EQ(reader_->GetSensor(true), nullptr);
  EXPECT_EQ(reader_->GetSensor(false), nullptr);
  EXPECT_EQ(reader_->UnInitialize(), 0);
}

// No HID bridge is installed here, so the type that would prefer one falls back to the camera's
// own I2C: the start succeeds, the bridge is reported inactive and the divider stays 0.
TEST_F(Reader, TypeTwentyWithoutTheBridgeUsesThePlainBus) {
  Open(20, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_FALSE(reader_->OakActive());
  EXPECT_NE(dynamic_cast<hq::CCamI2C*>(reader_->GetI2C()), nullptr);
  EXPECT_EQ(reader_->FrequencyDivider(), 0);
}

TEST_F(Reader, BridgeOfTypeTwentyAndTheRegistrySwitches) {
  namespace reg = platform::registry;
  // One bridge board serves all the cases; its log is cleared for each of them so that the check
  // for no reports sees this case's traffic only.
  auto bridge = std::make_shared<sb::Board>(sb::BoardConfig{});
  struct Case {
    const char* what;
    // A value of -1 leaves the registry entry unset. The fields are 64 bits wide so that -1 cannot
    // be mistaken for a DWORD.
    int64_t cameraI2C, divider;
    bool oak;
    uint8_t frequencyDivider;
  };
  const Case cases[] = {
      {"bridge found", -1, -1, true, 1},
      {"the camera's I2C asked for: the bridge is never tried", 1, -1, false, 0},
      {"a divider in the registry wins", -1, 3, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Values set for one case would still be there in the next: CameraI2CforQR61 from the second
    // case would keep the third from trying the bridge.
    reg::DeleteTree(reg::Hive::LocalMachine, korvane::kDriverKey);
    if (c.cameraI2C >= 0) {
      ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, korvane::kDriverKey, u"CameraI2CforQR61",
                              static_cast<uint32_t>(c.cameraI2C)),
                reg::ERROR_SUCCESS);
    }
    if (c.divider >= 0) {
      ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, korvane::kDriverKey, u"FrequencyDivider",
                              static_cast<uint32_t>(c.divider)),
                reg::ERROR_SUCCESS);
    }
    Open(20, 0);
    // The bridge has to be in place before Initialize, which is where the reader decides which bus
    // to use.
    sb::InstallHidBridge(bridge);
    bridge->ClearLog();
    ASSERT_EQ(reader_->Initialize(kFull), 0);
    EXPECT_EQ(reader_->OakActive(), c.oak);
    EXPECT_EQ(reader_->FrequencyDivider(), c.frequencyDivider);
    if (c.oak) {
      EXPECT_NE(dynamic_cast<ci::COakI2C*>(reader_->GetI2C()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<hq::CCamI2C*>(reader_->GetI2C()), nullptr);
      EXPECT_TRUE(bridge->Log().empty()) << "no report went to the bridge";
    }
    reader_.reset();
    // The boards are removed without a TearDown and SetUp round, so the registry folder stays the
    // same between cases; the DeleteTree at the loop's top is what cleans it.
    sb::RemoveBoards();
    boards_.clear();
  }
  sb::InstallHidBridge(nullptr);
}

TEST_F(Reader, UnreadableTypeKeepsThePreviousOne) {
  Open(12, 0);
  // A first good start gives the reader a type to keep; the failing start that follows must answer
  // an error and still leave 12 in place.
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  EXPECT_EQ(reader_->DeviceType(), 12u);
  sb::Faults f;
  f.disconnectAfter = 1;
  board_->SetFaults(f);
  EXPECT_NE(reader_->Initialize(kPure), 0);
  EXPECT_EQ(reader_->DeviceType(), 12u);
}

TEST_F(Reader, GuidAndTimeCachedUntilTheNextInitialize) {
  Open(1, 0);
  uint8_t first[32];
  for (int i = 0; i < 32; ++i) first[i] = static_cast<uint8_t>(i);
  Put(hq::MR_GuidAndTime, first, 32);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint8_t got[32] = {};
  ASSERT_EQ(reader_->ReadDeviceParam(1, got), 0);
  EXPECT_EQ(0, std::memcmp(got, first, 32));
  board_->ClearLog();
  uint8_t again[32] = {};
  ASSERT_EQ(reader_->ReadDeviceParam(1, again), 0);
  EXPECT_EQ(0, std::memcmp(again, first, 32));
  EXPECT_EQ(Vendor(*board_).size(), 0u) << "the second read comes from the cache";

  uint8_t second[32];
  std::memset(second, 0xA5, 32);
  // Three steps show the cache's rule. The write reaches the memory, the read after it still gives
  // the old bytes 00 to 1F, and only the next Initialize drops the cache, so that the read then
  // gives 32 times A5.
  ASSERT_EQ(reader_->WriteDeviceParam(1, second), 0);
  ASSERT_EQ(reader_->ReadDeviceParam(1, got), 0);
  EXPECT_EQ(0, std::memcmp(got, first, 32)) << "the cache is not refreshed by a write";
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  ASSERT_EQ(reader_->ReadDeviceParam(1, got), 0);
  EXPECT_EQ(0, std::memcmp(got, second, 32));
}

TEST_F(Reader, GuidReadFailureLeavesTheCacheInvalid) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  // The first read after the start is made to fail, so the cache has never been filled when the
  // fault is lifted. A reader that marked it valid in spite of the failure would answer the next
  // read without any request.
  sb::Faults f;
  f.failRequest = 1;
  board_->SetFaults(f);
  uint8_t got[32] = {};
  EXPECT_NE(reader_->ReadDeviceParam(1, got), 0);
  board_->SetFaults(sb::Faults{});
  board_->ClearLog();
  EXPECT_EQ(reader_->ReadDeviceParam(1, got), 0);
  EXPECT_GT(Vendor(*board_).size(), 0u) << "read from the memory again";
}

// Logging switched on for one test; the lines of the reader object kept.
class ReaderLog : public Reader {
 protected:
  void SetUp() override {
    Reader::SetUp();
    // The initialiser of a function-local static runs once per process, so the logger gets one
    // writer however many tests use this fixture. Adding a writer per test would leave the old
    // ones attached.
    static std::shared_ptr<testlog::CaptureWriter> writer = [] {
      auto w = std::make_shared<testlog::CaptureWriter>();
      common::log::get_logger()->add_writer(w);
      return w;
    }();
    writer_ = writer;
    auto& logger = *common::log::get_logger();
    wasEnabled_ = logger.enabled.load();
    logger.enabled = true;
    // The writer is shared, so lines kept from earlier tests or from the set-up are thrown away
    // here.
    writer_->take();
  }
  void TearDown() override {
    // The flag belongs to the process-wide logger and is put back before the base TearDown
    // destroys the reader.
    common::log::get_logger()->enabled = wasEnabled_;
    Reader::TearDown();
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    // take() empties the writer, so calling Lines() and ignoring the result discards what was
    // logged so far. The rfind with position 0 is a starts-with test; other tags and other classes
    // are left out.
    for (const auto& r : writer_->take())
      if (r.tag == "CI" && r.message.rfind("CCamReaderDevice::", 0) == 0) out.push_back(r.message);
    return out;
  }
  std::shared_ptr<testlog::CaptureWriter> writer_;
  bool wasEnabled_ = false;
};

TEST_F(ReaderLog, RefusedCodesStillLogStartAndEnd) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint8_t data[64] = {};
  for (const int32_t code : {12, 21, 26, 30, 31, 32}) {
    SCOPED_TRACE(code);
    // Clears the lines of the previous code, so that exactly two, the start and the END, can be
    // expected below.
    Lines();
    EXPECT_EQ(reader_->ReadDeviceParam(code, data), -2);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ReadDeviceParam , devParameter - ("), std::string::npos);
    EXPECT_EQ(lines[1], "CCamReaderDevice::ReadDeviceParam: END(-2)");
  }
  // The refused codes differ by direction: 30, 31 and 32 are refused both ways, while 12, 21 and
  // 26 are tried for reading only and 19 and 35 for writing only.
  for (const int32_t code : {19, 30, 31, 32, 35}) {
    SCOPED_TRACE(code);
    Lines();
    EXPECT_EQ(reader_->WriteDeviceParam(code, data), -2);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "CCamReaderDevice::WriteDeviceParam: END(-2)");
  }
  // Out of range or without data: nothing logged.
  Lines();
  EXPECT_EQ(reader_->ReadDeviceParam(40, data), -2);
  EXPECT_EQ(reader_->ReadDeviceParam(0, data), -2);
  EXPECT_EQ(reader_->WriteDeviceParam(4, nullptr), -2);
  EXPECT_TRUE(Lines().empty());
  // The focus codes on a reader without a focus drive: -1 without the END line.
  EXPECT_EQ(reader_->ReadDeviceParam(17, data), -1);
  const auto lines = Lines();
  ASSERT_FALSE(lines.empty());
  // The last line comes from the product id lookup, which shows that this path returns after
  // asking for the id and skips its own END line.
  EXPECT_EQ(lines.back(), "CCamReaderDevice::GetDevicePID: Start");
}

TEST_F(Reader, CodesThatDoNothing) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  board_->ClearLog();
  uint8_t data[4] = {0x33, 0, 0, 0};
  EXPECT_EQ(reader_->ReadDeviceParam(16, data), 0);
  EXPECT_EQ(reader_->WriteDeviceParam(27, data), 0);
  EXPECT_EQ(reader_->WriteDeviceParam(29, data), 0);
  EXPECT_EQ(reader_->WriteDeviceParam(26, data), 0);
  EXPECT_EQ(reader_->WriteDeviceParam(3, data), 0);
  // Each of these codes answers 0 without a single vendor request, so a 0 from them does not tell
  // the caller that anything was read or stored.
  EXPECT_EQ(Vendor(*board_).size(), 0u);
}

TEST_F(Reader, ParametersRoundTrip) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint32_t v = 0;
  // The comma expression sets v and then passes its address. All four bytes are stored as given,
  // but the read below drops the low 12 bits, so this value does not round-trip whole.
  ASSERT_EQ(reader_->WriteDeviceParam(5, (v = 0x12345678, &v)), 0);
  EXPECT_EQ(Stored(hq::MR_DeviceAbilities, 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  ASSERT_EQ(reader_->ReadDeviceParam(5, &v), 0);
  EXPECT_EQ(v, 0x12345000u);
  ASSERT_EQ(reader_->WriteDeviceParam(4, (v = 0x0B, &v)), 0);
  EXPECT_EQ(Stored(hq::MR_DeviceType, 2), (std::vector<uint8_t>{0x00, 0x0B}));
  ASSERT_EQ(reader_->ReadDeviceParam(4, &v), 0);
  EXPECT_EQ(v, 0x0Bu);
  // Only the low 16 bits are kept: 0x12345 comes back as 0x2345.
  ASSERT_EQ(reader_->WriteDeviceParam(10, (v = 0x12345, &v)), 0);
  ASSERT_EQ(reader_->ReadDeviceParam(10, &v), 0);
  EXPECT_EQ(v, 0x2345u);
  uint8_t user[16], back[16];
  for (int i = 0; i < 16; ++i) user[i] = static_cast<uint8_t>(0xF0 - i);
  ASSERT_EQ(reader_->WriteDeviceParam(8, user), 0);
  ASSERT_EQ(reader_->ReadDeviceParam(8, back), 0);
  EXPECT_EQ(0, std::memcmp(user, back, 16));
  uint16_t display = 0;
  ASSERT_EQ(reader_->ReadDeviceParam(20, &display), 0);
  EXPECT_EQ(display, 0) << "blank";
  display = 0x0203;
  ASSERT_EQ(reader_->WriteDeviceParam(20, &display), 0);
  display = 0;
  ASSERT_EQ(reader_->ReadDeviceParam(20, &display), 0);
  EXPECT_EQ(display, 0x0203);
  uint8_t touch[24];
  // Filled with 0x77 first, so the zeros checked below must have been written by the read.
  std::memset(touch, 0x77, 24);
  ASSERT_EQ(reader_->ReadDeviceParam(22, touch), 0);
  EXPECT_EQ(touch[0], 0) << "a blank record gives zeros";
  EXPECT_EQ(touch[23], 0);
}

// An erased record is all ones. It has to read as 0 and not as 0xFFFFF000, which masking the low
// 12 bits alone would give and which would switch on every ability left.
TEST_F(Reader, BlankAbilitiesAreZero) {
  Open(1, 0xFFFFFFFF);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint32_t v = 5;
  ASSERT_EQ(reader_->ReadDeviceParam(5, &v), 0);
  EXPECT_EQ(v, 0u);
}

TEST_F(Reader, LabelSerialMigratedOnce) {
  Open(1, 0);
  // The old serial lies lowest byte first with zeros behind it. Read from the last non-zero byte
  // backwards, 3C 2B 1A gives the text 1A2B3C.
  const uint8_t old[8] = {0x3C, 0x2B, 0x1A, 0, 0, 0, 0, 0};
  Put(hq::MR_DeviceSerial, old, 8);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint8_t text[64];
  // The non-zero filler shows that the call itself ends the text and sets the last of the 64 bytes
  // to 0.
  std::memset(text, 0x55, 64);
  ASSERT_EQ(reader_->ReadDeviceParam(18, text), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "1A2B3C");
  EXPECT_EQ(text[63], 0);
  const auto stored = Stored(hq::MR_LabelSerial, 64);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data())), "1A2B3C");
  // The second read takes the label as it stands, without a write.
  board_->ClearLog();
  ASSERT_EQ(reader_->ReadDeviceParam(18, text), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "1A2B3C");
  // In a USB setup packet the top bit of the first byte gives the direction, and set means device
  // to host. A clear bit here would mean the label was written a second time.
  for (const auto& r : Vendor(*board_)) EXPECT_TRUE(r.setup[0] & 0x80) << "only reads";
}

// The highest byte is printed without a leading zero and the ones below it with two digits: 34 12
// 05 gives 5, 12, 34, so 51234, and 00 00 10 gives 10, 00, 00, so 100000.
TEST_F(Reader, LabelSerialCases) {
  struct Case {
    const char* what;
    uint8_t old[8];
    const char* text;
  };
  const Case cases[] = {
      {"one-digit first byte", {0x34, 0x12, 0x05, 0, 0, 0, 0, 0}, "51234"},
      {"inner zero bytes keep two digits", {0x00, 0x00, 0x10, 0, 0, 0, 0, 0}, "100000"},
      {"both blank", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(1, 0);
    Put(hq::MR_DeviceSerial, c.old, 8);
    ASSERT_EQ(reader_->Initialize(kPure), 0);
    uint8_t text[64];
    std::memset(text, 0x55, 64);
    ASSERT_EQ(reader_->ReadDeviceParam(18, text), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), c.text);
    EXPECT_EQ(text[63], 0);
    // With both records erased there is no serial to carry over, so the label must stay erased,
    // all 64 bytes at FF, and not become an empty text.
    if (!*c.text) {
      EXPECT_EQ(Stored(hq::MR_LabelSerial, 64), std::vector<uint8_t>(64, 0xFF)) << "nothing written";
    }
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Reader, HighLevelSettingsAfterClearAreNotValid) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ci::HighLevelRecord rec{data, 8};
  ASSERT_EQ(reader_->WriteDeviceParam(2, &rec), 0);
  uint8_t back[8] = {};
  ci::HighLevelRecord out{back, 8};
  ASSERT_EQ(reader_->ReadDeviceParam(2, &out), 0);
  EXPECT_EQ(0, std::memcmp(back, data, 8));
  uint8_t stamp[16] = {};
  ASSERT_EQ(reader_->ReadDeviceParam(3, stamp), 0);
  // The stamp's first two bytes hold the year, low byte first.
  EXPECT_GE(static_cast<uint16_t>(stamp[0] | stamp[1] << 8), 2024);
  const uint8_t one = 1;
  // Code 21 clears the high-level settings. Afterwards both the data, code 2, and its time stamp,
  // code 3, answer kHighLevelNotValid, so the two become invalid together.
  ASSERT_EQ(reader_->WriteDeviceParam(21, &one), 0);
  std::memset(back, 0x42, 8);
  EXPECT_EQ(reader_->ReadDeviceParam(2, &out), hq::kHighLevelNotValid);
  EXPECT_EQ(back[0], 0x42) << "the caller's buffer stays untouched";
  EXPECT_EQ(reader_->ReadDeviceParam(3, stamp), hq::kHighLevelNotValid);
  ci::HighLevelRecord empty{data, 0};
  // A record of length 0 is refused with -2, so an empty write is no way to clear the settings.
  EXPECT_EQ(reader_->WriteDeviceParam(2, &empty), -2);
}

// The time stamp of the high-level settings: the field order of the
// system's SYSTEMTIME (as the MinGW-w64 headers declare it) and the UTC time
// the system's date command gives.
TEST_F(Reader, HighLevelTimeStampIsUtcInSystemTimeOrder) {
  std::ifstream header("/usr/share/mingw-w64/include/minwinbase.h");
  if (!header) GTEST_SKIP() << "mingw-w64-common is not installed";
  const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
  const auto start = text.find("typedef struct _SYSTEMTIME {");
  ASSERT_NE(start, std::string::npos);
  // Cuts out the text from the struct's opening line up to its first closing brace, so that the
  // pattern below cannot pick up WORD fields of other structs.
  const std::string body = text.substr(start, text.find('}', start) - start);
  std::vector<std::string> names;
  const std::regex field(R"(WORD\s+(\w+);)");
  for (std::sregex_iterator it(body.begin(), body.end(), field), end; it != end; ++it) names.push_back((*it)[1]);
// Pairs a field's name with its offset in our struct, so that both the order of the names and
// their places can be compared with the header.
#define FIELD(n) {#n, offsetof(hq::SYSTEMTIME, n)}
  const std::vector<std::pair<std::string, size_t>> ours = {
      FIELD(wYear), FIELD(wMonth), FIELD(wDayOfWeek), FIELD(wDay),
      FIELD(wHour), FIELD(wMinute), FIELD(wSecond), FIELD(wMilliseconds)};
#undef FIELD
  ASSERT_EQ(names.size(), ours.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], ours[i].first);
    // Eight 16-bit fields without padding: field i has to lie at byte 2 * i, so the last one
    // starts at 14 and the whole stamp takes 16 bytes.
    EXPECT_EQ(ours[i].second, 2 * i);
  }

  auto dateNow = [] {
    std::array<char, 64> buffer{};
    FILE* p = ::popen("date -u '+%Y %m %w %d %H %M %S'", "r");
    std::string out;
    if (p) {
      while (std::fgets(buffer.data(), buffer.size(), p)) out += buffer.data();
      ::pclose(p);
    }
    std::istringstream in(out);
    int v[7] = {};
    for (int& x : v) in >> x;
    // tm counts years from 1900 and months from 0, hence the two subtractions. v[2] is the weekday
    // and is returned beside the time, so that it can be compared with the stamp's own field.
    std::tm t{};
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[3];
    t.tm_hour = v[4];
    t.tm_min = v[5];
    t.tm_sec = v[6];
    return std::make_pair(::timegm(&t), v[2]);
  };
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  // The system's time is taken before and after the write, so the stored second must fall between
  // the two however slow the machine is. All three are cut to whole seconds, so equality is
  // allowed at both ends.
  const auto before = dateNow();
  uint8_t data[4] = {9, 8, 7, 6};
  ci::HighLevelRecord rec{data, 4};
  ASSERT_EQ(reader_->WriteDeviceParam(2, &rec), 0);
  const auto after = dateNow();
  uint8_t stamp[16] = {};
  ASSERT_EQ(reader_->ReadDeviceParam(3, stamp), 0);
  // The stamp handed out is compared byte for byte with the stored record, so the read must not
  // convert or reorder anything.
  EXPECT_EQ(0, std::memcmp(stamp, Stored(hq::MR_HighLevelTime, 16).data(), 16));
  auto word = [&](size_t offset) { return static_cast<int>(stamp[offset] | stamp[offset + 1] << 8); };
  std::tm t{};
  t.tm_year = word(offsetof(hq::SYSTEMTIME, wYear)) - 1900;
  t.tm_mon = word(offsetof(hq::SYSTEMTIME, wMonth)) - 1;
  t.tm_mday = word(offsetof(hq::SYSTEMTIME, wDay));
  t.tm_hour = word(offsetof(hq::SYSTEMTIME, wHour));
  t.tm_min = word(offsetof(hq::SYSTEMTIME, wMinute));
  t.tm_sec = word(offsetof(hq::SYSTEMTIME, wSecond));
  const time_t stored = ::timegm(&t);
  EXPECT_GE(stored, before.first);
  EXPECT_LE(stored, after.first);
  const int weekday = word(offsetof(hq::SYSTEMTIME, wDayOfWeek));
  // Either weekday is accepted because midnight may pass between the two readings.
  EXPECT_TRUE(weekday == before.second || weekday == after.second);
  EXPECT_LT(word(offsetof(hq::SYSTEMTIME, wMilliseconds)), 1000);
}

TEST_F(Reader, PixelWidthMode) {
  // FX2 reader of type 1 with the base chip: the mode goes to port A line 3.
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  uint8_t mode = 1;
  ASSERT_EQ(reader_->WriteDeviceParam(11, &mode), 0);
  // The mask 0x08 is bit 3 of port A. The board's pin state is checked and not just the reader's
  // answer, so a mode that is only remembered would fail.
  EXPECT_EQ(board_->PortA() & 0x08, 0x08);
  // Starts at 7 so that the 1 read back cannot be a leftover. The mode is written from one byte
  // but read into 32 bits, so the caller needs the larger variable for reading.
  uint32_t bit = 7;
  ASSERT_EQ(reader_->ReadDeviceParam(11, &bit), 0);
  EXPECT_EQ(bit, 1u);
  board_->ClearLog();
  ASSERT_EQ(reader_->Set10Bits(1), 0);
  EXPECT_EQ(PortRequests(), 0u) << "the same mode again does nothing";
  mode = 0;
  ASSERT_EQ(reader_->WriteDeviceParam(11, &mode), 0);
  EXPECT_EQ(board_->PortA() & 0x08, 0);
}

// On an FX3 reader the mode is read back from GPIO line 26, the line it is
// written to, whatever a lamp line such as 24 carries.
TEST_F(Reader, PixelWidthModeOnFx3ReadsTheLineItWrites) {
  Open(1, 0, kNoChip, true);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  board_->SetGpioInputs(0x1000000, 0x1000000);
  for (const uint8_t mode : {uint8_t{1}, uint8_t{0}}) {
    ASSERT_EQ(reader_->WriteDeviceParam(11, &mode), 0);
    EXPECT_EQ(board_->Gpio() & 0x4000000, mode ? 0x4000000u : 0u);
    uint32_t bit = 7;
    ASSERT_EQ(reader_->ReadDeviceParam(11, &bit), 0);
    EXPECT_EQ(bit, mode) << "mode " << int{mode};
  }
}

TEST_F(Reader, PixelWidthModeNotOnTypeThirty) {
  Open(30, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint32_t bit = 0x77;
  // The read answers 0 without touching the caller's variable, so a caller has to give it a value
  // beforehand.
  EXPECT_EQ(reader_->ReadDeviceParam(11, &bit), 0);
  EXPECT_EQ(bit, 0x77u) << "left as it was";
  const uint8_t mode = 1;
  board_->ClearLog();
  EXPECT_EQ(reader_->WriteDeviceParam(11, &mode), 0);
  EXPECT_EQ(PortRequests(), 0u);
}

TEST_F(Reader, FactoryCalibratedReaderKeepsEightBits) {
  Open(1, 0, kNoChip, true);
  const uint8_t version[4] = {0, 0, 0, 2};
  Put(hq::MR_SpecialCalibrationVersion, version, 4);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  // The request for ten bits is answered with 0 but not carried out: the GPIO line stays low, so
  // success here does not mean that the mode changed.
  ASSERT_EQ(reader_->Set10Bits(1), 0);
  EXPECT_EQ(board_->Gpio() & 0x4000000, 0u);
  // The calibration run stops at once on such a reader.
  korvane::hw::CALIBRATION_CONFIG config{};
  EXPECT_EQ(reader_->Calibrate(&config), 0);
  // On such a reader even a null request gives 0, where the ordinary reader of the next test
  // answers -2: the calibration version is checked before the argument.
  EXPECT_EQ(reader_->Calibrate(nullptr), 0);
}

TEST_F(Reader, CalibrationRefusesAMissingRequest) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_EQ(reader_->Calibrate(nullptr), -2);
}

TEST_F(Reader, SpectrometerAndLensRecords) {
  Open(1, 0, kNoChip, true);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  char sn[32];
  std::memset(sn, 'x', sizeof sn);
  ASSERT_EQ(reader_->ReadDeviceParam(38, sn), 0);
  EXPECT_EQ(sn[0], 0) << "blank gives an empty text";
  ASSERT_EQ(reader_->WriteDeviceParam(38, "SM-0042"), 0);
  std::memset(sn, 0, sizeof sn);
  ASSERT_EQ(reader_->ReadDeviceParam(38, sn), 0);
  EXPECT_STREQ(sn, "SM-0042");
  // The text of 32 characters would fill the 32-byte record and leave no room for the closing
  // zero, so it is refused.
  const std::string longText(32, 'L');
  EXPECT_EQ(reader_->WriteDeviceParam(38, longText.c_str()), -2);
  uint32_t lens = 0x1234;
  ASSERT_EQ(reader_->ReadDeviceParam(37, &lens), 0);
  // The erased record reads as all ones and is turned into 0.
  EXPECT_EQ(lens, 0u);
  uint8_t type = 9;
  ASSERT_EQ(reader_->ReadDeviceParam(39, &type), 0);
  EXPECT_EQ(type, 0);
}

TEST_F(Reader, EepromReadersHaveNoLensRecord) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kPure), 0);
  uint32_t lens = 0xFFFFFFFF;
  EXPECT_EQ(reader_->ReadDeviceParam(37, &lens), -1);
  EXPECT_EQ(lens, 0u) << "all ones become 0 even when the read failed";
}

// The header is format, a 16-bit count with its low byte first, and flags. Format 1 takes 2 bytes
// an entry, 3 with the first flag, and half as much again with both: 10 entries give 20, 30 and 45
// bytes. A count of 256 with both flags would need 1152 bytes and is refused.
TEST_F(Reader, LensShadingHeaders) {
  struct Case {
    const char* what;
    uint8_t header[4];
    int32_t result;
    uint32_t bytes;
  };
  const Case cases[] = {
      {"format 1, two bytes an entry", {1, 10, 0, 0}, 0, 20},
      {"format 1, three bytes an entry", {1, 10, 0, 1}, 0, 30},
      {"format 1, both flags", {1, 10, 0, 3}, 0, 45},
      {"format 2", {2, 0, 0, 0}, 0, 512},
      {"asks for more than the record", {1, 0x00, 0x01, 3}, -2, 0},
      {"unknown format", {7, 0, 0, 0}, ci::kNoLensShading, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(1, 0, kNoChip, true);
    ASSERT_EQ(reader_->Initialize(kPure), 0);
    uint32_t status = 0;
    std::memcpy(&status, c.header, 4);
    ASSERT_EQ(reader_->WriteDeviceParam(33, &status), 0);
    // The buffers are larger than the longest valid length of 512, so the byte just behind the
    // data can be checked without leaving them.
    std::vector<uint8_t> data(600, 0x5A);
    EXPECT_EQ(reader_->WriteDeviceParam(34, data.data()), c.result);
    std::vector<uint8_t> back(600, 0x00);
    EXPECT_EQ(reader_->ReadDeviceParam(34, back.data()), c.result);
    if (c.result == 0) {
      // The last byte inside the length must have arrived and the one after it must be untouched,
      // which pins the length exactly.
      EXPECT_EQ(back[c.bytes - 1], 0x5A);
      EXPECT_EQ(back[c.bytes], 0x00) << "exactly the header's length";
    }
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Reader, ColourMatrixOfAChipWithoutOne) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  uint8_t request[64];
  std::memset(request, 0xCD, sizeof request);
  ci::ColorMatrixParam param{request, 0};
  // The chip's lack of a matrix gives -1 and a missing request buffer gives -2. With -1 no pointer
  // is stored in the request, so there is nothing for the caller to free.
  EXPECT_EQ(reader_->ReadDeviceParam(29, &param), -1);
  for (const uint8_t b : request) EXPECT_EQ(b, 0xCD) << "the record stays as it was";
  ci::ColorMatrixParam none{nullptr, 0};
  EXPECT_EQ(reader_->ReadDeviceParam(29, &none), -2);
}

TEST_F(Reader, FocusRunOnlyOnFocusReaders) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  EXPECT_EQ(reader_->CalibrateReaderFocus(false, 0, nullptr), -2);
  uint16_t value = 0;
  EXPECT_EQ(reader_->WriteDeviceParam(16, &value), 0);
  // Of the two focus codes, 16 is accepted and does nothing, while 17 is refused with -1 on a
  // reader without a focus drive.
  EXPECT_EQ(reader_->WriteDeviceParam(17, &value), -1);
}

TEST_F(Reader, TemperatureFromTheProbe) {
  Open(1, 0);
  board_->AddChip(0x49, std::make_shared<sb::Tmp75>(31.5));
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  // Starts at -1 so that a read which answers 0 without storing a value would not pass.
  float degrees = -1;
  ASSERT_EQ(reader_->ReadDeviceParam(27, &degrees), 0);
  EXPECT_NEAR(degrees, 31.5, 0.25);
}

TEST_F(Reader, SetLogAnswersZero) {
  auto& logger = *common::log::get_logger();
  const bool was = logger.enabled.load(), wasExplicit = logger.explicitly_set.load();
  // Both flags belong to the one logger of the process. They are saved, changed for the test and
  // put back at the end, so that later tests log as before.
  logger.explicitly_set = false;
  ci::CCamReaderDevice reader;
  EXPECT_EQ(reader.SetLog(1), 0);
  EXPECT_TRUE(logger.enabled.load());
  EXPECT_EQ(reader.SetLog(0), 0);
  EXPECT_FALSE(logger.enabled.load());
  logger.enabled = was;
  logger.explicitly_set = wasExplicit;
}

// On type 30 camera 1 uses the bits 0x02 and 0x20 and camera 2 the bits 0x01 and 0x10. Lights 1
// and 2 take both bits of their camera, so 0x02 | 0x20 = 0x22, and the other listed lamps take
// one. Light 18 and the other device types get the full mask 0xFF.
TEST(CalibrationMask, TwoCameraLamps) {
  struct Case {
    uint32_t type, light, camera;
    uint8_t mask;
  };
  const Case cases[] = {
      {30, 24, 2, 0x01}, {30, 24, 1, 0x02}, {30, 26, 2, 0x01}, {30, 23, 1, 0x20}, {30, 25, 2, 0x10},
      {30, 1, 1, 0x22},  {30, 2, 2, 0x11},  {30, 3, 1, 0x20},  {30, 30, 2, 0x10}, {30, 18, 1, 0xFF},
      {1, 24, 2, 0xFF},  {53, 1, 1, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.light << "/" << c.camera);
    EXPECT_EQ(ci::CalibrationLightMask(c.type, c.light, c.camera), c.mask);
  }
}

// The progress callback is a plain function pointer without a context argument, so the count has
// to be a global, and each test that uses it has to reset it first.
int g_progressCalls = 0;
int32_t CountProgress(int32_t, int32_t) { return ++g_progressCalls; }

TEST_F(Reader, CalibrationWithoutALightToCalibrate) {
  Open(1, 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  korvane::hw::CALIBRATION_CONFIG config{};
  config.nVideoMode[0] = 0x1000;
  config.nVideoModeCount = 1;
  config.nLightModes[0] = 17;
  config.nLightModeCount = 1;
  config.pCallback = &CountProgress;
  config.nCameras = 1;
  g_progressCalls = 0;
  // Mode 17 is skipped; the chip's table stays empty and an empty table is
  // never saved over the stored one.
  EXPECT_EQ(reader_->Calibrate(&config), -2);
  EXPECT_EQ(g_progressCalls, 0);
  config.nCameras = 0;
  // Without a camera there is nothing to run either, and the answer is the same -2. This call goes
  // through the overload that takes a reference.
  EXPECT_EQ(reader_->Calibrate(config), -2);
  EXPECT_EQ(g_progressCalls, 0);
}

// The reader is built by hand because Open offers no way to change the product id, which is what
// makes this one a focus reader. fx3_ therefore has to be set here, before the first Put.
TEST_F(Reader, FocusTableEditedInPlace) {
  auto config = tavrin_test::Fx3Board();
  config.productId = 0xE222;
  board_ = Add(config);
  fx3_ = true;
  const uint8_t type[2] = {0, 1};
  Put(hq::MR_DeviceType, type, 2);
  uint8_t table[40];
  // Ten entries of four bytes: light, camera and a 16-bit position with the high byte first. Entry
  // 3 is light 2 of camera 2 at 0x0103.
  for (int i = 0; i < 10; ++i) {
    table[4 * i] = static_cast<uint8_t>(1 + i % 2);      // light
    table[4 * i + 1] = static_cast<uint8_t>(1 + i / 2);  // camera
    table[4 * i + 2] = 0x01;
    table[4 * i + 3] = static_cast<uint8_t>(i);
  }
  Put(hq::MR_FocusTable, table, 40);
  reader_ = std::make_shared<ci::CCamReaderDevice>();
  ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  ASSERT_EQ(reader_->Initialize(kFull), 0);
  // Light 2 of camera 1 gets 0x0234 (little-endian from the caller); the
  // entry for camera 3 is beyond the four kept and is dropped.
  const uint8_t entries[8] = {2, 1, 0x34, 0x02, 1, 3, 0x99, 0x99};
  // The base chip cannot reload a focus table: its answer is the result.
  EXPECT_EQ(reader_->CalibrateReaderFocus(true, 2, entries), -1);
  const auto stored = Stored(hq::MR_FocusTable, 40);
  // The caller's 34 02 is stored as 02 34, since the table keeps the high byte first. The other
  // three of the four kept entries are unchanged, and entries 4 to 9 are erased to FF.
  const std::vector<uint8_t> expect = {1, 1, 0x01, 0x00, 2, 1, 0x02, 0x34, 1, 2, 0x01, 0x02, 2, 2, 0x01, 0x03};
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 16), expect);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 16, stored.end()), std::vector<uint8_t>(24, 0xFF));

  // A measured table on a one-camera reader: entries 3 and 4 stay blank.
  EXPECT_EQ(reader_->CalibrateReaderFocus(false, 0, nullptr), -1);
  // The table is written even though the call answers -1, because the failure comes from the
  // reload after it. Only the light and camera bytes are checked; the positions depend on what was
  // measured.
  const auto measured = Stored(hq::MR_FocusTable, 40);
  EXPECT_EQ(measured[0], 1);
  EXPECT_EQ(measured[1], 1);
  EXPECT_EQ(measured[4], 2);
  EXPECT_EQ(measured[5], 1);
  EXPECT_EQ(std::vector<uint8_t>(measured.begin() + 8, measured.end()), std::vector<uint8_t>(32, 0xFF));
}

}  // namespace

// The identity, memory and service commands over the simulated readers:
// identity rewrite, selected writes, special commands, whole-memory erase
// and restore, GUID/month/user data, the per-model answers and the colour
// matrix.
#include <uuid/uuid.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/DeviceListRecords.h"
#include "korvane/IdentityRules.h"
#include "korvane/KorvaneReaderFixture.h"
#include "korvane/ServiceCommands.h"
#include "korvane/hw/HardwareFactory.h"
#include "platform/guid.h"

namespace {

using namespace korvane;
using korvane_test::PathOf;
using korvane_test::Reader;
using reader_list::DeviceInfoRecord;

class ServiceCommandsTest : public korvane_test::ReaderFixture {
 protected:
  // Writes the readers without opening any.
  void Place(const nlohmann::json& list) {
    readers = list;
    korvane_test::WriteReaders(Path("sim"), readers);
    korvane::sim::ClearCallLog();
    common::log::get_logger()->enabled = true;
    ForgetSaid();
  }
  // Call-log lines that end with `text`.
  static size_t Ending(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : korvane::sim::CallLog())
      if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) ++n;
    return n;
  }
  // A copy of a memory image with some parameters replaced, beside the
  // settings.
  std::string ImageWith(const std::string& model, const korvane::sim::MemoryImage& changes) {
    korvane::sim::MemoryImage image;
    EXPECT_TRUE(korvane::sim::ReadMemoryImage(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/reader-" + model + ".bin",
                                              image));
    for (const auto& [n, v] : changes) image[n] = v;
    const std::string name = "reader-" + model + "-changed.bin";
    std::filesystem::create_directories(Path("sim"));
    EXPECT_TRUE(korvane::sim::WriteMemoryImage(Path("sim/" + name), image));
    return name;
  }
  // Reads a parameter straight from the simulated reader on `path`.
  static std::vector<uint8_t> ReadParam(const std::string& path, int32_t number, size_t size) {
    auto reader = hw::Factory().CreateReaderDevice();
    std::vector<uint8_t> out(size, 0);
    if (reader->GetUsbDevice()->Open(path.c_str(), 0) != 0) return {};
    const int32_t r = reader->ReadDeviceParam(number, out.data());
    reader->GetUsbDevice()->Close();
    return r == 0 ? out : std::vector<uint8_t>{};
  }
  static DeviceInfoRecord RecordFor(const std::string& path, int32_t simpleType) {
    DeviceInfoRecord rec{};
    rec.recordSize = sizeof(DeviceInfoRecord);
    std::strncpy(rec.path, path.c_str(), sizeof rec.path - 1);
    rec.simpleDeviceType = simpleType;
    std::strncpy(rec.labelSerial, "LBL-NEW-1", sizeof rec.labelSerial - 1);
    rec.lightMask = 0x1F;
    return rec;
  }
  static SpecialCommandRecord Special(const std::string& path, int32_t code, void* data, uint32_t size,
                                      uint32_t* returned = nullptr) {
    SpecialCommandRecord rec{};
    std::strncpy(rec.path, path.c_str(), sizeof rec.path - 1);
    rec.code = code;
    rec.data = data;
    rec.dataSize = size;
    rec.returnedLength = returned;
    return rec;
  }
};

const int32_t kType53 = GetSimpleDeviceType(0x35, 0xE315);

TEST_F(ServiceCommandsTest, ChangeDeviceRefusals) {
  const struct {
    const char* name;
    int readers;
    int32_t simpleType;
    int32_t recordSize;
    int32_t abilityGroup1;
    int32_t result;
  } rows[] = {
      {"TwoReaders", 2, kType53, 844, 0, kMultipleReaders},
      {"NoReader", 0, kType53, 844, 0, kNoDeviceConnected},
      {"RecordSize", 1, kType53, 840, 0, kUnsupported},
      {"NoSimpleType", 1, 0, 844, 0, kUnsupported},
      {"AbilityGroup3", 1, kType53, 844, 3, kUnsupported},
      {"SameType", 1, kType53, 844, 0, 0},
  };
  for (const auto& r : rows) {
    nlohmann::json list = nlohmann::json::array();
    if (r.readers >= 1) list.push_back(Reader("53", 0xE315, 1));
    if (r.readers >= 2) list.push_back(Reader("30", 0xE314, 2));
    Place(list);
    DeviceInfoRecord rec = RecordFor(PathOf(Reader("53", 0xE315, 1)), r.simpleType);
    rec.recordSize = r.recordSize;
    rec.abilityGroup1 = r.abilityGroup1;
    rec.newPidFlag = 7;
    EXPECT_EQ(Plain(55, &rec), r.result) << r.name;
    if (r.name == std::string("TwoReaders")) {
      EXPECT_EQ(Logged(" open "), 0u) << r.name;
    }
    if (r.name == std::string("AbilityGroup3")) {
      EXPECT_EQ(Said("invalid indicator value"), 1u);
    }
    if (r.result == 0) {
      EXPECT_EQ(rec.newPidFlag, 0) << r.name;
      EXPECT_EQ(Logged("load pid"), 0u) << r.name;
      EXPECT_EQ(Ending(" write 8"), 0u) << r.name;
      EXPECT_EQ(Ending(" write 25"), 0u) << r.name;
      EXPECT_EQ(Ending(" write 18"), 1u) << r.name;
    }
  }
}

// A stored GUID of all 0xFF (or all 0x00) is replaced by a new random one
// with the local time; one byte different keeps it.
TEST_F(ServiceCommandsTest, ChangeDeviceMakesAGuid) {
  std::vector<uint8_t> allFF(32, 0xFF), allZero(32, 0), oneOff(32, 0xFF);
  oneOff[5] = 0xFE;
  const struct {
    const char* name;
    std::vector<uint8_t> identity;
    bool replaced;
  } rows[] = {{"AllFF", allFF, true}, {"AllZero", allZero, true}, {"OneByteDiffers", oneOff, false}};
  for (const auto& r : rows) {
    nlohmann::json reader = Reader("53", 0xE315, 1);
    reader["memoryImage"] = ImageWith("53", {{1, r.identity}});
    Place(nlohmann::json::array({reader}));
    DeviceInfoRecord rec = RecordFor(PathOf(reader), kType53);
    std::memset(rec.guid, 0xAB, 16);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(Plain(55, &rec), 0) << r.name;
    EXPECT_EQ(Ending(" write 1"), r.replaced ? 1u : 0u) << r.name;
    if (!r.replaced) {
      EXPECT_EQ(rec.guid[0], 0xAB) << r.name;
      continue;
    }
    const std::string text = platform::GuidCanonicalText(platform::GuidFromStoredBytes(rec.guid));
    uuid_t parsed;
    ASSERT_EQ(uuid_parse(text.c_str(), parsed), 0) << text;
    EXPECT_EQ(uuid_type(parsed), 4) << text;
    EXPECT_EQ(uuid_variant(parsed), UUID_VARIANT_DCE) << text;
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(rec.deviceTime[0], local.tm_year + 1900) << r.name;
    EXPECT_EQ(rec.deviceTime[1], local.tm_mon + 1) << r.name;
  }
}

// A write failing after the GUID was written: with the flash the mapping
// is never finished and nothing of the call reaches the memory; with the
// EEPROM the GUID written before stays.
TEST_F(ServiceCommandsTest, ChangeDeviceFailureAndRamMapping) {
  const struct {
    const char* memory;
    bool guidKept;
  } rows[] = {{"flash", false}, {"eeprom", true}};
  for (const auto& r : rows) {
    nlohmann::json reader = Reader("53", 0xE315, 1);
    reader["memoryImage"] = ImageWith("53", {{1, std::vector<uint8_t>(32, 0xFF)}});
    reader["memory"] = r.memory;
    reader["persist"] = true;
    reader["failWrite"] = {18};
    reader["port"] = r.guidKept ? 3 : 4;  // a path of its own for the kept memory
    Place(nlohmann::json::array({reader}));
    DeviceInfoRecord rec = RecordFor(PathOf(reader), kType53);
    EXPECT_EQ(Plain(55, &rec), kDeviceFailed) << r.memory;
    EXPECT_EQ(Said("label serial number write error"), 1u) << r.memory;
    EXPECT_EQ(Logged("ram mapping finish"), 0u) << r.memory;
    const std::vector<uint8_t> stored = ReadParam(PathOf(reader), 1, 32);
    ASSERT_EQ(stored.size(), 32u) << r.memory;
    EXPECT_EQ(std::memcmp(stored.data(), rec.guid, 16) == 0, r.guidKept) << r.memory;
  }
}

// A new PID is loaded before later writes; when one of them fails the PID
// stays, the record says so and the partial state is logged as an error.
TEST_F(ServiceCommandsTest, ChangeDeviceNewPidThenFailure) {
  nlohmann::json reader = Reader("23", 0xE314, 1);
  reader["failWrite"] = {18};
  Place(nlohmann::json::array({reader}));
  ASSERT_NE(GetSimpleDeviceType(0, 0xE314), 7);
  DeviceInfoRecord rec = RecordFor(PathOf(reader), 7);
  EXPECT_EQ(Plain(55, &rec), kDeviceFailed);
  EXPECT_EQ(rec.newPidFlag, 1);
  EXPECT_EQ(Logged("load pid " + std::to_string(0xE315)), 1u);
  EXPECT_EQ(Said("the new PID stays loaded"), 1u);
}

// A new PID: loaded, flagged in the record, and the reader comes back on
// the bus under it once the command has closed it.
TEST_F(ServiceCommandsTest, ChangeDeviceNewPidReenumerates) {
  nlohmann::json reader = Reader("23", 0xE314, 1);
  Place(nlohmann::json::array({reader}));
  DeviceInfoRecord rec = RecordFor(PathOf(reader), 7);
  ASSERT_EQ(Plain(55, &rec), 0);
  EXPECT_EQ(rec.newPidFlag, 1);
  EXPECT_EQ(Logged("load pid " + std::to_string(0xE315)), 1u);
  // PID and type changed: user data and magnetic data are cleared.
  EXPECT_EQ(Ending(" write 8"), 1u);
  EXPECT_EQ(Ending(" write 25"), 1u);
  EXPECT_EQ(Ending(" write 4"), 1u);
  EXPECT_EQ(Logged("ram mapping finish"), 1u);
  hw::DriverDeviceList list{};
  int32_t count = 0;
  ASSERT_EQ(hw::EnumerateDriverDevices(&list, &count, true), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list.productIds[0], 0xE315);
  EXPECT_EQ(std::string(list.paths[0]), PathOf(Reader("23", 0xE315, 1)));
}

TEST_F(ServiceCommandsTest, EraseWholeDevice) {
  const std::string good(kEraseGuardText, kGuardTextLength);
  const std::string longer = good + "X";
  const std::string shorter = good.substr(0, 11);
  const struct {
    const char* name;
    std::string text;
    int32_t code;
    int32_t result;
  } rows[] = {
      {"Guard", good, 21, 0},          {"GuardCode20", good, 20, kUnsupported},
      {"Thirteen", longer, 21, kUnsupported}, {"Eleven", shorter, 21, kUnsupported},
      {"Other", "ERASE-MEMORZ", 21, kUnsupported},
  };
  for (const auto& r : rows) {
    Place(nlohmann::json::array({Reader("53", 0xE315, 1)}));
    std::string text = r.text;
    SpecialCommandRecord rec = Special(PathOf(readers[0]), r.code, text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(Plain(67, &rec), r.result) << r.name;
    EXPECT_EQ(Logged("memory erase"), r.result == 0 ? 1u : 0u) << r.name;
    if (r.result != 0 && r.code == 21) {
      EXPECT_EQ(Logged(" open "), 0u) << r.name;
    }
  }
  EXPECT_EQ(Plain(67, nullptr), kUnsupported);
}

TEST_F(ServiceCommandsTest, RestoreMemoryDump) {
  const struct {
    const char* name;
    uint16_t pid;
    const char* memory;
    uint32_t size;
    size_t offset;
  } readersRows[] = {
      {"NewerFlash", 0xE315, "flash", 524288, kHardwareNumberOffsetNewer},
      {"OlderEeprom", 0xC006, "eeprom", 65280, kHardwareNumberOffset},
  };
  for (const auto& rr : readersRows) {
    nlohmann::json reader = Reader("53", rr.pid, 1);
    reader["memory"] = rr.memory;
    Place(nlohmann::json::array({reader}));
    const std::string path = PathOf(reader);
    uint32_t length = 0;
    SpecialCommandRecord query = Special(path, 28, nullptr, 0, &length);
    ASSERT_EQ(Plain(76, &query), 0) << rr.name;
    EXPECT_EQ(length, rr.size) << rr.name;
    // The reader's own image, read with special command 28.
    std::vector<uint8_t> image(length);
    SpecialCommandRecord read = Special(path, 28, image.data(), length);
    ASSERT_EQ(Plain(43, &read), 0) << rr.name;
    const uint8_t hwid[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x53};
    ASSERT_EQ(std::memcmp(image.data() + rr.offset, hwid, 8), 0) << rr.name;
    std::vector<uint8_t> foreign = image;
    foreign[rr.offset + 3] ^= 0x5A;
    const struct {
      const char* name;
      std::vector<uint8_t> data;
      int32_t code;
      int32_t result;
      bool written;
    } rows[] = {
        {"OneByteShort", std::vector<uint8_t>(image.begin(), image.end() - 1), 28, kUnsupported, false},
        {"Foreign", foreign, 28, kForeignMemoryImage, false},
        {"Code27", image, 27, kUnsupported, false},
        {"Own", image, 28, 0, true},
    };
    for (const auto& r : rows) {
      korvane::sim::ClearCallLog();
      std::vector<uint8_t> data = r.data;
      SpecialCommandRecord rec = Special(path, r.code, data.data(), static_cast<uint32_t>(data.size()));
      EXPECT_EQ(Plain(76, &rec), r.result) << rr.name << " " << r.name;
      EXPECT_EQ(Logged("memory write"), r.written ? 1u : 0u) << rr.name << " " << r.name;
      EXPECT_EQ(Logged("vendor 307"), r.written ? 1u : 0u) << rr.name << " " << r.name;
    }
  }
}

TEST_F(ServiceCommandsTest, SpecialCommands) {
  nlohmann::json reader = Reader("53", 0xE315, 1);
  reader["memoryImage"] = ImageWith("53", {{15, {'S', 'E', 'R', '-', '0', '0', '5', '3'}}});
  Place(nlohmann::json::array({reader}));
  const std::string path = PathOf(readers[0]);
  uint16_t words[2] = {0x0203, 0x0105};
  std::string renum(kRenumGuardText, kGuardTextLength);
  std::string renumLong = renum + "!";
  uint8_t serial[8] = {}, label[64] = {}, byteOn = 1, magnetic[4] = {}, hwid[16] = {};
  uint32_t hwidLength = 0;
  const struct {
    const char* name;
    int32_t code;
    void* data;
    uint32_t size;
    uint32_t* returned;
    int32_t result;
    const char* logged;
  } rows[] = {
      {"Diode", 27, words, 4, nullptr, 0, "lightcmd 5 3 2 21"},
      {"Code0", 0, nullptr, 0, nullptr, kUnsupported, nullptr},
      {"Code33", 33, nullptr, 0, nullptr, kUnsupported, nullptr},
      {"Code4", 4, nullptr, 0, nullptr, kNoDisplayOrFocus, nullptr},
      {"Code21", 21, nullptr, 0, nullptr, 0, nullptr},
      {"Serial", 7, serial, 8, nullptr, 0, nullptr},
      {"SerialSize", 7, serial, 7, nullptr, kUnsupported, nullptr},
      {"Label", 17, label, 64, nullptr, 0, nullptr},
      {"Switch19", 19, &byteOn, 1, nullptr, 0, "lightcmd 9"},
      {"Magnetic", 24, magnetic, 4, nullptr, 0, nullptr},
      {"HardwareNumber", 16, hwid, 16, &hwidLength, 0, nullptr},
      {"RenumBadText", 31, renumLong.data(), 13, nullptr, kUnsupported, nullptr},
      {"Renum", 31, renum.data(), 12, nullptr, 0, "vendor 307"},
  };
  for (const auto& r : rows) {
    korvane::sim::ClearCallLog();
    SpecialCommandRecord rec = Special(path, r.code, r.data, r.size, r.returned);
    EXPECT_EQ(Plain(43, &rec), r.result) << r.name;
    if (r.logged) {
      EXPECT_EQ(Logged(r.logged), 1u) << r.name;
    }
    if (r.code == 31 && r.result != 0) {
      EXPECT_EQ(Logged("vendor"), 0u) << r.name;
    }
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 8), "SER-0053");
  EXPECT_EQ(hwidLength, 8u);
  EXPECT_EQ(hwid[7], 0x53);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(label)), "LBL-53-0053");
  EXPECT_EQ(Plain(43, nullptr), kUnsupported);
}

TEST_F(ServiceCommandsTest, DiodeTakesAboutHalfASecond) {
  Place(nlohmann::json::array({Reader("53", 0xE315, 1)}));
  SpecialCommandRecord rec = Special(PathOf(readers[0]), 2, nullptr, 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Plain(43, &rec), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(Logged("lightcmd 5 3 0 68"), 1u);
  EXPECT_EQ(Logged("lightcmd 5 3 0 0"), 1u);
}

TEST_F(ServiceCommandsTest, Write2Device) {
  const struct {
    const char* name;
    uint16_t pid;
    uint8_t label, magnetic, colour;
    int32_t result;
    std::vector<const char*> writes;
  } rows[] = {
      {"LabelAndMagnetic", 0xE315, 1, 1, 0, 0, {"write 18", "write 25"}},
      {"SelectionTwoIsNotOne", 0xE315, 2, 2, 0, 0, {}},
      {"ColourNewer", 0xE315, 0, 0, 5, 0, {"write 29"}},
      {"ColourOlder", 0xC006, 1, 0, 1, kNoDisplayOrFocus, {"write 18"}},
  };
  for (const auto& r : rows) {
    Place(nlohmann::json::array({Reader("53", r.pid, 1)}));
    auto req = std::make_unique<WriteRequest>();
    std::memset(req.get(), 0, sizeof(WriteRequest));
    req->recordSize = sizeof(WriteRequest);
    std::strncpy(req->path, PathOf(readers[0]).c_str(), sizeof req->path - 1);
    req->labelSerialSelected = r.label;
    std::strncpy(req->labelSerial, "LBL-71", sizeof req->labelSerial - 1);
    req->magneticSelected = r.magnetic;
    req->colourSelected = r.colour;
    EXPECT_EQ(Plain(71, req.get()), r.result) << r.name;
    size_t writes = 0;
    for (const char* w : {" write 18", " write 25", " write 29"}) writes += Ending(w);
    EXPECT_EQ(writes, r.writes.size()) << r.name;
    for (const char* w : r.writes) EXPECT_EQ(Ending(std::string(" ") + w), 1u) << r.name << " " << w;
    // The mapping is finished whatever failed.
    EXPECT_EQ(Logged("ram mapping finish"), 1u) << r.name;
  }
  WriteRequest small{};
  small.recordSize = 1575;
  EXPECT_EQ(Plain(71, &small), kUnsupported);
}

TEST_F(ServiceCommandsTest, ChangeGmud) {
  nlohmann::json reader = Reader("53", 0xE315, 1);
  reader["persist"] = true;
  reader["port"] = 7;
  Place(nlohmann::json::array({reader}));
  IdentityChangeRecord rec{};
  for (int i = 0; i < 16; ++i) {
    rec.guid[i] = static_cast<uint8_t>(0x10 + i);
    rec.userData[i] = static_cast<uint8_t>(0xA0 + i);
  }
  rec.month = 9;
  ASSERT_EQ(Plain(68, &rec), 0);
  const std::vector<uint8_t> identity = ReadParam(PathOf(reader), 1, 32);
  ASSERT_EQ(identity.size(), 32u);
  EXPECT_EQ(std::memcmp(identity.data(), rec.guid, 16), 0);
  uint16_t date[4];
  std::memcpy(date, identity.data() + 16, 8);
  const uint16_t want[4] = {2017, 9, 1, 11};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(date[i], want[i]) << i;
  const std::vector<uint8_t> user = ReadParam(PathOf(reader), 8, 16);
  ASSERT_EQ(user.size(), 16u);
  EXPECT_EQ(std::memcmp(user.data(), rec.userData, 16), 0);

  Place(nlohmann::json::array({Reader("53", 0xE315, 1), Reader("30", 0xE314, 2)}));
  EXPECT_EQ(Plain(68, &rec), kMultipleReaders);
  Place(nlohmann::json::array());
  EXPECT_EQ(Plain(68, &rec), kNoDeviceConnected);
  EXPECT_EQ(Plain(68, nullptr), kUnsupported);
}

TEST_F(ServiceCommandsTest, CommonDeviceParam) {
  const struct {
    int32_t type, query;
    int32_t answer1, answer2;
  } rows[] = {
      {4, 1, 3, 1},     {13, 1, 9, 1},   {14, 1, 5, 4},   {63, 1, 3, 2},  {99, 1, 0, 0},  {27, 4, 112, 16},
      {9, 4, 128, 128}, {42, 4, 131, 128}, {12, 8, 1, 1}, {11, 8, 0, 0},  {5, 16, 1, 1},  {70, 16, 1, 1},
      {14, 16, 5, 1},   {36, 16, 2, 0},  {38, 16, 9, 1},  {20, 16, 0, 0},
  };
  for (const auto& r : rows) {
    CommonParamQuery q{r.type, r.query, -7, -7, 0, 0};
    EXPECT_EQ(Plain(59, &q), 0);
    EXPECT_EQ(q.answer1, r.answer1) << r.type << "/" << r.query;
    EXPECT_EQ(q.answer2, r.answer2) << r.type << "/" << r.query;
  }
  CommonParamQuery light{4, 32, -7, -7, 0, 15};
  EXPECT_EQ(Plain(59, &light), 0);
  EXPECT_EQ(light.lightSetCode, GetLightSetCode(4, 15));
  CommonParamQuery unknown{4, 64, -7, -8, 5, 6};
  ForgetSaid();
  EXPECT_EQ(Plain(59, &unknown), 0);
  EXPECT_EQ(Said("RP_FX_GetCommonDeviceParam: Command not supported"), 1u);
  EXPECT_EQ(unknown.answer1, -7);
  EXPECT_EQ(unknown.answer2, -8);
  EXPECT_EQ(Plain(59, nullptr), kUnsupported);
}

TEST_F(ServiceCommandsTest, ColourCorrectionMatrix) {
  nlohmann::json withMatrix = Reader("53", 0xE315, 1);
  withMatrix["colourMatrix"] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.25, 0.125};
  const struct {
    const char* name;
    nlohmann::json reader;
    int32_t result;
  } rows[] = {{"Matrix", withMatrix, 0}, {"NoMatrix", Reader("53", 0xE315, 1), kDeviceFailed}};
  for (const auto& r : rows) {
    const int32_t handle = OpenOnly(r.reader, 0);
    ASSERT_GT(handle, 0) << r.name;
    uint8_t descriptor[64] = {};
    const int32_t channels = 3, chip = 77;
    std::memcpy(descriptor + 4, &channels, 4);
    std::memcpy(descriptor + 16, &chip, 4);
    ColourMatrixRequest req{descriptor, 1};
    EXPECT_EQ(ByDevice(86, &req, static_cast<uint64_t>(handle)), r.result) << r.name;
    EXPECT_EQ(Logged("colour matrix 2 77 1"), 1u) << r.name;
    float* block = nullptr;
    std::memcpy(&block, descriptor + 44, sizeof block);
    if (r.result != 0) {
      EXPECT_EQ(block, nullptr) << r.name;
    } else {
      ASSERT_NE(block, nullptr);
      EXPECT_FLOAT_EQ(block[9], 0.5f);
      EXPECT_FLOAT_EQ(block[11], 0.125f);
      std::free(block);
    }
    EXPECT_EQ(Plain(2, nullptr), 0) << r.name;
  }
  ColourMatrixRequest none{nullptr, 0};
  EXPECT_EQ(Plain(86, &none), kUnsupported);
}

TEST(ServiceRecords, InstalledLights) {
  const struct {
    uint32_t mask, want;
  } rows[] = {{0x1F, 0x1F}, {0x20, 0x22}, {1u << 11, 1u << 8}, {1u << 12, 1u << 9}, {0xFFFF, 0x33F}};
  for (const auto& r : rows) EXPECT_EQ(InstalledLightsFromMask(r.mask), r.want) << std::hex << r.mask;
}

}  // namespace

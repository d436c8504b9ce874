// The reader's memories over the simulated board: the two-half EEPROM with
// its size probe and record 9 across the halves, the SPI flash with its
// sector rewrites, the backup of sector 2 across a power cut, and RAM
// mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/bus/I2C.h"
#include "korvane/hw/bus/Memory.h"
#include "korvane/hw/usb/IUsbDevice.h"
#include "korvane/hw/usb/UsbConstants.h"
#include "korvane/hw/usb/UsbDeviceCommon.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/BoardSettings.h"

namespace {

using tavrin_test::BoardFixture;
namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Fills n bytes with a sequence that differs from page to page: the step of 31 alone would repeat
// every 256 bytes, so i >> 8 adds one more per page. With seed 3, bytes 0, 1 and 2 are 3, 34 and
// 65, and byte 256 is 4 rather than 3. Data stored one page off therefore fails a comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return v;
}

// Fixture for the two-half EEPROM on an FX2 board. The USB device, the I2C layer and the memory
// form a chain in which each is initialized with a raw pointer to the one before, so a test
// replaces them together through Fresh or Open.
class Eeprom : public BoardFixture {
 protected:
  // Gives a loop a new fixture for its next case without leaving the test. boards_ is emptied
  // between TearDown and SetUp so that the board of the previous case is not carried over. The
  // drivers in this class stay until the next Open replaces them.
  void Restart() {
    TearDown();
    boards_.clear();
    SetUp();
  }
  // Builds the three driver objects without initializing them. It is separate from Open so that a
  // test can set a fault between the I2C start and the memory's own Initialize.
  void Fresh() {
    usb_ = std::make_unique<hq::UsbDeviceCommon>();
    i2c_ = std::make_unique<hq::CCamI2C>();
    memory_ = std::make_unique<hq::CCamMemoryI2C>();
  }
  // Brings up the whole chain on a new board with one or both EEPROM halves. The order is fixed:
  // the I2C layer needs a started USB device, and the memory needs both. A failed ASSERT leaves
  // this helper but not the calling test, which then goes on to its next statement.
  void Open(bool twoHalves) {
    Fresh();
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, twoHalves);
    ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(i2c_->Initialize(usb_.get()), 0);
    ASSERT_EQ(memory_->Initialize(usb_.get(), i2c_.get()), 0);
    // Initialize has already sent its size probe by now. Clearing the log lets a test count its
    // own requests, or require that there were none.
    board_->ClearLog();
  }
  // The I2C write requests per half (device word 0x0351 or 0x0355): their
  // first index and the bytes they carried.
  struct HalfWrites {
    size_t requests = 0;
    uint16_t firstIndex = 0;
    size_t bytes = 0;
  };
  // Sums up the logged writes to one half. A test can so tell which half was written, from which
  // index and with how many bytes, even when the driver splits a transfer into several requests.
  HalfWrites Writes(uint16_t device) const {
    HalfWrites w;
    for (const auto& r : Vendor(*board_)) {
      // Bit 0x80 of the first setup byte marks a device-to-host transfer in USB, so reads from the
      // same device word are skipped.
      if (r.setup[1] != 0xA1 || Value(r) != device || (r.setup[0] & 0x80)) continue;
      // The post-increment makes the condition true for the first match alone, so firstIndex keeps
      // the start of the transfer while requests goes on counting.
      if (w.requests++ == 0) w.firstIndex = Index(r);
      w.bytes += r.data.size();
    }
    return w;
  }
  std::shared_ptr<sb::Board> board_;
  sb::Eeprom eeprom_;
  // Members are destroyed in reverse order, so memory_ and i2c_ go before the USB device they
  // point to.
  std::unique_ptr<hq::UsbDeviceCommon> usb_;
  std::unique_ptr<hq::CCamI2C> i2c_;
  std::unique_ptr<hq::CCamMemoryI2C> memory_;
};

// A half has 0xFF00 usable bytes. The high-level block starts at 0x2000 in the first, which leaves
// 0xDF00 there, and the second adds its full 0xFF00, giving 0x1DE00. The dump counts the usable
// bytes of each half from index 0: 0xFF00 is 65280, and twice that is 130560.
TEST_F(Eeprom, SizeProbe) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "128 KiB" : "64 KiB");
    Restart();
    Open(two);
    uint32_t available = 0;
    EXPECT_EQ(memory_->GetAvailableMemory(&available), 0);
    EXPECT_EQ(available, two ? 0x1DE00u : 0xDF00u);
    EXPECT_EQ(memory_->TwoHalves(), two);
    uint32_t dump = 0;
    // A null buffer asks for the size alone, which comes back through the second argument.
    EXPECT_EQ(memory_->ReadMemoryDump(nullptr, &dump), 0);
    EXPECT_EQ(dump, two ? 130560u : 65280u);
    EXPECT_TRUE(Vendor(*board_).empty()) << "the size is probed once";
  }
}

// A probe that fails must not be remembered as an answer. Initialize reports the failure yet keeps
// its interfaces, so GetAvailableMemory can probe again and find both halves.
TEST_F(Eeprom, AFailedProbeIsAskedAgain) {
  Fresh();
  board_ = Add(tavrin_test::Fx2Board());
  eeprom_ = sb::AddEeprom(*board_, true);
  ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
  ASSERT_EQ(i2c_->Initialize(usb_.get()), 0);
  sb::Faults f;
  // The fault hits the first request after SetFaults, which is the memory's probe because the USB
  // and I2C layers are already up.
  f.failRequest = 1;
  board_->SetFaults(f);
  EXPECT_EQ(memory_->Initialize(usb_.get(), i2c_.get()), hq::kDriverCallFailed);
  // The starting value 7 is no valid size, so the check below proves that the call filled it in.
  uint32_t available = 7;
  EXPECT_EQ(memory_->GetAvailableMemory(&available), 0);
  EXPECT_EQ(available, 0x1DE00u);
}

// Initialize refuses when either interface is null, and the object then stays unusable: later
// calls answer kNoInterface instead of following a null pointer.
TEST_F(Eeprom, MissingInterfaces) {
  hq::CCamMemoryI2C m;
  hq::UsbDeviceCommon usb;
  hq::CCamI2C i2c;
  EXPECT_EQ(m.Initialize(nullptr, &i2c), hq::kNoInterface);
  EXPECT_EQ(m.Initialize(&usb, nullptr), hq::kNoInterface);
  uint8_t b[2];
  EXPECT_EQ(m.Read(1, b, 2, 0), hq::kNoInterface);
  EXPECT_EQ(m.EraseTotalMemory(1u), hq::kNoInterface);
}

// Writes lengths at and around each limit and checks where the bytes land. For 0xDF01 bytes, the
// first 0xDF00 fill 0x2000-0xFEFF of the first half and the last one goes to index 0 of the
// second.
TEST_F(Eeprom, HighLevelBlockAcrossTheHalves) {
  struct Case {
    const char* what;
    bool twoHalves;
    uint32_t length;
    int32_t result;
    size_t firstHalfBytes, secondHalfBytes;
  };
  const Case cases[] = {
      {"128 KiB, first half exactly", true, 0xDF00, 0, 0xDF00, 0},
      {"128 KiB, one byte over", true, 0xDF01, 0, 0xDF00, 1},
      {"128 KiB, both halves full", true, 0x1DE00, 0, 0xDF00, 0xFF00},
      {"128 KiB, one byte too many", true, 0x1DE01, -2, 0, 0},
      {"64 KiB, the block exactly", false, 0xDF00, 0, 0xDF00, 0},
      {"64 KiB, one byte too many", false, 0xDF01, -2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    Open(c.twoHalves);
    const auto data = Pattern(c.length, 3);
    ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, data.data(), c.length, 0), c.result);
    // Counted before the result is looked at, so the refused cases also prove that no byte was
    // sent to either half: the length is checked before the first write, not when the room runs
    // out.
    const auto first = Writes(0x0351), second = Writes(0x0355);
    EXPECT_EQ(first.bytes, c.firstHalfBytes);
    EXPECT_EQ(second.bytes, c.secondHalfBytes);
    if (c.result != 0) continue;
    EXPECT_EQ(first.firstIndex, 0x2000);
    if (c.secondHalfBytes) {
      EXPECT_EQ(second.firstIndex, 0x0000);
      EXPECT_TRUE(std::equal(data.begin() + 0xDF00, data.end(), eeprom_.second->Bytes().begin()));
    }
    // The limit keeps the comparison inside the first half. A block of 0x1DE00 bytes has its tail
    // in the second half, which is compared above.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::min<uint32_t>(c.length, 0xDF00),
                           eeprom_.first->Bytes().begin() + 0x2000));
    std::vector<uint8_t> back(c.length);
    ASSERT_EQ(memory_->Read(hq::MR_HighLevelData, back.data(), c.length, 0), 0);
    EXPECT_EQ(back, data);
  }
}

// An offset counts bytes of the block, not chip addresses. Offset 0xDE00 is 0x2000 + 0xDE00 =
// 0xFE00 in the first half, with room for 0x100 bytes before 0xFF00. From offset 0xDF00 on, the
// index in the second half is the offset less 0xDF00.
TEST_F(Eeprom, HighLevelOffsetsGoByBlockIndex) {
  Open(true);
  // From block byte 0xDE00 on: 0x100 bytes in the first half, the rest at
  // the start of the second half.
  const auto data = Pattern(0x300, 9);
  ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, data.data(), 0x300, 0xDE00), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x100, eeprom_.first->Bytes().begin() + 0xFE00));
  EXPECT_TRUE(std::equal(data.begin() + 0x100, data.end(), eeprom_.second->Bytes().begin()));
  // Wholly in the second half.
  const auto more = Pattern(0x40, 77);
  ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, more.data(), 0x40, 0xE000), 0);
  // 0xE000 - 0xDF00 = 0x100, so this write replaces part of what the first one left in the second
  // half.
  EXPECT_TRUE(std::equal(more.begin(), more.end(), eeprom_.second->Bytes().begin() + 0x100));
  std::vector<uint8_t> back(0x40);
  ASSERT_EQ(memory_->Read(hq::MR_HighLevelData, back.data(), 0x40, 0xE000), 0);
  EXPECT_EQ(back, more);
  // The top 256 bytes of each half are never touched.
  for (uint32_t a = 0xFF00; a < 0x10000; ++a) {
    EXPECT_EQ(eeprom_.first->Bytes()[a], 0xFF);
    EXPECT_EQ(eeprom_.second->Bytes()[a], 0xFF);
  }
}

// The place of the lights record depends on the device type stored at 0x1FF2-0x1FF3, high byte
// first: type 11 puts it at 0x1FF6 and type 10 at 0x1FF0.
TEST_F(Eeprom, InstalledLightsFollowTheDeviceType) {
  struct Case {
    uint8_t type;
    uint32_t address;
  };
  for (const Case c : {Case{11, 0x1FF6}, Case{10, 0x1FF0}}) {
    SCOPED_TRACE(c.type);
    Restart();
    Open(true);
    // The type is put straight into the simulated chip, past memory_, so the driver has to find it
    // by reading.
    eeprom_.first->Bytes()[0x1FF2] = 0x00;
    eeprom_.first->Bytes()[0x1FF3] = c.type;
    // A fresh object reads the device type before the record.
    hq::CCamMemoryI2C fresh;
    ASSERT_EQ(fresh.Initialize(usb_.get(), i2c_.get()), 0);
    const uint8_t lights[2] = {0x12, 0x34};
    ASSERT_EQ(fresh.Write(hq::MR_InstalledLights, lights, 2, 0), 0);
    EXPECT_EQ(eeprom_.first->Bytes()[c.address], 0x12);
    EXPECT_EQ(eeprom_.first->Bytes()[c.address + 1], 0x34);
    uint32_t type = 0;
    EXPECT_EQ(fresh.GetDeviceType(&type), 0);
    EXPECT_EQ(type, c.type);
  }
}

// The caller's buffer starts with four bytes: index, unit, and the data length with its high byte
// first. They select the place in the table and are not stored themselves.
TEST_F(Eeprom, BlockTableWriteStoresTheDataOnly) {
  Open(true);
  std::vector<uint8_t> buffer(964);
  buffer[0] = 0;
  buffer[1] = 16;
  // 960 is 0x03C0, so the two length bytes are 0x03 and 0xC0. The length leaves out the header,
  // while the Write call below passes 964 to cover both.
  buffer[2] = 960 >> 8;
  buffer[3] = 960 & 0xFF;
  const auto data = Pattern(960, 5);
  std::copy(data.begin(), data.end(), buffer.begin() + 4);
  ASSERT_EQ(memory_->Write(hq::MR_BlockTable, buffer.data(), 964, 0), 0);
  const auto& bytes = eeprom_.first->Bytes();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 0x1C00));
  // The byte just past the 960 stored ones is still blank. Had the header been stored too, the
  // data would have run four bytes further.
  EXPECT_EQ(bytes[0x1C00 + 960], 0xFF);
  // Index 20, unit 16, 320 bytes come from 0x1D40-0x1E7F, over the header.
  std::vector<uint8_t> chunk(320);
  // A read takes its header from the same buffer that receives the result. The start is index
  // times unit, 20 * 16 = 320 or 0x140, hence 0x1C00 + 0x140 = 0x1D40. The length passed to Read
  // is that of the data alone.
  chunk[0] = 20;
  chunk[1] = 16;
  chunk[2] = 320 >> 8;
  chunk[3] = 320 & 0xFF;
  ASSERT_EQ(memory_->Read(hq::MR_BlockTable, chunk.data(), 320, 0), 0);
  EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), data.begin() + 320));
}

// Two refusals are told apart: -1 for a record number in range that this memory does not hold, and
// -2 for a wrong argument, here the numbers 0 and 36 or a null buffer.
TEST_F(Eeprom, RecordsItDoesNotKeep) {
  Open(false);
  uint8_t buffer[1024] = {};
  for (int32_t record : {18, 19, 26, 31, 35}) {
    EXPECT_EQ(memory_->Read(record, buffer, 4, 0), -1) << record;
    EXPECT_EQ(memory_->Write(record, buffer, 4, 0), -1) << record;
  }
  // The refusals above are decided from the record number, without a request to the board.
  EXPECT_TRUE(Vendor(*board_).empty());
  EXPECT_EQ(memory_->Read(0, buffer, 4, 0), -2);
  EXPECT_EQ(memory_->Read(36, buffer, 4, 0), -2);
  EXPECT_EQ(memory_->Read(1, nullptr, 4, 0), -2);
}

// The dump joins the usable 0xFF00 bytes of each half without a gap, so byte 0x20 of the second
// half is found at 0xFF20. Reading and restoring both insist on the exact size.
TEST_F(Eeprom, EraseAndDumps) {
  Open(true);
  eeprom_.first->Bytes()[0x10] = 0x42;
  eeprom_.second->Bytes()[0x20] = 0x43;
  uint32_t size = 0;
  ASSERT_EQ(memory_->ReadMemoryDump(nullptr, &size), 0);
  ASSERT_EQ(size, 130560u);
  std::vector<uint8_t> dump(size);
  // Even one byte less than the full size is refused; the dump is not cut to fit.
  uint32_t wrong = size - 1;
  EXPECT_EQ(memory_->ReadMemoryDump(dump.data(), &wrong), -2);
  ASSERT_EQ(memory_->ReadMemoryDump(dump.data(), &size), 0);
  EXPECT_EQ(dump[0x10], 0x42);
  EXPECT_EQ(dump[0xFF00 + 0x20], 0x43);

  EXPECT_EQ(memory_->EraseTotalMemory(0x100u), -2) << "only the low byte confirms";
  ASSERT_EQ(memory_->EraseTotalMemory(1u), 0);
  EXPECT_EQ(eeprom_.first->Bytes()[0x10], 0xFF);
  EXPECT_EQ(eeprom_.second->Bytes()[0x20], 0xFF);

  EXPECT_EQ(memory_->RestoreMemoryDump(dump.data(), size - 1), -2);
  ASSERT_EQ(memory_->RestoreMemoryDump(dump.data(), size), 0);
  EXPECT_EQ(eeprom_.first->Bytes()[0x10], 0x42);
  EXPECT_EQ(eeprom_.second->Bytes()[0x20], 0x43);
  // The command interface's names reach the same operations.
  korvane::hw::IMemory& plain = *memory_;
  uint32_t plainSize = 0;
  EXPECT_EQ(plain.ReadImage(nullptr, &plainSize), 0);
  EXPECT_EQ(plainSize, 130560u);
}

// Fixture for the SPI flash on an FX3 board. The chip is handled in sectors of 0x10000 bytes, and
// the tests judge the driver by both the bytes on the chip and the counted reads, erases and
// programs.
class Flash : public BoardFixture {
 protected:
  void Restart() {
    TearDown();
    boards_.clear();
    SetUp();
  }
  // The default of 0x80000 bytes makes a 512 KiB chip with sectors 0 to 7. No I2C object is needed
  // here: this memory accepts null for it, where the EEPROM one refuses.
  void Open(uint32_t bytes = 0x80000) {
    usb_ = std::make_unique<hq::UsbDeviceCommon>();
    memory_ = std::make_unique<hq::CCamMemorySPI>();
    auto config = tavrin_test::Fx3Board();
    config.flashBytes = bytes;
    board_ = Add(config);
    ASSERT_EQ(usb_->Initialize(board_->Path().c_str(), false), 0);
    ASSERT_EQ(memory_->Initialize(usb_.get(), nullptr), 0);
    // Start-up traffic is dropped from the counts, so each test sees what its own calls cost.
    board_->Flash().ResetCounters();
  }
  sb::SpiFlash& Chip() { return board_->Flash(); }
  std::shared_ptr<sb::Board> board_;
  std::unique_ptr<hq::UsbDeviceCommon> usb_;
  std::unique_ptr<hq::CCamMemorySPI> memory_;
};

// The high-level block runs from 0x30500 to one byte short of the chip's end: 0x80000 - 0x30500 -
// 1 = 0x4FAFF, and 0x400000 - 0x30500 - 1 = 0x3CFAFF. The dump covers the full chip.
TEST_F(Flash, KindsAndDumpSizes) {
  struct Case {
    uint32_t bytes;
    uint8_t kind;
    uint32_t available, dump;
  };
  for (const Case c : {Case{0x80000, 2, 0x4FAFF, 524288}, Case{0x400000, 3, 0x3CFAFF, 4194304}}) {
    SCOPED_TRACE(c.bytes);
    Restart();
    Open(c.bytes);
    EXPECT_EQ(memory_->Kind(), c.kind);
    uint32_t available = 0, dump = 0;
    EXPECT_EQ(memory_->GetAvailableMemory(&available), 0);
    EXPECT_EQ(available, c.available);
    EXPECT_EQ(memory_->ReadMemoryDump(nullptr, &dump), 0);
    EXPECT_EQ(dump, c.dump);
  }
}

// A page has 256 bytes, so 512 KiB hold 0x800 pages and 0x07FF is the last. Reading 512 bytes from
// there would need page 0x0800, while 256 bytes still fit.
TEST_F(Flash, PageCommandsCheckTheirArguments) {
  Open();
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(memory_->ReadPages(0, buffer.data(), 300), -2) << "not whole pages";
  EXPECT_EQ(memory_->ReadPages(0x0800, buffer.data(), 256), -2) << "past a 512 KiB chip";
  EXPECT_EQ(memory_->ReadPages(0x07FF, buffer.data(), 512), -2) << "running past the chip";
  EXPECT_EQ(memory_->ReadPages(0x07FF, nullptr, 256), -2);
  EXPECT_EQ(memory_->WritePages(0x0800, buffer.data(), 256), -2);
  EXPECT_EQ(memory_->EraseSector(8), -2);
  // A refused call must not have reached the chip. This is checked before the one valid read,
  // which would count.
  EXPECT_EQ(Chip().Count().readBytes, 0u);
  EXPECT_EQ(memory_->ReadPages(0x07FF, buffer.data(), 256), 0);
}

// A transport that keeps every command the flash sends it and answers
// with zeroed output.
class RecordingUsb : public hq::IUsbDevice {
 public:
  int32_t Initialize(const char*, bool) override { return 0; }
  int32_t UnInitialize() override { return 0; }
  int32_t SendCommand(const uint8_t* command, uint32_t length, uint8_t* output, uint32_t outputLength) override {
    commands.emplace_back(command, command + length);
    if (output != nullptr) std::memset(output, 0, outputLength);
    return 0;
  }
  int32_t GetParam(int32_t, void*) override { return 0; }
  int32_t SetParam(int32_t, const void*) override { return 0; }
  uint64_t GetHandle() const override { return 1; }
  int32_t Reserved() override { return 0; }
  std::recursive_mutex* GetLock() override { return &lock; }
  // The transport presents itself as an FX3 device, the kind of board on which the other flash
  // tests run this memory.
  bool IsFx3() const override { return true; }
  bool IsFirmwareFamily33() const override { return true; }
  int32_t AsyncReadFile(uint8_t*, uint32_t, bool) override { return -1; }
  int32_t GetResultsBlocked(uint32_t, uint32_t*) override { return -1; }
  hq::HWDevice* GetHWDevice() override { return nullptr; }

  std::vector<std::vector<uint8_t>> commands;
  std::recursive_mutex lock;
};

// A page read is one command of three bytes: 0x23, then the start page with its high byte first,
// so page 0x07FE gives 0x07 and 0xFE. The length is not part of the command, and 512 bytes still
// take a single one.
TEST(FlashPageRead, SendsTheCommandAndItsStartPage) {
  RecordingUsb usb;
  hq::CCamMemorySPI memory;
  ASSERT_EQ(memory.Initialize(&usb, nullptr), 0);
  const struct {
    uint32_t page;
    uint32_t length;
    std::vector<uint8_t> command;
  } cases[] = {
      {0x100, 256, {0x23, 0x01, 0x00}},
      {0x07FE, 512, {0x23, 0x07, 0xFE}},
      {0, 256, {0x23, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Drops what Initialize or the previous case sent, so that the count of one belongs to this
    // read.
    usb.commands.clear();
    std::vector<uint8_t> buffer(c.length, 0xCC);
    ASSERT_EQ(memory.ReadPages(c.page, buffer.data(), c.length), 0) << c.page;
    ASSERT_EQ(usb.commands.size(), 1u) << c.page;
    EXPECT_EQ(usb.commands.front(), c.command) << c.page;
  }
}

// Changing two bytes of sector 2 means erasing it whole, so its contents are first copied to
// sector 1. The erase order 1, 2 is the point of the test: the copy has to exist before the
// original is destroyed.
TEST_F(Flash, RecordOneRewritesSectorTwoBehindItsBackup) {
  Open();
  auto old = Pattern(0x10000, 1);
  // The first two bytes of sector 1 hold the status, so the copy starts at the third byte of the
  // sector. These two are left blank here, as the backup has no place for them.
  old[0] = 0xFF;
  old[1] = 0xFF;
  Chip().SetBytes(0x20000, old);
  const uint8_t type[2] = {0x00, 0x21};
  ASSERT_EQ(memory_->Write(hq::MR_DeviceType, type, 2, 0), 0);
  const auto counters = Chip().Count();
  EXPECT_EQ(counters.erasedSectors, (std::vector<uint32_t>{1, 2}));
  const auto bytes = Chip().Bytes();
  EXPECT_EQ(bytes[0x2FFFC], 0x00);
  EXPECT_EQ(bytes[0x2FFFD], 0x21);
  // 0x00 marks the rewrite as finished. The tests that stop one midway find 0x0F here instead.
  EXPECT_EQ(bytes[0x10000], 0x00);
  EXPECT_EQ(bytes[0x10001], 0x02);
  // Sector 1 holds the previous contents past the status bytes.
  EXPECT_TRUE(std::equal(old.begin() + 2, old.end(), bytes.begin() + 0x10002));
  uint8_t back[2] = {};
  ASSERT_EQ(memory_->Read(hq::MR_DeviceType, back, 2, 0), 0);
  EXPECT_EQ(back[1], 0x21);
}

// The 0x200 bytes split evenly, 0x100 at the end of sector 3 and 0x100 at the start of sector 4,
// and each sector is rewritten whole. Sector 1 is missing from the erases: these sectors are
// rewritten without a backup.
TEST_F(Flash, AWriteAcrossSectorsThreeAndFour) {
  Open();
  const auto data = Pattern(0x200, 4);
  // Record 9 begins at 0x30500: offset 0xFA00 reaches 0x3FF00-0x400FF.
  ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, data.data(), 0x200, 0xFA00), 0);
  const auto counters = Chip().Count();
  EXPECT_EQ(counters.erasedSectors, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(counters.programmedBytes, 2u * 0x10000);
  // A read, then a read-back, per sector.
  EXPECT_EQ(counters.readBytes, 4u * 0x10000);
  const auto bytes = Chip().Bytes();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 0x3FF00));
  std::vector<uint8_t> back(0x200);
  ASSERT_EQ(memory_->Read(hq::MR_HighLevelData, back.data(), 0x200, 0xFA00), 0);
  EXPECT_EQ(back, data);
}

// The room is checked against offset plus length. From offset 0x10, 0x4FAFF - 0x10 bytes end
// exactly at the last byte of the block, 0x4FAFE; one more is refused before any sector is erased.
TEST_F(Flash, HighLevelRoom) {
  Open();
  std::vector<uint8_t> data(0x4FAFF, 0x3C);
  ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, data.data(), 0x4FAFF - 0x10, 0x10), 0);
  EXPECT_EQ(Chip().Bytes()[0x30500 + 0x4FAFE], 0x3C);
  Chip().ResetCounters();
  EXPECT_EQ(memory_->Write(hq::MR_HighLevelData, data.data(), 0x4FAFF - 0x10 + 1, 0x10), -2);
  EXPECT_EQ(Chip().Count().erases, 0u);
}

// Cuts the power at the worst moment, with sector 2 blank and its contents held in sector 1 alone.
// A new object finds the pending status during Initialize and copies the backup back.
TEST_F(Flash, APowerCutAfterErasingSectorTwoIsUndoneAtTheNextStart) {
  Open();
  auto old = Pattern(0x10000, 8);
  old[0] = 0xFF;
  old[1] = 0xFF;
  Chip().SetBytes(0x20000, old);
  Chip().CutPowerAfterErasing(2);
  const uint8_t type[2] = {0x00, 0x33};
  EXPECT_NE(memory_->Write(hq::MR_DeviceType, type, 2, 0), 0);
  ASSERT_EQ(Chip().Bytes()[0x10000], 0x0F);
  // The pattern has 0xF8 at this place (8 + 16 * 31 = 504, less 256), so reading 0xFF does show an
  // erased sector.
  ASSERT_EQ(Chip().Bytes()[0x20010], 0xFF) << "sector 2 was erased";
  Chip().RestorePower();

  // A second object on the same USB device stands for the next start, since the restore is part of
  // Initialize.
  hq::CCamMemorySPI again;
  ASSERT_EQ(again.Initialize(usb_.get(), nullptr), 0);
  const auto bytes = Chip().Bytes();
  EXPECT_TRUE(std::equal(old.begin(), old.end(), bytes.begin() + 0x20000));
  EXPECT_EQ(bytes[0x10000], 0x00);
  // Nothing left to restore the next time.
  Chip().ResetCounters();
  // With the status at 0x00 the check finds nothing pending. A second restore would erase sector 2
  // again, and the erase count would show it.
  ASSERT_EQ(again.CheckMemoryIfNeedThenRestore(), 0);
  EXPECT_EQ(Chip().Count().erases, 0u);
}

// One byte of the record cannot leave zero, so the 0x21 written there reads back as 0x00. The
// write answers with the verify error instead of reporting success.
TEST_F(Flash, AReadBackThatDiffersStopsTheWrite) {
  Open();
  Chip().StickAtZero(0x2FFFD);
  const uint8_t type[2] = {0x00, 0x21};
  EXPECT_EQ(memory_->Write(hq::MR_DeviceType, type, 2, 0), hq::kMemoryVerifyFailed);
  // The backup status is left in place: the next start restores sector 2.
  EXPECT_EQ(Chip().Bytes()[0x10000], 0x0F);
}

// A transport that hands every command on to the board's, except that each
// fault fails, once, the n-th command beginning with its bytes.
class FaultingUsb : public hq::IUsbDevice {
 public:
  // Picks one command by its leading bytes and its count among the matching ones. {0x23, 0x02,
  // 0x00} with occurrence 2 is the second read that starts at page 0x0200, which is address
  // 0x20000.
  struct Fault {
    std::vector<uint8_t> prefix;
    uint32_t occurrence;
  };
  // Keeps a reference to the inner device, which must outlive this object. seen_ takes its size
  // from the member faults_, not from the parameter that has just been moved from, and relies on
  // faults_ being declared before it.
  FaultingUsb(hq::IUsbDevice& inner, std::vector<Fault> faults)
      : inner_(inner), faults_(std::move(faults)), seen_(faults_.size(), 0) {}
  int32_t Initialize(const char* path, bool open) override { return inner_.Initialize(path, open); }
  int32_t UnInitialize() override { return inner_.UnInitialize(); }
  int32_t SendCommand(const uint8_t* command, uint32_t length, uint8_t* output, uint32_t outputLength) override {
    bool fail = false;
    // Every fault is looked at even after one has matched, so that all counters stay right. A
    // counter rises on a match alone and keeps rising past its occurrence, which is why a fault
    // strikes once. A failed command is not passed on to the board.
    for (size_t i = 0; i < faults_.size(); ++i) {
      const auto& prefix = faults_[i].prefix;
      if (length >= prefix.size() && std::equal(prefix.begin(), prefix.end(), command) &&
          ++seen_[i] == faults_[i].occurrence)
        fail = true;
    }
    return fail ? hq::kDriverCallFailed : inner_.SendCommand(command, length, output, outputLength);
  }
  int32_t GetParam(int32_t p, void* v) override { return inner_.GetParam(p, v); }
  int32_t SetParam(int32_t p, const void* v) override { return inner_.SetParam(p, v); }
  uint64_t GetHandle() const override { return inner_.GetHandle(); }
  int32_t Reserved() override { return inner_.Reserved(); }
  std::recursive_mutex* GetLock() override { return inner_.GetLock(); }
  bool IsFx3() const override { return inner_.IsFx3(); }
  bool IsFirmwareFamily33() const override { return inner_.IsFirmwareFamily33(); }
  int32_t AsyncReadFile(uint8_t* b, uint32_t n, bool w) override { return inner_.AsyncReadFile(b, n, w); }
  int32_t GetResultsBlocked(uint32_t t, uint32_t* n) override { return inner_.GetResultsBlocked(t, n); }
  hq::HWDevice* GetHWDevice() override { return inner_.GetHWDevice(); }

 private:
  hq::IUsbDevice& inner_;
  std::vector<Fault> faults_;
  std::vector<uint32_t> seen_;
};

// A rewrite of sector 2 that stops after its erase, the reader staying open:
// the next write of another record of the sector restores the previous
// contents first, so that only the new record differs from them, in the
// sector and in its backup. A restore that fails stops that write and keeps
// the backup, and the write after it succeeds.
TEST_F(Flash, AnInterruptedRewriteOfSectorTwoIsRestoredBeforeTheNextWrite) {
  // The read and program commands name the first page of the sector, 0x0200, and the erase names
  // sector 2 itself. In a rewrite the first such read loads the old contents and the second is the
  // read-back.
  const std::vector<uint8_t> readSector2{0x23, 0x02, 0x00}, programSector2{0x24, 0x02, 0x00},
      eraseSector2{0x22, 0xD8, 0x02};
  struct Case {
    const char* what;
    std::vector<FaultingUsb::Fault> faults;
    bool restoreFails;
  };
  const Case cases[] = {
      {"read-back of sector 2 fails", {{readSector2, 2}}, false},
      {"programming of sector 2 fails", {{programSector2, 1}}, false},
      {"programming fails, then the restore's erase", {{programSector2, 1}, {eraseSector2, 2}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    Open();
    auto old = Pattern(0x10000, 9);
    old[0] = 0xFF;
    old[1] = 0xFF;
    Chip().SetBytes(0x20000, old);
    // Declared before the memory so that it is destroyed after it. Counting starts here, so
    // commands sent by the fixture's own driver do not use up an occurrence.
    FaultingUsb usb(*usb_, c.faults);
    hq::CCamMemorySPI memory;
    ASSERT_EQ(memory.Initialize(&usb, nullptr), 0);
    const uint8_t type[2] = {0x00, 0x33};
    EXPECT_NE(memory.Write(hq::MR_DeviceType, type, 2, 0), 0);
    ASSERT_EQ(Chip().Bytes()[0x10000], 0x0F);
    const uint8_t magnetic[4] = {1, 2, 3, 4};
    if (c.restoreFails) {
      EXPECT_NE(memory.Write(hq::MR_MagneticData, magnetic, 4, 0), 0);
      const auto bytes = Chip().Bytes();
      EXPECT_EQ(bytes[0x10000], 0x0F) << "the backup is still pending";
      EXPECT_TRUE(std::equal(old.begin() + 2, old.end(), bytes.begin() + 0x10002)) << "the backup is kept";
    }
    ASSERT_EQ(memory.Write(hq::MR_MagneticData, magnetic, 4, 0), 0);
    auto expected = old;
    // Magnetic data begins at 0x2FCFE, which is 0xFCFE within the sector.
    std::copy(magnetic, magnetic + 4, expected.begin() + (0x2FCFE - 0x20000));
    const auto bytes = Chip().Bytes();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + 0x20000)) << "sector 2";
    // The interrupted write's device type must be gone. The restore returns to the state before
    // it, and this second write adds its own record and nothing else.
    EXPECT_EQ(bytes[0x2FFFC], old[0xFFFC]);
    EXPECT_EQ(bytes[0x2FFFD], old[0xFFFD]);
    EXPECT_EQ(bytes[0x10000], 0x00);
    EXPECT_TRUE(std::equal(old.begin() + 2, old.end(), bytes.begin() + 0x10002)) << "the backup in sector 1";
  }
}

// While mapping is on, writes change an image in RAM. The first access to a sector loads it once,
// and FinishRamMapping writes back each changed sector with one erase and one program. Both
// records lie in sector 2, so twenty writes cost a single load.
TEST_F(Flash, MappedWritesCostOneLoadEraseAndProgram) {
  Open();
  ASSERT_EQ(memory_->StartRamMapping(), 0);
  std::vector<uint8_t> expected;
  for (uint8_t i = 0; i < 10; ++i) {
    const uint8_t value[4] = {i, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 2), static_cast<uint8_t>(i + 3)};
    ASSERT_EQ(memory_->Write(hq::MR_MagneticData, value, 4, 0), 0);
    ASSERT_EQ(memory_->Write(hq::MR_UserData, value, 4, 0), 0);
  }
  uint8_t back[4] = {};
  // The read is answered from the image: it returns the last round's 9 while the chip is still
  // blank at that place.
  ASSERT_EQ(memory_->Read(hq::MR_MagneticData, back, 4, 0), 0);
  EXPECT_EQ(back[0], 9);
  auto counters = Chip().Count();
  EXPECT_EQ(counters.erases, 0u);
  EXPECT_EQ(counters.programmedBytes, 0u);
  EXPECT_EQ(counters.readBytes, 0x10000u) << "one sector load";
  EXPECT_EQ(Chip().Bytes()[0x2FCFE], 0xFF) << "nothing on the chip yet";

  ASSERT_EQ(memory_->FinishRamMapping(), 0);
  counters = Chip().Count();
  EXPECT_EQ(counters.erasedSectors, (std::vector<uint32_t>{2})) << "no backup protocol";
  EXPECT_EQ(counters.programmedBytes, 0x10000u);
  EXPECT_EQ(Chip().Bytes()[0x2FCFE], 9);
  EXPECT_EQ(Chip().Bytes()[0x2FD28], 9);
  // Finishing also ends the mapping, so a later mapped transfer needs a new StartRamMapping.
  EXPECT_FALSE(memory_->Mapping());
  // A second finish has nothing marked.
  Chip().ResetCounters();
  ASSERT_EQ(memory_->FinishRamMapping(), 0);
  EXPECT_EQ(Chip().Count().erases, 0u);
}

// A sector enters the write-back only once its load has succeeded. Otherwise the image would not
// hold the sector's other bytes, and finishing would replace the old contents with whatever it
// had.
TEST_F(Flash, ASectorWhoseLoadFailedIsNeverWrittenBack) {
  Open();
  auto old = Pattern(0x10000, 2);
  Chip().SetBytes(0x20000, old);
  ASSERT_EQ(memory_->StartRamMapping(), 0);
  sb::Faults f;
  f.failRequest = 1;  // the first page read of the load
  board_->SetFaults(f);
  const uint8_t value[4] = {1, 2, 3, 4};
  EXPECT_EQ(memory_->Write(hq::MR_MagneticData, value, 4, 0), hq::kDriverCallFailed);
  // Finishing succeeds because the failed write marked no sector; its error was already given to
  // the caller of Write.
  ASSERT_EQ(memory_->FinishRamMapping(), 0);
  EXPECT_EQ(Chip().Count().erases, 0u);
  const auto bytes = Chip().Bytes();
  EXPECT_TRUE(std::equal(old.begin(), old.end(), bytes.begin() + 0x20000));
}

// A transfer across sectors 3 and 4 whose first sector cannot be loaded:
// the load that follows succeeds, yet the transfer must fail, since the
// image does not hold sector 3.
TEST_F(Flash, AMappedTransferAcrossSectorsFailsWhenItsFirstLoadFails) {
  Open();
  auto old = Pattern(0x10000, 5);
  Chip().SetBytes(0x30000, old);
  const auto data = Pattern(0x200, 6);
  struct Case {
    const char* what;
    bool write;
  };
  for (const Case c : {Case{"write", true}, Case{"read", false}}) {
    // Every pass needs its own mapping, as the finish at the end of the previous one closed it.
    ASSERT_EQ(memory_->StartRamMapping(), 0);
    sb::Faults f;
    f.failRequest = 1;  // the first page read of sector 3's load
    board_->SetFaults(f);
    std::vector<uint8_t> back(0x200, 0xEE);
    // Record 9 begins at 0x30500: offset 0xFA00 reaches 0x3FF00-0x400FF.
    const int32_t r = c.write ? memory_->Write(hq::MR_HighLevelData, data.data(), 0x200, 0xFA00)
                              : memory_->Read(hq::MR_HighLevelData, back.data(), 0x200, 0xFA00);
    EXPECT_EQ(r, hq::kDriverCallFailed) << c.what;
    ASSERT_EQ(memory_->FinishRamMapping(), 0) << c.what;
    const auto bytes = Chip().Bytes();
    // Sector 3 must still hold its old bytes after the finish, the part outside the transfer
    // included.
    EXPECT_TRUE(std::equal(old.begin(), old.end(), bytes.begin() + 0x30000)) << c.what;
  }
}

// Both go on past a sector that fails and answer that first failure, even
// when the sectors after it succeed.
TEST_F(Flash, AFailedSectorIsAnsweredAfterTheOthersAreDone) {
  struct Case {
    const char* what;
    bool finish;
    std::vector<uint32_t> erased;
  };
  for (const Case& c : {Case{"erase of the whole chip", false, {1, 2, 3, 4, 5, 6, 7}},
                        Case{"write-back of the mapped sectors", true, {3}}}) {
    Open();
    const uint8_t value[4] = {1, 2, 3, 4};
    if (c.finish) {
      ASSERT_EQ(memory_->StartRamMapping(), 0);
      ASSERT_EQ(memory_->Write(hq::MR_MagneticData, value, 4, 0), 0) << "sector 2";
      ASSERT_EQ(memory_->Write(hq::MR_HighLevelData, value, 4, 0), 0) << "sector 3";
      Chip().ResetCounters();
    }
    sb::Faults f;
    // Set after the mapped writes, since a fault placed earlier would hit the load of sector 2
    // instead.
    f.failRequest = 1;  // the first sector's erase
    board_->SetFaults(f);
    const int32_t r = c.finish ? memory_->FinishRamMapping() : memory_->EraseTotalMemory(1u);
    EXPECT_EQ(r, hq::kDriverCallFailed) << c.what;
    EXPECT_EQ(Chip().Count().erasedSectors, c.erased) << c.what;
    if (c.finish) {
      EXPECT_EQ(Chip().Bytes()[0x30500], 1) << "the later sector is still written back";
    }
    Restart();
  }
}

// Unlike a record write, a restore or an erase of the whole chip covers every sector, the backup's
// sector 1 among them. An image one page short is refused although it is made of whole pages.
TEST_F(Flash, EraseAndRestoreTheWholeChip) {
  Open();
  uint32_t size = 0;
  ASSERT_EQ(memory_->ReadMemoryDump(nullptr, &size), 0);
  const auto image = Pattern(size, 6);
  EXPECT_EQ(memory_->RestoreMemoryDump(image.data(), size - 256), -2);
  ASSERT_EQ(memory_->RestoreMemoryDump(image.data(), size), 0);
  EXPECT_EQ(Chip().Bytes(), image);
  std::vector<uint8_t> dump(size);
  ASSERT_EQ(memory_->ReadMemoryDump(dump.data(), &size), 0);
  EXPECT_EQ(dump, image);
  EXPECT_EQ(memory_->EraseTotalMemory(0u), -2);
  Chip().ResetCounters();
  ASSERT_EQ(memory_->EraseTotalMemory(1u), 0);
  EXPECT_EQ(Chip().Count().erasedSectors, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  const auto bytes = Chip().Bytes();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace

namespace {

// Memories described by the settings file, read through the memory objects.
class SettingsBoards : public BoardFixture {};

// Runs the path from settings file to driver. The image files and the kept settings are written
// first, then the boards are loaded from the JSON and installed, and only then can the drivers
// open them by path.
TEST_F(SettingsBoards, MemoriesFromTheSettings) {
  std::vector<uint8_t> eeprom(0x1FE00, 0xFF);
  eeprom[0x1FF2] = 0x00;
  eeprom[0x1FF3] = 0x21;
  // In the image file the second half starts at 0x10000, not at 0xFF00 as in a memory dump. Index
  // 0x8000 of that half is block offset 0xDF00 + 0x8000, which is how it is read below.
  eeprom[0x10000 + 0x8000] = 0x42;  // the second half, past the high-level block
  std::vector<uint8_t> flash(0x30000, 0xFF);
  flash[0x2FD28] = 0x5A;  // user data
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before LoadBoards opens it.
  std::ofstream(dir_ / "eeprom.bin", std::ios::binary).write(reinterpret_cast<const char*>(eeprom.data()),
                                                             static_cast<std::streamsize>(eeprom.size()));
  std::ofstream(dir_ / "flash.bin", std::ios::binary).write(reinterpret_cast<const char*>(flash.data()),
                                                            static_cast<std::streamsize>(flash.size()));
  // What the simulated control library keeps for serials 83 and 84: the
  // boards hand the same bytes out as their high-level data.
  std::vector<uint8_t> kept(0xDF10);
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = static_cast<uint8_t>(i * 11 + 5);
  for (uint32_t serial : {83u, 84u})
    std::ofstream(dir_ / sb::MemoryFileName(serial), std::ios::binary)
        .write(reinterpret_cast<const char*>(kept.data()), static_cast<std::streamsize>(kept.size()));
  std::ofstream(dir_ / "simreader.json") << R"({"readers": [
    {"serial": 83, "board": {"chip": "FX2", "port": "2-1", "eeprom": 2, "eepromImage": "eeprom.bin", "temperature": 21.5}},
    {"serial": 84, "board": {"chip": "FX3", "port": "3-1", "flashBytes": 4194304, "flashImage": "flash.bin"}}]})";
  auto boards = sb::LoadBoards((dir_ / "simreader.json").string(), (dir_ / "sys").string());
  // Stops the test here if a board is missing, because both entries are indexed below.
  ASSERT_EQ(boards.size(), 2u);
  sb::InstallBoards(boards);

  hq::UsbDeviceCommon fx2, fx3;
  hq::CCamI2C i2c;
  ASSERT_EQ(fx2.Initialize(boards[0]->Path().c_str(), false), 0);
  ASSERT_EQ(i2c.Initialize(&fx2), 0);
  hq::CCamMemoryI2C e;
  ASSERT_EQ(e.Initialize(&fx2, &i2c), 0);
  EXPECT_TRUE(e.TwoHalves());
  uint32_t type = 0;
  ASSERT_EQ(e.GetDeviceType(&type), 0);
  EXPECT_EQ(type, 0x21u);
  uint8_t byte = 0;
  ASSERT_EQ(e.Read(hq::MR_HighLevelData, &byte, 1, 0xDF00 + 0x8000), 0);
  EXPECT_EQ(byte, 0x42);
  uint8_t config = 0;
  EXPECT_EQ(i2c.ReadReg(0x0049, 1, &config, 1), 0) << "the probe answers";
  std::vector<uint8_t> settings(kept.size());
  ASSERT_EQ(hq::ReadHighLevelSettings(e, settings.data(), static_cast<uint32_t>(settings.size())), 0);
  EXPECT_EQ(settings, kept);

  ASSERT_EQ(fx3.Initialize(boards[1]->Path().c_str(), false), 0);
  hq::CCamMemorySPI f;
  ASSERT_EQ(f.Initialize(&fx3, nullptr), 0);
  EXPECT_EQ(f.Kind(), 3);
  uint8_t user[16] = {};
  ASSERT_EQ(f.Read(hq::MR_UserData, user, 16, 0), 0);
  EXPECT_EQ(user[0], 0x5A);
  // Cleared so that the comparison below cannot pass on bytes left from the EEPROM read.
  std::fill(settings.begin(), settings.end(), 0);
  ASSERT_EQ(hq::ReadHighLevelSettings(f, settings.data(), static_cast<uint32_t>(settings.size())), 0);
  EXPECT_EQ(settings, kept);
}

}  // namespace

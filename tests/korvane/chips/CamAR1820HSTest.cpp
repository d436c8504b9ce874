// The AR1820HS driver on the simulated board: initialisation and the reset
// trace, the register shadow and writes, exposure and gain encodings, the
// stored shading list, video modes and their timing, the frame ladder,
// late lights and 12-bit frames, the device commands and the restore of
// stored settings on both paths. Waits run on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "korvane/chips/Ar1820Fixture.h"
#include "korvane/hw/MemoryMap.h"
#include "platform/registry.h"
#include "platform/simreader/BoardMemories.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
namespace reg = platform::registry;
using AR1820HS = tavrin_test::Ar1820Board;

// Reads pairs of hexadecimal register and value, one pair a line. Blank lines and lines that start
// with # are passed over. A file that cannot be opened gives an empty list and no error, so the
// caller has to check the size.
std::vector<std::pair<uint16_t, uint16_t>> ReadTrace() {
  std::ifstream in(TAVRIN_AR1820_TRACE);
  std::vector<std::pair<uint16_t, uint16_t>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned reg = 0, value = 0;
    // Both numbers must parse. A line with a single number, or with text that is not hexadecimal,
    // is dropped silently.
    if (std::sscanf(line.c_str(), "%x %x", &reg, &value) == 2)
      out.emplace_back(static_cast<uint16_t>(reg), static_cast<uint16_t>(value));
  }
  return out;
}

// An owner that lacks one service.
class PartialReader : public tavrin_test::ArReaderStandIn {
 public:
  using ArReaderStandIn::ArReaderStandIn;
  ci::IPort* GetPort() override { return nullptr; }
};

// Two different refusals: -2 for no owner at all, -32 for an owner that cannot supply a service.
// The log is cleared after Open, so what it holds later can come only from the second Initialize
// call.
TEST_F(AR1820HS, InitializeRefusesAMissingOwnerOrService) {
  Open();
  EXPECT_EQ(chip_->Initialize(nullptr, nullptr), -2);
  PartialReader partial(&usb_, &i2c_, &memory_, nullptr);
  board_->ClearLog();
  EXPECT_EQ(chip_->Initialize(&partial, nullptr), -32);
  EXPECT_TRUE(board_->Log().empty()) << "nothing is sent before the services are there";
  EXPECT_TRUE(sensor_->Writes().empty());
}

// The first start and a later reset must send the same register sequence, compared write by write
// and in order against the recorded trace. What differs is the 0xBC request: one at the first
// start, none at the second reset.
TEST_F(AR1820HS, ResetWritesTheTablesInOrderAndKeepsTheShadow) {
  Open();
  ASSERT_EQ(Start(), 0);
  const auto expected = ReadTrace();
  // Stops the test when the trace file is missing or cut short, before the comparison prints a
  // long and misleading difference.
  ASSERT_EQ(expected.size(), 348u);
  EXPECT_EQ(sensor_->Writes(), expected);
  EXPECT_EQ(chip_->Shadow(0x301A), 0x0218);
  // 0x2001 is a channel gain of 64 in bits 7 to 15 (64 x 128 = 0x2000) with 1 in the low seven
  // bits. The gain tests below build their expected values on this start state.
  for (const uint16_t reg : {0x3056, 0x3058, 0x305A, 0x305C}) EXPECT_EQ(chip_->Shadow(reg), 0x2001) << reg;
  EXPECT_DOUBLE_EQ(chip_->PixelClock(), 512.0);
  EXPECT_EQ(chip_->OutputBits(), 8);
  EXPECT_EQ(chip_->GpifBusWidth(), 2);
  EXPECT_EQ(RequestsOf(0xBC), 1u) << "the parallel interface is loaded once";
  EXPECT_EQ(chip_->DeviceType(), 1);
  // The port: direction 0x81, value 1.
  EXPECT_EQ(board_->GpioDirection() & 0xFF, 0x81u);
  EXPECT_EQ(board_->Gpio() & 1, 1u);
  EXPECT_TRUE(board_->FifoRunning());
  // A second reset sends the same writes and no interface request.
  sensor_->ClearWrites();
  board_->ClearLog();
  EXPECT_EQ(chip_->SensorReset(), 0);
  EXPECT_EQ(sensor_->Writes(), expected);
  EXPECT_EQ(RequestsOf(0xBC), 0u);
  // The 9 shows that the second output is really written: it must come back as 0.
  uint32_t version = 0, second = 9;
  EXPECT_EQ(chip_->GetVersion(&version, &second), 0);
  EXPECT_EQ(version, 0x50u);
  EXPECT_EQ(second, 0u);
}

// The refusal is set before Start, so the writes of the reset meet it. The failure comes out of
// initialisation as -1.
TEST_F(AR1820HS, ResetFailsWithMinusOneWhenTheSensorRefusesWrites) {
  Open();
  sensor_->SetFailWrites(true);
  EXPECT_EQ(Start(), -1);
}

// SetGains and SetGainsAndBalance fill the same registers by different rules. The code encoding
// leaves the low seven bits of the channel registers and the high bits of 0x305E as they were; the
// linear encoding replaces both.
TEST_F(AR1820HS, GainEncodings) {
  OpenAndStart();
  // Code encoding keeps bits 7-15 of 0x305E's shadow.
  ASSERT_EQ(chip_->WriteReg(0x305E, 0x1280), 0);
  struct CodeCase {
    uint16_t code, low7;
  };
  // Code 20 gives 0x1280 | 0x22 = 0x12A2 in 0x305E. The four channel values 3, 4, 5 and 6 all
  // differ, so two arguments swapped on the way to their registers would show. Blue, for example,
  // becomes 1 | (3 << 7) = 0x0181.
  for (const CodeCase c : {CodeCase{20, 0x22}, CodeCase{87, 0x3E}, CodeCase{0, 0x01}}) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(chip_->SetGains(c.code, 3, 4, 5, 6), 0);
    EXPECT_EQ(sensor_->Reg(0x305E), 0x1280 | c.low7);
    EXPECT_EQ(sensor_->Reg(0x3058), (0x2001 & 0x7F) | (3 << 7)) << "blue";
    EXPECT_EQ(sensor_->Reg(0x305A), (0x2001 & 0x7F) | (4 << 7)) << "red";
    EXPECT_EQ(sensor_->Reg(0x305C), (0x2001 & 0x7F) | (5 << 7)) << "green-blue";
    EXPECT_EQ(sensor_->Reg(0x3056), (0x2001 & 0x7F) | (6 << 7)) << "green-red";
  }
  // Each of the three SetGains calls writes 1 and then 0 to 0x0104, which makes six writes in all.
  EXPECT_EQ(WritesOf(0x0104), (std::vector<uint16_t>{1, 0, 1, 0, 1, 0}));
  // Linear encoding: 16 = unity.
  struct LinearCase {
    uint16_t gain, blue, global, blueReg;
  };
  // Gain 24 is 1.5 times unity and gives the low bits 0x51, which go into 0x305E and into the
  // channel register as well. With blue 128 that is (128 << 7) | 0x51 = 0x4051. The high bits
  // 0x1280 left by the code cases are gone from 0x305E.
  for (const LinearCase c : {LinearCase{16, 64, 0x0001, 0x2001}, LinearCase{24, 128, 0x0051, 0x4051},
                             LinearCase{32, 64, 0x0002, 0x2002}, LinearCase{48, 64, 0x0052, 0x2052}}) {
    SCOPED_TRACE(c.gain);
    ASSERT_EQ(chip_->SetGainsAndBalance(c.gain, c.blue, 64, 64, 64), 0);
    EXPECT_EQ(sensor_->Reg(0x305E), c.global);
    EXPECT_EQ(sensor_->Reg(0x3058), c.blueReg);
  }
}

TEST_F(AR1820HS, RegisterWritesAndTheShadow) {
  OpenAndStart();
  const uint16_t two[2] = {1, 2};
  // With the last argument true a run of two registers is refused before anything reaches the
  // sensor. The run of three below passes false and goes through.
  EXPECT_EQ(chip_->WriteSensorRegisterBlock(0x3000, two, 2, true), -2);
  EXPECT_TRUE(sensor_->Writes().empty());
  // A block lands in consecutive registers and their shadows.
  const uint16_t run[3] = {0x1111, 0x2222, 0x3333};
  // Register addresses advance by two for each 16-bit value, so the three values land in 0x3600,
  // 0x3602 and 0x3604.
  ASSERT_EQ(chip_->WriteSensorRegisterBlock(0x3600, run, 3, false), 0);
  EXPECT_EQ(chip_->Shadow(0x3604), 0x3333);
  EXPECT_EQ(sensor_->Reg(0x3602), 0x2222);
  // 0x3FE2 and above reach the sensor only.
  ASSERT_EQ(chip_->WriteReg(0x3FE2, 0x1234), 0);
  EXPECT_EQ(sensor_->Reg(0x3FE2), 0x1234);
  // The shadow ends below 0x3FE2. Asking it for a register past its end gives 0, not the value
  // just written, so such a register has to be read from the sensor.
  EXPECT_EQ(chip_->Shadow(0x3FE2), 0);
  // A failed write leaves the shadow.
  sensor_->SetFailWrites(true);
  // The shadow must follow the sensor: it takes a new value only once the bus write has succeeded.
  // Updating it first would leave 0x9999 here while the sensor still holds 0x1111.
  EXPECT_NE(chip_->WriteReg(0x3600, 0x9999), 0);
  EXPECT_EQ(chip_->Shadow(0x3600), 0x1111);
  // Shading switches answer the bus result as it is.
  EXPECT_LT(chip_->EnableShadingCorrection(), 0);
  sensor_->SetFailWrites(false);
  EXPECT_EQ(chip_->EnableShadingCorrection(), 0);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
  EXPECT_EQ(chip_->DisableShadingCorrection(), 0);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x0000);
  // Outside reads go to the sensor, never the shadow.
  uint16_t value = 7;
  EXPECT_EQ(chip_->ReadReg(0x3FE2, &value), 0);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(chip_->ReadReg(0x3000, nullptr), -2);
  sensor_->SetFailReads(true);
  value = 7;
  EXPECT_NE(chip_->ReadReg(0x3000, &value), 0);
  // A failed read leaves the caller's variable alone, so the result code has to be checked before
  // the value is used.
  EXPECT_EQ(value, 7);
  uint32_t version = 0x77, second = 5;
  EXPECT_NE(chip_->GetVersion(&version, &second), 0);
  EXPECT_EQ(version, 0x77u);
  // The second output is set to 0 even when the version read fails, while the first keeps the
  // caller's value.
  EXPECT_EQ(second, 0u);
}

// An exposure unit is 100 microseconds. The frame period is the longer of the frame's readout time
// and the exposure, and the late-light and timeout tests below rest on it.
TEST_F(AR1820HS, ExposureLinesAndFramePeriod) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x26), 0);
  // 0x26: line length 9216, 4006 lines at 512 MHz.
  ASSERT_EQ(chip_->SetExposure(100), 0);
  // 100 units are 10 ms: 100 x 100 x 512 / 9216 = 555.6, cut to 555 lines.
  EXPECT_EQ(sensor_->Reg(0x3012), static_cast<uint16_t>(100 * 100 * 512.0 / 9216));
  // Reading out 4006 lines takes 72.1 ms, longer than the 10 ms exposure, so the period is 72 ms.
  // At 2000 units the exposure of 200 ms is the longer one and sets the period.
  EXPECT_EQ(chip_->FramePeriodMs(), static_cast<uint32_t>(4006.0 * 9216 / 512000));
  ASSERT_EQ(chip_->SetExposure(2000), 0);
  EXPECT_EQ(chip_->FramePeriodMs(), 200u);
  EXPECT_EQ(chip_->CurrentExposure(), 2000);
  // Lines beyond 16 bits stop at 0xFFFF.
  ASSERT_EQ(chip_->SetExposure(20000), 0);
  // 20000 units would need about 111111 lines. Without the limit the 16-bit register would wrap
  // round to a much shorter exposure.
  EXPECT_EQ(sensor_->Reg(0x3012), 0xFFFF);
  sensor_->SetFailReads(true);
  EXPECT_NE(chip_->SetExposure(100), 0);
  // SetExposure depends on a sensor read. When that fails the period becomes 0 and does not keep
  // the value of the last good call.
  EXPECT_EQ(chip_->FramePeriodMs(), 0u);
}

// Stores a list of two entries, resets, and sees them in the sensor with
// the correction switched off for the load and on after it.
void StoreAndLoad(tavrin_test::Ar1820Board& t, uint8_t flags, const std::vector<uint8_t>& list,
                  const std::vector<std::pair<uint16_t, uint16_t>>& expect) {
  // The header is four bytes: 1 for a stored list, the number of entries (2), a zero, and the
  // flags that set the width of an entry. The entries follow directly.
  std::vector<uint8_t> record = {1, 2, 0, flags};
  record.insert(record.end(), list.begin(), list.end());
  auto& chip = *t.Chip();
  // The length must cover the header and all entries the count promises. With flags 0 that is 4 +
  // 2 x 2 = 8 bytes, so 7 are refused.
  EXPECT_EQ(chip.LSCCommands(3, record.data(), static_cast<uint32_t>(record.size()) - 1), -2) << "list cut short";
  ASSERT_EQ(chip.LSCCommands(3, record.data(), static_cast<uint32_t>(record.size())), 0);
  uint8_t header[4] = {};
  ASSERT_EQ(chip.LSCCommands(1, header, 4), 0);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 4), std::vector<uint8_t>(record.begin(), record.begin() + 4));
  // Cleared after the list is stored, so the switches collected below come from the reset alone.
  t.Sensor()->ClearWrites();
  ASSERT_EQ(chip.SensorReset(), 0);
  EXPECT_EQ(t.Sensor()->Reg(0x3780), 0x8000) << "shading on after the list";
  for (const auto& [reg, value] : expect) EXPECT_EQ(t.Sensor()->Reg(reg), value) << reg;
  std::vector<uint16_t> switches;
  // Collects the writes to 0x3780 in order. The final register value alone would not show that the
  // correction was off while the coefficients changed.
  for (const auto& [r, v] : t.Sensor()->Writes())
    if (r == 0x3780) switches.push_back(v);
  EXPECT_EQ(switches, (std::vector<uint16_t>{0x0000, 0x8000}));
}

TEST_F(AR1820HS, StoredShadingListOfBytesTakesTwoBytesAnEntry) {
  Open();
  ASSERT_EQ(Start(), 0);
  // With flags 0 the pair 0x10, 0x20 means register 0x0010 gets 0x0020: address and value are one
  // byte each and are widened with zeros.
  StoreAndLoad(*this, 0, {0x10, 0x20, 0x12, 0x30}, {{0x0010, 0x0020}, {0x0012, 0x0030}});
}

TEST_F(AR1820HS, StoredShadingListOfWordsTakesFourBytesAnEntry) {
  Open();
  ASSERT_EQ(Start(), 0);
  // With flags 3 both parts are 16 bits wide, low byte first: 00 36 34 12 is register 0x3600 with
  // value 0x1234.
  StoreAndLoad(*this, 3, {0x00, 0x36, 0x34, 0x12, 0x02, 0x36, 0x78, 0x56}, {{0x3600, 0x1234}, {0x3602, 0x5678}});
}

// The reader's memory records the board data script makes.
std::vector<uint8_t> MemoryImage(const char* name) {
  // A missing file gives an empty vector; Put turns that into a test failure.
  std::ifstream in(std::string(TAVRIN_AR1820_DATA) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AR1820HSMemory : public AR1820HS {
 protected:
  // Maps the record to its flash address and puts the bytes straight into the simulated flash.
  // Call it after Open, which makes the board, and before Start, because initialisation reads
  // these records.
  void Put(int32_t record, const char* image) {
    const std::vector<uint8_t> bytes = MemoryImage(image);
    ASSERT_FALSE(bytes.empty()) << image;
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, true,
                            0, &at),
              0);
    board_->Flash().SetBytes(at.address, bytes);
  }
};

TEST_F(AR1820HSMemory, ShadingListInTheReadersMemoryIsLoadedAtInitialisation) {
  Open();
  // Three entries, 16-bit addresses, 8-bit values: 3 bytes each.
  Put(hq::MR_LSCStatus, "lsc-status.bin");
  Put(hq::MR_LSCData, "lsc-data.bin");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(sensor_->Reg(0x3600), 0x0011);
  EXPECT_EQ(sensor_->Reg(0x3602), 0x0022);
  EXPECT_EQ(sensor_->Reg(0x3640), 0x0033);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
}

// A manufacturer's calibration in the reader's memory selects the specific
// restore after initialisation; its white shading undoes the model's lens.
TEST_F(AR1820HSMemory, StoredSpecificCalibrationSelectsTheSpecificRestore) {
  // Initialisation has to find three things in memory: the settings table, the calibration version
  // and the calibration block. They are stored between Open and Start, and the restores below then
  // take the specific path.
  Open();
  // The table goes in as the driver saves it: index, entry size, length.
  const std::vector<uint8_t> table = MemoryImage("settings-table.bin");
  // A row takes 16 bytes; the three rows expected below make 48.
  ASSERT_EQ(table.size() % 16, 0u);
  // The length is two bytes, high byte first. The 48 bytes of this table are stored as 0x00, 0x30.
  std::vector<uint8_t> saved = {0, 16, static_cast<uint8_t>(table.size() >> 8), static_cast<uint8_t>(table.size())};
  saved.insert(saved.end(), table.begin(), table.end());
  ASSERT_EQ(memory_.Write(hq::MR_BlockTable, saved.data(), static_cast<uint32_t>(saved.size()), 0), 0);
  Put(hq::MR_SpecialCalibrationVersion, "specific-version.bin");
  Put(hq::MR_SpecialCalibrationData, "specific-block.bin");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->SettingsCount(), 3u);
  EXPECT_EQ(chip_->SpecificVersion(), 0x81000001u);
  uint32_t version = 0;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &version), 0);
  EXPECT_EQ(version, 0x81000001u);
  // Light 4 folds to the light-18 row; no record of it: no shading.
  sensor_->ClearWrites();
  EXPECT_EQ(chip_->RestoreSettings(0x26, 4, 1, 1), 0);
  EXPECT_EQ(chip_->CurrentExposure(), 120);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x0000);
  EXPECT_EQ(WritesOf(0x301A).back(), 0x040C);
  // White: its row at half the exposure in the small mode, its polynomial.
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  ASSERT_EQ(chip_->RestoreSettings(0x28, 1, 1, 1), 0);
  EXPECT_EQ(chip_->CurrentExposure(), 450);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
  EXPECT_EQ(sensor_->Reg(0x3600), 0x0010);
  // A channel's five coefficients take 10 bytes, so 0x3600 + 30 is the first coefficient of the
  // fourth channel.
  EXPECT_EQ(sensor_->Reg(0x3600 + 10 * 3), 0x0010) << "the same set for every channel";
  auto frame = Frame(0x28);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  auto green = [&](uint32_t x, uint32_t y) { return static_cast<double>(frame[static_cast<size_t>(y) * 1224 + x]); };
  const double centre = green(612, 460);
  // The centre must be bright enough for the 3 % limit to mean something. At level 60 it allows
  // 1.8 levels; in a nearly black frame rounding alone could decide the result.
  EXPECT_GT(centre, 60);
  for (const auto& [x, y] : {std::pair{20u, 20u}, std::pair{1200u, 20u}, std::pair{20u, 900u}, std::pair{1200u, 900u}})
    EXPECT_NEAR(green(x, y), centre, centre * 0.03) << x << "," << y;
  // The ultraviolet record's colour matrix.
  float matrix[12] = {};
  const uint8_t selector = 1;
  ASSERT_EQ(chip_->GetColorCorrectionMat(0x80, matrix, 0, &selector), 0);
  EXPECT_FLOAT_EQ(matrix[0], 1.5123f);
  // The matrix has three rows of four values, so index 10 is the third value of the third row, on
  // the diagonal.
  EXPECT_FLOAT_EQ(matrix[10], 1.2606f);
  // The manufacturer's table is not cleared.
  EXPECT_EQ(chip_->ClearSettings(), 0);
  // ClearSettings answers 0 although it keeps the rows, so its result does not tell whether the
  // table was emptied.
  EXPECT_EQ(chip_->SettingsCount(), 3u);
}

TEST_F(AR1820HS, NoStoredShadingListLeavesTheCorrectionAlone) {
  OpenAndStart();
  EXPECT_TRUE(WritesOf(0x3780).empty());
  uint8_t header[4] = {};
  ASSERT_EQ(chip_->LSCCommands(1, header, 4), 0);
  // A first byte of 1 marks a stored list. The header read itself succeeds either way, so a caller
  // has to look at the byte.
  EXPECT_NE(header[0], 1);
  EXPECT_EQ(chip_->LSCCommands(4, header, 4), 0);
  EXPECT_EQ(chip_->LSCCommands(9, header, 4), 0);
  EXPECT_EQ(chip_->LSCCommands(1, nullptr, 4), -2);
}

TEST_F(AR1820HS, VideoModeWindowsAndTiming) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x27), 0);
  EXPECT_EQ(sensor_->Reg(0x3004), 8);
  EXPECT_EQ(sensor_->Reg(0x3008), 4901);
  EXPECT_EQ(sensor_->Reg(0x3006), 3693);
  EXPECT_EQ(sensor_->Reg(0x034C), 2448);
  EXPECT_EQ(sensor_->Reg(0x034E), 1840);
  EXPECT_EQ(sensor_->Reg(0x3040), 0x28C3);
  EXPECT_EQ(sensor_->Reg(0x300A), 2400);
  EXPECT_EQ(sensor_->Reg(0x300C), 30200);
  EXPECT_EQ(sensor_->Reg(0x3F00), 112);
  EXPECT_EQ(sensor_->Reg(0x3F02), 908);
  EXPECT_EQ(sensor_->Reg(0x3F1E), 0x0004) << "8-bit reduced analogue table";
  EXPECT_TRUE(sensor_->Streaming());
  EXPECT_EQ(chip_->GetVideoMode(), 0x27);
  // The receiver configured with the mode's width, high byte first.
  bool configured = false;
  // Looks for the 15-byte 0xBA request and checks its width bytes: 2448 is 0x0990, so 0x09 and
  // then 0x90. If several requests match, the last one decides.
  for (const auto& r : tavrin_test::BoardFixture::Vendor(*board_))
    if (r.setup[1] == 0xBA && r.setup[2] == 1 && r.data.size() == 15)
      configured = r.data[11] == (2448 >> 8) && r.data[12] == (2448 & 0xFF);
  EXPECT_TRUE(configured);
  // The same mode again: no traffic.
  board_->ClearLog();
  sensor_->ClearWrites();
  EXPECT_EQ(chip_->SetVideoMode(0x27), 0);
  EXPECT_TRUE(board_->Log().empty());
  // Size classes.
  for (const auto& [cls, want] : {std::pair{0, 0x28}, std::pair{1, 0x26}, std::pair{2, 0x27}, std::pair{3, 77}}) {
    // 77 is a marker. Class 3 has no mode and the call still answers 0, so the untouched 77 is the
    // one sign that nothing was chosen.
    int32_t mode = 77;
    EXPECT_EQ(chip_->GetVideoModeFor(cls, &mode), 0);
    EXPECT_EQ(mode, want) << cls;
  }
  // An unknown code: no window, a negative answer, yet current.
  sensor_->ClearWrites();
  EXPECT_LT(chip_->SetVideoMode(0x29), 0);
  for (const uint16_t reg : {0x3002, 0x3004, 0x3006, 0x3008, 0x300A, 0x300C}) EXPECT_TRUE(WritesOf(reg).empty()) << reg;
  // The two writes to 0x301A still go out for an unknown code; just the window and timing
  // registers are left out.
  EXPECT_EQ(WritesOf(0x301A), (std::vector<uint16_t>{0x10D8, 0x071C}));
  EXPECT_EQ(WritesOf(0x3F1E), std::vector<uint16_t>{0x0004});
  // The failed code is remembered as the current mode, so GetVideoMode does not tell whether the
  // last change succeeded.
  EXPECT_EQ(chip_->GetVideoMode(), 0x29);
}

// With this product ID the line length stays 5000 in both bit depths. On the default board 12 bits
// need longer lines.
TEST_F(AR1820HS, E3ControllersUseShortLines) {
  auto config = tavrin_test::Fx3Board();
  config.productId = 0xE315;
  OpenAndStart(config);
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  EXPECT_EQ(sensor_->Reg(0x300C), 5000);
  uint8_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
  // The mode code has not changed, but the new bit depth is waiting to be applied, so this call is
  // not skipped as a plain repeat would be.
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  EXPECT_EQ(sensor_->Reg(0x300C), 5000);
  EXPECT_EQ(sensor_->Reg(0x0112), 0x0C0C);
}

// Bad frames slow the sensor down in steps: first the exposure coefficient goes from 1.4 to 1.9,
// then the divider goes to 1 and then to 2. The steps outlast the request that caused them, so the
// second half starts from 1.9 and divider 1.
TEST_F(AR1820HS, BadFramesClimbTheLadderThenGiveUp) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x27), 0);
  ASSERT_EQ(chip_->SetGains(20, 70, 80, 64, 66), 0);
  auto frame = Frame(0x27);
  // Two short frames: the coefficient, then the first divider step.
  sensor_->SetFrameFault(sb::Ar1820Sensor::FrameFault::Short, 2);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_DOUBLE_EQ(chip_->ExposureCoefficient(), 1.9);
  EXPECT_EQ(chip_->FreqDivider(), 1);
  // Divider 1 stretches the timing by 1.5: 2400 x 1.5 = 3600 lines and 30200 x 1.5 = 45300 for the
  // line length. Divider 2 doubles the base values to 4800 and 60400.
  EXPECT_EQ(sensor_->Reg(0x300A), 3600);
  EXPECT_EQ(sensor_->Reg(0x300C), 45300);
  EXPECT_EQ(sensor_->Reg(0x305A) >> 7, 80) << "gains re-applied";
  uint32_t total = 0, bad = 9, divider = 0;
  ASSERT_EQ(chip_->GetFrameCounters(&total, &bad, &divider), 0);
  // The total counts failed frames: two short ones and one good one give 2. The bad count belongs
  // to a single request and is back at 0 when that ends.
  EXPECT_EQ(total, 2u);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(divider, 1u);
  EXPECT_EQ(chip_->GetFrameCounters(nullptr, &bad, &divider), -2);
  // Six failed frames in one request: divider 2, then nothing.
  sensor_->SetFrameFault(sb::Ar1820Sensor::FrameFault::Late, 6);
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -13);
  // After six bad frames the buffer is cleared, so a caller that ignores the -13 sees black and no
  // remains of a broken frame.
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(chip_->FreqDivider(), 2);
  EXPECT_EQ(sensor_->Reg(0x300A), 4800);
  EXPECT_EQ(sensor_->Reg(0x300C), 60400);
  ASSERT_EQ(chip_->GetFrameCounters(&total, &bad, &divider), 0);
  EXPECT_EQ(total, 8u);
  EXPECT_EQ(bad, 0u);
  // Twelve bits at divider 2: the line length stops at 0xFFFF.
  uint8_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
  EXPECT_TRUE(chip_->ReapplyPending());
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // 60400 is already close to the 16-bit limit and 12 bits need still longer lines, so the value
  // is held at 0xFFFF to keep it from wrapping.
  EXPECT_EQ(sensor_->Reg(0x300C), 0xFFFF);
  EXPECT_FALSE(chip_->ReapplyPending());
}

// Starting from coefficient 1.4 and divider 0, the six attempts of one request are enough to climb
// all the steps. The request itself still fails.
TEST_F(AR1820HS, FreshDriverReachesTheLastStepWithinOneRequest) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  auto frame = Frame(0x28);
  sensor_->SetFrameFault(sb::Ar1820Sensor::FrameFault::Failed, 6);
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -13);
  EXPECT_DOUBLE_EQ(chip_->ExposureCoefficient(), 1.9);
  EXPECT_EQ(chip_->FreqDivider(), 2);
  // The next request gets its frame at the slow timing.
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // A good frame does not bring the faster timing back.
  EXPECT_EQ(chip_->FreqDivider(), 2);
  EXPECT_GT(*std::max_element(frame.begin(), frame.end()), 0);
}

TEST_F(AR1820HS, DeviceErrorsEndTheRequestAtOnce) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  auto frame = Frame(0x28);
  sb::Faults faults;
  faults.failRead = 1;  // the first queued read fails with a device error
  board_->SetFaults(faults);
  // A device error is not a bad frame: it returns at once with its own code, climbs no step and
  // does not clear the buffer. It still adds one to the total.
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), -31);
  EXPECT_DOUBLE_EQ(chip_->ExposureCoefficient(), 1.4) << "no retry";
  EXPECT_EQ(frame[0], 0xAB) << "the buffer is left as it was";
  uint32_t total = 0, bad = 0, divider = 0;
  ASSERT_EQ(chip_->GetFrameCounters(&total, &bad, &divider), 0);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(bad, 0u) << "reset when the request ends";
  board_->SetFaults(sb::Faults{});
  EXPECT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(chip_->GetRawFrame(nullptr, 10), -2);
}

TEST_F(AR1820HS, LateLightsTakeFramesUntilTheWindowPassed) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  ASSERT_EQ(chip_->SetExposure(2000), 0);
  ASSERT_EQ(chip_->FramePeriodMs(), 200u);
  // Every frame takes 100 ms of the virtual clock.
  sensor_->SetFrameHook([this] { clock_.AdvanceNs(100'000'000); });
  auto frame = Frame(0x28);
  struct Case {
    const char* what;
    uint32_t frames;  // 1.4 x 200 = 280 ms, 1.9 x 200 = 380 ms
  };
  // A frame that may have been exposed before the light changed is thrown away. Frames end at 100,
  // 200 and 300 ms; the third is the first past 280 ms, and for 380 ms it is the fourth.
  for (const Case c : {Case{"coefficient 1.4", 3}, Case{"coefficient 1.9", 4}}) {
    SCOPED_TRACE(c.what);
    if (c.frames == 4) {
      // One short frame moves the coefficient to 1.9 without touching the divider, so the frame
      // period stays 200 ms for the second case.
      sensor_->SetFrameFault(sb::Ar1820Sensor::FrameFault::Short, 1);
      ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
      ASSERT_DOUBLE_EQ(chip_->ExposureCoefficient(), 1.9);
    }
    // The light time is set right before the request, because the window is measured from it on
    // the same virtual clock.
    ci::LightTimeRecord now{clock_.NowNs(), 1};
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &now), 0);
    const uint32_t before = sensor_->FramesRendered();
    ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
    EXPECT_EQ(sensor_->FramesRendered() - before, c.frames);
    EXPECT_FALSE(chip_->SkipFrame());
  }
  // A skip request throws one good frame away.
  int32_t skip = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_SKIP_FRAME_FLAG, &skip), 0);
  const uint32_t before = sensor_->FramesRendered();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(sensor_->FramesRendered() - before, 2u);
  EXPECT_FALSE(chip_->SkipFrame());
  // The timeout is twice the late-light window: 200 x 1.9 x 2 = 760 ms.
  EXPECT_EQ(chip_->FrameTimeoutMs(), static_cast<uint32_t>(200 * 1.9 * 2));
}

TEST_F(AR1820HS, TwelveBitFramesAreReadPackedAndDeliveredAsBytes) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x26), 0);
  ASSERT_EQ(chip_->SetExposure(200), 0);
  auto eight = Frame(0x26);
  // One byte a pixel: 4896 x 3680 = 18017280. The caller's buffer keeps this size in 12-bit mode
  // too.
  ASSERT_EQ(eight.size(), 18017280u);
  ASSERT_EQ(chip_->GetRawFrame(eight.data(), static_cast<uint32_t>(eight.size())), 0);
  uint8_t on = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LOW_BITS, &on), 0);
  board_->ClearLog();
  auto twelve = Frame(0x26);
  ASSERT_EQ(chip_->GetRawFrame(twelve.data(), static_cast<uint32_t>(twelve.size())), 0);
  EXPECT_EQ(sensor_->Reg(0x0112), 0x0C0C);
  EXPECT_EQ(sensor_->Reg(0x300C), 14800);
  EXPECT_EQ(sensor_->Reg(0x3F00), 76);
  EXPECT_EQ(PipeResets(), 1u) << "the pipe is reset for the other format";
  // Two 12-bit pixels are packed in three bytes: 18017280 x 3 / 2 = 27025920 bytes on the wire.
  EXPECT_EQ(sensor_->LastFrameBytes(), 27025920u);
  // The centre pixel: the 12-bit sample through the tree's curve.
  const size_t centre = static_cast<size_t>(1840) * 4896 + 2448;
  // Compares with the sample the sensor model really sent, so both the unpacking position and the
  // curve from 12 to 8 bits are checked.
  EXPECT_EQ(twelve[centre], korvane::Compand12(sensor_->LastFrameSample(2448, 1840)));
  EXPECT_GT(twelve[centre], 0);
}

TEST_F(AR1820HS, TemperatureUnitStartsOnAZeroReading) {
  OpenAndStart();
  float celsius = -5.0f;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CAMERA_TEMP, &celsius), 0);
  // The first call answers 0 without giving a temperature, because it has just started the unit. A
  // caller has to preset the variable to tell this from a reading.
  EXPECT_EQ(celsius, -5.0f) << "no reading yet";
  EXPECT_EQ(WritesOf(0x30B4), (std::vector<uint16_t>{0x0000, 0x0011}));
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CAMERA_TEMP, &celsius), 0);
  EXPECT_FLOAT_EQ(celsius, 41.5f);
  EXPECT_EQ(chip_->GetSensorTemperature(nullptr), -2);
}

TEST_F(AR1820HS, TemperatureDebugSettingReadsTheSensorWithEveryFrame) {
  ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_FALSE(chip_->TemperatureDebug()) << "no setting: off";
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"ImageSensorTempDebug", 1),
            reg::ERROR_SUCCESS);
  // The setting is looked up during a reset, so a changed value has no effect until the next one.
  ASSERT_EQ(chip_->SensorReset(), 0);
  EXPECT_TRUE(chip_->TemperatureDebug());
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  auto frame = Frame(0x28);
  sensor_->ClearWrites();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  EXPECT_EQ(WritesOf(0x30B4), (std::vector<uint16_t>{0x0000, 0x0011})) << "the unit started on a zero reading";
  sensor_->ClearWrites();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // By now the unit gives a reading that is not zero, so it is not started again.
  EXPECT_TRUE(WritesOf(0x30B4).empty());
  // Once set, a reset keeps it.
  ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, u"Software\\Tavrin\\Orvessa (x64)", u"ImageSensorTempDebug", 0),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(chip_->SensorReset(), 0);
  EXPECT_TRUE(chip_->TemperatureDebug());
  ::unsetenv("TAVRIN_REGISTRY_DIR");
}

TEST_F(AR1820HS, DeviceCommands) {
  OpenAndStart();
  int32_t value = 0;
  // Out-of-range codes are refused without the lock.
  {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, done = false;
    std::recursive_mutex* lock = usb_.GetLock();
    // The USB lock is recursive, so it has to be held by a second thread; held by this one it
    // would not block the calls below.
    std::thread holder([&] {
      std::lock_guard<std::recursive_mutex> g(*lock);
      std::unique_lock<std::mutex> u(m);
      held = true;
      cv.notify_all();
      // Waiting gives up m but not the USB lock, which stays held until done is set.
      cv.wait(u, [&] { return done; });
    });
    {
      std::unique_lock<std::mutex> u(m);
      cv.wait(u, [&] { return held; });
    }
    // If the range check came after taking the lock, this call would hang while the holder waits
    // for done.
    EXPECT_EQ(chip_->ExecuteCommand(0, &value), -2);
    EXPECT_EQ(chip_->ExecuteCommand(22, &value), -2);
    {
      std::lock_guard<std::mutex> u(m);
      done = true;
    }
    cv.notify_all();
    // The thread uses m, cv and the flags by reference, so it must end before they leave scope.
    holder.join();
  }
  // The data pointer is valid here, so -2 is about the code itself. The six codes left between 1
  // and 21 are the ones tried with null data below.
  for (const int32_t code : {1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 15, 17, 18, 19, 20})
    EXPECT_EQ(chip_->ExecuteCommand(code, &value), -2) << code;
  value = 5;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_JPEG_MODE, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &value), 0);
  // 4 is the answer while no specific version is set; any non-zero specific version takes its
  // place, as the 7 shows.
  EXPECT_EQ(value, 4);
  chip_->SetSpecificVersion(7);
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &value), 0);
  EXPECT_EQ(value, 7);
  chip_->SetSpecificVersion(0);
  // Null data.
  for (const int32_t code : {7, 9, 13, 14, 16, 21}) EXPECT_EQ(chip_->ExecuteCommand(code, nullptr), -2) << code;
  // The same bit depth leaves the re-apply flag.
  uint8_t off = 0;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LOW_BITS, &off), 0);
  EXPECT_FALSE(chip_->ReapplyPending());
  value = 3;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_SKIP_FRAME_FLAG, &value), 0);
  EXPECT_TRUE(chip_->SkipFrame());
}

// The restore: rows of the settings table, the specific block.
class AR1820HSRestore : public AR1820HS {
 protected:
  // Adds one row through the same append call the driver's table uses. Gain 20 and blue 70 are the
  // defaults that the table-path test looks for in the registers.
  void Row(uint32_t mode, uint32_t light, uint16_t exposure, uint16_t gain = 20, uint16_t blue = 70) {
    ci::SettingsRow row;
    row.videoMode = mode;
    row.lightMode = light;
    row.gain = gain;
    row.blue = blue;
    row.red = 80;
    row.greenBlue = 64;
    row.greenRed = 66;
    row.exposure = exposure;
    ASSERT_EQ(ci::AppendSettingsEntry(*chip_, row), 0);
  }
  // Fills record k: video mode 38 (0x26), light, selector and the shading mark in bytes 0 to 3,
  // then 25 coefficients from byte 6, low byte first. The values run from 0x0100 to 0x0118 and all
  // differ, so a coefficient in the wrong register is noticed.
  void Record(uint32_t k, uint8_t light, uint8_t selector, bool shading) {
    uint8_t* r = chip_->SpecificData() + k * ci::kAr1820SpecificRecordBytes;
    r[0] = 38;
    r[1] = light;
    r[2] = selector;
    r[3] = shading ? 1 : 0;
    for (int i = 0; i < 25; ++i) {
      const uint16_t v = static_cast<uint16_t>(0x0100 + i);
      r[6 + 2 * i] = static_cast<uint8_t>(v);
      r[7 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
  }
};

TEST_F(AR1820HSRestore, TablePathFoldsLightsAndIntensities) {
  OpenAndStart();
  Row(0x26, 18, 100);
  Row(0x26, 20, 200);
  Row(0x26, 22, 300);
  Row(0x26, 3, 100);
  Row(0x26, 30, 600);
  Row(0x26, 33, 400);
  Row(0x26, 2, 700);
  struct Case {
    const char* what;
    int32_t light, intensity;
    int32_t exposure;
  };
  // The ultraviolet light is interpolated between its own row (100, intensity 1) and the light-30
  // row (600, intensity 6). One step is (600 - 100) / 5 = 100, so intensity 10 gives 100 + 9 x 100
  // = 1000, and 11 is limited to 10. Light 18 chooses among the rows 18, 20 and 22 and does not
  // interpolate. Light 33 at intensity 1 gives 400 / 4 = 100.
  const Case cases[] = {
      {"light 18 at 3 looks up 20", 18, 3, 200},
      {"light 18 at 6 looks up 22", 18, 6, 300},
      {"light 18 at 1 looks up 18", 18, 1, 100},
      {"light 12 looks up 18", 12, 5, 100},
      {"intensity 0 is 1", 18, 0, 100},
      {"UV at 6: the light-30 row", 3, 6, 600},
      {"UV at 1: its own row", 3, 1, 100},
      {"UV at 10 extrapolates", 3, 10, 1000},
      {"UV at 11 is 10", 3, 11, 1000},
      {"light 33 at 1 is a quarter", 33, 1, 100},
      {"light 33 at 5 unchanged", 33, 5, 400},
      {"light 27 looks up 2", 27, 1, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t none = 0;
    // Lowers the flag first, so that finding it raised afterwards is the work of this restore and
    // not of the case before.
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_SKIP_FRAME_FLAG, &none), 0);
    EXPECT_EQ(chip_->RestoreSettings(0x26, c.light, c.intensity, 1), 0);
    EXPECT_EQ(chip_->CurrentExposure(), c.exposure);
    EXPECT_TRUE(chip_->SkipFrame());
    EXPECT_EQ(sensor_->Reg(0x3058) >> 7, 70) << "blue through the code encoding";
    EXPECT_EQ(sensor_->Reg(0x305E) & 0x7F, 0x22);
  }
  // No row: nothing set, the skip flag raised, 0.
  sensor_->ClearWrites();
  EXPECT_EQ(chip_->RestoreSettings(0x27, 1, 1, 1), 0);
  EXPECT_TRUE(WritesOf(0x3012).empty());
}

TEST_F(AR1820HSRestore, UltravioletStepAgainstRowZeroWithoutALight30Row) {
  OpenAndStart();
  // This row has to go in first, since row zero is the one used when light 30 has no row. The step
  // is (50 - 100) / 5 = -10, and intensity 3 is two steps: 100 - 20 = 80.
  Row(0x26, 1, 50);
  Row(0x26, 3, 100);
  EXPECT_EQ(chip_->RestoreSettings(0x26, 3, 3, 1), 0);
  EXPECT_EQ(chip_->CurrentExposure(), 100 + 2 * ((50 - 100) / 5));
}

TEST_F(AR1820HSRestore, SpecificPathLoadsTheShadingOfTheRecord) {
  OpenAndStart();
  // A non-zero version sends RestoreSettings down the specific path. Without it the same rows
  // would be read by the table rules of the tests above.
  chip_->SetSpecificVersion(3);
  Row(0x26, 1, 400, 24, 128);
  Record(0, 1, 2, true);
  // Light 0: nothing at all.
  EXPECT_EQ(chip_->RestoreSettings(0x26, 0, 1, 2), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
  // Mode 28 uses the mode-38 row at half its exposure, linear gains.
  ASSERT_EQ(chip_->RestoreSettings(28, 1, 1, 2), 0);
  // The mode is decimal 28, not 0x28. It borrows the row of mode 38 (0x26) and halves it: 400 / 2
  // = 200.
  EXPECT_EQ(chip_->CurrentExposure(), 200);
  EXPECT_EQ(sensor_->Reg(0x305E), 0x0051);
  EXPECT_EQ(sensor_->Reg(0x3058), 0x4051);
  // The polynomial is centred on the full sensor, 4896 / 2 and 3680 / 2, even though a smaller
  // mode was asked for.
  EXPECT_EQ(sensor_->Reg(0x3782), 2448);
  EXPECT_EQ(sensor_->Reg(0x3784), 1840);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
  // Five blocks 0x40 apart, each with four channels of five 16-bit coefficients. For j = 2, c = 1,
  // i = 3 the register is 0x3600 + 0x80 + 10 + 6 = 0x3690 and holds 0x0100 + 13 = 0x010D, the same
  // for all four channels.
  for (int j = 0; j < 5; ++j)
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 5; ++i)
        ASSERT_EQ(sensor_->Reg(static_cast<uint16_t>(0x3600 + 0x40 * j + 10 * c + 2 * i)), 0x0100 + 5 * j + i);
  EXPECT_EQ(sensor_->Reg(0x301A), 0x040C);
  // The restore opens with 0x8008 and ends with 0x040C in 0x301A, with the settings loaded in
  // between.
  EXPECT_EQ(WritesOf(0x301A).front(), 0x8008);
  // Light 39: the light-1 row at 1.5 times.
  ASSERT_EQ(chip_->RestoreSettings(0x26, 39, 1, 2), 0);
  EXPECT_EQ(chip_->CurrentExposure(), 600);
  // Another selector: no shading, nothing loaded.
  sensor_->ClearWrites();
  ASSERT_EQ(chip_->RestoreSettings(0x26, 1, 1, 1), 0);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x0000);
  EXPECT_TRUE(WritesOf(0x3600).empty());
  // A record without coefficients keeps the correction off.
  Record(0, 1, 2, false);
  ASSERT_EQ(chip_->RestoreSettings(0x26, 1, 1, 2), 0);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x0000);
  // The frame request restarts the frame first and skips no late light.
  ci::LightTimeRecord now{clock_.NowNs(), 1};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_LAST_LIGHT_TIME, &now), 0);
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  // Cleared after the mode change, so the first write to 0x301A seen below belongs to the frame
  // request.
  sensor_->ClearWrites();
  auto frame = Frame(0x28);
  const uint32_t before = sensor_->FramesRendered();
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // The light was set just now, yet one frame is enough: after a specific restore the frame is
  // restarted and no late-light window is waited for.
  EXPECT_EQ(sensor_->FramesRendered() - before, 1u);
  EXPECT_EQ(WritesOf(0x301A).front(), 0x040E);
}

TEST_F(AR1820HS, ModelShadingFlattensTheFalloffWhenEnabled) {
  OpenAndStart();
  ASSERT_EQ(chip_->SetVideoMode(0x28), 0);
  ASSERT_EQ(chip_->SetExposure(300), 0);
  auto frame = Frame(0x28);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  auto at = [&](uint32_t x, uint32_t y) { return static_cast<int>(frame[static_cast<size_t>(y) * 1224 + x]); };
  const int centre = at(612, 460), corner = at(2, 2);
  EXPECT_LT(corner, centre * 0.9) << "the lens darkens the corners";
  // Gain 1 + 0.4 r^2 undoes the falloff: x^2 and y^2 at 0.2 each.
  const uint16_t one = 0x0010, fifth = 0x4CCD;  // 1.0 and 0.2
  uint16_t row0[20] = {}, row2[20] = {};
  // Block 0 holds the constant and, at index 2, the square along one axis; index 0 of block 2 is
  // the square along the other. At a corner both squares are 1, so the gain is 1 + 0.2 + 0.2 =
  // 1.4, while the centre keeps gain 1.
  for (int c = 0; c < 4; ++c) {
    row0[c * 5 + 0] = one;
    row0[c * 5 + 2] = fifth;
    row2[c * 5 + 0] = fifth;
  }
  ASSERT_EQ(chip_->WriteSensorRegisterBlock(0x3600, row0, 20, false), 0);
  ASSERT_EQ(chip_->WriteSensorRegisterBlock(0x3680, row2, 20, false), 0);
  // The squares are measured from this centre. With another one the gain would no longer mirror
  // the falloff and the corners would differ.
  ASSERT_EQ(chip_->WriteReg(0x3782, 2448), 0);
  ASSERT_EQ(chip_->WriteReg(0x3784, 1840), 0);
  ASSERT_EQ(chip_->EnableShadingCorrection(), 0);
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  // Three levels leave room for the rounding of the coefficient codes and of the 8-bit pixels.
  EXPECT_NEAR(at(2, 2), at(612, 460), 3);
}

}  // namespace

// The light-board controller over the simulated board's light board: the
// skip check, the address change and the retry budget, the filter, board
// version waits and the boot loader, diodes, sound, power limit and the
// charge balancing of the battery readers.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/LightBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::IndicatorDiode;
using korvane::hw::InitializeRequest;
using Cmd = std::pair<uint8_t, uint8_t>;

// Only the first flag is set, which brings up the light controller. These boards have no sensor
// attached.
constexpr InitializeRequest kLightsOnly{true, false, false, false, 1};

class Light : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // Dropped before the base teardown, while the board it has open still exists.
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // A reader of that type and abilities with a light board of that version.
  void Open(uint32_t type, uint32_t abilities, uint16_t version) {
    board_ = Add(tavrin_test::Fx2Board());
    eeprom_ = sb::AddEeprom(*board_, true);
    // The records are stored high byte first: type 36 becomes {0x00, 0x24}, and abilities
    // 0x1000000 become {1, 0, 0, 0}.
    const uint8_t t[2] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    Put(hq::MR_DeviceType, t, 2);
    const uint8_t a[4] = {static_cast<uint8_t>(abilities >> 24), static_cast<uint8_t>(abilities >> 16),
                          static_cast<uint8_t>(abilities >> 8), static_cast<uint8_t>(abilities)};
    Put(hq::MR_DeviceAbilities, a, 4);
    lights_ = std::make_shared<sb::LightBoard>(version);
    lights_->Attach(*board_);
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  }
  // Writes into the simulated EEPROM at the address MapRecord gives, so it has to run before
  // Initialize reads the record.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    auto& b = eeprom_.first->Bytes();
    std::copy(bytes, bytes + length, b.begin() + at.address);
  }
  // Opened and started with lights; the board's log cleared.
  ci::CCamLight& Started(uint32_t type, uint32_t abilities, uint16_t version) {
    Open(type, abilities, version);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. The log is cleared
    // afterwards so that a test sees only the commands it causes itself.
    EXPECT_EQ(reader_->Initialize(kLightsOnly), 0);
    lights_->ClearLog();
    return Controller();
  }
  // The cast result is dereferenced unchecked, so this is for readers that started with a
  // CCamLight controller. The reference dies with the reader: take a new one after each TearDown
  // and SetUp.
  ci::CCamLight& Controller() { return *dynamic_cast<ci::CCamLight*>(reader_->GetLightController(true)); }

  std::shared_ptr<sb::Board> board_;
  // Takes the type from the helper's return value without calling it. The first member points to
  // the memory whose bytes Put fills.
  decltype(sb::AddEeprom(std::declval<sb::Board&>(), true)) eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
};

TEST_F(Light, StartReadsTheVersionSwitchesTheBoardOnAndSendsNoOff) {
  Open(1, 0, 0x2505);
  ASSERT_EQ(reader_->Initialize(kLightsOnly), 0);
  EXPECT_STREQ(reader_->LightName(), "base");
  uint16_t version = 0;
  EXPECT_EQ(Controller().GetVersion(&version, false), 0);
  EXPECT_EQ(version, 0x2505);
  // No sensor: the board is switched on; mode 0 mask 0 counts as current,
  // and without a filter nothing is switched.
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x36, 0x00}}));
  EXPECT_TRUE(lights_->SwitchedOn());
}

TEST_F(Light, AReaderWhoseBoardIsMissingFailsToStart) {
  Open(1, 0, 0x2505);
  // With word 0 the board answers at no address the controller tries, so the start has to return
  // an error.
  lights_->SetWord(0);
  EXPECT_NE(reader_->Initialize(kLightsOnly), 0);
}

TEST_F(Light, SkipCheckAndMasks) {
  auto& light = Started(2, 0, 0x2C10);
  // The start leaves mask 0 current, so mask 0xFF makes this a new request and it is sent. The
  // same call again matches both mode and mask and produces no traffic at all.
  EXPECT_EQ(light.SetLight(ci::LM_OFF, 0xFF, true), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x00, 0x00}}));
  lights_->ClearLog();
  EXPECT_EQ(light.SetLight(ci::LM_OFF, 0xFF, true), 0);
  EXPECT_TRUE(lights_->Log().empty());
  // The mode stays 7 but the mask changes, so both requests are sent. The mask is part of what
  // counts as current.
  EXPECT_EQ(light.SetLight(7, 0x0F, false), 0);
  EXPECT_EQ(light.SetLight(7, 0x30, false), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x01, 0x0F}, {0x01, 0x30}}));
  // Starts at -1, so reading 7 shows that the command filled it in.
  int32_t mode = -1;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_LIGHT, &mode), 0);
  EXPECT_EQ(mode, 7);
}

TEST_F(Light, ModesByBoardVersion) {
  // Each case gives the board version, the requested mode and mask, and the exact command and data
  // pairs expected on the bus.
  struct Case {
    uint16_t version;
    int32_t mode;
    uint8_t mask;
    std::vector<Cmd> sent;
  };
  // The same request is coded by board. Mode 1 with mask 0 sends data 0x0F on 0x2505, 0xFF on
  // 0x1000 and 0x00 on 0x2C05, while an explicit mask 0x33 passes through on 0x2D01. Some masks
  // are translated (0x41 becomes 0x06 on 0x2505) or dropped (mode 3 on 0x2C05). An empty list
  // means the call succeeds and sends nothing; modes 31 and -4 switch 0x2C05 off.
  const std::vector<Case> cases = {
      {0x2505, 1, 0, {{0x01, 0x0F}}},      {0x2D01, 1, 0x33, {{0x01, 0x33}}}, {0x2C05, 1, 0, {{0x01, 0x00}}},
      {0x1000, 1, 0, {{0x01, 0xFF}}},      {0x3201, 2, 0, {{0x05, 0x00}}},    {0x2505, 7, 0x41, {{0x01, 0x06}}},
      {0x2505, 10, 0x11, {{0x05, 0xA0}}},  {0x2A05, 5, 0, {{0x01, 0x02}}},    {0x3201, 24, 0, {{0x02, 0x02}}},
      {0x2505, 23, 0, {}},                 {0x2505, 26, 0, {}},               {0x2C05, 14, 0, {{0x19, 0x00}}},
      {0x2C05, 13, 0x05, {{0x0F, 0x05}}},  {0x2C05, 31, 0, {{0x00, 0x00}}},   {0x2C05, -4, 0, {{0x00, 0x00}}},
      {0x2C05, 34, 0, {{0x08, 0x02}}},     {0x2C05, 3, 0x07, {{0x0B, 0x00}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version << " mode " << std::dec << c.mode);
    auto& light = Started(2, 0, c.version);
    EXPECT_EQ(light.SetLight(c.mode, c.mask, false), 0);
    EXPECT_EQ(lights_->Commands(), c.sent);
    // A fresh fixture for each case, so that no mode, mask or board version carries over. The
    // boards of the last case are removed by hand, and the final SetUp balances the TearDown that
    // gtest runs itself.
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Light, AddressChangeAndRetryBudget) {
  auto& light = Started(2, 0, 0x2C10);
  lights_->SetWord(0);  // unplugged
  // Retries pause in real time. Only a lower bound is checked, so a slow machine cannot fail the
  // test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(light.SetLight(ci::LM_WHITE, 0, false), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // One write goes to the first address, then four to the alternative one: the first try there and
  // three retries. The controller stays on the alternative address even though that failed as
  // well.
  EXPECT_EQ(lights_->WritesAt(0x0422), 1u);
  EXPECT_EQ(lights_->WritesAt(0x0C22), 4u);
  EXPECT_EQ(light.BoardAddress(), 0x0C22);
  lights_->ClearLog();
  EXPECT_NE(light.SetLight(ci::LM_IR, 0, false), 0);
  // The retry budget is spent by now, so a further failure costs a single write instead of four.
  EXPECT_EQ(lights_->WritesAt(0x0C22), 1u);
  // Plugged in at the alternative word: one success restores the budget.
  lights_->SetWord(0x0C22);
  EXPECT_EQ(light.SetLight(ci::LM_IR, 0, false), 0);
  // The success put the counter back to 0. After the next unplugging there are again four writes,
  // all at 0x0C22, as the controller does not go back to the first address.
  EXPECT_EQ(light.RetryCount(), 0);
  lights_->SetWord(0);
  lights_->ClearLog();
  EXPECT_NE(light.SetLight(ci::LM_WHITE, 0, false), 0);
  EXPECT_EQ(lights_->WritesAt(0x0C22), 4u);
  EXPECT_EQ(lights_->WritesAt(0x0422), 0u);
}

TEST_F(Light, FilterModeWithoutAFilterSendsNothingButBecomesCurrent) {
  auto& light = Started(2, 0, 0x2C10);
  ASSERT_EQ(light.SetLight(ci::LM_WHITE, 0, false), 0);
  lights_->ClearLog();
  // Abilities 0 mean no filter, so the call succeeds without traffic. It still replaces white as
  // the current mode, which is why the white request after it goes out again.
  EXPECT_EQ(light.SetLight(ci::LM_FILTER, 1, true), 0);
  EXPECT_TRUE(lights_->Log().empty());
  EXPECT_EQ(light.SetLight(ci::LM_WHITE, 0, false), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x01, 0x00}}));
}

TEST_F(Light, FilterFittedIsSwitchedInAtStart) {
  // The bit 0x1000000 in the abilities says that a filter is fitted; the other tests leave it
  // clear. Here the start itself moves the filter to 1, and mask 0 moves it back.
  Open(2, 0x1000000, 0x2C10);
  ASSERT_EQ(reader_->Initialize(kLightsOnly), 0);
  EXPECT_EQ(lights_->Filter(), 1);
  lights_->ClearLog();
  EXPECT_EQ(Controller().SetLight(ci::LM_FILTER, 0, false), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x10, 0x00}}));
}

TEST_F(Light, Board2503WaitsAfterGroupWrites) {
  auto& light = Started(2, 0, 0x2503);
  // The waits are measured on the real clock and differ by group: at least 15 ms after white and
  // 50 ms after infrared.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(light.SetWhiteGroup(1), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(15));
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(light.SetInfraredGroup(1), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

TEST_F(Light, BootLoaderIsStartedAndTypeOneVersionCorrected) {
  Open(1, 0, 0x2C10);
  // The start has to bring the board out of its boot loader before it can use it. On a type 1
  // reader it then replaces the high byte of the version: 0x2C10 becomes 0x2510, with the low byte
  // kept.
  lights_->SetInBootLoader(true);
  ASSERT_EQ(reader_->Initialize(kLightsOnly), 0);
  EXPECT_FALSE(lights_->InBootLoader());
  uint16_t version = 0;
  EXPECT_EQ(Controller().GetVersion(&version, false), 0);
  EXPECT_EQ(version, 0x2510);  // the board took type 0x25
}

TEST_F(Light, TypeOneBoardThatKeepsItsVersionFailsAfterThreeCorrections) {
  Open(1, 0, 0x2C10);
  // The board ignores the type command, so its version stays wrong and the start gives up with -1
  // after a fixed number of tries.
  lights_->SetObeysBoardType(false);
  EXPECT_EQ(reader_->Initialize(kLightsOnly), -1);
  size_t corrections = 0;
  // Each match adds 1. Other commands sent during the start are not counted.
  for (const auto& c : lights_->Commands()) corrections += c == Cmd{0x30, 0x25};
  EXPECT_EQ(corrections, 3u);
}

TEST_F(Light, Diodes) {
  auto& one = Started(2, 0x100000, 0x2C10);  // one diode
  // The fields are colour, diode and frequency: colour 2 on diode 1 at frequency 7. The frequency
  // is the data byte, 0x07, and the colour decides the command.
  IndicatorDiode d{2, 1, 7};
  EXPECT_EQ(one.ExecuteCommand(ci::LEC_DIODE_COLOR, &d), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x21, 0x07}}));
  lights_->ClearLog();
  EXPECT_EQ(one.ExecuteCommand(ci::LEC_DIODE_COLOR, &d), 0);
  EXPECT_TRUE(lights_->Commands().empty()) << "same colour and frequency";
  // Switching off is not subject to the repeat check: two equal requests send two commands, unlike
  // the lit colour above.
  IndicatorDiode off{0, 0, 0};
  EXPECT_EQ(one.ExecuteCommand(ci::LEC_DIODE_COLOR, &off), 0);
  EXPECT_EQ(one.ExecuteCommand(ci::LEC_DIODE_COLOR, &off), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x22, 0x00}, {0x22, 0x00}}));
  TearDown();
  boards_.clear();
  SetUp();
  auto& four = Started(2, 0x400000, 0x2C10);
  // Diodes count from 0, so 3 is the last of four and 4 is refused with -2. Before anything is
  // set, the colour reads as all ones and the frequency as 0.
  IndicatorDiode query{0, 3, 0};
  EXPECT_EQ(four.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), 0);
  EXPECT_EQ(query.colour, 0xFFFFFFFFu);
  EXPECT_EQ(query.frequency, 0);
  query.diode = 4;
  EXPECT_EQ(four.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), -2);
  // Diode 2 is the third one. Reading it back gives the colour and frequency last set for that
  // diode.
  IndicatorDiode third{3, 2, 9};
  EXPECT_EQ(four.ExecuteCommand(ci::LEC_DIODE_COLOR, &third), 0);
  EXPECT_EQ(lights_->Commands(), (std::vector<Cmd>{{0x2A, 0x33}}));
  query.diode = 2;
  EXPECT_EQ(four.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), 0);
  EXPECT_EQ(query.colour, 3u);
  EXPECT_EQ(query.frequency, 9);
  // A command number the controller does not handle gives the same -2 as a diode out of range.
  EXPECT_EQ(four.ExecuteCommand(16, &query), -2);
}

TEST_F(Light, SoundAndPowerLimitByBoard) {
  struct Case {
    uint16_t version;
    uint32_t buzzes;
    int32_t limit;
  };
  // The versions sit in pairs on either side of a limit: the buzzer works from 0x2503 but not on
  // 0x2502, and the power limit is read from 0x2C10 but gives -30 on 0x2C0F.
  for (const Case c : {Case{0x2502, 0, -30}, Case{0x2503, 1, -30}, Case{0x2C0F, 1, -30}, Case{0x2C10, 1, 0}}) {
    SCOPED_TRACE(c.version);
    auto& light = Started(2, 0, c.version);
    lights_->SetPowerLimitFlag(5);
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_PLAY_SOUND, nullptr), 0);
    EXPECT_EQ(lights_->Buzzes(), c.buzzes);
    // With the sound off, playing still returns 0 but the buzz count does not grow.
    uint8_t off = 0;
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_SET_SOUND, &off), 0);
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_PLAY_SOUND, nullptr), 0);
    EXPECT_EQ(lights_->Buzzes(), c.buzzes);
    // Starts at 9 so that a write is visible. The board's flag is 5, yet the answer is 1: any such
    // non-zero flag is reported as a plain yes.
    uint8_t limit = 9;
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_POWER_LIMIT, &limit), c.limit);
    if (c.limit == 0) EXPECT_EQ(limit, 1);
    TearDown();
    boards_.clear();
    SetUp();
  }
}

class Charging : public Light {
 protected:
  // Writes power-supply files in the layout of Linux sysfs under the scratch folder, one mains
  // adapter and one battery. Every call overwrites them, so it can follow the start; the battery
  // status reads Discharging even with mains on.
  void Power(bool mains, int percent) {
    const auto root = dir_ / "sys" / "class" / "power_supply";
    std::filesystem::create_directories(root / "AC");
    std::filesystem::create_directories(root / "BAT0");
    std::ofstream(root / "AC" / "type") << "Mains\n";
    std::ofstream(root / "AC" / "online") << (mains ? 1 : 0) << "\n";
    std::ofstream(root / "BAT0" / "type") << "Battery\n";
    std::ofstream(root / "BAT0" / "capacity") << percent << "\n";
    std::ofstream(root / "BAT0" / "status") << "Discharging\n";
  }
};

TEST_F(Charging, BalancesTheDeviceAgainstTheComputer) {
  struct Case {
    bool mains;
    int pc;
    uint8_t device;
    std::vector<Cmd> sent;
  };
  // On battery with the computer at 30, a device at 36 gets 0x1C 0x01, while 41 gets nothing, and
  // neither does 36 against a computer at 50. On mains a device at 20 gets 0x1C 0x00 and one at 36
  // gets nothing.
  const std::vector<Case> cases = {
      {false, 30, 36, {{0x1C, 0x01}}},
      {false, 30, 41, {}},
      {false, 50, 36, {}},
      {true, 30, 20, {{0x1C, 0x00}}},
      {true, 30, 36, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pc " << c.pc << " device " << int(c.device));
    auto& light = Started(36, 0, 0x2C10);
    Power(c.mains, c.pc);
    lights_->SetAccumulator(0, c.device, 0);
    // The second byte selects the accumulator going in, and the first carries the charge coming
    // out.
    uint8_t data[2] = {0, 0};
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, data), 0);
    EXPECT_EQ(data[0], c.device);
    // The query may send other commands too, so only those that switch charging are compared.
    std::vector<Cmd> switched;
    for (const auto& s : lights_->Commands())
      if (s.first == 0x1C) switched.push_back(s);
    EXPECT_EQ(switched, c.sent);
    TearDown();
    boards_.clear();
    SetUp();
  }
}

TEST_F(Charging, AFailedReadSwitchesNothingAndIsReturned) {
  auto& light = Started(36, 0, 0x2C10);
  Power(false, 30);
  lights_->SetWord(0);
  // 77 marks the output byte: finding it unchanged shows that a failed read does not overwrite the
  // caller's data.
  uint8_t data[2] = {77, 0};
  EXPECT_NE(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, data), 0);
  EXPECT_EQ(data[0], 77);
}

TEST_F(Light, SecondAccumulatorOfTypeTwenty) {
  Open(20, 0, 0x2C10);
  // Type 20 has its own controller; the base one is run directly here.
  ci::CCamLight light;
  // Started without the light flag, so that the reader brings up no controller of its own and the
  // local one is the only user of the light board.
  ASSERT_EQ(reader_->Initialize(InitializeRequest{false, false, false, false, 1}), 0);
  ci::LightInitInfo info;
  info.deviceType = 20;
  ASSERT_EQ(light.Initialize(reader_.get(), &info), 0);
  lights_->SetAccumulator(1, 63, 0);
  lights_->SetAccumulator(0, 12, 0);
  // Index 1 selects the second accumulator, at 63, and index 0 the first, at 12. The different
  // charges show that the index is honoured.
  uint8_t data[2] = {0, 1};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, data), 0);
  EXPECT_EQ(data[0], 63);
  data[1] = 0;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, data), 0);
  EXPECT_EQ(data[0], 12);
}

}  // namespace

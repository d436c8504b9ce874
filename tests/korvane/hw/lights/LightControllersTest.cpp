// The combination, port-driven and expander light controllers over the
// simulated board: what each light mode puts on the light board, the FX3
// GPIO word, port D and the I/O expander, in order, with the masks the lines
// are written under.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvane/hw/BoardFixture.h"
#include "korvane/hw/MemoryMap.h"
#include "korvane/hw/lights/LightControllers.h"
#include "korvane/reader/CamReaderDevice.h"
#include "platform/simreader/BoardMemories.h"
#include "platform/simreader/IoExpander.h"
#include "platform/simreader/LightBoard.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using korvane::hw::IndicatorDiode;
using korvane::hw::InitializeRequest;
using Events = std::vector<std::string>;

// The reader brings up no light controller of its own, so the light traffic in a test comes from
// the controller that test builds.
constexpr InitializeRequest kNoLights{false, false, false, false, 1};

// The top byte is cast before the shift: as a plain int, a byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Both numbers are passed whatever the format; printf ignores arguments the format does not use,
// so one-number formats work too. Text beyond 63 characters is cut off.
std::string Hex(const char* format, uint32_t a, uint32_t b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// Most tests here build their controller as a local object, which is therefore gone before
// TearDown destroys the reader it talks through. Some controllers write to the board in their
// destructor, so this order matters.
class Lights : public tavrin_test::BoardFixture {
 protected:
  void SetUp() override {
    BoardFixture::SetUp();
    ::setenv("TAVRIN_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    reader_.reset();
    ::unsetenv("TAVRIN_REGISTRY_DIR");
    BoardFixture::TearDown();
  }
  // Gives each case of a table a new board and reader. TearDown is virtual, so a derived fixture
  // drops its own objects first. A controller held by the test must already be destroyed, which is
  // why the loops build theirs in an inner block.
  void Restart() {
    TearDown();
    boards_.clear();
    SetUp();
  }
  // A reader with a light board of the version (0: none), opened and
  // initialised without lights; the board's log cleared. The controller is
  // told `type`; the reader object runs as `readerType` (the port-driven
  // types need camera chips whose drivers this test does not use).
  void Open(sb::BoardConfig config, uint32_t type, uint32_t abilities, uint16_t version, uint32_t readerType = 0) {
    board_ = Add(config);
    eeprom_ = sb::AddEeprom(*board_, true);
    if (readerType == 0) readerType = type;
    // High byte first: type 20 is stored as 00 14.
    const uint8_t t[2] = {static_cast<uint8_t>(readerType >> 8), static_cast<uint8_t>(readerType)};
    Put(hq::MR_DeviceType, t, 2);
    // Also high byte first: abilities 0x200000 are stored as 00 20 00 00.
    const uint8_t a[4] = {static_cast<uint8_t>(abilities >> 24), static_cast<uint8_t>(abilities >> 16),
                          static_cast<uint8_t>(abilities >> 8), static_cast<uint8_t>(abilities)};
    Put(hq::MR_DeviceAbilities, a, 4);
    if (version != 0) {
      lights_ = std::make_shared<sb::LightBoard>(version);
      lights_->Attach(*board_);
    }
    reader_ = std::make_shared<ci::CCamReaderDevice>();
    ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
    ASSERT_EQ(reader_->Initialize(kNoLights), 0);
    // The controller takes its type from info_ and not from the EEPROM, which is how it can be
    // told another type than the reader runs as.
    info_.deviceType = type;
    info_.deviceAbilities = abilities;
    // Cleared after the reader's own start, so Traffic begins with the first request of the light
    // controller.
    board_->ClearLog();
    if (lights_) lights_->ClearLog();
  }
  // Puts the record directly into the simulated EEPROM at the address MapRecord gives. Open does
  // this before the reader is initialised, since the reader takes its type and abilities from
  // there.
  void Put(int32_t record, const uint8_t* bytes, uint32_t length) {
    hq::MappedRecord at;
    ASSERT_EQ(hq::MapRecord(hq::MemoryKind::Eeprom, record, bytes, length, 0, true, 0, &at), 0);
    auto& b = eeprom_.first->Bytes();
    std::copy(bytes, bytes + length, b.begin() + at.address);
  }
  // The line and light-board traffic since the log was cleared: "gpio
  // value/mask", "portD value" (the byte written), "dirD value", "i2c word:
  // bytes".
  Events Traffic() const {
    Events out;
    for (const auto& r : Vendor(*board_)) {
      // Request type 0x40 is a vendor request from the host to the device. Reads have another
      // type, so they do not appear in the list.
      if (r.setup[0] != 0x40) continue;
      const uint8_t request = r.setup[1];
      if (request == 0xB8 && Index(r) == 0 && r.data.size() >= 8)
        out.push_back(Hex("gpio %X/%X", Le32(r.data.data()), Le32(r.data.data() + 4)));
      else if (request == 0xA7)
        out.push_back(Hex(Index(r) == 0 ? "portD %02X" : "dirD %02X", Value(r) & 0xFF));
      else if (request == 0xA6 || request == 0xA1) {
        // The request's value field is printed as the word and the payload follows byte by byte,
        // so two zero bytes sent under 0x0422 read "i2c 0422: 00 00".
        std::string line = Hex("i2c %04X:", Value(r));
        for (const uint8_t b : r.data) line += Hex(" %02X", b);
        out.push_back(line);
      }
    }
    return out;
  }
  static sb::BoardConfig Fx2(uint16_t firmware = 0x2201) {
    auto c = tavrin_test::Fx2Board();
    c.firmwareWord = firmware;
    return c;
  }
  // The firmware word matters to the controllers: for a type 32 reader QK64 reports version 0x0102
  // with 0x3301 but 0x0100 with 0x2201, and drives other lines.
  static sb::BoardConfig Fx3(uint16_t firmware = 0x3301) {
    auto c = tavrin_test::Fx3Board();
    c.firmwareWord = firmware;
    return c;
  }

  std::shared_ptr<sb::Board> board_;
  decltype(sb::AddEeprom(std::declval<sb::Board&>(), true)) eeprom_;
  std::shared_ptr<sb::LightBoard> lights_;
  std::shared_ptr<ci::CCamReaderDevice> reader_;
  ci::LightInitInfo info_;
};

// ---------------------------------------------------------------------------

TEST_F(Lights, ComboModesByBoard) {
  struct Case {
    uint16_t version;
    int32_t mode;
    Events traffic;
  };
  // The write that turns the light board off. It comes first in the modes lit through the GPIO
  // lines.
  const std::string off = "i2c 0422: 00 00";
  // What was lit goes out before the new light comes on: mode 4 sends the board's off before the
  // lines, mode 1 clears the lines before the board. Versions 0x2A10 and 0x3201 get no GPIO
  // writes, nor does 0x2C00. An empty list is a mode the board cannot show: nothing is sent, yet
  // the call succeeds and the mode is reported as set.
  const std::vector<Case> cases = {
      {0x2C00, 4, {off}},
      {0x2C05, 4, {off, "gpio 4C0000/1FC0000"}},
      {0x2C05, 13, {off, "gpio 4C0000/1FC0000"}},
      {0x2C05, 11, {off, "gpio 480000/1FC0000"}},
      {0x2C05, 12, {off, "gpio 440000/1FC0000"}},
      {0x2C05, 3, {off, "gpio 1800000/1FC0000"}},
      {0x2C05, 1, {"gpio 0/1FC0000", "i2c 0422: 01 00"}},
      {0x2A10, 1, {"i2c 0422: 01 FF"}},
      {0x3201, 2, {"i2c 0422: 05 00"}},
      {0x2C05, 2, {"gpio 0/1FC0000", "i2c 0422: 05 00"}},
      {0x2C05, 23, {off, "gpio 840000/1FC0000"}},
      {0x2C05, 26, {off, "gpio A00000/1FC0000"}},
      {0x2A10, 24, {}},
      {0x2C05, 37, {off, "i2c 0422: 01 01"}},
      {0x2C05, 38, {off, "i2c 0422: 01 02"}},
      {0x2A10, 38, {}},
      {0x2C05, 128, {off, "gpio 0/1FC0000"}},
      {0x2C05, 7, {off, "gpio 0/1FC0000"}},
      {0x2C05, 10, {off, "gpio 0/1FC0000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version << " mode " << std::dec << c.mode);
    Open(Fx3(), 21, 0, c.version);
    {
      // Destroyed at the end of the block, while the reader is still there: its destructor writes
      // to the board.
      ci::CCamLightCombo light;
      ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
      // Drops what Initialize sent, so the comparison covers SetLight alone.
      board_->ClearLog();
      EXPECT_EQ(light.SetLight(c.mode, 0, false), 0);
      EXPECT_EQ(Traffic(), c.traffic);
      int32_t mode = -1;
      EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_LIGHT, &mode), 0);
      EXPECT_EQ(mode, c.mode);
    }
    Restart();
  }
}

TEST_F(Lights, ComboOffFirstThenTheLinesAndTheDestructorClearsThem) {
  Open(Fx3(), 21, 0, 0x2C05);
  {
    ci::CCamLightCombo light;
    ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
    ASSERT_EQ(light.SetLight(4, 0, true), 0);
    EXPECT_EQ(board_->Gpio() & ci::CCamLightCombo::kGpioMask, 0x4C0000u);
    // The same mode and mask again: nothing sent.
    board_->ClearLog();
    // The controller remembers what it last set and skips a request that changes nothing.
    EXPECT_EQ(light.SetLight(4, 0, true), 0);
    EXPECT_TRUE(Traffic().empty());
    board_->ClearLog();
  }
  // The log was cleared just before the block ended, so these two writes are the destructor's: the
  // lines are cleared first, then the board is switched off.
  EXPECT_EQ(Traffic(), (Events{"gpio 0/1FC0000", "i2c 0422: 00 00"}));
  EXPECT_EQ(board_->Gpio() & ci::CCamLightCombo::kGpioMask, 0u);
}

TEST_F(Lights, ComboFailedGpioGoesThroughTheAddressChangeAndRetries) {
  Open(Fx3(), 21, 0, 0x2C05);
  ci::CCamLightCombo light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  lights_->SetWord(0);  // the board-off writes fail and are dropped
  sb::Faults faults;
  faults.disconnectAfter = 1;  // and then every request fails
  board_->SetFaults(faults);
  EXPECT_NE(light.SetLight(4, 0, false), 0);
  // The controller tried the other board address on the way, and it stays on that address after
  // the call has failed.
  EXPECT_EQ(light.BoardAddress(), ci::CCamLight::kAlternativeAddress);
  EXPECT_EQ(light.RetryCount(), 3);
}

// ---------------------------------------------------------------------------

TEST_F(Lights, QK64OnAnFx3ReaderOfTypeFiveWritesNothing) {
  Open(Fx3(), 5, 0, 0, 2);
  ci::CCamLightQK64 light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  board_->ClearLog();
  // Modes 4, 11 and 12 are in the list on purpose: on an FX2 reader of the same type 4 and 11 do
  // write the GPIO word, but here they send nothing either. The calls still report success.
  for (int32_t mode : {1, 2, 3, 4, 5, 11, 12, 0})
    EXPECT_EQ(light.SetLight(mode, 0, true), 0) << mode;
  EXPECT_TRUE(Traffic().empty());
}

TEST_F(Lights, QK64LayoutsAndHalves) {
  struct Case {
    bool fx3;
    uint16_t firmware;
    uint32_t type;
    bool follower;
    uint16_t version;
    int32_t mode;
    std::string line;
  };
  // Half modes differ from the full one just where the halves exist: on layout A modes 1 and 5
  // give 0x1600000 and 0x1200000, on layout B both give 0x10. The mask after the slash is the same
  // for all modes of a layout, so lines left out of the value are driven low.
  const std::vector<Case> cases = {
      // Layout A: FX3 GPIO word of version 0x0102.
      {true, 0x3301, 32, false, 0x0102, 1, "gpio 1600000/1E40024"},
      {true, 0x3301, 32, false, 0x0102, 5, "gpio 1200000/1E40024"},
      {true, 0x3301, 67, false, 0x0102, 9, "gpio 1800000/1E40024"},
      {true, 0x3301, 32, false, 0x0102, 3, "gpio 0/1E40024"},
      {true, 0x3301, 32, false, 0x0102, 40, "gpio 1000000/1E40024"},
      // Layout B: other FX3 readers of types 32 and 67, no halves.
      {true, 0x2201, 32, false, 0x0100, 1, "gpio 10/30"},
      {true, 0x2201, 32, false, 0x0100, 5, "gpio 10/30"},
      {true, 0x2201, 67, false, 0x0100, 8, "gpio 20/30"},
      // Layout C: port D of an FX2 reader; the probe finds the halves when
      // line 4 follows line 2.
      {false, 0x2201, 5, true, 0x0101, 5, "portD 40"},
      {false, 0x2201, 5, true, 0x0101, 9, "portD 20"},
      // Without the follower the probe's line 2 stays high (outside the mask).
      {false, 0x2201, 5, false, 0x0100, 5, "portD C4"},
      {false, 0x2201, 23, false, 0x0100, 2, "portD 2C"},
      // Coaxial modes write the GPIO word on every reader.
      {false, 0x2201, 5, false, 0x0100, 4, "gpio 1000024/1E40024"},
      {false, 0x2201, 5, false, 0x0100, 11, "gpio 1000004/1E40024"},
      {true, 0x2201, 32, false, 0x0100, 12, "gpio 1000020/1E40024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " mode " << c.mode);
    Open(c.fx3 ? Fx3(c.firmware) : Fx2(c.firmware), c.type, 0, 0, 2);
    // Has to be in place before Initialize, because the probe that looks for the halves runs
    // there.
    if (c.follower) board_->SetPortDFollower(2, 4);
    {
      ci::CCamLightQK64 light;
      ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
      uint16_t version = 0;
      EXPECT_EQ(light.GetVersion(&version, false), 0);
      EXPECT_EQ(version, c.version);
      board_->ClearLog();
      EXPECT_EQ(light.SetLight(c.mode, 0, false), 0);
      // The list holds one line, so a second write, even a harmless repeat, would fail the case.
      EXPECT_EQ(Traffic(), Events{c.line});
    }
    Restart();
  }
}

TEST_F(Lights, QK64PortDKeepsTheLinesOutsideTheMask) {
  Open(Fx2(), 5, 0, 0, 2);
  board_->SetPortDFollower(2, 4);
  ci::CCamLightQK64 light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  // The probe: direction, then line 2 high and low, read back each time; the
  // off request of the fresh controller is current and is not written.
  ASSERT_EQ(reader_->GetPort()->Write(ci::kPortD, 0x17, 0x17), 0);
  board_->ClearLog();
  ASSERT_EQ(light.SetLight(5, 0, false), 0);
  // The controller changes the bits of 0xE8 and leaves the rest as found. 0x17 has no bit in that
  // mask, so it survives whole and the result is 0x17 | 0x40 = 0x57.
  EXPECT_EQ(board_->PortD(), (0x17 & ~0xE8) | 0x40);
}

TEST_F(Lights, QK64InitializeProbesAndSendsNoOff) {
  // Set up by hand and not through Open, but to the same effect: a type 2 reader without lights,
  // and a controller told type 5.
  auto config = Fx2();
  board_ = Add(config);
  eeprom_ = sb::AddEeprom(*board_, true);
  const uint8_t t[2] = {0, 2};
  Put(hq::MR_DeviceType, t, 2);
  reader_ = std::make_shared<ci::CCamReaderDevice>();
  ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  ASSERT_EQ(reader_->Initialize(kNoLights), 0);
  board_->SetPortDFollower(2, 4);
  board_->ClearLog();
  ci::CCamLightQK64 light;
  info_.deviceType = 5;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  // Line 2 up (line 4 follows), line 2 down (so does line 4): two halves.
  EXPECT_EQ(Traffic(), (Events{"dirD EC", "portD 04", "portD 10"}));
  EXPECT_EQ(board_->PortD(), 0x00);
  uint16_t version = 0;
  EXPECT_EQ(light.GetVersion(&version, false), 0);
  EXPECT_EQ(version, 0x0101);
}

TEST_F(Lights, QK64DiodeAndRelease) {
  Open(Fx3(), 32, 0x100000, 0, 2);
  ci::CCamLightQK64 light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  // The fields are colour, diode and frequency. Colour 0 and frequency 9 differ from the expected
  // answers, so both must have been written by the query.
  IndicatorDiode query{0, 0, 9};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), 0);
  // No colour has been set yet, which the controller reports as all ones and not as colour 0, a
  // valid colour.
  EXPECT_EQ(query.colour, 0xFFFFFFFFu);
  EXPECT_EQ(query.frequency, 0);
  query.diode = 1;
  // Asking for diode 1 is refused on a one-diode reader, whereas setting diode 1, below, is
  // applied to diode 0.
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), -2);
  board_->ClearLog();
  IndicatorDiode green{2, 1, 0};  // diode 1 on a one-diode reader is diode 0
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_DIODE_COLOR, &green), 0);
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_DIODE_COLOR, &green), 0);
  // Two equal commands and one write: the second changes nothing and is skipped.
  EXPECT_EQ(Traffic(), (Events{"gpio 80000/180000"}));
  board_->ClearLog();
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_RELEASE, nullptr), 0);
  // Release raises both lines of the diode's mask, while green raised just one of them.
  EXPECT_EQ(Traffic(), (Events{"gpio 180000/180000"}));
  uint8_t state[2] = {0, 0};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  // This controller answers the accumulator query with success and 255, the value that stands for
  // no known level, and refuses the power limit query instead.
  EXPECT_EQ(state[0], 255);
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_POWER_LIMIT, state), -2);
}

TEST_F(Lights, QK64DiodeDoesNothingBeforeVersion0102) {
  // Firmware 0x2201 gives this reader version 0x0100. The diode command is then accepted and
  // dropped, so a caller cannot tell from the result that nothing lit up.
  Open(Fx3(0x2201), 32, 0x100000, 0, 2);
  ci::CCamLightQK64 light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  board_->ClearLog();
  IndicatorDiode blue{3, 0, 0};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_DIODE_COLOR, &blue), 0);
  EXPECT_TRUE(Traffic().empty());
}

// ---------------------------------------------------------------------------

TEST_F(Lights, VD64Lines) {
  struct Case {
    bool fx3;
    int32_t mode;
    std::string line;
  };
  const std::vector<Case> cases = {
      {true, 1, "gpio 20/30"},  {true, 27, "gpio 10/30"}, {true, 39, "gpio 0/30"}, {true, 23, "gpio 0/30"},
      {true, 26, "gpio 0/30"},  {false, 7, "portD 40"},   {false, 9, "portD 80"},  {false, 3, "portD 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fx3 ? "FX3" : "FX2") << " mode " << c.mode);
    Open(c.fx3 ? Fx3() : Fx2(), 12, 0, 0);
    {
      ci::CCamLightVD64 light;
      ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
      board_->ClearLog();
      EXPECT_EQ(light.SetLight(c.mode, 0xFF, true), 0);
      EXPECT_EQ(Traffic(), Events{c.line});
      uint16_t version = 0;
      EXPECT_EQ(light.GetVersion(&version, true), 0);
      // A fixed version on both boards, since Open puts no light board there to ask.
      EXPECT_EQ(version, 0xCCCC);
    }
    Restart();
  }
}

TEST_F(Lights, VD64AlwaysWritesTheOffOfInitialize) {
  Open(Fx2(), 12, 0, 0);
  ci::CCamLightVD64 light;
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  EXPECT_EQ(Traffic(), (Events{"dirD C0", "portD 00"}));
  EXPECT_EQ(light.ExecuteCommand(16, nullptr), -2);
}

// ---------------------------------------------------------------------------

class Expander : public Lights {
 protected:
  // A type-20 reader with the expander beside a light board of the version.
  ci::CCamLightQR61& Start(uint16_t version, uint32_t abilities = 0x200000) {
    Open(Fx2(), 20, abilities, version);
    // Added after the reader has started without lights. The controller is built but not
    // initialised, so a test can still change the board or the expander first.
    expander_ = sb::IoExpander::AddTo(*board_);
    light_ = std::make_unique<ci::CCamLightQR61>();
    // The reference is valid until the next Restart or TearDown, so a test must take a new one
    // from Start after a Restart.
    return *light_;
  }
  void TearDown() override {
    light_.reset();  // before the reader it talks through
    Lights::TearDown();
  }
  // The commands the light board received, as pairs of command and value in the order of arrival.
  std::vector<std::pair<uint8_t, uint8_t>> Board() const { return lights_->Commands(); }
  std::shared_ptr<sb::IoExpander> expander_;
  std::unique_ptr<ci::CCamLightQR61> light_;
};

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

TEST_F(Expander, SetUpLeavesEveryLineAnOutputAndTheLampsOff) {
  auto& light = Start(0x2B05);
  EXPECT_FALSE(expander_->AllOutputs());  // the expander's own start: all inputs
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  // Pairs of register and value. The off value 0xE0 goes to the output register 0x09 at the
  // beginning and again at the end, so it is in place both before and after the other registers
  // are set.
  EXPECT_EQ(expander_->Writes(), (Writes{{0x09, 0xE0}, {0x02, 0x00}, {0x05, 0x30}, {0x06, 0x00}, {0x07, 0x00},
                                         {0x00, 0x00}, {0x09, 0xE0}}));
  EXPECT_TRUE(expander_->AllOutputs());
  EXPECT_EQ(expander_->Lamps(), 0xE0);
  EXPECT_EQ(expander_->RegisterValue(sb::IoExpander::kOlat), 0xE0);
  EXPECT_EQ(expander_->RegisterValue(sb::IoExpander::kIocon), 0x30);
}

TEST_F(Expander, OutputValuesOfOldAndNewBoards) {
  struct Case {
    uint16_t version;
    int32_t mode;
    uint8_t lamps;
  };
  // Boards before 0x2B06 need the upper three lines inverted: mode 1 is 0xD1 on 0x2B05 and 0x31 on
  // 0x2B06, a difference of 0xE0, and off is 0xE0 on the one and 0x00 on the other. Mixing them up
  // would light lamps in the off state.
  const std::vector<Case> cases = {
      {0x2B05, 1, 0xD1}, {0x2B05, 0, 0xE0}, {0x2B06, 1, 0x31}, {0x2B06, 0, 0x00}, {0x2B05, 27, 0xB1},
      {0x2B06, 30, 0x80}, {0x2B05, 21, 0x06}, {0x2B06, 24, 0x21}, {0x2B05, 26, 0xA1}, {0x2B06, 11, 0x02},
      {0x2B05, 12, 0x04}, {0x2B05, 39, 0xE0}, {0x2B06, 7, 0x00},  {0x2B05, 10, 0xE0}, {0x2B06, 128, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version << " mode " << std::dec << c.mode);
    auto& light = Start(c.version);
    ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
    // Another mode goes first so that each case is a real change, including mode 0, for which the
    // lamps are already off after Initialize.
    ASSERT_EQ(light.SetLight(5, 0, false), 0);
    expander_->ClearLog();
    EXPECT_EQ(light.SetLight(c.mode, 0xFF, true), 0);
    EXPECT_EQ(expander_->Writes(), (Writes{{0x09, c.lamps}}));
    EXPECT_EQ(expander_->Lamps(), c.lamps);
    Restart();
  }
}

TEST_F(Expander, ABoardOfAnotherMajorIsShutDownAndReadAgain) {
  auto& light = Start(0x2A05);
  // After being shut down once, the board answers with version 0x2B07, whose major the controller
  // accepts.
  lights_->SetVersionAfterShutDown(0x2B07);
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  EXPECT_EQ(lights_->ShutDowns(), 1u);
  uint16_t version = 0;
  EXPECT_EQ(light.GetVersion(&version, false), 0);
  EXPECT_EQ(version, 0x2B07);
  expander_->ClearLog();
  ASSERT_EQ(light.SetLight(1, 0, false), 0);
  // 0x31 is the mode 1 value of the newer boards, so the version read after the shutdown is the
  // one that decides the line levels.
  EXPECT_EQ(expander_->Lamps(), 0x31);
  Restart();
  // This board keeps 0x2A05 after the shutdown. Start made a new light board with its own count,
  // so one shutdown here means that the controller tried once, gave up and left the expander
  // alone.
  auto& stubborn = Start(0x2A05);
  EXPECT_EQ(stubborn.Initialize(reader_.get(), &info_), -1);
  EXPECT_EQ(lights_->ShutDowns(), 1u);
  EXPECT_TRUE(expander_->Writes().empty());
}

TEST_F(Expander, AFailedSetLightStillChangesTheReportedMode) {
  auto& light = Start(0x2B05);
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  ASSERT_EQ(light.SetLight(2, 0, false), 0);
  expander_->SetPresent(false);
  EXPECT_NE(light.SetLight(1, 0, false), 0);
  int32_t mode = -1;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_LIGHT, &mode), 0);
  // The mode reported is the one last asked for, not the one last shown: the write failed, but
  // mode 1 has replaced mode 2.
  EXPECT_EQ(mode, 1);
}

TEST_F(Expander, AccumulatorsAndTheirLastStates) {
  auto& light = Start(0x2B05);
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  // Byte 1 selects the accumulator and byte 0 receives the level. Before any reading from the
  // board both remembered levels are 255.
  uint8_t last[2] = {0, 0};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_LAST, last), 0);
  EXPECT_EQ(last[0], 255);
  last[1] = 1;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_LAST, last), 0);
  EXPECT_EQ(last[0], 255);
  lights_->SetAccumulator(0, 60, 0);
  lights_->SetAccumulator(1, 19, 0);
  uint8_t state[2] = {0, 0};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  EXPECT_EQ(state[0], 60);
  state[1] = 1;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  EXPECT_EQ(state[0], 19);
  // A failed read reports the failure and keeps the level last read.
  lights_->SetWord(0);
  state[0] = 77;
  state[1] = 0;
  EXPECT_NE(light.ExecuteCommand(ci::LEC_GET_ACCUM_STATE, state), 0);
  // These queries succeed although the board fails its reads by now, so the answers come from the
  // controller's memory. The second array has index 1 in its second byte and asks for accumulator
  // 1.
  uint8_t first[2] = {0, 0}, second[2] = {0, 1};
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_LAST, first), 0);
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_ACCUM_LAST, second), 0);
  EXPECT_EQ(first[0], 60);
  EXPECT_EQ(second[0], 19);
}

TEST_F(Expander, DiodesZeroAndTwo) {
  struct Case {
    IndicatorDiode diode;
    Writes sent;
  };
  // The diode is given as colour, number and frequency, the writes as command and value. On diode
  // 0, colour 3 first sends 0x26, the command colour 0 sends alone, and then 0x22 with the
  // frequency 5 as its value. Colour 3 on diode 2 has no command. A diode that is not driven is no
  // error: the call returns 0 and sends nothing.
  const std::vector<Case> cases = {
      {{2, 0, 0}, {{0x21, 0x00}}},
      {{3, 0, 5}, {{0x26, 0x00}, {0x22, 0x05}}},
      {{0, 0, 0}, {{0x26, 0x00}}},
      {{1, 2, 7}, {{0x28, 0x07}}},
      {{2, 2, 7}, {{0x29, 0x07}}},
      {{3, 2, 7}, {}},
      {{1, 1, 7}, {}},  // diode 1 of a two-diode reader is not driven
      {{1, 3, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "diode " << int(c.diode.diode) << " colour " << c.diode.colour);
    auto& light = Start(0x2B05);
    ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
    lights_->ClearLog();
    // A copy, because the command takes a pointer to data it may change and the cases are const.
    IndicatorDiode d = c.diode;
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_DIODE_COLOR, &d), 0);
    EXPECT_EQ(Board(), c.sent);
    lights_->ClearLog();
    EXPECT_EQ(light.ExecuteCommand(ci::LEC_DIODE_COLOR, &d), 0);
    EXPECT_TRUE(Board().empty()) << "the same colour and frequency again";
    Restart();
  }
}

TEST_F(Expander, NoBuzzerAndCommandRange) {
  auto& light = Start(0x2B05);
  ASSERT_EQ(light.Initialize(reader_.get(), &info_), 0);
  lights_->ClearLog();
  // Without a buzzer the command is still accepted, even with no data, so callers need not ask
  // whether the reader has one.
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_PLAY_SOUND, nullptr), 0);
  EXPECT_TRUE(lights_->Log().empty());
  uint8_t type = 0x2B;
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_SET_BOARD_TYPE, &type), 0);
  // The board type is passed on as it is, as the value of command 0x30.
  EXPECT_EQ(Board(), (Writes{{0x30, 0x2B}}));
  EXPECT_EQ(light.ExecuteCommand(12, &type), -2);
  IndicatorDiode query{0, 4, 0};
  // A query for a diode out of range is refused, while setting one, as with diode 3 above, returns
  // 0 and does nothing.
  EXPECT_EQ(light.ExecuteCommand(ci::LEC_GET_DIODE_COLOR, &query), -2);
}

TEST_F(Expander, TheReaderPicksTheExpanderControllerForTypeTwenty) {
  // Open would start the reader without lights. This test needs the reader to choose its
  // controller itself, so the steps are done here with the light flag set.
  board_ = Add(Fx2());
  eeprom_ = sb::AddEeprom(*board_, true);
  const uint8_t t[2] = {0, 20};
  Put(hq::MR_DeviceType, t, 2);
  lights_ = std::make_shared<sb::LightBoard>(0x2B06);
  lights_->Attach(*board_);
  // On the bus before the reader starts, because the controller sets the expander up during the
  // reader's Initialize.
  expander_ = sb::IoExpander::AddTo(*board_);
  reader_ = std::make_shared<ci::CCamReaderDevice>();
  ASSERT_EQ(reader_->GetUsbDevice()->Open(board_->Path().c_str(), 1), 0);
  ASSERT_EQ(reader_->Initialize(InitializeRequest{true, false, false, false, 1}), 0);
  EXPECT_STREQ(reader_->LightName(), "QR61");
  // All lines start as inputs, so finding outputs shows that the reader's controller has run the
  // whole set-up.
  EXPECT_TRUE(expander_->AllOutputs());
  ASSERT_EQ(reader_->GetLightController(false)->SetLight(1, 0, true), 0);
  EXPECT_EQ(expander_->Lamps(), 0x31);
}

}  // namespace

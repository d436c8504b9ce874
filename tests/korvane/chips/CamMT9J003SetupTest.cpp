// The MT9J003's bring-up and lens correction, its exposure and colour gain
// writes and its calibration steps, on the simulated board.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <opencv2/core.hpp>

#include "korvane/chips/MicronChipFixture.h"
#include "korvane/hw/MemoryMap.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;

// Fixture for the MT9J003 tests. It adds the virtual clock, a way to start afresh within one test,
// the loading of lens images into the simulated flash, and helpers that cut or count the sensor's
// log of writes.
class MT9J003Setup : public tavrin_test::MicronBoard<ci::CCamMT9J003> {
 protected:
  void SetUp() override {
    MicronBoard::SetUp();
    // Set in SetUp so that a fixture rebuilt by Reopen has it too. The time the driver sleeps can
    // then be read from clock_ as an exact number.
    virtualClock_ = true;
  }
  // A fresh board, transport and driver for the next case of a table.
  void Reopen() {
    // The driver object is replaced, not just started again, so that shadows, mode and brightness
    // state of one case cannot reach the next. SetUp comes last and leaves a fixture that the next
    // Open, or GoogleTest's own TearDown, can work with.
    TearDown();
    boards_.clear();
    chip_ = ci::CCamMT9J003();
    ownUsb_.UnInitialize();
    SetUp();
  }
  // The flash address of a record of the FX3 readers.
  static uint32_t FlashAddress(int32_t record) {
    uint8_t buffer[4] = {};
    hq::MappedRecord mapped;
    // The production mapping is asked for the address, so the tests follow the memory map if a
    // record moves. Only the address is used.
    EXPECT_EQ(hq::MapRecord(hq::MemoryKind::Flash, record, buffer, 4, 0, false, 0, &mapped), 0);
    return mapped.address;
  }
  // A lens-shading image of the board script (tests/data/korvane/lsc): the
  // list and, right after its 0x200 bytes, the header, from the list's
  // flash address on.
  void StoreLensCorrection(const std::string& image) {
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/korvane/lsc/" + image, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the size check below then reports
    // with the image's name.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 0x204u) << image;
    // Both records are stored with one SetBytes call, which is right only while the header lies
    // directly behind the list. Should the memory map change, this check fails before bytes go to
    // a wrong place.
    ASSERT_EQ(FlashAddress(hq::MR_LSCStatus), FlashAddress(hq::MR_LSCData) + 0x200);
    board_->Flash().SetBytes(FlashAddress(hq::MR_LSCData), bytes);
  }
  // The writes from the first write of `reg` with `value` on.
  std::vector<std::pair<uint16_t, uint16_t>> WritesFrom(uint16_t reg, uint16_t value) const {
    // One copy of the log serves both ends of the range, so the two iterators belong to the same
    // vector.
    const auto all = sensor_->Writes();
    const auto at = std::find(all.begin(), all.end(), std::make_pair(reg, value));
    // Without a match `at` equals the end and the result is empty. Callers that index into it
    // therefore check the size first.
    return {at, all.end()};
  }
  size_t CountIn(uint16_t first, uint16_t last) const {
    // Both ends of the range count, and repeated writes of one register count each time.
    const auto all = sensor_->Writes();
    return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](const auto& w) {
      return w.first >= first && w.first <= last;
    }));
  }
};

TEST_F(MT9J003Setup, RevisionDecidesBeforeAnyWrite) {
  struct Case {
    uint16_t revision;
    int32_t result;
  };
  // 0x0033 shares a digit with each of the accepted values 0x0003 and 0x0032 and is still refused,
  // so the revision is compared as a whole and not by its digits.
  for (const Case& c : {Case{0x0033, -19}, Case{0x0003, 0}, Case{0x0032, 0}, Case{0x0000, -19}}) {
    SCOPED_TRACE(c.revision);
    Open(sb::MicronKind::MT9J003);
    // The revision has to be set before Start, because the reset that Start runs is what reads it.
    sensor_->SetRevision(c.revision);
    EXPECT_EQ(Start(), c.result);
    if (c.result != 0) {
      EXPECT_TRUE(sensor_->Writes().empty()) << "no write at all";
      EXPECT_EQ(sensor_->SoftResets(), 0u);
    } else {
      EXPECT_EQ(sensor_->SoftResets(), 1u);
    }
    Reopen();
  }
}

TEST_F(MT9J003Setup, UnreadableRevisionEndsTheResetWithTheReadFailure) {
  Open(sb::MicronKind::MT9J003);
  // The first reset succeeds, so the failure below comes from the reads alone and not from a board
  // that never came up.
  ASSERT_EQ(Start(), 0);
  sensor_->ClearWrites();
  sensor_->SetFailReads(true);
  const int32_t r = chip_.SensorReset();
  EXPECT_NE(r, 0);
  // The two failures stay apart: a revision that cannot be read returns the error of the read, and
  // kUnknownRevision is kept for one that was read and not accepted.
  EXPECT_NE(r, ci::CCamMT9J003::kUnknownRevision);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(MT9J003Setup, ClockTreeAndPortLineFollowTheLink) {
  struct Case {
    const char* what;
    sb::BoardConfig config;
    uint32_t bus;
    uint16_t divider;
    uint8_t clock;
    bool line;
  };
  // Only the field that decides is changed from the standard boards: the speed code for FX3, the
  // host driver for FX2.
  auto fx3Other = tavrin_test::Fx3Board();
  fx3Other.speed = 3;
  auto fx2Other = tavrin_test::Fx2Board();
  fx2Other.hostDriver = "xhci_hcd";
  const Case cases[] = {
      {"FX3, interface code 4", tavrin_test::Fx3Board(), 1, 1, 80, true},
      {"FX3, another code", fx3Other, 2, 2, 40, false},
      {"FX2 on a non-EHCI host", fx2Other, 3, 2, 40, false},
      {"FX2 on EHCI", tavrin_test::Fx2Board(), 4, 2, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(sb::MicronKind::MT9J003, c.config);
    // The line starts set: the reset must clear it on the slow links.
    ASSERT_EQ(port_.Write(ci::kPortGpio, 0x80000, 0x80000), 0);
    // Start runs after the line was raised, so a cleared bit at the end is the work of the reset.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_.InterfaceKind(), c.bus);
    EXPECT_EQ(sensor_->Reg(0x0302), c.divider);
    EXPECT_EQ(sensor_->Reg(0x030A), c.divider);
    EXPECT_EQ(sensor_->Reg(0x0300), 4);
    EXPECT_EQ(sensor_->Reg(0x0304), 3);
    EXPECT_EQ(sensor_->Reg(0x0306), 0x50);
    // Clock and divider belong together: 80 with divider 1 and 40 with divider 2.
    EXPECT_EQ(chip_.PixelClock(), c.clock);
    // The driver's clock is a number it keeps, the model's comes out of the PLL registers. If they
    // drifted apart, every exposure would be wrong by their ratio, since the row count is worked
    // out from the driver's number.
    EXPECT_DOUBLE_EQ(sensor_->PixelClockMHz(), c.clock) << "the PLL gives the clock the driver counts with";
    EXPECT_EQ((board_->Gpio() & 0x80000) != 0, c.line);
    Reopen();
  }
}

TEST_F(MT9J003Setup, ResetSequenceEndsInModeTwentyFourWithTheBuiltInCorrection) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  const auto all = sensor_->Writes();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), std::make_pair(uint16_t{0x0103}, uint16_t{0x01})) << "the soft reset comes first";
  // Parallel output: 0x31AE and the output bits of 0x301A, 0x3064's bit 8 clear.
  EXPECT_EQ(WritesOf(0x31AE), std::vector<uint16_t>{0x0301});
  const auto w3064 = WritesOf(0x3064);
  // The size is asserted before the two entries are read, as an index beyond the end would be
  // undefined behaviour.
  ASSERT_EQ(w3064.size(), 2u);
  EXPECT_EQ(w3064[0] & 0x0100, 0);
  EXPECT_EQ(w3064[1], 0x0805);
  // The recommended changes, in order, and 0x3ED4 up without a shadow.
  const auto changes = WritesFrom(0x316C, 0x0429);
  // Thirteen writes are needed for index 12, the last of the recommended changes, to exist.
  ASSERT_GE(changes.size(), 13u);
  EXPECT_EQ(changes[12], std::make_pair(uint16_t{0x3EEE}, uint16_t{0x1224}));
  EXPECT_EQ(sensor_->Reg(0x3ED4), 0xF998);
  // The sensor holds 0xF998 while the shadow stays 0: the shadow covers only the registers below
  // 0x3ECE. 0x3E46 lies below that limit and has its value.
  EXPECT_EQ(chip_.Shadow(0x3ED4), 0);
  EXPECT_EQ(chip_.Shadow(0x3E46), 0xFF00);
  // The pass through mode 24, then the coarse time 0x15.
  EXPECT_EQ(chip_.GetVideoMode(), 24);
  EXPECT_EQ(sensor_->Reg(0x034C), 3664);
  EXPECT_EQ(chip_.Shadow(0x3012), 0x0015);
  // An erased header (the flash of the FX2 board reads nothing): the 106
  // writes of the built-in correction end the reset, streaming off.
  const auto tail = WritesFrom(0x3600, 0x0550);
  // The cut starts at the first coefficient, so the two writes ahead of it are missing from the
  // 106: 100 coefficients + 2 for the centre + 1 enable + 1 closing write = 104.
  ASSERT_EQ(tail.size(), 104u) << "coefficients, centre, enable and the closing reset-register write";
  EXPECT_EQ(CountIn(0x3600, 0x3726), 100u);
  EXPECT_EQ(sensor_->Reg(0x3726), 0x760E);
  EXPECT_EQ(sensor_->Reg(0x3782), 0x07FE);
  EXPECT_EQ(sensor_->Reg(0x3784), 0x044A);
  EXPECT_EQ(sensor_->Reg(0x3780), 0x8000);
  EXPECT_EQ(sensor_->Reg(0x301A), 0x0010);
  EXPECT_FALSE(sensor_->Streaming());
}

TEST_F(MT9J003Setup, BuiltInCorrectionIsOneHundredAndSixWrites) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  sensor_->ClearWrites();
  // The clock adds up the sleeps since it was set up, including those of Start, so only the
  // difference belongs to this call.
  const int64_t slept = clock_.SleptMs();
  EXPECT_EQ(chip_.LoadSensorCorrection(), 0);
  EXPECT_EQ(clock_.SleptMs() - slept, 200);
  const auto w = sensor_->Writes();
  ASSERT_EQ(w.size(), 106u);
  // The indexes pin the layout. Entries 0 and 1 come before the coefficients; 2 to 21 are the
  // twenty registers from 0x3600 to 0x3626, two apart; 22 starts the next group at 0x3640. A
  // hundred coefficients end at 101, the centre takes 102 and 103, then come enable and closing
  // write.
  EXPECT_EQ(w[0], std::make_pair(uint16_t{0x301A}, uint16_t{0x0010}));
  EXPECT_EQ(w[2], std::make_pair(uint16_t{0x3600}, uint16_t{0x0550}));
  EXPECT_EQ(w[21], std::make_pair(uint16_t{0x3626}, uint16_t{0x4AEE}));
  EXPECT_EQ(w[22], std::make_pair(uint16_t{0x3640}, uint16_t{0xD9EA}));
  EXPECT_EQ(w[101], std::make_pair(uint16_t{0x3726}, uint16_t{0x760E}));
  EXPECT_EQ(w[104], std::make_pair(uint16_t{0x3780}, uint16_t{0x8000}));
  EXPECT_EQ(w[105], std::make_pair(uint16_t{0x301A}, uint16_t{0x0010}));
  EXPECT_EQ(chip_.Shadow(0x36C0), 0xA80D);
}

TEST_F(MT9J003Setup, StoredListReplacesTheBuiltInCorrection) {
  struct Case {
    const char* image;  // header {1, count, 0, form}
    std::vector<std::pair<uint16_t, uint16_t>> entries;
  };
  // The entries show what the last header byte selects: with form 3 register and value both need
  // 16 bits, with form 0 both fit in a byte, and with form 1 the register fits in a byte and the
  // value needs two.
  const Case cases[] = {
      {"lsc-wide.bin", {{0x3600, 0x1234}, {0x3ED0, 0x5678}, {0x3782, 0xABCD}}},  // {1, 3, 0, 3}
      {"lsc-narrow.bin", {{0x0020, 0x0011}, {0x0022, 0x0033}, {0x0024, 0x0055}}},  // {1, 3, 0, 0}
      {"lsc-mixed.bin", {{0x0040, 0x0201}, {0x0042, 0x0403}}},  // {1, 2, 0, 1}
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    Open(sb::MicronKind::MT9J003, tavrin_test::Fx3Board());
    // The image goes in between Open, which creates the board, and Start, whose reset reads the
    // flash.
    StoreLensCorrection(c.image);
    ASSERT_EQ(Start(), 0);
    // The range begins at 0x3602 because 0x3600 is itself an entry of the first list.
    EXPECT_EQ(CountIn(0x3602, 0x3726), 0u) << "no built-in coefficient";
    // Correction off, the list in order, correction on.
    std::vector<std::pair<uint16_t, uint16_t>> expected{{0x3780, 0x0000}};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    expected.emplace_back(0x3780, 0x8000);
    // The comparison runs to the end of the log, so it also shows that nothing is written after
    // the correction is switched on again.
    EXPECT_EQ(WritesFrom(0x3780, 0x0000), expected);
    for (const auto& [reg, value] : c.entries) {
      EXPECT_EQ(sensor_->Reg(reg), value);
      // In the first list 0x3ED0 lies above the limit: the sensor gets 0x5678 but the shadow stays
      // 0, so code that reads the shadow must not rely on such registers.
      EXPECT_EQ(chip_.Shadow(reg), reg < 0x3ECE ? value : 0) << "no shadow from 0x3ECE up";
    }
    Reopen();
  }
}

TEST_F(MT9J003Setup, ErasedFlashHeaderLoadsTheBuiltInCorrection) {
  Open(sb::MicronKind::MT9J003, tavrin_test::Fx3Board());
  StoreLensCorrection("lsc-erased.bin");
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(WritesFrom(0x3600, 0x0550).size(), 104u);
  EXPECT_EQ(CountIn(0x3600, 0x3726), 100u);
  // A single write of 0x8000 shows that the header is judged before the correction is switched
  // off; a switch-off first would have left a 0x0000 in the list.
  EXPECT_EQ(WritesOf(0x3780), std::vector<uint16_t>{0x8000}) << "no switch-off of a stored list";
}

TEST_F(MT9J003Setup, LensCommands) {
  Open(sb::MicronKind::MT9J003, tavrin_test::Fx3Board());
  StoreLensCorrection("lsc-single.bin");
  ASSERT_EQ(Start(), 0);
  uint8_t header[4] = {};
  EXPECT_EQ(chip_.LSCCommands(1, header), 0);
  EXPECT_EQ(std::vector<uint8_t>(header, header + 4), (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x03}));
  sensor_->ClearWrites();
  // The switch is on for a value other than 1 too: 7 gives the same 0x8000.
  uint8_t off = 0, on = 7;
  EXPECT_EQ(chip_.LSCCommands(2, &off), 0);
  EXPECT_EQ(chip_.LSCCommands(2, &on), 0);
  EXPECT_EQ(WritesOf(0x3780), (std::vector<uint16_t>{0x0000, 0x8000}));
  // Command 4 loads the stored list again and takes no data, so a null pointer is accepted here,
  // unlike with commands 1 and 2.
  EXPECT_EQ(chip_.LSCCommands(4, nullptr), 0);
  EXPECT_EQ(WritesOf(0x3600), std::vector<uint16_t>{0x1122});
  sensor_->ClearWrites();
  // Numbers without an action of their own succeed and write nothing, so the return value does not
  // tell whether a command exists.
  for (const int32_t command : {0, 3, 5}) EXPECT_EQ(chip_.LSCCommands(command, header), 0) << command;
  EXPECT_TRUE(sensor_->Writes().empty());
  EXPECT_EQ(chip_.LSCCommands(1, nullptr), -2);
  EXPECT_EQ(chip_.LSCCommands(2, nullptr), -2);
  // A header that is not valid loads nothing.
  StoreLensCorrection("lsc-erased.bin");
  // The header is read from the flash anew, as the image changed after Start. Unlike the reset,
  // the command does not fall back to the built-in correction.
  EXPECT_EQ(chip_.LSCCommands(4, nullptr), 0);
  EXPECT_TRUE(sensor_->Writes().empty());
}

TEST_F(MT9J003Setup, ExposureRowsFromPixelClockFineTimeAndLineLength) {
  struct Case {
    sb::BoardConfig config;
    int32_t exposure;
    uint16_t fine, line, rows;
  };
  // Rows are (clock x exposure x 100 - fine) / line, rounded down. FX2 at 40 MHz: (400000 - 522) /
  // 4000 = 99; FX3 at 80 MHz: (800000 - 522) / 4000 = 199. Exposure 0 would give a negative count
  // and is held at 0, not wrapped round; 65535 gives 262140 rows and is cut to 65535.
  const Case cases[] = {
      {tavrin_test::Fx2Board(), 100, 522, 4000, 99},
      {tavrin_test::Fx3Board(), 100, 522, 4000, 199},
      {tavrin_test::Fx2Board(), 0, 522, 3776, 0},
      {tavrin_test::Fx2Board(), 65535, 0, 1000, 65535},  // beyond 16 bits: the longest time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exposure);
    Open(sb::MicronKind::MT9J003, c.config);
    ASSERT_EQ(Start(), 0);
    // Fine time and line length are overwritten after Start, so the result rests on the table's
    // numbers and not on those of the mode the reset left.
    ASSERT_EQ(chip_.WriteReg(0x3014, c.fine), 0);
    ASSERT_EQ(chip_.WriteReg(0x300C, c.line), 0);
    sensor_->ClearWrites();
    chip_.CalculateAndSetExpose(c.exposure);
    // The row count is written between setting and releasing the group hold.
    const std::vector<std::pair<uint16_t, uint16_t>> expected{{0x0104, 1}, {0x3012, c.rows}, {0x0104, 0}};
    EXPECT_EQ(sensor_->Writes(), expected);
    EXPECT_EQ(chip_.CurrentExposure(), static_cast<uint32_t>(c.exposure));
    // The old name is the same body.
    chip_.SetExpose(static_cast<uint32_t>(c.exposure));
    EXPECT_EQ(sensor_->Reg(0x3012), c.rows);
    Reopen();
  }
}

TEST_F(MT9J003Setup, NoLineLengthWritesNoExposure) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.WriteReg(0x300C, 0), 0);
  sensor_->ClearWrites();
  // A line length of 0 would be a division by zero. The driver writes nothing, not even the hold,
  // but still remembers the exposure.
  chip_.CalculateAndSetExpose(300);
  EXPECT_TRUE(sensor_->Writes().empty());
  EXPECT_EQ(chip_.CurrentExposure(), 300u);
}

TEST_F(MT9J003Setup, ModelIntegrationMatchesTheAskedExposure) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  // Modes with different line lengths are walked on one board, so each SetExpose must use the line
  // of the current mode and not that of an earlier one.
  for (const int32_t mode : {24, 25, 28}) {
    ASSERT_EQ(chip_.SetVideoMode(mode), 0);
    for (const int32_t exposure : {50, 300, 1500}) {
      chip_.CalculateAndSetExpose(exposure);
      // Within one row of the time asked.
      const double row = chip_.Shadow(0x300C) / 40.0;
      // The link gives 40 clocks per microsecond, so a line of 4000 clocks, for example, lasts 100
      // us. The row count is rounded down, hence an error of up to one row is allowed.
      EXPECT_NEAR(sensor_->IntegrationMicroseconds(), exposure * 100.0, row) << mode << " " << exposure;
    }
  }
}

TEST_F(MT9J003Setup, ColourGainWords) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  struct Case {
    uint16_t gain, code, word;
  };
  // The word is gain | ((code - 64) & 0x7F). Code 63 gives -1, masked to 0x7F; code 200 gives 136,
  // masked to 8; code 9 gives -55, masked to 0x49, which with 0x1C00 makes 0x1C49. The mask keeps
  // a negative difference out of the gain bits above.
  for (const Case& c : {Case{0, 64, 0x0000}, Case{0, 63, 0x007F}, Case{0, 200, 0x0008}, Case{0x1C00, 9, 0x1C49},
                        Case{0x1000, 64, 0x1000}}) {
    SCOPED_TRACE(c.code);
    sensor_->ClearWrites();
    ASSERT_EQ(chip_.SetGainWB(c.gain, c.code, c.code, c.code, c.code), 0);
    const std::vector<std::pair<uint16_t, uint16_t>> expected{
        {0x0104, 1}, {0x305A, c.word}, {0x3058, c.word}, {0x305C, c.word}, {0x3056, c.word}, {0x0104, 0}};
    EXPECT_EQ(sensor_->Writes(), expected);
  }
  // Each colour to its register; the old name is the same body.
  ASSERT_EQ(chip_.SetGain(0x0800, 10, 20, 30, 40), 0);
  EXPECT_EQ(sensor_->Reg(0x3058), 0x0800 | ((10 - 64) & 0x7F)) << "blue";
  EXPECT_EQ(sensor_->Reg(0x305A), 0x0800 | ((20 - 64) & 0x7F)) << "red";
  EXPECT_EQ(sensor_->Reg(0x305C), 0x0800 | ((30 - 64) & 0x7F)) << "green on blue rows";
  EXPECT_EQ(sensor_->Reg(0x3056), 0x0800 | ((40 - 64) & 0x7F)) << "green on red rows";
  // The remembered gains are the arguments as given, in their order, before the offset and the
  // mask are applied.
  const uint16_t* last = chip_.LastGains();
  EXPECT_EQ(std::vector<uint16_t>(last, last + 5), (std::vector<uint16_t>{0x0800, 10, 20, 30, 40}));
  // A failed write is reported.
  sensor_->SetFailReads(false);
  board_->SetFaults(sb::Faults{1});
  EXPECT_NE(chip_.SetGainWB(0, 30, 30, 30, 30), 0);
}

TEST_F(MT9J003Setup, ModelGainFollowsTheCode) {
  // A higher code brightens its channel, in proportion to code + 15.
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(28), 0);
  // The scene is one even grey, so the channel means depend on gain and exposure and not on where
  // a pixel lies.
  sensor_->SetScene(std::vector<uint8_t>(64, 128), 8, 8);
  chip_.CalculateAndSetExpose(1480);
  std::vector<uint8_t> frame(916 * 686);
  uint32_t level[2] = {};
  const uint16_t codes[2] = {20, 50};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(chip_.SetGainWB(0x1000, codes[i], codes[i], codes[i], codes[i]), 0);
    ci::FrameStatistics s;
    ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), 916, 686, &s), 0);
    level[i] = static_cast<uint32_t>(s.greenRed);
  }
  ASSERT_GT(level[0], 70u);
  // The first level is near 100 on purpose: the second is expected at 100 x 65 / 35 = 186, still
  // below 255, so saturation cannot bend the ratio.
  EXPECT_NEAR(level[0], 100, 3);
  EXPECT_NEAR(static_cast<double>(level[1]) / level[0], 65.0 / 35.0, 0.03);
}

// One step of the brightness search: the state before it, the arguments, and the exposure, result
// and state expected after it. The result is the error; a positive one means too dark and raises
// the exposure, a negative one lowers it.
struct BrightnessCase {
  const char* what;
  uint16_t prevExposure;
  int32_t prevError;
  double tolerance;
  int32_t target;
  double highlightTarget;
  int32_t level;
  double up;
  uint16_t exposure;
  int32_t result;
  uint16_t newExposure, newPrevExposure;
  int32_t newPrevError;
};

TEST_F(MT9J003Setup, BrightnessStepsByCase) {
  // The sign change rows interpolate between two measurements. From 140 with error 50 and 167 with
  // error -10: 140 + 27 x 50 / 60 = 162. In group C the error is the difference of the shares in
  // percent, (0.25 - 0.375) x 100 = -12. A step from 166 that would meet the previous 167 goes on
  // to 168, so the search cannot swing between two values.
  const BrightnessCase cases[] = {
      {"A, first step", 0, 0, 0.025, 150, 0, 100, 0, 140, 50, 167, 140, 50},
      {"A, within tolerance", 90, 7, 0.025, 150, 0, 148, 0, 140, 0, 140, 90, 7},
      {"A, repeated exposure moves one more", 167, 50, 0.005, 150, 0, 148, 0, 166, 2, 168, 166, 2},
      {"A, repeated exposure moves down", 149, -5, 0.005, 150, 0, 152, 0, 151, -2, 148, 151, -2},
      {"A, sign change interpolates", 140, 50, 0.025, 150, 0, 160, 0, 167, -10, 162, 167, -10},
      {"B, first step", 0, 0, 0.005, 240, 0.15, 100, 0.0005, 100, 140, 154, 100, 140},
      {"B, at the target makes its step", 120, 10, 0.005, 240, 0.15, 240, 0.0, 130, 0, 130, 130, 0},
      {"C, first step", 0, 0, 0.005, 240, 0.25, 200, 0.375, 200, -12, 100, 200, -12},
      {"C, far above", 0, 0, 0.005, 240, 0.25, 200, 0.875, 200, -62, 75, 200, -62},
      {"C, sign change interpolates", 200, -5, 0.005, 240, 0.25, 200, 0.125, 160, 12, 188, 160, 12},
      {"C, within tolerance", 90, 3, 0.005, 240, 0.25, 200, 0.2504, 160, 0, 160, 90, 3},
  };
  Open(sb::MicronKind::MT9J003);
  for (const BrightnessCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is set before each row, so the rows do not depend on their order. The step only
    // calculates, and Start is not needed.
    chip_.SetBrightnessState(c.prevExposure, c.prevError);
    uint16_t gain = 0x1C00, exposure = c.exposure;
    EXPECT_EQ(chip_.CalibrateBrightness(c.tolerance, c.target, c.highlightTarget, c.level, c.up, &gain, &exposure),
              c.result);
    EXPECT_EQ(exposure, c.newExposure);
    EXPECT_EQ(gain, 0x1C00) << "the gain is the caller's";
    // A result within tolerance leaves the stored state alone in groups A and C (90 and 7 stay),
    // whereas group B at its target stores the exposure with error 0.
    EXPECT_EQ(chip_.PrevExposure(), c.newPrevExposure);
    EXPECT_EQ(chip_.PrevError(), c.newPrevError);
  }
  uint16_t gain = 0;
  EXPECT_EQ(chip_.CalibrateBrightness(0.025, 150, 0, 100, 0, &gain, nullptr), -2);
}

struct WbCase {
  const char* what;
  int32_t avr, r, gr, b, gb;
  uint16_t red, greenRed, blue, greenBlue;
  bool changed;
  uint16_t newRed, newGreenRed, newBlue, newGreenBlue;
};

TEST_F(MT9J003Setup, ColourStepsByCase) {
  // A new code is (code + 15) x average / level - 15, rounded and limited to 63. Level 80: 45 x
  // 100 / 80 - 15 = 41; level 120 gives 22.5, so 23. Two levels off still counts as balanced,
  // three does not. At 20 off red and blue move in the same call; at 4 off only one of them does.
  // The greens are the reference and stay.
  const WbCase cases[] = {
      {"proportional", 100, 80, 100, 120, 100, 30, 30, 30, 30, true, 41, 30, 23, 30},
      {"balanced", 100, 102, 98, 101, 100, 30, 30, 30, 30, false, 30, 30, 30, 30},
      {"red at the floor falls by one", 100, 104, 100, 100, 100, 9, 30, 30, 30, true, 8, 30, 30, 30},
      {"red at the top stays", 100, 96, 100, 100, 100, 63, 30, 30, 30, true, 63, 30, 30, 30},
      {"a dark channel counts as level 1", 100, 0, 100, 100, 100, 30, 30, 30, 30, true, 63, 30, 30, 30},
      {"ties go to red first", 100, 104, 100, 104, 100, 9, 30, 9, 30, true, 8, 30, 9, 30},
      {"the single step rises", 100, 100, 100, 97, 100, 30, 30, 30, 30, true, 30, 30, 31, 30},
  };
  Open(sb::MicronKind::MT9J003);
  for (const WbCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t red = c.red, greenRed = c.greenRed, blue = c.blue, greenBlue = c.greenBlue;
    const int32_t r = chip_.CalibrateWB(c.avr, c.r, c.gr, c.b, c.gb, &red, &greenRed, &blue, &greenBlue);
    // The return value says that the colours were not balanced, not that a code moved: red at 63
    // is at its limit, stays there and still gives true.
    EXPECT_EQ(r != 0, c.changed);
    EXPECT_EQ(red, c.newRed);
    EXPECT_EQ(greenRed, c.newGreenRed);
    EXPECT_EQ(blue, c.newBlue);
    EXPECT_EQ(greenBlue, c.newGreenBlue);
  }
}

TEST_F(MT9J003Setup, FrameAnalysisTakesTheDeviceTypeForTheCentre) {
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_.SetVideoMode(28), 0);
  chip_.CalculateAndSetExpose(400);
  ASSERT_EQ(chip_.SetGainWB(0x1000, 40, 40, 40, 40), 0);
  const int32_t width = 916, height = 686;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  for (const int32_t type : {21, 1}) {
    SCOPED_TRACE(type);
    // The start values are impossible results, so an output that the call left unset shows up.
    double up = -1;
    int32_t avr = -1, centre = -1;
    uint32_t r = 0, gr = 0, b = 0, gb = 0;
    ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), width, height, &up, &avr,
                                       &centre, &r, &gr, &b, &gb, 0, type),
              0);
    // Type 21 leaves a wider margin. On 916 x 686 it is 119 and 89 pixels, a centre of 678 x 508;
    // with 0.1 it is 91 and 68, a centre of 734 x 550. Margins are cut to whole pixels before they
    // are doubled.
    const double m = type == 21 ? 0.13 : 0.1;
    const int x = static_cast<int>(width * m), y = static_cast<int>(height * m);
    // The matrix only refers to the bytes of `frame` and copies nothing, so it shows the frame the
    // driver has just read.
    const cv::Mat view(height, width, CV_8UC1, frame.data());
    const cv::Rect region(x, y, width - 2 * x, height - 2 * y);
    EXPECT_EQ(centre, static_cast<int32_t>(cv::mean(view(region))[0]));
    EXPECT_EQ(avr, static_cast<int32_t>((r + gr + b + gb) / 4));
    EXPECT_GT(gr, 70u);
    EXPECT_GE(up, 0.0);
  }
  double up = 0;
  int32_t avr = 0;
  uint32_t r = 0;
  EXPECT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), width, height, &up, &avr,
                                     nullptr, &r, &r, &r, &r, 0, 1),
            -2);
}

TEST_F(MT9J003Setup, CalibratedLightsComeBackAtTheirTargets) {
  // Each light calibrated on the board, then restored as a shot restores
  // it: the frame's level lands within 5 % of the light's target.
  struct Case {
    uint32_t light;
    int32_t target;
    bool centre;
  };
  Open(sb::MicronKind::MT9J003);
  ASSERT_EQ(Start(), 0);
  const int32_t width = 1832, height = 1372;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  for (const Case& c : {Case{5, 200, false}, Case{3, 150, true}}) {
    SCOPED_TRACE(c.light);
    light_ = c.light;
    ci::CalibrationStep step{c.light, 25, 1};
    // The count before the calibration is also the index of the row it will add, which is used
    // below to find the stored exposure.
    const uint32_t rows = chip_.SettingsCount();
    ASSERT_EQ(chip_.CalibrateV(&step), 0);
    ASSERT_EQ(chip_.SettingsCount(), rows + 1);
    ASSERT_EQ(chip_.SetVideoMode(28), 0) << "another mode between the shots";
    // Mode and gains are moved away from the calibrated ones, so the frame can only come out right
    // if RestoreSettings really writes the stored values.
    ASSERT_EQ(chip_.SetGainWB(0x1000, 40, 40, 40, 40), 0);
    // The mode is set before the restore, because the row count depends on the line length of the
    // current mode.
    ASSERT_EQ(chip_.SetVideoMode(25), 0);
    ASSERT_EQ(chip_.RestoreSettings(25, static_cast<int32_t>(c.light), 1, 1), 0);
    EXPECT_EQ(chip_.CurrentExposure(), chip_.Settings()[rows].exposure);
    ci::FrameStatistics s;
    ASSERT_EQ(chip_.GetFrameAndAnalyse(frame.data(), static_cast<uint32_t>(frame.size()), width, height, &s), 0);
    // The light decides which mean is held to the target: the whole frame for light 5, the centre
    // for light 3. Five percent allows 10 levels at 200 and 7.5 at 150.
    EXPECT_NEAR(c.centre ? s.centreMean : s.mean, c.target, c.target * 0.05);
  }
}

}  // namespace

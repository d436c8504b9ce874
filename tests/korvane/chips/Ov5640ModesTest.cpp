// The OV5640 driver's video modes (register traces, switches, buffers),
// exposure conversion, settings restore, the equalisation of calibrated
// exposures, the settings load, frame averaging and the exposure series.
#include <gtest/gtest.h>

#include <sstream>

#include "korvane/chips/AveragedFrame.h"
#include "korvane/chips/Ov5640Fixture.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using Ov5640Modes = tavrin_test::Ov5640Board;
using Trace = std::vector<std::pair<uint16_t, uint8_t>>;

// "3800=00 00 00 00, 380C=0B": runs of values at consecutive registers.
Trace Parse(const std::string& text) {
  // "380E=10 9A" becomes the pairs (380E, 10) and (380F, 9A). Each comma-separated part needs its
  // own '=' sign, and all numbers are hexadecimal.
  Trace out;
  std::stringstream rows(text);
  std::string row;
  while (std::getline(rows, row, ',')) {
    const auto eq = row.find('=');
    // The blank left after a comma does no harm, because stoul skips leading white space.
    uint16_t reg = static_cast<uint16_t>(std::stoul(row.substr(0, eq), nullptr, 16));
    std::stringstream values(row.substr(eq + 1));
    std::string v;
    while (values >> v) out.emplace_back(reg++, static_cast<uint8_t>(std::stoul(v, nullptr, 16)));
  }
  return out;
}

// Calls each set-up method directly rather than through SetVideoMode, so the trace holds that
// method's writes alone, with none from a mode switch around it.
TEST_F(Ov5640Modes, ModeSetUpsWriteTheirColumns) {
  struct Case {
    int32_t mode;
    std::string trace;
  };
  // The board answers interface variant 4: the JPEG modes' 0x3035 is 0x11.
  const std::string common7 =
      "3814=11 11, 3800=00 00 00 00, 3804=0A 3F 07 9F, ";
  // The size registers from 3808 can be checked by hand: mode 7 has 0A 20 07 98, which is 2592 x
  // 1944, and mode 29 has 05 10 03 C8, which is 1296 x 968. Mode 48 shares mode 7's window but
  // outputs 772 rows (03 04) from offset 1176 (04 98). Since 1176 + 772 = 1948 = 4 + 1944, it is
  // the last part of mode 7's picture. Modes 26 and 27 also carry clock writes of their own,
  // framed by 3008=42 and 3008=02.
  const std::vector<Case> cases = {
      {6, "3814=31 31, 3800=00 00 00 00, 3804=0A 3F 07 9B, 3808=02 80 01 E0, 380C=07 68 03 D8, 3810=00 10 00 04, "
          "3618=00, 3612=29, 3708=64 52, 370C=03, 3A02=03 D8, 3A08=01 27 00 F6, 3A0E=03, 3A0D=04, 3A14=03 D8, "
          "300E=45, 302E=08, 460C=22, 4827=16, 3824=01, 4300=00, 501F=05, 5001=83, 4800=34, 3008=02"},
      {29, "3814=31 31, 3800=00 00 00 00, 3804=0A 3F 07 A1, 3808=05 10 03 C8, 380C=07 64 04 E4, 3810=00 0C 00 07, "
           "3618=00, 3612=29, 3708=64 52, 370C=03, 3A02=03 D8, 3A08=01 27 00 F6, 3A0E=03, 3A0D=04, 3A14=03 D8, "
           "300E=45, 302E=08, 460C=22, 4827=16, 3824=01, 4300=00, 501F=05, 5001=83, 4800=34, 3008=02"},
      {7, common7 + "3808=0A 20 07 98, 380C=0B 1C 08 90, 3810=00 0C 00 04, 3618=04, 3612=2B, 3708=64 12, 370C=00, "
                    "3A02=07 B0, 3A08=01 27 00 F6, 3A0E=06, 3A0D=08, 3A14=07 B0, 300E=45, 302E=08, 4300=00, "
                    "501F=05, 440E=00, 4827=16, 3824=01, 5001=83, 4800=34, 3008=02"},
      {48, common7 + "3808=0A 20 03 04, 380C=0B 1C 08 90, 3810=00 0C 04 98, 3618=04, 3612=2B, 3708=64 12, 370C=00, "
                     "3A02=07 B0, 3A08=01 27 00 F6, 3A0E=06, 3A0D=08, 3A14=07 B0, 300E=45, 302E=08, 4300=00, "
                     "501F=05, 440E=00, 4827=16, 3824=01, 5001=83, 4800=34, 3008=02"},
      {26, "3008=42, 3103=03, 3017=00 00, 3034=18 11 54 13, 3108=01, 3814=11 11, 3800=01 50 01 B2, 3804=08 EF 05 F1, "
           "3808=07 80 04 38, 380C=09 C4 04 60, 3810=00 10 00 04, 3618=04, 3612=2B, 3708=64 12, 370C=00, "
           "3A02=04 60, 3A08=01 50 01 18, 3A0E=03, 3A0D=04, 3A14=04 60, 3002=1C, 3006=C3, 300E=45, 302E=08, "
           "4300=30, 501F=00, 4713=03, 4407=04, 460B=37, 460C=20, 4827=16, 3824=04, 4800=34, 3008=02"},
      {27, "3103=11, 3008=42, 3103=03, 3017=00 00, 3034=18 11 54 13, 3108=01, " + common7 +
               "3808=0A 20 07 98, 380C=0B 1C 07 B0, 3810=00 10 00 04, 3618=04, 3612=2B, 3708=64 12, 370C=00, "
               "3A02=07 B0, 3A08=01 27 00 F6, 3A0E=06, 3A0D=08, 3A14=07 B0, 300E=45, 302E=08, 4300=30, 501F=00, "
               "440E=00, 4827=16, 3824=01, 5001=83, 4800=34, 3008=02"},
  };
  Open();
  ASSERT_EQ(Start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Without this, the trace would still hold the writes of Start and of the cases before.
    ClearTraces();
    // A mode that is added to the table but not to the switch keeps -1 and fails, instead of
    // comparing an empty trace.
    int32_t r = -1;
    switch (c.mode) {
      case 6: r = chip_->SetupMode6(kCam1); break;
      case 7: r = chip_->SetupMode7(kCam1); break;
      case 48: r = chip_->SetupMode48(kCam1); break;
      case 29: r = chip_->SetupMode29(kCam1); break;
      case 26: r = chip_->SetupMode26(kCam1); break;
      case 27: r = chip_->SetupMode27(kCam1); break;
    }
    EXPECT_EQ(r, 0);
    // Compares the whole sequence, so an extra, missing or reordered write fails, even when the
    // final register values would be the same.
    EXPECT_EQ(sensors_.camera1->Writes(), Parse(c.trace));
  }
}

// One driver walks through modes 7, 29, 26, 7 and 27. What a switch writes depends on the mode it
// leaves, so the blocks below cannot be reordered or dropped one by one.
TEST_F(Ov5640Modes, SwitchingModes) {
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->GetVideoMode(), 7);
  // 0x0890 is the frame length from mode 7's list: the last two bytes of "380C=0B 1C 08 90".
  EXPECT_EQ(chip_->ModeVts(), 0x0890);
  // The same mode again writes nothing.
  ClearTraces();
  ASSERT_EQ(chip_->SetVideoMode(7), 0);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
  EXPECT_TRUE(sensors_.bridge->Commands().empty());
  // An unknown mode is refused and not recorded.
  EXPECT_EQ(chip_->SetVideoMode(22), -2);
  EXPECT_EQ(chip_->GetVideoMode(), 7);
  // The second request tells whether the refused mode was remembered: a repeated current mode
  // answers 0, as mode 7 did above, so a recorded 22 would no longer give -2.
  EXPECT_EQ(chip_->SetVideoMode(22), -2);
  // 7 -> 29: no PLL, no bridge configuration, no power cycle.
  ClearTraces();
  ASSERT_EQ(chip_->SetVideoMode(29), 0);
  EXPECT_TRUE(WritesOf(*sensors_.camera1, 0x3103).empty());
  EXPECT_EQ(CountCommands(0x28, 1), 0u);
  EXPECT_TRUE(WritesOf(*sensors_.camera1, 0x4740).empty());
  // One byte for each pixel: 1296 x 968 = 1254528.
  EXPECT_EQ(chip_->FrameBufferBytes(0), 1254528u);
  // 26 -> 7: power down, the raw PLL, preset 5 on the bridge, power up.
  ASSERT_EQ(chip_->SetVideoMode(26), 0);
  EXPECT_EQ(sensors_.bridge->GpifImage(), 1);
  ClearTraces();
  // The clock's total includes the waits since Start, so only the difference belongs to this
  // switch.
  const int64_t slept = clock_.SleptMs();
  ASSERT_EQ(chip_->SetVideoMode(7), 0);
  // Only the first write is compared, because the mode's own list ends with a further write to the
  // same register, 3008=02.
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3008).front(), 0x40);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3103).front(), 0x11);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x4740), std::vector<uint8_t>{0x21});
  EXPECT_EQ(CountCommands(0x28, 1), 1u);
  const std::vector<uint8_t> preset5 = {0, 2, 1, 0x00, 0x40, 0, 0, 0, 0x00, 0x00, 2, 0x0A, 0x20, 0x00, 0x64};
  EXPECT_EQ(sensors_.bridge->MipiConfig(), preset5);
  EXPECT_GE(clock_.SleptMs() - slept, 200 + 200) << "the GPIF load and the settling wait";
  EXPECT_EQ(sensors_.bridge->GpifImage(), 0);
  // After mode 27 both buffers hold its size.
  ASSERT_EQ(chip_->SetVideoMode(27), 0);
  // Twice mode 7's 5038848 bytes: 2592 x 1944 pixels at two bytes each.
  EXPECT_EQ(chip_->FrameBufferBytes(0), 10077696u);
  EXPECT_EQ(chip_->FrameBufferBytes(1), 10077696u);
  EXPECT_EQ(sensors_.camera1->Width(), 2592u);
}

TEST_F(Ov5640Modes, DividerSelectsTheLineLength) {
  Open();
  ASSERT_EQ(Start(), 0);
  struct Case {
    uint8_t divider, hts;
  };
  // Divider 0 comes last, after 3, so the test also shows the line length going back to 0x0B once
  // it has been raised.
  for (const Case& c : {Case{1, 0x0E}, Case{2, 0x0B}, Case{3, 0x0E}, Case{0, 0x0B}}) {
    chip_->SetFreqDivider(c.divider);
    ClearTraces();
    // The set-up is called directly because mode 7 is already current, and SetVideoMode may skip a
    // mode that is.
    ASSERT_EQ(chip_->SetupMode7(kCam1), 0);
    // Compared as a whole vector, so the register must be written exactly once per set-up.
    EXPECT_EQ(WritesOf(*sensors_.camera1, 0x380C), std::vector<uint8_t>{c.hts}) << int(c.divider);
  }
}

TEST_F(Ov5640Modes, TwoCamerasGetEveryListTheVtsComesFromCameraOne) {
  deviceType_ = 30;
  Open(true);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->SetVideoMode(29), 0);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3809), WritesOf(*sensors_.camera2, 0x3809));
  // Mode 29's list ends its timing run with 04 E4, the frame length expected here.
  EXPECT_EQ(chip_->ModeVts(), 0x04E4);
  EXPECT_GT(chip_->RowTime(kCam2), 0);
}

TEST_F(Ov5640Modes, RowTimeFromThePllAndLineLength) {
  Open();
  ASSERT_EQ(Start(), 0);
  // Raw PLL of the variant 0 reader: 24 / 3 x 84 / 1 / 2 / 2 / 2 = 84 MHz;
  // mode 7 line length 0x0B1C = 2844: 2844 x 2 / 84.
  EXPECT_NEAR(chip_->RowTime(kCam1), 2844.0 * 2 / 84, 1e-9);
}

TEST_F(Ov5640Modes, ExposureToRowsAndFrameLength) {
  Open();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(chip_->ModeVts(), 0x0890);
  // A row time of 20 microseconds replaces the computed one to give round numbers; exposures count
  // in units of 100 microseconds, so rows = exposure x 100 / 20.
  chip_->SetRowTime(kCam1, 20);
  ClearTraces();
  // 850 gives 4250 rows, or 0x109A. That is more than the mode's 2192, so the frame length grows
  // to 0x109A. The exposure registers hold the rows shifted left by four bits: 0x109A0, written as
  // 01 09 A0.
  chip_->CalcAndSetExpose(kCam1, 850);
  EXPECT_EQ(sensors_.camera1->Writes(), Parse("380E=10 9A, 3500=01 09 A0"));
  EXPECT_EQ(chip_->Exposure(1), 850);
  ClearTraces();
  // 100 gives 500 rows, or 0x1F4, stored as 00 1F 40. They fit the mode's own frame again, so the
  // frame length returns to 0x0890.
  chip_->CalcAndSetExpose(kCam1, 100);
  EXPECT_EQ(sensors_.camera1->Writes(), Parse("380E=08 90, 3500=00 1F 40"));
  ClearTraces();
  // The frame length is already 0x0890, and an unchanged one is not written again.
  chip_->CalcAndSetExpose(kCam1, 100);
  EXPECT_TRUE(WritesOf(*sensors_.camera1, 0x380E).empty());
  EXPECT_TRUE(WritesOf(*sensors_.camera1, 0x380F).empty());
  // Delay: frame 2192 x 20 / 2000 = 21 ms plus 500 rows = 5 ms.
  EXPECT_EQ(chip_->ExposeDelay(), 26);
  // The read time-out follows the exposure delay, so changing the exposure changes both.
  EXPECT_EQ(chip_->Timeout(), 26);
}

TEST_F(Ov5640Modes, RestoreSettingsEdgeCases) {
  Open();
  ASSERT_EQ(Start(), 0);
  struct Case {
    const char* name;
    int32_t mode, light, step;
    int32_t exposure;  // -1: nothing restored
  };
  // Step 4 lies three fifths of the way from step 1 (light 3, 100) to step 6 (light 30, 400): 100
  // + 300 x 3 / 5 = 280. Light 14 takes white's 101 x 2.5 = 252.5, cut to 252. The table has no
  // mode 29 row, so the last case can only get its 77 from mode 7.
  const std::vector<Case> cases = {
      {"light off", 7, 0, 1, -1},
      {"UV step 4 interpolates", 7, 3, 4, 280},
      {"UV step 6 is the light-30 entry", 7, 3, 6, 400},
      {"UV step 0 is step 1", 7, 3, 0, 100},
      {"light 18 step 3 is light 20", 7, 18, 3, 333},
      {"light 18 step 9 is light 22", 7, 18, 9, 444},
      {"light 14 is white times 2.5", 7, 14, 1, 252},
      {"mode 29 takes mode 7", 29, 2, 1, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTable({Row(7, 3, 100), Row(7, 30, 400), Row(7, 20, 333), Row(7, 22, 444), Row(7, 1, 101), Row(7, 2, 77)});
    // Starting from 850, which is in no row, shows that an expected exposure was really restored
    // and not left by the case before.
    chip_->CalcAndSetExpose(kCam1, 850);
    ClearTraces();
    ASSERT_EQ(chip_->RestoreSettings(c.mode, c.light, c.step, 1), 0);
    if (c.exposure < 0) {
      EXPECT_TRUE(sensors_.camera1->Writes().empty());
      EXPECT_EQ(chip_->Exposure(1), 850);
    } else {
      EXPECT_EQ(chip_->Exposure(1), c.exposure);
      // The same request again is not applied a second time.
      ClearTraces();
      ASSERT_EQ(chip_->RestoreSettings(c.mode, c.light, c.step, 1), 0);
      // The repeated call still answers 0, so callers cannot tell from the result that nothing was
      // sent.
      EXPECT_TRUE(sensors_.camera1->Writes().empty());
    }
  }
  EXPECT_EQ(chip_->RestoreSettings(7, 1, 1, 3), -2);
  // A missing entry: nothing, and the same request is tried again.
  ASSERT_EQ(chip_->RestoreSettings(7, 9, 1, 1), 0);
  SetTable({Row(7, 9, 55)});
  ASSERT_EQ(chip_->RestoreSettings(7, 9, 1, 1), 0);
  EXPECT_EQ(chip_->Exposure(1), 55);
}

TEST_F(Ov5640Modes, BlackAndWhiteLightSavesAndGivesBackTheIspControl) {
  Open();
  ASSERT_EQ(Start(), 0);
  SetTable({Row(7, 1, 100, 20), Row(7, 2, 90, 20)});
  // Puts the sensor in a known colour state first, so that there are ISP control values to save
  // before light 39 changes them.
  ASSERT_EQ(chip_->RestoreSettings(7, 2, 1, 1), 0);
  const uint8_t saved0 = chip_->IspCtrl(kCam1, 0), saved1 = chip_->IspCtrl(kCam1, 1);
  ClearTraces();
  ASSERT_EQ(chip_->RestoreSettings(7, 39, 1, 1), 0);
  // The table has no row for light 39, so its exposure of 600 does not come from a calibrated
  // entry.
  EXPECT_EQ(chip_->Exposure(1), 600);
  for (const uint16_t reg : {0x3401, 0x3403, 0x3405, 0x5000, 0x5001, 0x5003, 0x5005, 0x350B})
    EXPECT_EQ(sensors_.camera1->Reg(reg), 0) << std::hex << reg;
  // Light 2 was requested before, but light 39 came between, so the request counts as new and is
  // applied again.
  ASSERT_EQ(chip_->RestoreSettings(7, 2, 1, 1), 0);
  EXPECT_EQ(chip_->IspCtrl(kCam1, 0), saved0);
  EXPECT_EQ(chip_->IspCtrl(kCam1, 1), saved1);
  // Reads the sensor model itself, as the driver's own value could be right without having been
  // sent.
  EXPECT_EQ(sensors_.camera1->Reg(0x5000), saved0);
}

TEST_F(Ov5640Modes, EqualizeParameters) {
  Open();
  ASSERT_EQ(Start(), 0);
  struct Expect {
    uint32_t light;
    uint16_t exposure, gain;
  };
  struct Case {
    const char* name;
    std::vector<ci::SettingsRow> rows;
    std::vector<Expect> after;
    float white;
  };
  // White: the group drops to its shortest exposure, 100, and the factor 120 / 100 = 1.2 is
  // reported. Long exposures: gain makes up for time, 1110 / 3 = 370 with gain 16 x 3 = 48, and
  // 4000 / 8 = 500 with gain 16 x 8 = 128. Ultraviolet: light 30 stays as it is, while light 3
  // goes from 50 at gain 16 to 30 at light 30's gain of 40, so here exposure times gain is not
  // kept.
  const std::vector<Case> cases = {
      {"white group", {Row(7, 24, 120), Row(7, 5, 100)}, {{24, 100, 16}, {5, 100, 16}}, 1.2f},
      {"long exposures", {Row(7, 1, 1110), Row(7, 2, 4000)}, {{1, 370, 48}, {2, 500, 128}}, 0},
      {"ultraviolet", {Row(7, 30, 300, 40), Row(7, 3, 50)}, {{30, 300, 40}, {3, 30, 40}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetTable(c.rows);
    // Both start at 0, so an expected 0 holds whether the call stores 0 or leaves the value alone.
    float white = 0, infrared = 0;
    ci::Ov5640Equalize record{1, 0, &white, &infrared};
    ASSERT_EQ(chip_->EqualizeParameters(&record), 0);
    for (const Expect& e : c.after) {
      uint32_t i = 0;
      // Rows are looked up by light, so the check does not depend on the table's order after the
      // call.
      ASSERT_TRUE(chip_->FindSettingsRow(7, e.light, &i));
      EXPECT_EQ(chip_->Settings()[i].exposure, e.exposure) << e.light;
      EXPECT_EQ(chip_->Settings()[i].gain, e.gain) << e.light;
    }
    EXPECT_FLOAT_EQ(white, c.white);
    EXPECT_EQ(infrared, 0);
  }
}

TEST_F(Ov5640Modes, SettingsAndFocusTablesLoadFromTheMemory) {
  Open();
  ASSERT_EQ(Start(), 0);
  std::vector<ci::SettingsRow> rows;
  // Each row has its own light and exposure, so a lost or shifted row shows: index 59 must hold
  // 100 + 59 = 159.
  for (uint32_t i = 0; i < 60; ++i) rows.push_back(Row(7, i + 1, static_cast<uint16_t>(100 + i)));
  SetTable(rows);
  ASSERT_EQ(chip_->SaveSettingsV(), 0);
  uint8_t focus[40];
  for (int i = 0; i < 10; ++i) {
    // Four bytes make one focus entry, so the 40 bytes give the count of 10 expected below.
    focus[4 * i] = 1, focus[4 * i + 1] = 1, focus[4 * i + 2] = 0, focus[4 * i + 3] = static_cast<uint8_t>(i);
  }
  Put(hq::MR_FocusTable, focus, 40);
  // Empties the table in the driver, so the 60 rows found afterwards must have come from the
  // memory.
  chip_->SetSettingsCount(0);
  ASSERT_EQ(chip_->LoadSettings(), 0);
  EXPECT_EQ(chip_->SettingsCount(), 60u);
  EXPECT_EQ(chip_->Settings()[59].exposure, 159);
  EXPECT_EQ(chip_->FocusCount(), 10u);
}

TEST_F(Ov5640Modes, ColourMatrixGoesIntoTheEntrysSpecificRecord) {
  Open();
  ASSERT_EQ(Start(), 0);
  SetTable({Row(7, 1, 100), Row(7, 18, 100, 16, 2)});
  const uint8_t matrix[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ci::Ov5640ColorMatrix record{matrix, 4, 7, 2};
  EXPECT_EQ(chip_->SetSpecificEntry(&record), 0);
  // Specific records are 80 bytes each and run parallel to the settings rows. Camera 2's row has
  // index 1, so its record starts at 80; the matrix sits at 68 within it and fills the last 12
  // bytes.
  EXPECT_EQ(std::memcmp(chip_->SpecificData() + 80 + 68, matrix, 12), 0);
  record.camera = 1;
  // Camera 1 does have a row, for light 1, yet this request finds no entry to fill; that is
  // answered with 1, not with a negative code.
  EXPECT_EQ(chip_->SetSpecificEntry(&record), 1);
}

TEST(AveragedFrame, ByteWiseMeanOfTheGrabs) {
  int call = 0;
  const uint8_t levels[3] = {10, 11, 13};
  // Fills the buffer on each call, even on the second, which reports -36; the level is picked
  // before the counter moves on.
  auto grab = [&](uint8_t* b, uint32_t n) {
    std::memset(b, levels[call], n);
    return call++ == 1 ? -36 : 0;
  };
  uint8_t out[4] = {};
  EXPECT_EQ(ci::GetAveragedFrame(grab, out, 4, 3), -36) << "the results OR-ed";
  // (10 + 11 + 13) / 3 = 11.33, stored as 11. The first and last bytes are checked to show that
  // the whole buffer was averaged.
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[3], 11);
  // Both refusals have to come before any grab: the counter stands at 3 by now, past the end of
  // the three levels.
  EXPECT_EQ(ci::GetAveragedFrame(grab, out, 4, 0), -2);
  EXPECT_EQ(ci::GetAveragedFrame(grab, nullptr, 4, 1), -2);
}

TEST_F(Ov5640Modes, ExposureSeriesHalvesAndMerges) {
  Open();
  ASSERT_EQ(Start(), 0);
  // One 16-bit value for each pixel of mode 6: 640 x 480 = 307200.
  std::vector<uint16_t> out(307200);
  ASSERT_EQ(chip_->SetVideoMode(6), 0);
  // Refused are a fourth argument of 1 and, on the next line, a third argument of 0; the record
  // below passes with 1 and 4.
  EXPECT_EQ(chip_->GetExposureSeries(out.data(), 307200, 1, 1), -2);
  EXPECT_EQ(chip_->GetExposureSeries(out.data(), 307200, 0, 4), -2);
  chip_->CalcAndSetExpose(kCam1, 400);
  ClearTraces();
  ci::Ov5640ExposureSeries record{out.data(), 307200, 1, 4};
  ASSERT_EQ(chip_->GetExposureSeries(&record), 0);
  const auto mid = WritesOf(*sensors_.camera1, 0x3501), low = WritesOf(*sensors_.camera1, 0x3502);
  ASSERT_EQ(mid.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The series begins at twice the current exposure of 400 and halves each time: 800, 400, 200,
    // 100.
    const int32_t exposure = 800 >> i;
    const uint32_t rows = static_cast<uint32_t>(exposure * 100.0 / chip_->RowTime(kCam1));
    // The two registers hold the lower 12 bits of the row count: for 0x109A rows they are 09 and
    // A0, giving 0x09A. The top bits go to 0x3500, which is not read here, hence the mask on the
    // expected value.
    EXPECT_EQ((mid[i] << 4) | (low[i] >> 4), static_cast<int>(rows & 0xFFF)) << exposure;
  }
  // The driver stays at the last exposure of the series and does not go back to 400, so a caller
  // that needs the old value has to set it again.
  EXPECT_EQ(chip_->Exposure(1), 100);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 0);
  uint8_t* buffers[1] = {nullptr};
  std::vector<uint8_t> frame(307200);
  buffers[0] = frame.data();
  EXPECT_EQ(chip_->GetRawFrames(buffers, 307200, 0), -2);
  EXPECT_EQ(chip_->GetRawFrames(buffers, 307200, 2), 0);
}

}  // namespace

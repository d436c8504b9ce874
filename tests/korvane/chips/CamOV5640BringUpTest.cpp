// The OV5640 driver's bring-up on the simulated board: the parts it needs,
// the base configuration per camera, the focus firmware and its store, the
// focus defaults, the extra time-out setting, the lens-shading list, the
// register shadows, the bridge commands and the chip command codes.
#include <gtest/gtest.h>

#include "korvane/chips/Ov5640Fixture.h"

namespace {

namespace sb = platform::simboard;
namespace hq = hwdeviceqzt;
using Ov5640 = tavrin_test::Ov5640Board;

// Both refusals come before the sensor sees anything: null arguments answer -2, a reader without
// firmware answers -32, and camera 1's write log stays empty.
TEST_F(Ov5640, InitializeNeedsTheReaderAndAllItsParts) {
  Open();
  EXPECT_EQ(chip_->Initialize(nullptr, nullptr), -2);
  reader_->noFirmware = true;
  EXPECT_EQ(Start(), -32);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
}

TEST_F(Ov5640, TwoCameraReaderConfiguresBothWithoutAThread) {
  deviceType_ = 30;
  Open(true);
  ASSERT_EQ(Start(0), 0);
  uint8_t count = 0;
  ASSERT_EQ(chip_->GetReadyFlag(&count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(chip_->ThreadStarted());
  // One base configuration to each camera, camera 1 first: the same bytes.
  const auto first = sensors_.camera1->Writes(), second = sensors_.camera2->Writes();
  // The size check must come first: two empty logs would also compare equal, and first[0] below
  // needs an element to read.
  ASSERT_GT(first.size(), 300u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], (std::pair<uint16_t, uint8_t>{0x3103, 0x11}));
  // Comparing with a one-element vector also proves that 0x4033 is written exactly once during the
  // whole start.
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x4033), std::vector<uint8_t>{0xD9}) << "the base configuration's tail";
  uint32_t v1 = 0, v2 = 0;
  ASSERT_EQ(chip_->GetVersion(&v1, &v2), 0);
  EXPECT_EQ(v1, 0x5640u);
  EXPECT_EQ(v2, 0x5640u);
  // With two cameras the second result pointer is required, so null answers -2. The one-camera
  // reader in the next test accepts the same call.
  EXPECT_EQ(chip_->GetVersion(&v1, nullptr), -2);
}

TEST_F(Ov5640, OneCameraReaderStartsItsThreadParked) {
  Open();
  ASSERT_EQ(Start(0), 0);
  EXPECT_TRUE(chip_->ThreadStarted());
  EXPECT_FALSE(chip_->Playing());
  EXPECT_TRUE(chip_->ThreadAllowed());
  uint32_t v1 = 0, v2 = 7;
  // v2 is preset to 7, so the 0 read afterwards shows that GetVersion writes the second result for
  // a one-camera reader instead of leaving it alone.
  ASSERT_EQ(chip_->GetVersion(&v1, &v2), 0);
  EXPECT_EQ(v2, 0u);
  EXPECT_EQ(chip_->Uninitialize(), 0);
  // The version can still be asked for after Uninitialize, here with a null second pointer because
  // there is only one camera.
  EXPECT_EQ(chip_->GetVersion(&v1, nullptr), 0);
}

TEST_F(Ov5640, FocusFirmwareGoesInBurstsAfterItsManifestCheck) {
  Open();
  ASSERT_EQ(Start(), 0);
  const auto bursts = sensors_.camera1->Bursts();
  std::vector<std::pair<uint16_t, uint32_t>> firmware;
  // Bursts below 0x8000 are ignored; the firmware's are told apart by their target address alone.
  for (const auto& b : bursts)
    if (b.first >= 0x8000) firmware.push_back(b);
  // The image is 3875 bytes: 15 bursts of 256 make 3840, and the 16th carries the remaining 35. It
  // starts at 0x8000 + 15 * 256 = 0x8F00, so its last byte lands at 0x8F00 + 34 = 0x8F22, the
  // register read back below.
  ASSERT_EQ(firmware.size(), 16u);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(firmware[i], (std::pair<uint16_t, uint32_t>(0x8000 + 256 * i, 256)));
  EXPECT_EQ(firmware[15], (std::pair<uint16_t, uint32_t>(0x8F00, 35)));
  EXPECT_EQ(sensors_.camera1->Reg(0x8F22), 0x5A);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3029), std::vector<uint8_t>{0x7F});
}

TEST_F(Ov5640, MissingOrDamagedFocusImageIsNotSentAndFailsTheStart) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    bool listed;
  };
  // The first image has the full 3875 bytes but is stored with listed false; the second is stored
  // with listed true but has only 100 bytes. Either one must stop the start before bridge command
  // 0x29 is sent.
  for (const Case& c : {Case{"digest", std::vector<uint8_t>(3875, 1), false}, Case{"size", std::vector<uint8_t>(100, 1), true}}) {
    SCOPED_TRACE(c.name);
    StoreFocusImage(c.image, c.listed);
    Open();
    EXPECT_NE(Start(), 0);
    EXPECT_EQ(CountCommands(0x29), 0u);
  }
  // The third case, no file at all, comes after the loop because each pass of the loop stores an
  // image again.
  std::filesystem::remove(dir_ / "firmware" / ci::CCamOV5640_2::kAfFirmwareName);
  Open();
  EXPECT_NE(Start(), 0);
  EXPECT_EQ(CountCommands(0x29), 0u);
}

TEST_F(Ov5640, MuteCameraFailsTheStart) {
  Open();
  sensors_.camera1->SetMute(true);
  EXPECT_NE(Start(), 0);
}

TEST_F(Ov5640, FocusDefaultsAndInfraredDeltas) {
  struct Case {
    int32_t type;
    uint16_t camera1;
  };
  // Types 21 and 54 have defaults of their own, 75 and 100, while 1 and 30 share 150. Type 30 is
  // opened as the two-camera reader, so its second camera is checked as well.
  for (const Case& c : {Case{21, 75}, Case{54, 100}, Case{1, 150}, Case{30, 150}}) {
    SCOPED_TRACE(c.type);
    deviceType_ = c.type;
    Open(c.type == 30);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_->Focus(1), c.camera1);
    EXPECT_EQ(sensors_.camera1->FocusPosition(), c.camera1 & 0xFF);
    if (c.type == 30) {
      EXPECT_EQ(chip_->Focus(2), 150);
    }
  }
  // Entries (white 300, infrared 340) of camera 1 with the infrared lights.
  deviceType_ = 1;
  // Only the lights value 0x20 yields a delta, 340 - 300 = 40. With 0x01 the same table gives 0,
  // so the infrared entry alone is not enough.
  for (const uint32_t lights : {0x20u, 0x01u}) {
    SCOPED_TRACE(lights);
    Open();
    // Each entry takes four bytes, the focus value last with its high byte first: 0x01 0x2C is 300
    // and 0x01 0x54 is 340. The 0xFF entry is not counted, which leaves a FocusCount of 2.
    const uint8_t table[12] = {1, 1, 0x01, 0x2C, 2, 1, 0x01, 0x54, 0xFF, 0xFF, 0xFF, 0xFF};
    // The table has to be in place before Start, which reads it. A table changed later takes
    // effect through LoadSettings, as in CommandCodes.
    Put(hq::MR_FocusTable, table, sizeof table);
    reader_->lights = lights;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_->FocusCount(), 2u);
    EXPECT_EQ(chip_->IrFocusDelta(1), lights == 0x20 ? 40 : 0);
    EXPECT_EQ(chip_->Focus(1), 300);
    // 0x3028 takes the low byte of the position: 300 is 0x12C, so 0x2C is written.
    EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3028).back(), 0x2C);
    ci::FocusCoeffRecord record;
    // The 9 and the 77 are markers. With one camera the command fills nDelta[0] and nCameraCount
    // and must leave the second camera's fields as the caller set them.
    record.nSecondIndex = 9;
    record.nDelta[1] = 77;
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_WHITE_IR_FOCUS_COEFF, &record), 0);
    EXPECT_EQ(record.nDelta[0], chip_->IrFocusDelta(1));
    EXPECT_EQ(record.nSecondIndex, 9);
    EXPECT_EQ(record.nDelta[1], 77);
    EXPECT_EQ(record.nCameraCount, 1);
  }
}

TEST_F(Ov5640, ExtraTimeoutFromTheMachineHive) {
  struct Case {
    bool set;
    uint32_t value, kept;
    int32_t timeout;
  };
  // A stored 3 is kept and gives a fixed time-out of 5000. A stored 7 is dropped to 0 and behaves
  // like a missing value. A timeout of -1 in the table means that the time-out is compared with
  // the exposure delay instead.
  for (const Case& c : {Case{true, 3, 3, 5000}, Case{true, 7, 0, -1}, Case{false, 0, 0, -1}}) {
    SCOPED_TRACE(c.value);
    namespace reg = platform::registry;
    // The hive outlives a pass of the loop. Without this wipe the third case would find the 7 of
    // the second and still pass, since both end at 0, so the missing value would go untested.
    reg::DeleteTree(reg::Hive::LocalMachine, u"");
    if (c.set) {
      ASSERT_EQ(reg::SetDword(reg::Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\QztCamera",
                              u"ExtraTimeout", c.value),
                0);
    }
    Open();
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(chip_->ExtraTimeout(), c.kept);
    if (c.timeout > 0) {
      EXPECT_EQ(chip_->Timeout(), c.timeout);
    } else {
      EXPECT_EQ(chip_->Timeout(), chip_->ExposeDelay());
    }
  }
}

TEST_F(Ov5640, LensShadingListDecodesExactlyItsEntries) {
  struct Case {
    const char* name;
    uint8_t flags;
    std::vector<uint8_t> list;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
  };
  const std::vector<Case> cases = {
      {"byte address and value", 0, {0x10, 0xA1, 0x11, 0xA2, 0x12, 0xA3}, {{0x10, 0xA1}, {0x11, 0xA2}, {0x12, 0xA3}}},
      {"wide value", 1, {0x10, 0x00, 0xB1, 0x11, 0x00, 0xB2, 0x12, 0x00, 0xB3}, {{0x10, 0xB1}, {0x11, 0xB2}, {0x12, 0xB3}}},
      {"wide address and value",
       3,
       {0x58, 0x01, 0x00, 0xC1, 0x58, 0x02, 0x00, 0xC2, 0x58, 0x03, 0x00, 0xC3, 0x58, 0x04, 0x00, 0xC4},
       {{0x5801, 0xC1}, {0x5802, 0xC2}, {0x5803, 0xC3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    // lsc[0] = 1 selects the reader's own list, lsc[1] is the number of entries and lsc[3] the
    // layout. Bit 0 of the flags widens the value to two bytes and bit 1 the address, so an entry
    // takes 2, 3 or 4 bytes. Wide fields have the high byte first: 0x58 0x01 0x00 0xC1 becomes
    // register 0x5801 with 0xC1. The last case holds four entries, but the count of 3 must end the
    // decoding before 0x5804.
    reader_->lsc[0] = 1, reader_->lsc[1] = 3, reader_->lsc[2] = 0, reader_->lsc[3] = c.flags;
    // Clears the list first, so that the bytes behind a shorter case are 0 and not leftovers.
    std::memset(reader_->lscList, 0, sizeof reader_->lscList);
    std::copy(c.list.begin(), c.list.end(), reader_->lscList);
    ASSERT_EQ(chip_->Initialize(reader_.get(), nullptr), 0);
    // Initialize has already sent a base configuration. The log is emptied so that the search for
    // 0x5588 finds the row of the direct call below.
    sensors_.camera1->ClearWrites();
    ASSERT_EQ(chip_->ovBaseConfig(kCam1), 0);
    // The list's writes follow the special-effects row 0x5588.
    const auto writes = sensors_.camera1->Writes();
    auto at = std::find(writes.begin(), writes.end(), std::pair<uint16_t, uint8_t>{0x5588, 0x01});
    ASSERT_NE(at, writes.end());
    // Starts after the 0x5588 row and takes one write more than the list has. The extra one must
    // be the tail's 0x5025; an entry decoded too many would stand in its place and fail the test.
    const std::vector<std::pair<uint16_t, uint8_t>> listed(at + 1, at + 1 + static_cast<long>(c.writes.size()) + 1);
    EXPECT_TRUE(std::equal(c.writes.begin(), c.writes.end(), listed.begin()));
    EXPECT_EQ(listed.back(), (std::pair<uint16_t, uint8_t>{0x5025, 0x00})) << "the tail follows at once";
  }
  // Any other kind: the 62 default registers.
  Open();
  ASSERT_EQ(Start(), 0);
  sensors_.camera1->ClearWrites();
  ASSERT_EQ(chip_->ovBaseConfig(kCam1), 0);
  // The default block runs from 0x5800 to 0x583D, 62 registers; its first and last are checked,
  // each written once.
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x5800), std::vector<uint8_t>{0x23});
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x583D), std::vector<uint8_t>{0xCE});
}

TEST_F(Ov5640, ShadowsFollowSuccessfulWritesPerCamera) {
  deviceType_ = 30;
  Open(true);
  ASSERT_EQ(Start(), 0);
  // Camera 1's shadow is noted beforehand, so that a write to camera 2 leaking into it would show.
  const uint8_t before1 = chip_->Shadow(kCam1, 0x3034);
  const uint8_t value = 0x1A;
  ASSERT_EQ(chip_->ovWriteReg(kCam2, 0x3034, &value, 1), 0);
  EXPECT_EQ(chip_->Shadow(kCam2, 0x3034), 0x1A);
  EXPECT_EQ(chip_->Shadow(kCam1, 0x3034), before1);
  // A mute sensor makes the write fail. The shadow must then keep 0x1A, the last value that really
  // arrived, or later decisions based on it would start from a value the sensor never took.
  sensors_.camera2->SetMute(true);
  const uint8_t other = 0x22;
  EXPECT_NE(chip_->ovWriteReg(kCam2, 0x3034, &other, 1), 0);
  EXPECT_EQ(chip_->Shadow(kCam2, 0x3034), 0x1A);
}

TEST_F(Ov5640, FocusColourMatrixFlipAndJpegSwitchesSkipWhatIsSet) {
  Open();
  ASSERT_EQ(Start(), 0);
  ClearTraces();
  EXPECT_EQ(chip_->ovSetManualFocus(kCam1, 150), 0) << "already there";
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
  EXPECT_EQ(chip_->ovSetManualFocus(kCam1, 300), 0);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x3028), std::vector<uint8_t>{0x2C});
  // Emptying the log before each step ties the writes checked next to that step alone. The
  // repeated calls depend on it, as they are proved by an empty log.
  ClearTraces();
  ASSERT_EQ(chip_->SetCMXMode(kCam1, 1), 0);
  EXPECT_EQ(WritesOf(*sensors_.camera1, 0x5381), std::vector<uint8_t>{0x30});
  ClearTraces();
  EXPECT_EQ(chip_->SetCMXMode(kCam1, 1), 0);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
  // Flip mode 1 with JPEG off: bits 1-2 of 0x3820 set, of 0x3821 clear.
  ASSERT_EQ(chip_->SetFlip(kCam1, 0), 0);
  // Mode 0 is set just before, so the bits checked here result from this change of mode and not
  // from the state the start left.
  ASSERT_EQ(chip_->SetFlip(kCam1, 1), 0);
  EXPECT_EQ(chip_->Shadow(kCam1, 0x3820) & 0x06, 0x06);
  EXPECT_EQ(chip_->Shadow(kCam1, 0x3821) & 0x06, 0x00);
  ASSERT_EQ(chip_->JpegControl(kCam1, 1), 0);
  // JPEG has to be on before this call, because the same mode gives different bits in 0x3820
  // depending on the JPEG state at that moment.
  ASSERT_EQ(chip_->SetFlip(kCam1, 0), 0);
  EXPECT_EQ(chip_->Shadow(kCam1, 0x3820) & 0x06, 0x06) << "JPEG on: mode 0 sets the bits";
  ClearTraces();
  EXPECT_EQ(chip_->JpegControl(kCam1, 1), 0);
  EXPECT_TRUE(sensors_.camera1->Writes().empty());
  ASSERT_EQ(chip_->TestMode(kCam1, 1), 0);
  EXPECT_EQ(sensors_.camera1->Reg(0x503D), 0x82);
  EXPECT_EQ(sensors_.camera1->Reg(0x4407), 0x07);
}

TEST_F(Ov5640, BridgeCommandsAndTheirRecords) {
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(sensors_.bridge->GpifImage(), 0);
  EXPECT_EQ(chip_->BusWidth(), 0);
  // Preset 5 on the wire: format 0, 2 lanes, divider 1, feedback 0x0040, ...
  const std::vector<uint8_t> wire = {0, 2, 1, 0x00, 0x40, 0, 0, 0, 0x00, 0x00, 2, 0x0A, 0x20, 0x00, 0x64};
  // Fields of two bytes go out high byte first, as the feedback 0x0040 shows at the fourth and
  // fifth bytes.
  EXPECT_EQ(sensors_.bridge->MipiConfig(), wire);
  EXPECT_TRUE(sensors_.bridge->Awake());
  ClearTraces();
  EXPECT_EQ(chip_->cxGPIFLoad(0), 0);
  EXPECT_EQ(CountCommands(0x30), 0u) << "the same image is not loaded again";
  EXPECT_EQ(chip_->cxGPIFLoad(-1), -2);
  // Makes just the next 0x30 command fail, so the first load of image 1 fails and the repeat
  // succeeds.
  sensors_.bridge->FailCommands(0x30, 1);
  EXPECT_NE(chip_->cxGPIFLoad(1), 0);
  // Had the failed load been recorded as image 1, the repeat below would be skipped as already
  // loaded.
  EXPECT_EQ(chip_->BusWidth(), 0) << "a failed load is not recorded";
  EXPECT_EQ(chip_->cxGPIFLoad(1), 0);
  // The failed attempt and its repeat make two. The calls for image 0 and for -1 therefore sent no
  // load command.
  EXPECT_EQ(CountCommands(0x30), 2u);
  EXPECT_EQ(chip_->BusWidth(), 1);
  EXPECT_EQ(chip_->cxMIPISleep(), 0);
  EXPECT_FALSE(sensors_.bridge->Awake());
}

TEST_F(Ov5640, CommandCodes) {
  Open();
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(chip_->ExecuteCommand(0, nullptr), -2);
  EXPECT_EQ(chip_->ExecuteCommand(22, nullptr), -2);
  for (const int32_t code : {13, 14, 15, 21}) EXPECT_EQ(chip_->ExecuteCommand(code, nullptr), -2) << code;
  ci::ChipCameraParam p;
  p.nCamera = 7;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0) << "one-camera reader";
  // Camera 7 is accepted but changes nothing on a one-camera reader. The two-camera reader refuses
  // a camera out of range with -2, as CameraSwitchOnTheTwoCameraReader shows.
  EXPECT_EQ(chip_->ActiveCamera(), 1);
  // Detection frame modes of the full-video sensor.
  for (const auto& [use, mode] : std::vector<std::pair<int32_t, int32_t>>{{0, 29}, {1, 7}, {2, 29}, {5, -3}}) {
    // For use 5 the call still answers 0 while out reads -3, so a caller has to look at the mode
    // and not just at the return code.
    int32_t out = -3;
    EXPECT_EQ(chip_->GetVideoModeFor(use, &out), 0);
    EXPECT_EQ(out, mode) << use;
  }
  // Focus for a light: the table's entry of its family, else the current.
  const uint8_t table[8] = {1, 1, 0x01, 0x10, 2, 1, 0x01, 0x40};
  Put(hq::MR_FocusTable, table, sizeof table);
  // Start has already read the settings, so the new table must be loaded explicitly before the
  // queries.
  ASSERT_EQ(chip_->LoadSettings(), 0);
  uint16_t focus = 0;
  struct Case {
    uint16_t light, focus;
  };
  // Light 13 takes the first entry, 0x0110 = 272, and light 25 the second, 0x0140 = 320. Lights 0
  // and 40 match neither entry and get the current focus of 150.
  for (const Case& c : {Case{0, 150}, Case{13, 0x110}, Case{25, 0x140}, Case{40, 150}}) {
    ci::ChipCameraParam q{1, c.light, &focus};
    ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_FOCUS, &q), 0);
    EXPECT_EQ(focus, c.focus) << c.light;
  }
  ci::ChipCameraParam bad{3, 0, &focus};
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_FOCUS, &bad), -2);
  ci::ChipCameraParam noResult{1, 0, nullptr};
  // A query needs somewhere to put its result, so a null pointer is refused. The set command below
  // gets null there and succeeds, since it reads only the value.
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_GET_EXPOSURE, &noResult), -2);
  // Exposure set and read back.
  ci::ChipCameraParam set{1, 420, nullptr};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_EXPOSURE, &set), 0);
  uint16_t exposure = 0;
  ci::ChipCameraParam get{1, 0, &exposure};
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_EXPOSURE, &get), 0);
  EXPECT_EQ(exposure, 420);
  // JPEG: only 1 switches it on.
  int32_t on = 2, state = 9;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  // state is preset to 9, so the 0 can only have been written by the command.
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_JPEG_MODE, &state), 0);
  EXPECT_EQ(state, 0);
  // A step after the FIFO start that fails is not hidden by the switch's
  // answer.
  sb::Faults faults;
  // Requests are counted from SetFaults on: the first goes through and the second fails, which
  // places the fault after the first step of the switch.
  faults.failRequest = 2;
  board_->SetFaults(faults);
  EXPECT_NE(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  // The fault is lifted and the same switch repeated, so that the frame read further down does not
  // start from a half-finished switch.
  board_->SetFaults(sb::Faults{});
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_JPEG_MODE, &on), 0);
  // The forced bad frame does nothing at divider 3.
  chip_->SetFreqDivider(3);
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_FORCE_BAD_FRAME, nullptr), 0);
  std::vector<uint8_t> frame(5038848);
  // 5038848 bytes are 2592 * 1944 at one byte per pixel. A full frame must still arrive after the
  // forced bad frame, with the divider left at 3.
  ASSERT_EQ(chip_->GetRawFrame(frame.data(), static_cast<uint32_t>(frame.size())), 0);
  int32_t divider = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_FREQ_DIVIDER, &divider), 0);
  EXPECT_EQ(divider, 3);
  int32_t version = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CALIBRATION_VERSION, &version), 0);
  EXPECT_EQ(version, 4);
  // The thread mode switch.
  int32_t stop = 0, mode = 9;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_THREAD_MODE, &stop), 0);
  // mode starts at 9, a value neither switch position gives, so the 0 must come from the command.
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_THREAD_MODE, &mode), 0);
  EXPECT_EQ(mode, 0);
  int32_t run = 1;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_SET_THREAD_MODE, &run), 0);
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_THREAD_MODE, &mode), 0);
  EXPECT_EQ(mode, 1);
}

TEST_F(Ov5640, CameraSwitchOnTheTwoCameraReader) {
  deviceType_ = 30;
  Open(true);
  ASSERT_EQ(Start(), 0);
  ci::ChipCameraParam p{3, 0, nullptr};
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), -2);
  p.nCamera = 1;
  // The log is emptied after the refused call, so the check below covers only the switch to the
  // camera that is already active.
  board_->ClearLog();
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0);
  EXPECT_TRUE(Vendor(*board_).empty()) << "the active camera: nothing sent";
  p.nCamera = 2;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0);
  EXPECT_EQ(chip_->ActiveCamera(), 2);
  // Bit 23 of the port selects the camera: clear for camera 2 and set for camera 1, as the switch
  // back shows.
  EXPECT_EQ(board_->Gpio() & 0x800000u, 0u);
  p.nCamera = 1;
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0);
  EXPECT_EQ(board_->Gpio() & 0x800000u, 0x800000u);
  uint8_t active = 0;
  ASSERT_EQ(chip_->ExecuteCommand(ci::VEC_GET_CAMERA, &active), 0);
  EXPECT_EQ(active, 1);
  // A port write that fails leaves camera 1 the active one.
  sb::Faults faults;
  // The very first request fails, so the switch to camera 2 breaks at its port write.
  faults.failRequest = 1;
  board_->SetFaults(faults);
  p.nCamera = 2;
  EXPECT_NE(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0);
  EXPECT_EQ(chip_->ActiveCamera(), 1);
  board_->SetFaults(sb::Faults{});
  // The repeat works only because the failed switch was not recorded; otherwise camera 2 would
  // count as active already and nothing would be sent.
  EXPECT_EQ(chip_->ExecuteCommand(ci::VEC_SET_CAMERA, &p), 0);
  EXPECT_EQ(chip_->ActiveCamera(), 2);
}

}  // namespace

namespace {

// The settings file's board entry with "sensor": "OV5640": two sensors
// answer at their device words and the page image is their scene.
TEST_F(Ov5640, SettingsFileBoardWithTwoSensors) {
  const auto folder = dir_ / "settings";
  std::filesystem::create_directories(folder);
  {
    // The inner block closes the stream, so the image is complete on disk before LoadBoards reads
    // it.
    std::ofstream pgm(folder / "page.pgm", std::ios::binary);
    pgm << "P5\n8 4\n255\n";
    // The header announces 8 by 4 pixels of one byte each, hence 32 bytes, all at grey level 120.
    for (int i = 0; i < 32; ++i) pgm.put(static_cast<char>(120));
  }
  // The stream is a temporary, closed at the end of the statement, so the settings too are written
  // out before they are loaded.
  std::ofstream(folder / "simreader.json")
      << R"({"page": "page.pgm", "readers": [{"path": "x", "board": {"chip": "FX3", "pid": 58645, "port": "7-1",
           "serial": "OV-7", "sensor": "OV5640", "cameras": 2}}]})";
  const auto loaded = sb::LoadBoards((folder / "simreader.json").string(), (dir_ / "sys").string());
  ASSERT_EQ(loaded.size(), 1u);
  // The boards must be installed before the USB layer opens one by its path.
  sb::InstallBoards(loaded);
  hq::UsbDeviceCommon usb;
  ASSERT_EQ(usb.Initialize(loaded[0]->Path().c_str(), false), 0);
  hq::CCamI2C i2c;
  ASSERT_EQ(i2c.Initialize(&usb), 0);
  // The registers are read directly over I2C without starting the driver, so the answers come from
  // the sensors set up by the settings file.
  for (const uint16_t word : {kCam1, kCam2}) {
    uint8_t id[2] = {};
    ASSERT_EQ(i2c.ReadReg(word, 0x300A, id, 2), 0);
    // The chip number spans two registers from 0x300A, high byte first: 0x56 << 8 | 0x40 is
    // 0x5640.
    EXPECT_EQ(id[0] << 8 | id[1], 0x5640) << std::hex << word;
  }
}

}  // namespace

// The readers' model tables: light lists, resolution modes, model names,
// image resolutions, the device predicates and the scan passes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/threads/SignalFlags.h"
#include "devices/ReaderDevice.h"

namespace {

using Lights = std::vector<int32_t>;

TEST(ReaderTablesTest, LightListsFollowTheMask) {
  struct Case {
    uint32_t mask;
    Lights lights;
  };
  const Case cases[] = {
      {0x800006, {0x800000, 4}},
      {0x6, {6, 2, 4}},
      {0x14, {6, 2, 4, 24, 8, 16}},
      {0x4060000, {0x4000000, 0x4000000, 0x20000, 0x40000}},
      {0xC00 | 0x80 | 1, {0x80, 3072, 1024, 2048, 1}},
      {0x1000010, {0x1000000, 16}},
      {0, {}},
  };
  for (const Case& c : cases) {
    Lights out{99};
    BuildLightList(c.mask, out);
    EXPECT_EQ(out, c.lights) << std::hex << c.mask;
  }
}

TEST(ReaderTablesTest, VideoModeCodesGiveResolutionBits) {
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 0x2},     {3, 0x1},        {12, 0x1},     {34, 0x4},
                                                 {9, 0x40},    {29, 0x80},      {33, 0x4000000}, {53, 0x8000},
                                                 {54, 0x10000}, {51, 0x20000},  {5, 0},        {0, 0}};
  for (const auto& [code, bit] : cases) EXPECT_EQ(DeviceTypeToLightFlag(code), bit) << code;
}

TEST(ReaderTablesTest, ResolutionModesGiveSizesAndFrameCodes) {
  struct Case {
    uint32_t mode, maxMode, type;
    int32_t width, height, code;
  };
  const Case cases[] = {
      {0x1, 0x2, 0, 1024, 768, 3},         {0x1, 0x6, 0, 1280, 960, 12},
      {0x1, 0x1, 0, 1280, 1024, 2},        {0x8000, 0x8000, 0xD681110, 4200, 3120, 49},
      {0x8000, 0x8000, 0xD694000, 4176, 3120, 53}, {0x10000, 0, 0xD681110, 2100, 1560, 50},
      {0x80, 0x80, 0, 1296, 972, 19},      {0x1000000, 0, 0, 2172, 1448, 0},
      {0x2000000, 0, 0, 2172, 1448, 32},   {0, 0, 0, 0, 0, 0},
      // Several bits: the size and the code are looked up in their own orders.
      {0x4 | 0x400, 0, 0, 2592, 1944, 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolutionModeWidth(c.mode, c.maxMode, c.type), c.width) << std::hex << c.mode;
    EXPECT_EQ(ResolutionModeHeight(c.mode, c.maxMode, c.type), c.height) << std::hex << c.mode;
    EXPECT_EQ(ResolutionModeFrameCode(c.mode, c.maxMode, c.type), c.code) << std::hex << c.mode;
  }
}

TEST(ReaderTablesTest, ImageResolutionByTypeAndWidth) {
  struct Case {
    uint32_t type;
    int32_t width, ppm;
  };
  const Case cases[] = {
      {0xD694000, 1296, 9375}, {0xD694000, 2592, 18750}, {0xD881115, 1024, 7366}, {0x12345, 0, 9900},
      {0x12345, 4000, 9900},   {0xD862115, 0, 15840},    {0xD862115, 1024, 7920}, {0xD132115, 1224, 8563},
      {0xD681110, 2100, 7116}, {0xD651110, 2100, 28465}, {0x10000009, 100, 23110},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceDpi(c.type, c.width), c.ppm) << std::hex << c.type << " " << std::dec << c.width;
}

TEST(ReaderTablesTest, ModelNames) {
  EXPECT_EQ(DeviceModelName(0xD694000), u"QK94 (OV 5Mp)");
  EXPECT_EQ(DeviceModelName(0xD681110), u"QKx1M (AR 13 Mp)");
  EXPECT_EQ(DeviceModelName(0x10000009), u"E_SEEK M-600");
  EXPECT_EQ(DeviceModelName(0x1234), u"Unknown");
}

struct PredicateReader : TReaderDevice {
  PredicateReader(uint32_t type, uint32_t flags) : TReaderDevice(reader_kind::kOwn) {
    deviceType = type;
    deviceFlags = flags;
  }
};

TEST(ReaderTablesTest, DevicePredicates) {
  EXPECT_TRUE(PredicateReader(0x10000005, 0).HasLongShotTimeout());
  EXPECT_FALSE(PredicateReader(0x10000008, 0).HasLongShotTimeout());
  EXPECT_FALSE(PredicateReader(0x1000000A, 0).SupportsOffFrames());
  EXPECT_TRUE(PredicateReader(0x1000000B, 0).SupportsOffFrames());
  EXPECT_TRUE(PredicateReader(0xD694000, 0).IsModelGroupB());
  EXPECT_TRUE(PredicateReader(0xD964115, 0).IsModelGroupAOrCPlain());
  EXPECT_FALSE(PredicateReader(0xD964115, 0x40000).IsModelGroupAOrCPlain());
  EXPECT_TRUE(PredicateReader(0, 0x400).HasDoubleFrameLights());
  EXPECT_TRUE(PredicateReader(0xD881115, 0).IsModelGroupI());
  EXPECT_TRUE(PredicateReader(0x10000002, 0).IsModelGroupK());
  EXPECT_FALSE(PredicateReader(0x10000003, 0).IsModelGroupK());
  EXPECT_TRUE(PredicateReader(0xD578115, 0).UsesZoomCorrection());
  EXPECT_TRUE(PredicateReader(0xD332115, 0).UsesAlternateUvMode());
  EXPECT_FALSE(PredicateReader(0x10000002, 0).IsNotOutsideGroup());
  EXPECT_TRUE(PredicateReader(0x10000003, 0).IsNotOutsideGroup());
  EXPECT_TRUE(PredicateReader(0, 0x4).HasVideoDetection());
  EXPECT_TRUE(PredicateReader(0xE898115, 0).HasBatteryByModel());
  PredicateReader wide(0xD694000, 0);
  wide.videoModeMask = 0x100;
  EXPECT_TRUE(wide.HasDoubleFrameOrHighResolution());
  EXPECT_TRUE(wide.SetAcquisitionMode(0x100));
  EXPECT_FALSE(wide.IsResolutionWithinLimit());
  EXPECT_TRUE(PredicateReader(0x10000008, 0).IsResolutionWithinLimit());
}

TEST(ReaderTablesTest, AcquisitionModeSetsTheResolutionAndMinusOneIsRefused) {
  PredicateReader reader(0xD694000, 0);
  EXPECT_TRUE(reader.SetAcquisitionMode(0x80));
  EXPECT_EQ(reader.ResolutionPpm(), 9375);
  EXPECT_FALSE(reader.SetAcquisitionMode(-1));
  EXPECT_EQ(reader.acquisitionMode, 0x80);
  EXPECT_EQ(reader.ResolutionPpm(), 9375);
}

// Shot progress: the frames of White_Full, OFF, UV on a reader that shoots
// ultraviolet as two frames.
TEST(ReaderTablesTest, FrameProgressSignalsTheLightGroups) {
  PredicateReader reader(0, 0x400);
  reader.requestedFrameLights = {6, 0, 128};
  SignalFlags events;
  auto bits = [&events] {
    std::lock_guard<std::mutex> lock(events.mutex);
    return events.flags.to_ulong();
  };
  reader.FrameArrived(0, events);
  EXPECT_EQ(bits(), 0x1u);
  reader.FrameArrived(1, events);
  EXPECT_EQ(bits(), 0x1u | 0x8u);
  reader.FrameArrived(2, events);
  EXPECT_EQ(bits(), 0x1u | 0x8u);
  reader.FrameArrived(3, events);
  EXPECT_EQ(bits(), 0x1u | 0x2u | 0x8u | 0x20u);
}

TEST(ReaderTablesTest, WaitEndsOnTheShotBitsAndTimesOut) {
  PredicateReader reader(0x10000005, 0);
  SignalFlags events;
  bool done = false;
  events.Set(acquisition_event::kShotFailed);
  EXPECT_EQ(reader.WaitForImageAndBayer(done, events), 54);
  EXPECT_TRUE(done);
  EXPECT_EQ(reader.WaitForImageAndBayer(done, events), 0);
  SignalFlags complete;
  complete.Set(acquisition_event::kShotComplete);
  done = false;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, complete), 0);
  EXPECT_TRUE(done);
  SignalFlags none;
  done = false;
  reader.shotTimeout = 1;
  reader.deviceType = 0;
  EXPECT_EQ(reader.WaitForImageAndBayer(done, none), 54);
  EXPECT_FALSE(done);
}

// A failed shot sets the error bit and then the completion bit: the wait
// answers the failure whether both were set before it began or while it
// waited (set together, so that it wakes after both).
TEST(ReaderTablesTest, WaitAnswersAFailedShotThatAlsoCompleted) {
  struct Case {
    std::vector<int32_t> before;
    std::vector<int32_t> whileWaiting;
    int32_t answer;
  };
  const Case cases[] = {
      {{}, {acquisition_event::kShotFailed, acquisition_event::kShotComplete}, 54},
      {{acquisition_event::kShotFailed, acquisition_event::kShotComplete}, {}, 54},
      {{}, {acquisition_event::kShotComplete}, 0},
      {{acquisition_event::kShotComplete}, {}, 0},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const Case& c = cases[row];
    PredicateReader reader(0, 0);
    SignalFlags events;
    for (int32_t bit : c.before) events.Set(bit);
    // The pause only lets the wait begin first; either order gives the
    // same answer.
    std::thread fetch([&events, &c] {
      if (c.whileWaiting.empty()) return;
      usleep(50 * 1000);
      {
        std::lock_guard<std::mutex> lock(events.mutex);
        for (int32_t bit : c.whileWaiting) events.SetUnlocked(bit);
      }
      events.condition.notify_all();
    });
    bool done = false;
    EXPECT_EQ(reader.WaitForImageAndBayer(done, events), c.answer) << "row " << row;
    EXPECT_TRUE(done) << "row " << row;
    fetch.join();
  }
}

TEST(ReaderTablesTest, PreparingNeedsAConnectionAndRevivesHiddenRecords) {
  PredicateReader reader(0xD694000, 0);
  reader.videoModeMask = 0x80;
  reader.SetAcquisitionMode(0x80);
  EXPECT_EQ(reader.PrepareScannedImagesList({6, 24}, false), 13);
  reader.connectedMark = true;
  ASSERT_EQ(reader.PrepareScannedImagesList({6, 0, 24, 0}, false), 0);
  ASSERT_EQ(reader.currentImages.Count(), 4);
  EXPECT_EQ(reader.currentImages.GetAt(0)->image.BitCount(), 24);
  EXPECT_EQ(reader.currentImages.GetAt(1)->image.BitCount(), 24);  // OFF after a colour light
  EXPECT_EQ(reader.currentImages.GetAt(2)->image.BitCount(), 8);
  EXPECT_EQ(reader.currentImages.GetAt(0)->image.Width(), 1296);
  reader.currentImages.GetAt(0)->flags = scanned::kExcluded;
  ASSERT_EQ(reader.PrepareScannedImagesList({6, 0}, false), 0);
  EXPECT_EQ(reader.currentImages.Count(), 5);  // the OFF record is always new
  EXPECT_EQ(reader.currentImages.GetAt(0)->flags, 1u);
  TShotRequest* request = reader.currentImages.BuildShotRequest(0x80, 0x80, reader.deviceType, true, false);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->size, 144u);
  EXPECT_EQ(request->count, 4u);  // the revived record was shot already
  EXPECT_EQ(request->modes[0], 29);
  reader.currentImages.SetStateBits(0x3);
  EXPECT_EQ(reader.currentImages.BuildShotRequest(0x80, 0x80, reader.deviceType, false, false), nullptr);
}

TEST(ReaderTablesTest, GreyAndFlipOnceEach) {
  TScannedImagesList list;
  auto add = [&list](uint32_t light, uint32_t flags, int bits) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->flags = flags;
    EXPECT_TRUE(r->Init(4, 2, bits));
    for (int64_t i = 0; i < r->image.stride * 2; ++i) r->image.bits[i] = static_cast<uint8_t>(i);
    list.items.push_back(std::move(r));
  };
  add(24, 0x3, 24);  // infrared in colour
  add(0, 0x3, 24);   // its OFF frame
  add(6, 0x3, 24);   // white stays in colour
  add(128, 0x10000003, 24);  // hidden
  list.Grayscale();
  EXPECT_EQ(list.GetAt(0)->image.BitCount(), 8);
  EXPECT_EQ(list.GetAt(1)->image.BitCount(), 8);
  EXPECT_EQ(list.GetAt(2)->image.BitCount(), 24);
  const uint8_t first = list.GetAt(2)->image.bits[0];
  const uint8_t last = list.GetAt(2)->image.bits[9];
  list.Flip(1);
  EXPECT_EQ(list.GetAt(2)->image.bits[0], last);  // the pixel mirrored left to right
  EXPECT_EQ(list.GetAt(2)->image.bits[9], first);
  EXPECT_TRUE(list.GetAt(2)->flags & scanned::kFlipped);
  EXPECT_FALSE(list.GetAt(3)->flags & scanned::kFlipped);
  list.Flip(1);
  EXPECT_EQ(list.GetAt(2)->image.bits[0], last);  // never twice
}

TEST(ReaderTablesTest, PagesClonedAndHandedOverAsRawImages) {
  TScannedImagesList list;
  auto add = [&list](uint32_t light, int32_t page, int32_t listIndex, uint32_t flags) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->page = page;
    r->listIndex = listIndex;
    r->flags = flags;
    EXPECT_TRUE(r->Init(4, 2, 24));
    list.items.push_back(std::move(r));
  };
  add(6, 0, -1, 0x3);
  add(24, 0, 0, 0x10000003);  // hidden
  add(128, 1, 1, 0x1);        // not ready
  add(2, -1, 0, 0x83);        // state above the limit below
  list.ClonePage(0, 5);
  ASSERT_EQ(list.Count(), 6);
  EXPECT_EQ(list.GetAt(4)->page, 5);
  EXPECT_EQ(list.GetAt(4)->light, 6u);
  EXPECT_NE(list.GetAt(4)->image.bits, list.GetAt(0)->image.bits);

  TResultContainerPointersList results{};
  results.Borrowed = 0;
  list.AddToResults(results);
  ASSERT_EQ(results.Count, 4u);  // every visible record (the hidden clone stays hidden)
  EXPECT_EQ(results.List[0]->result_type, 1u);
  EXPECT_EQ(results.List[0]->list_idx, 0u);  // -1 becomes 0
  EXPECT_EQ(results.List[1]->page_idx, 1u);
  results.Clear();
  list.AddReadyPageImages(results, 0x80, 0);
  ASSERT_EQ(results.Count, 1u);  // the white image of page 0
  EXPECT_EQ(results.List[0]->light, 6u);
  results.Clear();
}

TEST(ReaderTablesTest, GroupCReadersWithoutInfraredOfferTheFrontInfrared) {
  PredicateReader reader(0xD694000, 0);
  reader.supportedLights = {6, 2, 4, 128};
  EXPECT_EQ(reader.GetSupportedLights(), (std::vector<uint32_t>{6, 2, 4, 128, 0x1000000}));
  reader.supportedLights = {6, 24};
  EXPECT_EQ(reader.GetSupportedLights(), (std::vector<uint32_t>{6, 24}));
  PredicateReader other(0xD862115, 0);
  other.supportedLights = {6};
  EXPECT_EQ(other.GetSupportedLights(), (std::vector<uint32_t>{6}));
  EXPECT_EQ(other.GetDeviceModelName(), "QR62.115");
  other.deviceTypeName = "named";
  EXPECT_EQ(other.GetDeviceModelName(), "named");
}

// The host is offered whole lights: the component lights a shot is made of
// are taken out, and group K readers also lose the side and top whites.
TEST(ReaderTablesTest, AvailableLightsLeaveOutComponentLights) {
  struct Case {
    uint32_t deviceType;
    std::vector<int32_t> supported;
    std::vector<uint32_t> available;
  };
  const Case cases[] = {
      {0xD862115, {6, 1, 0x20000, 0x40000, 0x400, 0x800, 16, 8, 24, 128}, {6, 24, 128}},
      {0xD862115, {6, 2, 4, 128}, {6, 2, 4, 128}},
      // Group C and so group K: side/top whites go, IR_Front is added.
      {0xD694000, {6, 2, 4, 128}, {6, 128, 0x1000000}},
  };
  for (const Case& c : cases) {
    PredicateReader reader(c.deviceType, 0);
    reader.supportedLights = c.supported;
    reader.UpdateAvailableLights();
    EXPECT_EQ(reader.lights, c.available) << std::hex << c.deviceType;
  }
}

}  // namespace

namespace {

TEST(ReaderFolders, DeleteFolderFilesLeavesSubFoldersAlone) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tavrin-delete-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "kept");
  for (const fs::path& file : {folder / "a.bmp", folder / "b.dat", folder / "kept" / "inner.bmp"})
    std::ofstream(file) << "x";
  EXPECT_FALSE(DeleteFolderFiles(folder.string()));
  EXPECT_FALSE(fs::exists(folder / "a.bmp"));
  EXPECT_FALSE(fs::exists(folder / "b.dat"));
  EXPECT_TRUE(fs::exists(folder / "kept" / "inner.bmp"));
  // A missing folder is no error.
  EXPECT_FALSE(DeleteFolderFiles((folder / "absent").string()));
  fs::remove_all(folder);
}

}  // namespace

// The distortion compensator against a stand-in calibration module, the
// calibration-target checker against a stand-in "Veltrox" library, and the
// resolution estimate from the MRZ width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/LogCapture.h"
#include "common/ScratchFolder.h"
#include "mainproc/wrappers/MrzResolution.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace {

using Lines = std::vector<std::string>;
using lumtar::ResolutionFromMrzDetector;
using lumtar::ResolutionFromMrzWidth;

// ---- resolution from the MRZ -------------------------------------------------

TEST(ResolutionFromMrzWidthTest, TheTableOfTheThreeFormats) {
  EXPECT_EQ(ResolutionFromMrzWidth(0, 777), 10000u);
  EXPECT_EQ(ResolutionFromMrzWidth(2, 1140), 10000u);
  // ID-2 takes the single-precision 93.3 (93.30000305...): just under.
  EXPECT_EQ(ResolutionFromMrzWidth(1, 933), 9999u);
  EXPECT_EQ(ResolutionFromMrzWidth(3, 1000), 0u);
  EXPECT_EQ(ResolutionFromMrzWidth(0, 0), 0u);
  EXPECT_EQ(ResolutionFromMrzWidth(0, -5), 0u);
}

// ICAO 9303 part 3: MRZ characters at a 2.54 mm pitch, 30 a line on ID-1
// (TD1), 36 on ID-2 (TD2), 44 on ID-3 (TD3). The table's zone lengths are
// those character runs plus about 2 %: at a true 300 dpi (11811 pixels per
// metre) the runs' widths come out 1.9-2.0 % low, never more.
TEST(ResolutionFromMrzWidthTest, IcaoCharacterRunsGiveTheResolutionWithinTwoPercent) {
  const double truePpm = 300 / 0.0254;
  struct Case {
    int32_t format;
    int characters;
  };
  for (const Case& c : {Case{0, 30}, Case{1, 36}, Case{2, 44}}) {
    const double millimetres = c.characters * 2.54;
    const auto width = static_cast<int32_t>(std::lround(millimetres * truePpm / 1000.0));
    const double estimate = ResolutionFromMrzWidth(c.format, width);
    const double error = (truePpm - estimate) / truePpm;
    EXPECT_GT(error, 0.015) << c.characters;
    EXPECT_LT(error, 0.021) << c.characters;
  }
}

TEST(ResolutionFromMrzWidthTest, TheDetectorResultGivesTheWidthBetweenTheEndMidpoints) {
  struct Detector {
    int32_t format;
    float points[8];
  } detector{2, {100, 100, 1240, 100, 1240, 160, 100, 160}};  // 1140 pixels wide
  common::container::RclHolder list;
  TResultContainerList::Add(list, 87, &detector, sizeof detector, 0);
  EXPECT_EQ(ResolutionFromMrzDetector(&list.list()), 10000u);
  // The record is read whole from a container held by pointer (8, as the
  // MRZ reader gives it) or from a host's JSON list (0).
  for (uint32_t length : {8u, 0u}) {
    common::container::RclHolder held;
    TResultContainer c{};
    c.result_type = 87;
    c.buffer = reinterpret_cast<uint8_t*>(&detector);
    c.buf_length = length;
    held.add(c);
    EXPECT_EQ(ResolutionFromMrzDetector(&held.list()), 10000u) << length;
  }
  // Any other container shorter than the format and the corners is not
  // read, even when the bytes after its end would give a width.
  common::container::RclHolder shortList;
  TResultContainerList::Add(shortList, 87, &detector, 16, 0);
  EXPECT_EQ(ResolutionFromMrzDetector(&shortList.list()), 0u);
  common::container::RclHolder empty;
  EXPECT_EQ(ResolutionFromMrzDetector(&empty.list()), 0u);
  EXPECT_EQ(ResolutionFromMrzDetector(nullptr), 0u);
}

// ---- distortion compensator ----------------------------------------------------

class CalibrationModule : public moduleprocessgl::IProcessFunction {
 public:
  CalibrationModule()
      : moduleprocessgl::IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(12400),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(12401),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(12402),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(12403),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(12404),
                                           static_cast<moduleprocessgl::eProcessGlCommands>(12409)}) {}
  int process(int command, const TResultContainerList* input, const char* json, TResultContainerList** output,
              char**) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string line = std::to_string(command);
    for (uint32_t i = 0; input && i < input->Count; ++i)
      line += " " + std::to_string(input->List[i].result_type) + "/" + std::to_string(input->List[i].buf_length) +
              "/p" + std::to_string(input->List[i].page_idx);
    if (json) line += std::string(" ") + json;
    calls.push_back(line);
    if (command == 12404) {
      out.clear();
      // An image without calibration gets no bounds: the container is there,
      // its rectangle is not.
      const bool leave = ++undistorted == leaveAt;
      TResultContainerList::Add(out, 88, leave ? nullptr : bounds, leave ? 0 : boundsLength, 0);
      if (output) *output = &out.list();
      return leave ? 1 : undistorted == failAt ? 3 : 0;
    }
    if (command == 12402 && output) {
      out.clear();
      TResultContainerList::Add(out, 64, packed, sizeof packed, 0);
      *output = &out.list();
    }
    if (command == 12409 && input && input->Count == 1) {
      auto* v = reinterpret_cast<int32_t*>(input->List[0].buffer);
      v[4] = v[2] + 1;
      v[5] = v[3] - 1;
    }
    return command == refuse ? 9 : 0;
  }
  std::mutex mutex;
  Lines calls;
  common::container::RclHolder out;
  int32_t bounds[4] = {1, 1, 7, 5};
  uint32_t boundsLength = sizeof bounds;
  uint8_t packed[6] = {1, 2, 3, 4, 5, 6};
  int undistorted = 0;
  int failAt = -1;
  int leaveAt = -1;
  int refuse = -1;
};

class DistortionReader : public TReaderDevice {
 public:
  DistortionReader() : TReaderDevice(reader_kind::kOwn) {}
  bool LoadCalibrationData(int32_t kind, void* destination, int32_t* count, int32_t) override {
    if (kind != 1 || stored.empty()) return false;
    if (count) *count = static_cast<int32_t>(stored.size());
    if (destination) std::memcpy(destination, stored.data(), stored.size());
    return true;
  }
  int32_t StoreCalibrationData(int32_t kind, const TScannedImagesList*, int32_t, const uint8_t* bytes,
                               size_t length) override {
    if (kind == 1) stored.assign(bytes, bytes + length);
    return 0;
  }
  std::vector<uint8_t> stored;
};

DistortionReader* g_reader = nullptr;
TReaderDevice* CurrentReader() { return g_reader; }

class DistortionCompensatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_shared<CalibrationModule>();
    common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "CalibrationStandIn", {});
    reader.deviceType = 0xD681115;  // group H
    reader.deviceHandle = 3;
    reader.stored = {9, 8, 7};
    g_reader = &reader;
    wrapper.SetReaderSource(&CurrentReader);
    wrapper.SetStaticallyLinked(true);
    wrapper.SetInitCommands({12400});
    wrapper.SetName("Calibration");
  }
  void TearDown() override {
    wrapper.Free(true);
    g_reader = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
  }
  TScannedImage* Add(TScannedImagesList& list, uint32_t light, uint32_t flags, int32_t listIndex) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->flags = flags;
    r->listIndex = listIndex;
    EXPECT_TRUE(r->Init(8, 6, 24));
    std::fill(r->image.bits, r->image.bits + r->image.stride * 6, 0xFF);
    r->image.SetResolution(11811, 11811);
    list.items.push_back(std::move(r));
    return list.items.back().get();
  }

  static constexpr uint64_t kModuleId = 0x5c12400;
  std::shared_ptr<CalibrationModule> module;
  DistortionReader reader;
  TDistortionCompensator wrapper;
};

TEST_F(DistortionCompensatorTest, TheCalibrationIsLoadedOncePerReader) {
  ASSERT_TRUE(wrapper.Init());
  EXPECT_TRUE(wrapper.HasCalibration());
  EXPECT_EQ(module->calls, (Lines{"12400", "12403 90/3/p0"}));
  module->calls.clear();
  EXPECT_FALSE(wrapper.LoadCalibration());  // the same reader: nothing sent
  EXPECT_TRUE(module->calls.empty());
  reader.deviceHandle = 4;
  EXPECT_TRUE(wrapper.LoadCalibration());
  // A reader without calibration data: "No data found".
  reader.deviceHandle = 5;
  reader.stored.clear();
  tavrin_test::LogCapture log;
  EXPECT_FALSE(wrapper.LoadCalibration());
  EXPECT_EQ(log.count("No data found"), 1u);
}

TEST_F(DistortionCompensatorTest, ReadyImagesAreCroppedOnceAndHiddenOnesLeftAlone) {
  ASSERT_TRUE(wrapper.Init());
  module->calls.clear();
  TScannedImagesList list;
  Add(list, 6, 0x10000003, 0);  // hidden
  Add(list, 24, 0x13, 0);       // compensated already
  Add(list, 2, 0x1, 0);         // not ready
  EXPECT_EQ(wrapper.Process(&list), 0);
  EXPECT_TRUE(module->calls.empty());
  TScannedImage* white = Add(list, 6, 0x3, -1);
  TScannedImage* uv = Add(list, 128, 0x3, 1);
  EXPECT_EQ(wrapper.Process(&list), 0);
  EXPECT_EQ(module->calls, (Lines{"12404 1/16/p0", "12404 1/16/p1"}));
  EXPECT_EQ(white->image.Width(), 6);
  EXPECT_EQ(white->image.Height(), 4);
  EXPECT_EQ(white->flags & 0x10u, 0x10u);
  EXPECT_EQ(uv->flags & 0x10u, 0x10u);
  // Group H: the four rightmost columns are black.
  const int64_t last = static_cast<int64_t>(white->image.Width() - 1) * 3;
  EXPECT_EQ(white->image.bits[last], 0);
  EXPECT_EQ(white->image.bits[0], 0xFF);
  EXPECT_EQ(white->image8.Header().biXPelsPerMeter, 11811);
  module->calls.clear();
  EXPECT_EQ(wrapper.Process(&list), 0);  // every image compensated
  EXPECT_TRUE(module->calls.empty());
}

// Visa bounds shorter than their four edges are not read: the image is
// compensated but not cropped.
TEST_F(DistortionCompensatorTest, ShortVisaBoundsAreNotRead) {
  ASSERT_TRUE(wrapper.Init());
  module->boundsLength = 8;
  TScannedImagesList list;
  TScannedImage* white = Add(list, 6, 0x3, 0);
  tavrin_test::LogCapture log;
  EXPECT_EQ(wrapper.Process(&list), 0);
  EXPECT_EQ(log.count("visa bounds of 8 bytes, 16 expected: ignored"), 1u);
  EXPECT_EQ(white->flags & 0x10u, 0x10u);
  EXPECT_EQ(white->image.Width(), 8);
  EXPECT_EQ(white->image.Height(), 6);
}

// An image the module has no calibration for (answer 1) stays as it was shot:
// not cropped, not marked, no failure; the images after it are compensated.
TEST_F(DistortionCompensatorTest, AnImageWithoutCalibrationIsLeftAsItIs) {
  ASSERT_TRUE(wrapper.Init());
  TScannedImagesList list;
  TScannedImage* first = Add(list, 6, 0x3, 0);
  TScannedImage* uncalibrated = Add(list, 0x800000, 0x3, 1);
  TScannedImage* last = Add(list, 24, 0x3, 2);
  module->leaveAt = 2;
  tavrin_test::LogCapture log;
  EXPECT_EQ(wrapper.Process(&list), 0);
  EXPECT_EQ(log.count("no distortion calibration for light 0x800000, list index 1: left as it is"), 1u);
  EXPECT_EQ(module->undistorted, 3);
  EXPECT_EQ(first->flags & 0x10u, 0x10u);
  EXPECT_EQ(first->image.Width(), 6);
  EXPECT_EQ(uncalibrated->flags & 0x10u, 0u);
  EXPECT_EQ(uncalibrated->image.Width(), 8);
  EXPECT_EQ(uncalibrated->image.Height(), 6);
  EXPECT_EQ(last->flags & 0x10u, 0x10u);
  EXPECT_EQ(last->image.Width(), 6);
}

TEST_F(DistortionCompensatorTest, AFailureMarksTheCallAndLeavesLaterImages) {
  ASSERT_TRUE(wrapper.Init());
  TScannedImagesList list;
  TScannedImage* first = Add(list, 6, 0x3, 0);
  TScannedImage* second = Add(list, 24, 0x3, 0);
  TScannedImage* third = Add(list, 128, 0x3, 0);
  module->failAt = 2;
  tavrin_test::LogCapture log;
  EXPECT_EQ(wrapper.Process(&list), 59);
  EXPECT_EQ(log.count("DIST_Transformation() failed - 0X000003"), 1u);
  EXPECT_EQ(first->flags & 0x10u, 0x10u);
  EXPECT_EQ(second->flags & 0x10u, 0u);
  EXPECT_EQ(third->flags & 0x10u, 0u);  // sent, not changed
  EXPECT_EQ(third->image.Width(), 8);
  EXPECT_EQ(module->undistorted, 3);
  // Without calibration nothing is done.
  wrapper.DropCalibration();
  EXPECT_EQ(wrapper.Process(&list), 0);
  EXPECT_EQ(module->undistorted, 3);
  EXPECT_EQ(wrapper.Process(nullptr), 54);
}

TEST_F(DistortionCompensatorTest, CalibrationStoresThePackedResultOnTheReader) {
  TScannedImagesList list;
  EXPECT_EQ(wrapper.Calibrate(&list), 54);  // inactive
  ASSERT_TRUE(wrapper.Init());
  Add(list, 6, 0x3, 0);
  module->calls.clear();
  reader.deviceType = 0xD694000;
  EXPECT_EQ(wrapper.Calibrate(&list), 0);
  ASSERT_EQ(module->calls.size(), 2u);
  EXPECT_EQ(module->calls[0].substr(0, 6), "12401 ");
  EXPECT_NE(module->calls[0].find("\"deviceID\" : 225001472"), std::string::npos) << module->calls[0];
  EXPECT_EQ(module->calls[1], "12402");
  EXPECT_EQ(reader.stored, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(wrapper.HasCalibration());
  module->refuse = 12401;
  EXPECT_EQ(wrapper.Calibrate(&list), 57);
  EXPECT_FALSE(wrapper.HasCalibration());
  EXPECT_EQ(wrapper.Calibrate(nullptr), 54);
}

TEST_F(DistortionCompensatorTest, PointsMoveThroughTheModel) {
  ASSERT_TRUE(wrapper.Init());
  int32_t x = 10, y = 20;
  EXPECT_TRUE(wrapper.TransformPoint(100, 50, x, y));
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 19);
  EXPECT_FALSE(wrapper.TransformPoint(0, 50, x, y));
  EXPECT_EQ(x, 11);
}

// ---- calibration-target checker -------------------------------------------------

std::vector<std::pair<int64_t, int64_t>> g_notes;
void Note(int64_t code, int64_t value) { g_notes.emplace_back(code, value); }

class CalibrationCheckerTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Save("TAVRIN_VELTROX_JOURNAL", Path("veltrox.txt"));
    g_reader = &reader;
    g_notes.clear();
    checker.SetReaderSource(&CurrentReader);
    checker.SetNotifier(&Note);
  }
  void TearDown() override {
    checker.Free(true);
    g_reader = nullptr;
    ScratchFolder::TearDown();
  }
  Lines Journal() {
    Lines lines;
    std::ifstream in(Path("veltrox.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  DistortionReader reader;
  TCalibrationDataChecker checker;
};

TEST_F(CalibrationCheckerTest, EachFindingReachesTheHostAsAnErrorNotification) {
  reader.deviceType = 0xD694100;
  checker.SetName("Veltrox");
  ASSERT_TRUE(checker.Init());
  EXPECT_EQ(Journal(), Lines{"connect D694000"});  // that model connects as its sibling
  TScannedImagesList list;
  for (uint32_t light : {2u, 4u, 8u, 16u, 0x800000u, 0x1000000u, 128u}) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    ASSERT_TRUE(r->Init(4, 4, 8));
    list.items.push_back(std::move(r));
  }
  EXPECT_EQ(checker.CheckData(&list), 0);
  const std::vector<std::pair<int64_t, int64_t>> expected{{0, 77}, {0, 73}, {0, 74}, {0, 75}, {0, 78}, {0, 76}};
  EXPECT_EQ(g_notes, expected);
  EXPECT_EQ(checker.CheckData(nullptr), 54);
}

TEST_F(CalibrationCheckerTest, AReaderTheLibraryRefusesLeavesTheCheckerUnbound) {
  reader.deviceType = 0xBAD;
  checker.SetName("Veltrox");
  EXPECT_FALSE(checker.Init());
  EXPECT_FALSE(checker.Bound());
  EXPECT_EQ(checker.CheckData(nullptr), 0);
  // No library at all: the same.
  TCalibrationDataChecker missing;
  missing.SetName("NoSuchVeltroxLibrary");
  EXPECT_FALSE(missing.Init());
  EXPECT_EQ(missing.CheckData(nullptr), 0);
}

}  // namespace

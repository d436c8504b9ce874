// The derived images after a shot: OFF frames subtracted, half-lit and
// axial frames joined, the OVD image, demosaic and its failure, against a
// host that does the image arithmetic with plain pixel sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/threads/SignalFlags.h"
#include "devices/ReaderDevice.h"

namespace {

using Lines = std::vector<std::string>;

class ArithmeticHost : public TReaderHost {
 public:
  TReaderDevice* FindReaderByHandle(uint64_t) override { return nullptr; }
  SignalFlags& AcquisitionEvents() override { return events; }
  void Notification(int64_t code, int64_t value) override { notes.emplace_back(code, value); }
  void UpdateDocumentStatus(int32_t, TReaderDevice*) override {}
  void DeviceDetached(TReaderDevice*) override {}
  std::recursive_mutex& ImagesMutex() override { return images; }
  bool ColourCompensatorActive() override { return colourActive; }
  bool ColourCompensationSwitch() override { return colourSwitch; }
  bool DistortionCompensationSwitch() override { return distortionSwitch; }
  bool ColourCompensatorFullyCalibrated() override { return fullyCalibrated; }
  bool NoImageFilters() override { return noImageFilters; }
  bool LightListHas(uint32_t light) override { return std::find(lights.begin(), lights.end(), light) != lights.end(); }
  void AddDeviceTypeResult(TReaderDevice*, int32_t page) override { calls.push_back("type " + std::to_string(page)); }
  // The background's first pixel value is taken off every pixel.
  bool ImgSubtraction(TScannedImage* image, TScannedImage* background, bool compensation,
                      bool* pictureWritten = nullptr) override {
    calls.push_back("sub " + std::to_string(image->light) + (compensation ? " on" : " off"));
    if (pictureWritten) *pictureWritten = subtractionWrites;
    if (!subtractionWrites) return true;  // as a module error: answered true all the same
    const uint8_t off = background->image.bits[0];
    const int64_t size = image->image.stride * image->image.Height();
    for (int64_t i = 0; i < size; ++i) image->image.bits[i] = static_cast<uint8_t>(std::max(0, image->image.bits[i] - off));
    return true;
  }
  // The join is the sum of the first pixels of both frames: of their
  // pictures when either is made (ready), else of their raw frames, as the
  // colour compensator joins them.
  void MakeRGBFrom2Images(TScannedImage* first, TScannedImage* second, TScannedImage* out, bool compensation,
                          uint32_t light, int32_t page) override {
    calls.push_back("join " + std::to_string(first->light) + "+" + std::to_string(second->light) + "=" +
                    std::to_string(light) + " p" + std::to_string(page) + (compensation ? " on" : " off"));
    const bool pictures = ((first->flags | second->flags) & scanned::kCanCrop) != 0;
    const TDib& a = pictures ? first->image : first->image8;
    const TDib& b = pictures ? second->image : second->image8;
    if (out->image.bits) out->image.bits[0] = static_cast<uint8_t>(a.bits[0] + b.bits[0]);
  }
  bool MakeOVDImage(TScannedImage* first, TScannedImage* second, TScannedImage*, int32_t page) override {
    calls.push_back("ovd " + std::to_string(first->light) + "+" + std::to_string(second->light) + " p" +
                    std::to_string(page));
    return true;
  }
  // The frames as they came (state 1) of the list index get the picture
  // kDemosaiced and become ready, as the colour compensator demosaics them.
  bool DemosaicPage(TScannedImagesList* list, bool, int32_t page) override {
    calls.push_back("demosaic " + std::to_string(page));
    if (!list || page == failingPage) return false;
    for (auto& record : list->items) {
      if (!record || record->flags != 1 || record->listIndex != page || !record->image.bits) continue;
      if ((record->light & 0xE00u) != 0 && !noImageFilters) continue;
      std::fill(record->image.bits, record->image.bits + record->image.stride * record->image.Height(), kDemosaiced);
      record->flags |= scanned::kCanCrop | scanned::kDerived;
    }
    return true;
  }
  static constexpr uint8_t kDemosaiced = 0xDE;
  int32_t CompensateDistortion(TScannedImagesList&) override {
    calls.push_back("distortion");
    return 0;
  }
  Lines With(const std::string& prefix) const {
    Lines out;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }

  SignalFlags events;
  std::recursive_mutex images;
  bool colourActive = true;
  bool colourSwitch = true;
  bool distortionSwitch = true;
  bool fullyCalibrated = false;
  bool noImageFilters = false;
  bool subtractionWrites = true;
  int32_t failingPage = -100;
  std::vector<uint32_t> lights;
  Lines calls;
  std::vector<std::pair<int64_t, int64_t>> notes;
};

class DerivedImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_hooks::SetHost(&host);
    reader.deviceType = 0xD694000;  // no zoom correction
    reader.videoModeMask = 0x10;
    reader.acquisitionMode = 0x10;
  }
  void TearDown() override { reader_hooks::SetHost(nullptr); }

  // A captured frame of 4x4 pixels, every pixel `value`.
  TScannedImage* Add(uint32_t light, uint8_t value, uint32_t flags = 1, int32_t bits = 8) {
    auto record = std::make_unique<TScannedImage>();
    record->light = light;
    record->page = 0;
    record->listIndex = 0;
    record->flags = flags;
    EXPECT_TRUE(record->Init(4, 4, bits));
    std::fill(record->image.bits, record->image.bits + record->image.stride * 4, value);
    std::fill(record->image8.bits, record->image8.bits + record->image8.stride * 4, value);
    reader.currentImages.items.push_back(std::move(record));
    return reader.currentImages.items.back().get();
  }
  std::vector<uint32_t> Lights() const {
    std::vector<uint32_t> out;
    for (const auto& r : reader.currentImages.items) out.push_back(r->light);
    return out;
  }

  ArithmeticHost host;
  TReaderDevice reader{reader_kind::kOwn};
};

TEST_F(DerivedImagesTest, HalfLitInfraredFramesBecomeOneFullImage) {
  reader.glareCompensation = true;
  reader.topAndSideLights = true;
  Add(8, 50);
  Add(0, 10);
  Add(16, 70);
  Add(0, 20);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, true), 0);
  ASSERT_EQ(Lights(), std::vector<uint32_t>{24});
  const TScannedImage* full = reader.currentImages.GetAt(0);
  EXPECT_EQ(full->flags & 0xBu, 0xBu);
  EXPECT_EQ(full->image.bits[0], (70 - 20) + (50 - 10));  // each half without its OFF frame
  EXPECT_EQ(host.With("sub "), (Lines{"sub 8 off", "sub 16 off"}));
  EXPECT_EQ(host.With("join "), Lines{"join 16+8=24 p0 on"});
}

TEST_F(DerivedImagesTest, KeptSourceFramesStayVisibleBesideTheFullImage) {
  host.noImageFilters = true;
  reader.glareCompensation = true;
  reader.topAndSideLights = true;
  Add(8, 50);
  Add(0, 10);
  Add(16, 70);
  Add(0, 20);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, true), 0);
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{24, 8, 16}));
  EXPECT_FALSE(reader.currentImages.GetAt(1)->Hidden());
  EXPECT_FALSE(reader.currentImages.GetAt(2)->Hidden());
}

// A picture the OFF subtraction wrote is what the record keeps: the page's
// demosaic does not write the raw frame (with the ambient light) back over
// it, for kept half-lit and axial frames too. A picture the subtraction did
// not write is not marked ready unmade: the page's demosaic makes it.
TEST_F(DerivedImagesTest, ASubtractedPictureIsKeptAndAnUnwrittenOneIsDemosaiced) {
  struct Frame {
    uint32_t light;
    uint8_t value;
  };
  struct Case {
    const char* name;
    bool halves;  // the glare option with top and side lights, split
    bool writes;
    std::vector<Frame> frames;
    uint32_t light;  // the record looked at
    uint8_t picture;
  };
  constexpr uint8_t kDemosaiced = ArithmeticHost::kDemosaiced;
  const Case cases[] = {
      {"kept infrared top", true, true, {{8, 50}, {0, 10}, {16, 70}, {0, 20}}, 8, 40},
      {"kept infrared side", true, true, {{8, 50}, {0, 10}, {16, 70}, {0, 20}}, 16, 50},
      {"kept white top", true, true, {{2, 50}, {0, 10}, {4, 70}}, 2, 40},
      {"kept axial left", false, true, {{1024, 60}, {0, 5}, {2048, 30}}, 1024, 55},
      {"full infrared", false, true, {{24, 90}, {0, 10}}, 24, 80},
      {"full infrared, not subtracted", false, false, {{24, 90}, {0, 10}}, 24, kDemosaiced},
      {"full white, not subtracted", false, false, {{6, 90}, {0, 10}}, 6, kDemosaiced},
      {"kept infrared top, not subtracted", true, false, {{8, 50}, {0, 10}, {16, 70}}, 8, kDemosaiced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader.currentImages.Clear();
    host.calls.clear();
    host.noImageFilters = true;
    host.subtractionWrites = c.writes;
    reader.glareCompensation = reader.topAndSideLights = c.halves;
    for (const Frame& f : c.frames) Add(f.light, f.value, 1, 24);
    ASSERT_EQ(reader.ProcessAquiredImages(true, false, c.halves), 0);
    const TScannedImage* found = nullptr;
    for (const auto& r : reader.currentImages.items)
      if (r->light == c.light) found = r.get();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->image.bits[0], c.picture);
    EXPECT_EQ(found->flags & 0xBu, 0xBu);
  }
}

TEST_F(DerivedImagesTest, HalfLitWhiteFramesStayHiddenBehindTheFullImage) {
  reader.glareCompensation = true;
  reader.topAndSideLights = true;
  Add(2, 30, 1, 24);
  Add(4, 40, 1, 24);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, true), 0);
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{6, 2, 4}));
  EXPECT_EQ(reader.currentImages.GetAt(0)->image.bits[0], 70);
  EXPECT_TRUE(reader.currentImages.GetAt(1)->Hidden());
  EXPECT_TRUE(reader.currentImages.GetAt(2)->Hidden());
}

TEST_F(DerivedImagesTest, FullLitFramesLoseTheirOffFramesAndUltravioletKeepsItsOwnHidden) {
  Add(6, 90, 1, 24);
  Add(0, 10, 1, 24);
  Add(128, 40, 1, 24);
  Add(0, 15, 1, 24);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, false), 0);
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{6, 128, 0}));
  EXPECT_EQ(reader.currentImages.GetAt(0)->image.bits[0], 80);
  EXPECT_EQ(reader.currentImages.GetAt(1)->image.bits[0], 25);
  EXPECT_EQ(reader.currentImages.GetAt(1)->flags & 0xBu, 0xBu);
  EXPECT_TRUE(reader.currentImages.GetAt(2)->Hidden());
  // Glare allowed, the switch on and the compensator active: compensated.
  EXPECT_EQ(host.With("sub "), (Lines{"sub 6 on", "sub 128 on"}));
}

TEST_F(DerivedImagesTest, WhileCalibratingOnlyTheAxialFramesAreJoined) {
  reader.calibrationFlag = true;
  host.distortionSwitch = true;
  Add(6, 90, 1, 24);
  Add(0, 10, 1, 24);
  Add(1024, 60, 1, 24);
  Add(0, 5, 1, 24);
  Add(2048, 30, 1, 24);
  ASSERT_EQ(reader.ProcessAquiredImages(true, true, true), 0);
  EXPECT_EQ(host.With("sub "), Lines{"sub 1024 off"});  // the axial OFF frame only
  EXPECT_EQ(host.With("join "), Lines{"join 2048+1024=3072 p0 off"});
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{6, 0, 3072, 0}));
  EXPECT_EQ(reader.currentImages.GetAt(2)->image.bits[0], 30 + 55);
  EXPECT_EQ(host.With("demosaic "), Lines{"demosaic 0"});
  EXPECT_EQ(host.With("distortion"), Lines{"distortion"});
}

TEST_F(DerivedImagesTest, KeptAxialFramesGetANewJoinedRecord) {
  host.noImageFilters = true;
  host.fullyCalibrated = true;
  Add(1024, 60, 1, 24);
  Add(2048, 30, 1, 24);
  reader.Make3M(0);
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{1024, 2048, 3072}));
  EXPECT_EQ(reader.currentImages.GetAt(2)->flags & 0xBu, 0xBu);
  EXPECT_EQ(host.With("join "), Lines{"join 2048+1024=3072 p0 on"});
}

TEST_F(DerivedImagesTest, AMissingOvdImageIsBuiltFromTheOvdFrames) {
  host.lights = {6, 0x4000000};
  Add(0x20000, 10);
  Add(0x40000, 20)->orientation = 2;
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, false), 0);
  ASSERT_EQ(Lights(), (std::vector<uint32_t>{0x20000, 0x40000, 0x4000000}));
  EXPECT_EQ(host.With("ovd "), Lines{"ovd 131072+262144 p0"});
  EXPECT_EQ(reader.currentImages.GetAt(0)->flags & 0x1000000Au, 0x1000000Au);
  EXPECT_EQ(reader.currentImages.GetAt(2)->flags & 0xAu, 0xAu);
  // A reader that shoots OVD itself needs no built image.
  reader.currentImages.Clear();
  host.calls.clear();
  reader.lightMask = 0x4000000;
  Add(0x20000, 10);
  Add(0x40000, 20);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, false), 0);
  EXPECT_TRUE(host.With("ovd ").empty());
  // White top and side frames stand in for missing OVD frames.
  reader.currentImages.Clear();
  reader.lightMask = 0;
  Add(2, 10);
  Add(4, 20);
  ASSERT_EQ(reader.ProcessAquiredImages(true, false, false), 0);
  EXPECT_EQ(host.With("ovd "), Lines{"ovd 4+2 p0"});
}

TEST_F(DerivedImagesTest, ADemosaicFailureStopsBeforeFlipAndDistortion) {
  reader.flipMode = 1;
  host.failingPage = 1;
  Add(6, 9, 3, 24);
  TScannedImage* second = Add(6, 9, 3, 24);
  second->listIndex = 1;
  second->page = 1;
  EXPECT_EQ(reader.ProcessAquiredImages(true, true, false), 62);
  EXPECT_EQ(host.With("demosaic "), (Lines{"demosaic 0", "demosaic 1"}));
  EXPECT_EQ(reader.currentImages.GetAt(0)->flags & scanned::kFlipped, 0u);
  EXPECT_TRUE(host.With("distortion").empty());
  EXPECT_EQ(host.With("type "), (Lines{"type 0", "type 1"}));
  // Once it succeeds every ready image is flipped, once.
  host.failingPage = -100;
  EXPECT_EQ(reader.ProcessAquiredImages(true, false, false), 0);
  EXPECT_NE(reader.currentImages.GetAt(0)->flags & scanned::kFlipped, 0u);
}

// The calibration progress a control library reports reaches the host
// halved, in seven bits.
TEST_F(DerivedImagesTest, CalibrationProgressIsRelayedHalvedInSevenBits) {
  EXPECT_EQ(CalibrationProgressCallback(0x1FF), 1);
  EXPECT_EQ(CalibrationProgressCallback(0x100), 1);
  EXPECT_EQ(CalibrationProgressCallback(100), 1);
  EXPECT_EQ(host.notes, (std::vector<std::pair<int64_t, int64_t>>{{9, 127}, {9, 0}, {9, 50}}));
}

}  // namespace

// The colour compensation wrapper driving the colour compensation module
// itself: each command the wrapper sends is answered and fills its images.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "calibration/colour/ColorCompensation.h"
#include "devices/ReaderDevice.h"
#include "devices/ScannedImages.h"
#include "mainproc/FunctionalLibraries.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/rcl_holder.h"

namespace {

// Control commands answer 0 and calibration never loads, so the calibration held in these tests is
// what AddCalibration puts in.
class QuietReader : public TReaderDevice {
 public:
  QuietReader() : TReaderDevice(reader_kind::kOwn) {}
  int32_t ExecuteControlCommand(int32_t, void*) override { return 0; }
  bool LoadCalibrationData(int32_t, void*, int32_t*, int32_t) override { return false; }
};

// The wrapper gets its reader through a plain function, so the fixture's reader is published here
// in SetUp and withdrawn in TearDown.
QuietReader* g_reader = nullptr;
TReaderDevice* CurrentReader() { return g_reader; }
std::vector<uint32_t> NoLights() { return {}; }

// A mosaic of a flat colour in the GRBG layout (kind 2), with a bright
// spot at (x, y) when x >= 0.
void FillMosaic(TDib& dib, uint8_t r, uint8_t g, uint8_t b, int spotX = -1, int spotY = -1) {
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < dib.Width(); ++x) {
      const bool even = y % 2 == 0;
      // For r 200, g 120, b 40 the even rows run 120, 200, 120, 200 and the odd rows 40, 120, 40,
      // 120.
      uint8_t v = even ? (x % 2 == 0 ? g : r) : (x % 2 == 0 ? b : g);
      // The spot is 5 x 5 pixels: a centre of 4 covers 2 to 6. It overrides all three colours
      // alike, so it is a white highlight.
      if (spotX >= 0 && std::abs(x - spotX) < 3 && std::abs(y - spotY) < 3) v = 250;
      dib.bits[y * dib.stride + x] = v;
    }
}

bool AnyNonZero(const TDib& dib) {
  for (int i = 0; i < dib.stride * dib.Height(); ++i)
    if (dib.bits[i] != 0) return true;
  return false;
}

class ColorCompensatorModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module = std::make_shared<colorcompensation::CColorCompensation>();
    ASSERT_TRUE(common::modularity::ModuleOrchestrator::Instance().Register(module, kModuleId, "ColorCompensation", {}));
    reader.deviceType = 0xD662115;
    // Must agree with the layout FillMosaic writes, or the colours checked below would come out
    // exchanged.
    reader.bayerPattern = 2;
    reader.calibrationVersion = 0;
    reader.deviceHandle = 9;
    g_reader = &reader;
    wrapper = std::make_unique<TColorCompensator>();
    wrapper->SetReaderSource(&CurrentReader);
    wrapper->SetCalibratedLightsSource(&NoLights);
    wrapper->SetStaticallyLinked(true);
    wrapper->SetInitCommands({1900});
    wrapper->SetName("ColorCompensation");
    ASSERT_TRUE(wrapper->Init());
  }
  void TearDown() override {
    // The wrapper goes first, while its reader and the registered module are still there.
    wrapper.reset();
    g_reader = nullptr;
    common::modularity::ModuleOrchestrator::Instance().Unregister(kModuleId);
  }
  std::unique_ptr<TScannedImage> Frame(uint32_t light) {
    auto r = std::make_unique<TScannedImage>();
    r->light = light;
    r->flags = 1;
    EXPECT_TRUE(r->Init(16, 12, 24));
    // The colour bitmap starts at zero, so a non-zero byte later shows that the module wrote to
    // it.
    std::fill(r->image.bits, r->image.bits + r->image.stride * r->image.Height(), 0);
    return r;
  }
  void AddCalibration(uint32_t light) {
    // Static, so the container's pointer stays valid after this function returns.
    static uint8_t unusable[4] = {1, 2, 3, 4};
    TResultContainer c{};
    c.result_type = 91;
    c.light = light;
    c.buf_length = sizeof unusable;
    c.buffer = unusable;
    wrapper->AddCalibration(c);
  }

  static constexpr uint64_t kModuleId = 0x5c1901;
  std::shared_ptr<colorcompensation::CColorCompensation> module;
  QuietReader reader;
  std::unique_ptr<TColorCompensator> wrapper;
};

TEST_F(ColorCompensatorModuleTest, DemosaicFillsTheColourBitmap) {
  auto frame = Frame(6);
  FillMosaic(frame->image8, 200, 120, 40);
  TScannedImagesList list;
  list.items.push_back(std::move(frame));
  ASSERT_TRUE(wrapper->DemosaicPage(&list, false, 0));
  const TDib& colour = list.items[0]->image;
  // Pixel (8, 6), three bytes each in blue, green, red order. It is a green site of the mosaic, so
  // its red comes from the neighbours in its row and its blue from the rows above and below.
  const uint8_t* centre = colour.bits + 6 * colour.stride + 8 * 3;
  EXPECT_EQ(+centre[0], 40);
  EXPECT_EQ(+centre[1], 120);
  EXPECT_EQ(+centre[2], 200);
}

TEST_F(ColorCompensatorModuleTest, GlareJoinOfTwoRawFrames) {
  auto side = Frame(4), top = Frame(2), out = Frame(6);
  // The two spots cover x 2 to 6 and x 9 to 13, so they never overlap and each highlight has a
  // plain 100 in the other frame.
  FillMosaic(side->image8, 100, 100, 100, 4, 4);
  FillMosaic(top->image8, 100, 100, 100, 11, 7);
  EXPECT_TRUE(wrapper->MakeRGBFrom2RAW(&side->image8, &top->image8, &out->image, false, 6, 0));
  const uint8_t* spot = out->image.bits + 4 * out->image.stride + 4 * 3;
  EXPECT_EQ(+spot[1], 100);  // the highlight of one frame is gone
  EXPECT_TRUE(AnyNonZero(out->image));
}

TEST_F(ColorCompensatorModuleTest, OvdImageAndAmbientRemoval) {
  // The wrapper refuses an OVD image when it holds no calibration for it; these four bytes are
  // enough to get the command sent.
  AddCalibration(0x20000);
  auto first = Frame(0x20000), second = Frame(0x40000), out = Frame(0x4000000);
  FillMosaic(first->image8, 200, 100, 40);
  FillMosaic(second->image8, 200, 100, 40, 8, 6);
  EXPECT_TRUE(wrapper->MakeOVDImage(first.get(), second.get(), out.get(), 0));
  EXPECT_TRUE(AnyNonZero(out->image));

  // Drops the calibration of 0x20000. While only other lights' calibration is held, the wrapper
  // can leave an image unsubtracted and still answer true.
  wrapper->ClearContainers();
  auto uv = Frame(128), off = Frame(0);
  FillMosaic(uv->image8, 90, 90, 90);
  FillMosaic(off->image8, 20, 20, 20);
  EXPECT_TRUE(wrapper->ImgSubtraction(uv.get(), off.get(), false));
  // The difference lands in the first frame's own colour bitmap: 90 - 20 = 70. The pixel is the
  // real check, since the subtraction also answers true after a module error.
  const uint8_t* centre = uv->image.bits + 6 * uv->image.stride + 8 * 3;
  EXPECT_EQ(+centre[1], 70);
}

}  // namespace

#include "calibration/colour/CalibrateMaps.h"

#include "ColourTestImages.h"

namespace cc = colorcompensation;

namespace {

TResultContainer Packed(std::vector<uint8_t>& bytes, uint32_t light = 6) {
  TResultContainer c{};
  c.result_type = cc::kColorCalibrationInfo;
  c.light = light;
  c.buffer = bytes.data();
  c.buf_length = static_cast<uint32_t>(bytes.size());
  return c;
}

void FillMaps(cc::TCalibrateMaps& maps, int w, int h, bool withB) {
  maps.mapWidth = w;
  maps.mapHeight = h;
  maps.mapLight = 2;
  maps.levelHigh = 240;
  maps.levelLow = 80;
  for (int i = 0; i < 256; ++i) maps.gainTable[i] = 1000 + i;
  maps.brightnessRows.assign(h, std::vector<uint16_t>(w));
  maps.colourRowsA.assign(h, std::vector<int16_t>(w));
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      maps.brightnessRows[r][c] = static_cast<uint16_t>(1024 + r * w + c);
      maps.colourRowsA[r][c] = static_cast<int16_t>(-(r * w + c));
    }
  maps.brightnessStep = maps.colourStepA = 2 * w;
  if (withB) {
    maps.colourRowsB.assign(h, std::vector<int16_t>(w, 7));
    maps.colourStepB = 2 * w;
  }
}

TEST(CalibrateMaps, PackedFormsRoundTrip) {
  struct Case {
    bool newGen;
    bool rgb;
    bool expectB;
  } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    cc::TCalibrateMaps maps;
    FillMaps(maps, 5, 3, true);
    maps.rgbMode = c.rgb;
    ASSERT_EQ(c.newGen ? maps.PackMapsNew() : maps.PackMapsOld(), cc::kOk);
    std::vector<uint8_t> bytes = maps.packedCalibration;
    const size_t expected = 1061 + 30 + 4 + 30 + (c.expectB ? 4 + 30 : 0);
    EXPECT_EQ(bytes.size(), expected);
    cc::TCalibrateMaps other;
    other.rgbMode = c.rgb;
    const TResultContainer container = Packed(bytes);
    ASSERT_EQ(c.newGen ? other.UnpackMapsNew(&container) : other.UnpackMapsOld(&container), cc::kOk);
    EXPECT_EQ(other.mapWidth, 5);
    EXPECT_EQ(other.mapHeight, 3);
    EXPECT_EQ(other.mapLight, 2);
    EXPECT_EQ(other.levelLow, 80);
    EXPECT_EQ(other.gainTable[255], 1255);
    ASSERT_EQ(other.brightnessMap.size(), cv::Size(5, 3));
    EXPECT_EQ(other.brightnessMap.at<uint16_t>(2, 4), 1024 + 14);
    EXPECT_EQ(other.colourMapA.at<int16_t>(1, 1), -6);
    EXPECT_EQ(other.colourMapB.empty(), !c.expectB);
    if (c.expectB) {
      EXPECT_EQ(other.colourMapB.at<int16_t>(2, 2), 7);
    }
  }
}

TEST(CalibrateMaps, DamagedPackedForms) {
  cc::TCalibrateMaps maps;
  FillMaps(maps, 4, 2, true);
  ASSERT_EQ(maps.PackMapsNew(), cc::kOk);
  const std::vector<uint8_t> good = maps.packedCalibration;
  auto with = [&](size_t at, int32_t value) {
    std::vector<uint8_t> b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"1064 bytes", std::vector<uint8_t>(1064, 0), cc::kNotBuilt},
      {"size field differs", with(0, 5000), cc::kMismatch},
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 1070), cc::kMismatch},
      {"row step not 2 W", with(1057, 100), cc::kMismatch},
      {"huge width", with(4, 0x40000000), cc::kMismatch},
      {"negative height", with(8, -2), cc::kMismatch},
  };
  for (Case& c : cases) {
    if (c.bytes.size() >= 4 && std::string(c.what) == "truncated") {
      const uint32_t n = static_cast<uint32_t>(c.bytes.size());
      std::memcpy(c.bytes.data(), &n, 4);
    }
    if (std::string(c.what) == "1064 bytes") {
      const uint32_t n = 1064;
      std::memcpy(c.bytes.data(), &n, 4);
    }
    cc::TCalibrateMaps other;
    const TResultContainer container = Packed(c.bytes);
    EXPECT_EQ(other.UnpackMapsNew(&container), c.result) << c.what;
    EXPECT_EQ(other.UnpackMapsOld(&container), c.result) << c.what;
  }
  cc::TCalibrateMaps other;
  EXPECT_EQ(other.UnpackMapsOld(nullptr), cc::kBadInput);
}

TEST(CalibrateMaps, OtherVersionHasNoSecondColourMap) {
  cc::TCalibrateMaps maps;
  FillMaps(maps, 4, 2, true);
  maps.version = 20160000;
  ASSERT_EQ(maps.PackMapsNew(), cc::kOk);
  EXPECT_EQ(maps.packedCalibration.size(), 1061u + 16 + 4 + 16);
  std::vector<uint8_t> bytes = maps.packedCalibration;
  cc::TCalibrateMaps other;
  const TResultContainer c = Packed(bytes);
  EXPECT_EQ(other.UnpackMapsNew(&c), cc::kOk);
  EXPECT_TRUE(other.colourMapB.empty());
  EXPECT_EQ(other.version, 20160000u);
}

TEST(CalibrateMaps, FindContainerByFamily) {
  colourtest::Request r;
  std::vector<uint8_t> blob(4, 0);
  r.bytes(cc::kColorCalibrationInfo, 0x800000, blob);  // 0
  r.bytes(cc::kColorCalibrationInfo, 2, blob);         // 1
  r.bytes(cc::kColorCalibrationInfo, 4, blob);         // 2
  r.bytes(cc::kColorCalibrationInfo, 0x80000018, blob);  // 3
  r.bytes(cc::kRawImage, 6, blob);                     // 4
  const TResultContainerList* list = r.list();
  struct Case {
    int64_t light;
    int index;
  } cases[] = {{6, 0}, {2, 1}, {4, 2}, {24, 3}, {-1, 3}, {0x1000000, 3}, {128, -1}, {0x80000006, 0},
               // A light that selects two families matches the members of both.
               {30, 3}, {0x1000006, 3}};
  for (const Case& c : cases) {
    const TResultContainer* found = cc::TCalibrateMaps::findContainer(list, cc::kColorCalibrationInfo, c.light);
    EXPECT_EQ(found, c.index < 0 ? nullptr : &list->List[c.index]) << std::hex << c.light;
  }
  EXPECT_EQ(cc::TCalibrateMaps::findContainer(nullptr, 1, -1), nullptr);
}

TEST(CalibrateMaps, AddResultImage) {
  cc::TCalibrateMaps maps;
  colourtest::OwnedImage image(cv::Mat(2, 3, CV_8U, cv::Scalar(5)));
  EXPECT_EQ(maps.addResultImage(image.raw, 6, 1, nullptr), cc::kOk);
  EXPECT_EQ(maps.output.list().Count, 0u);
  TResultContainerList* out = nullptr;
  EXPECT_EQ(maps.addResultImage(image.raw, 6, 1, &out), cc::kOk);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].light, 6u);
  EXPECT_EQ(out->List[0].page_idx, 1u);
  const auto* copy = reinterpret_cast<TRawImageContainer*>(out->List[0].buffer);
  EXPECT_NE(static_cast<const void*>(copy->bits), static_cast<const void*>(image.raw.bits));
  EXPECT_EQ(+copy->bits[0], 5);
}

TEST(CalibrateMaps, ReleaseKeepsSettingsAndMask) {
  cc::TCalibrateMaps maps;
  FillMaps(maps, 4, 2, true);
  maps.PackMapsNew();
  maps.whiteMask = cv::Mat::ones(2, 4, CV_8U);
  maps.hologramAccumulator.assign(10, 1);
  maps.settings.LIGHT_MAX_W = 200;
  maps.releaseMaps();
  EXPECT_TRUE(maps.brightnessRows.empty());
  EXPECT_EQ(maps.brightnessStep, 0);
  EXPECT_TRUE(maps.packedCalibration.empty());
  EXPECT_TRUE(maps.hologramAccumulator.empty());
  EXPECT_FALSE(maps.whiteMask.empty());
  EXPECT_EQ(maps.settings.LIGHT_MAX_W, 200);
  EXPECT_EQ(maps.brightnessMap.type(), CV_16U);
  EXPECT_EQ(maps.colourMapA.type(), CV_16S);
}

}  // namespace

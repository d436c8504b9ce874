// Description binding: reading the layers of a description, the settings,
// and binding generated pages moved by known offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "doctype/binding/BindProcess.h"
#include "results/codecs/base64.h"
#include "results/raw_image.h"

namespace {

constexpr int32_t kPpm = 11811;  // 300 dpi

// A textured grey page (seeded): smoothed noise with a few bright blocks.
cv::Mat texturedPage(int width, int height, uint32_t seed) {
  cv::Mat page(height, width, CV_8UC1);
  cv::RNG rng(seed);
  rng.fill(page, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(page, page, cv::Size(0, 0), 2.0);
  for (int i = 0; i < 40; ++i) {
    // One draw per statement: the argument order of a call is the compiler's.
    const int y = rng.uniform(0, height);
    const int x = rng.uniform(0, width);
    const cv::Point a(x, y);
    const int level = rng.uniform(0, 255);
    const int dy = rng.uniform(5, 40);
    const int dx = rng.uniform(5, 40);
    cv::rectangle(page, a, a + cv::Point(dx, dy), cv::Scalar(level), cv::FILLED);
  }
  return page;
}

// A page image container (rows bottom-up, as raw images are held).
struct PageImage {
  std::vector<uint8_t> header;
  std::vector<uint8_t> bits;
  TRawImageContainer raw{};
  TResultContainer container{};

  PageImage(const cv::Mat& topDown, int32_t ppm, uint32_t light = 6) {
    header.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
    const size_t stride = DibRowBytes(topDown.cols, 8);
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = topDown.cols;
    info->bmiHeader.biHeight = topDown.rows;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biSizeImage = static_cast<uint32_t>(stride * topDown.rows);
    info->bmiHeader.biXPelsPerMeter = ppm;
    info->bmiHeader.biYPelsPerMeter = ppm;
    bits.assign(stride * topDown.rows, 0);
    for (int y = 0; y < topDown.rows; ++y)
      std::memcpy(bits.data() + (topDown.rows - 1 - y) * stride, topDown.ptr(y), static_cast<size_t>(topDown.cols));
    raw = TRawImageContainer{info, bits.data()};
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof(raw);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
};

std::string pngBase64(const cv::Mat& image) {
  std::vector<uchar> png;
  cv::imencode(".png", image, png);
  Base64Encoder encoder(std::string(png.begin(), png.end()));
  return encoder.Result();
}

// A bind element cut from the page at a pixel rectangle (rows from the top),
// its rectangle written in metres measured upward from the page's lower edge.
Json::Value element(const cv::Mat& page, const cv::Rect& r, int layer, int minProb = 0, int master = 1) {
  Json::Value e;
  e["layer"] = layer;
  e["lightType"] = 6;
  e["minProb"] = minProb;
  e["master"] = master;
  e["image"]["dpi"] = kPpm;
  e["image"]["data"] = pngBase64(page(r).clone());
  e["relRect"]["left"] = static_cast<double>(r.x) / kPpm;
  e["relRect"]["right"] = static_cast<double>(r.x + r.width) / kPpm;
  e["relRect"]["top"] = static_cast<double>(page.rows - r.y) / kPpm;
  e["relRect"]["bottom"] = static_cast<double>(page.rows - r.y - r.height) / kPpm;
  return e;
}

Json::Value description(const std::vector<Json::Value>& elements, int tolerance = 30) {
  Json::Value root;
  root["document"]["dOCRSTX"] = tolerance;
  root["document"]["dOCRSTY"] = tolerance;
  Json::Value& rects = root["document"]["bindRects"];
  rects = Json::Value(Json::arrayValue);
  for (const auto& e : elements) rects.append(e);
  return root;
}

cv::Mat shifted(const cv::Mat& page, int dx, int dy) {
  cv::Mat out;
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(page, out, m, page.size(), cv::INTER_NEAREST, cv::BORDER_REFLECT);
  return out;
}

int bind(bind_lib::BindProcess& module, int command, const PageImage* page, const Json::Value& desc,
         const TBindResult** result) {
  const std::string text = desc.toStyledString();
  std::vector<TResultContainer> containers;
  if (page) containers.push_back(page->container);
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  TResultContainerList* output = nullptr;
  const int code = module.process(command, &list, text.c_str(), &output, nullptr);
  *result = nullptr;
  if (output != nullptr && output->Count == 1 && output->List[0].result_type == 70)
    *result = reinterpret_cast<const TBindResult*>(output->List[0].buffer);
  return code;
}

class BindTest : public ::testing::Test {
 protected:
  cv::Mat page = texturedPage(900, 600, 7);
  bind_lib::BindProcess module;
};

TEST_F(BindTest, FindsEachLayerShift) {
  const Json::Value desc = description({
      element(page, {100, 100, 60, 40}, 0), element(page, {500, 300, 60, 40}, 0),
      element(page, {300, 400, 50, 50}, 1), element(page, {700, 200, 40, 30}, 2),
      element(page, {200, 250, 50, 40}, 3),
  });
  const std::pair<int, int> offsets[] = {{0, 0}, {7, -5}, {-12, 9}, {3, 14}};
  for (const auto& [dx, dy] : offsets) {
    PageImage moved(shifted(page, dx, dy), kPpm);
    const TBindResult* result = nullptr;
    ASSERT_EQ(bind(module, 1301, &moved, desc, &result), 0) << dx << "," << dy;
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->nLayers, 4);
    for (int j = 0; j < 4; ++j) {
      const TBindLayer& layer = result->pArrayResults[j];
      EXPECT_NEAR(layer.shiftX, dx, 1) << "layer " << j << " offset " << dx << "," << dy;
      EXPECT_NEAR(layer.shiftY, dy, 1) << "layer " << j << " offset " << dx << "," << dy;
      ASSERT_GT(layer.countPosition, 0);
      EXPECT_GE(layer.position[0].probability, 0.6f);
    }
  }
}

TEST_F(BindTest, LayerFourOnlyByItsOwnCommand) {
  const Json::Value desc = description({element(page, {100, 100, 60, 40}, 0), element(page, {400, 200, 60, 40}, 4)});
  PageImage moved(shifted(page, 5, 4), kPpm);
  const TBindResult* result = nullptr;
  ASSERT_EQ(bind(module, 1301, &moved, desc, &result), 0);
  ASSERT_EQ(result->nLayers, 5);
  EXPECT_EQ(result->pArrayResults[4].countPosition, 0);
  EXPECT_NEAR(result->pArrayResults[0].shiftX, 5, 1);
  ASSERT_EQ(bind(module, 1304, &moved, desc, &result), 0);
  EXPECT_EQ(result->pArrayResults[0].countPosition, 0);
  EXPECT_NEAR(result->pArrayResults[4].shiftX, 5, 1);
  EXPECT_NEAR(result->pArrayResults[4].shiftY, 4, 1);
}

TEST_F(BindTest, LayerThreeStopsAtTheFirstGoodAlternative) {
  // Three alternatives at the master's place: the first matches, so the
  // later ones keep zero results.
  const Json::Value desc = description({element(page, {200, 250, 50, 40}, 3, 50, 1),
                                        element(page, {600, 100, 50, 40}, 3, 50, 0),
                                        element(page, {50, 500, 50, 40}, 3, 50, 0)});
  PageImage same(page, kPpm);
  const TBindResult* result = nullptr;
  ASSERT_EQ(bind(module, 1301, &same, desc, &result), 0);
  const TBindLayer& layer = result->pArrayResults[3];
  ASSERT_EQ(layer.countPosition, 3);
  EXPECT_GT(layer.position[0].probability, 0.5f);
  EXPECT_EQ(layer.position[1].probability, 0.0f);
  EXPECT_EQ(layer.position[2].probability, 0.0f);
}

TEST_F(BindTest, PageEdgeCases) {
  const Json::Value desc = description({element(page, {100, 100, 60, 40}, 0)});
  struct Case {
    const char* what;
    int32_t ppm;
    uint32_t light;
    bool withPage;
    int expected;
    bool zeroLayer;
  };
  const Case cases[] = {
      {"3900 px/m", 3900, 6, true, bind_lib::kBindLowResolution, false},
      {"3901 px/m binds", 3901, 6, true, 0, false},
      {"no page image of the light nor White_Full", kPpm, 24, true, 0, true},
      {"no raw image at all", kPpm, 6, false, 0, true},
  };
  for (const Case& c : cases) {
    PageImage image(page, c.ppm, c.light);
    const TBindResult* result = nullptr;
    EXPECT_EQ(bind(module, 1301, c.withPage ? &image : nullptr, desc, &result), c.expected) << c.what;
    if (c.expected != 0) continue;
    ASSERT_NE(result, nullptr) << c.what;
    const TBindLayer& layer = result->pArrayResults[0];
    if (c.zeroLayer) {
      EXPECT_EQ(layer.countPosition, 0) << c.what;
      EXPECT_EQ(layer.shiftX, 0) << c.what;
      EXPECT_EQ(+layer.position, nullptr) << c.what;
    } else {
      EXPECT_EQ(layer.countPosition, 1) << c.what;
    }
  }
  // A layer of another light falls back to White_Full.
  Json::Value ir = description({element(page, {100, 100, 60, 40}, 0)});
  ir["document"]["bindRects"][0]["lightType"] = 24;
  PageImage white(shifted(page, 3, 2), kPpm, 6);
  const TBindResult* result = nullptr;
  ASSERT_EQ(bind(module, 1301, &white, ir, &result), 0);
  EXPECT_NEAR(result->pArrayResults[0].shiftX, 3, 1);
  // Another light of the layer's family comes before White_Full.
  {
    PageImage whiteFull(shifted(page, 8, 5), kPpm, 6), irSide(shifted(page, 3, 2), kPpm, 16);
    std::vector<TResultContainer> both{whiteFull.container, irSide.container};
    TResultContainerList list{2, both.data()};
    TResultContainerList* output = nullptr;
    const std::string text = ir.toStyledString();
    ASSERT_EQ(module.process(1301, &list, text.c_str(), &output, nullptr), 0);
    ASSERT_TRUE(output != nullptr && output->Count == 1);
    const auto* family = reinterpret_cast<const TBindResult*>(output->List[0].buffer);
    EXPECT_NEAR(family->pArrayResults[0].shiftX, 3, 1);
  }
  // Nothing to bind.
  EXPECT_EQ(bind(module, 1301, &white, Json::Value(Json::objectValue), &result), bind_lib::kBindNothing);
  EXPECT_EQ(result, nullptr);
}

TEST_F(BindTest, TemplateReduction) {
  // 240 bytes or less: unreduced; 667 bytes or more: reduced by 0.6.
  struct Case {
    cv::Size size;
    double reduction;
  };
  const Case cases[] = {{{12, 20}, 1.0}, {{16, 15}, 1.0}, {{28, 24}, 0.6}, {{60, 40}, 0.6}};
  for (const Case& c : cases) {
    bind_lib::BindLayers layers;
    ASSERT_EQ(bind_lib::fromDocJsonDesc(description({element(page, {100, 100, c.size.width, c.size.height}, 0)}),
                                        layers),
              0);
    bind_lib::CSnap snap;
    ASSERT_EQ(snap.prepare(layers[0].elements, kPpm, kPpm), 0);
    EXPECT_DOUBLE_EQ(snap.slots()[0].reduction, c.reduction) << c.size;
  }
}

// The template's resolution comes from the description: one far finer than
// the page's would enlarge the searched area into gigabytes of working
// images. Such a layer fails; a template twice as fine still binds.
TEST_F(BindTest, TemplateFarFinerThanThePageIsRefused) {
  struct Case {
    int32_t templatePpm;
    int expected;
  };
  const Case cases[] = {{kPpm * 2, 0}, {kPpm * 60, bind_lib::kBindLayerFailed}};
  PageImage image(page, kPpm);
  for (const Case& c : cases) {
    Json::Value desc = description({element(page, {100, 100, 60, 40}, 0)});
    desc["document"]["bindRects"][0]["image"]["dpi"] = c.templatePpm;
    const TBindResult* result = nullptr;
    EXPECT_EQ(bind(module, 1301, &image, desc, &result), c.expected) << c.templatePpm;
  }
}

TEST(BindDescription, ReadingLayers) {
  const cv::Mat page = texturedPage(200, 200, 3);
  Json::Value desc = description({element(page, {10, 10, 20, 20}, 5), element(page, {10, 10, 20, 20}, -1),
                                  element(page, {10, 10, 20, 20}, 3), element(page, {10, 10, 20, 20}, 1),
                                  element(page, {10, 10, 20, 20}, 1, 80)});
  bind_lib::BindLayers layers;
  ASSERT_EQ(bind_lib::fromDocJsonDesc(desc, layers), 0);
  EXPECT_EQ(layers[0].elements.size(), 0u);
  ASSERT_EQ(layers[3].elements.size(), 1u);
  EXPECT_EQ(layers[3].elements[0].minProb, 70);
  ASSERT_EQ(layers[1].elements.size(), 2u);
  EXPECT_EQ(layers[1].elements[0].minProb, 60);
  EXPECT_EQ(layers[1].elements[1].minProb, 80);
  EXPECT_EQ(layers[1].toleranceX, 30);

  Json::Value noDpi = desc;
  noDpi["document"]["bindRects"][2]["image"]["dpi"] = 0;
  EXPECT_EQ(bind_lib::fromDocJsonDesc(noDpi, layers), 1);
  Json::Value badImage = desc;
  badImage["document"]["bindRects"][2]["image"]["data"] = "bm90IGFuIGltYWdl";
  EXPECT_EQ(bind_lib::fromDocJsonDesc(badImage, layers), 1);
  EXPECT_EQ(bind_lib::fromDocJsonDesc(Json::Value(Json::objectValue), layers), 1);
}

TEST(BindDescription, OutOfRangeNumbersAreHeld) {
  const cv::Mat page = texturedPage(200, 200, 3);
  Json::Value desc = description({element(page, {10, 10, 20, 20}, 0)});
  desc["document"]["dOCRSTX"] = Json::Value(Json::UInt64(1) << 40);
  desc["document"]["dOCRSTY"] = -1e300;
  desc["document"]["bindRects"][0]["relRect"] = "-2147483648,2147483647,2147483647,-2147483648";
  desc["document"]["bindRects"][0]["minProb"] = 1e12;
  bind_lib::BindLayers layers;
  ASSERT_EQ(bind_lib::fromDocJsonDesc(desc, layers), 0);
  EXPECT_EQ(layers[0].toleranceX, INT32_MAX);
  EXPECT_EQ(layers[0].toleranceY, INT32_MIN);
  bind_lib::BindProcess module;
  PageImage image(page, kPpm);
  const TBindResult* result = nullptr;
  const int code = bind(module, 1301, &image, desc, &result);
  EXPECT_TRUE(code == 0 || code == bind_lib::kBindLayerFailed) << code;
}

TEST(BindDescription, RectangleToPagePixels) {
  const cv::Mat page = texturedPage(40, 40, 3);
  Json::Value object = description({element(page, {0, 0, 20, 20}, 0)});
  object["document"]["bindRects"][0]["relRect"] = Json::Value(Json::objectValue);
  object["document"]["bindRects"][0]["relRect"]["left"] = 0;
  object["document"]["bindRects"][0]["relRect"]["top"] = 0.088;
  object["document"]["bindRects"][0]["relRect"]["right"] = 0.125;
  object["document"]["bindRects"][0]["relRect"]["bottom"] = 0;
  Json::Value text = object;
  text["document"]["bindRects"][0]["relRect"] = "0,88000000,125000000,0";
  for (const Json::Value* d : {&object, &text}) {
    bind_lib::BindLayers layers;
    ASSERT_EQ(bind_lib::fromDocJsonDesc(*d, layers), 0);
    bind_lib::toPagePixels(layers, 11811, 1039);
    const bind_lib::TBindElement& e = layers[0].elements[0];
    EXPECT_EQ(e.left, 0);
    EXPECT_EQ(e.top, 0);
    EXPECT_EQ(e.right, 1476);
    EXPECT_EQ(e.bottom, 1039);
  }
}

TEST(BindSettings, GetAndSet) {
  bind_lib::BindProcess module;
  int32_t value = 0;
  auto id = [](intptr_t v) { return reinterpret_cast<const TResultContainerList*>(v); };
  auto out = [](int32_t* v) { return reinterpret_cast<TResultContainerList**>(v); };
  ASSERT_EQ(module.process(1302, id(12013), nullptr, out(&value), nullptr), 0);
  EXPECT_EQ(value, 40);
  struct Case {
    int command;
    intptr_t id;
    int32_t value;
    bool null;
    int expected;
  };
  const Case cases[] = {
      {1302, 12015, 0, false, bind_lib::kBindUnknownSetting}, {1302, 12013, 0, true, bind_lib::kBindNothing},
      {1303, 12014, 0, false, bind_lib::kBindNothing},        {1303, 12014, -3, false, bind_lib::kBindNothing},
      {1303, 12014, 5, true, bind_lib::kBindNothing},         {1303, 99, 5, false, bind_lib::kBindUnknownSetting},
      {1303, 12014, 55, false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = c.value;
    EXPECT_EQ(module.process(c.command, id(c.id), nullptr, c.null ? nullptr : out(&v), nullptr), c.expected)
        << c.command << " " << c.id;
  }
  ASSERT_EQ(module.process(1302, id(12014), nullptr, out(&value), nullptr), 0);
  EXPECT_EQ(value, 55);
  ASSERT_EQ(module.process(1302, id(12013), nullptr, out(&value), nullptr), 0);
  EXPECT_EQ(value, 40);
  int32_t restore = 40;
  module.process(1303, id(12014), nullptr, out(&restore), nullptr);
  EXPECT_EQ(module.process(1300, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(206, nullptr, nullptr, nullptr, nullptr), 1);
}

}  // namespace

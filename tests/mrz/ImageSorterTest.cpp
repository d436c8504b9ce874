// The captured-image sorter on synthetic captures: a document on a dark
// background under white and infrared light, over-exposed, flat and blurred.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/imgproc.hpp>

#include "mrz/ImageSorter.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"

namespace {

constexpr int32_t kPpm = 11811;  // 300 dots per inch

// A light document with dark text lines, centred on a black background with
// 10 mm margins.
cv::Mat capture() {
  const int margin = kPpm * 10 / 1000;
  cv::Mat page(600 + 2 * margin, 900 + 2 * margin, CV_8U, cv::Scalar(10));
  cv::Mat doc = page(cv::Rect(margin, margin, 900, 600));
  doc.setTo(200);
  for (int y = 60; y < 560; y += 40)
    for (int x = 60; x < 840; x += 24) cv::rectangle(doc, cv::Rect(x, y, 14, 22), cv::Scalar(40), cv::FILLED);
  return page;
}

// The capture with a quarter of its centre burnt out.
cv::Mat burntOut(const cv::Mat& page) {
  cv::Mat bright = page.clone();
  bright(cv::Rect(page.cols / 3, page.rows / 3, page.cols / 4, page.rows / 3)).setTo(255);
  return bright;
}

struct Input {
  ~Input() {
    for (auto& r : raws) FreeRawImageBlocks(r);
  }
  void add(const cv::Mat& image, uint32_t light, int32_t ppm = kPpm) {
    raws.push_back(rawImageFromMat(image, ppm, ppm));
  }
  common::container::RclHolder& holder() {
    for (size_t i = 0; i < raws.size(); ++i) {
      TResultContainer c{};
      c.result_type = 1;
      c.light = lights[i];
      c.buf_length = 8;
      c.buffer = reinterpret_cast<uint8_t*>(&raws[i]);
      h.add(c);
    }
    return h;
  }
  std::vector<TRawImageContainer> raws;
  std::vector<uint32_t> lights;
  common::container::RclHolder h;
};

Json::Value sortOf(CImageSorter& sorter, Input& input, const char* json = nullptr, int* result = nullptr) {
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  const int r = sorter.process(14502, &input.holder().list(), json, &out, &text);
  if (result) *result = r;
  Json::Value root;
  if (text != nullptr) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    reader->parse(text, text + std::strlen(text), &root, nullptr);
    EXPECT_NE(out, nullptr);
    if (out) {
      EXPECT_EQ(out->Count, 1u);
      EXPECT_EQ(out->List[0].result_type, 110u);
    }
  }
  return root;
}

std::vector<int> codesOf(const Json::Value& root, uint32_t light) {
  std::vector<int> codes;
  for (const auto& v : root[std::to_string(light)]) codes.push_back(v.asInt());
  return codes;
}

bool has(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

TEST(ImageSorter, CleanCapturesHaveNoIssues) {
  CImageSorter sorter;
  Input input;
  const cv::Mat page = capture();
  input.add(page, 6);
  input.lights.push_back(6);
  input.add(page, 24);
  input.lights.push_back(24);
  const Json::Value root = sortOf(sorter, input);
  EXPECT_EQ(codesOf(root, 6), (std::vector<int>{0}));
  EXPECT_EQ(codesOf(root, 24), (std::vector<int>{0}));
}

// The oblique infrared light lies in the top four bits that flag an image
// (a high-resolution one, say): it is judged under its own code, and a
// flagged image under its light's.
TEST(ImageSorter, ObliqueInfraredAndFlaggedImagesAreJudgedUnderTheirLights) {
  CImageSorter sorter;
  Input input;
  const cv::Mat page = capture();
  input.add(page, 0x10000000);
  input.lights.push_back(0x10000000);
  input.add(page, 0x40000000 | 24);
  input.lights.push_back(0x40000000 | 24);
  const Json::Value root = sortOf(sorter, input);
  EXPECT_EQ(codesOf(root, 0x10000000), (std::vector<int>{0})) << root.toStyledString();
  EXPECT_EQ(codesOf(root, 24), (std::vector<int>{0})) << root.toStyledString();
  EXPECT_EQ(root.size(), 2u) << root.toStyledString();
}

TEST(ImageSorter, OverExposedFlatAndBlurredCapturesAreListedPerLight) {
  CImageSorter sorter;
  Input input;
  const cv::Mat page = capture();
  const cv::Mat bright = burntOut(page);
  cv::Mat flat(page.size(), CV_8U, cv::Scalar(128));
  // The infrared capture of a page filling the frame, out of focus.
  cv::Mat filled = page(cv::Rect(page.cols / 2 - 350, page.rows / 2 - 250, 700, 500)).clone();
  cv::Mat blurred;
  cv::GaussianBlur(filled, blurred, cv::Size(0, 0), 5);
  input.add(bright(cv::Rect(page.cols / 2 - 350, page.rows / 2 - 250, 700, 500)).clone(), 6);
  input.lights.push_back(6);
  input.add(blurred, 24);
  input.lights.push_back(24);
  input.add(flat(cv::Rect(0, 0, 700, 500)).clone(), 4);
  input.lights.push_back(4);
  const Json::Value root = sortOf(sorter, input);
  EXPECT_TRUE(has(codesOf(root, 6), 2)) << root.toStyledString();
  EXPECT_TRUE(has(codesOf(root, 4), 1)) << root.toStyledString();
  EXPECT_TRUE(has(codesOf(root, 24), 4)) << root.toStyledString();
  EXPECT_FALSE(has(codesOf(root, 6), 0));
}

// A setting that no integer holds (a number beyond the integers, a text)
// reads as its default: the request is sorted as without it.
TEST(ImageSorter, SettingsNoIntegerHoldsReadAsTheirDefaults) {
  CImageSorter sorter;
  Input input;
  input.add(burntOut(capture()), 6);
  input.lights.push_back(6);
  int result = -1;
  const Json::Value root =
      sortOf(sorter, input, R"({"overExpBorderPercent":1e12,"whiteImageExplosureArea":"50"})", &result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(has(codesOf(root, 6), 2)) << root.toStyledString();
}

// The edge scan of a strip whose columns are light from the first row
// except a band of dark ones: the near end and the far end are both read
// over 1.2 x A columns, the far end then needs B dark columns.
TEST(ImageSorter, EdgeScanBands) {
  struct Case {
    int32_t a, b;
    int darkFrom, darkTo;  // dark columns [darkFrom, darkTo)
    int expected;
  } cases[] = {
      {30, 10, 70, 82, 2},  // 12 dark columns after column 64, none after column 88
      {10, 30, 65, 95, 0},  // 30 dark columns after column 64, only 6 after column 88
      {10, 30, 0, 12, 1},   // the near end: 12 dark columns among the first 12
      {5, 5, 40, 60, 0},    // dark columns in the middle only
  };
  for (const Case& c : cases) {
    cv::Mat strip(20, 100, CV_8U, cv::Scalar(255));
    strip.colRange(c.darkFrom, c.darkTo).setTo(0);
    int32_t margin = 0;
    EXPECT_EQ(edgeScan(strip, c.a, c.b, false, 2000, margin), c.expected)
        << "A " << c.a << " B " << c.b << " dark " << c.darkFrom << "-" << c.darkTo;
  }
}

TEST(ImageSorter, ResolutionMarginsAndBadInput) {
  CImageSorter sorter;
  {
    Input input;
    input.add(capture(), 6, 47244);
    input.lights.push_back(6);
    EXPECT_TRUE(has(codesOf(sortOf(sorter, input), 6), 10));
  }
  {
    // The document cut at the left edge.
    Input input;
    const cv::Mat page = capture();
    input.add(page(cv::Rect(150, 0, page.cols - 150, page.rows)).clone(), 6);
    input.lights.push_back(6);
    const auto codes = codesOf(sortOf(sorter, input), 6);
    EXPECT_TRUE(has(codes, 5) || has(codes, 6) || has(codes, 7) || has(codes, 8)) << codes.size();
    EXPECT_FALSE(has(codes, 0));
  }
  {
    // Smaller than its own central region: nothing to measure.
    Input input;
    input.add(cv::Mat(6, 6, CV_8U, cv::Scalar(100)), 6);
    input.lights.push_back(6);
    int result = 0;
    sortOf(sorter, input, nullptr, &result);
    EXPECT_EQ(result, 2);
  }
  TResultContainerList empty{0, nullptr};
  TResultContainerList* out = nullptr;
  EXPECT_EQ(sorter.process(14502, &empty, nullptr, &out, nullptr), 2);
  EXPECT_EQ(sorter.process(14502, nullptr, nullptr, &out, nullptr), 2);
  EXPECT_EQ(sorter.process(14501, &empty, nullptr, &out, nullptr), 1);
  EXPECT_EQ(sorter.process(205, &empty, nullptr, &out, nullptr), 0);
}

}  // namespace

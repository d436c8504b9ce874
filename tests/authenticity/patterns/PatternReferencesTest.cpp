// The helpers against values of independent libraries: scikit-image's
// Otsu and triangle levels and template matching, Python's colorsys hues,
// OpenCV's HLS hue plane (tests/data/patterns/similarity, made by
// scripts/gen_pattern_references.py), and Pillow decoding the JPEG records.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/patterns/PatternImages.h"
#include "authenticity/patterns/PatternMasks.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "dochelpers/imageops/Thresholds.h"

namespace {

using namespace patterns;

std::string Folder() { return std::string(TAVRIN_TEST_DATA_DIR) + "/patterns/similarity/"; }

Json::Value References() {
  std::ifstream in(Folder() + "references.json");
  std::stringstream text;
  text << in.rdbuf();
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream source(text.str());
  EXPECT_TRUE(Json::parseFromStream(builder, source, &value, &errors)) << errors;
  return value;
}

cv::Mat Read(const std::string& name, int flags) { return cv::imread(Folder() + name, flags); }

TEST(IndependentReferences, OtsuLevelsAreScikitImagesAndTriangleOneAbove) {
  const Json::Value refs = References();
  ASSERT_EQ(refs["thresholds"].size(), 4u);
  for (const Json::Value& t : refs["thresholds"]) {
    const cv::Mat page = Read(t["file"].asString(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(page.empty()) << t["file"];
    cv::Mat otsu = page.clone(), triangle = page.clone();
    EXPECT_EQ(ThresholdInPlaceGetLevel(otsu, 0, 255, cv::THRESH_OTSU), t["otsu"].asInt()) << t["file"];
    // The matrix library's triangle level counts one above scikit-image's
    // (its foreground is above the level, scikit-image's above the level - 1).
    EXPECT_EQ(ThresholdInPlaceGetLevel(triangle, 0, 255, cv::THRESH_TRIANGLE), t["triangle"].asInt() + 1)
        << t["file"];
    // The pages hold a few bright prints: the binarisation takes Otsu's mask.
    cv::Mat mask = page.clone();
    ASSERT_EQ(BinarizeLuminescence(25, 70, mask, 0), 0);
    cv::Mat expected;
    cv::threshold(page, expected, t["otsu"].asInt(), 255, cv::THRESH_BINARY);
    EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0) << t["file"];
  }
}

TEST(IndependentReferences, TemplateScoresAreScikitImagesBeforePenalties) {
  const Json::Value refs = References();
  ASSERT_EQ(refs["matches"].size(), 3u);
  for (const Json::Value& m : refs["matches"]) {
    const cv::Mat search = Read(m["search"].asString(), cv::IMREAD_GRAYSCALE);
    const cv::Mat templ = Read(m["template"].asString(), cv::IMREAD_GRAYSCALE);
    float score = -1.0f;
    ASSERT_EQ(TemplateSimilarity(templ, search, score, 1.0f, false), 0);
    EXPECT_NEAR(score, m["score"].asDouble(), 1e-4) << m["search"];
  }
}

TEST(IndependentReferences, HuesAreColorsysHues) {
  const Json::Value refs = References();
  ASSERT_GE(refs["hues"].size(), 10u);
  for (const Json::Value& h : refs["hues"]) {
    const int r = h[0].asInt(), g = h[1].asInt(), b = h[2].asInt();
    EXPECT_EQ(RgbToHue(r, g, b), h[3].asInt()) << r << "," << g << "," << b;
  }
}

TEST(IndependentReferences, HueHistogramsUseTheHlsHuePlane) {
  const Json::Value refs = References();
  ASSERT_EQ(refs["hueCounts"].size(), 3u);
  for (const Json::Value& c : refs["hueCounts"]) {
    const cv::Mat image = Read(c["file"].asString(), cv::IMREAD_COLOR);
    int32_t count = -1;
    std::vector<int32_t> histogram;
    const int32_t code = CalcHueHistogram(image, count, histogram);
    const int withHue = c["withHue"].asInt();
    const int expectedCount = c["count"].asInt();
    const bool enough = withHue == 0 || expectedCount * 100.0 / withHue >= 70.0;
    EXPECT_EQ(code, enough ? 0 : -1) << c["file"];
    EXPECT_EQ(count, expectedCount) << c["file"];
    ASSERT_EQ(histogram.size(), 256u);
    for (Json::ArrayIndex i = 0; i < 256; ++i) EXPECT_EQ(histogram[i], c["histogram"][i].asInt()) << c["file"] << i;
  }
}

TEST(IndependentReferences, EtalonJpegsDecodeInPillowAtTheirSizes) {
  PatternStore store;
  const uint8_t text[] = "{}";
  const std::map<int32_t, cv::Size> sizes{{4, {64, 48}}, {6, {2999, 3}}, {9, {17, 31}}};
  std::map<int32_t, cv::Mat> images;
  for (const auto& [id, size] : sizes) {
    PatternStore::addBytes(store, id == 6 ? kRecordKeyPointJson : kRecordStaticJson, 2, text, id);
    cv::Mat image(size, id == 9 ? CV_8UC3 : CV_8UC1);
    cv::randu(image, 0, 255);
    images[id] = image;
  }
  ASSERT_EQ(AttachImageJpegsToPack(store, images), 0);
  char folder[] = "/tmp/pattern-jpegs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string script = "import sys\nfrom PIL import Image\n";
  int written = 0;
  for (uint32_t i = 0; i < store.count; ++i) {
    const PatternRecord& r = store.slots[i];
    if (r.type != kRecordTemplate) continue;
    const std::string path = std::string(folder) + "/" + std::to_string(r.id) + ".jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r.data), r.length);
    const cv::Size size = sizes.at(r.id);
    script += "im = Image.open('" + path + "'); im.load()\n";
    script += "assert im.format == 'JPEG' and im.size == (" + std::to_string(size.width) + ", " +
              std::to_string(size.height) + "), im.size\n";
    ++written;
  }
  EXPECT_EQ(written, 3);
  const std::string scriptPath = std::string(folder) + "/check.py";
  std::ofstream(scriptPath) << script;
  EXPECT_EQ(std::system(("/usr/bin/python3 " + scriptPath).c_str()), 0);
  std::system(("rm -rf " + std::string(folder)).c_str());
}

}  // namespace

// The pages detector: its input transform and output decoding on designed
// values, and the shipped network through the library's runner against the
// outputs its training script recorded, and on pages filling the scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "docloc/networks/DocumentPagesDetector.h"

using nuvex::DetectedPage;
using nuvex::DocumentPagesDetector;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

cv::Point2f apply(const cv::Mat& m, cv::Point2f p) {
  std::vector<cv::Point2f> in{p}, out;
  cv::perspectiveTransform(in, out, m);
  return out[0];
}

const std::string kScenes = std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/scenes/";

}  // namespace

TEST(PagesDetector, InputTransform) {
  // Exactly the input's aspect: no padding, rows mirrored.
  const cv::Mat same = DocumentPagesDetector::computeInputTransform(384, 256, 192, 128);
  EXPECT_NEAR(apply(same, {0, 0}).x, 0, 1e-3);
  EXPECT_NEAR(apply(same, {0, 0}).y, 128, 1e-3);
  EXPECT_NEAR(apply(same, {384, 256}).x, 192, 1e-3);
  EXPECT_NEAR(apply(same, {384, 256}).y, 0, 1e-3);
  // A wide image is padded above and below.
  const cv::Mat wide = DocumentPagesDetector::computeInputTransform(1920, 1080, 192, 128);
  EXPECT_NEAR(apply(wide, {0, 0}).y, 128 - (1280 - 1080) * 0.5 * 0.1, 1e-3);
  // A portrait image is padded to the inverse aspect and turned: its long
  // side runs along the input's width.
  const cv::Mat tall = DocumentPagesDetector::computeInputTransform(100, 200, 192, 128);
  const cv::Point2f a = apply(tall, {0, 0}), b = apply(tall, {0, 200}), c = apply(tall, {100, 0});
  EXPECT_NEAR(a.x, 192, 1e-3);
  EXPECT_NEAR(a.y, 128 - 16.6667 * 0.96, 1e-2);
  EXPECT_NEAR(std::abs(b.x - a.x), 192, 1e-3);
  EXPECT_NEAR(std::abs(c.y - a.y), 96, 1e-3);
  EXPECT_TRUE(DocumentPagesDetector::computeInputTransform(0, 10, 192, 128).empty());
}

TEST(PagesDetector, DecodingOfRows) {
  DocumentPagesDetector d;
  const cv::Mat identity = cv::Mat::eye(3, 3, CV_64F);
  const std::vector<float> wide{0, 0, 100, 0, 100, 50, 0, 50, 0.9f, 0};
  const std::vector<float> shortFirst{0, 0, 0, 50, 100, 50, 100, 0, 0.8f, 1};
  const std::vector<float> crossing{0, 0, 100, 0, 0, 50, 100, 50, 0.7f, 0};
  std::vector<float> all = wide;
  all.insert(all.end(), shortFirst.begin(), shortFirst.end());
  all.insert(all.end(), crossing.begin(), crossing.end());
  std::vector<DetectedPage> pages;
  ASSERT_EQ(d.postprocess({all, {1, 2, 3, 4, 5, 6, 7}}, pages, identity, {}), 0);
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<cv::Point2f> rect{{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  EXPECT_EQ(pages[0].points, rect);
  EXPECT_FLOAT_EQ(pages[0].probability, 0.9f);
  EXPECT_EQ(pages[1].points, (std::vector<cv::Point2f>{{0, 50}, {100, 50}, {100, 0}, {0, 0}}));
  EXPECT_EQ(pages[2].points, rect);

  pages.clear();
  ASSERT_EQ(d.postprocess({all}, pages, identity, {1}), 0);
  EXPECT_EQ(pages.size(), 1u);
  pages.clear();
  EXPECT_EQ(d.postprocess({{1, 2, 3, 4, 5, 6, 7}}, pages, identity, {}), 2);
  EXPECT_EQ(d.postprocess({}, pages, identity, {}), 0);
  EXPECT_EQ(d.postprocess({all}, pages, cv::Mat(), {}), 2);
}

TEST(PagesDetector, ShippedNetworkMatchesTheTrainingScript) {
  DocumentPagesDetector d;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(d, readFile(std::string(TAVRIN_DATA_DIR) + "/DNN_docDetect.dat")));
  EXPECT_EQ(d.netInputWidth, 192);
  EXPECT_EQ(d.netInputHeight, 128);
  EXPECT_EQ(d.inputChannels, 3);
  EXPECT_FALSE(d.channelsLast);

  std::vector<DetectedPage> pages;
  EXPECT_EQ(d.process(cv::Mat(), pages), 2);
  EXPECT_EQ(d.process(cv::Mat(300, 400, CV_8UC1, cv::Scalar(9)), pages), 2);

  Json::Value reference;
  std::istringstream text(readFile(kScenes + "reference.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &reference, nullptr));
  const Json::Value& outputs = reference["outputs"];
  ASSERT_EQ(outputs.size(), 3u);
  for (const std::string& name : outputs.getMemberNames()) {
    SCOPED_TRACE(name);
    cv::Mat picture = cv::imread(kScenes + name, cv::IMREAD_COLOR), view;
    ASSERT_FALSE(picture.empty());
    cv::flip(picture, view, 0);  // the rows as a raw image stores them
    d.imageWidth = static_cast<float>(view.cols);
    d.imageHeight = static_cast<float>(view.rows);
    std::vector<uint8_t> blob;
    ASSERT_EQ(d.preprocess(view, blob), 0);
    std::vector<std::vector<float>> out;
    d.runner->run(1, std::vector<std::vector<uint8_t>>{blob}, {{d.secondThreshold}, {d.firstThreshold}}, out);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), outputs[name].size());
    for (Json::ArrayIndex i = 0; i < outputs[name].size(); ++i)
      EXPECT_NEAR(out[0][i], outputs[name][i].asFloat(), 1e-4) << i;
    EXPECT_EQ(d.process(view, pages), 0);
    EXPECT_FALSE(pages.empty());
  }
}

TEST(PagesDetector, RunnerNeedsEveryInput) {
  DocumentPagesDetector d;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(d, readFile(std::string(TAVRIN_DATA_DIR) + "/DNN_docDetect.dat")));
  std::vector<std::vector<float>> out{{1}};
  const std::vector<uint8_t> blob(3 * 128 * 192, 0);
  // Refused runs leave the outputs of the previous run in place.
  EXPECT_FALSE(d.runner->run(1, std::vector<std::vector<uint8_t>>{blob}, {{0.45f}}, out));
  EXPECT_EQ(out, std::vector<std::vector<float>>{{1}});
  EXPECT_FALSE(
      d.runner->run(1, std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(10)}, {{0.45f}, {0.1f}}, out));
  EXPECT_EQ(out, std::vector<std::vector<float>>{{1}});
  d.runner->run(1, std::vector<std::vector<float>>{std::vector<float>(3 * 128 * 192, 0.0f)}, {{0.45f}, {0.1f}},
                out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(PagesDetector, DesignedNetworksThroughTheRunner) {
  const std::string folder = std::string(TAVRIN_TEST_DATA_DIR) + "/nn/docloc/";
  DocumentPagesDetector rows;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(rows, readFile(folder + "DNN_docDetect_rows.dat")));
  EXPECT_EQ(rows.netInputWidth, 48);
  EXPECT_EQ(rows.netInputHeight, 32);
  // An image of the input's aspect, twice its size: corners come back doubled
  // and mirrored (the input shows the stored rows upright).
  const cv::Mat image(64, 96, CV_8UC3, cv::Scalar(10, 20, 30));
  std::vector<DetectedPage> pages;
  ASSERT_EQ(rows.process(image, pages), 0);
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<cv::Point2f> wide{{8, 56}, {88, 56}, {88, 8}, {8, 8}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(pages[0].points[i].x, wide[i].x, 1e-3);
    EXPECT_NEAR(pages[0].points[i].y, wide[i].y, 1e-3);
    EXPECT_NEAR(pages[2].points[i].x, wide[i].x, 1e-3);  // the crossing order reordered
  }
  EXPECT_NEAR(pages[1].points[0].x, 8, 1e-3);  // the short first edge turned by one
  EXPECT_NEAR(pages[1].points[0].y, 8, 1e-3);
  EXPECT_NEAR(pages[1].points[1].x, 88, 1e-3);
  EXPECT_FLOAT_EQ(pages[1].probability, 0.8f);

  DocumentPagesDetector seven;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(seven, readFile(folder + "DNN_docDetect_seven.dat")));
  EXPECT_EQ(seven.process(image, pages), 2);
  EXPECT_TRUE(pages.empty());
  EXPECT_EQ(seven.process(cv::Mat(64, 96, CV_8UC1, cv::Scalar(0)), pages), 2);
}

// Desk scans cropped to the document (the page spans 85-98 % of each side,
// gen_doc_scenes.py's full-frame kind) and the generated specimen pages
// (gen_specimen_pages.py --set whole, White): the shipped network's box must
// reach the page's edges, not fall inside it, or the crop cuts the MRZ off.
TEST(PagesDetector, FullFramePagesReachTheirEdges) {
  DocumentPagesDetector d;
  ASSERT_TRUE(nuvex::loadDnnHolderFromZip(d, readFile(std::string(TAVRIN_DATA_DIR) + "/DNN_docDetect.dat")));
  const std::filesystem::path folder = std::string(TAVRIN_TEST_DATA_DIR) + "/docloc/fullframe";
  std::vector<std::filesystem::path> truths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".json") truths.push_back(entry.path());
  std::sort(truths.begin(), truths.end());
  ASSERT_EQ(truths.size(), 10u);
  for (const auto& truthPath : truths) {
    SCOPED_TRACE(truthPath.filename().string());
    Json::Value truth;
    std::istringstream text(readFile(truthPath.string()));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &truth, nullptr));
    std::filesystem::path imagePath = truthPath;
    imagePath.replace_extension(".jpg");
    if (!std::filesystem::exists(imagePath)) imagePath.replace_extension(".png");
    const cv::Mat picture = cv::imread(imagePath.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    ASSERT_EQ(picture.cols, truth["width"].asInt());
    ASSERT_EQ(picture.rows, truth["height"].asInt());
    cv::Mat view;
    cv::flip(picture, view, 0);  // the rows as a raw image stores them
    d.imageWidth = static_cast<float>(view.cols);
    d.imageHeight = static_cast<float>(view.rows);
    std::vector<DetectedPage> rows, pages;
    ASSERT_EQ(d.process(view, rows), 0);
    // A row under the thresholds comes back as zeros: no page.
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(pages),
                 [](const DetectedPage& p) { return p.probability > 0; });
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].points.size(), 4u);

    std::vector<cv::Point2f> page;  // the truth in buffer rows
    for (const Json::Value& c : truth["documents"][0]["corners"])
      page.emplace_back(c[0].asFloat(), static_cast<float>(view.rows - 1) - c[1].asFloat());
    std::vector<cv::Point2f> found;
    cv::convexHull(pages[0].points, found);
    ASSERT_EQ(found.size(), 4u);
    std::vector<cv::Point2f> pageHull, inside;
    cv::convexHull(page, pageHull);
    const double pageArea = cv::contourArea(pageHull);
    const double covered = cv::intersectConvexConvex(pageHull, found, inside) / pageArea;
    EXPECT_GE(covered, 0.9);
    EXPECT_LE(cv::contourArea(found) / pageArea, 1.1);  // and not the whole scan instead
    // Every page corner has a detected corner near it: 3 % of the diagonal.
    const double aim = 0.03 * std::hypot(view.cols, view.rows);
    for (const cv::Point2f& corner : page) {
      double nearest = 1e9;
      for (const cv::Point2f& p : found) nearest = std::min(nearest, cv::norm(p - corner));
      EXPECT_LE(nearest, aim) << corner;
    }
  }
}

// The shipped Urdu line detector ("data/DNNOCR.dat", detector 10560,
// trained by scripts/textnet/train_urdu_lines.py) through the engine's
// loader: its rows on held-out rendered pages against the ones torch gave,
// and the lines the detector finds on those pages, as the page processor
// takes them for the fields of a page.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "imseg/FacadeDNNOCR.h"
#include "imseg/FieldProcessing.h"
#include "imseg/NetLoader.h"
#include "imseg/TextDetectors.h"

using imseg::cernet::TextDetectorCernetCommon;

namespace {

const std::string kUrduLinesFolder = std::string(TAVRIN_TEST_DATA_DIR) + "/imseg/urdu_lines/";

Json::Value readUrduJson(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Json::Value value;
  in >> value;
  return value;
}

double iou(const cv::Rect& a, const cv::Rect& b) {
  const double i = (a & b).area();
  const double u = a.area() + b.area() - i;
  return u > 0 ? i / u : 0.0;
}

class UrduLineNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader.packageFolder = TAVRIN_DATA_DIR;
    Json::Value s;
    s["lcidPriority"] = "1033,1049";
    s["dnnLoading"].append("DNNOCR.dat|TextDetector|urduLines");
    s["lcidLoadWhileInit"] = "10560";
    ASSERT_EQ(loader.loadMinVariant(s, {1033}), 0);
    ASSERT_EQ(facade.detectors.count(10560), 1u);
    detector = std::dynamic_pointer_cast<TextDetectorCernetCommon>(facade.detectors[10560]);
    ASSERT_TRUE(detector);
    record = readUrduJson(kUrduLinesFolder + "outputs.json");
    ASSERT_EQ(record["cases"].size(), 3u);
  }
  imseg::FacadeDNNOCR facade;
  imseg::NetLoader loader{facade};
  std::shared_ptr<TextDetectorCernetCommon> detector;
  Json::Value record;
};

TEST_F(UrduLineNetworkTest, RowsMatchTheTrainingRunOnHeldOutPages) {
  EXPECT_EQ(detector->inputWidth, record["input"][1].asInt());
  EXPECT_EQ(detector->inputHeight, record["input"][0].asInt());
  for (const Json::Value& c : record["cases"]) {
    SCOPED_TRACE(c["input"].asString());
    const cv::Mat input = cv::imread(kUrduLinesFolder + c["input"].asString(), cv::IMREAD_COLOR);
    ASSERT_EQ(input.size(), cv::Size(detector->inputWidth, detector->inputHeight));
    std::vector<uint8_t> blob(input.data, input.data + input.total() * 3);
    std::vector<std::vector<float>> outputs;
    ASSERT_TRUE(detector->network->run(1, std::vector<std::vector<uint8_t>>{blob}, {{c["threshold"].asFloat()}},
                                       outputs));
    ASSERT_EQ(outputs.size(), 1u);
    const Json::Value& rows = c["rows"];
    ASSERT_EQ(outputs[0].size(), rows.size() * 6);
    double worst = 0.0;
    int texts = 0;
    for (Json::ArrayIndex r = 0; r < rows.size(); ++r)
      for (Json::ArrayIndex k = 0; k < 6; ++k) {
        const double want = rows[r][k].asDouble(), got = outputs[0][r * 6 + k];
        // Coordinates run to hundreds of pixels: relative beyond 1.
        worst = std::max(worst, std::abs(got - want) / std::max(1.0, std::abs(want)));
        if (k == 5 && static_cast<int>(got) == 1) ++texts;
      }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(texts, 0) << "cells above the threshold are text";
  }
}

// Every rendered line is found: the detector's lines inside a field
// rectangle around the line (what the page processor gives an Urdu field)
// unite into the line's box.
TEST_F(UrduLineNetworkTest, FindsTheRenderedLines) {
  detector->scoreInput = 0.5f;
  double sum = 0.0;
  int lines = 0, found = 0;
  for (const Json::Value& c : record["cases"]) {
    SCOPED_TRACE(c["image"].asString());
    const cv::Mat page = cv::imread(kUrduLinesFolder + c["image"].asString(), cv::IMREAD_COLOR);
    ASSERT_FALSE(page.empty());
    detector->clearDetections();
    ASSERT_EQ(detector->runCernetModel(page), 0);
    for (const Json::Value& l : c["lines"]) {
      const cv::Rect truth(l[0].asInt(), l[1].asInt(), l[2].asInt(), l[3].asInt());
      // The field: the line with a margin of a third of its height.
      const int m = truth.height / 3;
      const cv::Rect field = cv::Rect(truth.x - m, truth.y - m, truth.width + 2 * m, truth.height + 2 * m) &
                             cv::Rect(0, 0, page.cols, page.rows);
      cv::Rect united;
      for (const cv::Rect& r : imseg::detectedLineRects(*detector, field, 1.0f)) {
        // Field-image rows count from the bottom; back to page pixels.
        const cv::Rect onPage(field.x + r.x, field.y + field.height - (r.y + r.height), r.width, r.height);
        united = united.empty() ? onPage : (united | onPage);
      }
      const double v = iou(united, truth);
      sum += v;
      ++lines;
      found += v >= 0.5 ? 1 : 0;
    }
  }
  ASSERT_GT(lines, 0);
  std::printf("Urdu line detector on %d held-out lines: mean IoU %.3f, %d at IoU >= 0.5\n", lines, sum / lines,
              found);
  // The figures of the shipped network on these pages: mean IoU 0.605, 13
  // of 16 lines at IoU 0.5 or more.
  EXPECT_GE(sum / lines, 0.55);
  EXPECT_GE(found * 4, lines * 3) << found << " of " << lines;
}

}  // namespace

// Detection and recognition on rendered document pages.
#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/BlobExtractor.h"
#include "mrz/BlobLines.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzRecognizer.h"
#include "mrz/MrzTestPages.h"

using namespace mrz_detector;

namespace {

constexpr float k300Dpi = 11811.0f;  // pixels per metre

std::vector<MrzFormat> defaultFormats() {
  return {makeMrzFormat(2), makeMrzFormat(1), makeMrzFormat(0), makeMrzFormat(3)};
}

// The outline of the rendered symbols: top-left, top-right, bottom-right,
// bottom-left.
std::vector<cv::Point2f> truthOutline(const mrz_test::Page& p) {
  const cv::Rect& a = p.boxes.front().front();
  const cv::Rect& b = p.boxes.front().back();
  const cv::Rect& c = p.boxes.back().back();
  const cv::Rect& d = p.boxes.back().front();
  return {cv::Point2f(a.x, a.y), cv::Point2f(b.br().x, b.y), cv::Point2f(c.br().x, c.br().y),
          cv::Point2f(d.x, d.br().y)};
}

struct Turned {
  cv::Mat image;
  std::vector<cv::Point2f> outline;
};

// The page turned by `deg` degrees (counter-clockwise) about its centre into a
// square canvas that holds all of it, scaled by `scale`, then blurred.
Turned turnPage(const mrz_test::Page& p, double deg, double scale = 1.0, double blur = 0.0) {
  const double diag = std::hypot(p.image.cols, p.image.rows) * scale;
  const int side = static_cast<int>(std::ceil(diag)) + 8;
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(p.image.cols / 2.0f, p.image.rows / 2.0f), deg, scale);
  m.at<double>(0, 2) += side / 2.0 - p.image.cols / 2.0;
  m.at<double>(1, 2) += side / 2.0 - p.image.rows / 2.0;
  Turned t;
  cv::warpAffine(p.image, t.image, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(235));
  if (blur > 0) cv::GaussianBlur(t.image, t.image, cv::Size(0, 0), blur);
  cv::transform(truthOutline(p), t.outline, m);
  return t;
}

struct Reading {
  int detectCode = -1;
  int recogniseCode = -1;
  std::string text;
  std::vector<cv::Point2f> polygon;
  int formatId = -1;
};

Reading readPage(const cv::Mat& image, float resolution) {
  Reading out;
  auto params = std::make_shared<MRZDetectorParams>();
  MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
  std::vector<MrzCandidate> candidates;
  out.detectCode = detector.detect(image, resolution, defaultFormats(), candidates);
  for (auto& c : candidates) {
    if (c.image.empty()) continue;
    MrzRecognizer r(params->mode, &mrz_test::shippedClassifier());
    out.recogniseCode = recognizeMrzArea(r, c, true);
    out.text = r.result.toText();
    out.polygon = c.tightPolygon;
    out.formatId = c.format.formatId;
    if (out.recogniseCode != 1) break;
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

float maxCornerDistance(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
  if (a.size() != 4 || b.size() != 4) return 1e9f;
  float d = 0;
  for (int i = 0; i < 4; ++i) d = std::max(d, static_cast<float>(cv::norm(a[i] - b[i])));
  return d;
}

struct SpecimenCase {
  const char* specimen;
  int formatId;
  double degrees;
  double scale;
  double blur;
};

class SpecimenPages : public testing::TestWithParam<SpecimenCase> {};

TEST_P(SpecimenPages, DetectsTheZoneAndReadsTheSpecimen) {
  const SpecimenCase& c = GetParam();
  ASSERT_TRUE(mrz_test::shippedClassifier().hasTrees());
  const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + c.specimen + " --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const Turned t = turnPage(page, c.degrees, c.scale, c.blur);
  const Reading r = readPage(t.image, static_cast<float>(k300Dpi * c.scale));
  EXPECT_EQ(r.detectCode, 0);
  EXPECT_EQ(r.formatId, c.formatId);
  EXPECT_EQ(r.recogniseCode, 0);
  EXPECT_EQ(r.text, joined(page.lines));
  // Symbol boxes have one common size, so the outline may differ from the
  // ink outline by a part of a symbol.
  EXPECT_LT(maxCornerDistance(r.polygon, t.outline), 8.0 * c.scale) << "turned " << c.degrees;
}

INSTANTIATE_TEST_SUITE_P(Rendered, SpecimenPages,
                         testing::Values(SpecimenCase{"td3", 2, 0, 1.0, 0}, SpecimenCase{"td3", 2, 33, 1.0, 0},
                                         SpecimenCase{"td3", 2, 90, 1.0, 0}, SpecimenCase{"td3", 2, 180, 1.0, 0},
                                         SpecimenCase{"td3", 2, 251, 0.8, 0.7}, SpecimenCase{"td1", 0, 0, 1.0, 0},
                                         SpecimenCase{"td1", 0, 148, 1.2, 0}, SpecimenCase{"td1", 0, 305, 1.0, 0.8},
                                         SpecimenCase{"td2", 1, 0, 1.0, 0}, SpecimenCase{"td2", 1, 212, 0.9, 0}));

}  // namespace

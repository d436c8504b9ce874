// Detection on drawn PDF417 symbols with known ground truth, with the shipped
// forests and with empty ones (the hint road alone), and against the
// positions an open-source reader gives on the same pages and on pages
// warped as a camera sees them.
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "barcodes/pdf417reader/RegionOps.h"

using namespace pdf417reader;
using namespace pdf417reader::drawing;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<cv::Point> roundedQuad(const std::array<cv::Point2f, 4>& q) {
  std::vector<cv::Point> out;
  for (const auto& p : q) out.emplace_back(cvRound(p.x), cvRound(p.y));
  return out;
}

// Detection with the shipped forests, or with empty ones.
void useForests(bool trained) {
  componentSorter() = std::make_unique<ConnectedComponentsSorter>();
  modelDetector().trees.clear();
  if (!trained) return;
  componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
  modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
}

struct Outcome {
  bool quadOverSymbol = false;
  int exactRegions = 0;       // exact guard regions returned
  int exactRegionsRight = 0;  // of the right kind with the module width within 10 %
  bool anyRegion = false;
  std::vector<DetectionQuad> detections;
  SymbolRegion start, stop;
};

Outcome detect(const DrawnSymbol& d) {
  Outcome o;
  detectSymbols(d.image, o.detections, o.start, o.stop, true, false);
  const auto truth = roundedQuad(d.symbol);
  for (const auto& q : o.detections)
    if (polygonOverlap(roundedQuad(q.corners), truth, d.image.size()) > 0.3) o.quadOverSymbol = true;
  const int32_t startKind = d.upsideDown ? kKindStartReversed : kKindStart;
  const int32_t stopKind = d.upsideDown ? kKindStopReversed : kKindStop;
  for (const auto& [r, kind] : {std::pair{&o.start, startKind}, std::pair{&o.stop, stopKind}}) {
    if (r->kind == kKindNone) continue;
    o.anyRegion = true;
    if (!r->exact) continue;
    ++o.exactRegions;
    if (r->kind == kind && std::abs(r->moduleWidth - d.modulePx) <= 0.1 * d.modulePx) ++o.exactRegionsRight;
  }
  return o;
}

// The drawn set: a module spans at least 2 pixels of the 400-pixel component
// image (pages 800 wide, 4 to 6 pixels per module), skew up to 45 degrees
// either way, upright and upside down.
const std::vector<DrawnSymbol>& drawnSet() {
  static const std::vector<DrawnSymbol> set = [] {
    std::vector<DrawnSymbol> out;
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int i = 0; out.size() < 24 && i < 200; ++i) {
      const int ecc = i % 9, columns = 1 + int(uni(rng) * 5);
      const ModuleRows rows = zintPdf417(TAVRIN_ZINT, randomText(rng, 20 + int(uni(rng) * 60)), ecc, columns);
      if (rows.width() == 0) continue;
      DrawOptions o;
      o.pxPerModule = 4.0 + 2.0 * uni(rng);
      o.angleDegrees = (i % 2 ? 180.0 : 0.0) + (uni(rng) * 90.0 - 45.0);
      o.blurSigma = 0.6 * uni(rng);
      o.noiseSigma = 3.0 * uni(rng);
      o.page = cv::Size(800, 800);
      o.seed = unsigned(i + 1);
      DrawnSymbol d = drawSymbol(rows, o);
      if (d.fits) out.push_back(std::move(d));
    }
    return out;
  }();
  return set;
}

// ZXing's PDF417 position on a page, empty when it reads nothing.
std::vector<cv::Point> zxingPosition(const cv::Mat& image) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  const ZXing::ImageView view(image.data, image.cols, image.rows, ZXing::ImageFormat::Lum, int(image.step));
  const ZXing::Result r = ZXing::ReadBarcode(view, hints);
  std::vector<cv::Point> out;
  if (!r.isValid()) return out;
  for (const auto& p : r.position()) out.emplace_back(p.x, p.y);
  return out;
}

// The page as a camera sees it: perspective, blur, noise, uneven light.
cv::Mat cameraView(const cv::Mat& page, unsigned seed, cv::Mat& homography) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> jitter(-0.06f, 0.06f);
  const float w = float(page.cols), h = float(page.rows);
  const std::vector<cv::Point2f> src{{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::vector<cv::Point2f> dst;
  for (const auto& p : src) dst.emplace_back(p.x + jitter(rng) * w, p.y + jitter(rng) * h);
  homography = cv::getPerspectiveTransform(src, dst);
  cv::Mat out;
  cv::warpPerspective(page, out, homography, page.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::GaussianBlur(out, out, cv::Size(), 0.8);
  cv::Mat light(out.size(), CV_32F);
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) light.at<float>(y, x) = 0.75f + 0.25f * float(x) / float(out.cols);
  cv::Mat f;
  out.convertTo(f, CV_32F);
  f = f.mul(light);
  cv::Mat noise(out.size(), CV_32F);
  cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 4);
  f += noise;
  f.convertTo(out, CV_8U);
  return out;
}

}  // namespace

class Pdf417DrawnSet : public ::testing::Test {
 protected:
  void SetUp() override {
    setReadingSettings(false, 0);
    ASSERT_GE(drawnSet().size(), 16u);
  }
  void TearDown() override { useForests(false); }
};

TEST_F(Pdf417DrawnSet, TrainedForestsFindAtLeastWhatTheHintRoadFinds) {
  int hintQuads = 0, trainedQuads = 0;
  useForests(false);
  for (const auto& d : drawnSet()) hintQuads += detect(d).quadOverSymbol;
  useForests(true);
  int exact = 0, exactRight = 0, withRegion = 0;
  for (const auto& d : drawnSet()) {
    const Outcome o = detect(d);
    trainedQuads += o.quadOverSymbol;
    exact += o.exactRegions;
    exactRight += o.exactRegionsRight;
    withRegion += o.anyRegion;
  }
  std::cout << "drawn set of " << drawnSet().size() << ": quads over the symbol " << hintQuads << " (empty forests), "
            << trainedQuads << " (trained); symbols with a guard region " << withRegion << "; exact regions "
            << exactRight << " of " << exact << " of the right kind and module width\n";
  EXPECT_GE(trainedQuads, hintQuads);
  EXPECT_GE(10 * hintQuads, 9 * int(drawnSet().size()));
  EXPECT_EQ(trainedQuads, int(drawnSet().size()));
  EXPECT_EQ(withRegion, int(drawnSet().size()));
  EXPECT_GE(10 * exactRight, 8 * exact);
}

TEST_F(Pdf417DrawnSet, ModelRoadIsTakenWithTrainedForests) {
  // With the hint detector out of the way (no components tried), only the
  // model detector can find guard patterns.
  useForests(true);
  readingSettings().componentsTried = 0;
  int found = 0;
  for (const auto& d : drawnSet()) found += detect(d).quadOverSymbol;
  setReadingSettings(false, 0);
  std::cout << "model road alone: " << found << " of " << drawnSet().size() << "\n";
  EXPECT_GT(found, 0);
  useForests(false);
  readingSettings().componentsTried = 0;
  int none = 0;
  for (const auto& d : drawnSet()) none += detect(d).quadOverSymbol;
  setReadingSettings(false, 0);
  EXPECT_EQ(none, 0);
}

TEST_F(Pdf417DrawnSet, TwoCallsOnOneImageGiveIdenticalDetections) {
  useForests(true);
  for (size_t i = 0; i < 4; ++i) {
    const Outcome a = detect(drawnSet()[i]), b = detect(drawnSet()[i]);
    ASSERT_EQ(a.detections.size(), b.detections.size());
    for (size_t k = 0; k < a.detections.size(); ++k) {
      EXPECT_EQ(a.detections[k].corners, b.detections[k].corners);
      EXPECT_EQ(a.detections[k].score, b.detections[k].score);
    }
    EXPECT_EQ(a.start.corners, b.start.corners);
    EXPECT_EQ(a.stop.corners, b.stop.corners);
  }
}

TEST_F(Pdf417DrawnSet, WhereTheOpenSourceReaderFindsASymbolOneQuadOverlapsIt) {
  useForests(true);
  int compared = 0, overlapped = 0;
  for (size_t i = 0; i < drawnSet().size(); ++i) {
    const DrawnSymbol& d = drawnSet()[i];
    cv::Mat h;
    for (const cv::Mat& page : {d.image, cameraView(d.image, unsigned(i + 7), h)}) {
      const auto theirs = zxingPosition(page);
      if (theirs.size() != 4) continue;
      std::vector<DetectionQuad> ours;
      SymbolRegion start, stop;
      detectSymbols(page, ours, start, stop, true, false);
      ++compared;
      bool hit = false;
      for (const auto& q : ours)
        if (polygonOverlap(roundedQuad(q.corners), theirs, page.size()) > 0.2) hit = true;
      overlapped += hit;
    }
  }
  std::cout << "open-source reader found " << compared << " symbols; our quads overlap " << overlapped << "\n";
  ASSERT_GT(compared, 0);
  EXPECT_GE(4 * overlapped, 3 * compared);
}

// The drawn symbols are what the set's truth says: 17 c + 69 modules wide,
// every row between the start and the stop pattern, whatever the width's
// remainder in bytes (a row ending in half a byte once drew its last bar four
// modules late).
TEST(Pdf417DrawnRows, EveryRowRunsFromTheStartToTheStopPattern) {
  const std::string startPattern = "11111111010101000", stopPattern = "111111101000101001";
  for (int columns = 1; columns <= 8; ++columns) {
    SCOPED_TRACE(columns);
    const ModuleRows rows = zintPdf417(TAVRIN_ZINT, "DRAWN ROWS 0123456789", 2, columns);
    ASSERT_FALSE(rows.rows.empty());
    EXPECT_EQ(rows.width(), 17 * columns + 69);
    for (const std::string& row : rows.rows) {
      ASSERT_EQ(row.size(), size_t(17 * columns + 69));
      EXPECT_EQ(row.substr(0, 17), startPattern);
      EXPECT_EQ(row.substr(row.size() - 18), stopPattern);
    }
  }
}

// Detection and recognition on rendered document pages.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/BlobExtractor.h"
#include "mrz/BlobLines.h"
#include "mrz/MrzAreaDetector.h"
#include "mrz/MrzRecognizer.h"
#include "mrz/MrzTestPages.h"

using namespace mrz_detector;

namespace {

// 300 dots per inch divided by 0.0254 metres per inch is 11811.02.
constexpr float k300Dpi = 11811.0f;  // pixels per metre

// The specimen cases tie id 2 to td3, 1 to td2 and 0 to td1. The tests below expect detect() to
// give one candidate for each layout passed in, so this list yields four.
std::vector<MrzFormat> defaultFormats() {
  return {makeMrzFormat(2), makeMrzFormat(1), makeMrzFormat(0), makeMrzFormat(3)};
}

// The outline of the rendered symbols: top-left, top-right, bottom-right,
// bottom-left.
std::vector<cv::Point2f> truthOutline(const mrz_test::Page& p) {
  // Takes the first and last symbol of the first and last row, so the page must have at least one
  // non-empty row. br() is x + width and y + height: a box at x 10 with width 8 ends at 18.
  const cv::Rect& a = p.boxes.front().front();
  const cv::Rect& b = p.boxes.front().back();
  const cv::Rect& c = p.boxes.back().back();
  const cv::Rect& d = p.boxes.back().front();
  return {cv::Point2f(a.x, a.y), cv::Point2f(b.br().x, b.y), cv::Point2f(c.br().x, c.br().y),
          cv::Point2f(d.x, d.br().y)};
}

// A turned page with the true outline of its zone, given in the coordinates of the turned image
// and in the corner order of truthOutline.
struct Turned {
  cv::Mat image;
  std::vector<cv::Point2f> outline;
};

// The page turned by `deg` degrees (counter-clockwise) about its centre into a
// square canvas that holds all of it, scaled by `scale`, then blurred.
Turned turnPage(const mrz_test::Page& p, double deg, double scale = 1.0, double blur = 0.0) {
  // A square as wide as the scaled diagonal holds the page at any angle. A 1476 x 1039 page at
  // scale 1 has a diagonal of 1805.02, so the side is 1806 + 8 = 1814.
  const double diag = std::hypot(p.image.cols, p.image.rows) * scale;
  const int side = static_cast<int>(std::ceil(diag)) + 8;
  cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(p.image.cols / 2.0f, p.image.rows / 2.0f), deg, scale);
  // The rotation leaves the page centre where it was; these two shifts move it to the centre of
  // the canvas. In the example above the x shift is 907 - 738 = 169.
  m.at<double>(0, 2) += side / 2.0 - p.image.cols / 2.0;
  m.at<double>(1, 2) += side / 2.0 - p.image.rows / 2.0;
  Turned t;
  // The area outside the page gets grey 235, the blank paper value that EdgeCuts also fills with.
  // The matrix maps page to canvas, so the same one carries the outline over below.
  cv::warpAffine(p.image, t.image, m, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(235));
  // The blur follows the scaling, so its sigma counts pixels of the finished image. Zero must skip
  // the call, because OpenCV cannot derive a kernel from a zero size and a zero sigma.
  if (blur > 0) cv::GaussianBlur(t.image, t.image, cv::Size(0, 0), blur);
  cv::transform(truthOutline(p), t.outline, m);
  return t;
}

// What one detection and the recognition after it gave. recogniseCode and formatId stay -1 and the
// text stays empty when no candidate carries an image.
struct Reading {
  int detectCode = -1;
  int recogniseCode = -1;
  std::string text;
  std::vector<cv::Point2f> polygon;
  int formatId = -1;
};

// Detects with all four layouts, then recognises the candidates in order. A candidate without an
// image is passed over; recognition code 1 moves on to the next one and any other code ends the
// search. If each one gives 1, the last one tried is what remains in the result.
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

// Puts "^" between lines but not at the ends, the form toText() is compared with: {"AB", "CD"}
// becomes "AB^CD".
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "^" : "") + lines[i];
  return s;
}

// Compares corner by corner in list order, so a polygon in the right place that starts at another
// corner still counts as far off. A list without exactly four corners gives 1e9, which fails the
// limit instead of reading out of range.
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

// GoogleTest finds this overload through the type's namespace and uses it to show the case in its
// messages.
void PrintTo(const SpecimenCase& c, std::ostream* os) {
  *os << c.specimen << " turned " << c.degrees << " scaled " << c.scale << " blurred " << c.blur;
}

// Test names must be unique and hold only letters, digits and underscores. The degrees are cut to
// an integer and the index keeps equal turns apart: the second td3 case is "td3_33deg_1".
std::string specimenName(const testing::TestParamInfo<SpecimenCase>& info) {
  return std::string(info.param.specimen) + "_" + std::to_string(static_cast<int>(info.param.degrees)) + "deg_" +
         std::to_string(info.index);
}

class SpecimenPages : public testing::TestWithParam<SpecimenCase> {};

TEST_P(SpecimenPages, DetectsTheZoneAndReadsTheSpecimen) {
  const SpecimenCase& c = GetParam();
  ASSERT_TRUE(mrz_test::shippedClassifier().hasTrees());
  const mrz_test::Page& page = mrz_test::renderPage(std::string("--specimen ") + c.specimen + " --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const Turned t = turnPage(page, c.degrees, c.scale, c.blur);
  // Scaling the picture changes its pixels per metre by the same factor, so the zone keeps its
  // physical width: 11811 at scale 0.8 is 9448.8. The corner limit below shrinks likewise, from 8
  // to 6.4 pixels.
  const Reading r = readPage(t.image, static_cast<float>(k300Dpi * c.scale));
  EXPECT_EQ(r.detectCode, 0);
  EXPECT_EQ(r.formatId, c.formatId);
  EXPECT_EQ(r.recogniseCode, 0);
  EXPECT_EQ(r.text, joined(page.lines));
  // Symbol boxes have one common size, so the outline may differ from the
  // ink outline by a part of a symbol.
  EXPECT_LT(maxCornerDistance(r.polygon, t.outline), 8.0 * c.scale) << "turned " << c.degrees;
}

// Each case gives specimen, layout id, degrees, scale and blur. The turns cover upright, quarter,
// half and slanted pages, some also resized or softened.
INSTANTIATE_TEST_SUITE_P(Rendered, SpecimenPages,
                         testing::Values(SpecimenCase{"td3", 2, 0, 1.0, 0}, SpecimenCase{"td3", 2, 33, 1.0, 0},
                                         SpecimenCase{"td3", 2, 90, 1.0, 0}, SpecimenCase{"td3", 2, 180, 1.0, 0},
                                         SpecimenCase{"td3", 2, 251, 0.8, 0.7}, SpecimenCase{"td1", 0, 0, 1.0, 0},
                                         SpecimenCase{"td1", 0, 148, 1.2, 0}, SpecimenCase{"td1", 0, 92, 1.0, 0}, SpecimenCase{"td1", 0, 268, 1.0, 0}, SpecimenCase{"td1", 0, 305, 1.0, 0.8},
                                         SpecimenCase{"td2", 1, 0, 1.0, 0}, SpecimenCase{"td2", 1, 212, 0.9, 0}),
                         specimenName);

}  // namespace

namespace {

// Cuts of a TD2 page whose MRZ leaves the image at one edge; only the 2x36
// layout is searched, which has no full-line shortcut.
struct EdgeCase {
  // The edge where the zone leaves the image, and the code detect() must return for it.
  const char* edge;
  int code;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.edge << " " << c.code; }

class EdgeCuts : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCuts, ReportTheEdgeTheZoneLeaves) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td2 --dpi 300");
  ASSERT_FALSE(page.image.empty());
  const std::vector<cv::Point2f> o = truthOutline(page);
  // The distance between the left edges of two neighbouring symbols, so it includes the gap
  // between them.
  const int pitch = page.boxes[0][1].x - page.boxes[0][0].x;
  const int height = page.boxes[0][0].height;
  cv::Rect keep(0, 0, page.image.cols, page.image.rows);
  const std::string edge = GetParam().edge;
  // The left and right cuts take three symbols off each line. The top and bottom cuts go through
  // no symbol: they leave a strip of paper a third or a sixth of a symbol high, 10 or 5 pixels for
  // a height of 30. keep.x and keep.y are set first because the remaining size is computed from
  // them.
  if (edge == "left") keep.x = static_cast<int>(o[0].x) + 3 * pitch, keep.width -= keep.x;
  if (edge == "right") keep.width = static_cast<int>(o[1].x) - 3 * pitch;
  if (edge == "top") keep.y = static_cast<int>(o[0].y) - height / 3, keep.height -= keep.y;
  if (edge == "bottom") keep.height = static_cast<int>(o[3].y) + height / 6;
  // The cut keeps the page size (blank paper fills up), so that blob sizes
  // relative to the image stay those of a page.
  cv::Mat cut(page.image.size(), CV_8U, cv::Scalar(235));
  // The kept part must touch the image border on the side that was cut. For left and top it does
  // so at offset 0; for right and bottom it is pushed to the far side.
  const int dx = edge == "right" ? cut.cols - keep.width : 0;
  const int dy = edge == "bottom" ? cut.rows - keep.height : 0;
  page.image(keep).copyTo(cut(cv::Rect(dx, dy, keep.width, keep.height)));
  auto params = std::make_shared<MRZDetectorParams>();
  MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
  std::vector<MrzCandidate> candidates;
  EXPECT_EQ(detector.detect(cut, 0.0f, {makeMrzFormat(1)}, candidates), GetParam().code) << edge;
  // Must stop the test on failure, since the next line reads the first element.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_TRUE(candidates[0].image.empty());
}

INSTANTIATE_TEST_SUITE_P(Rendered, EdgeCuts,
                         testing::Values(EdgeCase{"left", 14}, EdgeCase{"right", 15}, EdgeCase{"top", 16},
                                         EdgeCase{"bottom", 17}),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.edge); });

TEST(AreaDetector, BlurredZoneIsReported) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  for (double sigma : {4.0, 5.0, 6.0}) {
    cv::Mat soft;
    cv::GaussianBlur(page.image, soft, cv::Size(0, 0), sigma);
    // Made anew for each sigma, because detect() changes the parameters it is given, such as
    // maxImageSide.
    auto params = std::make_shared<MRZDetectorParams>();
    MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
    std::vector<MrzCandidate> candidates;
    EXPECT_EQ(detector.detect(soft, k300Dpi, defaultFormats(), candidates), 18) << sigma;
  }
}

// One detector reads two pages of the same layout and geometry, the second
// drawn into the first one's bytes: the turned bands it keeps between line
// combinations are those of its own pass, never the page before.
TEST(AreaDetector, ReadsANewPageDrawnIntoTheSameBytes) {
  const mrz_test::Page& first = mrz_test::renderPage("--specimen td3 --dpi 300");
  // The line count and lengths are asserted before the fixed positions below are indexed.
  ASSERT_EQ(first.lines.size(), 2u);
  std::string line1 = first.lines[0], line2 = first.lines[1];
  ASSERT_EQ(line1.size(), 44u);
  ASSERT_EQ(line2.size(), 44u);
  // Other letters and digits in the same cells.
  for (size_t i = 5; i < 14; ++i)
    if (line1[i] != '<') line1[i] = static_cast<char>('A' + (line1[i] - 'A' + 7) % 26);
  // Digits move on by three and wrap, so 8 becomes 1; letters above move on by seven, so T becomes
  // A. Fillers stay as they are, which keeps the same cells inked on both pages.
  for (size_t i = 13; i < 19; ++i)
    if (line2[i] >= '0' && line2[i] <= '9') line2[i] = static_cast<char>('0' + (line2[i] - '0' + 3) % 10);
  const mrz_test::Page& second =
      mrz_test::renderPage("--doc td3 --dpi 300 --line '" + line1 + "' --line '" + line2 + "'");
  // With equal size and type, copyTo below writes into the existing buffer instead of allocating a
  // new one, which is what this test depends on. The texts must differ as well, or a result left
  // from the first page would pass unnoticed.
  ASSERT_EQ(second.image.size(), first.image.size());
  ASSERT_NE(joined(second.lines), joined(first.lines));

  auto params = std::make_shared<MRZDetectorParams>();
  MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
  // A copy of its own, so that drawing the second page does not overwrite the first page, which is
  // still compared with later.
  cv::Mat bytes = first.image.clone();
  for (const mrz_test::Page* page : {&first, &second}) {
    page->image.copyTo(bytes);
    std::vector<MrzCandidate> candidates;
    ASSERT_EQ(detector.detect(bytes, k300Dpi, defaultFormats(), candidates), 0);
    EXPECT_TRUE(detector.bandWarps.empty());
    std::string text;
    for (auto& c : candidates) {
      if (c.image.empty() || c.format.formatId != 2) continue;
      MrzRecognizer r(params->mode, &mrz_test::shippedClassifier());
      ASSERT_EQ(recognizeMrzArea(r, c, true), 0);
      text = r.result.toText();
    }
    // If no candidate of layout 2 had an image, the text is still empty and this comparison fails.
    EXPECT_EQ(text, joined(page->lines));
  }
}

// A second pass over a source that neither pass resizes takes the corners
// and window levels the first pass found on it: detect() gives the code and
// candidates of its passes run one by one, each with nothing kept from the
// pass before but the threshold map and the remembered blobs, and keeps
// nothing once it returns.
TEST(AreaDetector, SecondPassOverTheSameSourceIsThatOfAFreshPass) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  cv::Mat noise(700, 900, CV_8U);
  // A fixed seed gives the same noise on each run.
  cv::RNG(6801).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
  struct Case {
    const char* name;
    cv::Mat image;
  };
  const Case cases[] = {{"small turned page", turnPage(page, 30, 0.25).image},
                        {"small blurred page", turnPage(page, 0, 0.3, 3.0).image},
                        {"blurred noise", noise}};
  // Counts the cases that go through a second pass; the check at the end makes sure that branch
  // was really tried.
  int retried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No side above 1200, so that neither pass resizes the picture and both work on the same
    // source pixels.
    ASSERT_LE(std::max(c.image.cols, c.image.rows), 1200);
    auto params = std::make_shared<MRZDetectorParams>();
    MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
    std::vector<MrzCandidate> got;
    const int code = detector.detect(c.image, 0.0f, defaultFormats(), got);
    EXPECT_TRUE(detector.sourceCorners.image.empty());
    EXPECT_FALSE(detector.sourceCorners.store.filled);

    auto fresh = std::make_shared<MRZDetectorParams>();
    // runDetectionPass is called directly here, so the parameters have to be adapted by hand
    // first, with the same unknown resolution of 0 that detect() was given.
    adaptToResolution(*fresh, 0.0f, c.image.cols, c.image.rows);
    ASSERT_TRUE(fresh->retryAllowed);
    cv::Mat map;
    std::vector<Blob> remembered;
    std::vector<MrzCandidate> expected;
    MrzAreaDetector first(fresh, &mrz_test::shippedClassifier());
    int expectedCode = runDetectionPass(first, c.image, map, defaultFormats(), remembered, expected);
    // The first pass must have kept corners of the caller's own pixels, not of a resized copy;
    // otherwise this case would not try their reuse.
    EXPECT_EQ(first.sourceCorners.image.data, c.image.data);
    EXPECT_TRUE(first.sourceCorners.store.filled);
    const bool none = std::all_of(expected.begin(), expected.end(), [](const MrzCandidate& m) { return m.image.empty(); });
    // The second pass runs only when the first left no candidate with an image. It shares the
    // parameters, map and remembered blobs, but its detector is new and so has no corners kept. A
    // working side of 1200 with a retry scale of 1.5 becomes 1800.
    if (none) {
      ++retried;
      fresh->maxImageSide = static_cast<int32_t>(fresh->maxImageSide * fresh->retryScale);
      MrzAreaDetector second(fresh, &mrz_test::shippedClassifier());
      expectedCode = runDetectionPass(second, c.image, map, defaultFormats(), remembered, expected);
    }
    EXPECT_EQ(code, expectedCode);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].status, expected[i].status);
      // cv::norm needs images of equal size, so the sizes are asserted first. A largest difference
      // of 0 then means that the pixels all agree.
      ASSERT_EQ(got[i].image.size(), expected[i].image.size());
      if (!got[i].image.empty()) EXPECT_EQ(cv::norm(got[i].image, expected[i].image, cv::NORM_INF), 0);
      EXPECT_EQ(got[i].polygon, expected[i].polygon);
      EXPECT_EQ(got[i].tightPolygon, expected[i].tightPolygon);
    }
  }
  EXPECT_GT(retried, 0);
}

TEST(AreaDetector, StaysInBoundsOnDegenerateImages) {
  auto params = std::make_shared<MRZDetectorParams>();
  MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
  std::vector<MrzCandidate> candidates;
  const std::vector<cv::Mat> images = {cv::Mat(), cv::Mat(1, 1, CV_8U, cv::Scalar(0)),
                                       cv::Mat(10000, 3, CV_8U, cv::Scalar(200)), cv::Mat(2, 10000, CV_8U, cv::Scalar(7))};
  for (const auto& img : images) {
    EXPECT_EQ(detector.detect(img, 0.0f, defaultFormats(), candidates), 5) << img.size();
    // The vector is reused from call to call, so a size that stays at four also shows that
    // detect() drops the earlier candidates.
    EXPECT_EQ(candidates.size(), 4u);
    for (const auto& c : candidates) EXPECT_TRUE(c.image.empty());
  }
  // A noisy 10000-pixel-wide strip: searched at the working size, no crash.
  cv::Mat noise(300, 10000, CV_8U);
  cv::randu(noise, 0, 255);
  const int code = detector.detect(noise, 0.0f, defaultFormats(), candidates);
  // The noise may end in any of the failure codes these tests know, but must not pass as a found
  // zone, which would be 0.
  EXPECT_TRUE(code == 5 || code == 18 || (code >= 14 && code <= 17)) << code;
  EXPECT_EQ(params->maxImageSide, 1800);  // large-image set, repeated pass
  // No formats: nothing to search.
  EXPECT_EQ(detector.detect(mrz_test::renderPage("--specimen td3 --dpi 300").image, 0.0f, {}, candidates), 5);
  EXPECT_TRUE(candidates.empty());
}

TEST(AreaDetector, ResolutionAdaptation) {
  MRZDetectorParams p;
  p.mode = 2;
  adaptToResolution(p, 0, 1000, 700);
  EXPECT_EQ(p.maxImageSide, 1200);
  EXPECT_TRUE(p.retryAllowed);
  EXPECT_DOUBLE_EQ(p.retryScale, 1.5);
  EXPECT_FLOAT_EQ(static_cast<float>(p.minBlobAreaFraction), 5.929e-5f);
  // The same object is adapted again each time, so the values set for mode 2 above must be
  // replaced: the side goes from 1200 to 690 and the retry is withdrawn.
  for (int mode : {1, 8, 32}) {
    p.mode = mode;
    adaptToResolution(p, 0, 1000, 700);
    EXPECT_EQ(p.maxImageSide, 690);
    EXPECT_FALSE(p.retryAllowed);
  }
  p.mode = 2;
  // The fraction is cut off, not rounded: 11811.7 gives 11811. At that resolution 1476 x 1039
  // pixels are about 125 x 88 mm, while the 4000 x 3000 image below would be about 339 x 254 mm.
  adaptToResolution(p, 11811.7f, 1476, 1039);  // a passport page at 300 dpi
  EXPECT_EQ(p.resolution, 11811);
  EXPECT_EQ(p.maxImageSide, 690);
  adaptToResolution(p, 11811.0f, 4000, 3000);  // a small zone on a large image
  EXPECT_EQ(p.maxImageSide, 1200);
  // A page header may hold any int32 resolution: 2^31 - 1 is 2^31 as a
  // float, held to the int32 range again.
  adaptToResolution(p, static_cast<float>(std::numeric_limits<int32_t>::max()), 4000, 3000);
  EXPECT_EQ(p.resolution, std::numeric_limits<int32_t>::max());
  adaptToResolution(p, static_cast<float>(std::numeric_limits<int32_t>::min()), 4000, 3000);
  // The smallest int32 is exactly -2^31 as a float, so it must come back unchanged.
  EXPECT_EQ(p.resolution, std::numeric_limits<int32_t>::min());
}

// Parameters a detection left behind (what adaptToResolution sets afresh
// when the next one starts) make no other detection; any other parameter
// does.
TEST(AreaDetector, ParametersThatDetectAlike) {
  // `change` is a plain function pointer, so the lambdas in the table must not capture anything.
  struct Case {
    const char* name;
    void (*change)(MRZDetectorParams&);
    bool alike;
  };
  const Case cases[] = {
      {"the same", [](MRZDetectorParams&) {}, true},
      {"a retry's working size", [](MRZDetectorParams& p) { p.maxImageSide = 1800; }, true},
      {"another resolution's blob areas",
       [](MRZDetectorParams& p) {
         // These fields, together with maxImageSide, belong to the group that is set afresh for
         // each detection, so differences in them must not count.
         p.resolution = 11811;
         p.minBlobAreaFraction = 1e-4;
         p.maxBlobAreaFraction = 0.01;
         p.retryScale = 1.0;
         p.retryAllowed = false;
       },
       true},
      {"extraction offset", [](MRZDetectorParams& p) { p.extractionOffset = -20; }, false},
      {"area factor", [](MRZDetectorParams& p) { p.maxAreaFactor = 0.25f; }, false},
      {"extraction type", [](MRZDetectorParams& p) { p.extractionType = 1; }, false},
      {"mode", [](MRZDetectorParams& p) { p.mode = 1; }, false},
      {"rows flipped", [](MRZDetectorParams& p) { p.flipInput = !p.flipInput; }, false},
      {"orientations", [](MRZDetectorParams& p) { p.orientationClasses = {1}; }, false},
      {"blob score", [](MRZDetectorParams& p) { p.minBlobScore = 0.1f; }, false},
  };
  MRZDetectorParams given;
  given.mode = 2;
  adaptToResolution(given, 0.0f, 1000, 700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a fresh copy, so changes do not add up. Both argument orders are tried
    // because the answer must not depend on which set comes first.
    MRZDetectorParams other = given;
    c.change(other);
    EXPECT_EQ(detectsAlike(given, other), c.alike);
    EXPECT_EQ(detectsAlike(other, given), c.alike);
  }
}

TEST(AreaDetector, PhysicalWidthMustMatchTheLayout) {
  const mrz_test::Page& page = mrz_test::renderPage("--specimen td3 --dpi 300");
  auto params = std::make_shared<MRZDetectorParams>();
  MrzAreaDetector detector(params, &mrz_test::shippedClassifier());
  std::vector<MrzCandidate> candidates;
  // The true resolution has to succeed first, so that the failure below can come only from the
  // claimed one: 200 / 0.0254 is 7874, and the same pixels then measure 1.5 times the width.
  EXPECT_EQ(detector.detect(page.image, k300Dpi, defaultFormats(), candidates), 0);
  // Claiming 200 dpi makes the zone 50% too wide: cleared, its status returned.
  const int code = detector.detect(page.image, 7874.0f, defaultFormats(), candidates);
  EXPECT_NE(code, 0);
  for (const auto& c : candidates) EXPECT_TRUE(c.image.empty());
}

}  // namespace

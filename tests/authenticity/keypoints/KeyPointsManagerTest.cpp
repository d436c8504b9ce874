// The key-point manager: references saved from rendered crops, checks of
// genuine and forged crops against them, the template-matching check, the
// colour check, the extra-object search and the reference update run.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/DescriptionValues.h"
#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/patterns/CellGrid.h"
#include "authenticity/patterns/MaskLumData.h"
#include "authenticity/patterns/PatternSimilarity.h"
#include "results/records/authenticity_records.h"

namespace {

using namespace keypoints;
using croptest::Texture;
using patterns::CellRecord;

// Tests that call checkTemplateMatching directly put this into m_scale by hand, because process
// does not run there. It has to agree with the "resolution" of 8000 that Params writes.
constexpr int kManagerPpm = 8000;  // 8 pixels per millimetre

// Builds a pattern description from a fixed base and lays the members of `extra` over it. An extra
// member with the same name wins, so {"resolution":0} gives a description with id 7 and a zero
// resolution, and {"id":4} changes the id alone.
Json::Value Params(const std::string& extra) {
  Json::Value p = testjson::Parse(R"({"id":7,"resolution":8000})");
  const Json::Value more = testjson::Parse(extra);
  for (const std::string& k : more.getMemberNames()) p[k] = more[k];
  return p;
}

// An element that owns nothing, freed when it goes.
struct Element {
  // Value initialisation zeroes the record, so AreaList starts as null. areas() and the release in
  // the destructor both depend on that when a check adds no area.
  TAuthenticityImageElement e{};
  Element() {
    // Seven is neither the 0 nor the 1 that a verdict writes. A result still at 7 after a call
    // shows that the check left before it judged anything, which BadInput relies on.
    e.ElementResult = 7;
    e.ElementDiagnose = 7;
  }
  // The area list hangs on a raw pointer in the record, so an Element should stay a local that is
  // passed by reference. A copy would hold the same pointer and release the list a second time.
  ~Element() { FreeAuthenticityElementData(e); }
  int areas() const { return e.AreaList == nullptr ? 0 : static_cast<int>(e.AreaList->Count); }
};

// n isolated dots, each one FAST key point: a 3 x 3 square with a brighter
// centre, on a dark ground, 20 pixels apart.
cv::Mat Dots(int n, cv::Size size = {240, 160}) {
  // The default size has room for 9 columns (x from 36 to 196) and 5 rows (y from 36 to 116), so
  // at most 45 dots. A larger n gives 45 without any error; the tests here ask for 30 at most.
  cv::Mat m(size, CV_8UC1, cv::Scalar(40));
  // The seed is the count itself, so the same n always draws the same picture. Dots(9) called
  // twice gives equal images, while Dots(9) and Dots(10) also differ in where their shared dots
  // lie.
  cv::RNG rng(static_cast<uint64_t>(n));
  int k = 0;
  for (int y = 36; y < size.height - 36 && k < n; y += 20) {
    for (int x = 36; x < size.width - 36 && k < n; x += 20, ++k) {
      // The upper bound of uniform is exclusive, so each centre moves by -3 to 3 pixels.
      // Neighbouring centres stay at least 14 pixels apart and the 3 x 3 squares cannot touch,
      // which keeps one key point per dot.
      const int cx = x + rng.uniform(-3, 4), cy = y + rng.uniform(-3, 4);
      // The square's level runs through 150 to 195 and repeats after ten dots. It stays below the
      // 250 of the centre, so the centre is the peak of every dot.
      cv::rectangle(m, cv::Rect(cx - 1, cy - 1, 3, 3), cv::Scalar(150 + 5 * (k % 10)), cv::FILLED);
      m.at<uint8_t>(cy, cx) = 250;
    }
  }
  return m;
}

// The key points and descriptors the check itself finds in a crop.
using croptest::Points;

// The description is taken by value. Whatever the detector writes into it stays in this copy, so
// callers can pass a const base and reuse it unchanged for the next case.
Points Detect(const cv::Mat& crop, Json::Value params, bool teaching = false) {
  Points out;
  KeyPointsDetector d(params, 1);
  d.detectAndCompute(crop, teaching, {kDetectorFast, kDescriptorBrief}, out.keyPoints, out.descriptors, params);
  return out;
}


// A stored reference made of the first `copies` key points of the crop (with
// their own descriptors, moved by -shift so that the crop shows them at
// +shift) and `decoys` key points far away with random descriptors.
void StoreReference(Json::Value& params, const Points& found, int copies, int decoys, cv::Point2f shift = {0, 0},
                    int descriptorCols = 64) {
  // Point i and descriptor row i belong together, so both lists grow in step: copies first, at
  // indexes 0 to copies - 1, then the decoys. Tests that build cell records count on this order
  // when they pick inliers or strays by index.
  std::vector<cv::KeyPoint> points;
  // Starting with zero rows but a fixed width lets a reference consist of decoys alone (copies =
  // 0). Rows pushed later must have this same width and type.
  cv::Mat descriptors(0, descriptorCols, CV_8UC1);
  for (int i = 0; i < copies; ++i) {
    // at() throws when `copies` exceeds the key points found, so a crop with too little detail
    // stops the test instead of reading past the end. Callers that need many copies assert the
    // count first.
    cv::KeyPoint k = found.keyPoints.at(static_cast<size_t>(i));
    // With a shift of 240, a point found at x = 100 is stored at x = -140. Matching it to the same
    // crop then gives a movement of +240, without any image having to be moved.
    k.pt -= shift;
    points.push_back(k);
    // A descriptorCols below the detector's width keeps the leading columns of the row. It must
    // not be larger than that width, or colRange fails.
    cv::Mat row = found.descriptors.row(i).colRange(0, descriptorCols).clone();
    descriptors.push_back(row);
  }
  // A fixed seed gives the same decoy descriptors on every run, so a case on the edge of a
  // threshold cannot change its outcome by chance.
  cv::RNG rng(99);
  for (int i = 0; i < decoys; ++i) {
    // Decoy 0 lies at (1500, 900) and decoy 8 at (2276, 953). All of them are outside the crops of
    // 240 x 160 pixels used here, and the rows vary with i % 7 so that they do not fall on one
    // line.
    points.emplace_back(cv::Point2f(1500.0f + 97.0f * i, 900.0f + 53.0f * (i % 7)), 7.0f);
    cv::Mat row(1, descriptorCols, CV_8UC1);
    // The upper bound is exclusive, so the bytes run from 0 to 255.
    rng.fill(row, cv::RNG::UNIFORM, 0, 256);
    descriptors.push_back(row);
  }
  // Both members must be written together and with the same number of entries; process refuses a
  // description in which the counts differ, as BadInput checks.
  patterns::writeKeyPointsToJson(params, "detectorKeyPoints", points);
  patterns::writeMatToJson(params, "descriptorImg", descriptors);
}

// ---------------------------------------------------------------- verdict

TEST(KeyPointsManagerVerdict, ResultAndDiagnose) {
  // The inputs of one verdict and the pair it must give. The rows fix the order of precedence: a
  // miss at 50 is plain 22 whatever the flags say, from 51 a wrong colour (250) goes before the
  // shift (28), and extra objects (21) go before the colour at 95 but after it at 89.
  struct Case {
    const char* name;
    bool found, extra;
    int32_t probability;
    bool colourOk, shiftFlag;
    uint16_t result, diagnose;
  };
  const Case cases[] = {
      {"found", true, false, 91, true, false, 1, 1},
      {"found, wrong colour", true, false, 91, false, false, 0, 250},
      {"extra objects at 95 win over the colour", true, true, 95, false, false, 0, 21},
      {"extra objects at 89: the colour wins", true, true, 89, false, false, 0, 250},
      {"extra objects at 89 with the shift flag", true, true, 89, true, true, 0, 28},
      {"extra objects at 89, colour and shift fine", true, true, 89, true, false, 0, 21},
      {"not found at 50", false, false, 50, false, true, 0, 22},
      {"not found at 51, shift flag", false, false, 51, true, true, 0, 28},
      {"not found at 51, wrong colour before shift", false, false, 51, false, true, 0, 250},
      {"not found at 75", false, false, 75, true, false, 0, 22},
  };
  for (const Case& c : cases) {
    // Nine is not an expected value in any row, so an output that checkVerdict leaves unset shows
    // up as a mismatch.
    uint16_t result = 9, diagnose = 9;
    checkVerdict(c.found, c.extra, c.probability, c.colourOk, c.shiftFlag, result, diagnose);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(diagnose, c.diagnose) << c.name;
  }
}

// ---------------------------------------------------------------- reference

TEST(KeyPointsManagerReference, KeyPointsOrTemplate) {
  // A `points` of 0 means that the count is not compared. The guilloche row uses it because the
  // number of key points in a rendered texture is not fixed here, only that it is enough for a
  // reference.
  struct Case {
    const char* name;
    cv::Mat image;
    bool templateMatching;
    size_t points;
  };
  const Case cases[] = {
      {"20 key points make a reference", Dots(20), false, 20},
      {"19 key points set template matching", Dots(19), true, 0},
      {"no key point stores no key-point member", cv::Mat(80, 80, CV_8UC1, cv::Scalar(90)), true, 0},
      {"a rendered guilloche", croptest::drawCrop(Texture::Guilloche, {160, 80}), false, 0},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = c.image;
    Json::Value p = Params(R"({"rect":"0,0,2,2"})");
    // saveEtalon writes its results into p, so the checks below read the same object that went in.
    // The assertion ends the test on a failure, since the maps read later would not be filled.
    ASSERT_EQ(m.saveEtalon(p), 0) << c.name;
    EXPECT_EQ(readBool(p, "templateMatching", false), c.templateMatching) << c.name;
    EXPECT_EQ(p.isMember("detectorKeyPoints"), !c.templateMatching) << c.name;
    EXPECT_EQ(p.isMember("descriptorImg"), !c.templateMatching) << c.name;
    // For a template pattern the member is missing and the read gives an empty list. The row
    // comparison below then compares 0 with 0, so it holds for both kinds of pattern.
    const std::vector<cv::KeyPoint> stored = patterns::readKeyPointsFromJson(p, "detectorKeyPoints");
    // Guarded because the rows with 0 points either store none or have no fixed count.
    if (c.points != 0) EXPECT_EQ(stored.size(), c.points) << c.name;
    EXPECT_EQ(patterns::readMatFromJson(p, "descriptorImg").rows, static_cast<int>(stored.size())) << c.name;
    EXPECT_EQ(m.m_samples.size(), c.templateMatching ? 0u : 1u) << c.name;
    // The manager files the description under the id as text, and the equality shows that it is
    // the finished one, with key points, descriptors or the template flag already in it.
    EXPECT_EQ(m.m_patternParams["7"], p) << c.name;
    // The count is looked up before m_templates[7] is used, as operator[] on a missing key would
    // insert an empty entry and hide the fault.
    EXPECT_EQ(m.m_templates.count(7), 1u) << c.name;
    ASSERT_EQ(m.m_templateMatching.cells.count(7), 1u) << c.name;
    // The grid is tiled again from the stored template and compared with the one the manager
    // keeps. At 8 pixels per millimetre a cell of 7 mm is 56 pixels wide.
    std::vector<cv::Rect> grid;  // 7-mm cells over the saved image
    patterns::tileCells(m.m_templates[7], cv::Size(56, 56), 57, grid);
    EXPECT_EQ(m.m_templateMatching.cells[7], grid) << c.name;
    // The detector's parameters were written into the reference.
    EXPECT_TRUE(p.isMember("DETECTOR_FAST_RESPONSE_THRESHOLD") || c.templateMatching) << c.name;
  }
}

// The lower size limit holds for each side on its own: 24 pixels are 24 / 8 = 3 mm and pass, 23
// pixels are 2.875 mm and fail, whether that is the width or the height.
TEST(KeyPointsManagerReference, RefusedReferences) {
  struct Case {
    const char* name;
    cv::Size size;
    const char* json;
    int32_t rc;
  };
  const Case cases[] = {
      {"exactly 3 mm wide", {24, 40}, "{}", 0},
      {"2.9 mm wide", {23, 40}, "{}", -1},
      {"2.9 mm high", {40, 23}, "{}", -1},
      {"no resolution", {80, 80}, R"({"resolution":0})", -1},
      {"no image", {0, 0}, "{}", -1},
      {"mode 10 without template matching is stored as it is", {0, 0}, R"({"mode":10})", 0},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    // A zero size leaves m_etalonImage empty. drawCrop is not called for it, and the manager sees
    // a missing image.
    if (c.size.area() > 0) m.m_etalonImage = croptest::drawCrop(Texture::Photo, c.size);
    Json::Value p = Params(c.json);
    EXPECT_EQ(m.saveEtalon(p), c.rc) << c.name;
    // A refused reference must leave nothing behind: the description is stored exactly when the
    // call returns 0.
    EXPECT_EQ(m.m_patternParams.isMember("7"), c.rc == 0) << c.name;
  }
  CKeyPointsManager m;
  Json::Value empty(Json::objectValue);
  // An object without members is refused even before an image matters; the next call on the same
  // manager succeeds, so the refusal does not block later saves.
  EXPECT_EQ(m.saveEtalon(empty), -1);
  // Set beforehand so that the test can see a save end the update run.
  m.m_updateTeach = true;
  Json::Value noId = testjson::Parse(R"({"resolution":8000})");
  m.m_etalonImage = croptest::drawCrop(Texture::Photo, {80, 80});
  // A missing id is not an error: the call returns 0 and clears the update flag, yet the
  // description has no key to be filed under.
  EXPECT_EQ(m.saveEtalon(noId), 0);
  EXPECT_FALSE(m.m_updateTeach);
  EXPECT_TRUE(m.m_patternParams.empty());  // stored only with an id
}

// Saving the same id twice replaces the description but not the template or its cell grid. Only
// reset makes room for a new template.
TEST(KeyPointsManagerReference, SecondSaveKeepsTemplateAndGrid) {
  CKeyPointsManager m;
  m.m_etalonImage = croptest::drawCrop(Texture::Guilloche, {160, 80});
  Json::Value first = Params(R"({"rect":"0,0,20,10","templateMatching":1})");
  ASSERT_EQ(m.saveEtalon(first), 0);
  // A cv::Mat copy shares its pixels with the original. Without clone a second save that wrote
  // into the same buffer would change both, and the comparison below would pass wrongly.
  const cv::Mat kept = m.m_templates[7].clone();
  const std::vector<cv::Rect> grid = m.m_templateMatching.cells[7];
  // The second image differs in size (30 x 15 mm against 20 x 10 mm) as well as in content, so a
  // replaced template would already show in the size comparison.
  m.m_etalonImage = croptest::drawCrop(Texture::Photo, {240, 120});
  Json::Value second = Params(R"({"rect":"0,0,30,15","templateMatching":1,"marker":2})");
  ASSERT_EQ(m.saveEtalon(second), 0);
  EXPECT_EQ(m.m_templates[7].size(), kept.size());
  EXPECT_EQ(cv::norm(m.m_templates[7], kept, cv::NORM_INF), 0.0);
  EXPECT_EQ(m.m_templateMatching.cells[7], grid);
  // The marker exists only in the second description, which proves that this part was taken over.
  EXPECT_EQ(m.m_patternParams["7"]["marker"].asInt(), 2);
  // A check does not take the grid away; the manager's reset does.
  Element e;
  Json::Value p = second;
  // The return value and the verdict do not matter here; the call is made for its effect on the
  // manager's state.
  m.process(p, m.m_etalonImage, {}, e.e);
  EXPECT_EQ(m.m_templateMatching.cells.count(7), 1u);
  m.reset();
  EXPECT_TRUE(m.m_templateMatching.cells.empty());
  EXPECT_TRUE(m.m_templates.empty());
  EXPECT_TRUE(m.m_patternParams.empty());
}

// ---------------------------------------------------------------- check

TEST(KeyPointsManagerCheck, ShiftedGenuineCropsPass) {
  const cv::Mat reference = croptest::drawCrop(Texture::Guilloche, {160, 80});  // 20 x 10 mm
  struct Case {
    const char* name;
    const char* json;
    int dx, dy;
    croptest::Damage damage;
    // A floating pattern reports where its top-left corner lies: (40 + 8) / 8 = 6 mm and (40 - 4)
    // / 8 = 4.5 mm. A static one reports the distance from the centred position, so the margin of
    // 40 drops out: 8 / 8 = 1 mm and -4 / 8 = -0.5 mm.
    float mmX, mmY;  // expected shift
  };
  // The reference lies at (40 + dx, 40 + dy) in a crop larger by 80 pixels.
  const Case cases[] = {
      {"floating: top-left corner in mm", R"({"staticFlag":0})", 8, -4, croptest::Damage::Noise, 6.0f, 4.5f},
      {"static: centred shift in mm", R"({"staticFlag":1})", 8, -4, croptest::Damage::Noise, 1.0f, -0.5f},
      {"static, blurred", R"({"staticFlag":1})", -12, 6, croptest::Damage::Blur, -1.5f, 0.75f},
      {"floating, brighter", R"({"staticFlag":0})", 3, 3, croptest::Damage::Brighter, 5.375f, 5.375f},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = reference;
    Json::Value p = Params(R"({"rect":"0,0,20,10"})");
    const Json::Value more = testjson::Parse(c.json);
    for (const std::string& k : more.getMemberNames()) p[k] = more[k];
    // The same p goes through the save and the check, so process sees the key points and detector
    // parameters that the save has just written into it.
    ASSERT_EQ(m.saveEtalon(p), 0) << c.name;
    ASSERT_TRUE(p.isMember("detectorKeyPoints")) << c.name;
    const cv::Mat crop = croptest::shiftedSample(reference, 40, c.dx, c.dy, c.damage);
    Element e;
    EXPECT_EQ(m.process(p, crop, {}, e.e), 0) << c.name;
    EXPECT_EQ(e.e.ElementResult, 1) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, 1) << c.name;
    EXPECT_EQ(e.e.ElementID, 7) << c.name;
    EXPECT_GE(e.e.PercentValue, 85u) << c.name;
    // One pixel is 0.125 mm at this resolution, so 0.13 allows the estimate to be off by one pixel
    // and no more.
    EXPECT_NEAR(m.m_shiftX, c.mmX, 0.13) << c.name;
    EXPECT_NEAR(m.m_shiftY, c.mmY, 0.13) << c.name;
    // The check leaves the taught descriptions for the patterns after it.
    EXPECT_TRUE(m.m_patternParams.isMember("7")) << c.name;

    // OpenCV's own estimate from the same key points agrees within a pixel.
    const Points cur = Detect(crop, p);
    const std::vector<cv::KeyPoint> ref = patterns::readKeyPointsFromJson(p, "detectorKeyPoints");
    // The second argument turns on cross checking: a pair is kept only if each descriptor is the
    // other's best match. That removes most one-sided matches before the transform is estimated.
    cv::BFMatcher matcher(cv::NORM_L2, true);
    std::vector<cv::DMatch> matches;
    matcher.match(patterns::readMatFromJson(p, "descriptorImg"), cur.descriptors, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& d : matches) {
      // queryIdx counts the reference and trainIdx the crop, following the argument order of
      // match. Exchanging them would turn the sign of the shift around.
      from.push_back(ref[static_cast<size_t>(d.queryIdx)].pt);
      to.push_back(cur.keyPoints[static_cast<size_t>(d.trainIdx)].pt);
    }
    // Least median of squares needs no pixel threshold but does need more than half of the pairs
    // to be right. An empty matrix means that no transform was found, and it has to be caught
    // before the elements are read.
    const cv::Mat affine = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::LMEDS);
    ASSERT_FALSE(affine.empty()) << c.name;
    const bool isStatic = std::string(c.json).find("\"staticFlag\":1") != std::string::npos;
    // Column 2 holds the translation in pixels. For a static pattern half the size difference is
    // added: (160 - 240) / 2 = -40 turns a translation of 48 into 8 pixels, which is the 1 mm
    // expected above.
    const double ox = affine.at<double>(0, 2) + (isStatic ? (reference.cols - crop.cols) * 0.5 : 0.0);
    const double oy = affine.at<double>(1, 2) + (isStatic ? (reference.rows - crop.rows) * 0.5 : 0.0);
    // The manager holds millimetres, so times 8 brings its shift back to the pixels of OpenCV's
    // estimate.
    EXPECT_NEAR(m.m_shiftX * 8.0, ox, 1.0) << c.name;
    EXPECT_NEAR(m.m_shiftY * 8.0, oy, 1.0) << c.name;
  }
}

TEST(KeyPointsManagerCheck, ForgedCropsFail) {
  const cv::Mat reference = croptest::drawCrop(Texture::Guilloche, {160, 80});
  cv::Mat sticker = croptest::shiftedSample(reference, 40, 0, 0, croptest::Damage::None);
  // The filled rectangle covers the whole area of the pattern, which shiftedSample placed at (40,
  // 40). Only the margin around it stays as it was, so no key point of the reference itself
  // survives.
  cv::rectangle(sticker, cv::Rect(40, 40, 160, 80), cv::Scalar(200), cv::FILLED);
  cv::putText(sticker, "COPY", cv::Point(60, 100), cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(20), 3);
  const cv::Mat other = croptest::shiftedSample(croptest::drawCrop(Texture::Photo, {160, 80}, 21), 40, 0, 0,
                                                croptest::Damage::None);
  struct Case {
    const char* name;
    cv::Mat crop;
  };
  const Case cases[] = {{"sticker over the pattern", sticker}, {"another pattern", other}};
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = reference;
    // The taught shift equals the margin of 40 on both axes, and the forged crops hold their
    // content in that same place. The place therefore offers no reason to fail; the content has
    // to.
    Json::Value p = Params(R"({"rect":"0,0,20,10","staticFlag":1,"shiftX":40,"shiftY":40})");
    ASSERT_EQ(m.saveEtalon(p), 0);
    Element e;
    // The return code is left open, since a forged crop may fail either by a verdict or by too few
    // matches. What counts is that the element does not say genuine.
    m.process(p, c.crop, {}, e.e);
    EXPECT_EQ(e.e.ElementResult, 0) << c.name;
    EXPECT_NE(e.e.ElementDiagnose, 1) << c.name;
  }
}

TEST(KeyPointsManagerCheck, InliersAndMatches) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  const Json::Value base = Params(R"({"rect":"0,0,20,10","staticFlag":0})");
  // Only points that uniquePoints lets through are used as copies. The cases state exact inlier
  // counts, and a point that could be matched to another would make those counts uncertain.
  const Points found = croptest::uniquePoints(Detect(crop, base));
  // The largest case copies 120 points, and StoreReference throws if there are fewer.
  ASSERT_GE(found.keyPoints.size(), 120u);
  struct Case {
    const char* name;
    const char* json;
    int copies, decoys;
    int32_t rc;
    uint16_t result, diagnose;
    // The percentage has two meanings in this table. An ordinary pattern gets a probability (0 at
    // 14 inliers, 91 at 15), while a high-detail one gets the bare number of inliers, which may
    // exceed 100, as the row with 120 shows.
    int percent;  // -1: not looked at
  };
  const Case cases[] = {
      {"14 inliers are not enough", "{}", 14, 0, 0, 0, 22, 0},
      {"15 inliers are", "{}", 15, 0, 0, 1, 1, 91},
      {"16 inliers among 10 strays", "{}", 16, 10, 0, 1, 1, 91},
      {"14 inliers of a high-detail pattern: the count", R"({"hdPattern":1,"shiftLimits":"-50,-50,50,50"})", 14,
       0, 0, 0, 22, 14},
      {"120 inliers of a high-detail pattern: above 100", R"({"hdPattern":1,"shiftLimits":"-50,-50,50,50"})", 120,
       0, 0, 1, 1, 120},
      {"5 selected matches: no inlier", "{}", 5, 0, -1, 0, 22, -1},
      {"25 inliers below a threshold of 40: 75", R"({"totalInliersTresh":40,"totalInliersMean":60})", 25, 10, 0, 0,
       22, 75},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    m.m_imageResolution = 16000;
    Json::Value p = base;
    const Json::Value more = testjson::Parse(c.json);
    for (const std::string& k : more.getMemberNames()) p[k] = more[k];
    // There is no shift, so the copies lie exactly on the crop's own points. The number of inliers
    // then follows from `copies` alone, and the decoys only add matches that fit no transform.
    StoreReference(p, found, c.copies, c.decoys);
    Element e;
    EXPECT_EQ(m.process(p, crop, {}, e.e), c.rc) << c.name;
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, c.diagnose) << c.name;
    if (c.percent >= 0) EXPECT_EQ(static_cast<int>(e.e.PercentValue), c.percent) << c.name;
    // The threshold stays 0 as long as checkTemplateMatching has not run. Without this line a
    // fallback to template matching could give the right verdict for the wrong reason.
    EXPECT_EQ(m.m_templateMatching.threshold, 0) << c.name;  // the key-point path ran
  }
}

TEST(KeyPointsManagerCheck, RelaxedModesAcceptSeventyFive) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  // The same setting gave 75 and a failure in the test before: 25 inliers lie below the threshold
  // of 40 but are not few enough for 0. That is the score on which the modes differ.
  Json::Value p = Params(R"({"rect":"0,0,20,10","staticFlag":0,"totalInliersTresh":40,"totalInliersMean":60})");
  const Points found = Detect(crop, p);
  StoreReference(p, found, 25, 10);
  struct Case {
    const char* name;
    bool relaxed, safe;
    uint16_t result;
  };
  const Case cases[] = {{"neither", false, false, 0}, {"relaxed", true, false, 1}, {"safe", false, true, 1}};
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    m.m_relaxedMode = c.relaxed;
    m.m_safeMode = c.safe;
    // A fresh copy for each mode, so that nothing process writes into the description reaches the
    // next case.
    Json::Value q = p;
    Element e;
    EXPECT_EQ(m.process(q, crop, {}, e.e), 0) << c.name;
    // Both modes change only the verdict. The percentage below is 75 in every row, so a caller
    // still sees how weak the match was.
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
    EXPECT_EQ(e.e.PercentValue, 75u) << c.name;
  }
}

TEST(KeyPointsManagerCheck, GrossShift) {
  // 240 pixels (30 mm at 8 pixels per millimetre) is the limit for a
  // reference 240 pixels wide (0.3 x 240 = 72 is less).
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  // The base leaves out shiftX, because each case sets it to its own shift. The wide stdShift
  // values keep the learnt spread from deciding, so that only the gross limit is tested.
  const Json::Value base =
      Params(R"({"rect":"0,0,100,20","staticFlag":1,"shiftY":0,"stdShiftX":100,"stdShiftY":100})");
  const Points found = Detect(crop, base);
  struct Case {
    const char* name;
    float shift;
    const char* json;
    uint16_t result, diagnose;
    // The shift reported in millimetres: 241 / 8 = 30.125 where it is accepted, but 0 where the
    // gross limit rejects the crop.
    float mmX;
  };
  const Case cases[] = {
      {"at the limit", 240.0f, "{}", 1, 1, 30.0f},
      {"one pixel more", 241.0f, "{}", 0, 28, 0.0f},
      {"one pixel more, shift not checked", 241.0f, R"({"DontCheckShift":0})", 1, 1, 30.125f},
      {"floating pattern", 241.0f, R"({"staticFlag":0})", 1, 1, 30.125f},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    Json::Value p = base;
    // The taught shift equals the real one, and 241 is still rejected. The gross limit is
    // therefore absolute and does not measure the distance from the taught place.
    p["shiftX"] = static_cast<int>(c.shift);
    const Json::Value more = testjson::Parse(c.json);
    // The case's members go in last so that they can override the base, as staticFlag does.
    // DontCheckShift switches the check off by being there, even with the value 0.
    for (const std::string& k : more.getMemberNames()) p[k] = more[k];
    // The crop stays the same in all cases; only the stored points move to the left, which makes
    // the crop look shifted to the right by the full amount.
    StoreReference(p, found, 30, 0, {c.shift, 0.0f});
    Element e;
    EXPECT_EQ(m.process(p, crop, {}, e.e), 0) << c.name;
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, c.diagnose) << c.name;
    EXPECT_NEAR(m.m_shiftX, c.mmX, 1e-3) << c.name;
  }
}

TEST(KeyPointsManagerCheck, TemplateFallback) {
  const Json::Value base = Params(R"({"rect":"0,0,2,2","staticFlag":0})");
  const Points reference = Detect(Dots(30), base);
  struct Case {
    const char* name;
    cv::Mat crop;
    int descriptorCols;
    bool templatePath;
  };
  const Case cases[] = {
      {"9 current key points", Dots(9), 64, true},
      {"10 current key points", Dots(10), 64, false},
      {"descriptors of another width", Dots(30), 32, true},
  };
  for (const Case& c : cases) {
    // Checks the test data before the manager is used. The limit is 10 current key points, and the
    // row with the other descriptor width must have enough of them, so that the width alone sends
    // it to template matching.
    ASSERT_EQ(Detect(c.crop, base).keyPoints.size() >= 10, !c.templatePath || c.descriptorCols != 64) << c.name;
    CKeyPointsManager m;
    // The reference image is the crop itself, so template matching has a perfect match waiting
    // whenever it is reached.
    m.m_etalonImage = c.crop;
    Json::Value p = base;
    // A reference that does not fit the crop: the key-point path fails.
    StoreReference(p, reference, 0, 20, {0, 0}, c.descriptorCols);
    Element e;
    // With 10 key points the key-point path is taken and finds only decoys. It then ends with -1
    // and does not go on to template matching: the fallback is for input the path cannot use, not
    // for a failed match.
    const int32_t rc = m.process(p, c.crop, {}, e.e);
    // Template matching finds the reference (the crop itself) and passes.
    EXPECT_EQ(rc, c.templatePath ? 0 : -1) << c.name;
    // 80 is the default threshold, set when the template check runs; 0 means that it never did.
    EXPECT_EQ(m.m_templateMatching.threshold, c.templatePath ? 80 : 0) << c.name;
    EXPECT_EQ(e.e.ElementResult, c.templatePath ? 1 : 0) << c.name;
  }
}

TEST(KeyPointsManagerCheck, BadInput) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  const Json::Value base = Params(R"({"rect":"0,0,20,10","staticFlag":0})");
  const Points found = Detect(crop, base);
  Json::Value unequal = base;
  StoreReference(unequal, found, 30, 0);
  {
    std::vector<cv::KeyPoint> points = patterns::readKeyPointsFromJson(unequal, "detectorKeyPoints");
    // Leaves 29 key points against 30 descriptor rows, while each member can still be read on its
    // own.
    points.pop_back();
    patterns::writeKeyPointsToJson(unequal, "detectorKeyPoints", points);
  }
  Json::Value noReference = base;
  Json::Value valid = base;
  StoreReference(valid, found, 30, 0);
  Json::Value noRect = valid;
  noRect.removeMember("rect");
  Json::Value cut = valid;
  // Only the declared row count changes, from 30 to 31. The text still holds 30 rows, so the
  // reader has to compare the two instead of trusting the number.
  cut["descriptorImg_ROWS"] = 31;
  struct Case {
    const char* name;
    Json::Value params;
    cv::Mat crop;
    int32_t rc;
    uint16_t result;
  };
  const Case cases[] = {
      {"empty crop", base, cv::Mat(), -1, 7},
      {"no resolution", Params(R"({"resolution":0})"), crop, -1, 7},
      {"no description at all", Json::Value(), crop, -1, 7},
      {"no reference", noReference, crop, -1, 7},
      {"key points and descriptor rows differ", unequal, crop, -1, 7},
      {"descriptor text shorter than declared", cut, crop, -1, 7},
      // Without the pattern's area the shift keeps its least limits (10 mm).
      {"no rect", noRect, crop, 0, 1},
      // Too few key points: template matching, which finds nothing.
      {"one-pixel crop", valid, cv::Mat(1, 1, CV_8UC1, cv::Scalar(3)), 0, 0},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    Json::Value p = c.params;
    Element e;
    EXPECT_EQ(m.process(p, c.crop, {}, e.e), c.rc) << c.name;
    // A 7 is the start value from Element: on refused input the record keeps its old verdict, and
    // the caller learns of the failure by the return code alone.
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
  }
}

TEST(KeyPointsManagerCheck, ColourOnTheTemplatePath) {
  const cv::Mat crop = croptest::drawCrop(Texture::Photo, {160, 80});
  struct Case {
    const char* name;
    const char* json;
    bool measured, relaxed;
    uint16_t diagnose;
  };
  const Case cases[] = {
      {"colour fits", R"({"checkColor":1,"hue":0,"hueDisp":5})", true, false, 1},
      {"colour does not fit", R"({"checkColor":1,"hue":120,"hueDisp":5})", true, false, 250},
      {"no colour measured", R"({"checkColor":1,"hue":120,"hueDisp":5})", false, false, 1},
      {"colour check off", R"({"hue":120,"hueDisp":5})", true, false, 1},
      {"mode 10", R"({"checkColor":1,"hue":120,"hueDisp":5,"mode":10})", true, false, 1},
      {"relaxed mode", R"({"checkColor":1,"hue":120,"hueDisp":5})", true, true, 1},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    m.m_relaxedMode = c.relaxed;
    // The hue of (200, 10, 10) is 0, as green and blue are equal below red. The last argument sets
    // m_colorMeasured, and without it the stored colour is not judged in this path.
    m.addSampleColor(7, {200, 10, 10}, c.measured);
    // The template flag sends the check straight to template matching, and crop and reference are
    // the same image. The score is 100 in every row, so a different diagnosis can only come from
    // the colour.
    Json::Value p = Params(R"({"templateMatching":1})");
    const Json::Value more = testjson::Parse(c.json);
    for (const std::string& k : more.getMemberNames()) p[k] = more[k];
    Element e;
    // A colour that does not fit is a verdict, not an error, so the call returns 0 there too.
    EXPECT_EQ(m.process(p, crop, {}, e.e), 0) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, c.diagnose) << c.name;
    EXPECT_EQ(e.e.PercentValue, 100u) << c.name;
  }
}

// ---------------------------------------------------------------- template

// A reference and a crop of the same size whose normalised correlation is
// a / sqrt(a^2 + b^2): two orthogonal square waves.
void CorrelatedPair(int a, int b, cv::Mat& reference, cv::Mat& crop) {
  // The side of 128 holds eight full periods of 16 pixels in both directions. That makes both
  // waves free of a mean and orthogonal to each other, which the formula above needs.
  reference.create(128, 128, CV_8UC1);
  crop.create(128, 128, CV_8UC1);
  for (int r = 0; r < 128; ++r) {
    for (int c = 0; c < 128; ++c) {
      // x changes sign every 8 columns and y every 8 rows. The reference carries only x, so b adds
      // contrast to the crop that the reference knows nothing about and lowers the score.
      const int x = (c / 8) % 2 == 0 ? 1 : -1, y = (r / 8) % 2 == 0 ? 1 : -1;
      reference.at<uint8_t>(r, c) = static_cast<uint8_t>(128 + 50 * x);
      // a + b must not exceed 127, or the cast to a byte would wrap and spoil the correlation. The
      // largest sum used is 49 + 50 = 99.
      crop.at<uint8_t>(r, c) = static_cast<uint8_t>(128 + a * x + b * y);
    }
  }
}

TEST(KeyPointsManagerTemplate, Thresholds) {
  // Nine and ten cells lie on either side of the limit for having enough cells.
  std::vector<CellRecord> nine(9), ten(10);
  for (CellRecord& r : nine) r.f4 = 5;
  for (CellRecord& r : ten) r.f4 = 5;
  struct Case {
    const char* name;
    const char* json;
    size_t cells;
    bool relaxed, safe;
    // For a taught threshold of 90 two things count: a totalNsamples of 10 or less, and fewer than
    // 10 cells. Neither leaves 90, one of them gives 81, and both together give 70. Relaxed and
    // safe mode go to 70 even with enough cells and samples. A missing totalNsamples does not
    // count as few.
    int32_t threshold;
  };
  const Case cases[] = {
      {"default", "{}", 0, false, false, 80},
      {"not few samples, fewer than 10 cells: 81", R"({"threshTemplateMatching":90})", 9, false, false, 81},
      {"not few samples, 10 cells: unchanged", R"({"threshTemplateMatching":90})", 10, false, false, 90},
      {"ten samples, nine cells: 70", R"({"threshTemplateMatching":90,"totalNsamples":10})", 9, false, false, 70},
      {"eleven samples, nine cells: 81", R"({"threshTemplateMatching":90,"totalNsamples":11})", 9, false, false, 81},
      {"few samples, 10 cells: 81", R"({"threshTemplateMatching":90,"totalNsamples":3})", 10, false, false, 81},
      {"relaxed: 70", R"({"threshTemplateMatching":90})", 10, true, false, 70},
      {"safe: 70", R"({"threshTemplateMatching":90})", 10, false, true, 70},
  };
  cv::Mat reference, crop;
  // With b = 0 the crop is the reference with more contrast. The correlation is full, so the
  // outcome of the match is the same in every row and only the threshold varies.
  CorrelatedPair(60, 0, reference, crop);
  for (const Case& c : cases) {
    CKeyPointsManager m;
    // process would have set the scale; a direct call has to supply it.
    m.m_scale = kManagerPpm;
    m.m_relaxedMode = c.relaxed;
    m.m_safeMode = c.safe;
    Json::Value p = Params(c.json);
    // With 0 cells neither line runs and the member stays absent, which is a different input from
    // an empty list.
    if (c.cells == 9) patterns::writeCellsToJson(p, "threshCellsTemplateMatching", nine);
    if (c.cells == 10) patterns::writeCellsToJson(p, "threshCellsTemplateMatching", ten);
    Element e;
    EXPECT_EQ(m.checkTemplateMatching(p, reference, crop, e.e), 0);
    EXPECT_EQ(m.m_templateMatching.threshold, c.threshold) << c.name;
    EXPECT_EQ(m.m_templateMatching.cellRecords.size(), c.cells) << c.name;
  }
}

TEST(KeyPointsManagerTemplate, ScoresSafeModeAndUpdate) {
  struct Case {
    const char* name;
    int a, b;
    bool safe, update;
    int32_t percent;
    uint16_t result;
    // The update run lowers a threshold that the crop missed, but not all the way to the score for
    // 70 (68 is below it) nor for 50 (55 is above it). These pairs are fixed points of the
    // learning rule, and a change to it has to be made on purpose.
    int32_t stored;  // new threshTemplateMatching, -1: unchanged
  };
  const Case cases[] = {
      {"score 40 fails", 24, 55, false, false, 40, 0, -1},
      {"safe mode: 40 against 80 passes at 70", 24, 55, true, false, 70, 1, -1},
      {"safe mode: nothing found stays a failure", 0, 60, true, false, 0, 0, -1},
      {"score 70 fails 80", 49, 50, false, false, 70, 0, -1},
      {"full correlation passes", 60, 0, false, false, 100, 1, -1},
      {"update run: 50 stores 55", 30, 52, false, true, 50, 0, 55},
      {"update run: 70 stores 68", 49, 50, false, true, 70, 0, 68},
      {"update run: a pass changes nothing", 60, 0, false, true, 100, 1, -1},
  };
  for (const Case& c : cases) {
    cv::Mat reference, crop;
    // The score follows from the two amplitudes: 24 / sqrt(24^2 + 55^2) = 0.39995 is expected as
    // 40, 49 with 50 gives 0.6999 for 70, and 30 with 52 gives 0.4997 for 50.
    CorrelatedPair(c.a, c.b, reference, crop);
    CKeyPointsManager m;
    m.m_scale = kManagerPpm;
    m.m_safeMode = c.safe;
    m.m_updateTeach = c.update;
    // The cell member holds a plain word instead of cell data. It yields no usable cells, and any
    // rewrite would replace the word and be noticed.
    Json::Value p = Params(R"({"threshTemplateMatching":80,"threshCellsTemplateMatching":"keep"})");
    Element e;
    m.checkTemplateMatching(p, reference, crop, e.e);
    // In safe mode the percentage itself is lifted, from 40 to 70, so that it agrees with the
    // pass. A score of 0 is not lifted.
    EXPECT_EQ(static_cast<int32_t>(e.e.PercentValue), c.percent) << c.name;
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, c.result == 1 ? 1 : 22) << c.name;
    EXPECT_EQ(p["threshTemplateMatching"].asInt(), c.stored < 0 ? 80 : c.stored) << c.name;
    // threshOk appears only together with a new threshold, so it marks a description that the
    // update run has changed.
    EXPECT_EQ(p.isMember("threshOk"), c.stored >= 0) << c.name;
    // Cells the object did not rewrite stay as stored.
    EXPECT_EQ(p["threshCellsTemplateMatching"].asString(), "keep") << c.name;
  }
}

TEST(KeyPointsManagerTemplate, AreasKeepTheCropRows) {
  // Cells whose learnt score no match can reach: every structured cell is
  // bad and comes back as an area, as the template matching gives it.
  const cv::Mat reference = croptest::drawCrop(Texture::Microprint, {112, 112});
  std::vector<cv::Rect> grid;
  // The manager builds its grid from the same image and scale, so the number of cell records made
  // here fits the grid that the check will use.
  buildCellGrid(reference, 8, grid);
  ASSERT_FALSE(grid.empty());
  std::vector<CellRecord> cells(grid.size());
  for (CellRecord& r : cells) {
    // Scores end at 100, so 101 cannot be reached even though the crop is the reference itself.
    r.f0 = 101;
    r.f4 = 5;
  }
  Json::Value p = Params(R"({"threshTemplateMatching":60})");
  patterns::writeCellsToJson(p, "threshCellsTemplateMatching", cells);
  CKeyPointsManager m;
  m.m_scale = kManagerPpm;
  Element e;
  m.checkTemplateMatching(p, reference, reference, e.e);
  ASSERT_GT(e.areas(), 0);
  // The same rectangles straight from the template matching.
  TemplateMatching tm;
  // The second object gets the same threshold, cells and scale as the manager. Any difference in
  // the areas then comes from how the manager passes them on.
  tm.threshold = 60;
  tm.cellRecords = cells;
  cv::Rect found;
  int32_t score = 0;
  std::vector<cv::Rect> bad;
  tm.process(false, kManagerPpm, reference, reference, found, score, bad, false);
  Element expected;
  for (const cv::Rect& r : bad)
    AuthenticityElement::AddArea(expected.e, TRect{r.x, r.y, r.x + r.width, r.y + r.height});
  // The counts must agree before the loop indexes both lists.
  ASSERT_EQ(e.areas(), expected.areas());
  for (int i = 0; i < e.areas(); ++i) {
    // Rows are what could go wrong here. The template path passes them on counted from the top,
    // while the key-point path counts them from the bottom, as BadCellAreasCountRowsFromTheBottom
    // shows.
    EXPECT_EQ(e.e.AreaList->List[i].top, expected.e.AreaList->List[i].top);
    EXPECT_EQ(e.e.AreaList->List[i].bottom, expected.e.AreaList->List[i].bottom);
  }
  // The image correlates fully with itself and still fails, so bad cells alone are enough to
  // reject a crop.
  EXPECT_EQ(e.e.ElementResult, 0);
}

// ---------------------------------------------------------------- lifecycle

TEST(KeyPointsManagerLifecycle, ConstructionInputsAndReset) {
  static_assert(sizeof(TAuthenticityImageElement) == 72, "the element record is shared with hosts");
  CKeyPointsManager m;
  EXPECT_EQ(m.m_relaxedInliersProbability, 75);
  EXPECT_EQ(m.m_relaxedTemplateThreshold, 70);
  EXPECT_TRUE(m.m_patternParams.isObject() && m.m_patternParams.empty());

  // The same rectangle is added twice on purpose. Duplicates are kept, and later calls for the
  // same id append after the earlier ones, even with another id in between.
  m.addExcludedRects(4, {cv::Rect(1, 1, 2, 2), cv::Rect(1, 1, 2, 2)});
  m.addExcludedRects(2, {cv::Rect(5, 5, 1, 1)});
  m.addExcludedRects(4, {cv::Rect(9, 9, 3, 3)});
  std::vector<cv::Rect> four;
  const auto range = m.m_excludedRects.equal_range(4);
  for (auto it = range.first; it != range.second; ++it) four.push_back(it->second);
  EXPECT_EQ(four, (std::vector<cv::Rect>{cv::Rect(1, 1, 2, 2), cv::Rect(1, 1, 2, 2), cv::Rect(9, 9, 3, 3)}));

  m.addSampleColor(4, {1, 2, 3}, true);
  // The colours of an id pile up, but the measured flag is a single one for the manager: the
  // latest call decides, here false.
  m.addSampleColor(4, {4, 5, 6}, false);
  EXPECT_FALSE(m.m_colorMeasured);
  EXPECT_EQ(m.m_sampleColors[4].size(), 2u);

  // The template check searches with the text fields and the id's rectangles.
  m.m_textFieldRects = {cv::Rect(0, 0, 4, 4)};
  m.m_scale = kManagerPpm;
  cv::Mat reference, crop;
  CorrelatedPair(60, 0, reference, crop);
  // The rectangle stored for id 2 must not appear in the search. The text field comes first, then
  // the three of id 4 in the order they were added.
  Json::Value p = Params(R"({"id":4})");
  Element e;
  m.checkTemplateMatching(p, reference, crop, e.e);
  EXPECT_EQ(m.m_templateMatching.exclusionRects,
            (std::vector<cv::Rect>{cv::Rect(0, 0, 4, 4), cv::Rect(1, 1, 2, 2), cv::Rect(1, 1, 2, 2),
                                   cv::Rect(9, 9, 3, 3)}));

  // Every field from here on gets a value other than its initial one, so that reset has something
  // to undo in each of them.
  m.m_colorMeasured = true;
  m.m_relaxedMode = true;
  m.m_safeMode = true;
  m.m_updateTeach = true;
  m.m_samplesCount = 5;
  m.m_etalonImage = reference;
  m.m_keyPointMask = reference;
  m.m_paramOverrides["4"] = 1;
  m.m_oviResults["x"] = 1;
  m.reset();
  EXPECT_TRUE(m.m_excludedRects.empty());
  EXPECT_TRUE(m.m_sampleColors.empty());
  EXPECT_TRUE(m.m_textFieldRects.empty());
  EXPECT_TRUE(m.m_etalonImage.empty());
  EXPECT_TRUE(m.m_keyPointMask.empty());
  EXPECT_TRUE(m.m_paramOverrides.empty());
  EXPECT_TRUE(m.m_oviResults.empty());
  EXPECT_EQ(m.m_samplesCount, 0);
  EXPECT_FALSE(m.m_updateTeach);
  EXPECT_FALSE(m.m_safeMode);
  // The caller's settings stay until it sets them again.
  EXPECT_TRUE(m.m_colorMeasured);
  EXPECT_TRUE(m.m_relaxedMode);
}

TEST(KeyPointsManagerCheck, BadCellAreasCountRowsFromTheBottom) {
  // Key points from the crop, a reference image that shows something else:
  // the one stable cell has no inlier and fails its template test.
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  // The taught shift is 0 and the crop is not moved, so the shift check passes and the failure
  // below can only come from the cell.
  Json::Value p = Params(R"({"rect":"0,0,100,20","staticFlag":1,"shiftX":0,"shiftY":0,"stdShiftX":100,
                              "stdShiftY":100})");
  const Points found = croptest::uniquePoints(Detect(crop, p));
  StoreReference(p, found, 30, 10);
  CellRecord cell;
  cell.f0 = 8;
  cell.f1 = 10;
  cell.f2 = 9;
  cell.f3 = 20;
  cell.f4 = 40;
  cell.flag = 1;
  cell.f6 = 0;
  cell.f7 = 6;
  // The 30 copies have the indexes 0 to 29, so 30 to 39 are the decoys. All the points the cell
  // lists are strays, and no inlier can fall to it.
  for (int i = 30; i < 40; ++i) {
    cell.L1.push_back(i);
    cell.L2.push_back(90);
  }
  patterns::writeCellsToJson(p, "cellInliersParams", {cell});
  CKeyPointsManager m;
  // The key points still match the crop, but the picture is another texture. The second look at
  // the cell by its template therefore fails too.
  m.m_etalonImage = croptest::drawCrop(Texture::Photo, {240, 160});
  Element e;
  EXPECT_EQ(m.process(p, crop, {}, e.e), 0);
  EXPECT_EQ(e.e.ElementResult, 0);
  EXPECT_EQ(e.e.ElementDiagnose, 22);
  EXPECT_EQ(e.e.PercentValue, 1u);  // 86 - 100 raised to 1
  // Also protects the access to List[0] below, as AreaList is null when no area was added.
  ASSERT_EQ(e.areas(), 1);
  // Cell 0 (32 x 32) as the area (0, 0, 64, 64) of a reference 160 rows high.
  const TRect a = e.e.AreaList->List[0];
  EXPECT_EQ(a.left, 0);
  EXPECT_EQ(a.right, 64);
  // Rows 0 to 64 from the top become 160 - 64 = 96 to 160 - 0 = 160 when counted from the bottom.
  // The columns are not mirrored.
  EXPECT_EQ(a.top, 96);
  EXPECT_EQ(a.bottom, 160);
  // A static pattern with areas reports its centred shift in millimetres.
  EXPECT_FLOAT_EQ(m.m_shiftX, 0.0f);
}

// ---------------------------------------------------------------- colour

TEST(KeyPointsManagerColour, HuesAgreeWithColorsys) {
  const std::vector<SampleColor> colours = {{255, 0, 42}, {255, 43, 0}, {0, 200, 100}, {30, 60, 200},
                                            {200, 30, 150}, {120, 128, 60}, {250, 250, 10}};
  // All colours go to the helper in one call, which answers with one hue per colour in the same
  // order.
  std::string args = "hue";
  for (const SampleColor& c : colours)
    args += " " + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
  std::istringstream py(oracle::Run(args));
  for (const SampleColor& c : colours) {
    int hue = -1;
    // A short or unreadable answer ends the test here; otherwise the remaining colours would be
    // compared with a stale value.
    ASSERT_TRUE(py >> hue);
    // The unary plus turns a channel into an int, so that a failure prints a number and not a
    // character.
    EXPECT_EQ(patterns::RgbToHue(c[0], c[1], c[2]), hue) << +c[0] << "," << +c[1] << "," << +c[2];
  }
}

TEST(KeyPointsManagerColour, Tolerances) {
  // Measured hues: (255, 0, 42) 350, (255, 43, 0) 10, (0, 200, 100) 150,
  // (30, 60, 200) 229, pale (230, 240, 225), greyish (120, 128, 125).
  struct Case {
    const char* name;
    SampleColor colour;
    // The rows fit a tolerance of four times the spread, held between 30 and 90, with the limit
    // itself outside: 6 gives 30 and not 24, 23 gives 90 and not 92, 10 gives 40. For red hues it
    // reaches to 1.5 times that, so 10 against 50 passes with 60 allowed and 10 against 70 does
    // not. Distances go round the circle.
    int hue, spread;
    bool ok;
  };
  const Case cases[] = {
      {"350 against 0 counts 10", {255, 0, 42}, 0, 1, true},
      {"hueDisp 6: tolerance 30, 29 off", {0, 200, 100}, 179, 6, true},
      {"hueDisp 6: tolerance 30, 30 off", {0, 200, 100}, 180, 6, false},
      {"hueDisp 23: tolerance 90, 89 off", {30, 60, 200}, 140, 23, true},
      {"hueDisp 23: tolerance 90, 90 off", {30, 60, 200}, 139, 23, false},
      {"red rule: 10 against 50, tolerance 40", {255, 43, 0}, 50, 10, true},
      {"red rule ends at 1.5 x tolerance", {255, 43, 0}, 70, 10, false},
      {"not red: 150 against 190", {0, 200, 100}, 190, 10, false},
      {"pale colours pass", {230, 240, 225}, 300, 1, true},
      {"greyish colours pass", {120, 128, 125}, 300, 1, true},
      {"no taught hue", {0, 200, 100}, -1, 5, true},
      {"black is no measurement", {0, 0, 0}, 300, 1, true},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.addSampleColor(7, c.colour, true);
    Json::Value p = Params("{}");
    p["hue"] = c.hue;
    p["hueDisp"] = c.spread;
    // The whole description is compared afterwards, so a new member would be noticed as well as a
    // changed one.
    const Json::Value before = p;
    EXPECT_EQ(m.checkPatternColor(p), c.ok) << c.name;
    EXPECT_EQ(p, before) << c.name;  // only the update run writes
  }
  // With no colour to judge the answer is true: a missing measurement must not reject a pattern.
  // The same holds when only another id has one.
  CKeyPointsManager none;
  Json::Value p = Params(R"({"hue":10,"hueDisp":1})");
  EXPECT_TRUE(none.checkPatternColor(p));
  none.addSampleColor(8, {0, 200, 100}, true);
  EXPECT_TRUE(none.checkPatternColor(p));  // nothing measured for id 7
}

TEST(KeyPointsManagerColour, UpdateRunWidensTheSpread) {
  // 190 against a taught 150 with hueDisp 5: ceil(40 x 0.25 + 1) = 11.
  const SampleColor c190 = {0, 212, 255};
  // The rest of the test is worked out for a hue of exactly 190, so this is settled first.
  ASSERT_EQ(patterns::RgbToHue(c190[0], c190[1], c190[2]), 190);
  CKeyPointsManager m;
  m.addSampleColor(7, c190, true);
  m.m_updateTeach = true;
  Json::Value p = Params(R"({"hue":150,"hueDisp":5})");
  // The first call still judges by the old spread: 5 gives the least tolerance of 30, and the
  // distance is 40. The wider spread is stored for the next call and does not rescue this one.
  EXPECT_FALSE(m.checkPatternColor(p));
  EXPECT_EQ(p["hueDisp"].asInt(), 11);
  EXPECT_TRUE(m.checkPatternColor(p));  // 40 is now inside 44
}

// ---------------------------------------------------------------- objects

// The page's luminescence mask (4000 pixels per metre) of a 20 x 20 mm
// page: a luminescent bar 2 mm high across it.
void SetPageMask() {
  cv::Mat mask(80, 80, CV_8UC1, cv::Scalar(0));
  // Rows 36 to 43 lie at the middle of the mask, with 36 rows above and 36 below. At twice the
  // resolution they are rows 72 to 87, the same from either edge, which is where UvPair draws its
  // bar.
  mask(cv::Rect(0, 36, 80, 8)).setTo(255);
  // The mask is one object shared by the whole process and reached through a lock. A test that
  // sets it has to clear it again, or later searches would work with its mask.
  patterns::LockedMaskLum data = patterns::LockMaskLumData();
  data->m_maskLum = mask;
}

void ClearPageMask() {
  patterns::LockedMaskLum data = patterns::LockMaskLumData();
  // Releasing leaves an empty matrix, and checkExtraObjects answers that with -1.
  data->m_maskLum.release();
}

// The pattern (160 x 160 at 8000 pixels per metre) with the bar the mask
// knows and, in the crop, a round blob of the given level.
void UvPair(int blobLevel, cv::Mat& reference, cv::Mat& crop) {
  reference.create(160, 160, CV_8UC1);
  reference.setTo(100);
  // The bar's rows as the mask counts them from the bottom: 160 - 88 - 16.
  reference(cv::Rect(0, 72, 160, 16)).setTo(135);
  // A deep copy, as the blob must appear in the crop alone and not in the reference.
  crop = reference.clone();
  // Radius 9 around (60, 30) covers columns 51 to 69 and rows 21 to 39, the 19 x 19 box the search
  // test expects. The ground is 100, so a level of 150 stands out by 50.
  if (blobLevel > 0) cv::circle(crop, cv::Point(60, 30), 9, cv::Scalar(blobLevel), cv::FILLED);
}

TEST(KeyPointsManagerObjects, ExtraObjectSearch) {
  SetPageMask();
  struct Case {
    const char* name;
    const char* json;
    int blob;
    std::vector<cv::Rect> ignore;
    bool relaxed;
    // A -1 stands both for objects found and for a search that could not run. Only the number of
    // objects tells them apart, as in the row without a rect: -1 and none.
    int32_t rc;
    size_t objects;
    // A second, smaller blob (radius 6) of the same level at this centre, and
    // where one object reported must lie.
    cv::Point second = {-1, -1};
    // The default is the box of the large blob. The rows that ignore it name the box of the small
    // one with a pixel to spare: radius 6 at (78, 30) covers 72 to 84, and the box runs from 71 to
    // 85.
    cv::Rect first = cv::Rect(51, 21, 19, 19);
  };
  const char* uv = R"({"checkExtraObjects":1,"light":128,"rect":"0,0,20,20"})";
  const Case cases[] = {
      {"a blob of 50 grey levels", uv, 150, {}, false, -1, 1},
      {"a blob of 49 grey levels", uv, 149, {}, false, 0, 0},
      {"no blob", uv, 0, {}, false, 0, 0},
      {"blob mostly in an ignored rectangle", uv, 150, {cv::Rect(45, 15, 25, 25)}, false, 0, 0},
      {"ignored rectangle over a corner only", uv, 150, {cv::Rect(64, 34, 10, 10)}, false, -1, 1},
      {"relaxed mode", uv, 150, {}, true, 0, 0},
      {"search off", R"({"light":128,"rect":"0,0,20,20"})", 150, {}, false, 0, 0},
      {"other light", R"({"checkExtraObjects":1,"light":6,"rect":"0,0,20,20"})", 150, {}, false, 0, 0},
      {"high-detail pattern", R"({"checkExtraObjects":1,"light":128,"rect":"0,0,20,20","hdPattern":1})", 150, {},
       false, 0, 0},
      {"no rect", R"({"checkExtraObjects":1,"light":128})", 150, {}, false, -1, 0},
      // Neighbouring objects are reported one by one, however close.
      {"a second blob 2 px apart", uv, 150, {}, false, -1, 2, {78, 30}},
      {"a second blob 13 px apart", uv, 150, {}, false, -1, 2, {89, 30}},
      {"2 px apart, the larger ignored", uv, 150, {cv::Rect(45, 15, 25, 25)}, false, -1, 1, {78, 30},
       cv::Rect(71, 23, 15, 15)},
      {"13 px apart, the larger ignored", uv, 150, {cv::Rect(45, 15, 25, 25)}, false, -1, 1, {89, 30},
       cv::Rect(82, 23, 15, 15)},
  };
  for (const Case& c : cases) {
    cv::Mat reference, crop;
    UvPair(c.blob, reference, crop);
    // The x of -1 marks a row without a second blob. At x = 78 it begins at column 72, two free
    // pixels after the large blob's last column, 69.
    if (c.second.x >= 0) cv::circle(crop, c.second, 6, cv::Scalar(c.blob), cv::FILLED);
    CKeyPointsManager m;
    m.m_etalonImage = reference;
    m.m_relaxedMode = c.relaxed;
    Json::Value p = Params(c.json);
    std::vector<cv::Rect> objects;
    EXPECT_EQ(m.checkExtraObjects(p, {0, 0}, crop, c.ignore, objects, false), c.rc) << c.name;
    ASSERT_EQ(objects.size(), c.objects) << c.name;
    if (!objects.empty())
      EXPECT_TRUE(std::any_of(objects.begin(), objects.end(),
                              [&](const cv::Rect& o) { return (o & c.first).area() == o.area(); }))
          << c.name;
    // Two close blobs must come back as separate rectangles, not as one joined box reported twice.
    if (objects.size() > 1) EXPECT_EQ((objects[0] & objects[1]).area(), 0) << c.name;
  }
  // Without a page mask the search cannot run.
  ClearPageMask();
  cv::Mat reference, crop;
  UvPair(150, reference, crop);
  CKeyPointsManager m;
  m.m_etalonImage = reference;
  Json::Value p = Params(uv);
  std::vector<cv::Rect> objects;
  EXPECT_EQ(m.checkExtraObjects(p, {0, 0}, crop, {}, objects, false), -1);
  EXPECT_TRUE(objects.empty());
}

TEST(KeyPointsManagerObjects, LearningAddsToThePageMask) {
  SetPageMask();
  // The temporary lock is held until the end of the statement and given back before
  // checkExtraObjects needs the mask itself.
  const int before = cv::countNonZero(patterns::LockMaskLumData()->m_maskLum);
  cv::Mat reference, crop;
  UvPair(200, reference, crop);
  CKeyPointsManager m;
  m.m_etalonImage = reference;
  Json::Value p = Params(R"({"checkExtraObjects":1,"light":128,"rect":"0,0,20,20"})");
  std::vector<cv::Rect> objects;
  // The last argument turns learning on. The object is still reported, but the call returns 0
  // because it has been accepted into the mask.
  EXPECT_EQ(m.checkExtraObjects(p, {0, 0}, crop, {}, objects, true), 0);
  EXPECT_EQ(objects.size(), 1u);
  {
    // The braces end this lock before the mask is locked again further down.
    patterns::LockedMaskLum data = patterns::LockMaskLumData();
    EXPECT_GT(cv::countNonZero(data->m_maskLum), before);
    // The blob's centre (60, 30) at 4000 pixels per metre.
    EXPECT_EQ(data->m_maskLum.at<uint8_t>(15, 30), 255);
  }
  // Outside learning the page mask stays as it is.
  const cv::Mat learnt = patterns::LockMaskLumData()->m_maskLum.clone();
  objects.clear();
  cv::Mat second;
  UvPair(0, reference, second);
  // The new blob lies far from the learnt one, so nothing in the mask can explain it.
  cv::circle(second, cv::Point(120, 130), 9, cv::Scalar(200), cv::FILLED);
  EXPECT_EQ(m.checkExtraObjects(p, {0, 0}, second, {}, objects, false), -1);
  EXPECT_EQ(objects.size(), 1u);
  EXPECT_EQ(cv::norm(patterns::LockMaskLumData()->m_maskLum, learnt, cv::NORM_INF), 0.0);
  ClearPageMask();
}

// An ultraviolet pattern (30 x 20 mm at 8000 pixels per metre): rows of
// microprint glowing at up to 150 on a dark ground.
cv::Mat UvMicroprint() {
  const cv::Mat print = croptest::drawCrop(Texture::Microprint, {240, 160});
  cv::Mat uv;
  // The scaling turns the picture round: a level of 200 becomes 30 and a level of 30 becomes 150,
  // so dark print on light paper turns into glowing print on a dark ground.
  print.convertTo(uv, CV_8UC1, -120.0 / 170.0, 30.0 + 200.0 * 120.0 / 170.0);
  return uv;
}

TEST(KeyPointsManagerObjects, VerdictsOfOneCheck) {
  // The whole check of a crop that shows the reference with a bright blob
  // the page's (empty) luminescence mask does not explain. Poor cells under
  // the blob fail their template test and take the probability from 99 down
  // to 95 (one bad of 25 cells) or 89 (two bad of 20).
  const cv::Mat reference = UvMicroprint();
  // A radius of 22 around (100, 80) gives a box of 45 x 45 pixels at (78, 58), larger than a cell
  // of 32 pixels, so at least one cell can be hidden by it.
  const cv::Point centre(100, 80);
  const int radius = 22;
  cv::Mat crop = reference.clone();
  cv::circle(crop, centre, radius, cv::Scalar(255), cv::FILLED);
  const cv::Rect blobBox(centre.x - radius, centre.y - radius, 2 * radius + 1, 2 * radius + 1);

  const Json::Value base = Params(R"({"rect":"0,0,30,20","staticFlag":1,"shiftX":0,"shiftY":0,"stdShiftX":100,
      "stdShiftY":100,"checkExtraObjects":1,"light":128,"checkColor":1,"hueDisp":5})");
  const Points found = croptest::uniquePoints(Detect(reference, base));
  ASSERT_GE(found.keyPoints.size(), 110u);

  // The cells of the check's 4-mm grid under the blob, the most covered first.
  std::vector<cv::Rect> grid;
  patterns::tileCells(reference, {32, 32}, 33, grid);
  std::vector<int> under;
  // The cells may overlap, so more than one can contain the centre. Two are needed for the rows
  // with two bad cells.
  for (size_t i = 0; i < grid.size(); ++i)
    if (grid[i].contains(centre)) under.push_back(static_cast<int>(i));
  std::sort(under.begin(), under.end(),
            [&](int a, int b) { return (grid[a] & blobBox).area() > (grid[b] & blobBox).area(); });
  ASSERT_GE(under.size(), 2u);

  // A poor cell of the reference's key points that held 100 inliers over
  // totals above 1000.
  auto poorCell = [&](int index) {
    // The list gets the indexes of the found key points inside the cell. They stay valid only
    // because StoreReference is called below with every found point, in the same order and without
    // a shift.
    CellRecord cell;
    cell.f0 = cell.f1 = cell.f2 = cell.f7 = 100;
    cell.f3 = 1000;
    cell.f4 = 1001;
    cell.f6 = index;
    for (size_t k = 0; k < found.keyPoints.size(); ++k) {
      const cv::Point2f& pt = found.keyPoints[k].pt;
      if (grid[static_cast<size_t>(index)].contains(cv::Point(cvRound(pt.x), cvRound(pt.y))))
        cell.L1.push_back(static_cast<int32_t>(k));
    }
    return cell;
  };
  // A cell that never held an inlier over the same totals, never judged.
  auto quietCell = [](int index) {
    CellRecord cell;
    cell.f3 = 1000;
    cell.f4 = 1001;
    cell.f6 = index;
    return cell;
  };

  struct Case {
    const char* name;
    int cells, bad;
    int hue;  // learnt hue; the sample's colour is red
    std::vector<cv::Rect> ignore;
    // Each bad cell costs its share of 100: one of 25 takes 99 to 95, and two of 20 take it to 89.
    // Between these two values the extra objects lose their precedence over a wrong colour.
    int percent;
    uint16_t result, diagnose;
    bool objectArea;
  };
  const Case cases[] = {
      {"95, colour misfit: the extra objects", 25, 1, 120, {}, 95, 0, 21, true},
      {"89, colour misfit: the colour", 20, 2, 120, {}, 89, 0, 250, true},
      {"89, colour fits: the extra objects", 20, 2, 0, {}, 89, 0, 21, true},
      {"89, blob ignored, colour fits: found", 20, 2, 0, {cv::Rect(70, 50, 60, 60)}, 89, 1, 1, false},
      {"89, blob ignored, colour misfit: the colour", 20, 2, 120, {cv::Rect(70, 50, 60, 60)}, 89, 0, 250, false},
      {"99 without bad cells, colour misfit: the extra objects", 20, 0, 120, {}, 99, 0, 21, true},
      {"99, blob ignored, colour fits: found", 20, 0, 0, {cv::Rect(70, 50, 60, 60)}, 99, 1, 1, false},
  };
  // The page mask (30 x 20 mm at 4000 pixels per metre) goes when the test
  // ends, whatever stopped it.
  struct PageMask {
    // The lock is a temporary and is gone when the constructor ends, so process can take it during
    // the test.
    PageMask() { patterns::LockMaskLumData()->m_maskLum = cv::Mat::zeros(80, 120, CV_8UC1); }
    ~PageMask() { ClearPageMask(); }
  } pageMask;
  for (const Case& c : cases) {
    Json::Value p = base;
    p["hue"] = c.hue;
    StoreReference(p, found, static_cast<int>(found.keyPoints.size()), 0);
    std::vector<CellRecord> cells;
    // The bad cells come first and lie under the blob; the others only fill up the total by which
    // the loss is divided.
    for (int i = 0; i < c.cells; ++i) cells.push_back(i < c.bad ? poorCell(under[i]) : quietCell(i));
    // A cell without key points would not be judged as intended, and the expected percentage would
    // then have no basis.
    for (int i = 0; i < c.bad; ++i) ASSERT_FALSE(cells[static_cast<size_t>(i)].L1.empty()) << c.name;
    patterns::writeCellsToJson(p, "cellInliersParams", cells);

    CKeyPointsManager m;
    m.m_etalonImage = reference;
    // This red has a hue of 0, so a taught hue of 0 fits and one of 120 does not.
    m.addSampleColor(7, {200, 10, 10}, true);
    Element e;
    EXPECT_EQ(m.process(p, crop, c.ignore, e.e), 0) << c.name;
    EXPECT_EQ(static_cast<int>(e.e.PercentValue), c.percent) << c.name;
    EXPECT_EQ(e.e.ElementResult, c.result) << c.name;
    EXPECT_EQ(e.e.ElementDiagnose, c.diagnose) << c.name;
    // The bad cells' areas (merged where they meet) and, unless ignored, the
    // blob's, rows counted from the bottom of the reference.
    const cv::Rect blobUp(blobBox.x, reference.rows - blobBox.y - blobBox.height, blobBox.width, blobBox.height);
    std::vector<cv::Rect> areas;
    for (int i = 0; i < e.areas(); ++i) {
      const TRect a = e.e.AreaList->List[i];
      areas.emplace_back(a.left, a.top, a.right - a.left, a.bottom - a.top);
    }
    if (c.bad == 0 && !c.objectArea) EXPECT_TRUE(areas.empty()) << c.name;
    if (c.bad > 0) EXPECT_GE(areas.size(), 1u) << c.name;
    if (c.objectArea) {
      bool covered = false;
      // The blob may be part of a larger merged area, so the test asks only that a single area
      // contains it completely.
      for (const cv::Rect& r : areas) covered = covered || (r & blobUp) == blobUp;
      EXPECT_TRUE(covered) << c.name;
    }
    if (c.bad == 0 && c.objectArea) {
      // The blob alone: about its own rectangle.
      ASSERT_EQ(areas.size(), 1u) << c.name;
      // Without bad cells nothing can be merged with the blob. Its box has 45 x 45 = 2025 pixels,
      // and up to 2531 are accepted.
      EXPECT_LE(areas[0].area(), blobUp.area() * 5 / 4) << c.name;
    }
  }
}

// ---------------------------------------------------------------- update

TEST(KeyPointsManagerUpdate, EarlyExitsAndShift) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  const Json::Value base =
      Params(R"({"rect":"0,0,100,20","staticFlag":1,"shiftY":0,"stdShiftX":100,"stdShiftY":100})");
  const Points found = Detect(crop, base);
  struct Case {
    const char* name;
    float shift;
    // An update run does not reject a shift of 241, which process would diagnose as 28. It writes
    // DontCheckShift into the description, which turns that check off from then on.
    bool dontCheckShift;
  };
  const Case cases[] = {{"inside the limit", 100.0f, false}, {"gross shift", 241.0f, true}};
  for (const Case& c : cases) {
    CKeyPointsManager m;
    m.m_etalonImage = crop;
    Json::Value p = base;
    p["shiftX"] = static_cast<int>(c.shift);
    StoreReference(p, found, 30, 0, {c.shift, 0.0f});
    EXPECT_EQ(m.updateTeach(p, crop), 0) << c.name;
    EXPECT_EQ(p.isMember("DontCheckShift"), c.dontCheckShift) << c.name;
    // updateTeach leaves the flag set when it returns, and a following process call clears it, as
    // CellTeachMinLowered shows.
    EXPECT_TRUE(m.m_updateTeach) << c.name;
    EXPECT_NEAR(m.m_shiftX, c.shift, 1e-3) << c.name;  // pixels, unconverted
  }

  // Nine key points: -1 and, without a colour check, no change at all.
  Json::Value nine = Params(R"({"rect":"0,0,2,2"})");
  // The reference itself is good, with 20 points; the nine dots of the current crop are what stops
  // the run.
  StoreReference(nine, Detect(Dots(30), nine), 20, 0);
  const Json::Value before = nine;
  CKeyPointsManager m;
  m.m_etalonImage = Dots(9);
  EXPECT_EQ(m.updateTeach(nine, Dots(9)), -1);
  EXPECT_EQ(nine, before);
  Json::Value empty = base;
  EXPECT_EQ(m.updateTeach(empty, cv::Mat()), -1);
  Json::Value mode10 = Params(R"({"mode":10})");
  // Mode 10 counts as success although nothing is learnt; the next line shows the description
  // unchanged.
  EXPECT_EQ(m.updateTeach(mode10, crop), 0);
  EXPECT_EQ(mode10, Params(R"({"mode":10})"));
}

TEST(KeyPointsManagerUpdate, TemplatePatternWithColour) {
  // The template path rewrites the thresholds, the colour check the spread:
  // 190 against 150 with hueDisp 5 gives 11.
  cv::Mat reference, crop;
  // Amplitudes 30 and 52 give a score of 50. That misses the default threshold of 80, so the
  // update run stores 55, the same value as in ScoresSafeModeAndUpdate.
  CorrelatedPair(30, 52, reference, crop);
  CKeyPointsManager m;
  m.m_etalonImage = reference;
  m.addSampleColor(7, {0, 212, 255}, false);  // consulted whatever the flag
  Json::Value p = Params(R"({"templateMatching":1,"checkColor":1,"hue":150,"hueDisp":5})");
  EXPECT_EQ(m.updateTeach(p, crop), 0);
  EXPECT_EQ(p["hueDisp"].asInt(), 11);
  EXPECT_EQ(p["threshTemplateMatching"].asInt(), 55);
  EXPECT_EQ(p["threshOk"].asInt(), 55);
  EXPECT_TRUE(m.m_updateTeach);
}

TEST(KeyPointsManagerUpdate, CellTeachMinLowered) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  Json::Value p = Params(R"({"rect":"0,0,100,20","staticFlag":1,"shiftX":0,"shiftY":0,"stdShiftX":100,
                              "stdShiftY":100})");
  const Points found = Detect(crop, p);
  StoreReference(p, found, 30, 10);
  // A stable cell over two inliers and eight decoys, taught with 8.
  CellRecord cell;
  cell.f0 = 8;
  cell.f1 = 10;
  cell.f2 = 9;
  cell.f3 = 20;
  cell.f4 = 40;
  cell.flag = 1;
  cell.f6 = 0;
  cell.f7 = 6;
  // Indexes 0 and 1 are true copies, while 30 to 37 fall among the ten decoys. Two of the ten
  // listed points can become inliers, and 2 is the value f0 takes after the update.
  for (int i : {0, 1, 30, 31, 32, 33, 34, 35, 36, 37}) {
    cell.L1.push_back(i);
    cell.L2.push_back(90);
  }
  patterns::writeCellsToJson(p, "cellInliersParams", {cell});
  CKeyPointsManager m;
  m.m_etalonImage = crop;
  ASSERT_EQ(m.updateTeach(p, crop), 0);
  const std::vector<CellRecord> after = patterns::readCellsFromJson(p, "cellInliersParams");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].f0, 2);
  EXPECT_EQ(after[0].flag, 0);
  // The check with the same crop now finds the cell good enough.
  Element e;
  // The check works on a copy of the updated description, the way a later run would receive it.
  Json::Value q = p;
  EXPECT_EQ(m.process(q, crop, {}, e.e), 0);
  EXPECT_EQ(e.e.ElementResult, 1);
  // The flag was still set by updateTeach. process clears it, so an ordinary check does not go on
  // rewriting the description.
  EXPECT_FALSE(m.m_updateTeach);
}

}  // namespace

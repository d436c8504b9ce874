// Teaching key-point patterns from rendered samples: the teaching sample,
// the taught parameters of a pattern, the hue of its sample colours, the
// sample groups, and a check of the taught pattern by the manager itself.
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

#include "authenticity/keypoints/JsonText.h"
#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsManager.h"
#include "authenticity/keypoints/KeyPointsPreprocessor.h"
#include "authenticity/keypoints/KeyPointsTeacher.h"
#include "authenticity/keypoints/Oracle.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/patterns/PatternJsonForms.h"
#include "authenticity/keypoints/TeachEntry.h"
#include "results/records/authenticity_records.h"

namespace {

using namespace keypoints;
using croptest::Texture;
using patterns::CellRecord;

// Members of extra replace the defaults of the same name. The defaults fit the reference crop: at
// resolution 8000, 8 px/mm, the rectangle of 20 x 10 gives the 160 x 80 pixels of Reference().
Json::Value EntryParams(const std::string& extra = "{}") {
  Json::Value p = testjson::Parse(R"({"id":7,"resolution":8000,"rect":"0,0,20,10","staticFlag":1})");
  const Json::Value more = testjson::Parse(extra);
  for (const std::string& k : more.getMemberNames()) p[k] = more[k];
  return p;
}

cv::Mat Reference() { return croptest::drawCrop(Texture::Guilloche, {160, 80}); }

// The crop moved by (dx, dy) inside a frame of its own size, with noise.
cv::Mat Jittered(const cv::Mat& crop, double dx, double dy, uint64_t seed) {
  cv::Mat out;
  const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  // The matrix maps source to destination, so positive dx and dy move the content right and down.
  // The strip uncovered at the edge is filled with the grey value 200.
  cv::warpAffine(crop, out, t, crop.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(200));
  cv::RNG rng(seed);
  // The noise has negative values, so the sum is formed in signed 16 bits; the conversion back to
  // 8 bits clamps it to 0..255 instead of wrapping.
  cv::Mat noise(out.size(), CV_16SC1), wide;
  rng.fill(noise, cv::RNG::NORMAL, 0, 4);
  out.convertTo(wide, CV_16SC1);
  wide += noise;
  wide.convertTo(out, CV_8UC1);
  return out;
}

// The i-th genuine sample: moved by up to 3 pixels.
cv::Mat GenuineShifted(const cv::Mat& reference, int i) {
  // The seeds depend on i alone, so sample i is the same image in whichever test draws it. The
  // movement and the noise use separate generators.
  cv::RNG rng(static_cast<uint64_t>(1000 + i));
  // One draw a statement: the arguments of a call are evaluated in no
  // fixed order.
  const double dy = rng.uniform(-3.0, 3.0);
  // dy is drawn before dx. Exchanging the two statements would give other samples and break the
  // checksum of the jittered fixture.
  const double dx = rng.uniform(-3.0, 3.0);
  return Jittered(reference, dx, dy, static_cast<uint64_t>(i));
}

// A manager holding the reference of pattern 7 and `count` samples in all
// (the reference itself is the first).
void Collect(CKeyPointsManager& m, int count, const std::string& extra = "{}", const cv::Mat& reference = Reference()) {
  // The image and its resolution must be in the manager before saveEtalon, which takes the
  // reference from there and enters it as the first sample. The loop then adds count - 1 more, so
  // a count of 12 means the reference and 11 jittered samples. A failed ASSERT leaves this
  // function but not the calling test, which is why some callers check the sample count
  // themselves.
  m.m_etalonImage = reference;
  m.m_imageResolution = 8000;
  Json::Value p = EntryParams(extra);
  ASSERT_EQ(m.saveEtalon(p), 0);
  for (int i = 1; i < count; ++i) ASSERT_EQ(m.addTeachSample(7, GenuineShifted(reference, i)), 0);
}

// The element starts zeroed, and its destructor releases the element data however the enclosing
// block is left, also through a failed ASSERT. Keep one object per process() call and do not copy
// it, since each object frees its own data.
struct Element {
  TAuthenticityImageElement e{};
  ~Element() { FreeAuthenticityElementData(e); }
};

using croptest::Points;

// The key points the teaching sample finds in the crop.
Points Detect(const cv::Mat& crop, Json::Value params) {
  // The parameters are taken by value, so whatever preprocessing and detection do with them stays
  // out of the caller's JSON. The steps have to match those of teaching, because the tests compare
  // these points with the ones the manager finds.
  KeyPointsPreprocessor pre({}, params);
  cv::Mat prepared;
  pre.preprocessImage(crop, prepared);
  Points out;
  KeyPointsDetector d(params, 0);
  d.detectAndCompute(prepared, false, {kDetectorFast, kDescriptorBrief}, out.keyPoints, out.descriptors, params);
  return out;
}


// A stored reference of the first `copies` key points and `decoys` far
// away key points with random descriptors.
void StoreReference(Json::Value& params, const Points& found, int copies, int decoys) {
  std::vector<cv::KeyPoint> points;
  // The matrix starts with no rows but with the final width and type, which push_back requires of
  // the rows that follow. Row i has to describe points[i], so each loop appends to both in step.
  cv::Mat descriptors(0, found.descriptors.cols, CV_8UC1);
  for (int i = 0; i < copies; ++i) {
    points.push_back(found.keyPoints.at(static_cast<size_t>(i)));
    descriptors.push_back(found.descriptors.row(i).clone());
  }
  cv::RNG rng(99);
  for (int i = 0; i < decoys; ++i) {
    // The x coordinates grow by 97 from 1500, so the decoys are distinct and lie far outside the
    // crops of at most 240 x 160 pixels. They can be matched by descriptor, but their place fits
    // no common shift.
    points.emplace_back(cv::Point2f(1500.0f + 97.0f * i, 900.0f + 53.0f * (i % 7)), 7.0f);
    cv::Mat row(1, found.descriptors.cols, CV_8UC1);
    rng.fill(row, cv::RNG::UNIFORM, 0, 256);
    descriptors.push_back(row);
  }
  patterns::writeKeyPointsToJson(params, "detectorKeyPoints", points);
  patterns::writeMatToJson(params, "descriptorImg", descriptors);
}

// Records with equal ids keep the order of insertion, so the last of the range is the newest. The
// result refers into the manager: it is valid as long as the manager lives and the record stays in
// its container.
const SampleShiftStat& LastRecord(const CKeyPointsManager& m) {
  auto range = m.m_shiftStatistics.samples.equal_range(7);
  EXPECT_NE(range.first, range.second);
  return std::prev(range.second)->second;
}

// ------------------------------------------------------------ fixtures

// FNV-1a over the pixels, row by row.
uint64_t Checksum(const cv::Mat& m) {
  uint64_t h = 1469598103934665603ull;
  for (int r = 0; r < m.rows; ++r) {
    // Going through row pointers and counting only cols x elemSize bytes leaves out the padding
    // between rows, which a matrix may have and whose content is undefined.
    const uint8_t* p = m.ptr<uint8_t>(r);
    for (size_t i = 0; i < m.cols * m.elemSize(); ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  return h;
}

// The crops and the jittered samples are drawn alike by every compiler. A
// fixture whose draws are taken in an order the compiler chooses (two draws
// among the arguments of one call) is another image under gcc than under
// clang, and every key-point count taught from it differs between the
// builds.
TEST(TeachFixtures, DrawnAlikeByEveryCompiler) {
  struct Case {
    const char* name;
    cv::Mat image;
    uint64_t checksum;
  };
  // A sum belongs to the exact seed, size, noise and drawing order. If a fixture is changed on
  // purpose, its sum has to be taken anew, and the limits in the teaching tests that rest on the
  // image need another look.
  const Case cases[] = {
      {"guilloche", Reference(), 0x0f2086824fc61c61ull},
      {"microprint", croptest::drawCrop(Texture::Microprint, {240, 160}), 0x300376afd986eb55ull},
      {"photo", croptest::drawCrop(Texture::Photo, {240, 160}), 0x21522556067e48d5ull},
      {"jittered sample", GenuineShifted(Reference(), 1), 0x171e885a1b3e4e0aull},
  };
  for (const Case& c : cases) EXPECT_EQ(Checksum(c.image), c.checksum) << c.name;
}

// ------------------------------------------------------------ teaching sample

TEST(TeachSample, RefusedInput) {
  CKeyPointsManager m;
  // An empty image is refused before it is counted, so m_samplesCount stays 0. The next call, with
  // a real image but an unknown pattern, fails as well, yet has already been counted. The counter
  // therefore tells of images offered, not of samples kept.
  EXPECT_EQ(m.addTeachSample(7, cv::Mat()), -1);
  EXPECT_EQ(m.m_samplesCount, 0);
  EXPECT_EQ(m.addTeachSample(7, Reference()), -1);  // no such pattern
  EXPECT_EQ(m.m_samplesCount, 1);
  EXPECT_TRUE(m.m_samples.empty());
  EXPECT_TRUE(m.m_shiftStatistics.samples.empty());
}

TEST(TeachSample, TemplatePatternKeepsOnlyTemplateScores) {
  CKeyPointsManager m;
  m.m_etalonImage = Reference();
  Json::Value p = EntryParams(R"({"templateMatching":1})");
  ASSERT_EQ(m.saveEtalon(p), 0);
  ASSERT_EQ(m.addTeachSample(7, GenuineShifted(Reference(), 1)), 0);
  // A template pattern leaves a score and nothing else; key points or shift records here would
  // feed the key-point teaching of a pattern that does not use it.
  EXPECT_EQ(m.m_templateMatching.sampleScores.count(7), 1u);
  EXPECT_TRUE(m.m_samples.empty());
  EXPECT_TRUE(m.m_shiftStatistics.samples.empty());
  // A pattern without a template of its own gets an empty one and no score.
  m.storePatternParams(testjson::Parse(R"({"id":9,"resolution":8000,"templateMatching":1})"));
  ASSERT_EQ(m.addTeachSample(9, GenuineShifted(Reference(), 2)), 0);
  // The count is asserted before the subscript below, which would itself create an empty entry and
  // make the next check pass for nothing.
  ASSERT_EQ(m.m_templates.count(9), 1u);
  EXPECT_TRUE(m.m_templates[9].empty());
  EXPECT_EQ(m.m_templateMatching.sampleScores.count(9), 0u);
}

TEST(TeachSample, InliersOfTheRecord) {
  const cv::Mat crop = croptest::drawCrop(Texture::Microprint, {240, 160});
  const Json::Value base = EntryParams(R"({"staticFlag":0})");
  // The reference is built from points found in the very crop that is later taught. The copied
  // points then match exactly, with shift 0, and the number of inliers equals the number of
  // copies.
  const Points found = croptest::uniquePoints(Detect(crop, base));
  ASSERT_GE(found.keyPoints.size(), 40u);
  struct Case {
    const char* name;
    int copies, decoys;
    bool noData;
    uint32_t inliers;
    bool enough;
  };
  // The limit for a valid record lies between 14 and 15 inliers. With four matches no shift is
  // estimated at all. With 14 copies and 10 decoys the flag list has 24 entries, of which 14 are
  // 1.
  const Case cases[] = {
      {"4 selected matches: no data", 4, 0, true, 0, false},
      {"14 inliers are not enough", 14, 10, false, 14, false},
      {"15 inliers are", 15, 10, false, 15, true},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    // The pattern's own resolution is 8000, class 2. The record must show class 3, so the class
    // follows the resolution of the image and not that of the pattern.
    m.m_imageResolution = 16000;
    Json::Value p = base;
    StoreReference(p, found, c.copies, c.decoys);
    // Storing the parameters directly, without saveEtalon, enters no reference sample, so
    // m_samples holds just the one taught below.
    m.storePatternParams(p);
    ASSERT_EQ(m.addTeachSample(7, crop), 0) << c.name;
    ASSERT_EQ(m.m_samples.size(), 1u) << c.name;
    EXPECT_EQ(m.m_samples[0].id, 7) << c.name;
    EXPECT_EQ(static_cast<int>(m.m_samples[0].keyPoints.size()), m.m_samples[0].descriptors.rows) << c.name;
    const SampleShiftStat& r = LastRecord(m);
    EXPECT_EQ(r.count1, c.inliers) << c.name;
    EXPECT_EQ(r.valid, c.enough) << c.name;
    EXPECT_EQ(r.resolutionClass, 3) << c.name;
    if (c.noData) {
      // A shift of 1000 stands for "not measured". The record is stored all the same, and its
      // valid flag keeps the number out of the learnt shift.
      EXPECT_EQ(r.shiftX, 1000) << c.name;
      EXPECT_EQ(r.shiftY, 1000) << c.name;
      EXPECT_TRUE(r.matchFlags.empty()) << c.name;
    } else {
      EXPECT_EQ(r.shiftX, 0) << c.name;
      EXPECT_EQ(r.shiftY, 0) << c.name;
      EXPECT_EQ(r.matchFlags.size(), static_cast<size_t>(c.copies + c.decoys)) << c.name;
      EXPECT_EQ(std::count(r.matchFlags.begin(), r.matchFlags.end(), 1), static_cast<long>(c.inliers)) << c.name;
    }
  }
}

TEST(TeachSample, ShiftAgreesWithOpenCv) {
  const cv::Mat reference = Reference();
  struct Shift {
    double dx, dy;
  };
  // The shifts cover both signs on each axis and fractions of a pixel, so exchanged axes, a
  // reversed direction or a wrong sign would fail by more than the tolerance of one pixel.
  for (const Shift s : {Shift{3, -2}, Shift{-4, 1}, Shift{1.5, 2.5}}) {
    CKeyPointsManager m;
    m.m_etalonImage = reference;
    m.m_imageResolution = 8000;
    Json::Value p = EntryParams();
    ASSERT_EQ(m.saveEtalon(p), 0);
    const cv::Mat sample = Jittered(reference, s.dx, s.dy, 5);
    ASSERT_EQ(m.addTeachSample(7, sample), 0);
    const SampleShiftStat& r = LastRecord(m);
    EXPECT_TRUE(r.valid) << s.dx;
    EXPECT_EQ(r.resolutionClass, 2);

    // saveEtalon has written the reference's key points and descriptors into p, so the same JSON
    // serves for detecting in the sample and for reading the stored reference.
    const Points cur = Detect(sample, p);
    const std::vector<cv::KeyPoint> ref = patterns::readKeyPointsFromJson(p, "detectorKeyPoints");
    cv::BFMatcher matcher(cv::NORM_L2, true);
    std::vector<cv::DMatch> matches;
    // The stored reference is the query and the sample the train set; queryIdx therefore indexes
    // ref and trainIdx the current points. Exchanging them would reverse the sign of the shift.
    // Cross-checking keeps only pairs that choose each other.
    matcher.match(patterns::readMatFromJson(p, "descriptorImg"), cur.descriptors, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& d : matches) {
      from.push_back(ref[static_cast<size_t>(d.queryIdx)].pt);
      to.push_back(cur.keyPoints[static_cast<size_t>(d.trainIdx)].pt);
    }
    // The least-median method needs no pixel threshold and copes with wrong pairs as long as they
    // are fewer than half. The last column of the 2 x 3 matrix is the translation that the record
    // has to agree with.
    const cv::Mat affine = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::LMEDS);
    ASSERT_FALSE(affine.empty());
    // The record keeps whole pixels.
    EXPECT_NEAR(r.shiftX, affine.at<double>(0, 2), 1.0) << s.dx;
    EXPECT_NEAR(r.shiftY, affine.at<double>(1, 2), 1.0) << s.dy;
  }
}

TEST(TeachSample, OverridesApplyToTheSampleOnly) {
  const cv::Mat reference = Reference();
  size_t plain = 0, overridden = 0;
  for (bool withOverride : {false, true}) {
    CKeyPointsManager m;
    m.m_etalonImage = reference;
    Json::Value p = EntryParams();
    ASSERT_EQ(m.saveEtalon(p), 0);
    // The copy is taken after saveEtalon and before the override, so the comparison at the end
    // shows any write to the stored parameters by addTeachSample.
    const Json::Value stored = m.m_patternParams["7"];
    // The override is entered after the reference has been stored, so it acts on the added sample
    // alone. A higher response threshold accepts fewer corners, which makes the effect visible in
    // the number of key points.
    if (withOverride) m.m_paramOverrides["7"]["DETECTOR_FAST_RESPONSE_THRESHOLD"] = 120;
    ASSERT_EQ(m.addTeachSample(7, GenuineShifted(reference, 1)), 0);
    (withOverride ? overridden : plain) = m.m_samples.back().keyPoints.size();
    EXPECT_EQ(m.m_patternParams["7"], stored);
  }
  EXPECT_GT(plain, 0u);
  EXPECT_LT(overridden, plain);
}

// ------------------------------------------------------------ hue

TEST(TeachHue, AgreesWithColorsysAndNumpy) {
  // The hues lie on both sides of 0: 43 / 255 x 60 gives 10, 22 / 255 x 60 gives 5, and 360 - 42 /
  // 255 x 60 gives 350. A plain mean would be 121, a green that none of the samples shows.
  const std::vector<SampleColor> colours = {{255, 0, 42}, {255, 43, 0}, {255, 22, 0}};
  std::istringstream hues(oracle::Run("hue 255,0,42 255,43,0 255,22,0"));
  std::vector<int> h(3, -1);
  hues >> h[0] >> h[1] >> h[2];
  ASSERT_EQ(h, (std::vector<int>{350, 10, 5})) << "colorsys oracle";
  // The spread of 350, 10, 5 is 90 or more: the low hues turn by 360.
  std::istringstream first(oracle::Run("std 350 10 5"));
  double mean = 0, deviation = 0;
  first >> mean >> deviation;
  // The truncated deviation of the raw hues is 161, far beyond 90. This is the condition for
  // turning; without it the test would not reach the wrap-around case.
  ASSERT_GE(static_cast<int>(deviation) * 2, 180);
  std::istringstream turned(oracle::Run("std 350 370 365"));
  turned >> mean >> deviation;
  ASSERT_GT(deviation, 0.0) << "numpy oracle";

  CKeyPointsManager m;
  for (const SampleColor& c : colours) m.addSampleColor(7, c, true);
  int32_t hue = -5, spread = -5;
  EXPECT_EQ(getHueStatistics(m, 7, hue, spread), 0);
  // Turned, the hues are 350, 370 and 365 with mean 361.7; truncated to 361 and turned back by 360
  // this gives 1. The deviation of 8.5 is truncated to 8.
  EXPECT_EQ(hue, static_cast<int>(mean) - 360);
  EXPECT_EQ(spread, static_cast<int>(deviation));
  EXPECT_EQ(hue, 1);
  EXPECT_EQ(spread, 8);
}

TEST(TeachHue, OneColourAndNone) {
  CKeyPointsManager m;
  m.addSampleColor(7, {0, 0, 255}, true);
  int32_t hue = -5, spread = -5;
  EXPECT_EQ(getHueStatistics(m, 7, hue, spread), 0);
  EXPECT_EQ(hue, 240);
  // A single colour has no deviation of its own and gets a spread of 20 instead of 0. Three
  // colours above give their real spread of 8, so 20 is not a lower limit for larger lists.
  EXPECT_EQ(spread, 20);
  // Both outputs are set back to a value no hue can have, so the checks below show that neither of
  // the two calls writes to them. The order of the calls matters, as the first one changes the
  // outcome of the second.
  hue = spread = -5;
  EXPECT_EQ(getHueStatistics(m, 8, hue, spread), -1);  // no list: entered empty
  EXPECT_EQ(getHueStatistics(m, 8, hue, spread), 0);   // an empty list
  EXPECT_EQ(hue, -5);
  EXPECT_EQ(spread, -5);
}

// ------------------------------------------------------------ taught parameters

TEST(TeachStatResults, AbsentPatternAndZeroResolution) {
  CKeyPointsManager m;
  Json::Value result = testjson::Parse(R"({"kept":1})");
  int32_t light = 5;
  // An absent pattern is not an error: the call returns 0 and leaves the result and the light as
  // they were.
  EXPECT_EQ(teach::getStatResults(m, 7, result, light), 0);
  EXPECT_EQ(result, testjson::Parse(R"({"kept":1})"));
  EXPECT_EQ(light, 5);

  m.storePatternParams(testjson::Parse(R"({"id":7,"resolution":0,"templateMatching":1,"light":128})"));
  // Samples are pretended to exist, so a missing totalNsamples below is due to the early return
  // and not to an empty teaching. The light is read before the resolution is refused, and so it
  // changes even though the call returns -1.
  m.m_samplesCount = 3;
  EXPECT_EQ(teach::getStatResults(m, 7, result, light), -1);
  EXPECT_EQ(light, 128);
  EXPECT_EQ(result, testjson::Parse(R"({"kept":1})"));
  EXPECT_FALSE(m.m_patternParams["7"].isMember("threshTemplateMatching"));
  EXPECT_FALSE(m.m_patternParams["7"].isMember("totalNsamples"));
}

TEST(TeachStatResults, TemplatePattern) {
  CKeyPointsManager m;
  // Four in all means three added samples, and totalNsamples below counts these three without the
  // reference.
  Collect(m, 4, R"({"templateMatching":1,"light":6})");
  m.m_oviResults["oviHue"] = 33;
  m.addSampleColor(7, {255, 43, 0}, true);
  Json::Value result;
  int32_t light = 0;
  ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0);
  EXPECT_EQ(light, 6);
  ASSERT_TRUE(result.isMember("threshTemplateMatching"));
  const int thresh = result["threshTemplateMatching"].asInt();
  EXPECT_GE(thresh, 55);
  EXPECT_EQ(result["threshOk"].asInt(), thresh);
  EXPECT_EQ(result["totalNsamples"].asInt(), 3);
  EXPECT_EQ(result["hue"].asInt(), 10);
  EXPECT_EQ(result["hueDisp"].asInt(), 20);
  EXPECT_EQ(result["oviHue"].asInt(), 33);
  for (const char* key : {"detectorKeyPoints", "descriptorImg", "cellInliersParams", "totalInliersTresh"})
    EXPECT_FALSE(result.isMember(key)) << key;
  // The taught values go to the stored pattern as well as to the output, so a later call on the
  // same manager starts from them.
  EXPECT_EQ(m.m_patternParams["7"], result);
}

TEST(TeachStatResults, ThresholdRules) {
  // No template scores: the threshold comes out 0 and "threshOk" stays.
  CKeyPointsManager m;
  m.storePatternParams(testjson::Parse(R"({"id":7,"resolution":8000,"templateMatching":1,"threshOk":85})"));
  Json::Value result;
  int32_t light = 0;
  ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0);
  // A threshold of 0 means that nothing was learnt, so it must not replace the existing acceptance
  // limit of 85. Without a list of colours the hue and its spread are written as -1.
  EXPECT_EQ(result["threshTemplateMatching"].asInt(), 0);
  EXPECT_EQ(result["threshOk"].asInt(), 85);
  EXPECT_EQ(result["hue"].asInt(), -1);
  EXPECT_EQ(result["hueDisp"].asInt(), -1);

  // Two key-point samples are too few: template matching at its threshold.
  CKeyPointsManager two;
  Collect(two, 2);
  ASSERT_EQ(two.m_samples.size(), 2u);
  ASSERT_EQ(teach::getStatResults(two, 7, result, light), 0);
  EXPECT_EQ(result["templateMatching"].asInt(), 1);
  // The comparison below means something only for a threshold other than 0, because a zero
  // threshold does not touch threshOk.
  ASSERT_NE(result["threshTemplateMatching"].asInt(), 0);
  EXPECT_EQ(result["threshOk"].asInt(), result["threshTemplateMatching"].asInt());
}

TEST(TeachStatResults, MissingLightAndModeComeOutNull) {
  CKeyPointsManager m;
  m.storePatternParams(testjson::Parse(R"({"id":7,"resolution":8000})"));
  Json::Value result;
  int32_t light = 9;
  ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0);
  // The light starts at 9 to show that it is overwritten: a null member converts to 0. The members
  // themselves appear in the result as null, so isMember alone does not tell a reader that a value
  // was given.
  EXPECT_EQ(light, 0);
  ASSERT_TRUE(result.isMember("light"));
  ASSERT_TRUE(result.isMember("templateMatching"));
  EXPECT_TRUE(result["light"].isNull());
  EXPECT_TRUE(result["templateMatching"].isNull());
}

TEST(TeachStatResults, ExclusionRectanglesGoAfterThePattern) {
  CKeyPointsManager m;
  m.storePatternParams(testjson::Parse(R"({"id":7,"resolution":8000})"));
  m.storePatternParams(testjson::Parse(R"({"id":8,"resolution":8000})"));
  m.addExcludedRects(7, {cv::Rect(0, 0, 10, 10)});
  m.addExcludedRects(8, {cv::Rect(5, 5, 10, 10), cv::Rect(20, 20, 5, 5)});
  Json::Value result;
  int32_t light = 0;
  ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0);
  // Teaching pattern 7 clears the whole collection, including the two rectangles of pattern 8.
  // Whoever teaches several patterns in turn must not count on later ones still finding theirs.
  EXPECT_TRUE(m.m_excludedRects.empty());
}

TEST(TeachStatResults, TaughtFromRenderedSamplesPassesItsOwnCheck) {
  const cv::Mat reference = Reference();
  CKeyPointsManager m;
  // Twelve samples fill more than one batch, so this run also goes through the merging of batches
  // that TeachStableKeyPoints checks separately.
  Collect(m, 12);
  m.m_oviResults["oviHue"] = 33;
  m.addSampleColor(7, {255, 0, 42}, true);
  m.addSampleColor(7, {255, 43, 0}, true);
  m.addSampleColor(7, {255, 22, 0}, true);
  Json::Value taught;
  int32_t light = 0;
  ASSERT_EQ(teach::getStatResults(m, 7, taught, light), 0);
  for (const char* key : {"threshTemplateMatching", "detectorKeyPoints", "descriptorImg", "cellInliersParams",
                          "cellsCoordinates", "totalInliersTresh", "totalInliersMean", "totalNsamples", "hue",
                          "hueDisp", "deltaShiftX", "deltaShiftY", "shiftX", "shiftY", "stdShiftX", "stdShiftY",
                          "patternDpi", "oviHue"})
    EXPECT_TRUE(taught.isMember(key)) << key;
  EXPECT_EQ(taught["totalNsamples"].asInt(), 11);
  EXPECT_EQ(taught["hue"].asInt(), 1);
  EXPECT_EQ(taught["hueDisp"].asInt(), 8);
  EXPECT_EQ(taught["templateMatching"].asInt(), 0);
  const std::vector<cv::KeyPoint> learnt = patterns::readKeyPointsFromJson(taught, "detectorKeyPoints");
  const cv::Mat rows = patterns::readMatFromJson(taught, "descriptorImg");
  ASSERT_FALSE(learnt.empty());
  EXPECT_EQ(static_cast<int>(learnt.size()), rows.rows);
  const std::vector<CellRecord> cells = patterns::readCellsFromJson(taught, "cellInliersParams");
  ASSERT_FALSE(cells.empty());
  // A cell refers to learnt key points by index, with one stability for each index. Merging or
  // filtering the points after the cells were formed would leave indices that point beyond the
  // list or at another point.
  for (const CellRecord& c : cells) {
    EXPECT_LE(c.f0, c.f1);
    EXPECT_EQ(c.L1.size(), c.L2.size());
    // The cast turns a negative index into a very large number, so this one comparison checks both
    // ends of the range.
    for (int32_t k : c.L1) EXPECT_LT(static_cast<size_t>(k), learnt.size());
  }
  // The learnt limit does not fall below 15, the number of inliers a record needs to be valid, and
  // the mean of the samples must reach the limit, or typical genuine samples would be rejected.
  EXPECT_GE(taught["totalInliersTresh"].asInt(), 15);
  EXPECT_GE(taught["totalInliersMean"].asInt(), taught["totalInliersTresh"].asInt());

  // The manager's check agrees: genuine samples pass, an erased one fails.
  for (int i = 20; i < 26; ++i) {
    // process() gets a fresh copy of the taught parameters each time, so that one check cannot
    // influence the next.
    Json::Value p = taught;
    Element e;
    EXPECT_EQ(m.process(p, GenuineShifted(reference, i), {}, e.e), 0) << i;
    EXPECT_EQ(e.e.ElementResult, 1) << i;
    EXPECT_EQ(e.e.ElementDiagnose, 1) << i;
  }
  cv::Mat erased = GenuineShifted(reference, 30);
  // The left 120 of 160 columns become flat grey, which leaves no corners there. The remaining
  // quarter still matches, so the sample must fail for its missing part and not for lack of an
  // image.
  erased(cv::Rect(0, 0, erased.cols * 3 / 4, erased.rows)).setTo(cv::Scalar(200));
  Json::Value p = taught;
  Element e;
  m.process(p, erased, {}, e.e);
  EXPECT_EQ(e.e.ElementResult, 0);
  EXPECT_NE(e.e.ElementDiagnose, 1);
}

TEST(TeachStatResults, BadSamples) {
  struct Case {
    const char* name;
    int count;
    bool noRect;
    bool otherWidth;
  };
  // Without "rect" the shift search keeps its smallest window (10 mm): the
  // pattern is taught as any other.
  const Case cases[] = {
      {"no sample beyond the reference", 1, false, false},
      {"no rect", 6, true, false},
      {"descriptors of another width", 6, false, true},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    Collect(m, c.count);
    // This is a reference into the manager's JSON, so removing the rectangle changes the pattern
    // that is taught below.
    Json::Value& stored = m.m_patternParams["7"];
    if (c.noRect) stored.removeMember("rect");
    // Every second sample is narrowed, starting with index 1; index 0, the reference, keeps its
    // width. Both kinds thus meet in one teaching run, and descriptors of different widths cannot
    // be compared with each other.
    if (c.otherWidth)
      for (size_t i = 1; i < m.m_samples.size(); i += 2)
        m.m_samples[i].descriptors = m.m_samples[i].descriptors.colRange(0, 32).clone();
    const Json::Value before = stored;
    Json::Value result;
    int32_t light = 0;
    ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0) << c.name;
    // With fewer than three samples the pattern falls back to template matching. The stored
    // reference descriptors stay as they were, and no cells or inlier limits are added.
    if (c.count < 3) {
      EXPECT_EQ(result["templateMatching"].asInt(), 1) << c.name;
      EXPECT_EQ(result["descriptorImg"], before["descriptorImg"]) << c.name;
      EXPECT_FALSE(result.isMember("cellInliersParams")) << c.name;
      EXPECT_FALSE(result.isMember("totalInliersTresh")) << c.name;
    } else {
      const std::vector<cv::KeyPoint> learnt = patterns::readKeyPointsFromJson(result, "detectorKeyPoints");
      EXPECT_EQ(static_cast<int>(learnt.size()), patterns::readMatFromJson(result, "descriptorImg").rows) << c.name;
      for (const CellRecord& cell : patterns::readCellsFromJson(result, "cellInliersParams"))
        for (int32_t k : cell.L1) EXPECT_LT(static_cast<size_t>(k), learnt.size()) << c.name;
    }
  }
  // Samples of another size than the reference are taught all the same.
  CKeyPointsManager m;
  m.m_etalonImage = Reference();
  Json::Value p = EntryParams();
  ASSERT_EQ(m.saveEtalon(p), 0);
  // The samples move further with each i, to the right and upwards. Only the return code is
  // checked, since what can be learnt from such samples is not fixed here.
  for (int i = 1; i < 6; ++i)
    ASSERT_EQ(m.addTeachSample(7, croptest::shiftedSample(Reference(), 10 + i, i, -i, croptest::Damage::Noise)), 0);
  Json::Value result;
  int32_t light = 0;
  EXPECT_EQ(teach::getStatResults(m, 7, result, light), 0);
}

TEST(TeachStatResults, CellsOrRadiusBelowAPixelFallBackToTemplate) {
  struct Case {
    const char* name;
    const char* json;
  };
  const Case cases[] = {
      {"sensLevel -4: cells of 0 mm", R"({"sensLevel":-4})"},
      {"high-detail pattern at 4 px/mm: radius 0", R"({"hdPattern":1,"resolution":4000})"},
      {"0.3 px/mm: radius 0", R"({"resolution":300})"},
  };
  for (const Case& c : cases) {
    CKeyPointsManager m;
    // The samples are collected with usable parameters, and the extreme ones are entered
    // afterwards. Detection has then worked normally, and the fallback is caused by the teaching
    // step alone.
    Collect(m, 6);
    const Json::Value extra = testjson::Parse(c.json);
    for (const std::string& k : extra.getMemberNames()) m.m_patternParams["7"][k] = extra[k];
    Json::Value result;
    int32_t light = 0;
    // A cell or radius that shrinks to 0 pixels is not reported as an error: the call returns 0
    // and switches the pattern to template matching. Callers have to look at templateMatching to
    // notice it.
    ASSERT_EQ(teach::getStatResults(m, 7, result, light), 0) << c.name;
    EXPECT_EQ(result["templateMatching"].asInt(), 1) << c.name;
    EXPECT_FALSE(result.isMember("cellInliersParams")) << c.name;
    EXPECT_FALSE(result.isMember("totalInliersTresh")) << c.name;
  }
}

// ------------------------------------------------------------ stable key points

struct SampleLists {
  KeyPointLists kp;
  DescriptorLists d;
};

// The lists follow the order of m_samples, so entry 0 is the reference and kp[i] belongs to d[i].
// The descriptor matrices are only new headers on the manager's data; writing into one would alter
// the manager's sample.
SampleLists ListsOf(const CKeyPointsManager& m) {
  SampleLists out;
  for (const KeyPointsSample& s : m.m_samples) {
    out.kp.push_back(s.keyPoints);
    out.d.push_back(s.descriptors);
  }
  return out;
}

TEST(TeachStableKeyPoints, BatchOfTwo) {
  CKeyPointsManager m;
  Collect(m, 2);
  const SampleLists s = ListsOf(m);
  ASSERT_EQ(s.kp.size(), 2u);
  KeyPointsTeacher t(m.m_samples, 8.0, m.m_patternParams["7"]);
  // The steps are called one by one here, so the test hands the teacher's parameters to its
  // estimator itself. This has to happen before the cell map and the matching use the estimator.
  t.m_estimator.params = t.m_params;
  InliersCellMap map(8, m.m_templates[7], t.m_estimator);

  // The candidates confirmed by the one other sample: hits 1, stability 100.
  t.m_keyPoints = s.kp[0];
  std::vector<PointHits> hits;
  ASSERT_EQ(t.getEtalonInliers(s.kp, s.d, s.d[0], hits), 0);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(t.m_keyPoints.size(), hits.size());
  EXPECT_EQ(t.m_descriptorImg.rows, static_cast<int>(hits.size()));
  int confirmed = 0;
  for (const PointHits& h : hits) {
    EXPECT_TRUE(h.hits == 0 || h.hits == 1);
    confirmed += h.hits;
  }
  EXPECT_GE(confirmed, 15);
  std::vector<PointHits> none;
  // A batch of one has no other sample that could confirm a point, and the call returns -1.
  EXPECT_EQ(t.getEtalonInliers({s.kp[0]}, {s.d[0]}, s.d[0], none), -1);

  std::vector<cv::KeyPoint> k;
  cv::Mat e;
  std::vector<int32_t> stability;
  // The call above left its selection in the teacher. It is cleared so that formingInliersStat has
  // to build its points from the samples and cannot profit from earlier ones.
  t.m_keyPoints.clear();
  t.m_descriptors.clear();
  t.formingInliersStat(map, s.kp, s.d, k, e, stability);
  ASSERT_FALSE(k.empty());
  EXPECT_EQ(e.rows, static_cast<int>(k.size()));
  ASSERT_EQ(stability.size(), k.size());
  // Stability is a percentage, and with only two samples it can take no finer steps than a half.
  // At least one point must reach 100.
  for (int32_t v : stability) EXPECT_TRUE(v == 0 || v == 50 || v == 100) << v;
  EXPECT_EQ(*std::max_element(stability.begin(), stability.end()), 100);
}

TEST(TeachStableKeyPoints, UnconfirmedCandidateKeepsItsPlace) {
  CKeyPointsManager m;
  Collect(m, 4);
  const SampleLists s = ListsOf(m);
  KeyPointsTeacher t(m.m_samples, 8.0, m.m_patternParams["7"]);
  t.m_estimator.params = t.m_params;
  std::vector<cv::KeyPoint> candidates = s.kp[0];
  const cv::Mat rows = s.d[0];
  ASSERT_GT(rows.rows, 5);
  // The false point is inserted at index 5 here and its row at the same index below. If only one
  // of the two were moved, each later point would be compared with its neighbour's descriptor.
  candidates.insert(candidates.begin() + 5, cv::KeyPoint(cv::Point2f(900.0f, 700.0f), 7.0f));
  cv::Mat decoy(1, rows.cols, rows.type());
  cv::RNG(5).fill(decoy, cv::RNG::UNIFORM, 0, 256);
  cv::Mat withDecoy;
  cv::vconcat(std::vector<cv::Mat>{rows.rowRange(0, 5), decoy, rows.rowRange(5, rows.rows)}, withDecoy);
  std::vector<int32_t> stability;
  t.countStability(candidates, withDecoy, s.kp, s.d, stability);
  ASSERT_EQ(stability.size(), candidates.size());
  // The false point gets 0 but is not removed, so the result stays parallel to the candidates.
  // Dropping the entry would shift the stability of the points behind it by one.
  EXPECT_EQ(stability[5], 0);
  EXPECT_GT(*std::max_element(stability.begin(), stability.end()), 50);
}

TEST(TeachStableKeyPoints, BatchesAndMerge) {
  struct Case {
    int count;
    size_t batches;  // batches that gave key points
  };
  // 23 samples: {0..9}, {0, 10..19} and {0, 20, 21}; the last, small batch
  // gives key points too.
  for (const Case c : {Case{3, 1}, Case{11, 1}, Case{12, 2}, Case{23, 3}}) {
    CKeyPointsManager m;
    Collect(m, c.count);
    const SampleLists s = ListsOf(m);
    KeyPointsTeacher t(m.m_samples, 8.0, m.m_patternParams["7"]);
    t.m_estimator.params = t.m_params;
    InliersCellMap map(8, m.m_templates[7], t.m_estimator);
    KeyPointLists batchKeyPoints;
    DescriptorLists batchDescriptors;
    std::vector<int32_t> stability;
    // The batch lists are outputs for inspection, while the merged points and rows end up in the
    // teacher's members. Points, rows and stability must stay parallel after merging, because the
    // cells refer to them by one index.
    t.formStableKeyPointsByBatches(map, s.kp, s.d, batchKeyPoints, batchDescriptors, stability);
    EXPECT_EQ(batchKeyPoints.size(), c.batches) << c.count;
    ASSERT_FALSE(t.m_keyPoints.empty()) << c.count;
    EXPECT_EQ(t.m_descriptorImg.rows, static_cast<int>(t.m_keyPoints.size())) << c.count;
    EXPECT_EQ(stability.size(), t.m_keyPoints.size()) << c.count;
    // No two learnt key points share a place.
    for (size_t i = 0; i < t.m_keyPoints.size(); ++i)
      for (size_t j = i + 1; j < t.m_keyPoints.size(); ++j) EXPECT_NE(t.m_keyPoints[i].pt, t.m_keyPoints[j].pt);
  }
}

// ------------------------------------------------------------ groups

struct EntryGroups {
  int rc = 0;
  std::vector<int32_t> representatives, members, outliers;
};

EntryGroups GroupsOf(CKeyPointsManager& m) {
  EntryGroups g;
  g.rc = teach::getSampleGroups(m, g.representatives, g.members, g.outliers);
  return g;
}

TEST(TeachSampleGroups, FewSamples) {
  struct Case {
    int count;
    std::vector<int32_t> representatives;
  };
  // Two samples cannot be compared in groups, so both are named as representatives. Three and four
  // that resemble each other give no entries at all, which is a normal outcome with code 0 and not
  // a failure.
  for (const Case& c : {Case{2, {0, 1}}, Case{3, {}}, Case{4, {}}}) {
    CKeyPointsManager m;
    Collect(m, c.count);
    const Json::Value before = m.m_patternParams["7"];
    const EntryGroups g = GroupsOf(m);
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.representatives, c.representatives) << c.count;
    EXPECT_TRUE(g.members.empty()) << c.count;
    EXPECT_TRUE(g.outliers.empty()) << c.count;
    // The pattern keeps its parameters for the teaching that follows.
    EXPECT_EQ(m.m_patternParams["7"], before) << c.count;
  }
}

TEST(TeachSampleGroups, DisjointSampleIsAnOutlier) {
  const cv::Mat reference = Reference();
  CKeyPointsManager m;
  m.m_etalonImage = reference;
  Json::Value p = EntryParams();
  ASSERT_EQ(m.saveEtalon(p), 0);
  for (int i = 1; i <= 4; ++i) {
    // The third sample shows another texture of the same size, so it can stand out only through
    // its content.
    const cv::Mat sample = i == 3 ? croptest::drawCrop(Texture::Photo, {160, 80}, 21) : GenuineShifted(reference, i);
    ASSERT_EQ(m.addTeachSample(7, sample), 0);
  }
  // Position 2 stands for sample 3.
  const EntryGroups g = GroupsOf(m);
  EXPECT_EQ(g.rc, 0);
  EXPECT_EQ(g.outliers, (std::vector<int32_t>{2}));
  EXPECT_EQ(std::count(g.representatives.begin(), g.representatives.end(), 2), 0);
  // One of the four samples is the outlier; the other three must turn up as representatives or
  // members, none lost and none listed twice.
  EXPECT_EQ(g.representatives.size() + g.members.size(), 3u);
}

TEST(TeachSampleGroups, TemplatePatternsAndZeroResolution) {
  const cv::Mat reference = Reference();
  CKeyPointsManager m;
  Collect(m, 2);
  // saveEtalon takes its reference from m_etalonImage, so the image is exchanged before pattern 8
  // is stored. Pattern 7 keeps what it learnt from the earlier one.
  m.m_etalonImage = croptest::drawCrop(Texture::Photo, {120, 80}, 3);
  Json::Value t = testjson::Parse(R"({"id":8,"resolution":8000,"templateMatching":1})");
  ASSERT_EQ(m.saveEtalon(t), 0);
  ASSERT_EQ(m.addTeachSample(8, m.m_etalonImage), 0);
  ASSERT_EQ(m.addTeachSample(8, croptest::drawCrop(Texture::Microprint, {120, 80}, 4)), 0);
  // The key-point pattern gives 0 and 1; the template one its low scores
  // (the unrelated sample, position 1, and the genuine one, 0), merged.
  const EntryGroups g = GroupsOf(m);
  EXPECT_EQ(g.rc, 0);
  // Both patterns contribute 0 and 1, and the merged list names each position once.
  EXPECT_EQ(g.representatives, (std::vector<int32_t>{0, 1}));

  // One pattern with resolution 0 makes the whole call return -1, although patterns 7 and 8 gave
  // groups a moment before.
  m.m_patternParams["9"] = testjson::Parse(R"({"id":9,"resolution":0})");
  EXPECT_EQ(GroupsOf(m).rc, -1);
}

}  // namespace

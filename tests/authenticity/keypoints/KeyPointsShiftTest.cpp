// Shift estimation and inlier marking, against known shifts and against the
// matrix library's own robust estimate on the same matches.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/KeyPointsShift.h"
#include "authenticity/keypoints/PatternCrops.h"
#include "authenticity/patterns/PatternJsonForms.h"

using croptest::Texture;

namespace {

using namespace keypoints;

// Feeds matched point pairs with a known shift into the detector's inlier estimation and checks
// the resulting matrix, the flag per reference point and the running counter. Pairs come from a
// seeded generator, from drawn crops, or from cut-outs of a page image moved inside a 20 pixel
// margin; in those runs OpenCV's RANSAC fit on the same selected matches serves as a second
// opinion. The shift class is also called directly for its inlier count, tolerances and range
// test. The second constructor argument picks the behaviour under test: 1 checks, 2 widens learnt
// limits, 0 collects statistics. A detector keeps results in its own members between calls, so
// each case builds a fresh one.
Json::Value Description() {
  Json::Value d;
  d["rect"] = "0,0,20,10";
  d["resolution"] = 8000;
  d["light"] = 6;
  d["staticFlag"] = 1;
  return d;
}

// n reference points, the sample points moved by the shift with a little
// jitter; every outlierEvery-th match points at a wrong sample point.
struct Synthetic {
  // In generated data the two lists run in parallel: index i is the same point in both, so a match
  // is right when queryIdx equals trainIdx. The image tests fill them with detected points, where
  // that does not hold, and use the struct only to hand points to OpenCvShift.
  std::vector<cv::KeyPoint> reference, sample;
  std::vector<cv::DMatch> matches;
};

// The fixed seed makes every run see the same points. They lie in x 5 to 155 and y 5 to 75, and
// each sample point differs from its true place by less than half a pixel per axis.
Synthetic MakeSynthetic(int n, cv::Point2f shift, int outlierEvery, uint64_t seed = 3) {
  Synthetic s;
  cv::RNG rng(seed);
  for (int i = 0; i < n; ++i) {
    // One draw a statement: the arguments of a call are evaluated in no
    // fixed order.
    const float ry = rng.uniform(5.0f, 75.0f);
    const float rx = rng.uniform(5.0f, 155.0f);
    const cv::Point2f r(rx, ry);
    s.reference.emplace_back(r, 7.0f);
    const float jy = rng.uniform(-0.4f, 0.4f);
    const float jx = rng.uniform(-0.4f, 0.4f);
    s.sample.emplace_back(r + shift + cv::Point2f(jx, jy), 7.0f);
  }
  // The distance of match i is i, so the list is already in ascending order and any prefix of it
  // is the best part. The tests rely on this when they cut their selected matches from the front.
  for (int i = 0; i < n; ++i) {
    int train = i;
    // With outlierEvery 3 and n 60, i = 2 gives (14 + 13) % 60 = 27. A wrong match would hit its
    // own partner only if 6i + 13 were a multiple of n; that sum is odd, so keep n even, as the
    // callers do. Point 27 is then claimed by two reference points, its own and number 2.
    if (outlierEvery > 0 && i % outlierEvery == outlierEvery - 1) train = (i * 7 + 13) % n;
    s.matches.emplace_back(i, train, static_cast<float>(i));
  }
  return s;
}

// The fit also allows rotation and uniform scale, but only the last column, the translation, is
// returned. It is comparable with a pure shift as long as the fitted rotation and scale stay close
// to none. Matches further than 3 pixels from the model count as outliers in it.
cv::Point2f OpenCvShift(const Synthetic& s, const std::vector<cv::DMatch>& matches) {
  std::vector<cv::Point2f> from, to;
  for (const cv::DMatch& m : matches) {
    from.push_back(s.reference[static_cast<size_t>(m.queryIdx)].pt);
    to.push_back(s.sample[static_cast<size_t>(m.trainIdx)].pt);
  }
  const cv::Mat a = cv::estimateAffinePartial2D(from, to, cv::noArray(), cv::RANSAC, 3.0);
  // OpenCV returns an empty matrix when it finds no model. The huge shift then fails the caller's
  // comparison instead of letting at() read a matrix without data.
  if (a.empty()) return {1e9f, 1e9f};
  return {static_cast<float>(a.at<double>(0, 2)), static_cast<float>(a.at<double>(1, 2))};
}

TEST(KeyPointsShift, KnownShiftsWithOutliersAgreeWithOpenCv) {
  struct Case {
    cv::Point2f shift;
    int points;
    int outlierEvery;  // 3: a third of the matches wrong
  };
  const Case cases[] = {
      {{12.0f, -7.0f}, 60, 3}, {{-30.5f, 4.25f}, 100, 3}, {{0.0f, 0.0f}, 40, 3},
      {{45.0f, 33.0f}, 120, 4}, {{-8.0f, -60.0f}, 80, 0},
  };
  for (const Case& c : cases) {
    const Synthetic s = MakeSynthetic(c.points, c.shift, c.outlierEvery);
    // Only the case with 120 points is cut here: 100 matches are selected for the estimate, while
    // all 120 are still passed for marking.
    std::vector<cv::DMatch> selected(s.matches.begin(),
                                     s.matches.begin() + std::min<size_t>(100, s.matches.size()));
    KeyPointsDetector detector(Description(), 1);
    cv::Mat translation;
    std::vector<int64_t> flags;
    // Starting at 5 rather than 0 shows that the call adds its inliers to the counter and does not
    // overwrite it.
    int64_t counter = 5;
    ASSERT_EQ(detector.estimateInliers(s.reference, s.sample, s.matches, selected, translation, flags, counter), 0);
    // An assertion, because the reads below need a filled matrix: x is in row 0, column 2 and y in
    // row 1, column 2, both as doubles.
    ASSERT_EQ(translation.rows, 3) << c.shift;
    const cv::Point2f ours(static_cast<float>(translation.at<double>(0, 2)),
                           static_cast<float>(translation.at<double>(1, 2)));
    EXPECT_NEAR(ours.x, c.shift.x, 1.0) << c.shift;
    EXPECT_NEAR(ours.y, c.shift.y, 1.0) << c.shift;
    const cv::Point2f theirs = OpenCvShift(s, selected);
    EXPECT_NEAR(ours.x, theirs.x, 1.0) << c.shift;
    EXPECT_NEAR(ours.y, theirs.y, 1.0) << c.shift;
    // Every correct match and no wrong one is an inlier.
    ASSERT_EQ(flags.size(), s.reference.size());
    int64_t inliers = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
      // Must stay the same rule as in MakeSynthetic: with 3, the indices 2, 5, 8 and so on are
      // wrong. Match i starts at reference point i, so the flag index can be used as the match
      // index.
      const bool wrong = c.outlierEvery > 0 && static_cast<int>(i) % c.outlierEvery == c.outlierEvery - 1;
      // A wrong match can still land near its true place only by chance.
      if (!wrong) {
        EXPECT_EQ(flags[i], 1) << c.shift << " point " << i;
      }
      inliers += flags[i];
    }
    EXPECT_EQ(counter, 5 + inliers);
    // The description holds no learnt shift or spread, so there is no range the shift could leave.
    EXPECT_FALSE(detector.outside);
  }
}

// Reference crop and sample with the crop moved by (dx, dy) inside a 20
// pixel margin: the estimate is (20 + dx, 20 + dy).
TEST(KeyPointsShift, DrawnCropsMovedByKnownAmounts) {
  // Both offsets must stay within the 20 pixel margin, or part of the crop would leave the sample.
  // The largest here is 18, which puts the crop at (38, 38).
  struct Case {
    Texture texture;
    int dx, dy;
    croptest::Damage damage;
  };
  const Case cases[] = {
      {Texture::Guilloche, 0, 0, croptest::Damage::None},
      {Texture::Guilloche, 7, -5, croptest::Damage::Noise},
      {Texture::Photo, -11, 9, croptest::Damage::Blur},
      {Texture::Photo, 15, 3, croptest::Damage::Brighter},
      {Texture::Microprint, -4, -12, croptest::Damage::Erased},
      {Texture::Guilloche, 18, 18, croptest::Damage::Erased},
  };
  for (const Case& c : cases) {
    const cv::Mat crop = croptest::drawCrop(c.texture, {160, 80});
    const cv::Mat sample = croptest::shiftedSample(crop, 20, c.dx, c.dy, c.damage);
    Json::Value d = Description();
    d["lowContrast"] = true;
    // This detector sees the reference and later makes the estimate; the sample gets a detector
    // and an output description of its own, so that its detection cannot change what the estimate
    // reads.
    KeyPointsDetector detector(d, 1);
    std::vector<cv::KeyPoint> refPoints, samplePoints;
    cv::Mat refDesc, sampleDesc;
    Json::Value out = d;
    detector.detectAndCompute(crop, true, {kDetectorFast, kDescriptorBrief}, refPoints, refDesc, out);
    KeyPointsDetector sampleDetector(d, 1);
    Json::Value sampleOut = d;
    sampleDetector.detectAndCompute(sample, false, {kDetectorFast, kDescriptorBrief}, samplePoints, sampleDesc,
                                    sampleOut);
    ASSERT_GT(refDesc.rows, 20);
    ASSERT_GT(sampleDesc.rows, 20);
    // The two lists play different parts in the estimate: the shift is found from the selected
    // matches, and then the matches in the full list are marked against it.
    std::vector<cv::DMatch> all, selected;
    ASSERT_EQ(matchDescriptorsWeighted(refDesc, sampleDesc, {}, all, selected), 0);
    cv::Mat translation;
    std::vector<int64_t> flags;
    int64_t counter = 0;
    // The estimate reads its settings from params, so the description as the reference detection
    // left it has to be put there before the call.
    detector.params = out;
    ASSERT_EQ(detector.estimateInliers(refPoints, samplePoints, all, selected, translation, flags, counter), 0);
    ASSERT_FALSE(translation.empty());
    const double tx = translation.at<double>(0, 2), ty = translation.at<double>(1, 2);
    EXPECT_NEAR(tx, 20 + c.dx, 1.0) << c.dx << "," << c.dy;
    EXPECT_NEAR(ty, 20 + c.dy, 1.0) << c.dx << "," << c.dy;
    EXPECT_GE(counter, 15);

    // Inliers agree with the ground truth: each marked reference point's
    // match lands within the tolerance of its true place.
    for (const cv::DMatch& m : all) {
      // Flags are indexed by reference point, not by position in the match list, hence the lookup
      // through queryIdx.
      if (flags[static_cast<size_t>(m.queryIdx)] == 0) continue;
      const cv::Point2f r = refPoints[static_cast<size_t>(m.queryIdx)].pt;
      const cv::Point2f s = samplePoints[static_cast<size_t>(m.trainIdx)].pt;
      // The limit of 10 pixels is the default tolerance that ToleranceTable pins down. With dx =
      // 7, an inlier has to lie between 17 and 37 pixels to the right of its reference point.
      EXPECT_LT(std::fabs(s.x - r.x - (20 + c.dx)), 10.0f);
      EXPECT_LT(std::fabs(s.y - r.y - (20 + c.dy)), 10.0f);
    }
    // The match list stays empty because OpenCvShift takes the matches as a separate argument and
    // reads only the points from here.
    Synthetic s{refPoints, samplePoints, {}};
    const cv::Point2f theirs = OpenCvShift(s, selected);
    EXPECT_NEAR(tx, theirs.x, 1.0) << c.dx << "," << c.dy;
    EXPECT_NEAR(ty, theirs.y, 1.0) << c.dx << "," << c.dy;
  }
}

// Crops of a rendered page (the 300 dpi white image of the light checks'
// genuine set): the personal data, the dot screen and the machine-readable
// zone, moved by known amounts.
TEST(KeyPointsShift, CropsOfARenderedPage) {
  // The directory is a macro set by the build. A file that cannot be read gives an empty image and
  // no exception, so the assertion that follows is what reports it.
  const cv::Mat page =
      cv::imread(std::string(TAVRIN_LIGHTSET_DIR) + "/td3-300-genuine/white.bmp", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(page.empty());
  struct Case {
    const char* name;
    cv::Rect crop;
    int dx, dy;
    croptest::Damage damage;
  };
  const Case cases[] = {
      {"names", {540, 180, 160, 80}, 5, 3, croptest::Damage::Noise},
      {"dot screen", {1120, 300, 160, 80}, 7, -2, croptest::Damage::None},
      {"data field", {560, 300, 160, 80}, -9, 6, croptest::Damage::Brighter},
      {"MRZ characters", {100, 880, 160, 80}, 12, -10, croptest::Damage::Blur},
  };
  for (const Case& c : cases) {
    // The intersection equals the crop only if the crop lies wholly on the page. Without this
    // check a page of another size would make OpenCV throw when the region is taken.
    ASSERT_EQ(c.crop & cv::Rect(0, 0, page.cols, page.rows), c.crop) << c.name;
    // A region of a Mat shares its pixels with the page; the clone gives the crop memory of its
    // own, so work on it cannot alter the page for later cases.
    const cv::Mat crop = page(c.crop).clone();
    const cv::Mat sample = croptest::shiftedSample(crop, 20, c.dx, c.dy, c.damage);
    Json::Value d = Description();
    d["lowContrast"] = true;
    KeyPointsDetector detector(d, 1);
    std::vector<cv::KeyPoint> refPoints, samplePoints;
    cv::Mat refDesc, sampleDesc;
    Json::Value out = d;
    detector.detectAndCompute(crop, true, {kDetectorFast, kDescriptorBrief}, refPoints, refDesc, out);
    KeyPointsDetector sampleDetector(d, 1);
    Json::Value sampleOut = d;
    sampleDetector.detectAndCompute(sample, false, {kDetectorFast, kDescriptorBrief}, samplePoints, sampleDesc,
                                    sampleOut);
    ASSERT_GT(refDesc.rows, 10) << c.name;
    std::vector<cv::DMatch> all, selected;
    ASSERT_EQ(matchDescriptorsWeighted(refDesc, sampleDesc, {}, all, selected), 0);
    cv::Mat translation;
    std::vector<int64_t> flags;
    int64_t counter = 0;
    detector.params = out;
    detector.estimateInliers(refPoints, samplePoints, all, selected, translation, flags, counter);
    ASSERT_FALSE(translation.empty()) << c.name;
    EXPECT_NEAR(translation.at<double>(0, 2), 20 + c.dx, 1.0) << c.name;
    EXPECT_NEAR(translation.at<double>(1, 2), 20 + c.dy, 1.0) << c.name;
    Synthetic s{refPoints, samplePoints, {}};
    const cv::Point2f theirs = OpenCvShift(s, selected);
    EXPECT_NEAR(translation.at<double>(0, 2), theirs.x, 1.0) << c.name;
    EXPECT_NEAR(translation.at<double>(1, 2), theirs.y, 1.0) << c.name;
  }
}

// Pins the order of the checks. Fewer than five selected matches end the call with 0 before the
// description is looked at, so four matches with an empty description give 0 and not -1. Five pass
// that check, but a shift is found only from six on.
TEST(KeyPointsShift, TooFewMatchesOrNoDescription) {
  const Synthetic s = MakeSynthetic(30, {5.0f, 5.0f}, 0);
  struct Case {
    size_t selected;
    bool emptyDescription;
    int result;
    bool translated;
  };
  const Case cases[] = {{4, false, 0, false}, {5, false, 0, false}, {5, true, -1, false},
                        {6, false, 0, true},  {4, true, 0, false}};
  for (const Case& c : cases) {
    KeyPointsDetector detector(c.emptyDescription ? Json::Value() : Description(), 1);
    std::vector<cv::DMatch> selected(s.matches.begin(), s.matches.begin() + static_cast<long>(c.selected));
    cv::Mat translation;
    // The 7 is a marker, a value that marking does not produce, and it shows afterwards whether
    // the call touched the list.
    std::vector<int64_t> flags{7};
    int64_t counter = 0;
    EXPECT_EQ(detector.estimateInliers(s.reference, s.sample, s.matches, selected, translation, flags, counter),
              c.result);
    EXPECT_EQ(!translation.empty(), c.translated) << c.selected;
    // Both early exits leave the caller's flags as they were: too few matches, and an empty
    // description with result -1.
    if (c.selected < 5 || c.result != 0) {
      EXPECT_EQ(flags, std::vector<int64_t>{7}) << c.selected;
    } else if (!c.translated) {
      // Five matches get past the early exits, so the old flags are cleared, yet no shift is found
      // and none are written.
      EXPECT_TRUE(flags.empty());
    }
  }
}

// The flags passed in hold one entry per pair, and two pairs that end at the same sample point may
// not both be set.
TEST(KeyPointsShift, OneInlierPerSamplePoint) {
  // Reference points 0 and 1 both match sample point 0; point 1's error is
  // the more even one, so it keeps the bit.
  std::vector<MatchPair> pairs;
  // Each pair is displaced by exactly (3, 3), the shift passed in below, so its residual is zero.
  for (int i = 0; i < 8; ++i)
    pairs.push_back({10.0f * i, 5.0f, 10.0f * i + 3.0f, 8.0f, 0.0f});
  // Reads pair 0 before the next line moves it: the reference becomes (2, 7) and the sample (3,
  // 8), a displacement of (1, 1) and a residual of 2 on both axes. With the two lines swapped, x
  // would be 3 and the error no longer even.
  pairs[1] = {pairs[0].referenceX + 2.0f, 5.0f + 2.0f, pairs[0].sampleX, pairs[0].sampleY, 0.0f};
  // The displacement (2, 3) leaves a residual of (1, 0), smaller than the (2, 2) of pair 1. Pair 1
  // is still expected to win, so the choice does not go by the smallest residual.
  pairs[0].referenceX += 1.0f;  // error (2, 3): uneven
  KeyPointsShift shift(Description(), 1);
  std::vector<uint8_t> bits(pairs.size(), 0);
  const int32_t count = shift.countInliers(1, pairs, {3.0f, 3.0f}, bits);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[1], 1);
  std::vector<uint8_t> wrongSize(3, 0);
  // A flag list whose length differs from the number of pairs, here 3 against 8, yields no
  // inliers.
  EXPECT_EQ(shift.countInliers(1, pairs, {3.0f, 3.0f}, wrongSize), 0);
}

TEST(KeyPointsShift, ToleranceTable) {
  struct Case {
    const char* name;
    Json::Value staticFlag;  // null: absent
    Json::Value delta;       // null: absent
    float error;             // |residual| in x and y at shift (40, 0)
    bool inlier;
  };
  // The default limit lies between 9.5 and 10.5 pixels, and a stored 4 replaces it. A staticFlag
  // that is false or 0 widens the x limit to somewhere between 25 and 30.5 at a shift of 40; an
  // absent flag does not.
  const Case cases[] = {
      {"default tolerance", Json::Value(), Json::Value(), 9.5f, true},
      {"default tolerance exceeded", Json::Value(), Json::Value(), 10.5f, false},
      {"stored tolerance", Json::Value(), 4.0, 4.5f, false},
      {"floating pattern widens with the shift", false, Json::Value(), 25.0f, true},
      {"floating pattern, x up to 30", 0, Json::Value(), 30.5f, false},
  };
  for (const Case& c : cases) {
    Json::Value d = Description();
    // Description() sets the flag to 1, so it has to be removed before the cases that need it
    // absent can run.
    d.removeMember("staticFlag");
    if (!c.staticFlag.isNull()) d["staticFlag"] = c.staticFlag;
    if (!c.delta.isNull()) {
      d["deltaShiftX"] = c.delta;
      d["deltaShiftY"] = c.delta;
    }
    KeyPointsShift shift(d, 1);
    // y tolerance with the floating rule: 10 + 0 = 10, so keep y small.
    std::vector<MatchPair> pairs{{0.0f, 0.0f, 40.0f + c.error, std::min(c.error, 9.0f), 0.0f}};
    // With a single pair, a count of 1 means that this pair is an inlier.
    std::vector<uint8_t> bits(1, 0);
    EXPECT_EQ(shift.countInliers(1, pairs, {40.0f, 0.0f}, bits) == 1, c.inlier) << c.name;
  }
}

TEST(KeyPointsShift, ShiftOutsideTheLearntRange) {
  struct Case {
    const char* name;
    int std;
    int resolution;  // 0: absent
    float x;
    bool outside;
  };
  // The limit is four times the spread on either side of the learnt 100. A spread of 1 raised to 6
  // allows 24 pixels, so 124 is inside and 125 outside; a spread of 10 allows 40, which 139 keeps
  // and 141 breaks.
  const Case cases[] = {
      {"spread 1 at 8000 becomes 6: 24 inside", 1, 8000, 124.0f, false},
      {"spread 1 at 8000 becomes 6: 25 outside", 1, 8000, 125.0f, true},
      {"no resolution counts 8 pixels per millimetre", 1, 0, 75.0f, true},
      {"spread 10 kept", 10, 8000, 139.0f, false},
      {"spread 10 kept, beyond", 10, 8000, 141.0f, true},
      {"a learnt value beyond 1000 disables the test", 1001, 8000, 9000.0f, false},
  };
  for (const Case& c : cases) {
    Json::Value d;
    d["shiftX"] = 100;
    // The y shift tested is 0, equal to the learnt one, so that x alone decides each case.
    d["shiftY"] = 0;
    d["stdShiftX"] = c.std;
    d["stdShiftY"] = 50;
    if (c.resolution != 0) d["resolution"] = c.resolution;
    KeyPointsShift shift(d, 1);
    EXPECT_EQ(shift.isShiftOutside({c.x, 0.0f}), c.outside) << c.name;
  }
  // Without learnt values there is nothing to compare with, and even a shift of 5000 counts as
  // inside.
  KeyPointsShift empty(Json::Value(), 1);
  EXPECT_FALSE(empty.isShiftOutside({5000.0f, 0.0f}));
}

// A shift of 30 against a learnt 0 with spread 3 lies beyond the range: the spread counts as 6 and
// allows 24. Mode 2 answers this by widening the limits, mode 1 by reporting the shift as outside.
TEST(KeyPointsShift, UpdateModeWidensTheLearntLimits) {
  const Synthetic s = MakeSynthetic(40, {30.0f, 5.0f}, 0);
  Json::Value d = Description();
  d["shiftX"] = 0;
  d["shiftY"] = 5;
  d["stdShiftX"] = 3;
  d["stdShiftY"] = 3;
  d["shiftLimits"] = "0,0,10,10 ";
  KeyPointsDetector detector(d, 2);
  cv::Mat translation;
  std::vector<int64_t> flags;
  int64_t counter = 0;
  ASSERT_EQ(detector.estimateInliers(s.reference, s.sample, s.matches, s.matches, translation, flags, counter), 0);
  // In this mode the limits are stretched to take the shift in, so it is not reported.
  EXPECT_FALSE(detector.outside);
  // 1 + trunc((0 + 30) / 4) = 8; y stayed inside.
  EXPECT_EQ(detector.params["stdShiftX"].asInt(), 8);
  EXPECT_EQ(detector.params["stdShiftY"].asInt(), 3);
  // One pixel beyond the shift found (30 give or take the jitter).
  const double found = translation.at<double>(0, 2);
  ASSERT_NEAR(found, 30.0, 0.5);
  const cv::Rect box = patterns::ReadRectFromJson(detector.params, "shiftLimits");
  // Only the right edge moves: a shift of 30.2 gives 31, one of 29.8 gives 30. The y shift of 5 is
  // within the old 10, so the height stays.
  EXPECT_EQ(box, cv::Rect(0, 0, static_cast<int>(found + 1.0), 10));

  // Starts again from d, which still holds the narrow limits; the widened ones exist only in the
  // first detector's params.
  KeyPointsDetector checking(d, 1);
  flags.clear();
  checking.estimateInliers(s.reference, s.sample, s.matches, s.matches, translation, flags, counter);
  EXPECT_TRUE(checking.outside);
  EXPECT_EQ(checking.params["stdShiftX"].asInt(), 3);
}

TEST(KeyPointsShift, TeachingModeKeepsResidualsAndShift) {
  const Synthetic s = MakeSynthetic(40, {12.0f, -3.0f}, 4);
  KeyPointsDetector detector(Description(), 0);
  cv::Mat translation;
  std::vector<int64_t> flags;
  int64_t counter = 0;
  ASSERT_EQ(detector.estimateInliers(s.reference, s.sample, s.matches, s.matches, translation, flags, counter), 0);
  ASSERT_FALSE(translation.empty());
  // The stored shift is cut towards zero, not rounded: 11.9 is kept as 11 and -2.9 as -2. The same
  // cast is therefore applied here, and the check against 12 allows a difference of 1.
  EXPECT_EQ(detector.stats["shiftX"].asInt(), static_cast<int>(translation.at<double>(0, 2)));
  EXPECT_EQ(detector.stats["shiftY"].asInt(), static_cast<int>(translation.at<double>(1, 2)));
  EXPECT_NEAR(detector.stats["shiftX"].asInt(), 12, 1);
  const std::vector<int32_t> residuals = patterns::readByteListFromJson(detector.stats, "deltaStatX");
  // One x residual is kept per inlier, and the counter started at 0, so the two numbers must
  // agree.
  EXPECT_EQ(static_cast<int64_t>(residuals.size()), counter);
  for (int32_t r : residuals) EXPECT_LE(std::abs(r), 1);
}

TEST(KeyPointsShift, SeededDrawsGiveTheSameVerdictTwice) {
  // Past the sliding blocks the draws are random: with mostly wrong matches
  // the result depends on them.
  const Synthetic s = MakeSynthetic(90, {20.0f, 10.0f}, 0);
  // Only every fifth match stays right, 18 of 90. A changed one cannot fall back on its own
  // partner: 36i + 11 is odd and so no multiple of 90.
  Synthetic noisy = s;
  for (size_t i = 0; i < noisy.matches.size(); ++i)
    if (i % 5 != 0) noisy.matches[i].trainIdx = static_cast<int>((i * 37 + 11) % noisy.sample.size());
  std::vector<std::vector<int64_t>> runs;
  for (int run = 0; run < 2; ++run) {
    // A new detector per run starts the draws from the beginning, which is what makes the two flag
    // lists comparable.
    KeyPointsDetector detector(Description(), 1);
    cv::Mat translation;
    std::vector<int64_t> flags;
    int64_t counter = 0;
    detector.estimateInliers(noisy.reference, noisy.sample, noisy.matches, noisy.matches, translation, flags, counter);
    runs.push_back(flags);
  }
  EXPECT_EQ(runs[0], runs[1]);

  int calls = 0;
  KeyPointsDetector injected(Description(), 1);
  // Replaces the source of random numbers with a counting one. The lambda refers to calls, which
  // must outlive the detector and is therefore declared before it.
  injected.random = [&calls]() { return ++calls * 7919; };
  cv::Mat translation;
  std::vector<int64_t> flags;
  int64_t counter = 0;
  injected.estimateInliers(noisy.reference, noisy.sample, noisy.matches, noisy.matches, translation, flags, counter);
  // Shows that this input really reaches the random draws; otherwise the equal runs above would
  // prove nothing about seeding.
  EXPECT_GT(calls, 0);
}

TEST(KeyPointsShift, DefaultElement) {
  Json::Value d;
  makeDefaultKeyPointElement(cv::Rect(10, 20, 30, 5), d);
  // The text holds left, top, right and bottom, not width and height: 10 + 30 = 40 and 20 + 5 =
  // 25.
  EXPECT_EQ(d["rect"].asString(), "10,20,40,25");
  EXPECT_TRUE(d["staticFlag"].isBool());
  EXPECT_TRUE(d["mode"].isInt());
  EXPECT_EQ(d["mode"].asInt(), 2);
  EXPECT_EQ(d["light"].asInt(), 128);
  EXPECT_TRUE(d["lowContrast"].asBool());
  EXPECT_FALSE(d["templateMatching"].asBool());
  // An exact count, so a member added to or dropped from the default element has to be reflected
  // here.
  EXPECT_EQ(d.getMemberNames().size(), 16u);
}

}  // namespace

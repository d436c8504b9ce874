// Key-point detection, description and matching of pattern crops.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "authenticity/keypoints/KeyPointsDetector.h"
#include "authenticity/keypoints/PatternCrops.h"

using croptest::Texture;

namespace {

using namespace keypoints;

// Exercises the route from a pattern crop to matched descriptors on drawn textures and synthetic
// matrices. A KeyPointsDetector takes its settings from a JSON description, fills in defaults in
// its own params, finds corners, drops those near the edge or under an exclusion mask, and
// computes descriptors; free functions then match the descriptor rows and select the best pairs.
// Return codes separate unusable input (-1) from a run that merely finds nothing (0). The helper
// here supplies the base description, which the tests extend before constructing a detector, since
// the constructor receives it.
Json::Value PatternDescription() {
  Json::Value d;
  d["rect"] = "0,0,20,10";
  d["resolution"] = 8000;
  d["light"] = 6;
  return d;
}

// The contrast flag outranks a stored threshold: true forces 15 and false forces 50, even over a
// stored 40. The stored value counts when the flag is absent, and 50 is the fallback when both
// are.
TEST(KeyPointsDetector, FastThresholdFromTheContrastFlag) {
  struct Case {
    const char* name;
    Json::Value lowContrast;  // null: absent
    int stored;               // 0: absent
    int expected;
  };
  const Case cases[] = {
      {"low contrast over a stored threshold", true, 40, 15},
      {"normal contrast over a stored threshold", false, 40, 50},
      {"no flag keeps the stored threshold", Json::Value(), 40, 40},
      {"no flag and nothing stored", Json::Value(), 0, 50},
  };
  const cv::Mat crop = croptest::drawCrop(Texture::Guilloche, {160, 80});
  for (const Case& c : cases) {
    Json::Value d = PatternDescription();
    // A null must leave the key out altogether, because an absent flag is a different case from
    // false.
    if (!c.lowContrast.isNull()) d["lowContrast"] = c.lowContrast;
    if (c.stored != 0) d["DETECTOR_FAST_RESPONSE_THRESHOLD"] = c.stored;
    KeyPointsDetector detector(d, 1);
    std::vector<cv::KeyPoint> points;
    EXPECT_EQ(detector.detect(crop, cv::Mat(), kDetectorFast, points), 0) << c.name;
    // The threshold is read back from params after detect, so the test sees the value settled on
    // and does not depend on how many corners the texture gives.
    EXPECT_EQ(detector.params["DETECTOR_FAST_RESPONSE_THRESHOLD"].asInt(), c.expected) << c.name;
    EXPECT_EQ(detector.params["DETECTOR_FAST_NONMAX_SUPPRESSION"].asInt(), 1) << c.name;
  }
}

TEST(KeyPointsDetector, LowerThresholdFindsMoreCorners) {
  const cv::Mat crop = croptest::drawCrop(Texture::Photo, {160, 80});
  std::vector<size_t> counts;
  // The order matters for the checks below: counts[0] belongs to threshold 50 and counts[1] to
  // threshold 15.
  for (bool low : {false, true}) {
    Json::Value d = PatternDescription();
    d["lowContrast"] = low;
    KeyPointsDetector detector(d, 1);
    std::vector<cv::KeyPoint> points;
    detector.detect(crop, cv::Mat(), kDetectorFast, points);
    counts.push_back(points.size());
  }
  EXPECT_GT(counts[1], counts[0]);
  // Keeps the comparison meaningful: the stricter threshold must find something too.
  EXPECT_GT(counts[0], 0u);
}

TEST(KeyPointsDetector, CodesAndEmptyImages) {
  const cv::Mat crop = croptest::drawCrop(Texture::Guilloche, {160, 80});
  KeyPointsDetector detector(PatternDescription(), 1);
  std::vector<cv::KeyPoint> points;
  EXPECT_EQ(detector.detect(cv::Mat(), cv::Mat(), kDetectorFast, points), -1);
  // An unhandled detector code is no error: the call succeeds and gives no points.
  EXPECT_EQ(detector.detect(crop, cv::Mat(), 1, points), 0);
  EXPECT_TRUE(points.empty());
  ASSERT_EQ(detector.detect(crop, cv::Mat(), kDetectorFast, points), 0);
  ASSERT_FALSE(points.empty());

  cv::Mat descriptors;
  // compute may remove points from the list it is given, so it works on a copy and the detected
  // points remain for the later sizes.
  std::vector<cv::KeyPoint> kept = points;
  EXPECT_EQ(detector.compute(cv::Mat(), kDescriptorBrief, kept, descriptors), -1);
  // Descriptor code 0 means no description: success, no matrix, and the points stay untouched.
  EXPECT_EQ(detector.compute(crop, 0, kept, descriptors), 0);
  EXPECT_TRUE(descriptors.empty());
  EXPECT_EQ(kept.size(), points.size());

  struct Size {
    int stored;  // 0: absent
    int columns;
  };
  // Without a stored size 64 bytes are used. 16, 32 and 64 are accepted, while 20 yields no
  // descriptors yet still returns 0 and stays in params as it was given.
  for (const Size s : {Size{0, 64}, Size{16, 16}, Size{32, 32}, Size{64, 64}, Size{20, 0}}) {
    Json::Value d = PatternDescription();
    if (s.stored != 0) d["DESCRIPTOR_BRIEF_SIZE"] = s.stored;
    KeyPointsDetector sized(d, 1);
    kept = points;
    // Size 20 follows size 64, so the old matrix is dropped first; otherwise its 64 columns could
    // pass for a result.
    descriptors.release();
    EXPECT_EQ(sized.compute(crop, kDescriptorBrief, kept, descriptors), 0);
    EXPECT_EQ(descriptors.cols, s.columns) << s.stored;
    EXPECT_EQ(sized.params["DESCRIPTOR_BRIEF_SIZE"].asInt(), s.stored == 0 ? 64 : s.stored);
    if (s.columns != 0) {
      // Points and descriptor rows must stay in step, since matches refer to points by row index.
      EXPECT_EQ(descriptors.rows, static_cast<int>(kept.size()));
      EXPECT_EQ(descriptors.type(), CV_8UC1);
      // Points too near the edge for the patch are gone.
      for (const cv::KeyPoint& k : kept) EXPECT_GE(k.pt.x, 27.0f);
    }
  }
}

// Images without usable contrast are turned away quietly: the call returns 0 with no points and no
// descriptors. The three-channel row has the same content as the microprint one, so its format
// alone is what rejects it.
TEST(KeyPointsDetector, ContrastGateOnPatternCrops) {
  struct Case {
    const char* name;
    cv::Mat image;
    bool findsPoints;
  };
  const cv::Mat textured = croptest::drawCrop(Texture::Microprint, {160, 80});
  cv::Mat colour;
  cv::cvtColor(textured, colour, cv::COLOR_GRAY2BGR);
  cv::Mat faint;
  textured.convertTo(faint, CV_8UC1, 0.1, 150);  // 20 grey levels wide
  const Case cases[] = {
      {"uniform", cv::Mat(80, 160, CV_8UC1, cv::Scalar(120)), false},
      {"three channels", colour, false},
      {"narrow grey range", faint, false},
      {"microprint", textured, true},
  };
  for (const Case& c : cases) {
    // With the border the uniform crop gains strong edges against the black padding, yet no points
    // may come out of it: corners on that seam lie at the crop's edge, inside the margin that is
    // discarded.
    for (bool border : {false, true}) {
      Json::Value d = PatternDescription();
      KeyPointsDetector detector(d, 1);
      Json::Value out = d;
      // The marker is in the output description but not in the detector's own, so its
      // disappearance shows that the whole object was replaced and not merged.
      out["marker"] = 1;
      std::vector<cv::KeyPoint> points;
      cv::Mat descriptors;
      EXPECT_EQ(detector.detectAndCompute(c.image, border, {kDetectorFast, kDescriptorBrief}, points, descriptors, out),
                0);
      EXPECT_EQ(!points.empty(), c.findsPoints) << c.name << border;
      EXPECT_EQ(!descriptors.empty(), c.findsPoints) << c.name << border;
      // The description is replaced (losing the marker) only past the gate;
      // with the border the black padding itself gives contrast.
      if (!border) {
        EXPECT_EQ(out.isMember("marker"), !c.findsPoints) << c.name;
      }
      if (c.findsPoints) {
        // The input description holds no descriptor size, so 64 here shows that the defaults
        // filled in by the detector reach the caller.
        EXPECT_EQ(out["DESCRIPTOR_BRIEF_SIZE"].asInt(), 64);
      }
    }
  }
}

TEST(KeyPointsDetector, BorderKeepsPointsFivePixelsInside) {
  // A dark square whose corner lies 4 pixels inside the crop's left edge
  // (x = 34 once padded) and one well inside.
  cv::Mat crop(80, 160, CV_8UC1, cv::Scalar(220));
  // After 30 pixels of padding the left side stands at x = 34, one short of 35 = 30 + 5, the first
  // column that is kept.
  cv::rectangle(crop, cv::Rect(4, 30, 20, 20), cv::Scalar(20), cv::FILLED);
  cv::rectangle(crop, cv::Rect(80, 30, 20, 20), cv::Scalar(20), cv::FILLED);
  Json::Value d = PatternDescription();
  // Flat squares give plateaus of equal corner scores that non-maximum
  // suppression removes whole.
  d["DETECTOR_FAST_NONMAX_SUPPRESSION"] = 0;
  // Repeats the padding by hand and detects without any edge filter, to prove that corners exist
  // in the strip to be removed. Without this proof the bounds checked below could hold simply
  // because nothing was there.
  KeyPointsDetector raw(d, 1);
  std::vector<cv::KeyPoint> padded;
  cv::Mat work;
  cv::copyMakeBorder(crop, work, 30, 30, 30, 30, cv::BORDER_CONSTANT, cv::Scalar(0));
  raw.detect(work, cv::Mat(), kDetectorFast, padded);
  bool nearEdge = false;
  for (const cv::KeyPoint& k : padded) nearEdge |= std::lround(k.pt.x) >= 33 && std::lround(k.pt.x) < 35;
  ASSERT_TRUE(nearEdge) << "the fixture must give a corner just left of x = 35";

  KeyPointsDetector detector(d, 1);
  std::vector<cv::KeyPoint> points;
  cv::Mat descriptors;
  Json::Value out = d;
  // Descriptor code 0 leaves out the description step, which would itself drop points near the
  // edge and hide the effect of the five-pixel rule.
  detector.detectAndCompute(crop, true, {kDetectorFast, 0}, points, descriptors, out);
  ASSERT_FALSE(points.empty());
  bool inner = false;
  for (const cv::KeyPoint& k : points) {
    EXPECT_GE(std::lround(k.pt.x), 5);
    EXPECT_LT(std::lround(k.pt.x), crop.cols - 5);
    EXPECT_GE(std::lround(k.pt.y), 5);
    // Also checks the way back from padded coordinates: the square drawn at (80, 30) is detected
    // near (110, 60) and must be reported near (80, 30), within 2 pixels.
    inner |= std::fabs(k.pt.x - 80) < 2 && std::fabs(k.pt.y - 30) < 2;
  }
  EXPECT_TRUE(inner) << "the inner square's corner ends in crop coordinates";
}

// The mask applies under light 128 and is ignored under light 6. The second row doubles as a
// control: it shows that the left half does have points when nothing removes them.
TEST(KeyPointsDetector, ExclusionMaskByLightAndMargin) {
  const cv::Mat crop = croptest::drawCrop(Texture::Guilloche, {160, 80});
  // The mask forbids the left half of the crop.
  cv::Mat mask(80, 160, CV_8UC1, cv::Scalar(255));
  mask(cv::Rect(0, 0, 80, 80)).setTo(cv::Scalar(0));
  struct Case {
    int light;
    bool leftHalfEmpty;
  };
  for (const Case c : {Case{128, true}, Case{6, false}}) {
    Json::Value d = PatternDescription();
    d["light"] = c.light;
    d.removeMember("resolution");  // margin 0 without the border
    d["hdPattern"] = true;         // area in description units
    // As large as the crop, so that mask and crop coordinates coincide at a scale of 1.
    d["rect"] = "0,0,160,80";
    KeyPointsDetector detector(d, 1, mask);
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    Json::Value out = d;
    detector.detectAndCompute(crop, false, {kDetectorFast, kDescriptorBrief}, points, descriptors, out);
    ASSERT_FALSE(points.empty()) << c.light;
    bool left = false;
    // 79 and not 80 leaves one pixel of tolerance at the border between the two halves.
    for (const cv::KeyPoint& k : points) left |= k.pt.x < 79;
    EXPECT_EQ(!left, c.leftHalfEmpty) << c.light;
    // The mask serves a single detectAndCompute: afterwards it is gone, even under the light that
    // ignored it.
    EXPECT_TRUE(detector.exclusionMask.empty());
  }
}

TEST(KeyPointsDetector, FilterByMaskTable) {
  cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(0));
  mask(cv::Rect(10, 10, 10, 10)).setTo(cv::Scalar(255));
  struct Case {
    cv::Point2f at;
    int margin;
    bool kept;
  };
  // The margin is subtracted before the lookup: 42 - 30 = 12 hits 255 and stays, 35 - 30 = 5 hits
  // 0 and goes. A position outside the mask, such as 5 - 10 = -5, counts as allowed.
  const Case cases[] = {
      {{12.7f, 12.2f}, 0, true},   // on 255
      {{2.0f, 2.0f}, 0, false},    // on 0
      {{42.0f, 42.0f}, 30, true},  // moved back onto 255
      {{35.0f, 35.0f}, 30, false},
      {{25.0f, 5.0f}, 0, true},    // outside the mask
      {{5.0f, 5.0f}, 10, true},    // moved out of the mask
  };
  // One detector serves all rows, so filterByMask, unlike detectAndCompute, has to leave the mask
  // in place.
  KeyPointsDetector detector(PatternDescription(), 1, mask);
  for (const Case& c : cases) {
    std::vector<cv::KeyPoint> points{cv::KeyPoint(c.at, 7.0f)};
    detector.filterByMask(points, c.margin);
    EXPECT_EQ(points.size() == 1, c.kept) << c.at << " margin " << c.margin;
  }
  // With no mask given, the filter keeps everything.
  KeyPointsDetector unmasked(PatternDescription(), 1);
  std::vector<cv::KeyPoint> points{cv::KeyPoint({2.0f, 2.0f}, 7.0f)};
  unmasked.filterByMask(points, 0);
  EXPECT_EQ(points.size(), 1u);
}

// Reference descriptors and sample descriptors whose row i is row i of the
// reference moved by 0.01 * i in its first value: match i is row i at a
// distance growing with i.
void GradedDescriptors(int rows, cv::Mat& query, cv::Mat& train) {
  cv::RNG rng(5);
  query.create(rows, 32, CV_32FC1);
  rng.fill(query, cv::RNG::UNIFORM, 0.0, 100.0);
  // A deep copy is needed; plain assignment would share the pixels, and moving the rows of train
  // would move query as well.
  train = query.clone();
  for (int i = 0; i < rows; ++i) train.at<float>(i, 0) += 0.01f * static_cast<float>(i);
}

TEST(Matching, SelectionByDistanceAndWeight) {
  cv::Mat query, train;
  GradedDescriptors(150, query, train);
  std::vector<cv::DMatch> all, selected;
  // A limit of 0.0 means no limit, since rows at a positive distance are still matched. All 150
  // pairs are returned, but the selection stops at 100.
  ASSERT_EQ(matchDescriptors(query, train, 0.0, all, selected), 0);
  ASSERT_EQ(all.size(), 150u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].queryIdx, static_cast<int>(i));
  EXPECT_EQ(selected.size(), 100u);

  struct Case {
    const char* name;
    int heavyFrom;  // first query index of weight 80
    int heavyCount;
    size_t expected;
    bool onlyNearest;
  };
  // Weights above 60 count as heavy, and the selection keeps to them once there are enough. In the
  // first row 40 of weight 80 plus index 7 make 41, too few for 100 places, so the nearest 100 are
  // taken regardless of weight. In the second row 121 are heavy and fill the selection alone.
  const Case cases[] = {
      {"40 heavy: the 100 nearest, reordered", 100, 40, 100, true},
      {"120 heavy: the heavy ones", 30, 120, 100, false},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> weights(150, 10);
    for (int i = c.heavyFrom; i < c.heavyFrom + c.heavyCount && i < 150; ++i) weights[static_cast<size_t>(i)] = 80;
    // A few middling weights among the nearest.
    weights[3] = 50;
    // Just above the limit of 60, while the 50 on index 3 is just a middling weight, so the two
    // fall on different sides.
    weights[7] = 61;
    all.clear();
    selected.clear();
    ASSERT_EQ(matchDescriptorsWeighted(query, train, weights, all, selected), 0) << c.name;
    ASSERT_EQ(selected.size(), c.expected) << c.name;
    // Whichever way the matches were chosen, they come out in falling order of weight.
    for (size_t i = 1; i < selected.size(); ++i)
      EXPECT_GE(weights[static_cast<size_t>(selected[i - 1].queryIdx)], weights[static_cast<size_t>(selected[i].queryIdx)]);
    std::set<int> indexes;
    for (const cv::DMatch& m : selected) indexes.insert(m.queryIdx);
    if (c.onlyNearest) {
      // The largest index among the 100 nearest is 99, so none of the heavy matches from 100 on
      // was pulled in.
      EXPECT_EQ(*indexes.rbegin(), 99) << c.name;
      EXPECT_EQ(selected.front().queryIdx, 7);  // the only weight above 60 among them
    } else {
      for (int i : indexes) EXPECT_GT(weights[static_cast<size_t>(i)], 60) << c.name;
      // Index 7 is the lightest of the heavy matches but the nearest of them. Keeping it shows
      // that the 100 are cut by distance and not by weight; index 3 is nearer still but too light.
      EXPECT_EQ(indexes.count(7), 1u);
      EXPECT_EQ(indexes.count(3), 0u);
    }
  }
}

TEST(Matching, FewMatchesAndDistanceLimit) {
  cv::Mat query, train;
  GradedDescriptors(20, query, train);
  std::vector<cv::DMatch> all, selected;
  std::vector<int32_t> weights(20, 0);
  // The heaviest weight goes to the farthest row, so finding it in front shows that ordering by
  // weight also applies below 100 matches.
  weights[19] = 90;
  ASSERT_EQ(matchDescriptorsWeighted(query, train, weights, all, selected), 0);
  ASSERT_EQ(selected.size(), 20u);
  EXPECT_EQ(selected.front().queryIdx, 19);

  all.clear();
  selected.clear();
  // Row i lies at distance 0.01 * i, so the limit falls midway between 0.05 and 0.06 and rounding
  // cannot move a row across it.
  const double limit = 0.055;  // rows 0 to 5
  ASSERT_EQ(matchDescriptors(query, train, limit, all, selected), 0);
  EXPECT_EQ(selected.size(), 6u);

  struct Empty {
    cv::Mat q, t;
  };
  // Either side being empty is an error for both functions, and the output lists stay empty.
  for (const Empty& e : {Empty{cv::Mat(), train}, Empty{query, cv::Mat()}}) {
    std::vector<cv::DMatch> a, s;
    EXPECT_EQ(matchDescriptors(e.q, e.t, 0.0, a, s), -1);
    EXPECT_EQ(matchDescriptorsWeighted(e.q, e.t, weights, a, s), -1);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(s.empty());
  }
}

// Byte descriptors (as the BRIEF extractor gives them) match exactly as the
// matcher does on the bytes themselves: same pairs, same distances, the same
// first index among equally near candidates.
TEST(Matching, ByteDescriptorsAsTheMatcherOnBytes) {
  struct Case {
    const char* name;
    int queryRows, trainRows, cols;
    int levels;  // few levels make many equal distances
  };
  // The last row passes the range in which floats hold all integers: 300 squared differences of up
  // to 255 * 255 can sum to 19507500, above 2^24 = 16777216, whereas 64 bytes reach at most
  // 4161600.
  const Case cases[] = {
      {"brief 64 bytes", 300, 280, 64, 256},
      {"brief 32 bytes, many ties", 120, 90, 32, 2},
      {"brief 16 bytes", 7, 40, 16, 256},
      {"longer than exact floats allow", 20, 30, 300, 256},
  };
  for (const Case& c : cases) {
    cv::RNG rng(11);
    cv::Mat query(c.queryRows, c.cols, CV_8UC1), train(c.trainRows, c.cols, CV_8UC1);
    // The upper bound of a uniform integer fill is exclusive, so 256 levels give 0 to 255 and 2
    // levels give 0 or 1, which are stretched to 0 or 255 below.
    rng.fill(query, cv::RNG::UNIFORM, 0, c.levels);
    rng.fill(train, cv::RNG::UNIFORM, 0, c.levels);
    if (c.levels == 2) {
      query *= 255;
      train *= 255;
    }
    // The row header shares memory with train, so this writes into the matrix itself. Rows 3 and 5
    // are now equally near to any query, and the lower index has to win.
    train.row(3).copyTo(train.row(5));  // an exact duplicate candidate
    std::vector<cv::DMatch> expected;
    cv::BFMatcher(cv::NORM_L2, false).match(query, train, expected);
    std::vector<cv::DMatch> all, selected;
    ASSERT_EQ(matchDescriptors(query, train, 0.0, all, selected), 0) << c.name;
    ASSERT_EQ(all.size(), expected.size()) << c.name;
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].queryIdx, expected[i].queryIdx) << c.name << " " << i;
      EXPECT_EQ(all[i].trainIdx, expected[i].trainIdx) << c.name << " " << i;
      // Compared exactly and without a tolerance, because a distance that differs in its last bit
      // could reverse the order of close matches.
      EXPECT_EQ(all[i].distance, expected[i].distance) << c.name << " " << i;
      EXPECT_EQ(all[i].imgIdx, expected[i].imgIdx) << c.name << " " << i;
    }
  }
}

TEST(Matching, StoredReferenceCheck) {
  const cv::Mat rows(4, 64, CV_8UC1, cv::Scalar(1));
  struct Case {
    size_t points;
    cv::Mat descriptors;
    int result;
  };
  // A stored reference needs points, descriptors, and a row for each point. Spare rows are
  // accepted (3 points with 4 rows), but 5 points with 4 rows are refused, as the last point would
  // have no row.
  const Case cases[] = {{4, rows, 0}, {3, rows, 0}, {5, rows, -1}, {0, cv::Mat(), -1}, {2, cv::Mat(), -1}};
  for (const Case& c : cases) {
    std::vector<cv::KeyPoint> points(c.points, cv::KeyPoint({1, 1}, 7));
    EXPECT_EQ(checkStoredReference(points, c.descriptors), c.result) << c.points;
  }
}

TEST(Matching, DescriptorRows) {
  cv::Mat m = (cv::Mat_<uint8_t>(3, 4) << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
  cv::Mat row;
  extractDescriptorRow(m, 1, row);
  ASSERT_EQ(row.rows, 1);
  EXPECT_EQ(cv::countNonZero(row != m.row(1)), 0);
  cv::Mat stacked;
  // The list order decides the result, not the order in the source matrix: row 2 comes first, so 9
  // is at the top left, and row 0 ends the second line with 4.
  stackDescriptorRows({m.row(2), m.row(0)}, stacked);
  ASSERT_EQ(stacked.rows, 2);
  EXPECT_EQ(stacked.at<uint8_t>(0, 0), 9);
  EXPECT_EQ(stacked.at<uint8_t>(1, 3), 4);
  // An empty list must clear the two rows left from the previous call.
  stackDescriptorRows({}, stacked);
  EXPECT_TRUE(stacked.empty());
}

}  // namespace

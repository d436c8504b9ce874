// Registration of two pictures: the shift votes, the match selection, the
// element limit, known warps of a synthetic page (with OpenCV's ORB as a
// second opinion), the descriptor and the plain shift.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include "procmgr/imagemanipulation/BriefDescriptor.h"
#include "procmgr/imagemanipulation/Registration.h"
#include "SyntheticPages.h"

using namespace imagemanipulation;

namespace {

// Key point pairs displaced by `d`, with one match per pair at distance i.
struct Pairs {
  Pairs(size_t n, cv::Point2f d) {
    for (size_t i = 0; i < n; ++i) {
      const cv::Point2f p(static_cast<float>(300 + (i % 20) * 7), static_cast<float>(300 + (i / 20) * 7));
      first.emplace_back(p, 1.0f);
      second.emplace_back(p + d, 1.0f);
      matches.emplace_back(static_cast<int>(i), static_cast<int>(i), static_cast<float>(i));
    }
  }
  std::vector<cv::KeyPoint> first, second;
  std::vector<cv::DMatch> matches;
};

}  // namespace

TEST(Registration, ShiftVotes) {
  struct Case {
    cv::Point2f displacement;
    cv::Point shift;
  };
  const std::vector<Case> cases = {
      {{0, 0}, {-4, -4}},       // the first window holding bin 200 starts at 191
      {{37, -12}, {33, -16}},   // a vote in one bin gives its value minus 4
      {{-150, 120}, {-154, 116}},
      {{250, 0}, {-195, -195}},  // beyond 200 in x: the pair casts no vote
  };
  for (const Case& c : cases) {
    Pairs pairs(150, c.displacement);
    std::vector<cv::DMatch> kept;
    cv::Point shift(99, 99);
    filterMatchesByShift(pairs.first, pairs.second, pairs.matches, kept, shift);
    EXPECT_EQ(shift, c.shift) << c.displacement;
    if (std::abs(c.displacement.x) < 200) {
      // The worse half by distance is kept (4 < 10 off the shift).
      ASSERT_FALSE(kept.empty());
      for (const cv::DMatch& m : kept) EXPECT_GT(m.distance, (0.0f + 149.0f) / 2);
    }
  }
}

TEST(Registration, MatchCountsAndSelection) {
  struct Case {
    int rows;
    int answer;
    size_t selected;
  };
  const std::vector<Case> cases = {{9, -1, 0}, {10, 0, 10}, {100, 0, 100}, {180, 0, 100}};
  cv::RNG rng(3);
  for (const Case& c : cases) {
    cv::Mat descriptors(c.rows, 16, CV_8U);
    rng.fill(descriptors, cv::RNG::UNIFORM, 0, 256);
    Pairs pairs(static_cast<size_t>(c.rows), {5, 5});
    std::vector<cv::DMatch> selected = {cv::DMatch(0, 0, 1.0f)};
    cv::Point shift(7, 7);
    EXPECT_EQ(matchDescriptors(pairs.first, pairs.second, descriptors, descriptors, selected, shift), c.answer)
        << c.rows;
    if (c.answer == -1) {
      EXPECT_EQ(selected.size(), 1u);  // untouched
      EXPECT_EQ(shift, cv::Point(7, 7));
    } else {
      EXPECT_EQ(selected.size(), c.selected) << c.rows;
    }
    EXPECT_EQ(shift == cv::Point(7, 7), c.rows < 101) << c.rows;
  }
}

TEST(Registration, ElementLimit) {
  Pairs pairs(60, {150, 0});
  // Spread the points so the homography is well posed.
  for (size_t i = 0; i < pairs.first.size(); ++i) {
    const cv::Point2f p(static_cast<float>((i * 37) % 500), static_cast<float>((i * 53) % 400));
    pairs.first[i].pt = p;
    pairs.second[i].pt = p + cv::Point2f(150, 0);
  }
  EXPECT_TRUE(findLimitedHomography(pairs.first, pairs.second, pairs.matches, 100).empty());
  const cv::Mat kept = findLimitedHomography(pairs.first, pairs.second, pairs.matches, 200);
  ASSERT_FALSE(kept.empty());
  EXPECT_NEAR(kept.at<double>(0, 2), 150, 0.5);
  // Large negative elements pass.
  for (size_t i = 0; i < pairs.first.size(); ++i) pairs.second[i].pt = pairs.first[i].pt - cv::Point2f(150, 0);
  EXPECT_FALSE(findLimitedHomography(pairs.first, pairs.second, pairs.matches, 100).empty());
}

TEST(Registration, PicturesOfOnePage) {
  const cv::Mat page = synthetic::texturedPage({800, 600});
  {
    cv::Point shift(0, 0);
    const cv::Mat h = getTransformMatrix(page, page, shift, false, 100);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(shift, cv::Point(-4, -4));
    EXPECT_LT(synthetic::cornerError(h, cv::Mat::eye(3, 3, CV_64F), page.size()), 1.0);
  }
  {
    cv::Mat moved = page.clone();
    shiftImage(moved, {37, -12});
    cv::Point shift(0, 0);
    const cv::Mat h = getTransformMatrix(page, moved, shift, false, 100);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(shift, cv::Point(33, -16));
    EXPECT_NEAR(h.at<double>(0, 2), 37, 1.0);
    EXPECT_NEAR(h.at<double>(1, 2), -12, 1.0);
  }
  {
    // A shift of 150 has an element above 100: kept only with the low
    // threshold, which doubles the limit.
    cv::Mat moved = page.clone();
    shiftImage(moved, {150, 0});
    cv::Mat h = cv::Mat::ones(1, 1, CV_64F);
    cv::Point shift(0, 0);
    EXPECT_EQ(getTransformMatrix(synthetic::grey(page), synthetic::grey(moved), h, shift, false, 100), 0);
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(getTransformMatrix(synthetic::grey(page), synthetic::grey(moved), h, shift, true, 100), 0);
    ASSERT_FALSE(h.empty());
    EXPECT_NEAR(h.at<double>(0, 2), 150, 1.0);
  }
  cv::Point shift(0, 0);
  EXPECT_TRUE(getTransformMatrix(cv::Mat(), page, shift, false, 100).empty());
  const cv::Mat blank(600, 800, CV_8UC1, cv::Scalar(128));
  cv::Mat untouched = cv::Mat::eye(3, 3, CV_64F);
  EXPECT_EQ(getTransformMatrix(blank, blank, untouched, shift, false, 100), -1);  // no corners
  EXPECT_FALSE(untouched.empty());
}

TEST(Registration, KnownWarpsComeBackWithinTwoPixels) {
  const cv::Mat page = synthetic::texturedPage({1000, 700}, 11);
  const std::vector<cv::Mat> warps = {
      (cv::Mat_<double>(3, 3) << 1, 0, 12, 0, 1, -7, 0, 0, 1),
      (cv::Mat_<double>(3, 3) << 0.98, -0.05, 30, 0.04, 0.99, 10, 0, 0, 1),
      (cv::Mat_<double>(3, 3) << 1.02, 0.01, -15, -0.01, 1.01, 20, 1e-5, -1e-5, 1),
      (cv::Mat_<double>(3, 3) << 0.95, 0, 25, 0, 0.95, 18, 0, 0, 1),
  };
  cv::Ptr<cv::ORB> orb = cv::ORB::create(2000);
  for (size_t i = 0; i < warps.size(); ++i) {
    cv::Mat warped;
    cv::warpPerspective(page, warped, warps[i], page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    cv::Point shift(0, 0);
    const cv::Mat found = getTransformMatrix(page, warped, shift, false, 100);
    ASSERT_FALSE(found.empty()) << i;
    EXPECT_LT(synthetic::cornerError(found, warps[i], page.size()), 2.0) << i;

    // OpenCV's ORB on the same pair as a second opinion.
    std::vector<cv::KeyPoint> a, b;
    cv::Mat da, db;
    orb->detectAndCompute(synthetic::grey(page), cv::noArray(), a, da);
    orb->detectAndCompute(synthetic::grey(warped), cv::noArray(), b, db);
    std::vector<cv::DMatch> matches;
    cv::BFMatcher(cv::NORM_HAMMING, true).match(da, db, matches);
    std::vector<cv::Point2f> from, to;
    for (const cv::DMatch& m : matches) {
      from.push_back(a[m.queryIdx].pt);
      to.push_back(b[m.trainIdx].pt);
    }
    if (from.size() < 10) continue;
    const cv::Mat second = cv::findHomography(from, to, cv::RANSAC, 3.0);
    if (second.empty() || synthetic::cornerError(second, warps[i], page.size()) > 2.0) continue;
    EXPECT_LT(synthetic::cornerError(found, second, page.size()), 2.0) << i;
  }
}

TEST(Registration, ReductionBySize) {
  struct Case {
    cv::Size size;
    int factor;
  };
  const std::vector<Case> cases = {
      {{674, 425}, 1}, {{2000, 639}, 1}, {{1280, 720}, 2}, {{2000, 1300}, 4}, {{4000, 3000}, 4}, {{0, 0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(registrationReduction(c.size), c.factor) << c.size;
}

// Large pictures registered on reduced copies and placed again at full
// size: known warps come back within two pixels at the corners, as close to
// the full-size registration, and a picture onto itself gives a transform
// that moves no pixel by 1/128.
TEST(Registration, ReducedCopiesAndFullSizePlacing) {
  const cv::Mat page = synthetic::grey(synthetic::texturedPage({2000, 1300}, 23));
  const std::vector<cv::Mat> warps = {
      cv::Mat::eye(3, 3, CV_64F),
      (cv::Mat_<double>(3, 3) << 0.99, -0.03, 14, 0.02, 1.0, -9, 1e-6, 0, 1),
      (cv::Mat_<double>(3, 3) << 1.02, 0.01, -30, -0.01, 0.98, 25, 5e-6, -4e-6, 1),
      (cv::Mat_<double>(3, 3) << 1, 0, 90, 0, 1, -80, 0, 0, 1),
  };
  for (size_t i = 0; i < warps.size(); ++i) {
    cv::Mat moved;
    cv::warpPerspective(page, moved, warps[i], page.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // The transform asked for takes the moved picture back onto the page.
    const cv::Mat back = warps[i].inv();
    cv::Mat full;
    cv::Point shift(0, 0);
    ASSERT_EQ(getTransformMatrix(moved, page, full, shift, false, 100), 0) << i;
    ASSERT_FALSE(full.empty()) << i;
    for (int factor : {2, 4}) {
      const ReducedFeatures a = describeReducedFeatures(moved, false, factor);
      const ReducedFeatures b = describeReducedFeatures(page, false, factor);
      ASSERT_EQ(a.factor, factor);
      cv::Mat found;
      ASSERT_EQ(getReducedTransformMatrix(a, b, found, false, 100), 0) << i << " / " << factor;
      ASSERT_FALSE(found.empty()) << i << " / " << factor;
      EXPECT_LT(synthetic::cornerError(found, back, page.size()), 2.0) << i << " / " << factor;
      EXPECT_LT(synthetic::cornerError(found, full, page.size()), 2.0) << i << " / " << factor;
      if (i == 0) EXPECT_LT(synthetic::cornerError(found, warps[0], page.size()), 1.0 / 128) << factor;
    }
  }
}

// The infrared case: the low detector threshold on a contrast-stretched
// picture of a page turned by 0.3 degrees, whose replicated edges give many
// alike corners.
TEST(Registration, ReducedCopiesAtTheLowThreshold) {
  const cv::Mat page = synthetic::texturedPage({2000, 1300}, 23);
  cv::Mat turn = cv::getRotationMatrix2D({1000.0f, 650.0f}, 0.3, 1.0);
  turn.at<double>(0, 2) += 3.4;
  turn.at<double>(1, 2) -= 2.2;
  cv::Mat moved;
  cv::warpAffine(page, moved, turn, page.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::Mat stretched;
  synthetic::grey(moved).convertTo(stretched, CV_8U, 2.0, -60);
  cv::Mat forward = cv::Mat::eye(3, 3, CV_64F);
  turn.copyTo(forward.rowRange(0, 2));
  const cv::Mat back = forward.inv();
  const cv::Mat white = synthetic::grey(page);
  for (int factor : {2, 4}) {
    cv::Mat found;
    ASSERT_EQ(getReducedTransformMatrix(describeReducedFeatures(stretched, true, factor),
                                        describeReducedFeatures(white, true, factor), found, true, 100),
              0)
        << factor;
    ASSERT_FALSE(found.empty()) << factor;
    EXPECT_LT(synthetic::cornerError(found, back, page.size()), 2.0) << factor;
  }
}

TEST(Registration, ReducedCopiesThatDoNotRegister) {
  const cv::Mat page = synthetic::grey(synthetic::texturedPage({2000, 1300}, 5));
  const cv::Mat blank(1300, 2000, CV_8UC1, cv::Scalar(128));
  const ReducedFeatures textured = describeReducedFeatures(page, false, 4);
  const cv::Mat before = cv::Mat::eye(3, 3, CV_64F);
  struct Case {
    const char* name;
    ReducedFeatures first, second;
  };
  const std::vector<Case> cases = {
      {"no corners", describeReducedFeatures(blank, false, 4), textured},
      {"factors differ", describeReducedFeatures(page, false, 2), textured},
  };
  for (const Case& c : cases) {
    cv::Mat untouched = before.clone();
    EXPECT_EQ(getReducedTransformMatrix(c.first, c.second, untouched, false, 100), -1) << c.name;
    EXPECT_EQ(cv::norm(untouched, before, cv::NORM_INF), 0) << c.name;
  }
  // A factor that is not a power of two is taken down to one; 1 is the
  // full-size registration itself.
  EXPECT_EQ(describeReducedFeatures(page, false, 3).factor, 2);
  const ReducedFeatures itself = describeReducedFeatures(page, false, 1);
  EXPECT_EQ(itself.features.points.size(), describeFeatures(page, false).points.size());
  cv::Mat same;
  ASSERT_EQ(getReducedTransformMatrix(itself, itself, same, false, 100), 0);
  EXPECT_LT(synthetic::cornerError(same, before, page.size()), 1.0);
}

// The tiled warp against OpenCV's perspective warp: source positions within
// 1/128 pixel, so a value differs only where the 1/32-pixel interpolation
// step rounds the other way at an edge.
TEST(Registration, TiledWarpFollowsThePerspectiveWarp) {
  const cv::Mat colour = synthetic::texturedPage({2000, 1300}, 41);
  struct Case {
    const char* name;
    cv::Mat transform;
    cv::Size size;
  };
  const std::vector<Case> cases = {
      {"turned and moved", (cv::Mat_<double>(3, 3) << 0.99998, -0.0052, 3.1, 0.0052, 0.99998, -2.0, 1e-8, 2e-8, 1),
       colour.size()},
      {"slight perspective", (cv::Mat_<double>(3, 3) << 0.99, -0.03, 14, 0.02, 1.0, -9, 1e-6, 0, 1), colour.size()},
      {"into a smaller frame", (cv::Mat_<double>(3, 3) << 0.5, 0, 10, 0, 0.5, 5, 2e-7, 0, 1), cv::Size(1100, 700)},
      {"moderate perspective", (cv::Mat_<double>(3, 3) << 1.01, 0.01, -20, -0.01, 0.99, 15, 6e-6, -5e-6, 1),
       colour.size()},
      {"strong perspective", (cv::Mat_<double>(3, 3) << 1.02, 0.01, -30, -0.01, 0.98, 25, 5e-5, -4e-5, 1),
       colour.size()},
      {"vanishing line inside", (cv::Mat_<double>(3, 3) << 1, 0, 0, 0, 1, 0, -8e-4, 0, 1), colour.size()},
  };
  for (const cv::Mat& source : {colour, synthetic::grey(colour)}) {
    for (const Case& c : cases) {
      cv::Mat expected, got;
      cv::warpPerspective(source, expected, c.transform, c.size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
      warpPerspectiveTiled(source, got, c.transform, c.size);
      ASSERT_EQ(got.size(), c.size) << c.name;
      ASSERT_EQ(got.type(), source.type()) << c.name;
      cv::Mat difference;
      cv::absdiff(got, expected, difference);
      difference = difference.reshape(1);
      EXPECT_LE(cv::norm(difference, cv::NORM_INF), 255.0 / 32 + 1) << c.name;
      EXPECT_LT(cv::countNonZero(difference), static_cast<int>(difference.total() / 200)) << c.name;
    }
  }
}

TEST(Registration, BriefDescriptors) {
  const cv::Mat page = synthetic::grey(synthetic::texturedPage({300, 200}));
  std::vector<cv::KeyPoint> points = {cv::KeyPoint(5, 5, 1), cv::KeyPoint(150, 100, 1), cv::KeyPoint(271, 100, 1),
                                      cv::KeyPoint(272, 100, 1), cv::KeyPoint(150, 171, 1)};
  for (int bytes : {16, 64}) {
    std::vector<cv::KeyPoint> kept = points;
    cv::Mat descriptors;
    BriefDescriptorExtractor(bytes).compute(page, kept, descriptors);
    ASSERT_EQ(kept.size(), 3u);  // within 28 pixels of a border they are dropped
    EXPECT_EQ(descriptors.rows, 3);
    EXPECT_EQ(descriptors.cols, bytes);
    EXPECT_EQ(descriptors.type(), CV_8U);
  }
  // The longer pattern begins with the shorter one.
  std::vector<cv::KeyPoint> a = points, b = points;
  cv::Mat shortOne, longOne;
  BriefDescriptorExtractor(16).compute(page, a, shortOne);
  BriefDescriptorExtractor(64).compute(page, b, longOne);
  EXPECT_EQ(cv::norm(shortOne, longOne.colRange(0, 16), cv::NORM_HAMMING), 0);
  // Distinct places give distinct bits; a constant picture gives all zeros.
  EXPECT_GT(cv::norm(shortOne.row(0), shortOne.row(1), cv::NORM_HAMMING), 0);
  std::vector<cv::KeyPoint> flat = points;
  cv::Mat zeros;
  BriefDescriptorExtractor(16).compute(cv::Mat(200, 300, CV_8UC1, cv::Scalar(9)), flat, zeros);
  EXPECT_EQ(cv::countNonZero(zeros), 0);
  EXPECT_THROW(BriefDescriptorExtractor(20), std::invalid_argument);
}

TEST(Registration, ShiftImage) {
  struct Case {
    cv::Point shift;
    cv::Point from, to;
  };
  const std::vector<Case> cases = {{{3, -2}, {1, 5}, {4, 3}}, {{-4, 1}, {6, 0}, {2, 1}}, {{0, 0}, {2, 2}, {2, 2}}};
  for (const Case& c : cases) {
    cv::Mat image = cv::Mat::zeros(8, 10, CV_8UC1);
    image.at<uint8_t>(c.from) = 200;
    cv::Mat filled(8, 10, CV_8UC1, cv::Scalar(50));
    shiftImage(image, c.shift);
    EXPECT_EQ(image.at<uint8_t>(c.to), 200) << c.shift;
    EXPECT_EQ(cv::countNonZero(image), 1) << c.shift;
    shiftImage(filled, c.shift);
    EXPECT_EQ(cv::countNonZero(filled), (10 - std::abs(c.shift.x)) * (8 - std::abs(c.shift.y))) << c.shift;
  }
}

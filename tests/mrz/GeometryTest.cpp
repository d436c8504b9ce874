// Statistics and geometry helpers of the detection stages.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "mrz/Geometry.h"

using namespace mrz_detector;

namespace {

BlobLine lineAt(const std::vector<float>& xs, float y = 0, float theta = static_cast<float>(CV_PI / 2)) {
  BlobLine l;
  l.theta = theta;
  for (float x : xs) {
    auto b = std::make_shared<Blob>();
    b->x = x;
    b->y = y;
    b->radius = 3;
    l.blobs.push_back(b);
  }
  return l;
}

TEST(Geometry, MedianHalfSpacing) {
  EXPECT_FLOAT_EQ(medianHalfSpacing({lineAt({0, 10, 30})}), 10.0f);
  EXPECT_FLOAT_EQ(medianHalfSpacing({lineAt({5})}), -1.0f);
  EXPECT_FLOAT_EQ(medianHalfSpacing({}), -1.0f);
}

TEST(Geometry, MeanLineAngle) {
  EXPECT_NEAR(meanLineAngle({lineAt({0}), lineAt({0})}), 0.0f, 1e-6);
  EXPECT_EQ(meanLineAngle({}), 0.0f);
  EXPECT_NEAR(meanLineAngle({lineAt({0}, 0, static_cast<float>(CV_PI / 2 + 0.1))}), 0.1f, 1e-5);
}

TEST(Geometry, RobustMeanAndVarianceDropsTheOutlier) {
  RobustStats s;
  robustMeanAndVariance({10, 12, 10, 12, 10, 12, 100}, s);
  EXPECT_NEAR(s.mean, 11.0f, 1e-5);
  EXPECT_NEAR(s.variance, 1.0f, 1e-5);
  EXPECT_NEAR(s.logTerm, 0.0f, 1e-5);
  robustMeanAndVariance({7}, s);
  EXPECT_EQ(s.mean, 0.0f);
  robustMeanAndVariance({4, 4, 4}, s);
  EXPECT_EQ(s.variance, 0.0f);
  EXPECT_FLOAT_EQ(s.mean, 4.0f);
}

TEST(Geometry, EvenGridPositions) {
  std::vector<float> xs;
  for (int i = 0; i < 9; ++i) xs.push_back(10.0f * i);
  EXPECT_TRUE(evenGridPositions(lineAt(xs).blobs).empty());
  xs.push_back(90);
  EXPECT_EQ(evenGridPositions(lineAt(xs).blobs).size(), 10u);
  // Twenty blobs with uneven middle: measured middle kept, ends extrapolated
  // at the mean step.
  std::vector<float> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(10.0f * i + (i == 3 ? 4.0f : 0.0f));
  const auto grid = evenGridPositions(lineAt(twenty).blobs);
  ASSERT_EQ(grid.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(grid[i], 10 * i) << i;
}

TEST(Geometry, HomographyNeedsElevenBlobsPerLine) {
  MrzCandidate c;
  c.image = cv::Mat(50, 200, CV_8U, cv::Scalar(200));
  std::vector<float> xs;
  for (int i = 0; i < 10; ++i) xs.push_back(10.0f * i + 5);
  c.blobLines = {lineAt(xs, 10).blobs, lineAt(xs, 30).blobs};
  EXPECT_FALSE(refineSymbolsByHomography(c));
  // Uneven spacing on lines of 20 blobs is evened out.
  std::vector<float> uneven;
  for (int i = 0; i < 20; ++i) uneven.push_back(8.0f * i + 5 + (i % 2) * 1.5f);
  c.blobLines = {lineAt(uneven, 10).blobs, lineAt(uneven, 30).blobs};
  EXPECT_TRUE(refineSymbolsByHomography(c));
  EXPECT_EQ(c.image.size(), cv::Size(200, 50));
}

// Two lines of 44 blobs at a pitch of 10, the second's columns a little
// wider than the first's (as a photograph's perspective leaves them), and
// blobs of the second line that are not its characters: the fit pairs the
// j-th blob of each line, so only the pairs of one column may shape it.
TEST(Geometry, HomographyFitsOnlyBlobsOfTheSameColumn) {
  struct Case {
    const char* name;
    int speckBefore;   // blobs of a speck before the second line's first character
    int runTogether;   // index from which the second line lost a character (-1 none)
    int lastMisplaced; // last blobs of the second line a pitch to the right
    bool refined;
  };
  const Case cases[] = {
      {"columns aligned", 0, -1, 0, true},
      {"a speck before the line", 1, -1, 0, false},
      {"two specks before the line", 2, -1, 0, false},
      {"two characters run together in the middle", 0, 20, 0, false},
      {"a few blobs a pitch off near the end", 0, -1, 4, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<float> first, second;
    for (int i = 0; i < 44; ++i) first.push_back(20.0f + 10.0f * static_cast<float>(i));
    auto column = [](int i) { return 22.0f + 10.04f * static_cast<float>(i); };
    for (int s = k.speckBefore; s > 0; --s) second.push_back(column(0) - 10.0f * static_cast<float>(s));
    for (int i = 0; static_cast<int>(second.size()) < 44; ++i) {
      if (k.runTogether >= 0 && i == k.runTogether) continue;
      second.push_back(column(i));
    }
    for (int t = 0; t < k.lastMisplaced; ++t) second[38 - t] += 10.04f;
    MrzCandidate c;
    c.image = cv::Mat(60, 500, CV_8U, cv::Scalar(200));
    c.blobLines = {lineAt(first, 15).blobs, lineAt(second, 40).blobs};
    // The first line, evenly spaced, is the reference.
    const std::vector<float> before = second;
    const bool refined = refineSymbolsByHomography(c);
    EXPECT_EQ(refined, k.refined);
    if (!refined) {
      // The area is left as it was: no shear of its lines.
      for (size_t i = 0; i < before.size(); ++i) EXPECT_FLOAT_EQ(c.blobLines[1][i]->x, before[i]) << i;
      continue;
    }
    // The second line's characters are brought onto the first line's
    // columns, the misplaced blobs not pulling them off.
    for (int j = 5; j <= 38 - k.lastMisplaced; ++j)
      EXPECT_NEAR(c.blobLines[1][static_cast<size_t>(j)]->x, first[static_cast<size_t>(j)], 0.5f) << j;
  }
}

TEST(Geometry, RotationFrameMapsBackToTheSource) {
  RotationFrame f;
  f.set(0.3f, 200, 100);
  EXPECT_EQ(f.diagonal, 223);
  std::vector<cv::Point2f> src{{10, 20}, {150, 80}}, turned, back;
  cv::transform(src, turned, f.forward);
  f.shift = {0, 0};
  f.mapPoints(turned, back);
  for (size_t i = 0; i < src.size(); ++i) EXPECT_NEAR(cv::norm(back[i] - src[i]), 0.0, 1e-3);
  // With a scale: points of a crop at source resolution.
  f.scale = 0.5f;
  f.shift = {4, 6};
  std::vector<cv::Point2f> crop{{(turned[0].x - 4) / 0.5f, (turned[0].y - 6) / 0.5f}};
  f.mapPoints(crop, back);
  EXPECT_NEAR(back[0].x, src[0].x / 0.5f, 1e-2);
}

TEST(Geometry, SmallUtilities) {
  const auto c = rectCorners(cv::Rect(1, 2, 3, 4));
  EXPECT_EQ(c[2], cv::Point2f(4, 6));
  std::vector<cv::Point2f> three{{0, 0}, {1, 0}, {1, 1}};
  reorderQuadrangle(three);
  EXPECT_EQ(three[0], cv::Point2f(0, 0));
  std::vector<cv::Point2f> four{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  reorderQuadrangle(four);
  EXPECT_EQ(four[0], cv::Point2f(1, 1));
  cv::Mat m = (cv::Mat_<uint8_t>(3, 1) << 1, 2, 3);
  EXPECT_EQ(flipRows(m).at<uint8_t>(0, 0), 3);
  EXPECT_TRUE(flipRows(cv::Mat()).empty());
}

}  // namespace

namespace mrz_detector {
namespace {

// Flipping into kept bytes: the same rows as a fresh flip, the bytes used
// again for a picture of the same size or smaller, grown for a larger one,
// and never written while a view of the last picture is still held.
TEST(Geometry, FlipIntoKeptBytes) {
  cv::RNG random(67);
  auto noise = [&](int rows, int cols, int type) {
    cv::Mat m(rows, cols, type);
    random.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
  };
  auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
  };
  cv::Mat store;
  const cv::Mat grey = noise(61, 47, CV_8UC1);
  const uint8_t* bytes = nullptr;
  {
    const cv::Mat flipped = flipRows(grey, store);
    EXPECT_TRUE(same(flipped, flipRows(grey)));
    bytes = flipped.data;
  }
  struct Step {
    int rows, cols, type;
    bool sameBytes;  // the kept bytes are used again
  };
  const Step steps[] = {
      {61, 47, CV_8UC1, true},   // the same size
      {30, 17, CV_8UC3, true},   // smaller, three channels
      {13, 11, CV_8UC4, true},   // smaller, four channels
      {80, 90, CV_8UC3, false},  // larger: grown
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.rows << " x " << step.cols << " type " << step.type);
    const cv::Mat picture = noise(step.rows, step.cols, step.type);
    cv::Mat flipped = flipRows(picture, store);
    EXPECT_TRUE(same(flipped, flipRows(picture)));
    EXPECT_EQ(flipped.data == bytes, step.sameBytes);
    bytes = flipped.data;
    flipped.release();
    // With the fingerprint worked out along: the same rows in the same bytes.
    uint64_t fingerprint = 0;
    cv::Mat again = flipRows(picture, store, &fingerprint);
    EXPECT_TRUE(same(again, flipRows(picture)));
    EXPECT_EQ(again.data, bytes);
    EXPECT_EQ(fingerprint, imageFingerprint(picture));
    again.release();
    // A view of padded rows.
    const cv::Mat view = picture(cv::Rect(1, 1, step.cols - 2, step.rows - 2));
    EXPECT_TRUE(same(flipRows(view, store, &fingerprint), flipRows(view)));
    EXPECT_EQ(fingerprint, imageFingerprint(view));
  }
  // A held view keeps its pixels; the next flip goes elsewhere.
  const cv::Mat first = noise(40, 40, CV_8UC1);
  const cv::Mat held = flipRows(first, store)(cv::Rect(5, 5, 20, 20));
  const cv::Mat kept = held.clone();
  const cv::Mat second = flipRows(noise(40, 40, CV_8UC1), store);
  EXPECT_TRUE(same(held, kept));
  EXPECT_NE(second.data, held.data - held.step[0] * 5 - 5);
  // Other depths and empty pictures flip as before.
  const cv::Mat floats = noise(9, 7, CV_32FC1);
  EXPECT_TRUE(same(flipRows(floats, store), flipRows(floats)));
  EXPECT_TRUE(flipRows(cv::Mat(), store).empty());
  uint64_t fingerprint = 1;
  EXPECT_TRUE(same(flipRows(floats, store, &fingerprint), flipRows(floats)));
  EXPECT_EQ(fingerprint, imageFingerprint(floats));
  EXPECT_TRUE(flipRows(cv::Mat(), store, &fingerprint).empty());
  EXPECT_EQ(fingerprint, 0u);
}

// The grey image with its rows flipped, made in one pass: byte for byte the
// flip of the whole grey conversion, for pictures of fewer rows than one
// block, of whole blocks and of a block and a row, for one-pixel columns,
// for views whose rows are padded (as a bitmap's rows are), and for every
// pair of blue and green levels under several red ones; the kept bytes are
// used again, and never while a view of them is held.
TEST(Geometry, GreyWithRowsFlippedIsTheFlippedGreyConversion) {
  cv::RNG random(6701);
  auto noise = [&](int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC3);
    random.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
  };
  auto plain = [](const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return flipRows(grey);
  };
  auto same = [](const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
  };
  struct Case {
    const char* name;
    cv::Mat colour;
  };
  const cv::Mat wide = noise(40, 101);
  cv::Mat levels(256, 256 * 6, CV_8UC3);
  const int reds[6] = {0, 1, 127, 128, 254, 255};
  for (int y = 0; y < levels.rows; ++y)
    for (int x = 0; x < levels.cols; ++x)
      levels.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y),
                                             static_cast<uint8_t>(reds[x / 256]));
  const std::vector<Case> cases{
      {"one row", noise(1, 9)},
      {"fewer rows than a block", noise(7, 33)},
      {"one block", noise(16, 31)},
      {"a block and a row", noise(17, 45)},
      {"many blocks, odd width", noise(203, 317)},
      {"one column", noise(50, 1)},
      {"a view with padded rows", wide(cv::Rect(3, 2, 97, 37))},
      {"every blue and green under six reds", levels},
  };
  cv::Mat store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same(greyWithRowsFlipped(c.colour, store), plain(c.colour)));
    // The fingerprint worked out along is that of the grey image, and that
    // of the flipped image read last row first.
    cv::Mat grey;
    cv::cvtColor(c.colour, grey, cv::COLOR_BGR2GRAY);
    uint64_t fingerprint = 0;
    const cv::Mat flipped = greyWithRowsFlipped(c.colour, store, &fingerprint);
    EXPECT_EQ(fingerprint, imageFingerprint(grey));
    EXPECT_EQ(imageFingerprint(flipped, true), fingerprint);
    if (c.colour.rows > 1) EXPECT_NE(imageFingerprint(flipped), fingerprint);
  }
  // The store is used again for a smaller picture, left to a held view.
  const cv::Mat big = noise(64, 64);
  const uint8_t* bytes = greyWithRowsFlipped(big, store).data;
  EXPECT_EQ(greyWithRowsFlipped(noise(20, 30), store).data, bytes);
  const cv::Mat held = greyWithRowsFlipped(big, store);
  const cv::Mat kept = held.clone();
  const cv::Mat other = noise(64, 64);
  const cv::Mat next = greyWithRowsFlipped(other, store);
  EXPECT_NE(next.data, held.data);
  EXPECT_TRUE(same(held, kept));
  EXPECT_TRUE(same(next, plain(other)));
  // Other pictures are converted and flipped as they are.
  cv::Mat bgra(9, 7, CV_8UC4);
  random.fill(bgra, cv::RNG::UNIFORM, 0, 256);
  cv::Mat greyOfBgra;
  cv::cvtColor(bgra, greyOfBgra, cv::COLOR_BGR2GRAY);
  uint64_t fingerprint = 0;
  EXPECT_TRUE(same(greyWithRowsFlipped(bgra, store, &fingerprint), flipRows(greyOfBgra)));
  EXPECT_EQ(fingerprint, imageFingerprint(greyOfBgra));
  EXPECT_TRUE(greyWithRowsFlipped(cv::Mat(), store, &fingerprint).empty());
  EXPECT_EQ(fingerprint, 0u);
}

// An image's fingerprint: the same for the same pixels whatever the row
// stride, another for other pixels, another size or type, and for the rows
// read last to first that of the image flipped.
TEST(Geometry, ImageFingerprintIsOfThePixelsAlone) {
  cv::Mat wide(30, 70, CV_8UC3);
  cv::RNG(6705).fill(wide, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat view = wide(cv::Rect(5, 3, 45, 20));
  const cv::Mat copy = view.clone();
  EXPECT_EQ(imageFingerprint(view), imageFingerprint(copy));
  cv::Mat changed = copy.clone();
  changed.at<cv::Vec3b>(19, 44)[2] ^= 1;  // the last byte, past the 32-byte words
  EXPECT_NE(imageFingerprint(changed), imageFingerprint(copy));
  changed = copy.clone();
  changed.at<cv::Vec3b>(0, 0)[0] ^= 1;
  EXPECT_NE(imageFingerprint(changed), imageFingerprint(copy));
  EXPECT_NE(imageFingerprint(copy.reshape(1)), imageFingerprint(copy));
  EXPECT_NE(imageFingerprint(copy.rowRange(0, 19)), imageFingerprint(copy));
  EXPECT_EQ(imageFingerprint(flipRows(copy), true), imageFingerprint(copy));
  EXPECT_EQ(imageFingerprint(cv::Mat()), 0u);
}

TEST(Geometry, RowsOfTheTurnedImageAreThoseOfTheFullWarp) {
  cv::RNG rng(67);
  for (int type : {CV_8UC1, CV_8UC3})
    for (const auto& [w, h, degrees] :
         std::vector<std::tuple<int, int, float>>{{640, 410, 3.7f}, {417, 300, -11.2f}, {300, 417, 90.4f}, {97, 61, 0.0f}}) {
      cv::Mat source(h, w, type);
      rng.fill(source, cv::RNG::UNIFORM, 0, 256);
      RotationFrame frame;
      frame.set(static_cast<float>(degrees * CV_PI / 180), w, h);
      const cv::Size size(frame.diagonal, frame.diagonal);
      cv::Mat full;
      cv::warpAffine(source, full, frame.forward, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      for (const auto& [top, bottom] : std::vector<std::pair<int, int>>{
               {0, size.height}, {size.height / 3, size.height / 3 + 37}, {-5, 3}, {size.height - 2, size.height + 9}}) {
        cv::Mat band;
        warpAffineRows(source, band, frame.forward, size, top, bottom);
        ASSERT_EQ(band.size(), size);
        const int a = std::max(0, top), b = std::min(size.height, bottom);
        EXPECT_EQ(cv::norm(band.rowRange(a, b), full.rowRange(a, b), cv::NORM_INF), 0)
            << type << " " << w << "x" << h << " " << degrees << " rows " << a << "-" << b;
      }
    }
}

TEST(Geometry, RowsOfAnyWarpAreThoseOfTheFullWarpWhereverTheyFallOnTheSource) {
  // Bands that reach past the source on every side, lie wholly above, below
  // or beside it, or read its first or last rows only; small and large
  // angles (a band read from few source rows, and one crossing them all);
  // sources that are views into wider and taller matrices.
  struct Case {
    int w, h;
    double degrees, dx, dy;  // turned about the centre, then moved
    int outW, outH;
    bool view;
  };
  const Case cases[] = {
      {300, 200, 1.5, 0, 0, 420, 260, false},    {300, 200, -2.0, 40, -30, 500, 300, true},
      {300, 200, 0.0, 0, 150, 300, 400, false},  {300, 200, 0.3, 0, -260, 320, 500, true},
      {300, 200, 4.0, -350, 0, 700, 240, false}, {120, 90, 45.0, 10, 10, 200, 200, true},
      {5, 3, 7.0, 0, 0, 40, 30, false},          {1, 1, 0.0, 0, 0, 9, 7, false},
      {257, 33, -0.7, 0, 5, 400, 60, true},      {64, 480, 89.6, 0, 0, 600, 200, false},
  };
  cv::RNG rng(167);
  for (int type : {CV_8UC1, CV_8UC3})
    for (const Case& c : cases) {
      cv::Mat whole(c.h + (c.view ? 9 : 0), c.w + (c.view ? 13 : 0), type);
      rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
      const cv::Mat source = c.view ? whole(cv::Rect(6, 4, c.w, c.h)) : whole;
      cv::Mat forward = cv::getRotationMatrix2D(cv::Point2f(c.w / 2.0f, c.h / 2.0f), c.degrees, 1.0);
      forward.at<double>(0, 2) += c.dx;
      forward.at<double>(1, 2) += c.dy;
      const cv::Size size(c.outW, c.outH);
      cv::Mat full;
      cv::warpAffine(source, full, forward, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      for (const auto& [top, bottom] : std::vector<std::pair<int, int>>{{0, c.outH},
                                                                       {0, 1},
                                                                       {c.outH / 4, c.outH / 4 + 11},
                                                                       {c.outH / 2, c.outH / 2 + 3},
                                                                       {c.outH - 7, c.outH},
                                                                       {c.outH - 1, c.outH + 4}}) {
        cv::Mat band;
        warpAffineRows(source, band, forward, size, top, bottom);
        ASSERT_EQ(band.size(), size);
        const int a = std::max(0, top), b = std::min(size.height, bottom);
        EXPECT_EQ(cv::norm(band.rowRange(a, b), full.rowRange(a, b), cv::NORM_INF), 0)
            << type << " " << c.w << "x" << c.h << " " << c.degrees << " moved " << c.dx << "," << c.dy << " into "
            << c.outW << "x" << c.outH << (c.view ? " view" : "") << " rows " << a << "-" << b;
      }
    }
}

// A region of a warp is that region of cv::warpAffine to the last bit: with a
// constant border (white, as a turned symbol's square has it) and with the
// replicated one; regions inside the square, across its edges, a single
// pixel and a whole square; turns small and large about cuts of a symbol's
// size and of a page, sources that are views into wider matrices.
TEST(Geometry, RegionOfAWarpIsThatRegionOfTheFullWarp) {
  struct Case {
    int w, h;
    double degrees;
    bool view;
  };
  const Case cases[] = {{23, 31, 2.5, false}, {40, 18, -7.0, true}, {17, 29, 0.0, false},
                        {30, 30, 44.0, true}, {9, 5, -89.0, false}, {160, 120, 12.5, true}};
  struct Border {
    int mode;
    cv::Scalar value;
  };
  const Border borders[] = {{cv::BORDER_CONSTANT, cv::Scalar(255)}, {cv::BORDER_CONSTANT, cv::Scalar(0)},
                            {cv::BORDER_REPLICATE, cv::Scalar()}};
  cv::RNG rng(6731);
  int compared = 0;
  for (int type : {CV_8UC1, CV_8UC3})
    for (const Case& c : cases)
      for (const Border& border : borders) {
        cv::Mat whole(c.h + (c.view ? 7 : 0), c.w + (c.view ? 11 : 0), type);
        rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat source = c.view ? whole(cv::Rect(5, 3, c.w, c.h)) : whole;
        // The square a symbol is turned into: its side the cut's diagonal.
        const int D = static_cast<int>(std::sqrt(static_cast<double>(c.w) * c.w + static_cast<double>(c.h) * c.h));
        cv::Mat forward = cv::getRotationMatrix2D(cv::Point2f(c.w / 2.0f, c.h / 2.0f), c.degrees, 1.0);
        forward.at<double>(0, 2) += D / 2.0 - c.w / 2.0;
        forward.at<double>(1, 2) += D / 2.0 - c.h / 2.0;
        const cv::Size size(D, D);
        cv::Mat full;
        cv::warpAffine(source, full, forward, size, cv::INTER_LINEAR, border.mode, border.value);
        const cv::Rect regions[] = {cv::Rect(0, 0, D, D),         cv::Rect(D / 4, D / 5, D / 2, D / 2 + 1),
                                    cv::Rect(D / 2, D / 2, 1, 1), cv::Rect(-3, D / 3, D / 2, D),
                                    cv::Rect(D - 2, -1, 9, 4),    cv::Rect(1, D - 1, D - 1, 1)};
        for (const cv::Rect& region : regions) {
          const cv::Rect inside = region & cv::Rect(0, 0, D, D);
          cv::Mat part;
          warpAffineRegion(source, part, forward, size, region, border.mode, border.value);
          ASSERT_EQ(part.size(), inside.size());
          ASSERT_EQ(part.type(), type);
          EXPECT_EQ(cv::norm(part, full(inside), cv::NORM_INF), 0)
              << type << " " << c.w << "x" << c.h << " " << c.degrees << (c.view ? " view" : "") << " border "
              << border.mode << " region " << region;
          ++compared;
        }
      }
  EXPECT_EQ(compared, 2 * 6 * 3 * 6);
  cv::Mat none;
  warpAffineRegion(cv::Mat(5, 5, CV_8UC1, cv::Scalar(7)), none, cv::Mat::eye(2, 3, CV_64F), cv::Size(5, 5),
                   cv::Rect(6, 0, 3, 3), cv::BORDER_CONSTANT, cv::Scalar(255));
  EXPECT_TRUE(none.empty());
}

// Every entry of the library's bilinear table: a source moved by each of the
// 32 x 32 fractions of a pixel (the band's every pixel then takes that one
// entry), over noise, over the extremes 0 and 255 side by side, and over a
// flat grey, in bands of widths that are and are not multiples of eight;
// the band's rows, and a region's pixels with a white border, are those of
// cv::warpAffine to the last bit.
TEST(Geometry, BandRowsTakeEveryInterpolationWeightOfTheLibrary) {
  cv::Mat noise(23, 37, CV_8UC1);
  cv::RNG(6712).fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::Mat extremes(23, 37, CV_8UC1);
  for (int y = 0; y < extremes.rows; ++y)
    for (int x = 0; x < extremes.cols; ++x) extremes.at<uchar>(y, x) = ((x + y) % 3 == 0) ? 0 : 255;
  const cv::Mat flat(23, 37, CV_8UC1, cv::Scalar(201));
  int compared = 0;
  for (const cv::Mat& source : {noise, extremes, flat})
    for (int fy = 0; fy < 32; ++fy)
      for (int fx = 0; fx < 32; ++fx) {
        // Moved back by the fraction: output pixel (x, y) reads the source at
        // (x + fx / 32 + 2, y + fy / 32 + 1).
        const cv::Mat forward = (cv::Mat_<double>(2, 3) << 1, 0, -2 - fx / 32.0, 0, 1, -1 - fy / 32.0);
        const cv::Size size(fx % 2 ? 40 : 33, 27);
        cv::Mat full, band;
        cv::warpAffine(source, full, forward, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        warpAffineRows(source, band, forward, size, 0, size.height);
        ASSERT_EQ(band.size(), size);
        ASSERT_EQ(cv::norm(band, full, cv::NORM_INF), 0) << "fraction " << fx << "/32, " << fy << "/32";
        // A region reaching past the source, with a white border.
        const cv::Rect region(3, 2, size.width - 3, size.height - 2);
        cv::Mat white, part;
        cv::warpAffine(source, white, forward, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
        warpAffineRegion(source, part, forward, size, region, cv::BORDER_CONSTANT, cv::Scalar(255));
        ASSERT_EQ(cv::norm(part, white(region), cv::NORM_INF), 0) << "fraction " << fx << "/32, " << fy << "/32";
        ++compared;
      }
  EXPECT_EQ(compared, 3 * 1024);
}

// The store hands back its band only for the very source, matrix and size it
// warped, and rows inside the band; every other call is a warp of its own.
TEST(Geometry, BandWarpStoreGivesTheRowsOfItsOwnWarp) {
  cv::RNG rng(671);
  cv::Mat source(410, 640, CV_8UC1), other(410, 640, CV_8UC1);
  rng.fill(source, cv::RNG::UNIFORM, 0, 256);
  rng.fill(other, cv::RNG::UNIFORM, 0, 256);
  RotationFrame frame, near, far;
  frame.set(static_cast<float>(3.7 * CV_PI / 180), source.cols, source.rows);
  far.set(static_cast<float>(3.8 * CV_PI / 180), source.cols, source.rows);
  near = frame;
  near.forward = frame.forward.clone();
  near.forward.at<double>(0, 2) = std::nextafter(near.forward.at<double>(0, 2), 1e9);
  const cv::Size size(frame.diagonal, frame.diagonal), larger(frame.diagonal + 4, frame.diagonal + 4);
  struct Call {
    const char* what;
    const cv::Mat* source;
    const cv::Mat* forward;
    cv::Size size;
    int top, bottom;
    bool kept;  // the stored band serves it
  };
  const std::vector<Call> calls = {
      {"first band", &source, &frame.forward, size, 200, 320, false},
      {"rows inside it", &source, &frame.forward, size, 230, 300, true},
      {"the same rows", &source, &frame.forward, size, 200, 320, true},
      {"rows reaching below it", &source, &frame.forward, size, 230, 330, false},
      {"rows above the new band", &source, &frame.forward, size, 200, 240, false},
      {"a matrix one bit apart", &source, &near.forward, size, 200, 240, false},
      {"another angle", &source, &far.forward, size, 200, 240, false},
      {"another size", &source, &far.forward, larger, 200, 240, false},
      {"another image of the same size", &other, &far.forward, larger, 200, 240, false},
      {"a band reaching past the image", &other, &far.forward, larger, -9, larger.height + 9, false},
      {"rows of it", &other, &far.forward, larger, 0, 17, true},
  };
  BandWarpStore store;
  EXPECT_TRUE(store.empty());
  for (const Call& c : calls) {
    EXPECT_EQ(store.holds(*c.source, *c.forward, c.size, c.top, c.bottom), c.kept) << c.what;
    const cv::Mat got = store.warp(*c.source, *c.forward, c.size, c.top, c.bottom);
    cv::Mat full;
    cv::warpAffine(*c.source, full, *c.forward, c.size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    ASSERT_EQ(got.size(), c.size) << c.what;
    const int a = std::max(0, c.top), b = std::min(c.size.height, c.bottom);
    EXPECT_EQ(cv::norm(got.rowRange(a, b), full.rowRange(a, b), cv::NORM_INF), 0) << c.what;
    EXPECT_TRUE(store.holds(*c.source, *c.forward, c.size, c.top, c.bottom)) << c.what;
  }
  // The near matrix lands on other fixed-point coordinates somewhere; were it
  // taken for the stored one, the rows above would not be its own.
  cv::Mat a, b;
  cv::warpAffine(source, a, frame.forward, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::warpAffine(source, b, far.forward, size, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  EXPECT_GT(cv::norm(a.rowRange(200, 240), b.rowRange(200, 240), cv::NORM_INF), 0);

  // New bytes at the same address are not seen until the store is cleared.
  const cv::Mat before = store.warp(other, far.forward, larger, 0, 17).clone();
  rng.fill(other, cv::RNG::UNIFORM, 0, 256);
  store.clear();
  EXPECT_TRUE(store.empty());
  EXPECT_FALSE(store.holds(other, far.forward, larger, 0, 17));
  const cv::Mat after = store.warp(other, far.forward, larger, 0, 17);
  cv::Mat full;
  cv::warpAffine(other, full, far.forward, larger, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  EXPECT_EQ(cv::norm(after.rowRange(0, 17), full.rowRange(0, 17), cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(after.rowRange(0, 17), before.rowRange(0, 17), cv::NORM_INF), 0);
}

// An image the store handed out keeps its rows when the store warps anew.
TEST(Geometry, BandWarpStoreLeavesAnImageItGaveOut) {
  cv::RNG rng(672);
  cv::Mat source(300, 417, CV_8UC3);
  rng.fill(source, cv::RNG::UNIFORM, 0, 256);
  RotationFrame frame, other;
  frame.set(static_cast<float>(-11.2 * CV_PI / 180), source.cols, source.rows);
  other.set(static_cast<float>(-11.0 * CV_PI / 180), source.cols, source.rows);
  const cv::Size size(frame.diagonal, frame.diagonal);
  BandWarpStore store;
  const cv::Mat first = store.warp(source, frame.forward, size, 0, size.height);
  const cv::Mat copy = first.clone();
  store.warp(source, other.forward, size, 0, size.height);
  EXPECT_EQ(cv::norm(first, copy, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace mrz_detector

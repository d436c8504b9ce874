// Candidate detection, candidate preparation and result storing of the 2D
// code module on small synthetic images.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>

#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "results/records/document_position_records.h"

#include <opencv2/imgproc.hpp>

namespace {

using codes2d::DecodedCode;

// --- Detection -------------------------------------------------------------

TEST(Detection, SmallImagesGiveNoCandidateAtAll) {
  std::vector<cv::Rect> rects{{1, 1, 1, 1}};
  std::vector<double> angles{3};
  codes2d::detect2DCandidates(cv::Mat(400, 40, CV_8UC1, cv::Scalar(128)), rects, angles, false, true);
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(angles.empty());
}

TEST(Detection, LargeImagesAreSearchedAtThousandPixelsAndScaledBack) {
  cv::Mat image(1500, 2000, CV_8UC1, cv::Scalar(200));
  cv::randu(image(cv::Rect(0, 0, 40, 40)), 0, 255);  // not binary-like
  // A checkerboard square: a dense edge image, like a code's.
  for (int y = 0; y < 400; y += 20)
    for (int x = (y / 20) % 2 * 20; x < 400; x += 40) image(cv::Rect(800 + x, 500 + y, 20, 20)).setTo(30);
  std::vector<cv::Rect> rects;
  std::vector<double> angles;
  codes2d::detect2DCandidates(image, rects, angles, false, true);
  ASSERT_GE(rects.size(), 2u);
  EXPECT_EQ(rects.back(), cv::Rect(0, 0, 2000, 1500));
  EXPECT_EQ(angles.back(), 0.0);
  // The square with its margin, measured at half size: even coordinates.
  const cv::Rect& box = rects.front();
  EXPECT_EQ(box.x % 2, 0);
  EXPECT_EQ(box.y % 2, 0);
  EXPECT_TRUE((box & cv::Rect(800, 500, 400, 400)) == cv::Rect(800, 500, 400, 400)) << box;
  EXPECT_LT(box.width, 500);
}

TEST(Detection, OnlyTheFiveLargestBoxesAreKept) {
  cv::Mat binary(1000, 1000, CV_8UC1, cv::Scalar(0));
  const int sides[8] = {100, 150, 110, 160, 120, 170, 130, 140};
  for (int i = 0; i < 8; ++i) binary(cv::Rect(20 + (i % 4) * 240, 50 + (i / 4) * 400, sides[i], sides[i])).setTo(255);
  const cv::Mat before = binary.clone();
  std::vector<cv::Rect> rects;
  std::vector<double> angles;
  codes2d::findSquareContours(binary, rects, angles, false, true);
  // The boxes' angles are measured on the binary image, which the contour
  // search leaves as it was.
  EXPECT_EQ(cv::norm(binary, before, cv::NORM_INF), 0.0);
  ASSERT_EQ(rects.size(), 5u);
  ASSERT_EQ(angles.size(), 5u);
  const int expected[5] = {170, 160, 150, 140, 130};
  for (int i = 0; i < 5; ++i) {
    const int margin = std::max(static_cast<int>(expected[i] * 0.05), 5);
    EXPECT_EQ(rects[i].width, expected[i] + 2 * margin);
  }
}

TEST(Detection, BoxesMustBeRoughlySquare) {
  struct Row {
    cv::Size size;
    bool kept;
  };
  for (const Row& r : {Row{{100, 160}, false}, Row{{100, 140}, true}, Row{{160, 100}, false}, Row{{40, 40}, false}}) {
    cv::Mat binary(1000, 1000, CV_8UC1, cv::Scalar(0));
    binary(cv::Rect(cv::Point(300, 300), r.size)).setTo(255);
    std::vector<cv::Rect> rects;
    std::vector<double> angles;
    codes2d::findSquareContours(binary, rects, angles, false, true);
    EXPECT_EQ(rects.size(), r.kept ? 1u : 0u) << r.size;
  }
}

TEST(Detection, ClutteredFramesAreNotAnalysed) {
  cv::Mat binary(1000, 1000, CV_8UC1, cv::Scalar(0));
  binary(cv::Rect(100, 100, 300, 300)).setTo(255);
  for (int i = 0; i < 1200; ++i) binary.at<uint8_t>(500 + (i / 40) * 12, 500 + (i % 40) * 12) = 255;
  std::vector<cv::Rect> rects;
  std::vector<double> angles;
  codes2d::findSquareContours(binary, rects, angles, true, true);
  EXPECT_TRUE(rects.empty());
  codes2d::findSquareContours(binary, rects, angles, false, true);
  EXPECT_EQ(rects.size(), 1u);
}

// A part of a larger image is searched as a copy of its own would be: the
// pixels around it (here a black frame hard against its edges) give it no
// edges along its borders. Whole images, parts and the binary-like answer
// given by the caller (known or to be filled in) all give the candidates of
// the plain call.
TEST(Detection, APartOfAnImageIsSearchedAsItsOwnCopy) {
  struct Case {
    const char* name;
    int side;      // of the part
    bool twoTone;  // a binary-like part (0 and 255 only)
  };
  const Case cases[] = {{"grey part", 300, false}, {"two-tone part", 300, true}, {"small grey part", 200, false}};
  for (const Case& c : cases) {
    cv::Mat page(c.side + 200, c.side + 200, CV_8UC1, cv::Scalar(0));
    const cv::Rect inside(100, 100, c.side, c.side);
    cv::Mat part = page(inside);
    part.setTo(c.twoTone ? 255 : 200);
    if (!c.twoTone) cv::randu(part(cv::Rect(0, 0, 20, 20)), 150, 250);  // not binary-like
    const int square = std::min(c.side / 3, 400), cell = square / 20 * 2;
    for (int y = 0; y < square; y += cell)
      for (int x = (y / cell) % 2 * cell; x < square; x += 2 * cell)
        part(cv::Rect(square + x, square + y, cell, cell)).setTo(c.twoTone ? 0 : 30);
    ASSERT_TRUE(part.isSubmatrix()) << c.name;

    const cv::Mat copy = part.clone();
    std::vector<cv::Rect> rects, partRects;
    std::vector<double> angles, partAngles;
    codes2d::detect2DCandidates(copy, rects, angles, false, true);
    ASSERT_GE(rects.size(), 2u) << c.name;
    codes2d::detect2DCandidates(part, partRects, partAngles, false, true);
    EXPECT_EQ(partRects, rects) << c.name;
    EXPECT_EQ(partAngles, angles) << c.name;
    // No box of the part's own size: its borders gave no contour.
    for (size_t i = 0; i + 1 < partRects.size(); ++i)
      EXPECT_LT(partRects[i].width, c.side * 9 / 10) << c.name << " " << partRects[i];

    const bool binaryLike = codes2d::isBinaryLikeImage(copy);
    EXPECT_EQ(binaryLike, c.twoTone) << c.name;
    std::optional<bool> unknown, known = binaryLike;
    codes2d::detect2DCandidates(part, partRects, partAngles, false, true, &unknown);
    EXPECT_EQ(unknown, std::optional<bool>(binaryLike)) << c.name;
    EXPECT_EQ(partRects, rects) << c.name;
    codes2d::detect2DCandidates(copy, partRects, partAngles, false, true, &known);
    EXPECT_EQ(known, std::optional<bool>(binaryLike)) << c.name;
    EXPECT_EQ(partRects, rects) << c.name;
    EXPECT_EQ(partAngles, angles) << c.name;
  }
  // Too small to be searched: the answer stays unknown.
  std::optional<bool> unknown;
  std::vector<cv::Rect> rects;
  std::vector<double> angles;
  codes2d::detect2DCandidates(cv::Mat(40, 400, CV_8UC1, cv::Scalar(255)), rects, angles, false, true, &unknown);
  EXPECT_FALSE(unknown.has_value());
}

// A binary-like answer given by the caller is the one the detection works
// with: a large grey image said to be binary-like is searched at its own
// size, not at 1000 pixels.
TEST(Detection, TheBinaryLikeAnswerGivenIsUsed) {
  cv::Mat image(1500, 2000, CV_8UC1, cv::Scalar(200));
  cv::randu(image(cv::Rect(0, 0, 40, 40)), 0, 255);
  for (int y = 0; y < 400; y += 20)
    for (int x = (y / 20) % 2 * 20; x < 400; x += 40) image(cv::Rect(801 + x, 501 + y, 20, 20)).setTo(30);
  std::vector<cv::Rect> reduced, full;
  std::vector<double> angles;
  codes2d::detect2DCandidates(image, reduced, angles, false, true);
  std::optional<bool> said = true;
  codes2d::detect2DCandidates(image, full, angles, false, true, &said);
  ASSERT_GE(reduced.size(), 2u);
  EXPECT_EQ(reduced.front().x % 2, 0);  // measured at half size
  EXPECT_NE(full, reduced);
  EXPECT_EQ(full.back(), reduced.back());
}

TEST(Detection, DominantAngle) {
  // Sparse: none; few key points: 0 (and no border test).
  cv::Mat sparse(100, 100, CV_8UC1, cv::Scalar(0));
  sparse(cv::Rect(10, 10, 20, 20)).setTo(255);
  EXPECT_FALSE(codes2d::estimateDominantAngle(sparse).has_value());
  cv::Mat filled(100, 100, CV_8UC1, cv::Scalar(0));
  filled(cv::Rect(10, 10, 80, 80)).setTo(255);
  const auto angle = codes2d::estimateDominantAngle(filled);
  ASSERT_TRUE(angle.has_value());
  EXPECT_EQ(*angle, 0.0);
}

TEST(Detection, RotationNarrowsADiagonalOnlyTowardsUpright) {
  cv::Mat crop(100, 100, CV_8UC1, cv::Scalar(0));
  cv::line(crop, {10, 10}, {90, 90}, cv::Scalar(255), 3);
  EXPECT_TRUE(codes2d::rotationNarrowsProfile(crop, -45));
  EXPECT_FALSE(codes2d::rotationNarrowsProfile(crop, 45));
}

TEST(Detection, BrightRunCentres) {
  struct Row {
    std::vector<uint8_t> line;
    std::optional<int> centre;
  };
  auto line = [](int n, std::initializer_list<std::pair<int, int>> runs) {
    std::vector<uint8_t> v(n, 0);
    for (auto [from, to] : runs)
      for (int i = from; i < to; ++i) v[i] = 255;
    return v;
  };
  const Row rows[] = {
      {line(50, {{20, 30}}), 23},                  // going left, 25..21 are bright at j = 4: (25 - 4) + 2
      {line(50, {}), std::nullopt},
      {line(50, {{31, 33}}), 31},                  // only a 2-run, right of the middle: (25 + 7) - 1
      {line(50, {{10, 20}, {27, 40}}), 29},        // the right run reaches 5 first: (25 + 6) - 2
  };
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(codes2d::findBrightRunCentre(rows[i].line), rows[i].centre) << i;
}

TEST(Detection, RightAngleFromBorderPoints) {
  using P = cv::Point2f;
  // An upright diamond: edges at 45 and 135 degrees.
  auto a = codes2d::rightAngleFromPoints({P(0, 25), P(25, 0), P(50, 25), P(25, 50)});
  ASSERT_TRUE(a.has_value());
  EXPECT_NEAR(*a, 45.0 * 3.14159265 / 3.14, 0.5);
  // The top point too close to the left one: the bottom corner is used.
  auto b = codes2d::rightAngleFromPoints({P(0, 25), P(3, 22), P(49, 25), P(25, 49)});
  EXPECT_TRUE(b.has_value());
  // Edges of very different lengths: none.
  EXPECT_FALSE(codes2d::rightAngleFromPoints({P(0, 40), P(40, 0), P(49, 9), P(45, 49)}).has_value());
  // Everything short: none.
  EXPECT_FALSE(codes2d::rightAngleFromPoints({P(0, 5), P(3, 0), P(6, 5), P(3, 8)}).has_value());
}

// --- Preparation -------------------------------------------------------------

TEST(Preparation, BinaryLikeImages) {
  struct Row {
    int dark, bright;
    bool binaryLike;
  };
  for (const Row& r : {Row{0, 255, true}, Row{4, 251, true}, Row{5, 255, false}, Row{0, 250, false}}) {
    cv::Mat m(10, 10, CV_8UC1, cv::Scalar(r.bright));
    m(cv::Rect(0, 0, 10, 4)).setTo(r.dark);
    EXPECT_EQ(codes2d::isBinaryLikeImage(m), r.binaryLike) << r.dark << " " << r.bright;
  }
}

TEST(Preparation, ContrastTable) {
  // Tails that meet at 0: everything maps to 200.
  cv::Mat black(10, 10, CV_8UC1, cv::Scalar(0));
  codes2d::enhanceCandidateContrast(black);
  EXPECT_EQ(cv::countNonZero(black == 200), 100);
  // A full range is left alone.
  cv::Mat ramp(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) ramp.at<uint8_t>(0, i) = static_cast<uint8_t>(i);
  const cv::Mat before = ramp.clone();
  codes2d::enhanceCandidateContrast(ramp);
  EXPECT_EQ(cv::countNonZero(ramp != before), 0);
  // A light image (low tail above 55) is mapped: 60 -> 27, 180 -> 180.
  cv::Mat light(10, 10, CV_8UC1, cv::Scalar(180));
  light(cv::Rect(0, 0, 10, 5)).setTo(60);
  codes2d::enhanceCandidateContrast(light);
  EXPECT_EQ(light.at<uint8_t>(0, 0), 27);
  EXPECT_EQ(light.at<uint8_t>(9, 9), 180);
}

TEST(Preparation, TailCountsAsCountedPixelByPixel) {
  // Widths around the sixteen-pixel blocks and past 255 blocks a row, a part
  // of a larger image, tails just at and just past the limit.
  struct Row {
    int columns, rows;
    bool part;
  };
  cv::RNG rng(55);
  for (const Row& r : {Row{1, 1, false}, Row{15, 3, false}, Row{16, 2, false}, Row{17, 5, true}, Row{100, 40, false},
                       Row{4080, 2, false}, Row{4097, 3, true}, Row{333, 77, true}}) {
    cv::Mat whole(r.rows + 2, r.columns + 3, CV_8UC1);
    rng.fill(whole, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat grey = r.part ? whole(cv::Rect(1, 1, r.columns, r.rows)) : whole(cv::Rect(0, 0, r.columns, r.rows)).clone();
    for (const auto& [dark, light] : {std::pair{55, 50}, std::pair{0, 255}, std::pair{127, 128}}) {
      const int64_t below = cv::countNonZero(grey <= dark), above = cv::countNonZero(grey >= light);
      for (int64_t tail : {int64_t{0}, std::min(below, above) - 1, std::min(below, above), below, above,
                           static_cast<int64_t>(grey.total())}) {
        EXPECT_EQ(codes2d::bothTailsAbove(grey, dark, light, tail), below > tail && above > tail)
            << r.columns << " x " << r.rows << " levels " << dark << ", " << light << " tail " << tail;
      }
    }
  }
}

TEST(Preparation, ContrastTableAtTheTailLimits) {
  // 1000 pixels, a tail of 30: the image is left as it is only when more
  // than 30 pixels lie at 55 or below and more than 30 at 50 or above.
  struct Row {
    int darkCount, darkLevel, lightLevel;
    bool kept;
  };
  for (const Row& r : {Row{31, 55, 200, true}, Row{30, 55, 200, false}, Row{31, 56, 200, false},
                       Row{969, 40, 50, true}, Row{970, 40, 50, false}, Row{969, 40, 49, false}}) {
    cv::Mat grey(40, 25, CV_8UC1, cv::Scalar(r.lightLevel));
    for (int i = 0; i < r.darkCount; ++i) grey.at<uint8_t>(i % 40, i / 40) = static_cast<uint8_t>(r.darkLevel);
    const cv::Mat before = grey.clone();
    codes2d::enhanceCandidateContrast(grey);
    EXPECT_EQ(cv::countNonZero(grey != before) == 0, r.kept)
        << r.darkCount << " at " << r.darkLevel << ", the rest at " << r.lightLevel;
  }
}

cv::Mat Textured(int columns, int rows) {
  cv::Mat m(rows, columns, CV_8UC1);
  cv::randu(m, 40, 220);
  return m;
}

TEST(Preparation, CandidateSizes) {
  struct Row {
    int columns;
    bool fast;
    int expectedColumns;
    float expectedScale;
  };
  const Row rows[] = {
      {300, false, 700, 700.0f / 300},
      {1000, false, 1000, 1.0f},
      {1800, true, 1800, 1.0f},
      {2400, true, 1000, 1000.0f / 2400},
  };
  for (const Row& r : rows) {
    CCodes2D module;
    cv::Mat image = Textured(r.columns, r.columns / 2);
    float scale = 1.0f;
    module.prepareCandidate(image, scale, r.fast);
    EXPECT_EQ(image.cols, r.expectedColumns) << r.columns;
    EXPECT_NEAR(scale, r.expectedScale, 1e-3) << r.columns;
  }
}

TEST(Preparation, BinaryLikeSquareIsPaddedWithWhite) {
  CCodes2D module;
  cv::Mat image(100, 100, CV_8UC1, cv::Scalar(255));
  image(cv::Rect(0, 0, 50, 100)).setTo(0);
  float scale = 1.0f;
  module.prepareCandidate(image, scale, false);
  ASSERT_EQ(image.size(), cv::Size(120, 120));
  EXPECT_FLOAT_EQ(scale, 1.2f);
  EXPECT_EQ(module.padOffset(), cv::Point2f(10, 10));
  EXPECT_EQ(image.at<uint8_t>(5, 5), 255);
  EXPECT_EQ(image.at<uint8_t>(50, 15), 0);
}

TEST(Preparation, ScalingByResolution) {
  CCodes2D module;
  module.setResolution(60000);
  cv::Mat image = Textured(400, 300);
  float scale = 0;
  module.scaleByResolution(image, scale);
  EXPECT_EQ(image.cols, 400);
  EXPECT_EQ(scale, 1.0f);
  module.setResolution(30000);  // x = 2
  image = Textured(401, 301);
  module.scaleByResolution(image, scale);
  EXPECT_EQ(image.size(), cv::Size(804, 604));  // 802 and 602 rounded up to multiples of 4
  EXPECT_EQ(scale, 2.0f);
  module.setResolution(6000);  // x = 10, halved while above 2000 columns
  image = Textured(400, 300);
  module.scaleByResolution(image, scale);
  EXPECT_EQ(image.cols, 2000);
  EXPECT_EQ(scale, 5.0f);
}

TEST(Preparation, PruningAgainstFoundCodes) {
  CCodes2D module;
  std::vector<cv::Rect> rects = {{0, 0, 100, 100}, {500, 500, 100, 100}, {50, 50, 100, 100}, {0, 0, 1000, 1000}};
  std::vector<double> angles = {1, 2, 3, 0};
  module.foundRects() = {{60, 60, 10, 10}};
  EXPECT_TRUE(module.pruneCandidates(rects, angles));
  EXPECT_EQ(rects, (std::vector<cv::Rect>{{500, 500, 100, 100}, {0, 0, 1000, 1000}}));
  EXPECT_EQ(angles, (std::vector<double>{2, 0}));
  EXPECT_FALSE(module.pruneCandidates(rects, angles));
  // A code covering more than half the full image: nothing more to try.
  module.foundRects() = {{0, 0, 800, 700}};
  EXPECT_TRUE(module.pruneCandidates(rects, angles));
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(angles.empty());
}

// --- Storing -------------------------------------------------------------------

DecodedCode Code(DecodedCode::Format format, const std::string& text, float x0, float y0, float x1, float y1) {
  DecodedCode c;
  c.format = format;
  c.bytes.assign(text.begin(), text.end());
  c.corners = {cv::Point2f(x0, y0), cv::Point2f(x1, y0), cv::Point2f(x1, y1), cv::Point2f(x0, y1)};
  return c;
}

TEST(Storing, DuplicatesPerFieldNumberAndTypes) {
  CCodes2D module;
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "A", 0, 0, 10, 10), 1, {0, 0}, 0));
  EXPECT_FALSE(module.storeResult(Code(DecodedCode::Format::QRCode, "A", 5, 5, 10, 10), 1, {0, 0}, 0));
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "A", 0, 0, 10, 10), 1, {0, 0}, 2));
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "AB", 0, 0, 10, 10), 1, {0, 0}, 0));
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::MicroQRCode, "M", 0, 0, 10, 10), 1, {0, 0}, 0));
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::Aztec, "Z", 0, 0, 10, 10), 1, {0, 0}, 0));
  EXPECT_TRUE(module.storeResult(Code(DecodedCode::Format::DataMatrix, "D", 0, 0, 10, 10), 1, {0, 0}, 0));
  const TDocBarCodeInfo& list = module.barcodeList();
  ASSERT_EQ(list.nFields, 6u);
  const int types[6] = {14, 14, 14, 0, 15, 16};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.pArrayFields[i].bcType_DECODE, types[i]);
    EXPECT_EQ(list.pArrayFields[i].bcType_DETECT, 2);
    EXPECT_EQ(list.pArrayFields[i].bcTextFieldType, 50);
    ASSERT_EQ(list.pArrayFields[i].bcCountModule, 1);
    EXPECT_EQ(list.pArrayFields[i].bcDataModule[0].mData[list.pArrayFields[i].bcDataModule[0].mLength], 0);
  }
}

TEST(Storing, CornersAreMappedBackToThePage) {
  CCodes2D module;
  cv::Mat image(100, 100, CV_8UC1, cv::Scalar(255));
  image(cv::Rect(0, 0, 50, 100)).setTo(0);
  float scale = 1.0f;
  module.prepareCandidate(image, scale, false);  // pads: offset (10, 10), scale 1.2
  module.setCandidateOffset({300, 400});
  ASSERT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "P", 22, 34, 70, 82), scale, {5, 7}, 0));
  const TRect r = module.barcodeList().pArrayFields[0].bcROI_DETECT;
  EXPECT_EQ(r.left, static_cast<int>((22 - 10) / 1.2f + 5) + 300);
  EXPECT_EQ(r.top, static_cast<int>((34 - 10) / 1.2f + 7) + 400);
  EXPECT_EQ(r.right, static_cast<int>((70 - 10) / 1.2f + 5) + 300);
  EXPECT_EQ(r.bottom, static_cast<int>((82 - 10) / 1.2f + 7) + 400);
  // Its position container.
  const auto positions = module.output().findByType(62);
  ASSERT_EQ(positions.size(), 1u);
  const auto* p = reinterpret_cast<const TDocumentPosition*>(positions[0]->buffer);
  EXPECT_EQ(p->LeftTop.x, r.left);
  EXPECT_EQ(p->RightBottom.y, r.bottom);
  // A degenerate symbol gets no position container.
  ASSERT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "Q", 5, 5, 5, 9), 1, {0, 0}, 0));
  EXPECT_EQ(module.output().findByType(62).size(), 1u);
}

TEST(Storing, FieldRectangleAndResultRectangle) {
  CCodes2D module;
  module.image() = cv::Mat(1000, 800, CV_8UC1, cv::Scalar(255));
  module.setResolution(10000);  // 1 cm = 100 px
  Json::Value entry;
  entry["relRect"] = "10000000,90000000,50000000,50000000";  // 1 cm .. 5 cm, 9 cm .. 5 cm from the bottom
  const TRect field = module.fieldRectangle(entry, nullptr);
  EXPECT_EQ(field.left, 100);
  EXPECT_EQ(field.top, 1000 - 900);
  EXPECT_EQ(field.right, 100 + 400);
  EXPECT_EQ(field.bottom, 100 + 400);
  // A large code keeps its place, moved by the field corner.
  ASSERT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "L", 10, 20, 330, 340), 1, {0, 0}, 0));
  module.fitRoiToField(entry, nullptr);
  TRect r = module.barcodeList().pArrayFields[0].bcROI_DETECT;
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 120);
  // A small code gets the field rectangle.
  ASSERT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "S", 10, 20, 40, 50), 1, {0, 0}, 0));
  module.fitRoiToField(entry, nullptr);
  r = module.barcodeList().pArrayFields[1].bcROI_DETECT;
  EXPECT_EQ(r.left, field.left);
  EXPECT_EQ(r.bottom, field.bottom);
  // An enlarged field image: the code's rectangle is halved first.
  entry["increaseField"] = true;
  ASSERT_TRUE(module.storeResult(Code(DecodedCode::Format::QRCode, "I", 20, 40, 660, 680), 1, {0, 0}, 0));
  module.fitRoiToField(entry, nullptr);
  r = module.barcodeList().pArrayFields[2].bcROI_DETECT;
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.right, 430);
}

}  // namespace

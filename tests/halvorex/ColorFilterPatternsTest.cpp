// The colour filter of security patterns on a rendered two-colour field:
// the mask overlaps the ink, the carry-over of the points to a second
// image, the 3 x 3 mean colour and the refusals.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"

namespace {

using halvorex::PatternFilterParams;

// A bottom-up copy of a top-down image and back.
cv::Mat Flip(const cv::Mat& m) {
  cv::Mat out;
  cv::flip(m, out, 0);
  return out;
}

double InkIoU(const cv::Mat& maskBottomUp, const cv::Mat& inkTopDown) {
  const cv::Mat found = Flip(maskBottomUp) < 128;
  const cv::Mat ink = inkTopDown > 0;
  const double inter = cv::countNonZero(found & ink), uni = cv::countNonZero(found | ink);
  return uni > 0 ? inter / uni : 0.0;
}

class PatternFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
    ASSERT_TRUE(halvorex::InitColorFilter());
    field = halvorex_test::LoadPage("colour_field.ppm.gz");
    ink = halvorex_test::LoadPage("colour_field_ink.pgm.gz");
    ASSERT_FALSE(field.empty());
    ASSERT_EQ(ink.size(), field.size());
    // Sample positions in the middle of solid ink strokes, spread along
    // the field.
    cv::Mat solid;
    cv::erode(ink, solid, cv::Mat::ones(3, 3, CV_8U));
    for (int x = 0; x < solid.cols && positions.size() < 6; x += 5) {
      for (int y = 0; y < solid.rows; ++y) {
        if (solid.at<uint8_t>(y, x)) {
          positions.push_back({x, y});
          x += 40;
          break;
        }
      }
    }
    ASSERT_GE(positions.size(), 4u);
    params.Tolerance = 40;
    params.Light = 6;
    params.PointCount = static_cast<int32_t>(positions.size());
    params.Points = positions.data();
  }
  IppiSize Size() const { return IppiSize{field.cols, field.rows}; }

  cv::Mat field, ink;
  std::vector<POINT> positions;
  PatternFilterParams params{};
};

TEST_F(PatternFilter, MasksOverlapTheInkInBothImages) {
  const cv::Mat src1 = Flip(field);
  // The second image: the same field under a dimmer light.
  cv::Mat second;
  field.convertTo(second, -1, 0.8, 10);
  const cv::Mat src2 = Flip(second);
  cv::Mat dst1(field.size(), CV_8U, cv::Scalar(7)), dst2(field.size(), CV_8U, cv::Scalar(7));
  params.PatternRect = {0, 0, field.cols, field.rows};
  ASSERT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, src1.data, int(src1.step), Size(), dst1.data,
                                                      int(dst1.step), src2.data, int(src2.step), Size(), dst2.data,
                                                      int(dst2.step)),
            0);
  EXPECT_GT(InkIoU(dst1, ink), 0.6);
  EXPECT_GT(InkIoU(dst2, ink), 0.6);
  // The classifier keeps the sample colours, carried over by the second
  // image's levels, as foreground points only.
  const auto* points = halvorex::ForeAndBackGroundPoints();
  EXPECT_EQ(points->fgCount(), static_cast<int32_t>(positions.size()));
  EXPECT_EQ(points->bgCount(), 0);
  EXPECT_EQ(points->PointsInfo32s.Tolerance, 40);
}

TEST_F(PatternFilter, ToleranceIsBoundedAndUltravioletNarrowsTheCarryOver) {
  const cv::Mat src1 = Flip(field);
  cv::Mat bright;
  field.convertTo(bright, -1, 1.0, 60);  // every channel raised by 60
  const cv::Mat src2 = Flip(bright);
  cv::Mat dst1(field.size(), CV_8U), dst2(field.size(), CV_8U);
  params.PatternRect = {0, 0, field.cols, field.rows};
  params.PointCount = 1;
  for (const auto& [tolerance, expected] : {std::pair{0, 40}, std::pair{300, 255}, std::pair{12, 12}}) {
    params.Tolerance = tolerance;
    params.Light = 128;
    ASSERT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, src1.data, int(src1.step), Size(), dst1.data,
                                                        int(dst1.step), src2.data, int(src2.step), Size(),
                                                        dst2.data, int(dst2.step)),
              0);
    const auto& info = halvorex::ForeAndBackGroundPoints()->PointsInfo32s;
    EXPECT_EQ(info.Tolerance, expected);
    // Under ultraviolet light a value moves by at most 30 % of itself.
    uint8_t r = 0, g = 0, b = 0;
    ASSERT_EQ(halvorex::MeanColor3x3(src1.data, int(src1.step), Size(), positions[0].x, positions[0].y, &r, &g, &b), 0);
    EXPECT_LE(info.fgList[0].R, r + r * 30 / 100);
    EXPECT_LE(info.fgList[0].B, b + b * 30 / 100);
    EXPECT_GT(info.fgList[0].B, b);
  }
}

TEST_F(PatternFilter, MeanColourOfTheNeighbourhood) {
  cv::Mat img(4, 5, CV_8UC3, cv::Scalar(0, 0, 0));
  img.at<cv::Vec3b>(0, 0) = {30, 20, 10};  // top-left, blue green red
  img.at<cv::Vec3b>(0, 1) = {30, 20, 10};
  img.at<cv::Vec3b>(1, 0) = {30, 20, 10};
  img.at<cv::Vec3b>(1, 1) = {30, 20, 14};
  const cv::Mat bu = Flip(img);
  const IppiSize size{5, 4};
  uint8_t r = 0, g = 0, b = 0;
  // A corner averages the four pixels inside the image.
  ASSERT_EQ(halvorex::MeanColor3x3(bu.data, int(bu.step), size, 0, 0, &r, &g, &b), 0);
  EXPECT_EQ(r, 11);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  ASSERT_EQ(halvorex::MeanColor3x3(bu.data, int(bu.step), size, 1, 1, &r, &g, &b), 0);
  EXPECT_EQ(r, 44 / 9);
  for (const auto& [x, y] : {std::pair{5, 0}, std::pair{0, 4}, std::pair{-1, 0}})
    EXPECT_EQ(halvorex::MeanColor3x3(bu.data, int(bu.step), size, x, y, &r, &g, &b), halvorex::kErrGrayFallback);
}

TEST_F(PatternFilter, RefusalsAndGreyOutputs) {
  const cv::Mat src1 = Flip(field);
  cv::Mat dst1(field.size(), CV_8U, cv::Scalar(7)), dst2(field.size(), CV_8U, cv::Scalar(7));
  EXPECT_EQ(halvorex::ippExecuteColorFiltrForPatterns(nullptr, src1.data, int(src1.step), Size(), dst1.data,
                                                      int(dst1.step), nullptr, 0, Size(), nullptr, 0),
            halvorex::kErrMissingArgument);
  EXPECT_EQ(cv::countNonZero(dst1 != 7), 0);  // nothing written

  // A pattern rectangle beyond the second image: the first mask is still
  // complete.
  params.PatternRect = {0, 0, field.cols + 1, field.rows};
  EXPECT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, src1.data, int(src1.step), Size(), dst1.data,
                                                      int(dst1.step), src1.data, int(src1.step), Size(), dst2.data,
                                                      int(dst2.step)),
            halvorex::kErrSizeOrRange);
  EXPECT_GT(InkIoU(dst1, ink), 0.6);

  // Without positions both masks receive the grey input.
  params.PointCount = 0;
  dst1.setTo(7);
  dst2.setTo(7);
  EXPECT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, src1.data, int(src1.step), Size(), dst1.data,
                                                      int(dst1.step), src1.data, int(src1.step), Size(), dst2.data,
                                                      int(dst2.step)),
            halvorex::kErrGrayFallback);
  cv::Mat grey;
  cv::cvtColor(field, grey, cv::COLOR_BGR2GRAY);
  const cv::Mat inkDark = grey < 100;
  EXPECT_LT(cv::mean(Flip(dst1), inkDark)[0] + 60, cv::mean(Flip(dst1), ~inkDark)[0]);
  EXPECT_EQ(cv::countNonZero(dst1 != dst2), 0);

  // A count without its position array is no positions either.
  params.PointCount = static_cast<int32_t>(positions.size());
  params.Points = nullptr;
  dst2.setTo(7);
  EXPECT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, src1.data, int(src1.step), Size(), dst1.data,
                                                      int(dst1.step), src1.data, int(src1.step), Size(), dst2.data,
                                                      int(dst2.step)),
            halvorex::kErrGrayFallback);
  EXPECT_EQ(cv::countNonZero(dst1 != dst2), 0);
  params.Points = positions.data();

  // A flat first image: grey output.
  params.PointCount = static_cast<int32_t>(positions.size());
  const cv::Mat flat(field.size(), CV_8UC3, cv::Scalar(120, 120, 120));
  EXPECT_EQ(halvorex::ippExecuteColorFiltrForPatterns(&params, flat.data, int(flat.step), Size(), dst1.data,
                                                      int(dst1.step), nullptr, 0, Size(), nullptr, 0),
            halvorex::kErrGrayFallback);
}

}  // namespace

// The colour filters by taught colours and by text, the teacher handles the
// fields carry, and the preprocessing of a field from a result list, on the
// rendered two-colour field (dark blue OCR-B over a pink guilloche).
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "HalvorexTestSupport.h"
#include "halvorex/color_filters.h"
#include "halvorex/color_points.h"

namespace {

using halvorex::TColorFilterField;
using halvorex::TPointsStructTeacher;
using halvorex_test::Containers;
using halvorex_test::MrzResult;
using halvorex_test::RawImage;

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

class ColorFilters : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!halvorex_test::BindBuiltPrimitives()) GTEST_SKIP() << "image-primitive libraries not built";
    ASSERT_TRUE(halvorex::InitColorFilter());
    field = halvorex_test::LoadPage("colour_field.ppm.gz");
    ink = halvorex_test::LoadPage("colour_field_ink.pgm.gz");
    ASSERT_FALSE(field.empty());
    colour = Flip(field);
    cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
    boxes = halvorex_test::LoadBoxes("colour_field.txt", 0);
    ASSERT_EQ(boxes.size(), 1u);
    std::memset(&record, 0, sizeof(record));
  }
  void TearDown() override {
    for (int32_t h : handles) halvorex::ReleaseColorTeacher(h);
  }
  IppiSize Size() const { return IppiSize{field.cols, field.rows}; }
  // A teacher with the ink colour as foreground and paper and guilloche as
  // background, taught without bounds.
  int32_t Teach(int colourSpace = 0) {
    teacher = TPointsStructTeacher{};
    teacher.Tolerance = 40;
    teacher.ColorSpaceType = colourSpace;
    teacher.fg_Count = 1;
    teacher.fgList[0] = {30, 50, 150, 0, 0, 0, 10, 10};
    teacher.bg_Count = 2;
    teacher.bgList[0] = {245, 240, 225, 0, 0, 0, 1, 1};
    teacher.bgList[1] = {235, 190, 200, 0, 0, 0, 2, 2};
    const int32_t h = halvorex::RegisterColorTeacher(&teacher);
    handles.push_back(h);
    return h;
  }
  int32_t ByField(cv::Mat& dst) {
    return halvorex::ippExecuteColorFiltrByField(nullptr, &record, nullptr, 0, Size(), colour.data, int(colour.step),
                                                 dst.data, int(dst.step));
  }

  cv::Mat field, ink, colour, gray;
  std::vector<std::vector<TRect>> boxes;
  TPointsStructTeacher teacher{};
  TColorFilterField record{};
  std::vector<int32_t> handles;
};

TEST_F(ColorFilters, TeacherHandlesReferToRegisteredRecords) {
  TPointsStructTeacher a{}, b{};
  const int32_t ha = halvorex::RegisterColorTeacher(&a), hb = halvorex::RegisterColorTeacher(&b);
  EXPECT_GE(ha, 1);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(halvorex::ColorTeacher(ha), &a);
  EXPECT_EQ(halvorex::ColorTeacher(hb), &b);
  EXPECT_EQ(halvorex::ColorTeacher(0), nullptr);
  EXPECT_EQ(halvorex::ColorTeacher(-3), nullptr);
  EXPECT_EQ(halvorex::ReleaseColorTeacher(ha), 0);
  EXPECT_EQ(halvorex::ColorTeacher(ha), nullptr);
  EXPECT_EQ(halvorex::ReleaseColorTeacher(ha), halvorex::kErrMissingArgument);
  EXPECT_EQ(halvorex::RegisterColorTeacher(nullptr), halvorex::kErrMissingArgument);
  EXPECT_EQ(halvorex::RegisterColorTeacher(&a), ha);  // the free slot is reused
  halvorex::ReleaseColorTeacher(ha);
  halvorex::ReleaseColorTeacher(hb);
}

TEST_F(ColorFilters, ByFieldCarriesTaughtColoursOver) {
  cv::Mat dst(field.size(), CV_8U, cv::Scalar(7));
  for (int space : {0, 1, 2}) {
    record.Preproc.TeacherRef = Teach(space);
    ASSERT_EQ(ByField(dst), 0) << space;
    EXPECT_GT(InkIoU(dst, ink), 0.6) << space;
  }
  // Taught without bounds: the record now holds the levels of this image.
  const uint32_t black = static_cast<uint32_t>(teacher.fgList[0].BlackBound),
                 white = static_cast<uint32_t>(teacher.fgList[0].WhiteBound);
  EXPECT_NE(black, 0u);
  EXPECT_GT(white & 255, black & 255);
  // A paler print of the same field still matches through the carry-over.
  cv::Mat pale;
  field.convertTo(pale, -1, 0.6, 90);
  colour = Flip(pale);
  ASSERT_EQ(ByField(dst), 0);
  EXPECT_GT(InkIoU(dst, ink), 0.6);
  // Equal taught bounds in a channel give no factor: no division by zero.
  teacher.fgList[0].BlackBound = teacher.fgList[0].WhiteBound = static_cast<int32_t>(halvorex::PackRGB(20, 20, 20));
  EXPECT_EQ(ByField(dst), 0);
}

TEST_F(ColorFilters, ByFieldFallsBackToGrey) {
  cv::Mat dst(field.size(), CV_8U, cv::Scalar(7));
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByField(nullptr, nullptr, nullptr, 0, Size(), colour.data,
                                                  int(colour.step), dst.data, int(dst.step)),
            halvorex::kErrMissingArgument);
  EXPECT_EQ(cv::countNonZero(dst != 7), 0);
  record.Preproc.TeacherRef = 0;
  EXPECT_EQ(ByField(dst), halvorex::kErrGrayFallback);
  record.Preproc.TeacherRef = 12345;  // no such handle
  EXPECT_EQ(ByField(dst), halvorex::kErrGrayFallback);
  record.Preproc.TeacherRef = Teach();
  teacher.fg_Count = 0;
  EXPECT_EQ(ByField(dst), halvorex::kErrGrayFallback);
  // Too little contrast: grey and 0.
  teacher.fg_Count = 1;
  colour.setTo(cv::Scalar(120, 121, 122));
  EXPECT_EQ(ByField(dst), 0);
  EXPECT_EQ(cv::countNonZero(dst != dst.at<uint8_t>(0, 0)), 0);
}

TEST_F(ColorFilters, ByTextFindsTheInkAroundTheSymbols) {
  MrzResult text(boxes, 17);
  for (auto& s : text.symbols[0]) {
    s.CandidatesCount = 1;
    s.ListOfCandidates[0].SymbolProbability = 95;
  }
  cv::Mat dst(field.size(), CV_8U, cv::Scalar(7));
  for (int space : {0, 1}) {
    record.Preproc.TeacherRef = space == 0 ? 0 : Teach(1);
    ASSERT_EQ(halvorex::ippExecuteColorFiltrByText(&text.field, &record, gray.data, int(gray.step), Size(),
                                                   colour.data, int(colour.step), dst.data, int(dst.step)),
              0)
        << space;
    EXPECT_GT(InkIoU(dst, ink), 0.6) << space;
    const auto* points = halvorex::ForeAndBackGroundPoints();
    EXPECT_GE(points->fgCount(), 1);
    EXPECT_LE(points->fgCount(), 8);
    EXPECT_GE(points->bgCount(), 1);
    EXPECT_EQ(points->PointsInfo32s.Tolerance, 40);  // restored
  }
  // Symbols of uncertain recognition (86..89) give background samples
  // only: no foreground, grey output.
  for (auto& s : text.symbols[0]) s.ListOfCandidates[0].SymbolProbability = 87;
  record.Preproc.TeacherRef = 0;
  ASSERT_EQ(halvorex::ippExecuteColorFiltrByText(&text.field, &record, gray.data, int(gray.step), Size(), colour.data,
                                                 int(colour.step), dst.data, int(dst.step)),
            0);
  EXPECT_EQ(halvorex::ForeAndBackGroundPoints()->fgCount(), 0);
  // Without a visual field: grey output and -666001.
  dst.setTo(7);
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByText(nullptr, &record, gray.data, int(gray.step), Size(), colour.data,
                                                 int(colour.step), dst.data, int(dst.step)),
            halvorex::kErrMissingArgument);
  EXPECT_NE(cv::countNonZero(dst != 7), 0);
  // Symbols lower than 20 pixels give no sample.
  std::vector<std::vector<TRect>> low = boxes;
  for (auto& r : low[0]) r.bottom = r.top + 15;
  MrzResult small(low, 17);
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByText(&small.field, &record, gray.data, int(gray.step), Size(),
                                                 colour.data, int(colour.step), dst.data, int(dst.step)),
            0);
  EXPECT_EQ(halvorex::ForeAndBackGroundPoints()->fgCount(), 0);
}

TEST_F(ColorFilters, FieldPreprocessingFromTheResultList) {
  // The field on a page under white light (6) and infrared (24).
  cv::Mat page(200, 400, CV_8UC3, cv::Scalar(225, 240, 245));
  field.copyTo(page(cv::Rect(50, 60, field.cols, field.rows)));
  cv::Mat irPage;
  cv::cvtColor(page, irPage, cv::COLOR_BGR2GRAY);
  cv::cvtColor(irPage, irPage, cv::COLOR_GRAY2BGR);
  RawImage white(page, 11811), ir(irPage, 11811);
  Containers list;
  list.Add(1, 6, &white.raw);
  list.Add(1, 24, &ir.raw);
  const IppiRect rect{50, 60, field.cols, field.rows};
  halvorex::PreprocRoiOptions options{};
  options.NoInvert = 1;
  cv::Mat dst3(field.rows, field.cols, CV_8UC3), dst(field.rows, field.cols, CV_8U, cv::Scalar(7));
  // Without a teacher: the plain region preprocessing, three channels.
  ASSERT_EQ(halvorex::ippPreprocessingImageField(list.get(), &rect, 6, &options, dst3.data, int(dst3.step), Size()),
            0);
  EXPECT_EQ(cv::norm(Flip(dst3), field, cv::NORM_INF), 0);
  // With a taught teacher: the mask by field.
  options.TeacherRef = Teach();
  ASSERT_EQ(halvorex::ippPreprocessingImageField(list.get(), &rect, 24, &options, dst.data, int(dst.step), Size()),
            0);
  EXPECT_GT(InkIoU(dst, ink), 0.6);
  // A teacher without foreground points and no visual text field: grey
  // fallback of the text filter.
  teacher.fg_Count = 0;
  EXPECT_EQ(halvorex::ippPreprocessingImageField(list.get(), &rect, 24, &options, dst.data, int(dst.step), Size()),
            halvorex::kErrMissingArgument);
  // A white image of another size: -666002, nothing written.
  teacher.fg_Count = 1;
  RawImage other(page(cv::Rect(0, 0, 399, 200)).clone(), 11811);
  Containers mixed;
  mixed.Add(1, 6, &other.raw);
  mixed.Add(1, 24, &ir.raw);
  dst.setTo(7);
  EXPECT_EQ(halvorex::ippPreprocessingImageField(mixed.get(), &rect, 24, &options, dst.data, int(dst.step), Size()),
            halvorex::kErrGrayFallback);
  EXPECT_EQ(cv::countNonZero(dst != 7), 0);
  EXPECT_EQ(halvorex::ippPreprocessingImageField(nullptr, &rect, 24, &options, dst.data, int(dst.step), Size()),
            halvorex::kErrMissingArgument);
}


TEST_F(ColorFilters, ByImageCutsTheFieldFromThePages) {
  cv::Mat page(200, 400, CV_8UC3, cv::Scalar(225, 240, 245));
  field.copyTo(page(cv::Rect(50, 60, field.cols, field.rows)));
  RawImage white(page, 11811);
  Containers list;
  list.Add(1, 6, &white.raw);
  record.Light = 6;
  record.FieldRect = TRect{50, 60, 50 + field.cols, 60 + field.rows};
  record.Preproc.NoInvert = 1;
  cv::Mat dst(field.rows, field.cols, CV_8U, cv::Scalar(7));
  // Taught colours on the 8-bit structure, refined on the field's peaks.
  record.Preproc.TeacherRef = Teach();
  ASSERT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, dst.data, int(dst.step)), 0);
  EXPECT_GT(InkIoU(dst, ink), 0.6);
  const auto* points = halvorex::ForeAndBackGroundPoints();
  EXPECT_FALSE(points->ProcessIsInteger);
  EXPECT_EQ(points->PointsInfo.fg_Count, 1);
  EXPECT_EQ(points->PointsInfo.bg_Count, 2);
  // Taught without bounds: one grey level pair for all channels.
  EXPECT_GT(teacher.fgList[0].WhiteBound, teacher.fgList[0].BlackBound);
  EXPECT_LE(teacher.fgList[0].WhiteBound, 255);
  // In HLS as well.
  teacher.ColorSpaceType = 1;
  ASSERT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, dst.data, int(dst.step)), 0);
  EXPECT_GT(InkIoU(dst, ink), 0.5);
  // Without foreground points the symbols of the list's first text field
  // decide (8-bit twin of the text filter).
  teacher.ColorSpaceType = 0;
  teacher.fg_Count = 0;
  std::vector<std::vector<TRect>> onPage = boxes;
  MrzResult text(onPage, 17);
  for (auto& sym : text.symbols[0]) {
    sym.CandidatesCount = 1;
    sym.ListOfCandidates[0].SymbolProbability = 97;
  }
  list.Add(17, 0, &text.info);
  ASSERT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, dst.data, int(dst.step)), 0);
  EXPECT_GT(InkIoU(dst, ink), 0.6);
  EXPECT_FALSE(halvorex::ForeAndBackGroundPoints()->ProcessIsInteger);
  EXPECT_GE(halvorex::ForeAndBackGroundPoints()->PointsInfo.fg_Count, 1);
  // No teacher: the grey white image and -666002.
  record.Preproc.TeacherRef = 0;
  dst.setTo(7);
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, dst.data, int(dst.step)),
            halvorex::kErrGrayFallback);
  EXPECT_NE(cv::countNonZero(dst != 7), 0);
  // A field turned by 90 degrees comes out turned.
  record.Preproc.TeacherRef = handles.front();
  teacher.fg_Count = 1;
  record.Preproc.Angle = 90.0f;
  cv::Mat turned(field.cols, field.rows, CV_8U, cv::Scalar(7));
  ASSERT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, turned.data, int(turned.step)), 0);
  cv::Mat back;
  cv::rotate(Flip(turned), back, cv::ROTATE_90_CLOCKWISE);
  const double iou90 = std::max(InkIoU(Flip(back), ink), [&] {
    cv::Mat other;
    cv::rotate(Flip(turned), other, cv::ROTATE_90_COUNTERCLOCKWISE);
    return InkIoU(Flip(other), ink);
  }());
  EXPECT_GT(iou90, 0.6);
  // Missing pieces.
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByImage(nullptr, &record, dst.data, int(dst.step)),
            halvorex::kErrMissingArgument);
  record.Light = 24;  // no infrared page
  EXPECT_EQ(halvorex::ippExecuteColorFiltrByImage(list.get(), &record, dst.data, int(dst.step)),
            halvorex::kErrMissingArgument);
}

TEST_F(ColorFilters, TaughtPointsSnapOnlyToExtractedPeaks) {
  // Ink of blue 100 (1000 pixels) and a few dark pixels of blue 112 (1 %,
  // below the 2 % at which the peak extraction stops) on light paper. A
  // taught ink point of blue 108 lies 8 levels from the ink peak, beyond
  // the reach of 5 levels, and 4 from the stray level, which is no peak:
  // the point keeps its blue.
  cv::Mat colour(80, 120, CV_8UC3, cv::Scalar(225, 240, 245));
  colour(cv::Rect(30, 20, 40, 25)).setTo(cv::Scalar(100, 20, 20));
  colour(cv::Rect(30, 50, 10, 1)).setTo(cv::Scalar(112, 20, 20));
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  teacher = TPointsStructTeacher{};
  teacher.Tolerance = 40;
  teacher.fg_Count = 1;
  teacher.fgList[0] = {20, 20, 108, 0, 0, 0, 10, 10};
  teacher.bg_Count = 1;
  teacher.bgList[0] = {245, 240, 225, 0, 0, 0, 1, 1};
  record.Preproc.TeacherRef = halvorex::RegisterColorTeacher(&teacher);
  handles.push_back(record.Preproc.TeacherRef);
  cv::Mat dst(colour.rows, colour.cols, CV_8U, cv::Scalar(7));
  const IppiSize size{colour.cols, colour.rows};
  ASSERT_EQ(halvorex::ColorFilterByTaughtPoints(nullptr, &record, grey.data, int(grey.step), size, colour.data,
                                                int(colour.step), dst.data, int(dst.step)),
            0);
  const auto& fg = halvorex::ForeAndBackGroundPoints()->PointsInfo.fgList[0];
  EXPECT_EQ(fg.R, 20);
  EXPECT_EQ(fg.G, 20);
  EXPECT_EQ(fg.B, 108);
}

}  // namespace

// QR code redrawing: finder patterns, straightening, module grid and the
// clean drawing the decoder then reads.
#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"
#include "barcodes/codes2d/Codes2DImaging.h"
#include "barcodes/codes2d/QrRerender.h"

using namespace codes2d_test;
using codes2d::qr::FinderPattern;

namespace {

std::string DecodeQr(const cv::Mat& grey) {
  const cv::Mat m = grey.isContinuous() ? grey : grey.clone();
  const ZXing::ImageView view(m.data, m.cols, m.rows, ZXing::ImageFormat::Lum, static_cast<int>(m.step));
  const ZXing::Result r = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
  if (!r.isValid()) return {};
  return std::string(r.bytes().begin(), r.bytes().end());
}

// A symbol of `module` pixels per module on a light field.
cv::Mat Field(const std::string& text, int module) {
  return RenderSymbol(ZintModules(kZintQr, text), module);
}

TEST(QrRerender, VersionOneGetsThreeTimingSquaresAndStaysReadable) {
  const std::string text = "V1 QR";  // 21 x 21 modules
  ASSERT_EQ(ZintModules(kZintQr, text).cols, 21);
  const cv::Mat field = Field(text, 10);
  cv::Mat out;
  ASSERT_EQ(codes2d::rerenderQrCode(field, out), 0);
  ASSERT_EQ(out.size(), cv::Size(field.cols / 2, field.rows / 2));
  EXPECT_EQ(DecodeQr(out), text);
  // Module (r, c) sits at 40 + 10 c pixels in the field, half that drawn.
  auto at = [&](int r, int c) { return out.at<uint8_t>(20 + 5 * r + 2, 20 + 5 * c + 2); };
  for (int c : {8, 10, 12}) {
    EXPECT_LT(at(6, c), 60) << "row 6 column " << c;
    EXPECT_LT(at(c, 6), 60) << "column 6 row " << c;
  }
  for (int c : {9, 11}) {
    EXPECT_GT(at(6, c), 200) << "row 6 column " << c;
    EXPECT_GT(at(c, 6), 200) << "column 6 row " << c;
  }
}

TEST(QrRerender, LargeModulesAreWarpedToTenPixels) {
  const std::string text = "MODULES OF 25 PIXELS";
  const cv::Mat field = Field(text, 25);
  cv::Mat out;
  ASSERT_EQ(codes2d::rerenderQrCode(field, out), 0);
  // Pitch 25 -> factor 0.4; the drawing is half the warped size.
  EXPECT_EQ(out.cols, static_cast<int>(field.cols * 0.4) / 2);
  EXPECT_EQ(out.rows, static_cast<int>(field.rows * 0.4) / 2);
  EXPECT_EQ(DecodeQr(out), text);
}

// A stain over the bottom-left finder and light falling off to the right.
cv::Mat StainedField(const std::string& text, int module) {
  cv::Mat field = Field(text, module);
  const int q = 4 * module;
  const int n = (field.rows - 2 * q) / module;
  cv::ellipse(field, cv::Point(q + 3 * module, q + (n - 4) * module), cv::Size(4 * module, 3 * module), 20, 0, 360,
              cv::Scalar(70), cv::FILLED);
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.cols; ++x) {
      uint8_t& v = field.at<uint8_t>(y, x);
      v = cv::saturate_cast<uint8_t>(v - 90.0 * x / field.cols);
    }
  return field;
}

TEST(QrRerender, HiddenBottomLeftFinderIsConstructed) {
  const std::string text = "STAINED BOTTOM LEFT FINDER";
  const cv::Mat field = StainedField(text, 8);
  cv::Mat out;
  ASSERT_EQ(codes2d::rerenderQrCode(field, out), 0);
  EXPECT_FALSE(out.empty());
}

TEST(QrRerender, WithoutAGridTheStraightenedImageIsReturned) {
  // The vertical timing pattern (column 6 between the finders) painted over.
  const int module = 8;
  const cv::Mat modules = ZintModules(kZintQr, "NO VERTICAL TIMING");
  cv::Mat field = RenderSymbol(modules, module);
  const int q = 4 * module;
  field(cv::Rect(q + 6 * module, q + 8 * module, module, (modules.rows - 16) * module)).setTo(230);
  cv::Mat out;
  ASSERT_EQ(codes2d::rerenderQrCode(field, out), 0);
  EXPECT_EQ(out.size(), field.size());  // straightened, not drawn at half size
}

TEST(QrRerender, NoFinderPatternGivesFailureAndAnEmptyOutput) {
  cv::Mat blank(200, 200, CV_8UC1, cv::Scalar(220));
  cv::Mat out(5, 5, CV_8UC1);
  EXPECT_EQ(codes2d::rerenderQrCode(blank, out), -1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(codes2d::rerenderQrCode(cv::Mat(), out), -1);
}

TEST(QrRerender, FinderDrawingMustFitTheCanvas) {
  cv::Mat canvas(100, 100, CV_8UC1, cv::Scalar(255));
  EXPECT_FALSE(codes2d::qr::drawFinderPattern(canvas, {80, 10}, 4.0f));
  EXPECT_EQ(cv::countNonZero(canvas), 100 * 100);  // nothing painted
  ASSERT_TRUE(codes2d::qr::drawFinderPattern(canvas, {10, 10}, 4.0f));
  EXPECT_EQ(canvas.at<uint8_t>(11, 11), 0);     // outer ring
  EXPECT_EQ(canvas.at<uint8_t>(15, 15), 255);   // light ring
  EXPECT_EQ(canvas.at<uint8_t>(24, 24), 0);     // centre
}

TEST(QrRerender, SymmetricFinderRuns) {
  struct Row {
    std::vector<int32_t> widths;
    bool symmetric;
  };
  const Row rows[] = {
      {{500, 1000, 1000, 3000, 1000, 1000}, true},
      {{500, 1000, 1000, 3000, 1000}, false},             // too few widths
      {{500, 1000, 1000, 3000, 1000, 1600}, false},       // outer dark rings differ by more than half
      {{500, 1000, 400, 3000, 1000, 1000}, false},        // light rings differ
      {{0, 1000, 1200, 3100, 900, 1300}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(codes2d::qr::isSymmetricFinderRun(r.widths), r.symmetric);
}

TEST(QrRerender, GridPositionsSnapToEdges) {
  // Edges every 10 with one missing; expected positions drift by 1 per step.
  std::vector<float> positions = {0, 11, 22, 33};
  codes2d::qr::alignGridPositions(positions, 10, {0, 10, 20, 30});
  EXPECT_EQ(positions, (std::vector<float>{0, 10, 20, 30}));
  // Without a near edge a position stays.
  std::vector<float> lonely = {0, 10, 20};
  codes2d::qr::alignGridPositions(lonely, 10, {100});
  EXPECT_EQ(lonely, (std::vector<float>{0, 10, 20}));
}

TEST(QrRerender, RectMeansAreCheckedInsideTheImage) {
  cv::Mat image(20, 20, CV_8UC1, cv::Scalar(40));
  image(cv::Rect(10, 0, 10, 20)).setTo(200);
  int average = -1;
  EXPECT_TRUE(codes2d::qr::checkRectMeans(image, {cv::Rect(0, 0, 10, 10), cv::Rect(0, 10, 10, 10)}, 0, 128, average));
  EXPECT_EQ(average, 40);
  EXPECT_FALSE(codes2d::qr::checkRectMeans(image, {cv::Rect(5, 0, 10, 10)}, 0, 100, average));  // mean 120
  EXPECT_FALSE(codes2d::qr::checkRectMeans(image, {cv::Rect(15, 15, 10, 10)}, 0, 255, average));  // leaves the image
}

// The module: a stained QR field that the decoder alone misses is read from
// the redrawn copy.
TEST(QrRerender, StainedFieldIsReadAfterRedrawing) {
  const std::string text = "STAINED FIELD READ AFTER REDRAWING";
  const cv::Mat field = StainedField(text, 8);
  CCodes2D alone;
  alone.setCodeType(0x2000);
  alone.setSearchWholeImage(false);
  alone.decodeCandidate(field, 0, 1.0f, {0, 0}, false, 1);
  ASSERT_EQ(alone.barcodeList().nFields, 0u) << "the stain must defeat the plain decoder";

  Page page(2480, 3508, 17u);
  field.copyTo(page.image(cv::Rect(600, 900, field.cols, field.rows)));
  Json::Value rects(Json::arrayValue);
  rects.append(FieldEntry(cv::Rect(600, 900, field.cols, field.rows), page.image.rows, kPpm300, 0x2000, 3));
  Description description(rects);
  RawImage image(page.image, 6, kPpm300);
  CCodes2D module;
  std::vector<TResultContainer> containers = {image.container, description.container};
  TResultContainerList list{2, containers.data()};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2271, &list, nullptr, &out, nullptr), 0);
  ASSERT_EQ(module.barcodeList().nFields, 1u);
  const TBarCodeModule& data = module.barcodeList().pArrayFields[0].bcDataModule[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.mData), data.mLength), text);
}

}  // namespace

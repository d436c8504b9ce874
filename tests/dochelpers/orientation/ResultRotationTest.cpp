// Turning results: the point, rectangle and image rules, the turn of each
// result type, the page orientation decision and the correction of whole
// result lists.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <opencv2/core.hpp>

#include "dochelpers/orientation/result_rotation.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"
#include "results/records/candidate_records.h"
#include "results/records/document_position_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/image_result_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/text_result_records.h"
#include "results/records/visual_field_records.h"

namespace {

const SIZE kSize{200, 100};

bool Same(const TRect& r, int l, int t, int rr, int b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

TResultContainer Container(uint32_t type, void* buffer, uint32_t page = 0, uint32_t length = 8) {
  TResultContainer c{};
  c.result_type = type;
  c.buffer = static_cast<uint8_t*>(buffer);
  c.buf_length = length;
  c.page_idx = page;
  return c;
}

// An 8-bit image of `w` x `h` whose displayed pixel (x, y) is 10 y + x.
TRawImageContainer* NumberedImage(int w, int h) {
  cv::Mat stored(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) stored.at<uint8_t>(h - 1 - y, x) = static_cast<uint8_t>(10 * y + x);
  }
  auto* image = new TRawImageContainer(rawImageFromMat(stored, 1000, 2000));
  image->bmi->bmiColors[5].rgbRed = 77;
  return image;
}

// The displayed pixel of an 8-bit image stored bottom-up or top-down.
int Displayed(const TRawImageContainer& image, int x, int y) {
  const BITMAPINFOHEADER& h = image.bmi->bmiHeader;
  const int row = h.biHeight < 0 ? y : h.biHeight - 1 - y;
  return image.bits[static_cast<size_t>(row) * DibRowBytes(h.biWidth, 8) + static_cast<size_t>(x)];
}

// The same picture stored top-down: the rows in the other order, the height
// negative.
TRawImageContainer* TopDown(TRawImageContainer* image) {
  BITMAPINFOHEADER& h = image->bmi->bmiHeader;
  const size_t stride = DibRowBytes(h.biWidth, 8);
  for (int top = 0, bottom = h.biHeight - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(image->bits + top * stride, image->bits + (top + 1) * stride, image->bits + bottom * stride);
  h.biHeight = -h.biHeight;
  return image;
}

void FreeImage(TRawImageContainer* image) {
  FreeRawImageBlocks(*image);
  delete image;
}

}  // namespace

TEST(RotatePrimitives, PointsAndRectangles) {
  struct Case {
    int32_t code;
    int32_t x, y;
  } cases[] = {{2, 190, 80}, {4, 20, 190}, {8, 80, 10}, {1, 10, 20}, {3, 10, 20}, {16, 10, 20}};
  for (const Case& c : cases) {
    POINT p{10, 20};
    RotatePoint(&p, c.code, kSize);
    EXPECT_EQ(p.x, c.x) << c.code;
    EXPECT_EQ(p.y, c.y) << c.code;
    float f[2] = {10.0f, 20.0f};
    RotatePointF(f, c.code, kSize);
    EXPECT_FLOAT_EQ(f[0], static_cast<float>(c.x));
    EXPECT_FLOAT_EQ(f[1], static_cast<float>(c.y));
  }
  POINT untouched{10, 20};
  RotatePoint(&untouched, 2, SIZE{0, 100});
  EXPECT_EQ(untouched.x, 10);
  RotatePoint(nullptr, 2, kSize);

  TRect r{10, 20, 30, 60};
  RotateRect(&r, 4, kSize);
  EXPECT_TRUE(Same(r, 20, 170, 60, 190));
  r = TRect{10, 20, 30, 60};
  RotateRect(&r, 8, kSize);
  EXPECT_TRUE(Same(r, 40, 10, 80, 30));
  r = TRect{10, 20, 30, 60};
  RotateRect(&r, 2, kSize);
  EXPECT_TRUE(Same(r, 170, 40, 190, 80));
  for (int32_t code : {2, 4, 8}) {
    TRect zero{0, 0, 0, 0};
    RotateRect(&zero, code, kSize);
    EXPECT_TRUE(Same(zero, 0, 0, 0, 0));
  }
  TRectF zeroF{0, 0, 0, 0};
  RotateRectF(&zeroF, 2, kSize);
  EXPECT_FLOAT_EQ(zeroF.left, 200.0f);
  EXPECT_FLOAT_EQ(zeroF.bottom, 100.0f);
  EXPECT_EQ(TurnCodeDegrees(8), 90);
  EXPECT_EQ(TurnCodeDegrees(4), 270);
  EXPECT_EQ(TurnCodeDegrees(5), 0);
}

TEST(RotatePrimitives, ImagePixels) {
  // Displayed 3 x 2: row 0 = 0 1 2, row 1 = 10 11 12.
  TRawImageContainer* ccw = NumberedImage(3, 2);
  RotateImageContainer(ccw, 4);
  const BITMAPINFOHEADER& h = ccw->bmi->bmiHeader;
  ASSERT_EQ(h.biWidth, 2);
  ASSERT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biSizeImage, 12u);
  EXPECT_EQ(h.biXPelsPerMeter, 1000);
  EXPECT_EQ(h.biYPelsPerMeter, 2000);
  EXPECT_EQ(ccw->bmi->bmiColors[5].rgbRed, 77);  // the colour table stays
  // Counter-clockwise as displayed: the right column becomes the top row,
  // as the point formula (x, y) -> (y, W - x) says.
  EXPECT_EQ(Displayed(*ccw, 0, 0), 2);
  EXPECT_EQ(Displayed(*ccw, 1, 0), 12);
  EXPECT_EQ(Displayed(*ccw, 0, 2), 0);
  FreeImage(ccw);

  TRawImageContainer* cw = NumberedImage(3, 2);
  RotateImageContainer(cw, 8);
  EXPECT_EQ(Displayed(*cw, 0, 0), 10);  // the left column, bottom first, on top
  EXPECT_EQ(Displayed(*cw, 1, 0), 0);
  FreeImage(cw);

  TRawImageContainer* half = NumberedImage(3, 2);
  uint8_t* bits = half->bits;
  RotateImageContainer(half, 2);
  EXPECT_EQ(half->bits, bits);  // in place
  EXPECT_EQ(Displayed(*half, 0, 0), 12);
  EXPECT_EQ(Displayed(*half, 2, 1), 0);
  RotateImageContainer(half, 3);
  EXPECT_EQ(Displayed(*half, 0, 0), 12);
  FreeImage(half);
}

// A top-down bitmap turns its picture as a bottom-up one does.
TEST(RotatePrimitives, TopDownImagePixels) {
  struct Pixel {
    int x, y, value;  // displayed
  };
  const struct {
    int32_t code;
    int32_t width, height;  // after the turn
    std::vector<Pixel> pixels;
  } cases[] = {
      {4, 2, 3, {{0, 0, 2}, {1, 0, 12}, {0, 2, 0}}},  // counter-clockwise
      {8, 2, 3, {{0, 0, 10}, {1, 0, 0}}},             // clockwise
      {2, 3, 2, {{0, 0, 12}, {2, 1, 0}}},             // upside down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TRawImageContainer* image = TopDown(NumberedImage(3, 2));
    RotateImageContainer(image, c.code);
    ASSERT_EQ(image->bmi->bmiHeader.biWidth, c.width);
    ASSERT_EQ(std::abs(image->bmi->bmiHeader.biHeight), c.height);
    for (const Pixel& p : c.pixels) EXPECT_EQ(Displayed(*image, p.x, p.y), p.value) << p.x << "," << p.y;
    FreeImage(image);
  }
}

TEST(RotateContainers, ImagesTurnEvenWithoutATurnSize) {
  TRawImageContainer* image = NumberedImage(3, 2);
  TResultContainer c = Container(1, image);
  RotateResultContainerCoordinates(&c, 4, SIZE{0, 0});
  EXPECT_EQ(image->bmi->bmiHeader.biWidth, 2);
  RotateResultContainerCoordinates(&c, 1, kSize);
  EXPECT_EQ(image->bmi->bmiHeader.biWidth, 2);
  FreeImage(image);
  RotateResultContainerCoordinates(nullptr, 2, kSize);
}

TEST(RotateContainers, PositionsTurnOnlyUpsideDown) {
  TDocumentPosition position{};
  position.LeftTop = POINT{10, 20};
  position.RightBottom = POINT{150, 90};
  position.LeftBottom = POINT{10, 90};
  position.RightTop = POINT{150, 20};
  for (uint32_t type : {61u, 85u}) {
    TDocumentPosition p = position;
    TResultContainer c = Container(type, &p);
    RotateResultContainerCoordinates(&c, 4, kSize);
    RotateResultContainerCoordinates(&c, 8, kSize);
    EXPECT_EQ(p.LeftTop.x, 10);
    EXPECT_EQ(p.RightBottom.y, 90);
  }
  TDocumentPosition mrz = position;
  TResultContainer c61 = Container(61, &mrz);
  RotateResultContainerCoordinates(&c61, 2, kSize);
  EXPECT_EQ(mrz.LeftTop.x, 190);  // the corners turn, their labels stay
  EXPECT_EQ(mrz.LeftTop.y, 80);
  TDocumentPosition document = position;
  TResultContainer c85 = Container(85, &document);
  RotateResultContainerCoordinates(&c85, 2, kSize);
  EXPECT_EQ(document.LeftTop.x, 150);  // the labels change places, the points stay
  EXPECT_EQ(document.LeftTop.y, 90);
  EXPECT_EQ(document.RightTop.x, 10);
  EXPECT_EQ(document.RightTop.y, 90);
}

TEST(RotateContainers, FieldListsAndRecords) {
  // Text fields with one symbol.
  TDocVisualExtendedInfo text{};
  text.Reset(1);
  text.pArrayFields[0].FieldRect = TRect{10, 20, 30, 60};
  text.pArrayFields[0].ResizeStrings(1);
  text.pArrayFields[0].StringsResult[0].ResizeSymbols(1);
  text.pArrayFields[0].StringsResult[0].StringResult[0].SymbolRect = TRect{10, 20, 30, 60};
  TResultContainer c3 = Container(17, &text);
  RotateResultContainerCoordinates(&c3, 2, kSize);
  EXPECT_TRUE(Same(text.pArrayFields[0].FieldRect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(text.pArrayFields[0].StringsResult[0].StringResult[0].SymbolRect, 170, 40, 190, 80));
  text.Clear();

  TDocBarCodeField barcode{};
  barcode.bcROI_DETECT = TRect{10, 20, 30, 60};
  barcode.bcAngle_DETECT = 12.5f;
  TDocBarCodeInfo barcodes{1, &barcode};
  TResultContainer c5 = Container(5, &barcodes);
  RotateResultContainerCoordinates(&c5, 8, kSize);
  EXPECT_TRUE(Same(barcode.bcROI_DETECT, 40, 10, 80, 30));
  EXPECT_FLOAT_EQ(barcode.bcAngle_DETECT, 12.5f);

  TDocGraphicField graphic{};
  graphic.FieldRect = TRect{10, 20, 30, 60};
  TDocGraphicsInfo graphics{1, &graphic};
  TResultContainer c6 = Container(103, &graphics);
  RotateResultContainerCoordinates(&c6, 4, kSize);
  EXPECT_TRUE(Same(graphic.FieldRect, 20, 170, 60, 190));

  auto quality = std::make_unique<TDocMRZTestQuality>();
  std::memset(quality.get(), 0, sizeof(TDocMRZTestQuality));
  quality->StrCount = 1;
  quality->Strings[2].StringBorders = TRect{10, 20, 30, 60};
  quality->Strings[2].SymbolsEstimations[43].SymbolBounds = TRect{10, 20, 30, 60};
  TResultContainer c7 = Container(7, quality.get());
  RotateResultContainerCoordinates(&c7, 2, kSize);
  EXPECT_TRUE(Same(quality->Strings[2].StringBorders, 170, 40, 190, 80));  // whatever StrCount says
  EXPECT_TRUE(Same(quality->Strings[2].SymbolsEstimations[43].SymbolBounds, 170, 40, 190, 80));
  EXPECT_FLOAT_EQ(quality->Strings[0].ErrorPOSITION.Left, 200.0f);  // float rectangles turn from zero

  TTextSymbol symbol{65, TRect{10, 20, 30, 60}, 99};
  TTextFieldValue value{};
  value.fieldRect = TRect{10, 20, 30, 60};
  value.originalSymbolsCount = 1;
  value.originalSymbols = &symbol;
  TTextField field{};
  field.valueCount = 1;
  field.valueList = &value;
  TTextResult textResult{};
  textResult.fieldCount = 1;
  textResult.fieldList = &field;
  TResultContainer c36 = Container(36, &textResult);
  RotateResultContainerCoordinates(&c36, 2, kSize);
  EXPECT_TRUE(Same(value.fieldRect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(symbol.rect, 170, 40, 190, 80));

  TImageFieldValue imageValue{};
  imageValue.fieldRect = TRect{10, 20, 30, 60};
  TImageField imageField{};
  imageField.valueCount = 1;
  imageField.valueList = &imageValue;
  TImagesResult images{};
  images.fieldCount = 1;
  images.fieldList = &imageField;
  TResultContainer c37 = Container(37, &images);
  RotateResultContainerCoordinates(&c37, 2, kSize);
  EXPECT_TRUE(Same(imageValue.fieldRect, 170, 40, 190, 80));

  auto detector = std::make_unique<TResultMRZDetector>();
  std::memset(detector.get(), 0, sizeof(TResultMRZDetector));
  detector->MRZRowsNum = 1;
  detector->MRZRows[0].length = 1;
  detector->MRZRows[0].symbols[0][6] = 10;
  detector->MRZRows[0].symbols[0][7] = 20;
  detector->MRZRows[1].symbols[0][0] = 10;  // a row not in use stays
  detector->boundingQuadrangle[0] = 10;
  detector->boundingQuadrangle[1] = 20;
  TResultContainer c87 = Container(87, detector.get());
  RotateResultContainerCoordinates(&c87, 4, kSize);
  EXPECT_FLOAT_EQ(detector->MRZRows[0].symbols[0][6], 20.0f);
  EXPECT_FLOAT_EQ(detector->MRZRows[0].symbols[0][7], 190.0f);
  EXPECT_FLOAT_EQ(detector->MRZRows[1].symbols[0][0], 10.0f);
  EXPECT_FLOAT_EQ(detector->boundingQuadrangle[1], 190.0f);

  TRect visa{10, 20, 30, 60};
  TResultContainer c88 = Container(88, &visa);
  RotateResultContainerCoordinates(&c88, 2, kSize);
  EXPECT_TRUE(Same(visa, 170, 40, 190, 80));
}

TEST(RotateContainers, AuthenticityChecksByType) {
  TRect rect{10, 20, 30, 60};
  TAreaArray areas{1, &rect, nullptr};
  TAuthenticityElement general{};
  general.ElementRect = TRect{10, 20, 30, 60};
  general.AreaList = &areas;
  TAuthenticityImageElement imageElement{};
  imageElement.Area = TRect{10, 20, 30, 60};
  TRawImageContainer* etalon = NumberedImage(3, 2);
  imageElement.EtalonImage = *etalon;
  TAuthenticityOCRSecurityTextElement ocr{};
  ocr.FieldRect = TRect{10, 20, 30, 60};
  ocr.EtalonFieldRect = TRect{10, 20, 30, 60};
  TRect fibre{10, 20, 30, 60};
  TAuthenticityFibersElement fibres{};
  fibres.RectCount = 1;
  fibres.RectArray = &fibre;
  TAuthenticityPhotoIdentElement photo{};
  photo.Area = TRect{10, 20, 30, 60};
  TAuthenticityElement unknown{};
  unknown.ElementRect = TRect{10, 20, 30, 60};

  void* g[] = {&general, nullptr};
  void* im[] = {&imageElement};
  void* o[] = {&ocr};
  void* f[] = {&fibres};
  void* p[] = {&photo};
  void* u[] = {&unknown};
  TAuthenticityCheckResult checks[] = {{1, 1, 2, g}, {4, 1, 1, im}, {64, 1, 1, o},
                                       {16, 1, 1, f}, {256, 1, 1, p}, {0x2000000, 1, 1, u}};
  TAuthenticityCheckResult* pointers[] = {&checks[0], nullptr, &checks[1], &checks[2], &checks[3], &checks[4], &checks[5]};
  TAuthenticityCheckList list{7, pointers};
  TResultContainer c20 = Container(20, &list);
  RotateResultContainerCoordinates(&c20, 2, kSize);
  EXPECT_TRUE(Same(general.ElementRect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(rect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(imageElement.Area, 170, 40, 190, 80));
  EXPECT_EQ(imageElement.EtalonImage.bits[0], 2);  // the stored first row, mirrored
  EXPECT_TRUE(Same(ocr.EtalonFieldRect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(fibre, 170, 40, 190, 80));
  EXPECT_TRUE(Same(photo.Area, 170, 40, 190, 80));
  EXPECT_TRUE(Same(unknown.ElementRect, 10, 20, 30, 60));
  FreeImage(etalon);
}

TEST(RotateContainers, AreaListsAndFaces) {
  TRect rect{10, 20, 30, 60};
  POINT point{10, 20};
  TPointArray points{1, &point};
  TAreaArray areas{1, &rect, &points};
  TImageQualityCheck glare{0, 1, 0, &areas, 0, 0, 0};
  TImageQualityCheck* checks[] = {nullptr, &glare};
  TImageQualityCheckList quality{2, 0, checks};
  TResultContainer c30 = Container(30, &quality);
  RotateResultContainerCoordinates(&c30, 8, kSize);
  EXPECT_TRUE(Same(rect, 40, 10, 80, 30));
  EXPECT_EQ(point.x, 80);
  EXPECT_EQ(point.y, 10);

  struct Case {
    int32_t code, before, after;
  } cases[] = {{2, 1, 2}, {2, 2, 1}, {2, 4, 8}, {2, 8, 4}, {4, 1, 4}, {4, 2, 8}, {4, 4, 2},
               {4, 8, 1}, {8, 1, 8}, {8, 2, 4}, {8, 4, 1}, {8, 8, 2}, {2, 0, 0}, {4, 3, 3}};
  for (const Case& c : cases) {
    TFaceDetectionItem face{};
    face.Orientation = c.before;
    face.FaceRect = TRect{10, 20, 30, 60};
    face.FieldRect = TRect{10, 20, 30, 60};
    face.Landmarks[4] = POINT{10, 20};
    TFaceDetectionResult faces{1, &face, 0, 0, 0};
    RotateFaceDetection(&faces, c.code, kSize);
    EXPECT_EQ(face.Orientation, c.after) << c.code << " " << c.before;
    EXPECT_TRUE(Same(face.FieldRect, 10, 20, 30, 60));
    if (c.code == 2) {
      EXPECT_TRUE(Same(face.FaceRect, 170, 40, 190, 80));
      EXPECT_EQ(face.Landmarks[4].x, 190);
    }
  }
  TFaceDetectionItem face{};
  face.Orientation = 4;
  TFaceDetectionResult faces{1, &face, 0, 0, 0};
  RotateFaceDetection(&faces, 2, SIZE{0, 0});  // no turn size: the orientation stays
  EXPECT_EQ(face.Orientation, 4);
}

namespace {

class FakeDescriptions : public moduleprocessgl::IProcessFunction {
 public:
  FakeDescriptions() : IProcessFunction({2700}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    holder.clear();
    if (!text.empty()) {
      TResultContainer c{};
      c.result_type = 64;
      c.buffer = reinterpret_cast<uint8_t*>(text.data());
      c.buf_length = static_cast<uint32_t>(text.size());
      holder.add(c);
    }
    *output = &holder.list();
    return 0;
  }
  std::string text;
  common::container::RclHolder holder;
};

class Orientation : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = orchestrator_.RegisterModule<FakeDescriptions>();
    module_ = orchestrator_.GetTypedModule<FakeDescriptions>().lock();
  }
  void TearDown() override {
    module_.reset();
    orchestrator_.Unregister(id_);
  }
  void Describe(const std::string& text) { module_->text = text; }

  common::modularity::ModuleOrchestrator& orchestrator_ = common::modularity::ModuleOrchestrator::Instance();
  common::modularity::ModuleOrchestrator::ModuleId id_ = 0;
  std::shared_ptr<FakeDescriptions> module_;
};

// The evidence of one page: a chosen candidate, an MRZ and a face.
struct Evidence {
  Evidence() {
    mrzText.Reset(1);
    mrz.LeftTop = POINT{100, 100};
    mrz.RightBottom = POINT{400, 160};
  }
  ~Evidence() { mrzText.Clear(); }
  common::container::RclHolder& List(bool withCandidate, bool withMrz, bool withFace) {
    holder.clear();
    if (withCandidate) holder.add(Container(9, &candidate));
    if (withMrz) {
      holder.add(Container(3, &mrzText));
      holder.add(Container(61, &mrz));
    }
    if (withFace) holder.add(Container(97, &faces));
    return holder;
  }
  TOneCandidate candidate{};
  TDocVisualExtendedInfo mrzText{};
  TDocumentPosition mrz{};
  TFaceDetectionItem face{};
  TFaceDetectionResult faces{1, &face, 0, 0, 0};
  common::container::RclHolder holder;
};

}  // namespace

TEST_F(Orientation, DocumentTypeDecidesFirst) {
  Evidence e;
  e.candidate.ID = 42;
  e.mrz.RightBottom = POINT{130, 400};  // a vertical MRZ
  e.face.Orientation = 4;
  for (auto [degrees, code] : {std::pair{90, 8}, {180, 2}, {270, 4}, {0, 1}, {45, 1}}) {
    Describe(R"({"document":{"dOrientation":)" + std::to_string(degrees) + "}}");
    EXPECT_EQ(GetFinalDocOrientation(&e.List(true, true, true).list()), code) << degrees;
  }
  Describe("");  // no description: 0, so no turn, whatever the MRZ says
  EXPECT_EQ(GetFinalDocOrientation(&e.List(true, true, true).list()), 1);
  Describe("not json");
  EXPECT_EQ(GetFinalDocOrientation(&e.List(true, true, true).list()), 1);
  e.candidate.ID = 0;  // an unknown type gives way to the MRZ
  EXPECT_EQ(GetFinalDocOrientation(&e.List(true, true, true).list()), 8);
}

TEST_F(Orientation, MrzThenFaces) {
  Evidence e;
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, true, false).list()), 1);  // wider than tall
  e.mrz.RightBottom = POINT{160, 400};
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, true, false).list()), 8);
  e.mrz.RightBottom = POINT{400, 400};  // as tall as wide
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, true, false).list()), 8);
  e.mrzText.nFields = 0;  // an MRZ result without fields does not count
  e.face.Orientation = 4;
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, true, true).list()), 8);
  for (auto [face, code] : {std::pair{8, 4}, {2, 2}, {1, 1}, {0, 0}, {5, 5}}) {
    e.face.Orientation = face;
    EXPECT_EQ(GetFinalDocOrientation(&e.List(false, false, true).list()), code) << face;
  }
  e.faces.Count = 0;
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, false, true).list()), 1);
  EXPECT_EQ(GetFinalDocOrientation(&e.List(false, false, false).list()), 1);
}

TEST_F(Orientation, CorrectionPageByPage) {
  // Page 0: a portrait image 1000 x 1400 with a vertical MRZ (quarter turn
  // clockwise); page 1: an upright MRZ; page 2: no image.
  TRawImageContainer* page0 = NumberedImage(1000, 1400);
  TRawImageContainer* uncropped = NumberedImage(4, 2);
  TRawImageContainer* page1 = NumberedImage(6, 4);
  TDocVisualExtendedInfo mrzText{};
  mrzText.Reset(1);
  TDocumentPosition vertical{};
  vertical.LeftTop = POINT{100, 100};
  vertical.RightBottom = POINT{160, 900};
  TDocumentPosition horizontal{};
  horizontal.LeftTop = POINT{1, 1};
  horizontal.RightBottom = POINT{5, 2};
  TRect visa0{10, 20, 30, 60}, visa1{10, 20, 30, 60}, visa2{10, 20, 30, 60};
  TFaceDetectionItem face{};
  face.FaceRect = TRect{10, 20, 30, 60};
  TFaceDetectionResult faces{1, &face, 0, 0, 0};

  std::vector<TResultContainer> records = {
      Container(1, page0, 0),     Container(16, uncropped, 0), Container(3, &mrzText, 0),
      Container(61, &vertical, 0), Container(88, &visa0, 0),    Container(97, &faces, 0),
      Container(1, page1, 1),     Container(3, &mrzText, 1),   Container(61, &horizontal, 1),
      Container(88, &visa1, 1),   Container(88, &visa2, 2)};
  TResultContainerList list{static_cast<uint32_t>(records.size()), records.data()};
  CorrectRclRotation(&list);

  EXPECT_EQ(page0->bmi->bmiHeader.biWidth, 1400);  // turned clockwise
  // The turn size is the longer side by the shorter: W = 1400, H = 1000.
  EXPECT_TRUE(Same(visa0, 1000 - 60, 10, 1000 - 20, 30));
  EXPECT_EQ(uncropped->bmi->bmiHeader.biWidth, 4);  // uncropped images stay
  EXPECT_TRUE(Same(face.FaceRect, 10, 20, 30, 60));  // so do face detections
  EXPECT_EQ(page1->bmi->bmiHeader.biWidth, 6);
  EXPECT_TRUE(Same(visa1, 10, 20, 30, 60));
  EXPECT_TRUE(Same(visa2, 10, 20, 30, 60));
  mrzText.Clear();
  FreeImage(page0);
  FreeImage(uncropped);
  FreeImage(page1);
}

TEST(RotateJsonRects, QuarterTurnOfRectangles) {
  const std::string text = R"([{"rect":{"x":10,"y":20,"width":30,"height":40},"text":"A"},{"other":1}])";
  auto* buffer = new uint8_t[text.size() + 1]();
  std::memcpy(buffer, text.data(), text.size());
  TResultContainer c = Container(46, buffer, 0, static_cast<uint32_t>(text.size()));
  RotateJsonRectList(&c, kSize);
  const std::string written(reinterpret_cast<const char*>(c.buffer));
  EXPECT_EQ(c.buf_length, written.size());
  Json::Value value;
  Json::Reader().parse(written, value);
  EXPECT_EQ(value[0]["rect"]["x"].asInt(), 20);
  EXPECT_EQ(value[0]["rect"]["y"].asInt(), 160);
  EXPECT_EQ(value[0]["rect"]["width"].asInt(), 40);
  EXPECT_EQ(value[0]["rect"]["height"].asInt(), 30);
  EXPECT_EQ(value[0]["text"].asString(), "A");
  EXPECT_TRUE(value[1]["rect"].isObject());  // an element without "rect" receives one
  EXPECT_EQ(written.find('\n'), std::string::npos);  // compact
  results::DeleteBytes(c.buffer);

  const std::string object = R"({"rect":{"x":1}})";
  auto* kept = new uint8_t[object.size() + 1]();
  std::memcpy(kept, object.data(), object.size());
  TResultContainer notArray = Container(46, kept, 0, static_cast<uint32_t>(object.size()));
  RotateJsonRectList(&notArray, kSize);
  EXPECT_EQ(+notArray.buffer, kept);
  results::DeleteBytes(kept);
}

TEST(TurnPage180, ImagesPositionsAndGlares) {
  TRawImageContainer* image = NumberedImage(3, 2);
  TDocumentPosition position{};
  position.LeftTop = POINT{1, 2};
  position.RightBottom = POINT{3, 4};
  TRect glareRect{10, 20, 30, 60}, focusRect{10, 20, 30, 60};
  TAreaArray glareAreas{1, &glareRect, nullptr}, focusAreas{1, &focusRect, nullptr};
  TImageQualityCheck focus{1, 0, 0, &focusAreas, 0, 0, 0};
  TImageQualityCheck glare{0, 0, 0, &glareAreas, 0, 0, 0};
  TImageQualityCheck* checks[] = {nullptr, &focus, &glare};
  TImageQualityCheckList quality{3, 0, checks};
  std::vector<TResultContainer> records = {Container(1, image, 0, sizeof(TRawImageContainer)),
                                           Container(85, &position), Container(30, &quality)};
  TResultContainerList page{3, records.data()};
  TurnPageResults180(&page, kSize);
  EXPECT_EQ(Displayed(*image, 0, 0), 12);
  EXPECT_EQ(position.LeftTop.x, 3);
  EXPECT_TRUE(Same(glareRect, 170, 40, 190, 80));
  EXPECT_TRUE(Same(focusRect, 10, 20, 30, 60));
  FreeImage(image);
}

// The PDF417 reader module through its commands: model loading and freeing,
// page reads with and without a document description, video frames and the
// output containers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/BarcodeManager.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/Components.h"
#include "barcodes/pdf417reader/Detection.h"
#include "barcodes/pdf417reader/ReadingSettings.h"
#include "results/image/mat_raw_image.h"
#include "results/raw_image.h"

namespace pdf417reader {
namespace {

constexpr int32_t kPpm300 = 11811;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RawImage {
  RawImage(const cv::Mat& grey, uint32_t light, int32_t ppm) {
    cv::Mat bottomUp;
    cv::flip(grey, bottomUp, 0);
    raw = rawImageFromMat(bottomUp, ppm, ppm);
    container.result_type = 1;
    container.light = light;
    container.buf_length = sizeof(TRawImageContainer);
    container.buffer = reinterpret_cast<uint8_t*>(&raw);
  }
  ~RawImage() { FreeRawImageBlocks(raw); }
  TRawImageContainer raw{};
  TResultContainer container{};
};

const std::string kText = "DAQD1234562 DCSSAMPLE DACJOHN DBB01011990 DAG1234 MAIN STREET ANYTOWN CA";

drawing::DrawnSymbol page(double angle = 4.0, cv::Size size = cv::Size(1000, 700)) {
  const drawing::ModuleRows rows = drawing::zintPdf417(TAVRIN_ZINT, kText, 4, 6);
  drawing::DrawOptions o;
  o.pxPerModule = 3.0;
  o.angleDegrees = angle;
  o.page = size;
  o.seed = 3;
  return drawing::drawSymbol(rows, o);
}

class Pdf417Module : public ::testing::Test {
 protected:
  void SetUp() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    componentSorter()->loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417CC.dat"));
    modelDetector().trees.clear();
    modelDetector().loadFromBytes(readFile(std::string(TAVRIN_DATA_DIR) + "/PDF417SP.dat"));
  }
  void TearDown() override {
    componentSorter() = std::make_unique<ConnectedComponentsSorter>();
    modelDetector().trees.clear();
  }
  // Reads one page with 2201 and checks that a barcode was read: the first
  // barcode field, or null after a failed check.
  const TDocBarCodeField* firstRead(const cv::Mat& page);

  CBarcodeManager module;
};

// A document description's entry of a PDF417 field in white light around
// `box` (pixels, rows from the top of the page), 30 pixels wider on every
// side within the page: its place in metres, y from the page bottom.
Json::Value fieldAround(cv::Rect box, cv::Size page) {
  box.x -= 30, box.y -= 30, box.width += 60, box.height += 60;
  box &= cv::Rect(0, 0, page.width, page.height);
  Json::Value entry;
  entry["codeType"] = 16;
  entry["lightType"] = 6;
  Json::Value rel;
  rel["left"] = double(box.x) / kPpm300;
  rel["right"] = double(box.x + box.width) / kPpm300;
  rel["top"] = double(page.height - box.y) / kPpm300;
  rel["bottom"] = double(page.height - (box.y + box.height)) / kPpm300;
  entry["relRect"] = rel;
  return entry;
}

// Symbols drawn one above the other on one page, each on a strip of 900 x
// 400 pixels, and the document description that names a field around each
// of them.
struct StackedFields {
  explicit StackedFields(const std::vector<drawing::ModuleRows>& symbols) {
    std::vector<cv::Rect> boxes;
    for (size_t k = 0; k < symbols.size(); ++k) {
      drawing::DrawOptions o;
      o.pxPerModule = 3.0;
      o.page = cv::Size(900, 400);
      o.clutter = false;
      o.seed = unsigned(11 + k);
      const drawing::DrawnSymbol d = drawing::drawSymbol(symbols[k], o);
      std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
      cv::Rect b = cv::boundingRect(corners);
      b.y += int(k) * 400;
      boxes.push_back(b);
      if (image.empty()) {
        image = d.image.clone();
      } else {
        cv::vconcat(image, d.image, image);
      }
    }
    Json::Value document;
    document["document"]["number"] = 5;
    for (const cv::Rect& box : boxes) document["document"]["barcodeRects"].append(fieldAround(box, image.size()));
    description = Json::FastWriter().write(document);
  }
  cv::Mat image;
  std::string description;
};

const TResultContainer* findType(const TResultContainerList* list, uint32_t type) {
  for (uint32_t i = 0; list && i < list->Count; ++i) {
    if (list->List[i].result_type == type) return &list->List[i];
  }
  return nullptr;
}

const TDocBarCodeField* Pdf417Module::firstRead(const cv::Mat& page) {
  RawImage image(page, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  EXPECT_EQ(module.process(2201, &input, nullptr, &out, nullptr), 0);
  if (out == nullptr) {
    ADD_FAILURE() << "no results";
    return nullptr;
  }
  const TResultContainer* barcodes = findType(out, 5);
  if (barcodes == nullptr) {
    ADD_FAILURE() << "no barcode result";
    return nullptr;
  }
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(barcodes->buffer);
  if (info->nFields < 1u) {
    ADD_FAILURE() << "no barcode read";
    return nullptr;
  }
  EXPECT_EQ(info->pArrayFields[0].bcCodeResult, 0);
  return &info->pArrayFields[0];
}

TEST_F(Pdf417Module, CommandsWithoutImages) {
  EXPECT_EQ(module.process(2203, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(4711, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(206, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(componentSorter(), nullptr);
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(this);
  EXPECT_EQ(module.process(2201, nullptr, nullptr, &out, nullptr), -6001);
  EXPECT_EQ(out, nullptr);
  EXPECT_NE(componentSorter(), nullptr);  // the read asked for "PDF417CC.dat" again
}

TEST_F(Pdf417Module, DocumentReadReturnsTheFieldAndPosition) {
  const drawing::DrawnSymbol d = page();
  RawImage image(d.image, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(module.process(2201, &input, nullptr, &out, &text), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(text, nullptr);
  const TResultContainer* barcodes = findType(out, 5);
  ASSERT_NE(barcodes, nullptr);
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(barcodes->buffer);
  ASSERT_EQ(info->nFields, 1u);
  const TDocBarCodeField& f = info->pArrayFields[0];
  EXPECT_EQ(f.bcCodeResult, 0);
  EXPECT_EQ(f.bcType_DETECT, 2);
  EXPECT_EQ(f.bcType_DECODE, 5);
  EXPECT_EQ(PDF417Decoder::segmentBytes(f), kText);
  EXPECT_EQ(f.bcPDF417INFO.bcColumn, 6);
  EXPECT_EQ(f.bcPDF417INFO.bcErrorLevel, 4);
  std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
  const cv::Rect truth = cv::boundingRect(corners);
  // Within a few pixels of the drawn symbol on every side, the end of the
  // stop pattern included.
  EXPECT_NEAR(f.bcROI_DETECT.left, truth.x, 5);
  EXPECT_NEAR(f.bcROI_DETECT.top, truth.y, 5);
  EXPECT_NEAR(f.bcROI_DETECT.right, truth.x + truth.width, 5);
  EXPECT_NEAR(f.bcROI_DETECT.bottom, truth.y + truth.height, 5);
  EXPECT_NE(findType(out, 62), nullptr);
  EXPECT_NE(std::string(text).find("bcPDF417INFO"), std::string::npos);
}

TEST_F(Pdf417Module, PortraitPageBoxStaysInPageAxes) {
  const drawing::DrawnSymbol d = page(90.0, cv::Size(700, 1000));
  RawImage image(d.image, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2201, &input, nullptr, &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(findType(out, 5)->buffer);
  ASSERT_EQ(info->nFields, 1u);
  EXPECT_EQ(PDF417Decoder::segmentBytes(info->pArrayFields[0]), kText);
  const TRect& r = info->pArrayFields[0].bcROI_DETECT;
  std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
  const cv::Rect truth = cv::boundingRect(corners);
  const cv::Point centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  EXPECT_TRUE(truth.contains(centre)) << centre << " " << truth;
  // The corners are mapped back to the portrait page like the box.
  const TResultContainer* position = findType(out, 62);
  ASSERT_NE(position, nullptr);
  const auto* record = reinterpret_cast<const TDocumentPosition*>(position->buffer);
  for (const POINT& p : {record->LeftTop, record->LeftBottom, record->RightTop, record->RightBottom}) {
    EXPECT_TRUE(p.x >= 0 && p.x < d.image.cols && p.y >= 0 && p.y < d.image.rows) << p.x << "," << p.y;
  }
}

// The corner record names the symbol's own corners in the page's stored-row
// axes (y counted from the page's bottom): on a landscape page and on a
// portrait page, which is read laid on its side, each corner lies within a
// few pixels of the drawn symbol's corner of that name.
TEST_F(Pdf417Module, CornersLieOnTheDrawnSymbolsCorners) {
  const struct {
    const char* name;
    double angle;
    cv::Size size;
  } cases[] = {{"landscape", 4.0, cv::Size(1000, 700)},
               {"landscape, upside down", 184.0, cv::Size(1000, 700)},
               {"portrait", 90.0, cv::Size(700, 1000)},
               {"portrait, turned the other way", 270.0, cv::Size(700, 1000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const drawing::DrawnSymbol d = page(c.angle, c.size);
    RawImage image(d.image, 6, kPpm300);
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = nullptr;
    ASSERT_EQ(module.process(2201, &input, nullptr, &out, nullptr), 0);
    ASSERT_NE(out, nullptr);
    const TResultContainer* position = findType(out, 62);
    ASSERT_NE(position, nullptr);
    const auto* record = reinterpret_cast<const TDocumentPosition*>(position->buffer);
    // The drawn corners: top-left, top-right, bottom-right, bottom-left.
    const POINT named[] = {record->LeftTop, record->RightTop, record->RightBottom, record->LeftBottom};
    for (int k = 0; k < 4; ++k) {
      const cv::Point2f drawn(d.symbol[size_t(k)].x, float(d.image.rows) - d.symbol[size_t(k)].y);
      EXPECT_LE(cv::norm(cv::Point2f(float(named[k].x), float(named[k].y)) - drawn), 6.0)
          << "corner " << k << ": " << named[k].x << "," << named[k].y << " drawn " << drawn;
    }
  }
}

TEST_F(Pdf417Module, EachDescribedFieldKeepsItsOwnList) {
  // Two symbols one above the other on one page, one field each.
  const std::string texts[2] = {"FIRST FIELD 0123456789 ABCDEFGHIJKLMN", "SECOND FIELD 9876543210 ZYXWVUTSRQPO"};
  const StackedFields page({drawing::zintPdf417(TAVRIN_ZINT, texts[0], 3, 5),
                            drawing::zintPdf417(TAVRIN_ZINT, texts[1], 3, 5)});
  RawImage image(page.image, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2201, &input, page.description.c_str(), &out, nullptr), 0);
  ASSERT_NE(out, nullptr);
  std::vector<std::string> read;
  for (uint32_t i = 0; i < out->Count; ++i) {
    if (out->List[i].result_type != 5) continue;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
    ASSERT_GE(info->nFields, 1u);
    read.push_back(PDF417Decoder::segmentBytes(info->pArrayFields[0]));
  }
  EXPECT_EQ(read, (std::vector<std::string>{texts[0], texts[1]}));
}

// A described field that is read is handed out even when a field described
// after it fails: here the second symbol's left row indicators are no
// codewords, so its code size is never found and its field holds no data.
TEST_F(Pdf417Module, AFieldReadIsHandedOutWhenALaterFieldFails) {
  const std::string text = "FIRST FIELD 0123456789 ABCDEFGHIJKLMN";
  drawing::ModuleRows broken = drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5);
  // Bars of one module each across the left row indicator column.
  for (std::string& row : broken.rows) row.replace(17, 17, "10101010101010100");
  const StackedFields page({drawing::zintPdf417(TAVRIN_ZINT, text, 3, 5), broken});
  RawImage image(page.image, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  module.process(2201, &input, page.description.c_str(), &out, nullptr);
  ASSERT_NE(out, nullptr);
  std::vector<std::string> read;
  std::vector<int32_t> codes;
  for (uint32_t i = 0; i < out->Count; ++i) {
    if (out->List[i].result_type != 5) continue;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
    ASSERT_GE(info->nFields, 1u);
    read.push_back(PDF417Decoder::segmentBytes(info->pArrayFields[0]));
    codes.push_back(info->pArrayFields[0].bcCodeResult);
  }
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(read[0], text);
  EXPECT_NE(codes[1], 0);
}

TEST_F(Pdf417Module, DescribedFieldIsReadAndMappedBack) {
  const drawing::DrawnSymbol d = page(0.0);
  std::vector<cv::Point2f> corners(d.symbol.begin(), d.symbol.end());
  Json::Value entry = fieldAround(cv::boundingRect(corners), d.image.size());
  entry["fieldType"] = 3;
  entry["mask"] = "DL";
  Json::Value description;
  description["document"]["number"] = 77;
  description["document"]["barcodeRects"].append(entry);
  const std::string json = Json::FastWriter().write(description);

  RawImage image(d.image, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  ASSERT_EQ(module.process(2201, &input, json.c_str(), &out, nullptr), 0);
  EXPECT_FALSE(module.noDescription());
  ASSERT_NE(out, nullptr);
  const TResultContainer* c = findType(out, 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->light, 6u);
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
  ASSERT_GE(info->nFields, 1u);
  const TDocBarCodeField& f = info->pArrayFields[0];
  EXPECT_EQ(PDF417Decoder::segmentBytes(f), kText);
  EXPECT_EQ(f.bcTextFieldType, 3);
  const char* mask = f.bcFieldMask;  // a copy: the packed field misaligns the pointer
  ASSERT_NE(mask, nullptr);
  EXPECT_STREQ(mask, "DL");
  // Stored bottom-up like the page bitmap.
  const cv::Rect truth = cv::boundingRect(corners);
  EXPECT_NEAR(f.bcROI_DETECT.left, truth.x, 5);
  EXPECT_NEAR(f.bcROI_DETECT.right, truth.x + truth.width, 5);
}

TEST_F(Pdf417Module, VideoFrameWithASymbol) {
  const drawing::DrawnSymbol d = page(-6.0, cv::Size(1280, 720));
  RawImage image(d.image, 6, 0);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(module.process(2202, &input, nullptr, &out, &text), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(text, nullptr);
  const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(findType(out, 5)->buffer);
  ASSERT_EQ(info->nFields, 1u);
  EXPECT_EQ(PDF417Decoder::segmentBytes(info->pArrayFields[0]), kText);
}

// Module rows drawn edge to edge, without a quiet zone: a symbol cut out of
// its page at its guards.
cv::Mat tightSymbol(const drawing::ModuleRows& rows, int modulePx) {
  cv::Mat image(int(rows.rows.size()) * 3 * modulePx, rows.width() * modulePx, CV_8U, cv::Scalar(255));
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    for (int m = 0; m < rows.width(); ++m) {
      if (rows.rows[r][size_t(m)] != '1') continue;
      image(cv::Rect(m * modulePx, int(r) * 3 * modulePx, modulePx, 3 * modulePx)).setTo(0);
    }
  }
  return image;
}

TEST_F(Pdf417Module, CutSymbolsAndThinModulesAreRead) {
  drawing::DrawOptions thin;
  thin.pxPerModule = 1.0;
  thin.clutter = false;
  thin.page = cv::Size(640, 300);
  thin.seed = 5;
  const drawing::DrawnSymbol onWidePage = drawing::drawSymbol(drawing::zintPdf417(TAVRIN_ZINT, kText, 4, 6), thin);
  ASSERT_TRUE(onWidePage.fits);
  // A public sample of seventeen columns in seven rows, fourteen times as
  // wide as tall, at 2 px per module.
  const std::string flatSample = std::string(TAVRIN_TEST_DATA_DIR) + "/pdf417-public/pdf417-1/09";
  const cv::Mat flat = cv::imread(flatSample + ".png", cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(flat.empty());
  const struct {
    const char* name;
    cv::Mat page;
    std::string text;
  } cases[] = {
      {"no quiet zone, 10 px modules", tightSymbol(drawing::zintPdf417(TAVRIN_ZINT, kText, 2, 4), 10), kText},
      {"no quiet zone, 1 px modules", tightSymbol(drawing::zintPdf417(TAVRIN_ZINT, kText, 2, 4), 1), kText},
      {"1 px modules on a page 640 px wide", onWidePage.image, kText},
      {"long flat symbol, 2 px modules", flat, readFile(flatSample + ".bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TDocBarCodeField* field = firstRead(c.page);
    if (field == nullptr) continue;
    EXPECT_EQ(PDF417Decoder::segmentBytes(*field), c.text);
    // The box lies on the page.
    const TRect& box = field->bcROI_DETECT;
    EXPECT_GE(box.left, 0);
    EXPECT_LE(box.right, c.page.cols + 1);
  }
}

// Symbols of one-pixel modules whose guards the quick look sees only once the
// page is sharpened (blurred) or that read only enlarged with sharper module
// edges (in perspective), and a two-byte symbol (the reader initialisation
// sample: a short read taken from a symbol with enough check words).
TEST_F(Pdf417Module, FaintThinAndShortSymbolsAreRead) {
  auto onePixel = [](double blur, double perspective, unsigned seed) {
    drawing::DrawOptions o;
    o.pxPerModule = 1.0;
    o.clutter = false;
    o.blurSigma = blur;
    o.perspective = perspective;
    o.seed = seed;
    o.page = cv::Size(420, 380);
    return drawing::drawSymbol(drawing::zintPdf417(TAVRIN_ZINT, kText, 3, 8), o);
  };
  const std::string shortSample = std::string(TAVRIN_TEST_DATA_DIR) + "/pdf417-public/pdf417-1/13-readerinit";
  const struct {
    const char* name;
    drawing::DrawnSymbol drawn;
    cv::Mat page;
    std::string text;
  } cases[] = {
      {"1 px modules blurred", onePixel(0.55, 0.0, 4), {}, kText},
      {"1 px modules blurred, another place", onePixel(0.55, 0.0, 8), {}, kText},
      {"1 px modules in perspective", onePixel(0.0, 0.08, 2), {}, kText},
      {"1 px modules in perspective, another place", onePixel(0.0, 0.08, 5), {}, kText},
      {"two bytes after the reader initialisation flag", {}, cv::imread(shortSample + ".png", cv::IMREAD_GRAYSCALE),
       readFile(shortSample + ".txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat page = c.page.empty() ? c.drawn.image : c.page;
    ASSERT_FALSE(page.empty());
    const TDocBarCodeField* field = firstRead(page);
    if (field == nullptr) continue;
    EXPECT_EQ(PDF417Decoder::segmentBytes(*field), c.text);
  }
}

TEST_F(Pdf417Module, BlankFramesAndPagesFindNothing) {
  const cv::Mat blank(700, 1000, CV_8U, cv::Scalar(235));
  RawImage image(blank, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(this);
  EXPECT_EQ(module.process(2202, &input, nullptr, &out, nullptr), kNoDetection);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.process(2201, &input, nullptr, &out, nullptr), kNoDetection);
  EXPECT_EQ(out, nullptr);
}

// A description counts when its document number is not 0, whatever its size:
// document numbers are unsigned, and one above 2^31 - 1 is still a document's.
// A description without barcode fields reads nothing and answers 0; a page
// read without one finds nothing on a blank page.
TEST_F(Pdf417Module, DocumentNumberDecidesWhetherTheDescriptionCounts) {
  struct Case {
    const char* json;
    bool described;
  };
  for (const Case c : {Case{R"({"document":{"number":77}})", true},
                       Case{R"({"document":{"number":3000000000}})", true},
                       Case{R"({"document":{"number":0}})", false}}) {
    SCOPED_TRACE(c.json);
    const cv::Mat blank(700, 1000, CV_8U, cv::Scalar(235));
    RawImage image(blank, 6, kPpm300);
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = nullptr;
    EXPECT_EQ(module.process(2201, &input, c.json, &out, nullptr), c.described ? 0 : kNoDetection);
    EXPECT_EQ(module.noDescription(), !c.described);
    EXPECT_EQ(out, nullptr);
  }
}

// A page read without a description whose image holds no pixels answers
// "no usable image", as the read of an empty image does: it is not a page
// read without a barcode found.
TEST_F(Pdf417Module, PagesWithoutPixelsAnswerNoImage) {
  struct Case {
    const char* what;
    bool dropPixels;
    int32_t width;
  };
  for (const Case c : {Case{"no pixels", true, 1000}, Case{"no width", false, 0}}) {
    SCOPED_TRACE(c.what);
    const cv::Mat blank(700, 1000, CV_8U, cv::Scalar(235));
    RawImage image(blank, 6, kPpm300);
    uint8_t* const bits = image.raw.bits;
    const int32_t width = image.raw.bmi->bmiHeader.biWidth;
    if (c.dropPixels) image.raw.bits = nullptr;
    image.raw.bmi->bmiHeader.biWidth = c.width;
    TResultContainerList input{1, &image.container};
    TResultContainerList* out = reinterpret_cast<TResultContainerList*>(this);
    EXPECT_EQ(module.process(2201, &input, nullptr, &out, nullptr), -6001);
    EXPECT_EQ(out, nullptr);
    image.raw.bits = bits;
    image.raw.bmi->bmiHeader.biWidth = width;
  }
}

// The settings a read is made with are those of its command, on a module's
// first read as on every later one: the first read's set-up must not put
// them back to the document row after the description handling wrote them.
TEST_F(Pdf417Module, EveryReadIsMadeWithTheSettingsOfItsCommand) {
  const cv::Mat blank(700, 1000, CV_8U, cv::Scalar(235));
  RawImage image(blank, 6, kPpm300);
  TResultContainerList input{1, &image.container};
  struct Case {
    int command;
    int32_t detectionsTried;
    uint8_t useMLDetector;
  };
  for (const Case c : {Case{2201, 10, 1}, Case{2202, 1, 0}}) {
    CBarcodeManager fresh;
    for (const char* read : {"first", "second"}) {
      SCOPED_TRACE(std::to_string(c.command) + ", " + read + " read");
      setReadingSettings(c.command == 2201, 0);  // the other row, as a previous read may leave it
      TResultContainerList* out = nullptr;
      EXPECT_EQ(fresh.process(c.command, &input, nullptr, &out, nullptr), kNoDetection);
      const ReadingSettings& used = readingSettings();
      EXPECT_EQ(used.command, c.command);
      EXPECT_EQ(used.skipSmallShear, 1);
      EXPECT_EQ(used.detectionsTried, c.detectionsTried);
      EXPECT_EQ(used.useMLDetector, c.useMLDetector);
    }
  }
}

}  // namespace
}  // namespace pdf417reader

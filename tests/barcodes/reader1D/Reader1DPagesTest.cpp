// The 1D reader module on drawn pages and frames: the text each zint row was
// made from is the oracle for every code pasted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "barcodes/CBarcodes.h"
#include "barcodes/reader1D/CReader1D.h"
#include "modularity/ModuleOrchestrator.h"
#include "barcodes/reader1D/Detector1D.h"
#include "barcodes/reader1D/Reader1DPages.h"

using codes2d_test::Description;
using codes2d_test::kPpm300;
using codes2d_test::Page;
using codes2d_test::RawImage;
using reader1D::CReader1D;
using reader1D::testing::ZintRow;
using namespace reader1d_pages;

namespace {

struct Read {
  std::string text;
  int type = 0;
  TRect roi{};
  int fieldType = 0;
  std::string mask;
};

std::vector<Read> Reads(const CReader1D& module) {
  std::vector<Read> out;
  for (uint32_t i = 0; i < module.readBarcodes.nFields; ++i) {
    const TDocBarCodeField& f = module.readBarcodes.pArrayFields[i];
    Read r;
    if (f.bcDataModule != nullptr && f.bcCountModule > 0)
      r.text.assign(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
    r.type = f.bcType_DECODE;
    r.roi = f.bcROI_DETECT;
    r.fieldType = f.bcTextFieldType;
    if (f.bcFieldMask != nullptr) r.mask = f.bcFieldMask;
    out.push_back(r);
  }
  return out;
}

int Call(CReader1D& module, std::vector<TResultContainer> containers, int command = 2251,
        TResultContainerList** out = nullptr, const char* json = nullptr, char** text = nullptr) {
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  TResultContainerList* output = nullptr;
  char* outText = nullptr;
  const int result = module.process(command, &list, json, &output, &outText);
  if (out != nullptr) *out = output;
  if (text != nullptr) *text = outText;
  return result;
}

// Within `tolerance` pixels on every side.
bool Near(const TRect& roi, const cv::Rect& r, int tolerance) {
  return std::abs(roi.left - r.x) <= tolerance && std::abs(roi.right - (r.x + r.width)) <= tolerance &&
         std::abs(roi.top - r.y) <= tolerance && std::abs(roi.bottom - (r.y + r.height)) <= tolerance;
}

// Across the bars (left and right within `tolerance` pixels) and inside
// their height (with the same tolerance).
bool Spans(const TRect& roi, const cv::Rect& r, int tolerance) {
  return std::abs(roi.left - r.x) <= tolerance && std::abs(roi.right - (r.x + r.width)) <= tolerance &&
         roi.top >= r.y - tolerance && roi.bottom <= r.y + r.height + tolerance && roi.bottom > roi.top;
}

const ZintRow& RowNamed(const std::vector<ZintRow>& rows, const std::string& name) {
  for (const auto& r : rows)
    if (r.name == name) return r;
  return rows.front();
}

}  // namespace

// --- Unknown pages -----------------------------------------------------------

struct UnknownCase {
  const char* label;
  std::vector<std::string> names;
  int width, height;  // page size (portrait when higher than wide)
  double angle;       // degrees
  uint32_t light;
  int module = 8;     // pixels per module
  int barHeight = 480;  // pixels
  int tolerance = 28;   // page pixels around the bars (low codes are stored with rows added)
};

class UnknownPages : public ::testing::TestWithParam<UnknownCase> {};

// One or two codes on a page: each is returned once with its type and text, placed
// where it was pasted (within four pixels of the 500-pixel detection image,
// 28 page pixels).
TEST_P(UnknownPages, EveryPastedCodeIsReadOnceWithTypeTextAndPlace) {
  const UnknownCase c = GetParam();
  const auto rows = OnePerSymbology();
  Page page = SeededPage(c.width, c.height, 17u);
  std::vector<Placed1D> placed;
  const bool portrait = c.height > c.width;
  for (size_t i = 0; i < c.names.size(); ++i) {
    const int k = static_cast<int>(i);
    const cv::Point at(300 + (k % 3) * 200, portrait ? 300 + k * 1500 : 200 + k * (c.barHeight + 500));
    placed.push_back(Paste1D(page, RowNamed(rows, c.names[i]), c.module, c.barHeight, at, c.angle));
  }
  RawImage raw(page.image, c.light, kPpm300);
  CReader1D module;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(Call(module, {raw.container}, 2251, &out, nullptr, &text), 0);
  EXPECT_EQ(module.turned90, portrait);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), placed.size());
  for (const auto& p : placed) {
    SCOPED_TRACE(p.text);
    const auto it = std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return r.text == p.text; });
    ASSERT_NE(it, reads.end());
    EXPECT_EQ(it->type, p.codeType);
    EXPECT_EQ(it->fieldType, 50);
    if (c.angle == 0) EXPECT_TRUE(Spans(it->roi, p.bars, c.tolerance)) << it->roi.left << " " << it->roi.top << " "
                                                              << it->roi.right << " " << it->roi.bottom;
    else EXPECT_TRUE((cv::Rect(it->roi.left, it->roi.top, it->roi.right - it->roi.left, it->roi.bottom - it->roi.top) &
                      p.rect).area() > 0);
  }
  ASSERT_NE(out, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("DocBarCodeInfo"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Reader1D, UnknownPages,
    ::testing::Values(
        UnknownCase{"code128_code39", {"code128", "code39"}, 3508, 2480, 0, 6},
        UnknownCase{"ean13_itf", {"ean13", "itf"}, 3508, 2480, 0, 6},
        UnknownCase{"codabar", {"codabar"}, 3508, 2480, 0, 6},
        UnknownCase{"ean8_upca", {"ean8", "upca"}, 3508, 2480, 0, 2},
        UnknownCase{"upce_code11", {"upce", "code11"}, 3508, 2480, 0, 24},
        UnknownCase{"standard2of5", {"standard2of5"}, 3508, 2480, 0, 0x800000},
        UnknownCase{"matrix2of5", {"matrix2of5"}, 3508, 2480, 0, 0x1000000},
        UnknownCase{"iata2of5", {"iata2of5"}, 3508, 2480, 0, 6},
        UnknownCase{"code93", {"code93"}, 3508, 2480, 0, 6},
        // Turned codes. The outline of an EAN-13's few wide bars holds too
        // few long segments for its turn; the gradient across the bars gives
        // it, and stands turned codes upright rather than laying them flat.
        UnknownCase{"turned30", {"code128", "code39"}, 3508, 2480, 30, 6},
        UnknownCase{"ean13_30", {"ean13"}, 3508, 2480, 30, 6},
        UnknownCase{"ean8_30", {"ean8"}, 3508, 2480, 30, 6},
        UnknownCase{"upca_m20", {"upca"}, 3508, 2480, -20, 6},
        UnknownCase{"itf_30", {"itf"}, 3508, 2480, 30, 6},
        UnknownCase{"codabar_15", {"codabar"}, 3508, 2480, 15, 6},
        UnknownCase{"upce_30", {"upce"}, 3508, 2480, 30, 6},
        UnknownCase{"code93_60", {"code93"}, 3508, 2480, 60, 6},
        // Lying codes on a landscape page are read without a turn.
        UnknownCase{"code128_90", {"code128"}, 3508, 2480, 90, 6},
        UnknownCase{"ean13_90", {"ean13"}, 3508, 2480, 90, 6},
        // Small modules: a page that is paper around the codes keeps its
        // noise unstretched, so the candidates fit the codes.
        UnknownCase{"code128_ean13_4px", {"code128", "ean13"}, 3508, 2480, 0, 6, 4, 160, 60},
        UnknownCase{"code39_5px", {"code39"}, 3508, 2480, 0, 6, 5, 200, 60},
        UnknownCase{"upca_3px", {"upca"}, 3508, 2480, 0, 6, 3, 120, 60}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Reader1DPages, UltravioletImageIsPassedOver) {
  const auto rows = OnePerSymbology();
  Page page = SeededPage(3508, 2480, 5u);
  Paste1D(page, RowNamed(rows, "code128"), 6, 240, {400, 400});
  RawImage raw(page.image, 128, kPpm300);
  CReader1D module;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  ASSERT_EQ(Call(module, {raw.container}, 2251, &out), 0);
  EXPECT_EQ(module.readBarcodes.nFields, 0u);
  EXPECT_EQ(out, nullptr);
}


// A portrait page is turned to landscape for reading, and what is read there
// is reported in the page's own coordinates.
TEST(Reader1DPages, PortraitPageIsTurnedAndReadPlacesMappedBack) {
  const auto rows = OnePerSymbology();
  Page page = SeededPage(2480, 3508, 17u);
  const Placed1D code39 = Paste1D(page, RowNamed(rows, "code39"), 8, 480, {396 - 96, 300});
  const Placed1D ean13 = Paste1D(page, RowNamed(rows, "ean13"), 8, 480, {596 - 96, 1800});
  RawImage raw(page.image, 6, kPpm300);
  CReader1D module;
  ASSERT_EQ(Call(module, {raw.container}), 0);
  EXPECT_TRUE(module.turned90);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), 2u);
  for (const auto& r : reads) {
    const Placed1D& p = r.text == code39.text ? code39 : ean13;
    ASSERT_TRUE(r.text == code39.text || r.text == ean13.text) << r.text;
    EXPECT_EQ(r.type, p.codeType);
    EXPECT_TRUE(Spans(r.roi, p.bars, 48)) << r.roi.left << " " << r.roi.top << " " << r.roi.right << " " << r.roi.bottom;
  }
}

// A landscape document scanned in portrait holds its codes sideways: once the
// page is turned they stand upright, and every one of them is read.
TEST(Reader1DPages, SidewaysCodesOfAPortraitScanAreAllRead) {
  const auto rows = OnePerSymbology();
  Page page = SeededPage(2480, 3508, 17u);
  const std::vector<Placed1D> placed = {Paste1D(page, RowNamed(rows, "code39"), 8, 480, {300, 300}, 90),
                                        Paste1D(page, RowNamed(rows, "ean13"), 8, 480, {500, 1800}, 90)};
  RawImage raw(page.image, 6, kPpm300);
  CReader1D module;
  ASSERT_EQ(Call(module, {raw.container}), 0);
  EXPECT_TRUE(module.turned90);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), placed.size());
  for (const auto& p : placed) {
    SCOPED_TRACE(p.text);
    const auto it = std::find_if(reads.begin(), reads.end(), [&](const Read& r) { return r.text == p.text; });
    ASSERT_NE(it, reads.end());
    EXPECT_EQ(it->type, p.codeType);
    const cv::Rect roi(it->roi.left, it->roi.top, it->roi.right - it->roi.left, it->roi.bottom - it->roi.top);
    EXPECT_GT((roi & p.rect).area(), p.rect.area() / 2);
  }
}

// --- Described documents -------------------------------------------------------

namespace {

struct DescribedPage {
  DescribedPage(const std::vector<std::string>& names, int light, bool withLight = true, double blur = 0,
                int jpegQuality = 0)
      : page(SeededPage(3508, 2480, 23u)) {
    const auto rows = OnePerSymbology();
    Json::Value rects(Json::arrayValue);
    for (size_t k = 0; k < names.size(); ++k) {
      const ZintRow& row = RowNamed(rows, names[k]);
      placed.push_back(
          Paste1D(page, row, 4, 160, {400 + static_cast<int>(k) * 100, 300 + static_cast<int>(k) * 600}, 0, blur));
      rects.append(Field1D(placed.back().rect, page.image.rows,
                           static_cast<int>(reader1D::testing::codeTypeMask(row.codeType)), withLight ? light : 0,
                           100 + static_cast<int>(k), "MASK" + std::to_string(k)));
    }
    description = std::make_unique<Description>(rects);
    if (jpegQuality != 0) page.image = codes2d_test::JpegRoundTrip(page.image, jpegQuality);
    raw = std::make_unique<RawImage>(page.image, 6, kPpm300);
  }
  Page page;
  std::vector<Placed1D> placed;
  std::unique_ptr<Description> description;
  std::unique_ptr<RawImage> raw;
};

}  // namespace

TEST(Reader1DDescribed, EveryDescribedFieldIsReadWithItsFieldPlaceTypeAndMask) {
  DescribedPage doc({"code128", "ean13", "code39"}, 6);
  CReader1D module;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Call(module, {doc.raw->container, doc.description->container}, 2251, &out), 0);
  EXPECT_FALSE(module.unknownDocument);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), doc.placed.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(reads[k].text, doc.placed[k].text);
    EXPECT_EQ(reads[k].type, doc.placed[k].codeType);
    EXPECT_TRUE(Near(reads[k].roi, doc.placed[k].rect, 4));
    EXPECT_EQ(reads[k].fieldType, 100 + static_cast<int>(k));
    EXPECT_EQ(reads[k].mask, "MASK" + std::to_string(k));
  }
  EXPECT_NE(out, nullptr);
}

// Every symbology as a described field, on blurred and JPEG-compressed pages.
class DescribedSymbologies : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DescribedSymbologies, BlurredJpegPageReadsEveryField) {
  DescribedPage doc(GetParam(), 6, true, 1.0, 75);
  ASSERT_FALSE(doc.page.image.empty());
  CReader1D module;
  ASSERT_EQ(Call(module, {doc.raw->container, doc.description->container}), 0);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), doc.placed.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    EXPECT_EQ(reads[k].text, doc.placed[k].text);
    EXPECT_EQ(reads[k].type, doc.placed[k].codeType);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader1D, DescribedSymbologies,
    // A text already read on the page (or one containing it) is not added
    // again, so codes with equal texts go on different pages.
    ::testing::Values(std::vector<std::string>{"code128", "code39", "ean13"},
                      std::vector<std::string>{"code11", "codabar", "ean8"},
                      std::vector<std::string>{"upca", "upce", "code93"}, std::vector<std::string>{"itf"},
                      std::vector<std::string>{"matrix2of5"}, std::vector<std::string>{"standard2of5"},
                      std::vector<std::string>{"iata2of5"}));

TEST(Reader1DDescribed, DocumentWithoutBarcodeFieldsAnswersTheEmptyHolder) {
  Page page = SeededPage(3508, 2480, 3u);
  RawImage raw(page.image, 6, kPpm300);
  Description description{Json::Value()};
  CReader1D module;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Call(module, {raw.container, description.container}, 2251, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Count, 0u);
  EXPECT_EQ(module.readBarcodes.nFields, 0u);
}

TEST(Reader1DDescribed, FieldsWithoutLightProcessNoImage) {
  DescribedPage doc({"code128"}, 6, false);
  CReader1D module;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  ASSERT_EQ(Call(module, {doc.raw->container, doc.description->container}, 2251, &out), 0);
  EXPECT_EQ(module.readBarcodes.nFields, 0u);
  EXPECT_EQ(out, nullptr);
}

// A described field without a rectangle is skipped; the others are read,
// each with its own place, field type and mask.
TEST(Reader1DDescribed, FieldWithoutRectangleDoesNotEndTheRead) {
  const std::vector<std::vector<std::string>> rows = {{"code128"}, {"code128", "ean13", "code39"}};
  for (const std::vector<std::string>& names : rows) {
    SCOPED_TRACE(names.size());
    DescribedPage doc(names, 6);
    Json::Value& rects = doc.description->value["document"]["barcodeRects"];
    Json::Value bare;
    bare["codeType"] = 1;
    bare["lightType"] = 6;
    Json::Value all(Json::arrayValue);
    all.append(bare);
    for (const Json::Value& entry : rects) all.append(entry);
    rects = all;
    CReader1D module;
    ASSERT_EQ(Call(module, {doc.raw->container, doc.description->container}), 0);
    const auto reads = Reads(module);
    ASSERT_EQ(reads.size(), doc.placed.size());
    for (size_t k = 0; k < reads.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(reads[k].text, doc.placed[k].text);
      EXPECT_TRUE(Near(reads[k].roi, doc.placed[k].rect, 4));
      EXPECT_EQ(reads[k].fieldType, 100 + static_cast<int>(k));
      EXPECT_EQ(reads[k].mask, "MASK" + std::to_string(k));
    }
  }
}

// --- Commands and frames ---------------------------------------------------------

TEST(Reader1DCommands, AnswersOfTheCommandTable) {
  CReader1D module;
  for (int command : {205, 206, 2250, 2252, 12205}) EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(999, nullptr, nullptr, nullptr, nullptr), -1);
  // A read without input ends early and leaves the output untouched.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  EXPECT_EQ(module.process(2251, nullptr, nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, reinterpret_cast<TResultContainerList*>(1));
  module.votes = {{"A", 3}};
  EXPECT_EQ(module.process(12205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(module.votes.empty());
}

namespace {

struct Frame {
  explicit Frame(bool withCode) : page(SeededPage(1280, 720, 29u)) {
    if (withCode) placed = Paste1D(page, OnePerSymbology().front(), 5, 250, {200, 200});
    raw = std::make_unique<RawImage>(page.image, 6, 0);
  }
  Page page;
  Placed1D placed;
  std::unique_ptr<RawImage> raw;
};

}  // namespace

// A clear code reaches its weight within one frame: it is returned at once
// and stored with weight 3; read again on the next frame it is returned and
// the stored texts are emptied.
TEST(Reader1DFrames, ConfirmedTextIsReturnedAndStoredThenClearedOnTheNextFrame) {
  Frame code(true);
  CReader1D module;
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(Call(module, {code.raw->container}, 2253, &out, nullptr, &text), 0);
  ASSERT_EQ(Reads(module).size(), 1u);
  EXPECT_EQ(Reads(module)[0].text, code.placed.text);
  EXPECT_EQ(module.votes, (std::map<std::string, int32_t>{{code.placed.text, 3}}));
  ASSERT_EQ(Call(module, {code.raw->container}, 2253, &out, nullptr, &text), 0);
  ASSERT_EQ(Reads(module).size(), 1u);
  EXPECT_NE(out, nullptr);
  EXPECT_NE(text, nullptr);
  EXPECT_TRUE(module.votes.empty());
}

// A text read without reaching its weight is held with weight 3 and nothing
// is returned; the next frame that reads it returns it.
TEST(Reader1DFrames, UnconfirmedTextIsHeldThenReturnedOnTheNextFrame) {
  CReader1D module;
  module.isFrameMode = true;
  module.appendField(nlohmann::json{{"codeType", 1}}, "HELD-1");
  module.readerOutputText = "read";
  module.confirmFrame();
  EXPECT_EQ(module.readBarcodes.nFields, 0u);
  EXPECT_TRUE(module.readerOutputText.empty());
  EXPECT_EQ(module.votes, (std::map<std::string, int32_t>{{"HELD-1", 3}}));
  module.appendField(nlohmann::json{{"codeType", 1}}, "HELD-1");
  module.readerOutputText = "read";
  module.confirmFrame();
  ASSERT_EQ(Reads(module).size(), 1u);
  EXPECT_EQ(Reads(module)[0].text, "HELD-1");
  EXPECT_TRUE(module.votes.empty());
}

TEST(Reader1DFrames, WeightsDropOnEmptyFramesUntilTheEntryGoes) {
  Frame code(true), empty(false);
  CReader1D module;
  ASSERT_EQ(Call(module, {code.raw->container}, 2253), 0);
  ASSERT_EQ(module.votes.count(code.placed.text), 1u);
  for (int expected : {2, 1, 0}) {
    ASSERT_EQ(Call(module, {empty.raw->container}, 2253), 0);
    ASSERT_EQ(module.votes.count(code.placed.text), 1u);
    EXPECT_EQ(module.votes.at(code.placed.text), expected);
  }
  ASSERT_EQ(Call(module, {empty.raw->container}, 2253), 0);
  EXPECT_TRUE(module.votes.empty());
}

TEST(Reader1DFrames, ResultlessFrameLowersEveryStoredText) {
  Frame empty(false);
  CReader1D module;
  module.votes = {{"AAA", 3}, {"BBB", 0}, {"CCC", 3}};
  ASSERT_EQ(Call(module, {empty.raw->container}, 2253), 0);
  EXPECT_EQ(module.votes, (std::map<std::string, int32_t>{{"AAA", 2}, {"CCC", 2}}));
  // A document read starts afresh.
  ASSERT_EQ(Call(module, {empty.raw->container}, 2251), 0);
  EXPECT_TRUE(module.votes.empty());
}

TEST(Reader1DFrames, DocumentReadReturnsTheTextAtOnce) {
  Frame code(true);
  CReader1D module;
  ASSERT_EQ(Call(module, {code.raw->container}, 2251), 0);
  const auto reads = Reads(module);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].text, code.placed.text);
}

// --- Behind the front module ---------------------------------------------------------

TEST(Reader1DBehindTheFront, PageReadReturnsTheLinearCodesInTheMergedContainer) {
  common::modularity::ModuleOrchestrator orchestrator;
  orchestrator.Register(std::make_shared<CReader1D>(), 21, "reader1D::CReader1D", {});
  CBarcodes front(orchestrator);
  const auto rows = OnePerSymbology();
  Page page = SeededPage(3508, 2480, 17u);
  const Placed1D a = Paste1D(page, RowNamed(rows, "code128"), 8, 480, {396 - 96, 200});
  const Placed1D b = Paste1D(page, RowNamed(rows, "code39"), 8, 480, {596 - 96, 1180});
  RawImage raw(page.image, 6, kPpm300);
  TResultContainerList input{1, &raw.container};
  TResultContainerList* out = nullptr;
  char* text = nullptr;
  ASSERT_EQ(front.process(2281, &input, nullptr, &out, &text), 0);
  ASSERT_NE(out, nullptr);
  const TDocBarCodeInfo* info = nullptr;
  for (uint32_t i = 0; i < out->Count; ++i)
    if (out->List[i].result_type == 5) info = reinterpret_cast<const TDocBarCodeInfo*>(out->List[i].buffer);
  ASSERT_NE(info, nullptr);
  std::vector<std::string> texts;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    const TDocBarCodeField& f = info->pArrayFields[i];
    if (f.bcCodeResult != 0 || f.bcDataModule == nullptr) continue;
    EXPECT_EQ(f.bcType_DETECT, 1);
    texts.emplace_back(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
  }
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> expected = {a.text, b.text};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("bcType_DECODE"), std::string::npos);
}

// A description whose rectangle members have the wrong type makes the JSON
// library throw inside the read: the command still answers 0 and hands out
// nothing.
TEST(Reader1DCommands, ThrowingReadEndsAsAFailedOne) {
  DescribedPage doc({"code128"}, 6);
  Json::Value& entry = doc.description->value["document"]["barcodeRects"][0];
  entry["relRect"]["left"] = "left";
  CReader1D module;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(1);
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(Call(module, {doc.raw->container, doc.description->container}, 2251, &out, nullptr, &text), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(module.readBarcodes.nFields, 0u);
}

// A lone code of each symbology on an unknown page, at the module widths where
// the squeezed or sharpened bands of the page-wide candidates misread some of
// them (Code 39, Code 11, an interleaved line read as IATA by its bars):
// whatever the module reads, every text it returns is the pasted one.
TEST(Reader1DPages, UnknownPagesNeverReturnAnotherText) {
  for (const auto& row : OnePerSymbology()) {
    for (int module : {6, 8}) {
      for (uint32_t seed : {7u, 9u, 17u}) {
        SCOPED_TRACE(row.name + " module " + std::to_string(module) + " seed " + std::to_string(seed));
        Page page = SeededPage(3508, 2480, seed);
        Paste1D(page, row, module, seed % 2 ? 240 : 480, {300 + int(seed) * 7, 400 + int(seed) * 13});
        RawImage raw(page.image, 6, kPpm300);
        CReader1D module1D;
        ASSERT_EQ(Call(module1D, {raw.container}), 0);
        for (const auto& r : Reads(module1D)) EXPECT_EQ(r.text, row.expected);
      }
    }
  }
}

// Two different texts read at one place of an unknown page: one of them is a
// misread, so neither is returned, and a text read there later goes as well.
// Texts at other places, and a text read again at its own place, stay.
TEST(Reader1DPages, DifferentTextsAtOnePlaceAreNotReturned) {
  struct Step {
    const char* text;
    TRect roi;       // left, top, right, bottom
    bool kept;       // the field stays after the step
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    std::vector<std::string> left;  // texts held at the end
  };
  const std::vector<Case> cases = {
      {"bands of one code, 14 rows apart", {{"ABC12345", {441, 687, 1208, 827}, true},
                                             {"UBC12345", {438, 533, 1209, 673}, false}}, {}},
      {"bands 42 rows apart", {{"123-4552", {519, 736, 1138, 806}, true},
                               {"123-4--2", {519, 624, 1135, 694}, false}}, {}},
      {"overlapping bands", {{"12345", {100, 100, 600, 200}, true}, {"12845", {300, 150, 800, 250}, false}}, {}},
      {"later text at the disputed place", {{"A1", {100, 100, 600, 200}, true},
                                           {"A2", {100, 220, 600, 320}, false},
                                           {"A3", {120, 340, 580, 440}, false}}, {}},
      {"codes side by side", {{"111", {100, 100, 600, 200}, true}, {"222", {900, 100, 1400, 200}, true}}, {"111", "222"}},
      {"codes one above the other", {{"111", {100, 100, 600, 300}, true}, {"222", {100, 500, 600, 700}, true}},
       {"111", "222"}},
      {"large boxes far apart", {{"4006381333931", {11, 1899, 1197, 2651}, true},
                                 {"ABC12345", {11, 399, 1197, 1423}, true}}, {"4006381333931", "ABC12345"}},
      {"same text again", {{"777", {100, 100, 600, 200}, true}, {"777", {100, 220, 600, 320}, true}}, {"777", "777"}},
      {"turned codes, one place", {{"T1", {100, 100, 200, 600}, true}, {"T2", {220, 100, 320, 600}, false}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CReader1D module;
    for (const Step& s : c.steps) {
      const uint32_t before = module.readBarcodes.nFields;
      module.appendField(nlohmann::json{{"codeType", 2}}, s.text);
      module.readBarcodes.pArrayFields[before].bcROI_DETECT = s.roi;
      EXPECT_EQ(module.settleDisputedPlace(), !s.kept) << s.text;
    }
    std::vector<std::string> texts;
    for (const auto& r : Reads(module)) texts.push_back(r.text);
    EXPECT_EQ(texts, c.left);
    module.reset();
    EXPECT_TRUE(module.disputedPlaces.empty());
  }
}

// What a module learnt of one page's code (the module size of its bars) is
// not carried into the next page: a page read after another gives what a
// fresh module gives for it.
TEST(Reader1DPages, APageReadsAloneAsAfterAnotherPage) {
  const auto rows = OnePerSymbology();
  Page wide = SeededPage(3508, 2480, 5u), narrow = SeededPage(3508, 2480, 9u);
  Paste1D(wide, RowNamed(rows, "code39"), 12, 480, {300, 300});
  Paste1D(narrow, RowNamed(rows, "code128"), 4, 200, {300, 300});
  RawImage first(wide.image, 6, kPpm300), second(narrow.image, 6, kPpm300);
  CReader1D fresh, used;
  ASSERT_EQ(Call(fresh, {second.container}), 0);
  ASSERT_EQ(Call(used, {first.container}), 0);
  ASSERT_EQ(Reads(used).size(), 1u);
  const float afterFirst = used.lastBarModule;
  ASSERT_EQ(Call(used, {second.container}), 0);
  ASSERT_EQ(Reads(fresh).size(), 1u);
  EXPECT_EQ(Reads(used).size(), 1u);
  EXPECT_NE(fresh.lastBarModule, afterFirst);
  EXPECT_EQ(used.lastBarModule, fresh.lastBarModule);
  EXPECT_EQ(used.decoder.barModule, fresh.decoder.barModule);
}

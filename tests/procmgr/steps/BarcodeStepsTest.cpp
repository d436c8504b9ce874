// The barcode, conversion, graphic-field and chip steps against canned
// modules.
#include <gtest/gtest.h>

#include "StepFixtures.h"
#include "procmgr/steps/Steps.h"
#include "results/records/authenticity_records.h"
#include "results/records/graphic_records.h"

namespace {

using namespace step_fixtures;
using namespace processmanagerdefault;
using tavrin_test::ScopedCannedModule;

// ---- reading

TEST(BarcodeReadingStep, PageDoneByWhatWasRead) {
  struct Case {
    const char* name;
    std::vector<Barcode> codes;
    int code;
    bool done, pageDone;
  } cases[] = {
      {"a QR code", {{14, 0, "HC1:xyz"}}, 0, true, true},
      {"a PDF417", {{5, 0, "@ANSI"}}, 0, true, true},
      {"a JAB code", {{19, 0, "x"}}, 0, true, true},
      {"a QR code read with an error", {{14, 0, "x", 1}}, 0, true, false},
      {"short linear data", {{3, 1, "12"}}, 0, true, false},
      {"longer linear data", {{3, 1, "123"}}, 0, true, true},
      {"longer data of another detected type", {{3, 2, "12345"}}, 0, true, false},
      {"short linear then QR", {{3, 1, "1"}, {14, 0, "x"}}, 0, true, true},
      {"module failure", {{14, 0, "x"}}, 5, false, false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({2280, 2281, 2282});
    Holder read = holder();
    addBarcodes(*read, c.codes, 0);
    module->answer(2282, c.code, read);
    RclHolder output;
    TBarcodesMT step;
    EXPECT_EQ(step.Process(12200, nullptr, output, ""), c.code) << c.name;
    EXPECT_EQ(step.isDone(), c.done) << c.name;
    EXPECT_EQ(step.isPageDone(), c.pageDone) << c.name;
  }
}

TEST(BarcodeReadingStep, WholeDocumentForASingleImage) {
  ScopedCannedModule module({2280, 2281, 2282});
  RclHolder output;
  TBarcodesMT step;
  step.Process(12204, nullptr, output, "{\"a\":1}");
  EXPECT_EQ(module->commands(), std::vector<int>{2281});
  EXPECT_EQ(module->calls[0].json, "{\"a\":1}");
}

// ---- the request's own barcodes

TEST(ExternalBarcodeStep, MergesWithoutDuplicates) {
  RclHolder output;
  addBarcodes(output, {{14, 0, "AAA"}}, 3);
  RclHolder request;
  // Equal to the held one; equal to each other; a different module count.
  addBarcodes(request, {{14, 0, "AAA"}, {5, 0, "BBB"}, {5, 0, "BBB"}}, 1);
  TExtBarcodeReader step;
  EXPECT_EQ(step.Process(&request.list(), output), 0);
  EXPECT_TRUE(step.isDone());
  const auto held = output.findByType(5);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.front()->page_idx, 0u);
  const TDocBarCodeInfo* info = barcodes(held.front());
  ASSERT_EQ(info->nFields, 2u);
  EXPECT_EQ(info->pArrayFields[1].bcType_DECODE, 5);

  RclHolder more;
  addBarcodes(more, {{5, 0, "BBB"}}, 0);
  auto* field = const_cast<TDocBarCodeField*>(&barcodes(last(more))->pArrayFields[0]);
  field->bcCountModule = 0;  // differs only in the module count
  EXPECT_EQ(step.Process(&more.list(), output), 0);
  EXPECT_EQ(barcodes(output.findByType(5).front())->nFields, 3u);
}

TEST(ExternalBarcodeStep, WithoutHeldBarcodesEverythingIsCopied) {
  RclHolder output, request;
  addBarcodes(request, {{14, 0, "AAA"}, {14, 0, "AAA"}}, 2);
  TExtBarcodeReader step;
  EXPECT_EQ(step.Process(&request.list(), output), 0);
  ASSERT_EQ(output.findByType(5).size(), 1u);
  EXPECT_EQ(output.findByType(5).front()->page_idx, 2u);
  EXPECT_EQ(barcodes(output.findByType(5).front())->nFields, 2u);
  EXPECT_TRUE(output.isOwned(*output.findByType(5).front()));
}

TEST(ExternalBarcodeStep, RefusedAndEmptyRequests) {
  TExtBarcodeReader step;
  RclHolder output;
  EXPECT_EQ(step.Process(nullptr, output), 2);

  TDocBarCodeInfo empty{0, nullptr};
  TResultContainer c{};
  c.result_type = 5;
  c.buf_length = sizeof empty;
  c.buffer = reinterpret_cast<uint8_t*>(&empty);
  TResultContainerList one{1, &c};
  EXPECT_EQ(step.Process(&one, output), 2);

  RclHolder images;
  addImage(images, 4, 4, 0);
  EXPECT_EQ(step.Process(&images.list(), output), 0);
  EXPECT_FALSE(step.isDone());

  // A host record whose count runs past anything it could hold is refused.
  TDocBarCodeField field{};
  TDocBarCodeInfo huge{0x7fffffffu, &field};
  TResultContainer bad{};
  bad.result_type = 5;
  bad.buf_length = sizeof huge;
  bad.buffer = reinterpret_cast<uint8_t*>(&huge);
  TResultContainer also = bad;
  TResultContainer pair[] = {bad, also};
  TResultContainerList two{2, pair};
  RclHolder fresh;
  EXPECT_EQ(step.Process(&two, fresh), 0);
  EXPECT_TRUE(fresh.findByType(5).empty());
  // Beside held barcodes the refused record is not merged either.
  RclHolder held;
  addBarcodes(held, {{14, 0, "AAA"}}, 0);
  EXPECT_EQ(step.Process(&two, held), 0);
  ASSERT_EQ(held.findByType(5).size(), 1u);
  EXPECT_EQ(barcodes(held.findByType(5).front())->nFields, 1u);
}

// ---- conversion

Holder converted(bool formatCheck) {
  Holder out = holder();
  addTexts(*out, 18, {{25, "DOE", ""}}, 0);
  if (formatCheck) {
    TAuthenticityElement element{};
    element.ElementResult = 1;
    element.ElementType = 50;
    void* elements[] = {&element};
    TAuthenticityCheckResult check{0x10000, 1, 1, elements};
    TAuthenticityCheckResult* checks[] = {&check};
    TAuthenticityCheckList list{1, checks};
    addRecord(*out, 20, list, 0);
  }
  return out;
}

TEST(ConversionStep, WaitsForTheDescribedBarcodes) {
  struct Case {
    const char* name;
    std::string description;  // empty: none
    std::vector<Barcode> read;
    bool called;
    int result;
    bool done;
    bool authenticityKept;
  } cases[] = {
      {"no description", "", {{5, 0, "x"}}, true, 0, true, true},
      {"empty description", "{}", {{5, 0, "x"}}, true, 0, true, true},
      {"two described, one read", R"({"document":{"barcodeRects":[{},{}],"dAuthenticity":65536}})", {{5, 0, "x"}},
       true, 0, false, true},
      {"two described, two read", R"({"document":{"barcodeRects":[{},{}],"dAuthenticity":65536}})",
       {{5, 0, "x"}, {14, 0, "y"}}, true, 0, true, true},
      {"format check not asked for", R"({"document":{"barcodeRects":[{}],"dAuthenticity":0}})", {{5, 0, "x"}},
       true, 0, true, false},
      {"no barcode described", R"({"document":{"name":"x"}})", {{5, 0, "x"}}, false, 0, true, false},
      // A mask with its top bit set, written as a signed number.
      {"mask written signed", R"({"document":{"barcodeRects":[{}],"dAuthenticity":-2147418112}})", {{5, 0, "x"}},
       true, 0, true, true},
      {"mask of another type", R"({"document":{"barcodeRects":[{}],"dAuthenticity":"65536"}})", {{5, 0, "x"}},
       true, 0, true, false},
  };
  for (const Case& c : cases) {
    ScopedCannedModule module({1100, 1102});
    module->answer(1102, 0, converted(true));
    RclHolder input, output;
    addImage(input, 10, 10, 0);
    addBarcodes(input, c.read, 0);
    if (!c.description.empty()) {
      addBytes(input, c.description, 68);
      last(input)->page_idx = 0;
    }
    addTexts(output, 18, {{25, "old", ""}}, 0);
    TCodeConverter step;
    EXPECT_EQ(step.Process(&input.list(), "{}", output), c.result) << c.name;
    EXPECT_EQ(module->callsOf(1102).size(), c.called ? 1u : 0u) << c.name;
    EXPECT_EQ(step.isDone(), c.done) << c.name;
    EXPECT_EQ(output.findByType(18).size(), c.called ? 1u : 0u) << c.name;
    EXPECT_EQ(output.findByType(20).size(), c.authenticityKept ? 1u : 0u) << c.name;
  }
}

TEST(ConversionStep, NoPagesAndFailures) {
  ScopedCannedModule module({1100, 1102});
  TCodeConverter step;
  RclHolder output;
  EXPECT_EQ(step.Process(nullptr, "", output), 1);
  EXPECT_TRUE(step.isDone());
  EXPECT_TRUE(module->calls.empty());

  module->answer(1102, 7, converted(false));
  RclHolder input;
  addBarcodes(input, {{5, 0, "x"}}, 0);
  TCodeConverter failing;
  EXPECT_EQ(failing.Process(&input.list(), "", output), 7);
  EXPECT_TRUE(output.findByType(18).empty());
  // Nothing says more barcodes are due.
  EXPECT_TRUE(failing.isDone());
}

// ---- graphic fields and the live portrait

TEST(GraphicsStep, MergesTheModulesGraphics) {
  Holder out = holder();
  TDocGraphicField field{};
  field.FieldType = 201;
  TDocGraphicsInfo info{1, &field};
  addRecord(*out, 6, info, 0);
  {
    ScopedCannedModule module({13401});
    module->answer(13401, 0, out);
    RclHolder output;
    TGraphicFieldCropper step;
    EXPECT_EQ(step.Process(nullptr, "", output), 0);
    EXPECT_TRUE(step.isDone());
    EXPECT_EQ(output.findByType(6).size(), 1u);
    EXPECT_TRUE(module->calls[0].jsonGiven);
  }

  ScopedCannedModule failing({13401});
  failing->answer(13401, 3, out);
  RclHolder none;
  TGraphicFieldCropper other;
  EXPECT_EQ(other.Process(nullptr, "", none), 3);
  EXPECT_FALSE(other.isDone());
  EXPECT_TRUE(none.findByType(6).empty());
}

struct Face {
  TRect rect;  // left, lower, right, upper
  int32_t orientation;
};

void addFaces(RclHolder& h, const std::vector<Face>& faces) {
  std::vector<TFaceDetectionItem> items(faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    items[i] = TFaceDetectionItem{};
    items[i].FaceRect = faces[i].rect;
    items[i].Orientation = faces[i].orientation;
  }
  TFaceDetectionResult result{int32_t(items.size()), items.data(), 0, 0, 0};
  addRecord(h, 97, result, 0);
}

TEST(LivePortrait, CropOfTheLargestFace) {
  struct Case {
    const char* name;
    std::vector<Face> faces;
    int answer;
    TRect rect;           // expected field rectangle
    int32_t width, height;  // expected image size
  } cases[] = {
      // 100 x 100 face: 45 wider and higher, centred.
      {"one face", {{{200, 200, 300, 300}, 1}}, 0, {178, 178, 323, 323}, 145, 145},
      {"equal faces: the first", {{{200, 200, 300, 300}, 1}, {{500, 400, 600, 500}, 1}}, 0, {178, 178, 323, 323},
       145, 145},
      {"the larger face", {{{10, 10, 30, 30}, 1}, {{500, 400, 600, 500}, 1}}, 0, {478, 378, 623, 523}, 145, 145},
      // 100 x 200 face: the quarter turns exchange width and height.
      {"orientation 8", {{{200, 100, 300, 300}, 8}}, 0, {178, 55, 323, 345}, 290, 145},
      {"orientation 4", {{{200, 100, 300, 300}, 4}}, 0, {178, 55, 323, 345}, 290, 145},
      {"orientation 2", {{{200, 100, 300, 300}, 2}}, 0, {178, 55, 323, 345}, 145, 290},
      {"at the border", {{{700, 500, 800, 600}, 1}}, 0, {678, 478, 799, 599}, 121, 121},
      {"zero areas", {{{10, 10, 10, 30}, 1}}, 2, {}, 0, 0},
  };
  for (const Case& c : cases) {
    RclHolder input, output;
    addImage(input, 800, 600, 0, 6);
    addFaces(input, c.faces);
    TGraphicFieldCropper step;
    EXPECT_EQ(step.CropDetectedPortrait(&input.list(), output), c.answer) << c.name;
    if (c.answer != 0) {
      EXPECT_TRUE(output.findByType(32).empty()) << c.name;
      continue;
    }
    const auto portraits = output.findByType(32);
    ASSERT_EQ(portraits.size(), 1u) << c.name;
    EXPECT_EQ(portraits.front()->page_idx, 255u) << c.name;
    const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(portraits.front()->buffer);
    ASSERT_EQ(info->nFields, 1u) << c.name;
    const TDocGraphicField& f = info->pArrayFields[0];
    EXPECT_EQ(f.FieldType, 201) << c.name;
    EXPECT_EQ(f.FieldRect.left, c.rect.left) << c.name;
    EXPECT_EQ(f.FieldRect.top, c.rect.top) << c.name;
    EXPECT_EQ(f.FieldRect.right, c.rect.right) << c.name;
    EXPECT_EQ(f.FieldRect.bottom, c.rect.bottom) << c.name;
    ASSERT_NE(+f.image.bmi, nullptr) << c.name;
    EXPECT_EQ(f.image.bmi->bmiHeader.biWidth, c.width) << c.name;
    EXPECT_EQ(std::abs(f.image.bmi->bmiHeader.biHeight), c.height) << c.name;
  }
}

TEST(LivePortrait, MissingInputs) {
  struct Case {
    const char* name;
    bool faces, white, secondPage;
  } cases[] = {
      {"no faces", false, true, false},
      {"no white image", true, false, false},
      {"images on two pages", true, true, true},
  };
  for (const Case& c : cases) {
    RclHolder input, output;
    addImage(input, 800, 600, 0, c.white ? 6 : 128);
    if (c.secondPage) addImage(input, 800, 600, 1, 6);
    if (c.faces) addFaces(input, {{{200, 200, 300, 300}, 1}});
    TGraphicFieldCropper step;
    EXPECT_EQ(step.CropDetectedPortrait(&input.list(), output), 2) << c.name;
    EXPECT_EQ(output.list().Count, 0u) << c.name;
  }
}

TEST(ChipStep, PresenceOfTheChipModule) {
  ProcessParams params;
  {
    TRFID step;
    EXPECT_FALSE(step.init(nullptr, nullptr));
  }
  ScopedCannedModule module({12501});
  TRFID step;
  EXPECT_TRUE(step.init(nullptr, nullptr));
  EXPECT_TRUE(step.isFinished(params));
  EXPECT_TRUE(step.needsProcessing(params, nullptr));
  EXPECT_TRUE(module->calls.empty());
}

}  // namespace

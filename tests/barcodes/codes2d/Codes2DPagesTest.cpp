// The 2D code module on rendered pages and frames: zint's input text is the
// oracle for every code pasted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "barcodes/codes2d/CCodes2D.h"
#include "barcodes/codes2d/Codes2DFixture.h"

using namespace codes2d_test;

namespace {

// Pastes codes with known texts onto synthetic pages, wraps the image and, where needed, a field
// description as containers, and runs them through the 2D module. Read builds the input list and
// makes the call; Payloads then turns the module's stored barcode list into strings to compare
// with the pasted texts. Command 2271 serves the document reads and 2272 the frame read. The
// barcode list is a reference into the module, so the module must stay alive until the checks on
// it are done.
std::string Payload(const TDocBarCodeField& f) {
  if (f.bcDataModule == nullptr || f.bcCountModule < 1) return {};
  // Built from pointer and length, so a payload with a zero byte inside is not cut short.
  return std::string(reinterpret_cast<const char*>(f.bcDataModule[0].mData), f.bcDataModule[0].mLength);
}

std::vector<std::string> Payloads(const CCodes2D& module) {
  std::vector<std::string> out;
  const TDocBarCodeInfo& list = module.barcodeList();
  for (uint32_t i = 0; i < list.nFields; ++i) out.push_back(Payload(list.pArrayFields[i]));
  return out;
}

// The list points into the by-value vector, so it is valid only during this call and nothing may
// keep it. The local output starts as null and is copied to the caller's pointer whatever the
// result code is; a module that writes no list therefore shows up as null, even when the caller's
// pointer held something else before.
int Read(CCodes2D& module, std::vector<TResultContainer> containers, int command = 2271,
         TResultContainerList** out = nullptr) {
  TResultContainerList list{static_cast<uint32_t>(containers.size()), containers.data()};
  TResultContainerList* output = nullptr;
  char* text = nullptr;
  const int result = module.process(command, &list, nullptr, &output, &text);
  if (out != nullptr) *out = output;
  return result;
}

// One described-field read. The code type goes into the description and has to agree with the
// symbology: the suite pairs QR with 0x2000, Aztec with 0x4000 and DataMatrix with 0x8000. An
// angle other than 0 also widens the position tolerance.
struct Case {
  int symbology;
  int codeType;
  int module;
  double angle;
  double blur;
  int jpegQuality = 0;  // 0: no JPEG round trip
  const char* transform = "";  // a field transformation the description asks for
};

class DescribedFieldsOnA4 : public ::testing::TestWithParam<Case> {};

// Two rectangles of the pasted code are in play: the description is built from placed.rect, while
// the reported box is compared with placed.symbolRect. Both are in page pixels.
TEST_P(DescribedFieldsOnA4, EveryDescribedFieldIsReadWhereItWasPasted) {
  const Case c = GetParam();
  Page page(2480, 3508, 7u + c.module);
  const std::string text = "TAVRIN-" + std::to_string(c.symbology) + "-" + std::to_string(c.module) + "-DOC";
  const Placed placed = page.paste({c.symbology, text, c.module, {900, 1400}, c.angle, c.blur});
  if (c.jpegQuality != 0) {
    // Done after pasting and before the raw image is built, so the module sees the compressed
    // pixels of code and background alike.
    page.image = JpegRoundTrip(page.image, c.jpegQuality);
    ASSERT_FALSE(page.image.empty());
  }
  Json::Value rects(Json::arrayValue);
  // The page height is needed because a description measures its rectangles in physical units up
  // from the bottom edge, while the pasted rectangle counts pixels down from the top.
  rects.append(FieldEntry(placed.rect, page.image.rows, kPpm300, c.codeType, 1));
  const std::string transform = c.transform;
  // Only the description asks for a turned or resized field image; the page stays as it was
  // pasted. Since the box is still compared in page pixels below, the module has to undo the
  // transformation in the rectangle it reports.
  if (transform == "orientation180") rects[0]["orientation"] = 180;
  if (transform == "orientation90") rects[0]["orientation"] = 90;
  if (transform == "increaseField") rects[0]["increaseField"] = true;
  if (transform == "decreaseField") rects[0]["decreaseField"] = true;
  Description description(rects);
  RawImage image(page.image, 6, kPpm300);
  CCodes2D module;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(module, {image.container, description.container}, 2271, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(module.barcodeList().nFields, 1u);
  const TDocBarCodeField& f = module.barcodeList().pArrayFields[0];
  EXPECT_EQ(Payload(f), text);
  EXPECT_EQ(f.bcCodeResult, 0);
  EXPECT_EQ(f.bcType_DETECT, 2);
  // Upright codes land within a few pixels; a turned one is reported as the
  // upright box of its turned candidate.
  // A halved field image doubles the error.
  const int tolerance = c.angle != 0 ? 2 * c.module + 2 : transform == "decreaseField" ? 5 : 3;
  // For the turned QR code with modules of 5 pixels the tolerance is 2 * 5 + 2 = 12 pixels. An
  // upright code gets 3, or 5 with decreaseField.
  EXPECT_NEAR(f.bcROI_DETECT.left, placed.symbolRect.x, tolerance);
  EXPECT_NEAR(f.bcROI_DETECT.top, placed.symbolRect.y, tolerance);
  EXPECT_NEAR(f.bcROI_DETECT.right, placed.symbolRect.br().x, tolerance);
  EXPECT_NEAR(f.bcROI_DETECT.bottom, placed.symbolRect.br().y, tolerance);
}

INSTANTIATE_TEST_SUITE_P(Symbols, DescribedFieldsOnA4,
                         ::testing::Values(Case{kZintQr, 0x2000, 2, 0, 0}, Case{kZintQr, 0x2000, 5, 12, 0.8},
                                           Case{kZintQr, 0x2000, 8, 0, 1.2}, Case{kZintAztec, 0x4000, 3, 0, 0},
                                           Case{kZintAztec, 0x4000, 6, 10, 0.7},
                                           Case{kZintDataMatrix, 0x8000, 3, 0, 0},
                                           Case{kZintDataMatrix, 0x8000, 7, -8, 0.8},
                                           Case{kZintQr, 0x2000, 3, 5, 0.6, 60}, Case{kZintAztec, 0x4000, 4, 0, 0.5, 60},
                                           Case{kZintDataMatrix, 0x8000, 4, 0, 0.5, 60},
                                           Case{kZintQr, 0x2000, 3, 0, 0, 0, "orientation180"},
                                           Case{kZintDataMatrix, 0x8000, 5, 0, 0, 0, "orientation90"},
                                           Case{kZintDataMatrix, 0x8000, 2, 0, 0, 0, "increaseField"},
                                           Case{kZintAztec, 0x4000, 8, 0, 0, 0, "decreaseField"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. The index at the end keeps them apart even when two
                           // cases agree in kind, size and flags: the first case becomes Qr_2px_0,
                           // the eighth Qr_3px_turned_jpeg_7.
                           const Case& c = info.param;
                           const char* kind = c.symbology == kZintQr ? "Qr" : c.symbology == kZintAztec ? "Aztec" : "DataMatrix";
                           return std::string(kind) + "_" + std::to_string(c.module) + "px" +
                                  (c.angle != 0 ? "_turned" : "") + (c.jpegQuality != 0 ? "_jpeg" : "") + (*c.transform ? "_" : "") + c.transform + "_" +
                                  std::to_string(info.index);
                         });

// A page holding QR, Micro QR, Aztec and DataMatrix codes, read without a
// description: every code is found; the Micro QR one gets type 0.
TEST(WholeImageMode, EveryCodeOfThePageIsReadOnce) {
  Page page(2480, 3508, 21u);
  const std::vector<Placed> placed = {
      page.paste({kZintQr, "WHOLE PAGE QR 0001", 8, {200, 300}}),
      page.paste({kZintAztec, "WHOLE PAGE AZTEC 0002", 9, {1500, 500}}),
      page.paste({kZintDataMatrix, "WHOLE PAGE DM 0003", 12, {300, 2000}}),
      page.paste({kZintMicroQr, "MQR04", 20, {1500, 2300}})};
  // The same page under white and infrared light: each payload once.
  RawImage white(page.image, 6, kPpm300);
  RawImage infrared(page.image, 24, kPpm300);
  CCodes2D module;
  TResultContainerList* out = nullptr;
  // Both lights show the same four codes, so up to eight reads have to shrink to four stored
  // fields. The module drops a code whose payload and type it already holds under the same field
  // number.
  ASSERT_EQ(Read(module, {white.container, infrared.container}, 2271, &out), 0);
  ASSERT_NE(out, nullptr);
  std::vector<std::string> texts = Payloads(module);
  // Sorted because the order in which the codes are found is not part of what is checked.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"MQR04", "WHOLE PAGE AZTEC 0002", "WHOLE PAGE DM 0003",
                                             "WHOLE PAGE QR 0001"}));
  const TDocBarCodeInfo& list = module.barcodeList();
  for (uint32_t i = 0; i < list.nFields; ++i) {
    const TDocBarCodeField& f = list.pArrayFields[i];
    const std::string text = Payload(f);
    // The text alone identifies the pasted code, which works only while the four payloads differ.
    const auto it = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.text == text; });
    ASSERT_NE(it, placed.end());
    const int expected = it->symbology == kZintQr ? 14 : it->symbology == kZintAztec ? 15
                         : it->symbology == kZintDataMatrix ? 16 : 0;
    EXPECT_EQ(f.bcType_DECODE, expected) << text;
    EXPECT_NEAR(f.bcROI_DETECT.left, it->symbolRect.x, 12) << text;
    EXPECT_NEAR(f.bcROI_DETECT.bottom, it->symbolRect.br().y, 12) << text;
  }
  // One position container per code after the barcode container.
  EXPECT_EQ(out->Count, 1 + list.nFields);
  EXPECT_EQ(out->List[0].result_type, 5u);
  for (uint32_t i = 1; i < out->Count; ++i) EXPECT_EQ(out->List[i].result_type, 62u);
  EXPECT_NE(module.outputText().find("\"DocBarCodeInfo\""), std::string::npos);
}

// Video frames: once a code is known the frame is done.
TEST(FrameMode, StopsAtTheFirstCodeOfAFrame) {
  Page frame(1280, 720, 5u);
  frame.paste({kZintQr, "FRAME ONE", 6, {100, 150}});
  frame.paste({kZintDataMatrix, "FRAME TWO", 6, {800, 200}});
  RawImage image(frame.image, 6, 0);
  CCodes2D module;
  TResultContainerList* out = nullptr;
  ASSERT_EQ(Read(module, {image.container}, 2272, &out), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(module.barcodeList().nFields, 1u);
  const std::string text = Payload(module.barcodeList().pArrayFields[0]);
  // Either code may come first, since the test does not fix the order in which candidates are
  // tried.
  EXPECT_TRUE(text == "FRAME ONE" || text == "FRAME TWO") << text;
  // A document read of the same frame finds both.
  ASSERT_EQ(Read(module, {image.container}, 2271, &out), 0);
  EXPECT_EQ(module.barcodeList().nFields, 2u);
}

// An input that already carries a decoded 2D code: nothing is read.
TEST(InputAlreadyRead, DecodedDataMatrixAnswersZeroWithANullList) {
  // The frame holds a readable code, so an empty result can only come from the container that is
  // passed along with it. The second read confirms that the code itself can be read.
  Page frame(1280, 720, 9u);
  frame.paste({kZintDataMatrix, "ALREADY", 6, {100, 150}});
  RawImage image(frame.image, 6, 0);
  // Zero-initialised, so bcCodeResult is 0, which marks a successful read; together with type 16
  // this makes the field a decoded DataMatrix.
  TDocBarCodeField field{};
  field.bcType_DECODE = 16;
  TDocBarCodeInfo info{1, &field};
  TResultContainer held{};
  held.result_type = 5;
  held.buf_length = 8;
  held.buffer = reinterpret_cast<uint8_t*>(&info);
  CCodes2D module;
  // Starts as a non-null pointer, so the null check below cannot pass on an untouched variable.
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(&info);
  EXPECT_EQ(Read(module, {image.container, held}, 2271, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.barcodeList().nFields, 0u);
  // A failed read in the input does not count.
  field.bcCodeResult = 140;
  EXPECT_EQ(Read(module, {image.container, held}, 2271, &out), 0);
  EXPECT_EQ(module.barcodeList().nFields, 1u);
}

// The page does hold a code. An empty result shows that a description, even one without fields,
// replaces the whole-image search and does not fall back to it.
TEST(DocumentMode, DescriptionWithoutBarcodeFieldsReadsNothing) {
  Page page(1280, 720, 3u);
  page.paste({kZintQr, "NOT DESCRIBED", 6, {100, 150}});
  RawImage image(page.image, 6, kPpm300);
  Description description(Json::Value{});
  CCodes2D module;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(&module);
  ASSERT_EQ(Read(module, {image.container, description.container}, 2271, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module.barcodeList().nFields, 0u);
}

TEST(DocumentMode, FieldsWithoutNumberAreReadOnceAndOtherKindsIgnored) {
  Page page(2480, 3508, 4u);
  const Placed first = page.paste({kZintQr, "FIRST FIELD", 4, {300, 400}});
  const Placed second = page.paste({kZintQr, "SECOND FIELD", 4, {1300, 400}});
  Json::Value rects(Json::arrayValue);
  Json::Value a = FieldEntry(first.rect, page.image.rows, kPpm300, 0x2000, 0);
  Json::Value b = FieldEntry(second.rect, page.image.rows, kPpm300, 0x2000, 0);
  // Without a number both entries count as the same field, so the one listed first is read and the
  // other is passed over.
  a.removeMember("number");
  b.removeMember("number");
  // This entry lies over the second code and has a number of its own, so a module that accepted
  // its type would add SECOND FIELD to the result.
  rects.append(FieldEntry(second.rect, page.image.rows, kPpm300, 0x10, 7));  // PDF417: another reader's
  rects.append(a);
  rects.append(b);
  Description description(rects);
  RawImage image(page.image, 6, kPpm300);
  CCodes2D module;
  ASSERT_EQ(Read(module, {image.container, description.container}), 0);
  EXPECT_EQ(Payloads(module), std::vector<std::string>{"FIRST FIELD"});
}

// Each field number is its own, also above the int32 range where the
// description writes it unsigned; one number shared reads only its first.
TEST(DocumentMode, FieldNumbersAboveTheSignedRangeStayApart) {
  // Each row fails for a different wrong conversion. Limiting large numbers to one maximum would
  // merge 3000000000 with 3000000001, and turning a number that is out of range into 0 would merge
  // 4294967295 with 0. The last row shows that large numbers still match when they are really
  // equal.
  struct Case {
    Json::Value first, second;
    std::vector<std::string> payloads;
  } cases[] = {
      {Json::Value(Json::UInt(3000000000u)), Json::Value(Json::UInt(3000000001u)), {"FIRST FIELD", "SECOND FIELD"}},
      {Json::Value(Json::UInt(4294967295u)), Json::Value(0), {"FIRST FIELD", "SECOND FIELD"}},
      {Json::Value(Json::UInt(3000000000u)), Json::Value(Json::UInt(3000000000u)), {"FIRST FIELD"}},
  };
  Page page(2480, 3508, 4u);
  const Placed first = page.paste({kZintQr, "FIRST FIELD", 4, {300, 400}});
  const Placed second = page.paste({kZintQr, "SECOND FIELD", 4, {1300, 400}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.toStyledString() + c.second.toStyledString());
    Json::Value rects(Json::arrayValue);
    Json::Value a = FieldEntry(first.rect, page.image.rows, kPpm300, 0x2000, 0);
    Json::Value b = FieldEntry(second.rect, page.image.rows, kPpm300, 0x2000, 0);
    // Replaces the number 0 that both entries were built with, which would otherwise make them one
    // field.
    a["number"] = c.first;
    b["number"] = c.second;
    rects.append(a);
    rects.append(b);
    Description description(rects);
    RawImage image(page.image, 6, kPpm300);
    CCodes2D module;
    ASSERT_EQ(Read(module, {image.container, description.container}), 0);
    EXPECT_EQ(Payloads(module), c.payloads);
  }
}

// Field rectangles are physical lengths and become pixels only through the image resolution. With
// resolution 0 there is no pixel area to read, and the module answers 0 with a null list instead
// of an error. The whole-image read at the end needs no such conversion.
TEST(DocumentMode, ResolutionZeroLeavesEveryFieldEmpty) {
  Page page(1280, 720, 6u);
  const Placed placed = page.paste({kZintQr, "NO RESOLUTION", 6, {100, 150}});
  Json::Value rects(Json::arrayValue);
  rects.append(FieldEntry(placed.rect, page.image.rows, kPpm300, 0x2000, 1));
  Description description(rects);
  RawImage image(page.image, 6, 0);
  CCodes2D module;
  TResultContainerList* out = reinterpret_cast<TResultContainerList*>(&module);
  ASSERT_EQ(Read(module, {image.container, description.container}, 2271, &out), 0);
  EXPECT_EQ(out, nullptr);
  // Without the description the same image is read.
  ASSERT_EQ(Read(module, {image.container}, 2271, &out), 0);
  EXPECT_EQ(Payloads(module), std::vector<std::string>{"NO RESOLUTION"});
}

// White_Gray is read only without a White_Full image; other lights never.
TEST(Lights, WhiteGrayOnlyWithoutWhiteFull) {
  Page blank(640, 480, 1u);
  Page coded(640, 480, 2u);
  coded.paste({kZintDataMatrix, "GREY LIGHT", 6, {100, 100}});
  RawImage full(blank.image, 6, 0);
  RawImage grey(coded.image, 0x2000000, 0);
  RawImage ultraviolet(coded.image, 0x80, 0);
  CCodes2D module;
  // The white image is blank and the code is only on the grey one, so an empty result shows that
  // the grey image was passed over.
  ASSERT_EQ(Read(module, {full.container, grey.container}), 0);
  EXPECT_TRUE(Payloads(module).empty());
  ASSERT_EQ(Read(module, {grey.container}), 0);
  EXPECT_EQ(Payloads(module), std::vector<std::string>{"GREY LIGHT"});
  // The same module has just stored GREY LIGHT, so this read also shows that each call starts from
  // an empty barcode list.
  ASSERT_EQ(Read(module, {ultraviolet.container}), 0);
  EXPECT_TRUE(Payloads(module).empty());
}

TEST(Commands, AnswersAndFailures) {
  CCodes2D module;
  // Every pointer is null here, so the answers to these commands must not depend on any input or
  // output.
  EXPECT_EQ(module.process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(2270, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.process(206, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(module.process(2280, nullptr, nullptr, nullptr, nullptr), -1);
  TResultContainerList* out = nullptr;
  // From here on the text pointer stays null: a caller that does not want the text output may
  // leave it out.
  EXPECT_EQ(module.process(2271, nullptr, nullptr, &out, nullptr), -1);
  TResultContainerList empty{0, nullptr};
  EXPECT_EQ(module.process(2271, &empty, nullptr, &out, nullptr), -1);
  // No raw image at all.
  Description description(Json::Value{});
  TResultContainerList onlyDescription{1, &description.container};
  EXPECT_EQ(module.process(2272, &onlyDescription, nullptr, &out, nullptr), -1);
  // An image with a resolution out of range is skipped, not failed.
  Page page(200, 200, 1u);
  RawImage image(page.image, 6, 200000);
  TResultContainerList one{1, &image.container};
  // A raw image that is present but unusable gives 0 with a null list, whereas the input above,
  // with no raw image in it, gives -1.
  EXPECT_EQ(module.process(2271, &one, nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

}  // namespace

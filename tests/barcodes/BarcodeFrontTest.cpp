// The barcode front module with fake readers on a private orchestrator.
#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "BarcodeFrontFixture.h"
#include "common/LogCapture.h"
#include "modularity/ModuleRegistration.h"
#include "results/records/bind_records.h"
#include "results/records/image_quality_records.h"

using namespace barcode_test;

namespace {

// A description with barcode fields: (number, codeType, relRect text).
std::string Description(const std::vector<std::tuple<int, int, std::string>>& fields, const std::string& extra = "") {
  // The entries built here share layer 0, field type 7 and mask {N}. The placeholder test checks
  // the field type and the mask, and the binding test moves a field through the first bound layer,
  // so changing these constants changes what those tests expect.
  std::string rects;
  for (const auto& [number, codeType, relRect] : fields) {
    if (!rects.empty()) rects += ",";
    rects += "{\"number\":" + std::to_string(number) + ",\"codeType\":" + std::to_string(codeType) +
             ",\"relRect\":\"" + relRect + "\",\"layer\":0,\"fieldType\":7,\"mask\":\"{N}\",\"pdf417Codec\":" +
             std::to_string(codeType == 16 ? 3 : 0) + "}";
  }
  // The extra text is pasted directly before the document key, so a non-empty one must end with
  // its own comma to keep the JSON valid.
  return "{" + extra + "\"document\":{\"barcodeRects\":[" + rects + "]}}";
}

// The log covers all three calls together. 2250 belongs to the linear reader and is refused with
// 1, and 205 is answered without being passed on, although the fakes list it. Each of the three
// default readers gets its first command once, and 14700 is not sent to the fourth.
TEST_F(FrontTest, AnswersOnlyItsCommandsAndInitialisesTheReaders) {
  EXPECT_EQ(module->process(2250, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(module->process(205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module->process(2280, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(calls.commands, (std::vector<int>{2200, 2270, 2250}));
  // The commands are sorted first, so the check is about which commands are answered and not about
  // the order they are kept in.
  std::vector<int32_t> answered(module->supportedCommands.begin(), module->supportedCommands.end());
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<int32_t>{205, 206, 2280, 2281, 2282, 2283, 12205, 12209}));
  // A frame that leaves described barcodes missing is taken: the series
  // goes on; the document read's 1 is no answer of its.
  EXPECT_EQ(module->AnswerOf(2282, 1, false), moduleprocessgl::CommandAnswer::GoingOn);
  EXPECT_EQ(module->AnswerOf(2281, 1, false), moduleprocessgl::CommandAnswer::Failed);
}

TEST_F(FrontTest, RegistersAsRowNineOfTheModuleTable) {
  tavrin_test::LogCapture log;
  common::modularity::ModuleOrchestrator own;
  {
    // The registrar keeps working on the orchestrator it was given by pointer, so it lives in an
    // inner scope that ends before that orchestrator does. The log capture is opened earlier
    // still, so that it sees what Add writes.
    common::modularity::ModuleRegistrar registrar(&own);
    registrar.Add<CBarcodes>(9);
    EXPECT_TRUE(own.IsCommandAvailable(2283));
    auto lines = log.take();
    for (const auto& line : lines)  // no mismatch with the row
      EXPECT_NE(line.level, common::log::level::Error) << line.message;
    registrar.UnregisterAll();
  }
}

TEST_F(FrontTest, EmptyInputAnswersTwoAndKeepsFrameState) {
  const std::string description = Description({{1, 0x1, "0,0,1,1"}});
  ASSERT_EQ(Read(2282, description.c_str()), 1);
  const uint64_t attempts = module->attemptsLeft();
  // A new module has 30 attempts. The frame above found nothing and used one, which leaves 29 as
  // the value the refused calls below must not change.
  ASSERT_EQ(attempts, 29u);
  TResultContainerList empty{0, nullptr};
  // Read has already stored its result in this pointer. Clearing it lets the null check below show
  // that neither refused call wrote an output.
  out = nullptr;
  EXPECT_EQ(module->process(2282, &empty, description.c_str(), &out, &outText), 2);
  EXPECT_EQ(module->process(2282, nullptr, description.c_str(), &out, &outText), 2);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module->attemptsLeft(), attempts);
  EXPECT_EQ(module->data().barcodeList.nFields, 1u);  // the placeholder stays stored
  EXPECT_EQ(module->process(2281, &empty, nullptr, &out, &outText), 2);
}

// The fixture switches multithreading off, so the order in the call log is fixed: PDF417, linear,
// then 2D. Without a filter or a description the fourth reader stays idle, hence no 147xx command
// in the first list.
TEST_F(FrontTest, WithoutDescriptionThreeReadersRunInSlotOrderOnOneThread) {
  pdf417->list = std::make_unique<BarcodeList>(std::vector{Field(5, {0, 0, 400, 100}, 0, "P")});
  linear->list = std::make_unique<BarcodeList>(std::vector{Field(1, {0, 300, 400, 400}, 0, "L")});
  codes2D->list = std::make_unique<BarcodeList>(std::vector{Field(14, {500, 300, 700, 500}, 0, "Q")});
  ASSERT_EQ(Read(2281, nullptr), 0);
  EXPECT_EQ(calls.commands, (std::vector<int>{2201, 2251, 2271}));
  const TDocBarCodeInfo* info = OutputBarcodes();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nFields, 3u);
  EXPECT_EQ(info->pArrayFields[0].bcType_DECODE, 5);
  EXPECT_EQ(info->pArrayFields[1].bcType_DECODE, 1);
  EXPECT_EQ(info->pArrayFields[2].bcType_DECODE, 14);
  // Index 1 is the linear slot. The slots are numbered in the order they run, and the same number
  // appears in the log message of the failing slot test.
  EXPECT_EQ(module->data().readerTexts[1], "reader text");
  ASSERT_NE(outText, nullptr);
  EXPECT_NE(std::string(outText).find("\"nFields\":3"), std::string::npos);

  // The log grows over the whole test, so it is emptied to see the second read alone.
  calls.commands.clear();
  ASSERT_EQ(Read(2282, "{\"processParam\":{\"doBarcodes\":[\"BCT_PDF417\",\"BCT_CODE128\",\"BCT_QRCODE\","
                       "\"BCT_JABCODE\"]}}"),
            0);
  // The reader lists are still set, so this frame finds barcodes and answers 0. With a filter
  // naming a linear type the linear slot gets 2253 in a frame read, where a document read sends
  // 2251. The fourth slot gets 14702 for both kinds of read.
  EXPECT_EQ(calls.commands, (std::vector<int>{2202, 2253, 2272, 14702}));
}

// One choice of readers: the JSON goes to a document read as it stands, and the commands are the
// exact call log expected, in slot order.
struct SelectionCase {
  const char* name;
  const char* json;
  std::vector<int> commands;
};

// Deriving from the fixture gives each case a new module and an empty log. This matters because
// the choice of readers can outlast a read, as the test of the switched-off readers shows.
class FrontSelection : public FrontTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(FrontSelection, RunsTheChosenSlots) {
  // The answer is ignored on purpose: the fakes have no lists here, and the case is decided by
  // which commands arrived.
  Read(2281, GetParam().json);
  EXPECT_EQ(calls.commands, GetParam().commands);
}

// Filter names match in lower case too, and a filter of unknown names leaves the three default
// readers on. Code types in a description are bits: 16 is 0x10, a PDF417, and 8192 is 0x2000, a QR
// code, so the linear reader is left out. A document without barcodeRects runs no reader. The
// names become test names and must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Filters, FrontSelection,
    ::testing::Values(
        SelectionCase{"JabCodeAlone", "{\"processParam\":{\"doBarcodes\":[\"BCT_JABCODE\"]}}", {14702}},
        SelectionCase{"QrOnly", "{\"processParam\":{\"doBarcodes\":[\"bct_qrcode\"]}}", {2271}},
        SelectionCase{"Linear", "{\"processParam\":{\"doBarcodes\":[\"BCT_ALL_1D\"]}}", {2251}},
        SelectionCase{"UnknownNamesSwitchNothing", "{\"processParam\":{\"doBarcodes\":[\"BCT_NONE\",\"X\"]}}",
                      {2201, 2251, 2271}},
        SelectionCase{"DescriptionKinds",
                      "{\"document\":{\"barcodeRects\":[{\"number\":1,\"codeType\":16},{\"number\":2,"
                      "\"codeType\":8192}]}}",
                      {2201, 2271}},
        SelectionCase{"NoBarcodeRects", "{\"document\":{\"number\":3}}", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The switches are module state. A description without barcode rectangles clears them, a later
// frame without any JSON still finds them cleared, and command 12205 brings the three default
// readers back.
TEST_F(FrontTest, NoBarcodeRectsTurnsReadersOffUntilAReset) {
  ASSERT_EQ(Read(2282, "{\"document\":{\"number\":3}}"), 0);
  EXPECT_EQ(module->data().pdf417On + module->data().codes1DOn + module->data().codes2DOn, 0);
  EXPECT_TRUE(calls.commands.empty());
  // The capture starts after the first read, so the one message counted below comes from the
  // second.
  tavrin_test::LogCapture log;
  EXPECT_EQ(Read(2282, nullptr), 0);
  EXPECT_TRUE(calls.commands.empty());
  EXPECT_EQ(log.count("All barcodes switch off. Exit"), 1u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(module->process(12205, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Read(2282, nullptr), 1);  // nothing described, nothing read yet
  EXPECT_EQ(calls.commands.size(), 3u);
}

TEST_F(FrontTest, InnerLinearResultIsSkippedOnlyWithoutDescription) {
  // The 1D rectangle lies 90 percent inside the QR rectangle.
  linear->list = std::make_unique<BarcodeList>(std::vector{Field(1, {100, 100, 200, 200}, 0, "L")});
  codes2D->list = std::make_unique<BarcodeList>(std::vector{Field(14, {110, 100, 400, 400}, 0, "Q")});
  ASSERT_EQ(Read(2281, nullptr), 0);
  ASSERT_NE(OutputBarcodes(), nullptr);
  ASSERT_EQ(OutputBarcodes()->nFields, 1u);
  EXPECT_EQ(OutputBarcodes()->pArrayFields[0].bcType_DECODE, 14);

  // The code types 0x1 and 0x2000 stand for types 1 and 14, the two the fakes return. Both readers
  // therefore run and both fields stay, although their rectangles are the same as above.
  const std::string description = Description({{1, 0x1, "0,0,1,1"}, {2, 0x2000, "0,0,1,1"}});
  ASSERT_EQ(Read(2281, description.c_str()), 0);
  ASSERT_NE(OutputBarcodes(), nullptr);
  EXPECT_EQ(OutputBarcodes()->nFields, 2u);
}

// The 2D reader hands over three fields. The first has a type the filter does not name and the
// third carries result 7, so the field with text QR is left.
TEST_F(FrontTest, FilterDropsOtherTypesAndFailedFieldsAreNotMerged) {
  codes2D->list = std::make_unique<BarcodeList>(std::vector{
      Field(16, {0, 0, 10, 10}, 0, "DM"), Field(14, {20, 0, 30, 10}, 0, "QR"), Field(14, {40, 0, 50, 10}, 7)});
  ASSERT_EQ(Read(2281, "{\"processParam\":{\"doBarcodes\":[\"BCT_QRCODE\"]}}"), 0);
  const TDocBarCodeInfo* info = OutputBarcodes();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nFields, 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info->pArrayFields[0].bcDataModule[0].mData)), "QR");
}

TEST_F(FrontTest, InputBarcodesJoinUnlessAFieldOfTheirTypeWasRead) {
  codes2D->list = std::make_unique<BarcodeList>(std::vector{Field(14, {0, 0, 10, 10}, 0, "read")});
  // The list owns its fields and the container just points into it, so it must live until the read
  // is over. The first field has the same type as the one the reader finds, the second a type no
  // reader returns.
  BarcodeList given({Field(14, {0, 0, 10, 10}, 0, "given"), Field(13, {20, 0, 90, 10}, 9, "4006381333931")});
  tavrin_test::LogCapture log;
  ASSERT_EQ(Read(2281, nullptr, {given.Container()}), 0);
  EXPECT_EQ(log.count("same type barcode found in result"), 1u);
  const TDocBarCodeInfo* info = OutputBarcodes();
  ASSERT_NE(info, nullptr);
  // Fields from the readers come first and joined input fields follow. The given type 14 field is
  // dropped because of its type, whatever its text.
  ASSERT_EQ(info->nFields, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info->pArrayFields[0].bcDataModule[0].mData)), "read");
  EXPECT_EQ(info->pArrayFields[1].bcType_DECODE, 13);
  EXPECT_EQ(info->pArrayFields[1].bcCodeResult, 9);  // copied whatever its result
  EXPECT_EQ(out->Count, 1u);  // the input container is covered by the page's output
}

TEST_F(FrontTest, DescribedFieldsNobodyReadBecomePlaceholders) {
  // Fields at x 100-300 and 500-700 px, rows 100-200 from the top; number 0
  // never becomes a placeholder.
  const std::string description = Description({{1, 0x1, "10000000,60000000,30000000,50000000"},
                                               {2, 0x2, "50000000,60000000,70000000,50000000"},
                                               {0, 0x4, "80000000,60000000,90000000,50000000"}});
  // The reader returns a type 1 field, which satisfies description entry 1. Entry 2 has no
  // counterpart among the results and is the one to be filled in.
  linear->list = std::make_unique<BarcodeList>(std::vector{Field(1, {100, 100, 300, 200}, 0, "A")});
  ASSERT_EQ(Read(2281, description.c_str()), 0);
  // The count includes the entry with number 0, even though that entry yields no placeholder.
  // Three described entries therefore lead to two output fields.
  EXPECT_EQ(module->describedBarcodeCount(), 3u);
  const TDocBarCodeInfo* info = OutputBarcodes();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->nFields, 2u);
  const TDocBarCodeField& placeholder = info->pArrayFields[1];
  EXPECT_EQ(placeholder.bcCodeResult, 140);
  EXPECT_EQ(placeholder.bcType_DECODE, 2);
  EXPECT_EQ(placeholder.bcType_DETECT, 1);
  EXPECT_EQ(placeholder.bcTextFieldType, 7);
  EXPECT_STREQ(placeholder.bcFieldMask, "{N}");
  // On this page 100000 units make one pixel, and y counts up from the bottom edge. Left is
  // 50000000 / 100000 = 500, top is 700 - 600 = 100 and bottom is 700 - 500 = 200.
  EXPECT_EQ(placeholder.bcROI_DETECT.left, 500);
  EXPECT_EQ(placeholder.bcROI_DETECT.top, 100);
  EXPECT_EQ(placeholder.bcROI_DETECT.right, 700);
  EXPECT_EQ(placeholder.bcROI_DETECT.bottom, 200);
  EXPECT_EQ(placeholder.bcDataModule, nullptr);
}

// The expected rectangle is the unbound one, 500, 100, 700, 200, moved by 20 to the right and 10
// down. The size does not change.
TEST_F(FrontTest, PlaceholdersFollowTheBindingOfTheirLayer) {
  TBindPosition position{};
  position.probability = 0.9f;
  TBindLayer layer{};
  layer.shiftX = 20;
  layer.shiftY = 10;
  layer.countPosition = 1;
  layer.position = &position;
  // The container points at these local structures and does not own them. Changing the probability
  // further down is therefore seen by the second read without building the container again.
  TBindResult bind{1, &layer};
  TResultContainer bound{};
  bound.result_type = 70;
  bound.buffer = reinterpret_cast<uint8_t*>(&bind);
  const std::string description = Description({{2, 0x2, "50000000,60000000,70000000,50000000"}});
  ASSERT_EQ(Read(2281, description.c_str(), {bound}), 0);
  ASSERT_NE(OutputBarcodes(), nullptr);
  ASSERT_EQ(OutputBarcodes()->nFields, 1u);
  const TRect& roi = OutputBarcodes()->pArrayFields[0].bcROI_DETECT;
  EXPECT_EQ(roi.left, 520);
  EXPECT_EQ(roi.top, 110);
  EXPECT_EQ(roi.right, 720);
  EXPECT_EQ(roi.bottom, 210);

  position.probability = 0.5f;  // below the binding threshold: not moved
  ASSERT_EQ(Read(2281, description.c_str(), {bound}), 0);
  EXPECT_EQ(OutputBarcodes()->pArrayFields[0].bcROI_DETECT.left, 500);
}

// One description entry and the field expected from it. The rectangle is given as x, y, width and
// height, while the expected region holds left, top, right and bottom.
struct PlaceholderCase {
  int codeType;
  int pdf417Codec;
  cv::Rect rect;
  int type;
  int detect;
  TRect roi;
};

class FrontPlaceholderFill : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(FrontPlaceholderFill, FillsFromTheDescriptionEntry) {
  const PlaceholderCase c = GetParam();
  Json::Value entry;
  entry["codeType"] = c.codeType;
  entry["pdf417Codec"] = c.pdf417Codec;
  entry["fieldType"] = 12;
  // The field starts zeroed, and the entry has no mask key, so the mask pointer is expected to
  // stay null.
  TDocBarCodeField field{};
  CBarcodes::fillFieldFromDescription(field, entry, c.rect);
  EXPECT_EQ(field.bcType_DECODE, c.type);
  EXPECT_EQ(field.bcType_DETECT, c.detect);
  EXPECT_EQ(field.bcCodeResult, 140);
  EXPECT_EQ(field.bcTextDecoderTypes, c.pdf417Codec);
  const char* mask = field.bcFieldMask;  // packed member: compare a copy
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(std::memcmp(&field.bcROI_DETECT, &c.roi, sizeof(TRect)), 0);
}

// Apart from 0x1000, which gives type 0, the type is the bit's position plus one: 0x10 is bit 4
// and gives 5, 0x8000 is bit 15 and gives 16. The edges are sums, 10 + 30 = 40 and 20 + 40 = 60. A
// right edge of exactly 100000 is kept, but 99990 + 20 = 100010 empties the region, as does a
// width of 0.
INSTANTIATE_TEST_SUITE_P(
    Entries, FrontPlaceholderFill,
    ::testing::Values(PlaceholderCase{0x10, 3, {10, 20, 30, 40}, 5, 2, {10, 20, 40, 60}},
                      PlaceholderCase{0x8000, 0, {0, 0, 100000, 5}, 16, 2, {0, 0, 100000, 5}},
                      PlaceholderCase{0x1000, 0, {10, 20, 30, 40}, 0, 1, {10, 20, 40, 60}},
                      PlaceholderCase{0x400, 0, {99990, 0, 20, 5}, 11, 1, {0, 0, 0, 0}},  // corner beyond 100000
                      PlaceholderCase{0x1, 0, {10, 20, 0, 40}, 1, 1, {0, 0, 0, 0}}));

TEST_F(FrontTest, FrameFinishRuleCountsDownThirtyMisses) {
  const std::string description = Description({{1, 0x1, "0,0,1,1"}, {2, 0x1, "0,0,1,1"}, {3, 0x10, "0,0,1,1"}});
  // A fresh module starts a frame sequence like a reset.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Read(2282, description.c_str()), 1) << "frame " << i;
  // The thirty misses above have used up the attempts. The next frame answers 0 and logs that it
  // gave up, and the capture is opened here so that this message alone is counted.
  tavrin_test::LogCapture log;
  EXPECT_EQ(Read(2282, description.c_str()), 0);
  EXPECT_EQ(log.count("given up"), 1u);
  EXPECT_EQ(Read(2282, description.c_str()), 0);

  // Exactly the described count read in the caller's barcodes: finished;
  // one more field is not finished and uses an attempt.
  module->process(12209, nullptr, nullptr, nullptr, nullptr);
  // Four fields are given, but the last carries result 3 and does not count as read. That leaves
  // three against three described, so the frame is finished and no attempt is used.
  BarcodeList three({Field(1, {}, 0, "a"), Field(1, {}, 0, "b"), Field(5, {}, 0, "c"), Field(14, {}, 3)});
  EXPECT_EQ(Read(2282, description.c_str(), {three.Container()}), 0);
  EXPECT_EQ(module->attemptsLeft(), 30u);
  BarcodeList four({Field(1, {}, 0, "a"), Field(1, {}, 0, "b"), Field(5, {}, 0, "c"), Field(14, {}, 0, "d")});
  EXPECT_EQ(Read(2282, description.c_str(), {four.Container()}), 1);
  EXPECT_EQ(module->attemptsLeft(), 29u);
}

// A focus check with result 0 stops a frame before any reader is called. The empty log after the
// first read proves this, and it also means that the calls seen after the second read come from
// that read.
TEST_F(FrontTest, FrameOutOfFocusAnswersTwoUnlessTheCheckIsOff) {
  TImageQualityCheck focus{};
  focus.type = 1;
  focus.result = 0;
  TImageQualityCheck* checks[] = {&focus};
  TImageQualityCheckList list{1, 0, checks};
  TResultContainer quality{};
  quality.result_type = 30;
  quality.buf_length = sizeof list;
  quality.buffer = reinterpret_cast<uint8_t*>(&list);
  EXPECT_EQ(Read(2282, nullptr, {quality}), 2);
  EXPECT_TRUE(calls.commands.empty());
  EXPECT_EQ(Read(2282, "{\"processParam\":{\"disableFocusingCheck\":true}}", {quality}), 1);
  EXPECT_FALSE(calls.commands.empty());
  EXPECT_EQ(Read(2281, nullptr, {quality}), 0);  // documents are read whatever the focus
}

// Two kinds of failure hit one read: the linear slot throws while its output is copied, and the
// fourth reader throws inside its own process call. The read still answers 0 with the PDF417 and
// QR fields.
TEST_F(FrontTest, AFailingSlotIsLoggedWhileTheOthersFieldsArrive) {
  module->setMultithreaded(true);
  pdf417->list = std::make_unique<BarcodeList>(std::vector{Field(5, {0, 0, 400, 100}, 0, "P")});
  linear->unknownResult = true;  // copying its output throws inside the slot
  jabcode->throws = true;        // the orchestrator answers for a throwing reader
  const char* all = "{\"processParam\":{\"doBarcodes\":[\"BCT_PDF417\",\"BCT_EAN8\",\"BCT_QRCODE\",\"BCT_JABCODE\"]}}";
  codes2D->list = std::make_unique<BarcodeList>(std::vector{Field(14, {500, 300, 700, 500}, 0, "Q")});
  tavrin_test::LogCapture log;
  ASSERT_EQ(Read(2281, all), 0);
  auto lines = log.take();
  const bool logged = std::any_of(lines.begin(), lines.end(), [](const testlog::Captured& c) {
    return c.level == common::log::level::Error && c.message.find("slot 1 (command 2251)") != std::string::npos;
  });
  EXPECT_TRUE(logged);
  ASSERT_NE(OutputBarcodes(), nullptr);
  EXPECT_EQ(OutputBarcodes()->nFields, 2u);
  std::vector<int> seen = calls.commands;
  // The slots run on several threads here, so the fakes log their calls in no fixed order. Sorting
  // makes the comparison independent of it.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{2201, 2251, 2271, 14702}));
}

// The read helper is not used, since it puts the fixture's page in first with its default list
// index. Both page images must outlive the call because the containers point into them.
TEST_F(FrontTest, EachPageGetsItsOwnContainerWithItsPageAndListIndex) {
  linear->list = std::make_unique<BarcodeList>(std::vector{Field(1, {0, 0, 50, 20}, 0, "L")});
  PageImage second(1000, 700, 10000);
  TResultContainer secondPage = second.Container(1);
  secondPage.list_idx = 5;
  input.clear();
  TResultContainer firstPage = page.Container(0);
  firstPage.list_idx = 4;
  input.add(firstPage);
  input.add(secondPage);
  ASSERT_EQ(module->process(2281, &input.list(), nullptr, &out, &outText), 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 2u);
  EXPECT_EQ(out->List[0].page_idx, 0u);
  EXPECT_EQ(out->List[0].list_idx, 4u);
  EXPECT_EQ(out->List[1].page_idx, 1u);
  EXPECT_EQ(out->List[1].list_idx, 5u);
  // The linear reader is called once per page and returns the same list each time, so each page
  // has a field to put into its container.
  EXPECT_EQ(std::count(calls.commands.begin(), calls.commands.end(), 2251), 2);
  ASSERT_NE(outText, nullptr);
  EXPECT_NE(std::string(outText).find("\"Count\":2"), std::string::npos);
}

// The page with an image yields nothing here, so the single output container is the one built for
// page 3 from the caller's barcodes.
TEST_F(FrontTest, AnInputBarcodeOfAnUnreadPageIsHandedBack) {
  BarcodeList given({Field(13, {20, 0, 90, 10}, 0, "4006381333931")});
  ASSERT_EQ(Read(2281, nullptr, {given.Container(3)}), 0);  // no image of page 3
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->Count, 1u);
  EXPECT_EQ(out->List[0].page_idx, 3u);
  const uint8_t* copied = out->List[0].buffer;  // packed member: compare a copy
  EXPECT_NE(copied, reinterpret_cast<uint8_t*>(&given.info));  // a copy
  ASSERT_NE(outText, nullptr);

  // Without any reader result and without input barcodes nothing is handed
  // out and the caller's pointers stay as they were.
  out = reinterpret_cast<TResultContainerList*>(&given);
  // The address of the local list serves as a marker that is compared and not read through. The
  // call answers 0 and must leave it in place.
  EXPECT_EQ(module->process(2281, Input(), nullptr, &out, &outText), 0);
  EXPECT_EQ(out, reinterpret_cast<TResultContainerList*>(&given));
}

TEST_F(FrontTest, AFailureInsideAReadIsAnsweredAsAFailedRead) {
  // A layer number beyond the 32-bit range cannot be read as a layer.
  const std::string description =
      "{\"document\":{\"barcodeRects\":[{\"number\":1,\"codeType\":1,\"relRect\":\"0,0,1,1\","
      "\"layer\":99999999999}]}}";
  tavrin_test::LogCapture log;
  EXPECT_EQ(Read(2281, description.c_str()), 2);
  auto lines = log.take();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const testlog::Captured& c) {
    return c.level == common::log::level::Error && c.message.find("Command 2281 failed") != std::string::npos;
  }));
  // A document read that finds nothing answers 0, while a frame read without a result answers 1.
  // The 0 here shows that the failed read left nothing behind that blocks the next one.
  EXPECT_EQ(Read(2281, nullptr), 0);  // the module keeps working
}

TEST_F(FrontTest, GlareOverABarcodeIsLoggedAndTheFieldKept) {
  TRect glare{0, 0, 30, 20};
  TAreaArray areas{1, &glare, nullptr};
  TImageQualityCheck check{};
  check.type = 0;
  check.areas = &areas;
  TImageQualityCheck* checks[] = {&check};
  TImageQualityCheckList list{1, 0, checks};
  TResultContainer quality{};
  quality.result_type = 30;
  quality.buffer = reinterpret_cast<uint8_t*>(&list);
  // The glare covers columns 0 to 30 and so overlaps the first field, which spans 0 to 40. The
  // second starts at column 100 and is clear of it, so one message is expected for two fields.
  linear->list = std::make_unique<BarcodeList>(
      std::vector{Field(1, {0, 0, 40, 20}, 0, "under glare"), Field(2, {100, 0, 140, 20}, 0, "clear")});
  // (Without a description the page's reader selection resets the module,
  // glare areas included.)
  const std::string description = Description({{1, 0x1, "0,0,1,1"}, {2, 0x2, "0,0,1,1"}});
  tavrin_test::LogCapture log;
  ASSERT_EQ(Read(2281, description.c_str(), {quality}), 0);
  EXPECT_EQ(log.count("Glares in barcode area!!!"), 1u);
  ASSERT_NE(OutputBarcodes(), nullptr);
  EXPECT_EQ(OutputBarcodes()->nFields, 2u);
}

TEST_F(FrontTest, OutputJsonKeepsTheKeyOrderOfTheResultModel) {
  TDocBarCodeField f = Field(5, {1, 2, 3, 4}, 0, "PDF");
  // The mask must be set before the list is built, because the list stores a copy of the field as
  // it is at that moment.
  f.bcFieldMask = results::NewText("{M}");
  pdf417->list = std::make_unique<BarcodeList>(std::vector{f});
  ASSERT_EQ(Read(2281, nullptr), 0);
  ASSERT_NE(outText, nullptr);
  const std::string text = outText;
  const char* keys[] = {"\"Count\"",         "\"List\"",          "\"result_type\"",   "\"light\"",
                        "\"buf_length\"",    "\"list_idx\"",      "\"page_idx\"",      "\"DocBarCodeInfo\"",
                        "\"nFields\"",       "\"pArrayFields\"",  "\"bcCodeResult\"",  "\"bcType_DETECT\"",
                        "\"bcROI_DETECT\"",  "\"bcAngle_DETECT\"", "\"bcType_DECODE\"", "\"bcCountModule\"",
                        "\"bcDataModule\"",  "\"mType\"",         "\"mLength\"",       "\"mData\"",
                        "\"mReserved1\"",    "\"mReserved2\"",    "\"bcPDF417INFO\"",  "\"bcTextFieldType\"",
                        "\"bcTextDecoderTypes\"", "\"bcFieldMask\""};
  size_t at = 0;
  for (const char* key : keys) {
    // Each search starts where the previous key was found, so a key standing only before its
    // predecessor is not found and fails the test. The quotes are part of the keys, which keeps a
    // short key from matching inside a longer one.
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in order in " << text;
    at = found;
  }
  EXPECT_NE(text.find("\"mData\":\"UERG\""), std::string::npos);  // Base64 of "PDF"
}

}  // namespace

// The document description of a page: its sources, pixel geometry and the
// binding, with a registered stand-in answering the binding command.
#include <gtest/gtest.h>

#include <json/json.h>
#include <opencv2/core.hpp>

#include "imseg/DocInfo.h"
#include "modularity/ModuleOrchestrator.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/records/candidate_records.h"

namespace {

// Answers the binding command with one layer shifted by (5, -7).
class BindStandIn : public moduleprocessgl::IProcessFunction {
 public:
  BindStandIn() : IProcessFunction({static_cast<moduleprocessgl::eProcessGlCommands>(1301)}) {}
  int process(int, const TResultContainerList*, const char*, TResultContainerList** output, char**) override {
    ++calls;
    // Drops the container of an earlier call, so each answer holds exactly one.
    holder.clear();
    layer = BindLayerOffset{5, -7, {}};
    // The list points at the member layer, and the answer points at the list and at the holder's
    // own container list. They are members because the caller reads them after process has
    // returned.
    list = BindLayerOffsetList{1, &layer};
    TResultContainer c{};
    c.result_type = 70;
    c.buf_length = sizeof list;
    c.buffer = reinterpret_cast<uint8_t*>(&list);
    holder.add(c);
    *output = &holder.list();
    return 0;
  }
  // Static because the orchestrator creates the instance from its type and the tests get no
  // pointer to it. SetUp resets the count, which would otherwise carry over from test to test.
  static inline int calls = 0;
  BindLayerOffset layer{};
  BindLayerOffsetList list{};
  common::container::RclHolder holder;
};

class DocInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindStandIn::calls = 0;
    common::modularity::ModuleOrchestrator::Instance().RegisterModule<BindStandIn>();
  }
  void TearDown() override { common::modularity::ModuleOrchestrator::Instance().UnregisterModule<BindStandIn>(); }

  // Puts a uniform grey page on the holder, with the same resolution in pixels per metre on both
  // axes.
  static void addImage(common::container::RclHolder& holder, int width, int height, int ppm) {
    TResultContainer c{};
    c.result_type = 1;
    c.light = 6;
    c.buf_length = sizeof(TRawImageContainer);
    c.buffer = reinterpret_cast<uint8_t*>(
        new TRawImageContainer(rawImageFromMat(cv::Mat(height, width, CV_8UC1, cv::Scalar(200)), ppm, ppm)));
    // addOwned hands the heap-allocated image container to the holder. The bind results and
    // candidates in these tests are locals or members, so they go in through add and must outlive
    // the calls that read them.
    holder.addOwned(c);
  }
  ImSegStatic::FieldFilters filters_;
};

TEST_F(DocInfoTest, WithoutDescriptionAnswersNoDescription) {
  common::container::RclHolder holder;
  imseg::description::DocInfoHolder info;
  EXPECT_EQ(imseg::description::getDocInfo(holder, "", info, 0, filters_, false), -3001);
  // A request that parses but has no "document" ends with -3001 before any binding is asked for.
  EXPECT_EQ(imseg::description::getDocInfo(holder, "{}", info, 0, filters_, false), -3001);
  EXPECT_EQ(BindStandIn::calls, 0);
}

TEST_F(DocInfoTest, AFieldWhoseNumberIsNoIntegerIsLeftOut) {
  common::container::RclHolder holder;
  addImage(holder, 1000, 600, 20000);
  imseg::description::DocInfoHolder info;
  const std::string request =
      R"({"document": {"number": 7, "textRects": [{"number": 1, "fieldType": 2, "mask": "{D}"},)"
      R"({"number": "two", "fieldType": 3, "mask": "{D}"}]}})";
  // "two" cannot be converted to an integer. The inner check wants the call to succeed and the
  // outer one wants no conversion error to escape.
  EXPECT_NO_THROW(EXPECT_EQ(imseg::description::getDocInfo(holder, request, info, 0, filters_, false), 0));
  EXPECT_EQ(info.documentId, 7);
  EXPECT_EQ(info.textRectsByNumber.count(1), 1u);
  EXPECT_EQ(info.textRectsByNumber.size(), 1u);
  // The good field is still read into the description.
  ASSERT_NE(info.description, nullptr);
  // Asserted, not just expected, because the next line indexes the field array.
  ASSERT_EQ(info.description->m_nFields, 1);
  EXPECT_EQ(info.description->m_pFields[0].wFieldType, 2);
  // A document number that is no integer gives no document.
  imseg::description::DocInfoHolder other;
  EXPECT_NO_THROW(EXPECT_EQ(imseg::description::getDocInfo(holder, R"({"document": {"number": "seven"}})", other, 0,
                                                            filters_, false),
                            -3001));
}

TEST_F(DocInfoTest, BankCardOnAnIdOneCardAt300Dpi) {
  // ISO/IEC 7810 ID-1: 85.60 x 53.98 mm; 300 dpi is 11811 pixels per metre.
  const int32_t ppm = 11811;
  // Truncation gives 1011 x 637 pixels (1011.02 and 637.56), the size the candidate test below
  // writes as literals.
  const int32_t width = static_cast<int32_t>(0.0856 * ppm), height = static_cast<int32_t>(0.05398 * ppm);
  common::container::RclHolder holder;
  addImage(holder, width, height, ppm);
  imseg::description::DocInfoHolder info;
  const std::string request =
      R"({"document": {"number": 7, "country": "_BankCard", "textRects": [{"number": 3, "fieldType": 2}]}})";
  ASSERT_EQ(imseg::description::getDocInfo(holder, request, info, 0, filters_, false), 0);
  ASSERT_NE(info.description, nullptr);
  // The country "_BankCard" overrides the request: its document number 7 gives way to the card's
  // identifier, and its field of type 2 to the card's own field of type 50.
  EXPECT_EQ(info.documentId, 643060834);
  ASSERT_EQ(info.description->m_nFields, 1);
  const TDocFieldDesc& field = info.description->m_pFields[0];
  EXPECT_EQ(field.wFieldType, 50);
  EXPECT_EQ(field.wLCID, 10003);
  EXPECT_NE(std::string(field.m_Mask).find("{STRINGS}"), std::string::npos);
  // Relative metres times the resolution, rows from the top; the card's
  // field is on no bind layer, so the binding asked for moves nothing.
  EXPECT_EQ(BindStandIn::calls, 1);
  EXPECT_NEAR(field.m_RelRegion.left, 0.001092583, 1e-9);
  // Products are truncated and not rounded: 11811 * 0.001092583 is 12.9 and becomes column 12.
  EXPECT_EQ(field.m_Region.left, static_cast<int32_t>(double(ppm) * field.m_RelRegion.left));
  EXPECT_EQ(field.m_Region.right, static_cast<int32_t>(double(ppm) * field.m_RelRegion.right));
  // Relative rows count upwards from the bottom edge and image rows downwards from the top, so
  // both values are subtracted from the height.
  EXPECT_EQ(field.m_Region.top, height - static_cast<int32_t>(double(ppm) * field.m_RelRegion.top));
  EXPECT_EQ(field.m_Region.bottom, height - static_cast<int32_t>(double(ppm) * field.m_RelRegion.bottom));
  EXPECT_EQ(field.m_Font.m_HeightAbs, static_cast<int32_t>(ppm * 0.004326816f));
  // The request numbered its field 3, yet the entry is found under 1, the card description's own
  // numbering.
  EXPECT_EQ(info.textRectsByNumber.count(1), 1u);
}

// Without a description, a chosen candidate of the bank-card type gives the
// card's description, whatever the candidate container's length: the
// record's own, 8 for one held by pointer, 0 from a host's JSON list.
TEST_F(DocInfoTest, BankCardByTheChosenCandidateWhateverItsLength) {
  const int32_t ppm = 11811;
  for (uint32_t length : {uint32_t(sizeof(TOneCandidate)), 8u, 0u}) {
    SCOPED_TRACE(length);
    common::container::RclHolder holder;
    addImage(holder, 1011, 637, ppm);
    TOneCandidate candidate{};
    // The same identifier that the card description reports as its documentId in the test above.
    candidate.ID = 643060834;
    TResultContainer c{};
    c.result_type = 9;
    c.buf_length = length;
    c.buffer = reinterpret_cast<uint8_t*>(&candidate);
    holder.add(c);
    imseg::description::DocInfoHolder info;
    // The request names no document, so the candidate on the page is the only source for a
    // description.
    ASSERT_EQ(imseg::description::getDocInfo(holder, R"({"processParam": {}})", info, 0, filters_, false), 0);
    ASSERT_NE(info.description, nullptr);
    EXPECT_GT(info.description->m_nFields, 0);
  }
}

TEST_F(DocInfoTest, BindResultOnThePageIsUsedWithoutTheCommand) {
  common::container::RclHolder holder;
  addImage(holder, 1200, 1200, 20000);
  BindLayerOffset layer{-3, 4, {}};
  BindLayerOffsetList list{1, &layer};
  TResultContainer bind{};
  bind.result_type = 70;
  bind.buf_length = sizeof list;
  bind.buffer = reinterpret_cast<uint8_t*>(&list);
  holder.add(bind);
  imseg::description::DocInfoHolder info;
  const std::string request =
      R"({"document": {"number": 55, "textRects": [{"number": 1, "fieldType": 2, "layer": 0,
          "relRect": "10000000,50000000,30000000,40000000"}]}})";
  ASSERT_EQ(imseg::description::getDocInfo(holder, request, info, 0, filters_, false), 0);
  EXPECT_EQ(BindStandIn::calls, 0);
  EXPECT_EQ(info.documentId, 55);
  const TDocFieldDesc& field = info.description->m_pFields[0];
  // The relRect value 50000000 becomes 0.05 m, which at 20000 pixels per metre is 1000 rows up
  // from the bottom of 1200. The layer's y offset of 4 is added after the flip, giving 204.
  EXPECT_EQ(field.m_Region.top, 1200 - 1000 + 4);
  // The x offset of -3 is added after truncation, in whole pixels.
  EXPECT_EQ(field.m_Region.left, static_cast<int32_t>(20000.0 * field.m_RelRegion.left) - 3);

  // Another document in the same series.
  imseg::description::DocInfoHolder again;
  // The fourth argument is the document number to match: 0 accepted document 55 above, while 56
  // refuses the same request.
  EXPECT_EQ(imseg::description::getDocInfo(holder, request, again, 56, filters_, false), -3001);
}

TEST(DocInfoGeometryTest, FreeTextDescriptionCoversTheImage) {
  CDocInfo description;
  description.m_DocID = 1;
  TDocFieldDesc field{};
  description.m_pFields = &field;
  description.m_nFields = 1;
  // A resolution of 0 leaves nothing to scale by. For document 1 the field is stretched over the
  // whole image instead, with right equal to the width but bottom equal to the last row, 599.
  imseg::description::setPixelGeometry(description, 1000, 600, 0);
  EXPECT_EQ(field.m_Region.left, 0);
  EXPECT_EQ(field.m_Region.top, 0);
  EXPECT_EQ(field.m_Region.right, 1000);
  EXPECT_EQ(field.m_Region.bottom, 599);
  EXPECT_EQ(field.m_Font.m_HeightAbs, 180);
  // Any other description without a resolution is left alone.
  description.m_DocID = 2;
  field.m_Region = {1, 2, 3, 4};
  imseg::description::setPixelGeometry(description, 1000, 600, 0);
  EXPECT_EQ(field.m_Region.right, 3);
  // The field lives on the stack, so it is detached before the description is destroyed.
  description.m_pFields = nullptr;
  description.m_nFields = 0;
}

}  // namespace

// Queries of container lists and holders: look-ups, page and list indices,
// filters, candidates, processing parameters, expiry exceptions and the
// rectangle overlap.
#include <gtest/gtest.h>

#include <vector>

#include "procmgr/container_helpers.h"
#include "procmgr/container_queries.h"
#include "results/rcl_holder.h"
#include "results/records/visual_field_records.h"

namespace {

using common::container::RclHolder;
using namespace rclhelp;

// The buffer stays null unless a test sets it, which several tests use as the case of a record
// without data.
TResultContainer Record(uint32_t type, uint32_t page = 0, uint32_t list = 0) {
  TResultContainer c{};
  c.result_type = type;
  c.page_idx = page;
  c.list_idx = list;
  return c;
}

// Page 255 does not count as a page: it is left out of the page indices and the maximum, and a
// list holding nothing else gives 0. List indices have no such exception, so 255 is kept there.
TEST(ContainerQueries, PageAndListIndices) {
  TResultContainer records[4] = {Record(1, 2, 3), Record(1, 255, 255), Record(2, 0), Record(1, 2)};
  std::vector<TResultContainer*> pointers = {&records[0], &records[1], &records[2], &records[3]};
  EXPECT_EQ(common::container::getPageIndices(pointers), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(getListIndices({&records[0], &records[1]}), (std::vector<int32_t>{3, 255}));
  TResultContainerList list{4, records};
  EXPECT_EQ(getMaxPageIndexOfList(&list), 2);
  // The answer is the lowest page, not that of the first record, which is 2.
  EXPECT_EQ(getFirstPageIndexOfList(&list), 0);
  TResultContainerList only255{1, &records[1]};
  EXPECT_EQ(getMaxPageIndexOfList(&only255), 0);
  EXPECT_EQ(findContainersByTypeAndPage(&list, 1, 2).size(), 2u);
  EXPECT_EQ(findContainersInList(&list, 1).size(), 3u);
  EXPECT_EQ(findContainerInList(nullptr, 1), nullptr);
}

// The search stops at the first container of the type even if its buffer is null; the second,
// which has one, is not tried.
TEST(ContainerQueries, FirstBufferOnly) {
  uint8_t byte = 1;
  TResultContainer records[2] = {Record(64), Record(64)};
  records[1].buffer = &byte;
  TResultContainerList list{2, records};
  EXPECT_EQ(findContainerBufferInList(&list, 64), nullptr);
}

TEST(ContainerQueries, Exposure) {
  uint8_t xml[2] = {'<', 0};
  TResultContainer records[3] = {Record(1), Record(1), Record(1)};
  records[1].XML_length = 1;  // a second exposure
  records[2].XML_length = 1;
  records[2].XML_buffer = xml;
  // The last record has XML text, so its XML_length is the length of that text and not an
  // exposure. It is kept along with the first, and only the middle one is dropped.
  const auto kept = filterOrdinaryExposure({&records[0], &records[1], &records[2]});
  EXPECT_EQ(kept, (std::vector<TResultContainer*>{&records[0], &records[2]}));
  EXPECT_EQ(filterByExposure(toContainerRecords({&records[0], &records[1]}), 1).size(), 1u);
}

// Candidate records without a buffer are skipped, so the first chosen document is 11 from the
// second record. The lowest probability is taken over all candidates, and an empty list gives 0.
TEST(ContainerQueries, Candidates) {
  TOneCandidate a{}, b{};
  a.ID = 11;
  a.P = 0.8;
  b.ID = 12;
  b.P = 0.35;
  TResultContainer records[3] = {Record(9), Record(9), Record(9)};
  records[1].buffer = reinterpret_cast<uint8_t*>(&a);
  records[2].buffer = reinterpret_cast<uint8_t*>(&b);
  TResultContainerList list{3, records};
  EXPECT_DOUBLE_EQ(getMinCandidateProbability(&list), 0.35);
  EXPECT_EQ(getChosenDocumentId(&list), 11);
  RclHolder holder(&list);
  EXPECT_EQ(getChosenDocumentIds(holder), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(getFirstChosenDocumentId(holder), 11);
  TResultContainerList none{0, nullptr};
  EXPECT_DOUBLE_EQ(getMinCandidateProbability(&none), 0);
}

TEST(ContainerQueries, ProcessParameters) {
  RclHolder holder;
  EXPECT_TRUE(getProcessParams(holder, "{}").isObject());
  EXPECT_TRUE(getProcessParams(holder, nullptr).isNull());
  Json::Value params(Json::objectValue);
  params["a"] = 1;
  holder.AddProcessParams(&params, 0);
  // Reading straight from the list finds the same parameters that were added through the holder; a
  // null list gives the null value.
  EXPECT_EQ(getProcessParamsFromList(&holder.list())["a"].asInt(), 1);
  EXPECT_TRUE(getProcessParamsFromList(nullptr).isNull());
}

// Two separate grounds for an exception are checked: a field of type 512 in the visual result, and
// a date of expiry whose mask is (UNLIMITED). A date with an ordinary mask is no exception.
TEST(ContainerQueries, ExpiryExceptions) {
  TDocVisualExtendedInfo visual{}, mrz{};
  visual.AddTextField("2030", 0, 512, "");
  TResultContainer records[2] = {Record(17), Record(3)};
  records[0].buffer = reinterpret_cast<uint8_t*>(&visual);
  RclHolder renewal;
  renewal.add(records[0]);
  EXPECT_TRUE(hasExpiryException(renewal));

  mrz.AddTextField("301231", 0, 3, "YYMMDD");
  records[1].buffer = reinterpret_cast<uint8_t*>(&mrz);
  RclHolder plain;
  plain.add(records[1]);
  EXPECT_FALSE(hasExpiryException(plain));
  // The holder's record points at mrz, so changing the mask in place is enough to change the next
  // answer.
  mrz.pArrayFields[0].SetFieldMask("(UNLIMITED)");
  EXPECT_TRUE(hasExpiryException(plain));
  visual.Clear();
  mrz.Clear();
}

// The exception of the two chosen documents whose visual result carries the
// date of expiry in field type 0x4020003: any such field with a text counts,
// also one after another of the same type without a text.
TEST(ContainerQueries, ExpiryExceptionOfAVisualFieldTakesAnyFieldOfTheType) {
  // Type 3 (date of expiry) in Bulgarian (0x402): 0x4020003.
  constexpr uint16_t kBulgarian = 0x402;
  struct Case {
    const char* name;
    std::vector<bool> texts;  // one field of the type for each, with a text or not
    bool exception;
  } cases[] = {
      {"one field with a text", {true}, true},
      {"the text in the second field", {false, true}, true},
      {"no field with a text", {false, false}, false},
      {"no field of the type", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDocVisualExtendedInfo visual{}, mrz{};
    for (bool text : c.texts) {
      TDocVisualExtendedField* f = visual.AddTextField("2030", kBulgarian, 3, "");
      // Stops the test before a null field is dereferenced below.
      ASSERT_NE(f, nullptr);
      // The field is added with a text and then emptied, which gives the case of a field without
      // one.
      if (!text) f->Clear();
    }
    // This date has an ordinary mask and gives no exception by itself, so the outcome depends on
    // the visual fields alone.
    mrz.AddTextField("301231", 0, 3, "YYMMDD");
    TOneCandidate first{}, second{};
    // Both documents are supplied as candidate records, since the rule under test applies to this
    // pair of chosen documents.
    first.ID = 1709395980;
    second.ID = 1709395839;
    TResultContainer records[4] = {Record(17), Record(3), Record(9), Record(9)};
    records[0].buffer = reinterpret_cast<uint8_t*>(&visual);
    records[1].buffer = reinterpret_cast<uint8_t*>(&mrz);
    records[2].buffer = reinterpret_cast<uint8_t*>(&first);
    records[3].buffer = reinterpret_cast<uint8_t*>(&second);
    TResultContainerList list{4, records};
    RclHolder holder(&list);
    EXPECT_EQ(hasExpiryException(holder), c.exception);
    // Done at the end of each case, after the holder that points at both objects has been queried.
    visual.Clear();
    mrz.Clear();
  }
}

TEST(ContainerQueries, RectangleOverlap) {
  const TRect a{0, 0, 30, 10};
  // Equal rectangles are accepted before any fraction is considered; a share of 5.0 could not be
  // reached otherwise.
  EXPECT_TRUE(isRectOverlapping(a, a, 5.0));            // equal, whatever the fraction
  // The common part is 10 by 10, or 100 of the 300 in each rectangle, which is below one half. In
  // the next case it is 20 by 10, or 200 of 300.
  EXPECT_FALSE(isRectOverlapping(a, {20, 0, 50, 10}, 0.5));  // a third of each
  EXPECT_TRUE(isRectOverlapping(a, {10, 0, 40, 10}, 0.5));   // two thirds
  // Even a required fraction of 0 needs a real intersection, and here a gap of 10 lies between the
  // two.
  EXPECT_FALSE(isRectOverlapping(a, {40, 0, 50, 10}, 0.0));
}

}  // namespace

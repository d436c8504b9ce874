// Merging graphic fields and image-quality checks, the main-document list
// and the grey and resized image variants.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "HelperFixtures.h"
#include "procmgr/helpers/result_building.h"
#include "results/container_copy.h"
#include "results/record_memory.h"
#include "results/image/mat_raw_image.h"
#include "results/records/graphic_records.h"
#include "results/records/main_document_records.h"

using common::container::RclHolder;

namespace {

struct Graphics {
  Graphics(std::vector<std::pair<int32_t, TRect>> items, uint32_t type = 6) {
    // Field arrays are made the records' way, as a module's output holds them.
    info.nFields = static_cast<uint32_t>(items.size());
    info.pArrayFields = results::NewArray<TDocGraphicField>(items.size());
    // Each field holds a small image: a copy keeps only fields with one.
    for (size_t i = 0; i < items.size(); ++i) {
      info.pArrayFields[i].FieldType = items[i].first;
      info.pArrayFields[i].FieldRect = items[i].second;
      info.pArrayFields[i].image = rawImageFromMat(cv::Mat(2, 4, CV_8UC1, cv::Scalar(7)), 0, 0);
    }
    container.result_type = type;
    container.light = 6;
    container.buffer = reinterpret_cast<uint8_t*>(&info);
  }
  ~Graphics() {
    for (uint32_t i = 0; i < info.nFields; ++i) FreeRawImageBlocks(info.pArrayFields[i].image);
    results::DeleteArray(info.pArrayFields);
  }
  TDocGraphicsInfo info{};
  TResultContainer container{};
};

std::vector<int32_t> fieldTypes(const TResultContainer& c) {
  std::vector<int32_t> types;
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c.buffer);
  for (uint32_t i = 0; i < info->nFields; ++i) types.push_back(info->pArrayFields[i].FieldType);
  return types;
}

TImageQualityCheck check(uint32_t type, int32_t result) {
  TImageQualityCheck c{};
  c.type = type;
  c.result = result;
  return c;
}

}  // namespace

TEST(ResultBuilding, MergeGraphics) {
  const TRect a{0, 0, 100, 100}, a2{10, 10, 100, 100}, b{200, 0, 300, 100}, c{400, 0, 500, 100};
  Graphics held({{201, a2}, {207, c}});
  Graphics fresh({{201, a}, {205, b}});
  RclHolder holder;
  holder.add(held.container);
  rclhelp::mergeGraphicsContainer(holder, fresh.container, 6);
  ASSERT_EQ(holder.list().Count, 1u);
  const TResultContainer& merged = holder.list().List[0];
  EXPECT_TRUE(holder.isOwned(merged));
  EXPECT_EQ(fieldTypes(merged), (std::vector<int32_t>{201, 205, 207}));
  EXPECT_EQ(reinterpret_cast<const TDocGraphicsInfo*>(merged.buffer)->pArrayFields[0].FieldRect.left, 0);
  EXPECT_EQ(held.info.nFields, 2u);  // the referenced record's owner keeps its list

  RclHolder empty;
  TResultContainer noBuffer = fresh.container;
  noBuffer.buffer = nullptr;
  rclhelp::mergeGraphicsContainer(empty, noBuffer, 6);
  EXPECT_EQ(empty.list().Count, 0u);
  RclHolder list;
  list.add(fresh.container);
  rclhelp::mergeGraphicsFromList(empty, &list.list());
  ASSERT_EQ(empty.list().Count, 1u);
  EXPECT_TRUE(empty.isOwned(empty.list().List[0]));
  rclhelp::mergeGraphicsFromList(empty, nullptr);
  EXPECT_EQ(empty.list().Count, 1u);
}

TEST(ResultBuilding, ImageQualityChecks) {
  struct Case {
    bool owned;
    std::vector<int32_t> heldResults, newResults;
    int32_t listResult;
  };
  const Case cases[] = {
      {true, {1, 1, 1}, {1, 0}, 0},
      {false, {1, 1, 1}, {1, 1}, 1},
      {true, {}, {2}, 2},
  };
  for (const Case& c : cases) {
    std::vector<TImageQualityCheck> heldChecks, newChecks;
    for (int32_t r : c.heldResults) heldChecks.push_back(check(1, r));
    for (int32_t r : c.newResults) newChecks.push_back(check(2, r));
    std::vector<TImageQualityCheck*> heldPointers, newPointers;
    for (auto& k : heldChecks) heldPointers.push_back(&k);
    for (auto& k : newChecks) newPointers.push_back(&k);
    RclHolder holder;
    TImageQualityCheckList heldList{static_cast<uint32_t>(heldPointers.size()), 1, heldPointers.data()};
    if (!c.heldResults.empty()) {
      TResultContainer held{};
      held.result_type = 30;
      held.buf_length = 8;
      held.buffer = reinterpret_cast<uint8_t*>(&heldList);
      if (c.owned) {
        // An owned record needs a list made the records' way: a deep copy.
        TResultContainer copy{};
        // A copy reads the pointer array by its allocation, so build one.
        TImageQualityCheckList made{heldList.Count, 1, results::NewArray<TImageQualityCheck*>(heldList.Count)};
        std::copy(heldPointers.begin(), heldPointers.end(), made.List);
        held.buffer = reinterpret_cast<uint8_t*>(&made);
        copyResultContainer(&held, 0, &copy);
        results::DeleteArray(made.List);
        holder.addOwned(copy);
      } else {
        holder.add(held);
      }
    }
    rclhelp::addImageQualityChecks(newPointers, holder, 0);
    const auto records = holder.findByType(30);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(holder.isOwned(*records.front()));
    const auto* list = reinterpret_cast<const TImageQualityCheckList*>(records.front()->buffer);
    EXPECT_EQ(list->Count, c.heldResults.size() + c.newResults.size());
    EXPECT_EQ(list->result, c.listResult);
    EXPECT_EQ(heldList.Count, c.heldResults.size());  // another owner's list is never touched
    EXPECT_EQ(heldList.List, heldPointers.data());
  }
  RclHolder untouched;
  rclhelp::addImageQualityChecks({}, untouched, 0);
  EXPECT_EQ(untouched.list().Count, 0u);
}

TEST(ResultBuilding, MainDocumentInfo) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  rclhelp::addMainDocumentInfo({}, holder);
  EXPECT_EQ(holder.list().Count, 0u);
  rclhelp::addMainDocumentInfo({7, 9}, holder);
  RclHolder results;
  TResultContainer chosen = buffers.candidate(9);
  chosen.page_idx = 1;
  results.add(chosen);
  rclhelp::updateMainDocumentInfoPages(&holder.list(), &results.list());
  const auto* info = reinterpret_cast<const TMainDocumentInfo*>(holder.list().List[0].buffer);
  ASSERT_EQ(info->ChildCount, 2u);
  EXPECT_EQ(info->ChildDocumentsList[0].Processed, 0xFFFFFFFFu);
  EXPECT_EQ(info->ChildDocumentsList[1].Processed, 1u);
  EXPECT_EQ(rclhelp::getMainDocumentIdsWithoutPage(&holder.list()), std::vector<int32_t>{7});
  EXPECT_TRUE(rclhelp::getMainDocumentIdsWithoutPage(&results.list()).empty());
}

TEST(ResultBuilding, PagesRenumberedByChosenDocument) {
  // Pages 2 (not recognised), 4 (document 7) and 6 (document 9), a
  // document-wide container on 255 and a main-document list naming pages 4
  // and 6: the recognised pages come first, the list follows them.
  helpers_test::Buffers buffers;
  RclHolder holder;
  auto add = [&](TResultContainer c, uint32_t page) {
    c.page_idx = page;
    holder.add(c);
  };
  TResultContainer image{};
  image.result_type = 1;
  add(image, 2);
  add(buffers.candidate(0), 2);
  add(image, 4);
  add(buffers.candidate(7), 4);
  add(image, 6);
  add(buffers.candidate(9), 6);
  TResultContainer whole{};
  whole.result_type = 95;
  add(whole, 255);
  rclhelp::addMainDocumentInfo({7, 9, 11}, holder);
  auto* info = reinterpret_cast<TMainDocumentInfo*>(holder.list().List[holder.list().Count - 1].buffer);
  info->ChildDocumentsList[0].Processed = 4;
  info->ChildDocumentsList[1].Processed = 6;
  holder.list().List[holder.list().Count - 1].page_idx = 6;
  rclhelp::renumberPagesByChosenDocument(holder);
  std::vector<uint32_t> pages;
  for (uint32_t i = 0; i < holder.list().Count; ++i) pages.push_back(holder.list().List[i].page_idx);
  EXPECT_EQ(pages, (std::vector<uint32_t>{2, 2, 0, 0, 1, 1, 255, 1}));
  EXPECT_EQ(info->ChildDocumentsList[0].Processed, 0u);
  EXPECT_EQ(info->ChildDocumentsList[1].Processed, 1u);
  EXPECT_EQ(info->ChildDocumentsList[2].Processed, 0xFFFFFFFFu);
  // Pages already in document order stay as they are.
  rclhelp::renumberPagesByChosenDocument(holder);
  std::vector<uint32_t> again;
  for (uint32_t i = 0; i < holder.list().Count; ++i) again.push_back(holder.list().List[i].page_idx);
  EXPECT_EQ(again, pages);
}

TEST(ResultBuilding, WhiteGrayImages) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  holder.add(buffers.image(6, 4, 11811, 6, 0, true));
  holder.add(buffers.image(6, 4, 11811, 6, 1, true));
  holder.add(buffers.image(6, 4, 11811, 0x2000000, 1, true));
  cv::Mat colour = matFromRawImage(*buffers.images[0]);
  cv::randu(colour, 0, 255);
  rclhelp::addWhiteGrayImages(holder);
  ASSERT_EQ(holder.list().Count, 4u);  // page 1 has its grey image already
  const TResultContainer& added = holder.list().List[3];
  EXPECT_EQ(added.light, 0x2000000u);
  EXPECT_EQ(added.page_idx, 0u);
  const auto* gray = reinterpret_cast<const TRawImageContainer*>(added.buffer);
  EXPECT_EQ(gray->bmi->bmiHeader.biYPelsPerMeter, 11811);
  cv::Mat expected;
  cv::cvtColor(colour, expected, cv::COLOR_BGR2GRAY);
  EXPECT_EQ(cv::norm(expected, matFromRawImage(*gray), cv::NORM_INF), 0);
  // The grey rows are 6 bytes of pixels padded to 8: the padding is zero,
  // not whatever the allocator left there.
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(gray->bits[row * 8 + 6], 0) << row;
    EXPECT_EQ(gray->bits[row * 8 + 7], 0) << row;
  }

  RclHolder twoPages;
  twoPages.add(buffers.image(6, 4, 0, 6, 0, true));
  twoPages.add(buffers.image(6, 4, 0, 4, 1, true));
  rclhelp::addWhiteGrayImages(twoPages);
  EXPECT_EQ(twoPages.findByTypeAndLight(1, 0x2000000).size(), 2u);
}

TEST(ResultBuilding, ResizedImages) {
  helpers_test::Buffers buffers;
  RclHolder holder;
  TResultContainer eos = buffers.image(40, 30, 5000, 6, 0, true);
  eos.result_type = 23;
  holder.add(eos);
  holder.add(buffers.image(20, 15, 5000, 6, 0, true));
  rclhelp::addResizedImagesOfSize({20, 15}, holder);
  EXPECT_EQ(holder.list().Count, 2u);
  rclhelp::addResizedImagesOfSize({10, 8}, holder);
  ASSERT_EQ(holder.list().Count, 3u);
  const auto* resized = reinterpret_cast<const TRawImageContainer*>(holder.list().List[2].buffer);
  EXPECT_EQ(holder.list().List[2].result_type, 1u);
  EXPECT_EQ(resized->bmi->bmiHeader.biWidth, 10);
  EXPECT_EQ(resized->bmi->bmiHeader.biHeight, 8);
  EXPECT_EQ(resized->bmi->bmiHeader.biXPelsPerMeter, 5000);
}

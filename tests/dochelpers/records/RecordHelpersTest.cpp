#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dochelpers/records/record_helpers.h"
#include "results/record_memory.h"

namespace {

TBarCodeModule* oneModule(const char* text) {
  TBarCodeModule* module = results::NewArray<TBarCodeModule>(1);
  module->mLength = static_cast<int32_t>(std::strlen(text));
  module->mData = new uint8_t[module->mLength + 1];
  std::memcpy(module->mData, text, module->mLength + 1);
  return module;
}

TEST(RecordHelpersTest, BarcodeListGrowsWithoutCopyingBuffers) {
  TDocBarCodeInfo list{};
  EXPECT_EQ(BarcodeInfoList_Reserve(list, 4), 0);
  ASSERT_NE(list.pArrayFields, nullptr);
  EXPECT_EQ(list.nFields, 0u);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 4u);

  std::vector<uint8_t*> data;
  for (uint32_t i = 0; i < 3; ++i) {
    TDocBarCodeField& f = list.pArrayFields[i];
    f.bcType_DECODE = static_cast<int32_t>(i + 10);
    f.bcCountModule = 1;
    f.bcDataModule = oneModule("payload");
    data.push_back(f.bcDataModule->mData);
  }
  list.nFields = 3;
  BarcodeInfoList_Reserve(list, 6);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 6u);
  EXPECT_EQ(list.nFields, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.pArrayFields[i].bcType_DECODE, static_cast<int32_t>(i + 10));
    EXPECT_EQ(list.pArrayFields[i].bcDataModule->mData, data[i]);  // the same buffer, moved
  }
  EXPECT_EQ(list.pArrayFields[3].bcDataModule, nullptr);
  // A capacity below the count keeps every field.
  BarcodeInfoList_Reserve(list, 1);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 3u);
  EXPECT_EQ(list.pArrayFields[2].bcType_DECODE, 12);

  BarcodeInfoList_Clear(list);
  EXPECT_EQ(list.pArrayFields, nullptr);
  EXPECT_EQ(list.nFields, 0u);
  BarcodeInfoList_Clear(list);
  EXPECT_EQ(list.pArrayFields, nullptr);
}

}  // namespace

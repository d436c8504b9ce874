/*
 * Tests two kinds of memory handling: a barcode list that grows by moving its fields, and an image
 * assignment that makes deep copies. The barcode test remembers buffer addresses to prove that
 * growth keeps the same blocks, while the image test expects different addresses and equal bytes.
 * Assignment also has to cope with a reused target, a source that is the target itself, and null
 * input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dochelpers/records/record_helpers.h"
#include "results/raw_image.h"
#include "results/record_memory.h"

namespace {

// Makes an array of one module whose data is the text with its terminator, while mLength leaves
// the terminator out: "payload" gives length 7 in 8 bytes. The test hands the result to a list
// field and does not free it itself.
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
  ASSERT_NE(+list.pArrayFields, nullptr);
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
  // The count tells Reserve how many slots are in use, so it has to be set before the list grows.
  list.nFields = 3;
  BarcodeInfoList_Reserve(list, 6);
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 6u);
  EXPECT_EQ(list.nFields, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list.pArrayFields[i].bcType_DECODE, static_cast<int32_t>(i + 10));
    EXPECT_EQ(list.pArrayFields[i].bcDataModule->mData, data[i]);  // the same buffer, moved
  }
  // Slots gained by growing start empty.
  EXPECT_EQ(list.pArrayFields[3].bcDataModule, nullptr);
  // A capacity below the count keeps every field.
  BarcodeInfoList_Reserve(list, 1);
  // A request for 1 with three fields in use gives 3 slots, not 1.
  EXPECT_EQ(results::ArrayCount(list.pArrayFields), 3u);
  EXPECT_EQ(list.pArrayFields[2].bcType_DECODE, 12);

  BarcodeInfoList_Clear(list);
  EXPECT_EQ(+list.pArrayFields, nullptr);
  EXPECT_EQ(list.nFields, 0u);
  // Clearing an already empty list must be harmless, which relies on the first call having reset
  // the pointer and the count.
  BarcodeInfoList_Clear(list);
  EXPECT_EQ(+list.pArrayFields, nullptr);
}

TEST(RecordHelpersTest, AssignRawImage) {
  TRawImageContainer source{};
  initRawImageGray8(source);
  source.bmi->bmiHeader.biWidth = 3;
  source.bmi->bmiHeader.biHeight = 2;
  source.bmi->bmiHeader.biBitCount = 8;
  source.bmi->bmiHeader.biSizeImage = 8;
  // Rows are padded to 4 bytes, so 3 pixels at 8 bits take 4 bytes, and two rows take 8.
  source.bits = AllocImageBits(8);
  for (int i = 0; i < 8; ++i) source.bits[i] = static_cast<uint8_t>(i + 1);

  TRawImageContainer target{};
  ASSERT_EQ(assignRawImage(target, source.bmi, source.bits), 0);
  ASSERT_NE(target.bmi, nullptr);
  EXPECT_NE(target.bmi, source.bmi);
  EXPECT_EQ(std::memcmp(target.bmi, source.bmi, sizeof(BITMAPINFO)), 0);
  EXPECT_NE(target.bits, source.bits);
  EXPECT_EQ(std::memcmp(target.bits, source.bits, 8), 0);

  // A target with a header keeps that block and gets new pixels.
  BITMAPINFO* keptHeader = target.bmi;
  source.bmi->bmiHeader.biSizeImage = 0;  // rows x row bytes: 2 x 4
  // The last byte is row padding. A size worked out as 3 x 2 = 6 would miss it, so finding 99 in
  // the target proves that padded rows were counted.
  source.bits[7] = 99;
  ASSERT_EQ(assignRawImage(target, source.bmi, source.bits), 0);
  EXPECT_EQ(target.bmi, keptHeader);
  EXPECT_EQ(target.bits[7], 99);

  // Assigning an image to itself keeps its content.
  ASSERT_EQ(assignRawImage(target, target.bmi, target.bits), 0);
  EXPECT_EQ(target.bits[7], 99);

  // A missing header or missing pixels returns 1 and leaves the target's earlier image in place.
  EXPECT_EQ(assignRawImage(target, nullptr, source.bits), 1);
  EXPECT_EQ(assignRawImage(target, source.bmi, nullptr), 1);
  EXPECT_EQ(target.bits[7], 99);
  FreeRawImageBlocks(target);
  FreeRawImageBlocks(source);
}

}  // namespace

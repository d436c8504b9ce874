// Field values by source, the verified-field list and barcode field helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "results/container_copy.h"
#include "results/field_source_values.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"

namespace {

TEST(FieldSourceValuesTest, FindOrAddAndOther) {
  FieldSourceValuesList list;
  FieldSourceValues* first = &list.FindOrAdd(8);
  EXPECT_EQ(&list.FindOrAdd(8), &list.Entries()[0]);
  EXPECT_EQ(first->sourceFlags[0], 1);
  EXPECT_EQ(first->sourceFlags[3], 1);
  EXPECT_EQ(first->extraFlag, 0);
  list.FindOrAdd(50);
  list.FindOrAdd(50);
  list.FindOrAdd((1049u << 16) | 50);
  list.FindOrAdd((1049u << 16) | 50);
  EXPECT_EQ(list.Entries().size(), 5u);
}

TEST(FieldSourceValuesTest, ValuesBySource) {
  FieldSourceValues entry(2);
  EXPECT_EQ(entry.SetValue(18, "12345", 0), 1);
  EXPECT_EQ(+entry.map.Field_Barcode, nullptr);
  EXPECT_EQ(entry.SetValue(18, "12345", 5), 0);
  EXPECT_EQ(std::memcmp(entry.map.Field_Barcode, "12345", 6), 0);
  EXPECT_EQ(entry.SetValue(3, "AB", 2), 0);
  EXPECT_EQ(entry.SetValue(999, "ZZ", 2), 0);
  EXPECT_EQ(entry.GetValue(3), "AB");
  EXPECT_EQ(entry.GetValue(102), "");
  EXPECT_EQ(entry.GetValue(999), "");
  FieldSourceValues copy = entry;
  EXPECT_NE(+copy.map.Field_MRZ, +entry.map.Field_MRZ);
  EXPECT_EQ(copy.GetValue(18), "12345");
}

TEST(FieldSourceValuesTest, ToListVerifiedFieldsDeepCopies) {
  FieldSourceValuesList values;
  values.FindOrAdd(8).SetValue(3, "SMITH", 5);
  values.FindOrAdd(9).SetValue(17, "JOHN", 4);
  values.FindOrAdd(5).SetValue(102, "800101", 6);
  values.Entries()[0].map.Matrix[2] = 1;

  auto* list = new TListVerifiedFields{};
  list->pDateFormat = results::NewText("dd.mm.yyyy");
  // A first filling with more entries; the date format then stays as it is.
  EXPECT_EQ(values.ToListVerifiedFields(*list, ""), 0);
  ASSERT_EQ(list->Count, 3u);
  EXPECT_STREQ(list->pFieldMaps[0].Field_MRZ, "SMITH");
  EXPECT_NE(+list->pFieldMaps[0].Field_MRZ, +values.Entries()[0].map.Field_MRZ);
  EXPECT_EQ(list->pFieldMaps[0].Matrix[2], 1);
  EXPECT_STREQ(list->pFieldMaps[2].Field_RFID, "800101");
  EXPECT_EQ(+list->pFieldMaps[2].Field_MRZ, nullptr);

  values.ToListVerifiedFields(*list, "yyyy-mm-dd");
  EXPECT_STREQ(list->pDateFormat, "yyyy-mm-dd");

  TResultContainer c{};
  c.result_type = 15;
  c.buffer = reinterpret_cast<uint8_t*>(list);
  c.buf_length = 20;
  TResultContainer* copy = makeResultContainerCopy(&c, 0, nullptr);
  auto* copied = reinterpret_cast<TListVerifiedFields*>(copy->buffer);
  // The copy lists the maps by field type: 5, 8, 9.
  EXPECT_EQ(copied->pFieldMaps[0].FieldType, 5u);
  EXPECT_STREQ(copied->pFieldMaps[2].Field_Visual, "JOHN");
  EXPECT_STREQ(copied->pDateFormat, "yyyy-mm-dd");
  releaseContainerBuffer(copy);
  delete copy;
  releaseContainerBuffer(&c);
}

// A list refilled with more entries than it holds grows; the texts of its
// first filling go with the old array (the sanitizer build reports any that
// stay behind unreachable).
TEST(FieldSourceValuesTest, RefillThatGrowsReleasesEarlierTexts) {
  FieldSourceValuesList first;
  FieldSourceValues& smith = first.FindOrAdd(8);
  smith.SetValue(3, "SMITH", 5);
  smith.SetValue(17, "SMITH", 5);
  TListVerifiedFields list{};
  ASSERT_EQ(first.ToListVerifiedFields(list, ""), 0);
  ASSERT_EQ(list.Count, 1u);

  FieldSourceValuesList second;
  second.FindOrAdd(9).SetValue(18, "JOHN", 4);
  second.FindOrAdd(5).SetValue(102, "800101", 6);
  second.FindOrAdd(7).SetValue(3, "X", 1);
  ASSERT_EQ(second.ToListVerifiedFields(list, ""), 0);
  ASSERT_EQ(list.Count, 3u);
  EXPECT_EQ(list.pFieldMaps[0].FieldType, 9u);
  EXPECT_STREQ(list.pFieldMaps[0].Field_Barcode, "JOHN");
  EXPECT_EQ(+list.pFieldMaps[0].Field_MRZ, nullptr);
  EXPECT_EQ(+list.pFieldMaps[0].Field_Visual, nullptr);
  EXPECT_STREQ(list.pFieldMaps[1].Field_RFID, "800101");
  EXPECT_STREQ(list.pFieldMaps[2].Field_MRZ, "X");
  VerifiedFieldsFree(list);
}

TEST(FieldSourceValuesTest, SwapExchangesWithoutCopying) {
  TVerifiedFieldMap a{}, b{};
  a.FieldType = 1;
  a.Field_MRZ = results::NewText("A");
  b.FieldType = 2;
  char* text = a.Field_MRZ;
  VerifiedFieldMapSwap(a, b);
  EXPECT_EQ(+b.Field_MRZ, text);
  EXPECT_EQ(+a.Field_MRZ, nullptr);
  EXPECT_EQ(a.FieldType, 2u);
  results::DeleteBytes(b.Field_MRZ);
}

TEST(BarCodeFieldTest, MergeModules) {
  TDocBarCodeField field{};
  uint8_t first[] = {1, 2, 3};
  uint8_t second[] = {4, 5, 6, 7};
  TBarCodeModule modules[] = {{0, 3, first, 0, 0}, {1, 4, second, 0, 0}};
  EXPECT_EQ(MergeBarCodeModules(field, modules, 0), -1);
  ASSERT_EQ(MergeBarCodeModules(field, modules, 2), 0);
  ASSERT_EQ(field.bcCountModule, 1);
  EXPECT_EQ(field.bcDataModule[0].mLength, 7);
  EXPECT_EQ(field.bcDataModule[0].mType, 0);
  uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(field.bcDataModule[0].mData, expected, 7), 0);

  // Merging the field's own single module again keeps its data.
  ASSERT_EQ(MergeBarCodeModules(field, field.bcDataModule, 1), 0);
  EXPECT_EQ(std::memcmp(field.bcDataModule[0].mData, expected, 7), 0);

  std::vector<uint8_t> big(10001);
  TBarCodeModule tooLong{0, 10001, big.data(), 0, 0};
  EXPECT_EQ(MergeBarCodeModules(field, &tooLong, 1), -1);
  // A refused merge leaves the field's modules as they were.
  ASSERT_EQ(field.bcCountModule, 1);
  EXPECT_EQ(field.bcDataModule[0].mLength, 7);
  EXPECT_EQ(std::memcmp(field.bcDataModule[0].mData, expected, 7), 0);
  ASSERT_EQ(MergeBarCodeModules(field, modules, 2), 0);

  field.bcFieldMask = results::NewText("{X}");
  field.bcPDF417INFO.bcRow = 5;
  ClearDocBarCodeField(&field);
  EXPECT_EQ(field.bcCountModule, 0);
  EXPECT_EQ(+field.bcDataModule, nullptr);
  EXPECT_EQ(+field.bcFieldMask, nullptr);
  EXPECT_EQ(field.bcPDF417INFO.bcRow, 5);
  ClearDocBarCodeField(nullptr);
}

}  // namespace

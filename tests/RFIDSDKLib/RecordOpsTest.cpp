// Counted code lists, byte blocks written as XML, and the text-field
// records of parsed data groups with their counted arrays.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/rfid_record_ops.h"
#include "results/records/visual_field_records.h"

using tinyxml2::XMLElement;

// The last argument of RFIDCodeList_Add decides about duplicates: false removes an equal earlier
// code before the new one goes to the end, true appends without looking.
TEST(RecordOpsTest, CodeListKeepsOrderAndRemovesEarlierDuplicates) {
  RFIDList list{0, nullptr};
  for (uint64_t code : {1, 2, 3, 2, 5}) ASSERT_TRUE(RFIDCodeList_Add(&list, code, false));
  // The second 2 takes the first one out, so 1, 2, 3 becomes 1, 3, 2 and then 5 follows.
  EXPECT_EQ(std::vector<uint64_t>(list.Items, list.Items + list.Count), (std::vector<uint64_t>{1, 3, 2, 5}));
  ASSERT_TRUE(RFIDCodeList_Add(&list, 3, true));
  EXPECT_EQ(std::vector<uint64_t>(list.Items, list.Items + list.Count), (std::vector<uint64_t>{1, 3, 2, 5, 3}));
  // Growing past several steps of four keeps every entry.
  for (uint64_t code = 100; code < 120; ++code) ASSERT_TRUE(RFIDCodeList_Add(&list, code, true));
  // Five codes were in the list and the loop adds 20 more, 100 to 119, so the last one sits at
  // index 24.
  EXPECT_EQ(list.Count, 25u);
  EXPECT_EQ(list.Items[24], 119u);
  RFIDCodeList_Free(&list);
  EXPECT_EQ(list.Count, 0u);
  EXPECT_FALSE(RFIDCodeList_Add(nullptr, 1, true));
}

// Two of the four calls write an element. The empty name and the null parent are skipped without
// an error, which the count of children at the end confirms.
TEST(RecordOpsTest, BinaryDataAsXml) {
  tinyxml2::XMLDocument doc;
  XMLElement* root = doc.NewElement("Root");
  doc.InsertEndChild(root);
  uint8_t bytes[] = {'a', 'b', 'c'};
  // The four values are type, status, length and data, as the attributes read back below show.
  // "YWJj" is the Base64 text of "abc".
  RFIDBinaryData record{7, 1, 3, bytes};
  RFIDBinaryData_WriteXml(&record, "Challenge", root, false);
  RFIDBinaryData_WriteXml(&record, "Signature", root, true);
  RFIDBinaryData_WriteXml(&record, "", root, false);
  RFIDBinaryData_WriteXml(&record, "Nothing", nullptr, false);
  const XMLElement* full = root->FirstChildElement("Challenge");
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full->GetText(), "YWJj");
  EXPECT_EQ(full->IntAttribute("Length"), 3);
  EXPECT_EQ(full->IntAttribute("Status"), 1);
  EXPECT_EQ(full->IntAttribute("Type"), 7);
  const XMLElement* bare = root->FirstChildElement("Signature");
  ASSERT_NE(bare, nullptr);
  EXPECT_STREQ(bare->GetText(), "YWJj");
  // The last argument was true for this element, which leaves the attributes out and keeps only
  // the text.
  EXPECT_EQ(bare->FindAttribute("Length"), nullptr);
  int children = 0;
  for (auto* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) ++children;
  EXPECT_EQ(children, 2);
}

namespace {

// A field as a data-group parser makes it: a value, a format text and two
// lines, the first with three symbols and the second without a symbol array.
void MakeField(TDocVisualExtendedField& field, const std::string& value) {
  // Clears the record without freeing anything, so a field that still owns buffers must go through
  // RFIDChipRecord_Release before it is made again. Zeroed bytes also allow the memcmp of whole
  // records in the release test.
  std::memset(static_cast<void*>(&field), 0, sizeof field);
  field.FieldType = 0x10005;
  field.Origin.OriginDG = 1;
  // The length counts the terminating zero: "ANNA" is stored with length 5.
  field.SetValueBuffer(value.c_str(), static_cast<int32_t>(value.size() + 1));
  field.SetFieldMask("{%s}");
  field.ResizeStrings(2);
  field.StringsResult[0].ResizeSymbols(3);
  // Gives the three symbols the codes A, B and C, so a copy can be checked by content and not only
  // by count.
  for (uint32_t i = 0; i < 3; ++i) field.StringsResult[0].StringResult[i].ListOfCandidates[0].SymbolCode = 'A' + i;
  field.StringsResult[1].SymbolsCount = 2;  // a count without an array
  // Starts at 0 so that a later 1 can only come from the function under test.
  field.Validity = 0;
}

// Packed members are read by value, never bound to a reference.
template <typename T>
T Get(T value) {
  return value;
}

// A null buffer reads as an empty string here, so the tests that must tell the two apart compare
// Buf_Text itself with nullptr.
std::string FieldText(const TDocVisualExtendedField& field) {
  return field.Buf_Text != nullptr ? std::string(field.Buf_Text) : std::string();
}

// Comparing all bytes proves that the type, origin, counts and pointers are reset along with the
// freed blocks, and that Validity is the one field left non-zero.
TEST(ChipRecordTest, ReleaseLeavesAValidEmptyRecord) {
  TDocVisualExtendedField field;
  MakeField(field, "ERIKSSON");
  RFIDChipRecord_Release(&field);
  TDocVisualExtendedField expected;
  std::memset(static_cast<void*>(&expected), 0, sizeof expected);
  expected.Validity = 1;
  EXPECT_EQ(std::memcmp(&field, &expected, sizeof field), 0);
  RFIDChipRecord_Release(&field);  // a record without lines frees nothing
  EXPECT_EQ(std::memcmp(&field, &expected, sizeof field), 0);
  RFIDChipRecord_Release(nullptr);
}

// Follows one target through a full copy, a copy onto itself, a copy of an empty value and a copy
// from null. The unequal pointers matter as much as the equal contents: with shared blocks,
// releasing both records would free the same memory twice.
TEST(ChipRecordTest, CopyOwnsItsBlocks) {
  TDocVisualExtendedField source;
  MakeField(source, "ANNA");
  TDocVisualExtendedField target;
  MakeField(target, "old value");  // released by the copy
  EXPECT_EQ(RFIDChipRecord_Copy(&target, &source), &target);
  EXPECT_EQ(target.FieldType, 0x10005u);
  EXPECT_EQ(target.Origin.OriginDG, 1);
  EXPECT_EQ(target.Buf_Length, 5);
  EXPECT_EQ(FieldText(target), "ANNA");
  EXPECT_NE(Get(target.Buf_Text), Get(source.Buf_Text));
  EXPECT_STREQ(target.FieldMask, "{%s}");
  EXPECT_NE(Get(target.FieldMask), Get(source.FieldMask));
  ASSERT_EQ(target.StringsCount, 2);
  ASSERT_NE(Get(target.StringsResult), Get(source.StringsResult));
  ASSERT_NE(Get(target.StringsResult[0].StringResult), nullptr);
  EXPECT_NE(Get(target.StringsResult[0].StringResult), Get(source.StringsResult[0].StringResult));
  EXPECT_EQ(target.StringsResult[0].SymbolsCount, 3u);
  EXPECT_EQ(target.StringsResult[0].StringResult[2].ListOfCandidates[0].SymbolCode, uint32_t{'C'});
  EXPECT_EQ(Get(target.StringsResult[1].StringResult), nullptr) << "a line without symbols stays without";
  // The count is copied as it stands even though there is no array behind it, so a reader of the
  // record has to check the pointer before using SymbolsCount.
  EXPECT_EQ(target.StringsResult[1].SymbolsCount, 2u);

  // Onto itself: nothing changes.
  char* text = target.Buf_Text;
  // A copy releases its target first, which here would destroy the source as well. The unchanged
  // buffer address shows that this case is left alone.
  EXPECT_EQ(RFIDChipRecord_Copy(&target, &target), &target);
  EXPECT_EQ(Get(target.Buf_Text), text);
  EXPECT_EQ(FieldText(target), "ANNA");

  // A value of length 0 gives no buffer.
  source.Buf_Length = 0;
  RFIDChipRecord_Copy(&target, &source);
  EXPECT_EQ(Get(target.Buf_Text), nullptr);
  EXPECT_EQ(target.Buf_Length, 0);
  // Only the length was changed and the buffer is still attached, so the record gets its true
  // length back.
  source.Buf_Length = 5;

  // A null source leaves the target released.
  RFIDChipRecord_Copy(&target, nullptr);
  EXPECT_EQ(Get(target.Buf_Text), nullptr);
  EXPECT_EQ(Get(target.StringsResult), nullptr);
  EXPECT_EQ(target.Validity, 1);
  // The copy from null has already emptied the target, so only the source still owns blocks.
  RFIDChipRecord_Release(&source);
}

// The array holds deep copies, so the caller keeps ownership of the field it passes in and
// releases it itself. The values differ in length to make a mixed-up buffer visible.
TEST(ChipRecordTest, RecordArrayAppendsCopiesAndFrees) {
  TDocVisualExtendedInfo array{0, nullptr, 0};
  TDocVisualExtendedField field;
  const std::vector<std::string> values = {"P", "UTO", "ERIKSSON", "ANNA MARIA"};
  std::vector<TDocVisualExtendedField*> added;
  for (const std::string& value : values) {
    MakeField(field, value);
    added.push_back(RFIDRecordArray_Append(&array, &field));
    ASSERT_NE(added.back(), nullptr);
    // Must come before the next MakeField, which overwrites the pointers. It also shows that the
    // stored record does not depend on the buffers of the original.
    RFIDChipRecord_Release(&field);
  }
  ASSERT_EQ(array.nFields, values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Addresses are counted back from the last returned pointer, because growth may move the array
    // and leave the earlier ones stale. With four values, index 0 is the last pointer minus 3.
    EXPECT_EQ(&array.pArrayFields[i], added.back() - (values.size() - 1 - i));
    EXPECT_EQ(FieldText(array.pArrayFields[i]), values[i]);
    EXPECT_EQ(array.pArrayFields[i].Validity, 1) << "every appended record is marked valid";
    EXPECT_EQ(array.pArrayFields[i].StringsResult[0].SymbolsCount, 3u);
  }
  // A record of the array itself can be appended.
  TDocVisualExtendedField* again = RFIDRecordArray_Append(&array, &array.pArrayFields[2]);
  // The source lies inside the block that may be grown, so its contents have to survive the growth
  // until they are copied. Afterwards records 2 and 4 hold equal text in separate buffers.
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(array.nFields, 5u);
  EXPECT_EQ(FieldText(array.pArrayFields[4]), "ERIKSSON");
  EXPECT_EQ(FieldText(array.pArrayFields[2]), "ERIKSSON");
  EXPECT_NE(Get(array.pArrayFields[4].Buf_Text), Get(array.pArrayFields[2].Buf_Text));

  // A null record or a null array gives nullptr, and the count stays at 5.
  EXPECT_EQ(RFIDRecordArray_Append(&array, nullptr), nullptr);
  EXPECT_EQ(RFIDRecordArray_Append(nullptr, &array.pArrayFields[0]), nullptr);
  EXPECT_EQ(array.nFields, 5u);

  RFIDRecordArray_Free(&array);
  EXPECT_EQ(array.nFields, 0u);
  EXPECT_EQ(Get(array.pArrayFields), nullptr);
  // The first call left a zero count and a null pointer, so a second one has nothing to free.
  RFIDRecordArray_Free(&array);
  RFIDRecordArray_Free(nullptr);
}

TEST(ChipRecordTest, AppendAfterTheListGrewOnItsOwn) {
  // A list that the result model grew (capacity beyond the records in use)
  // takes chip records the same way.
  TDocVisualExtendedInfo array{0, nullptr, 0};
  array.AddTextField("D23145890", 0, 2, "");
  array.AddTextField("UTO", 0, 26, "");
  array.AddTextField("SPARE", 0, 27, "");
  // Three records were added, and clearing sets the count in use back to zero. The next
  // AddTextField therefore fills index 0 again.
  array.ClearFields();
  array.AddTextField("L898902C3", 0, 2, "");
  TDocVisualExtendedField field;
  MakeField(field, "7408122");
  // The new record must land at index 1, right after the records in use, and not behind the places
  // left from the earlier growth.
  ASSERT_NE(RFIDRecordArray_Append(&array, &field), nullptr);
  ASSERT_EQ(array.nFields, 2u);
  EXPECT_EQ(FieldText(array.pArrayFields[0]), "L898902C3");
  EXPECT_EQ(FieldText(array.pArrayFields[1]), "7408122");
  RFIDChipRecord_Release(&field);
  RFIDRecordArray_Free(&array);
}

}  // namespace

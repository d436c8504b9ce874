// Chip result records (release, deep copy, the session's summary status) and
// the image list.
#include <gtest/gtest.h>

#include <cstring>

#include "RFIDSDKLib/rfid_chip_records.h"
#include "RFIDSDKLib/rfid_image_list.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

namespace {

TEST(ChipRecords, ReleaseLeavesAZeroedValidRecord) {
  TDocVisualExtendedField field{};
  field.FieldType = 7;
  field.SetValueBuffer("ABC", 3);
  field.ResizeStrings(2);
  field.StringsResult[0].ResizeSymbols(3);
  RFIDChipRecord_Release(&field);
  // The record is packed: its members are read into locals first.
  const int32_t validity = field.Validity, strings = field.StringsCount;
  const uint32_t type = field.FieldType;
  const void* lines = field.StringsResult;
  const void* text = field.Buf_Text;
  EXPECT_EQ(validity, 1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(strings, 0);
  EXPECT_EQ(lines, nullptr);
  EXPECT_EQ(text, nullptr);
  TDocVisualExtendedField empty{};
  RFIDChipRecord_Release(&empty);
  const int32_t emptyValidity = empty.Validity;
  EXPECT_EQ(emptyValidity, 1);
  RFIDChipRecord_Release(nullptr);
}

TEST(ChipRecords, CopyGivesTheTargetItsOwnBlocks) {
  TDocVisualExtendedField source{};
  source.FieldType = 0x10005;
  std::strcpy(source.FieldName, "Document number");
  source.SetValueBuffer("L898902C3", 9);
  source.ResizeStrings(2);
  source.StringsResult[0].ResizeSymbols(4);
  TDocVisualExtendedField target{};
  target.SetValueBuffer("old", 3);
  ASSERT_EQ(RFIDChipRecord_Copy(&target, &source), &target);
  // The record is packed: its members are read into locals first.
  const uint32_t type = target.FieldType;
  EXPECT_EQ(type, 0x10005u);
  EXPECT_STREQ(target.FieldName, "Document number");
  char* targetText = target.Buf_Text;
  char* sourceText = source.Buf_Text;
  ASSERT_NE(targetText, nullptr);
  EXPECT_NE(targetText, sourceText);
  EXPECT_EQ(std::string(targetText, 9), "L898902C3");
  const int32_t strings = target.StringsCount;
  ASSERT_EQ(strings, 2);
  TStringResultSDK* targetLines = target.StringsResult;
  TStringResultSDK* sourceLines = source.StringsResult;
  EXPECT_NE(targetLines, sourceLines);
  EXPECT_EQ(targetLines[0].SymbolsCount, 4u);
  EXPECT_NE(targetLines[0].StringResult, sourceLines[0].StringResult);
  EXPECT_EQ(targetLines[1].StringResult, nullptr);
  // Onto itself: nothing changes.
  EXPECT_EQ(RFIDChipRecord_Copy(&target, &target), &target);
  char* after = target.Buf_Text;
  EXPECT_EQ(after, targetText);
  RFIDChipRecord_Release(&source);
  RFIDChipRecord_Release(&target);
}

TEST(ChipRecords, SessionDataStatusAsXml) {
  TTavrinXMLDocument2 doc(u"", u"RFID_Session_Data_Status");
  RFID_Session_Data_Status zeros;
  WriteSessionDataStatus(&zeros, doc.Root);
  std::string text;
  doc.SaveToString(text, false);
  EXPECT_EQ(text,
            "<RFID_Session_Data_Status><PA>0</PA><CA>0</CA><AA>0</AA><TA>0</TA><BAC>0</BAC><PACE>0</PACE>"
            "<overallStatus>0</overallStatus></RFID_Session_Data_Status>");
  RFID_Session_Data_Status some{1, 2, 3, 4, 5, 6, -1};
  WriteSessionDataStatus(&some, doc.Root);
  EXPECT_EQ(doc.Root.GetChildInt("overallStatus", 0), 1);
  EXPECT_EQ(doc.Root.GetChildInt("PACE", 0), -1);
  EXPECT_EQ(doc.Root.GetChildInt("CA", 0), 4);
}

TEST(ImageList, SetSizeAndRows) {
  TRFIDImageList list;
  EXPECT_EQ(list.SetSize(0, 10, 8), static_cast<int32_t>(0x80070057u));
  EXPECT_EQ(list.count, 0);
  ASSERT_EQ(list.SetSize(10, 10, 8), 0);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.CurrentHeader()->bmiHeader.biSizeImage, 120u) << "rows of 10 padded to 12";
  EXPECT_EQ(list.CurrentHeader()->bmiColors[200].rgbGreen, 200);
  ASSERT_EQ(list.SetSize(3, 2, 24), 0);
  EXPECT_EQ(list.CurrentHeader()->bmiHeader.biSizeImage, 24u) << "9 bytes a row, padded to 12";
  ASSERT_EQ(list.SetSize(4, 4, 16), 0);
  EXPECT_EQ(list.CurrentHeader()->bmiHeader.biCompression, BI_BITFIELDS);
  DWORD masks[3];
  std::memcpy(masks, list.CurrentHeader()->bmiColors, sizeof masks);
  EXPECT_EQ(masks[0], 0x7C00u);
  EXPECT_EQ(masks[2], 0x1Fu);
  // No resolution: the 96-dpi screen's.
  EXPECT_EQ(list.XResolution(), 3779);
  EXPECT_EQ(TRFIDImageList().YResolution(), 3779);
}

TEST(ImageList, AssignAndAppendCopies) {
  TRFIDImageList source;
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t index = source.AddImage(8 + i, 4, 8, 2000 + i, 3000, false);
    ASSERT_EQ(index, i);
    source.images[static_cast<size_t>(i)].tag = 10 + i;
    std::memset(source.images[static_cast<size_t>(i)].pixels, 0x30 + i, source.HeaderOf(i)->bmiHeader.biSizeImage);
  }
  source.current = 1;
  TRFIDImageList copy;
  ASSERT_EQ(copy.AssignFrom(source), 0);
  ASSERT_EQ(copy.count, 3);
  EXPECT_EQ(source.current, 1) << "the source's current image is kept";
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(copy.images[static_cast<size_t>(i)].tag, 10 + i);
    EXPECT_EQ(std::memcmp(copy.HeaderOf(i), source.HeaderOf(i), sizeof(BITMAPINFO)), 0);
    EXPECT_EQ(std::memcmp(copy.images[static_cast<size_t>(i)].pixels, source.images[static_cast<size_t>(i)].pixels,
                          source.HeaderOf(i)->bmiHeader.biSizeImage),
              0);
  }
  // A copy whose header equals the first shares it.
  source.current = 0;
  const int32_t shared = copy.AppendCopyOf(source);
  ASSERT_EQ(shared, 3);
  EXPECT_EQ(copy.images[3].header, nullptr);
  EXPECT_EQ(copy.HeaderOf(3), copy.images[0].header);
  // An empty source gives an empty list and a failure.
  TRFIDImageList empty;
  EXPECT_EQ(copy.AssignFrom(empty), static_cast<int32_t>(0x80004005u));
  EXPECT_EQ(copy.count, 0);
  EXPECT_EQ(copy.AppendCopyOf(empty), -1);
  // Into an empty list the whole other list is copied.
  TRFIDImageList fresh;
  EXPECT_EQ(fresh.AppendCopyOf(source), 2);
  EXPECT_EQ(TRFIDImageList().AddImage(1, 1, 8, 0, 0, true), -1) << "nothing to share";
}

}  // namespace

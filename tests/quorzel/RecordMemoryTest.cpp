#include "quorzel/record_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quorzel/record_lookups.h"

namespace quorzel {
namespace {

// Pointer members of the packed records are read by value before a
// comparison binds a reference to them.
const void* Ptr(const void* p) { return p; }

// A field filled the way the modules fill one: every block from
// AllocRecordMemory.
void FillField(TDocVisualExtendedField& field, const std::string& text) {
  std::memset(static_cast<void*>(&field), 0, sizeof(field));
  field.wFieldType = 51;
  field.wLCID = 7;
  field.FieldRect = {1, 2, 3, 4};
  std::strcpy(field.FieldName, "MRZ Strings");
  field.Reserved2 = 42;  // document type
  field.Reserved3 = 0x00020001;
  field.InComparison = -250;
  field.Validity = 1;
  field.FieldMask = static_cast<char*>(AllocRecordMemory(4));
  std::strcpy(field.FieldMask, "###");
  field.Buf_Length = static_cast<int32_t>(text.size() + 1);
  field.Buf_Text = static_cast<char*>(AllocRecordMemory(text.size() + 1));
  std::memcpy(field.Buf_Text, text.c_str(), text.size() + 1);
  field.StringsCount = 1;
  field.StringsResult = static_cast<TStringResultSDK*>(AllocRecordMemory(sizeof(TStringResultSDK)));
  field.StringsResult[0].SymbolsCount = static_cast<uint32_t>(text.size());
  field.StringsResult[0].Reserved = 9;
  field.StringsResult[0].StringResult = static_cast<TSymbolResult*>(AllocRecordMemory(text.size() * sizeof(TSymbolResult)));
  for (size_t i = 0; i < text.size(); ++i)
    field.StringsResult[0].StringResult[i].ListOfCandidates[0].SymbolCode = static_cast<unsigned char>(text[i]);
}

TEST(RecordMemory, CopyIsDeepAndClearKeepsTheDocumentType) {
  TDocVisualExtendedField source, dest;
  FillField(source, "I<UTO");
  FillField(dest, "OLD");  // a destination with blocks of its own
  CopyVisualField(&source, &dest);
  EXPECT_EQ(MRZRecordToString(&dest), "I<UTO");
  EXPECT_NE(Ptr(dest.Buf_Text), Ptr(source.Buf_Text));
  EXPECT_STREQ(dest.Buf_Text, "I<UTO");
  EXPECT_EQ(dest.Buf_Length, 6);
  EXPECT_NE(Ptr(dest.FieldMask), Ptr(source.FieldMask));
  EXPECT_STREQ(dest.FieldMask, "###");
  EXPECT_NE(Ptr(dest.StringsResult[0].StringResult), Ptr(source.StringsResult[0].StringResult));
  EXPECT_EQ(dest.StringsResult[0].Reserved, 9u);
  EXPECT_EQ(dest.Reserved2, 42u);
  EXPECT_EQ(dest.Reserved3, 0x00020001u);
  EXPECT_EQ(dest.wLCID, 7);
  EXPECT_EQ(dest.InComparison, -250);
  EXPECT_STREQ(dest.FieldName, "MRZ Strings");

  ClearVisualField(&dest);
  EXPECT_EQ(dest.wFieldType, 50);
  EXPECT_EQ(dest.Reserved2, 42u);
  EXPECT_EQ(dest.Reserved3, 0u);
  EXPECT_EQ(Ptr(dest.StringsResult), nullptr);
  EXPECT_EQ(dest.StringsCount, 0);
  EXPECT_EQ(Ptr(dest.Buf_Text), nullptr);
  EXPECT_EQ(dest.FieldName[0], '\0');
  ClearVisualField(&source);
  CopyVisualField(nullptr, &dest);
  ClearVisualField(nullptr);
}

TEST(RecordMemory, FieldListsCopyAndClear) {
  TDocVisualExtendedInfo source{2, static_cast<TDocVisualExtendedField*>(AllocRecordMemory(2 * sizeof(TDocVisualExtendedField))), 0};
  FillField(source.pArrayFields[0], "AB");
  FillField(source.pArrayFields[1], "CDE");
  TDocVisualExtendedInfo dest{0, nullptr, 0};
  EXPECT_EQ(CopyVisualExtendedInfo(&source, &dest), 0);
  ASSERT_EQ(dest.nFields, 2u);
  EXPECT_EQ(MRZRecordToString(&dest.pArrayFields[1]), "CDE");
  EXPECT_EQ(CopyVisualExtendedInfo(&source, &dest), 0);  // replaces, does not leak
  ClearVisualExtendedInfo(&dest);
  EXPECT_EQ(dest.nFields, 0u);
  EXPECT_EQ(Ptr(dest.pArrayFields), nullptr);
  ClearVisualExtendedInfo(&source);
  ClearVisualExtendedInfo(nullptr);
}

TEST(RecordMemory, BitmapHeadersPadRowsToFourBytes) {
  BITMAPINFO* header = nullptr;
  CreateRGB24Header(header, 1, 3);
  ASSERT_NE(Ptr(header), nullptr);
  EXPECT_EQ(header->bmiHeader.biSizeImage, 12u);
  EXPECT_EQ(header->bmiHeader.biBitCount, 24);
  EXPECT_EQ(header->bmiHeader.biClrUsed, 0u);
  CreateGray8Header(header, 5, 3);  // replaces the block
  EXPECT_EQ(header->bmiHeader.biSize, 40u);
  EXPECT_EQ(header->bmiHeader.biWidth, 3);
  EXPECT_EQ(header->bmiHeader.biHeight, 5);
  EXPECT_EQ(header->bmiHeader.biPlanes, 1);
  EXPECT_EQ(header->bmiHeader.biSizeImage, 20u);
  EXPECT_EQ(header->bmiHeader.biClrUsed, 256u);
  EXPECT_EQ(header->bmiHeader.biClrImportant, 256u);
  EXPECT_EQ(header->bmiColors[200].rgbRed, 200);
  EXPECT_EQ(header->bmiColors[200].rgbBlue, 200);
  EXPECT_EQ(header->bmiColors[200].rgbReserved, 0);
  CreateGray8Header(header, 2, 1001);
  EXPECT_EQ(header->bmiHeader.biSizeImage, 2u * 1004u);

  TRawImageContainer image{header, static_cast<uint8_t*>(AllocRecordMemory(2 * 1004))};
  EXPECT_EQ(FreeRawImage(&image), 1);
  EXPECT_EQ(Ptr(image.bmi), nullptr);
  EXPECT_EQ(Ptr(image.bits), nullptr);
  EXPECT_EQ(FreeRawImage(nullptr), 0);
  header = nullptr;
  FreeHeader(header);
}

TAuthenticityElement* NewElement(int32_t type) {
  auto* e = static_cast<TAuthenticityElement*>(AllocRecordMemory(sizeof(TAuthenticityElement)));
  e->ElementType = type;
  e->ElementResult = 1;
  e->ElementDiagnose = 5;
  e->ElementRect = {1, 1, 9, 9};
  e->Reserved2 = 77;
  auto* areas = static_cast<TAreaArray*>(AllocRecordMemory(sizeof(TAreaArray)));
  areas->Count = 2;
  areas->List = static_cast<TRect*>(AllocRecordMemory(2 * sizeof(TRect)));
  areas->Points = static_cast<TPointArray*>(AllocRecordMemory(2 * sizeof(TPointArray)));
  areas->Points[0].PointCount = 3;
  areas->Points[0].PointsList = static_cast<POINT*>(AllocRecordMemory(3 * sizeof(POINT)));
  e->AreaList = areas;
  return e;
}

TEST(RecordMemory, AuthenticityRecordsAreFreedAndReset) {
  TAuthenticityElement* element = NewElement(12);
  ClearSecurityFeatureCheck(element);
  EXPECT_EQ(Ptr(element->AreaList), nullptr);
  EXPECT_EQ(element->ElementResult, 2);
  EXPECT_EQ(element->ElementDiagnose, 0);
  EXPECT_EQ(element->Visibility, 1u);
  EXPECT_EQ(element->CriticalFlag, 1u);
  EXPECT_EQ(element->ElementRect.right, 0);
  EXPECT_EQ(element->ElementType, 12);
  EXPECT_EQ(element->Reserved2, 77u);
  FreeRecordMemory(element);

  for (int32_t type : {1, 2, 4096, 8192}) {
    TAuthenticityCheckResult result{type, 1, 2, static_cast<void**>(AllocRecordMemory(2 * sizeof(void*)))};
    result.List[0] = NewElement(1);
    result.List[1] = NewElement(2);
    ClearAuthenticityCheckResult(&result);
    if (type == 1) {
      // Other check types are left as they are.
      EXPECT_EQ(result.Count, 2);
      EXPECT_EQ(result.Result, 1);
      for (int i = 0; i < 2; ++i) {
        ClearSecurityFeatureCheck(static_cast<TAuthenticityElement*>(result.List[i]));
        FreeRecordMemory(result.List[i]);
      }
      FreeRecordMemory(result.List);
    } else {
      EXPECT_EQ(result.Count, 0) << type;
      EXPECT_EQ(result.Result, 2) << type;
      EXPECT_EQ(Ptr(result.List), nullptr) << type;
    }
  }

  TObjectsList objects{7, 3, static_cast<TObjectProperties*>(AllocRecordMemory(3 * sizeof(TObjectProperties))), 0};
  ClearObjectsList(&objects);
  EXPECT_EQ(objects.Count, 0);
  EXPECT_EQ(Ptr(objects.Objects), nullptr);
  EXPECT_EQ(objects.ObjectsType, 7);
}

}  // namespace
}  // namespace quorzel

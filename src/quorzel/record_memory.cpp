#include "quorzel/record_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "quorzel/identifiers.h"

namespace quorzel {

namespace {

constexpr uint16_t kFieldTypeOther = 50;

template <typename T>
T* AllocArray(size_t count) {
  return static_cast<T*>(AllocRecordMemory(count * sizeof(T)));
}

char* CopyText(const char* text, size_t length) {
  char* copy = AllocArray<char>(length + 1);
  std::memcpy(copy, text, length);
  return copy;
}

int64_t Stride(int32_t width, int32_t bits) { return ((static_cast<int64_t>(width) * bits + 31) / 32) * 4; }

void CreateHeader(BITMAPINFO*& header, int32_t height, int32_t width, int32_t bits) {
  FreeHeader(header);
  auto* info = static_cast<BITMAPINFO*>(AllocRecordMemory(sizeof(BITMAPINFO)));
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  info->bmiHeader.biCompression = 0;
  info->bmiHeader.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(height) * Stride(width, bits));
  if (bits == 8) {
    info->bmiHeader.biClrUsed = 256;
    info->bmiHeader.biClrImportant = 256;
  }
  for (int i = 0; i < 256; ++i) {
    auto level = static_cast<BYTE>(i);
    info->bmiColors[i] = RGBQUAD{level, level, level, 0};
  }
  header = info;
}

}  // namespace

void* AllocRecordMemory(size_t bytes) {
  void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeRecordMemory(void* block) { std::free(block); }

void ClearVisualField(TDocVisualExtendedField* field) {
  if (!field) return;
  field->FieldRect = TRect{0, 0, 0, 0};
  field->wFieldType = kFieldTypeOther;
  field->wLCID = 0;
  field->Reserved3 = 0;  // font layer and index
  field->Validity = 0;
  field->InComparison = 0;
  std::memset(field->FieldName, 0, sizeof(field->FieldName));
  FreeRecordMemory(field->FieldMask);
  field->FieldMask = nullptr;
  FreeRecordMemory(field->Buf_Text);
  field->Buf_Text = nullptr;
  field->Buf_Length = 0;
  if (field->StringsResult) {
    for (int32_t i = 0; i < field->StringsCount; ++i) FreeRecordMemory(field->StringsResult[i].StringResult);
    FreeRecordMemory(field->StringsResult);
  }
  field->StringsResult = nullptr;
  field->StringsCount = 0;
}

void CopyVisualField(const TDocVisualExtendedField* source, TDocVisualExtendedField* dest) {
  if (!source || !dest || source == dest) return;
  ClearVisualField(dest);
  dest->FieldRect = source->FieldRect;
  dest->wFieldType = source->wFieldType;
  std::memcpy(dest->FieldName, source->FieldName, sizeof(dest->FieldName));
  dest->wLCID = source->wLCID;
  dest->Reserved3 = source->Reserved3;
  dest->InComparison = source->InComparison;
  dest->Validity = source->Validity;
  dest->Reserved2 = source->Reserved2;
  if (source->FieldMask && source->FieldMask[0] != '\0')
    dest->FieldMask = CopyText(source->FieldMask, std::strlen(source->FieldMask));
  if (source->StringsCount > 0 && source->StringsResult) {
    dest->StringsResult = AllocArray<TStringResultSDK>(static_cast<size_t>(source->StringsCount));
    dest->StringsCount = source->StringsCount;
    for (int32_t i = 0; i < source->StringsCount; ++i) {
      const TStringResultSDK& from = source->StringsResult[i];
      TStringResultSDK& to = dest->StringsResult[i];
      to.Reserved = from.Reserved;
      if (from.SymbolsCount > 0 && from.StringResult) {
        to.StringResult = AllocArray<TSymbolResult>(from.SymbolsCount);
        std::memcpy(to.StringResult, from.StringResult, from.SymbolsCount * sizeof(TSymbolResult));
        to.SymbolsCount = from.SymbolsCount;
      }
    }
  }
  if (source->Buf_Length > 0 && source->Buf_Text) {
    dest->Buf_Text = CopyText(source->Buf_Text, static_cast<size_t>(source->Buf_Length));
    dest->Buf_Length = source->Buf_Length;
  }
}

void ClearVisualExtendedInfo(TDocVisualExtendedInfo* info) {
  if (!info || info->nFields == 0) return;
  if (info->pArrayFields)
    for (uint32_t i = info->nFields; i-- > 0;) ClearVisualField(&info->pArrayFields[i]);
  FreeRecordMemory(info->pArrayFields);
  info->pArrayFields = nullptr;
  info->nFields = 0;
}

int32_t CopyVisualExtendedInfo(const TDocVisualExtendedInfo* source, TDocVisualExtendedInfo* dest) {
  if (!source || !dest || source == dest) return 0;
  ClearVisualExtendedInfo(dest);
  if (source->nFields == 0 || !source->pArrayFields) return 0;
  dest->pArrayFields = AllocArray<TDocVisualExtendedField>(source->nFields);
  dest->nFields = source->nFields;
  for (uint32_t i = 0; i < source->nFields; ++i) CopyVisualField(&source->pArrayFields[i], &dest->pArrayFields[i]);
  return 0;
}

void CreateGray8Header(BITMAPINFO*& header, int32_t height, int32_t width) { CreateHeader(header, height, width, 8); }
void CreateRGB24Header(BITMAPINFO*& header, int32_t height, int32_t width) { CreateHeader(header, height, width, 24); }

void FreeHeader(BITMAPINFO*& header) {
  FreeRecordMemory(header);
  header = nullptr;
}

int32_t FreeRawImage(TRawImageContainer* image) {
  if (!image) return 0;
  FreeRecordMemory(image->bmi);
  FreeRecordMemory(image->bits);
  image->bmi = nullptr;
  image->bits = nullptr;
  return 1;
}

void ClearSecurityFeatureCheck(TAuthenticityElement* check) {
  if (!check) return;
  if (TAreaArray* areas = check->AreaList) {
    if (areas->Points)
      for (int32_t i = 0; i < areas->Count; ++i) FreeRecordMemory(areas->Points[i].PointsList);
    FreeRecordMemory(areas->Points);
    FreeRecordMemory(areas->List);
    FreeRecordMemory(areas);
    check->AreaList = nullptr;
  }
  check->Visibility = 1;
  check->CriticalFlag = 1;
  check->ElementResult = ch_Check_WasNotDone;
  check->ElementDiagnose = 0;
  check->ElementRect = TRect{0, 0, 0, 0};
}

void ClearAuthenticityCheckResult(TAuthenticityCheckResult* result) {
  if (!result) return;
  if (result->Type != 2 && result->Type != 4096 && result->Type != 8192) return;
  if (result->List) {
    for (int32_t i = 0; i < result->Count; ++i) {
      auto* element = static_cast<TAuthenticityElement*>(result->List[i]);
      ClearSecurityFeatureCheck(element);
      FreeRecordMemory(element);
    }
    FreeRecordMemory(result->List);
  }
  result->List = nullptr;
  result->Count = 0;
  result->Result = ch_Check_WasNotDone;
}

void ClearObjectsList(TObjectsList* list) {
  if (!list) return;
  FreeRecordMemory(list->Objects);
  list->Objects = nullptr;
  list->Count = 0;
}

}  // namespace quorzel

// Deep copy and release of the result records that own memory.
#include "results/record_copies.h"

#include <cstring>

#include "results/record_memory.h"
#include "results/records/authenticity_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::DeleteBytes;
using results::NewArray;
using results::NewText;

namespace {

// A copy of a whole array as it was allocated; null for null.
template <class T>
T* CopyArray(const T* source) {
  size_t count = ArrayCount(source);
  T* copy = NewArray<T>(count);
  if (count != 0) std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

}  // namespace

TAreaArray* CopyAreaArray(const TAreaArray* source) {
  if (source == nullptr) return nullptr;
  auto* copy = new TAreaArray(*source);
  copy->List = CopyArray(source->List);
  copy->Points = CopyArray(source->Points);
  for (size_t i = 0; i < ArrayCount(copy->Points); ++i)
    copy->Points[i].PointsList = CopyArray(source->Points[i].PointsList);
  return copy;
}

void FreeAreaArray(TAreaArray* areas) {
  if (areas == nullptr) return;
  FreeNestedResultArrays(*areas);
  delete areas;
}

TDeviceInfo* CopyDeviceInfo(const TDeviceInfo& source) {
  auto* copy = new TDeviceInfo(source);
  copy->DirectShowName = NewText(static_cast<const char*>(source.DirectShowName));
  copy->SystemUID = NewText(static_cast<const char*>(source.SystemUID));
  copy->Name = NewText(static_cast<const char*>(source.Name));
  copy->LabelSerialNumberStr = NewText(static_cast<const char*>(source.LabelSerialNumberStr));
  return copy;
}

void FreeDeviceInfo(TDeviceInfo* info) {
  if (info == nullptr) return;
  DeleteBytes(info->DirectShowName);
  DeleteBytes(info->SystemUID);
  DeleteBytes(info->Name);
  DeleteBytes(info->LabelSerialNumberStr);
  delete info;
}

TDeviceTypeInfo* CopyDeviceTypeInfo(const TDeviceTypeInfo& source) {
  auto* copy = new TDeviceTypeInfo(source);
  copy->extension = source.extension != nullptr ? new TDeviceTypeExtension(*source.extension) : nullptr;
  return copy;
}

void FreeDeviceTypeInfo(TDeviceTypeInfo* info) {
  if (info == nullptr) return;
  delete info->extension;
  delete info;
}

TDocInfo* CopyDocInfo(const TDocInfo& source) {
  auto* copy = new TDocInfo(source);
  copy->m_pFields = CopyArray(source.m_pFields);
  for (size_t i = 0; i < ArrayCount(copy->m_pFields); ++i) {
    TDocFieldDesc& field = copy->m_pFields[i];
    if (field.m_ParamsFieldPhoto != nullptr) field.m_ParamsFieldPhoto = new TPhotoFieldParams(*field.m_ParamsFieldPhoto);
  }
  return copy;
}

void FreeDocInfoFields(TDocInfo& info) {
  for (size_t i = 0; i < ArrayCount(info.m_pFields); ++i) delete info.m_pFields[i].m_ParamsFieldPhoto;
  DeleteArray(info.m_pFields);
  info.m_pFields = nullptr;
}

void FreeDocInfo(TDocInfo* info) {
  if (info == nullptr) return;
  FreeDocInfoFields(*info);
  delete info;
}

TBindResult* CopyBindResult(const TBindResult& source) {
  auto* copy = new TBindResult(source);
  copy->pArrayResults = CopyArray(source.pArrayResults);
  for (size_t i = 0; i < ArrayCount(copy->pArrayResults); ++i)
    copy->pArrayResults[i].position = CopyArray(source.pArrayResults[i].position);
  return copy;
}

void FreeBindResult(TBindResult* result) {
  if (result == nullptr) return;
  for (size_t i = 0; i < ArrayCount(result->pArrayResults); ++i) DeleteArray(result->pArrayResults[i].position);
  DeleteArray(result->pArrayResults);
  delete result;
}

TImageQualityCheckList* CopyImageQualityCheckList(const TImageQualityCheckList& source) {
  auto* copy = new TImageQualityCheckList(source);
  size_t count = ArrayCount(source.List);
  copy->List = NewArray<TImageQualityCheck*>(count);
  for (size_t i = 0; i < count; ++i) {
    const TImageQualityCheck* check = source.List[i];
    if (check == nullptr) continue;
    copy->List[i] = new TImageQualityCheck(*check);
    copy->List[i]->areas = CopyAreaArray(check->areas);
  }
  return copy;
}

void FreeImageQualityCheckList(TImageQualityCheckList* list) {
  if (list == nullptr) return;
  for (size_t i = 0; i < ArrayCount(list->List); ++i) {
    TImageQualityCheck* check = list->List[i];
    if (check == nullptr) continue;
    FreeAreaArray(check->areas);
    delete check;
  }
  DeleteArray(list->List);
  delete list;
}

TFaceDetectionResult* CopyFaceDetectionResult(const TFaceDetectionResult& source) {
  auto* copy = new TFaceDetectionResult(source);
  copy->Res = CopyArray(source.Res);
  return copy;
}

void FreeFaceDetectionResult(TFaceDetectionResult* result) {
  if (result == nullptr) return;
  DeleteArray(result->Res);
  delete result;
}

TMainDocumentInfo* CopyMainDocumentInfo(const TMainDocumentInfo& source) {
  auto* copy = new TMainDocumentInfo(source);
  copy->ChildDocumentsList = CopyArray(source.ChildDocumentsList);
  return copy;
}

void FreeMainDocumentInfo(TMainDocumentInfo* info) {
  if (info == nullptr) return;
  DeleteArray(info->ChildDocumentsList);
  delete info;
}

TDatabaseCheckResult* CopyDatabaseCheckResult(const TDatabaseCheckResult& source) {
  auto* copy = new TDatabaseCheckResult(source);
  copy->recordsJson = NewText(static_cast<const char*>(source.recordsJson));
  copy->sqlRequest = NewText(static_cast<const char*>(source.sqlRequest));
  copy->recordsXml = NewText(static_cast<const char*>(source.recordsXml));
  return copy;
}

void FreeDatabaseCheckResult(TDatabaseCheckResult* result) {
  if (result == nullptr) return;
  DeleteBytes(result->recordsJson);
  DeleteBytes(result->sqlRequest);
  DeleteBytes(result->recordsXml);
  delete result;
}

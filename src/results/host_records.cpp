// Copies of records the host built with its own allocator: every array is
// read by the record's own count (checked beforehand by
// checkContainerCounts), and the copy is made the way the library makes its
// records (results::NewArray, NewText), so the usual release frees it.
#include "results/host_records.h"

#include <cstring>

#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/record_memory.h"

using results::NewArray;
using results::NewText;

namespace {

template <class T, class Count>
T* copyCounted(const T* source, Count count) {
  if (source == nullptr || count <= 0) return nullptr;
  T* copy = NewArray<T>(static_cast<size_t>(count));
  std::memcpy(copy, source, sizeof(T) * static_cast<size_t>(count));
  return copy;
}

TAreaArray* copyHostAreas(const TAreaArray* source) {
  if (source == nullptr) return nullptr;
  auto* copy = new TAreaArray(*source);
  copy->List = copyCounted(source->List, source->Count);
  copy->Points = copyCounted(source->Points, source->Count);
  if (copy->Points != nullptr)
    for (int32_t i = 0; i < source->Count; ++i)
      copy->Points[i].PointsList = copyCounted(source->Points[i].PointsList, source->Points[i].PointCount);
  if (copy->List == nullptr && copy->Points == nullptr) copy->Count = 0;
  return copy;
}

TRawImageContainer copyImage(const TRawImageContainer& source) {
  TRawImageContainer copy{nullptr, nullptr};
  copyRawImage(source, copy);
  return copy;
}

void* copyHostElement(AuthenticityElementKind kind, const void* element) {
  switch (kind) {
    case AuthenticityElementKind::General: {
      auto* e = new TAuthenticityElement(*static_cast<const TAuthenticityElement*>(element));
      e->AreaList = copyHostAreas(e->AreaList);
      return e;
    }
    case AuthenticityElementKind::Image: {
      const auto& from = *static_cast<const TAuthenticityImageElement*>(element);
      auto* e = new TAuthenticityImageElement(from);
      e->AreaList = copyHostAreas(from.AreaList);
      e->Image = copyImage(from.Image);
      e->EtalonImage = copyImage(from.EtalonImage);
      return e;
    }
    case AuthenticityElementKind::Fibers: {
      const auto& from = *static_cast<const TAuthenticityFibersElement*>(element);
      auto* e = new TAuthenticityFibersElement(from);
      e->RectArray = copyCounted(from.RectArray, from.RectCount);
      e->Width = copyCounted(from.Width, from.RectCount);
      e->Length = copyCounted(from.Length, from.RectCount);
      e->Area = copyCounted(from.Area, from.RectCount);
      return e;
    }
    case AuthenticityElementKind::PhotoIdent: {
      const auto& from = *static_cast<const TAuthenticityPhotoIdentElement*>(element);
      auto* e = new TAuthenticityPhotoIdentElement(from);
      e->SourceImage = copyImage(from.SourceImage);
      e->ResultImages.Images = nullptr;
      if (from.ResultImages.Images != nullptr && from.ResultImages.Count > 0) {
        e->ResultImages.Images = NewArray<TRawImageContainer>(static_cast<size_t>(from.ResultImages.Count));
        for (int32_t i = 0; i < from.ResultImages.Count; ++i)
          e->ResultImages.Images[i] = copyImage(from.ResultImages.Images[i]);
      }
      e->FieldTypesList = copyCounted(from.FieldTypesList, from.FieldTypesCount);
      return e;
    }
    case AuthenticityElementKind::SecurityText:
      return new TAuthenticityOCRSecurityTextElement(
          *static_cast<const TAuthenticityOCRSecurityTextElement*>(element));
    case AuthenticityElementKind::None:
      break;
  }
  return nullptr;
}

}  // namespace

TAuthenticityCheckList* CopyHostAuthenticityCheckList(const TAuthenticityCheckList& source) {
  auto* copy = new TAuthenticityCheckList{source.Count, nullptr};
  if (source.List == nullptr || source.Count <= 0) {
    copy->Count = 0;
    return copy;
  }
  try {
    copy->List = NewArray<TAuthenticityCheckResult*>(static_cast<size_t>(source.Count));
    for (int32_t c = 0; c < source.Count; ++c) {
      const TAuthenticityCheckResult* from = source.List[c];
      if (from == nullptr) continue;
      auto* check = new TAuthenticityCheckResult(*from);
      check->List = nullptr;
      copy->List[c] = check;
      const AuthenticityElementKind kind = AuthenticityElementKindOf(from->Type);
      // Checks without an element record keep their count only.
      if (kind == AuthenticityElementKind::None || from->List == nullptr || from->Count <= 0) continue;
      check->List = NewArray<void*>(static_cast<size_t>(from->Count));
      for (int32_t e = 0; e < from->Count; ++e)
        if (from->List[e] != nullptr) check->List[e] = copyHostElement(kind, from->List[e]);
    }
  } catch (...) {
    FreeAuthenticityCheckList(copy);
    throw;
  }
  return copy;
}

TListVerifiedFields* CopyHostListVerifiedFields(const TListVerifiedFields& source) {
  auto* copy = new TListVerifiedFields();
  copy->pDateFormat = NewText(source.pDateFormat);
  if (source.pFieldMaps == nullptr || source.Count == 0) return copy;
  copy->pFieldMaps = NewArray<TVerifiedFieldMap>(source.Count);
  copy->Count = copy->Capacity = source.Count;
  for (uint32_t i = 0; i < source.Count; ++i) {
    const TVerifiedFieldMap& from = source.pFieldMaps[i];
    TVerifiedFieldMap& to = copy->pFieldMaps[i];
    to = from;
    to.Field_MRZ = NewText(from.Field_MRZ);
    to.Field_RFID = NewText(from.Field_RFID);
    to.Field_Visual = NewText(from.Field_Visual);
    to.Field_Barcode = NewText(from.Field_Barcode);
  }
  return copy;
}

TCandidatesList* CopyHostCandidatesList(const TCandidatesList& source) {
  auto* copy = new TCandidatesList(source);
  copy->Candidates = nullptr;
  if (source.Candidates == nullptr || source.Count == 0) {
    copy->Count = 0;
    return copy;
  }
  copy->Candidates = NewArray<TOneCandidate>(source.Count);
  for (uint32_t i = 0; i < source.Count; ++i) CopyOneCandidateInto(source.Candidates[i], copy->Candidates[i]);
  return copy;
}

TListDocsInfo* CopyHostListDocsInfo(const TListDocsInfo& source) {
  auto* copy = new TListDocsInfo(source);
  copy->ArrayOfDocs = copyCounted(source.ArrayOfDocs, source.Count);
  if (copy->ArrayOfDocs == nullptr) copy->Count = 0;
  return copy;
}

TImageQualityCheckList* CopyHostImageQualityCheckList(const TImageQualityCheckList& source) {
  auto* copy = new TImageQualityCheckList(source);
  copy->List = nullptr;
  if (source.List == nullptr || source.Count == 0) {
    copy->Count = 0;
    return copy;
  }
  copy->List = NewArray<TImageQualityCheck*>(source.Count);
  for (uint32_t i = 0; i < source.Count; ++i) {
    if (source.List[i] == nullptr) continue;
    copy->List[i] = new TImageQualityCheck(*source.List[i]);
    copy->List[i]->areas = copyHostAreas(source.List[i]->areas);
  }
  return copy;
}

TFaceDetectionResult* CopyHostFaceDetectionResult(const TFaceDetectionResult& source) {
  auto* copy = new TFaceDetectionResult(source);
  copy->Res = copyCounted(source.Res, source.Count);
  if (copy->Res == nullptr) copy->Count = 0;
  return copy;
}

TMainDocumentInfo* CopyHostMainDocumentInfo(const TMainDocumentInfo& source) {
  auto* copy = new TMainDocumentInfo(source);
  copy->ChildDocumentsList = copyCounted(source.ChildDocumentsList, source.ChildCount);
  if (copy->ChildDocumentsList == nullptr) copy->ChildCount = 0;
  return copy;
}

TBindResult* CopyHostBindResult(const TBindResult& source) {
  auto* copy = new TBindResult(source);
  copy->pArrayResults = copyCounted(source.pArrayResults, source.nLayers);
  if (copy->pArrayResults == nullptr) {
    copy->nLayers = 0;
    return copy;
  }
  for (int32_t i = 0; i < source.nLayers; ++i)
    copy->pArrayResults[i].position =
        copyCounted(source.pArrayResults[i].position, source.pArrayResults[i].countPosition);
  return copy;
}

TDocInfo* CopyHostDocInfo(const TDocInfo& source) {
  auto* copy = new TDocInfo(source);
  copy->m_pFields = copyCounted(source.m_pFields, source.m_nFields);
  if (copy->m_pFields == nullptr) {
    copy->m_nFields = 0;
    return copy;
  }
  for (int32_t i = 0; i < source.m_nFields; ++i) {
    TDocFieldDesc& field = copy->m_pFields[i];
    if (field.m_ParamsFieldPhoto != nullptr) field.m_ParamsFieldPhoto = new TPhotoFieldParams(*field.m_ParamsFieldPhoto);
  }
  return copy;
}

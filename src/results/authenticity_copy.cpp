// Deep copy and release of authenticity check lists, element by element
// according to the record kind of each check type.
#include <algorithm>
#include <cstring>

#include "results/raw_image.h"
#include "results/record_copies.h"
#include "results/record_memory.h"
#include "results/records/authenticity_records.h"

using results::ArrayCount;
using results::DeleteArray;
using results::NewArray;


namespace {

template <class T>
T* CopyArray(const T* source) {
  size_t count = ArrayCount(source);
  T* copy = NewArray<T>(count);
  if (count) std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

TRawImageContainer CopyImage(const TRawImageContainer& source) {
  TRawImageContainer copy{nullptr, nullptr};
  copyRawImage(source, copy);
  return copy;
}

void* CopyElement(AuthenticityElementKind kind, const void* element) {
  switch (kind) {
    case AuthenticityElementKind::General: {
      auto* e = new TAuthenticityElement(*static_cast<const TAuthenticityElement*>(element));
      e->AreaList = CopyAreaArray(e->AreaList);
      return e;
    }
    case AuthenticityElementKind::Image: {
      auto* e = new TAuthenticityImageElement(*static_cast<const TAuthenticityImageElement*>(element));
      e->AreaList = CopyAreaArray(e->AreaList);
      e->Image = CopyImage(e->Image);
      e->EtalonImage = CopyImage(e->EtalonImage);
      return e;
    }
    case AuthenticityElementKind::Fibers: {
      auto* e = new TAuthenticityFibersElement(*static_cast<const TAuthenticityFibersElement*>(element));
      e->RectArray = CopyArray(e->RectArray);
      e->Width = CopyArray(e->Width);
      e->Length = CopyArray(e->Length);
      e->Area = CopyArray(e->Area);
      return e;
    }
    case AuthenticityElementKind::PhotoIdent: {
      auto* e = new TAuthenticityPhotoIdentElement(
          *static_cast<const TAuthenticityPhotoIdentElement*>(element));
      e->SourceImage = CopyImage(e->SourceImage);
      const TRawImageContainer* images = e->ResultImages.Images;
      e->ResultImages.Images = NewArray<TRawImageContainer>(ArrayCount(images));
      for (size_t i = 0; i < ArrayCount(images); ++i) e->ResultImages.Images[i] = CopyImage(images[i]);
      e->FieldTypesList = CopyArray(e->FieldTypesList);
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

void FreeElement(AuthenticityElementKind kind, void* element) {
  if (!element) return;
  switch (kind) {
    case AuthenticityElementKind::General: {
      auto* e = static_cast<TAuthenticityElement*>(element);
      FreeAreaArray(e->AreaList);
      delete e;
      break;
    }
    case AuthenticityElementKind::Image: {
      auto* e = static_cast<TAuthenticityImageElement*>(element);
      FreeAreaArray(e->AreaList);
      FreeRawImageBlocks(e->Image);
      FreeRawImageBlocks(e->EtalonImage);
      delete e;
      break;
    }
    case AuthenticityElementKind::Fibers: {
      auto* e = static_cast<TAuthenticityFibersElement*>(element);
      DeleteArray(e->RectArray);
      DeleteArray(e->Width);
      DeleteArray(e->Length);
      DeleteArray(e->Area);
      delete e;
      break;
    }
    case AuthenticityElementKind::PhotoIdent: {
      auto* e = static_cast<TAuthenticityPhotoIdentElement*>(element);
      freeAuthElementBuffers(e);
      delete e;
      break;
    }
    case AuthenticityElementKind::SecurityText:
      delete static_cast<TAuthenticityOCRSecurityTextElement*>(element);
      break;
    case AuthenticityElementKind::None:
      // Types without an element record never get elements from this
      // library; nothing is known about what such a pointer holds.
      break;
  }
}

}  // namespace

TAuthenticityPhotoIdentElement* freeAuthElementBuffers(TAuthenticityPhotoIdentElement* e) {
  if (!e) return nullptr;
  FreeRawImageBlocks(e->SourceImage);
  for (size_t i = 0; i < ArrayCount(e->ResultImages.Images); ++i) FreeRawImageBlocks(e->ResultImages.Images[i]);
  DeleteArray(e->ResultImages.Images);
  DeleteArray(e->FieldTypesList);
  e->ResultImages.Images = nullptr;
  e->ResultImages.Count = 0;
  e->FieldTypesList = nullptr;
  e->FieldTypesCount = 0;
  return e;
}

AuthenticityElementKind AuthenticityElementKindOf(int32_t checkType) {
  using K = AuthenticityElementKind;
  switch (static_cast<uint32_t>(checkType)) {
    case 1: case 2: case 8: case 512: case 0x1000: case 0x2000: case 0x10000:
    case 0x400000: case 0x800000: case 0x80000000:
      return K::General;
    // The infrared luminescence check (2048) carries image elements like the
    // pattern checks: a copy that dropped them would lose its findings.
    case 4: case 32: case 1024: case 2048: case 0x8000: case 0x20000: case 0x40000:
    case 0x80000: case 0x100000: case 0x200000:
      return K::Image;
    case 16: case 0x4000:
      return K::Fibers;
    case 128: case 256:
      return K::PhotoIdent;
    case 64: case 0x1000000:
      return K::SecurityText;
    default:
      return K::None;
  }
}

TAuthenticityCheckList* CopyAuthenticityCheckList(const TAuthenticityCheckList& source) {
  auto* copy = new TAuthenticityCheckList{source.Count, nullptr};
  size_t checks = ArrayCount(source.List);
  copy->List = NewArray<TAuthenticityCheckResult*>(checks);
  for (size_t c = 0; c < checks; ++c) {
    const TAuthenticityCheckResult* from = source.List[c];
    if (!from) continue;
    auto* check = new TAuthenticityCheckResult(*from);
    AuthenticityElementKind kind = AuthenticityElementKindOf(from->Type);
    size_t elements = ArrayCount(from->List);
    check->List = NewArray<void*>(elements);
    for (size_t e = 0; e < elements; ++e)
      if (from->List[e]) check->List[e] = CopyElement(kind, from->List[e]);
    copy->List[c] = check;
  }
  return copy;
}

void FreeAuthenticityCheckList(TAuthenticityCheckList* list) {
  if (!list) return;
  size_t checks = ArrayCount(list->List);
  for (size_t c = 0; c < checks; ++c) {
    TAuthenticityCheckResult* check = list->List[c];
    if (!check) continue;
    AuthenticityElementKind kind = AuthenticityElementKindOf(check->Type);
    for (size_t e = 0; e < ArrayCount(check->List); ++e) FreeElement(kind, check->List[e]);
    DeleteArray(check->List);
    delete check;
  }
  DeleteArray(list->List);
  delete list;
}

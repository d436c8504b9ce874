#include "procmgr/ContainerChecks.h"

#include <cstring>

#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "procmgr/helpers/authenticity_helpers.h"

namespace {

constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kAuthenticity = 20;

// A seal payload of the standard forms ("IDB1" among them), and also a
// payload that begins with the barcode identifier "RDB" and a flag character
// A-D: codes made to the published barcode layout carry that identifier
// instead, and the seal test alone would take them for no seal. Every read
// stays inside the module's bytes.
bool IsIdbPayload(const TBarCodeModule& module) {
  if (!module.mData || module.mLength <= 0) return false;
  if (module.mLength >= 4 && std::memcmp(module.mData, "RDB", 3) == 0 && module.mData[3] >= 'A' &&
      module.mData[3] <= 'D')
    return true;
  return rclhelp::isSealBarcodePayload(std::vector<uint8_t>(module.mData, module.mData + module.mLength));
}

// The element type of an element record by the check's element kind.
bool ElementTypeOf(AuthenticityElementKind kind, const void* element, int32_t& type) {
  switch (kind) {
    case AuthenticityElementKind::General:
      type = static_cast<const TAuthenticityElement*>(element)->ElementType;
      return true;
    case AuthenticityElementKind::Image:
      type = static_cast<const TAuthenticityImageElement*>(element)->ElementType;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool hasIdbBarcode(const std::vector<const TResultContainer*>& containers) {
  for (const TResultContainer* c : containers) {
    if (!c || c->result_type != kBarCodes || !c->buffer) continue;
    const auto* info = reinterpret_cast<const TDocBarCodeInfo*>(c->buffer);
    for (uint32_t f = 0; info->pArrayFields && f < info->nFields; ++f) {
      const TDocBarCodeField& field = info->pArrayFields[f];
      if (field.bcDataModule && field.bcCountModule > 0 && IsIdbPayload(field.bcDataModule[0])) return true;
    }
  }
  return false;
}

bool hasAuthCheckElementOfType(const std::vector<const TResultContainer*>& containers, int32_t checkType,
                               int32_t elementType) {
  for (const TResultContainer* c : containers) {
    if (!c || c->result_type != kAuthenticity || !c->buffer) continue;
    const auto* list = reinterpret_cast<const TAuthenticityCheckList*>(c->buffer);
    for (int32_t i = 0; list->List && i < list->Count; ++i) {
      const TAuthenticityCheckResult* check = list->List[i];
      if (!check || check->Type != checkType || !check->List) continue;
      const AuthenticityElementKind kind = AuthenticityElementKindOf(check->Type);
      for (int32_t e = 0; e < check->Count; ++e) {
        int32_t type = 0;
        if (check->List[e] && ElementTypeOf(kind, check->List[e], type) && type == elementType) return true;
      }
    }
  }
  return false;
}

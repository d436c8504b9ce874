// Test records of authenticity checks: an element of the record type the
// check type uses (the copy and free routines read them by that type), with
// its result and diagnosis set.
#pragma once

#include <cstdint>

#include "results/records/authenticity_records.h"

namespace authtest {

inline void* NewElementFor(int32_t checkType, uint16_t result, uint16_t diagnose) {
  auto set = [&](auto* element) {
    element->ElementResult = result;
    element->ElementDiagnose = diagnose;
    return static_cast<void*>(element);
  };
  switch (AuthenticityElementKindOf(checkType)) {
    case AuthenticityElementKind::Image: return set(new TAuthenticityImageElement{});
    case AuthenticityElementKind::Fibers: return set(new TAuthenticityFibersElement{});
    case AuthenticityElementKind::PhotoIdent: return set(new TAuthenticityPhotoIdentElement{});
    case AuthenticityElementKind::SecurityText: return set(new TAuthenticityOCRSecurityTextElement{});
    default: return set(new TAuthenticityElement{});
  }
}

}  // namespace authtest

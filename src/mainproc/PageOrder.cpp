// The order of a scan's pages before they are handed over: pages with a
// recognised document come first, a page or side named as such is followed
// by the next named document, and without names a page with a portrait
// comes first.
#include <cctype>
#include <cstring>

#include "api/ApiCodes.h"
#include "api/Lumtar40.h"
#include "results/records/graphic_records.h"

namespace {

constexpr uint32_t kChosenDocumentType = 9;

bool HasPortrait(Lumtar40& object, int32_t page) {
  const TResultContainer* c = object.FindResultByTypeAndPage(lumtar40::rtype::Graphics, page);
  if (!c || !c->buffer) return false;
  const auto* info = reinterpret_cast<const TDocGraphicsInfo*>(c->buffer);
  for (uint32_t i = 0; info->pArrayFields && i < info->nFields; ++i)
    if (info->pArrayFields[i].FieldType == kGraphicFieldPortrait) return true;
  return false;
}

}  // namespace

std::string Lumtar40::GetPageDocumentName(int32_t page) {
  const TResultContainer* c = FindResultByTypeAndPage(kChosenDocumentType, page);
  if (!c || !c->buffer) return {};
  const char* name = nullptr;
  std::memcpy(&name, c->buffer, sizeof(name));
  return name ? std::string(name) : std::string();
}

bool Lumtar40::HasPageOrSideName(int32_t page) {
  std::string name = GetPageDocumentName(page);
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name.find(" PAGE ") != std::string::npos || name.find(" SIDE ") != std::string::npos;
}

bool Lumtar40::OrderPagesByDocument(int32_t first, int32_t last) {
  if (first == last) return false;
  bool named = false;
  if (first <= last) {
    for (int32_t p = first; p <= last; ++p) {
      const std::string name = GetPageDocumentName(p);
      if (!name.empty()) {
        named = true;
        if (HasPageOrSideName(p)) {
          for (int32_t q = p + 1; q <= last; ++q) {
            const std::string other = GetPageDocumentName(q);
            if (!other.empty() && !HasPageOrSideName(q)) {
              SwapPages(p, q);
              p = q;
              break;
            }
          }
        }
        continue;
      }
      for (int32_t q = p + 1; q <= last; ++q) {
        if (GetPageDocumentName(q).empty()) continue;
        SwapPages(p, q);
        --p;  // the page now at p is examined again
        break;
      }
    }
  }
  if (named) return true;
  for (int32_t b = last; b > first; --b) {
    if (!HasPortrait(*this, b)) continue;
    int32_t target = first;
    for (int32_t k = b - 1; k > first; --k)
      if (HasPortrait(*this, k)) {
        target = k + 1;
        break;
      }
    if (!HasPortrait(*this, target)) SwapPages(b, target);
  }
  return true;
}

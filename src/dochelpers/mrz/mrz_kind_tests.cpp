// MRZ text prefixes and the kind tests made before document location.
#include <cmath>
#include <cstring>

#include "common/log/function_scope.h"
#include "dochelpers/mrz/mrz_geometry.h"

namespace {

// Answers questions about a document's MRZ from the text and detector results in a container list.
// The lookups return null for a missing container, buffer or field, and the text reader turns null
// into an empty string, so the tests can chain them without checks of their own. The prefix, visa
// and passport tests work on that text; the template test adds the detector's format and row
// count.
constexpr uint32_t kResultMrzText = 3;
constexpr uint32_t kResultMrzDetector = 87;
constexpr uint16_t kFieldDocumentNumber = 2;
constexpr uint16_t kFieldMrzStrings = 51;
constexpr uint32_t kVisaMrzFormat = 29;

const TDocVisualExtendedInfo* FirstMrzText(const TResultContainerList* list) {
  const TResultContainer* c = TResultContainerList::Find(list, kResultMrzText);
  return (c == nullptr || c->buffer == nullptr) ? nullptr : reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
}

const TDocVisualExtendedField* FirstField(const TDocVisualExtendedInfo* info, uint16_t type) {
  if (info == nullptr || info->pArrayFields == nullptr) return nullptr;
  for (uint32_t i = 0; i < info->nFields; ++i) {
    if (info->pArrayFields[i].wFieldType == type) return &info->pArrayFields[i];
  }
  return nullptr;
}

// The field's text without its terminator (Buf_Length counts it).
std::string TextOf(const TDocVisualExtendedField* field) {
  if (field == nullptr || field->Buf_Text == nullptr || field->Buf_Length <= 0) return std::string();
  return std::string(field->Buf_Text, strnlen(field->Buf_Text, static_cast<size_t>(field->Buf_Length)));
}

const TResultMRZDetector* FirstDetector(const TResultContainerList* list) {
  const TResultContainer* c = TResultContainerList::Find(list, kResultMrzDetector);
  return (c == nullptr || c->buffer == nullptr) ? nullptr : reinterpret_cast<const TResultMRZDetector*>(c->buffer);
}

}  // namespace

namespace MRZAnalyze {

float resolutionFromMrzWidth(const TResultContainerList* list) {
  common::log::function_scope fs_("MRZAnalyze::resolutionFromMrzWidth");
  common::log::function_scope_guard guard(fs_);
  const TResultMRZDetector* detector = FirstDetector(list);
  if (detector == nullptr) return 0.0f;
  // The eight floats are x, y pairs. Corners 0 and 3 give the left midpoint, corners 1 and 2 the
  // right one: (0,0), (100,0), (100,20), (0,20) give (0,10) and (100,10), so a width of 100.
  const float* q = detector->boundingQuadrangle;
  const float leftX = (q[0] + q[6]) / 2.0f, leftY = (q[1] + q[7]) / 2.0f;
  const float rightX = (q[2] + q[4]) / 2.0f, rightY = (q[3] + q[5]) / 2.0f;
  const float width = std::hypot(rightX - leftX, rightY - leftY);
  fs_.log("result: {}", width);
  return width;
}

}  // namespace MRZAnalyze

std::string MrzTextPrefix(const TResultContainerList* list, int32_t n) {
  const std::string text = TextOf(FirstField(FirstMrzText(list), kFieldMrzStrings));
  return n < 0 ? text : text.substr(0, static_cast<size_t>(n));
}

bool MrzStartsWithAnyPrefix(const TResultContainerList* list, const std::vector<std::string>& prefixes) {
  const std::string text = MrzTextPrefix(list, -1);
  for (const std::string& p : prefixes) {
    // A text shorter than the prefix is compared whole with the longer prefix and cannot be equal:
    // "P<U" does not match "P<USA".
    if (text.compare(0, std::min(text.size(), p.size()), p) == 0) return true;
  }
  return false;
}

bool IsVisaMrz(const TResultContainerList* list) {
  const TDocVisualExtendedField* strings = FirstField(FirstMrzText(list), kFieldMrzStrings);
  const std::string text = TextOf(strings);
  // Also guards the dereference below: TextOf gives an empty string for a null field, so a
  // non-empty text proves that strings is not null.
  if (text.empty()) return false;
  return strings->Reserved2 == kVisaMrzFormat || text[0] == 'V';
}

bool IsUsaPassportWithDigitNumber(const TResultContainerList* list) {
  const TDocVisualExtendedInfo* info = FirstMrzText(list);
  if (info == nullptr || !MrzStartsWithAnyPrefix(list, {"P<USA"})) return false;
  const std::string number = TextOf(FirstField(info, kFieldDocumentNumber));
  return !number.empty() && number[0] >= '0' && number[0] <= '9';
}

bool IsMrzTemplateApplicable(const TResultContainerList* list) {
  const TResultMRZDetector* detector = FirstDetector(list);
  if (detector == nullptr) return true;
  const std::string s = MrzTextPrefix(list, 5);
  // Besides leaving short texts undecided, this keeps s[0] and the compare at position 2 within
  // range.
  if (s.size() < 5) return true;
  if (detector->MRZFormat == kMrzKindId1OneLine || (detector->MRZFormat == kMrzKindId1 && detector->MRZRowsNum == 1) ||
      IsVisaMrz(list)) {
    return false;
  }
  // The second character is free here, so "IDLVA" and "I<LVA" both match; the codes below must
  // match in all five characters.
  if (s[0] == 'I' && s.compare(2, 3, "LVA") == 0) return false;
  return s != "IDPRY" && s != "IDARG" && s != "IDECU";
}

#include "quorzel/record_lookups.h"

#include <algorithm>
#include <cstring>

#include "quorzel/identifiers.h"

namespace quorzel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kInfraredFallbackLight = 0x2000000;
// The document-type identifier of a chosen candidate record.
constexpr uint32_t kCandidateIdOffset = 8;

TRawImageContainer* FirstImage(const TResultContainerList* list, bool (*match)(uint32_t, uint32_t), uint32_t light) {
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type == kResultTypeRawImage && match(c.light, light))
      return reinterpret_cast<TRawImageContainer*>(c.buffer);
  }
  return nullptr;
}

bool Equal(uint32_t a, uint32_t b) { return a == b; }

}  // namespace

std::string MRZRecordToString(const TDocVisualExtendedField* field) {
  std::string text;
  if (!field || !field->StringsResult) return text;
  for (int32_t i = 0; i < field->StringsCount; ++i) {
    const TStringResultSDK& line = field->StringsResult[i];
    if (!line.StringResult) continue;
    for (uint32_t j = 0; j < line.SymbolsCount; ++j)
      text += static_cast<char>(line.StringResult[j].ListOfCandidates[0].SymbolCode & 0xFF);
  }
  return text;
}

void FillTestQualityStrings(const TDocVisualExtendedInfo* info, TDocMRZTestQuality& quality) {
  if (!info || info->nFields == 0 || !info->pArrayFields) return;
  const TDocVisualExtendedField& field = info->pArrayFields[0];
  const int32_t lines = std::clamp(field.StringsCount, 0, TDocMRZTestQuality::kMaxStrings);
  quality.StrCount = lines;
  if (!field.StringsResult) return;
  const float angle = static_cast<float>(field.InComparison * kPi / 180000.0);
  for (int32_t i = 0; i < lines; ++i) {
    const TStringResultSDK& line = field.StringsResult[i];
    TMRZQualityString& out = quality.Strings[i];
    const uint32_t symbols = std::min<uint32_t>(line.SymbolsCount, TMRZQualityString::kMaxSymbols);
    out.SymbolsCount = static_cast<int32_t>(symbols);
    out.StringAngle = angle;
    if (!line.StringResult) continue;
    for (uint32_t j = 0; j < symbols; ++j) {
      const TSymbolResult& symbol = line.StringResult[j];
      out.SymbolsEstimations[j].CharSymbol = static_cast<char>(symbol.ListOfCandidates[0].SymbolCode & 0xFF);
      out.SymbolsEstimations[j].SymbolBounds = symbol.SymbolRect;
    }
  }
}

void ClearRectList(void* list) {
  if (!list) return;
  auto* bytes = static_cast<uint8_t*>(list);
  int32_t count = 0;
  std::memcpy(&count, bytes, sizeof(count));
  for (int32_t i = 0; i < count; ++i) std::memset(bytes + 4 + static_cast<size_t>(i) * kRectListEntrySize + 4, 0, 16);
}

int32_t GetDocumentTypeId(const TResultContainerList* list) {
  if (!list || !list->List) return -1;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != kResultTypeChosenDocumentTypeCandidate || !c.buffer) continue;
    // A record whose stated length ends before the identifier holds none and
    // is passed over like one without a buffer. A length of 0 states nothing
    // (a record handed by reference), as the security-pattern elements read
    // it too.
    if (c.buf_length != 0 && c.buf_length < kCandidateIdOffset + sizeof(int32_t)) continue;
    int32_t id = 0;
    std::memcpy(&id, c.buffer + kCandidateIdOffset, sizeof(id));
    return id;
  }
  return -1;
}

TRawImageContainer* FindRawImageByLight(const TResultContainerList* list, uint32_t light) {
  if (!list || !list->List) return nullptr;
  if (TRawImageContainer* image = FirstImage(list, &LightsMatch, light)) return image;
  if (IsInfraredLight(light)) return FirstImage(list, &Equal, kInfraredFallbackLight);
  return nullptr;
}

TRawImageContainer* FindWhiteRawImage(const TResultContainerList* list) {
  for (uint32_t light : {6u, 0x800000u, 2u, 4u})
    if (TRawImageContainer* image = FindRawImageByLight(list, light)) return image;
  return nullptr;
}

TRawImageContainer* FindInfraredRawImage(const TResultContainerList* list) {
  for (uint32_t light : {24u, 0x1000000u, 8u, 16u})
    if (TRawImageContainer* image = FindRawImageByLight(list, light)) return image;
  return nullptr;
}

TDocVisualExtendedField* FindVisualOcrField(const TResultContainerList* list, int32_t field_type) {
  const TResultContainer* c = FindContainerByType(kResultTypeVisualOcrExtended, list);
  if (!c || !c->buffer) return nullptr;
  const auto* info = reinterpret_cast<const TDocVisualExtendedInfo*>(c->buffer);
  if (info->nFields == 0 || !info->pArrayFields) return nullptr;
  if (field_type == -1) return &info->pArrayFields[0];
  for (uint32_t i = 0; i < info->nFields; ++i)
    if (static_cast<int32_t>(info->pArrayFields[i].wFieldType) == field_type) return &info->pArrayFields[i];
  return nullptr;
}

}  // namespace quorzel

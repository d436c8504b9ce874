// The count checks every container copy makes before it reads a buffer: a
// count beyond the capacity of a fixed record, a negative count, or a
// non-zero count whose array is missing means a broken record, and the copy
// is refused with std::length_error before anything is allocated.
#include "results/container_counts.h"

#include <stdexcept>
#include <string>
#include <type_traits>

#include "results/record_memory.h"

#include "results/records/authenticity_records.h"
#include "results/records/barcode_records.h"
#include "results/records/bind_records.h"
#include "results/records/candidate_records.h"
#include "results/records/chip_data_records.h"
#include "results/records/doc_info_records.h"
#include "results/records/face_detection_records.h"
#include "results/records/graphic_records.h"
#include "results/records/image_quality_records.h"
#include "results/records/image_result_records.h"
#include "results/records/main_document_records.h"
#include "results/records/mrz_detector_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/text_result_records.h"
#include "results/records/verified_field_records.h"
#include "results/records/visual_field_records.h"

namespace {

[[noreturn]] void refuse(uint32_t resultType, const char* what) {
  throw std::length_error("Container of type " + std::to_string(resultType) + ": " + what);
}

// Arrays the host built carry no allocation header: their counts are only
// bounded by what any real record holds.
constexpr size_t kMaxHostElements = 100000;

thread_local bool hostArrays = false;

// A count and its array: the count must not be negative, a non-zero count
// needs the array, and the count must not exceed the array (the length it
// was allocated with, or for host arrays a sane bound). Returns the count.
template <class Count, class Array>
size_t checkArray(uint32_t type, Count count, const Array* array, const char* what) {
  if constexpr (std::is_signed_v<Count>)
    if (count < 0) refuse(type, what);
  if (count == 0) return 0;
  if (array == nullptr) refuse(type, what);
  const size_t n = static_cast<size_t>(count);
  if (hostArrays ? n > kMaxHostElements : n > results::ArrayCount(array)) refuse(type, what);
  return n;
}

void checkAreas(uint32_t type, const TAreaArray* areas) {
  if (areas == nullptr) return;
  checkArray(type, areas->Count, areas->List, "area rectangles");
  if (areas->Points != nullptr) {
    const size_t lists = checkArray(type, areas->Count, areas->Points, "area point lists");
    for (size_t i = 0; i < lists; ++i)
      checkArray(type, areas->Points[i].PointCount, areas->Points[i].PointsList, "area points");
  }
}

void checkTextFields(uint32_t type, const TDocVisualExtendedInfo& info) {
  const size_t fields = checkArray(type, info.nFields, info.pArrayFields, "text fields");
  for (size_t f = 0; f < fields; ++f) {
    const TDocVisualExtendedField& field = info.pArrayFields[f];
    if (field.Buf_Length < 0 && field.Buf_Text != nullptr) refuse(type, "text value length");
    const size_t lines = checkArray(type, field.StringsCount, field.StringsResult, "text lines");
    for (size_t s = 0; s < lines; ++s) {
      const TStringResultSDK& line = field.StringsResult[s];
      const size_t symbols = checkArray(type, line.SymbolsCount, line.StringResult, "text symbols");
      for (size_t k = 0; k < symbols; ++k)
        if (line.StringResult[k].CandidatesCount > 4) refuse(type, "symbol candidates above 4");
    }
  }
}

void checkBarcodes(uint32_t type, const TDocBarCodeInfo& info) {
  const size_t fields = checkArray(type, info.nFields, info.pArrayFields, "barcode fields");
  for (size_t f = 0; f < fields; ++f) {
    const TDocBarCodeField& field = info.pArrayFields[f];
    const size_t modules = checkArray(type, field.bcCountModule, field.bcDataModule, "barcode modules");
    for (size_t m = 0; m < modules; ++m) {
      const TBarCodeModule& module = field.bcDataModule[m];
      if (module.mLength < 0 || (module.mLength > 0 && module.mData == nullptr)) refuse(type, "barcode module data");
    }
  }
}

void checkMrzQuality(uint32_t type, const TDocMRZTestQuality& q) {
  if (q.StrCount < 0 || q.StrCount > TDocMRZTestQuality::kMaxStrings) refuse(type, "MRZ rows above 3");
  for (int32_t s = 0; s < q.StrCount; ++s) {
    const TMRZQualityString& row = q.Strings[s];
    if (row.FieldCount < 0 || row.FieldCount > TMRZQualityString::kMaxFields)
      refuse(type, "field checks above 12");
    if (row.SymbolsCount < 0 || row.SymbolsCount > TMRZQualityString::kMaxSymbols)
      refuse(type, "symbols above 44");
  }
}

void checkMrzDetector(uint32_t type, const TResultMRZDetector& d) {
  if (d.MRZRowsNum < 0 || d.MRZRowsNum > TResultMRZDetector::kMaxRows) refuse(type, "MRZ rows above 3");
  for (int32_t r = 0; r < d.MRZRowsNum; ++r)
    if (d.MRZRows[r].length < 0 || d.MRZRows[r].length > TMRZDetectorRow::kMaxSymbols)
      refuse(type, "row symbols above 88");
}

void checkCandidate(uint32_t type, const TOneCandidate& c) {
  if (c.ZelmIDList == nullptr) return;
  const TZelmIDList& ids = *c.ZelmIDList;
  if (ids.Count != 0 && ids.List == nullptr) refuse(type, "candidate identifiers");
}

void checkAuthenticity(uint32_t type, const TAuthenticityCheckList& list) {
  const size_t checks = checkArray(type, list.Count, list.List, "authenticity checks");
  for (size_t c = 0; c < checks; ++c) {
    const TAuthenticityCheckResult* check = list.List[c];
    if (check == nullptr) continue;
    const AuthenticityElementKind kind = AuthenticityElementKindOf(check->Type);
    // Checks without an element record carry a count only.
    if (kind == AuthenticityElementKind::None) continue;
    const size_t elements = checkArray(type, check->Count, check->List, "authenticity elements");
    for (size_t e = 0; e < elements; ++e) {
      const void* element = check->List[e];
      if (element == nullptr) continue;
      switch (kind) {
        case AuthenticityElementKind::General:
          checkAreas(type, static_cast<const TAuthenticityElement*>(element)->AreaList);
          break;
        case AuthenticityElementKind::Image:
          checkAreas(type, static_cast<const TAuthenticityImageElement*>(element)->AreaList);
          break;
        case AuthenticityElementKind::PhotoIdent: {
          const auto* p = static_cast<const TAuthenticityPhotoIdentElement*>(element);
          checkArray(type, p->ResultImages.Count, p->ResultImages.Images, "result images");
          checkArray(type, p->FieldTypesCount, p->FieldTypesList, "field types");
          break;
        }
        default:
          break;
      }
    }
  }
}

void checkTextResult(uint32_t type, const TTextResult& r) {
  const size_t fields = checkArray(type, r.fieldCount, r.fieldList, "text result fields");
  checkArray(type, r.availableSourceCount, r.availableSourceList, "text result sources");
  for (size_t f = 0; f < fields; ++f) {
    const TTextField& field = r.fieldList[f];
    // Inside a field a list without its array is copied as an empty list.
    if (field.validityList != nullptr) checkArray(type, field.validityCount, field.validityList, "validities");
    if (field.comparisonList != nullptr)
      checkArray(type, field.comparisonCount, field.comparisonList, "comparisons");
    if (field.valueList == nullptr) continue;
    const size_t values = checkArray(type, field.valueCount, field.valueList, "text values");
    for (size_t v = 0; v < values; ++v)
      checkArray(type, field.valueList[v].originalSymbolsCount, field.valueList[v].originalSymbols,
                 "original symbols");
  }
}

void checkImagesResult(uint32_t type, const TImagesResult& r) {
  const size_t fields = checkArray(type, r.fieldCount, r.fieldList, "image result fields");
  checkArray(type, r.availableSourceCount, r.availableSourceList, "image result sources");
  for (size_t f = 0; f < fields; ++f)
    if (r.fieldList[f].valueList != nullptr)
      checkArray(type, r.fieldList[f].valueCount, r.fieldList[f].valueList, "image values");
}

}  // namespace

void checkContainerCounts(const TResultContainer& container, bool host) {
  struct Mode {
    explicit Mode(bool host) { hostArrays = host; }
    ~Mode() { hostArrays = false; }
  } mode(host);
  const uint32_t type = container.result_type;
  const uint8_t* buffer = container.buffer;
  if (buffer == nullptr) return;
  switch (type) {
    case 3: case 17: case 18: case 26: case 102:
      checkTextFields(type, *reinterpret_cast<const TDocVisualExtendedInfo*>(buffer));
      break;
    case 5:
      checkBarcodes(type, *reinterpret_cast<const TDocBarCodeInfo*>(buffer));
      break;
    case 6: case 19: case 32: case 35: case 38: case 103: {
      const auto& g = *reinterpret_cast<const TDocGraphicsInfo*>(buffer);
      checkArray(type, g.nFields, g.pArrayFields, "graphic fields");
      break;
    }
    case 7:
      checkMrzQuality(type, *reinterpret_cast<const TDocMRZTestQuality*>(buffer));
      break;
    case 87:
      checkMrzDetector(type, *reinterpret_cast<const TResultMRZDetector*>(buffer));
      break;
    case 8: {
      const auto& list = *reinterpret_cast<const TCandidatesList*>(buffer);
      const size_t candidates = checkArray(type, list.Count, list.Candidates, "candidates");
      for (size_t i = 0; i < candidates; ++i) checkCandidate(type, list.Candidates[i]);
      break;
    }
    case 9: case 72:
      checkCandidate(type, *reinterpret_cast<const TOneCandidate*>(buffer));
      break;
    case 89:
      for (size_t i = 0; i < container.buf_length / sizeof(TOneCandidate); ++i)
        checkCandidate(type, reinterpret_cast<const TOneCandidate*>(buffer)[i]);
      break;
    case 10: {
      const auto& list = *reinterpret_cast<const TListDocsInfo*>(buffer);
      checkArray(type, list.Count, list.ArrayOfDocs, "documents");
      break;
    }
    case 15: case 22: {
      const auto& list = *reinterpret_cast<const TListVerifiedFields*>(buffer);
      checkArray(type, list.Count, list.pFieldMaps, "field maps");
      break;
    }
    case 20: case 34: case 39:
      checkAuthenticity(type, *reinterpret_cast<const TAuthenticityCheckList*>(buffer));
      break;
    case 30: {
      const auto& list = *reinterpret_cast<const TImageQualityCheckList*>(buffer);
      const size_t checks = checkArray(type, list.Count, list.List, "image-quality checks");
      for (size_t i = 0; i < checks; ++i)
        if (list.List[i] != nullptr) checkAreas(type, list.List[i]->areas);
      break;
    }
    case 36:
      checkTextResult(type, *reinterpret_cast<const TTextResult*>(buffer));
      break;
    case 37:
      checkImagesResult(type, *reinterpret_cast<const TImagesResult*>(buffer));
      break;
    case 70: {
      const auto& bind = *reinterpret_cast<const TBindResult*>(buffer);
      const size_t layers = checkArray(type, bind.nLayers, bind.pArrayResults, "binding layers");
      for (size_t i = 0; i < layers; ++i)
        checkArray(type, bind.pArrayResults[i].countPosition, bind.pArrayResults[i].position, "binding points");
      break;
    }
    case 81: {
      const auto& info = *reinterpret_cast<const TDocInfo*>(buffer);
      checkArray(type, info.m_nFields, info.m_pFields, "description fields");
      break;
    }
    case 97: {
      const auto& faces = *reinterpret_cast<const TFaceDetectionResult*>(buffer);
      if (faces.Count < 0) refuse(type, "face count");
      break;
    }
    case 98: {
      const auto& info = *reinterpret_cast<const TMainDocumentInfo*>(buffer);
      checkArray(type, info.ChildCount, info.ChildDocumentsList, "child documents");
      break;
    }
    case 101: {
      const auto& info = *reinterpret_cast<const TDocBinaryInfo*>(buffer);
      checkArray(type, info.nFields, info.pArrayFields, "chip data fields");
      break;
    }
    case 105: {
      const auto& info = *reinterpret_cast<const TOriginalRFIDGraphicsInfo*>(buffer);
      checkArray(type, info.nFields, info.pArrayFields, "chip graphic fields");
      break;
    }
    default:
      break;
  }
}

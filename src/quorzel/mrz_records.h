// The records the MRZ modules exchange with the main library and with each
// other. Most are the result model's own records; the few that only the
// preprocessing and authenticity module hands out are defined here. Every
// layout is binding across the library boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"
#include "results/records/authenticity_records.h"
#include "results/records/comparison_records.h"  // what passes to and from the comparison library
#include "results/records/geometry_records.h"
#include "results/records/mrz_quality_records.h"
#include "results/records/visual_field_records.h"
#include "results/result_container.h"

#pragma pack(push, 4)

// One object found by a check: its kind, its region and an optional
// reference.
struct TObjectProperties {
  int32_t subType;
  TRect roi;
  void* etalon;
  uint32_t Reserved1;
  uint32_t Reserved2;
  uint32_t Reserved3;
};

struct TObjectsList {
  int32_t ObjectsType;
  int32_t Count;
  TObjectProperties* Objects;
  uint32_t Reserved;
};

// A growing byte buffer handed across the authenticity interface.
struct TMemBuffer {
  uint32_t Capacity;
  uint32_t Count;
  uint32_t Position;
  uint8_t* Memory;
};

struct TBreakPos {
  int32_t Ypos;
  POINT XXpos;
};

struct TBreaksArray {
  int32_t BreaksCount;
  TBreakPos* BreaksList;
};

#pragma pack(pop)

// Result containers.
static_assert(sizeof(TResultContainer) == 40);
static_assert(offsetof(TResultContainer, light) == 4);
static_assert(offsetof(TResultContainer, buf_length) == 8);
static_assert(offsetof(TResultContainer, buffer) == 12);
static_assert(offsetof(TResultContainer, XML_length) == 20);
static_assert(offsetof(TResultContainer, XML_buffer) == 24);
static_assert(offsetof(TResultContainer, list_idx) == 32);
static_assert(offsetof(TResultContainer, page_idx) == 36);
static_assert(sizeof(TResultContainerList) == 12 && offsetof(TResultContainerList, List) == 4);
static_assert(sizeof(TRawImageContainer) == 16 && offsetof(TRawImageContainer, bits) == 8);

// Symbols, lines and text fields.
static_assert(sizeof(TSymbolResult) == 72);
static_assert(offsetof(TSymbolResult, CandidatesCount) == 16);
static_assert(offsetof(TSymbolResult, ListOfCandidates) == 20);
static_assert(offsetof(TSymbolResult, CodeSymbolMask) == 68);
static_assert(offsetof(TSymbolResult, PosSymbolInMRZ) == 70);
static_assert(sizeof(TSymbolCandidate) == 12 && offsetof(TSymbolCandidate, SymbolProbability) == 4);
static_assert(sizeof(TStringResultSDK) == 16 && offsetof(TStringResultSDK, StringResult) == 8);
static_assert(sizeof(TDocVisualExtendedField) == 324);
static_assert(offsetof(TDocVisualExtendedField, wLCID) == 2);
static_assert(offsetof(TDocVisualExtendedField, FieldRect) == 4);
static_assert(offsetof(TDocVisualExtendedField, FieldName) == 20);
static_assert(offsetof(TDocVisualExtendedField, StringsCount) == 276);
static_assert(offsetof(TDocVisualExtendedField, StringsResult) == 280);
static_assert(offsetof(TDocVisualExtendedField, Buf_Length) == 288);
static_assert(offsetof(TDocVisualExtendedField, Buf_Text) == 292);
static_assert(offsetof(TDocVisualExtendedField, FieldMask) == 300);
static_assert(offsetof(TDocVisualExtendedField, Validity) == 308);
static_assert(offsetof(TDocVisualExtendedField, InComparison) == 312);
static_assert(offsetof(TDocVisualExtendedField, Reserved2) == 316);
static_assert(offsetof(TDocVisualExtendedField, Reserved3) == 320);
static_assert(offsetof(TDocVisualExtendedInfo, pArrayFields) == 4);

// The MRZ print-quality record.
static_assert(sizeof(TDocMRZTestQuality) == 11424);
static_assert(offsetof(TDocMRZTestQuality, StrCount) == 32);
static_assert(offsetof(TDocMRZTestQuality, Strings) == 36);
static_assert(sizeof(TMRZQualityString) == 3796);
static_assert(offsetof(TMRZQualityString, StringBorders) == 8);
static_assert(offsetof(TMRZQualityString, STRING_POSITION) == 24);
static_assert(offsetof(TMRZQualityString, ErrorPOSITION) == 28);
static_assert(offsetof(TMRZQualityString, STRINGS_DISTANCE) == 44);
static_assert(offsetof(TMRZQualityString, ALIGNMENT_SYMBOLS_IN_STRING) == 60);
static_assert(offsetof(TMRZQualityString, FieldCount) == 80);
static_assert(offsetof(TMRZQualityString, Fields) == 84);
static_assert(offsetof(TMRZQualityString, SymbolsEstimations) == 276);
static_assert(offsetof(TMRZQualityField, FieldPos) == 8);
static_assert(offsetof(TMRZQualitySymbol, SYMBOL_PARAM) == 20);
static_assert(offsetof(TMRZQualitySymbol, SizeErrorSymbolWidth) == 76);

// Authenticity records.
static_assert(sizeof(TPointArray) == 12 && offsetof(TPointArray, PointsList) == 4);
static_assert(sizeof(TAreaArray) == 20 && offsetof(TAreaArray, List) == 4 && offsetof(TAreaArray, Points) == 12);
static_assert(sizeof(TAuthenticityElement) == 44);
static_assert(offsetof(TAuthenticityElement, ElementDiagnose) == 2);
static_assert(offsetof(TAuthenticityElement, ElementType) == 4);
static_assert(offsetof(TAuthenticityElement, ElementRect) == 8);
static_assert(offsetof(TAuthenticityElement, Visibility) == 24);
static_assert(offsetof(TAuthenticityElement, CriticalFlag) == 28);
static_assert(offsetof(TAuthenticityElement, AreaList) == 32);
static_assert(offsetof(TAuthenticityElement, Reserved2) == 40);
static_assert(sizeof(TAuthenticityCheckResult) == 20);
static_assert(offsetof(TAuthenticityCheckResult, Count) == 8 && offsetof(TAuthenticityCheckResult, List) == 12);
static_assert(sizeof(TObjectProperties) == 40);
static_assert(offsetof(TObjectProperties, roi) == 4 && offsetof(TObjectProperties, etalon) == 20);
static_assert(offsetof(TObjectProperties, Reserved1) == 28 && offsetof(TObjectProperties, Reserved3) == 36);
static_assert(sizeof(TObjectsList) == 20);
static_assert(offsetof(TObjectsList, Objects) == 8 && offsetof(TObjectsList, Reserved) == 16);
static_assert(sizeof(TMemBuffer) == 20 && offsetof(TMemBuffer, Memory) == 12);
static_assert(sizeof(TBreakPos) == 12 && offsetof(TBreakPos, XXpos) == 4);
static_assert(sizeof(TBreaksArray) == 12 && offsetof(TBreaksArray, BreaksList) == 4);

// Geometry of the image-primitive libraries.
#include "platform/imageprim/ipp_types.h"
static_assert(sizeof(IppiSize) == 8 && offsetof(IppiSize, height) == 4);
static_assert(sizeof(IppiRect) == 16 && offsetof(IppiRect, width) == 8 && offsetof(IppiRect, height) == 12);

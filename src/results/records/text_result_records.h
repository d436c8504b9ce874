// The combined text result: every document field with its value from every
// source, the per-source validity and the cross-source comparisons. Shared
// with host programs byte for byte, 4-byte packing.
//
// Ownership: every record owns its texts (results::NewText) and its arrays
// (results::NewArray, holding exactly their count of entries).
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

// Where a value lies in the chip data.
struct TRFIDOrigin {
  int32_t dg;
  int32_t dgTag;
  int32_t tagEntry;
  int32_t entryView;
};

struct TTextSymbol {
  uint32_t code;
  TRect rect;
  uint32_t probability;
};

struct TTextValidity {
  char* source;
  uint32_t status;
};

struct TTextComparison {
  char* sourceLeft;
  char* sourceRight;
  uint32_t status;
};

struct TTextSource {
  char* source;
  uint32_t containerType;
  uint32_t validityStatus;
};

// A field's value as one source gives it; a line break is held as "^".
struct TTextFieldValue {
  char* value;
  char* originalValue;
  uint32_t originalValidity;
  char* source;
  uint32_t containerType;
  uint32_t pageIndex;
  TRect fieldRect;
  TRFIDOrigin rfidOrigin;
  uint32_t probability;
  uint32_t originalSymbolsCount;
  TTextSymbol* originalSymbols;
};

struct TTextField {
  uint16_t fieldType;
  char* fieldName;
  uint16_t lcid;
  char* lcidName;
  uint32_t status;
  char* value;
  uint32_t valueCount;
  TTextFieldValue* valueList;
  uint32_t validityStatus;
  uint32_t validityCount;
  TTextValidity* validityList;
  uint32_t comparisonStatus;
  uint32_t comparisonCount;
  TTextComparison* comparisonList;
};

struct TTextResult {
  uint32_t status;
  uint32_t validityStatus;
  uint32_t comparisonStatus;
  char* dateFormat;
  uint32_t fieldCount;
  TTextField* fieldList;
  uint32_t availableSourceCount;
  TTextSource* availableSourceList;
};

#pragma pack(pop)

static_assert(sizeof(TRFIDOrigin) == 16);
static_assert(sizeof(TTextSymbol) == 24);
static_assert(sizeof(TTextValidity) == 12);
static_assert(sizeof(TTextComparison) == 20);
static_assert(sizeof(TTextSource) == 16);
static_assert(sizeof(TTextFieldValue) == 84);
static_assert(offsetof(TTextFieldValue, fieldRect) == 36);
static_assert(offsetof(TTextFieldValue, originalSymbols) == 76);
static_assert(sizeof(TTextField) == 80);
static_assert(offsetof(TTextField, fieldName) == 4);
static_assert(offsetof(TTextField, lcidName) == 16);
static_assert(offsetof(TTextField, comparisonList) == 72);
static_assert(sizeof(TTextResult) == 44);
static_assert(offsetof(TTextResult, dateFormat) == 12);
static_assert(offsetof(TTextResult, availableSourceList) == 36);

// Releases everything a field value owns and zeroes it.
void ClearTextFieldValue(TTextFieldValue& value);
// Releases everything a field owns and zeroes it.
void ClearTextField(TTextField& field);

// Deep copy of a whole text result into a new record.
TTextResult* CopyTextResult(const TTextResult& source);
// Releases everything the record owns and the record.
void FreeTextResult(TTextResult* result);

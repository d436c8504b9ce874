// The MRZ print-quality test result (result type 7): the outcome of each
// print-quality test and, per MRZ line, the line's checks, the checks of its
// fields and an estimation per symbol. Shared byte for byte with the host and
// the MRZ reader library, 4-byte packing.
//
// A member in capitals holds the result of a check; a SizeError member next
// to it the measured deviation behind that result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

struct TMRZQualityRect {
  float Left;
  float Top;
  float Right;
  float Bottom;
};

struct TMRZQualityField {
  int32_t TEST_RESULT;
  int32_t FieldType;
  uint16_t FieldPos;
  uint16_t FieldLength;
  uint16_t ValidCheckSum;
  uint16_t reserved;
};

struct TMRZQualitySymbol {
  char CharSymbol;
  TRect SymbolBounds;
  int32_t SYMBOL_PARAM;
  int32_t EMPTINESS;
  int32_t EDGE;
  int32_t STAIN;
  int32_t CONTRAST_PRINT;
  int32_t CONTRAST_SYMBOL;
  int32_t ALIGNMENT_NEAREST_SYMBOLS;
  float SizeErrorAlignWithPrev;
  float SizeErrorAlignWithNext;
  int32_t SYMBOLS_INTERVAL;
  float SizeErrorIntervWithPrev;
  float SizeErrorIntervWithNext;
  int32_t SYMBOL_SIZE;
  float SizeErrorSymbolHeight;
  float SizeErrorSymbolWidth;
};

// One MRZ line. At most 12 fields and 44 symbols are held.
struct TMRZQualityString {
  static constexpr int32_t kMaxFields = 12;
  static constexpr int32_t kMaxSymbols = 44;

  int32_t SymbolsCount;
  float StringAngle;
  TRect StringBorders;
  int32_t STRING_POSITION;
  TMRZQualityRect ErrorPOSITION;
  int32_t STRINGS_DISTANCE;
  float SizeError_DISTANCE;
  int32_t STRINGS_INTERVAL;
  float SizeError_INTERVAL;
  int32_t ALIGNMENT_SYMBOLS_IN_STRING;
  float SizeError_ALIGNMENT;
  int32_t SYMBOLS_PARAM;
  int32_t STRING_FILLING;
  int32_t CHECK_SUMS;
  int32_t FieldCount;
  TMRZQualityField Fields[kMaxFields];
  TMRZQualitySymbol SymbolsEstimations[kMaxSymbols];
};

// At most three lines are described.
struct TDocMRZTestQuality {
  static constexpr int32_t kMaxStrings = 3;

  int32_t DOC_FORMAT;
  int32_t MRZ_FORMAT;
  int32_t TEXTUAL_FILLING;
  int32_t CHECK_SUMS;
  int32_t CONTRAST_PRINT;
  int32_t STAIN_MRZ;
  int32_t PRINT_POSITION;
  int32_t SYMBOLS_PARAM;
  int32_t StrCount;
  TMRZQualityString Strings[kMaxStrings];
};

#pragma pack(pop)

static_assert(sizeof(TMRZQualityRect) == 16);
static_assert(sizeof(TMRZQualityField) == 16);
static_assert(offsetof(TMRZQualitySymbol, SymbolBounds) == 4);
static_assert(sizeof(TMRZQualitySymbol) == 80);
static_assert(offsetof(TMRZQualityString, Fields) == 84);
static_assert(sizeof(TMRZQualityString) == 84 + 12 * 16 + 44 * 80);
static_assert(offsetof(TDocMRZTestQuality, Strings) == 36);
static_assert(sizeof(TDocMRZTestQuality) == 11424);

// Records of the MRZ character comparison library: what the MRZ reader hands
// to it and what it answers. Both sides use these definitions; every layout
// is packed and binding across the library boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/records/geometry_records.h"
#include "results/result_container.h"
#include "results/sub_fields.h"

namespace mrz_compare {

#pragma pack(push, 1)

// One character image: the image and the character's rectangle in it.
struct TSymbolImageRef {
  TRawImageContainer* image;
  TRect* rect;
};

// One candidate slot: probability 0..1 and the character code.
struct TSymbolCandidate {
  float probability;
  uint8_t code;
  uint8_t unused[3];
};

// Up to four candidates of one character, the best first; slots after
// `count` are zero, except a runner-up kept after a clear winner.
struct TSymbolCandidates {
  int32_t count;
  TSymbolCandidate slots[4];
};

inline constexpr int32_t kMaxWordLetters = 64;

// The candidates of every letter of a word, in word order.
struct TWordCandidates {
  int32_t count;
  TSymbolCandidates letters[kMaxWordLetters];
};

// The description of the field a word belongs to.
struct TOCR_VisualSubField {
  uint32_t sfFieldType;
  char sfName[256];
  uint32_t sfIsNumeric;
  int32_t sfMinRange;
  int32_t sfMaxRange;
  char sfMask[256];       // one class letter per letter position, or "STRING"
  uint32_t sfEnumCount;   // entries of sfEnumList
  char (*sfEnumList)[256];
  TAlphabets sfAlphabet;  // parts for 'C', 'c', 'D' and 'S', by position
  uint32_t sfReserved;
};

// One word to compare: the field, the word's and the letters' rectangles and
// the image that holds them.
struct TOCR_WordSubField {
  TOCR_VisualSubField wdSubField;
  TRect wdRect;
  TRect wdRecttLetter[kMaxWordLetters];
  uint32_t wdLetterCount;
  TRawImageContainer* wdSrcImage;
  uint32_t wdFontType;
  uint32_t wdFontHeight;
  uint32_t wdFontStyle[4];
};

#pragma pack(pop)

static_assert(sizeof(TSymbolImageRef) == 16 && offsetof(TSymbolImageRef, rect) == 8);
static_assert(sizeof(TSymbolCandidate) == 8 && offsetof(TSymbolCandidate, code) == 4);
static_assert(sizeof(TSymbolCandidates) == 36 && offsetof(TSymbolCandidates, slots) == 4);
static_assert(sizeof(TWordCandidates) == 2308 && offsetof(TWordCandidates, letters) == 4);
static_assert(sizeof(TOCR_VisualSubField) == 1584);
static_assert(offsetof(TOCR_VisualSubField, sfIsNumeric) == 260);
static_assert(offsetof(TOCR_VisualSubField, sfMinRange) == 264);
static_assert(offsetof(TOCR_VisualSubField, sfMaxRange) == 268);
static_assert(offsetof(TOCR_VisualSubField, sfMask) == 272);
static_assert(offsetof(TOCR_VisualSubField, sfEnumCount) == 528);
static_assert(offsetof(TOCR_VisualSubField, sfEnumList) == 532);
static_assert(offsetof(TOCR_VisualSubField, sfAlphabet) == 540);
static_assert(offsetof(TOCR_VisualSubField, sfReserved) == 1580);
static_assert(sizeof(TOCR_WordSubField) == 2660);
static_assert(offsetof(TOCR_WordSubField, wdRect) == 1584);
static_assert(offsetof(TOCR_WordSubField, wdRecttLetter) == 1600);
static_assert(offsetof(TOCR_WordSubField, wdLetterCount) == 2624);
static_assert(offsetof(TOCR_WordSubField, wdSrcImage) == 2628);
static_assert(offsetof(TOCR_WordSubField, wdFontType) == 2636);

}  // namespace mrz_compare

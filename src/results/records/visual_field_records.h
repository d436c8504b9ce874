// Text fields with their recognised lines and symbols: the payload of the
// MRZ, visual-zone, barcode, magnetic-stripe and chip text results. Shared
// with host programs byte for byte, 4-byte packing.
//
// Ownership: a field owns Buf_Text, FieldMask and its StringsResult array; a
// line owns its StringResult array. Field and line arrays come from
// results::NewArray, so releasing one visits every allocated element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "results/records/geometry_records.h"

#pragma pack(push, 4)

// One recognition candidate of a symbol. The MRZ reader's conflict-couple
// correction marks a candidate in its last two bytes.
struct TSymbolCandidate {
  uint32_t SymbolCode;
  uint32_t SymbolProbability;
  uint8_t Class;
  uint8_t SubClass;
  uint16_t Reserved;
};

// One recognised symbol with up to four candidates, best first.
struct TSymbolResult {
  TRect SymbolRect;
  uint32_t CandidatesCount;
  TSymbolCandidate ListOfCandidates[4];
  union {
    uint32_t Reserved;
    struct {
      uint16_t BaseLineBottom;
      uint16_t BaseLineTop;
    };
    struct {
      uint16_t CodeSymbolMask;
      uint16_t PosSymbolInMRZ;
    };
  };

  // The candidate with that index for 0 to 3; any other index gives entry 0.
  TSymbolCandidate& Candidate(uint32_t index);
};

// One text line.
struct TStringResultSDK {
  uint32_t SymbolsCount;
  uint32_t Reserved;
  TSymbolResult* StringResult;

  // Replaces the symbols by `count` zeroed ones; returns 0.
  int32_t ResizeSymbols(uint32_t count);
  void Clear();
  // Copies the source's symbols and Reserved.
  void CopyFrom(const TStringResultSDK& source);
};

// Where a chip value lies, held in place of a field's rectangle.
struct TFieldChipOrigin {
  int32_t OriginDG;
  int32_t OriginDGTag;
  int32_t OriginTagEntry;
  int32_t OriginEntryView;
};

// One text field: type and language, place, name, value and recognised lines.
// Buf_Text is zero-terminated and Buf_Length counts the terminator; lines are
// joined by "^" in the value.
struct TDocVisualExtendedField {
  union {
    uint32_t FieldType;
    struct {
      uint16_t wFieldType;
      uint16_t wLCID;
    };
  };
  union {
    TRect FieldRect;
    TFieldChipOrigin Origin;
  };
  char FieldName[256];
  int32_t StringsCount;
  TStringResultSDK* StringsResult;
  int32_t Buf_Length;
  char* Buf_Text;
  char* FieldMask;
  int32_t Validity;
  int32_t InComparison;
  uint32_t Reserved2;  // the MRZ reader: the document type or first position
  union {
    uint32_t Reserved3;
    struct {
      uint16_t FontLayerNumber;  // the MRZ reader: the matched format's index
      uint16_t FieldIndx;        // the MRZ reader: records allocated (first record)
    };
  };

  // Frees the value, the mask and the lines (the rest of the record is kept).
  void Clear();
  // Deep copy; a null source leaves this field zeroed.
  void CopyFrom(const TDocVisualExtendedField* source);
  // Replaces Buf_Text by a zero-terminated copy; returns 0.
  int32_t SetValueBuffer(const void* bytes, int32_t length);
  // Replaces FieldMask by a copy (null stays null); returns 0.
  int32_t SetFieldMask(const char* text);
  // Replaces the lines by `count` lines keeping copies of the first ones.
  void ResizeStrings(int32_t count);
  // Appends bytes to the value and one line of symbols for them.
  void AppendValue(const void* bytes, int32_t length);
  // Resets the field and sets value, type and language.
  TDocVisualExtendedField& SetValue(const std::string& value, uint16_t lcid, uint32_t fieldType);
  // Sets the type and the type's default name.
  void SetType(uint32_t fieldType);
  // The value as Buf_Length bytes (terminator included); empty without value.
  std::string GetValue() const;
  // The first candidates of every line as UTF-16, lines joined by "^".
  std::u16string SymbolsToText() const;
  // Rebuilds Buf_Text from the symbols; 1 for a field without lines, else 0.
  int32_t UpdateValueFromSymbols();
  // Sets FieldRect to the symbols' bounding box; 1 when there is nothing to
  // measure, else 0.
  int32_t UpdateRectFromSymbols();
  // Symbols plus separators; -1 without lines.
  int32_t TextLength() const;
  // Mean probability of the first candidates of non-zero symbols.
  float SymbolStatistic() const;
  bool IsArabicScript() const;
  bool IsPersianScript() const;
  bool IsNameField() const;
};

// A counted list of text fields. In memory the list also keeps its capacity:
// the number of records allocated in pArrayFields, of which the first
// nFields are in use. The host's view ends before the capacity.
struct TDocVisualExtendedInfo {
  uint32_t nFields;
  TDocVisualExtendedField* pArrayFields;
  uint32_t nCapacity;

  // Destroys every allocated field and frees the array.
  void Clear();
  // Clear, then `count` zeroed fields in use; 0, or 1 when nothing results.
  int32_t Reset(uint32_t count);
  // Reallocates to `capacity` records keeping copies of the first fields.
  int32_t Reserve(uint32_t capacity);
  // Empties the fields in use, keeping the array; returns 0.
  int32_t ClearFields();
  // The next free field (zeroed), growing by doubling; null on failure.
  TDocVisualExtendedField* AddField();
  // A new field holding the value; null for an empty value.
  TDocVisualExtendedField* AddTextField(const std::string& value, uint16_t lcid,
                                        uint32_t fieldType, const std::string& mask);
  // 0, or 1 for an index outside the fields in use.
  int32_t RemoveField(int32_t index);
  TDocVisualExtendedField* GetField(int32_t index) const;
  TDocVisualExtendedField* GetFieldOrFirst(int32_t index) const;
  // First field whose whole 32-bit FieldType equals the value.
  TDocVisualExtendedField* FindField(uint32_t fieldType) const;
  TDocVisualExtendedField* FindFieldWithReserved3(uint32_t fieldType, uint32_t reserved3) const;
  int32_t IndexOfField(uint32_t fieldType) const;
};

#pragma pack(pop)

static_assert(sizeof(TSymbolCandidate) == 12 && offsetof(TSymbolCandidate, Class) == 8);
static_assert(sizeof(TSymbolResult) == 72);
static_assert(sizeof(TStringResultSDK) == 16);
static_assert(sizeof(TDocVisualExtendedField) == 324);
static_assert(offsetof(TDocVisualExtendedField, StringsResult) == 280);
static_assert(offsetof(TDocVisualExtendedField, Reserved3) == 320);
static_assert(offsetof(TDocVisualExtendedInfo, pArrayFields) == 4);
static_assert(offsetof(TDocVisualExtendedInfo, nCapacity) == 12);

// Resets the field, sets the type with the type's default name, then appends
// the value; returns the field.
TDocVisualExtendedField& MakeTextField(TDocVisualExtendedField& field, const std::string& value,
                                       uint32_t fieldType);

// Sets the whole 32-bit FieldType and FieldName (for an empty name, the
// field type's name).
void setFieldTypeAndName(TDocVisualExtendedField& field, uint32_t fieldType,
                         const std::string& name);

// Releases every field of an array allocated with results::NewArray and the
// array itself.
void FreeVisualFieldArray(TDocVisualExtendedField* fields);
// Deep copy of a whole list into a new record; free with FreeDocVisualExtendedInfo.
TDocVisualExtendedInfo* CopyDocVisualExtendedInfo(const TDocVisualExtendedInfo& source);
// Deep copy of a list the host built with its own allocator: every array is
// read by the record's own count (nFields, StringsCount, SymbolsCount,
// Buf_Length), never by our allocation header. Throws std::length_error when
// a count is negative or beyond a sane bound, before anything is copied.
// Free the copy with FreeDocVisualExtendedInfo.
TDocVisualExtendedInfo* CopyHostDocVisualExtendedInfo(const TDocVisualExtendedInfo& source);
// Releases the fields, the array and the record.
void FreeDocVisualExtendedInfo(TDocVisualExtendedInfo* info);

// Extraction services shared by the payload parsers: value normalisation by
// flags, delimited and JSON descriptor tables, XML elements, seal dates,
// signature encoding and small text tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "codeconvertor/Country.h"
#include "results/records/visual_field_records.h"

namespace codeconvertor {

// Flags of NormalizeFieldValue (bit 0x1, recode from the LCID's code page,
// is read by the extraction services).
enum NormalizeFlag : int32_t {
  kRecodeFromLcid = 0x1,
  kTrimZeros = 0x2,
  kSwapMonthDay = 0x4,
  kDateDigitsOrRomanian = 0x8,
  kDateYearFirst = 0x10,
  kFillerToSpace = 0x20,
  kTrimQuotes = 0x40,
  kTrimLineBreaks = 0x80,
  kSemicolonsToSpaces = 0x100,
  kBase64 = 0x200,
  kUnderscoreToSpace = 0x400,
  kUpperCase = 0x800,
  kFromFirstDigit = 0x1000,
  kAfterFirstLineFeed = 0x2000,
  kFirstTen = 0x4000,
  kTrimControl = 0x8000,
  kDropFirstTwo = 0x10000,
  kAfterFirstColon = 0x20000,
  kNbspToSpace = 0x40000,
};

// The value after the steps the flags select, in a fixed order. Never fails.
std::string NormalizeFieldValue(const std::string& value, int32_t flags);
// Every leading and trailing occurrence of the character removed.
std::string TrimCharacter(const std::string& text, char character);
// True for well-formed UTF-8 (an empty text is valid).
bool IsValidUtf8(const std::string& text);
// Base up to 10: the decimal digits of the text read in order, other
// characters ignored; larger bases: the whole text in that base. 0 without
// digits.
int32_t DigitsToInt(const std::string& text, int base = 10);

// Descriptor of a delimited field: piece index instead of a byte offset.
struct DelimitedField {
  int32_t fieldType;
  int32_t lcid;
  uint64_t index;
  uint64_t length;  // 0: any; else shorter values are dropped, longer cut
  int32_t flags;
};
// Splits at the first delimiter character that gives at least minimumCount
// pieces (0: descriptors - 1) and appends a field per descriptor. -1 for an
// empty payload or delimiter text, or when no delimiter splits enough.
int ParseDelimitedFields(const std::string& payload, const std::vector<DelimitedField>& table,
                         const std::string& delimiters, TDocVisualExtendedInfo& fields,
                         size_t minimumCount = 0);
// The object a JSON text holds: false for an empty text, a text that fails
// to parse (whatever members the reader had taken in before the error), and
// anything but an object with members.
bool ParseJsonObject(const std::string& text, Json::Value& value);
// A field per descriptor whose "|" path (the label) reaches a present,
// non-null value; nothing unless the value is an object.
void WriteJsonFieldsToResult(const Json::Value& value, const std::vector<CCountry::LabeledField>& table,
                             TDocVisualExtendedInfo& fields);
// Child elements of the root, name -> text of the first non-comment node
// (first occurrence wins). 1 for malformed XML or a root without children.
int ParseXmlElementsToMap(const std::string& xml, std::map<std::string, std::string>& values);
// Three big-endian bytes at the offset as MMDDYYYY, returned as DDMMYYYY;
// empty when fewer than three bytes remain.
std::string DecodeVdsDate(const std::vector<uint8_t>& bytes, size_t offset);
// r (first half) and s (second half) as a DER SEQUENCE of two INTEGERs.
std::vector<uint8_t> EcdsaRawSignatureToDer(const std::vector<uint8_t>& raw);
// DD/MM/YYYY (UTC) of seconds since 1970; empty for a negative count.
std::string FormatUnixDate(int32_t seconds);
std::string ReverseBytes(const std::string& bytes);
// First position where the pattern matches (0xFF matches any byte); -1.
int64_t FindWildcardPattern(const std::string& text, const std::string& pattern);
// Digits become "D", letters "C".
std::string MakeCharClassPattern(const std::string& text);
// NUL -> space, then bytes below 0x20 (and from 0x80 with flag 0) -> space.
// False for an empty text.
bool sanitizeControlChars(std::string& text, int flag);
// "FEMININ" (any ASCII case) in the first French sex field: accents of E dropped.
void NormalizeFrenchSexField(TDocVisualExtendedInfo& fields);

// The value recoded from the LCID's code page when it is not valid UTF-8
// (may become empty).
std::string RecodeFromLcid(const std::string& value, int32_t lcid);

}  // namespace codeconvertor

// Identifiers shared by the MRZ modules: document-format codes, light-family
// tests, the field-type maps between check digits, checksums and the fields
// they guard, processor-type names and the neutral print-quality record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quorzel/mrz_records.h"

namespace quorzel {

// Document-format codes.
inline constexpr int32_t kDocFormatId1 = 0;
inline constexpr int32_t kDocFormatId2 = 1;
inline constexpr int32_t kDocFormatId3 = 2;
inline constexpr int32_t kDocFormatUnknown = 3;
inline constexpr int32_t kDocFormatCustom = 1000;

// Check results.
inline constexpr int32_t ch_Check_Error = 0;
inline constexpr int32_t ch_Check_OK = 1;
inline constexpr int32_t ch_Check_WasNotDone = 2;

// "ID-1" 0, "ID-2" 1, "ID-3" 2, "Custom" 1000, any other name 3 (exact,
// case-sensitive comparison).
int32_t DocFormatFromName(std::string_view name);

// Light families: white (bits 2 and 4, or 0x800000), infrared (bits 8 and
// 16, or 0x1000000) and the third family (0x200, or 0x400 and 0x800).
bool IsWhiteLight(uint32_t light);
bool IsInfraredLight(uint32_t light);
bool IsLightOfGroup512(uint32_t light);
// A combined light of a family matches every light of that family; any
// other container light matches only itself.
bool LightsMatch(uint32_t container_light, uint32_t requested_light);

// Maps along the check-digit / checksum / guarded-field table; types outside
// the table come back unchanged.
int32_t CheckDigitTypeToChecksumType(int32_t type);
int32_t ChecksumTypeToCheckDigitType(int32_t type);
// The field a check digit or checksum guards; the argument itself where
// there is none (the final check digit) and for types outside the table.
int32_t ChecksumTypeToFieldType(int32_t type);
// True for the checksum types of the table, after mapping a check digit to
// its checksum.
bool IsChecksumFieldType(int32_t type);

// The name of an image-primitive processor-type code, padded with blanks as
// the libraries report it; "Unknown" for codes without a name.
std::string IppCpuTypeName(int32_t code);

// All zero, then both formats 3 and every check "not done".
void InitDocMRZTestQuality(TDocMRZTestQuality& quality);

// The first container of the type in the list; null for none or no list.
TResultContainer* FindContainerByType(uint32_t result_type, const TResultContainerList* list);

}  // namespace quorzel

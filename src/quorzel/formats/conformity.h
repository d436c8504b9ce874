// Conformity of MRZ text with the ICAO form of its layout.
#pragma once

#include <cstdint>

namespace quorzel {

inline constexpr int32_t kMaxDiagnoses = 30;

inline constexpr uint32_t kDiagDocumentClass = 0x80022008;
inline constexpr uint32_t kDiagIssuingState = 0x80022009;
inline constexpr uint32_t kDiagNameEmpty = 0x8002200a;
inline constexpr uint32_t kDiagDocumentNumberCheck = 0x8002200d;
inline constexpr uint32_t kDiagNationality = 0x8002200e;
inline constexpr uint32_t kDiagBirthFirst = 0x8002200f;
inline constexpr uint32_t kDiagBirthSecond = 0x80022010;
inline constexpr uint32_t kDiagBirthCheck = 0x80022011;
inline constexpr uint32_t kDiagSex = 0x80022012;
inline constexpr uint32_t kDiagExpiryFirst = 0x80022013;
inline constexpr uint32_t kDiagExpirySecond = 0x80022014;
inline constexpr uint32_t kDiagExpiryCheck = 0x80022015;
inline constexpr uint32_t kDiagOptionalCheck = 0x80022016;
inline constexpr uint32_t kDiagFinalCheck = 0x80022017;

// The test behind the export: the number of diagnosis codes (the array's
// address in *p), -5001, -5003 or -5007. At most 30 codes are kept.
int32_t ConformityTesting(const char* data, int32_t** p);
// The export: ConformityTesting, with every non-zero result handed to the
// notification callback (code 0); an exception gives -5006.
int32_t ConformityTestingExport(const char* data, int32_t** p);

}  // namespace quorzel

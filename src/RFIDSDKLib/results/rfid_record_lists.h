// Counted record lists of the chip library and their release: the pointer
// list `RFIDList` (8-byte slots holding record pointers or 64-bit values),
// the 32-bit code list, and the release of a whole list of one kind of
// parsed DER record.
//
// Arrays live on the C heap and grow in steps of four slots: appending to a
// list whose count is a multiple of four (0 included) first reallocates the
// array to count + 4 slots. A failed reallocation leaves the list as it was.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/rfid_string_list.h"

#pragma pack(push, 4)
// A counted list of 32-bit codes (notification codes of a store or an
// option); Count 0 may come with a null array.
struct RFIDCodeList {
  uint32_t Count;
  uint32_t* Codes;
};
#pragma pack(pop)
static_assert(sizeof(RFIDCodeList) == 12);

// What RFIDList_SlotAt throws for an index outside the list; the session's
// file reading catches it.
class RFIDListOutOfBounds : public std::out_of_range {
 public:
  RFIDListOutOfBounds() : std::out_of_range("Out of bounds") {}
  // The same text in the chip library's wide form.
  static const char16_t* Text() noexcept { return u"Out of bounds"; }
};

// The item at the index as a pointer; null for a negative index, one not
// below the count, or a list without array.
void* RFIDList_At(const RFIDList* list, int64_t index);
// The address of the slot at the index; throws RFIDListOutOfBounds for a
// negative index, one not below the count, or a list without array.
uint64_t* RFIDList_SlotAt(RFIDList* list, int64_t index);
// Appends the value and returns its index. Without `keepDuplicates` every
// slot equal to the value (all 64 bits) is removed first. When the array
// cannot grow nothing is added and count - 1 is returned (-1 for an empty
// list); the same for a null list or value.
int32_t RFIDValueList_Add(RFIDList* list, const uint64_t* value, bool keepDuplicates);
// Appends a record pointer (duplicates kept); its index, or count - 1 when
// the array cannot grow.
int32_t RFIDList_Add(RFIDList* list, const void* item);
// Removes the null slots; the array is reallocated to the kept count rounded
// down to a multiple of four, plus four slots (so an emptied list keeps four
// slots). On allocation failure the list stays as it was.
void RFIDList_Compact(RFIDList* list);
// Frees the array and empties the list.
void RFIDList_Clear(RFIDList* list);
// Releases every object of the list with `release` and nulls its slot, then
// compacts the list (RFIDList_Compact).
void RFIDList_FreeObjects(RFIDList* list, void (*release)(void*));
// Frees the array only (the records stay); the list is left empty.
void RFIDList_FreeArray(RFIDList* list);

// Appends the code and returns its index; without `allowDuplicates` every
// earlier occurrence is removed first, so the code ends up once, at the end.
// When the array cannot grow nothing is appended and Count - 1 is returned.
int32_t RFIDCodeList_Add(RFIDCodeList* list, uint32_t code, bool allowDuplicates);
void RFIDCodeList_Clear(RFIDCodeList* list);

namespace RFIDUtils {
// Empties `target` and appends the low 32 bits of every code of `source` in
// order. Nothing for a null target; a null source only empties the target.
void CopyCodes(const RFIDList* source, RFIDCodeList* target);
}  // namespace RFIDUtils

// --- Release of record lists ---
// Each frees every non-null record of the list with the record's own
// release (its destructor frees its parsed members, notification list and
// DER buffer) and then the array; the list is left empty (count 0, no
// array), so releasing twice is harmless.
struct ASN_DER_Buffer;
struct ASN_DER_Value;
struct TASN_AlgorithmIdentifier;
struct TASN_Attribute;
struct TASN_SignerInfo;
struct TASN_Certificate;
struct TASN_CRL;
struct TASN_SecurityInfo;

void ASN_DER_ValueList_Free(RFIDList* list);
// Two-value records: data-group hash pairs and name attributes.
void ASN_DER_PairList_Free(RFIDList* list);
void ASN_DER_PairList_FreeItems(RFIDList* list);
void TASN_AttributeList_Free(RFIDList* list);
void TASN_AlgorithmIdentifierList_Free(RFIDList* list);
void TASN_SignerInfoList_Free(RFIDList* list);
void TASN_CertificateList_FreeItems(RFIDList* list);
void TASN_CRLList_Free(RFIDList* list);
// SecurityInfos of every kind (each kind's record frees its own members).
void SecurityInfoList_Free(RFIDList* list);
void SecurityInfoList_FreeProtocolVersionInfos(RFIDList* list);
void SecurityInfoList_FreeAlgorithmInfos(RFIDList* list);
void SecurityInfoList_FreeTerminalAuthenticationInfos(RFIDList* list);
void SecurityInfoList_FreeSequenceInfos(RFIDList* list);
void SecurityInfoList_FreeEIDSecurityInfos(RFIDList* list);
void SecurityInfoList_FreeValueInfos(RFIDList* list);
void SecurityInfoList_FreeDomainParameterInfos(RFIDList* list);
void SecurityInfoList_FreePublicKeyInfos(RFIDList* list);
void SecurityInfoList_FreePACEInfos(RFIDList* list);

// The CV certificates and chains of the terminal-authentication store are
// held in owning containers of the store (cv_certificate.h), so they need
// no release functions of their own here: a chain's list holds references,
// the store frees the certificates and chains with itself.
// TRFIDStringListA, the byte-string list, is in rfid_string_list.h.

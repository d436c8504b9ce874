// The lexical analysis' comparison of each field across its sources (MRZ,
// chip, visual zone, barcode). Shared with host programs byte for byte,
// 4-byte packing; texts are zero-terminated, null when the source gave none.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 4)

struct TVerifiedFieldMap {
  union {
    uint32_t FieldType;
    struct {
      uint16_t wFieldType;
      uint16_t wLCID;
    };
  };
  char* Field_MRZ;
  char* Field_RFID;
  char* Field_Visual;
  char* Field_Barcode;
  uint8_t Matrix[10];
};

// In memory the list also keeps its capacity: the number of entries allocated
// in pFieldMaps (entries beyond Count are zero). The host's view ends before
// the capacity.
struct TListVerifiedFields {
  uint32_t Count;
  TVerifiedFieldMap* pFieldMaps;
  char* pDateFormat;
  uint64_t Capacity;
};

#pragma pack(pop)

static_assert(sizeof(TVerifiedFieldMap) == 48);
static_assert(offsetof(TVerifiedFieldMap, Matrix) == 36);
static_assert(offsetof(TListVerifiedFields, pFieldMaps) == 4);
static_assert(offsetof(TListVerifiedFields, pDateFormat) == 12);
static_assert(offsetof(TListVerifiedFields, Capacity) == 20);

// Deep copy of an entry: type and matrix, and a copy of each text the source
// has (a text it lacks leaves the destination's).
void VerifiedFieldMapCopy(TVerifiedFieldMap& destination, const TVerifiedFieldMap& source);
// Exchanges two entries; nothing is copied or freed.
void VerifiedFieldMapSwap(TVerifiedFieldMap& a, TVerifiedFieldMap& b);
// Grows pFieldMaps to at least `count` entries; returns 0.
int32_t VerifiedFieldsReserve(TListVerifiedFields& list, uint64_t count);
// Frees every text of every allocated entry, the entries and the date format.
void VerifiedFieldsFree(TListVerifiedFields& list);

// Deep copy of a whole list into a new record; free with FreeListVerifiedFields.
TListVerifiedFields* CopyListVerifiedFields(const TListVerifiedFields& source);
// Releases the entries, their texts, the date format and the record.
void FreeListVerifiedFields(TListVerifiedFields* list);

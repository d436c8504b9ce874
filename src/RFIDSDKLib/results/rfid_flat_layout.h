// Flat layout of the data-group result records: every record is followed by
// everything it points to, and every pointer points into the block.
//
// One walk serves the four uses of a layout: the flat size, pack (deep-copy
// to a cursor, the copy's pointers set to the copied parts; the source is
// never written), check (the block at the cursor holds the whole record
// within the remaining byte count) and relink (a block copied or loaded to
// another address: every non-null pointer is set to its part's new place;
// no stored pointer value other than null versus non-null is ever used).
//
// Remaining counts are unsigned 64-bit and every count x size product is
// computed in 64 bits, so no host-supplied count can wrap. Pointers that the
// layout has no part for (a finger record with only one of its two view
// arrays, the parsed block of a template of an unknown kind) are cleared by
// pack and relink, so a loaded block never keeps a foreign pointer. Counts
// that index fixed arrays are limited to the array. Relink only a block that
// passed the check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RFIDSDKLib/results/rfid_biometrics.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"

// The state of one walk.
struct RFIDFlatWalk {
  enum class Mode { Size, Pack, Relink, Check };
  Mode mode = Mode::Size;
  uint8_t* cursor = nullptr;  // Pack, Relink, Check
  uint64_t size = 0;          // Size: the byte count so far
  uint64_t remaining = 0;     // Check: bytes left
  bool ok = true;             // false once the block is too short (or a walk cannot go on)
  uint32_t depth = 0;         // certificate and revocation-list links being followed
  // Size: byte blocks count their Length also without data (the flat size of
  // a record may exceed what pack writes); off for the session block, whose
  // size is exactly what pack writes.
  bool countAbsentData = true;
  // Size and Pack: every record and part starts at an 8-byte boundary
  // (Size counts the most padding this can take). For a working copy of a
  // loaded block, never for the stored form.
  bool align = false;
  // Size and Pack: the access keys' bytes are kept. For the working copy of
  // a loaded block, whose session holds the block's keys; a save writes none.
  bool keepAccessKeys = false;
  void AlignForPart() {
    if (!align) return;
    if (mode == Mode::Size) {
      size += 7;
    } else if (mode == Mode::Pack && cursor != nullptr) {
      const size_t pad = (8 - reinterpret_cast<uintptr_t>(cursor) % 8) % 8;
      for (size_t i = 0; i < pad; ++i) *cursor++ = 0;
    }
  }

  // The record's own bytes at the walk's position: Size counts them, Pack
  // copies them from `source` to the cursor, Relink and Check take them at
  // the cursor (Check first subtracts them). Returns where the record lies
  // (the source in Size mode), null when the check failed.
  uint8_t* Fixed(const void* source, size_t bytes);
};

// Walks of one record of the given data-group kind. `record` is the host
// record for Size and Pack and the record at the cursor for Relink and
// Check; `copy` is where Fixed put it (the same address except in Pack).
void RFIDFacialBDB_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDFingerBDB_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDFingerMinutiaeBDB_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDIrisBDB_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDIrisBDB_v2_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDBiometricTemplate_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDDataGroupText_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDPlaceData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDOptionalDataList_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDResidencePermitData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDeDLDemographicData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDeDLPersonalData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDeDLIssuerData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDDTCInfo_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);

// --- The named operations (record, cursor[, remaining]) ---
// Pack does nothing for a null cursor (or one pointing at null); Relink
// takes the record at the cursor and leaves the cursor after its last part;
// CheckFlat subtracts the flat size from the remaining count and answers
// false as soon as it would not fit.
uint64_t RFIDBiometricTemplate_FlatSize(const RFIDBiometricTemplate* record);
void RFIDBiometricTemplate_Pack(const RFIDBiometricTemplate* record, uint8_t** cursor);
void RFIDBiometricTemplate_Relink(RFIDBiometricTemplate* record, uint8_t** cursor);
bool RFIDBiometricTemplate_CheckFlat(const RFIDBiometricTemplate* record, uint8_t** cursor, uint64_t* remaining);

void RFIDFingerBDB_Pack(const RFIDFingerBDB* record, uint8_t** cursor);
void RFIDFingerMinutiaeBDB_Pack(const RFIDFingerMinutiaeBDB* record, uint8_t** cursor);
void RFIDFingerMinutiaeBDB_Relink(RFIDFingerMinutiaeBDB* record, uint8_t** cursor);
bool RFIDFingerMinutiaeBDB_CheckFlat(const RFIDFingerMinutiaeBDB* record, uint8_t** cursor, uint64_t* remaining);
// The image data lengths count also for images without a data pointer.
uint64_t RFIDIrisBDB_FlatSize(const RFIDIrisBDB* record);
void RFIDIrisBDB_Pack(const RFIDIrisBDB* record, uint8_t** cursor);
void RFIDPlaceData_Pack(const RFIDPlaceData* record, uint8_t** cursor);
void RFIDOptionalDataList_Pack(const RFIDDataGroupList* record, uint8_t** cursor);
void RFIDeDLDemographicData_Pack(const RFIDeDLDemographicData* record, uint8_t** cursor);
// Relink and check stop (no change, false) for a null cursor.
void RFIDeDLDemographicData_Relink(RFIDeDLDemographicData* record, uint8_t** cursor);
bool RFIDeDLDemographicData_CheckFlat(const RFIDeDLDemographicData* record, uint8_t** cursor, uint64_t* remaining);
void RFIDeDLPersonalData_Pack(const RFIDeDLPersonalData* record, uint8_t** cursor);
void RFIDeDLIssuerData_Pack(const RFIDeDLIssuerData* record, uint8_t** cursor);

// The flat size of a record through its walk (what Pack writes, or more).
template <typename Record>
uint64_t RFIDFlat_Size(const Record* record, void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&)) {
  if (record == nullptr) return 0;
  RFIDFlatWalk w;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  uint8_t* at = w.Fixed(bytes, sizeof(Record));
  walk(bytes, at, w);
  return w.size;
}

// --- Text data groups and item lists ---
// Check refuses counts past the fixed arrays (EF.COM tags 20, DG11 names
// and DG12 persons 16); pack and relink clamp them.
void RFIDComData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDMrzData_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDPersonalDetails_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDDocumentDetails_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDDataGroupContents_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDPersonToNotify_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
// Lists: the 12-byte head, the item-pointer array, then each non-null item
// in its flat form.
void RFIDPersonList_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDTemplateList_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
void RFIDBinaryList_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);
// A list of 8-byte codes (the application directory, notification lists):
// the head, then the code array.
void RFIDCodeList_Walk(const uint8_t* record, uint8_t* copy, RFIDFlatWalk& walk);

// The parsed content of a chip file by data-file type: its record size and
// walk; size 0 for a type whose content has no flat form (its ParsedData
// travels as null).
struct RFIDParsedDataLayout {
  size_t size = 0;
  void (*walk)(const uint8_t*, uint8_t*, RFIDFlatWalk&) = nullptr;
};
RFIDParsedDataLayout RFIDParsedData_Layout(uint32_t fileType);

// Operations on the flat chip result records: counted code lists, byte
// blocks written as XML, and the text-field records of parsed data groups
// with their counted arrays.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"

struct TDocVisualExtendedField;
struct TDocVisualExtendedInfo;

namespace tinyxml2 {
class XMLElement;
}

// Appends the code; the array grows in steps of four entries (malloc'ed,
// released with free). Without `keepDuplicates` every earlier occurrence is
// removed first. False when the list is null or cannot grow.
bool RFIDCodeList_Add(RFIDList* list, uint64_t code, bool keepDuplicates);
// Frees the array and empties the list.
void RFIDCodeList_Free(RFIDList* list);

// Appends an element `name` under `parent`; without `dataOnly` it gets the
// attributes "Length", "Status" and "Type" (signed 32-bit decimal), and
// when the record has bytes a CDATA section with their Base64 text. Nothing
// when the record is null or parent or name is empty.
void RFIDBinaryData_WriteXml(const RFIDBinaryData* record, const char* name, tinyxml2::XMLElement* parent,
                             bool dataOnly);

// A text-field record as the chip library builds it owns its value, its
// format text (FieldMask) and its lines with their symbol arrays, all in the
// result model's own blocks; the validity mark (Validity) is 1 on every
// record the chip library produces.
//
// Frees the symbol arrays of every line, the line array, the format text
// and the value; zeroes the whole record and sets the validity mark to 1.
// Nothing for a null record.
void RFIDChipRecord_Release(TDocVisualExtendedField* record);
// Releases the target, copies the fixed part of the source and gives the
// target its own copies of the value (Buf_Length bytes; none and length 0
// when the source has no value), the format text, the line array and the
// symbol array of every line that has one (a line without symbols keeps a
// null pointer). Nothing when both are the same record; a null source
// leaves the target released. Returns the target.
TDocVisualExtendedField* RFIDChipRecord_Copy(TDocVisualExtendedField* target, const TDocVisualExtendedField* source);

// Counted array of text-field records (count, then a contiguous array):
// appends a deep copy of the record, marked valid, after the records in use
// (which move to the new array unchanged). Returns the new record, or null
// for a null array or record (nothing appended).
TDocVisualExtendedField* RFIDRecordArray_Append(TDocVisualExtendedInfo* array, const TDocVisualExtendedField* record);
// Releases every record the array holds, frees the array and sets the count
// to 0. Nothing for a null array.
void RFIDRecordArray_Free(TDocVisualExtendedInfo* array);

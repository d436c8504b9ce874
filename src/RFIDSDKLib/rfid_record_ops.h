// Operations on the flat chip result records: counted code lists and byte
// blocks written as XML.
#pragma once

#include <cstdint>

#include "RFIDSDKLib/rfid_records.h"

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

// The text and graphic fields of the reader's SAM data object 30 01.
#pragma once

#include <cstdint>

struct TRFIDDataFile;

// True for the identifier of the SAM object that carries document fields.
bool RFIDSam_IsFieldsObject(const uint8_t* id, uint32_t length);

// Decodes the object's bytes into result containers and adds their fields to
// the file: the graphic fields of the first graphics container (result type
// 6), then every text field of every text container (result type 17), each
// named after its field type (empty when the type has no name). Bytes that
// do not decode add nothing.
void RFIDSam_AddFields(TRFIDDataFile& file, const uint8_t* bytes, uint32_t length);

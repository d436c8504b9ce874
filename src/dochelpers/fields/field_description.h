// Reading the text fields of a document description from its JSON form.
//
// A description ("number", "textRects") tells the recognition, barcode and
// authenticity modules where each text field lies, under which light it is
// read, which characters and mask it obeys and how its image is prepared.
// Wrongly typed JSON values raise the JSON library's conversion error; the
// records then keep what was read before.
#pragma once

#include <cstdint>

#include "results/records/doc_info_records.h"

namespace Json {
class Value;
}

using DocumentDescription = TDocInfo;
using TextFieldDescription = TDocFieldDesc;

// Which fields a caller wants.
struct TextFieldFilter {
  int32_t docID = -1;       // field number to keep, -1 for every number
  int32_t statusMask = -1;  // status bits to keep, -1 for every status
  bool wantMLI = false;     // keep fields marked "isForMLI" (and only those)
  bool wantUvSecurity = false;  // keep ultraviolet "isForSecurity" fields
};

// Fills m_DocID ("number"), m_pFields (a new zero-filled array of one record
// per "textRects" element, results::NewArray) and m_nFields (the kept
// fields; an element whose "number" is no integer is left out).
// `requiredToResult` makes fields that are not "optional" reported
// even when nothing is read. Returns 0.
int32_t ParseFieldTextRects(const Json::Value& document, DocumentDescription& description,
                            const TextFieldFilter* filter, bool requiredToResult);

// Reads one text field into a zero-filled record; true when the filter drops
// the field.
bool ParseTextFieldDescription(const Json::Value& field, TextFieldDescription& description,
                               const TextFieldFilter* filter, bool requiredToResult);

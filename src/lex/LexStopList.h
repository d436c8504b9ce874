// The extended stop list: combinations of field values that mark a
// document as a specimen ("SPECIMEN" in the document status field).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lex/LexData.h"

class CLex;

namespace Json {
class Value;
}

namespace Lex {

// Loads "ExtendedStopList.json" into the process-wide store while the
// store's list is empty.
void loadExtendedStopList(CLex& module);
// The text of a list value: a string as written, an integral number in
// decimal (a document number written without quotes). False for any other
// value: its element is then dropped whole, since an entry that lost one of
// its values would match far more documents than it names.
bool stopListValueText(const Json::Value& value, std::string& text);
// Brings a list value into the form the candidates take: a date becomes its
// day number, a class-3 value loses its signs, any other value is
// upper-cased with "^" and double blanks made one blank.
void normalizeStopListValue(CLex& module, int32_t fieldType, std::u16string& value);
// Appends the candidate texts of the field of the type and LCID.
void collectStopListCandidates(const LexFieldList& list, std::vector<std::u16string>& out, int32_t fieldType,
                               int32_t lcid);

namespace process::loadField {
void checkExtendedStopList(CLex& module, LexFieldList& list);
}  // namespace process::loadField

}  // namespace Lex

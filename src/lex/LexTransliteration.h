// Latin values of national-script values: the document's own character
// replacements, characters resolved from a Latin value of another source,
// and the ICAO transliteration of the rest.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <json/value.h>

#include "lex/LexData.h"

class CLex;
namespace common::container {
class RclHolder;
}

namespace Lex {

// The field types of "TransliterationRules" "types" (empty when missing).
std::set<int32_t> transliterationTypes(const Json::Value& root);
// 0 the code page of an LCID in the fixed table, -1 when unknown.
int32_t codePageOfLcid(int32_t lcid);
bool isArabicScriptLcid(int32_t lcid);

// 1 when two close candidates of a symbol transliterate to texts of
// different lengths, 0 otherwise, -1 without a record.
int32_t hasAmbiguousTransliteration(const TDocVisualExtendedField* field);

// Every occurrence replaced from left to right, the search resuming after
// the inserted text; the number of replacements.
int32_t replaceAllOccurrences(std::u16string& text, const std::u16string& searched, const std::u16string& replacement);
// The replacements of the rule sets that name a chosen document type.
std::map<char16_t, std::u16string> getCustomTransliterationMap(CLex& module, common::container::RclHolder& holder);
void resolveExcludedCharacters(CLex& module, LexFieldList& list, const std::map<int32_t, std::vector<int32_t>>& excluded,
                               int32_t lcid, int32_t fieldType, std::u16string& text, int32_t kind);
void excludeDependentVirtualFields(CLex& module, LexFieldList& list, int32_t lcid, int32_t fieldType);
// The Latin UTF-8 text of the value; `text` is changed by the replacements.
std::string transliterateValue(CLex& module, std::u16string& text, common::container::RclHolder& holder, int32_t kind,
                               LexFieldList& list, int32_t lcid, int32_t fieldType);

// Adds a Latin value to the Latin field for every national-script value
// that qualifies. Returns 0.
int32_t transliterateFields(CLex& module, LexFieldList& list, bool needCyrillicConversion,
                            common::container::RclHolder& holder);

}  // namespace Lex

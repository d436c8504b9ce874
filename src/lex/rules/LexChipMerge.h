// How the text fields of a chip container enter the field table.
#pragma once

#include <map>
#include <string>

#include <json/value.h>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// Decides the language slot of a chip field, takes fields out of the
// comparison, reduces signer certificate fields, turns validity texts into
// dated values and drops text of scripts no code page covers. True when the
// field is handled (stored, split or dropped); false when the merge stores
// it itself with the (possibly changed) text.
bool mergeChipField(TDocVisualExtendedField& field, LexFieldTable& table, int32_t pageIndex,
                    std::map<int32_t, std::u16string>& texts, std::u16string& text, const Json::Value& parameters,
                    const LexDataJson& config, LexDataMT& data);

// Keeps the positions of a value whose mask letter is 'D', 'M' or 'Y' (the
// mask reduced alike); the value unchanged when the lengths differ.
std::string keepDateLetterPositions(const std::string& value, std::string& mask);

}  // namespace Lex

// The per-field rules the merge consults. The mask-character rules have no
// tables in the module yet: they leave the field as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

using LexTextTable = std::map<int32_t, std::u16string>;

// 0 when a French visual surname was split into the surname and the
// spouse's surname (it is then not merged), else 1.
int32_t frenchNameRule(TDocVisualExtendedField& field, LexFieldList& list, LexTextTable& texts);
// Non-zero when a chip field must not be merged (the chip field merge
// control); a failing rule leaves the field to the merge.
int32_t chipFieldRule(TDocVisualExtendedField& field, LexFieldList& list, int32_t pageIndex, LexTextTable& texts,
                      std::u16string& text, const Json::Value& documentParameters,
                      const LexDataJson& config, LexDataMT& data);
// Non-zero when a licence-category field was read as category lines with
// dates (it is then not merged).
int32_t licenceCategoryRule(const TDocVisualExtendedField& field, LexFieldList& list, const LexDataJson& config,
                            LexDataMT& data, int32_t pageIndex, bool lowProbability);
// True with a verdict when a security item of the text-colour result
// diagnoses the field (LexMergeSupport.cpp).
bool colourVerdict(const TDocVisualExtendedField& field, const Json::Value& textColors, int32_t& verdict);

}  // namespace Lex

// What the merge of the source containers relies on: the lowest symbol
// probability of a field, the colour diagnosis of a field, Latin dates and
// numbers of fields read in a national script, and the optional data some
// countries keep in one chip data group.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "lex/LexData.h"
#include "results/records/visual_field_records.h"

class CLex;
struct TResultContainerList;

namespace Lex {

// Lowest first-candidate probability above 0 (2147483647 when none was
// seen; 50 for a symbol without candidates in a text holding '*'); -1
// without a record.
int32_t getMinProbability(const TDocVisualExtendedField* field);
// True when a security item of the colour result for the field type and
// LCID diagnoses 130 to 133; its diagnosis goes to `diagnose`.
bool colorCheck(const Json::Value& textColors, int32_t fieldType, int32_t lcid, int32_t& diagnose);

// Latin values of dates and class-3 fields written with Arabic-script
// digits.
void mergeArabicScriptValues(CLex& module, const TDocVisualExtendedInfo& fields, LexFieldList& list, int32_t kind,
                             int32_t pageIndex);
// Latin dates of date fields written in another calendar or script
// (Hebrew, Khmer and Arabic script excepted).
void mergeNationalDateValues(CLex& module, const TDocVisualExtendedInfo& fields, LexFieldList& list, int32_t kind,
                             int32_t pageIndex);

using LexOptionalGroups = std::map<std::string, std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>>>;
// The data group of the issuing state's first record, or -1; the state
// code goes to `country`.
int32_t getOptionalDataGroup(const LexFieldList& list, const LexOptionalGroups& table, std::string& country);
// The text from two characters after the last `start` marker up to the
// last `end` marker; empty when a marker is missing or out of order.
std::string cutOptionalDataItem(const std::string& text, char start, char end);
// 0, or -1 for an empty text or a country without an entry.
int32_t applyOptionalDataItems(CLex& module, LexFieldList& list, const std::string& text,
                               const LexOptionalGroups& table, const std::string& country);
void parseChipOptionalData(CLex& module, const TResultContainerList* input, LexFieldList& list);

}  // namespace Lex

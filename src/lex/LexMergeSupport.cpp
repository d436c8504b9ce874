// Probability, colour diagnosis, national-script values and chip optional
// data for the merge.
#include "lex/LexMergeSupport.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/CLex.h"
#include "lex/LexRuleStandIns.h"
#include "lex/LexRules.h"
#include "lex/LexTransliteration.h"
#include "lex/rules/LexDateRules.h"
#include "lex/run/LexCompare.h"
#include "procmgr/container_queries.h"

namespace Lex {

namespace {

bool quietLog() { return common::log::get_logger()->depersonalize.load(); }

// The length limits the search for the terminator, so an unterminated buffer is not read past its
// end.
std::string fieldText(const TDocVisualExtendedField& field) {
  if (!field.Buf_Text || field.Buf_Length <= 0) return {};
  return std::string(field.Buf_Text, strnlen(field.Buf_Text, static_cast<size_t>(field.Buf_Length)));
}

std::string fieldMask(const TDocVisualExtendedField& field) { return field.FieldMask ? field.FieldMask : ""; }

// Raises the status of every value of the source in the field of the word
// and clears their dates.
void raiseNationalValues(LexFieldList& list, int32_t word, int32_t kind, int32_t status) {
  // The status is only ever raised: a value at 2 stays at 2 when 1 comes in. A word that is not in
  // the list is ignored.
  if (LexField* national = list.find(word))
    for (LexFieldValue& v : national->values)
      if (v.containerType == kind) {
        v.status = std::max(v.status, status);
        v.date = -1;
      }
}

// Compares the source only; a value from another page of the same source counts as well.
bool holdsSource(LexFieldList& list, int32_t word, int32_t kind) {
  const LexField* field = list.find(word);
  return field && std::any_of(field->values.begin(), field->values.end(),
                              [&](const LexFieldValue& v) { return v.containerType == kind; });
}

}  // namespace

// Lowest positive probability among the first candidates of the symbols: 98, 91 and 0 give 91. A
// null field gives -1, and a field with nothing to measure gives INT32_MAX, so callers that test
// for a low value must expect both.
int32_t getMinProbability(const TDocVisualExtendedField* field) {
  if (!field) return -1;
  int32_t lowest = INT32_MAX;
  const std::string text = fieldText(*field);
  const bool asterisk = text.find('*') != std::string::npos;
  for (int32_t l = 0; l < field->StringsCount && field->StringsResult; ++l) {
    const TStringResultSDK& line = field->StringsResult[l];
    for (uint32_t s = 0; s < line.SymbolsCount && line.StringResult; ++s) {
      const TSymbolResult& symbol = line.StringResult[s];
      if (symbol.CandidatesCount > 0) {
        const int32_t p = static_cast<int32_t>(symbol.ListOfCandidates[0].SymbolProbability);
        if (p > 0 && p < lowest) lowest = p;
      } else if (asterisk) {
        // A symbol without candidates in a text that holds '*' counts as 50, below the merge's
        // limit of 95. The break leaves this line only; the following lines are still read.
        lowest = 50;
        break;
      }
    }
  }
  const std::string mask = fieldMask(*field);
  if (!text.empty() && !mask.empty()) {
    common::log::function_scope fs_("Lex::getMinProbability");
    fs_.log("Field: {}, probability: {}, {}, {}", field->wFieldType, lowest, mask, quietLog() ? "<removed>" : text);
  }
  return lowest;
}

// The first entry that matches type and LCID and is marked isForSecurity decides, and later ones
// are not looked at. The diagnosis is written even when it lies outside 130 to 133 and the result
// is false, so use it only on true.
bool colorCheck(const Json::Value& textColors, int32_t fieldType, int32_t lcid, int32_t& diagnose) {
  if (!textColors.isObject() || !textColors.isMember("colorCheck") || textColors["colorCheck"].isNull()) return false;
  const Json::Value& items = textColors["colorCheck"];
  if (!items.isArray()) return false;
  for (const Json::Value& item : items) {
    if (!item.isObject()) continue;
    // A missing number reads as 0, so an entry without "lcid" matches fields of LCID 0.
    if (item["fieldType"].asInt() != fieldType || item["lcid"].asInt() != lcid || !item["isForSecurity"].asBool())
      continue;
    diagnose = item["diagnose"].asInt();
    return diagnose >= 130 && diagnose <= 133;
  }
  return false;
}

// The merge's colour verdict of a visual field.
bool colourVerdict(const TDocVisualExtendedField& field, const Json::Value& textColors, int32_t& verdict) {
  return colorCheck(textColors, field.wFieldType, field.wLCID, verdict);
}

// Gives fields in Arabic script a counterpart under the bare type, which is the word with LCID 0.
// Fields of class 1 are checked as dates and stored in the run's date format, unless the mask
// holds {N}; the others keep their text with converted digits.
void mergeArabicScriptValues(CLex& module, const TDocVisualExtendedInfo& fields, LexFieldList& list, int32_t kind,
                             int32_t pageIndex) {
  LexDataMT& data = module.data();
  for (uint32_t f = 0; f < fields.nFields && fields.pArrayFields; ++f) {
    TDocVisualExtendedField& field = fields.pArrayFields[f];
    const int32_t type = field.wFieldType;
    // Tested anew for each field, so neither a value this source already supplied under the bare
    // type nor one added earlier in this loop is extended by a second field.
    if (holdsSource(list, type, kind)) continue;
    const int32_t fieldClass = module.config().fieldClasses.get(type);
    const std::string text = fieldText(field);
    const std::string mask = fieldMask(field);
    if ((fieldClass != 1 && fieldClass != 3) || !isArabicScriptLcid(field.wLCID) || text.empty() || mask.empty())
      continue;
    std::u16string converted = Utf8ToWStr(text);
    // Digits must be ASCII before the date check and before the text is stored for comparison with
    // other sources.
    for (char16_t& c : converted) c = StringUtils::ArabicDigitToAscii(c);
    if (converted.empty()) continue;
    LexField& latin = list[LexField::findOrAdd(list, type)];
    LexFieldValue& value = latin.addValue(kind, pageIndex, &field);
    const std::string rules = getMaskFunctionArgument(mask, 21);
    if (!rules.empty()) value.rules.push_back(rules);
    if (fieldClass == 1 && mask.find("{N}") == std::string::npos) {
      std::string working = UncheckedWStrToUtf8(converted);
      std::string output;
      int32_t century = -1;
      int64_t day = 0;
      const int32_t status =
          convertDate::verifyDate(working, mask, type, output, century, day, data, field.wLCID, &field);
      value.text += Utf8ToWStr(output);
      value.mask = data.dateFormat;
      // A day of 0 or less becomes -1, the mark for no date. The value is kept all the same,
      // unlike in mergeNationalDateValues.
      value.date = day > 0 ? day : -1;
      value.status = status;
      // The field in its own script takes over a worse status and loses its date, so the date
      // stands only in the counterpart.
      raiseNationalValues(list, static_cast<int32_t>(field.FieldType), kind, status);
    } else {
      value.text += converted;
      value.mask = mask;
      value.date = -1;
      // The complete rule argument is the table key, and the bare type is appended to it. A member
      // that is not an array is replaced here, whereas registerMaskRules leaves it alone.
      if (fieldClass == 3 && rules.rfind("CHECK_", 0) == 0) {
        if (!data.customRules.isObject()) data.customRules = Json::Value(Json::objectValue);
        if (!std::as_const(data.customRules)[rules].isArray()) data.customRules[rules] = Json::Value(Json::arrayValue);
        data.customRules[rules].append(type);
      }
    }
  }
}

// Does for dates in other national scripts what mergeArabicScriptValues does for Arabic script. A
// field whose text gives no date adds nothing, and its own value is left unchanged.
void mergeNationalDateValues(CLex& module, const TDocVisualExtendedInfo& fields, LexFieldList& list, int32_t kind,
                             int32_t pageIndex) {
  LexDataMT& data = module.data();
  for (uint32_t f = 0; f < fields.nFields && fields.pArrayFields; ++f) {
    TDocVisualExtendedField& field = fields.pArrayFields[f];
    const int32_t type = field.wFieldType;
    const int32_t lcid = field.wLCID;
    if (module.config().fieldClasses.get(type) != 1) continue;
    // LCID 0 already is the bare type, so there is no counterpart to make; Arabic script has its
    // own merge.
    if (lcid == 0 || lcid == 1107 || lcid == 1037 || isArabicScriptLcid(lcid)) continue;
    const std::string mask = fieldMask(field);
    if (fieldText(field).empty() || mask.empty()) continue;
    std::u16string normalised;
    // The return code is not needed, because an empty result is tested next.
    getNormalizedFieldText(field, normalised);
    if (normalised.empty()) continue;
    std::string working = UncheckedWStrToUtf8(normalised);
    std::string output;
    int32_t century = -1;
    int64_t day = 0;
    const int32_t status = convertDate::verifyDate(working, mask, type, output, century, day, data, lcid, &field);
    if (day <= 0) continue;
    trimNonAlphanumericEnds(output);
    // With a {YEAR_CHN} mask that has no blank, the value in its own script takes the normalised
    // text. The source pointer picks out the value that came from this very field.
    if (mask.find("{YEAR_CHN}") != std::string::npos && mask.find("{SPACE}") == std::string::npos &&
        mask.find(' ') == std::string::npos)
      if (LexField* own = list.find(static_cast<int32_t>(field.FieldType)))
        for (LexFieldValue& v : own->values)
          if (v.sourceField == &field) v.text = normalised;
    // May add to the list and move its elements, so pointers from earlier lookups are not used
    // after this; raiseNationalValues searches by word again.
    LexField& latin = list[LexField::findOrAdd(list, type)];
    LexFieldValue& value = latin.addValue(kind, pageIndex, &field);
    value.text += Utf8ToWStr(output);
    value.mask = data.dateFormat;
    value.date = day;
    value.status = status;
    raiseNationalValues(list, static_cast<int32_t>(field.FieldType), kind, status);
  }
}

// ---------------------------------------------------------------- chip data

int32_t getOptionalDataGroup(const LexFieldList& list, const LexOptionalGroups& table, std::string& country) {
  // Only the first field of type 1 is looked at, and in it the first chip value decides. An empty
  // text, an unknown country or one without groups gives -1. The country is already set when the
  // table lookup fails, so it means nothing without a valid group.
  for (const LexField& field : list) {
    if (field.fieldType != 1) continue;
    for (const LexFieldValue& v : field.values) {
      if (v.containerType != lexsource::kChip) continue;
      if (v.text.empty()) return -1;
      country = UncheckedWStrToUtf8(v.text);
      const auto found = table.find(country);
      if (found == table.end() || found->second.empty()) return -1;
      return found->second.begin()->first;
    }
    break;
  }
  return -1;
}

// Searches from the end for both markers. For '1' and '2' in "1>ANNA2" the start is at 0 and the
// end at 6, so four characters from position 2 give "ANNA". A missing marker, or a last start
// marker behind the last end marker, gives an empty item.
std::string cutOptionalDataItem(const std::string& text, char start, char end) {
  const size_t endAt = text.rfind(end);
  if (endAt == std::string::npos) return {};
  const size_t startAt = text.rfind(start);
  if (startAt == std::string::npos || startAt >= endAt) return {};
  // The item starts two characters after its marker, and only inside the
  // group's text.
  if (startAt + 2 > endAt) return {};
  // The check above also keeps this unsigned length from wrapping round to a huge value.
  return text.substr(startAt + 2, endAt - startAt - 2);
}

// Uses the country's first group, the same one getOptionalDataGroup returned, so the text must
// come from that group. Returns -1 when there is nothing to apply.
int32_t applyOptionalDataItems(CLex& module, LexFieldList& list, const std::string& text,
                               const LexOptionalGroups& table, const std::string& country) {
  const auto found = table.find(country);
  if (text.empty() || found == table.end() || found->second.empty()) return -1;
  // The table names each item by its end marker, and the start marker is the character code just
  // below: marker 51, '3', pairs with '2'.
  for (const auto& [marker, type] : found->second.begin()->second) {
    const std::string item =
        cutOptionalDataItem(text, static_cast<char>(marker - 1), static_cast<char>(marker));
    if (item.empty()) continue;
    const std::u16string wide = Utf8ToWStr(item);
    LexFieldValue* chip = nullptr;
    if (LexField* field = list.find(type))
      for (LexFieldValue& v : field->values)
        if (v.containerType == lexsource::kChip) {
          chip = &v;
          break;
        }
    // A chip value that is already there is not overwritten. The item only checks it, and the
    // result goes to the Validity of its source field: 3 becomes 1, 4 becomes 2, the rest 0.
    if (chip) {
      uint8_t result = 0;
      CheckerTextField::compareTexts(item, UncheckedWStrToUtf8(chip->text), result, module.data(),
                                     static_cast<uint32_t>(type), CompareMode::Words, false, false);
      if (chip->sourceField) chip->sourceField->Validity = result == 3 ? 1 : result == 4 ? 2 : 0;
      continue;
    }
    LexField& field = list[LexField::findOrAdd(list, type)];
    LexFieldValue value;
    value.containerType = lexsource::kChip;
    value.text = wide;
    value.mask = "{TEXT}";
    // Marks a value that was cut from the group text and has no source field behind it.
    value.generated = 1;
    field.values.push_back(std::move(value));
  }
  return 0;
}

// Needs the chip's fields in the list already, since the country comes from there. The group table
// is read into the shared configuration when first needed and reused as long as it is not empty.
void parseChipOptionalData(CLex& module, const TResultContainerList* input, LexFieldList& list) {
  LexDataJson& config = module.config();
  if (config.rfidOptionalGroups.empty()) readRfidOptionalGroupDataParsing(config);
  std::string country;
  const int32_t group = getOptionalDataGroup(list, config.rfidOptionalGroups, country);
  if (group < 0) return;
  const std::string text = rclhelp::getChipDataGroupText(input, group);
  if (!text.empty()) applyOptionalDataItems(module, list, text, config.rfidOptionalGroups, country);
}

}  // namespace Lex

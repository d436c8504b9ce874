// Feeds arbitrary text to the lexical rules that cut outside text apart:
// licence category lines, category tables, special notes, data-object
// entries, the spouse-surname split and the per-country chip splits (the first byte
// chooses the rules, the state and the field type). No rule
// may let an error out or read outside its texts.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/rules/LexChipMerge.h"
#include "lex/rules/LexLicenceCategories.h"
#include "lex/rules/LexSpouseSurname.h"
#include "results/records/visual_field_records.h"
#include "results/sub_fields.h"

namespace {

void LoadSubFieldsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard<std::mutex> lock(SubFieldsTable::Mutex());
    SubFieldsTable::Reset();
    parseJsonTextToValue(R"({"subfields": [
      {"caption": "DAY", "fieldType": 105, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "MONTH_DD", "fieldType": 106, "mask": "DD", "alphabet": {"68": true}},
      {"caption": "YEAR", "fieldType": 107, "mask": "DDDD", "alphabet": {"68": true}},
      {"caption": "YEAR_DD", "fieldType": 107, "mask": "DD", "alphabet": {"68": true}}]})");
    SubFieldsTable::Complete();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadSubFieldsOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  LexDataJson config;
  config.root["categoryAUS"]["C"] = "392,390,391";
  config.root["categoryAUS"]["B"] = "386,384,385";
  for (const char* country : {"UKR", "BLR", "IRQ", "SYR", "ECU", "DZA", "ARM", "TUR", "BHS", "KGZ"})
    config.rfidAdditionalFieldsLcid["11,12"][country][1049] = {5, 6, 8, 17, 24, 25, 312, 314, 317, 320};
  LexDataMT run;
  run.dateFormat = "dd.mm.yyyy";

  TDocVisualExtendedInfo info{};
  info.Reset(3);
  info.pArrayFields[0].SetValue(text, 0, 286);
  info.pArrayFields[1].SetValue(text, 1036, 8);
  info.pArrayFields[1].FieldType = (1036u << 16) | 8u;
  info.pArrayFields[2].SetValue(text, 0, 317);
  info.pArrayFields[2].SetFieldMask("YYMMDD");
  info.pArrayFields[2].Origin.OriginDG = 11;

  LexFieldTable table;
  std::map<int32_t, std::u16string> texts;
  const std::u16string wide(text.begin(), text.end());
  // The first byte picks the rules, the state and the field type.
  const uint8_t pick = size > 0 ? data[0] : 0;
  switch (pick % 4) {
    case 0:
      Lex::parseCategoryDateLines(info.pArrayFields[0], table, config, run, 0, false);
      Lex::splitSpouseSurname(info.pArrayFields[1], table, texts);
      Lex::splitCategoryCodes(text, 3, {"A", "B1", "(C)", "C+"});
      Lex::splitCategoryTexts(text, 4);
      Lex::extractMaskedDates(text, "{DAY}.{MONTH_DD}.{YEAR}");
      break;
    case 1: {
      static const char* const kRules[] = {"SPLIT_DL_HORISONTAL", "SPLIT_DL_CATEGORY", "SPLIT_DL_VERTICAL",
                                           "SPLIT_ZAF_DL"};
      const char* rule = kRules[(pick / 4) % 4];
      run.customRules = Json::Value(Json::objectValue);
      run.customRules[rule].append(145);
      LexFieldValue& v = table[LexField::findOrAdd(table, 145)].appendValue(17, 0, nullptr);
      v.text = wide;
      v.rules = {rule, "DD.MM.YYYY", "1"};
      Lex::splitDlCategoryTables(table, run, config);
      break;
    }
    case 2: {
      run.customRules = Json::Value(Json::objectValue);
      LexFieldValue& classes = table[LexField::findOrAdd(table, 20)].appendValue(17, 0, nullptr);
      classes.text = u"A^B^C";
      classes.rules = {"SPLIT_DL"};
      table[LexField::findOrAdd(table, 162)].appendValue(17, 0, nullptr).text = wide;
      table[LexField::findOrAdd(table, 331)].appendValue(102, 0, nullptr).text = wide;
      Lex::splitDlCategoryNotes(table, run);
      Lex::parseDataObjectEntries(table, run);
      break;
    }
    default: {
      static const char* const kCountries[] = {"UKR", "BLR", "IRQ", "SYR", "ECU", "DZA", "ARM", "TUR", "BHS", "KGZ"};
      static const uint32_t kTypes[] = {5, 6, 17, 25, 314, 317, 320, 24};
      Json::Value parameters(Json::objectValue);
      parameters["countryCode"] = kCountries[(pick / 4) % 10];
      TDocVisualExtendedField& field = info.pArrayFields[2];
      field.wFieldType = static_cast<uint16_t>(kTypes[(pick / 40) % 8]);
      field.FieldType = field.wFieldType;
      std::u16string value = wide;
      Lex::mergeChipField(field, table, 0, texts, value, parameters, config, run);
      break;
    }
  }
  info.Clear();
  return 0;
}

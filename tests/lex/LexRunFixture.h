// Working-list builders for the tests of the lexical run steps: source
// fields owned by the test, values with their kind, text, mask and rules,
// and a configuration parsed from inline JSON.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexData.h"
#include "lex/LexDataJson.h"
#include "lex/LexDates.h"
#include "results/records/visual_field_records.h"

namespace lextest {

// Text fields a test's values point at.
class SourceFields {
 public:
  ~SourceFields() {
    for (auto& field : fields_) field->Clear();
  }
  TDocVisualExtendedField* make(uint32_t word, const std::string& text, const std::string& mask = "",
                                int32_t inComparison = 1) {
    fields_.push_back(std::make_unique<TDocVisualExtendedField>());
    TDocVisualExtendedField& f = *fields_.back();
    f.SetValue(text, static_cast<uint16_t>(word >> 16), word & 0xFFFF);
    f.FieldType = word;
    if (!mask.empty()) f.SetFieldMask(mask.c_str());
    f.InComparison = inComparison;
    return &f;
  }

 private:
  std::deque<std::unique_ptr<TDocVisualExtendedField>> fields_;
};

struct ValueEntry {
  int32_t kind;
  std::string text;
  std::string mask;
  std::vector<std::string> rules = {};
  int64_t date = -1;
  TDocVisualExtendedField* source = nullptr;
  int32_t status = 0;
  uint8_t mergeFlag = 0;
};

inline LexField MakeField(int32_t word, const std::vector<ValueEntry>& values) {
  LexField field;
  field.fieldType = word;
  for (const ValueEntry& s : values) {
    LexFieldValue v;
    v.containerType = s.kind;
    v.text = Utf8ToWStr(s.text);
    v.mask = s.mask;
    v.rules = s.rules;
    v.date = s.date;
    v.sourceField = s.source;
    v.status = s.status;
    v.mergeFlag = s.mergeFlag;
    field.values.push_back(std::move(v));
  }
  return field;
}

inline std::string Text(const LexFieldValue& v) { return UncheckedWStrToUtf8(v.text); }

inline int64_t Day(int32_t year, int32_t month, int32_t day) { return Lex::gregorianDayNumber(year, month, day); }

// A configuration from JSON text with its field classes read.
inline void Configure(LexDataJson& config, const std::string& json) {
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &config.root, &errors)) << errors;
  config.readFieldClasses();
}

inline Json::Value ParseJson(const std::string& json) {
  Json::CharReaderBuilder builder;
  std::string errors;
  Json::Value value;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(json.data(), json.data() + json.size(), &value, &errors);
  return value;
}

// Fixes today for the date rules while alive.
class FixedToday {
 public:
  FixedToday(int32_t year, int32_t month, int32_t day) {
    dateutils::setTodayClock([=] {
      std::tm t{};
      t.tm_year = year - 1900;
      t.tm_mon = month - 1;
      t.tm_mday = day;
      return t;
    });
  }
  ~FixedToday() { dateutils::setTodayClock({}); }
};

}  // namespace lextest

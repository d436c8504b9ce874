// Document number, category and place-of-birth rules.
#include "lex/rules/LexNumberCategoryPlace.h"
#include "lex/rules/LexRuleText.h"

#include <algorithm>
#include <cctype>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"

namespace Lex {
namespace {

// `from` should be a copy held outside the table, as all callers here pass, because adding may
// move the table's values.
void addGeneratedFrom(LexFieldTable& table, int32_t key, const LexFieldValue& from, const std::u16string& text,
                      const std::string& mask) {
  table.addValueFrom(key, from.sourceField, from, text, mask);
  table.find(key)->values.back().generated = 1;
}

const LexFieldValue* firstVisual(LexFieldTable& table, int32_t key) {
  const LexField* entry = table.find(key);
  if (!entry) return nullptr;
  for (const LexFieldValue& value : entry->values)
    if (value.containerType == lexsource::kVisual) return &value;
  return nullptr;
}

std::u16string trimSpaces(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  // The last search cannot fail, since a character other than a space was already found.
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

bool marked(const LexFieldValue& value, const char* rule) {
  return std::find(value.rules.begin(), value.rules.end(), rule) != value.rules.end();
}

void splitMarked(LexFieldTable& table, int32_t key, int32_t lcid) {
  const LexField* entry = table.find(key);
  if (!entry) return;
  // Works on a copy, because each split adds city and area entries to the same table.
  const std::vector<LexFieldValue> values = entry->values;
  for (const LexFieldValue& value : values)
    if (marked(value, "SPLIT_POB")) splitPlaceOfBirthValue(table, value, lcid);
}

}  // namespace

void uniteDocumentNumber(LexFieldTable& table, LexDataMT& runContext) {
  if (getRuleFieldTypes(runContext, "UNITE_DN").empty()) return;
  const LexFieldValue* series = firstVisual(table, 56);
  const LexFieldValue* booklet = firstVisual(table, 165);
  if (!series || !booklet || series->text.empty() || booklet->text.empty()) return;
  // Both values are copied before adding, as the pointers lead into the table that is about to
  // grow.
  const LexFieldValue s = *series;
  const LexFieldValue b = *booklet;
  // Text and mask are joined in the same order so that they keep matching: series "AB" and booklet
  // "123456" give "AB123456". The source field is that of the series.
  addGeneratedFrom(table, 2, s, s.text + b.text, s.mask + b.mask);
  runContext.registerGeneratedType(56, 2);
  runContext.registerGeneratedType(165, 2);
}

void getCategory(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "GET_CATEGORY")) {
    // A missing key gets an empty entry and so yields nothing. The values are copied because
    // adding to 286 may move them.
    const std::vector<LexFieldValue> values = table[LexField::findOrAdd(table, key)].values;
    for (const LexFieldValue& value : values) {
      const std::u16string& text = value.text;
      if (text.empty()) continue;
      const size_t caret = text.find(u'^');
      // Limits the search to the first line, or the whole text when it has no caret. In "CLASS
      // B,^X" c is 8 and g is 5, so the part is " B,", which is cleaned below. A line without a
      // space gives no category, so a lone word is not taken for one.
      const size_t c = caret == std::u16string::npos ? text.size() : caret;
      if (c == 0) continue;
      const size_t g = text.rfind(u' ', std::min(c, text.size() - 1));
      if (g == std::u16string::npos || g >= c) continue;
      std::string part = UncheckedWStrToUtf8(text.substr(g, c - g));
      part = StringUtils::RemoveRegexChars(part, ",;");
      const std::u16string category = trimToAlphanumerics(UncheckedUtf8ToWStr(part));
      if (category.empty()) continue;
      addGeneratedFrom(table, 286, value, category, "{TEXT}");
      runContext.registerGeneratedType(key, 286);
    }
  }
}

void splitPlaceOfBirth(LexFieldTable& table, LexDataMT& runContext) {
  for (int32_t key : getRuleFieldTypes(runContext, "SPLIT_POB")) {
    if (!table.find(key)) continue;
    splitMarked(table, key, LcidOfWord(key));
    // A rule set for a language also covers the marked values of the plain field, with results
    // under no language. For a plain key this would repeat the split just made, hence the test.
    if (LcidOfWord(key) != 0) splitMarked(table, FieldTypeOfWord(key), 0);
  }
}

void splitPlaceOfBirthValue(LexFieldTable& table, const LexFieldValue& value, int32_t lcid) {
  const std::u16string& text = value.text;
  if (text.empty()) return;
  std::u16string city, area;
  // The bracket form goes first, as "PARIS (75)" also holds a space. Without a closing bracket
  // after the opening one, the rest of the text is the area.
  if (const size_t f = text.find(u'('); f != std::u16string::npos) {
    city = trimSpaces(text.substr(0, f));
    const size_t close = text.find(u')');
    area = close != std::u16string::npos && close > f ? text.substr(f + 1, close - f - 1) : text.substr(f + 1);
  } else if (const size_t f = text.rfind(u' '); f != std::u16string::npos) {
    city = trimSpaces(text.substr(0, f));
    area = trimSpaces(text.substr(f + 1));
    // Two or three characters are taken for an area code, which keeps most two-word cities whole:
    // "ROMA RM" is split, "NEW YORK" is not. A trailing space leaves an empty area and ends here
    // too.
    if (area.size() < 2 || area.size() > 3) return;
  } else {
    return;
  }
  // Both parts are needed, so a half-filled pair is not added.
  if (city.empty() || area.empty()) return;
  addGeneratedFrom(table, MakeFieldTypeWord(666, lcid), value, city, "{TEXT}");
  addGeneratedFrom(table, MakeFieldTypeWord(74, lcid), value, area, "{TEXT}");
}

}  // namespace Lex

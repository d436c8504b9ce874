// The spouse-surname split of French surnames.
#include "lex/rules/LexSpouseSurname.h"

#include <cstring>

#include "common/text/UtfConvert.h"
#include "common/translit/Transliteration.h"
#include "lex/LexRules.h"

namespace Lex {
namespace {

// Cuts a surname in two at the marker, cleans both halves with the local helpers and files each
// half twice, as read and in Latin. All four texts are built before the table is touched, so a
// field without text or marker returns early and changes nothing. The stored values keep a pointer
// to the source field, which therefore has to outlive them.
bool trimmable(char16_t c) {
  return c < 128 && !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
}

std::u16string trimmed(const std::u16string& text) {
  size_t first = 0, last = text.size();
  while (first < last && trimmable(text[first])) ++first;
  while (last > first && trimmable(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Upper-case ICAO Latin with its spaces normalised.
std::u16string latinForm(const std::u16string& part, int32_t lcid) {
  std::string latin = IcaoTransliterate(lcid, part);
  for (char& c : latin)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::u16string wide = Utf8ToWStr(latin);
  normalizeSpaces(wide);
  return wide;
}

}  // namespace

int32_t splitSpouseSurname(TDocVisualExtendedField& field, LexFieldTable& table,
                           std::map<int32_t, std::u16string>& textsByKey) {
  if (!field.Buf_Text || field.Buf_Length == 0) return -1;
  const std::u16string text = Utf8ToWStr(std::string(field.Buf_Text, strnlen(field.Buf_Text, field.Buf_Length)));
  size_t marker = text.find(u"ep.");
  if (marker == std::u16string::npos) marker = text.find(u"\u00E9p.");
  if (marker == std::u16string::npos) return -1;

  const int32_t lcid = field.wLCID;
  const int32_t ownKey = static_cast<int32_t>(field.FieldType);
  const std::u16string birth = trimmed(text.substr(0, marker));
  // Both markers are three UTF-16 units long, hence the fixed step. In "DUPONT (ep. MARTIN)" the
  // marker is at 8, and trimming "DUPONT (" and " MARTIN)" leaves "DUPONT" and "MARTIN".
  const std::u16string spouse = trimmed(text.substr(marker + 3));
  const std::u16string birthLatin = latinForm(birth, lcid);
  const std::u16string spouseLatin = latinForm(spouse, lcid);

  const std::pair<int32_t, const std::u16string*> values[] = {
      {8, &birthLatin}, {ownKey, &birth}, {MakeFieldTypeWord(163, lcid), &spouse}, {163, &spouseLatin}};
  for (const auto& [key, part] : values) {
    LexFieldValue& value = table[LexField::findOrAdd(table, key)].addValue(lexsource::kVisual, 0, nullptr);
    value.appendWordWithMask(*part, "{TEXT}", -1);
    value.sourceField = &field;
  }
  textsByKey[8] = birthLatin;
  // Written after key 8, so the name as read wins when the field's own key is 8.
  textsByKey[ownKey] = birth;
  return 0;
}

}  // namespace Lex

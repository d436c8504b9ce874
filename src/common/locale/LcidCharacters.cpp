// Letter case and classification of single characters by language, and the
// Arabic digit and presentation-form normalisations.
#include <wctype.h>

#include <unordered_map>

#include "common/locale/LcidLocale.h"
#include "common/text/StringUtils.h"

char16_t StringUtils::ToUpperForLcid(char16_t c, int32_t lcid) {
  // Vietnamese ì: answered without a locale.
  if (lcid == 1066 && c == 0x00EC) return 0x00CC;
  return static_cast<char16_t>(towupper_l(c, common::locale::CtypeLocaleForLcid(lcid)));
}

std::u16string StringUtils::ToUpperStringForLcid(const std::u16string& text, int32_t lcid) {
  std::u16string out = text;
  for (char16_t& c : out) c = ToUpperForLcid(c, lcid);
  return out;
}

bool StringUtils::IsUpperForLcid(char16_t c, int32_t lcid) {
  return iswupper_l(c, common::locale::CtypeLocaleForLcid(lcid)) != 0;
}

bool StringUtils::IsLowerForLcid(char16_t c, int32_t lcid) {
  return iswlower_l(c, common::locale::CtypeLocaleForLcid(lcid)) != 0;
}

char16_t StringUtils::ArabicDigitToAscii(char16_t c) {
  if (c >= 0x0660 && c <= 0x0669) return static_cast<char16_t>(u'0' + (c - 0x0660));
  if (c >= 0x06F0 && c <= 0x06F9) return static_cast<char16_t>(u'0' + (c - 0x06F0));
  return c;
}

std::u16string StringUtils::NormalizeArabicForms(const std::u16string& text) {
  // Arabic Presentation Forms-B from HAMZA ISOLATED FORM (U+FE80) to YEH
  // MEDIAL FORM (U+FEF4), each to the letter of its compatibility
  // decomposition. The ligatures from U+FEF5 on are left alone.
  static const std::unordered_map<char16_t, char16_t> forms = [] {
    // Number of presentation forms of each letter, in the order of the block.
    struct Letter {
      char16_t letter;
      int forms;
    };
    static constexpr Letter kLetters[] = {
        {0x0621, 1}, {0x0622, 2}, {0x0623, 2}, {0x0624, 2}, {0x0625, 2}, {0x0626, 4},
        {0x0627, 2}, {0x0628, 4}, {0x0629, 2}, {0x062A, 4}, {0x062B, 4}, {0x062C, 4},
        {0x062D, 4}, {0x062E, 4}, {0x062F, 2}, {0x0630, 2}, {0x0631, 2}, {0x0632, 2},
        {0x0633, 4}, {0x0634, 4}, {0x0635, 4}, {0x0636, 4}, {0x0637, 4}, {0x0638, 4},
        {0x0639, 4}, {0x063A, 4}, {0x0641, 4}, {0x0642, 4}, {0x0643, 4}, {0x0644, 4},
        {0x0645, 4}, {0x0646, 4}, {0x0647, 4}, {0x0648, 2}, {0x0649, 2}, {0x064A, 4}};
    std::unordered_map<char16_t, char16_t> map;
    char16_t form = 0xFE80;
    for (const Letter& l : kLetters)
      for (int i = 0; i < l.forms; ++i) map[form++] = l.letter;
    // The last letter's block ends at YEH MEDIAL FORM.
    return map;
  }();
  std::u16string out = text;
  for (char16_t& c : out) {
    auto it = forms.find(c);
    if (it != forms.end()) c = it->second;
  }
  return out;
}

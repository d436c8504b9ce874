// Letter case of UTF-8 texts by language.
#include <exception>
#include <locale>
#include <wctype.h>

#include "common/locale/LcidLocale.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"

namespace {

char16_t ToLowerForLcid(char16_t c, locale_t loc) {
  return static_cast<char16_t>(towlower_l(c, loc));
}

}  // namespace

int StringUtils::ChangeCaseForLcid(std::string& text, int32_t lcid, int32_t kind) {
  if (kind < 1 || kind > 3) return 0;
  std::u16string wide;
  try {
    wide = UncheckedUtf8ToWStr(text);
  } catch (const std::exception&) {
    // A text that is not valid UTF-8 (a stray byte, an encoded surrogate)
    // keeps its case: changing case never fails on the text it is given.
    return 0;
  }
  locale_t loc = common::locale::CtypeLocaleForLcid(lcid);
  char16_t previous = 0;
  for (size_t i = 0; i < wide.size(); ++i) {
    char16_t& c = wide[i];
    if (kind == 1) {
      c = ToUpperForLcid(c, lcid);
    } else if (kind == 2) {
      c = ToLowerForLcid(c, loc);
    } else {
      bool wordStart = i == 0 || previous == u' ' || previous == u'-' || previous == u'^';
      c = wordStart ? ToUpperForLcid(c, lcid) : ToLowerForLcid(c, loc);
    }
    previous = c;
  }
  text = UncheckedWStrToUtf8(wide);
  return 0;
}

char StringUtils::ToUpperChar(char c) {
  return std::use_facet<std::ctype<char>>(std::locale()).toupper(c);
}

char16_t StringUtils::ToUpperWChar(char16_t c) {
  return static_cast<char16_t>(
      std::use_facet<std::ctype<wchar_t>>(std::locale()).toupper(static_cast<wchar_t>(c)));
}

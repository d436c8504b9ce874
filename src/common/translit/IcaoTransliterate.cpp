// National scripts to Latin by the ICAO transliteration tables.
#include <wctype.h>

#include <cctype>

#include "common/locale/LcidLocale.h"
#include "common/resources/LookupTables.h"
#include "common/translit/Transliteration.h"

std::string IcaoTransliterate(int32_t lcid, const std::u16string& text) {
  if (lcid == 1042) return {};
  const IcaoConvertMap& table = GetIcaoConvertMap();
  // Letter case by the default character classes (the process locale is
  // never switched by the case operations).
  locale_t loc = common::locale::CtypeLocaleForName({});
  std::string out;
  for (char16_t unit : text) {
    auto it = table.find(static_cast<int32_t>((static_cast<uint32_t>(lcid) << 16) + unit));
    if (it == table.end()) it = table.find(unit);
    if (it == table.end()) {
      out += unit < 0x80 ? static_cast<char>(unit) : '*';
      continue;
    }
    if (iswlower_l(static_cast<wint_t>(unit), loc)) {
      for (char c : it->second) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += it->second;
    }
  }
  return out;
}

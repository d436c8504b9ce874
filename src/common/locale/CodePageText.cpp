// 8-bit text by language: which code page holds a character, and decoding a
// byte text in an LCID's code page with a plausibility check.
#include <wctype.h>

#include "common/locale/LcidLocale.h"
#include "common/text/StringUtils.h"
#include "modularity/CodePageTables.h"

namespace {

using common::modularity::CodePageCharacterTable;

// The character of a byte in a Windows code page, as the system's code-page
// conversion gives it. The shared tables carry two additions of their own
// (1252 0xAC and 1254 0x8D/0x9D) that are not part of those code pages.
char16_t DecodeByte(uint8_t byte, int32_t codePage) {
  if (byte < 0x80) return byte;
  if (codePage == 1252 && byte == 0xAC) return 0x00AC;
  if (codePage == 1254 && (byte == 0x8D || byte == 0x9D)) return 0xFFFD;
  if (codePage < 1250 || codePage > 1258) return 0xFFFD;
  return CodePageCharacterTable(codePage)[byte - 0x80];
}

}  // namespace

int32_t StringUtils::GetCodePageForChar(char16_t c) {
  for (int32_t index = 0; index < common::modularity::kCodePageTableCount; ++index) {
    int32_t codePage = common::modularity::kFirstCodePageTable + index;
    for (char16_t entry : CodePageCharacterTable(codePage))
      if (entry == c) return codePage;
  }
  return 0;
}

std::u16string StringUtils::DecodeAndValidateForLcid(const std::string& bytes, int32_t lcid) {
  std::string name;
  if (lcid != 0) name = GetLocaleNameForLcid(lcid);
  // Without a language (or a known locale name) the text is taken in the ANSI
  // code page, 1252.
  const bool known = lcid != 0 && !name.empty();
  int32_t decodeCodePage = known ? GetCodePageForLcid(lcid) : 1252;
  std::u16string text(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    text[i] = DecodeByte(static_cast<uint8_t>(bytes[i]), decodeCodePage);

  // An unknown language goes on as text without a language.
  int32_t checkCodePage = GetCodePageForLcid(known ? lcid : 0);
  if (checkCodePage == 1255 || checkCodePage == 1256) return text;

  static const std::u16string kAllowed = u"-:,.; /";
  locale_t loc = common::locale::CtypeLocaleForName(name);
  for (char16_t c : text) {
    if (iswalnum_l(c, loc) || kAllowed.find(c) != std::u16string::npos) continue;
    return {};
  }
  return text;
}

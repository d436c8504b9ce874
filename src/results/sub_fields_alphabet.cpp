// Alphabets of sub-fields: character classes and their characters.
#include <algorithm>
#include <cstring>

#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "results/sub_fields.h"

namespace {

constexpr uint32_t kClasses[4] = {67, 99, 68, 83};

std::u16string PartCharacters(const TAlphabet_Part& part) {
  return Utf8ToWStr(std::string(part.apValues, strnlen(part.apValues, sizeof part.apValues)));
}

// Writes the characters as UTF-8 into the part's 256 bytes, stopping before
// a character that would not fit with the terminator. Units are converted
// one by one, so that a lone surrogate never fails the conversion.
void StoreCharacters(TAlphabet_Part& part, const std::set<char16_t>& characters) {
  std::string utf8;
  for (char16_t c : characters) {
    std::string one = UncheckedWStrToUtf8(std::u16string(1, c));
    if (utf8.size() + one.size() > sizeof part.apValues - 1) break;
    utf8 += one;
  }
  std::memset(part.apValues, 0, sizeof part.apValues);
  std::memcpy(part.apValues, utf8.data(), utf8.size());
}

}  // namespace

int32_t TAlphabet_Part::AddCharacters(TAlphabet_Part& part, const std::string& text) {
  if (text.empty()) return 0;
  std::u16string units = PartCharacters(part) + Utf8ToWStr(text);
  std::set<char16_t> distinct(units.begin(), units.end());
  StoreCharacters(part, distinct);
  if (part.apName == 0) part.apName = 1;
  if (distinct.empty()) part.apName = 0;
  return 0;
}

std::u16string TAlphabets::OtherSymbols(const TAlphabets& alphabets) {
  const TAlphabet_Part& other = alphabets.Parts[3];
  if (other.apName == 0) return {};
  return PartCharacters(other);
}

int32_t TAlphabets::AllCharacters(const TAlphabets& alphabets, std::u16string& characters) {
  for (const TAlphabet_Part& part : alphabets.Parts)
    if (part.apName != 0) characters += PartCharacters(part);
  return 0;
}

void ClassifyAlphabet(const std::set<char16_t>& characters, int32_t lcid, TAlphabets& alphabets) {
  // The classification uses a locale object of the language per call; the
  // process locale is never switched.
  std::set<char16_t> classes[4];
  for (char16_t c : characters) {
    if (StringUtils::IsUpperForLcid(c, lcid))
      classes[0].insert(c);
    else if (StringUtils::IsLowerForLcid(c, lcid))
      classes[1].insert(c);
    else if (c >= u'0' && c <= u'9')
      classes[2].insert(c);
    else
      classes[3].insert(c);
  }
  for (int i = 0; i < 4; ++i) {
    TAlphabet_Part& part = alphabets.Parts[i];
    part.apName = classes[i].empty() ? 0 : kClasses[i];
    StoreCharacters(part, classes[i]);
  }
}

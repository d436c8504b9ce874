// Rules for documents of Russia and Belarus: authorities translated,
// expanded from codes and derived from the passport number, the missing
// country code "RUS", and the machine-readable zone of the Russian internal
// passport built from its printed fields.
#pragma once

#include <string>

#include "lex/LexData.h"
#include "lex/LexDataJson.h"

namespace Lex {

// "TRANS_FT24_BLR": the Belarusian authority in Russian (key 24 | 1049).
void translateAuthorityBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext);
// "MAKE_FT24_RUS" (or "MAKE_FT3_RUS"): the authority of the passport number's
// region, the word check against the authority read, the region-code check
// of the authority code and the authority of the code.
void makeAuthorityRus(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext);
// "MAKE_FT24_BLR": names of three-character Belarusian authority codes.
void makeAuthorityBlr(LexFieldTable& table, LexDataJson& lexData, LexDataMT& runContext);
// "MAKE_FT26_RUS" (or "MAKE_FT3_RUS"): "RUS" for missing nationality and
// issuing-state codes.
void makeCountryCodesRus(LexFieldTable& table, LexDataMT& runContext);
// The two lines of the internal passport's machine-readable zone, joined by
// '^' (89 characters), as an MRZ value of ft_MRZ_Strings. Nothing when the
// MRZ was read or a field is missing or malformed.
void makeRussianPassportMrz(LexFieldTable& table, LexDataMT& runContext);
// Cyrillic copies (LCID `targetLcid`) of the Latin-script fields of the
// table, dates, numbers and fields that have such a copy left out.
void addRussianCopies(LexFieldTable& table, const LexDataJson& lexData, int32_t targetLcid);
// Length of the longest common subsequence of two texts.
size_t longestCommonSubsequence(const std::u16string& a, const std::u16string& b);

}  // namespace Lex

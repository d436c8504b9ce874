// Per-country splitting of chip fields.
#include "lex/rules/LexCountrySplits.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "common/dates/DateUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/LexRules.h"
#include "lex/rules/LexDateRules.h"

namespace Lex {
namespace {

// Breaks chip texts that pack several values, or one value in two scripts, into separate typed
// values by country. piecesAt does the cutting, each split gives the pieces a field type and
// language by position, and storePart writes a piece to both the text map and the table. When the
// shape does not fit, some splits store nothing and some store the whole text, while
// splitUkrBilingual and decodeHexDigitDate return false so that the caller can store the raw text.
// storeBlrNamePart also reads the table, so its result depends on what was stored before.
constexpr int32_t kUkrainian = 1058;
constexpr int32_t kBelarusian = 1059;
constexpr int32_t kRussian = 1049;
constexpr int32_t kArabicIraq = 2049;
constexpr int32_t kArabicSyria = 10241;
constexpr int32_t kArmenian = 1067;
constexpr int32_t kSpanishEcuador = 12298;

// The pieces between the separators, empty ones kept; none for an empty text.
std::vector<std::u16string> piecesAt(const std::u16string& text, const std::u16string& separator) {
  std::vector<std::u16string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::u16string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    // Separators are matched from the left without overlap, and each adds a piece: "A<<B<<" cut at
    // "<<" gives "A", "B" and an empty piece.
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

std::u16string fillersToSpaces(std::u16string text) {
  std::replace(text.begin(), text.end(), u'<', u' ');
  return text;
}

bool isAscii(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The part store: the container text map and one chip value of the part.
void storePart(const std::u16string& part, int32_t type, int32_t lcid, TDocVisualExtendedField& field,
               LexFieldTable& table, ChipTextMap& texts, const char* mask = "{TEXT}") {
  // Empty parts are skipped here, so the splits can pass pieces on without testing them.
  if (part.empty()) return;
  const int32_t key = MakeFieldTypeWord(type, lcid);
  // Two parts with the same type and language overwrite each other in the map, while addValue is
  // called for both.
  texts[key] = part;
  table.addValue(key, lexsource::kChip, &field, part, mask, 0, 0, 0, -1, 0);
}

bool iraqEPassport(const LexDataMT& data) {
  const auto it = data.documentCaptions.find("Iraq");
  if (it == data.documentCaptions.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [](const std::string& caption) { return caption.rfind("ePassport", 0) == 0; });
}

std::string normalisedNarrow(const char* raw, size_t length) {
  if (!raw) return {};
  // strnlen bounds the read by the given length, so the buffer may lack a terminator, and a
  // terminator before that length ends it.
  std::u16string wide = Utf8ToWStr(std::string(raw, strnlen(raw, length)));
  normalizeSpaces(wide);
  return UncheckedWStrToUtf8(wide);
}

}  // namespace

void splitDzaAddress(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                     LexFieldTable& table) {
  const std::vector<std::u16string> pieces = piecesAt(text, u"<<");
  // Exactly three pieces are required and the middle one is ignored: "M<<X<<O+" stores "M" as type
  // 12 and "O+" as type 180.
  if (pieces.size() != 3) return;
  storePart(pieces[0], 12, 0, field, table, texts, "{Sex_MF}");
  storePart(pieces[2], 180, 0, field, table, texts, "{Blood_group}");
}

bool splitUkrBilingual(const std::u16string& text, TDocVisualExtendedField& field, LexFieldTable& table,
                       ChipTextMap& texts) {
  if (text.empty()) return false;
  const int32_t type = field.wFieldType;
  std::u16string ukrainian, latin;
  if (type == 6 || type == 24 || type == 312) {
    const size_t slash = text.find(u'/');
    // A missing slash or nothing after it means there is no second script. Nothing has been stored
    // at this point.
    if (slash == std::u16string::npos || slash + 1 == text.size()) return false;
    ukrainian = text.substr(0, slash);
    latin = text.substr(slash + 1);
  } else if (type == 25) {
    const std::vector<std::u16string> pieces = piecesAt(text, u"<<");
    if (pieces.size() == 2) {
      ukrainian = pieces[0];
      latin = pieces[1];
      const auto fillers = [](const std::u16string& part) { return std::count(part.begin(), part.end(), u'<'); };
      // One filler in each half separates type 8 from type 9. "P<Q<<R<S" stores P and Q as
      // Ukrainian 8 and 9, and R and S as 8 and 9 without a language.
      if (fillers(ukrainian) == 1 && fillers(latin) == 1) {
        const size_t u = ukrainian.find(u'<');
        const size_t l = latin.find(u'<');
        storePart(ukrainian.substr(0, u), 8, kUkrainian, field, table, texts);
        storePart(ukrainian.substr(u + 1), 9, kUkrainian, field, table, texts);
        storePart(latin.substr(0, l), 8, 0, field, table, texts);
        storePart(latin.substr(l + 1), 9, 0, field, table, texts);
        return true;
      }
    }
  } else {
    return false;
  }
  // Also catches a type 25 text that did not give two pieces, since both halves are still empty
  // then. False is returned only while nothing is stored, so the caller does not duplicate a half.
  if (ukrainian.empty() || latin.empty()) return false;
  storePart(fillersToSpaces(ukrainian), type, kUkrainian, field, table, texts);
  storePart(fillersToSpaces(latin), type, 0, field, table, texts);
  return true;
}

void storeBlrNamePart(const std::u16string& part, int32_t fieldType, TDocVisualExtendedField& field,
                      LexFieldTable& table, ChipTextMap& texts) {
  if (part.empty()) return;
  int32_t lcid = kBelarusian;
  // The first chip value of a type takes the Belarusian slot, and a later one finds it occupied
  // and goes to Russian. The outcome thus depends on the order in which the fields are merged.
  if (const LexField* entry = table.find(MakeFieldTypeWord(fieldType, kBelarusian)))
    if (std::any_of(entry->values.begin(), entry->values.end(),
                    [](const LexFieldValue& v) { return v.containerType == lexsource::kChip; }))
      lcid = kRussian;
  storePart(part, fieldType, lcid, field, table, texts);
}

void splitBlrOtherName(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                       LexFieldTable& table) {
  const std::vector<std::u16string> pieces = piecesAt(text, u"<<");
  if (pieces.size() != 2) return;
  const std::u16string surname = fillersToSpaces(pieces[0]);
  const std::u16string names = fillersToSpaces(pieces[1]);
  storeBlrNamePart(surname, 8, field, table, texts);
  if (names.empty()) return;
  // The last space parts type 129 from type 9: "A B C" gives "A B" and "C". Without a space, or
  // with one at the very end, the whole text stays type 9.
  const size_t space = names.rfind(u' ');
  if (space == std::u16string::npos || space + 1 == names.size()) {
    storeBlrNamePart(names, 9, field, table, texts);
    return;
  }
  storeBlrNamePart(names.substr(0, space), 9, field, table, texts);
  storeBlrNamePart(names.substr(space + 1), 129, field, table, texts);
}

void splitSyrHashParts(int32_t fieldType, const std::u16string& text, ChipTextMap& texts,
                       TDocVisualExtendedField& field, LexFieldTable& table) {
  const std::vector<std::u16string> pieces = piecesAt(text, u"#");
  if (pieces.size() < 2) return;
  // The language is chosen per piece, so one text can yield both a plain ASCII value and an Arabic
  // one.
  const auto put = [&](size_t i, int32_t type) {
    storePart(pieces[i], type, isAscii(pieces[i]) ? 0 : kArabicSyria, field, table, texts);
  };
  if (fieldType == 6) {
    if (pieces.size() != 2) return;
    put(0, 6);
    put(1, 6);
  } else if (fieldType == 317) {
    // The first two pieces become type 129, the third and fourth type 10, and further ones are
    // ignored. Type 6 above instead insists on exactly two pieces.
    for (size_t i = 0; i < pieces.size() && i < 4; ++i) put(i, i < 2 ? 129 : 10);
  }
}

void splitIrqOtherName(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                       LexFieldTable& table) {
  // An empty text gives no pieces, and pieces[0] below would then be out of range.
  if (text.empty()) return;
  const std::vector<std::u16string> pieces = piecesAt(text, u"<");
  storePart(pieces[0], 10, kArabicIraq, field, table, texts);
  std::u16string grandfather;
  // Joins at most the second and third piece: "A<B<C<D" stores "A" as type 10 and "B C" as type
  // 669, and leaves out "D".
  for (size_t i = 1; i < pieces.size() && i < 3; ++i) grandfather += pieces[i] + u" ";
  if (!grandfather.empty()) grandfather.pop_back();
  storePart(grandfather, 669, kArabicIraq, field, table, texts);
}

void splitIrqNames(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                   LexFieldTable& table, const LexDataMT& data) {
  const std::vector<std::u16string> pieces = piecesAt(text, u"<<");
  if (pieces.size() == 1) {
    storePart(fillersToSpaces(pieces[0]), 25, kArabicIraq, field, table, texts);
    return;
  }
  // Also ends the call for an empty text, which has no pieces at all.
  if (pieces.size() != 2) return;
  const bool ePassport = iraqEPassport(data);
  // The caption decides the order of the halves. With an ePassport the second half is type 9 and
  // the first type 8; otherwise the second half is type 8 and the first is cut further below.
  storePart(fillersToSpaces(pieces[1]), ePassport ? 9 : 8, kArabicIraq, field, table, texts);
  if (ePassport) {
    storePart(fillersToSpaces(pieces[0]), 8, kArabicIraq, field, table, texts);
    return;
  }
  const std::vector<std::u16string> names = piecesAt(pieces[0], u"<");
  if (names.size() == 1) {
    storePart(names[0], 9, kArabicIraq, field, table, texts);
    return;
  }
  static const int32_t kTypes[] = {9, 129, 497};
  // Position selects the type: "A<B<C<<D" stores D as 8 above, then A as 9, B as 129 and C as 497.
  // A fourth name is ignored.
  for (size_t i = 0; i < names.size() && i < 3; ++i) storePart(names[i], kTypes[i], kArabicIraq, field, table, texts);
}

void splitArmBilingual(const std::u16string& text, int32_t fieldType, ChipTextMap& texts,
                       TDocVisualExtendedField& field, LexFieldTable& table) {
  if (text.empty()) return;
  if (text.find(u'<') == std::u16string::npos) {
    storePart(text, fieldType, kArmenian, field, table, texts);
    return;
  }
  // A filler is known to be present, so at least two pieces exist and pieces[1] is valid. The
  // first goes without a language, the second as Armenian, and later ones are left out.
  const std::vector<std::u16string> pieces = piecesAt(text, u"<");
  storePart(pieces[0], fieldType, 0, field, table, texts);
  storePart(pieces[1], fieldType, kArmenian, field, table, texts);
}

void splitEcuPersonalSummary(const std::u16string& text, ChipTextMap& texts, TDocVisualExtendedField& field,
                             LexFieldTable& table) {
  if (text.empty()) return;
  const std::vector<std::u16string> pieces = piecesAt(text, u"<");
  // Any other number of pieces keeps the text undivided under its own type.
  if (pieces.size() != 4) {
    storePart(text, 314, kSpanishEcuador, field, table, texts);
    return;
  }
  const auto put = [&](size_t i, int32_t type, int32_t lcid) {
    // A lone dash marks an empty position and is not stored. "A<-<B<O+" gives type 11 "A" and type
    // 180 "O+"; the third piece is not used.
    if (pieces[i] != u"-") storePart(pieces[i], type, lcid, field, table, texts);
  };
  put(0, 11, kSpanishEcuador);
  put(1, 160, kSpanishEcuador);
  put(3, 180, 0);
}

bool decodeHexDigitDate(int32_t fieldType, TDocVisualExtendedField& field, int32_t& lcid, LexFieldTable& table,
                        LexDataMT& data) {
  lcid = 0;
  const std::string mask = normalisedNarrow(field.FieldMask, field.FieldMask ? strlen(field.FieldMask) : 0);
  const std::string value = normalisedNarrow(field.Buf_Text, field.Buf_Text ? field.Buf_Length : 0);
  // Equal lengths mean that the value already fits its mask and is not a digit dump, so the caller
  // stores it as it is.
  if (mask.empty() || value.empty() || mask.size() == value.size()) return false;
  // ASCII digits are 0x30 to 0x39, so a date written as hex pairs has a 3 at the start of each
  // pair. With fewer than half of the characters being '3' the value is taken as ordinary text.
  if (static_cast<size_t>(std::count(value.begin(), value.end(), '3')) < value.size() / 2) return false;

  std::string digits;
  // Takes the second character of each pair: "3230303130353039" becomes "20010509".
  for (size_t i = 1; i < value.size(); i += 2) digits.push_back(value[i]);
  std::string rest = mask;
  rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return c == 'Y' || c == 'M' || c == 'D'; }),
             rest.end());
  // Letters other than Y, M and D show that the mask holds more than a date; just its date letters
  // are kept then.
  const bool letterLeft =
      std::any_of(rest.begin(), rest.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
  std::string dateMask;
  if (!letterLeft) {
    // Too few digits for the mask switch to the short form: six digits against "YYYYMMDD" are read
    // as "YYMMDD".
    dateMask = digits.size() < mask.size() ? "YYMMDD" : mask;
  } else {
    std::copy_if(mask.begin(), mask.end(), std::back_inserter(dateMask),
                 [](char c) { return c == 'Y' || c == 'M' || c == 'D'; });
  }
  // Has to come before the placeholders are made, as the cut goes by the length of the letter
  // mask.
  if (digits.size() > dateMask.size()) digits.resize(dateMask.size());
  dateutils::PlaceholdersFromMask(dateMask);
  std::string work = digits, output;
  int32_t century = -1;
  int64_t day = -1;
  const int32_t validity =
      convertDate::verifyDate(work, dateMask, fieldType, output, century, day, data, 0, nullptr);
  // The stored text is the decoded digits, not the output of verifyDate. Without a valid day
  // nothing is stored, yet true is returned, so the hex text does not reach the table either.
  if (day > 0)
    table.addValue(MakeFieldTypeWord(fieldType, 0), lexsource::kChip, nullptr, Utf8ToWStr(digits), dateMask, 0, 0,
                   validity, day, 0);
  return true;
}

}  // namespace Lex

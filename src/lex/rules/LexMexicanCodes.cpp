// The Mexican personal population code and voter key: name letters, birth
// date, sex and state cut out of the 18-character code and checked against
// the document's other fields.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/dates/DateUtils.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "lex/rules/LexNumberRules.h"
#include "lex/run/LexConversion.h"

namespace Lex {

namespace numberrules {

// Cuts an 18-character code at fixed positions and compares each piece with the name, sex, place
// and birth date values in the same field list. checkMexPN and checkMexVK are the two entry
// points: both pass through codeOf, which sets status 15 and stops the rule on a wrong length, so
// the later offsets stay in range. They share splitMexicanNames and mexInnerLetter, whose
// personalCode flag picks between the letter rules of the two codes. A contradiction gives status
// 12, on the other field too for sex and place number, and the names are compared only with
// isProcessAuth.
bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Tests the half-open range from..to. A range outside the text is false, but an empty range is
// true, so a caller that needs at least one digit has to test for that itself, as numberOf does.
bool allDigits(const std::u16string& text, size_t from, size_t to) {
  if (to > text.size() || from > to) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

int32_t numberOf(const std::u16string& text) {
  // Nine digits at most keep the result within int32_t (999999999); an empty, longer or signed
  // text gives -1, while leading zeros are accepted, so "007" gives 7.
  if (text.empty() || text.size() > 9 || !allDigits(text, 0, text.size())) return -1;
  int32_t n = 0;
  for (char16_t c : text) n = n * 10 + (c - u'0');
  return n;
}

int32_t yearOfDay(int64_t day) {
  // Day 0 and negative days count as no date and give year 0.
  if (day <= 0) return 0;
  return dateutils::DaysToTm(static_cast<int32_t>(day)).tm_year + 1900;
}

int32_t derivedDate(LexFieldList& list, LexFieldValue& value, LexDataMT& data, const std::u16string& text,
                    const std::string& mask, bool yearsOnly, bool months, bool add) {
  std::string dateText = UncheckedWStrToUtf8(text);
  // The order here is months first, then yearsOnly, the reverse of the parameter order.
  const uint8_t options[2] = {static_cast<uint8_t>(months ? 1 : 0), static_cast<uint8_t>(yearsOnly ? 1 : 0)};
  return checkOrAddDerivedDate(5, list, dateText, mask, value, data, options, add);
}

// The pointer leads into the field's value vector, so it goes stale once a value is added to that
// field.
LexFieldValue* firstOfKind(LexFieldList& list, int32_t word, int32_t kind) {
  LexField* field = list.find(word);
  if (!field) return nullptr;
  for (LexFieldValue& v : field->values)
    if (v.containerType == kind) return &v;
  return nullptr;
}

std::u16string sourceText(const LexFieldValue& value) {
  const TDocVisualExtendedField* source = value.sourceField;
  if (!source || !source->Buf_Text || source->Buf_Length <= 0) return {};
  // strnlen stops at a terminator or at Buf_Length, whichever comes first, so the buffer need not
  // be terminated.
  return Utf8ToWStr(std::string(source->Buf_Text, strnlen(source->Buf_Text, source->Buf_Length)));
}

std::string captionName(const LexDataMT& data, const std::string& country, const std::vector<std::string>& names) {
  const auto found = data.documentCaptions.find(country);
  if (found == data.documentCaptions.end()) return {};
  // The order of names decides, not the order of captions: the first name contained in some
  // caption wins, and the name is returned rather than the caption.
  for (const std::string& name : names)
    for (const std::string& caption : found->second)
      if (!caption.empty() && caption.find(name) != std::string::npos) return name;
  return {};
}

}  // namespace numberrules

using namespace numberrules;

namespace {

constexpr int32_t kMexicanSpanish = 0x080A;
constexpr int32_t kVisual = 17;

int32_t mexWord(int32_t type) { return MakeFieldTypeWord(type, kMexicanSpanish); }

bool lowByteIn(char16_t c, const char* set) {
  const char low = static_cast<char>(c & 0xFF);
  for (const char* p = set; *p; ++p)
    if (*p == low) return true;
  return false;
}

bool isNTilde(char16_t c) { return (c & 0xFF) == 0xD1; }

// Characters below 128 that are not ASCII letters or digits trimmed off
// both ends; characters of 128 and above always stay.
std::u16string normalisedCode(const std::u16string& text) {
  const auto junk = [](char16_t c) {
    return c < 128 && !isAsciiLetter(c) && !(c >= u'0' && c <= u'9');
  };
  // A text made of junk alone lets begin meet end and gives an empty code, which codeOf then
  // rejects for its length.
  size_t begin = 0, end = text.size();
  while (begin < end && junk(text[begin])) ++begin;
  while (end > begin && junk(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Rejects a code of the wrong length; true when the rule goes on.
bool codeOf(LexFieldValue& value, std::u16string& code) {
  // Blanks or dashes inside the code are not trimmed and count towards the 18. The caller works on
  // the trimmed copy; value.text keeps its spelling.
  code = normalisedCode(value.text);
  if (code.size() != 18) {
    setStatus(value.status, 15);
    return false;
  }
  return true;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "A^^B" becomes "A", "" and "B".
// splitMexicanNames relies on this to notice a missing part.
std::vector<std::u16string> splitAt(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) break;
    start = at + 1;
  }
  return pieces;
}

void eraseAll(std::u16string& text, const std::u16string& what) {
  // The search restarts at the beginning after each erasure, so an occurrence formed by the joined
  // ends goes too. The text to erase must not be empty, or the loop would not end.
  for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what)) text.erase(at, what.size());
}

// Reduces one name part to the word whose letters go into the code. The whole-name cases come
// first because the prefix loop below would otherwise cut them: "JOSE MARIA" would lose its "JOSE
// ". A part that is nothing but a prefix can end up empty.
void treatNamePart(std::u16string& p, bool personalCode) {
  if (p == u"MARIA") return;
  if (p == u"JOSE MARIA") {
    p = personalCode ? u"MARIA" : u"JS";
    return;
  }
  if (p == u"MARIA JOSE") {
    p = personalCode ? u"JOSE" : u"MARIA";
    return;
  }
  // One blank in second place means a single letter followed by one word. For the personal code "J
  // LOPEZ" becomes "LOPEZ" and "M LOPEZ" becomes "MXLOPEZ"; for the voter key they become "J" and
  // "LOPEZ".
  if (std::count(p.begin(), p.end(), u' ') == 1 && p.size() > 1 && p[1] == u' ') {
    if (personalCode) {
      if (p[0] == u'J')
        p.erase(0, 2);
      else
        p[1] = u'X';
    } else {
      p = p[0] == u'J' ? p.substr(0, 1) : p.substr(2);
    }
  }
  // The array order matters, since each removal can bring the next prefix to the front: "MARIA DE
  // LA LUZ" becomes "DE LA LUZ", then "LA LUZ", then "LUZ". The last entry, "MA ", applies to the
  // personal code alone, hence the count below.
  static const std::u16string kPrefixes[] = {u"MARIA ", u"DE ", u"DEL ", u"LA ", u"LOS ", u"JOSE ", u"MA "};
  const size_t count = personalCode ? 7 : 6;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = p.find(kPrefixes[i]);
    if (at == std::u16string::npos) continue;
    // A prefix counts at the start or after a character that is not a letter, so the "DE " that
    // ends a longer word does not trigger the removal.
    if (at == 0 || (at >= 2 && !isAsciiLetter(p[at - 1]))) eraseAll(p, kPrefixes[i]);
  }
}

}  // namespace

// Reads the visual Mexican Spanish value of type 25, which must hold exactly three non-empty
// pieces split by '^': first surname, second surname, given names. Otherwise all three outputs
// stay empty. Since treatNamePart can empty a piece, callers test all three again before they
// index into them.
void splitMexicanNames(LexFieldList& list, std::u16string& firstSurname, std::u16string& secondSurname,
                       std::u16string& givenNames, bool personalCode) {
  firstSurname.clear();
  secondSurname.clear();
  givenNames.clear();
  const LexFieldValue* name = firstOfKind(list, mexWord(25), kVisual);
  if (!name || name->text.empty()) return;
  std::vector<std::u16string> pieces = splitAt(name->text, u'^');
  if (pieces.size() != 3) return;
  for (const std::u16string& p : pieces)
    if (p.empty()) return;
  for (std::u16string& p : pieces) {
    p = StringUtils::RemoveRegexCharsAndBackslash(p);
    treatNamePart(p, personalCode);
  }
  firstSurname = pieces[0];
  secondSurname = pieces[1];
  givenNames = pieces[2];
}

// Finds the first consonant after the first letter: "LOPEZ" gives P. Blanks count as X, and so do
// hyphens for the personal code; for the voter key a hyphen anywhere in the name makes the search
// look for a vowel instead.
char16_t mexInnerLetter(const std::u16string& name, bool personalCode) {
  std::u16string w = name;
  std::replace(w.begin(), w.end(), u' ', u'X');
  const char* set = "BCDFGHJKLMNPQRSTVWXYZ";
  if (name.find(u'-') != std::u16string::npos) {
    if (personalCode)
      std::replace(w.begin(), w.end(), u'-', u'X');
    else
      set = "AEIOU";
  }
  // A name of one letter has no inner letter; leaving here also keeps w[1] below within range.
  if (w.size() < 2) return u'X';
  char16_t result = u'X';
  size_t foundAt = std::u16string::npos;
  for (size_t i = 1; i < w.size(); ++i) {
    // The personal code writes X for this letter and stops, whereas the voter key passes over it:
    // a name spelt M, U, N with tilde, O, Z gives X for the first and Z for the second.
    if (isNTilde(w[i])) {
      if (personalCode) {
        foundAt = i;
        result = u'X';
        break;
      }
      continue;
    }
    if (lowByteIn(w[i], set)) {
      foundAt = i;
      result = w[i];
      break;
    }
  }
  // For the voter key an X that stands for a blank or for no find gives way to the second letter,
  // so "LEE" yields E. A real X in the name is told apart through foundAt and stays.
  if (!personalCode && result == u'X') {
    if (foundAt == std::u16string::npos || (foundAt < name.size() && name[foundAt] == u' ')) result = w[1];
  }
  return result;
}

void checkSexMH(LexFieldList& list, const std::u16string& letter, LexFieldValue& value) {
  const int32_t word = mexWord(12);
  if (LexFieldValue* sex = firstOfKind(list, word, value.containerType)) {
    if (sex->text == letter) {
      // Agreement lifts only a status of zero or below, so an earlier verdict on the sex field is
      // not overwritten.
      if (sex->status <= 0) sex->status = 1;
    } else {
      setStatus(sex->status, 12);
      setStatus(value.status, 12);
    }
    return;
  }
  // With no sex value of this source kind, the letter is added as one. The 1 or 0 passed along
  // depends on the code's status at this moment: checkMexVK calls here last, after it may have
  // raised that status, checkMexPN first.
  list.addDateValue(word, value.containerType, nullptr, letter, "Sex_MH", value.pageIndex, value.mergeFlag,
                    value.status == 1 ? 1 : 0, -1, 0);
}

void checkMexStateNumber(LexFieldList& list, const std::u16string& number, LexFieldValue& value) {
  const std::map<std::u16string, MexicanState>& states = mexicanStateTable();
  const MexicanState* state = nullptr;
  // The table is keyed by letter code, so the number needs a linear search. The row with an empty
  // number cannot match the two characters passed in.
  for (const auto& [code, entry] : states)
    if (entry.number == number) {
      state = &entry;
      break;
    }
  if (!state) {
    // 87 and 88 have no row in the table but are let through: the status stays as it is and no
    // place is compared or added.
    if (number != u"88" && number != u"87") setStatus(value.status, 12);
    return;
  }
  if (LexFieldValue* place = firstOfKind(list, 6, kVisual)) {
    if (place->text != state->fullName) {
      setStatus(place->status, 12);
      setStatus(value.status, 12);
    } else if (place->status <= 0) {
      place->status = 1;
    }
    return;
  }
  list.addDateValue(6, kVisual, nullptr, state->fullName, "{TEXT}", value.pageIndex, value.mergeFlag, 0, -1, 0);
}

// Positions from 0: 0-3 name letters, 4-9 date, 10 sex, 11-12 state letters, 13-15 inner letters
// of the three names. The last two characters count for the length alone.
void checkMexPN(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  std::u16string c;
  if (!codeOf(value, c)) return;
  checkSexMH(list, c.substr(10, 1), value);
  const std::map<std::u16string, MexicanState>& states = mexicanStateTable();
  const auto state = states.find(c.substr(11, 2));
  if (state == states.end())
    setStatus(value.status, 12);
  else
    LexFieldList::addDerivedValue(list, 6, nullptr, value, state->second.fullName, "{TEXT}");

  // A sex or state contradiction found above already settles the verdict, so the names are not
  // compared after it.
  if (data.isProcessAuth && value.status != 12) {
    std::u16string s1, s2, g;
    splitMexicanNames(list, s1, s2, g, true);
    if (!s1.empty() && !s2.empty() && !g.empty()) {
      char16_t vowel = u'X';
      for (size_t i = 1; i < s1.size(); ++i)
        if (lowByteIn(s1[i], "AEIOU")) {
          vowel = s1[i];
          break;
        }
      const auto initial = [](char16_t ch) { return isNTilde(ch) ? u'X' : ch; };
      // First letter and first later vowel of the first surname, then the initials of the second
      // surname and the given names. LOPEZ, GARCIA and ANA give "LOGA"; "LXGA" is accepted as
      // well, because withX allows an X for the vowel. The inner letters at 13-15 must then be P,
      // R and N.
      std::u16string expected{initial(s1[0]), vowel, initial(s2[0]), initial(g[0])};
      std::u16string withX = expected;
      withX[1] = u'X';
      const std::u16string letters = c.substr(0, 4);
      if (letters != expected && letters != withX) {
        setStatus(value.status, 12);
      } else {
        const std::u16string* parts[] = {&s1, &s2, &g};
        for (size_t k = 0; k < 3; ++k)
          if (c[13 + k] != mexInnerLetter(*parts[k], true)) {
            setStatus(value.status, 12);
            break;
          }
      }
    }
    // Missing names do not prevent the 1: the status rises from zero or below whenever nothing
    // above has marked the code.
    if (value.status <= 0) value.status = 1;
  }
  derivedDate(list, value, data, c.substr(4, 6), "{YEAR_DD}{MONTH_DD}{DAY}", false, false, true);
}

// Positions from 0: 0-5 three letter pairs, 6-11 date, 12-13 state number, 14 sex. The last three
// characters count for the length alone.
void checkMexVK(LexFieldList& list, LexFieldValue& value, LexDataMT& data) {
  std::u16string v;
  if (!codeOf(value, v)) return;
  if (data.isProcessAuth) {
    std::u16string s1, s2, g;
    splitMexicanNames(list, s1, s2, g, false);
    if (!s1.empty() && !s2.empty() && !g.empty()) {
      const std::u16string* parts[] = {&s1, &s2, &g};
      for (size_t k = 0; k < 3; ++k) {
        const std::u16string& part = *parts[k];
        const std::u16string pair = v.substr(2 * k, 2);
        // A name starting with MA may be coded plainly as "MA", besides its regular pair:
        // "MARTINEZ" passes with "MA" and with "MR".
        if (part.compare(0, 2, u"MA") == 0 && pair == u"MA") continue;
        // Each pair is the initial and the inner letter of one name, so LOPEZ must give "LP" and
        // GARCIA "GR".
        if (pair[0] != part[0] || pair[1] != mexInnerLetter(part, false)) {
          setStatus(value.status, 12);
          break;
        }
      }
    }
    checkMexStateNumber(list, v.substr(12, 2), value);
    if (value.status <= 0) value.status = 1;
  }
  // The date is derived without isProcessAuth too, and also when the names or the state disagree.
  derivedDate(list, value, data, v.substr(6, 6), "{YEAR_DD}{MONTH_DD}{DAY}", false, false, true);
  checkSexMH(list, v.substr(14, 1), value);
}

}  // namespace Lex

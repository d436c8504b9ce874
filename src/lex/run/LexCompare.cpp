// Field comparison across sources and the text comparison modes.
#include "lex/run/LexCompare.h"

#include <algorithm>
#include <cstring>

#include "common/log/function_scope.h"
#include "common/text/StringUtils.h"
#include "common/text/UtfConvert.h"
#include "results/record_memory.h"

namespace Lex {

namespace {

// The full stop is left out on purpose of this set: a word such as "J." must keep its dot, because
// the initials rules of the Words mode look for it.
constexpr char kWordSeparators[] = " |:;$/<#,\"'\\-=";

// strchr also finds the terminating zero of the set, so a zero character inside the text is
// removed along with the listed ones.
void removeChars(std::string& text, const char* chars) {
  text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return std::strchr(chars, c) != nullptr; }),
             text.end());
}

// Turns '^' into a space and shortens runs of spaces to one. A single space at the start or end
// stays and still counts in the comparison.
void collapseSpaces(std::string& text) {
  for (char& c : text)
    if (c == '^') c = ' ';
  // The search resumes at the same position after a cut, so a run of three spaces is cut twice
  // before the search moves on.
  for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) text.erase(at, 1);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// An empty part counts as a prefix of every text, and a part longer than the text does not match.
bool startsWith(const std::string& text, const std::string& part) { return text.compare(0, part.size(), part) == 0; }

std::string withoutDots(std::string text) {
  removeChars(text, ".");
  return text;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w;
  return text;
}

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// First integer word of a text: its first word when it has two or more
// words, else the whole text.
int32_t firstNumber(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // A value with a unit, such as "175 cm", gives two words and is read from "175". Leading spaces
  // are skipped only in that case, since a single word passes the whole text on.
  return readLeadingInt(words.size() >= 2 ? words[0] : text);
}

// The range is cut at its first dash and both ends are inclusive. For "170-180 cm" against "175
// cm", low is 170, high comes from "180 cm" as 180, and 175 lies between them. compareTexts calls
// this only with a range that holds a dash.
bool inRange(const std::string& range, const std::string& other) {
  const size_t dash = range.find('-');
  const int32_t low = readLeadingInt(range.substr(0, dash));
  const int32_t high = firstNumber(range.substr(dash + 1));
  const int32_t value = firstNumber(other);
  return low <= value && value <= high;
}

// The map's records are packed: their text members are read and written by
// value, never through references.
const char* mapText(const TVerifiedFieldMap& map, int32_t source) {
  // The source numbers are those of sourceFlags: 0 MRZ, 1 chip, 2 visual zone. Any other number
  // selects the barcode.
  switch (source) {
    case 0: return map.Field_MRZ;
    case 1: return map.Field_RFID;
    case 2: return map.Field_Visual;
    default: return map.Field_Barcode;
  }
}

void storeMapText(TVerifiedFieldMap& map, int32_t source, char* text) {
  switch (source) {
    case 0: map.Field_MRZ = text; break;
    case 1: map.Field_RFID = text; break;
    case 2: map.Field_Visual = text; break;
    default: map.Field_Barcode = text; break;
  }
}

// The map owns its texts as zero-terminated char arrays. The old one is released first, so a
// pointer taken earlier with mapText for this slot is dangling afterwards.
void setText(TVerifiedFieldMap& map, int32_t source, const std::string& text) {
  results::DeleteBytes(const_cast<char*>(mapText(map, source)));
  auto* copy = new char[text.size() + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  storeMapText(map, source, copy);
}

// The slot is set to null after the release. Later pair comparisons then see a missing text, and a
// second call does not release the same buffer twice.
void freeText(TVerifiedFieldMap& map, int32_t source) {
  results::DeleteBytes(const_cast<char*>(mapText(map, source)));
  storeMapText(map, source, nullptr);
}

// The lists hold signed words while FieldType is unsigned, hence the cast before comparing.
bool inList(const std::vector<int32_t>& list, uint32_t word) {
  return std::find(list.begin(), list.end(), static_cast<int32_t>(word)) != list.end();
}

}  // namespace

bool hasDottedWord(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return contains(w, "."); });
}

bool hasUndottedWord(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& w) { return !contains(w, "."); });
}

// With dotted {"J.P.", "SMITH"} and other {"J", "P", "SMITH"}, "J.P." becomes "JP", equals "J" +
// "P", and both sides lose those words. Both lists are changed in place, and a dotted word takes
// at most one pair.
void removeMatchedInitials(std::vector<std::string>& dotted, std::vector<std::string>& other) {
  for (size_t i = 0; i < dotted.size();) {
    if (!contains(dotted[i], ".")) {
      ++i;
      continue;
    }
    const std::string bare = withoutDots(dotted[i]);
    bool removed = false;
    // Written as j + 1 < size so that an empty list does not wrap around below zero.
    for (size_t j = 0; j + 1 < other.size(); ++j) {
      if (other[j] + other[j + 1] != bare) continue;
      other.erase(other.begin() + static_cast<std::ptrdiff_t>(j), other.begin() + static_cast<std::ptrdiff_t>(j) + 2);
      dotted.erase(dotted.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
      break;
    }
    // After a removal the next word has moved into position i, so the index advances only when
    // nothing was cut.
    if (!removed) ++i;
  }
}

// For text "DELACRUZ", part "LACRUZ" and words "DE", "LA", "CRUZ", cutting the part leaves "DE",
// the first word removes that, and the result is true. Words no longer found in the rest are
// skipped without failing the check.
bool coversWithWords(const std::string& text, const std::string& part, const std::vector<std::string>& words) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return false;
  std::string rest = text;
  rest.erase(at, part.size());
  for (const std::string& word : words) {
    if (word.empty()) continue;
    const size_t found = rest.find(word);
    if (found != std::string::npos) rest.erase(found, word.size());
  }
  return rest.empty();
}

std::vector<std::string> splitCompareWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    // strchr would also match the zero character, so it is excluded here and stays part of the
    // word. Consecutive separators produce no empty words, which lets callers read the first
    // character of a word without a check.
    if (std::strchr(kWordSeparators, c) != nullptr && c != 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The texts come by value because the modes edit them. Four modes finish inside the switch; Words
// leaves it and narrows two word lists step by step, from plain equality to looser rules, and the
// first rule that decides returns.
bool CheckerTextField::compareTexts(std::string a, std::string b, uint8_t& result, const LexDataMT& data,
                                    uint32_t fieldType, CompareMode mode, bool fuzzy, bool strict) {
  switch (mode) {
    case CompareMode::Exact: {
      collapseSpaces(a);
      collapseSpaces(b);
      // Field types listed under UNLIMITED also agree when one text is the beginning of the other,
      // as "12 MAIN" and "12 MAIN STREET". For other types the texts must be equal.
      if (getTypeCustomParam(data, "UNLIMITED").count(static_cast<int32_t>(fieldType)))
        result = startsWith(a, b) || startsWith(b, a) ? kPairAgree : kPairDisagree;
      else
        result = a == b ? kPairAgree : kPairDisagree;
      return true;
    }
    case CompareMode::Compact: {
      a = StringUtils::RemoveRegexChars(a, "");
      b = StringUtils::RemoveRegexChars(b, "");
      // Spaces, dashes and '^' carry no meaning in this mode: "AB-12 3" and "AB123" agree.
      removeChars(a, " -^");
      removeChars(b, " -^");
      // When either text holds "USA", it is enough that one contains the other, so "USA123" agrees
      // with "123".
      if (!contains(a, "USA") && !contains(b, "USA")) result = a == b ? kPairAgree : kPairDisagree;
      else result = contains(a, b) || contains(b, a) ? kPairAgree : kPairDisagree;
      return true;
    }
    case CompareMode::Contains: {
      // The longer text is searched for the shorter one. With equal lengths containment could only
      // mean equality, so they are compared directly.
      if (a.size() != b.size())
        result = (a.size() > b.size() ? contains(a, b) : contains(b, a)) ? kPairAgree : kPairDisagree;
      else
        result = a == b ? kPairAgree : kPairDisagree;
      return true;
    }
    case CompareMode::Numeric: {
      if (!contains(a, "-") && !contains(b, "-")) {
        // Rounding is tolerated: 180 and 181 agree in either case, 180 and 182 only when
        // measureSystem is not 0.
        const int32_t tolerance = data.measureSystem != 0 ? 2 : 1;
        result = std::abs(readLeadingInt(a) - readLeadingInt(b)) <= tolerance ? kPairAgree : kPairDisagree;
      } else if (contains(a, "-")) {
        result = inRange(a, b) ? kPairAgree : kPairDisagree;
      } else {
        result = inRange(b, a) ? kPairAgree : kPairDisagree;
      }
      return true;
    }
    case CompareMode::Words:
      break;
  }

  // Puts a shorter text with full stops first, since the later prefix rules look for the words of
  // the first text at the start of the other's words.
  if (contains(b, ".") && b.size() < a.size()) std::swap(a, b);
  // Apostrophes go before the split, although they are also separators. Otherwise "O'BRIEN" would
  // become two words and no longer equal "OBRIEN".
  removeChars(a, "'");
  removeChars(b, "'");
  for (std::string* text : {&a, &b})
    for (char& c : *text)
      if (c == '^' || c == '(' || c == ')') c = ' ';
  std::vector<std::string> A = splitCompareWords(a);
  std::vector<std::string> B = splitCompareWords(b);
  // A text made of separators alone has no words, so the pair counts as not compared instead of in
  // disagreement.
  if (A.empty() || B.empty()) {
    result = kPairNotCompared;
    return true;
  }
  bool swapped = false;
  // From here A is the list with no more words than B. Only the lists change places, not a and b,
  // so `swapped` is needed later to tell which text a list came from.
  if (B.size() < A.size()) {
    std::swap(A, B);
    swapped = true;
  }
  // Built from the texts, not from the lists, so these two do not follow the swap. They make
  // "ANNA-MARIA", "ANNA MARIA" and "ANNAMARIA" equal.
  std::string compactA = a, compactB = b;
  removeChars(compactA, " -.");
  removeChars(compactB, " -.");
  if (compactA == compactB) {
    result = kPairAgree;
    return true;
  }
  // Initials of the first text against the words of the other.
  if (A.size() == 1 && B.size() >= 2 && B.size() == a.size()) {
    // "JP" against "JOHN PAUL": one word of two characters, two words, and J and P match their
    // first letters. Reading from a is right here even though the lists may be swapped: a text of
    // n words has at least 2n - 1 characters, so after a swap the size test above cannot hold for
    // two or more words.
    bool initials = true;
    for (size_t i = 0; i < B.size() && initials; ++i) initials = !B[i].empty() && B[i][0] == a[i];
    if (initials) {
      result = kPairAgree;
      return true;
    }
  }
  if ((hasDottedWord(A) && hasUndottedWord(B)) || (hasUndottedWord(A) && hasDottedWord(B))) {
    if (hasDottedWord(A)) removeMatchedInitials(A, B);
    else removeMatchedInitials(B, A);
  }
  // Equal words cancel one for one, whatever their order. A repeated word needs a partner for each
  // occurrence: "ANNA ANNA" against "ANNA" leaves one "ANNA".
  for (size_t i = 0; i < A.size();) {
    const auto same = std::find(B.begin(), B.end(), A[i]);
    if (same != B.end()) {
      B.erase(same);
      A.erase(A.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Stays true when one list is already empty, so leftover words on the other side are not a
  // mismatch yet; the strict check below may make them one.
  bool allMatched = true;
  if (!A.empty() && !B.empty()) {
    for (size_t i = 0; i < A.size();) {
      // A reference into A, valid only until the erase further down.
      const std::string& word = A[i];
      const std::string bare = withoutDots(word);
      // A word pairs with one it begins, as "ALEX" with "ALEXANDER". The reverse direction counts
      // only after a swap, so the result depends on argument order and some callers try both.
      // Without dots at least two letters are required: "AL." pairs with "ALEX", but "A." is left
      // to the initials rules below.
      auto partner = std::find_if(B.begin(), B.end(), [&](const std::string& other) {
        const std::string otherBare = withoutDots(other);
        return startsWith(other, word) || (swapped && startsWith(word, other)) ||
               (startsWith(otherBare, bare) && bare.size() > 1) ||
               (swapped && startsWith(bare, otherBare) && otherBare.size() > 1);
      });
      if (partner != B.end()) {
        B.erase(partner);
        A.erase(A.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        allMatched = false;
        ++i;
      }
    }
  }
  // Initials left over after the other words cancelled: "JP SMITH" against "SMITH J P" leaves "JP"
  // and "J", "P", which join to the same text.
  if ((A.size() == 1 && B.size() == A[0].size()) || (B.size() == 1 && A.size() == B[0].size())) {
    const std::string ja = joined(A), jb = joined(B);
    if (startsWith(ja, jb) || startsWith(jb, ja)) {
      result = kPairAgree;
      return true;
    }
  }
  if (allMatched) {
    // In strict mode extra words are accepted on the second text only. "ANNA" against "ANNA MARIA"
    // agrees, while "ANNA MARIA" against "ANNA" uses up the second text, leaves "MARIA", and
    // disagrees. Equal compact lengths skip this test.
    if (strict && fuzzy && compactA.size() != compactB.size()) {
      const bool secondUsedUp = swapped ? (A.empty() && !B.empty()) : (B.empty() && !A.empty());
      if (secondUsedUp) {
        result = kPairDisagree;
        return true;
      }
    }
    if (A.empty() || B.empty()) {
      result = kPairAgree;
      return true;
    }
  }
  // The remaining rules tolerate unmatched words and need `fuzzy`; without it one unmatched word
  // decides.
  if (!fuzzy) {
    result = kPairDisagree;
    return true;
  }
  if (A.empty() || B.empty()) {
    result = kPairAgree;
    return true;
  }
  // Writes a result only on a match; otherwise the pair keeps the value it had on entry. "J."
  // against "K", "J" agrees because "J" is among the other words.
  auto ruleD = [&]() {
    const std::string da = withoutDots(A[0]), db = withoutDots(B[0]);
    if (std::find(B.begin(), B.end(), da) != B.end() || std::find(A.begin(), A.end(), db) != A.end())
      result = kPairAgree;
  };
  // Tries both directions, as either joined text may be the longer one. "LACRUZ" against "DE",
  // "LA", "CRUZ" agrees through the second call.
  auto ruleE = [&]() {
    const std::string ja = joined(A), jb = joined(B);
    result = coversWithWords(ja, jb, A) || coversWithWords(jb, ja, B) ? kPairAgree : kPairDisagree;
  };
  // True for "J." but not for "J.P.", whose first dot is not the last character.
  auto endsWithFirstDot = [](const std::string& w) { return !w.empty() && w.find('.') == w.size() - 1; };
  auto letterOrDigit = [](char c) { return StringUtils::IsDigitChar(c) || asciiLetter(c); };
  if (A.size() == 1 && B.size() == 1) {
    const std::string& wa = A[0];
    const std::string& wb = B[0];
    // One word is left on each side. "J." and "JOHN" agree, as the first letters match and the
    // second character is a mark; "JO" and "JAN" disagree, as the "O" is a letter.
    if (wa[0] != wb[0]) result = kPairDisagree;
    else if (wa.size() == 2 && !letterOrDigit(wa[1])) result = kPairAgree;
    else if (wb.size() == 2) result = letterOrDigit(wb[1]) ? kPairDisagree : kPairAgree;
    else result = kPairDisagree;
  } else if (A.size() == 1) {
    if (endsWithFirstDot(A[0])) ruleD();
    else ruleE();
  } else if (B.size() == 1) {
    if (endsWithFirstDot(B[0])) ruleD();
    else ruleE();
  } else {
    // Two or more unmatched words on both sides are too much for the looser rules.
    result = kPairDisagree;
  }
  return true;
}

bool CheckerTextField::compareValues(std::string a, std::string b, uint8_t flagA, uint8_t flagB, uint32_t fieldType,
                                     CompareMode mode, uint8_t& result, const LexDataJson& config,
                                     const LexDataMT& data, bool fuzzy, bool strict) {
  // `result` is read before it is written, so it must be set by the caller. A pair that already
  // agrees keeps its result, which lets callers repeat a comparison with other arguments without
  // losing an agreement. A zero flag leaves the result untouched too.
  if (flagA == 0 || flagB == 0 || result == kPairAgree) return true;
  // This choice is not final: the branches below replace Numeric when a flag is 2 or the class is
  // 3, unless exactly one text holds a dash.
  if (fieldType == 13 || fieldType == 14 || fieldType == 62 || fieldType == 63 || fieldType == 267)
    mode = CompareMode::Numeric;
  const int32_t fieldClass = config.fieldClasses.get(static_cast<int32_t>(fieldType));
  // With a dash on one side only, the mode stays as it is, so a numeric value can still be tested
  // against a range. For type 17 the dash is dropped first.
  if (contains(a, "-") != contains(b, "-")) {
    if (fieldType == 17) {
      removeChars(a, "-");
      removeChars(b, "-");
    }
  } else if (flagA == 2 || flagB == 2) {
    // A flag of 2 on either side rules out the word rules: classes 2 and 3 compare without spaces
    // and dashes, the others as exact text.
    mode = fieldClass == 2 || fieldClass == 3 ? CompareMode::Compact : CompareMode::Exact;
  } else if (fieldClass == 3) {
    removeChars(a, "^-");
    removeChars(b, "^-");
    mode = CompareMode::Contains;
  }
  return compareTexts(std::move(a), std::move(b), result, data, fieldType, mode, fuzzy, strict);
}

bool CheckerTextField::comparePair(const char* a, const char* b, uint8_t flagA, uint8_t flagB, uint32_t fieldType,
                                   CompareMode mode, uint8_t& result, const LexDataJson& config,
                                   const LexDataMT& data, int32_t lcid, bool fuzzy, bool strict) {
  // Unlike a zero flag, a missing text overwrites the earlier result of the pair.
  if (!a || !b) {
    result = kPairNotCompared;
    return true;
  }
  // Case is folded on UTF-16 characters, because letters outside ASCII take several bytes in UTF-8
  // and their upper case can depend on the LCID.
  auto upper = [lcid](const char* text) {
    std::u16string wide = Utf8ToWStr(text);
    for (char16_t& c : wide) c = StringUtils::ToUpperForLcid(c, lcid);
    return UncheckedWStrToUtf8(wide);
  };
  return compareValues(upper(a), upper(b), flagA, flagB, fieldType, mode, result, config, data, fuzzy, strict);
}

std::string CheckerTextField::compareWithAlternative(LexFieldList& list, uint32_t fieldType,
                                                     const std::string& reference, uint8_t referenceFlag,
                                                     int32_t lcid, CompareMode mode, uint8_t& result,
                                                     const LexDataJson& config, const LexDataMT& data, bool fuzzy) {
  const LexField* field = list.find(static_cast<int32_t>(fieldType));
  if (!field) return {};
  // A single merged value is the reading already compared, so there is nothing else to try.
  if (field->values.size() == 1 && field->values[0].mergeFlag) return {};
  for (const LexFieldValue& value : field->values) {
    // Only another reading of the visual zone is an alternative for it.
    if (value.containerType != lexsource::kVisual || value.mergeFlag || !value.sourceField ||
        value.sourceField->InComparison <= 0)
      continue;
    const std::string candidate = UncheckedWStrToUtf8(value.text);
    comparePair(reference.c_str(), candidate.c_str(), referenceFlag,
                static_cast<uint8_t>(value.sourceField->InComparison), fieldType, mode, result, config, data, lcid,
                fuzzy, false);
    // The first eligible reading ends the search even when it disagrees. The caller has to look at
    // `result` as well as the returned text.
    return candidate;
  }
  return {};
}

// The high 16 bits of the type are the LCID, the low 16 the field: 0x04190008 splits into 0x0419
// and 8. An LCID without a table is comparable; one with a table only for the fields listed there.
// compareFields passes the answer on as `fuzzy`.
bool CheckerTextField::isComparableForLcid(uint32_t fieldType, const LexVirtualFieldTable& virtualFields) {
  const auto found = virtualFields.find(static_cast<int32_t>(fieldType >> 16));
  if (found == virtualFields.end()) return true;
  return found->second.count(static_cast<uint16_t>(fieldType & 0xFFFF)) != 0;
}

void CheckerTextField::dropDependentVisualValues(uint32_t fieldType, LexVirtualFieldTable virtualFields,
                                                 std::vector<FieldSourceValues>& entries) {
  const int32_t lcid = static_cast<int32_t>(fieldType >> 16);
  const auto found = virtualFields.find(lcid);
  if (found == virtualFields.end()) return;
  const int32_t low = static_cast<int32_t>(fieldType & 0xFFFF);
  for (const auto& [key, sources] : found->second) {
    // Table keys are bare field numbers, so the LCID is put back to match the entry's full type
    // word.
    const uint32_t word = (static_cast<uint32_t>(lcid) << 16) | key;
    for (FieldSourceValues& entry : entries) {
      if (entry.map.FieldType != word) continue;
      if (std::find(sources.begin(), sources.end(), low) == sources.end()) break;
      // Clears texts and cells in place without adding or removing entries, so references
      // compareFields holds into the list stay valid. Pair results already written for the entry
      // are kept.
      freeText(entry.map, 2);
      entry.map.Matrix[2] = 0;
      break;
    }
  }
}

bool CheckerTextField::matchesRecordedText(uint32_t fieldType, const char* chipText, const LexDataMT& data) {
  if (!chipText || data.checkMrzNamesLength) return false;
  const auto found = data.chipGroupValues.find(static_cast<int32_t>(fieldType));
  if (found == data.chipGroupValues.end()) return false;
  // An exact match, without the case folding of comparePair. In compareFields a match makes the
  // chip-visual comparison strict.
  return Utf8ToWStr(chipText) == found->second;
}

// Case is not folded here, so both texts must come in the same case, and `result` must hold a
// value before the call. compareValues may still replace the Words mode.
bool CheckerTextField::compareWide(const std::u16string& a, const std::u16string& b, uint8_t flagA, uint8_t flagB,
                                   uint32_t fieldType, uint8_t& result, const LexDataJson& config,
                                   const LexDataMT& data, bool fuzzy) {
  return compareValues(UncheckedWStrToUtf8(a), UncheckedWStrToUtf8(b), flagA, flagB, fieldType, CompareMode::Words,
                       result, config, data, fuzzy, false);
}

// Matrix cells 4 to 9 hold the pairs MRZ-chip, MRZ-visual, MRZ-barcode, chip-visual,
// visual-barcode and chip-barcode. The order of the pairs matters: a visual text replaced or
// dropped after one pair is what the later pairs see.
int32_t CheckerTextField::compareFields(int32_t comparisonMode, const LexDataJson& config, LexDataMT& data,
                                        const LexVirtualFieldTable& virtualFields, LexFieldList& list) {
  common::log::function_scope fs_("Lex::CheckerTextField::compareFields");
  std::vector<FieldSourceValues>& entries = data.mergedFields.Entries();
  // Collected over the whole list before the main loop, because the loop may drop visual texts and
  // the answer must not depend on the order of the entries.
  bool otherNames = false;
  for (const FieldSourceValues& entry : entries) {
    const uint32_t low = entry.map.FieldType & 0xFFFF;
    if (entry.map.Field_Visual && (low == 146 || low == 129 || low == 10)) otherNames = true;
  }

  for (size_t index = 0; index < entries.size(); ++index) {
    FieldSourceValues& entry = entries[index];
    TVerifiedFieldMap& map = entry.map;
    uint8_t* m = map.Matrix;
    const uint8_t* flags = entry.sourceFlags;
    const uint32_t type = map.FieldType;
    const int32_t lcid = static_cast<int32_t>(type >> 16);
    const int32_t fieldClass = config.fieldClasses.get(static_cast<int32_t>(type));
    const CompareMode mode = fieldClass == 1   ? CompareMode::Exact
                             : fieldClass == 2 ? CompareMode::Compact
                             : fieldClass == 3 ? CompareMode::Contains
                                               : CompareMode::Words;

    if (type == 2) {
      // Letter O read for the digit 0 in a document number.
      const char* reference = map.Field_RFID ? map.Field_RFID : (map.Field_MRZ && map.Field_Visual ? map.Field_MRZ : nullptr);
      // The chip text is the preferred reference and corrects both the visual and the MRZ text.
      // Without a chip the MRZ text corrects the visual one only.
      if (reference) {
        const std::u16string ref = Utf8ToWStr(reference);
        std::vector<int32_t> slots;
        if (map.Field_Visual) slots.push_back(2);
        if (map.Field_RFID && map.Field_MRZ) slots.push_back(0);
        for (int32_t slot : slots) {
          std::u16string candidate = Utf8ToWStr(mapText(map, slot));
          bool changed = false;
          // Replaces by position and only where the reference has a zero: with "A1200" as
          // reference, "A12O0" becomes "A1200", while an O elsewhere is kept.
          for (size_t i = 0; i < ref.size() && i < candidate.size(); ++i)
            if (ref[i] == u'0' && candidate[i] == u'O') {
              candidate[i] = u'0';
              changed = true;
            }
          if (changed) setText(map, slot, UncheckedWStrToUtf8(candidate));
        }
      }
    }

    const bool comparable = isComparableForLcid(type, virtualFields);
    const bool lowProbability = inList(data.lowProbabilityWords, type);

    // Rule A: a doubtful visual value in disagreement is retried with another
    // reading; without one it is dropped in comparison mode 0. True when the
    // value was dropped.
    auto retryVisual = [&](int32_t pair, const char* reference, uint8_t referenceFlag) {
      if (m[pair] != kPairDisagree || !lowProbability || !reference || !map.Field_Visual || comparisonMode >= 2)
        return false;
      // Cleared first, so that a disagreement seen afterwards comes from the alternative and not
      // from the earlier comparison.
      m[pair] = kPairNotCompared;
      const std::string alternative = compareWithAlternative(list, type, reference, referenceFlag, lcid, mode,
                                                             m[pair], config, data, comparable);
      if (!alternative.empty() && m[pair] != kPairDisagree) {
        setText(map, 2, alternative);
        return false;
      }
      // Reached when there was no alternative or it disagreed too. The pair then counts as not
      // compared; mode 0 also drops the visual text, while mode 1 keeps it.
      m[pair] = kPairNotCompared;
      if (comparisonMode != 0) return false;
      freeText(map, 2);
      m[2] = 0;
      return true;
    };

    // MRZ - chip.
    const CompareMode chipMode =
        entry.extraFlag && type != 17 && type != 25 ? CompareMode::Exact : mode;
    // Compared first, since the handling of a dropped visual value below relies on m[4].
    comparePair(map.Field_MRZ, map.Field_RFID, flags[0], flags[1], type, chipMode, m[4], config, data, lcid,
                comparable, false);
    // A 30-character MRZ text starting with "CS" or "CD" may be a shortened form: it agrees when
    // the chip text begins with it.
    if (type == 51 && map.Field_MRZ && map.Field_RFID && m[4] == kPairDisagree) {
      const std::string mrz = map.Field_MRZ;
      if (mrz.size() == 30 && (startsWith(mrz, "CS") || startsWith(mrz, "CD")) && startsWith(map.Field_RFID, mrz))
        m[4] = kPairAgree;
    }

    // MRZ - visual.
    {
      // With other names present, type 9 is compared loosely, so extra words on the MRZ side do
      // not make a disagreement.
      bool fuzzy = comparable, strict = !data.checkMrzNamesLength;
      if (otherNames && type == 9) {
        fuzzy = true;
        strict = false;
      }
      comparePair(map.Field_MRZ, map.Field_Visual, flags[0], flags[2], type, mode, m[5], config, data, lcid, fuzzy,
                  strict);
      if (retryVisual(5, map.Field_MRZ, flags[0])) {
        // With the visual value gone, a chip that agrees with the MRZ takes over the MRZ cell.
        // Virtual fields built from this one lose their visual text as well.
        if (map.Field_RFID && m[0] != m[1] && m[4] == kPairAgree) m[1] = m[0];
        dropDependentVisualValues(type, virtualFields, entries);
      }
    }

    // MRZ - barcode.
    if (m[6] == kPairNotCompared) {
      comparePair(map.Field_MRZ, map.Field_Barcode, flags[0], flags[3], type, mode, m[6], config, data, lcid,
                  comparable, false);
      // The Words mode is not symmetric: "ALEXANDER" against "ALEX" can disagree where "ALEX"
      // against "ALEXANDER" agrees. Agreement in either order is enough.
      if (m[6] == kPairDisagree && mode == CompareMode::Words)
        comparePair(map.Field_Barcode, map.Field_MRZ, flags[3], flags[0], type, mode, m[6], config, data, lcid,
                    comparable, false);
    }

    // Chip - visual.
    {
      bool fuzzy = comparable, strict = matchesRecordedText(type, map.Field_RFID, data);
      if (otherNames && type == 9) {
        fuzzy = true;
        strict = false;
      }
      comparePair(map.Field_RFID, map.Field_Visual, flags[1], flags[2], type, mode, m[7], config, data, lcid, fuzzy,
                  strict);
      // If the visual text was dropped after the MRZ pair, the comparison above gave 0 and this
      // retry does nothing.
      retryVisual(7, map.Field_RFID, flags[1]);
    }

    // Visual - barcode.
    comparePair(map.Field_Barcode, map.Field_Visual, flags[3], flags[2], type, mode, m[8], config, data, lcid,
                comparable, false);
    if (m[8] == kPairDisagree)
      comparePair(map.Field_Visual, map.Field_Barcode, flags[2], flags[3], type, mode, m[8], config, data, lcid,
                  comparable, false);
    if (type == 79 && map.Field_Visual && map.Field_Barcode && m[8] == kPairDisagree) {
      const std::string visual = map.Field_Visual, barcode = map.Field_Barcode;
      if (contains(visual, "0000")) {
        // A zero suffix is ignored: "12345-0000" and "123450000" are both cut to "12345" before
        // the comparison. The dashed form is searched first so that the dash goes too.
        size_t cut = visual.find("-0000");
        if (cut == std::string::npos) cut = visual.find("0000");
        compareValues(visual.substr(0, cut), barcode, flags[2], flags[3], 79, mode, m[8], config, data, comparable,
                      false);
      } else if (contains(visual, "-") || contains(visual, " ") || contains(barcode, "-") ||
                 contains(barcode, " ")) {
        // Separators may differ between the sources: "12345-6789" and "12345 6789" agree in Words
        // mode, as their compact forms are equal.
        compareValues(visual, barcode, flags[2], flags[3], 79, CompareMode::Words, m[8], config, data, comparable,
                      false);
      }
    }
    retryVisual(8, map.Field_Barcode, flags[3]);

    if (m[5] == kPairAgree || m[7] == kPairAgree || m[8] == kPairAgree) {
      for (int32_t word : data.colourMarkWords) {
        if (static_cast<uint32_t>(word) != type) continue;
        // The highest status decides, so one failed reading outweighs a verified one: statuses 1
        // and 12 give 12, and the visual cell becomes 0. The start value -1 gives 0 as well when
        // the field has no visual value.
        int32_t highest = -1;
        if (const LexField* field = list.find(word))
          for (const LexFieldValue& value : field->values)
            if (value.containerType == lexsource::kVisual) highest = std::max(highest, value.status);
        m[2] = highest == 1 ? 1 : 0;
      }
    }

    // Chip - barcode.
    if (m[9] == kPairNotCompared)
      comparePair(map.Field_RFID, map.Field_Barcode, flags[1], flags[3], type, mode, m[9], config, data, lcid,
                  comparable, false);
  }
  return 0;
}

}  // namespace Lex

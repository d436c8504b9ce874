#include "modularity/CharacterTables.h"

#include <string_view>
#include <unordered_map>

namespace common::modularity {
namespace {

#include "modularity/CharacterLists.inc"

constexpr DigitAlphabet DigitRun(char16_t first) {
  DigitAlphabet digits{};
  for (std::size_t i = 0; i < digits.size(); ++i) digits[i] = static_cast<char16_t>(first + i);
  return digits;
}

constexpr DigitAlphabet kAsciiDigits = DigitRun(u'0');
constexpr DigitAlphabet kArabicIndicDigits = DigitRun(0x0660);
constexpr DigitAlphabet kPersianDigits = DigitRun(0x06F0);
constexpr int32_t kPersianLcid = 1065;

template <typename T, std::size_t N>
std::set<T> SetOf(const T (&list)[N]) {
  return std::set<T>(std::begin(list), std::end(list));
}

std::set<uint64_t> CodePointSet(std::u16string_view chars) {
  return std::set<uint64_t>(chars.begin(), chars.end());
}

imseg::SymbolConstraint Allowing(std::u16string_view chars) {
  return imseg::SymbolConstraint(CodePointSet(chars), {}, 0, -1);
}

imseg::SymbolConstraint Forbidding(std::u16string_view chars) {
  return imseg::SymbolConstraint({}, CodePointSet(chars), 0, -1);
}

// Builds the tables while the library loads; the look-alike hash map is left
// to its first use.
[[maybe_unused]] const bool kTablesBuilt =
    (ArabicIndicDigitSet(), PersianDigitSet(), DevanagariLcids(), BengaliLcids(),
     ArabicScriptLcids(), ArabicLcidSubsetNine(), LookAlikeGroups(), LookAlikeSymbols(),
     DigitLookAlikes(), TextPunctuation(), MaskSymbolClasses(), HebrewLetterValues(), true);

}  // namespace

const DigitAlphabet& AsciiDigits() { return kAsciiDigits; }
const DigitAlphabet& ArabicIndicDigits() { return kArabicIndicDigits; }
const DigitAlphabet& PersianDigits() { return kPersianDigits; }

const CodeUnitSet& ArabicIndicDigitSet() {
  static const CodeUnitSet set(kArabicIndicDigits.begin(), kArabicIndicDigits.end());
  return set;
}

const CodeUnitSet& PersianDigitSet() {
  static const CodeUnitSet set(kPersianDigits.begin(), kPersianDigits.end());
  return set;
}

const DigitAlphabet& GetDigitAlphabetForLcid(int32_t lcid) {
  if (lcid == kPersianLcid) return kPersianDigits;
  if (ArabicScriptLcids().count(lcid)) return kArabicIndicDigits;
  return kAsciiDigits;
}

const std::set<int32_t>& DevanagariLcids() {
  static const auto set = SetOf(kDevanagariLcidsList);
  return set;
}

const std::set<int32_t>& BengaliLcids() {
  static const auto set = SetOf(kBengaliLcidsList);
  return set;
}

const std::set<int32_t>& ArabicScriptLcids() {
  static const auto set = SetOf(kArabicScriptLcidsList);
  return set;
}

const std::set<int32_t>& ArabicLcidSubsetNine() {
  static const auto set = SetOf(kArabicLcidSubsetNineList);
  return set;
}

const std::vector<std::vector<char16_t>>& LookAlikeGroups() {
  static const auto groups = [] {
    std::vector<std::vector<char16_t>> out;
    for (auto group : kLookAlikeGroupList) out.emplace_back(group.begin(), group.end());
    return out;
  }();
  return groups;
}

const CodeUnitSet& LookAlikeSymbols() {
  static const auto set = [] {
    CodeUnitSet out;
    for (const auto& group : LookAlikeGroups()) out.insert(group.begin(), group.end());
    return out;
  }();
  return set;
}

std::optional<std::size_t> FindLookAlikeGroup(char16_t c) {
  static const auto index = [] {
    std::unordered_map<char16_t, std::size_t> out;
    const auto& groups = LookAlikeGroups();
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (char16_t member : groups[g]) out.emplace(member, g);
    return out;
  }();
  auto it = index.find(c);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

const std::vector<DigitLookAlikePair>& DigitLookAlikes() {
  static const std::vector<DigitLookAlikePair> pairs = {
      {{u'O', u'o', 0x041E, 0x043E}, {u'0'}},
      {{u'i', u'I'}, {u'1'}},
  };
  return pairs;
}

const CodeUnitSet* GetDigitLookAlikes(char16_t c) {
  for (const auto& pair : DigitLookAlikes()) {
    if (pair.letters.count(c)) return &pair.digits;
    if (pair.digits.count(c)) return &pair.letters;
  }
  return nullptr;
}

const CodeUnitSet& TextPunctuation() {
  static const auto set = SetOf(kTextPunctuationList);
  return set;
}

const std::map<char16_t, imseg::SymbolConstraint>& MaskSymbolClasses() {
  static const auto classes = [] {
    std::map<char16_t, imseg::SymbolConstraint> out;
    out.emplace(u'D', Allowing(u"0123456789"));
    out.emplace(u'C', Forbidding(u"0123456789"));
    out.emplace(u' ', Allowing(u" "));
    out.emplace(u'W', Forbidding(u" ./-"));
    out.emplace(u'.', Allowing(u"."));
    out.emplace(u'/', Allowing(u"/"));
    out.emplace(u'-', Allowing(u"-"));
    return out;
  }();
  return classes;
}

const imseg::SymbolConstraint& BlankSymbolClass() { return MaskSymbolClasses().at(u' '); }

const imseg::SymbolConstraint& WordCharacterSymbolClass() { return MaskSymbolClasses().at(u'W'); }

const std::map<char16_t, int64_t>& HebrewLetterValues() {
  // Alef..yod count 1..10; then kaf (final and ordinary) 20 up to tav 400.
  static const std::map<char16_t, int64_t> values = [] {
    std::map<char16_t, int64_t> out;
    for (char16_t c = 0x05D0; c <= 0x05D9; ++c) out.emplace(c, c - 0x05D0 + 1);
    const std::pair<char16_t, int64_t> rest[] = {
        {0x05DA, 20},  {0x05DB, 20},  {0x05DC, 30},  {0x05DD, 40},  {0x05DE, 40},
        {0x05DF, 50},  {0x05E0, 50},  {0x05E1, 60},  {0x05E2, 70},  {0x05E3, 80},
        {0x05E4, 80},  {0x05E5, 90},  {0x05E6, 90},  {0x05E7, 100}, {0x05E8, 200},
        {0x05E9, 300}, {0x05EA, 400}};
    out.insert(std::begin(rest), std::end(rest));
    return out;
  }();
  return values;
}

}  // namespace common::modularity

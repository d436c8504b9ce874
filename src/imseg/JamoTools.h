// Korean jamo tools: precomposed Hangul syllables split into compatibility
// jamo, and jamo sequences (conjoining, compatibility or halfwidth) joined
// greedily into syllables.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ImSegLib {

class jamotools {
 public:
  // Jamo types and the position kinds within a syllable.
  enum JamoType : int64_t { JAMO = 0, COMPAT = 1, HALFWIDTH = 2 };
  static constexpr int64_t kInitial = 1;
  static constexpr int64_t kVowel = 16;
  static constexpr int64_t kFinal = 256;

  struct JamoTriple {
    char16_t initial = 0;
    char16_t vowel = 0;
    char16_t final = 0;  // 0: no final consonant
    bool operator==(const JamoTriple& o) const {
      return initial == o.initial && vowel == o.vowel && final == o.final;
    }
  };

  jamotools();

  // Conjoining and halfwidth jamo replaced by their compatibility forms.
  std::u16string normalizeToCompactJamo(const std::u16string& text) const;
  JamoTriple getNormalizedCompatJamo(const JamoTriple& triple) const;
  // The position of a compatibility jamo in a kind's list, or -1.
  int64_t getJamoIndexFromCompatDict(int64_t kind, char16_t code) const;
  // A syllable's compatibility jamo; (0, 0, 0) for any other unit.
  JamoTriple splitSyllableChar(char16_t unit) const;
  // The syllable of a triple, or 0.
  char16_t joinJamosChar(const JamoTriple& triple) const;
  // Every syllable split into its jamo; other units copied.
  std::u16string splitSyllables(const std::u16string& text) const;
  // Jamo runs composed into syllables; empty for an empty text.
  std::u16string joinJamos(const std::u16string& text) const;

  // The code points of one type and kind (empty for an unknown pair).
  static const std::vector<char16_t>& table(int64_t type, int64_t kind);

  int64_t typeCount = 3;
  int64_t kinds[3] = {kInitial, kVowel, kFinal};
  std::map<char16_t, char16_t> jamoToCompat;
  std::map<char16_t, char16_t> halfwidthToCompat;
  std::set<char16_t> jamoCodes;
  std::set<char16_t> compatCodes;
  std::set<char16_t> halfwidthCodes;
  std::map<int64_t, std::set<char16_t>> compatKinds;
  std::map<int64_t, std::map<char16_t, int64_t>> compatIndex;

 private:
  void flush(std::u16string& buffer, size_t keep, std::u16string& out) const;
};

}  // namespace ImSegLib

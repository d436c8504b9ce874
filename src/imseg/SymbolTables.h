// The symbol tables of the recognition engine: the alphabet of each
// language, groups of look-alike symbols, per-font symbol filters, the class
// and flag masks of each code point, and the index of every known symbol.
// Filled once by the engine's full initialisation from the "LCIDs" and
// "UnicodesSettings" sections of its settings; read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include <json/value.h>

namespace imseg {

class IAlphabetInfo {
 public:
  virtual ~IAlphabetInfo() = default;
  // 0 and a copy of the language's alphabet; -1 and an empty list for an
  // unknown language.
  virtual int32_t getAlphabet(int32_t lcid, std::vector<int32_t>& alphabet) const = 0;
};

class AlphabetInfo : public IAlphabetInfo {
 public:
  int32_t getAlphabet(int32_t lcid, std::vector<int32_t>& alphabet) const override;

  std::vector<int32_t> lcids;
  std::vector<std::vector<int32_t>> alphabets;  // parallel to lcids
};

// Look-alike groups: each record an identifier, its symbols and a subgroup
// number per symbol.
class BaseConflictGroups {
 public:
  struct ConflictGroups {
    int32_t id = 0;
    std::vector<int32_t> symbols;
    std::vector<int32_t> subgroups;
  };
  // 0 and the symbols of the subgroup of `symbol` in group `id`; 1 when no
  // group has the identifier, -1 when the symbol is not in it.
  int32_t getConflictGroup(int32_t symbol, int32_t id, std::vector<int32_t>& out) const;

  std::vector<ConflictGroups> groups;
};

// Per font a list of keys and a parallel list of filter entries; entry 0 is
// also the font's default.
class BaseFontsFilter {
 public:
  // The entry of `value` in the font's keys, else the font's entry 0; 0 for
  // an unknown font.
  int32_t getFilter(size_t font, int32_t value) const;

  std::vector<std::vector<int32_t>> keys;
  std::vector<std::vector<int32_t>> entries;
};

// Per code point a primary mask (class bits: 1 capital letter, 2 small
// letter, 4 digit, 8 other symbol) and a secondary mask (flags).
class SymbolsInfoByUnicode {
 public:
  SymbolsInfoByUnicode();
  // 0 for a code point without an entry.
  int32_t primaryFlags(int32_t code) const;
  // 9 for a code point without an entry.
  int32_t secondaryFlags(int32_t code) const;
  // (0, 0) when either key is absent.
  std::pair<float, float> pairValue(uint32_t inner, uint32_t outer) const;

  std::unordered_map<int32_t, std::pair<int32_t, int32_t>> masks;
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, std::pair<float, float>>> pairs;
};

// The table block of the engine.
struct SymbolsIndexMap {
  std::map<int32_t, int32_t> symbolIndex;  // code point -> symbol index
  AlphabetInfo info;
  BaseConflictGroups groups;
  BaseFontsFilter filter;
  SymbolsInfoByUnicode unicodeInfo;

  // The symbol index of a code point, -1 when it has none.
  int32_t indexOf(int32_t code) const;
};

// Fills the alphabets from "LCIDs" (member name = LCID, value = array of
// code points), the masks from "UnicodesSettings" (member name = code point
// or "default", value = [primary, secondary]) and the symbol index (new code
// points in ascending order after the present ones). Values of the wrong
// type read as 0; a member name that is no number reads as 0. Returns 0.
int32_t loadSymbolSettings(const Json::Value& unicodesSettings, const Json::Value& lcids, SymbolsIndexMap& tables);
// The engine's name for the same step.
inline int32_t buildSymbolTables(const Json::Value& unicodesSettings, const Json::Value& lcids,
                                 SymbolsIndexMap& tables) {
  return loadSymbolSettings(unicodesSettings, lcids, tables);
}

}  // namespace imseg

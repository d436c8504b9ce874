// Character tables of the linear symbologies the 1D reader decodes.
//
// A symbol character is written as a packed pattern: one hexadecimal digit per
// element (bars and spaces alternately, in scan order), the first element in
// the most significant digit used. Multi-width symbologies write the element's
// size in modules (1 to 4); two-width symbologies write narrow as 1 and wide
// as 2 (Code 39, Codabar, Code 11) or 5 (the two-of-five family).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace reader1D {

using PatternTable = std::map<uint64_t, std::string>;

// Code 128 stop character: all seven elements, and the first six of them as a
// decoder that cuts symbols into groups of six sees it.
inline constexpr uint64_t kCode128Stop = 0x2331112;
inline constexpr uint64_t kCode128StopSix = 0x233111;
// Code 39 start/stop character "*", not a key of the code39 table.
inline constexpr uint64_t kCode39StartStop = 0x121121211;
// Code 93 start/stop character.
inline constexpr uint64_t kCode93StartStop = 0x111141;
// Code 11 start/stop character.
inline constexpr uint64_t kCode11StartStop = 0x11221;

class Codewords_1D {
 public:
  // The process-wide tables, built on the first call (thread-safe).
  static std::shared_ptr<const Codewords_1D> instance();

  PatternTable code39;
  PatternTable code93;
  PatternTable code128A;
  PatternTable code128B;
  PatternTable code128C;
  PatternTable codabar;
  PatternTable eanOdd;
  PatternTable eanEven;
  PatternTable eanRight;
  PatternTable eanFirstDigit;
  PatternTable twoOfFiveInterleaved;
  PatternTable twoOfFiveMatrix;
  PatternTable twoOfFiveStandard;
  PatternTable code11;

  // Whether the pattern is a key of the table, and its text (empty when not).
  static bool contains(const PatternTable& table, uint64_t pattern) { return table.count(pattern) != 0; }
  static std::string lookup(const PatternTable& table, uint64_t pattern);

  std::string code39Text(uint64_t pattern) const;
  // Code set 0 (A), 1 (B) or 2 (C); the empty text for any other set.
  std::string code128Text(uint64_t pattern, int codeSet) const;
  // Tests eanOdd, eanEven and eanRight in that order; set 0, 1 or 2.
  bool eanDigitSet(uint64_t pattern, int& set) const;

  Codewords_1D();
};

// Value 0-106 of a Code 128 pattern, or -1.
int code128PatternIndex(uint64_t pattern);
// Name of a Code 128 value (0-102) in code set 0, 1 or 2; empty otherwise.
std::string code128SymbolName(int value, int codeSet);
// The UPC-A number a UPC-E symbol's eight digits (number system, six digits,
// check digit) stand for: eleven digits, without the check digit.
std::string expandUpcE(const std::string& eight);

}  // namespace reader1D

#include "barcodes/reader1D/Codewords_1D.h"

#include <array>
#include <mutex>
#include <vector>

namespace reader1D {
namespace {

// Code 39 data characters in table order, wide elements written 2.
constexpr std::array<uint64_t, 43> kCode39Patterns = {
    0x111221211, 0x211211112, 0x112211112, 0x212211111, 0x111221112, 0x211221111, 0x112221111,
    0x111211212, 0x211211211, 0x112211211, 0x211112112, 0x112112112, 0x212112111, 0x111122112,
    0x211122111, 0x112122111, 0x111112212, 0x211112211, 0x112112211, 0x111122211, 0x211111122,
    0x112111122, 0x212111121, 0x111121122, 0x211121121, 0x112121121, 0x111111222, 0x211111221,
    0x112111221, 0x111121221, 0x221111112, 0x122111112, 0x222111111, 0x121121112, 0x221121111,
    0x122121111, 0x121111212, 0x221111211, 0x122111211, 0x121212111, 0x121211121, 0x121112121,
    0x111212121};
constexpr const char* kCode39Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// Code 93 characters by value 0-46, then the start/stop character.
constexpr std::array<uint64_t, 48> kCode93Patterns = {
    0x131112, 0x111213, 0x111312, 0x111411, 0x121113, 0x121212, 0x121311, 0x111114, 0x131211,
    0x141111, 0x211113, 0x211212, 0x211311, 0x221112, 0x221211, 0x231111, 0x112113, 0x112212,
    0x112311, 0x122112, 0x132111, 0x111123, 0x111222, 0x111321, 0x121122, 0x131121, 0x212112,
    0x212211, 0x211122, 0x211221, 0x221121, 0x222111, 0x112122, 0x112221, 0x122121, 0x123111,
    0x121131, 0x311112, 0x311211, 0x321111, 0x112131, 0x113121, 0x211131, 0x121221, 0x312111,
    0x311121, 0x122211, kCode93StartStop};

// Code 128 patterns by value 0-106; the stop is written with all seven elements.
constexpr std::array<uint64_t, 107> kCode128Patterns = {
    0x212222, 0x222122, 0x222221, 0x121223, 0x121322, 0x131222, 0x122213, 0x122312, 0x132212,
    0x221213, 0x221312, 0x231212, 0x112232, 0x122132, 0x122231, 0x113222, 0x123122, 0x123221,
    0x223211, 0x221132, 0x221231, 0x213212, 0x223112, 0x312131, 0x311222, 0x321122, 0x321221,
    0x312212, 0x322112, 0x322211, 0x212123, 0x212321, 0x232121, 0x111323, 0x131123, 0x131321,
    0x112313, 0x132113, 0x132311, 0x211313, 0x231113, 0x231311, 0x112133, 0x112331, 0x132131,
    0x113123, 0x113321, 0x133121, 0x313121, 0x211331, 0x231131, 0x213113, 0x213311, 0x213131,
    0x311123, 0x311321, 0x331121, 0x312113, 0x312311, 0x332111, 0x314111, 0x221411, 0x431111,
    0x111224, 0x111422, 0x121124, 0x121421, 0x141122, 0x141221, 0x112214, 0x112412, 0x122114,
    0x122411, 0x142112, 0x142211, 0x241211, 0x221114, 0x413111, 0x241112, 0x134111, 0x111242,
    0x121142, 0x121241, 0x114212, 0x124112, 0x124211, 0x411212, 0x421112, 0x421211, 0x212141,
    0x214121, 0x412121, 0x111143, 0x111341, 0x131141, 0x114113, 0x114311, 0x411113, 0x411311,
    0x113141, 0x114131, 0x311141, 0x411131, 0x211412, 0x211214, 0x211232, kCode128Stop};

// Codabar: "0".."9", "-", "$", ":", "/", ".", "+", then start/stop A, B, C, D.
constexpr std::array<uint64_t, 20> kCodabarPatterns = {
    0x1111122, 0x1111221, 0x1112112, 0x2211111, 0x1121121, 0x2111121, 0x1211112,
    0x1211211, 0x1221111, 0x2112111, 0x1112211, 0x1122111, 0x2111212, 0x2121112,
    0x2121211, 0x1121212, 0x1122121, 0x1212112, 0x1112122, 0x1112221};
constexpr std::array<const char*, 20> kCodabarTexts = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                                        "-", "$", ":", "/", ".", "+", "a", "b", "c", "d"};

// EAN/UPC digit sets, written as widths: set A (odd), set B (even).
constexpr std::array<uint64_t, 10> kEanOdd = {0x3211, 0x2221, 0x2122, 0x1411, 0x1132,
                                              0x1231, 0x1114, 0x1312, 0x1213, 0x3112};
constexpr std::array<uint64_t, 10> kEanEven = {0x1123, 0x1222, 0x2212, 0x1141, 0x2311,
                                               0x1321, 0x4111, 0x2131, 0x3121, 0x2113};
// Parity word of the six left digits (bit 5 the first, 1 odd) for first digits 0-9.
constexpr std::array<uint64_t, 10> kEanFirstDigit = {63, 52, 50, 49, 44, 38, 35, 42, 41, 37};

// Two-of-five digits, narrow 1, wide 5.
constexpr std::array<uint64_t, 10> kTwoOfFive = {0x11551, 0x51115, 0x15115, 0x55111, 0x11515,
                                                 0x51511, 0x15511, 0x11155, 0x51151, 0x15151};

// Code 11: "0".."9", "-", and the start/stop character.
constexpr std::array<uint64_t, 12> kCode11Patterns = {0x11112, 0x21112, 0x12112, 0x22111, 0x11212, 0x21211,
                                                      0x12211, 0x11122, 0x21121, 0x21111, 0x11211, kCode11StartStop};

const char* const kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                       "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                       "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// Names of values 0-106 per code set.
struct Code128Names {
  std::array<std::vector<std::string>, 3> sets;
  Code128Names() {
    for (auto& s : sets) s.resize(107);
    for (int v = 0; v < 64; ++v) sets[0][v] = std::string(1, static_cast<char>(32 + v));
    for (int v = 64; v < 96; ++v) sets[0][v] = kControlNames[v - 64];
    const char* tailA[] = {"FNC 3", "FNC 2", "SHIFT", "CODE C", "CODE B", "FNC 4", "FNC 1"};
    for (int v = 96; v <= 102; ++v) sets[0][v] = tailA[v - 96];
    for (int v = 0; v < 95; ++v) sets[1][v] = std::string(1, static_cast<char>(32 + v));
    const char* tailB[] = {"DEL", "FNC 3", "FNC 2", "SHIFT", "CODE C", "FNC 4", "CODE A", "FNC 1"};
    for (int v = 95; v <= 102; ++v) sets[1][v] = tailB[v - 95];
    for (int v = 0; v < 100; ++v) {
      sets[2][v] = std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    }
    sets[2][100] = "CODE B";
    sets[2][101] = "CODE A";
    sets[2][102] = "FNC 1";
    const char* tail[] = {"Start A", "Start B", "Start C", "Stop"};
    for (auto& s : sets) {
      for (int v = 103; v <= 106; ++v) s[v] = tail[v - 103];
    }
  }
};

const Code128Names& names128() {
  static const Code128Names names;  // initialised once, thread-safe
  return names;
}

}  // namespace

Codewords_1D::Codewords_1D() {
  for (size_t i = 0; i < kCode39Patterns.size(); ++i) code39[kCode39Patterns[i]] = std::string(1, kCode39Alphabet[i]);
  for (size_t i = 0; i < 43; ++i) code93[kCode93Patterns[i]] = std::string(1, kCode39Alphabet[i]);
  const unsigned char shifts[4] = {0xC4, 0xCF, 0xD6, 0xC3};
  for (size_t i = 0; i < 4; ++i) code93[kCode93Patterns[43 + i]] = std::string(1, static_cast<char>(shifts[i]));
  code93[kCode93StartStop] = std::string();
  const Code128Names& names = names128();
  for (int v = 0; v < 107; ++v) {
    code128A[kCode128Patterns[v]] = names.sets[0][v];
    code128B[kCode128Patterns[v]] = names.sets[1][v];
    code128C[kCode128Patterns[v]] = names.sets[2][v];
  }
  for (size_t i = 0; i < kCodabarPatterns.size(); ++i) codabar[kCodabarPatterns[i]] = kCodabarTexts[i];
  for (int d = 0; d < 10; ++d) {
    const std::string digit(1, static_cast<char>('0' + d));
    eanOdd[kEanOdd[d]] = digit;
    eanEven[kEanEven[d]] = digit;
    eanRight[kEanOdd[d]] = digit;
    eanFirstDigit[kEanFirstDigit[d]] = digit;
    twoOfFiveInterleaved[kTwoOfFive[d]] = digit;
    twoOfFiveMatrix[kTwoOfFive[d]] = digit;
    twoOfFiveStandard[kTwoOfFive[d]] = digit;
    code11[kCode11Patterns[d]] = digit;
  }
  code11[kCode11Patterns[10]] = "-";
  code11[kCode11StartStop] = "START";
}

std::shared_ptr<const Codewords_1D> Codewords_1D::instance() {
  static const std::shared_ptr<const Codewords_1D> tables = std::make_shared<const Codewords_1D>();
  return tables;
}

std::string Codewords_1D::lookup(const PatternTable& table, uint64_t pattern) {
  auto it = table.find(pattern);
  return it == table.end() ? std::string() : it->second;
}

std::string Codewords_1D::code39Text(uint64_t pattern) const { return lookup(code39, pattern); }

std::string Codewords_1D::code128Text(uint64_t pattern, int codeSet) const {
  switch (codeSet) {
    case 0: return lookup(code128A, pattern);
    case 1: return lookup(code128B, pattern);
    case 2: return lookup(code128C, pattern);
    default: return std::string();
  }
}

bool Codewords_1D::eanDigitSet(uint64_t pattern, int& set) const {
  if (contains(eanOdd, pattern)) {
    set = 0;
    return true;
  }
  if (contains(eanEven, pattern)) {
    set = 1;
    return true;
  }
  if (contains(eanRight, pattern)) {
    set = 2;
    return true;
  }
  return false;
}

int code128PatternIndex(uint64_t pattern) {
  for (size_t v = 0; v < kCode128Patterns.size(); ++v) {
    if (kCode128Patterns[v] == pattern) return static_cast<int>(v);
  }
  return -1;
}

std::string code128SymbolName(int value, int codeSet) {
  if (value < 0 || value > 102 || codeSet < 0 || codeSet > 2) return std::string();
  return names128().sets[codeSet][value];
}

}  // namespace reader1D

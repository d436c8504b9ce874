// Codeword tables, GF(929) Reed-Solomon and the codeword decoder, checked on
// the standard's worked examples, on symbols zint draws and against ZXing-cpp.
#include <gtest/gtest.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Pdf417Drawing.h"
#include "barcodes/pdf417reader/Cells.h"
#include "barcodes/pdf417reader/CodewordDecoder.h"
#include "barcodes/pdf417reader/ReedSolomon929.h"

namespace pdf417reader {
namespace {

// ---------------------------------------------------------------- helpers

struct Symbol {
  // Each row is a string of '0' and '1' running from the start pattern to the stop pattern, and
  // all rows are cut to one width.
  std::vector<std::string> rows;    // module rows
  // The code of row r and column c stands at r * gridColumns + c, so the left indicators are the
  // entries 0, gridColumns, 2 * gridColumns and so on.
  std::vector<EdgeCode> codes;      // row-major, indicator columns included
  int gridRows = 0;
  int gridColumns = 0;              // data columns + 2
};

// Asks zint for a symbol of `data` (any bytes); `binary` forces byte
// compaction.
Symbol zintSymbol(const std::string& data, int ecc, int columns, bool binary = false) {
  // Letters and digits pass as they are and every other byte becomes \xNN, so '@' is sent as \x40.
  // This keeps quotes in the data from ending the shell's quoted argument and lets a zero byte
  // travel through a command line.
  std::string escaped;
  char hex[8];
  for (unsigned char c : data) {
    if (std::isalnum(c)) {
      escaped += char(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      escaped += hex;
    }
  }
  std::string cmd = std::string(TAVRIN_ZINT) + " -b 55 --dump --esc --secure=" + std::to_string(ecc);
  // A column count of 0 leaves the choice of the width to zint.
  if (columns > 0) cmd += " --cols=" + std::to_string(columns);
  if (binary) cmd += " --binary";
  cmd += " -d '" + escaped + "' 2>/dev/null";
  Symbol s;
  // The deleter closes the pipe on every return path, and unique_ptr doesn't call it when popen
  // gave null. An empty symbol is the sign of failure, which the tests check through codes or
  // gridColumns.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return s;
  char line[8192];
  size_t width = 0;
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string bits;
    for (const char* p = line; *p; ++p) {
      // Each hex digit gives four modules, highest bit first, so 'E' becomes 1110. Spaces and line
      // ends between the digits are skipped.
      if (std::isxdigit(static_cast<unsigned char>(*p))) {
        const int v = std::stoi(std::string(1, *p), nullptr, 16);
        for (int b = 3; b >= 0; --b) bits += ((v >> b) & 1) ? '1' : '0';
      }
    }
    if (bits.empty()) continue;
    // The dump comes in whole hex digits and so may end in padding zeros, while a symbol row ends
    // in a bar. The last '1' of the widest row is thus the true width. A row without a '1' gives
    // npos + 1, which wraps to 0 and changes nothing.
    width = std::max(width, bits.find_last_of('1') + 1);
    s.rows.push_back(bits);
  }
  if (s.rows.empty()) return s;
  for (auto& r : s.rows) r.resize(width);
  s.gridRows = int(s.rows.size());
  // The start pattern takes 17 modules and the stop pattern 18, together 35; the rest are
  // 17-module codewords. With four data columns the width is 35 + 6 * 17 = 137, and (137 - 35) /
  // 17 gives back 6, both indicators included.
  s.gridColumns = int((width - 35) / 17);
  for (const auto& r : s.rows) {
    for (int k = 0; k < s.gridColumns; ++k) {
      // Position 17 + 17 * k steps over the start pattern, so k = 0 is the left indicator and the
      // last k the right one.
      s.codes.push_back(edgeCodeOfPattern(uint32_t(std::stoul(r.substr(size_t(17 + 17 * k), 17), nullptr, 2))));
    }
  }
  return s;
}

struct Decoded {
  // The decoder's status. decodeValues leaves it at 0, since it keeps no status of the compaction
  // step.
  int rc = 0;
  int segments = 0;
  std::string bytes;
};

// Runs the decoder over a grid of edge codes: row indicators first, then the codewords with error
// correction and compaction. All tests share one decoder instance, so the grid size must be set
// and the segments allocated anew for each symbol.
Decoded decodeSymbol(const std::vector<EdgeCode>& codes, int gridRows, int gridColumns) {
  PDF417Decoder& d = PDF417Decoder::instance();
  std::vector<EdgeCode> left;
  for (size_t i = 0; i < codes.size(); i += size_t(gridColumns)) left.push_back(codes[i]);
  int columns = 0, rows = 0, level = 0;
  // The last argument names the side, 1 for left and 0 for right. The right column is analysed
  // only when the left one fails. The sizes found go unused here: the grid size comes from the
  // caller.
  if (d.analyseRowIndicators(left, &columns, &rows, &level, 1) != 0) {
    std::vector<EdgeCode> right;
    for (size_t i = size_t(gridColumns) - 1; i < codes.size(); i += size_t(gridColumns)) right.push_back(codes[i]);
    d.analyseRowIndicators(right, &columns, &rows, &level, 0);
  }
  d.gridRows = uint64_t(gridRows);
  d.gridColumns = uint64_t(gridColumns);
  d.allocateSegments();
  Decoded out;
  out.rc = d.decodeCodewords(codes, d.result);
  out.segments = d.result.bcCountModule;
  // The bytes are copied into a string of their own before freeSegments gives the segments back.
  out.bytes = PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();
  return out;
}

// Compaction decoding of a codeword list whose first entry is the length.
Decoded decodeValues(const std::vector<int>& values) {
  PDF417Decoder& d = PDF417Decoder::instance();
  d.allocateSegments();
  // No indicators and no error correction take part here, so the list needs no check words and may
  // hold values that no real symbol has.
  d.decodeCompaction(values, int(values.size()), d.result);
  Decoded out;
  out.segments = d.segmentCount;
  // decodeCompaction leaves its count in the decoder, while segmentBytes is given only the result,
  // so the count has to be carried over by hand first.
  d.result.bcCountModule = d.segmentCount;
  out.bytes = PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();
  return out;
}

// Another code of the same cluster (a wrong but readable codeword).
EdgeCode otherCode(EdgeCode code, int shift) {
  const int cluster = edgeCodeCluster(code);
  const int v = codewordOfEdgeCode(code, cluster);
  // The codeword moves on by `shift` and wraps at 929: 900 with a shift of 40 becomes 940 % 929 =
  // 11. The result differs from the input as long as the shift is no multiple of 929. The code
  // passed in must be a valid one.
  return PDF_Bits::instance().edgeCodes[size_t(cluster)][size_t((v + shift) % kCodewordCount)];
}

// Capitals, digits, punctuation and control characters in one text, which makes a symbol change
// between its compaction modes and sub-modes.
std::string aamvaPayload() {
  return std::string("@\n\x1e\rANSI 636014090102DL00410279ZC03200024DL") +
         "DAQD1234562\nDCSSAMPLE\nDDEN\nDACJOHN\nDDFN\nDADNONE\nDDGN\nDCAC\nDCBNONE\nDCDNONE\n"
         "DBD08312021\nDBB01011990\nDBA01012028\nDBC1\nDAU070 IN\nDAYBRO\nDAG1234 MAIN STREET\n"
         "DAIANYTOWN\nDAJCA\nDAK958110000  \nDCF08/31/2021123AB/CDFD/28\nDCGUSA\nDAW160\nDDAF\n"
         "DDB08292017\nDDK1\r";
}

// ------------------------------------------------------------- cluster tables

TEST(Pdf417Tables, EveryClusterHoldsItsOwn929Codes) {
  const PDF_Bits& bits = PDF_Bits::instance();
  for (int c = 0; c < 3; ++c) {
    // The lookup maps a code to its codeword, so 929 entries also prove that no two codewords of a
    // cluster share a code.
    EXPECT_EQ(bits.lookup[size_t(c)].size(), size_t(kCodewordCount)) << "cluster " << c * 3;
    for (int v = 0; v < kCodewordCount; ++v) {
      const EdgeCode code = bits.edgeCodes[size_t(c)][size_t(v)];
      ASSERT_EQ(edgeCodeCluster(code), c);
      EXPECT_EQ(codewordOfEdgeCode(code, c), v);
      // Cluster -1 accepts a code from whichever cluster it belongs to; a given cluster index
      // refuses the codes of the other two. The indexes 0, 1, 2 stand for the standard's clusters
      // 0, 3, 6.
      EXPECT_EQ(codewordOfEdgeCode(code, -1), v);
      EXPECT_EQ(codewordOfEdgeCode(code, (c + 1) % 3), -1);
    }
  }
  // Codeword 0 of cluster 0 as the standard draws it: 11101010111000000.
  EXPECT_EQ(bits.patterns[0][0], 0x1D5C0u);
  EXPECT_EQ(codewordOfEdgeCode(-1, -1), -1);
  EXPECT_EQ(codewordOfEdgeCode(0, -1), -1);
}

TEST(Pdf417Tables, OtherCodesAreLookedUpAsInTheTables) {
  // Codes a misread cell gives: a valid code with one distance off by one,
  // random codes of six distances, codes beyond 24 bits and negative ones.
  // Each is the codeword the cluster's table holds for it, or -1.
  const PDF_Bits& bits = PDF_Bits::instance();
  // The reference answer, built from the lookup tables alone: -1 for an unread cell, for a code of
  // another cluster than the one asked for and for a cluster outside 0 to 2, otherwise whatever
  // the table holds.
  const auto inTables = [&](EdgeCode code, int cluster) {
    if (code == -1) return -1;
    const int own = edgeCodeCluster(code);
    if (cluster != -1 && cluster != own) return -1;
    if (own < 0 || own > 2) return -1;
    const auto& table = bits.lookup[size_t(own)];
    const auto it = table.find(code);
    return it == table.end() ? -1 : it->second;
  };
  // Edge values picked by hand: small and negative codes, the largest of 24 bits, the first beyond
  // it and both ends of the 32-bit range.
  std::vector<EdgeCode> codes{0, 1, -2, -100, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, int32_t(0x80000000)};
  std::mt19937 rng(5);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < kCodewordCount; v += 7) {
      const EdgeCode code = bits.edgeCodes[size_t(c)][size_t(v)];
      // A code packs its six distances in four bits each, so adding 1 << (4 * nibble) changes one
      // distance by one. The code 0x422224 becomes 0x422234 with nibble 1 and d = 1.
      for (int nibble = 0; nibble < 6; ++nibble)
        for (int d : {-1, 1}) codes.push_back(code + d * (1 << (4 * nibble)));
    }
  }
  // The mask keeps 24 bits, which is six distances of 0 to 15 each; many of them can't occur in a
  // real codeword.
  for (int i = 0; i < 20000; ++i) codes.push_back(EdgeCode(rng() & 0xFFFFFF));
  int found = 0;
  for (const EdgeCode code : codes) {
    for (int cluster = -1; cluster < 3; ++cluster) {
      const int want = inTables(code, cluster);
      ASSERT_EQ(codewordOfEdgeCode(code, cluster), want) << std::hex << code << std::dec << " in cluster " << cluster;
      // Counts the hits, so that the test can't pass with both sides answering -1 throughout.
      found += want >= 0;
    }
  }
  // Some of the codes one distance off are codes of other codewords.
  EXPECT_GT(found, 0);
}

// Each distance is the sum of two neighbouring runs: 3 + 1 = 4, 1 + 1 = 2 four times, then 1 + 3 =
// 4. The last sum, 3 + 6, isn't part of the code.
TEST(Pdf417Tables, EdgeCodeOfPatternCutsRuns) {
  // Runs 3 1 1 1 1 1 3 6 (bars first): E = 4 2 2 2 2 4.
  EXPECT_EQ(edgeCodeOfPattern(0x1D5C0), makeEdgeCode({4, 2, 2, 2, 2, 4}));
  EXPECT_EQ(edgeCodeOfPattern(0x0D5C0), -1);  // starts with a space
  EXPECT_EQ(edgeCodeOfPattern(0x1FFFF), -1);  // one run
}

// ---------------------------------------------------------------- GF(929)

TEST(Pdf417ReedSolomon, GeneratorsMatchTheStandardsTable) {
  // Coefficients stand lowest power first, without the leading 1. For two check words the roots
  // are 3 and 9: (x - 3)(x - 9) = x^2 - 12x + 27, and -12 is 917 modulo 929.
  EXPECT_EQ(gf929::generator(2), (std::vector<int>{27, 917}));
  EXPECT_EQ(gf929::generator(4), (std::vector<int>{522, 568, 723, 809}));
  // Level n has 2^(n + 1) check words, so level 0 has 2 and level 8 has 512. A level past 8 is
  // answered with 0.
  EXPECT_EQ(gf929::checkWordCount(0), 2);
  EXPECT_EQ(gf929::checkWordCount(8), 512);
  EXPECT_EQ(gf929::checkWordCount(9), 0);
}

TEST(Pdf417ReedSolomon, CorrectsHalfTheCheckWordsAndRefusesOneMore) {
  std::mt19937 rng(929);
  for (int level = 0; level <= 8; ++level) {
    const int e = gf929::checkWordCount(level);
    // Data and check words together may not pass 928. Even level 8 leaves room for 928 - 512 =
    // 416, so each level here gets 40 data words.
    const int dataCount = std::min(40, 928 - e);
    std::vector<int> word(static_cast<size_t>(dataCount), 0);
    for (int& v : word) v = int(rng() % 929);
    const std::vector<int> check = gf929::encode(word, e);
    word.insert(word.end(), check.begin(), check.end());
    std::vector<int> clean = word;
    // An undamaged word must be accepted and come back unchanged.
    ASSERT_TRUE(gf929::correct(clean, e)) << level;
    EXPECT_EQ(clean, word);

    // E check words can repair E / 2 errors in unknown places. At level 2 that is 4 of 8, and 5
    // must be refused. The seeded generator repeats the same damage on each run, which matters
    // because an overloaded word can by chance lie close to another valid one.
    for (int errors : {e / 2, e / 2 + 1}) {
      std::vector<int> damaged = word;
      std::vector<size_t> positions(word.size(), 0);
      for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
      std::shuffle(positions.begin(), positions.end(), rng);
      // Adding 1 to 928 modulo 929 can't give the old value back, so each chosen place is really
      // wrong: 5 + 1 + 927 = 933 becomes 4. The shuffled positions are distinct, so no place is
      // damaged twice.
      for (int k = 0; k < errors; ++k) damaged[positions[size_t(k)]] = (damaged[positions[size_t(k)]] + 1 + int(rng() % 928)) % 929;
      std::vector<int> attempt = damaged;
      // Starts at a value that no count can have, so a count that was never written would show.
      int corrected = -1;
      const bool ok = gf929::correct(attempt, e, &corrected);
      if (errors == e / 2) {
        EXPECT_TRUE(ok) << "level " << level;
        EXPECT_EQ(attempt, word) << "level " << level;
        EXPECT_EQ(corrected, errors);
      } else {
        EXPECT_FALSE(ok) << "level " << level;
        EXPECT_EQ(attempt, damaged);  // a refusal leaves the word as it was  // a refusal leaves the word as it was
      }
    }
  }
}

TEST(Pdf417ReedSolomon, ErasuresCostOneCheckWordEach) {
  std::mt19937 rng(417);
  // (level, unknown errors, erasures, correctable): 2e + s <= E.
  const struct {
    // An error costs two check words, one to find its place and one for its value; an erasure
    // costs one, as its place is known. Level 3 has 16: 5 errors and 6 erasures use 10 + 6 = 16
    // and pass, 5 and 7 would need 17.
    int level, errors, erasures;
    bool ok;
  } cases[] = {{0, 0, 2, true},  {0, 0, 3, false}, {1, 1, 2, true},  {1, 0, 4, true}, {1, 2, 1, false},
               {2, 2, 4, true},  {2, 3, 3, false}, {3, 0, 16, true}, {3, 5, 6, true}, {3, 5, 7, false},
               {5, 20, 24, true}, {5, 0, 64, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.errors) + " errors, " +
                 std::to_string(c.erasures) + " erasures");
    const int e = gf929::checkWordCount(c.level);
    std::vector<int> word(size_t(std::max(30, e)), 0);
    for (int& v : word) v = int(rng() % 929);
    const std::vector<int> check = gf929::encode(word, e);
    word.insert(word.end(), check.begin(), check.end());
    std::vector<size_t> positions(word.size(), 0);
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    std::vector<int> damaged = word, erasures;
    // The first c.errors places are damaged without telling the corrector, the following
    // c.erasures are named to it. As the positions are distinct, no place is both.
    for (int k = 0; k < c.errors + c.erasures; ++k) {
      const size_t at = positions[size_t(k)];
      if (k < c.errors) {
        damaged[at] = (damaged[at] + 1 + int(rng() % 928)) % 929;
      } else {
        damaged[at] = 0;  // an unread codeword: its value means nothing
        erasures.push_back(int(at));
      }
    }
    std::vector<int> attempt = damaged;
    const bool ok = gf929::correct(attempt, e, erasures);
    if (c.ok) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(attempt, word);
    } else if (ok) {
      // Past the bound the answer must at least be a consistent word.
      std::vector<int> again = attempt;
      EXPECT_TRUE(gf929::correct(again, e));
      EXPECT_EQ(again, attempt);
    } else {
      EXPECT_EQ(attempt, damaged);
    }
  }
  // Erasure places outside the word or named twice are ignored.
  const int e = gf929::checkWordCount(1);
  std::vector<int> word{12, 400, 7, 928, 3};
  const std::vector<int> check = gf929::encode(word, e);
  word.insert(word.end(), check.begin(), check.end());
  std::vector<int> damaged = word;
  damaged[1] = 0;
  // The word is nine codewords long, so -3 and 99 lie outside it, and the second 1 repeats a known
  // place. Only place 1 counts, at the cost of one of the four check words.
  EXPECT_TRUE(gf929::correct(damaged, e, {1, 1, -3, 99}));
  EXPECT_EQ(damaged, word);
}

TEST(Pdf417ReedSolomon, RejectsMalformedWords) {
  // With two check words, a word of two codewords has no data left and is refused.
  std::vector<int> tooShort{1, 2};
  EXPECT_FALSE(gf929::correct(tooShort, 2));
  // Elements of the field run from 0 to 928, so 929 is no codeword value.
  std::vector<int> outOfField{5, 1, 929, 3};
  EXPECT_FALSE(gf929::correct(outOfField, 2));
}

// ---------------------------------------------------------------- compaction

struct CompactionCase {
  const char* name;
  std::vector<int> values;  // first entry: the length descriptor
  std::string bytes;
  // Counts all segments the compaction step opened, also those that add nothing to the bytes, such
  // as a Macro control block.
  int segments;
};

// In text mode a codeword holds two values as 30 * high + low. 453 = 15 * 30 + 3 is P, D; 178 = 5
// * 30 + 28 is F and the latch to the mixed set; 121 gives 4, 1; and 239 = 7 * 30 + 29 gives 7 and
// a punctuation shift used as filler.
TEST(Pdf417Compaction, StandardExamplesAndRuns) {
  // Numeric groups are numbers in base 900 whose leading 1 is dropped to keep zeros: 111 * 900 +
  // 100 = 100000 gives "00000", and 123 alone gives "23". In byte mode five codewords make six
  // bytes: 0, 0, 0, 0, 1 is the number 1, thus five zero bytes and one 1, while the 66 and 67
  // after it are a byte each.
  const std::vector<CompactionCase> cases = {
      {"text PDF417", {5, 453, 178, 121, 239}, "PDF417", 1},
      {"numeric example", {8, 902, 1, 624, 434, 632, 282, 200}, "000213298174000", 1},
      {"numeric leading zeros", {4, 902, 111, 100}, "00000", 1},
      {"numeric single codeword", {3, 902, 123}, "23", 1},
      {"byte 901 of seven", {8, 901, 0, 0, 0, 0, 1, 66, 67},
       std::string("\0\0\0\0\0\1BC", 8), 1},
      {"byte 924 group", {7, 924, 0, 0, 0, 0, 65}, std::string("\0\0\0\0\0A", 6), 1},
      {"punctuation shift at the end writes nothing", {2, 29}, "A", 1},
      {"shifted byte after 913", {5, 1, 913, 200, 1}, std::string("AB\xC8" "AB", 5), 3},
      {"reader initialisation flag before text", {4, 921, 1, 2}, "ABAC", 1},
      {"reader initialisation flag in numeric", {5, 902, 921, 1, 624}, "524", 2},
      {"lower latch then alpha shift", {4, 27 * 30 + 0, 27 * 30 + 1, 2 * 30 + 26}, "aBc ", 1},
      {"macro control block kept out of the data", {6, 1, 928, 1, 2, 900}, "AB", 2},
      {"erased text codeword becomes fill bytes", {4, 1, 9999, 1}, std::string("A\xFF\xFF\xFF" "AB", 6), 1},
  };
  for (const auto& c : cases) {
    const Decoded d = decodeValues(c.values);
    EXPECT_EQ(d.bytes, c.bytes) << c.name;
    EXPECT_EQ(d.segments, c.segments) << c.name;
  }
}

TEST(Pdf417Compaction, StopsAfterTheLastSegmentAndAtAFullBuffer) {
  std::vector<int> many{0};
  // 913 shifts to byte mode for one codeword and each such byte opens a segment, so 130 pairs ask
  // for more segments than the decoder keeps. It must stop at kSegmentCount rather than write past
  // the array.
  for (int i = 0; i < 130; ++i) many.insert(many.end(), {913, 65});
  many[0] = int(many.size());
  const Decoded d = decodeValues(many);
  EXPECT_EQ(d.segments, kSegmentCount);

  std::vector<int> big{0, 924};
  // 520 groups of five codewords stand for 520 * 6 = 3120 bytes, and the text must end at
  // kSegmentBytes. The list is longer than the 928 codewords a symbol can hold, which only works
  // because it goes straight to the compaction step.
  for (int i = 0; i < 520 * 5; ++i) big.push_back(1);
  big[0] = int(big.size());
  const Decoded full = decodeValues(big);
  EXPECT_EQ(full.segments, 1);
  EXPECT_EQ(full.bytes.size(), size_t(kSegmentBytes));
}

TEST(Pdf417Compaction, SegmentsSetOutAgainHoldNothingOfTheLastDecoding) {
  // Decodings that fill every segment, one whole buffer, a few bytes, and
  // one left without freeing the segments, then those of a whole grid:
  // after each the segments set out again are all 0, as new ones are.
  std::vector<int> many{0};
  for (int i = 0; i < 130; ++i) many.insert(many.end(), {913, 65});
  many[0] = int(many.size());
  std::vector<int> big{0, 924};
  for (int i = 0; i < 520 * 5; ++i) big.push_back(1);
  big[0] = int(big.size());
  std::vector<int> few{4, 1, 2, 3};
  PDF417Decoder& d = PDF417Decoder::instance();
  // Looks at the whole buffer of each segment, not just its first mLength bytes, since leftovers
  // of a longer text would stand beyond the length.
  const auto allZero = [&] {
    for (int i = 0; i < kSegmentCount; ++i) {
      const TBarCodeModule& m = d.result.bcDataModule[i];
      if (m.mLength != 0 || m.mType != 0) return false;
      for (int k = 0; k < kSegmentBytes; ++k)
        if (m.mData[k] != 0) return false;
    }
    return true;
  };
  // The list that fills the most segments comes first and again last, so it runs both before and
  // after shorter decodings.
  for (const std::vector<int>* values : {&many, &big, &few, &many}) {
    for (const bool free : {true, false}) {
      d.allocateSegments();
      d.decodeCompaction(*values, int(values->size()), d.result);
      // Without at least one segment written, finding zeros afterwards would prove nothing.
      ASSERT_GT(d.segmentCount, 0);
      if (free) d.freeSegments();
      d.allocateSegments();
      EXPECT_TRUE(allZero()) << values->size() << (free ? " freed" : " not freed");
      d.freeSegments();
    }
  }
  // A decoding over the segments of an earlier one clears them first.
  d.allocateSegments();
  d.decodeCompaction(big, int(big.size()), d.result);
  // The short list is decoded over the full buffer of the long one. Its bytes must equal those it
  // gives below in newly allocated segments, so nothing of the long text may show through.
  d.decodeCompaction(few, int(few.size()), d.result);
  d.result.bcCountModule = d.segmentCount;
  const std::string bytes = PDF417Decoder::segmentBytes(d.result);
  d.freeSegments();
  d.allocateSegments();
  d.decodeCompaction(few, int(few.size()), d.result);
  d.result.bcCountModule = d.segmentCount;
  EXPECT_EQ(PDF417Decoder::segmentBytes(d.result), bytes);
  d.freeSegments();
  d.allocateSegments();
  EXPECT_TRUE(allZero());
  d.freeSegments();
}

// What the decoder hands out for a codeword list: the data text and the
// Macro control block's module (type, text, index, last flag), if any.
struct HandedOut {
  // The -1 defaults tell a value that was never set from a real one, as 0 is a valid status, index
  // and last flag.
  int rc = -1;
  std::string data;
  bool macro = false;
  std::string fileId;
  int32_t index = -1;
  int32_t last = -1;
};

HandedOut handOut(const std::vector<int>& values) {
  PDF417Decoder& d = PDF417Decoder::instance();
  d.allocateSegments();
  d.decodeCompaction(values, int(values.size()), d.result);
  d.result.bcCountModule = d.segmentCount;
  TDocBarCodeField field{};
  HandedOut out;
  // The segments are given back before the field is read, so the merged field must hold its own
  // copy of the text. The field is in turn freed only after its contents have been copied into
  // `out`.
  out.rc = PDF417Decoder::mergeSegments(d.result, field);
  d.freeSegments();
  if (field.bcCountModule >= 1) {
    out.data.assign(reinterpret_cast<const char*>(field.bcDataModule[0].mData), size_t(field.bcDataModule[0].mLength));
    EXPECT_EQ(field.bcDataModule[0].mType, 0);
  }
  // The data text is module 0; a second module is there only when the symbol carries a Macro
  // control block.
  if (field.bcCountModule == 2) {
    const TBarCodeModule& m = field.bcDataModule[1];
    out.macro = m.mType == kSegmentMacro;
    out.fileId.assign(reinterpret_cast<const char*>(m.mData), size_t(m.mLength));
    // For a Macro module the two reserved numbers carry the segment index and the flag of the last
    // segment.
    out.index = m.mReserved1;
    out.last = m.mReserved2;
  }
  freeDocBarCodeField(field);
  return out;
}

TEST(Pdf417Compaction, EciChangesTheCharacterSetOfWhatFollows) {
  struct Case {
    const char* name;
    std::vector<int> values;
    std::string data;
  };
  // 927 names a character set by its number and the text after it comes out as UTF-8: under 7,
  // ISO-8859-5, byte 0xD0 is a Cyrillic letter and becomes D0 B0; under 3, Latin-1, 0xE9 becomes
  // C3 A9. Without such a set the bytes are handed out unchanged. An ECI doesn't end the mode in
  // force, so the codewords after it are still read as bytes or text.
  const std::vector<Case> cases = {
      {"no ECI: bytes as the symbol holds them", {4, 1, 901, 0xE9}, "AB\xE9"},
      {"text before the first ECI is Latin-1, Cyrillic after it",
       {6, 1, 927, 7, 901, 0xD0}, "AB\xD0\xB0"},
      {"the byte mode goes on after a second ECI", {9, 1, 927, 7, 901, 0xD0, 927, 26, 0xC3},
       "AB\xD0\xB0\xC3"},
      {"text mode goes on after an ECI", {5, 927, 9, 1, 1}, "ABAB"},
      {"Latin-1 byte under ECI 3", {5, 927, 3, 901, 0xE9}, "\xC3\xA9"},
      {"a general-purpose ECI names no set: bytes kept", {6, 926, 0, 5, 901, 0xE9}, "\xE9"},
      {"an ECI cut at the end of the data", {3, 1, 927}, "AB"},
      {"901: five codewords before an ECI are six bytes", {11, 901, 0, 0, 0, 0, 65, 927, 3, 66, 67, 68},
       std::string("\0\0\0\0\0A", 6) + "BCD"},
  };
  for (const auto& c : cases) {
    const HandedOut out = handOut(c.values);
    EXPECT_EQ(out.rc, 0) << c.name;
    EXPECT_EQ(out.data, c.data) << c.name;
    EXPECT_FALSE(out.macro) << c.name;
  }
}

TEST(Pdf417Compaction, MacroControlBlockIsReportedApartFromTheData) {
  struct Case {
    const char* name;
    std::vector<int> values;
    std::string fileId;
    int32_t index;
    int32_t last;
  };
  // After 928 come two codewords for the index in numeric compaction: 111 * 900 + 101 = 100001,
  // without its leading 1, is index 1. Each file id codeword then gives three digits, so 17 and 5
  // read "017005". 923 starts an optional field, whose values must not end up in the id, and 922
  // marks the last segment.
  const std::vector<Case> cases = {
      {"first of several", {7, 1, 928, 111, 100, 17, 5}, "017005", 0, 0},
      {"second segment", {7, 1, 928, 111, 101, 17, 5}, "017005", 1, 0},
      {"last segment", {8, 1, 928, 111, 102, 17, 5, 922}, "017005", 2, 1},
      {"optional fields skipped", {11, 1, 928, 111, 103, 17, 923, 1, 111, 104, 922}, "017", 3, 1},
  };
  for (const auto& c : cases) {
    const HandedOut out = handOut(c.values);
    EXPECT_EQ(out.rc, 0) << c.name;
    EXPECT_EQ(out.data, "AB") << c.name;
    // Ends the test here if there is no control block, since the id, index and flag below would
    // only be defaults.
    ASSERT_TRUE(out.macro) << c.name;
    EXPECT_EQ(out.fileId, c.fileId) << c.name;
    EXPECT_EQ(out.index, c.index) << c.name;
    EXPECT_EQ(out.last, c.last) << c.name;
  }
}

// One symbol's codewords (the first the length) decoded and handed out as
// the reader does, its Structured Append segment held by the decoder.
TDocBarCodeField decodedSegment(const std::vector<int>& values) {
  PDF417Decoder& d = PDF417Decoder::instance();
  d.allocateSegments();
  d.decodeCompaction(values, int(values.size()), d.result);
  d.result.bcCountModule = d.segmentCount;
  TDocBarCodeField field{};
  // Holding must come before freeSegments, while the decoding is still in place, and is done only
  // after a successful merge. The caller owns the returned field and has to free it.
  if (PDF417Decoder::mergeSegments(d.result, field) == 0) d.holdDecoded();
  d.freeSegments();
  return field;
}

std::string textOf(const TDocBarCodeField& field) {
  // A field without data gives an empty text; building a string from a null pointer would be
  // undefined.
  if (field.bcCountModule < 1 || !field.bcDataModule[0].mData) return {};
  return std::string(reinterpret_cast<const char*>(field.bcDataModule[0].mData),
                     size_t(field.bcDataModule[0].mLength));
}

TEST(Pdf417StructuredAppend, AnEciOfOneSegmentHoldsInTheNext) {
  // Macro blocks of file "017005": 928, the index (111, 100 + i), the file
  // id, 922 on the last segment.
  const auto macro = [](int index, bool last) {
    std::vector<int> v{928, 111, 100 + index, 17, 5};
    if (last) v.push_back(922);
    return v;
  };
  const auto symbol = [&](std::vector<int> data, int index, bool last) {
    for (int c : macro(index, last)) data.push_back(c);
    // The length descriptor counts itself: five data codewords and a block of five make 10, so 11
    // goes in front.
    data.insert(data.begin(), int(data.size()) + 1);
    return data;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<int>> symbols;  // in reading order
    std::vector<std::string> alone;         // each symbol's text read alone
    std::vector<std::string> texts;         // the texts once the file is complete
  };
  // Read alone, a segment doesn't know the set named in an earlier one, so 0xD0 stays a raw byte,
  // or counts as Latin-1 (C3 90) when an ECI follows it. Once the file is complete the set carries
  // on by segment index, not by reading order, and 0xD0 becomes D0 B0. In the split case 0x82 and
  // 0xA0 form one Shift JIS character, E3 81 82, leaving the second text empty.
  const std::vector<Case> cases = {
      {"Cyrillic named in the first of two",
       {symbol({1, 927, 7, 901, 0xD0}, 0, false), symbol({901, 0xD0}, 1, true)},
       {"AB\xD0\xB0", "\xD0"},
       {"AB\xD0\xB0", "\xD0\xB0"}},
      {"read out of order",
       {symbol({901, 0xD0}, 1, true), symbol({1, 927, 7, 901, 0xD0}, 0, false)},
       {"\xD0", "AB\xD0\xB0"},
       {"\xD0\xB0", "AB\xD0\xB0"}},
      {"three segments, the second names another set",
       {symbol({927, 7, 901, 0xD0}, 0, false), symbol({901, 0xD0, 927, 3, 0xE9}, 1, false),
        symbol({901, 0xE9}, 2, true)},
       {"\xD0\xB0", "\xC3\x90\xC3\xA9", "\xE9"},
       {"\xD0\xB0", "\xD0\xB0\xC3\xA9", "\xC3\xA9"}},
      {"a character split between two segments goes to the first",
       {symbol({927, 20, 901, 0x82}, 0, false), symbol({901, 0xA0}, 1, true)},
       {"\x82", "\xA0"},
       {"\xE3\x81\x82", ""}},
      {"no ECI: the bytes stay as they are",
       {symbol({901, 0xE9}, 0, false), symbol({901, 0xD0}, 1, true)},
       {"\xE9", "\xD0"},
       {"\xE9", "\xD0"}},
      {"the file's last segment missing: each symbol's own text",
       {symbol({1, 927, 7, 901, 0xD0}, 0, false), symbol({901, 0xD0}, 1, false)},
       {"AB\xD0\xB0", "\xD0"},
       {"AB\xD0\xB0", "\xD0"}},
      {"a segment missing between the first and the last",
       {symbol({927, 7, 901, 0xD0}, 0, false), symbol({901, 0xD0}, 2, true)},
       {"\xD0\xB0", "\xD0"},
       {"\xD0\xB0", "\xD0"}},
  };
  PDF417Decoder& d = PDF417Decoder::instance();
  for (const auto& c : cases) {
    // The decoder outlives each case, so segments held from before could otherwise join the next
    // file, as all cases use the same file id.
    d.held.clear();
    std::vector<TDocBarCodeField> fields;
    for (const auto& values : c.symbols) fields.push_back(decodedSegment(values));
    ASSERT_EQ(fields.size(), c.alone.size()) << c.name;
    for (size_t k = 0; k < fields.size(); ++k) {
      // Data text and control block; the checks below index module 1 and need it to be there.
      ASSERT_EQ(fields[k].bcCountModule, 2) << c.name;
      EXPECT_EQ(textOf(fields[k]), c.alone[k]) << c.name << " alone " << k;
    }
    EXPECT_EQ(d.held.size(), fields.size()) << c.name;
    // Runs once, after all symbols are read, because a file can only be judged complete when every
    // segment from 0 to the last one is there. It empties the held list even when the file stays
    // incomplete.
    d.convertCompleteFiles(fields);
    EXPECT_TRUE(d.held.empty()) << c.name;
    for (size_t k = 0; k < fields.size(); ++k) {
      EXPECT_EQ(textOf(fields[k]), c.texts[k]) << c.name << " segment " << k;
      // The control block stays as it was.
      EXPECT_EQ(fields[k].bcDataModule[1].mType, kSegmentMacro) << c.name;
    }
    for (TDocBarCodeField& f : fields) freeDocBarCodeField(f);
  }
}

TEST(Pdf417StructuredAppend, OnlyTheHeldDecodingOfAFieldRewritesIt) {
  PDF417Decoder& d = PDF417Decoder::instance();
  d.held.clear();
  // The first segment's field read from another decoding than the one held
  // (its text differs): the file is not complete and nothing is rewritten.
  std::vector<TDocBarCodeField> fields;
  fields.push_back(decodedSegment({10, 1, 927, 7, 901, 0xD0, 928, 111, 100, 17, 5}));
  fields.push_back(decodedSegment({9, 901, 0xD0, 928, 111, 101, 17, 5, 922}));
  TBarCodeModule& first = fields[0].bcDataModule[0];
  ASSERT_GE(first.mLength, 1);
  // Changes the "A" of the field but not of the held decoding, so the two no longer match. The
  // second text must then stay the raw 0xD0, although the file would otherwise be complete.
  first.mData[0] = 'X';
  d.convertCompleteFiles(fields);
  EXPECT_EQ(textOf(fields[0]), "XB\xD0\xB0");
  EXPECT_EQ(textOf(fields[1]), "\xD0");
  // A field that failed its read is no segment of the file.
  d.held.clear();
  // The fields are freed one by one before the vector drops them, as elsewhere in these tests.
  for (TDocBarCodeField& f : fields) freeDocBarCodeField(f);
  fields.clear();
  fields.push_back(decodedSegment({10, 1, 927, 7, 901, 0xD0, 928, 111, 100, 17, 5}));
  fields.push_back(decodedSegment({9, 901, 0xD0, 928, 111, 101, 17, 5, 922}));
  // The texts match this time and only the status rules the field out, so segment 1 again gets no
  // character set from it.
  fields[0].bcCodeResult = kDecodeFailed;
  d.convertCompleteFiles(fields);
  EXPECT_EQ(textOf(fields[1]), "\xD0");
  for (TDocBarCodeField& f : fields) freeDocBarCodeField(f);
}

// ---------------------------------------------------------------- indicators

// Indicator values of a grid in the standard's layout.
std::vector<int> syntheticGrid(int rows, int dataColumns, int level) {
  const int width = dataColumns + 2;
  std::vector<int> v(size_t(rows) * size_t(width));
  for (int r = 0; r < rows; ++r) {
    // Three rows share one k, and j picks which of the three facts a row carries. For 9 rows, 5
    // data columns and level 2 the parts are 8 / 3 = 2, 3 * 2 + 2 = 8 and 4. Row 4 has k = 1 and j
    // = 1, so its left indicator is 30 + 8 = 38 and its right one 30 + 2 = 32.
    const int k = r / 3, j = r % 3;
    const int rowPart = (rows - 1) / 3, levelPart = 3 * level + (rows - 1) % 3, columnPart = dataColumns - 1;
    v[size_t(r * width)] = 30 * k + (j == 0 ? rowPart : j == 1 ? levelPart : columnPart);
    v[size_t(r * width + width - 1)] = 30 * k + (j == 0 ? columnPart : j == 1 ? rowPart : levelPart);
    // Data cells get numbers that tell their place, such as 143 for row 4, column 3, so a moved
    // row is easy to recognise.
    for (int c = 1; c <= dataColumns; ++c) v[size_t(r * width + c)] = 100 + r * 10 + c;
  }
  return v;
}

TEST(Pdf417Indicators, AlignRowsUndoesAShiftOfOneRow) {
  const std::vector<int> grid = syntheticGrid(9, 5, 2);
  // Seven values are one row of five data columns and two indicators. Dropping the first row puts
  // each later row one place too high, and the free last row is filled as erased.
  std::vector<int> shifted(grid.begin() + 7, grid.end());
  shifted.resize(grid.size(), kErasedCodeword);
  PDF417Decoder::instance().alignRows(shifted, 5, 9, 2, 0);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(shifted[i], kErasedCodeword);
  // Rows 1 to 7 must be back in their own places; row 0 was lost and can only be marked erased.
  for (size_t i = 7; i < grid.size() - 7; ++i) EXPECT_EQ(shifted[i], grid[i]) << i;

  std::vector<int> aligned = grid;
  PDF417Decoder::instance().alignRows(aligned, 5, 9, 2, 0);
  EXPECT_EQ(aligned, grid);
}

TEST(Pdf417Indicators, RewriteGivesTheStandardsValues) {
  PDF417Decoder& d = PDF417Decoder::instance();
  d.gridRows = 9;
  // The decoder's column count includes both indicators, unlike the 5 data columns given to
  // syntheticGrid.
  d.gridColumns = 7;
  std::vector<int> values(63, 0);
  d.rewriteIndicators(values, 2);
  const std::vector<int> expected = syntheticGrid(9, 5, 2);
  // Only the outer columns are compared, since the data cells of the synthetic grid hold numbers
  // of its own.
  for (size_t r = 0; r < 9; ++r) {
    EXPECT_EQ(values[r * 7], expected[r * 7]);
    EXPECT_EQ(values[r * 7 + 6], expected[r * 7 + 6]);
  }
}

TEST(Pdf417Indicators, AnalysisOfBothSidesAndItsFailures) {
  const Symbol s = zintSymbol("ROW INDICATORS 0123456789", 3, 4);
  ASSERT_EQ(s.gridColumns, 6);
  std::vector<EdgeCode> left, right;
  for (int r = 0; r < s.gridRows; ++r) {
    left.push_back(s.codes[size_t(r * s.gridColumns)]);
    right.push_back(s.codes[size_t(r * s.gridColumns + s.gridColumns - 1)]);
  }
  PDF417Decoder& d = PDF417Decoder::instance();
  int columns = 0, rows = 0, level = 0;
  EXPECT_EQ(d.analyseRowIndicators(left, &columns, &rows, &level, 1), 0);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rows, s.gridRows);
  EXPECT_EQ(level, 3);
  // The analysis keeps the level in the decoder as well as in the out argument.
  EXPECT_EQ(d.errorLevel, 3);
  EXPECT_EQ(d.analyseRowIndicators(right, &columns, &rows, &level, 0), 0);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(rows, s.gridRows);

  // Read from the bottom up, the rows pass through the three clusters in reverse order, which
  // gives the grid away as upside down.
  std::vector<EdgeCode> reversed(left.rbegin(), left.rend());
  EXPECT_EQ(d.analyseRowIndicators(reversed, &columns, &rows, &level, 1), kDecodeUpsideDown);
  EXPECT_EQ(d.analyseRowIndicators({}, &columns, &rows, &level, 1), kDecodeBadArguments);
  // On bad arguments the out values are overwritten, so an earlier result can't be taken for a new
  // one.
  EXPECT_EQ(columns, -1);
  EXPECT_EQ(d.analyseRowIndicators(left, &columns, &rows, &level, 2), kDecodeBadArguments);
  // Rows 0 and 3 belong to the same cluster and carry the same fact, here the row count, so the
  // columns and the level can't be worked out from them.
  EXPECT_EQ(d.analyseRowIndicators({left[0], left[3]}, &columns, &rows, &level, 1), kDecodeBadIndicators);
}

// ---------------------------------------------------------------- whole symbols

struct SymbolCase {
  std::string data;
  int ecc;
  int columns;
  bool binary;
};

std::vector<SymbolCase> symbolCases() {
  std::mt19937 rng(417);
  std::vector<SymbolCase> cases;
  std::string bytes;
  // The bytes may have any value, zero included, so this text is sent with byte compaction forced.
  for (int i = 0; i < 40; ++i) bytes += char(rng() % 256);
  const std::string numeric = "000213298174000123456789012345678901234567890";
  const std::string mixed = "Name: DOE, JOHN 1234567890123456 dob 1990-01-01 <a@b.c> ~!";
  const std::vector<std::string> texts = {"PDF417", numeric, mixed, bytes, aamvaPayload()};
  // The nine levels go round the five texts, so level 8 takes texts[3], the random bytes.
  for (int ecc = 0; ecc <= 8; ++ecc) {
    const std::string& t = texts[size_t(ecc) % texts.size()];
    cases.push_back({t, ecc, 0, t == bytes});
  }
  for (int columns = 1; columns <= 30; columns += 1) {
    const std::string& t = texts[size_t(columns) % texts.size()];
    // The text is cut to fit the width, as a symbol has at most 90 rows: one column gets 14
    // characters, ten columns up to 50. Whether bytes are forced is decided on the uncut text, so
    // a shortened run of random bytes still counts as binary.
    cases.push_back({t.substr(0, size_t(std::min<int>(int(t.size()), 10 + columns * 4))), 2, columns, t == bytes});
  }
  cases.push_back({aamvaPayload(), 5, 0, false});
  cases.push_back({bytes, 4, 6, true});
  return cases;
}

TEST(Pdf417Symbols, ZintSymbolsDecodeByteForByteAsZxingReadsThem) {
  for (const auto& c : symbolCases()) {
    SCOPED_TRACE("ecc " + std::to_string(c.ecc) + " columns " + std::to_string(c.columns) + " size " +
                 std::to_string(c.data.size()));
    const Symbol s = zintSymbol(c.data, c.ecc, c.columns, c.binary);
    ASSERT_FALSE(s.codes.empty());
    // The decoder gets the module codes straight from zint, without an image, while ZXing reads a
    // drawing of the same rows. Both must end at the same bytes.
    const Decoded d = decodeSymbol(s.codes, s.gridRows, s.gridColumns);
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.bytes, c.data);

    drawing::ModuleRows rows{s.rows};
    drawing::DrawOptions options;
    options.clutter = false;
    // Room for three pixels a module and nine a row, plus 80 for margins, and at least 400 wide:
    // 137 modules give 411 + 80 = 491, while a symbol of 86 modules gets 400.
    options.page = cv::Size(std::max(400, int(s.rows[0].size()) * 3 + 80), s.gridRows * 9 + 80);
    const drawing::DrawnSymbol drawn = drawing::drawSymbol(rows, options);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::PDF417);
    // The view only points at the pixels, so `drawn` has to live until the read is done. The row
    // step is passed because image rows may be padded.
    const ZXing::ImageView view(drawn.image.data, drawn.image.cols, drawn.image.rows, ZXing::ImageFormat::Lum,
                                int(drawn.image.step));
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    ASSERT_TRUE(r.isValid());
    EXPECT_EQ(std::string(r.bytes().begin(), r.bytes().end()), d.bytes);
  }
}

TEST(Pdf417Symbols, RepairsAndRefusals) {
  const std::string text = aamvaPayload();
  const Symbol s = zintSymbol(text, 5, 8);
  ASSERT_FALSE(s.codes.empty());
  const int e = gf929::checkWordCount(5);

  // The left indicator column unreadable: the right one serves.
  std::vector<EdgeCode> noLeft = s.codes;
  // -1 is the code of an unread cell. With the whole left column gone, decodeSymbol has to fall
  // back to the right one.
  for (size_t i = 0; i < noLeft.size(); i += size_t(s.gridColumns)) noLeft[i] = -1;
  Decoded d = decodeSymbol(noLeft, s.gridRows, s.gridColumns);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.bytes, text);

  // Wrong data codewords up to half the check words are corrected.
  std::vector<EdgeCode> damaged = s.codes;
  std::vector<size_t> dataCells;
  for (size_t i = 0; i < damaged.size(); ++i) {
    const int column = int(i % size_t(s.gridColumns));
    // Leaves out both indicator columns and the whole first row, where the length descriptor
    // stands. The check words are among the cells, as they are codewords like the others.
    if (column > 0 && column < s.gridColumns - 1 && i > size_t(s.gridColumns)) dataCells.push_back(i);
  }
  std::mt19937 rng(5);
  std::shuffle(dataCells.begin(), dataCells.end(), rng);
  // Level 5 has 64 check words, so 32 cells are changed, by shifts of 1 to 32. Each code stays in
  // its own cluster and reads as a valid codeword, so nothing but error correction can notice it.
  for (int k = 0; k < e / 2; ++k) damaged[dataCells[size_t(k)]] = otherCode(damaged[dataCells[size_t(k)]], 1 + k);
  d = decodeSymbol(damaged, s.gridRows, s.gridColumns);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.bytes, text);

  // Erased cells up to half the check words too (they count as errors).
  std::vector<EdgeCode> erased = s.codes;
  // The same shuffled places, one fewer than the 32 that may be wrong, but on an undamaged copy of
  // the symbol.
  for (int k = 0; k < e / 2 - 1; ++k) erased[dataCells[size_t(k)]] = -1;
  d = decodeSymbol(erased, s.gridRows, s.gridColumns);
  EXPECT_EQ(d.rc, 0);
  EXPECT_EQ(d.bytes, text);

  // Far too many errors: refused, the uncorrected segments stay.
  for (int k = 0; k < e; ++k) damaged[dataCells[size_t(k)]] = otherCode(s.codes[dataCells[size_t(k)]], 7 + k);
  d = decodeSymbol(damaged, s.gridRows, s.gridColumns);
  EXPECT_EQ(d.rc, kDecodeFailed);
  // A refused symbol still hands out the segments decoded from the damaged codewords, so a caller
  // has to go by rc and not by the presence of text.
  EXPECT_GT(d.segments, 0);
  EXPECT_NE(d.bytes, text);

  // An empty grid has its own status, apart from a failed correction.
  EXPECT_EQ(decodeSymbol({}, 3, 3).rc, kDecodeNoCodewords);
}

}  // namespace
}  // namespace pdf417reader

// The segment layout and table contents of encoder output, read back byte
// by byte, and the decimal-scaled number form.
#include "imaging/wsq/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "SyntheticImages.h"
#include "WsqFileParts.h"
#include "imaging/wsq/wsq.h"

using namespace wsq::detail;
using wsq_test::be16;
using wsq_test::file_part;

namespace {

uint32_t be32(const std::vector<uint8_t>& f, size_t at) { return uint32_t(be16(f, at)) << 16 | be16(f, at + 2); }

// Reads a three-byte number: a decimal exponent, then a 16-bit big-endian integer. Exponent 5 with
// integer 44000 gives 0.44.
double scaled16_at(const std::vector<uint8_t>& f, size_t at) { return be16(f, at + 1) / std::pow(10.0, f[at]); }

// Encodes one synthetic fingerprint before each test and splits the file into its segments, which
// the tests then only read. Both dimensions are odd, so halving them gives unequal parts.
class EncodedFileTest : public testing::Test {
 protected:
  static constexpr int width = 333;
  static constexpr int height = 257;
  void SetUp() override {
    pixels = wsq_test::fingerprint(width, height);
    file = wsq::encode(pixels.data(), width, height, 500, 0.75f, "scanner 7");
    ASSERT_FALSE(file.empty());
    parts = wsq_test::split_parts(file);
  }
  std::vector<uint16_t> markers() const {
    std::vector<uint16_t> m;
    for (const auto& p : parts) m.push_back(p.marker);
    return m;
  }
  std::string payload_text(const file_part& p) const {
    // The length field counts its own two bytes but not the two of the marker, so the segment ends
    // at begin + 2 + length.
    return std::string(file.begin() + long(p.payload), file.begin() + long(p.begin + 2 + p.length));
  }

  std::vector<uint8_t> pixels;
  std::vector<uint8_t> file;
  std::vector<file_part> parts;
};

}  // namespace

TEST_F(EncodedFileTest, SegmentsComeInFileOrderAndEoiEndsTheFile) {
  // Start of image, two comments, transform table, quantisation table and frame header come first.
  // Then follow a Huffman table with one block and a second table with two blocks, so the third
  // block has no table of its own.
  std::vector<uint16_t> expected = {0xFFA0, 0xFFA8, 0xFFA8, 0xFFA4, 0xFFA5, 0xFFA2,
                                    0xFFA6, 0xFFA3, 0xFFA6, 0xFFA3, 0xFFA3, 0xFFA1};
  EXPECT_EQ(markers(), expected);
  EXPECT_EQ(parts.back().end, file.size());
  EXPECT_EQ(be16(file, file.size() - 2), 0xFFA1);
}

TEST_F(EncodedFileTest, CommentsCarryTheNistFieldsAndTheCallersText) {
  EXPECT_EQ(payload_text(parts[1]),
            "NIST_COM 9\nPIX_WIDTH 333\nPIX_HEIGHT 257\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
            "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000\n");
  EXPECT_EQ(payload_text(parts[2]), "scanner 7");
}

TEST_F(EncodedFileTest, TransformTableHoldsTheNineSevenFilters) {
  const file_part& dtt = *wsq_test::find_part(parts, 0xFFA4);
  // Two bytes of length, two filter sizes and nine coefficients of six bytes make 58. The filters
  // are symmetric, so only the centre and one side are stored: five of the 9 taps and four of the
  // 7.
  ASSERT_EQ(dtt.length, 58u);
  ASSERT_EQ(file[dtt.payload], 9);
  ASSERT_EQ(file[dtt.payload + 1], 7);
  const double expected[] = {0.852698679009, 0.377402855613, -0.110624404418, -0.023849465020, 0.037828455507,
                             0.788485616406, -0.418092273222, -0.040689417609, 0.064538882629};
  size_t at = dtt.payload + 2;
  for (double e : expected) {
    uint8_t sign = file[at];
    uint8_t exponent = file[at + 1];
    uint32_t integer = be32(file, at + 2);
    EXPECT_EQ(sign, e < 0 ? 1 : 0);
    // 429496729 is a tenth of the 32-bit limit. A smaller integer would have had room for another
    // decimal digit.
    EXPECT_GT(integer, 429496729u) << "not stored at full precision";
    EXPECT_NEAR((sign ? -1.0 : 1.0) * integer / std::pow(10.0, exponent), e, 1e-9);
    at += 6;
  }
}

TEST_F(EncodedFileTest, QuantisationTableHasBinCentreAndZeroBinsOfSixFifths) {
  const file_part& dqt = *wsq_test::find_part(parts, 0xFFA5);
  // Two bytes of length, three for the bin centre and 64 subbands of six bytes make 389.
  ASSERT_EQ(dqt.length, 389u);
  EXPECT_EQ(file[dqt.payload], 5);
  EXPECT_EQ(be16(file, dqt.payload + 1), 44000);
  int coded = 0;
  for (int k = 0; k < 64; ++k) {
    size_t at = dqt.payload + 3 + size_t(k) * 6;
    double q = scaled16_at(file, at);
    double z = scaled16_at(file, at + 3);
    // The last four of the 64 entries are expected to be empty. Below 60, a bin width of zero
    // marks a subband that is not coded, and its zero bin must then be zero as well.
    if (k >= 60) {
      EXPECT_EQ(q, 0.0) << k;
      EXPECT_EQ(z, 0.0) << k;
      continue;
    }
    if (q == 0) {
      EXPECT_EQ(z, 0.0) << k;
      continue;
    }
    ++coded;
    // Both numbers are rounded to decimals separately, so the ratio is only close to 1.2.
    EXPECT_NEAR(z / q, 1.2, 1e-3) << k;
  }
  EXPECT_GT(coded, 20);
}

TEST_F(EncodedFileTest, FrameHeaderDescribesTheImage) {
  const file_part& sof = *wsq_test::find_part(parts, 0xFFA2);
  ASSERT_EQ(sof.length, 17u);
  size_t at = sof.payload;
  EXPECT_EQ(file[at], 0);         // black
  EXPECT_EQ(file[at + 1], 255);   // white
  EXPECT_EQ(be16(file, at + 2), height);
  EXPECT_EQ(be16(file, at + 4), width);
  double mean = 0;
  for (uint8_t p : pixels) mean += p;
  mean /= double(pixels.size());
  // A mean above 65.5 leaves room for only two decimals in 16 bits, hence the tolerance of 0.01.
  EXPECT_NEAR(scaled16_at(file, at + 6), mean, 0.01);
  double scale = scaled16_at(file, at + 9);
  EXPECT_GT(scale, 0.5);
  EXPECT_LE(scale, 2.0);
  EXPECT_EQ(file[at + 12], 2);  // encoder number
}

TEST_F(EncodedFileTest, HuffmanTablesAndBlockHeadersAreConsistent) {
  std::vector<int> block_tables;
  std::set<int> defined;
  for (const file_part& p : parts) {
    if (p.marker == 0xFFA6) {
      size_t at = p.payload;
      int id = file[at];
      size_t total = 0;
      double kraft = 0;
      for (int len = 1; len <= 16; ++len) {
        total += file[at + size_t(len)];
        kraft += file[at + size_t(len)] / double(1 << len);
      }
      // Two length bytes, the table number, 16 counts and the symbols themselves.
      EXPECT_EQ(p.length, 2 + 1 + 16 + total);
      EXPECT_LT(kraft, 1.0);  // the all-ones code word stays unused
      std::set<int> symbols(file.begin() + long(at + 17), file.begin() + long(at + 17 + total));
      // The set drops duplicates, so equal sizes show that no symbol is listed twice.
      EXPECT_EQ(symbols.size(), total);
      EXPECT_GE(*symbols.begin(), 1);
      EXPECT_LE(*symbols.rbegin(), 254);
      // 180 would be the direct code for the value 0, by the rule of value plus 180. The upper
      // limit 254 is the direct code for 74.
      EXPECT_FALSE(symbols.count(180));  // zero is coded as runs
      defined.insert(id);
    }
    if (p.marker == 0xFFA3) {
      // The length covers only itself and the table number. The coded data that follows is not
      // counted.
      EXPECT_EQ(p.length, 3u);
      int id = file[p.payload];
      // Parts are visited in file order, so a table counts as defined only if it stands before the
      // block.
      EXPECT_TRUE(defined.count(id)) << "block before its table";
      block_tables.push_back(id);
    }
  }
  EXPECT_EQ(block_tables, (std::vector<int>{0, 1, 1}));
}

TEST(NistCommentTest, PpiLineIsLeftOutWhenUnknownAndReadBack) {
  // The number after NIST_COM counts the lines including its own, so leaving out PPI lowers it
  // from 9 to 8.
  EXPECT_EQ(nist_comment(10, 20, -1, 2.25),
            "NIST_COM 8\nPIX_WIDTH 10\nPIX_HEIGHT 20\nPIX_DEPTH 8\nLOSSY 1\nCOLORSPACE GRAY\n"
            "COMPRESSION WSQ\nWSQ_BITRATE 2.250000\n");
  EXPECT_EQ(nist_comment_ppi(nist_comment(10, 20, 1000, 0.75)), 1000);
  EXPECT_EQ(nist_comment_ppi(nist_comment(10, 20, -1, 0.75)), std::nullopt);
  EXPECT_EQ(nist_comment_ppi("PPI 500\n"), std::nullopt);  // not a NIST comment
  // Lines ending in CR LF are read too.
  EXPECT_EQ(nist_comment_ppi("NIST_COM 2\r\nPPI 300\r\n"), 300);
  EXPECT_EQ(nist_comment_ppi("NIST_COM 2\nPPI abc"), std::nullopt);
}

TEST(ScaledValueTest, MostPreciseFormWithinTheField) {
  struct row {
    double value;
    uint32_t max;
    int exponent;
    uint32_t integer;
  };
  // The exponent is the largest at which the rounded integer still fits: 0.44 becomes 44000 with
  // exponent 5, as 440000 would exceed 65535. Zero takes exponent 0, 70000 is held at the limit,
  // and the sign of -1.5 is dropped, so a caller must store it separately.
  const row rows[] = {
      {0.44, 0xFFFF, 5, 44000},     {500, 0xFFFF, 2, 50000},      {0, 0xFFFF, 0, 0},
      {65535, 0xFFFF, 0, 65535},    {70000, 0xFFFF, 0, 65535},    {0.001, 0xFFFF, 7, 10000},
      {-1.5, 0xFFFF, 4, 15000},     {0.852698679009, 0xFFFFFFFF, 9, 852698679},
  };
  for (const row& r : rows) {
    scaled_value s = to_scaled(r.value, r.max);
    EXPECT_EQ(s.exponent, r.exponent) << r.value;
    EXPECT_EQ(s.integer, r.integer) << r.value;
  }
  // stored16 gives the value as a reader of the file would see it. 0.44 survives, while 1/3 is cut
  // to 33333 with exponent 5.
  EXPECT_DOUBLE_EQ(stored16(0.44), 0.44);
  EXPECT_NEAR(stored16(1.0 / 3), 0.33333, 1e-12);
}

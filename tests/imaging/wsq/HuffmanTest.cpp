// Huffman tables, bit I/O and the block symbol alphabet.
#include "imaging/wsq/huffman.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "imaging/wsq/block_coder.h"

using namespace wsq::detail;

namespace {

// Sum of 2^-length over all codes; < 1 when some code word is left unused.
double kraft_sum(const huffman_table& t) {
  double s = 0;
  // counts[len - 1] holds the number of codes of len bits. One code of one bit and one of two bits
  // give 1/2 + 1/4 = 0.75.
  for (int len = 1; len <= 16; ++len) s += t.counts[size_t(len - 1)] / double(1 << len);
  return s;
}

// Runs f and turns a thrown failure into its kind, or gives none if f returns normally. Other
// exception types pass through and fail the test.
wsq::error failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const failure& e) {
    return e.kind;
  }
  return wsq::error::none;
}

// Codes `coeffs` as one block, followed by an EOI marker.
std::vector<uint8_t> code_block(const std::vector<int32_t>& coeffs, huffman_table* table_out = nullptr) {
  std::vector<coded_symbol> symbols;
  append_symbols(coeffs.data(), coeffs.size(), symbols);
  // The table is built from the block's own symbol counts, so the symbols about to be written have
  // codes.
  std::array<uint32_t, 256> counts{};
  count_symbols(symbols, counts);
  huffman_table table = build_huffman_table(counts);
  std::vector<uint8_t> out;
  bit_writer w(out);
  write_symbols(w, symbols, assign_codes(table));
  // The flush must come before the marker, or the last partial byte would be missing from the
  // data. The marker bytes then go straight into the vector, since the writer would stuff a zero
  // after 0xFF.
  w.flush();
  out.push_back(0xFF);
  out.push_back(0xA1);
  if (table_out) *table_out = table;
  return out;
}

}  // namespace

TEST(HuffmanTableTest, SkewedCountsStayWithinSixteenBitsAndLeaveAllOnesFree) {
  std::array<uint32_t, 256> counts{};
  uint32_t a = 1, b = 1;
  // Fibonacci counts are the worst case for Huffman depth, as each merge adds one level. The code
  // lengths must be cut back to 16. The largest value computed here is 267914296, which fits in 32
  // bits.
  for (int sym = 1; sym <= 40; ++sym) {  // Fibonacci counts: natural depths near 40
    counts[size_t(sym)] = a;
    uint32_t c = a + b;
    a = b;
    b = c;
  }
  huffman_table t = build_huffman_table(counts);
  ASSERT_EQ(t.values.size(), 40u);
  EXPECT_LT(kraft_sum(t), 1.0);
  std::array<code_word, 256> codes = assign_codes(t);
  for (int sym = 1; sym <= 40; ++sym) {
    const code_word& c = codes[size_t(sym)];
    ASSERT_GE(c.length, 1);
    ASSERT_LE(c.length, 16);
    // The writer pads with one bits, so a code word made only of ones could be mistaken for
    // padding.
    EXPECT_NE(c.bits, (1u << c.length) - 1) << "all-ones code for " << sym;
  }
  // The most frequent symbol has the shortest code.
  for (int sym = 1; sym < 40; ++sym) EXPECT_LE(codes[40].length, codes[size_t(sym)].length);
}

TEST(HuffmanTableTest, SingleSymbolGetsOneBitAndNoSymbolsGiveNoCodes) {
  std::array<uint32_t, 256> counts{};
  counts[180] = 99;
  huffman_table t = build_huffman_table(counts);
  EXPECT_EQ(t.counts[0], 1);
  ASSERT_EQ(t.values, std::vector<uint8_t>{180});
  // A lone symbol gets the code 0, not 1, which keeps the all-ones word free here too.
  EXPECT_EQ(assign_codes(t)[180].bits, 0);

  huffman_table none = build_huffman_table({});
  EXPECT_TRUE(none.values.empty());
  EXPECT_EQ(kraft_sum(none), 0.0);
}

TEST(HuffmanTableTest, OverfullCountsAreRejected) {
  huffman_table t;
  // Three one-bit codes sum to 1.5, more than a prefix code can hold. The decoder and assign_codes
  // must each detect this themselves.
  t.counts[0] = 3;  // three one-bit codes
  t.values = {1, 2, 3};
  EXPECT_EQ(failure_of([&] { huffman_decoder d(t); }), wsq::error::bad_segment);
  EXPECT_EQ(failure_of([&] { assign_codes(t); }), wsq::error::bad_segment);
  huffman_table short_values;
  // The counts promise two 2-bit codes, but only one symbol is listed.
  short_values.counts[1] = 2;
  short_values.values = {1};
  EXPECT_EQ(failure_of([&] { huffman_decoder d(short_values); }), wsq::error::bad_segment);
}

TEST(BitIoTest, StuffsFfBytesAndPadsWithOnes) {
  std::vector<uint8_t> out;
  bit_writer w(out);
  w.put(0xFF, 8);
  w.put(0x12, 8);
  w.put(0b101, 3);
  w.flush();
  // The 0xFF data byte is followed by a stuffed 0x00. The last three bits 101 are filled with five
  // ones to 10111111, which is 0xBF.
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0x00, 0x12, 0xBF}));

  out.push_back(0xFF);
  out.push_back(0xA1);
  bit_reader r(out.data(), out.size(), 0);
  EXPECT_EQ(r.bits(8), 0xFFu);
  EXPECT_EQ(r.bits(8), 0x12u);
  EXPECT_EQ(r.bits(8), 0xBFu);
  // The reader has dropped the stuffed zero and used up the padded byte, so the next bit meets the
  // marker. That is reported as -1, not as data.
  EXPECT_EQ(r.bit(), -1);
  EXPECT_EQ(r.marker(), 0xFFA1);
}

TEST(BlockCoderTest, SymbolsForValuesAndRunsAtTheirLimits) {
  struct row {
    std::vector<int32_t> coeffs;
    std::vector<int> symbols;
  };
  // Values from -73 to 74 are coded directly as value plus 180, so 74 gives 254. Beyond that, 101
  // and 102 stand for positive and negative values with 8-bit magnitudes, 103 and 104 for 16-bit
  // ones. Zero runs up to 100 are their own symbol, longer ones use 105 or 106, and 65536 zeros
  // split into 65535 plus 1.
  const std::vector<row> rows = {
      {{74, -73}, {254, 107}},
      {{75, -74}, {101, 102}},
      {{255, -255, 256, -256}, {101, 102, 103, 104}},
      {{65535, -65535}, {103, 104}},
      {std::vector<int32_t>(100, 0), {100}},
      {std::vector<int32_t>(101, 0), {105}},
      {std::vector<int32_t>(256, 0), {106}},
      {std::vector<int32_t>(65536, 0), {106, 1}},
  };
  for (const row& r : rows) {
    std::vector<coded_symbol> symbols;
    append_symbols(r.coeffs.data(), r.coeffs.size(), symbols);
    std::vector<int> got;
    for (auto& s : symbols) got.push_back(s.symbol);
    EXPECT_EQ(got, r.symbols) << r.coeffs.size();
  }
}

TEST(BlockCoderTest, DecodeRestoresCoefficients) {
  std::mt19937 rng(3);
  std::vector<int32_t> coeffs;
  for (int i = 0; i < 20000; ++i) {
    // Six in ten values are zero, three lie within -74 to 74 and one within -65535 to 65535, so
    // direct codes, escapes and runs are mixed.
    int kind = int(rng() % 10);
    if (kind < 6) coeffs.push_back(0);
    else if (kind < 9) coeffs.push_back(int32_t(rng() % 149) - 74);
    else coeffs.push_back(int32_t(rng() % 131071) - 65535);
  }
  coeffs.insert(coeffs.begin() + 500, 200000, 0);  // a run longer than 16 bits
  std::vector<uint8_t> data = code_block(coeffs);
  bool stuffed = false;
  // Makes sure the data really contains a stuffed byte, otherwise the round trip would not
  // exercise its removal.
  for (size_t i = 0; i + 1 < data.size(); ++i) stuffed |= data[i] == 0xFF && data[i + 1] == 0;
  EXPECT_TRUE(stuffed);

  huffman_table table;
  code_block(coeffs, &table);
  huffman_decoder h(table);
  bit_reader r(data.data(), data.size(), 0);
  // Prefilled with 7, so the test fails if the decoder skips over zero runs instead of writing the
  // zeros.
  std::vector<int32_t> out(coeffs.size(), 7);
  size_t filled = 0;
  decode_segment(r, h, out.data(), out.size(), filled);
  EXPECT_EQ(filled, coeffs.size());
  EXPECT_EQ(out, coeffs);
  EXPECT_EQ(r.marker(), 0xFFA1);
}

TEST(BlockCoderTest, DecodeErrors) {
  const std::vector<int32_t> coeffs = {5, 0, 0, 0, -3, 100, 0, 0};
  huffman_table table;
  std::vector<uint8_t> data = code_block(coeffs, &table);
  huffman_decoder h(table);

  // More coefficients in the data than the image has room for.
  {
    bit_reader r(data.data(), data.size(), 0);
    std::vector<int32_t> out(2);
    size_t filled = 0;
    EXPECT_EQ(failure_of([&] { decode_segment(r, h, out.data(), out.size(), filled); }), wsq::error::bad_data);
  }
  // Data cut off without a marker.
  {
    // Leaves out the two marker bytes and the last coded byte. The output has 100 spare places, so
    // lack of room cannot be what stops the decoder.
    bit_reader r(data.data(), data.size() - 3, 0);
    std::vector<int32_t> out(coeffs.size() + 100);
    size_t filled = 0;
    EXPECT_EQ(failure_of([&] { decode_segment(r, h, out.data(), out.size(), filled); }), wsq::error::truncated);
  }
  // A marker inside a code word: the segment was cut short.
  {
    // With 199 equal counts the codes run to about seven or eight bits. Zero bits left over before
    // the marker cannot be padding, which consists of ones.
    std::vector<uint8_t> cut = {0x00, 0xFF, 0xA1};
    std::array<uint32_t, 256> counts{};
    for (int s = 1; s < 200; ++s) counts[size_t(s)] = 1;  // every code is several bits long
    huffman_decoder many(build_huffman_table(counts));
    bit_reader r(cut.data(), cut.size(), 0);
    std::vector<int32_t> out(10);
    size_t filled = 0;
    EXPECT_EQ(failure_of([&] { decode_segment(r, many, out.data(), out.size(), filled); }), wsq::error::bad_data);
  }
}

TEST(BlockCoderTest, RestartMarkersBetweenSymbolsArePassedOver) {
  const std::vector<int32_t> first = {3, 0, 0, -2};
  const std::vector<int32_t> second = {0, 9, 1};
  std::vector<int32_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  std::vector<coded_symbol> s1, s2, both;
  append_symbols(first.data(), first.size(), s1);
  append_symbols(second.data(), second.size(), s2);
  append_symbols(all.data(), all.size(), both);
  std::array<uint32_t, 256> counts{};
  // count_symbols adds to the counts it is given, so the two calls yield one table that covers
  // both intervals.
  count_symbols(s1, counts);
  count_symbols(s2, counts);
  huffman_table table = build_huffman_table(counts);
  auto codes = assign_codes(table);
  std::vector<uint8_t> data;
  bit_writer w(data);
  write_symbols(w, s1, codes);
  // Fills the last byte so that the restart marker starts on a byte boundary. The reader has to
  // discard these padding bits before it goes on with the second interval.
  w.flush();
  data.push_back(0xFF);
  data.push_back(0xB0);
  write_symbols(w, s2, codes);
  w.flush();
  data.push_back(0xFF);
  data.push_back(0xA1);

  huffman_decoder h(table);
  bit_reader r(data.data(), data.size(), 0);
  std::vector<int32_t> out(all.size());
  size_t filled = 0;
  // One call decodes both intervals. Ending at 0xFFA1 shows that 0xFFB0 did not stop it.
  decode_segment(r, h, out.data(), out.size(), filled);
  EXPECT_EQ(out, all);
  EXPECT_EQ(r.marker(), 0xFFA1);
}

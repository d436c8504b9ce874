// Width quantiser, candidate registration, the decode dispatch with its
// consensus, and the Code 11 check characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "barcodes/reader1D/Decoder1D.h"
#include "barcodes/reader1D/ZintRows.h"

namespace reader1D {
namespace {

TEST(Quantiser, WidthClassesAgainstAModule) {
  struct Case {
    uint64_t width;
    int64_t module;
    int32_t cls;
  };
  const Case cases[] = {{150, 100, 1}, {151, 100, 2}, {250, 100, 2}, {251, 100, 3},
                        {333, 100, 3}, {334, 100, 4}, {0, 100, 1},   {900, 100, 4}};
  for (const auto& c : cases) EXPECT_EQ(quantiseWidth(c.width, c.module), c.cls) << c.width;
}

TEST(Quantiser, ModuleEstimate) {
  int64_t m = -1;
  EXPECT_EQ(estimateModule(Widths(9, 100), m), -2);
  EXPECT_EQ(estimateModule(Widths(), m), -2);
  // Fewer than 30 narrow widths: the smallest.
  Widths few = {90, 110, 100, 300, 300, 200, 200, 100, 100, 100};
  ASSERT_EQ(estimateModule(few, m), 0);
  EXPECT_EQ(m, 90);
  // Thirty or more: their mean.
  Widths many(15, 90);
  many.insert(many.end(), 15, 110);
  many.insert(many.end(), 5, 400);
  ASSERT_EQ(estimateModule(many, m), 0);
  EXPECT_EQ(m, 100);
}

TEST(Quantiser, BarsAndSpacesAgainstTheirOwnModules) {
  Decoder1D d;
  Classes classes;
  EXPECT_EQ(d.quantiseElementWidths(Widths(1025, 100), classes), -1);
  EXPECT_EQ(d.quantiseElementWidths(Widths(), classes), -2);
  EXPECT_EQ(d.quantiseElementWidths(Widths(19, 100), classes), -2);  // ten bars, nine spaces
  // Bars printed wider (module 200) than spaces (module 100).
  Widths w;
  Classes expected;
  for (int i = 0; i < 24; ++i) {
    const int cls = 1 + (i / 2) % 3;
    w.push_back(static_cast<uint64_t>(cls * (i % 2 == 0 ? 200 : 100)));
    expected.push_back(cls);
  }
  ASSERT_EQ(d.quantiseElementWidths(w, classes), 1);
  EXPECT_EQ(classes, expected);
  EXPECT_EQ(d.spaceModule, 100);
}

TEST(Candidates, Registration) {
  Decoder1D d;
  EXPECT_EQ(d.addCandidate("1234", 2), -1);      // four characters or fewer
  EXPECT_EQ(d.addCandidate("SHIFT12", 1), -1);   // SHIFT in a short text
  EXPECT_EQ(d.addCandidate("ABSHIFT12", 1), 0);  // nine characters
  ASSERT_EQ(d.candidates.size(), 1u);

  Decoder1D e;
  e.errorCount = 1;
  EXPECT_EQ(e.addCandidate("12345", 2), 0);
  EXPECT_EQ(e.addCandidate("12345", 2), 0);  // same text and type: nothing added
  ASSERT_EQ(e.candidates.size(), 1u);
  EXPECT_EQ(e.addCandidate("12345", 9), 0);  // same text, other type, with errors: appended
  ASSERT_EQ(e.candidates.size(), 2u);
  e.errorCount = 0;
  EXPECT_EQ(e.addCandidate("99999", 2), 0);  // same type, clean: first such candidate updated
  ASSERT_EQ(e.candidates.size(), 2u);
  EXPECT_EQ(e.candidates[0].text, "99999");
  EXPECT_EQ(e.candidates[0].errorCount, 0);

  Decoder1D full;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(full.addCandidate("ABC" + std::to_string(10000 + i), 100 + i), 0);
  EXPECT_EQ(full.addCandidate("ANOTHER1", 200), -1);
  full.clearCandidates();
  EXPECT_TRUE(full.candidates.empty());
}

const testing::ZintRow& rowNamed(const std::string& name) {
  static const auto rows = testing::loadZintRows();
  for (const auto& r : rows) {
    if (r.name == name) return r;
  }
  static const testing::ZintRow none;
  return none;
}

Widths lineOf(const std::string& name) { return testing::rowWidths(rowNamed(name).modules, 3.0, 0.0, 0); }

TEST(Dispatch, RefusesBadInputBeforeTouchingCandidates) {
  Decoder1D d;
  d.addCandidate("KEEP1234", 2);
  nlohmann::json request = nlohmann::json::object();
  EXPECT_EQ(d.decode(Widths(14, 300), request, false), kDecodeBadInput);
  EXPECT_EQ(d.decode(Widths(1024, 300), request, false), kDecodeBadInput);
  EXPECT_EQ(d.decode(Widths(), request, false), kDecodeBadInput);
  nlohmann::json negative = {{"codeType", -1}};
  EXPECT_EQ(d.decode(lineOf("code39"), negative, false), kDecodeBadInput);
  nlohmann::json tooHigh = {{"codeType", 0x20000}};
  EXPECT_EQ(d.decode(lineOf("code39"), tooHigh, false), kDecodeBadInput);
  ASSERT_EQ(d.candidates.size(), 1u);
  EXPECT_EQ(d.candidates[0].text, "KEEP1234");
  for (size_t n : {16, 17, 18, 19}) EXPECT_EQ(d.decode(Widths(n, 300), request, false), -2) << n;
}

int decodedType(const Widths& line, int64_t requested) {
  Decoder1D d;
  nlohmann::json request = {{"codeType", requested}};
  if (d.decode(line, request, false) != 0) return 0;
  return request["codeType"].get<int>();
}

TEST(Dispatch, RequestedTypeGatesTheDecoders) {
  EXPECT_EQ(decodedType(lineOf("code39"), 2), 2);
  EXPECT_EQ(decodedType(lineOf("code128"), 2), 0);   // only Code 39 runs
  EXPECT_EQ(decodedType(lineOf("code93"), 2), 0);
  EXPECT_EQ(decodedType(lineOf("code93"), 0x400), 11);
  EXPECT_EQ(decodedType(lineOf("code39"), 0x400), 2);  // Code 39 and Code 11 run beside Code 93
  EXPECT_EQ(decodedType(lineOf("code11"), 0x400), 18);
  EXPECT_EQ(decodedType(lineOf("code128"), 0x400), 0);
  EXPECT_EQ(decodedType(lineOf("codabar"), 0x400), 0);
  EXPECT_EQ(decodedType(lineOf("ean13"), 0x200), 13);  // EAN-13 read under the UPC-A bit
  for (const char* name : {"code128", "code39", "code93", "code11", "ean13", "upce", "itf", "codabar"}) {
    EXPECT_EQ(decodedType(lineOf(name), 0), rowNamed(name).codeType) << name;
  }
}

TEST(Dispatch, ConsensusOverPasses) {
  const Widths line = lineOf("code128");
  const std::string expected = rowNamed("code128").expected;

  // First pass: not reported by the one-candidate rule, but as a new result.
  Decoder1D d;
  nlohmann::json first = {{"codeType", 1}};
  EXPECT_EQ(d.decode(line, first, true), 0);
  EXPECT_EQ(first["strResult"], expected);
  EXPECT_EQ(d.reportedResults.size(), 1u);
  // The same text again: already reported, the request is cleared.
  nlohmann::json again = {{"codeType", 1}};
  EXPECT_EQ(d.decode(line, again, true), kDecodeNothingNew);
  EXPECT_TRUE(again.empty());
  // A later pass reports a clean single candidate directly.
  nlohmann::json later = {{"codeType", 1}};
  EXPECT_EQ(d.decode(line, later, false), 0);
  EXPECT_EQ(later["strResult"], expected);

  // Nothing readable: no candidate.
  Decoder1D e;
  nlohmann::json none = {{"codeType", 0}};
  Widths noise;
  for (int i = 0; i < 40; ++i) noise.push_back(static_cast<uint64_t>(100 + (i * 37) % 250));
  EXPECT_EQ(e.decode(noise, none, false), kDecodeNoCandidate);
  EXPECT_FALSE(none.contains("strResult"));
}

TEST(Code11Check, CheckCharacters) {
  EXPECT_EQ(code11CheckCharacter("123-45", false), '5');  // weighted sum 71
  EXPECT_EQ(code11CheckCharacter("12A45", false), 'e');
  EXPECT_EQ(code11CheckCharacter("7", false), 'e');
  EXPECT_EQ(code11CheckCharacter("", true), 'e');
  // K weights restart after 9: twelve ones weigh 1..9, 1, 2, 3 = 51 -> 51 mod 11 = 7.
  EXPECT_EQ(code11CheckCharacter("111111111111", true), '7');
  // C weights restart after 10: 1..10, 1, 2 = 58 -> 58 mod 11 = 3.
  EXPECT_EQ(code11CheckCharacter("111111111111", false), '3');

  std::string both = "123-4552";  // data, C and K as the symbol carries them
  EXPECT_EQ(checkCode11CheckCharacters(both, true), 0);
  std::string wrong = "123-4553";
  EXPECT_EQ(checkCode11CheckCharacters(wrong, true), 1);
  std::string shortText = "1";
  EXPECT_EQ(checkCode11CheckCharacters(shortText, false), -1);
  // One check character on a short text: accepted only when it is also K.
  std::string one = "123-455";
  EXPECT_EQ(checkCode11CheckCharacters(one, false), 1);
  // A long text with only C: K is appended.
  std::string longOne = "0123456789";
  longOne.push_back(code11CheckCharacter(longOne, false));
  const std::string before = longOne;
  EXPECT_EQ(checkCode11CheckCharacters(longOne, false), 1);
  EXPECT_EQ(longOne, before);
}

}  // namespace
}  // namespace reader1D

namespace reader1D {
namespace {

TEST(Dispatch, ArbitraryLinesGiveOnlyDocumentedResults) {
  // Random and damaged lines of every length class through every decoder
  // gate: every answer is a result code, never a read past a list.
  std::mt19937 rng(1234);
  const int64_t masks[] = {0, 1, 2, 4, 8, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x10000, 0x1FFFF, 20};
  const std::set<int> allowed = {0, -1, -2, kDecodeBadInput, kDecodeNoCandidate, kDecodeNothingNew, kDecodeUnconfirmed};
  const auto rows = testing::loadZintRows();
  for (int trial = 0; trial < 600; ++trial) {
    Widths w;
    if (trial % 3 == 0 && !rows.empty()) {
      // A real row cut at a random place on either side.
      Widths full = testing::rowWidths(rows[trial % rows.size()].modules, 2.0, 0.2, trial);
      const size_t from = rng() % (full.size() / 2 + 1), to = full.size() - rng() % (full.size() / 2 + 1);
      w.assign(full.begin() + static_cast<long>(from), full.begin() + static_cast<long>(std::max(from, to)));
    } else {
      const size_t n = 10 + rng() % 120;
      for (size_t i = 0; i < n; ++i) {
        const unsigned kind = rng() % 20;
        w.push_back(kind == 0 ? 0 : kind == 1 ? 100000000 : 100 + rng() % 500);
      }
    }
    Decoder1D d;
    for (int pass = 0; pass < 2; ++pass) {
      nlohmann::json request = {{"codeType", masks[trial % std::size(masks)]}};
      const int rc = d.decode(w, request, pass == 0);
      EXPECT_TRUE(allowed.count(rc)) << rc;
      EXPECT_LE(d.candidates.size(), kMaxCandidates);
    }
  }
}

}  // namespace
}  // namespace reader1D

// MRZ text results of the ICAO Doc 9303 specimens, their validity, the
// correction of recognised symbols, the XML form and the strict chip check.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "MrzErrorCorrectorLib/MrzCorrectionEngine.h"
#include "MrzTestData.h"
#include "RFIDSDKLib/lds_mrz_notifications.h"
#include "dochelpers/checks/check_digits.h"
#include "results/container_copy.h"

using namespace mrz_error_corrector;

namespace {

const std::string kTd1 = "I<UTOD231458907<<<<<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
const std::string kTd1Long =
    "I<UTOD23145890<7349<<<<<<<<<<<7408122F1204159UTO<<<<<<<<<<<6ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
const std::string kTd2 = "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D231458907UTO7408122F1204159<<<<<<<6";
const std::string kTd3 = "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10";
const std::string kMrvA = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<L8988901C4XXX4009078F96121096ZE184226B<<<<<<";
const std::string kMrvB = "V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<L8988901C4XXX4009078F9612109<<<<<<<<";

struct FieldView {
  std::string name, text, mask;
  int32_t validity = -1;
  uint32_t reserved2 = 0;
};

// The fields of a result by (type, lcid), first occurrence.
std::map<std::pair<int, int>, FieldView> fieldsOf(const TDocVisualExtendedInfo& r) {
  std::map<std::pair<int, int>, FieldView> out;
  for (uint32_t i = 0; i < r.nFields; ++i) {
    const auto& f = r.pArrayFields[i];
    FieldView v{f.FieldName, f.Buf_Text ? f.Buf_Text : "", f.FieldMask ? f.FieldMask : "", f.Validity, f.Reserved2};
    out.emplace(std::make_pair(int(f.wFieldType), int(f.wLCID)), v);
  }
  return out;
}

std::pair<int, int> k(int type, int lcid) { return {type, lcid}; }

class MrzCorrectionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { mrz_test::loadFormats(); }
};

TEST_F(MrzCorrectionEngineTest, SpecimensGiveOneFieldPerMrzField) {
  const struct {
    std::string mrz;
    uint32_t documentType;
    std::string number;
    std::string mrzType;
  } specimens[] = {
      {kTd1, 12, "D23145890", "ID-1"},  {kTd2, 12, "D23145890", "ID-2"},  {kTd3, 11, "L898902C3", "ID-3"},
      {kMrvA, 30, "L8988901C", "ID-3"}, {kMrvB, 29, "L8988901C", "ID-2"},
  };
  for (const auto& s : specimens) {
    auto result = createMrzTextResult(s.mrz);
    ASSERT_TRUE(result) << s.mrz;
    const auto& first = result->pArrayFields[0];
    EXPECT_EQ(first.FieldType, 51u);
    EXPECT_STREQ(first.FieldName, "MRZ Strings");
    EXPECT_EQ(first.Validity, 1) << s.mrz;
    EXPECT_EQ(first.Reserved2, s.documentType) << s.mrz;
    auto fields = fieldsOf(*result);
    EXPECT_EQ(fields[k(2, 0)].text, s.number);
    EXPECT_EQ(fields[k(2, 0)].validity, 1) << s.mrz;
    EXPECT_EQ(fields[k(2, 0)].name, "Document Number");
    EXPECT_EQ(fields[k(80, 0)].validity, 1) << s.mrz;
    EXPECT_EQ(fields[k(5, 0)].text, s.mrz == kMrvA || s.mrz == kMrvB ? "400907" : "740812");
    EXPECT_EQ(fields[k(5, 0)].validity, 1);
    EXPECT_EQ(fields[k(5, 0)].mask, "{YEAR_DD}{MONTH_DD}{DAY}");
    EXPECT_EQ(fields[k(3, 0)].validity, 1) << s.mrz;
    EXPECT_EQ(fields[k(12, 0)].text, "F");
    EXPECT_EQ(fields[k(25, 0)].text, "ERIKSSON  ANNA MARIA");
    EXPECT_EQ(fields[k(25, 0)].name, "Surname & Given Names");
    EXPECT_EQ(fields[k(8, 0)].text, "ERIKSSON");
    EXPECT_EQ(fields[k(9, 0)].text, "ANNA MARIA");
    EXPECT_EQ(fields[k(35, 0)].text, s.mrzType);
    EXPECT_EQ(fields[k(1, 0)].text, "UTO");
    for (const auto& [key, view] : fields) EXPECT_EQ(view.validity & ~1, 0) << s.mrz << " field " << key.first;
  }
}

// The second character of an ICAO document code is the issuing state's
// choice: codes outside the usual few are read with their own format's rules
// (a visa code is no passport) and kept as read.
TEST_F(MrzCorrectionEngineTest, DocumentCodesOfTheStatesChoiceKeepTheirFormat) {
  const struct {
    std::string mrz;
    const char* format;
    uint32_t documentType;
  } cases[] = {
      {"IX" + kTd1.substr(2), "ID1_ICAO", 12},          {"IX" + kTd2.substr(2), "ID2_ICAO", 12},
      {"PP" + kTd3.substr(2), "ID3_PASS_ICAO", 11},     {"VI" + kMrvA.substr(2), "ID3_VISA_A_ICAO", 30},
      {"VI" + kMrvB.substr(2), "ID2_VISA_B_ICAO", 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mrz);
    std::string lines = c.mrz;
    if (lines.find('^') == std::string::npos) {
      const size_t length = c.mrz.size() == 90 ? 30 : c.mrz.size() / 2;
      for (size_t at = c.mrz.size() - length; at > 0; at -= length) lines.insert(at, "^");
    }
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> strings(makeMrzStringsResult(lines));
    const auto [mrz, fromIndex] =
        chooseMrzFormat(candidateLinesFromResult(*strings), *MrzCorrectorInfo::instance()->formats());
    EXPECT_EQ(mrz.formatName, c.format);
    auto result = createMrzTextResult(c.mrz);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pArrayFields[0].Validity, 1);
    EXPECT_EQ(result->pArrayFields[0].Reserved2, c.documentType);
    auto fields = fieldsOf(*result);
    EXPECT_EQ(fields[k(0, 0)].text, c.mrz.substr(0, 2)) << "the code is not rewritten";
    for (const auto& [key, view] : fields) EXPECT_EQ(view.validity & ~1, 0) << "field " << key.first;
  }
}

// A text result goes into the result store by the store's own deep copy:
// every field, its lines and symbols must survive it.
TEST_F(MrzCorrectionEngineTest, TextResultSurvivesTheResultStoreCopy) {
  auto result = createMrzTextResult(kTd3);
  ASSERT_TRUE(result);
  TResultContainer source{};
  source.result_type = 3;
  source.buf_length = 8;
  source.buffer = reinterpret_cast<uint8_t*>(result.get());
  TResultContainer copy{};
  copyResultContainer(&source, 0, &copy);
  const auto* copied = reinterpret_cast<const TDocVisualExtendedInfo*>(copy.buffer);
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->nFields, result->nFields);
  for (uint32_t i = 0; i < result->nFields; ++i) {
    const auto& a = result->pArrayFields[i];
    const auto& b = copied->pArrayFields[i];
    EXPECT_EQ(b.FieldType, a.FieldType);
    // The records are packed: their pointers are read into locals.
    const char* copiedText = b.Buf_Text;
    const char* sourceText = a.Buf_Text;
    ASSERT_NE(copiedText, nullptr) << "field " << i;
    EXPECT_STREQ(copiedText, sourceText);
    ASSERT_EQ(b.StringsCount, a.StringsCount);
    for (int32_t l = 0; l < a.StringsCount; ++l) {
      ASSERT_EQ(b.StringsResult[l].SymbolsCount, a.StringsResult[l].SymbolsCount);
      for (uint32_t c = 0; c < a.StringsResult[l].SymbolsCount; ++c)
        EXPECT_EQ(b.StringsResult[l].StringResult[c].ListOfCandidates[0].SymbolCode,
                  a.StringsResult[l].StringResult[c].ListOfCandidates[0].SymbolCode);
    }
  }
  releaseContainerBuffer(&copy);
}

TEST_F(MrzCorrectionEngineTest, MrzStringsFieldKeepsTheLines) {
  auto result = createMrzTextResult(kTd3);
  ASSERT_TRUE(result);
  const auto& f = result->pArrayFields[0];
  EXPECT_EQ(std::string(f.Buf_Text), kTd3);
  EXPECT_EQ(f.StringsCount, 2);
  EXPECT_EQ(f.StringsResult[1].SymbolsCount, 44u);
  EXPECT_STREQ(f.FieldMask, "TWO STRINGS");
  auto fields = fieldsOf(*result);
  EXPECT_EQ(fields[k(0, 0)].text, "P");
  EXPECT_EQ(fields[k(0, 0)].mask, "C");
  EXPECT_EQ(fields[k(195, 0)].validity, 1);
  EXPECT_EQ(fields[k(84, 0)].reserved2, 0u);
  EXPECT_EQ(fields[k(84, 0)].validity, 1);
}

TEST_F(MrzCorrectionEngineTest, LongDocumentNumberOfAnIdCard) {
  auto result = createMrzTextResult(kTd1Long);
  ASSERT_TRUE(result);
  auto fields = fieldsOf(*result);
  EXPECT_EQ(fields[k(2, 0)].text, "D23145890734");
  EXPECT_EQ(fields[k(2, 0)].validity, 1);
  EXPECT_EQ(fields[k(80, 0)].text, "9");
  EXPECT_EQ(fields[k(80, 0)].validity, 1);
  EXPECT_EQ(fields[k(80, 0)].reserved2, 9u);
  EXPECT_EQ(fields[k(84, 0)].validity, 1);
  EXPECT_EQ(result->pArrayFields[0].Validity, 1);
}

TEST_F(MrzCorrectionEngineTest, BrokenCheckDigitGivesTwo) {
  std::string broken = kTd3;
  broken[45 + 19] = '3';  // date-of-birth check digit 2 -> 3
  auto result = createMrzTextResult(broken);
  ASSERT_TRUE(result);
  auto fields = fieldsOf(*result);
  EXPECT_EQ(fields[k(81, 0)].validity, 2);
  EXPECT_EQ(fields[k(81, 0)].reserved2, 2u);
  EXPECT_EQ(fields[k(5, 0)].validity, 2);
  EXPECT_EQ(result->pArrayFields[0].Validity, 12);
}

// A filler beside a digit of its two-digit group of a date is a zero (the
// check digit counts both 0); a whole group of fillers, an unknown part,
// stays.
TEST_F(MrzCorrectionEngineTest, AFillerBesideADigitOfADateGroupIsAZero) {
  const struct {
    size_t at;  // in the second line
    const char* read;
    const char* expected;
  } cases[] = {
      {13, "74<812", "740812"}, {13, "7408<2", "740802"}, {13, "<40812", "040812"},
      {13, "7408<<", "7408<<"}, {21, "1<0415", "100415"}, {21, "120415", "120415"},
  };
  const std::string line1 = kTd3.substr(0, 44), line2 = kTd3.substr(45);
  for (const auto& c : cases) {
    std::string read = line2, expected = line2;
    read.replace(c.at, 6, c.read);
    expected.replace(c.at, 6, c.expected);
    auto result = createMrzTextResult(line1 + "^" + read);
    ASSERT_TRUE(result) << c.read;
    const std::string lines = fieldsOf(*result)[k(51, 0)].text;
    EXPECT_EQ(lines.substr(45), expected) << c.read;
  }
}

// A letter in a date whose check digit verifies as read weighs as the digit
// of the same weight does (A, K and U count 10, 20 and 30, as 0 counts 0):
// of the changes the date allows, only that digit keeps the check digit
// verified, and it is taken. A letter the check digit does not verify, two
// changes that would verify, or a check digit over several fields that
// fails leave the date as read.
TEST_F(MrzCorrectionEngineTest, ALetterOfADateThatWeighsAsItsDigitTakesTheDigit) {
  const struct {
    const char* what;
    size_t at;  // in the second line
    const char* read;
    const char* expected;
    bool breakComposite = false;
  } cases[] = {
      {"a U for the zero of the date of expiry", 21, "12U415", "120415"},
      {"a K for the zero of the date of birth", 13, "74K812", "740812"},
      {"an A for the zero of the date of birth", 13, "74A812", "740812"},
      {"a U where the check digit wants another digit", 21, "12041U", "12041U"},
      {"a U for the zero, the composite check digit failing", 21, "12U415", "12U415", true},
  };
  const std::string line1 = kTd3.substr(0, 44), line2 = kTd3.substr(45);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string read = line2, expected = line2;
    read.replace(c.at, std::strlen(c.read), c.read);
    expected.replace(c.at, std::strlen(c.expected), c.expected);
    if (c.breakComposite) read.back() = expected.back() = '5';
    auto result = createMrzTextResult(line1 + "^" + read);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::string(result->pArrayFields[0].Buf_Text).substr(45), expected);
  }
}

// A filler amid the document number of a standard layout, before a letter or
// a digit of it, is a misread letter: the one of A, K and U (which count as
// the filler does for the check digit) its candidates hold with the highest
// probability takes its place. Without one, or where fillers only pad the
// number to its end, the filler stays. The check digits verify either way.
TEST_F(MrzCorrectionEngineTest, AFillerAmidADocumentNumberTakesALetterOfItsCandidates) {
  struct Alternative {
    char symbol;
    uint32_t probability;
  };
  struct Case {
    const char* what;
    const char* number;  // as printed
    size_t at;           // the position read as the filler
    std::vector<Alternative> alternatives;
    const char* expected;
  };
  const Case cases[] = {
      {"a K read as the filler", "L8K8902C3", 2, {{'K', 15}, {'A', 7}}, "L8K8902C3"},
      {"the likelier of A, K and U", "L8K8902C3", 2, {{'U', 9}, {'A', 20}, {'K', 15}}, "L8A8902C3"},
      {"no such letter among the candidates", "L8K8902C3", 2, {{'L', 45}, {'C', 40}}, "L8<8902C3"},
      {"a filler that pads the number", "L89890K<<", 6, {{'K', 15}}, "L89890<<<"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line2 = kTd3.substr(45);
    line2.replace(0, 9, c.number);
    line2[9] = static_cast<char>('0' + CalcMrzCheckDigit(line2.substr(0, 9)));
    line2[43] =
        static_cast<char>('0' + CalcMrzCheckDigit(line2.substr(0, 10) + line2.substr(13, 7) + line2.substr(21, 22)));
    std::string recognised = kTd3.substr(0, 45) + line2;
    recognised[45 + c.at] = '<';
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(recognised));
    TSymbolResult& symbol = r->pArrayFields[0].StringsResult[1].StringResult[c.at];
    symbol.ListOfCandidates[0].SymbolProbability = 55;
    for (size_t i = 0; i < c.alternatives.size(); ++i) {
      symbol.ListOfCandidates[i + 1] = TSymbolCandidate{};
      symbol.ListOfCandidates[i + 1].SymbolCode = static_cast<uint8_t>(c.alternatives[i].symbol);
      symbol.ListOfCandidates[i + 1].SymbolProbability = c.alternatives[i].probability;
    }
    symbol.CandidatesCount = static_cast<uint32_t>(c.alternatives.size() + 1);
    ASSERT_TRUE(correctMrzTextResult(r.get()));
    const std::string text = r->pArrayFields[0].Buf_Text;
    EXPECT_EQ(text.substr(45, 9), c.expected) << text;
    EXPECT_EQ(r->pArrayFields[0].Validity, 1) << text;
  }
}

// An issuing state or nationality that no country table knows takes the
// other's code when the two differ in one or two letters; a code further off,
// or two known codes, stay as read.
TEST_F(MrzCorrectionEngineTest, AnUnknownStateCodeTakesTheOtherCode) {
  const struct {
    const char* issuer;
    const char* nationality;
    const char* issuerAfter;
    const char* nationalityAfter;
  } cases[] = {
      {"UTO", "UTQ", "UTO", "UTO"}, {"XTQ", "UTO", "UTO", "UTO"}, {"UTO", "XYZ", "UTO", "XYZ"},
      {"UTO", "FRA", "UTO", "FRA"}, {"UTO", "UTO", "UTO", "UTO"},
  };
  for (const auto& c : cases) {
    std::string text = kTd3;
    text.replace(2, 3, c.issuer);
    text.replace(45 + 10, 3, c.nationality);
    auto result = createMrzTextResult(text);
    ASSERT_TRUE(result) << c.issuer << c.nationality;
    const std::string lines = fieldsOf(*result)[k(51, 0)].text;
    EXPECT_EQ(lines.substr(2, 3), c.issuerAfter) << c.issuer << c.nationality;
    EXPECT_EQ(lines.substr(45 + 10, 3), c.nationalityAfter) << c.issuer << c.nationality;
  }
}

// An issuing state read as no known code, whose other candidates spell the
// nationality's three letters only with a letter read too weakly for the
// field's correction to keep it ("U" at 22 %, "N" at 15 %), takes that code:
// the two fields agree on it. A known code among the candidates that is not
// the nationality, a code read as known, or one of two letters and a filler
// stays as read.
TEST_F(MrzCorrectionEngineTest, AStateWhoseWeakCandidatesSpellTheNationalityTakesIt) {
  struct Alternative {
    size_t at;  // in the state
    char symbol;
    uint32_t probability;
  };
  struct Case {
    const char* what;
    const char* state;
    uint32_t probability;  // of the state's first candidate at each alternative
    std::vector<Alternative> alternatives;
    const char* nationality;
    const char* expected;
  };
  const Case cases[] = {
      {"a U read for the N of the nationality", "ULD", 22, {{0, 'N', 15}}, "NLD", "NLD"},
      {"two weak letters of the nationality", "UID", 22, {{0, 'N', 15}, {1, 'L', 15}}, "NLD", "NLD"},
      {"no such letter among the candidates", "ULD", 22, {{0, 'H', 15}}, "NLD", "NLD"},
      {"a known code among the candidates that is not the nationality", "ULD", 22, {{0, 'N', 15}}, "FRA", "ULD"},
      {"a code read as known", "NOR", 22, {{1, 'L', 15}, {2, 'D', 15}}, "NLD", "NOR"},
      {"two letters and a filler", "<UR", 37, {{2, 'A', 27}}, "<UA", "<UR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string recognised = kTd3;
    recognised.replace(2, 3, c.state);
    recognised.replace(45 + 10, 3, c.nationality);
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(recognised));
    for (const Alternative& a : c.alternatives) {
      TSymbolResult& symbol = r->pArrayFields[0].StringsResult[0].StringResult[2 + a.at];
      symbol.ListOfCandidates[0].SymbolProbability = c.probability;
      symbol.ListOfCandidates[1] = TSymbolCandidate{};
      symbol.ListOfCandidates[1].SymbolCode = static_cast<uint8_t>(a.symbol);
      symbol.ListOfCandidates[1].SymbolProbability = a.probability;
      symbol.CandidatesCount = 2;
    }
    ASSERT_TRUE(correctMrzTextResult(r.get()));
    const std::string text = r->pArrayFields[0].Buf_Text;
    EXPECT_EQ(text.substr(2, 3), c.expected) << text;
    EXPECT_EQ(text.substr(5, 39), kTd3.substr(5, 39)) << text;
    EXPECT_EQ(text.substr(45 + 13), kTd3.substr(45 + 13)) << text;
  }
}

// An issuing state that no country table knows, nor the other code mends
// ("F<A" beside the nationality "UTO"), leaves no indexed format: the other
// fields are still corrected wherever their own check digit decides, and
// stay as read where it does not, or where a check digit over several
// fields verified the text as read.
TEST_F(MrzCorrectionEngineTest, AnUnknownStateLeavesTheCheckDigitsToDecideTheOtherFields) {
  struct Case {
    const char* what;
    size_t at;  // in the second line
    const char* read;
    const char* expected;
    char second;  // a second candidate of a character read, when not 0
    // As plain text, where every character is certain and only the usual
    // look-alikes are candidates: the same unless given.
    const char* asText = nullptr;
    size_t secondAt = 0;  // the character with the second candidate, in `read`
  };
  const Case cases[] = {
      {"an O in the date of birth", 13, "74O812", "740812", 0},
      {"an O in the date of expiry", 21, "12O415", "120415", 0},
      {"a Z for the check digit of the date of birth", 19, "Z", "2", 0, "Z"},
      {"an I for the check digit of the personal number", 42, "I", "1", 0, "I"},
      {"an O in the document number", 4, "9O2C3", "902C3", 0},
      // A weighs as 0 does: the check digit verifies as read, the date does
      // not, and the zero is the one digit that keeps it verified.
      {"a letter of the date of expiry whose second candidate is the digit", 23, "A", "0", '0'},
      {"a letter of the date of expiry without the digit among its candidates", 23, "X", "X", 0},
      {"an O in a date whose check digit the zero does not verify either", 13, "74O813", "74O813", 0},
      {"a date and a composite check digit that verifies it as read", 13, "74O8122F1204159ZE184226B<<<<<18",
       "74O8122F1204159ZE184226B<<<<<18", 0},
      {"a misread date and a check digit with a candidate that fits it", 13, "7407122", "7407122", '5', nullptr, 6},
      {"nothing misread", 0, "L", "L", 0},
  };
  const std::string line1 = "P<F<A" + kTd3.substr(5, 39), line2 = kTd3.substr(45);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string read = line2, expected = line2;
    read.replace(c.at, std::strlen(c.read), c.read);
    expected.replace(c.at, std::strlen(c.expected), c.expected);
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(line1 + "^" + read));
    TSymbolResult& symbol = r->pArrayFields[0].StringsResult[1].StringResult[c.at + c.secondAt];
    symbol.ListOfCandidates[0].SymbolProbability = 60;
    if (c.second != 0) {
      symbol.CandidatesCount = 2;
      symbol.ListOfCandidates[1] = {static_cast<uint32_t>(c.second), 40, 0, 0};
    }
    ASSERT_TRUE(correctMrzTextResult(r.get()));
    const std::string text = r->pArrayFields[0].Buf_Text;
    EXPECT_EQ(text, line1 + "^" + expected);
    // The same text without candidates, as plain text is corrected.
    if (c.asText != nullptr) expected.replace(c.at, std::strlen(c.asText), c.asText);
    auto plain = createMrzTextResult(line1 + "^" + read);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->pArrayFields[0].Buf_Text), line1 + "^" + expected);
  }
}

TEST_F(MrzCorrectionEngineTest, WeaklyReadDocumentCode) {
  // The visa's code letter read as a W, the V among the weak alternatives:
  // no format takes it as a sure correction, so the choice falls to the
  // format whose check digits verify, with the code letter the reading offered.
  const std::string line1 = kMrvB.substr(0, 36), line2 = kMrvB.substr(36);
  std::string broken = line2;
  broken[19] = '5';  // the check digit of the date of birth
  const struct Case {
    const char* what;
    std::vector<TSymbolCandidate> code;
    std::string line2;
    std::string expected;
  } cases[] = {
      {"V behind W, every check digit verifies", {{'W', 22, 0, 0}, {'7', 12, 0, 0}, {'J', 10, 0, 0}, {'V', 10, 0, 0}},
       line2, kMrvB},
      {"V second and likely: taken as before", {{'W', 40, 0, 0}, {'V', 35, 0, 0}}, line2, kMrvB},
      {"V behind W, a check digit fails", {{'W', 22, 0, 0}, {'7', 12, 0, 0}, {'J', 10, 0, 0}, {'V', 10, 0, 0}},
       broken, ""},
      {"no V among the alternatives", {{'W', 22, 0, 0}, {'7', 12, 0, 0}, {'J', 10, 0, 0}, {'X', 10, 0, 0}}, line2,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(line1 + "^" + c.line2));
    TSymbolResult& symbol = r->pArrayFields[0].StringsResult[0].StringResult[0];
    symbol.CandidatesCount = static_cast<uint32_t>(c.code.size());
    for (size_t i = 0; i < c.code.size(); ++i) symbol.ListOfCandidates[i] = c.code[i];
    const auto lines = candidateLinesFromResult(*r);
    const auto [mrz, fromIndex] = chooseMrzFormat(lines, *MrzCorrectorInfo::instance()->formats());
    ASSERT_TRUE(correctMrzTextResult(r.get()));
    const std::string text = r->pArrayFields[0].Buf_Text;
    if (!c.expected.empty()) {
      EXPECT_EQ(mrz.formatName, "ID2_VISA_B_ICAO");
      EXPECT_TRUE(fromIndex);
      EXPECT_EQ(text, c.expected.substr(0, 36) + "^" + c.expected.substr(36));
    } else {
      // Not taken for a visa: the code stays as read.
      EXPECT_NE(mrz.formatName, "ID2_VISA_B_ICAO");
      EXPECT_EQ(text.substr(0, 2), "W<");
    }
  }
}

TEST_F(MrzCorrectionEngineTest, ExpiredDocumentAndNationalFormat) {
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2013, 1, 1); });
  auto expired = createMrzTextResult(kTd3);
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });
  ASSERT_TRUE(expired);
  auto fields = fieldsOf(*expired);
  EXPECT_EQ(fields[k(3, 0)].validity, 8);
  EXPECT_EQ(expired->pArrayFields[0].Validity, 1);  // an expired date alone keeps the MRZ valid

  std::string german = kTd1;
  german.replace(0, 5, "IDD<<");
  german.replace(45, 3, "D<<");
  // Final check digit over the changed upper line: the state is not covered.
  auto result = createMrzTextResult(german);
  ASSERT_TRUE(result);
  auto gf = fieldsOf(*result);
  EXPECT_EQ(gf[k(1, 0)].text, "D<<");
  EXPECT_EQ(gf[k(0, 0)].text, "ID");
}

TEST_F(MrzCorrectionEngineTest, TextsThatFitNoFormat) {
  EXPECT_FALSE(createMrzTextResult(""));
  EXPECT_FALSE(createMrzTextResult(kTd1.substr(0, 89)));
  // The last-resort search takes a standard format of the geometry without
  // scoring; with no check digit that a correction would verify, the fields
  // are reported as read and their checks fail.
  auto unscored = createMrzTextResult(std::string(88, 'X'));
  ASSERT_TRUE(unscored);
  EXPECT_EQ(unscored->pArrayFields[0].Validity, 12);
}

TEST_F(MrzCorrectionEngineTest, NinetyCharactersWithOrWithoutSeparators) {
  for (const std::string text : {kTd1, kTd1.substr(0, 30) + "^" + kTd1.substr(30, 30) + "^" + kTd1.substr(60)}) {
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(text));
    ASSERT_EQ(r->nFields, 1u);
    EXPECT_EQ(std::strlen(r->pArrayFields[0].Buf_Text), 92u);
    EXPECT_EQ(r->pArrayFields[0].Buf_Length, 93);
    EXPECT_EQ(r->pArrayFields[0].StringsCount, 3);
    EXPECT_STREQ(r->pArrayFields[0].FieldMask, "THREE STRINGS");
  }
  std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> empty(makeMrzStringsResult(""));
  EXPECT_EQ(empty->nFields, 0u);
}

TEST_F(MrzCorrectionEngineTest, ZeroAndOAlternatives) {
  std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult("O0X0"));
  auto* symbols = r->pArrayFields[0].StringsResult[0].StringResult;
  symbols[0].ListOfCandidates[0].SymbolProbability = 97;
  symbols[1].CandidatesCount = 2;
  symbols[1].ListOfCandidates[1] = {'0', 50, 0, 0};
  symbols[3].CandidatesCount = 4;
  for (int k = 1; k < 4; ++k) symbols[3].ListOfCandidates[k] = {'A', 10, 0, 0};
  addZeroOAlternatives(*r);
  EXPECT_EQ(symbols[0].CandidatesCount, 2u);
  EXPECT_EQ(symbols[0].ListOfCandidates[1].SymbolCode, uint32_t('0'));
  EXPECT_EQ(symbols[0].ListOfCandidates[1].SymbolProbability, 96u);
  EXPECT_EQ(symbols[1].CandidatesCount, 2u);
  EXPECT_EQ(symbols[1].ListOfCandidates[1].SymbolCode, uint32_t('O'));
  EXPECT_EQ(symbols[2].CandidatesCount, 1u);
  EXPECT_EQ(symbols[3].CandidatesCount, 4u);
}

TEST_F(MrzCorrectionEngineTest, RecognisedSymbolsAreCorrectedInPlace) {
  std::string recognised = kTd3;
  recognised[45 + 15] = 'O';  // "740812" read as "74O812"
  std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(recognised));
  auto& symbol = r->pArrayFields[0].StringsResult[1].StringResult[15];
  symbol.ListOfCandidates[0].SymbolProbability = 90;
  ASSERT_TRUE(correctMrzTextResult(r.get()));
  EXPECT_EQ(std::string(r->pArrayFields[0].Buf_Text), kTd3);
  EXPECT_EQ(symbol.ListOfCandidates[0].SymbolCode, uint32_t('0'));
  EXPECT_LT(symbol.ListOfCandidates[1].SymbolProbability, symbol.ListOfCandidates[0].SymbolProbability);
  auto fields = fieldsOf(*r);
  EXPECT_EQ(fields[k(5, 0)].text, "740812");
  EXPECT_EQ(fields[k(5, 0)].validity, 1);
  EXPECT_EQ(r->pArrayFields[0].Validity, 1);

  EXPECT_FALSE(correctMrzTextResult(nullptr));
  TDocVisualExtendedInfo none{};
  EXPECT_FALSE(correctMrzTextResult(&none));
}

// Whatever the corrections leave unread, the MRZ lines hold MRZ characters
// only: an unread mark that no check digit resolves keeps the character read
// there, or reads as the filler when that was no MRZ character either.
TEST_F(MrzCorrectionEngineTest, LinesNeverHoldAnUnreadMark) {
  struct Case {
    const char* what;
    size_t at;
    char read;
    uint32_t probability;
    char expected;
  };
  const Case cases[] = {
      {"a name letter read as the mark", 7, '?', 10, '<'},
      {"a name letter read weakly", 7, 'X', 5, 'X'},
      {"a filler of the optional data read as the mark", 45 + 40, '?', 10, '<'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string recognised = kTd3;
    recognised[c.at] = c.read;
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(recognised));
    const size_t line = c.at < 45 ? 0 : 1, column = c.at < 45 ? c.at : c.at - 45;
    r->pArrayFields[0].StringsResult[line].StringResult[column].ListOfCandidates[0].SymbolProbability = c.probability;
    correctMrzTextResult(r.get());
    const std::string text = r->pArrayFields[0].Buf_Text;
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<^"), std::string::npos) << text;
    ASSERT_GT(text.size(), c.at);
    EXPECT_EQ(text[c.at], c.expected) << text;
    const auto code = r->pArrayFields[0].StringsResult[line].StringResult[column].ListOfCandidates[0].SymbolCode;
    EXPECT_EQ(static_cast<char>(code), c.expected);
  }
}

// A character its field cannot hold, read with the right one among its
// alternatives but too weakly for the field correction to take it, is left
// unread by the corrections; the line then holds the character the field's
// corrector chose there, one the field can hold, and not the one read.
TEST_F(MrzCorrectionEngineTest, AnUnreadPositionTakesTheCharacterItsFieldChose) {
  struct Case {
    const char* what;
    size_t at;
    char read;
    uint32_t probability;
    char alternative;
    uint32_t alternativeProbability;
  };
  const Case cases[] = {
      {"a name letter read as a digit", 8, '4', 60, 'K', 20},
      {"a date digit read as a letter", 45 + 16, 'X', 60, '8', 20},
      {"the sex read as a digit", 45 + 20, '4', 60, 'F', 20},
      {"a check digit read as a letter", 45 + 19, 'X', 60, '2', 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string recognised = kTd3;
    const char truth = recognised[c.at];
    recognised[c.at] = c.read;
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> r(makeMrzStringsResult(recognised));
    const size_t line = c.at < 45 ? 0 : 1, column = c.at < 45 ? c.at : c.at - 45;
    TSymbolResult& symbol = r->pArrayFields[0].StringsResult[line].StringResult[column];
    symbol.ListOfCandidates[0].SymbolProbability = c.probability;
    symbol.ListOfCandidates[1] = TSymbolCandidate{};
    symbol.ListOfCandidates[1].SymbolCode = static_cast<uint8_t>(c.alternative);
    symbol.ListOfCandidates[1].SymbolProbability = c.alternativeProbability;
    symbol.CandidatesCount = 2;
    correctMrzTextResult(r.get());
    const std::string text = r->pArrayFields[0].Buf_Text;
    ASSERT_GT(text.size(), c.at);
    EXPECT_EQ(text[c.at], truth) << text;
    EXPECT_EQ(static_cast<char>(symbol.ListOfCandidates[0].SymbolCode), truth);
    // Not read there: as certain as its candidates made it, no more.
    EXPECT_EQ(symbol.ListOfCandidates[0].SymbolProbability, c.alternativeProbability);
  }
}

TEST_F(MrzCorrectionEngineTest, XmlOfTheResultParses) {
  auto result = createMrzTextResult(kTd1);
  ASSERT_TRUE(result);
  const std::string xml = writeMrzTextResultXml(result.get());
  EXPECT_NE(xml.find("<FieldType>51</FieldType>"), std::string::npos);
  EXPECT_NE(xml.find("<wLCID>0</wLCID>"), std::string::npos);
  EXPECT_NE(xml.find("<Buf_Text>I&lt;UTOD231458907"), std::string::npos);
  EXPECT_NE(xml.find("<!--Tavrin Reader result file-->"), std::string::npos);
  const std::string path = (mrz_test::dataFolder() / "result.xml").string();
  std::ofstream(path) << xml;
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);

  TDocVisualExtendedInfo national{};
  TDocVisualExtendedField field{};
  field.wFieldType = 29;
  field.wLCID = 1049;
  national.nFields = 1;
  national.pArrayFields = &field;
  const std::string one = writeMrzTextResultXml(&national);
  EXPECT_NE(one.find("<FieldType>" + std::to_string(29 + 1049 * 65536) + "</FieldType>"), std::string::npos);
  EXPECT_NE(writeMrzTextResultXml(nullptr).find("<DOC_MRZ_OCR_DATA/>"), std::string::npos);
}

TEST_F(MrzCorrectionEngineTest, StrictCheckOfTheChipMrz) {
  using namespace rfid_notifications;
  std::vector<uint32_t> issues;
  EXPECT_EQ(mrzStrictCheck(kTd1, issues), 0);
  EXPECT_EQ(mrzStrictCheck(kTd1Long, issues), 0);
  std::string td3 = kTd3;
  td3.erase(44, 1);
  EXPECT_EQ(mrzStrictCheck(td3, issues), 0);
  // A visa of the passport size is judged by the visa format of its layout.
  EXPECT_EQ(mrzStrictCheck(kMrvA, issues), 0);
  std::string visa = kMrvA;
  visa[1] = '1';
  mrzStrictCheck(visa, issues);
  EXPECT_NE(std::find(issues.begin(), issues.end(), 0x80000000u | ntfLDS_MRZ_DocumentType_Unknown), issues.end());

  std::string broken = kTd1;
  broken[36] = '3';  // date-of-birth check digit; the final digit follows it
  broken[59] = static_cast<char>('0' + CalcMrzCheckDigit(broken.substr(5, 25) + broken.substr(30, 7) +
                                                         broken.substr(38, 7) + broken.substr(48, 11)));
  ASSERT_EQ(mrzStrictCheck(broken, issues), 1);
  EXPECT_EQ(issues[0], 0x80022011u);
  EXPECT_EQ(issues[0] & 0x0FFFFFFF, ntfLDS_MRZ_DOB_IncorrectChecksum);

  std::string sex = kTd1;
  sex[37] = 'X';
  mrzStrictCheck(sex, issues);
  EXPECT_NE(std::find(issues.begin(), issues.end(), 0x80000000u | ntfLDS_MRZ_Sex_Incorrect), issues.end());

  std::string passport = td3;
  passport[1] = '1';
  mrzStrictCheck(passport, issues);
  EXPECT_NE(std::find(issues.begin(), issues.end(), 0x80000000u | ntfLDS_MRZ_DocumentType_Unknown), issues.end());

  // A filler in the document number's check digit counts 0: it does not
  // stand for the digit 6 of L898902C3. The final digit is made to follow.
  std::string fillerDigit = td3;
  fillerDigit[53] = '<';
  fillerDigit[87] = static_cast<char>('0' + CalcMrzCheckDigit(fillerDigit.substr(44, 10) + fillerDigit.substr(57, 7) +
                                                              fillerDigit.substr(65, 22)));
  ASSERT_EQ(mrzStrictCheck(fillerDigit, issues), 1);
  EXPECT_EQ(issues[0], 0x80000000u | ntfLDS_MRZ_Number_IncorrectChecksum);

  std::string voidName = td3;
  voidName.replace(5, 39, std::string(39, '<'));
  mrzStrictCheck(voidName, issues);
  EXPECT_NE(std::find(issues.begin(), issues.end(), 0x80000000u | ntfLDS_MRZ_Name_IsVoid), issues.end());

  EXPECT_EQ(mrzStrictCheck("", issues), -5001);
  EXPECT_EQ(mrzStrictCheck(kTd1.substr(0, 89), issues), -5003);
  EXPECT_EQ(mrzStrictCheck(kTd1.substr(0, 60), issues), -5007);
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(ldsMrzNotificationName(ntfLDS_MRZ_DOB_IncorrectChecksum), "ntfLDS_MRZ_DOB_IncorrectChecksum");
}

// The validity of one field of a parse by the project's formats.
int32_t validityOf(const std::string& mrz, const std::string& formatName, MrzFieldKey key) {
  const auto formats = MrzCorrectorInfo::instance()->formats();
  for (const auto& d : formats->descriptions) {
    if (d.formatName != formatName) continue;
    const MrzText t(candidateLinesFromText(mrz), d);
    TDocVisualExtendedField out{};
    computeFieldValidity(t, t.field(key), out);
    return out.Validity;
  }
  return -1;
}

TEST_F(MrzCorrectionEngineTest, ValidityRules) {
  const MrzFieldKey expiry{3, 0};
  std::string noExpiry = kTd3;
  noExpiry.replace(45 + 21, 7, "<<<<<<<");
  EXPECT_EQ(validityOf(noExpiry, "ID3_PASS_ICAO", expiry), 8);

  std::string mexican = kTd1;
  mexican.replace(2, 3, "MEX");
  mexican.replace(38, 7, "<<<<<<<");
  EXPECT_EQ(validityOf(mexican, "ID1_ICAO", expiry), 1);

  std::string zeros = kTd3;
  zeros.replace(45 + 21, 7, "0000000");
  EXPECT_EQ(validityOf(zeros, "ID3_PASS_ICAO", expiry), 4);

  std::string wrongDigit = kTd3;
  wrongDigit[45 + 27] = '8';
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2013, 1, 1); });
  EXPECT_EQ(validityOf(wrongDigit, "ID3_PASS_ICAO", expiry), 10);
  EXPECT_EQ(validityOf(kTd3, "ID3_PASS_ICAO", expiry), 8);
  mrz_error_corrector::setMrzClock([] { return mrz_test::day(2010, 1, 1); });

  std::string uncertain = kTd3;
  uncertain[45 + 40] = '?';  // a filler of the optional data; its check digit still holds
  EXPECT_EQ(validityOf(uncertain, "ID3_PASS_ICAO", {36, 0}), 5);
  std::string uncertainSex = kTd3;
  uncertainSex[45 + 20] = '?';
  EXPECT_EQ(validityOf(uncertainSex, "ID3_PASS_ICAO", {12, 0}), 4);
}

// A Czech identity card of a woman shows her personal number with the month
// plus 50; a number whose third digit already carries it stays a number.
TEST(MrzTextHelpersTest, CzechPersonalNumberOfAWoman) {
  const char* const format = R"([{"formatName": "ID1_TEST_CZE", "formatSize": "ID-1", "linesCount": 3,
    "lineLength": 30, "fields": [
      {"e_type": 0, "line": 1, "pos": 1, "len": 2}, {"e_type": 1, "line": 1, "pos": 3, "len": 3},
      {"e_type": 2, "line": 1, "pos": 6, "len": 9}, {"e_type": 7, "line": 1, "pos": 16, "len": 10},
      {"e_type": 12, "line": 2, "pos": 8, "len": 1}]}])";
  std::vector<MrzFormatDescription> formats;
  CJsonMrzFormatDescriptionParser::Parse(format, formats);
  ASSERT_EQ(formats.size(), 1u);
  const struct {
    const char* read;
    const char* shown;
  } cases[] = {{"7401121234", "7451121234"}, {"7451121234", "7451121234"}, {"7471121234", "7471121234"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    const std::string mrz = "IDCZE123456789<" + std::string(c.read) + "<<<<<" + "7401122F" + std::string(22, '<') +
                            std::string(30, '<');
    const MrzText parsed(candidateLinesFromText(mrz), formats[0]);
    ASSERT_TRUE(parsed.isSupported());
    std::unique_ptr<TDocVisualExtendedInfo, MrzTextResultDeleter> result(makeMrzStringsResult(mrz));
    appendMrzTextFields(parsed, *result);
    EXPECT_EQ(fieldsOf(*result)[k(7, 0)].text, c.shown);
  }
}

TEST(MrzTextHelpersTest, NamesAndValues) {
  EXPECT_EQ(fieldTypeName(-1), "ft_Empty_Field");
  EXPECT_EQ(fieldTypeName(-3), "ft_Empty_Field3");
  EXPECT_EQ(fieldTypeName(-100), "ft_Generated_Field");
  EXPECT_EQ(fieldDisplayName(84), "Final Checkdigit");
  EXPECT_EQ(countMrzLines("A^^B^"), 2);
  MrzText standard;
  standard.isStandard = true;
  EXPECT_EQ(fieldValueText(standard, {2, 0}, "L898902C<"), "L898902C");
  EXPECT_EQ(fieldValueText(standard, {2, 0}, "ABC<12"), "ABC12");
  EXPECT_EQ(fieldValueText(standard, {2, 0}, "AB<123456"), "AB 123456");
  EXPECT_EQ(fieldValueText(standard, {25, 0}, "SMITH<<JOHN<PAUL<<<<"), "SMITH  JOHN PAUL");
  EXPECT_EQ(fieldValueText(standard, {8, 0}, "SMITH<<JOHN<PAUL<<<<"), "SMITH JOHN PAUL");
  EXPECT_EQ(fieldValueText(standard, {8, 0}, "<<<<"), "<<<<");
  EXPECT_EQ(fieldValueText(standard, {3, 0}, "12<<<<"), "12<<<<");
}

}  // namespace

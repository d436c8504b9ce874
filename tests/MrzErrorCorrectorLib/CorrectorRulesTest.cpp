// One table over the rules of the field, date and checksum correctors: each
// row computes a text (or the message of what it throws) and names the
// expected text.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <regex>

#include "MrzErrorCorrectorLib/ChecksumCorrectors.h"
#include "MrzErrorCorrectorLib/DateRules.h"
#include "MrzErrorCorrectorLib/FieldCorrectors/FieldCorrectors.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "MrzTestData.h"

using namespace mrz_error_corrector;

namespace {

CandidateString cs(std::vector<SymbolCandidates> positions) { return CandidateString(std::move(positions)); }

Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

std::string yes(bool b) { return b ? "valid" : "invalid"; }

std::string checkOf(const IFieldCorrector& c, const std::string& text) { return yes(c.check(text)); }

// A parse holding the given fields, for the checksum correctors.
MrzText mrzWith(std::vector<MrzTextField> fields, MrzSize size = MrzSize_None, const std::string& name = "T") {
  MrzText t;
  t.formatName = name;
  t.formatSize = size;
  t.fields = std::move(fields);
  return t;
}

MrzTextField textField(MrzFieldKey key, const std::string& text, CandidateString candidates = {}) {
  MrzTextField f;
  f.description.key = key;
  f.text = text;
  f.candidates = candidates.empty() ? CandidateString::fromText(text, 90) : std::move(candidates);
  return f;
}

std::string corrections(const IChecksumCorrector& c, const MrzText& t) {
  std::string out;
  for (const auto& [key, field] : c.correct(t)) out += std::to_string(key.type) + "=" + field.text + ";";
  return out;
}

std::string expiryWithShift(int months, const std::string& text) {
  ProcessParams params;
  params.shiftExpiryDate = months;
  ScopedProcessParams scope(&params);
  return yes(CExpiryDateCorrector_YYMMDD(false, Json::Value()).check(text));
}

struct Row {
  const char* rule;
  std::function<std::string()> actual;
  std::string expected;
};

TEST(CorrectorRulesTest, Table) {
  const CandidateString ninety = cs({{{'A', 90}, {'B', 12}}, {{'C', 90}, {'D', 13}}});
  const CandidateString ninety14 = cs({{{'A', 90}, {'B', 12}}, {{'C', 90}, {'D', 14}}});
  const auto luhn = CLuhnFormulaChecksumCorrector({84, 0}, {});
  const auto icao = CIcaoChecksumCorrector({80, 0}, {{2, 0}});
  const auto romania = CRomaniaChecksumCorrector({84, 0}, {});
  const auto kuwait = CKuwaitChecksumCorrector({84, 0}, {});

  const Row rows[] = {
      // Acceptance of a correction.
      {"13.9 per cent gives the best text", [&] { return acceptCorrection("BD", ninety); }, "AC"},
      {"14.4 per cent keeps the correction", [&] { return acceptCorrection("BD", ninety14); }, "BD"},
      {"no alternative gives the best text", [&] { return acceptCorrection("BZ", ninety); }, "AC"},
      {"an empty position keeps the correction",
       [&] {
         return acceptCorrection("XY", cs({{}, {{'Y', 50}}}));
       },
       "XY"},
      // Factories.
      {"no name", [] { return yes(createFieldCorrector(json("{}"), 3) != nullptr); }, "invalid"},
      {"unknown name", [] { return yes(createFieldCorrector(json(R"({"name":"CNope"})"), 3) != nullptr); }, "invalid"},
      {"list without array",
       [] {
         return yes(createFieldCorrector(json(R"({"name":"COneOfListCorrector","arguments":"AB"})"), 2) != nullptr);
       },
       "invalid"},
      {"document codes with an empty member",
       [] {
         return yes(createFieldCorrector(json(R"({"name":"CDocumentCodeCorrector","arguments":{"D":[]}})"), 2) !=
                    nullptr);
       },
       "invalid"},
      {"alphabet without arguments corrects to the best text",
       [] {
         return createFieldCorrector(json(R"({"name":"CAlphabetCorrector"})"), 1)->correct(cs({{{'Q', 70}}}));
       },
       "Q"},
      {"alphabet without arguments rejects text",
       [] { return checkOf(*createFieldCorrector(json(R"({"name":"CAlphabetCorrector"})"), 1), "Q"); }, "invalid"},
      {"mask sizes its sub-correctors by run",
       [] {
         return createFieldCorrector(
                    json(R"({"name":"CMaskCorrector","arguments":["001","CLetterCorrector","CDigitCorrector"]})"), 3)
             ->getMask();
       },
       "CCD"},
      {"mask of another size",
       [] {
         return createFieldCorrector(
                    json(R"({"name":"CMaskCorrector","arguments":["001","CLetterCorrector","CDigitCorrector"]})"), 4)
             ->getMask();
       },
       "throw:Invalid field size"},
      {"mask with an unknown sub-corrector",
       [] {
         return createFieldCorrector(
                    json(R"({"name":"CMaskCorrector","arguments":["0012","CLetterCorrector","CDigitCorrector","X"]})"),
                    4)
             ->getMask();
       },
       "throw:CorrectorXdoes not exist"},
      // Character classes, lists and masks.
      {"digit from a look-alike",
       [] {
         return CDigitCorrector(2).correct(cs({{{'O', 90}, {'0', 60}}, {{'5', 95}}}));
       },
       "05"},
      {"digit from a weak look-alike",
       [] {
         return CDigitCorrector(2).correct(cs({{{'O', 90}, {'0', 10}}, {{'5', 95}}}));
       },
       "05"},
      {"no digit offered",
       [] {
         return CDigitCorrector(2).correct(cs({{{'O', 90}}, {{'5', 95}}}));
       },
       "O5"},
      {"sex of two positions",
       [] {
         return CSexCorrector().correct(cs({{{'M', 90}}, {{'F', 90}}}));
       },
       "throw:Invalid field size"},
      {"sex H kept",
       [] {
         return CSexCorrector().correct(cs({{{'H', 90}, {'N', 5}}}));
       },
       "H"},
      {"sex H checks", [] { return checkOf(CSexCorrector(), "H"); }, "valid"},
      {"name filler tail cleaned",
       [] {
         auto c = CandidateString::fromText("AB<<<<C<<", 90);
         c[6].push_back({'<', 80});
         return CNameCorrector(9).correct(c);
       },
       "AB<<<<<<<"},
      {"name tail without filler alternative",
       [] { return CNameCorrector(9).correct(CandidateString::fromText("AB<<<<C<<", 90)); }, "AB<<<<C<<"},
      {"name after three fillers", [] { return CNameCorrector(8).correct(CandidateString::fromText("AB<<<C<<", 90)); },
       "AB<<<C<<"},
      {"name followed by a letter",
       [] { return CNameCorrector(9).correct(CandidateString::fromText("AB<<<<C<D", 90)); }, "AB<<<<C<D"},
      {"list picks the most probable value",
       [] {
         return COneOfListCorrector({"AB", "AC"}).correct(cs({{{'A', 90}}, {{'D', 80}, {'C', 70}, {'B', 60}}}));
       },
       "AC"},
      {"list without a match",
       [] {
         return COneOfListCorrector({"AB", "AC"}).correct(cs({{{'A', 90}}, {{'D', 80}}}));
       },
       "AD"},
      {"list of mixed lengths",
       [] {
         return COneOfListCorrector({"AB", "ABC"}).getMask();
       },
       "throw:Possible document codes are different length"},
      {"country: pruned alternative",
       [] {
         return CCountryCodeCorrector().correct(cs({{{'D', 99}}, {{'0', 80}, {'E', 30}}, {{'U', 99}}}));
       },
       "D0U"},
      {"country: look-alike kept",
       [] {
         return CCountryCodeCorrector().correct(cs({{{'D', 99}}, {{'0', 80}, {'O', 30}}, {{'M', 99}}}));
       },
       "DOM"},
      {"country check", [] { return checkOf(CCountryCodeCorrector(), "UTO"); }, "valid"},
      {"mask: letters then digits",
       [] {
         CMaskCorrector mask("0011", {std::make_shared<CLetterCorrector>(2), std::make_shared<CDigitCorrector>(2)});
         return mask.correct(cs({{{'8', 90}, {'B', 80}}, {{'A', 90}}, {{'O', 90}, {'0', 80}}, {{'1', 90}}})) + "/" +
                mask.getMask();
       },
       "BA01/CCDD"},
      {"mask with too few sub-correctors",
       [] {
         try {
           return CMaskCorrector("0011", {std::make_shared<CLetterCorrector>(2)})
               .correct(CandidateString::fromText("AB12"));
         } catch (const std::out_of_range&) {
           return std::string("out of range");
         }
       },
       "out of range"},
      {"mask of non-digits", [] { return CMaskCorrector("0a", {}).getMask(); },
       "throw:Mask contains not digit elements"},
      {"any symbol ignores the size", [] { return CAnySymbolCorrector(3).correct(CandidateString::fromText("AB")); },
       "AB"},
      {"any symbol checks the size", [] { return checkOf(CAnySymbolCorrector(3), "AB"); }, "invalid"},
      // Dates, today being 2010-01-01.
      {"31 December 1999", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "991231"); }, "valid"},
      {"29 February 2000", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "000229"); }, "valid"},
      {"29 February 2001", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "010229"); }, "invalid"},
      {"today is not in the past", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "100101"); }, "invalid"},
      {"tomorrow is a century ago", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "100102"); }, "valid"},
      {"all fillers", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "<<<<<<"); }, "valid"},
      {"year only", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "99<<<<"); }, "valid"},
      {"filler inside the year", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "1<0101"); }, "invalid"},
      {"month 00", [] { return checkOf(CDateOrFillersCorrector_YYMMDD(false), "990001"); }, "valid"},
      {"either order", [] { return checkOf(CDateOrFillersCorrector(false), "311299"); }, "valid"},
      {"expiry later", [] { return checkOf(CExpiryDateCorrector_YYMMDD(false, Json::Value()), "150101"); }, "valid"},
      {"expired yesterday", [] { return checkOf(CExpiryDateCorrector_YYMMDD(false, Json::Value()), "091231"); },
       "invalid"},
      {"expires today", [] { return checkOf(CExpiryDateCorrector_YYMMDD(false, Json::Value()), "100101"); }, "valid"},
      {"expiry month 00", [] { return checkOf(CExpiryDateCorrector_YYMMDD(false, Json::Value()), "990001"); },
       "invalid"},
      {"next century", [] { return checkOf(CExpiryDateCorrector_YYMMDD(true, Json::Value()), "091231"); }, "valid"},
      {"next century for special dates only",
       [] { return checkOf(CExpiryDateCorrector_YYMMDD(true, json(R"(["99****"])")), "091231"); }, "invalid"},
      {"shifted expiry", [] { return expiryWithShift(1, "091215"); }, "valid"},
      {"unshifted expiry", [] { return expiryWithShift(0, "091215"); }, "invalid"},
      {"year and month", [] { return checkOf(CDateOrFillersCorrector_YYMM(false), "9912"); }, "valid"},
      {"year and month too short", [] { return checkOf(CDateOrFillersCorrector_YYMM(false), "991"); }, "invalid"},
      {"year and month of five",
       [] { return CDateOrFillersCorrector_YYMM(false).correct(CandidateString::fromText("99121")); }, ""},
      {"fillers win a tie",
       [] {
         return chooseDigitsOrFillers(cs({{{'<', 60}, {'1', 40}}, {{'<', 70}}}));
       },
       "<<"},
      {"digits win",
       [] {
         return chooseDigitsOrFillers(cs({{{'8', 60}, {'<', 40}}, {{'1', 70}, {'<', 20}}}));
       },
       "81"},
      {"neither reading",
       [] {
         return chooseDigitsOrFillers(cs({{{'A', 90}}, {{'B', 90}}}));
       },
       "AB"},
      // Checksums.
      {"ICAO picks the higher sum over the likelier digit",
       [&] {
         const MrzText t = mrzWith({textField({2, 0}, "81", cs({{{'8', 95}, {'B', 92}}, {{'1', 99}}})),
                                    textField({80, 0}, "0", cs({{{'0', 90}, {'9', 40}}}))});
         return yes(icao.check(t)) + ":" + corrections(icao, t);
       },
       "invalid:2=81;80=9;"},
      {"ICAO matching digit gives nothing",
       [&] {
         return corrections(icao, mrzWith({textField({2, 0}, "81"), textField({80, 0}, "9")}));
       },
       ""},
      // No single look-alike change of "111" (I11, 1I1, 11I) gives 5 either.
      {"ICAO gives up above ten combinations",
       [&] {
         const SymbolCandidates three = {{'1', 90}, {'2', 88}, {'3', 86}};
         return corrections(icao,
                            mrzWith({textField({2, 0}, "111", cs({three, three, three})), textField({80, 0}, "5")}));
       },
       ""},
      {"ICAO past ten combinations takes the one look-alike change that matches",
       [&] {
         const SymbolCandidates three = {{'1', 90}, {'2', 88}, {'3', 86}};
         return corrections(icao,
                            mrzWith({textField({2, 0}, "111", cs({three, three, three})), textField({80, 0}, "0")}));
       },
       "2=I11;"},
      {"ICAO without alternatives takes the one look-alike change that matches",
       [&] { return corrections(icao, mrzWith({textField({2, 0}, "DOJUB0UEL"), textField({80, 0}, "6")})); },
       "2=D0JUB0UEL;"},
      // D for 0 and 8 for B both give 6: which one was misread is unknown.
      {"ICAO takes no look-alike change when two match",
       [&] { return corrections(icao, mrzWith({textField({2, 0}, "00JUB0UEL"), textField({80, 0}, "6")})); },
       ""},
      {"ICAO takes no look-alike change that breaks a verified check digit over several fields",
       [&] {
         CIcaoChecksumCorrector composite({81, 0}, {{2, 0}, {80, 0}});
         MrzText t = mrzWith({textField({2, 0}, "DOJUB0UEL"), textField({80, 0}, "6"), textField({81, 0}, "X")});
         t.field({81, 0}).text = std::to_string(composite.calculateFor(t));
         t.field({81, 0}).description.checksumCorrector = composite.create({81, 0}, {{2, 0}, {80, 0}});
         return corrections(icao, t);
       },
       ""},
      {"Luhn searches every combination",
       [&] {
         const SymbolCandidates three = {{'1', 90}, {'2', 88}, {'3', 86}};
         const CLuhnFormulaChecksumCorrector l({80, 0}, {{2, 0}});
         return corrections(l, mrzWith({textField({2, 0}, "111", cs({three, three, three})), textField({80, 0}, "0")}));
       },
       "2=123;80=0;"},
      {"ICAO removes fillers of an ID-1 number",
       [&] {
         return icao.getCheckedText(mrzWith({textField({2, 0}, "12345678<"), textField({80, 0}, "0")}, MrzSize_ID1));
       },
       "12345678"},
      {"ICAO drops the last character for Nigeria",
       [&] {
         return icao.getCheckedText(
             mrzWith({textField({2, 0}, "12345678<"), textField({80, 0}, "0")}, MrzSize_ID1, "ID1_Card_NGA"));
       },
       "1234567"},
      {"ICAO specimen number", [&] { return std::to_string(icao.calculate("D23145890")); }, "7"},
      {"ICAO outside the alphabet", [&] { return std::to_string(icao.calculate("D2*")); }, "10"},
      {"always-true checksum",
       [] {
         return yes(createChecksumCorrector(json(R"({"name":"CAlwaysTrueChecksumCorrector"})"), {80, 0}) != nullptr);
       },
       "invalid"},
      {"checksum arguments not an array",
       [] {
         return yes(createChecksumCorrector(json(R"({"name":"CIcaoChecksumCorrector","e_arguments":5})"), {80, 0}) !=
                    nullptr);
       },
       "invalid"},
      {"unknown checksum",
       [] {
         return yes(createChecksumCorrector(json(R"({"name":"X"})"), {80, 0}) != nullptr);
       },
       "throw:Unknown checksum corrector: X"},
      {"Luhn of 123", [&] { return std::to_string(luhn.calculate("123")); }, "0"},
      {"Luhn of 12", [&] { return std::to_string(luhn.calculate("12")); }, "5"},
      {"Luhn keeps the place of a filler", [&] { return std::to_string(luhn.calculate("1<3")); }, "2"},
      {"Luhn 79927398713", [&] { return std::to_string(luhn.calculate("7992739871")); }, "3"},
      {"Romania of 11 digits", [&] { return std::to_string(romania.calculate("12345678901")); }, "10"},
      {"Romania", [&] { return std::to_string(romania.calculate("123456789012")); }, "8"},
      {"Kuwait sum divisible by 11", [&] { return std::to_string(kuwait.calculate("00000000000")); }, "11"},
      {"missing field",
       [&] {
         return yes(icao.check(mrzWith({textField({80, 0}, "0")})));
       },
       "throw:Field does not exists"},
  };
  for (const Row& row : rows) {
    std::string actual;
    try {
      actual = row.actual();
    } catch (const std::exception& e) {
      // The message part of the correctors' failure text.
      std::string what = e.what();
      const auto at = what.find("\nMsg: ");
      actual = "throw:" + (at == std::string::npos ? what : what.substr(at + 6));
    }
    EXPECT_EQ(actual, row.expected) << row.rule;
  }
}

TEST(CorrectorRulesTest, FailureTextNamesTheSourceAndLine) {
  const struct {
    std::function<void()> raise;
    const char* path;
    const char* message;
  } cases[] = {
      {[] { CDigitCorrector(3).correct(CandidateString::fromText("12")); }, "CDigitCorrector", "Invalid field size"},
      {[] { CExpiryDateCorrector_DDMMYY(false, Json::Value()).correct(CandidateString::fromText("12")); },
       "CExpiryDateCorrector_DDMMYY", "Invalid field size"},
      {[] { CDocumentCodeCorrector({}); }, "COneOfListCorrector", "Possible document codes list is empty"},
      {[] { CMaskCorrector("x", {}); }, "CMaskCorrector", "Mask contains not digit elements"},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.path << " raised nothing";
    } catch (const std::logic_error& e) {
      const std::regex form(std::string("File: MrzErrorCorrectorLib/FieldCorrectors/") + c.path +
                            "\nLine: [1-9][0-9]*\nMsg: " + c.message);
      EXPECT_TRUE(std::regex_match(e.what(), form)) << e.what();
    }
  }
}

}  // namespace

// The Mexican, Korean, Gulf, Mauritian and driving-licence number rules, the
// initials rule and the partial-date comparisons: python3-stdnum's judgement
// of population codes, registration numbers and identity numbers as the
// oracle, the Mexican state table against ISO 3166-2 in iso-codes, and
// tables of the layouts' edge cases.
#include <gtest/gtest.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "LexRunFixture.h"
#include "LexSubFields.h"
#include "lex/LexSources.h"
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexNumberRules.h"
#include "results/rcl_holder.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using lextest::ValueEntry;

using lextest::kMrz;
using lextest::kVisual;
using lextest::kBarcode;
using lextest::kChip;
// The rules read the name and address and write the sex under the Mexican LCID, while the date of
// birth (5) and place of birth (6) are expected without one. Looking up plain 12 here would find
// nothing.
const int32_t kMexSex = MakeFieldTypeWord(12, 0x080A);
const int32_t kMexName = MakeFieldTypeWord(25, 0x080A);
const int32_t kMexAddress = MakeFieldTypeWord(17, 0x080A);

// A file that can't be opened yields empty text here, not an error. The callers therefore assert
// that entries exist before they loop.
Json::Value ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return lextest::ParseJson(text.str());
}

// Entries are grouped under curp, rrn and mu_nid. Each entry has a number that must pass and,
// under altered, copies stored as a pair: the changed text first, then the oracle's verdict on it.
Json::Value NumberRuleFixtures() {
  return ReadJson(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex/number_rule_fixtures.json");
}

// The rule listed for the word, run through the module's dispatch.
void Dispatch(LexFieldList& list, LexDataMT& data, const std::string& rule, int32_t word = 7) {
  // Replaces the whole rule table, so no other rule is listed during the call: CHECK_KOR with the
  // default word gives {"CHECK_KOR": [7]}. The value under test also has to name the rule in its
  // own rules list, which each caller sets through MakeField.
  data.customRules = lextest::ParseJson("{\"" + rule + "\": [" + std::to_string(word) + "]}");
  Lex::applyCheckRules(list, data, Json::Value());
}

// Looks at one container type only and returns the first such value. The pointer leads into the
// list, and a rule can append fields and values, so fetch it after the rule has run and not
// before.
LexFieldValue* First(LexFieldList& list, int32_t word, int32_t kind = kVisual) {
  LexField* field = list.find(word);
  if (!field) return nullptr;
  for (LexFieldValue& v : field->values)
    if (v.containerType == kind) return &v;
  return nullptr;
}

// The text "(none)" marks a missing value, so a case table can tell it from a value that exists
// with empty text.
std::string TextOf(LexFieldList& list, int32_t word, int32_t kind = kVisual) {
  const LexFieldValue* v = First(list, word, kind);
  return v ? Text(*v) : "(none)";
}

// Reads fixed positions of yyyy-mm-dd: characters 0 to 3, 5 to 6 and 8 to 9. A text without digits
// there makes std::stoi throw, which fails the test.
int64_t DayOfIso(const std::string& iso) {
  return Day(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}

// Every suite runs with the sub-field table loaded, a fixed today and a
// date format of its own.
class NumberRuleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  // GoogleTest creates a new fixture object for each test, so the fixed day is set anew every
  // time. The cases count on it for two-digit years: 80 has to read as 1980, and 85 as 1985 and
  // not a year still to come.
  lextest::FixedToday today{2026, 6, 1};
};
// The derived classes add nothing but a suite name. GoogleTest runs the static set-up and
// tear-down per suite, so the sub-field table is loaded and unloaded once for each of them, and a
// filter can select one group of rules.
class LexInitials : public NumberRuleSuite {};
class LexBirthNumbers : public NumberRuleSuite {};
class LexLicences : public NumberRuleSuite {};
class LexPartialDates : public NumberRuleSuite {};
class LexMexicanCodes : public NumberRuleSuite {};
class LexMexicanStates : public NumberRuleSuite {};
class LexNumberRuleOracle : public NumberRuleSuite {};
class LexNumberRuleSteps : public NumberRuleSuite {};

// ---------------------------------------------------------------- oracles

TEST_F(LexNumberRuleOracle, MexicanPopulationCodes) {
  const Json::Value fixtures = NumberRuleFixtures();
  // An empty array would let the loop below pass without checking a single number.
  ASSERT_GT(fixtures["curp"].size(), 0u);
  const auto states = Lex::mexicanStates();
  for (const Json::Value& entry : fixtures["curp"]) {
    const std::string number = entry["number"].asString();
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = true;
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, number, "", {"CHECK_MEX_PN"}}}));
    Dispatch(list, data, "CHECK_MEX_PN");
    EXPECT_EQ(list.find(7)->values[0].status, 1) << number;
    // Has to be an ASSERT, because the next line dereferences the pointer. The date of birth was
    // not in the list beforehand, so finding one also shows that the rule appended it.
    ASSERT_NE(First(list, 5), nullptr) << number;
    EXPECT_EQ(First(list, 5)->date, DayOfIso(entry["birth"].asString())) << number;
    EXPECT_EQ(TextOf(list, kMexSex), entry["sex"].asString()) << number;
    EXPECT_EQ(TextOf(list, 6), UncheckedWStrToUtf8(states.at(Utf8ToWStr(entry["state"].asString())).fullName))
        << number;

    // Altered copies stdnum rejects. The check character at position 18 is
    // not part of the rule, so a code differing only there stays verified.
    const struct {
      const char* kind;
      int32_t status;
    } altered[] = {{"state", 12}, {"month", 12}, {"check", 1}};
    for (const auto& a : altered) {
      const Json::Value& copy = entry["altered"][a.kind];
      // Makes sure that the oracle really rejects the copy. If it accepted the altered number, the
      // status expected below would say nothing about the rule.
      ASSERT_FALSE(copy[1].asBool());
      // A fresh list keeps the date, sex and place derived from the good number away from the
      // altered one. Left in place, they would be compared with it and could change its status.
      LexFieldList other;
      other.push_back(MakeField(7, {{kVisual, copy[0].asString(), "", {"CHECK_MEX_PN"}}}));
      Dispatch(other, data, "CHECK_MEX_PN");
      EXPECT_EQ(other.find(7)->values[0].status, a.status) << copy[0].asString();
    }
  }
}

TEST_F(LexNumberRuleOracle, KoreanRegistrationNumbers) {
  const Json::Value fixtures = NumberRuleFixtures();
  ASSERT_GT(fixtures["rrn"].size(), 0u);
  for (const Json::Value& entry : fixtures["rrn"]) {
    const std::string number = entry["number"].asString();
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = true;
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, number, "", {"CHECK_KOR"}}}));
    Dispatch(list, data, "CHECK_KOR");
    EXPECT_EQ(list.find(7)->values[0].status, 1) << number;
    ASSERT_NE(First(list, 5), nullptr);
    EXPECT_EQ(First(list, 5)->date, DayOfIso(entry["birth"].asString())) << number;
    ASSERT_NE(First(list, 12), nullptr);
    EXPECT_EQ(TextOf(list, 12), entry["sex"].asString()) << number;
    EXPECT_EQ(First(list, 12)->status, 1) << number;
    // The region is the eighth and ninth digit, after six digits of birth date and one for sex and
    // century. In 8503152123450 that is 12, which the cases further down expect to be Busan.
    const std::u16string region = Lex::korRegionName(Utf8ToWStr(number.substr(7, 2)));
    EXPECT_FALSE(region.empty()) << number;
    EXPECT_EQ(TextOf(list, 6), UncheckedWStrToUtf8(region)) << number;

    const Json::Value& copy = entry["altered"]["check"];
    ASSERT_FALSE(copy[1].asBool());
    LexFieldList other;
    other.push_back(MakeField(7, {{kVisual, copy[0].asString(), "", {"CHECK_KOR"}}}));
    Dispatch(other, data, "CHECK_KOR");
    // An altered check digit gives 10, which sets it apart from 12 for contradicting data and 15
    // for a number of the wrong length.
    EXPECT_EQ(other.find(7)->values[0].status, 10) << copy[0].asString();
  }
}

TEST_F(LexNumberRuleOracle, MauritianIdentityNumbers) {
  const Json::Value fixtures = NumberRuleFixtures();
  ASSERT_GT(fixtures["mu_nid"].size(), 0u);
  for (const Json::Value& entry : fixtures["mu_nid"]) {
    const std::string number = entry["number"].asString();
    // The check is a weighted sum by 17, with weights 14 down to 2 and A counted as 10. For
    // A150385000010G the sum is 358, remainder 1, and 17 - 1 = 16 is written G. For A1503850000010
    // it is 357, remainder 0, and the check character is 0.
    EXPECT_EQ(Lex::musCheckCharacter(Utf8ToWStr(number)), 1) << number;
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = true;
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, number, "", {"CHECK_MUS_PN"}}}));
    Dispatch(list, data, "CHECK_MUS_PN");
    EXPECT_EQ(list.find(7)->values[0].status, 1) << number;
    // Unlike the Mexican and Korean rules, this one derives no date, although the number carries
    // one in its second to seventh characters.
    EXPECT_EQ(list.find(5), nullptr) << "no date of birth is appended";

    const Json::Value& copy = entry["altered"]["check"];
    ASSERT_FALSE(copy[1].asBool());
    LexFieldList other;
    other.push_back(MakeField(7, {{kVisual, copy[0].asString(), "", {"CHECK_MUS_PN"}}}));
    Dispatch(other, data, "CHECK_MUS_PN");
    EXPECT_EQ(other.find(7)->values[0].status, 10) << copy[0].asString();
  }
}

// ------------------------------------------------------------ Mexican codes

TEST_F(LexMexicanStates, TableAgainstIsoCodes) {
  // Needs the iso-codes package on the test machine. If the file is absent, the run can't get past
  // the count of names asserted below.
  const Json::Value iso = ReadJson("/usr/share/iso-codes/json/iso_3166-2.json");
  UErrorCode error = U_ZERO_ERROR;
  // Splits accented letters, drops the marks, joins the rest again and makes capitals, so that
  // México becomes MEXICO. The table's names are plain capitals and would not match the ISO
  // spelling otherwise.
  std::unique_ptr<icu::Transliterator> plain(icu::Transliterator::createInstance(
      "NFD; [:Nonspacing Mark:] Remove; NFC; Upper", UTRANS_FORWARD, error));
  ASSERT_TRUE(U_SUCCESS(error));
  std::vector<std::u16string> names;
  for (const Json::Value& entry : iso["3166-2"]) {
    // Calling rfind with position 0 is a test for a prefix: only subdivisions of Mexico, whose
    // codes start with MX-, are kept.
    if (entry["code"].asString().rfind("MX-", 0) != 0) continue;
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(entry["name"].asString());
    plain->transliterate(name);
    // The length is passed explicitly because the buffer of an ICU string need not end in a zero.
    names.emplace_back(reinterpret_cast<const char16_t*>(name.getBuffer()), name.length());
  }
  ASSERT_GE(names.size(), 32u);
  const auto states = Lex::mexicanStates();
  // The 32 federal entities plus NE, the code for a birth abroad, which has a name but no number.
  EXPECT_EQ(states.size(), 33u);
  std::set<std::u16string> numbers;
  for (const auto& [code, state] : states) {
    if (code == u"NE") {
      EXPECT_EQ(state.fullName, u"NACIDO EN EL EXTRANJERO");
      EXPECT_TRUE(state.number.empty());
      continue;
    }
    numbers.insert(state.number);
    // The number has already been put in the set, so this entry still counts towards the 32. Only
    // the comparison of names is skipped.
    if (state.fullName == u"DISTRITO FEDERAL") continue;  // now Ciudad de Mexico
    bool found = false;
    // The ISO name only has to begin with the table's name, since the official form can be longer
    // than the one used in documents.
    for (const std::u16string& name : names) found = found || name.rfind(state.fullName, 0) == 0;
    EXPECT_TRUE(found) << UncheckedWStrToUtf8(state.fullName);
  }
  // The set drops duplicates, so a size of 32 means that no two states share a number. The lowest
  // and highest then have to be 01 and 32.
  EXPECT_EQ(numbers.size(), 32u);
  EXPECT_EQ(*numbers.begin(), u"01");
  EXPECT_EQ(*numbers.rbegin(), u"32");
}

TEST_F(LexMexicanCodes, NameSplitting) {
  struct Case {
    const char* name;
    // True asks for the parts the population code uses, false for those of the voter key. The two
    // differ in the given name: JOSE MARIA becomes MARIA for the first and JS for the second.
    bool personalCode;
    const char* s1;
    const char* s2;
    const char* g;
  };
  // DE goes only as a word of its own: SAN DE LUNA becomes SAN LUNA, but ADE LUNA and ANDE LUNA
  // stay whole. The name must hold exactly three parts, none of them empty. GOMEZ^^JUAN, a fourth
  // part or a name without carets clears all three outputs.
  const Case cases[] = {
      {"DE LA TORRE^MARIA JOSE^J LUIS", true, "TORRE", "JOSE", "LUIS"},
      {"DE LA TORRE^MARIA JOSE^J LUIS", false, "TORRE", "MARIA", "J"},
      {"GOMEZ^LOPEZ^JOSE MARIA", true, "GOMEZ", "LOPEZ", "MARIA"},
      {"GOMEZ^LOPEZ^JOSE MARIA", false, "GOMEZ", "LOPEZ", "JS"},
      {"GOMEZ^LOPEZ^A MARIA", true, "GOMEZ", "LOPEZ", "AXMARIA"},
      {"GOMEZ^LOPEZ^A MARIA", false, "GOMEZ", "LOPEZ", "MARIA"},
      {"GOMEZ^LOPEZ^MA GUADALUPE", true, "GOMEZ", "LOPEZ", "GUADALUPE"},
      {"GOMEZ^LOPEZ^MA GUADALUPE", false, "GOMEZ", "LOPEZ", "MA GUADALUPE"},
      {"O'BRIEN^SAN DE LUNA^ADE LUNA", true, "OBRIEN", "SAN LUNA", "ADE LUNA"},
      {"GOMEZ^ANDE LUNA^JUAN", true, "GOMEZ", "ANDE LUNA", "JUAN"},
      {"GOMEZ^^JUAN", true, "", "", ""},
      {"GOMEZ^LOPEZ^JUAN^PEDRO", true, "", "", ""},
      {"GOMEZ LOPEZ JUAN", true, "", "", ""},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    // The MRZ value stands first on purpose: taking the first value instead of the visual one
    // would return MRZ, NAME and X.
    list.push_back(MakeField(kMexName, {{kMrz, "MRZ^NAME^X", ""}, {kVisual, c.name, ""}}));
    // The outputs start with old text, so the rows that expect empty strings prove that the call
    // clears them and doesn't just leave them alone.
    std::u16string s1 = u"old", s2 = u"old", g = u"old";
    Lex::splitMexicanNames(list, s1, s2, g, c.personalCode);
    EXPECT_EQ(UncheckedWStrToUtf8(s1), c.s1) << c.name << " " << c.personalCode;
    EXPECT_EQ(UncheckedWStrToUtf8(s2), c.s2) << c.name << " " << c.personalCode;
    EXPECT_EQ(UncheckedWStrToUtf8(g), c.g) << c.name << " " << c.personalCode;
  }
  LexFieldList none;
  std::u16string s1 = u"old", s2, g;
  Lex::splitMexicanNames(none, s1, s2, g, true);
  EXPECT_TRUE(s1.empty()) << "no visual name value";
}

TEST_F(LexMexicanCodes, InnerLetters) {
  struct Case {
    const char* name;
    char16_t personalCode, voterKey;
  };
  // The first letter is passed over and the next consonant taken, so GOMEZ gives M. MUÑOZ gives X
  // for the population code but Z for the voter key, which moves on past the Ñ. When no consonant
  // follows, as in AE, the population code gets X and the voter key E. A name of one letter or
  // none gives X for both.
  const Case cases[] = {
      {"GOMEZ", u'M', u'M'},      {"MUÑOZ", u'X', u'Z'},       {"A", u'X', u'X'},
      {"AE", u'X', u'E'},         {"PEREZ-LUNA", u'R', u'E'},  {"OE E", u'X', u'E'},
      {"JUAN", u'N', u'N'},       {"", u'X', u'X'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lex::mexInnerLetter(Utf8ToWStr(c.name), true), c.personalCode) << c.name;
    EXPECT_EQ(Lex::mexInnerLetter(Utf8ToWStr(c.name), false), c.voterKey) << c.name;
  }
}

// GOMEZ LOPEZ JUAN, born 12 May 1980, man, Distrito Federal.
constexpr const char* kCurp = "GOLJ800512HDFMPN05";
// GM, LP and JN are the first letter and inner consonant of GOMEZ, LOPEZ and JUAN. After them come
// 800512 for the birth date, 09 as the number of Distrito Federal, and H for a man. The population
// code above holds the same facts but writes the state as DF and the sex before it.
constexpr const char* kVoterKey = "GMLPJN80051209H000";

// The document of one Mexican case: the code in field 7 and the holder's name beside it. A null
// name leaves the name field out entirely, which is not the same as a name that doesn't split in
// three.
struct MexRun {
  LexFieldList list;
  LexDataMT data;
  explicit MexRun(const std::string& code, const std::string& rule, const char* name = "GOMEZ^LOPEZ^JUAN",
                  bool auth = true) {
    data.isProcessAuth = auth;
    data.dateFormat = "yyyy-mm-dd";
    list.push_back(MakeField(7, {{kVisual, code, "", {rule}}}));
    if (name) list.push_back(MakeField(kMexName, {{kVisual, name, ""}}));
  }
  // Looks the field up again on each call, because the rule appends fields to the list between two
  // uses.
  int32_t status() { return list.find(7)->values[0].status; }
};

TEST_F(LexMexicanCodes, PersonalCodeCases) {
  struct Case {
    const char* what;
    const char* code;
    const char* name;
    bool auth;
    int32_t status;
    const char* place;
  };
  // The code starts with GO, L and J and repeats the inner consonants M, P and N after the state.
  // An X is accepted in place of the vowel, so GXLJ passes, while GOLP fails on the J of JUAN.
  // ÑANDU starts the code as XA, and the Ñ of MUÑOZ appears as X among the consonants. JOSE MARIA
  // is coded as MARIA, hence the M in front and the R at the end.
  const Case cases[] = {
      {"matching names", kCurp, "GOMEZ^LOPEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"blank and full stop around it", " GOLJ800512HDFMPN05.", "GOMEZ^LOPEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"17 characters", "GOLJ800512HDFMPN0", "GOMEZ^LOPEZ^JUAN", true, 15, "(none)"},
      {"vowel written X", "GXLJ800512HDFMPN05", "GOMEZ^LOPEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"wrong name letter", "GOLP800512HDFMPN05", "GOMEZ^LOPEZ^JUAN", true, 12, "DISTRITO FEDERAL"},
      {"wrong inner consonant", "GOLJ800512HDFMPX05", "GOMEZ^LOPEZ^JUAN", true, 12, "DISTRITO FEDERAL"},
      {"JOSE MARIA as MARIA", "GOLM800512HDFMPR05", "GOMEZ^LOPEZ^JOSE MARIA", true, 1, "DISTRITO FEDERAL"},
      {"N with tilde inside", "MULJ800512HDFXPN05", "MUÑOZ^LOPEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"N with tilde first", "XALJ800512HDFNPN05", "ÑANDU^LOPEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"born abroad", "GOLJ800512HNEMPN05", "GOMEZ^LOPEZ^JUAN", true, 1, "NACIDO EN EL EXTRANJERO"},
      {"unknown state skips the names", "ZZZZ800512HXXMPN05", "GOMEZ^LOPEZ^JUAN", true, 12, "(none)"},
      {"name not in three parts", "ZZZZ800512HDFZZZ05", "GOMEZ^JUAN", true, 1, "DISTRITO FEDERAL"},
      {"outside authenticity runs", "ZZZZ800512HDFZZZ05", "GOMEZ^LOPEZ^JUAN", false, 0, "DISTRITO FEDERAL"},
  };
  for (const Case& c : cases) {
    // Letters that fit no name, such as ZZZZ, still give 1 when the name has only two parts,
    // because nothing can be compared. Outside authenticity runs the status stays 0, yet the
    // place, sex and birth date are derived all the same.
    MexRun run(c.code, "CHECK_MEX_PN", c.name, c.auth);
    Dispatch(run.list, run.data, "CHECK_MEX_PN");
    EXPECT_EQ(run.status(), c.status) << c.what;
    EXPECT_EQ(TextOf(run.list, 6), c.place) << c.what;
    // A code of 17 characters is refused as a whole and derives nothing. In the other rows,
    // including those that end in 12, the sex and the date are still read from the code.
    if (c.status != 15) {
      EXPECT_EQ(TextOf(run.list, kMexSex), "H") << c.what;
      ASSERT_NE(First(run.list, 5), nullptr) << c.what;
      EXPECT_EQ(First(run.list, 5)->date, Day(1980, 5, 12)) << c.what;
    } else {
      EXPECT_EQ(run.list.find(5), nullptr) << c.what;
    }
  }
}

TEST_F(LexMexicanCodes, SexAndStateCrossChecks) {
  // A sex value H of the same source against M in the code: both 12.
  MexRun woman("GOLJ800512MDFMPN05", "CHECK_MEX_PN");
  // In these codes H stands for hombre and M for mujer, so M means a woman here and not a man. The
  // code says M: the visual H contradicts it, and the MRZ value M would agree but is not touched.
  woman.list.push_back(MakeField(kMexSex, {{kMrz, "M", ""}, {kVisual, "H", ""}}));
  Dispatch(woman.list, woman.data, "CHECK_MEX_PN");
  EXPECT_EQ(woman.status(), 12);
  EXPECT_EQ(woman.list.find(kMexSex)->values[1].status, 12);
  EXPECT_EQ(woman.list.find(kMexSex)->values[0].status, 0) << "another source";
  // No third value appears, because the source already has a sex value of its own and is compared
  // with that instead.
  EXPECT_EQ(woman.list.find(kMexSex)->values.size(), 2u);

  struct Case {
    const char* what;
    const char* key;
    const char* name;
    const char* place;  // existing visual place of birth, or null
    int32_t status;
    const char* placeAfter;
    int32_t placeStatus;
  };
  // The state number 09 gives the place. 88 is accepted without one, while 99 is refused. The pair
  // MA passes for MARTA although her initial and inner consonant would be M and R. MUÑOZ gives MZ,
  // as the voter key passes over the Ñ.
  const Case cases[] = {
      {"matching", kVoterKey, "GOMEZ^LOPEZ^JUAN", nullptr, 1, "DISTRITO FEDERAL", 0},
      {"same place", kVoterKey, "GOMEZ^LOPEZ^JUAN", "DISTRITO FEDERAL", 1, "DISTRITO FEDERAL", 1},
      {"other place", kVoterKey, "GOMEZ^LOPEZ^JUAN", "JALISCO", 12, "JALISCO", 12},
      {"number 88", "GMLPJN80051288H000", "GOMEZ^LOPEZ^JUAN", nullptr, 1, "(none)", 0},
      {"number 99", "GMLPJN80051299H000", "GOMEZ^LOPEZ^JUAN", nullptr, 12, "(none)", 0},
      {"JOSE MARIA as JS", "GMLPJS80051209H000", "GOMEZ^LOPEZ^JOSE MARIA", nullptr, 1, "DISTRITO FEDERAL", 0},
      {"MA skipped", "GMLPMA80051209H000", "GOMEZ^LOPEZ^MARTA", nullptr, 1, "DISTRITO FEDERAL", 0},
      {"wrong pair", "GMLPJX80051209H000", "GOMEZ^LOPEZ^JUAN", nullptr, 12, "DISTRITO FEDERAL", 0},
      {"tilde passed over", "MZLPJN80051209H000", "MUÑOZ^LOPEZ^JUAN", nullptr, 1, "DISTRITO FEDERAL", 0},
  };
  for (const Case& c : cases) {
    MexRun run(c.key, "CHECK_MEX_VK", c.name);
    if (c.place) run.list.push_back(MakeField(6, {{kVisual, c.place, "{TEXT}"}}));
    Dispatch(run.list, run.data, "CHECK_MEX_VK");
    EXPECT_EQ(run.status(), c.status) << c.what;
    EXPECT_EQ(TextOf(run.list, 6), c.placeAfter) << c.what;
    // A place the rule appends itself keeps status 0. A place that was already there is compared
    // with the state number and ends at 1 or 12, without its text being changed. Rows without a
    // place have nothing to look at.
    if (First(run.list, 6)) EXPECT_EQ(First(run.list, 6)->status, c.placeStatus) << c.what;
    EXPECT_EQ(TextOf(run.list, kMexSex), "H") << c.what;
    ASSERT_NE(First(run.list, 5), nullptr) << c.what;
    EXPECT_EQ(First(run.list, 5)->date, Day(1980, 5, 12)) << c.what;
  }
}

TEST_F(LexMexicanStates, AddressState) {
  struct Case {
    const char* number;
    const char* address;
    int32_t status;
  };
  // The end of the address is matched with the state number. CDMX and D.F. both fit 09, while MEX
  // belongs to another state and gives 12. An ending that isn't recognised, such as JALISCO in
  // full or JAL with a full stop after it, leaves the status at 0. The number 33 lies beyond the
  // last state and gives 12.
  const Case cases[] = {
      {"09", "CALLE 5 COL CENTRO, CDMX", 1},
      {"09", "CALLE 5 COL CENTRO, D.F. ", 1},
      {"09", "CALLE 5 COL CENTRO, MEX", 12},
      {"14", "AV JUAREZ 12 GUADALAJARA. JAL", 1},
      {"14", "AV JUAREZ 12 GUADALAJARA. JAL.", 0},
      {"14", "AV JUAREZ 12 GUADALAJARA JAL", 1},
      {"14", "AV JUAREZ 12 GUADALAJARA JALISCO", 0},
      {"14", "AV JUAREZ 12, GUADALAJARA,", 0},
      {"33", "CALLE 5, CDMX", 12},
      {"", "CALLE 5, CDMX", 0},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = true;
    data.customRules = lextest::ParseJson(R"({"CHECK_MEX_STATE": [65]})");
    // The MRZ number 01 stands before the visual one and would disagree with these addresses. It
    // has to stay at 0, since only the visual value is compared.
    list.push_back(MakeField(65, {{kMrz, "01", ""}, {kVisual, c.number, ""}}));
    list.push_back(MakeField(kMexAddress, {{kVisual, c.address, ""}}));
    Lex::checkMexState(list, data);
    EXPECT_EQ(list[0].values[1].status, c.status) << c.number << " " << c.address;
    EXPECT_EQ(list[0].values[0].status, 0);
  }
  // Not listed: nothing is checked.
  LexFieldList list;
  LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
  list.push_back(MakeField(65, {{kVisual, "33", ""}}));
  list.push_back(MakeField(kMexAddress, {{kVisual, "CALLE 5, CDMX", ""}}));
  Lex::checkMexState(list, data);
  EXPECT_EQ(list[0].values[0].status, 0);
}

TEST_F(LexInitials, AgainstVisualNames) {
  struct Case {
    const char* initials;
    int32_t before;
    int32_t status;
  };
  // The surname's initial comes first, so smith and john make SJ and not JS. The names may be in
  // small letters, the initials may not. A value that already failed with 10 keeps that status
  // even though its text matches, while one that starts at -1 is set to 1.
  const Case cases[] = {{"SJ", 0, 1}, {"JS", 0, 12}, {"sj", 0, 12}, {"S", 0, 12},
                        {"SJX", 0, 12}, {"SJ", 10, 10}, {"SJ", -1, 1}};
  for (const Case& c : cases) {
    LexFieldList list;
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.customRules = lextest::ParseJson(R"({"COMP_INITIALS": [255]})");
    list.push_back(MakeField(255, {{kVisual, c.initials, "", {"COMP_INITIALS"}, -1, nullptr, c.before},
                                   {kVisual, "XX", ""}}));
    // The MRZ surname would give O as the initial, so a match on SJ shows that the visual value
    // was used.
    list.push_back(MakeField(8, {{kMrz, "OTHER", ""}, {kVisual, "smith", ""}}));
    list.push_back(MakeField(9, {{kVisual, "john", ""}}));
    Lex::compInitials(list, data);
    EXPECT_EQ(list[0].values[0].status, c.status) << c.initials << " " << c.before;
    EXPECT_EQ(list[0].values[1].status, 0) << "a value without the rule";
  }
  LexFieldList list;
  LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
  data.customRules = lextest::ParseJson(R"({"COMP_INITIALS": [255]})");
  // JS is the wrong order and gives 12 when both names are present. A status of 0 therefore means
  // that no comparison took place, not that it succeeded.
  list.push_back(MakeField(255, {{kVisual, "JS", "", {"COMP_INITIALS"}}}));
  list.push_back(MakeField(8, {{kVisual, "SMITH", ""}}));
  Lex::compInitials(list, data);
  EXPECT_EQ(list[0].values[0].status, 0) << "no visual given names";
}

TEST_F(LexNumberRuleSteps, GenerationRunsStateInitialsAndPartialDates) {
  LexFieldList table;
  common::container::RclHolder holder;
  LexDataJson config;
  LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
  data.customRules = lextest::ParseJson(R"({"CHECK_MEX_STATE": [65], "COMP_INITIALS": [255], "COMP_YEAR": [667]})");
  table.push_back(MakeField(65, {{kVisual, "09", ""}}));
  table.push_back(MakeField(kMexAddress, {{kVisual, "CALLE 5, CDMX", ""}}));
  table.push_back(MakeField(255, {{kVisual, "SJ", "", {"COMP_INITIALS"}}}));
  table.push_back(MakeField(8, {{kVisual, "SMITH", ""}}));
  table.push_back(MakeField(9, {{kVisual, "JOHN", ""}}));
  table.push_back(MakeField(667, {{kVisual, "1974", "", {"COMP_YEAR"}}}));
  table.push_back(MakeField(5, {{kVisual, "12.08.1974", ""}}));
  // The same table goes through both kinds of run. The state and the initials are compared only
  // with authenticity on, the year in both.
  for (bool auth : {false, true}) {
    data.isProcessAuth = auth;
    for (LexField& f : table)
      for (LexFieldValue& v : f.values) v.status = 0;
    Lex::process::loadField::generateFields(table, holder, config, data, Lex::builtGenerationRules());
    EXPECT_EQ(table.find(65)->values[0].status, auth ? 1 : 0);
    EXPECT_EQ(table.find(255)->values[0].status, auth ? 1 : 0);
    EXPECT_EQ(table.find(667)->values[0].status, 1) << "in every run";
    EXPECT_EQ(table.find(5)->values[0].status, 1);
  }
}

// ------------------------------------------------ Korea, Gulf, Mauritius

TEST_F(LexBirthNumbers, KoreanSexCenturyAndRegion) {
  struct Case {
    const char* what;
    const char* number;
    // An issue date matters because Korean numbers assigned since October 2020 no longer hold a
    // region, so the place of birth can't be read from them.
    std::vector<ValueEntry> issues;  // dates of issue
    std::vector<ValueEntry> sexes;   // existing sex values
    const char* sex;
    int32_t sexStatus;
    size_t sexCount;
    const char* place;
  };
  // The seventh digit gives sex and century: 1 and 2 are a man and a woman born in the 1900s, 3 a
  // man born in the 2000s. With 850315 read as 1985, a 3 contradicts the date, so the sex M gets
  // 12 and no place is derived. One issue date from 1 October 2020 on is enough to drop the
  // region, even if another is earlier, and so is an issue date with empty text.
  const Case cases[] = {
      {"century digit for 2000 on a 1985 birth", "8503153123452", {}, {}, "M", 12, 1, "(none)"},
      {"woman born 1985", "8503152123450", {}, {}, "F", 1, 1, "Busan"},
      {"region 97 has no name", "8503151973452", {}, {}, "M", 1, 1, "(none)"},
      {"issued before October 2020", "8503152123450", {{kVisual, "2019-01-01", "", {}, Day(2019, 1, 1)}}, {},
       "F", 1, 1, "Busan"},
      {"issued on 30 September 2020", "8503152123450", {{kVisual, "x", "", {}, Day(2020, 9, 30)}}, {}, "F", 1, 1,
       "Busan"},
      {"one date of issue later", "8503152123450",
       {{kVisual, "x", "", {}, Day(2019, 1, 1)}, {kMrz, "x", "", {}, Day(2020, 10, 1)}}, {}, "F", 1, 1, "(none)"},
      {"an empty date of issue", "8503152123450", {{kVisual, "", "", {}, Day(2019, 1, 1)}}, {}, "F", 1, 1,
       "(none)"},
      {"the source's own sex value agrees", "8503152123450", {}, {{kVisual, "F", "Sex_MF"}}, "F", 1, 1, "Busan"},
      {"the source's own sex value differs", "8503152123450", {}, {{kVisual, "M", "Sex_MF"}}, "M", 12, 1, "Busan"},
      {"another source's sex value", "8503152123450", {}, {{kMrz, "M", "Sex_MF"}}, "F", 1, 2, "Busan"},
  };
  for (const Case& c : cases) {
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, c.number, "", {"CHECK_KOR"}}}));
    if (!c.issues.empty()) list.push_back(MakeField(4, c.issues));
    if (!c.sexes.empty()) list.push_back(MakeField(12, c.sexes));
    Dispatch(list, data, "CHECK_KOR");
    EXPECT_EQ(list.find(7)->values[0].status, 0) << c.what << ": outside authenticity runs no check digit";
    ASSERT_NE(First(list, 12), nullptr) << c.what;
    EXPECT_EQ(TextOf(list, 12), c.sex) << c.what;
    EXPECT_EQ(First(list, 12)->status, c.sexStatus) << c.what;
    // A sex value from another source is left as it is and a visual one added beside it, which
    // makes two. A visual value that already exists is compared and keeps its text, even when it
    // disagrees.
    EXPECT_EQ(list.find(12)->values.size(), c.sexCount) << c.what;
    EXPECT_EQ(TextOf(list, 6), c.place) << c.what;
    EXPECT_EQ(First(list, 5)->date, Day(1985, 3, 15)) << c.what;
  }
  LexDataMT data;
  LexFieldList list;
  list.push_back(MakeField(7, {{kVisual, "850315212345", "", {"CHECK_KOR"}}}));
  Dispatch(list, data, "CHECK_KOR");
  EXPECT_EQ(list.find(7)->values[0].status, 15);
  EXPECT_EQ(list.size(), 1u) << "a short number derives nothing";
  EXPECT_EQ(Lex::korRegionName(u""), u"");
  // Anything but two digits gives an empty name, as does a code without a region. 96 still has a
  // name while 97, used in the table above, has none.
  EXPECT_EQ(Lex::korRegionName(u"4A"), u"");
  EXPECT_EQ(Lex::korRegionName(u"96"), u"Sejong City");
  EXPECT_EQ(Lex::korRegionName(u"90"), u"Ulsan");
}

TEST_F(LexBirthNumbers, GulfAndMauritianNumbers) {
  struct Case {
    const char* what;
    const char* rule;
    const char* number;
    bool auth;
    // The status the value has before the rule runs. The Qatari row starts at 10 and ends at 1, so
    // this rule replaces an earlier failure where the initials rule would keep it.
    int32_t before;
    std::vector<ValueEntry> births;
    int32_t status;
    int32_t birthStatus;  // of the first date of birth, -1 when none is expected
  };
  // 784198512345673 has a Luhn sum of 70, a multiple of 10; with a final 4 it is 71 and gives 10.
  // It holds only the year 1985, so 31 December 1985 agrees with it and 1 January 1986 does not. A
  // Qatari number starts with 2 for the 1900s or 3 for the 2000s, so 385 would mean 2085, after
  // the fixed today, and gives 12.
  const Case cases[] = {
      {"Emirates valid", "CHECK_ARE_PN", "784198512345673", true, 0, {}, 1, -1},
      {"Emirates wrong check digit", "CHECK_ARE_PN", "784198512345674", true, 0, {}, 10, -1},
      {"Emirates year only", "CHECK_ARE_PN", "784198512345673", true, 0, {{kVisual, "", "", {}, Day(1985, 12, 31)}},
       1, 1},
      {"Emirates other year", "CHECK_ARE_PN", "784198512345673", true, 0, {{kVisual, "", "", {}, Day(1986, 1, 1)}},
       12, 12},
      {"Emirates letters", "CHECK_ARE_PN", "78419851234567A", true, 0, {}, 15, -1},
      {"Emirates outside authenticity", "CHECK_ARE_PN", "784198512345674", false, 0, {}, 0, -1},
      {"Kuwait valid", "CHECK_KWT_PN", "285051200004", true, 0, {}, 1, 1},
      {"Kuwait sum a multiple of 11", "CHECK_KWT_PN", "285051200020", true, 0, {}, 10, 0},
      {"Kuwait 11 digits", "CHECK_KWT_PN", "28505120000", true, 0, {}, 15, -1},
      {"Qatar 1985 with 2", "CHECK_QAT_PN", "28512345678", true, 10, {}, 1, -1},
      {"Qatar 1985 with 3", "CHECK_QAT_PN", "38512345678", true, 0, {}, 12, -1},
      {"Qatar other first digit", "CHECK_QAT_PN", "18512345678", true, 0, {}, 12, -1},
      {"Qatar 10 digits", "CHECK_QAT_PN", "2851234567", true, 0, {}, 15, -1},
      {"Qatar outside authenticity", "CHECK_QAT_PN", "2851234567", false, 0, {}, 0, -1},
      {"Mauritius remainder 0", "CHECK_MUS_PN", "A1503850000010", true, 0, {}, 1, -1},
      {"Mauritius check G", "CHECK_MUS_PN", "A150385000010G", true, 0, {}, 1, -1},
      {"Mauritius lower case check", "CHECK_MUS_PN", "a150385000010g", true, 0, {}, 1, -1},
      {"Mauritius wrong check", "CHECK_MUS_PN", "A150385000010F", true, 0, {}, 10, -1},
      {"Mauritius letter inside", "CHECK_MUS_PN", "A15038500A010G", true, 0, {}, 15, -1},
      {"Mauritius 13 characters", "CHECK_MUS_PN", "A150385000010", true, 0, {}, 15, -1},
      {"Mauritius year only", "CHECK_MUS_PN", "A150385000010G", true, 0, {{kVisual, "", "", {}, Day(1985, 1, 1)}}, 1,
       1},
  };
  for (const Case& c : cases) {
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = c.auth;
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, c.number, "", {c.rule}, -1, nullptr, c.before}}));
    if (!c.births.empty()) list.push_back(MakeField(5, c.births));
    Dispatch(list, data, c.rule);
    EXPECT_EQ(list.find(7)->values[0].status, c.status) << c.what;
    // The Emirati, Qatari and Mauritian rows expect no new date of birth. A Kuwaiti number does
    // add one, even when its check digit fails, but the date then stays at status 0.
    if (c.birthStatus < 0) {
      EXPECT_EQ(list.find(5), nullptr) << c.what << ": no date of birth appended";
    } else {
      ASSERT_NE(First(list, 5), nullptr) << c.what;
      EXPECT_EQ(First(list, 5)->status, c.birthStatus) << c.what;
    }
  }
  // Kuwait carries its check digit into the check-digit field.
  LexDataMT data;
  data.dateFormat = "yyyy-mm-dd";
  data.isProcessAuth = true;
  LexFieldList list;
  list.push_back(MakeField(7, {{kVisual, "285051200004", "", {"CHECK_KWT_PN"}}}));
  Dispatch(list, data, "CHECK_KWT_PN");
  EXPECT_EQ(TextOf(list, 83), "4");
  EXPECT_EQ(First(list, 5)->date, Day(1985, 5, 12));
  // The value 10 can't be a digit and so marks input that has no check digit: first a text of only
  // ten digits, then one with a letter in eleventh place.
  EXPECT_EQ(Lex::kwtCheckDigit("2850512000"), 10);
  EXPECT_EQ(Lex::kwtCheckDigit("2850512000A4"), 10);
  // With the weights 2 1 6 3 7 9 10 5 8 4 2 the first eleven digits add up to 106. The remainder
  // by 11 is 7, and 11 - 7 = 4, the last digit. When the sum is a multiple of 11, as the 110 of
  // 28505120002, no single digit results and the number fails with 10.
  EXPECT_EQ(Lex::kwtCheckDigit("285051200004"), 4);
}

// --------------------------------------------------------------- licences

struct LicenceRun {
  // Declared before the list so that it is destroyed after it: the values hold pointers to the
  // source fields made here.
  lextest::SourceFields sources;
  LexFieldList list;
  LexDataMT data;
  LicenceRun(const std::string& country, const std::string& caption, bool auth = true) {
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = auth;
    // The caption is stored behind an empty one, so a rule that looked only at the first caption
    // would miss it. With no country the captions stay empty, which is how the British cases run.
    if (!country.empty()) data.documentCaptions[country] = {"", caption};
  }
  LexFieldValue& number() { return list.find(7)->values[0]; }
  void add(int32_t word, const std::vector<ValueEntry>& values) { list.push_back(MakeField(word, values)); }
};

TEST_F(LexLicences, CanadianProvinces) {
  struct Case {
    const char* what;
    const char* caption;
    const char* number;  // the value's text
    // Nova Scotia and Manitoba are read from the source field's text, which is why the value
    // itself is just "x" in those rows. Without a source field such a number isn't checked at all.
    // Quebec, Newfoundland and Ontario are read from the value.
    const char* raw;     // its source field's text, or null for none
    const char* surname;
    const char* given;   // null: no given-names field
    int32_t status;
    int64_t birth;  // appended date of birth, 0 for none
  };
  const int64_t born = Day(1980, 5, 12);
  // SMITH-120580-123 holds day, month and year, and so does Quebec's S1234120580, while
  // Newfoundland's S800512123 starts with the year; all three mean 12 May 1980. In Manitoba a
  // short surname is filled with stars and the two initials follow, as in LEE**JA. A star in place
  // of the second initial is accepted with or without a middle name, but a letter there needs a
  // middle name that starts with it.
  const Case cases[] = {
      {"Nova Scotia", "Nova Scotia Driver's Licence", "x", "SMITH-120580-123", "SMITH", nullptr, 1, born},
      {"Nova Scotia short surname", "Nova Scotia", "x", "LEE 120580123", "LEE", nullptr, 1, born},
      {"Nova Scotia MC as MAC", "Nova Scotia", "x", "MACDO120580123", "MCDONALD", nullptr, 1, born},
      {"Nova Scotia wrong surname", "Nova Scotia", "x", "JONES120580123", "SMITH", nullptr, 12, born},
      {"Nova Scotia twelve characters", "Nova Scotia", "x", "SMITH1205801", "SMITH", nullptr, 12, 0},
      {"Nova Scotia without source field", "Nova Scotia", "SMITH120580123", nullptr, "SMITH", nullptr, 0, 0},
      {"Manitoba both initials", "Manitoba", "x", "LEE**JA12345", "LEE", "JOHN ALBERT", 1, 0},
      {"Manitoba first of both captions", "Ontario or Manitoba", "x", "LEE**JA12345", "LEE", "JOHN ALBERT", 1, 0},
      {"Manitoba wrong middle initial", "Manitoba", "x", "LEE**JX12345", "LEE", "JOHN ALBERT", 12, 0},
      {"Manitoba star for a middle name", "Manitoba", "x", "LEE**J*12345", "LEE", "JOHN ALBERT", 1, 0},
      {"Manitoba star without a middle name", "Manitoba", "x", "LEE**J*12345", "LEE", "JOHN", 1, 0},
      {"Manitoba initial without a middle name", "Manitoba", "x", "LEE**JA12345", "LEE", "JOHN", 12, 0},
      {"Manitoba wrong first initial", "Manitoba", "x", "LEE**XA12345", "LEE", "JOHN ALBERT", 12, 0},
      {"Manitoba eleven characters", "Manitoba", "x", "LEE**J*1234", "LEE", "JOHN", 12, 0},
      {"Quebec", "Quebec", "S1234120580", nullptr, "SMITH", nullptr, 1, born},
      {"Quebec wrong initial", "Quebec", "J1234120580", nullptr, "SMITH", nullptr, 12, born},
      {"Quebec nine characters", "Quebec", "S12341205", nullptr, "SMITH", nullptr, 12, 0},
      {"Newfoundland", "Newfoundland and Labrador", "S800512123", nullptr, "SMITH", nullptr, 1, born},
      {"Ontario first letter only", "Ontario", "S1234567890123", nullptr, "SMITH", nullptr, 1, 0},
      {"Ontario wrong letter", "Ontario", "X1234567890123", nullptr, "SMITH", nullptr, 12, 0},
      {"no province named", "Alberta", "S1234567890123", nullptr, "SMITH", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    LicenceRun run("Canada", c.caption);
    TDocVisualExtendedField* source = c.raw ? run.sources.make(7, c.raw) : nullptr;
    run.add(7, {{kVisual, c.number, "", {"CHECK_CAN_PN"}, -1, source}});
    run.add(8, {{kMrz, "OTHER", ""}, {kVisual, c.surname, ""}});
    if (c.given) run.add(9, {{kVisual, c.given, ""}});
    Dispatch(run.list, run.data, "CHECK_CAN_PN");
    EXPECT_EQ(run.number().status, c.status) << c.what;
    const LexFieldValue* birth = First(run.list, 5);
    // The date is expected even in some rows with status 12: a wrong surname doesn't stop a
    // well-formed number from giving its date. A number of the wrong length gives none.
    EXPECT_EQ(birth ? birth->date : 0, c.birth) << c.what;
  }
  // X1234567890123 fails with 12 for SMITH in the table above. Status 0 here therefore shows that
  // the rule didn't look at it, once because authenticity is off and once because the caption
  // belongs to another country.
  for (bool auth : {false, true}) {
    LicenceRun run(auth ? "Mexico" : "Canada", "Ontario", auth);
    run.add(7, {{kVisual, "X1234567890123", "", {"CHECK_CAN_PN"}}});
    run.add(8, {{kVisual, "SMITH", ""}});
    Dispatch(run.list, run.data, "CHECK_CAN_PN");
    EXPECT_EQ(run.number().status, 0) << (auth ? "no Canadian document" : "outside authenticity runs");
  }
}

TEST_F(LexLicences, UnitedStatesNumbers) {
  struct Case {
    const char* what;
    const char* caption;
    const char* number;
    std::string mask;
    const char* surname;
    std::vector<ValueEntry> births, sexes, eyes;
    int32_t status;
    const char* sex;  // the visual sex value afterwards
    int32_t sexStatus;
    int32_t birthStatus;  // of the first visual date of birth; -1 none
    int32_t eyeStatus;
  };
  const std::vector<ValueEntry> none;
  // The year alone decides the Connecticut rows: the same number starting with 14 agrees with 1990
  // and contradicts 1991.
  const std::vector<ValueEntry> born1990 = {{kVisual, "", "", {}, Day(1990, 4, 2)}};
  const std::vector<ValueEntry> born1991 = {{kVisual, "", "", {}, Day(1991, 4, 2)}};
  const std::vector<ValueEntry> born1980 = {{kVisual, "", "", {}, Day(1980, 3, 15)}};
  const std::vector<ValueEntry> brown = {{kVisual, "Brown", ""}};
  // New Jersey's S12345678953802 ends in 53, 80 and 2: month 3 plus 50 for a woman, year 1980, and
  // the eye code for brown. Month code 30 is neither a man's nor a woman's, so the sex becomes X.
  // North Dakota's SMI801234 holds three letters of the surname and the year 80, and LI is filled
  // up with an X. Wisconsin's numbers differ in one place, where 712 means a woman and 412 a man.
  const Case cases[] = {
      {"Connecticut even year", "Connecticut", "141234567", "", "SMITH", born1990, none, none, 1, "(none)", 0, 1, 0},
      {"Connecticut odd year", "Connecticut", "141234567", "", "SMITH", born1991, none, none, 12, "(none)", 0, 12, 0},
      {"Connecticut eight digits", "Connecticut", "14123456", "", "SMITH", born1990, none, none, 12, "(none)", 0, 0, 0},
      {"Florida", "Florida", "S123456789012", "", "SMITH", none, none, none, 1, "(none)", 0, -1, 0},
      {"Florida letter at the end", "Florida", "S12345678901A", "", "SMITH", none, none, none, 12, "(none)", 0, -1, 0},
      {"Kentucky", "Kentucky", "S12345678", "", "SMITH", none, none, none, 1, "(none)", 0, -1, 0},
      {"Kentucky wrong initial", "Kentucky", "X12345678", "", "SMITH", none, none, none, 12, "(none)", 0, -1, 0},
      {"Montana digits", "Montana", "0512319804112", "", "SMITH", none, none, none, 1, "(none)", 0, 0, 0},
      {"Montana without 41", "Montana", "0512319803312", "", "SMITH", none, none, none, 12, "(none)", 0, -1, 0},
      {"Montana letters with WWW mask", "Montana", "ABC1234567890", "{WWW}NNNNNNNNNN", "SMITH", none, none, none, 0,
       "(none)", 0, -1, 0},
      {"Montana letters with another mask", "Montana", "ABC1234567890", "{TEXT}", "SMITH", none, none, none, 12,
       "(none)", 0, -1, 0},
      {"Montana four letters", "Montana", "ABCD123456789", "WWW", "SMITH", none, none, none, 12, "(none)", 0, -1, 0},
      {"New Jersey woman", "New Jersey", "S12345678953802", "", "SMITH", born1980, none, brown, 1, "F", 0, 1, 1},
      {"New Jersey month code 30", "New Jersey", "S12345678930802", "", "SMITH", none, none, none, 12, "X", 0, -1, 0},
      {"New Jersey eye code 7", "New Jersey", "S12345678953807", "", "SMITH", born1980, none, brown, 12, "F", 0, 1,
       12},
      {"New Jersey own sex value", "New Jersey", "S12345678903802", "", "SMITH", none, {{kVisual, "M", ""}}, none, 1,
       "M", 1, -1, 0},
      {"New Jersey other source's sex", "New Jersey", "S12345678903802", "", "SMITH", none, {{kMrz, "F", ""}}, none,
       1, "(none)", 0, -1, 0},
      {"North Dakota", "North Dakota", "SMI801234", "", "SMITH", born1980, none, none, 1, "(none)", 0, 1, 0},
      {"North Dakota short surname", "North Dakota", "LIX801234", "", "LI", none, none, none, 1, "(none)", 0, -1, 0},
      {"North Dakota other year", "North Dakota", "SMI811234", "", "SMITH", born1980, none, none, 12, "(none)", 0, 12,
       0},
      {"Wisconsin woman", "Wisconsin", "S1234568071234", "", "SMITH", none, none, none, 1, "F", 0, -1, 0},
      {"Wisconsin man", "Wisconsin", "S1234568041234", "", "SMITH", none, {{kVisual, "F", ""}}, none, 12, "F", 12, -1,
       0},
      {"no state named", "Texas", "S1234568041234", "", "SMITH", none, none, none, 0, "(none)", 0, -1, 0},
  };
  for (const Case& c : cases) {
    LicenceRun run("United States", std::string("Driver License ") + c.caption);
    run.add(7, {{kVisual, c.number, c.mask, {"CHECK_USA_PN"}}});
    run.add(8, {{kVisual, c.surname, ""}});
    if (!c.births.empty()) run.add(5, c.births);
    if (!c.sexes.empty()) run.add(12, c.sexes);
    if (!c.eyes.empty()) run.add(15, c.eyes);
    Dispatch(run.list, run.data, "CHECK_USA_PN");
    EXPECT_EQ(run.number().status, c.status) << c.what;
    EXPECT_EQ(TextOf(run.list, 12), c.sex) << c.what;
    if (First(run.list, 12)) EXPECT_EQ(First(run.list, 12)->status, c.sexStatus) << c.what;
    const LexFieldValue* birth = First(run.list, 5);
    // The first visual date may be one the rule has just added, as for Montana. That one keeps
    // status 0, where a date that was in the document is compared and gets 1 or 12.
    EXPECT_EQ(birth ? birth->status : -1, c.birthStatus) << c.what;
    if (!c.eyes.empty()) EXPECT_EQ(First(run.list, 15)->status, c.eyeStatus) << c.what;
  }
  // Montana's date is day, month and four-digit year joined.
  LicenceRun run("United States", "Montana");
  run.add(7, {{kVisual, "0512319804112", "", {"CHECK_USA_PN"}}});
  Dispatch(run.list, run.data, "CHECK_USA_PN");
  EXPECT_EQ(First(run.list, 5)->date, Day(1980, 5, 12));
  std::u16string text = u"S12345678953802";
  // The text is passed by reference and changed: the woman's month 53 becomes 03, so that whatever
  // reads the month afterwards sees an ordinary one. It must be a named variable and not a literal
  // for that reason.
  EXPECT_EQ(Lex::sexFromUsaLicence(text, Lex::UsaLicenceForm::NewJersey), u"F");
  EXPECT_EQ(text, u"S12345678903802") << "the month reads 03";
  std::u16string shortText = u"S123";
  // Far too short to hold a month or day code. The answer is X for both layouts, with no attempt
  // to read past the end.
  EXPECT_EQ(Lex::sexFromUsaLicence(shortText, Lex::UsaLicenceForm::NewJersey), u"X");
  EXPECT_EQ(Lex::sexFromUsaLicence(shortText, Lex::UsaLicenceForm::Wisconsin), u"X");
}

TEST_F(LexLicences, DocumentDiscriminator) {
  struct Case {
    const char* what;
    const char* caption;  // null: no United States caption
    const char* barcodeState;
    const char* number;
    std::vector<ValueEntry> issues;
    int32_t comparisonMode;
    int32_t status;
    int32_t issueStatus;     // of the first visual date of issue; -1 none
    const char* agency;      // "(none)" when not appended
    const char* issuedText;  // the appended date of issue
  };
  // AB202104512345678 is AB, year 2021, day 045 and 12345678; day 45 is 14 February. The caption
  // has to start with the state's name, in capitals or small letters, or a barcode field 65 has to
  // name it. With the year 0000 the agency is still taken but no date is added, while a digit in
  // the agency or a missing character stops everything.
  const Case cases[] = {
      {"same issue date", "New Jersey Driver License", nullptr, "AB202104512345678",
       {{kVisual, "x", "", {}, Day(2021, 2, 14)}}, 2, 1, 1, "AB", "2021-02-14"},
      {"other issue date", "NEW JERSEY", nullptr, "AB202104512345678", {{kVisual, "x", "", {}, Day(2021, 2, 15)}}, 2,
       12, 12, "AB", "2021-02-14"},
      {"doubtful visual date, lenient comparison", "new jersey", nullptr, "AB202104512345678",
       {{kVisual, "x", "", {}, Day(2021, 2, 15), nullptr, 0, 1}}, 1, 0, 0, "AB", "2021-02-14"},
      {"no date of issue", "New Jersey", nullptr, "AB202104512345678", {}, 2, 0, -1, "AB", "2021-02-14"},
      {"state named further on", "Driver License New Jersey", nullptr, "AB202104512345678", {}, 2, 0, -1, "(none)",
       "(none)"},
      {"barcode state", nullptr, "New Jersey", "AB202104512345678", {}, 2, 0, -1, "AB", "2021-02-14"},
      {"year 0000", "New Jersey", nullptr, "AB000004512345678", {}, 2, 12, -1, "AB", "(none)"},
      {"digit in the agency", "New Jersey", nullptr, "A1202104512345678", {}, 2, 12, -1, "(none)", "(none)"},
      {"sixteen characters", "New Jersey", nullptr, "AB20210451234567", {}, 2, 12, -1, "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    LicenceRun run(c.caption ? "United States" : "", c.caption ? c.caption : "");
    // Replaces the list from the constructor, which puts an empty caption first. Here the state's
    // caption has to be the first one.
    if (c.caption) run.data.documentCaptions["United States"] = {c.caption};
    run.data.comparisonMode = c.comparisonMode;
    TDocVisualExtendedField* source = run.sources.make(5555, c.number);
    run.add(5555, {{kVisual, c.number, "", {"CHECK_USA_DD"}, -1, source}});
    if (c.barcodeState) run.add(65, {{kBarcode, c.barcodeState, ""}});
    if (!c.issues.empty()) run.add(4, c.issues);
    Dispatch(run.list, run.data, "CHECK_USA_DD", 5555);
    EXPECT_EQ(run.list.find(5555)->values[0].status, c.status) << c.what;
    EXPECT_EQ(TextOf(run.list, 695), c.agency) << c.what;
    if (std::string(c.agency) != "(none)") EXPECT_EQ(TextOf(run.list, 184), "12345678") << c.what;
    const LexField* issues = run.list.find(4);
    // The dates given by the cases have an empty mask, so a last value with the mask {TEXT} can
    // only be the one the rule appended.
    const std::string appended = issues && !issues->values.empty() && issues->values.back().mask == "{TEXT}"
                                     ? Text(issues->values.back())
                                     : "(none)";
    EXPECT_EQ(appended, c.issuedText) << c.what;
    if (c.issueStatus >= 0) EXPECT_EQ(issues->values[0].status, c.issueStatus) << c.what;
  }
  LicenceRun outside("United States", "New Jersey", false);
  // The same number and state give an agency, an inventory text and a date in the table above, so
  // a list that still has one field shows that the whole rule was skipped.
  outside.add(7, {{kVisual, "AB202104512345678", "", {"CHECK_USA_DD"}}});
  Dispatch(outside.list, outside.data, "CHECK_USA_DD");
  EXPECT_EQ(outside.list.size(), 1u) << "outside authenticity runs nothing is derived";
}

TEST_F(LexLicences, BritishNumbers) {
  struct Case {
    const char* what;
    const char* number;
    const char* surname;
    const char* given;       // null: no given names
    const char* birthText;   // source text of the date of birth; null: none
    int32_t before;
    int32_t status;
    const char* derivedSex;  // the sex appended, "(none)" when none
  };
  // MORGA607145SM9AB is MORGA, decade 6, month 07, day 14, year digit 5, the initials SM and a 9.
  // A woman's month has 50 added, so 57 is July. A surname shorter than five letters is filled
  // with 9, as in LEE99, and so is a missing initial, as in S9 or 99. MACDONALD is written MCDON,
  // and apostrophes and hyphens fall away.
  const Case cases[] = {
      {"man", "MORGA607145SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 1, "M"},
      {"woman", "MORGA657145SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 1, "F"},
      {"woman's code for August", "MORGA657145SM9AB", "MORGAN", "SARAH MEREDITH", "14.08.1965", 0, 15, "F"},
      {"man's code for a woman's month", "MORGA607145SM9AB", "MORGAN", "SARAH MEREDITH", "14.08.1965", 0, 15, "M"},
      {"apostrophe and hyphen", "ONEIL607145SM9AB", "O'NEIL-SMITH", "SARAH MEREDITH", "14.07.1965", 0, 1, "M"},
      {"MAC as MC", "MCDON607145SM9AB", "MACDONALD", "SARAH MEREDITH", "14.07.1965", 0, 1, "M"},
      {"short surname", "LEE99607145SM9AB", "LEE", "SARAH MEREDITH", "14.07.1965", 0, 1, "M"},
      {"short surname unpadded", "LEEXX607145SM9AB", "LEE", "SARAH MEREDITH", "14.07.1965", 0, 15, "M"},
      {"single given name", "MORGA607145S99AB", "MORGAN", "SARAH", "14.07.1965", 0, 1, "M"},
      {"lines of given names", "MORGA607145SM9AB", "MORGAN", "SARAH^MEREDITH", "14.07.1965", 0, 1, "M"},
      {"leading space in the given names", "MORGA607145SM9AB", "MORGAN", " SARAH MEREDITH", "14.07.1965", 0, 15,
       "M"},
      {"no given names", "MORGA607145SM9AB", "MORGAN", nullptr, "14.07.1965", 0, 15, "M"},
      {"no given names written 99", "MORGA607145999AB", "MORGAN", nullptr, "14.07.1965", 0, 1, "M"},
      {"wrong decade", "MORGA707145SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 15, "M"},
      {"wrong day", "MORGA607155SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 15, "M"},
      {"wrong year digit", "MORGA607146SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 15, "M"},
      {"letter after the initials", "MORGA607145SMXAB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 15, "M"},
      {"no date of birth", "MORGA607145SM9AB", "MORGAN", "SARAH MEREDITH", nullptr, 0, 15, "M"},
      {"unreadable date of birth", "MORGA607145SM9AB", "MORGAN", "SARAH MEREDITH", "1965", 0, 15, "M"},
      {"month code 30", "MORGA630145SM9AB", "MORGAN", "SARAH MEREDITH", "14.07.1965", 0, 15, "(none)"},
      {"fifteen characters", "MORGA607145SM9A", "MORGAN", "SARAH MEREDITH", "14.07.1965", 1, 15, "(none)"},
      {"eight characters", "MORGA607", "MORGAN", "SARAH MEREDITH", "14.07.1965", 1, 1, "(none)"},
  };
  for (const Case& c : cases) {
    LicenceRun run("", "");
    // Disagreement gives 15 in this rule, where the Canadian and United States licences use 12.
    // The last two rows start at 1: fifteen characters turn it into 15, while eight leave it as it
    // was.
    run.add(7, {{kVisual, c.number, "", {"CHECK_GBR_PN"}, -1, nullptr, c.before}});
    run.add(8, {{kVisual, c.surname, ""}});
    if (c.given) run.add(9, {{kMrz, "OTHER", ""}, {kVisual, c.given, ""}});
    // The date is read from the source field through its mask, not from the value's own date,
    // which stays at -1. The text 1965 doesn't fit day, month and year, so the number can't be
    // confirmed and fails just as it does without a date.
    if (c.birthText)
      run.add(5, {{kVisual, c.birthText, "", {}, -1, run.sources.make(5, c.birthText, "{DAY}.{MONTH_DD}.{YEAR}")}});
    Dispatch(run.list, run.data, "CHECK_GBR_PN");
    EXPECT_EQ(run.number().status, c.status) << c.what;
    // The sex is taken from the month code alone, so it is derived even when the number fails on
    // the name or the date. Month code 30 and a number of the wrong length give none.
    EXPECT_EQ(TextOf(run.list, 12), c.derivedSex) << c.what;
  }
}

TEST_F(LexLicences, NameTitles) {
  struct Case {
    const char* what;
    const char* number;
    const char* surname;
    const char* given;
    const char* sex;
    const char* surnameAfter;
    const char* givenAfter;
    int32_t sexStatus;
  };
  // A title counts only as a whole word, so MRJOHN stays, and only one is removed, so MS MISS JANE
  // keeps MISS. MR against a visual F marks the sex with 15, MRS confirms it, and DR says nothing
  // about it. The surname is searched only when there are no given names, as in LADY SMITH.
  const Case cases[] = {
      {"MR before a woman's sex", "ABC", "SMITH", "MR JOHN", "F", "SMITH", "JOHN", 15},
      {"MRS with a woman's sex", "ABC", "SMITH", "MRS JANE", "F", "SMITH", "JANE", 1},
      {"DR implies no sex", "ABC", "SMITH", "DR JANE", "F", "SMITH", "JANE", 0},
      {"one title only", "ABC", "SMITH", "MS MISS JANE", "F", "SMITH", "MISS JANE", 1},
      {"surname when no given names", "ABC", "LADY SMITH", "", "M", "SMITH", "", 15},
      {"title without its blank", "ABC", "SMITH", "MRJOHN", "M", "SMITH", "MRJOHN", 0},
  };
  for (const Case& c : cases) {
    LicenceRun run("", "");
    run.add(7, {{kVisual, c.number, "", {"CHECK_GBR_PN"}}});
    run.add(8, {{kVisual, c.surname, ""}});
    run.add(9, {{kVisual, c.given, ""}, {kMrz, "MR OTHER", ""}});
    // The MRZ value F comes first in the field, so a status read from the first value would belong
    // to the wrong source.
    run.add(12, {{kMrz, "F", ""}, {kVisual, c.sex, ""}});
    Dispatch(run.list, run.data, "CHECK_GBR_PN");
    EXPECT_EQ(TextOf(run.list, 8), c.surnameAfter) << c.what;
    EXPECT_EQ(TextOf(run.list, 9), c.givenAfter) << c.what;
    EXPECT_EQ(First(run.list, 12)->status, c.sexStatus) << c.what;
    EXPECT_EQ(TextOf(run.list, 9, kMrz), "MR OTHER") << c.what << ": another source";
    // ABC is no licence number and fails, yet the titles above were still removed and the sex
    // compared: that part of the rule doesn't depend on a good number.
    EXPECT_EQ(run.number().status, 15) << c.what;
  }
}

// ----------------------------------------------------------- partial dates

TEST_F(LexPartialDates, AgainstFullDates) {
  struct Case {
    const char* what;
    const char* rule;
    int32_t word;
    const char* partial;
    int32_t referenceWord;
    std::vector<ValueEntry> references;
    int32_t status;
    std::vector<int32_t> referenceStatuses;
  };
  // The fields 667 and 671 are compared with the date of birth (5) and 668 with the date of expiry
  // (3), from any source. Each date gets its own status, but a single mismatch leaves the partial
  // value at 12 whatever the order. A date that had failed with 10 still takes part and keeps its
  // 10. An empty year counts as a mismatch, not as nothing to compare.
  const Case cases[] = {
      {"year of birth", "COMP_YEAR", 667, "1974", 5, {{kVisual, "12.08.1974", ""}}, 1, {1}},
      {"year of birth of any source", "COMP_YEAR", 667, "1974", 5, {{kMrz, "740812", ""}, {kChip, "12.08.1974", ""}},
       12, {12, 1}},
      {"mismatch then match stays 12", "COMP_YEAR", 667, "1974", 5,
       {{kVisual, "12.08.1975", ""}, {kVisual, "12.08.1974", ""}}, 12, {12, 1}},
      {"match then mismatch", "COMP_YEAR", 667, "1974", 5, {{kVisual, "12.08.1974", ""}, {kVisual, "1975", ""}}, 12,
       {1, 12}},
      {"a failed check keeps its status", "COMP_YEAR", 667, "1974", 5, {{kVisual, "12.08.1974", "", {}, -1, nullptr, 10}},
       1, {10}},
      {"empty year", "COMP_YEAR", 667, "", 5, {{kVisual, "12.08.1974", ""}}, 12, {12}},
      {"month of birth", "COMP_MONTH", 671, "08", 5, {{kVisual, "12.08.1974", ""}}, 1, {1}},
      {"year of expiry", "COMP_YEAR", 668, "2031", 3, {{kVisual, "01.02.2031", ""}}, 1, {1}},
      {"year of expiry against a birth date", "COMP_YEAR", 668, "2031", 5, {{kVisual, "01.02.2031", ""}}, 0, {0}},
  };
  for (const Case& c : cases) {
    LexFieldList list;
    LexDataMT data;
    data.customRules = lextest::ParseJson("{\"" + std::string(c.rule) + "\": [" + std::to_string(c.word) + "]}");
    // The second value, 9999, matches none of the dates. It would end at 12 if it were compared,
    // so its 0 shows that the rule has to be named on the value and not only listed for the field.
    list.push_back(MakeField(c.word, {{kVisual, c.partial, "", {c.rule}}, {kVisual, "9999", ""}}));
    list.push_back(MakeField(c.referenceWord, c.references));
    Lex::applyPartialDateRules(list, data);
    EXPECT_EQ(list[0].values[0].status, c.status) << c.what;
    EXPECT_EQ(list[0].values[1].status, 0) << c.what << ": a value without the rule";
    for (size_t i = 0; i < c.referenceStatuses.size(); ++i)
      EXPECT_EQ(list[1].values[i].status, c.referenceStatuses[i]) << c.what << " " << i;
  }
}

TEST_F(LexPartialDates, SameTypeMode) {
  lextest::SourceFields sources;
  const int32_t russian = MakeFieldTypeWord(7, 1049);
  LexFieldList list;
  LexDataMT data;
  // Both words have to be listed: 7 itself and 7 with the Russian LCID 1049 in its upper half are
  // different entries.
  data.customRules = lextest::ParseJson("{\"COMP_PART_YEAR\": [7, " + std::to_string(russian) + "]}");
  // Here the text searched for comes from the source field: 1234 and 12 both occur in AB1234CD,
  // while the value texts QQ and x do not. The value without the rule serves as the reference, and
  // it is marked along with those that were found in it.
  list.push_back(MakeField(7, {{kVisual, "AB1234CD", ""},
                               {kMrz, "XY", "", {"COMP_PART_YEAR"}},
                               {kChip, "QQ", "", {"COMP_PART_YEAR"}, -1, sources.make(7, "1234")}}));
  list.push_back(MakeField(russian, {{kVisual, "x", "", {"COMP_PART_YEAR"}, -1, sources.make(russian, "12")}}));
  Lex::applyPartialDateRules(list, data);
  EXPECT_EQ(list[0].values[0].status, 1) << "met by both source texts";
  EXPECT_EQ(list[0].values[1].status, 0) << "no source field: not compared";
  EXPECT_EQ(list[0].values[2].status, 1) << "never compared with a value of the same rule";
  EXPECT_EQ(list[1].values[0].status, 1) << "a word with an LCID compares with the type without it";
}

}  // namespace

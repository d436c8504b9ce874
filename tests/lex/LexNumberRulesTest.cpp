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
#include "lex/rules/LexGeneration.h"
#include "lex/rules/LexNumberRules.h"
#include "results/rcl_holder.h"

namespace {

using lextest::Day;
using lextest::MakeField;
using lextest::Text;
using lextest::ValueSpec;

constexpr int32_t kMrz = 3, kVisual = 17, kBarcode = 18;
const int32_t kMexSex = MakeFieldTypeWord(12, 0x080A);
const int32_t kMexName = MakeFieldTypeWord(25, 0x080A);
const int32_t kMexAddress = MakeFieldTypeWord(17, 0x080A);

Json::Value ReadJson(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return lextest::ParseJson(text.str());
}

Json::Value Fixtures() { return ReadJson(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "lex/number_rule_fixtures.json"); }

// The rule listed for the word, run through the module's dispatch.
void Dispatch(LexFieldList& list, LexDataMT& data, const std::string& rule, int32_t word = 7) {
  data.customRules = lextest::ParseJson("{\"" + rule + "\": [" + std::to_string(word) + "]}");
  Lex::applyCheckRules(list, data, Json::Value());
}

LexFieldValue* First(LexFieldList& list, int32_t word, int32_t kind = kVisual) {
  LexField* field = list.find(word);
  if (!field) return nullptr;
  for (LexFieldValue& v : field->values)
    if (v.containerType == kind) return &v;
  return nullptr;
}

std::string TextOf(LexFieldList& list, int32_t word, int32_t kind = kVisual) {
  const LexFieldValue* v = First(list, word, kind);
  return v ? Text(*v) : "(none)";
}

int64_t DayOf(const std::string& iso) {
  return Day(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)));
}

// Every suite runs with the sub-field table loaded, a fixed today and a
// date format of its own.
class NumberRuleSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { lextest::LoadRuleSubFields(); }
  static void TearDownTestSuite() { lextest::UnloadRuleSubFields(); }
  lextest::FixedToday today{2026, 6, 1};
};
class LexInitials : public NumberRuleSuite {};
class LexMexicanCodes : public NumberRuleSuite {};
class LexMexicanStates : public NumberRuleSuite {};
class LexNumberRuleOracle : public NumberRuleSuite {};
class LexNumberRuleSteps : public NumberRuleSuite {};

// ---------------------------------------------------------------- oracles

TEST_F(LexNumberRuleOracle, MexicanPopulationCodes) {
  const Json::Value fixtures = Fixtures();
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
    ASSERT_NE(First(list, 5), nullptr) << number;
    EXPECT_EQ(First(list, 5)->date, DayOf(entry["birth"].asString())) << number;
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
      ASSERT_FALSE(copy[1].asBool());
      LexFieldList other;
      other.push_back(MakeField(7, {{kVisual, copy[0].asString(), "", {"CHECK_MEX_PN"}}}));
      Dispatch(other, data, "CHECK_MEX_PN");
      EXPECT_EQ(other.find(7)->values[0].status, a.status) << copy[0].asString();
    }
  }
}

TEST_F(LexNumberRuleOracle, KoreanRegistrationNumbers) {
  const Json::Value fixtures = Fixtures();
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
    EXPECT_EQ(First(list, 5)->date, DayOf(entry["birth"].asString())) << number;
    ASSERT_NE(First(list, 12), nullptr);
    EXPECT_EQ(TextOf(list, 12), entry["sex"].asString()) << number;
    EXPECT_EQ(First(list, 12)->status, 1) << number;
    const std::u16string region = Lex::korRegionName(Utf8ToWStr(number.substr(7, 2)));
    EXPECT_FALSE(region.empty()) << number;
    EXPECT_EQ(TextOf(list, 6), UncheckedWStrToUtf8(region)) << number;

    const Json::Value& copy = entry["altered"]["check"];
    ASSERT_FALSE(copy[1].asBool());
    LexFieldList other;
    other.push_back(MakeField(7, {{kVisual, copy[0].asString(), "", {"CHECK_KOR"}}}));
    Dispatch(other, data, "CHECK_KOR");
    EXPECT_EQ(other.find(7)->values[0].status, 10) << copy[0].asString();
  }
}

TEST_F(LexNumberRuleOracle, MauritianIdentityNumbers) {
  const Json::Value fixtures = Fixtures();
  ASSERT_GT(fixtures["mu_nid"].size(), 0u);
  for (const Json::Value& entry : fixtures["mu_nid"]) {
    const std::string number = entry["number"].asString();
    EXPECT_EQ(Lex::musCheckCharacter(Utf8ToWStr(number)), 1) << number;
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.isProcessAuth = true;
    LexFieldList list;
    list.push_back(MakeField(7, {{kVisual, number, "", {"CHECK_MUS_PN"}}}));
    Dispatch(list, data, "CHECK_MUS_PN");
    EXPECT_EQ(list.find(7)->values[0].status, 1) << number;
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
  const Json::Value iso = ReadJson("/usr/share/iso-codes/json/iso_3166-2.json");
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> plain(icu::Transliterator::createInstance(
      "NFD; [:Nonspacing Mark:] Remove; NFC; Upper", UTRANS_FORWARD, error));
  ASSERT_TRUE(U_SUCCESS(error));
  std::vector<std::u16string> names;
  for (const Json::Value& entry : iso["3166-2"]) {
    if (entry["code"].asString().rfind("MX-", 0) != 0) continue;
    icu::UnicodeString name = icu::UnicodeString::fromUTF8(entry["name"].asString());
    plain->transliterate(name);
    names.emplace_back(reinterpret_cast<const char16_t*>(name.getBuffer()), name.length());
  }
  ASSERT_GE(names.size(), 32u);
  const auto states = Lex::mexicanStates();
  EXPECT_EQ(states.size(), 33u);
  std::set<std::u16string> numbers;
  for (const auto& [code, state] : states) {
    if (code == u"NE") {
      EXPECT_EQ(state.fullName, u"NACIDO EN EL EXTRANJERO");
      EXPECT_TRUE(state.number.empty());
      continue;
    }
    numbers.insert(state.number);
    if (state.fullName == u"DISTRITO FEDERAL") continue;  // now Ciudad de Mexico
    bool found = false;
    for (const std::u16string& name : names) found = found || name.rfind(state.fullName, 0) == 0;
    EXPECT_TRUE(found) << UncheckedWStrToUtf8(state.fullName);
  }
  EXPECT_EQ(numbers.size(), 32u);
  EXPECT_EQ(*numbers.begin(), u"01");
  EXPECT_EQ(*numbers.rbegin(), u"32");
}

TEST_F(LexMexicanCodes, NameSplitting) {
  struct Case {
    const char* name;
    bool personalCode;
    const char* s1;
    const char* s2;
    const char* g;
  };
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
    list.push_back(MakeField(kMexName, {{kMrz, "MRZ^NAME^X", ""}, {kVisual, c.name, ""}}));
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
constexpr const char* kVoterKey = "GMLPJN80051209H000";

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
    MexRun run(c.code, "CHECK_MEX_PN", c.name, c.auth);
    Dispatch(run.list, run.data, "CHECK_MEX_PN");
    EXPECT_EQ(run.status(), c.status) << c.what;
    EXPECT_EQ(TextOf(run.list, 6), c.place) << c.what;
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
  woman.list.push_back(MakeField(kMexSex, {{kMrz, "M", ""}, {kVisual, "H", ""}}));
  Dispatch(woman.list, woman.data, "CHECK_MEX_PN");
  EXPECT_EQ(woman.status(), 12);
  EXPECT_EQ(woman.list.find(kMexSex)->values[1].status, 12);
  EXPECT_EQ(woman.list.find(kMexSex)->values[0].status, 0) << "another source";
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
  const Case cases[] = {{"SJ", 0, 1}, {"JS", 0, 12}, {"sj", 0, 12}, {"S", 0, 12},
                        {"SJX", 0, 12}, {"SJ", 10, 10}, {"SJ", -1, 1}};
  for (const Case& c : cases) {
    LexFieldList list;
    LexDataMT data;
    data.dateFormat = "yyyy-mm-dd";
    data.customRules = lextest::ParseJson(R"({"COMP_INITIALS": [255]})");
    list.push_back(MakeField(255, {{kVisual, c.initials, "", {"COMP_INITIALS"}, -1, nullptr, c.before},
                                   {kVisual, "XX", ""}}));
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

}  // namespace

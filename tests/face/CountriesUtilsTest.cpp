// The country-code tables of "CountriesUtils.json".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/files/FilePathCallback.h"
#include "common/ScratchFolder.h"
#include "common/resources/LookupTables.h"
#include "face/CountriesUtils.h"
#include "face/CountriesUtilsModule.h"

namespace {

std::filesystem::path g_folder;

void FromFolder(const char* name, char* answer) {
  const std::string path = (g_folder / name).string();
  path.copy(answer, kFilePathBufferSize - 1);
  answer[std::min(path.size(), kFilePathBufferSize - 1)] = '\0';
}

class CountriesUtilsTest : public tavrin_test::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    g_folder = root_;
    SetFilePathFunction(&FromFolder);
    countriesUtils_lib::releaseCountriesUtils();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    countriesUtils_lib::releaseCountriesUtils();
    ScratchFolder::TearDown();
  }
};

TEST_F(CountriesUtilsTest, ProjectTables) {
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/CountriesUtils.json", root_ / "CountriesUtils.json");
  using countriesUtils_lib::CheckCountryCode;
  EXPECT_EQ(CheckCountryCode("DEU", false), 0);
  EXPECT_EQ(CheckCountryCode("D<<", false), 11);
  EXPECT_EQ(CheckCountryCode("D<<", true), 0);
  EXPECT_EQ(CheckCountryCode("<FR<", false), 0);  // trimmed to FR, then FRA
  EXPECT_EQ(CheckCountryCode("XYZ", true), 11);
  EXPECT_EQ(countriesUtils_lib::CheckMrzCountryCode("UTO"), 0);
  EXPECT_EQ(getDocumentTypeOfMrzFormat("ID3_PASS_ICAO"), 11);
  EXPECT_EQ(getDocumentTypeOfMrzFormat("ID2_VISA_B_ICAO"), 29);
  EXPECT_EQ(getDocumentTypeOfMrzFormat(""), 0);
  EXPECT_EQ(getDocumentTypeOfMrzFormat("NOPE"), 0);
  // "States" from ISO 3166-2.
  using countriesUtils_lib::GetStateName;
  EXPECT_EQ(GetStateName("USA", "CA"), "California");
  EXPECT_EQ(GetStateName("CA", "QC"), "Quebec");  // two letters converted
  EXPECT_EQ(GetStateName("USA", "QC"), "");
  EXPECT_EQ(GetStateName("XYZ", "CA"), "");
  using countriesUtils_lib::ConvertCountryCode2to3;
  EXPECT_EQ(ConvertCountryCode2to3("DE"), "DEU");
  EXPECT_EQ(ConvertCountryCode2to3("UT"), "UTO") << "the specimen state's signers";
  EXPECT_EQ(ConvertCountryCode2to3("QZ"), "") << "not in the table";
  EXPECT_EQ(ConvertCountryCode2to3("DEU"), "");
  using countriesUtils_lib::GetCountryName;
  EXPECT_EQ(GetCountryName("ury"), "Uruguay");
  EXPECT_EQ(GetCountryName("XYZ"), "XYZ") << "not in the table: as given";
  EXPECT_EQ(GetCountryName(""), "");
}

TEST_F(CountriesUtilsTest, SmallTablesAndMissingFile) {
  EXPECT_EQ(countriesUtils_lib::CheckCountryCode("DEU", true), 11);
  WriteFile("CountriesUtils.json", R"({
    "CountryCodesConvertToName": {"RUS": "Russia"},
    "NonstandardCodesFromMRZ": {"XXA": "Stateless"},
    "RusVisaCodes": {"ABC": "АБВ"},
    "RusToLatin": {"Ж": "Z", "Ф": "F"},
    "ChineseUnicodeToUTF8": {"4E2D": "中"}})");
  countriesUtils_lib::releaseCountriesUtils();
  EXPECT_EQ(countriesUtils_lib::CheckCountryCode("XXA", true), 0);
  EXPECT_EQ(countriesUtils_lib::CheckMrzCountryCode("RUS"), 0);
  EXPECT_EQ(countriesUtils_lib::CheckMrzCountryCode("QQQ"), 11);
  EXPECT_TRUE(countriesUtils_lib::isRussianVisaNumber("ABC123"));
  EXPECT_FALSE(countriesUtils_lib::isRussianVisaNumber("AB"));
  EXPECT_EQ(countriesUtils_lib::convertRussianVisaPrefix("ABC123"), "АБВ123");
  EXPECT_EQ(countriesUtils_lib::latinToCyrillic("ZF1"), "ЖФ1");
  EXPECT_EQ(countriesUtils_lib::chineseCodesToText("4E2D0000"), "中?");
  EXPECT_EQ(countriesUtils_lib::chineseCodesToText("4E2"), "?");
  EXPECT_EQ(countriesUtils_lib::GetStateName("RUS", "MOW"), "");  // no "States" loaded
}

}  // namespace

TEST_F(CountriesUtilsTest, DeprecatedCodesAreTheWithdrawnCountries) {
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/CountriesUtils.json", root_ / "CountriesUtils.json");
  const auto codes = countriesUtils_lib::GetDeprecatedCodes();
  auto has = [&](const char16_t* code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  EXPECT_TRUE(has(u"ANT"));   // Netherlands Antilles
  EXPECT_TRUE(has(u"YUG"));   // Yugoslavia
  EXPECT_FALSE(has(u"DEU"));  // a current code
}

TEST_F(CountriesUtilsTest, DeprecatedCodesWithoutTheFileAreEmpty) {
  EXPECT_TRUE(countriesUtils_lib::GetDeprecatedCodes().empty());
}

namespace {

// The look-up the lexical rules read answers empty for an unknown code; the
// Russian internal passport's one-character table is shipped.
TEST_F(CountriesUtilsTest, RuleLookupsOfTheShippedTables) {
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/CountriesUtils.json", root_ / "CountriesUtils.json");
  EXPECT_EQ(countriesUtils_lib::FindCountryName("deu"), "Germany");
  EXPECT_EQ(countriesUtils_lib::FindCountryName("ZZZ"), "");
  EXPECT_EQ(countriesUtils_lib::GetCountryName("ZZZ"), "ZZZ") << "the store's list keeps the code";
  EXPECT_EQ(countriesUtils_lib::TransliterateRusToLatin(u"\u0418\u0412\u0410\u041d\u041e\u0412\u0410"), u"IVANOVA");
  EXPECT_EQ(countriesUtils_lib::TransliterateRusToLatin(u"\u0401\u0416\u0427\u0428\u042c\u042d\u042e\u042f-1"),
            u"2J34967" u"8<<")
      << "characters outside the table become the filler";
}

}  // namespace

namespace {

// The module loads the tables on 205 and 13700; the transliteration and
// visa tables must both be there.
TEST_F(CountriesUtilsTest, ModuleLoadAndItsAnswers) {
  countriesUtils_lib::CountriesUtils module;
  EXPECT_EQ(module.process(13700, nullptr, nullptr, nullptr, nullptr), 2) << "no file";
  EXPECT_EQ(module.process(400, nullptr, nullptr, nullptr, nullptr), 1);
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {R"({"RusToLatin": {"Ж": "Z"}, "RusVisaCodes": {"ABC": "АБВ"}})", 0},
      {R"({"RusToLatin": {"Ж": "Z"}})", 2},
      {R"({"RusToLatin": {}, "RusVisaCodes": {"ABC": "АБВ"}})", 2},
      {R"({"RusVisaCodes": ["ABC"]})", 2},
  };
  for (const Case& c : cases) {
    WriteFile("CountriesUtils.json", c.text);
    for (int command : {205, 13700}) EXPECT_EQ(module.process(command, nullptr, nullptr, nullptr, nullptr), c.expected) << c.text;
  }
  EXPECT_TRUE(countriesUtils_lib::countriesUtilsLoaded());
}

TEST_F(CountriesUtilsTest, CodesAreUpperCasedAndTrimmed) {
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/CountriesUtils.json", root_ / "CountriesUtils.json");
  struct Case {
    const char* code;
    int32_t standard, mrz;
  } cases[] = {{"deu", 0, 0}, {"de", 0, 0}, {"<de<", 0, 0}, {"<DE<", 0, 0}, {"d<<", 11, 0}, {"zz", 11, 11},
               {"<", 11, 11}};
  for (const Case& c : cases) {
    EXPECT_EQ(countriesUtils_lib::CheckCountryCode(c.code, false), c.standard) << c.code;
    EXPECT_EQ(countriesUtils_lib::IsKnownMrzCountryCode(c.code), c.mrz) << c.code;
  }
  EXPECT_EQ(countriesUtils_lib::ConvertCountryCode2to3("fr"), "FRA");
  EXPECT_EQ(countriesUtils_lib::GetStateName("usa", "ca"), "California");
  EXPECT_EQ(countriesUtils_lib::GetCountryName("deu"), "Germany");
  EXPECT_EQ(countriesUtils_lib::GetCountryName("xYz"), "xYz");
  EXPECT_EQ(countriesUtils_lib::GetDocumentTypeByMrzName("ID3_PASS_ICAO"), 11);
  EXPECT_EQ(countriesUtils_lib::GetDocumentTypeByMrzName("unknown"), 0);
  struct Trim {
    const char* in;
    const char* out;
  } trims[] = {{"<DE<", "DE"}, {"<<", "<<"}, {"DE<", "DE"}, {"<DEU", "DEU"}, {"D<<<", "D<<"}, {"", ""}};
  for (const Trim& t : trims) EXPECT_EQ(countriesUtils_lib::TrimFillers(t.in), t.out) << t.in;
}

TEST_F(CountriesUtilsTest, VisaCodesAndLatinToCyrillic) {
  WriteFile("CountriesUtils.json", R"({
    "CountryCodesConvertToName": {"RUS": "Russia"},
    "RusVisaCodes": {"ABC": "АБВ"},
    "RusToLatin": {"Ж": "J", "Ф": "F", "Ё": "2", "Е": "E"}})");
  struct Case {
    const char* text;
    bool isVisa;
    const char* converted;
  } cases[] = {{"ABC123", true, "АБВ"}, {"ABC", true, "АБВ"}, {"AB", false, "AB"}, {"XYZ12", false, "XYZ12"}};
  for (const Case& c : cases) {
    EXPECT_EQ(countriesUtils_lib::IsRusVisaCode(c.text), c.isVisa) << c.text;
    EXPECT_EQ(countriesUtils_lib::ConvertRusVisaCode(c.text), c.converted) << c.text;
  }
  EXPECT_EQ(countriesUtils_lib::TransliterateLatinToRus("JFE2x"), "ЖФЕЁx");
  EXPECT_EQ(countriesUtils_lib::TransliterateLatinToRus(""), "");
}

TEST_F(CountriesUtilsTest, ChineseAndHexadecimalConversions) {
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/ChinaUnicodes.json", root_ / "ChinaUnicodes.json");
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/ChinaConvert.json", root_ / "ChinaConvert.json");
  EXPECT_EQ(countriesUtils_lib::LettersToHexDigits("AJKZa1"), "09AP00");
  // 4E2D 56FD written with letters: 4 -> E, E -> O, 2 -> C, D -> N, ...
  struct Case {
    const char* text;
    const char* utf8;
  } cases[] = {{"EOCNFGPN", "中国"}, {"EOCNAAAA", "中?"}, {"EOCNF", "?"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(countriesUtils_lib::ChineseUnicodeToUtf8(c.text), c.utf8) << c.text;
  const auto& telegraph = GetChinaConvertMap().at("SimplifiedToUnicode");
  struct Codes {
    const char* text;
    std::u16string text16;
  } codes[] = {{"0022 0948", u"中国"}, {"0022", u"中"}, {"0022 094", u""}, {"002", u""}, {"0022  0948", u""}};
  for (const Codes& c : codes)
    EXPECT_EQ(countriesUtils_lib::ChineseCodesToUnicode(c.text, telegraph), c.text16) << c.text;
  EXPECT_EQ(countriesUtils_lib::HexToBytes("e4B8ad"), "中");
  EXPECT_EQ(countriesUtils_lib::HexToBytes(""), "");
  for (const char* bad : {"abc", "zz", "0x"}) EXPECT_THROW(countriesUtils_lib::HexToBytes(bad), std::invalid_argument);
  // The tables the MRZ corrector reads by code point.
  std::filesystem::copy_file(std::string(TAVRIN_DATA_DIR) + "/CountriesUtils.json", root_ / "CountriesUtils.json");
  EXPECT_EQ(countriesUtils_lib::chineseCodesToText("4E2D56FD"), "中国");
}

}  // namespace

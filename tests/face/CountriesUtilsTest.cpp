// The country-code tables of "CountriesUtils.json".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/files/FilePathCallback.h"
#include "common/ScratchFolder.h"
#include "face/CountriesUtils.h"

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
  EXPECT_EQ(ConvertCountryCode2to3("UT"), "") << "not in the table";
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
            u"2J34967" u"8-1");
}

}  // namespace

// The JSON look-up tables, read from files that the host's file-path
// function points at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <json/json.h>

#include "common/ScratchFolder.h"
#include "common/locale/LcidLocale.h"
#include "common/files/FilePathCallback.h"
#include "common/resources/LookupTables.h"
#include "common/resources/ResourceStore.h"
#include "Scratch.h"

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

void FromFolder(const char* name, char* answer) {
  (g_folder / name).string().copy(answer, kFilePathBufferSize - 1);
}

class LookupTablesTest : public tavrin_test::ScratchFolder {
 protected:
  // The scratch folder keeps the look-ups away from the real data folders.
  void SetUp() override {
    ScratchFolder::SetUp();
    // The process id and the test name keep tests that run side by side from reading each other's
    // tables.
    g_folder = fs::temp_directory_path() /
               ("tavrin_tables_" + std::to_string(::getpid()) + "_" +
                tavrin_test::ScratchTestName());
    fs::create_directories(g_folder);
    SetFilePathFunction(&FromFolder);
    // A table once filled is kept for the whole process, so one left by another test would hide
    // the files written here. The caches are cleared again on the way out for the same reason.
    common::resources::clearCaches();
  }
  void TearDown() override {
    SetFilePathFunction(nullptr);
    common::resources::clearCaches();
    fs::remove_all(g_folder);
    ScratchFolder::TearDown();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(g_folder / name, std::ios::binary) << text;
  }
};

// The keys are hexadecimal, so "409" and "0409" both mean 1033. "0409" sorts first and is
// overwritten by "409", which leaves two entries from three members.
TEST_F(LookupTablesTest, LanguageNamesVisitMembersInByteOrder) {
  Write("LanguageNames.json", R"({"409": "later", "0409": "first", "0419": "ru_RU.UTF-8"})");
  EXPECT_EQ(GetLocaleNameForLcid(1033), "later");
  EXPECT_EQ(GetLocaleNameForLcid(1049), "ru_RU.UTF-8");
  EXPECT_EQ(GetLanguageNamesMap().size(), 2u);
}

// A key is decimal and holds the language in its upper 16 bits and the character in the lower:
// (1049 << 16) + 0x0416 is 68748310. The bare 1046 is the same character with no language.
TEST_F(LookupTablesTest, IcaoKeysPerLanguageAndGeneral) {
  int32_t russian = (1049 << 16) + 0x0416;
  Write("IcaoConvert.json", "{\"" + std::to_string(russian) + "\": \"ZH\", \"1046\": \"J\"}");
  const auto& table = GetIcaoConvertMap();
  EXPECT_EQ(table.at(russian), "ZH");
  EXPECT_EQ(table.at(0x0416), "J");
}

// A text must split into exactly three pieces; C with two and D with four are skipped. The
// trailing comma of E makes an empty third piece, which is read as 0.
TEST_F(LookupTablesTest, DLCategoryTexts) {
  Write("DLCategories.json", R"({"B": "10,20,30", "C": "10,20", "D": "10,20,30,40", "E": "10,20,"})");
  const auto& table = GetDLCategoriesMap();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("B").textFieldType, 10);
  EXPECT_EQ(table.at("B").firstDateFieldType, 20);
  EXPECT_EQ(table.at("B").secondDateFieldType, 30);
  EXPECT_EQ(table.at("E").secondDateFieldType, 0);
}

// Sections without members are not stored, so the first file gives an empty table and the next
// call reads again. Values are hexadecimal with or without the 0x prefix.
TEST_F(LookupTablesTest, EmptyTablesAreReadAgainUntilFilled) {
  Write("ChinaUnicodes.json", R"({"A": {}, "B": {}})");
  EXPECT_TRUE(GetChinaUnicodesMap().empty());
  const ChinaUnicodesMap& empty = GetChinaUnicodesMap();
  Write("ChinaUnicodes.json", R"({"A": {}, "ChineseUnicodeToUTF8": {"x": "4e2d", "y": "0x56FD"}})");
  const auto& table = GetChinaUnicodesMap();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("ChineseUnicodeToUTF8").at("x"), 0x4E2D);
  EXPECT_EQ(table.at("ChineseUnicodeToUTF8").at("y"), 0x56FD);
  EXPECT_TRUE(empty.empty());  // a reference handed out earlier is left alone
  // Once filled, later changes of the file are not seen.
  Write("ChinaUnicodes.json", R"({"Other": {"z": "1"}})");
  EXPECT_EQ(&GetChinaUnicodesMap(), &table);
}

// The code is hexadecimal text and becomes one UTF-16 unit. In the address table the names turn
// into UTF-16 keys while the values stay as text, and a county without towns is left out.
TEST_F(LookupTablesTest, ChinaConvertAndAddresses) {
  Write("ChinaConvert.json", R"({"SimplifiedToUnicode": {"zhong": "4E2D"}})");
  EXPECT_EQ(GetChinaConvertMap().at("SimplifiedToUnicode").at("zhong"), u'\u4E2D');
  Write("ROUAddress.json", R"({"Cluj": {"Turda": "401001"}, "Alba": {}})");
  const auto& rou = GetROUAddressMap();
  ASSERT_EQ(rou.size(), 1u);
  EXPECT_EQ(rou.at(u"Cluj").at(u"Turda"), "401001");
}

// The tables share one file. A section missing from it leaves its own table empty and does not
// stop the others from loading.
TEST_F(LookupTablesTest, CountrySectionsLoadIndependently) {
  Write("CountriesUtils.json",
        R"({"CountryCodesConvertToNumericCodes": {"DEU": "276"}, "CountryNameConvertToCode": {"GERMANY": "DEU"}})");
  EXPECT_TRUE(GetCountryCodes2to3Map().empty());
  EXPECT_EQ(GetCountryNumericCodesMap().at("DEU"), "276");
  EXPECT_EQ(GetCountryNameToCodeMap().at("GERMANY"), "DEU");
}

// 65601 is 0x10041; its low 16 bits are 0x41, the letter A, which maps to 97.
TEST_F(LookupTablesTest, ConvertCaseKeysAreCutToSixteenBits) {
  Write("ConvertCase.json", R"({"65601": 97, "1078": 1046})");
  const auto& table = GetConvertCaseMap();
  EXPECT_EQ(table.at(0x41), 97);
  EXPECT_EQ(table.at(0x436), 0x416);
}

// A member that is no array still gets an entry, with an empty list. The romanisation table is
// chosen by language id, 1041 for Japanese and 1042 for Korean, and another id such as 1049 gets
// an empty one.
TEST_F(LookupTablesTest, ChineseArraysAndRomanisations) {
  Write("ChineseMapConvert.json", R"({"ZHONG": [20013, 22269], "EMPTY": [], "ONE": 5})");
  const auto& chinese = GetChineseMapConvert();
  EXPECT_EQ(chinese.at("ZHONG"), (std::vector<char16_t>{0x4E2D, 0x56FD}));
  EXPECT_TRUE(chinese.at("EMPTY").empty());
  EXPECT_TRUE(chinese.at("ONE").empty());
  Write("JapaneseMapConvert.json", R"({"12363": "KA"})");
  Write("KoreanMapConvert.json", R"({"54620": "HAN"})");
  EXPECT_EQ(GetMapConvertForLcid(1041).at(12363), "KA");
  EXPECT_EQ(GetMapConvertForLcid(1042).at(54620), "HAN");
  EXPECT_TRUE(GetMapConvertForLcid(1049).empty());
}

// The loaders differ on a file of the wrong shape: an array makes the IcaoConvert table raise,
// while the DLCategories table just stays empty.
TEST_F(LookupTablesTest, WrongShapesRaiseOrLeaveTablesEmpty) {
  Write("IcaoConvert.json", R"([1, 2])");
  EXPECT_THROW(GetIcaoConvertMap(), Json::LogicError);
  Write("DLCategories.json", R"([1, 2])");
  EXPECT_TRUE(GetDLCategoriesMap().empty());
  // The members are visited in byte order, so 65 is stored before the text under 66 fails to
  // convert. The second call does not raise, because a table that is no longer empty is not read
  // again.
  Write("ConvertCase.json", R"({"65": 66, "66": "x"})");
  EXPECT_THROW(GetConvertCaseMap(), Json::LogicError);
  EXPECT_EQ(GetConvertCaseMap().at(65), 66);  // entries before the fault stay
  // The trailing comma does not cost the entry before it.
  Write("LanguageNames.json", R"({"0419": "ru_RU.UTF-8", })");  // damaged
  EXPECT_EQ(GetLocaleNameForLcid(1049), "ru_RU.UTF-8");
  EXPECT_TRUE(GetMapConvertForLcid(1041).empty());  // missing file
}

}  // namespace

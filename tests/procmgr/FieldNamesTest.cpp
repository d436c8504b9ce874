/*
 * Checks the look-ups of field and language names in JSON name files, and the helpers that search,
 * merge and classify document fields. The name tests come in two kinds: some parse a text
 * directly, while those on the NameFiles fixture go through a file-path callback into a temporary
 * folder. The path callback and the resource caches are process-wide state, so the fixture sets
 * them before each of its tests and resets them afterwards. The field helpers are tested on small
 * records built in place.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unicode/uloc.h>

#include "common/files/FilePathCallback.h"
#include "common/resources/ResourceStore.h"
#include "procmgr/field_names.h"

namespace fs = std::filesystem;

namespace {

TEST(FieldNamesTest, SectionOfTheNameFile) {
  const std::string text = R"({
    "TextFieldName": {"1": "Document Number"},
    "GraphicFieldName": {"201": "Portrait", "204": "Signature", "x": "no code", "205": 7, "-1": "Minus"}})";
  // Entries are dropped one by one, not the section as a whole: "x" is not a number and the value
  // 7 is not a string, yet 201, 204 and the negative code -1 survive.
  const auto graphic = FieldNamesFromJson(text, "GraphicFieldName");
  EXPECT_EQ(graphic, (std::map<int32_t, std::string>{{201, "Portrait"}, {204, "Signature"}, {-1, "Minus"}}));
  EXPECT_EQ(FieldNamesFromJson(text, "TextFieldName").at(1), "Document Number");
  EXPECT_TRUE(FieldNamesFromJson(text, "LcidName").empty());
  EXPECT_TRUE(FieldNamesFromJson("{broken", "GraphicFieldName").empty());
  EXPECT_TRUE(FieldNamesFromJson("", "GraphicFieldName").empty());
  // A section that is an array instead of an object counts as having no names.
  EXPECT_TRUE(FieldNamesFromJson(R"({"GraphicFieldName": [1]})", "GraphicFieldName").empty());
  EXPECT_EQ(FieldNamesFromJson(R"({"1049": "Russian"})", "").at(1049), "Russian");
}

fs::path g_folder;

// The string's copy writes no terminator, so the answer buffer has to arrive zero-filled. The
// limit of kFilePathBufferSize - 1 leaves its last byte for that zero.
void FromFolder(const char* name, char* answer) { (g_folder / name).string().copy(answer, kFilePathBufferSize - 1); }

// Name files read from a folder of the test's own, first without them.
class NameFiles : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes that run side by side apart. The caches
  // are cleared after the callback is set, so names read by an earlier test are not served here.
  void SetUp() override {
    g_folder = fs::temp_directory_path() / ("tavrin_names_" + std::to_string(::getpid()));
    fs::create_directories(g_folder);
    SetFilePathFunction(&FromFolder);
    common::resources::clearCaches();
  }
  // The callback goes first and the caches next, so later tests neither look into the deleted
  // folder nor see names that came from it.
  void TearDown() override {
    SetFilePathFunction(nullptr);
    common::resources::clearCaches();
    fs::remove_all(g_folder);
  }
  // copy_file throws when the target already exists, so a test can install a given name once.
  static void Install(const char* name) {
    fs::copy_file(fs::path(tavrin_test_path("TAVRIN_DATA_DIR")) / name, g_folder / name);
  }
};

// The same identifiers are asked for before and after the files appear. A miss must therefore not
// be remembered, or the second round would still answer "<unknown>".
TEST_F(NameFiles, MissingFileIsLookedForAgain) {
  EXPECT_EQ(getGraphicFieldName(201), "<unknown>");
  EXPECT_EQ(getTextFieldName(2), "<unknown>");
  EXPECT_EQ(getLcidName(1033), "<unknown>");
  Install("TextFieldName.json");
  Install("LcidName.json");
  // No file named after the graphic fields is installed, yet their names resolve now. An
  // identifier without an entry, such as 999, still gives "<unknown>" with the files in place.
  EXPECT_EQ(getGraphicFieldName(201), "gf_Portrait");
  EXPECT_EQ(getGraphicFieldName(999), "<unknown>");
  EXPECT_EQ(getTextFieldName(2), "ft_Document_Number");
  EXPECT_NE(getLcidName(1049), "<unknown>");
}

// The generated language names are ICU's own for the same identifiers.
TEST_F(NameFiles, LanguageNamesAreIcus) {
  Install("LcidName.json");
  for (uint32_t lcid : {1033u, 1049u, 2052u}) {
    char locale[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(lcid, locale, sizeof locale, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << lcid;
    UChar name[128] = {};
    status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayName(locale, "en", name, 128, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << lcid;
    std::string ascii;
    // Narrowing each UTF-16 unit to a char is enough because the English names of these three
    // languages are plain ASCII.
    for (int32_t i = 0; i < length; ++i) ascii += static_cast<char>(name[i]);
    EXPECT_EQ(getLcidName(static_cast<int32_t>(lcid)), ascii) << lcid;
  }
}

TEST(FieldNamesTest, CheckDigitAndChecksumTypes) {
  EXPECT_TRUE(isFieldTypeInFixedSets(84));
  EXPECT_TRUE(isFieldTypeInFixedSets(44));
  EXPECT_TRUE(isFieldTypeInFixedSets(197));
  EXPECT_FALSE(isFieldTypeInFixedSets(2));
  // A field type can carry a language in its upper 16 bits. The sets are matched on the whole
  // value: 1049 << 16 | 84 is 68747348, which is not 84, so the language is not stripped first.
  EXPECT_FALSE(isFieldTypeInFixedSets(1049 << 16 | 84));
}

TEST(FieldNamesTest, FieldLookUps) {
  TDocVisualExtendedInfo info{};
  info.AddTextField("A1", 0, 2, "");
  info.AddTextField("B2", 1049, 2, "");
  info.AddTextField("C3", 0, 2, "");
  // Two fields have type 2 without a language, and the first one added wins. The field with
  // language 1049 is reached through the combined value below and is not counted among the two.
  EXPECT_EQ(getFieldTextByType(&info, 2), "A1");
  EXPECT_EQ(getFieldTextByType(&info, 1049u << 16 | 2), "B2");
  EXPECT_EQ(findTextFieldsByType(&info, 2).size(), 2u);
  EXPECT_EQ(findTextFieldByType(nullptr, 2), nullptr);
  info.Clear();

  TDocGraphicField base{}, same{}, beside{};
  base.FieldType = same.FieldType = beside.FieldType = 201;
  base.FieldRect = same.FieldRect = {0, 0, 100, 100};
  // The shared strip runs from x = 60 to x = 100, that is 4000 of 10000 square units. The type is
  // the same in all three fields, so the type alone does not make two fields one: the full overlap
  // merges, this one does not.
  beside.FieldRect = {60, 0, 160, 100};  // 40 % of either
  EXPECT_EQ(mergeGraphicFields({&same}, {&base}).size(), 1u);
  EXPECT_EQ(mergeGraphicFields({&beside}, {&base}).size(), 2u);

  // The first map has no barcode text. Looking up type 2 finds it and must turn the null pointer
  // into an empty string.
  TVerifiedFieldMap maps[2]{};
  maps[0].FieldType = 2;
  maps[1].FieldType = 3;
  char barcode[] = "X1";
  maps[1].Field_Barcode = barcode;
  TListVerifiedFields list{};
  list.Count = 2;
  list.pFieldMaps = maps;
  EXPECT_EQ(getVerifiedFieldBarcodeText(&list, 3), "X1");
  EXPECT_EQ(getVerifiedFieldBarcodeText(&list, 2), "");
  EXPECT_EQ(findVerifiedFieldMap(nullptr, 2), nullptr);
}

}  // namespace

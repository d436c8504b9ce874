// Sub-field descriptions: binary and JSON forms, completion, the compiled
// lookup and the one-time load through the data-file look-up.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <vector>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files/FilePathCallback.h"
#include "results/sub_fields.h"

namespace {

namespace fs = std::filesystem;

// One "SubFields.dat" record: the fixed part and its allowed values.
std::string DatRecord(uint32_t fieldType, const std::string& name, const std::string& mask,
                      const std::vector<std::string>& values) {
  // The fixed part takes 1644 bytes: type at 0, name at 4, mask at 272, number of values at 528.
  // The zero fill ends the copied texts, which are written without a terminator. Two values make a
  // record of 1644 + 2 * 256 = 2156 bytes.
  std::string record(1644, '\0');
  std::memcpy(&record[0], &fieldType, 4);
  std::memcpy(&record[4], name.data(), name.size());
  std::memcpy(&record[272], mask.data(), mask.size());
  uint32_t count = static_cast<uint32_t>(values.size());
  std::memcpy(&record[528], &count, 4);
  for (const std::string& v : values) {
    // A value takes a full 256-byte slot however short it is, so the next record starts at a fixed
    // distance.
    std::string slot(256, '\0');
    std::memcpy(&slot[0], v.data(), v.size());
    record += slot;
  }
  return record;
}

// The count is passed separately from the records and is signed, so a test can write a header that
// contradicts the data or is negative.
std::string DatFile(int32_t count, const std::string& records) {
  std::string file(4, '\0');
  std::memcpy(&file[0], &count, 4);
  return file + records;
}

// Gives a pointer into the table itself, not a copy, and null for an unknown name. The callers
// read through it directly, so a missing entry ends the test run rather than failing one check.
const TOCR_VisualSubField* Find(const std::string& name) {
  for (size_t i = 0; i < SubFieldsTable::Count(); ++i)
    if (name == SubFieldsTable::Entries()[i].sfName) return &SubFieldsTable::Entries()[i];
  return nullptr;
}

std::string PartText(const TAlphabet_Part& part) { return part.apValues; }

class SubFieldsTest : public ::testing::Test {
 protected:
  // The table is static and shared by the whole process. Without a reset on both sides, entries
  // from one test would show up in the next, and a later Load would find the table already filled.
  void SetUp() override { SubFieldsTable::Reset(); }
  void TearDown() override { SubFieldsTable::Reset(); }
};

TEST_F(SubFieldsTest, BinaryFormAndCompletion) {
  // Each record exercises another completion rule: a range taken from values, a mask that stands
  // for a value, a range taken from the mask, and a word mask.
  std::string file = DatFile(4, DatRecord(107, "YEAR", "DDDD", {"AB", "ABCD"}) +
                                    DatRecord(0, "SP", "SPACE", {}) +
                                    DatRecord(1049u << 16, "NUM", "{DDDDD}", {}) +
                                    DatRecord(0, "W", "{WORD}", {}));
  ASSERT_TRUE(SubFieldsTable::LoadBinary(file));
  ASSERT_EQ(SubFieldsTable::Count(), 4u);
  EXPECT_EQ(SubFieldsTable::Entries()[0].sfEnumCount, 2u);
  // The range of the word entry is set by hand before Complete, because the mask "{WORD}" says
  // nothing about length; the checks below show that Complete keeps 3 and 9.
  SubFieldsTable::Entries()[3].sfMinRange = 3;
  SubFieldsTable::Entries()[3].sfMaxRange = 9;
  SubFieldsTable::Complete();

  const TOCR_VisualSubField* year = Find("YEAR");
  // Allowed values take precedence over the mask: the shortest has 2 characters and the longest 4,
  // whereas "DDDD" alone would suggest 4 for both.
  EXPECT_EQ(year->sfMinRange, 2);
  EXPECT_EQ(year->sfMaxRange, 4);
  EXPECT_EQ(year->sfAlphabet.Parts[0].apName, 67u);
  // The letters of "AB" and "ABCD" are merged, with each kept once.
  EXPECT_EQ(PartText(year->sfAlphabet.Parts[0]), "ABCD");
  EXPECT_EQ(year->sfAlphabet.Parts[1].apName, 0u);

  const TOCR_VisualSubField* space = Find("SP");
  // The mask "SPACE" came without values, so completion adds a single one, the blank.
  ASSERT_EQ(space->sfEnumCount, 1u);
  EXPECT_STREQ(space->sfEnumList[0].text, " ");

  // The range counts the whole mask with its braces, 5 + 2 = 7, while the mask in the compiled
  // lookup has lost them. The two lengths therefore differ for the same entry.
  EXPECT_EQ(Find("NUM")->sfMinRange, 7);
  EXPECT_EQ(Find("NUM")->sfMaxRange, 7);
  EXPECT_EQ(Find("W")->sfMinRange, 3);
  EXPECT_EQ(Find("W")->sfMaxRange, 9);

  const SubFieldInfo& num = SubFieldsTable::Lookup().at(u"NUM");
  // The language is the upper half of the field type, which the record stored as 1049 shifted left
  // by 16.
  EXPECT_EQ(num.lcid, 1049);
  EXPECT_EQ(num.mask, u"DDDDD");
  const SubFieldInfo& yearInfo = SubFieldsTable::Lookup().at(u"YEAR");
  // Class 87 holds the entire character set of the entry, here the four letters A to D.
  EXPECT_EQ(yearInfo.charClasses.at(87), yearInfo.allChars);
  EXPECT_EQ(yearInfo.allChars.size(), 4u);
}

TEST_F(SubFieldsTest, ShortBinaryFilesAreRefused) {
  std::string record = DatRecord(0, "A", "DD", {"12", "34", "56"});
  EXPECT_FALSE(SubFieldsTable::LoadBinary(DatFile(2, record)));  // second record missing
  EXPECT_EQ(SubFieldsTable::Count(), 0u);
  // The full record has 1644 + 3 * 256 = 2412 bytes. Cutting it at 1944 leaves the fixed part
  // whole and ends inside the second value, so checking the fixed part alone would not catch it.
  EXPECT_FALSE(SubFieldsTable::LoadBinary(DatFile(1, record.substr(0, 1644 + 300))));
  // A count this large must be refused from the size of the data; multiplying it by the record
  // size in 32 bits would overflow.
  EXPECT_FALSE(SubFieldsTable::LoadBinary(DatFile(0x7FFFFFFF, record)));
  EXPECT_FALSE(SubFieldsTable::LoadBinary(DatFile(-1, record)));
  // The same record passes with the right count, so the refusals above come from the count or the
  // length and not from the content.
  EXPECT_TRUE(SubFieldsTable::LoadBinary(DatFile(1, record)));
}

TEST_F(SubFieldsTest, JsonForm) {
  // The alphabet comes in two forms: an object keyed by the part's code, or an array of entries
  // with their own "isActive" flag. Language and type are separate members here, unlike in the
  // binary form.
  const std::string text = R"({"subfields":[
    {"caption":"DIGITS","fieldType":5,"lcid":1049,"mask":"DD","alphabet":{"68":true},
     "vocabularies":{"12":{},"3":{}}},
    {"caption":"MONTH","mask":"WORD","enum":"JAN|FEB|","alphabet":[
       {"isActive":true,"type":83,"values":"-<"},{"isActive":false,"type":67,"values":"Q"}]},
    {"caption":"BLANK","mask":"x","enum":"SPACE","alphabet":{"67":"any","83":"<-"}}]})";
  ASSERT_EQ(parseJsonTextToValue(text), 0);
  ASSERT_EQ(SubFieldsTable::Count(), 3u);
  const TOCR_VisualSubField& digits = SubFieldsTable::Entries()[0];
  EXPECT_EQ(digits.sfFieldType, (1049u << 16) | 5);
  // The parts have fixed places: code 67 goes to index 0, 68 to index 2 and 83 to index 3. A plain
  // true selects the default set, the ten digits.
  EXPECT_EQ(digits.sfAlphabet.Parts[2].apName, 68u);
  EXPECT_EQ(PartText(digits.sfAlphabet.Parts[2]), "0123456789");
  EXPECT_EQ(digits.sfVocabularies.m_VocCount, 2u);
  const TOCR_VisualSubField& month = SubFieldsTable::Entries()[1];
  // The bar separates values, so the one at the end of "JAN|FEB|" adds a third, empty value.
  ASSERT_EQ(month.sfEnumCount, 3u);
  EXPECT_STREQ(month.sfEnumList[1].text, "FEB");
  EXPECT_STREQ(month.sfEnumList[2].text, "");
  EXPECT_EQ(PartText(month.sfAlphabet.Parts[3]), "-<");
  // The entry for code 67 is inactive, so its "Q" is dropped and the part stays unset.
  EXPECT_EQ(month.sfAlphabet.Parts[0].apName, 0u);
  const TOCR_VisualSubField& blank = SubFieldsTable::Entries()[2];
  EXPECT_EQ(blank.sfEnumCount, 1u);
  // "any" selects the full default set of the part. A literal list is stored in code order
  // instead: "<-" becomes "-<", since the hyphen is 45 and the angle bracket 60.
  EXPECT_EQ(PartText(blank.sfAlphabet.Parts[0]), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(PartText(blank.sfAlphabet.Parts[3]), "-<");

  SubFieldsTable::Complete();
  const SubFieldInfo& info = SubFieldsTable::Lookup().at(u"DIGITS");
  // The mask uses only D, which yields class 68; the second entry is class 87, equal to it because
  // digits are all this field has.
  ASSERT_EQ(info.charClasses.size(), 2u);
  EXPECT_EQ(info.charClasses.at(68).size(), 10u);
  EXPECT_EQ(info.charClasses.at(87), info.charClasses.at(68));

  EXPECT_EQ(parseJsonTextToValue("{not json"), 1);
}

TEST_F(SubFieldsTest, AlphabetOperations) {
  TAlphabet_Part part{};
  TAlphabet_Part::AddCharacters(part, "");
  // Adding nothing must not mark the part as used; its name turns to 1 only with the first real
  // characters.
  EXPECT_EQ(part.apName, 0u);
  TAlphabet_Part::AddCharacters(part, "cab");
  // The literal is split after \xA9 because a hex escape takes every hex digit that follows, and
  // the "a" would become part of it. The added characters are UTF-8; the merged result is sorted
  // and free of duplicates, so the second "b" and "a" change nothing.
  TAlphabet_Part::AddCharacters(part, "b\xC3\xA9" "a");
  EXPECT_EQ(part.apName, 1u);
  EXPECT_EQ(PartText(part), "abc\xC3\xA9");

  TAlphabets alphabets{};
  // Capitals, small letters and digits go to parts 0, 1 and 2, and what fits none of them, here
  // the hyphen, counts as another symbol. Cyrillic letters are sorted by case like Latin ones
  // under language 1049.
  ClassifyAlphabet({u'b', u'A', u'7', u'-', u'\u0416', u'\u0436'}, 1049, alphabets);
  EXPECT_EQ(PartText(alphabets.Parts[0]), "A\xD0\x96");
  EXPECT_EQ(PartText(alphabets.Parts[1]), "b\xD0\xB6");
  EXPECT_EQ(PartText(alphabets.Parts[2]), "7");
  EXPECT_EQ(TAlphabets::OtherSymbols(alphabets), u"-");
  std::u16string all;
  TAlphabets::AllCharacters(alphabets, all);
  // The characters are joined part by part, so the order is not that of the codes across the whole
  // text.
  EXPECT_EQ(all, u"A\u0416b\u04367-");

  TOCR_VisualSubField field;
  field.SetEnumValues({"ONE", "TWO"});
  TOCR_VisualSubField copy = field;
  // The copy needs its own value list; with a shared one, both destructors would release the same
  // memory.
  EXPECT_NE(copy.sfEnumList, field.sfEnumList);
  EXPECT_EQ(copy.EnumValues(), (std::vector<std::u16string>{u"ONE", u"TWO"}));
  std::strcpy(field.sfMask, "{STRINGS}");
  EXPECT_TRUE(field.IsWordMask());
}

// The look-up is registered as a plain function pointer and cannot carry state, so its counter and
// folder live at namespace level.
std::atomic<int> lookups{0};
std::string dataFolder;

void DataPath(const char* name, char* buffer) {
  ++lookups;
  std::string path = dataFolder + "/" + name;
  // The output is limited to the agreed buffer size; a longer path would be cut and still be
  // terminated.
  std::snprintf(buffer, kFilePathBufferSize, "%s", path.c_str());
}

TEST_F(SubFieldsTest, LoadsOnceFromTheDataFiles) {
  // The process number keeps test runs at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("tavrin_subfields_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  dataFolder = folder.string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Load opens it.
  std::ofstream(folder / "SubFields.dat", std::ios::binary)
      << DatFile(2, DatRecord(0, "FIRST", "AA", {"X", "Y"}) + DatRecord(0, "SECOND", "BB", {}));
  SetFilePathFunction(&DataPath);
  EXPECT_EQ(SubFieldsTable::Load(nullptr), 0);
  ASSERT_EQ(SubFieldsTable::Count(), 2u);
  EXPECT_EQ(Find("FIRST")->sfEnumCount, 2u);
  // An unchanged counter proves that the second Load answers from the filled table without asking
  // for a path again.
  int before = lookups;
  EXPECT_EQ(SubFieldsTable::Load(nullptr), 0);
  EXPECT_EQ(lookups, before);

  // Without this reset the next Load would still report success from memory. With neither file
  // present it returns 2, and once the JSON file exists it is used in place of the missing binary
  // one.
  SubFieldsTable::Reset();
  fs::remove(folder / "SubFields.dat");
  EXPECT_EQ(SubFieldsTable::Load(nullptr), 2);
  std::ofstream(folder / "SubFields.json") << R"({"subfields":[{"caption":"J","mask":"DD"}]})";
  EXPECT_EQ(SubFieldsTable::Load(nullptr), 0);
  EXPECT_EQ(SubFieldsTable::Count(), 1u);
  // The registered function is process-wide and would otherwise point later loads at the deleted
  // folder.
  SetFilePathFunction(nullptr);
  fs::remove_all(folder);
}

}  // namespace

// The member names of "vocabularies" as identifiers, in JsonCpp's member
// order (by bytes, so "12" before "3" and "-5" before "abc").
TEST(VocabularyIds, MemberNamesInOrder) {
  // Text that does not start with a number gives 0, and reading stops at the first character that
  // does not belong: " 42" gives 42 and "+8x" gives 8. The minus sign sorts before digits and
  // letters, which puts the lower limit first in the clamping case.
  struct Case {
    std::vector<std::string> names;
    std::vector<int32_t> ids;
  } cases[] = {
      {{"3", "12", "7"}, {12, 3, 7}},
      {{"abc", "-5"}, {-5, 0}},
      {{" 42", "+8x"}, {42, 8}},
      {{"1099511627776", "-1099511627776"}, {INT32_MIN, INT32_MAX}},  // 2^40 clamps both ways
      {{}, {}},
  };
  for (const Case& c : cases) {
    Json::Value object(Json::objectValue);
    for (const std::string& name : c.names) object[name] = Json::Value(Json::objectValue);
    TSubFieldVocabularies vocabularies{};
    ReadVocabularyIds(object, vocabularies);
    // A fatal check, because the loop below reads as many identifiers as were expected.
    ASSERT_EQ(vocabularies.m_VocCount, c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(vocabularies.m_VocIDList[i], c.ids[i]) << i;
  }
  // The record holds 16; further names are ignored.
  Json::Value many(Json::objectValue);
  // The names 10 to 29 make 20 members, so the 16 that fit are 10 to 25. Their values are plain
  // true: only the names matter.
  for (int i = 10; i < 30; ++i) many[std::to_string(i)] = true;
  TSubFieldVocabularies vocabularies{};
  ParseVocabularyIds(many, vocabularies);
  ASSERT_EQ(vocabularies.m_VocCount, 16u);
  EXPECT_EQ(vocabularies.m_VocIDList[15], 25);
  // No "vocabularies" (null) and a value that is no object give no list.
  for (const Json::Value& value : {Json::Value(), Json::Value(Json::arrayValue), Json::Value("12")}) {
    // The stale count shows that the call writes 0 itself and does not just return early.
    vocabularies.m_VocCount = 9;
    ReadVocabularyIds(value, vocabularies);
    EXPECT_EQ(vocabularies.m_VocCount, 0u);
  }
}

/*
 * Runs complete zones through the format-driven parse and compares the records it makes: text,
 * type, validity, position and the quality summary. Record 0 holds the whole zone, and the records
 * for the document size and the fields follow it, with names split and Cyrillic copies added where
 * the format brings them. Some tests use the shipped descriptions; others free those and load a
 * small format written in the test, because the loaded set is global. The program also replaces
 * the global operator new, so that a parse can be made to run out of memory at a chosen
 * allocation.
 */
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "MrzTestSupport.h"
#include "quorzel/formats/vocabulary.h"

// The C++ heap of this test program can fail one allocation on demand: the
// allocation after `g_allocations_before_failure` more have been served
// (-1: never). The parse's working texts and symbol lists come from it.
namespace {
// Counts down while it is zero or more. Relaxed order is enough, because no other data is
// published through it.
std::atomic<long> g_allocations_before_failure{-1};
}  // namespace

// Serves the whole program, test framework included, so a failure should be armed only around the
// call under test. fetch_sub returns the old value: with 2 armed, two requests are served and the
// third sees 0 and throws. That leaves -1 behind, so exactly one allocation fails and later ones
// work again.
void* operator new(std::size_t size) {
  if (g_allocations_before_failure.load(std::memory_order_relaxed) >= 0 &&
      g_allocations_before_failure.fetch_sub(1, std::memory_order_relaxed) == 0)
    throw std::bad_alloc();
  // malloc may answer a request for 0 bytes with null, which operator new must not return.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Blocks come from malloc, so both forms of delete have to hand them to free; the sized form has
// no use for the size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace qztest;

class FieldParser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadMRZDescriptionsFrom(ShippedIni())); }
  void TearDown() override { FreeMRZDescriptions(); }
  // Pins the date taken as today, so that results do not change as time passes. The specimens'
  // expiry date 120415 lies after it.
  FixedToday today_{2010, 1, 1};
  TDocMRZTestQuality quality_{};
};

struct Expected {
  int type;
  const char* text;
  int validity;
};

// The checks are not fatal, so one wrong field does not hide the others, and the null test keeps
// an absent record from being dereferenced.
void ExpectFields(const RecordList& list, const std::vector<Expected>& expected) {
  for (const auto& e : expected) {
    EXPECT_EQ(list.Text(e.type), e.text) << "type " << e.type;
    const TDocVisualExtendedField* f = list.Find(e.type);
    if (f) {
      EXPECT_EQ(f->Validity, e.validity) << "type " << e.type;
    }
  }
}

TEST_F(FieldParser, PassportSpecimen) {
  RecordList list;
  ParseAndTest(*FormatNamed("ID3_ICAO"), {kTd3Line1, kTd3Line2}, list, quality_);
  // The count includes the zone itself, whose two lines appear joined by ^. In the table 1 marks a
  // field that passed its test, while the names and the document size stay at 0.
  ASSERT_EQ(list.info.nFields, 18u);
  EXPECT_EQ(list.info.pArrayFields[0].FieldIndx, 19);
  ExpectFields(list, {{51, "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<^L898902C36UTO7408122F1204159ZE184226B<<<<<10", 1},
                      {35, "ID-3", 0},
                      {0, "P", 1},
                      {1, "UTO", 1},
                      {25, "ERIKSSON  ANNA MARIA", 0},
                      {8, "ERIKSSON", 0},
                      {9, "ANNA MARIA", 0},
                      {2, "L898902C3", 1},
                      {80, "6", 1},
                      {26, "UTO", 1},
                      {5, "740812", 1},
                      {81, "2", 1},
                      {12, "F", 1},
                      {3, "120415", 1},
                      {82, "9", 1},
                      {7, "ZE184226B", 1},
                      {83, "1", 1},
                      {84, "0", 1}});
  const TDocVisualExtendedField& number = *list.Find(2);
  EXPECT_EQ(number.Reserved2, 0u);
  EXPECT_EQ(number.Buf_Length, 10);
  EXPECT_EQ(number.StringsResult[0].StringResult[0].PosSymbolInMRZ, 201);
  EXPECT_STREQ(number.FieldName, "Document Number");
  EXPECT_EQ(list.Find(80)->StringsResult[0].StringResult[0].PosSymbolInMRZ, 210);
  EXPECT_EQ(list.Find(1)->Buf_Length, 4);
  // The text ID-3 is not read from the lines, so its symbols carry position 0, an empty box and
  // full probability.
  const TDocVisualExtendedField& type = *list.Find(35);
  EXPECT_EQ(type.StringsResult[0].StringResult[0].PosSymbolInMRZ, 0);
  EXPECT_EQ(type.StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolProbability, 100u);
  EXPECT_EQ(type.StringsResult[0].StringResult[0].SymbolRect.right, 0);
  EXPECT_EQ(quality_.CHECK_SUMS, 1);
  EXPECT_EQ(quality_.TEXTUAL_FILLING, 1);
}

TEST_F(FieldParser, WrongDocumentNumberDigit) {
  std::string line2 = kTd3Line2;
  // A 5 is still a digit, so the textual filling passes and only the sums fail. The composite
  // digit covers column 10 too, which is why field 84 fails together with the number and its own
  // check digit.
  line2[9] = '5';
  RecordList list;
  ParseAndTest(*FormatNamed("ID3_ICAO"), {kTd3Line1, line2}, list, quality_);
  EXPECT_EQ(list.Find(80)->Validity, 2);
  EXPECT_EQ(list.Find(2)->Validity, 2);
  EXPECT_EQ(list.Find(84)->Validity, 2);
  EXPECT_EQ(list.Find(51)->Validity, 12);
  EXPECT_EQ(quality_.CHECK_SUMS, 0);
  EXPECT_EQ(quality_.Strings[1].CHECK_SUMS, 0);
  EXPECT_EQ(quality_.Strings[0].CHECK_SUMS, 2);  // line 1 has no check digit
  EXPECT_EQ(quality_.TEXTUAL_FILLING, 1);
}

TEST_F(FieldParser, IdentityCardSpecimens) {
  RecordList td1;
  ParseAndTest(*FormatNamed("ID1_ICAO"), {kTd1Line1, kTd1Line2, kTd1Line3}, td1, quality_);
  ExpectFields(td1, {{0, "I", 1},
                     {2, "D23145890", 1},
                     {80, "7", 1},
                     {5, "740812", 1},
                     {3, "120415", 1},
                     {26, "UTO", 1},
                     {8, "ERIKSSON", 0},
                     {9, "ANNA MARIA", 0},
                     {84, "6", 1},
                     {51, "I<UTOD231458907<<<<<<<<<<<<<<<^7408122F1204159UTO<<<<<<<<<<<6^ERIKSSON<<ANNA<MARIA<<<<<<<<<<", 1}});
  EXPECT_EQ(td1.Text(36), std::string(15, '<'));  // a main field of fillers only stays as read
  RecordList td2;
  ParseAndTest(*FormatNamed("ID2_ICAO"), {kTd2Line1, kTd2Line2}, td2, quality_);
  ExpectFields(td2, {{2, "D23145890", 1}, {12, "F", 1}, {84, "6", 1}, {25, "ERIKSSON  ANNA MARIA", 0}, {51, "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<^D231458907UTO7408122F1204159<<<<<<<6", 1}});
  EXPECT_EQ(td2.Text(36), std::string(7, '<'));  // the same form in every layout
}

TEST_F(FieldParser, LongDocumentNumberOfAnIdCard) {
  // Nine characters, "<" at position 15, three more, the check digit, "<".
  const std::string body = "D23145890123";
  // Works out the digit independently of the parser, with weights 7, 3, 1: the twelve characters
  // sum to 223, so the check symbol is 3.
  int sum = 0;
  const std::string values = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t i = 0; i < body.size(); ++i)
    sum += static_cast<int>(values.find(body[i])) * (i % 3 == 0 ? 7 : i % 3 == 1 ? 3 : 1);
  const char check = static_cast<char>('0' + sum % 10);
  // Counted from 0, the first nine characters of the number start at 5, a filler fills the check
  // digit's usual place at 14, the rest follows at 15, the real check digit stands at 18 and the
  // optional data AB at 20. The parser has to join the number across the filler and shift the two
  // later fields, which the Reserved2 values 18 and 20 confirm.
  const std::string line1 = "I<UTOD23145890<123" + std::string(1, check) + "<AB<<<<<<<<";
  ASSERT_EQ(line1.size(), 30u);
  RecordList list;
  ParseAndTest(*FormatNamed("ID1_ICAO"), {line1, kTd1Line2, kTd1Line3}, list, quality_);
  EXPECT_EQ(list.Text(2), "D23145890123");
  EXPECT_EQ(list.Text(80), std::string(1, check));
  EXPECT_EQ(list.Find(80)->Reserved2, 18u);
  EXPECT_EQ(list.Text(36), "AB");
  EXPECT_EQ(list.Find(36)->Reserved2, 20u);
  EXPECT_EQ(list.Find(80)->Validity, 1);
  EXPECT_EQ(list.Find(2)->Validity, 1);
}

TEST_F(FieldParser, FieldBeyondAShortLine) {
  RecordList list;
  ParseAndTest(*FormatNamed("ID3_ICAO"), {kTd3Line1, kTd3Line2.substr(0, 30)}, list, quality_);
  const TDocVisualExtendedField* personal_check = list.Find(83);
  ASSERT_NE(personal_check, nullptr);
  EXPECT_EQ(list.Text(83), "?");
  EXPECT_EQ(personal_check->StringsResult[0].StringResult[0].ListOfCandidates[0].SymbolProbability, 0u);
  EXPECT_EQ(list.Text(7), "ZE");  // cut to what the line holds
}

const char* kNationalFormats = R"([LIST_MRZ_NAMES]
ID3_PASS_RUS_NAT=30
NameFirst=31
[COUNTRIES]
RUS=Russia
[ID3_PASS_RUS_NAT]
TYPE_MRZ=ID-3
STR_1=ssssssssssssssssssssssssssssssssssssssssssss
STR_2=ssssssssssssssssssssssssssssssssssssssssssss
LIST_FIELDS=Issuing State Code;Surname & Given Names;Date of Birth
LIST_GENERATED_FIELDS=Fixed;Empty
[ID3_PASS_RUS_NAT Issuing State Code]
StringInit=Str 1{3,3}
[ID3_PASS_RUS_NAT Surname & Given Names]
StringInit=Str 1{6,39}
MaskField=sssssssssssssssssssssssssssssssssssssss
[ID3_PASS_RUS_NAT Date of Birth]
StringInit=Str 2{14,6}
LexMaskField={YEAR}{MONTH}{DAY}
[ID3_PASS_RUS_NAT Fixed]
IsName=Authority
FixedData=MVD
[ID3_PASS_RUS_NAT Empty]
IsName=Place of Birth
FixedData=
[NameFirst]
TYPE_MRZ=ID-3
STR_1=ssssssssssssssssssssssssssssssssssssssssssss
LIST_FIELDS=Surname & Given Names
[NameFirst Surname & Given Names]
StringInit=Str 1{6,39}
nameFirst=1
)";

TEST_F(FieldParser, RussianNamesWithCyrillicCopies) {
  // SetUp has already loaded the shipped descriptions, so they are released before the test's own
  // take their place. Formats have to be looked up again after this.
  FreeMRZDescriptions();
  IniFixture ini(kNationalFormats);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  RecordList list;
  const std::string line1 = "PNRUSIVANOV<<IVAN<PETROVICH<<<<<<<<<<<<<<<<<";
  const std::string line2 = "1234567890RUS8700011M<<<<<<<<<<<<<<<<<<<<<<<";
  ParseAndTest(*FormatNamed("ID3_PASS_RUS_NAT"), {line1, line2}, list, quality_);
  std::vector<std::pair<int, std::string>> seen;
  // Starts at 2 to leave out the zone and the document size, which come first. A null text is
  // compared as an empty one.
  for (uint32_t i = 2; i < list.info.nFields; ++i)
    seen.emplace_back(list.info.pArrayFields[i].wFieldType, list.info.pArrayFields[i].Buf_Text ? list.info.pArrayFields[i].Buf_Text : "");
  // Each Latin name is followed directly by its Cyrillic copy under the same type, and the second
  // given name is split off as type 129. The month 00 in 870001 comes out as fillers, an unknown
  // part of the date, while year and day stay.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "RUS"},
      {25, "IVANOV  IVAN PETROVICH"},
      {25, "\u0418\u0412\u0410\u041d\u041e\u0412  \u0418\u0412\u0410\u041d \u041f\u0415\u0422\u0420\u041e\u0412\u0418\u0426\u0425"},
      {8, "IVANOV"},
      {8, "\u0418\u0412\u0410\u041d\u041e\u0412"},
      {9, "IVAN"},
      {9, "\u0418\u0412\u0410\u041d"},
      {129, "PETROVICH"},
      {129, "\u041f\u0415\u0422\u0420\u041e\u0412\u0418\u0426\u0425"},
      {5, "87<<01"},
      {24, "MVD"},
  };
  EXPECT_EQ(seen, expected);
  // Find gives the first record of a type, the Latin one with language 0. The copy has to be
  // reached by its place: 4 comes after the zone, the size, the state and the Latin full name.
  EXPECT_EQ(list.Find(8)->wLCID, 0);
  EXPECT_EQ(list.info.pArrayFields[4].wLCID, 1049);
}

TEST_F(FieldParser, NameFirstExchangesSurnameAndGivenNames) {
  FreeMRZDescriptions();
  IniFixture ini(kNationalFormats);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  RecordList list;
  // ANNA stands before the separator, where the surname is normally read. nameFirst=1 in the
  // format exchanges the two parts, and the field names follow the corrected types.
  ParseAndTest(*FormatNamed("NameFirst"), {"P<UTOANNA<<ERIKSSON<<<<<<<<<<<<<<<<<<<<<<<<<"}, list, quality_);
  EXPECT_EQ(list.Text(8), "ERIKSSON");
  EXPECT_EQ(list.Text(9), "ANNA");
  EXPECT_STREQ(list.Find(8)->FieldName, "Surname");
}

// CodesRusVisaID maps a three-letter Latin code to its Cyrillic form. ABC has three Cyrillic
// letters and XYZ only one, so the two rows take different paths in the test.
const char* kVisaFormats = R"([LIST_MRZ_NAMES]
ID3_Visa_RUS=40
ID1_Card_PAK=41
[CodesRusVisaID]
ABC=АБЦ
XYZ=Ю
[ID3_Visa_RUS]
TYPE_MRZ=ID-3
STR_1=ssssssssssssssssssssssssssssssssssssssssssss
STR_2=ssssssssssssssssssssssssssssssssssssssssssss
LIST_FIELDS=Visa ID
[ID3_Visa_RUS Visa ID]
StringInit=Str 2{1,9}
[ID1_Card_PAK]
TYPE_MRZ=ID-1
STR_1=ssssssssssssssssssssssssssssss
LIST_FIELDS=Document Number
[ID1_Card_PAK Document Number]
StringInit=Str 1{6,9}
DontDeleteSpaces=1
)";

TEST_F(FieldParser, RussianVisaNumberAndPakistaniNumber) {
  FreeMRZDescriptions();
  IniFixture ini(kVisaFormats);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  RecordList visa;
  ParseAndTest(*FormatNamed("ID3_Visa_RUS"), {std::string(44, '<'), "ABC123456" + std::string(35, '<')}, visa, quality_);
  ASSERT_GE(visa.info.nFields, 4u);
  EXPECT_STREQ(visa.info.pArrayFields[2].Buf_Text, "ABC123456");
  EXPECT_EQ(visa.info.pArrayFields[3].wFieldType, 29);
  EXPECT_EQ(visa.info.pArrayFields[3].wLCID, 1049);
  EXPECT_STREQ(visa.info.pArrayFields[3].Buf_Text, "\u0410\u0411\u0426123456");

  RecordList short_code;
  ParseAndTest(*FormatNamed("ID3_Visa_RUS"), {std::string(44, '<'), "XYZ123456" + std::string(35, '<')}, short_code,
               quality_);
  EXPECT_STREQ(short_code.info.pArrayFields[3].Buf_Text, "???123456");

  RecordList pak;
  ParseAndTest(*FormatNamed("ID1_Card_PAK"), {"I<PAK12<34<567" + std::string(16, '<')}, pak, quality_);
  // Columns 6 to 14 hold 12<34<567; the inner fillers are removed and the digits close up.
  EXPECT_EQ(pak.Text(2), "1234567");
}

// The check digit is a generated field here: K16 names the column it is read from, and Str 1{6,10}
// the ten characters it covers.
const char* kBelgianCard = R"([LIST_MRZ_NAMES]
ID1_Card_BEL=40
[COUNTRIES]
BEL=Belgium
[ID1_Card_BEL]
TYPE_MRZ=ID-1
STR_1=ssssssssssssssssssssssssssssss
STR_2=ssssssssssssssssssssssssssssss
STR_3=ssssssssssssssssssssssssssssss
LIST_FIELDS=Document Class Code
LIST_GENERATED_FIELDS=Number Check
[ID1_Card_BEL Document Class Code]
StringInit=Str 1{1,2}
[ID1_Card_BEL Number Check]
IsName=Document Number Checksum
StringInit=Str 1{K16}Str 1{6,10}
)";

TEST_F(FieldParser, GeneratedCheckDigitReportsItsOwnValue) {
  // A ten-character number whose digit (8) matches only with a filler after
  // its ninth character; by its own algorithm the digit would be 4.
  FreeMRZDescriptions();
  IniFixture ini(kBelgianCard);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  const std::string filler(30, '<');
  RecordList list;
  // With weights 7, 3, 1, B123456789 sums to 254 and gives 4. A filler after the ninth character
  // moves the last 9 from weight 7 to weight 3, the sum becomes 218, and the digit is the 8 found
  // in column 16.
  ParseAndTest(*FormatNamed("ID1_Card_BEL"), {"IDBELB1234567898" + std::string(14, '<'), filler, filler}, list,
               quality_);
  const TMRZQualityField* check = nullptr;
  for (int32_t i = 0; i < quality_.Strings[0].FieldCount; ++i)
    if (quality_.Strings[0].Fields[i].FieldType == 40) check = &quality_.Strings[0].Fields[i];
  ASSERT_NE(check, nullptr);
  // The result is a pass on the strength of the 8, yet the reported value remains the 4 of the
  // plain calculation, so a passed test does not imply that ValidCheckSum equals the symbol read.
  EXPECT_EQ(check->TEST_RESULT, 0);
  EXPECT_EQ(check->ValidCheckSum, 4);
}

// A generated check digit is not held to its lexical mask, but a check
// character that is neither a digit nor a filler still breaks the rules.
TEST_F(FieldParser, GeneratedCheckDigitOfALetterBreaksTheRules) {
  FreeMRZDescriptions();
  IniFixture ini(kBelgianCard);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  const std::string filler(30, '<');
  RecordList list;
  ParseAndTest(*FormatNamed("ID1_Card_BEL"), {"IDBELB123456789X" + std::string(14, '<'), filler, filler}, list,
               quality_);
  const TMRZQualityField* check = nullptr;
  for (int32_t i = 0; i < quality_.Strings[0].FieldCount; ++i)
    if (quality_.Strings[0].Fields[i].FieldType == 40) check = &quality_.Strings[0].Fields[i];
  ASSERT_NE(check, nullptr);
  // The digit 8 in this column gave 0 in the test before; the X gives 6 and also brings down the
  // filling result of the whole line.
  EXPECT_EQ(check->TEST_RESULT, 6);
  EXPECT_EQ(quality_.Strings[0].STRING_FILLING, 0);
}

TEST_F(FieldParser, NameWithoutSeparatorIsASurnameOnly) {
  RecordList list;
  ParseAndTest(*FormatNamed("ID3_ICAO"), {"P<UTOERIKSSON<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<", kTd3Line2}, list, quality_);
  EXPECT_EQ(list.Text(25), "ERIKSSON");
  // Nothing follows the surname but fillers, so there is no split and the name appears in the
  // combined record alone.
  EXPECT_EQ(list.Find(8), nullptr);
  EXPECT_EQ(list.Find(9), nullptr);
}

// A name with no surname (the field begins with the separator) keeps its
// given names in the combined record too.
TEST_F(FieldParser, NameWithoutSurnameKeepsTheGivenNamesInTheCombinedRecord) {
  RecordList list;
  ParseAndTest(*FormatNamed("ID3_ICAO"), {"P<UTO<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<<<<<<<<<", kTd3Line2}, list, quality_);
  // The leading separator leaves no blanks in front of the given names, and the empty surname gets
  // no record of its own.
  EXPECT_EQ(list.Text(25), "ANNA MARIA");
  EXPECT_EQ(list.Find(8), nullptr);
  EXPECT_EQ(list.Text(9), "ANNA MARIA");
}

TEST_F(FieldParser, RecordsMadeBeforeAnAllocationFailureStay) {
  TMRZ_Options& format = *FormatNamed("ID3_ICAO");
  bool failed_once = false;
  // Fails the first allocation of the parse, then the second, and so on, each time with a new
  // list, until a run gets through untouched and ends the loop. failed_once makes sure that at
  // least one failure was really met.
  for (long served = 0;; ++served) {
    RecordList list;
    ASSERT_EQ(SetMemForResultByFormat(&list.info, &format), 0);
    FillMrzRecord(list.info.pArrayFields[0], {kTd3Line1, kTd3Line2});
    // Armed only now, after the list and the lines have made their own allocations, so that the
    // count begins with the parse.
    g_allocations_before_failure = served;
    const int32_t result = Field0_ParserByFormat(&list.info, &format);
    // A counter below zero means that the failing request was reached. The exchange reads and
    // resets in one step, which also disarms a failure that was not used up, before the checks
    // below allocate.
    const bool failed = g_allocations_before_failure.exchange(-1) < 0;
    if (!failed) {
      EXPECT_EQ(result, 0);
      break;
    }
    failed_once = true;
    EXPECT_EQ(result, 2) << served;
    // The MRZ record and every record made before the failure are counted.
    ASSERT_GE(list.info.nFields, 1u) << served;
    // Records past the count must still be empty: one that was half made when memory ran out may
    // not keep lines that no count covers.
    for (uint32_t i = list.info.nFields; i < list.info.nCapacity; ++i)
      EXPECT_EQ(list.info.pArrayFields[i].StringsCount, 0) << "record " << i << " after " << served;
  }
  EXPECT_TRUE(failed_once);
}

TEST(FieldFillers, LongListsAreLeftAlone) {
  TDocVisualExtendedInfo info{};
  // With 101 records the cleaning returns 0 without touching the fillers. Once the count is
  // lowered to 6, the same record shrinks from six symbols to the two of AB.
  info.nFields = 101;
  info.pArrayFields = static_cast<TDocVisualExtendedField*>(AllocRecordMemory(101 * sizeof(TDocVisualExtendedField)));
  FillMrzRecord(info.pArrayFields[5], {"<<AB<<"});
  info.pArrayFields[5].wFieldType = 2;
  EXPECT_EQ(ClearFieldFillers(&info), 0);
  EXPECT_EQ(info.pArrayFields[5].StringsResult[0].SymbolsCount, 6u);
  info.nFields = 6;
  EXPECT_EQ(ClearFieldFillers(&info), 0);
  EXPECT_EQ(info.pArrayFields[5].StringsResult[0].SymbolsCount, 2u);
  // The count has to cover the whole array again before clearing, as the array was allocated for
  // 101 records.
  info.nFields = 101;
  ClearVisualExtendedInfo(&info);
}

TEST(ResultFieldTexts, MasksFollowTheText) {
  TDocVisualExtendedField f{};
  FillMrzRecord(f, {"AB C"});
  // This mask is shorter than the text and is filled up from it: a blank where the text has one,
  // then s for the C. STRING describes the field as a whole and is kept as it is.
  SetRecordMask(f, "DD");
  EXPECT_EQ(BuildFieldText(&f), 0);
  EXPECT_STREQ(f.Buf_Text, "AB C");
  EXPECT_STREQ(f.FieldMask, "DD s");
  SetRecordMask(f, "STRING");
  BuildFieldText(&f);
  EXPECT_STREQ(f.FieldMask, "STRING");
  // The text functions report a missing record with 5001, while setting up the record memory
  // answers with -5000.
  EXPECT_EQ(BuildFieldText(nullptr), 5001);
  EXPECT_EQ(SetBuffTexts(nullptr), 5001);
  EXPECT_EQ(SetMemForResultByFormat(nullptr, nullptr), -5000);
  ClearVisualField(&f);
}

const char* kCzechCard = R"([LIST_MRZ_NAMES]
ID2_Card_ANY_Personal_CZE=40
[COUNTRIES]
CZE=Czechia
[ID2_Card_ANY_Personal_CZE]
TYPE_MRZ=ID-2
STR_1=ssssssssssssssssssssssssssssssssssss
STR_2=ssssssssssssssssssssssssssssssssssss
LIST_FIELDS=Document Class Code;Issuing State Code;Sex
LIST_GENERATED_FIELDS=Birth Number
[ID2_Card_ANY_Personal_CZE Document Class Code]
StringInit=Str 1{1,2}
[ID2_Card_ANY_Personal_CZE Issuing State Code]
StringInit=Str 1{3,3}
[ID2_Card_ANY_Personal_CZE Sex]
StringInit=Str 2{21,1}
[ID2_Card_ANY_Personal_CZE Birth Number]
IsName=Personal Number
StringInit=Str 2{1,6;7,4}
)";

// A woman's Czech birth number carries 50 in its month: the parse adds 5 to
// the third digit when the sex is F, and keeps a third digit of 5 or more,
// which carries it already.
TEST_F(FieldParser, CzechWomansBirthNumberMonth) {
  FreeMRZDescriptions();
  IniFixture ini(kCzechCard);
  ASSERT_TRUE(LoadMRZDescriptionsFrom(ini.path()));
  // In 8501011234 the third digit 0 becomes 5, so month 01 turns into 51. The rows starting 8551
  // and 8571 check that the 5 is not added a second time.
  const struct {
    const char* number;
    char sex;
    const char* expected;
  } rows[] = {
      {"8501011234", 'F', "8551011234"},
      {"8501011234", 'M', "8501011234"},
      {"8551011234", 'F', "8551011234"},
      {"8571011234", 'F', "8571011234"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.number) + " " + row.sex);
    RecordList list;
    // Ten digits and ten fillers put the sex at column 21, and fifteen more fillers complete the
    // 36 characters of the line.
    const std::string line2 = std::string(row.number) + std::string(10, '<') + row.sex + std::string(15, '<');
    ParseAndTest(*FormatNamed("ID2_Card_ANY_Personal_CZE"), {"IDCZE" + std::string(31, '<'), line2}, list, quality_);
    EXPECT_EQ(list.Text(ft_Personal_Number), row.expected);
  }
}

}  // namespace

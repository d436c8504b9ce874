// The chip data-file object: the table of known files, the parse by file
// type with its root checks, EF.COM, EF.CVCA, raw groups and DG1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "MrzErrorCorrectorLib/MrzCorrectorInfo.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/files/rfid_file_parsers.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "common/log/logger.h"

using namespace chipfiles;

namespace {

// An owning copy of one text field. The strings are copied out of the file's buffers, so an
// expectation can still use them after the file has been cleared or parsed again.
struct TextField {
  uint16_t type;
  std::string name, value, mask;
  int32_t bufLength, originDG, inComparison, validity;
};

// Copies the text fields of a parsed file in stored order, and gives an empty vector when the file
// has no field array. Members are fetched by offset with memcpy, which needs no alignment of the
// source address. The pointers it follows belong to the file, so the file must still be alive
// during the call.
std::vector<TextField> TextFields(const TRFIDDataFile* file) {
  std::vector<TextField> out;
  TRFIDFieldArray<TDocVisualExtendedField>* array = nullptr;
  std::memcpy(&array, reinterpret_cast<const uint8_t*>(file) + offsetof(TRFIDDataFile, DocFields_Text), sizeof array);
  if (array == nullptr) return out;
  uint32_t count = 0;
  TDocVisualExtendedField* fields = nullptr;
  // Takes the first four bytes of the array object as its count, so this works only while the
  // count stays the first member and is 32 bits wide.
  std::memcpy(&count, reinterpret_cast<const uint8_t*>(array), sizeof count);
  std::memcpy(&fields, reinterpret_cast<const uint8_t*>(array) + offsetof(TRFIDFieldArray<TDocVisualExtendedField>, Fields),
              sizeof fields);
  // A null text or mask becomes an empty string, because a std::string must not be built from a
  // null pointer. Null and empty therefore look the same to the tests.
  for (uint32_t i = 0; i < count; ++i) {
    const TDocVisualExtendedField& f = fields[i];
    out.push_back({f.wFieldType, f.FieldName, f.Buf_Text ? f.Buf_Text : "", f.FieldMask ? f.FieldMask : "",
                   f.Buf_Length, f.Origin.OriginDG, f.InComparison, f.Validity});
  }
  return out;
}

// Gives the first field of the type, or null if there is none. The pointer goes into the caller's
// vector, so keep that vector in a named variable; the result of a temporary would dangle.
const TextField* FieldOf(const std::vector<TextField>& fields, uint16_t type) {
  for (const TextField& f : fields)
    if (f.type == type) return &f;
  return nullptr;
}

// Base for the DG1 tests, whose text fields come from the MRZ text parse and so need the format
// descriptions loaded first.
class MrzFormats : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the formats file is read a single time for
  // the whole suite.
  static void SetUpTestSuite() {
    auto info = mrz_error_corrector::MrzCorrectorInfo::instance();
    ASSERT_TRUE(mrz_error_corrector::MrzCorrectorInfo::init(*info, std::string(TAVRIN_DATA_DIR) + "/mrz_formats.json"));
  }
  // Amendments outlast the file object that was parsed under them. They are cleared here, after a
  // failed ASSERT too, so that MrzStrictCheck set in one test doesn't change the findings of the
  // next.
  void TearDown() override { RFIDFiles_SetAmendments({}); }
};

// Wraps an MRZ as the single 0x5F1F element of a 0x61 group. The MRZ lines are joined without a
// separator.
Bytes Dg1(const std::string& mrz) { return Tlv(0x61, Tlv(0x5F1F, Text(mrz))); }

// ICAO 9303 specimens (Parts 4, 5 and 6).
const std::string kTd3 =
    "P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
    "L898902C36UTO7408122F1204159ZE184226B<<<<<10";
// The parser gets no format name, only the characters: three lines of 30 here make 90, against 2 x
// 36 = 72 for the next specimen and 2 x 44 = 88 for the one before.
const std::string kTd1 =
    "I<UTOD231458907<<<<<<<<<<<<<<<"
    "7408122F1204159UTO<<<<<<<<<<<6"
    "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
const std::string kTd2 =
    "I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"
    "D231458907UTO7408122F1204159<<<<<<<6";

}  // namespace

// The same type number can have rows under several applications. Type 3 is EF.DG3 with tag 0x63
// under both 1 and 8, but its ReadClass is -2 under 1 and 0 under 8, so a lookup by type alone
// would apply the wrong child rule.
TEST(ChipFileTableTest, FindsRowsByApplicationThenByType) {
  // Adding or removing a table row means changing this number as well.
  ASSERT_EQ(ChipFileTable().count, 85u);
  struct Case {
    uint32_t app, type, rowApp;
    std::string name;
    uint32_t tag;
    int32_t rule;
  };
  const Case cases[] = {
      {1, 23, 1, "EF.COM", 0x60, 3},     {1, 3, 1, "EF.DG3", 0x63, -2},    {8, 3, 8, "EF.DG3", 0x63, 0},
      {8, 64, 8, "EF.DG24", 0x62, 1},    {2, 121, 2, "EF.DG21", 0x75, 0},  {4, 150, 4, "EF.COM", 0x60, 0},
      {4, 159, 4, "EF.DG9", 0x70, 0},    {0, 200, 0, "EF.CardAccess", 0, 0},
      // Without a row of its own application a type takes its first row.
      {5, 3, 1, "EF.DG3", 0x63, -2},     {0, 1, 1, "EF.DG1", 0x61, 1},
  };
  for (const Case& c : cases) {
    const TRFIDFileDescriptor* row = ChipFileTable_Find(c.app, c.type);
    ASSERT_NE(row, nullptr) << c.type;
    EXPECT_EQ(row->ApplicationType, c.rowApp) << c.type;
    EXPECT_EQ(std::string(row->Name), c.name) << c.type;
    EXPECT_EQ(row->Tag, c.tag) << c.type;
    EXPECT_EQ(row->ReadClass, c.rule) << c.type;
  }
  // An unknown type gives null rather than some default row, so callers have to test the result.
  EXPECT_EQ(ChipFileTable_Find(1, 9999), nullptr);
}

// Checks the outermost element against the table row: a wrong root tag gives 0x80000070, a child
// count the row refuses gives 0x80000071, and bytes that are no complete element give 0x80000002.
// In the last case the length byte 0x85 announces five more length bytes that are not there.
TEST(DataFileParseTest, RootTagAndChildRules) {
  struct Case {
    const char* what;
    uint32_t type, app;
    Bytes bytes;
    std::vector<uint32_t> errors;
    // Kept apart from the error list because an error does not rule out a result: DG3 under
    // application 8 reports 0x80000071 and still leaves a parsed object.
    bool parsed;
  };
  // Each child is a good MRZ element by itself, so only their number can make the parse fail.
  const Bytes twoChildren = Cat({Tlv(0x5F1F, Text(kTd3)), Tlv(0x5F1F, Text(kTd3))});
  const Bytes threeChildren = Cat({Tlv(0x02, {1}), Tlv(0x7F60, {}), Tlv(0x7F60, {})});
  const Case cases[] = {
      {"DG1 with two children", 1, 1, Tlv(0x61, twoChildren), {0x80000071u}, false},
      {"DG1 tagged 0x75", 1, 1, Tlv(0x75, Tlv(0x5F1F, Text(kTd3))), {0x80000070u}, false},
      {"ePassport DG3 with three children", 3, 1, Tlv(0x63, threeChildren), {0x80000071u}, false},
      // Read as a biometric group: no 0x7F61 template group, an empty group.
      {"eDTC-PC DG3 with three children", 3, 8, Tlv(0x63, threeChildren), {0x80000071u}, true},
      {"not DER", 13, 1, {0x6D, 0x85}, {0x80000002u}, false},
      {"raw group", 13, 1, Tlv(0x6D, Text("abc")), {}, true},
  };
  // A new fixture for each row keeps the errors of one case out of the next.
  for (const Case& c : cases) {
    FileFixture f(c.type, c.app);
    f.Parse(c.bytes);
    EXPECT_EQ(f.Errors(), c.errors) << c.what;
    EXPECT_EQ(ParsedOf(f.file) != nullptr, c.parsed) << c.what;
    // The raw bytes are kept whether or not the parse succeeds, so a rejected file can still be
    // examined.
    EXPECT_EQ(f.file->FileData.Length, c.bytes.size()) << c.what;
  }
}

TEST(DataFileParseTest, RawGroupKeepsTagAndValue) {
  FileFixture f(161, 4);
  f.Parse(Tlv(0x6D, Text("abcd")));
  // The static_cast is not checked at run time. The type named here has to be the one the parser
  // builds for this file type, or the members read below are meaningless.
  const auto* raw = static_cast<const RFIDDataGroupContents*>(ParsedOf(f.file));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Type, 0x6D);
  // The braces make a copy of the length, so EXPECT_EQ, which takes its arguments by reference,
  // does not bind to the member itself. The value is 4, not 6: the tag and length bytes of the
  // group are left out.
  EXPECT_EQ(uint32_t{raw->Contents.Length}, 4u);
  EXPECT_EQ(BytesOf(raw->Contents), Text("abcd"));
}

// Unlike a plain raw group, this one is unwrapped twice: Contents holds the three bytes inside the
// OCTET STRING, without its 0x04 0x03 header, while Type stays the outer 0x72.
TEST(DataFileParseTest, CommunityIdentifierNeedsOneOctetString) {
  {
    FileFixture f(118, 2);
    f.Parse(Tlv(0x72, Tlv(0x04, {0x02, 0x76, 0x04})));
    const auto* raw = static_cast<const RFIDDataGroupContents*>(ParsedOf(f.file));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->Type, 0x72);
    EXPECT_EQ(BytesOf(raw->Contents), (Bytes{0x02, 0x76, 0x04}));
    EXPECT_TRUE(f.Errors().empty());
  }
  // One child is the right number, but 0x0C is not an OCTET STRING. The wrong child tag is
  // reported with the same code as a wrong child count.
  FileFixture f(118, 2);
  f.Parse(Tlv(0x72, Tlv(0x0C, Text("x"))));
  EXPECT_EQ(f.Errors(), (std::vector<uint32_t>{0x80000071u}));
}

TEST(DataFileParseTest, UnreadFileKeepsBytesUnparsed) {
  FileFixture f(13, 1);
  // With this status the file counts as not read: Parse stores the bytes and builds no object,
  // even though the bytes themselves are well formed.
  f.file->ReadingStatus = 0x83020000u;
  const Bytes bytes = Tlv(0x6D, Text("abc"));
  f.Parse(bytes);
  EXPECT_EQ(f.file->FileData.Length, bytes.size());
  EXPECT_EQ(ParsedOf(f.file), nullptr);
  // Parsing again with the flag clear keeps only the bytes.
  f.file->ReadingStatus = 1;
  f.file->Parse(bytes.data(), bytes.size(), 0);
  EXPECT_EQ(ParsedOf(f.file), nullptr);
  // The same object now gives a result, so neither the earlier status nor the cleared flag leaves
  // anything behind that blocks a later parse.
  f.Parse(bytes);
  EXPECT_NE(ParsedOf(f.file), nullptr);
  // Clear drops the parsed object and the bytes but keeps the type, so the object can be filled
  // again as the same file.
  f.file->Clear();
  EXPECT_EQ(ParsedOf(f.file), nullptr);
  EXPECT_EQ(f.file->FileData.Length, 0u);
  EXPECT_EQ(f.file->Type, 13u);
}

TEST(ComTest, IcaoAppendixDExample) {
  // ICAO 9303 Part 11 Appendix D.
  const Bytes com = {0x60, 0x14, 0x5F, 0x01, 0x04, '0', '1', '0', '7', 0x5F, 0x36,
                     0x06, '0',  '4',  '0',  '0',  '0', '0', 0x5C, 0x02, 0x61, 0x75};
  // The root length 0x14 is 20 bytes: 7 for the LDS version element, 9 for the Unicode version and
  // 4 for the tag list.
  FileFixture f(23, 1);
  f.Parse(com);
  const auto* record = static_cast<const RFIDComData*>(ParsedOf(f.file));
  ASSERT_NE(record, nullptr);
  // Built with an explicit length, so the comparison does not depend on a terminator after the
  // four characters.
  EXPECT_EQ(std::string(record->LDSVersion, 4), "0107");
  EXPECT_EQ(std::string(record->UnicodeVersion, 6), "040000");
  ASSERT_EQ(record->DataGroupCount, 2);
  EXPECT_EQ(record->Tags[0], 0x61);
  EXPECT_EQ(record->Tags[1], 0x75);
  EXPECT_TRUE(f.Findings().empty());
  EXPECT_TRUE(f.Errors().empty());
  // The versions are also handed up to the application that owns the file, not just kept in the
  // file's own record.
  EXPECT_EQ(f.Version(f.application.Version), "0107");
  EXPECT_EQ(f.Version(f.application.UnicodeVersion), "040000");
}

// Problems inside EF.COM are findings, not errors, so each row expects an empty error list. The
// type 23 rows all have three children, filled up with empty 0x04 elements where needed, to match
// the ReadClass 3 of that row; the eDL file has ReadClass 0 and passes with two.
TEST(ComTest, FindingsTable) {
  const Bytes lds = Tlv(0x5F01, Text("0108"));
  const Bytes unicode = Tlv(0x5F36, Text("040000"));
  struct Case {
    const char* what;
    uint32_t type, app;
    Bytes children;
    std::vector<std::string> amendments;
    std::vector<uint32_t> findings;
    std::string ldsVersion;
  };
  // A missing element and a bad one have different codes: 0x90000021 for no LDS version,
  // 0x90000020 for one of the wrong length. The list of 21 tags is both too long and without 0x75,
  // yet gives 0x90000024 once. The eDL version is two bytes whose halves each become a character
  // counted from '0': 0x01 0x00 gives "0100", and in 0x1A the half 10 gives ':', hence "1:00".
  const Case cases[] = {
      {"SOD tag in the list", 23, 1, Cat({lds, unicode, Tlv(0x5C, {0x61, 0x75, 0x77})}), {}, {0x90000026u}, "0108"},
      {"SOD tag allowed", 23, 1, Cat({lds, unicode, Tlv(0x5C, {0x61, 0x75, 0x77})}), {"AllowCOMSODInDGPM"}, {}, "0108"},
      {"no DG2 tag", 23, 1, Cat({lds, unicode, Tlv(0x5C, {0x61, 0x6E})}), {}, {0x90000024u}, "0108"},
      {"list too long", 23, 1, Cat({lds, unicode, Tlv(0x5C, Bytes(21, 0x61))}), {}, {0x90000024u}, "0108"},
      {"LDS version of 3 bytes", 23, 1, Cat({Tlv(0x5F01, Text("010")), unicode, Tlv(0x5C, {0x61, 0x75})}), {},
       {0x90000020u}, ""},
      {"no Unicode version, ePassport", 23, 1, Cat({lds, Tlv(0x5C, {0x61, 0x75}), Tlv(0x04, {})}), {}, {0x90000023u},
       "0108"},
      {"no Unicode version, eDL", 150, 4, Cat({Tlv(0x5F01, {0x01, 0x00}), Tlv(0x5C, {0x61, 0x6B})}), {}, {}, "0100"},
      {"eDL LDS version half above 9", 150, 4, Cat({Tlv(0x5F01, {0x1A, 0x00}), Tlv(0x5C, {0x61, 0x6B})}), {}, {},
       "1:00"},
      {"empty COM", 23, 1, Cat({Tlv(0x04, {}), Tlv(0x04, {}), Tlv(0x04, {})}), {},
       {0x90000021u, 0x90000023u, 0x90000025u}, ""},
  };
  for (const Case& c : cases) {
    // Set before the parse, which depends on it, and for rows without amendments too, so that
    // AllowCOMSODInDGPM from one row does not reach the next.
    RFIDFiles_SetAmendments(c.amendments);
    FileFixture f(c.type, c.app);
    f.Parse(Tlv(0x60, c.children));
    EXPECT_TRUE(f.Errors().empty()) << c.what;
    EXPECT_EQ(f.Findings(), c.findings) << c.what;
    EXPECT_EQ(f.Version(f.application.Version).substr(0, c.ldsVersion.empty() ? 0 : 4), c.ldsVersion) << c.what;
  }
  // These tests have no fixture to clear the amendments, so the last row's setting is removed by
  // hand.
  RFIDFiles_SetAmendments({});
}

// A CVCA file is a run of 0x42 elements with no common root. Repeated references are kept once, in
// order of first appearance, and a zero byte ends the list only after at least one reference.
TEST(CvcaTest, ReferencesPaddingAndErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> cars;
    std::vector<uint32_t> errors;
  };
  Bytes padded = Tlv(0x42, Text("DETESTCVCA0001"));
  // The reference element takes 2 + 14 = 16 bytes, so filling up to 36 leaves 20 zero bytes that
  // must not be read as further elements.
  padded.resize(36, 0x00);
  const Case cases[] = {
      {"one reference and zero padding", padded, {"DETESTCVCA0001"}, {}},
      {"two references, one repeated",
       Cat({Tlv(0x42, Text("DECVCA00001")), Tlv(0x42, Text("DECVCA00002")), Tlv(0x42, Text("DECVCA00001"))}),
       {"DECVCA00001", "DECVCA00002"},
       {}},
      {"starts with zero", Bytes(8, 0x00), {}, {0x80000003u}},
      {"reference too long", Tlv(0x42, Text("ABCDEFGHIJKLMNOPQ")), {}, {0x80000003u}},
  };
  for (const Case& c : cases) {
    FileFixture f(22, 1);
    f.Parse(c.bytes);
    const auto* list = static_cast<const TRFIDStringListA*>(ParsedOf(f.file));
    // The error rows also expect a list object, only an empty one, so a non-null result here does
    // not mean that the file was good.
    ASSERT_NE(list, nullptr) << c.what;
    // Only the first count entries are in use, so the copy stops there instead of at the end of
    // the container.
    std::vector<std::string> cars(list->strings.begin(), list->strings.begin() + list->count);
    EXPECT_EQ(cars, c.cars) << c.what;
    EXPECT_EQ(f.Errors(), c.errors) << c.what;
  }
}

TEST_F(MrzFormats, Dg1SpecimensGiveRecordAndCleanedFields) {
  // The fields keep the MRZ parse's validity: 1 for a good check digit, 2
  // for the document number and the composite digit after a wrong one.
  std::string wrongNumberDigit = kTd3;
  // Index 53 is 44 + 9, the tenth character of the second line: the document number's check digit,
  // 6 in the specimen.
  wrongNumberDigit[53] = '7';
  struct Case {
    std::string mrz;
    uint8_t format;
    std::string number, holderField, optional;
    int32_t numberValidity;
  };
  // The record keeps optional data with its fillers, as in "ZE184226B<<<<<", while the text field
  // for the holder is cleaned: "<<" between the names becomes two spaces and the trailing fillers
  // go. The last row expects the number itself unchanged, since a wrong digit lowers only the
  // validity.
  const Case cases[] = {
      {kTd3, 2, "L898902C3", "ERIKSSON  ANNA MARIA", "ZE184226B<<<<<", 1},
      {kTd1, 0, "D23145890", "ERIKSSON  ANNA MARIA", "<<<<<<<<<<<<<<<", 1},
      {kTd2, 1, "D23145890", "ERIKSSON  ANNA MARIA", "<<<<<<<", 1},
      {wrongNumberDigit, 2, "L898902C3", "ERIKSSON  ANNA MARIA", "ZE184226B<<<<<", 2},
  };
  for (const Case& c : cases) {
    FileFixture f(1, 1);
    f.Parse(Dg1(c.mrz));
    ASSERT_TRUE(f.Errors().empty()) << c.mrz;
    const auto* record = static_cast<const RFIDMrzData*>(ParsedOf(f.file));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Type, 0x61);
    EXPECT_EQ(record->DocumentID, c.format);
    EXPECT_EQ(TextOf(record->State), "UTO");
    EXPECT_EQ(TextOf(record->DocumentNumber), c.number);
    EXPECT_EQ(TextOf(record->Birthday), "740812");
    EXPECT_EQ(record->CheckDigitBirthday, '2');
    EXPECT_EQ(TextOf(record->Sex), "F");
    EXPECT_EQ(TextOf(record->ExpiryDate), "120415");
    EXPECT_EQ(TextOf(record->OptionalData), c.optional);
    const auto fields = TextFields(f.file);
    ASSERT_FALSE(fields.empty());
    const TextField* holder = FieldOf(fields, 25);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->value, c.holderField);
    // The length counts the terminator: the 20 characters of the holder's name give 21.
    EXPECT_EQ(holder->bufLength, static_cast<int32_t>(c.holderField.size() + 1));
    EXPECT_EQ(holder->originDG, 1);
    EXPECT_EQ(holder->inComparison, 1);
    for (const TextField& field : fields) EXPECT_NE(field.type, 464);
    const TextField* number = FieldOf(fields, 2);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->validity, c.numberValidity);
    EXPECT_EQ(number->originDG, 1);
    const TextField* composite = FieldOf(fields, 84);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->validity, c.numberValidity);
    const TextField* birth = FieldOf(fields, 5);
    ASSERT_NE(birth, nullptr);
    EXPECT_EQ(birth->validity, 1) << "a good check digit elsewhere";
  }
  // ICAO 9303 Part 4: the optional-data check digit of ID-3.
  FileFixture f(1, 1);
  f.Parse(Dg1(kTd3));
  const auto* record = static_cast<const RFIDMrzData*>(ParsedOf(f.file));
  ASSERT_NE(record, nullptr);
  // The whole name part of the first line, 44 - 5 = 39 characters, fillers included; only the text
  // field is trimmed.
  EXPECT_EQ(TextOf(record->Holder).size(), 39u);
  EXPECT_EQ(record->CheckDigitOptionalData, '1');
  EXPECT_EQ(record->CheckDigitComposite, '0');
  // The cleaned text fields of the specimen, as the MRZ text parse gives
  // them (the record's own conversion is only the fallback): every value the
  // standard prints for it, in order.
  std::vector<std::pair<uint16_t, std::string>> got;
  for (const TextField& field : TextFields(f.file)) got.emplace_back(field.type, field.value);
  // The vectors are compared whole, so an extra field, a missing one or a changed order fails as
  // well. The first entry is the full MRZ with '^' between its lines.
  const std::vector<std::pair<uint16_t, std::string>> expected = {
      {51, kTd3.substr(0, 44) + "^" + kTd3.substr(44)},
      {0, "P"}, {1, "UTO"}, {25, "ERIKSSON  ANNA MARIA"}, {2, "L898902C3"}, {80, "6"}, {26, "UTO"}, {5, "740812"},
      {81, "2"}, {12, "F"}, {3, "120415"}, {82, "9"}, {36, "ZE184226B"}, {195, "1"}, {84, "0"}, {35, "ID-3"},
      {8, "ERIKSSON"}, {9, "ANNA MARIA"}};
  EXPECT_EQ(got, expected);
}

TEST_F(MrzFormats, Dg1LongDocumentNumber) {
  // The filler where the number's check digit belongs says that the number goes on in the optional
  // data. Of "7349" there, the last character is the check digit, so the number is D23145890 + 734
  // and the digit 9. One of the 11 fillers after it ends the number, which leaves 10 as optional
  // data.
  const std::string mrz =
      "I<UTOD23145890<7349<<<<<<<<<<<"
      "7408122F1204159UTO<<<<<<<<<<<6"
      "ERIKSSON<<ANNA<MARIA<<<<<<<<<<";
  FileFixture f(1, 1);
  f.Parse(Dg1(mrz));
  const auto* record = static_cast<const RFIDMrzData*>(ParsedOf(f.file));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(TextOf(record->DocumentNumber), "D23145890734");
  EXPECT_EQ(record->CheckDigitDocumentNumber, '9');
  EXPECT_EQ(TextOf(record->OptionalData), "<<<<<<<<<<");
}

TEST_F(MrzFormats, Dg1BadElementsAndEDtc) {
  {
    // 80 characters fit none of the lengths 72, 88 and 90, so the element is refused and no text
    // fields are made from part of an MRZ.
    FileFixture f(1, 1);
    f.Parse(Tlv(0x61, Tlv(0x5F1F, Text(kTd3.substr(0, 80)))));
    EXPECT_EQ(f.Errors(), (std::vector<uint32_t>{0x80000071u}));
    EXPECT_TRUE(TextFields(f.file).empty());
  }
  {
    FileFixture f(1, 1);
    f.Parse(Tlv(0x61, Tlv(0x5F20, Text(kTd3))));
    EXPECT_EQ(f.Errors(), (std::vector<uint32_t>{0x80000071u}));
  }
  RFIDFiles_SetAmendments({"MrzStrictCheck"});
  // Under application 8 the DG1 gives only its record: no text fields and, even with
  // MrzStrictCheck on, no MRZ findings.
  FileFixture f(1, 8);
  f.Parse(Dg1(kTd3));
  EXPECT_NE(ParsedOf(f.file), nullptr);
  EXPECT_TRUE(TextFields(f.file).empty());
  EXPECT_TRUE(f.Findings().empty());
}

TEST_F(MrzFormats, Dg1StrictCheckAddsMrzFindings) {
  std::string bad = kTd3;
  bad[44 + 9] = '7';  // wrong document-number check digit
  {
    // Without the amendment a wrong check digit shows only in the validity of the fields, not in
    // the findings.
    FileFixture f(1, 1);
    f.Parse(Dg1(bad));
    EXPECT_TRUE(f.Findings().empty());
  }
  RFIDFiles_SetAmendments({"MrzStrictCheck"});
  FileFixture f(1, 1);
  f.Parse(Dg1(bad));
  const auto findings = f.Findings();
  ASSERT_FALSE(findings.empty());
  // The mask drops the low byte, so 0x0002200D passes as 0x00022000. This holds every finding to
  // the MRZ group, while the next check asks for one certain code and allows others beside it.
  for (uint32_t code : findings) EXPECT_EQ(code & 0xFFFFFF00u, 0x00022000u) << std::hex << code;
  EXPECT_NE(std::find(findings.begin(), findings.end(), 0x0002200Du), findings.end());
}

TEST(DtcGroupsTest, ContentInfoVersionAndHashListCount) {
  const Bytes hash = Tlv(0x30, Cat({Tlv(0x02, {1}), Tlv(0x04, Bytes(32, 0xAB))}));
  {
    // Two entries are enough, and they may be identical: the repeated number 1 is not reported. A
    // list with a single entry is an error, 0x80000016.
    FileFixture f(58, 8);
    f.Parse(Tlv(0x72, Tlv(0x30, Cat({hash, hash}))));
    EXPECT_TRUE(f.Errors().empty());
    EXPECT_NE(ParsedOf(f.file), nullptr);
  }
  {
    FileFixture f(58, 8);
    f.Parse(Tlv(0x72, Tlv(0x30, hash)));
    EXPECT_EQ(f.Errors(), (std::vector<uint32_t>{0x80000016u}));
  }
  for (uint8_t version : {1, 2}) {
    FileFixture f(57, 8);
    f.Parse(Tlv(0x71, Tlv(0x30, Cat({Tlv(0x02, {version}), Tlv(0x30, Tlv(0x81, Text("dg1")))}))));
    EXPECT_TRUE(f.Errors().empty()) << int(version);
    const auto findings = f.Findings();
    // Compares two truth values: the finding must be there for version 2 and absent for version 1.
    // Another version is no error, and its text field is still made.
    EXPECT_EQ(std::find(findings.begin(), findings.end(), 0x90000300u) != findings.end(), version != 1);
    const auto fields = TextFields(f.file);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].type, 337);
    EXPECT_EQ(fields[0].value, std::to_string(version));
    EXPECT_EQ(fields[0].originDG, 57);
  }
}

TEST(DtcGroupsTest, IdentityGivesItsTextFieldsAndSecurityInfos) {
  // Shared with the damaged rows below, so that there the security infos are good unless the row
  // is about them.
  const Bytes caInfo =
      Tlv(0x30, Cat({Tlv(0x06, {0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02}), Tlv(0x02, {2})}));
  {
    FileFixture f(62, 8);
    f.Parse(Tlv(0x73, Tlv(0x30, Cat({Tlv(0x13, Text("DTC0123456")), Tlv(0x13, Text("20301231")), Tlv(0x31, caInfo)}))));
    EXPECT_TRUE(f.Errors().empty());
    const auto* identity = static_cast<const TASN_DTCSecurityInfo*>(ParsedOf(f.file));
    ASSERT_NE(identity, nullptr);
    ASSERT_NE(identity->securityInfos, nullptr);
    EXPECT_EQ(identity->securityInfos->status, 1);
    const auto fields = TextFields(f.file);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].type, 338);
    EXPECT_EQ(fields[0].value, "DTC0123456");
    EXPECT_EQ(fields[1].type, 339);
    EXPECT_EQ(fields[1].value, "20301231");
    EXPECT_EQ(fields[1].mask, "YYYYMMDD");
    EXPECT_EQ(fields[1].originDG, 62);
  }
  // A damaged identity: its own error, and a text field for each of the
  // identifier and the date of expiry that was read before the damage.
  const Bytes id = Tlv(0x13, Text("DTC0123456")), expiry = Tlv(0x13, Text("20301231"));
  // Elements are read in order and reading stops at the first bad one, so the expected fields show
  // how far it got. A bad date still leaves 338, but a bad identifier leaves nothing, although the
  // date after it is good.
  const struct {
    const char* what;
    Bytes elements;
    std::vector<int> fields;
  } damaged[] = {
      {"two elements only: nothing read", Cat({id, expiry}), {}},
      {"security infos not a SET", Cat({id, expiry, Tlv(0x04, {1})}), {338, 339}},
      {"security infos of an unknown element", Cat({id, expiry, Tlv(0x31, Tlv(0x04, {1}))}), {338, 339}},
      {"a public key that does not parse", Cat({id, expiry, Tlv(0x31, caInfo), Tlv(0x30, Tlv(0x02, {1}))}),
       {338, 339}},
      {"a date of expiry that is no string", Cat({id, Tlv(0x02, {1}), Tlv(0x31, caInfo)}), {338}},
      {"an identifier that is no string", Cat({Tlv(0x02, {1}), expiry, Tlv(0x31, caInfo)}), {}},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    FileFixture f(62, 8);
    f.Parse(Tlv(0x73, Tlv(0x30, c.elements)));
    EXPECT_EQ(f.Errors().size(), 1u);
    // The partly filled object stays attached after the error, so callers must look at the errors
    // and not only at the pointer.
    EXPECT_NE(ParsedOf(f.file), nullptr);
    std::vector<int> types;
    for (const auto& field : TextFields(f.file)) {
      types.push_back(static_cast<int>(field.type));
      EXPECT_EQ(field.value, field.type == 338 ? "DTC0123456" : "20301231");
      EXPECT_EQ(field.originDG, 62);
    }
    EXPECT_EQ(types, c.fields);
  }
}

// DG24: the DTC signer info over the signed attributes, whose signingTime
// attribute is checked for presence, shape and time coding.
TEST(DtcGroupsTest, SignerInfoOfDg24AndItsSigningTime) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pki/ds_rsa.der", std::ios::binary);
  const Bytes certificate(std::istreambuf_iterator<char>(in), {});
  // A file that cannot be opened reads as empty. Stopping here keeps that from showing up as
  // puzzling parse failures in every row.
  ASSERT_FALSE(certificate.empty());
  const Bytes sha256 = Tlv(0x30, Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}));
  const Bytes rsaSha256 = Tlv(0x30, Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}));
  const Bytes contentTypeOid = Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03});
  const Bytes signingTimeOid = Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05});
  const Bytes contentType = Tlv(0x30, Cat({contentTypeOid, Tlv(0x31, Tlv(0x06, {0x67, 0x81, 0x08, 0x01, 0x01, 0x01}))}));
  // Takes the content of the SET as it is, so a row can put in a wrong type or two values.
  auto signingTime = [&](const Bytes& values) { return Tlv(0x30, Cat({signingTimeOid, Tlv(0x31, values)})); };
  // The signature is 256 filler bytes. Every row still expects status 1, so the parse reads the
  // signature's structure and does not judge its value.
  auto dg24 = [&](const Bytes& attributes) {
    return Tlv(0x62, Tlv(0x30, Cat({certificate, sha256, Tlv(0xA0, attributes), rsaSha256,
                                    Tlv(0x04, Bytes(256, 0x5A))})));
  };
  const struct Case {
    const char* what;
    Bytes attributes;
    // 0x9000011B means no signingTime, 0x9000011C a wrong shape, by type or by number of values,
    // and 0x9000011D the right type with bad coding: "2601011200Z" has 11 characters where the
    // good value has 13.
    std::vector<uint32_t> findings;  // the signing-time codes among the file's findings
  } cases[] = {
      {"a good UTCTime", Cat({contentType, signingTime(Tlv(0x17, Text("260101120000Z")))}), {}},
      {"no signingTime", contentType, {0x9000011Bu}},
      {"an OCTET STRING for a time", Cat({contentType, signingTime(Tlv(0x04, Text("260101120000Z")))}),
       {0x9000011Cu}},
      {"two times in the SET",
       Cat({contentType, signingTime(Cat({Tlv(0x17, Text("260101120000Z")), Tlv(0x17, Text("260101120000Z"))}))}),
       {0x9000011Cu}},
      {"a time coded with its seconds missing", Cat({contentType, signingTime(Tlv(0x17, Text("2601011200Z")))}),
       {0x9000011Du}},
  };
  for (const Case& c : cases) {
    FileFixture f(64, 8);
    f.Parse(dg24(c.attributes));
    const auto* signer = static_cast<const TASN_DTCSignerInfo*>(ParsedOf(f.file));
    ASSERT_NE(signer, nullptr) << c.what;
    EXPECT_EQ(signer->status, 1) << c.what;
    ASSERT_NE(signer->certificate, nullptr) << c.what;
    std::vector<uint32_t> timeCodes;
    // Filtered because the certificate and other parts may add findings of their own, which this
    // test leaves open.
    for (uint32_t code : f.Findings())
      if (code >= 0x9000011Bu && code <= 0x9000011Du) timeCodes.push_back(code);
    EXPECT_EQ(timeCodes, c.findings) << c.what;
  }
}

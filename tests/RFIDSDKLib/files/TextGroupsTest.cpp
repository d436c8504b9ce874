// The text groups of the ePassport, eID and eDL applications and their
// text-field records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FileBytes.h"
#include "RFIDSDKLib/files/rfid_text_groups.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "dochelpers/der/der_node.h"

using namespace chipfiles;

namespace {

struct Field {
  uint32_t type;
  std::string value;
  int32_t length;
  std::string name;
};

std::vector<Field> FieldsOf(const TRFIDTextFieldArray& array) {
  std::vector<Field> out;
  for (uint32_t i = 0; i < array.count; ++i) {
    const TDocVisualExtendedField& f = array.fields[i];
    out.push_back({f.FieldType, f.Buf_Text ? f.Buf_Text : "", f.Buf_Length, f.FieldName});
  }
  return out;
}

std::vector<Field> FileFields(const TRFIDDataFile* file) {
  std::vector<Field> out;
  TRFIDFieldArray<TDocVisualExtendedField>* array = nullptr;
  std::memcpy(&array, reinterpret_cast<const uint8_t*>(file) + offsetof(TRFIDDataFile, DocFields_Text), sizeof array);
  if (array == nullptr) return out;
  uint32_t count = 0;
  TDocVisualExtendedField* fields = nullptr;
  std::memcpy(&count, array, sizeof count);
  std::memcpy(&fields, reinterpret_cast<const uint8_t*>(array) + offsetof(TRFIDFieldArray<TDocVisualExtendedField>, Fields),
              sizeof fields);
  for (uint32_t i = 0; i < count; ++i)
    out.push_back({fields[i].FieldType, fields[i].Buf_Text ? fields[i].Buf_Text : "", fields[i].Buf_Length,
                   fields[i].FieldName});
  return out;
}

struct Tree {
  ASN_DER_Node node{};
  Bytes bytes;
  explicit Tree(Bytes b) : bytes(std::move(b)) { ASN_DER_Node_Init(&node, bytes.data(), bytes.size()); }
  ~Tree() { ASN_DER_Node_Free(&node); }
};

}  // namespace

TEST(TextGroupsTest, Dg11DatesAndOtherNames) {
  Bytes names;
  for (int i = 0; i < 20; ++i) names = Cat({names, Tlv(0x5F0F, Text("NAME" + std::to_string(i)))});
  struct Case {
    Bytes date;
    std::string text;
  };
  const Case cases[] = {{{0x19, 0x62, 0x08, 0x24}, "19620824"}, {Text("19620824"), "19620824"}};
  for (const Case& c : cases) {
    Tree t(Tlv(0x6B, Cat({Tlv(0x5F2B, c.date), Tlv(0xA0, names), Tlv(0x5F0E, Text("ERIKSSON<<ANNA"))})));
    TRFIDDG11Record r;
    EXPECT_EQ(RFIDParseDG11(&t.node, r), 1);
    EXPECT_EQ(r.kind, 0x6B);
    EXPECT_EQ(r.dateOfBirth.value, c.text);
    EXPECT_EQ(r.dateOfBirth.format, "YYYYMMDD");
    EXPECT_EQ(r.otherNames.size(), 16u);
    TRFIDTextFieldArray array;
    ASSERT_TRUE(TextFieldsFromPassportGroup(&r, array));
    const auto fields = FieldsOf(array);
    EXPECT_EQ(fields.size(), 11u + 16u);
    EXPECT_EQ(fields[0].type, 25u);
    EXPECT_EQ(fields[0].value, "ERIKSSON<<ANNA");
    EXPECT_EQ(fields[2].value, c.text);
    EXPECT_EQ(fields[11].value, "NAME0");
    EXPECT_EQ(fields[0].name, "ft_Surname_And_Given_Names");
    EXPECT_EQ(fields[11].name, "ft_Other_Name");
    RFIDTextFieldArray_Free(array);
  }
}

TEST(TextGroupsTest, FieldTypeNamesOfChipFields) {
  // The chip's own field types are named as well as the shared ones; a code
  // without a name reads "<неизвестно>".
  const std::pair<uint32_t, std::string> cases[] = {
      {8, "ft_Surname"},
      {256, "ft_Address_Country"},
      {257, "ft_Address_Zipcode"},
      {300, "ft_SBH_SecurityOptions"},
      {316, "ft_Custody_Info"},
      {320, "ft_Date_of_Personalization"},
      {326, "ft_PersonToNotify_Address"},
      {337, "ft_DTC_Version"},
      {339, "ft_DTC_DateOfExpiry"},
      {331, "<неизвестно>"},
      {9999, "<неизвестно>"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(RFIDFiles_FieldTypeName(code), name) << code;
}

TEST(TextGroupsTest, Dg16PersonsAndCounts) {
  const Bytes person1 = Tlv(0xA1, Cat({Tlv(0x5F50, {0x20, 0x24, 0x01, 0x31}), Tlv(0x5F51, Text("BROWN<<JOHN")),
                                       Tlv(0x5F52, Text("+1 555")), Tlv(0x5F53, Text("1 MAIN ST"))}));
  const Bytes person2 = Tlv(0xA2, Cat({Tlv(0x5F51, Text("SMITH<<JANE")), Tlv(0x5F53, Text("2 HIGH ST"))}));
  {
    const Bytes bytes = Tlv(0x70, Cat({Tlv(0x02, {2}), person1, person2}));
    FileFixture f(16, 1);
    f.Parse(bytes);
    ASSERT_TRUE(f.Errors().empty());
    // The file keeps the result record: a list of the two persons.
    const auto* list = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Type, 0x70);
    ASSERT_EQ(list->ItemCount, 2);
    void** items = list->Items;
    ASSERT_NE(items, nullptr);
    const auto* second = static_cast<const RFIDPersonToNotify*>(items[1]);
    EXPECT_EQ(TextOf(second->Name), "SMITH<<JANE");
    EXPECT_EQ(TextOf(second->Phone), "");
    EXPECT_EQ(TextOf(second->Address), "2 HIGH ST");

    Tree t(bytes);
    TRFIDDG16Record r;
    ASSERT_EQ(RFIDParseDG16(&t.node, r), 1);
    TRFIDTextFieldArray array;
    ASSERT_TRUE(TextFieldsFromPassportGroup(&r, array));
    const auto fields = FieldsOf(array);
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0].value, "20240131");
    EXPECT_EQ(fields[6].value, "");  // no telephone: an empty record
    RFIDTextFieldArray_Free(array);
    const auto appended = FileFields(f.file);
    EXPECT_EQ(appended.size(), 6u);  // records without a value are not appended
  }
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<uint32_t> errors;
  };
  const Case cases[] = {
      {"count 0", Tlv(0x70, Cat({Tlv(0x02, {0}), Tlv(0x04, {})})), {}},
      {"no integer first", Tlv(0x70, Cat({Tlv(0x04, {2}), person1})), {0x80000071u}},
      {"one element", Tlv(0x70, Tlv(0x02, {1})), {0x80000071u}},
      {"wrong person tag", Tlv(0x70, Cat({Tlv(0x02, {1}), Tlv(0xB0, {})})), {0x80000071u}},
  };
  for (const Case& c : cases) {
    FileFixture f(16, 1);
    f.Parse(c.bytes);
    EXPECT_EQ(f.Errors(), c.errors) << c.what;
  }
  FileFixture dtc(16, 8);
  dtc.Parse(Tlv(0x70, Cat({Tlv(0x02, {1}), person1})));
  EXPECT_TRUE(FileFields(dtc.file).empty());
}

TEST(TextGroupsTest, EIDSingleValuesTable) {
  struct Case {
    uint32_t type;
    Bytes bytes;
    std::vector<uint32_t> errors;
    uint32_t fieldType;
    std::string value;
  };
  const Case cases[] = {
      {101, Tlv(0x61, Tlv(0x13, Text("ID"))), {}, 0, "ID"},
      {102, Tlv(0x62, Tlv(0x13, Text("D"))), {}, 1, "D"},
      {102, Tlv(0x62, Tlv(0x13, Text("DE"))), {0x80000071u}, 0, ""},
      {102, Tlv(0x6A, Tlv(0x13, Text("D"))), {0x80000070u}, 0, ""},  // the table row checks the tag first
      {103, Tlv(0x63, Tlv(0x12, Text("20301231"))), {}, 3, "20301231"},
      {105, Tlv(0x65, Tlv(0x0C, Text("MUSTERMANN\0\0"))), {}, 8, "MUSTERMANN"},
      {111, Tlv(0x6B, Tlv(0x13, Text("F"))), {}, 12, "F"},
      {104, Tlv(0x64, Tlv(0x13, Text("ERIKA"))), {0x80000071u}, 0, ""},
  };
  for (const Case& c : cases) {
    FileFixture f(c.type, 2);
    f.Parse(c.bytes);
    EXPECT_EQ(f.Errors(), c.errors) << c.type;
    const auto fields = FileFields(f.file);
    if (c.errors.empty()) {
      ASSERT_EQ(fields.size(), 1u) << c.type;
      EXPECT_EQ(fields[0].type, c.fieldType);
      EXPECT_EQ(fields[0].value, c.value);
    } else {
      EXPECT_TRUE(fields.empty()) << c.type;
    }
  }
}

TEST(TextGroupsTest, EIDPlacesPermitsAndOptionalData) {
  const Bytes structured =
      Tlv(0x69, Tlv(0x30, Cat({Tlv(0xAA, Tlv(0x0C, Text("HEIDESTRASSE 17"))), Tlv(0xAB, Tlv(0x0C, Text("KOELN"))),
                               Tlv(0xAD, Tlv(0x13, Text("D"))), Tlv(0xAE, Tlv(0x13, Text("51147")))})));
  struct Case {
    const char* what;
    uint32_t type;
    Bytes bytes;
    std::vector<uint32_t> errors;
    std::vector<uint32_t> fieldTypes;
  };
  const Case cases[] = {
      {"structured place of birth", 109, structured, {}, {260, 261, 263, 264}},
      {"free-text place of birth", 109, Tlv(0x69, Tlv(0xA1, Tlv(0x0C, Text("BERLIN")))), {}, {17}},
      {"no place information", 117, Tlv(0x71, Tlv(0xA2, Tlv(0x0C, Text("keine Hauptwohnung")))), {}, {17}},
      {"unknown part", 109, Tlv(0x69, Tlv(0x30, Cat({Tlv(0xAF, Tlv(0x0C, Text("X"))), Tlv(0xAA, Tlv(0x0C, Text("Y")))}))),
       {0x80000071u}, {}},
      {"residence permit text", 119, Tlv(0x73, Tlv(0xA1, Tlv(0x0C, Text("Aufenthaltserlaubnis")))), {}, {258}},
      {"residence permit bytes", 120, Tlv(0x74, Tlv(0xA2, Tlv(0x04, {0x78, 0x9C}))), {}, {}},
      {"residence permit wrong", 120, Tlv(0x74, Tlv(0xA1, Tlv(0x04, {1}))), {0x80000071u}, {}},
      {"optional data", 112,
       Tlv(0x6C, Tlv(0x31, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x03}), Tlv(0x0C, Text("x"))})),
                                Tlv(0x30, Tlv(0x06, {0x2A, 0x04}))}))),
       {}, {}},
      {"optional data without OID", 121, Tlv(0x75, Tlv(0x31, Tlv(0x30, Tlv(0x0C, Text("x"))))), {0x80000071u}, {}},
  };
  for (const Case& c : cases) {
    FileFixture f(c.type, 2);
    f.Parse(c.bytes);
    EXPECT_EQ(f.Errors(), c.errors) << c.what;
    std::vector<uint32_t> types;
    for (const Field& field : FileFields(f.file)) types.push_back(field.type);
    EXPECT_EQ(types, c.fieldTypes) << c.what;
  }
  FileFixture f(112, 2);
  f.Parse(Tlv(0x6C, Tlv(0x31, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x03}), Tlv(0x0C, Text("x"))}))}))));
  const auto* r = static_cast<const RFIDDataGroupList*>(ParsedOf(f.file));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Type, 0x6C);
  ASSERT_EQ(r->ItemCount, 1);
  void** items = r->Items;
  ASSERT_NE(items, nullptr);
  const auto* item = static_cast<const RFIDOptionalDataItem*>(items[0]);
  EXPECT_EQ(TextOf(item->TypeID), "1.2.3");
  EXPECT_EQ(BytesOf(item->Data), (Bytes{0x0C, 0x01, 'x'}));
}

TEST(TextGroupsTest, LicenceGroupsTable) {
  const Bytes compact = Tlv(0x5F1F, Cat({Bytes{5}, Text("SMITH"), Bytes{4}, Text("JOHN"), Bytes{0x19, 0x80, 0x01, 0x02},
                                         Bytes{0x20, 0x20, 0x03, 0x04}, Bytes{0x20, 0x30, 0x05, 0x06}, Text("UTO"),
                                         Bytes{3}, Text("DMV"), Bytes{6}, Text("D12345")}));
  const Bytes tagged =
      Tlv(0x5F02, Cat({Bytes{0x5F, 0x04, 5}, Text("SMITH"), Bytes{0x5F, 0x06, 4, 0x02, 0x01, 0x19, 0x80},
                       Bytes{0x5F, 0x99, 1, 0x00}, Bytes{0x5F, 0x0E, 3}, Text("L12")}));
  const Bytes categories = Tlv(0x7F63, Cat({Tlv(0x02, {3}), Tlv(0x87, Cat({Text("B;"), Bytes{0x20, 0x20, 0x01, 0x01},
                                                                          Text(";"), Bytes{0x20, 0x30, 0x01, 0x01},
                                                                          Text(";;")})),
                                            Tlv(0x87, Text("A;;;;")), Tlv(0x87, Text("C;;;;"))}));
  struct Case {
    const char* what;
    uint32_t type;
    Bytes bytes;
    std::vector<uint32_t> errors;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"compact demographics and categories", 151, Tlv(0x61, Cat({compact, categories})), {},
       {"SMITH", "JOHN", "19800102", "UTO", "20200304", "20300506", "DMV", "D12345", "B;20200101;20300101;;", "A;;;;",
        "C;;;;"}},
      {"tagged demographics", 151, Tlv(0x61, Cat({Tlv(0x5F01, Text("TA1")), tagged, categories})), {},
       {"SMITH", "02011980", "L12", "B;20200101;20300101;;", "A;;;;", "C;;;;", "TA1"}},
      {"one counted element", 151, Tlv(0x61, Cat({Tlv(0x5F01, Text("TA1")), compact})), {0x80000071u}, {}},
      {"compact length past the end", 151,
       Tlv(0x61, Cat({Tlv(0x5F1F, Cat({Bytes{40}, Text("SMITH")})), categories})), {0x80000071u}, {}},
      {"tagged length past the end", 151, Tlv(0x61, Cat({Tlv(0x5F02, Bytes{0x5F, 0x04, 9, 'A'}), categories})),
       {0x80000071u}, {}},
      {"category not 0x87", 151, Tlv(0x61, Cat({compact, Tlv(0x7F63, Cat({Tlv(0x02, {1}), Tlv(0x88, Text("B"))}))})),
       {0x80000071u}, {}},
      {"DG2 height, sex", 152, Tlv(0x6B, Cat({Tlv(0x5F35, {0x01}), Tlv(0x5F64, {0x01, 0x80}), Tlv(0x5F66, Text("BLU"))})),
       {}, {"1", "180", "BLU"}},
      {"DG2 one element", 152, Tlv(0x6B, Cat({Tlv(0x5F35, {0x01}), Tlv(0x04, {})})), {0x80000071u}, {}},
      {"DG3 issuer number", 153, Tlv(0x6C, Cat({Tlv(0x5F68, Text("ADM1")), Tlv(0x5F6A, {0x12, 0x34, 0x56, 0x78}),
                                                 Tlv(0x5F69, {0x00, 0x42})})),
       {}, {"ADM1", "42", "345678"}},
  };
  for (const Case& c : cases) {
    FileFixture f(c.type, 4);
    f.Parse(c.bytes);
    EXPECT_EQ(f.Errors(), c.errors) << c.what;
    EXPECT_NE(ParsedOf(f.file), nullptr) << c.what;
    std::vector<std::string> values;
    for (const Field& field : FileFields(f.file)) values.push_back(field.value);
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST(TextFieldsTest, FillerRemovalAndBufferLength) {
  TRFIDMrzRecord mrz;
  mrz.tag = 0x61;
  mrz.format = 2;
  // 17 characters: a name of nine and eight fillers.
  mrz.holder.Set(25, "STRING", reinterpret_cast<const uint8_t*>("ERIKSSONA<<<<<<<<"), 17);
  mrz.issuingState.Set(1, "STRING", reinterpret_cast<const uint8_t*>("D<<"), 3);
  mrz.optionalData.Set(50, "STRING", reinterpret_cast<const uint8_t*>("<<<"), 3);
  mrz.documentNumberCheck = '6';
  TRFIDTextFieldArray array;
  ASSERT_TRUE(TextFieldsFromPassportGroup(&mrz, array));
  const auto fields = FieldsOf(array);
  ASSERT_EQ(fields.size(), 15u);
  EXPECT_EQ(fields[0].type, 35u);
  EXPECT_EQ(fields[0].value, "2");
  EXPECT_EQ(fields[0].length, 3);
  EXPECT_EQ(fields[2].value, "D<<");
  EXPECT_EQ(fields[3].value, "ERIKSSONA");
  // The length before the fillers were removed, plus 2.
  EXPECT_EQ(fields[3].length, 19);
  EXPECT_EQ(fields[5].type, 80u);
  EXPECT_EQ(fields[5].value, "6");
  EXPECT_EQ(fields[5].length, 3);
  EXPECT_EQ(fields[12].value, "<<<");
  EXPECT_EQ(fields[14].value, "");
  EXPECT_EQ(fields[14].length, 3);
  RFIDTextFieldArray_Free(array);

  // A kind that is no group of the conversion gives no array.
  TRFIDDG11Record other;
  other.kind = 0x75;
  TRFIDTextFieldArray none;
  EXPECT_FALSE(TextFieldsFromPassportGroup(&other, none));
  EXPECT_EQ(none.fields, nullptr);
  EXPECT_FALSE(TextFieldsFromEIDGroup(&other, none));
  EXPECT_FALSE(TextFieldsFromDLGroup(&other, none));
}

// Field records of the chip results as XML, the cleaned text of text fields,
// result code texts and the byte-field operations.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

using tinyxml2::XMLElement;

namespace {

// The packed pointer, copied before the test macros bind references.
const uint8_t* DataOf(const RFIDBinaryData& f) { return f.Data; }

struct FieldsDoc {
  tinyxml2::XMLDocument doc;
  XMLElement* root;
  FieldsDoc() : root(doc.NewElement("Root")) { doc.InsertEndChild(root); }
};

RFIDStringData StringField(std::string& bytes, const char* format = "") {
  RFIDStringData f{};
  f.Type = 3;
  f.Status = 1;
  std::strncpy(f.Format, format, sizeof(f.Format) - 1);
  f.Length = static_cast<uint32_t>(bytes.size());
  f.Data = bytes.data();
  return f;
}

std::u16string Wide(const std::string& utf8) { return RFIDUtils::ToWString(utf8); }

std::vector<std::string> AttributeNames(const XMLElement* e) {
  std::vector<std::string> out;
  for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) out.push_back(a->Name());
  return out;
}

TEST(FieldsText, Cleaning) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"control byte", std::string("AB\x01" "C\0", 5), u"AB\u0101C"},
      {"lone Latin-1 byte", std::string("\xE9\0", 2), u"\u00E9"},
      {"UTF-8 kept", "Stra\xC3\x9F" "e", u"Stra\u00DFe"},
      {"line breaks kept", "a\nb\rc\td", u"a\nb\rc\u0109d"},
      {"Latin-1 at the end", "caf\xE9", u"caf\u00E9"},
      {"three-byte sequence then control", "\xE2\x82\xAC\x02", u"\u20AC\u0102"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    RFIDStringData f = StringField(bytes);
    EXPECT_EQ(Wide(RFIDStringData_ToUtf8(&f)).substr(0, c.expected.size()), c.expected) << c.what;
    FieldsDoc d;
    RFIDStringData_WriteXml(&f, "Value", d.root, false);
    const char* written = d.root->FirstChildElement("Value")->GetText();
    EXPECT_EQ(Wide(written != nullptr ? written : ""), c.expected) << c.what;
  }
}

// A lead byte that promises more bytes than the length holds never takes
// the walk past the field (ASan watches the bytes).
TEST(FieldsText, CutSequencesStayInsideTheField) {
  for (const std::string& bytes : {std::string("\xFF\xFF"), std::string("A\xF0\x9F"), std::string("\xFE\x80\x80"),
                                   std::string("\xC3")}) {
    auto* heap = new char[bytes.size()];
    std::memcpy(heap, bytes.data(), bytes.size());
    RFIDStringData f{};
    f.Length = static_cast<uint32_t>(bytes.size());
    f.Data = heap;
    const std::string out = RFIDStringData_ToUtf8(&f);
    EXPECT_FALSE(out.empty());
    delete[] heap;
  }
  RFIDStringData none{};
  none.Length = 5;
  EXPECT_EQ(RFIDStringData_ToUtf8(&none), "");
  EXPECT_EQ(RFIDStringData_ToUtf8(nullptr), "");
}

TEST(FieldsXml, TextAttributesInOrder) {
  std::string bytes = "260101120000Z";
  FieldsDoc d;
  RFIDStringData dated = StringField(bytes, "YYMMDDhhmmssZ");
  dated.Status = 0x90090000u;
  RFIDStringData_WriteXml(&dated, "Date", d.root, false);
  RFIDStringData plain = StringField(bytes);
  RFIDStringData_WriteXml(&plain, "Date", d.root, false);
  RFIDStringData_WriteXml(&plain, "Bare", d.root, true);
  RFIDStringData_WriteXml(&plain, "", d.root, false);
  RFIDStringData_WriteXml(&plain, "Lost", nullptr, false);
  const XMLElement* first = d.root->FirstChildElement("Date");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AttributeNames(first), (std::vector<std::string>{"Format", "Status", "Type"}));
  EXPECT_STREQ(first->Attribute("Format"), "YYMMDDhhmmssZ");
  EXPECT_STREQ(first->Attribute("Status"), "-1878458368");
  const XMLElement* second = first->NextSiblingElement("Date");
  ASSERT_NE(second, nullptr) << "two fields of one name give two elements";
  EXPECT_EQ(AttributeNames(second), (std::vector<std::string>{"Status", "Type"}));
  EXPECT_STREQ(second->GetText(), "260101120000Z");
  EXPECT_TRUE(AttributeNames(d.root->FirstChildElement("Bare")).empty());
  int children = 0;
  for (auto* e = d.root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) ++children;
  EXPECT_EQ(children, 3);
}

TEST(FieldsXml, BinaryAsCData) {
  uint8_t bytes[] = {'a', 'b', 'c'};
  RFIDBinaryData field{7, 0x83000000u, 3, bytes};
  RFIDBinaryData absent{7, 1, 3, nullptr};
  FieldsDoc d;
  RFIDBinaryData_WriteXml(&field, "Data", d.root, false);
  RFIDBinaryData_WriteXml(&absent, "Empty", d.root, false);
  const XMLElement* e = d.root->FirstChildElement("Data");
  EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"Length", "Status", "Type"}));
  EXPECT_STREQ(e->Attribute("Status"), "-2097152000");
  ASSERT_NE(e->FirstChild(), nullptr);
  EXPECT_EQ(e->FirstChild(), e->LastChild());
  const tinyxml2::XMLText* cdata = e->FirstChild()->ToText();
  ASSERT_NE(cdata, nullptr);
  EXPECT_TRUE(cdata->CData());
  EXPECT_STREQ(cdata->Value(), "YWJj");
  tinyxml2::XMLPrinter printer;
  d.doc.Print(&printer);
  EXPECT_NE(std::string(printer.CStr()).find("<![CDATA[YWJj]]>"), std::string::npos);
  const XMLElement* empty = d.root->FirstChildElement("Empty");
  EXPECT_EQ(empty->FirstChild(), nullptr);
  EXPECT_EQ(empty->IntAttribute("Length"), 3);
}

TEST(FieldsXml, DateTimeAndInteger) {
  RFIDDateTimeData when{};
  when.Type = 2;
  when.Status = 1;
  when.Year = 2026;
  when.Month = 12;
  when.Day = 18;
  when.Hour = 13;
  when.Minute = 5;
  when.Second = 59;
  when.Milliseconds = 250;
  RFIDIntegerData number{4, 0x80000003u, 0xFFFFFFFFu};
  FieldsDoc d;
  RFIDDateTimeData_WriteXml(&when, "When", d.root);
  RFIDIntegerData_WriteXml(&number, "Number", d.root);
  const XMLElement* e = d.root->FirstChildElement("When");
  EXPECT_EQ(AttributeNames(e), (std::vector<std::string>{"Status", "Type"}));
  std::vector<std::pair<std::string, std::string>> children;
  for (auto* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) children.emplace_back(c->Name(), c->GetText());
  EXPECT_EQ(children, (std::vector<std::pair<std::string, std::string>>{{"Year", "2026"},
                                                                        {"Month", "12"},
                                                                        {"Day", "18"},
                                                                        {"Hour", "13"},
                                                                        {"Minutes", "5"},
                                                                        {"Seconds", "59"},
                                                                        {"Milliseconds", "250"}}));
  const XMLElement* n = d.root->FirstChildElement("Number");
  EXPECT_STREQ(n->Attribute("Status"), "-2147483645");
  EXPECT_STREQ(n->GetText(), "-1");
}

TEST(FieldsXml, ThroughElementWrappers) {
  TTavrinXMLDocument2 doc(u"", u"Root");
  std::string bytes = "x";
  RFIDStringData text = StringField(bytes);
  uint8_t raw[] = {1, 2, 3};
  RFIDBinaryData binary{1, 1, 3, raw};
  RFIDIntegerData number{1, 1, 42};
  RFIDDateTimeData when{};
  RFIDStringData_WriteXml(&text, u"Text", doc.Root, false);
  RFIDBinaryData_WriteXml(&binary, u"Bytes", doc.Root, true);
  RFIDIntegerData_WriteXml(&number, u"Number", doc.Root);
  RFIDDateTimeData_WriteXml(&when, u"When", doc.Root);
  RFIDStringData_WriteXml(&text, u"", doc.Root, false);
  RFIDStringData_WriteXml(&text, u"Lost", TTavrinXMLNode2(), false);
  std::string out;
  doc.SaveToString(out, false);
  const std::string head =
            "<Root><Text Status=\"1\" Type=\"3\">x</Text><Bytes><![CDATA[AQID]]></Bytes><Number Status=\"1\" Type=\"1\">42<";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("<When Status=\"0\" Type=\"0\"><Year>0</Year>"), std::string::npos);
  EXPECT_EQ(out.find("Lost"), std::string::npos);
}

TEST(FieldsCodes, ResultCodeText) {
  EXPECT_EQ(RFIDResultCodeText(0x83000000u), u"RFID_Error_NotPerformed [0x83000000]");
  EXPECT_EQ(RFIDResultCodeText(0x90090000u), u"ntfLDS_Biometrics_BDB_FormatID_Incorrect [0x90090000]");
  EXPECT_EQ(RFIDResultCodeText(1u), u"RFID_Error_NoError [0x00000001]");
  EXPECT_EQ(RFIDResultCodeText(0x80000003u),
            RFIDUtils::CodeToName(0x80000003u) + u" [0x80000003]");
  EXPECT_EQ(RFIDResultCodeText(0x12345ABCu), u"<неизвестно> [0x12345ABC]");
}

TEST(FieldsBinary, InitClearAssign) {
  RFIDBinaryData a;
  std::memset(&a, 0x5A, sizeof a);
  RFIDBinaryData_Init(&a);
  EXPECT_EQ(a.Status, 1u);
  EXPECT_EQ(a.Length, 0u);
  EXPECT_EQ(DataOf(a), nullptr);
  uint8_t bytes[] = {1, 2, 3, 4};
  const RFIDBinaryData source{9, 5, 4, bytes};
  RFIDBinaryData_Assign(&a, &source);
  EXPECT_EQ(a.Type, 9u);
  EXPECT_EQ(a.Status, 5u);
  ASSERT_EQ(a.Length, 4u);
  ASSERT_NE(DataOf(a), bytes);
  EXPECT_EQ(std::memcmp(DataOf(a), bytes, 4), 0);
  RFIDBinaryData_Assign(&a, &a);  // itself: unchanged
  EXPECT_EQ(a.Length, 4u);
  const RFIDBinaryData lengthOnly{1, 1, 8, nullptr};
  RFIDBinaryData_Assign(&a, &lengthOnly);  // the old copy is freed (ASan)
  EXPECT_EQ(a.Length, 0u);
  EXPECT_EQ(DataOf(a), nullptr);
  RFIDBinaryData_Assign(&a, &source);
  RFIDBinaryData_Clear(&a);
  EXPECT_EQ(a.Status, 0u);
  EXPECT_EQ(DataOf(a), nullptr);
  EXPECT_EQ(a.Length, 0u);
}

}  // namespace

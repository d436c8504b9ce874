// The parsed content of the text, COM, DG1 and raw groups is the result
// record of the file type: a session holding the parsed files saves to a
// session block and loads back, and the files' parsed content is written as
// XML and JSON by the result writers, each with the values of the chip files.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <tinyxml2.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "RFIDSDKLib/files/rfid_group_results.h"
#include "RFIDSDKLib/results/json/rfid_json.h"
#include "RFIDSDKLib/results/rfid_container_text.h"
#include "RFIDSDKLib/results/rfid_session_block.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "results/records/chip_data_records.h"
#include "results/result_container.h"

using namespace chipfiles;

namespace {

template <typename T>
T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Texts and bytes of records that may sit unaligned in a loaded block.
std::string TextAt(const uint8_t* record, size_t offset) {
  return record != nullptr ? TextOf(Load<RFIDStringData>(record + offset)) : "<no record>";
}
std::string BytesAt(const uint8_t* record, size_t offset) {
  if (record == nullptr) return "<no record>";
  const Bytes bytes = BytesOf(Load<RFIDBinaryData>(record + offset));
  return std::string(bytes.begin(), bytes.end());
}
// Entry `index` of a pointer array held at `offset` of the record.
const uint8_t* EntryAt(const uint8_t* record, size_t offset, size_t index) {
  if (record == nullptr) return nullptr;
  const auto* items = Load<const uint8_t*>(record + offset);
  return items != nullptr ? Load<const uint8_t*>(items + index * sizeof(void*)) : nullptr;
}

// The chip files of the session, by application type.
struct ChipFile {
  uint32_t application;
  uint32_t type;
  Bytes bytes;
};

std::vector<ChipFile> Files() {
  const Bytes person1 = Tlv(0xA1, Cat({Tlv(0x5F50, {0x20, 0x24, 0x01, 0x31}), Tlv(0x5F51, Text("BROWN<<JOHN")),
                                       Tlv(0x5F52, Text("+1 555")), Tlv(0x5F53, Text("1 MAIN ST"))}));
  const Bytes person2 = Tlv(0xA2, Cat({Tlv(0x5F51, Text("SMITH<<JANE")), Tlv(0x5F53, Text("2 HIGH ST"))}));
  const Bytes place =
      Tlv(0x69, Tlv(0x30, Cat({Tlv(0xAA, Tlv(0x0C, Text("HEIDESTRASSE 17"))), Tlv(0xAB, Tlv(0x0C, Text("KOELN"))),
                               Tlv(0xAD, Tlv(0x13, Text("D"))), Tlv(0xAE, Tlv(0x13, Text("51147")))})));
  const Bytes compact = Tlv(0x5F1F, Cat({Bytes{5}, Text("SMITH"), Bytes{4}, Text("JOHN"), Bytes{0x19, 0x80, 0x01, 0x02},
                                         Bytes{0x20, 0x20, 0x03, 0x04}, Bytes{0x20, 0x30, 0x05, 0x06}, Text("UTO"),
                                         Bytes{3}, Text("DMV"), Bytes{6}, Text("D12345")}));
  const Bytes categories = Tlv(0x7F63, Cat({Tlv(0x02, {2}), Tlv(0x87, Cat({Text("B;"), Bytes{0x20, 0x20, 0x01, 0x01},
                                                                          Text(";"), Bytes{0x20, 0x30, 0x01, 0x01},
                                                                          Text(";;")})),
                                            Tlv(0x87, Text("A;;;;"))}));
  return {
      // ePassport: ICAO 9303 Part 11 Appendix D EF.COM, the Part 4 specimen MRZ.
      {1, 23, {0x60, 0x14, 0x5F, 0x01, 0x04, '0', '1', '0', '7', 0x5F, 0x36,
               0x06, '0',  '4',  '0',  '0',  '0', '0', 0x5C, 0x02, 0x61, 0x75}},
      {1, 1,
       Tlv(0x61, Tlv(0x5F1F, Text("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"
                                  "L898902C36UTO7408122F1204159ZE184226B<<<<<10")))},
      {1, 11,
       Tlv(0x6B, Cat({Tlv(0x5C, {0x5F, 0x0E, 0x5F, 0x2B}), Tlv(0x5F0E, Text("ERIKSSON<<ANNA<MARIA")),
                      Tlv(0xA0, Cat({Tlv(0x02, {2}), Tlv(0x5F0F, Text("NAME0")), Tlv(0x5F0F, Text("NAME1"))})),
                      Tlv(0x5F10, Text("123456")), Tlv(0x5F2B, {0x19, 0x74, 0x08, 0x12}),
                      Tlv(0x5F11, Text("ZENITH")), Tlv(0x5F16, {0x01, 0x02, 0x03})}))},
      {1, 12,
       Tlv(0x6C, Cat({Tlv(0x5F19, Text("UTOPIAN OFFICE")), Tlv(0x5F26, Text("20120415")),
                      Tlv(0xA0, Cat({Tlv(0x02, {1}), Tlv(0x5F1A, Text("ERIKSSON<<KARL"))})),
                      Tlv(0x5F55, Text("20120415103000")), Tlv(0x5F56, Text("SN-42"))}))},
      {1, 16, Tlv(0x70, Cat({Tlv(0x02, {2}), person1, person2}))},
      {1, 13, Tlv(0x6D, Text("abc"))},
      // eID.
      {2, 101, Tlv(0x61, Tlv(0x13, Text("ID")))},
      {2, 105, Tlv(0x65, Tlv(0x0C, Text("MUSTERMANN")))},
      {2, 109, place},
      {2, 117, Tlv(0x71, Tlv(0xA2, Tlv(0x0C, Text("keine Hauptwohnung"))))},
      {2, 112, Tlv(0x6C, Tlv(0x31, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x03}), Tlv(0x0C, Text("x"))})),
                                       Tlv(0x30, Tlv(0x06, {0x2A, 0x04}))})))},
      {2, 118, Tlv(0x72, Tlv(0x04, {0x02, 0x76, 0x04}))},
      {2, 119, Tlv(0x73, Tlv(0xA1, Tlv(0x0C, Text("Aufenthaltserlaubnis"))))},
      {2, 120, Tlv(0x74, Tlv(0xA2, Tlv(0x04, {0x78, 0x9C})))},
      // Driving licence.
      {4, 150, Tlv(0x60, Cat({Tlv(0x5F01, {0x01, 0x00}), Tlv(0x5C, {0x61, 0x6B})}))},
      {4, 151, Tlv(0x61, Cat({Tlv(0x5F01, Text("TA1")), compact, categories}))},
      {4, 152, Tlv(0x6B, Cat({Tlv(0x5F35, {0x01}), Tlv(0x5F64, {0x01, 0x80}), Tlv(0x5F66, Text("BLU"))}))},
      {4, 153, Tlv(0x6C, Cat({Tlv(0x5F68, Text("ADM1")), Tlv(0x5F6A, {0x12, 0x34, 0x56, 0x78})}))},
  };
}

// One value of a parsed file: where the XML and JSON writers put it (child
// names from the file's element, "#n" for the n-th of that name), how it is
// read from the record, and whether it is bytes (written as Base64).
struct GroupValue {
  uint32_t type;
  std::string xmlPath, jsonPath;
  std::function<std::string(const uint8_t*)> read;
  std::string expected;
  bool bytes = false;
};

std::function<std::string(const uint8_t*)> TextIn(size_t offset) {
  return [offset](const uint8_t* r) { return TextAt(r, offset); };
}
std::function<std::string(const uint8_t*)> BytesIn(size_t offset) {
  return [offset](const uint8_t* r) { return BytesAt(r, offset); };
}
std::function<std::string(const uint8_t*)> ItemTextIn(size_t index, size_t offset) {
  return [index, offset](const uint8_t* r) {
    return TextAt(EntryAt(r, offsetof(RFIDDataGroupList, Items), index), offset);
  };
}

std::vector<GroupValue> Values() {
  constexpr size_t kText = sizeof(RFIDStringData);
  return {
      {1, "Holder", "Holder", TextIn(offsetof(RFIDMrzData, Holder)), "ERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"},
      {1, "DocumentNumber", "DocumentNumber", TextIn(offsetof(RFIDMrzData, DocumentNumber)), "L898902C3"},
      {1, "Birthday", "Birthday", TextIn(offsetof(RFIDMrzData, Birthday)), "740812"},
      {1, "CheckDigitComposite", "CheckDigitComposite",
       [](const uint8_t* r) { return std::to_string(Load<uint8_t>(r + offsetof(RFIDMrzData, CheckDigitComposite))); },
       std::to_string('0')},
      {23, "LDSVersion", "LDSVersion",
       [](const uint8_t* r) { return std::string(reinterpret_cast<const char*>(r + offsetof(RFIDComData, LDSVersion)), 4); },
       "0107"},
      {11, "FullName", "FullName", TextIn(offsetof(RFIDPersonalDetails, FullName)), "ERIKSSON<<ANNA<MARIA"},
      {11, "Birthday", "Birthday", TextIn(offsetof(RFIDPersonalDetails, Birthday)), "19740812"},
      {11, "AdditionalNames/Name#1", "AdditionalNames/Name#1",
       TextIn(offsetof(RFIDPersonalDetails, AdditionalNames) + kText), "NAME1"},
      {11, "ProofOfCitizenship", "ProofOfCitizenship", BytesIn(offsetof(RFIDPersonalDetails, ProofOfCitizenship)),
       "\x01\x02\x03", true},
      {12, "Authority", "Authority", TextIn(offsetof(RFIDDocumentDetails, Authority)), "UTOPIAN OFFICE"},
      {12, "Personalization", "Personalization", TextIn(offsetof(RFIDDocumentDetails, Personalization)),
       "20120415103000"},
      {12, "Persons/Name", "Persons/Name", TextIn(offsetof(RFIDDocumentDetails, Persons)), "ERIKSSON<<KARL"},
      {16, "Persons/PersonItem#1/Name", "Persons/PersonItem#1/Name", ItemTextIn(1, offsetof(RFIDPersonToNotify, Name)),
       "SMITH<<JANE"},
      {16, "Persons/PersonItem/RecordDate", "Persons/PersonItem/RecordDate",
       ItemTextIn(0, offsetof(RFIDPersonToNotify, RecordDate)), "20240131"},
      {13, "Contents", "Contents", BytesIn(offsetof(RFIDDataGroupContents, Contents)), "abc", true},
      {101, "Contents", "Contents", TextIn(offsetof(RFIDDataGroupText, Contents)), "ID"},
      {105, "Contents", "Contents", TextIn(offsetof(RFIDDataGroupText, Contents)), "MUSTERMANN"},
      {109, "Street", "Street", TextIn(offsetof(RFIDPlaceData, Street)), "HEIDESTRASSE 17"},
      {109, "ZipCode", "ZipCode", TextIn(offsetof(RFIDPlaceData, ZipCode)), "51147"},
      {117, "NoPlaceInfo", "NoPlaceInfo", TextIn(offsetof(RFIDPlaceData, NoPlaceInfo)), "keine Hauptwohnung"},
      {112, "DataArray/OptionalDataItem/TypeID", "DataArray/OptionalDataItem/TypeID",
       ItemTextIn(0, offsetof(RFIDOptionalDataItem, TypeID)), "1.2.3"},
      {112, "DataArray/OptionalDataItem#1/TypeID", "DataArray/OptionalDataItem#1/TypeID",
       ItemTextIn(1, offsetof(RFIDOptionalDataItem, TypeID)), "1.2.4"},
      {118, "Contents", "Contents", BytesIn(offsetof(RFIDDataGroupContents, Contents)), "\x02\x76\x04", true},
      {119, "Uncompressed", "Uncompressed", TextIn(offsetof(RFIDResidencePermitData, Uncompressed)),
       "Aufenthaltserlaubnis"},
      {120, "Compressed", "Compressed", BytesIn(offsetof(RFIDResidencePermitData, Compressed)), "\x78\x9C", true},
      {150, "LDSVersion", "LDSVersion",
       [](const uint8_t* r) { return std::string(reinterpret_cast<const char*>(r + offsetof(RFIDComData, LDSVersion)), 4); },
       "0100"},
      {151, "Surname", "Surname", TextIn(offsetof(RFIDeDLDemographicData, Surname)), "SMITH"},
      {151, "DateOfExpiry", "DateOfExpiry", TextIn(offsetof(RFIDeDLDemographicData, DateOfExpiry)), "20300506"},
      {151, "TypeApprovalNumber", "TypeApprovalNumber", TextIn(offsetof(RFIDeDLDemographicData, TypeApprovalNumber)),
       "TA1"},
      // A vehicle category keeps its terminating zero.
      {151, "VRCContents/VRCRecord", "VRCContents/VRCRecord",
       [](const uint8_t* r) { return BytesAt(EntryAt(r, offsetof(RFIDeDLDemographicData, VRCRecords), 0), 0); },
       std::string("B;20200101;20300101;;\0", 22), true},
      {152, "Height", "Height", TextIn(offsetof(RFIDeDLPersonalData, Height)), "180"},
      {153, "ISO_ID_Number", "ISO_ID_Number", TextIn(offsetof(RFIDeDLIssuerData, ISO_ID_Number)), "345678"},
  };
}

std::vector<std::pair<std::string, size_t>> Segments(const std::string& path) {
  std::vector<std::pair<std::string, size_t>> out;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    std::string name = path.substr(at, end - at);
    size_t index = 0;
    if (const size_t hash = name.find('#'); hash != std::string::npos) {
      index = std::stoul(name.substr(hash + 1));
      name.resize(hash);
    }
    out.emplace_back(name, index);
    at = end + 1;
  }
  return out;
}

std::string XmlValue(const tinyxml2::XMLElement* e, const std::string& path) {
  for (const auto& [name, index] : Segments(path)) {
    e = e != nullptr ? e->FirstChildElement(name.c_str()) : nullptr;
    for (size_t i = 0; e != nullptr && i < index; ++i) e = e->NextSiblingElement(name.c_str());
  }
  if (e == nullptr) return "<missing>";
  return e->GetText() != nullptr ? e->GetText() : "";
}

std::string JsonValue(const rapidjson::Value* v, const std::string& path) {
  for (const auto& [name, index] : Segments(path)) {
    const rapidjson::Value* next = nullptr;
    size_t seen = 0;
    if (v != nullptr && v->IsObject())
      for (auto m = v->MemberBegin(); m != v->MemberEnd() && next == nullptr; ++m)
        if (name == m->name.GetString() && seen++ == index) next = &m->value;
    v = next;
  }
  if (v == nullptr) return "<missing>";
  if (v->IsString()) return v->GetString();
  if (v->IsNumber()) return std::to_string(v->GetUint());
  if (v->IsObject() && v->HasMember("Data") && (*v)["Data"].IsString()) return (*v)["Data"].GetString();
  return "<not a value>";
}

// The element and key of a file type in the parsed-data container.
std::string GroupName(uint32_t type) {
  if (type <= 16) return "RFID_DG" + std::to_string(type);
  if (type == 23) return "RFID_EF_COM";
  if (type == 150) return "eDL_COM";
  if (type < 150) return "eID_DG" + std::to_string(type - 100);
  return "eDL_DG" + std::to_string(type - 150);
}

std::string Expected(const GroupValue& v) {
  return v.bytes ? RFIDUtils::Base64Encode(reinterpret_cast<const uint8_t*>(v.expected.data()), v.expected.size())
                 : v.expected;
}

// The session of three applications holding the parsed files.
struct ParsedSession {
  TRFIDApplication applications[3]{};
  TRFIDApplication* applicationItems[3] = {&applications[0], &applications[1], &applications[2]};
  RFIDList applicationList{3, reinterpret_cast<uint64_t*>(applicationItems)};
  TRFID_Session_Access session{};
  std::map<uint32_t, TRFIDDataFile*> files;

  ParsedSession() {
    RFIDFiles_Install();
    const uint32_t types[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) applications[i].Type = types[i];
    for (const ChipFile& chip : Files()) {
      TRFIDApplication* application = &applications[chip.application == 1 ? 0 : chip.application == 2 ? 1 : 2];
      TRFIDDataFile* file = TRFIDDataFile_New(chip.type, application);
      file->ReadingStatus = 1;
      file->Parse(chip.bytes.data(), chip.bytes.size(), 1);
      TRFIDApplication_AddFile(application, file);
      files[chip.type] = file;
    }
    session.SDKVersion = kRFIDSessionFormatVersion;
    session.CurrentApplication = -1;
    session.Applications = &applicationList;
  }
  ~ParsedSession() {
    for (TRFIDApplication& application : applications) TRFIDApplication_Release(&application);
  }
};

}  // namespace

TEST(ParsedResults, EveryParsedGroupIsItsResultRecord) {
  ParsedSession s;
  for (const auto& [type, file] : s.files) {
    EXPECT_TRUE(FileFixture::Codes(file->Notifications).empty()) << type;
    EXPECT_NE(ParsedOf(file), nullptr) << type;
  }
  for (const GroupValue& v : Values())
    EXPECT_EQ(v.read(static_cast<const uint8_t*>(ParsedOf(s.files.at(v.type)))), v.expected)
        << v.type << " " << v.xmlPath;
  // Text values carry the item's field type, flag and format, and no
  // terminator in their length.
  const auto* dg11 = static_cast<const RFIDPersonalDetails*>(ParsedOf(s.files.at(11)));
  const auto birthday = Load<RFIDStringData>(reinterpret_cast<const uint8_t*>(dg11) +
                                             offsetof(RFIDPersonalDetails, Birthday));
  EXPECT_EQ(birthday.Type, 5u);
  EXPECT_EQ(birthday.Status, 1u);
  EXPECT_STREQ(birthday.Format, "YYYYMMDD");
  EXPECT_EQ(birthday.Length, 8u);
  EXPECT_EQ(birthday.Data[8], '\0');
  EXPECT_EQ(dg11->AdditionalNameCount, 2);
  const auto* com = static_cast<const RFIDComData*>(ParsedOf(s.files.at(23)));
  EXPECT_EQ(com->DataGroupCount, 2);
  EXPECT_EQ(std::string(com->UnicodeVersion, 6), "040000");
  const auto* place = static_cast<const RFIDPlaceData*>(ParsedOf(s.files.at(117)));
  EXPECT_EQ(int32_t{place->PlaceKind}, 2);
  EXPECT_EQ(TextOf(place->FreetextPlace), "");
  const auto* dl = static_cast<const RFIDeDLDemographicData*>(ParsedOf(s.files.at(151)));
  EXPECT_EQ(dl->VRCCount, 2);
}

TEST(ParsedResults, SessionBlockKeepsTheGroupValues) {
  ParsedSession s;
  RFIDSessionOutput out{nullptr, 0};
  ASSERT_EQ(RFIDSession_SaveData(&out, &s.session), RFID_Error_NoError);
  std::vector<uint64_t> storage(out.Size / 8 + 1);  // 8-aligned
  auto* block = reinterpret_cast<uint8_t*>(storage.data());
  out.Buffer = block;
  ASSERT_EQ(RFIDSession_SaveData(&out, &s.session), RFID_Error_NoError);
  RFIDSessionInput in{block, out.Size};
  TRFID_Session_Access* loaded = nullptr;
  ASSERT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_NoError);
  const uint8_t* begin = block;
  const uint8_t* end = block + out.Size;

  // The parsed content of every loaded file, by type.
  std::map<uint32_t, const uint8_t*> parsed;
  const auto* session = reinterpret_cast<const uint8_t*>(loaded);
  const auto* applications = Load<const uint8_t*>(session + offsetof(TRFID_Session_Access, Applications));
  ASSERT_NE(applications, nullptr);
  const uint32_t applicationCount = Load<uint32_t>(applications + offsetof(RFIDList, Count));
  ASSERT_EQ(applicationCount, 3u);
  for (uint32_t a = 0; a < applicationCount; ++a) {
    const uint8_t* application = EntryAt(applications, offsetof(RFIDList, Items), a);
    const auto* files = Load<const uint8_t*>(application + offsetof(TRFIDApplication, Files));
    ASSERT_NE(files, nullptr);
    for (uint32_t f = 0; f < Load<uint32_t>(files + offsetof(RFIDList, Count)); ++f) {
      const uint8_t* file = EntryAt(files, offsetof(RFIDList, Items), f);
      const auto* content = Load<const uint8_t*>(file + offsetof(TRFIDDataFile, ParsedData));
      ASSERT_TRUE(content >= begin && content < end);
      parsed[Load<uint32_t>(file + offsetof(TRFIDDataFile, Type))] = content;
    }
  }
  EXPECT_EQ(parsed.size(), s.files.size());
  for (const GroupValue& v : Values()) EXPECT_EQ(v.read(parsed[v.type]), v.expected) << v.type << " " << v.xmlPath;
}

TEST(ParsedResults, XmlAndJsonOfTheParsedGroups) {
  ParsedSession s;
  std::vector<TDocBinaryField> entries;
  for (const auto& [type, file] : s.files) {
    TDocBinaryField entry{};
    entry.FieldType = type;
    entry.Buffer = static_cast<uint8_t*>(ParsedOf(file));
    entry.Buf_Length = 8;
    entries.push_back(entry);
  }
  TDocBinaryInfo info{static_cast<uint32_t>(entries.size()), entries.data()};
  TResultContainer container{};
  container.result_type = 104;
  container.buffer = reinterpret_cast<uint8_t*>(&info);
  container.buf_length = sizeof info;

  uint32_t length = 0;
  std::unique_ptr<char[]> xml(RFIDXml_ContainerToText(&container, &length, false));
  ASSERT_NE(xml, nullptr);
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(xml.get(), length), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);

  CRFIDJson writer;
  const std::string json = writer.ToJsonString(&container, 1);
  rapidjson::Document parsed;
  parsed.Parse(json.c_str());
  ASSERT_FALSE(parsed.HasParseError()) << json;
  ASSERT_TRUE(parsed.HasMember("RFID_BINARY_DATA"));
  const rapidjson::Value& groups = parsed["RFID_BINARY_DATA"];

  for (const GroupValue& v : Values()) {
    const std::string name = GroupName(v.type);
    EXPECT_EQ(XmlValue(root->FirstChildElement(name.c_str()), v.xmlPath), Expected(v)) << name << " " << v.xmlPath;
    const auto member = groups.FindMember(name.c_str());
    ASSERT_NE(member, groups.MemberEnd()) << name;
    EXPECT_EQ(JsonValue(&member->value, v.jsonPath), Expected(v)) << name << " " << v.jsonPath;
  }
  // The record kinds: the first byte of each group's root tag.
  EXPECT_EQ(XmlValue(root->FirstChildElement("RFID_DG1"), "Type"), "97");
  EXPECT_EQ(XmlValue(root->FirstChildElement("eID_DG17"), "Type"), "113");
  EXPECT_EQ(JsonValue(&groups, "eDL_DG3/Type"), "108");
}

// The chip session tree built by hand (the session object fills it when it
// reads a chip): clearing, the session document with its card properties,
// terminal, verified data and lists, and the data-file, application and
// security-object elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "results/records/graphic_records.h"
#include "results/records/visual_field_records.h"

using namespace pkitest;

namespace {

using rfidtest::Val;

using tinyxml2::XMLElement;

std::string SessionElementText(const XMLElement* e) {
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}
std::string SessionChildText(const XMLElement* e, const char* name) {
  return SessionElementText(e->FirstChildElement(name));
}

std::string SessionChildren(const XMLElement* e) {
  std::string names;
  for (const XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    names += std::string(c->Name()) + ",";
  return names;
}

int SessionCount(const XMLElement* e, const char* name) {
  int n = 0;
  for (const XMLElement* c = e->FirstChildElement(name); c != nullptr; c = c->NextSiblingElement(name)) ++n;
  return n;
}

std::string ElementXml(const XMLElement* e) {
  tinyxml2::XMLPrinter printer(nullptr, true);
  e->Accept(&printer);
  return printer.CStr();
}

struct SessionDoc {
  TTavrinXMLDocument2 doc{u"", u"RFID_Session_Data"};
  TTavrinXMLNode2& root = doc.Root;
  XMLElement* e() { return root.Element; }
};

// The terminal's certificate file text, a zero-terminated copy the session
// record owns (released with delete[]). The field is reached through its
// packed record, never through a pointer to it.
void SetCertificateFile(TRFIDSessionTerminal& terminal, const std::string& text) {
  delete[] terminal.CertificateFile;
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  terminal.CertificateFile = copy;
}

void SetSessionBytes(RFIDBinaryData* field, const std::string& text, bool withZero = false) {
  RFIDBinaryData_SetBytes(field, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + (withZero ? 1 : 0));
}

// A cleared session holding its four lists, freed with it.
struct Session {
  TRFID_Session_Access s{};
  Session() {
    s.Clear();
    s.RootFiles = RFIDList_New();
    s.Applications = RFIDList_New();
    s.AccessControls = RFIDList_New();
    s.SecurityObjects = RFIDList_New();
  }
  ~Session() { s.Clear(); }
  TRFIDDataFile* AddRoot(uint32_t type) {
    TRFIDDataFile* file = TRFIDDataFile_New(type, nullptr);
    RFIDList_Add(s.RootFiles, file);
    return file;
  }
};

TRFIDCardProperties2* ChipProperties(uint8_t sak) {
  auto* p = new TRFIDCardProperties2{};
  p->Type = 1;
  p->Support_4 = 1;
  p->FSC = 256;
  p->MBL = 1024;
  p->UIDLength = 2;
  p->UID[0] = 0xAB;
  p->UID[1] = 0xCD;
  p->Flags = 0x02;
  p->SAK = sak;
  return p;
}

}  // namespace

TEST(SessionRecord, ClearedValues) {
  TRFID_Session_Access s;
  std::memset(&s, 0x5A, sizeof s);
  s.RootFiles = s.Applications = s.AccessControls = s.SecurityObjects = nullptr;
  s.Session_key.AccessKey.Data = nullptr;
  s.Session_eSignPIN.AccessKey.Data = nullptr;
  s.Session_terminal.Certificate.Data = nullptr;
  s.Session_terminal.CertificateFile = nullptr;
  s.DateOfExpiry.Data = s.DateOfBirth.Data = s.CommunityID.Data = nullptr;
  s.Clear();
  EXPECT_EQ(Val(s.VirtualMode), 1u);  // kept, as 0 or 1
  EXPECT_EQ(s.SessionFlags, 0);
  EXPECT_EQ(s.AccessFlags, 0);
  EXPECT_EQ(s.Preserved[0], 0x5A);  // the two preserved bytes stay
  EXPECT_EQ(s.Preserved[1], 0x5A);
  EXPECT_EQ(s.CurrentApplication, -1);
  EXPECT_EQ(Val(s.Status), 0x83000000u);
  EXPECT_EQ(Val(s.ExtLeSupport), 0x83000000u);
  EXPECT_EQ(Val(s.DateOfExpiry.Type), 0x83000000u);
  EXPECT_EQ(Val(s.DateOfBirth.Type), 0x83000000u);
  EXPECT_EQ(Val(s.CommunityID.Type), 0x83000000u);
  EXPECT_EQ(Val(s.SDKVersion), 0u);
  EXPECT_EQ(Val(s.CardProperties.ATRLength), 0u);
  EXPECT_EQ(Val(s.RootFiles), nullptr);

  // A filled tree is freed whole (the sanitizers watch for leaks).
  Session full;
  full.s.VirtualMode = 0;
  TRFIDDataFile* root = full.AddRoot(703);
  root->ParsedData = ChipProperties(0x20);
  auto* app = TRFIDApplication_Create(new TRFIDApplication, nullptr);
  RFIDList_Add(full.s.Applications, app);
  TRFIDApplication_AddFile(app, TRFIDDataFile_New(1, nullptr));
  auto* info = new TRFIDAccessControlInfo;
  TRFIDAccessControlInfo_Init(info, acptPACE);
  RFIDList_Add(full.s.AccessControls, info);
  auto* object = TRFIDSecurityObject_Create(new TRFIDSecurityObject, root);
  RFIDList_Add(full.s.SecurityObjects, object);
  SetSessionBytes(&full.s.Session_key.AccessKey, "123456");
  SetSessionBytes(&full.s.DateOfBirth, "19800101");
  full.s.Clear();
  EXPECT_EQ(Val(full.s.VirtualMode), 0u);
  EXPECT_EQ(Val(full.s.Applications), nullptr);
}

TEST(SessionXml, HeaderCardPropertiesAndOrder) {
  Session session;
  TRFID_Session_Access& s = session.s;
  s.VirtualMode = 1;
  s.SDKVersion = kRFIDSessionFormatVersion;
  s.DriverVersion[0] = 4;
  s.DriverVersion[1] = 3;
  s.DriverVersion[2] = 2;
  s.DriverVersion[3] = 1;
  s.FirmwareVersion = 0x0207;
  s.RFControlMode = 0x10;
  s.CardProperties.RFID_Type = 3;
  s.CardProperties.ChipType_A = 6;
  s.CardProperties.UIDLength = 4;
  const uint8_t uid[4] = {0x04, 0xA1, 0xFF, 0x00};
  std::memcpy(s.CardProperties.UID, uid, 4);
  s.CardProperties.ATQ_A = 0x44;
  s.CardProperties.SAK = 0x20;
  s.CardProperties.ATRLength = 2;
  s.CardProperties.ATR[0] = 0x3B;
  s.CardProperties.ATR[1] = 0x8E;
  s.Status = 1;
  s.Session_procedure = 2;
  s.Session_terminal.TermType = 1;
  s.Session_terminal.AuthReq = 3;

  SessionDoc doc;
  TRFID_Session_Access_WriteXml(&s, doc.root, true);
  XMLElement* r = doc.e();
  EXPECT_EQ(SessionChildren(r),
            "VirtualMode,SDKVersion,DriverVersion,FirmwareVersion,RFControlMode,CardProperties,ExtLeSupport,"
            "TotalBytesSent,TotalBytesReceived,ProcessTime,Session_terminal,Session_procedure,RootFiles,Applications,"
            "AccessControls,SecurityObjects,Status,");
  EXPECT_EQ(SessionChildText(r, "VirtualMode"), "true");
  EXPECT_EQ(SessionChildText(r, "SDKVersion"), "3.6");
  EXPECT_EQ(SessionChildText(r, "DriverVersion"), "1.2.3.4");
  EXPECT_EQ(SessionChildText(r, "FirmwareVersion"), "2.7");
  EXPECT_EQ(SessionChildText(r, "RFControlMode"), "0x00000010");
  EXPECT_EQ(SessionChildText(r, "Status"), "RFID_Error_NoError [0x00000001]");
  EXPECT_EQ(SessionChildText(r, "ExtLeSupport"), "RFID_Error_NotPerformed [0x83000000]");
  const XMLElement* card = r->FirstChildElement("CardProperties");
  EXPECT_EQ(SessionChildren(card),
            "RFID_Type,Baudrate1,Baudrate2,Support_4,ChipType_A,Support_Mifare,MifareMemory,UID,ATQ_A,SAK,ATQ_B,"
            "BitRateS,BitRateR,ATR,");
  ASSERT_NE(card->FirstChildElement("RFID_Type"), nullptr);
  EXPECT_EQ(SessionChildText(card, "RFID_Type"), "");
  EXPECT_EQ(SessionChildText(card, "ChipType_A"), "");
  EXPECT_EQ(SessionChildText(card, "UID"), "04 A1 FF 00");
  EXPECT_EQ(SessionChildText(card, "ATQ_A"), "0x0044");
  EXPECT_EQ(SessionChildText(card, "SAK"), "0x20");
  EXPECT_EQ(SessionChildText(card, "ATQ_B"), "00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(SessionChildText(card, "ATR"), "3B 8E");
  EXPECT_EQ(SessionChildText(card, "Support_4"), "false");
  EXPECT_EQ(SessionChildText(card, "Baudrate1"), "0x00000000");
  EXPECT_EQ(SessionChildText(card, "BitRateS"), "0x00");
  const XMLElement* terminal = r->FirstChildElement("Session_terminal");
  EXPECT_EQ(SessionChildText(terminal, "TermType"), "tetInspectionSystem");
  EXPECT_EQ(SessionChildText(terminal, "AuthReq"), "0x00000003");
  EXPECT_EQ(SessionChildText(r, "Session_procedure"), "aptAdvanced");
  ASSERT_NE(r->FirstChildElement("RootFiles"), nullptr);
  EXPECT_EQ(r->FirstChildElement("RootFiles")->FirstChild(), nullptr);

  // A second write appends the containers and reuses the value elements.
  s.SDKVersion = 0x00030000;
  TRFID_Session_Access_WriteXml(&s, doc.root, true);
  EXPECT_EQ(SessionCount(r, "CardProperties"), 2);
  EXPECT_EQ(SessionCount(r, "SDKVersion"), 1);
  EXPECT_EQ(SessionChildText(r, "SDKVersion"), "3.0");

  // Without the header the first element is the card's.
  SessionDoc plain;
  TRFID_Session_Access_WriteXml(&s, plain.root, false);
  EXPECT_STREQ(plain.e()->FirstChildElement()->Name(), "CardProperties");
  // No element: nothing.
  TTavrinXMLNode2 none;
  TRFID_Session_Access_WriteXml(&s, none, true);
}

TEST(SessionXml, ChipPropertiesFromTheFirstFileOnly) {
  struct Case {
    const char* name;
    bool firstHasData;
    bool secondPresent;
    bool expected;
  } cases[] = {{"first with data", true, false, true},
               {"first without data, later with", false, true, false},
               {"none", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.AddRoot(1);
    if (c.firstHasData || c.secondPresent) {
      TRFIDDataFile* first = session.AddRoot(703);
      if (c.firstHasData) first->ParsedData = ChipProperties(0x28);
    }
    if (c.secondPresent) session.AddRoot(703)->ParsedData = ChipProperties(0x20);
    SessionDoc doc;
    TRFID_Session_Access_WriteXml(&session.s, doc.root, false);
    const XMLElement* card2 = doc.e()->FirstChildElement("CardProperties2");
    EXPECT_EQ(card2 != nullptr, c.expected);
    if (card2 == nullptr) continue;
    EXPECT_EQ(SessionChildren(card2),
              "Type,Support_4,Support_DS,Support_DR,Actual_DS,Actual_DR,FSC,SFGI,NAD,CID,FWI,MBL,UID,HBytes,ATR,"
              "Support_Mifare,Support_SAM,SAK,");
    EXPECT_EQ(SessionChildText(card2, "Type"), "rftTypeA");
    EXPECT_EQ(SessionChildText(card2, "FSC"), "256");
    EXPECT_EQ(SessionChildText(card2, "MBL"), "1024");
    EXPECT_EQ(SessionChildText(card2, "UID"), "AB CD");
    EXPECT_EQ(SessionChildText(card2, "HBytes"), "");
    EXPECT_EQ(SessionChildText(card2, "Support_Mifare"), "false");
    EXPECT_EQ(SessionChildText(card2, "Support_SAM"), "true");
    EXPECT_EQ(SessionChildText(card2, "SAK"), "0x28");
  }
}

TEST(SessionXml, KeysTerminalAndVerifiedData) {
  Session session;
  TRFID_Session_Access& s = session.s;
  s.Session_key.AccessType = 2;
  s.Session_key.KeyType = 2;
  SetSessionBytes(&s.Session_key.AccessKey, "SECRETCAN123");
  s.CheckFullKeyMatching = 1;
  s.Session_eSignPIN.AccessType = 2;
  s.Session_eSignPIN.KeyType = 5;
  SetSessionBytes(&s.Session_eSignPIN.AccessKey, "PIN987654");
  s.eSignPIN_Index = 3;
  s.Session_terminal.TermType = 2;
  s.Session_terminal.AuthReq2 = 0x08;
  SetSessionBytes(&s.Session_terminal.Certificate, "\x7F\x21\x01\x82", false);
  SetCertificateFile(s.Session_terminal, "AuthTerminalRights");
  SetSessionBytes(&s.DateOfBirth, "19800101");
  s.DateOfBirth.Type = 1;

  SessionDoc doc;
  TRFID_Session_Access_WriteXml(&s, doc.root, false);
  const XMLElement* r = doc.e();
  const XMLElement* key = r->FirstChildElement("Session_key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(SessionChildren(key), "AccessType,KeyType,CheckFullKeyMatching,");
  EXPECT_EQ(SessionChildText(key, "AccessType"), "acptPACE");
  EXPECT_EQ(SessionChildText(key, "KeyType"), "pptCAN");
  EXPECT_EQ(SessionChildText(key, "CheckFullKeyMatching"), "true");
  const XMLElement* pin = r->FirstChildElement("Session_eSignPIN");
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(SessionChildText(pin, "eSignPIN_Index"), "3");
  const XMLElement* terminal = r->FirstChildElement("Session_terminal");
  EXPECT_EQ(SessionCount(terminal, "AuthReq2"), 1);
  EXPECT_EQ(SessionChildText(terminal, "AuthReq2"), "AuthTerminalRights");
  const XMLElement* verified = r->FirstChildElement("VerifiedData");
  ASSERT_NE(verified, nullptr);
  EXPECT_EQ(SessionChildren(verified), "DateOfBirth,");
  EXPECT_EQ(SessionChildText(verified->FirstChildElement("DateOfBirth"), "Value"), "19800101");
  EXPECT_EQ(SessionChildText(verified->FirstChildElement("DateOfBirth"), "Status"), "RFID_Error_NoError [0x00000001]");

  // The key and the PIN never reach the document, in no form.
  const std::string xml = ElementXml(r);
  for (const std::string secret : {"SECRETCAN123", "PIN987654"}) {
    SCOPED_TRACE(secret);
    const auto* bytes = reinterpret_cast<const uint8_t*>(secret.data());
    EXPECT_EQ(xml.find(secret), std::string::npos);
    EXPECT_EQ(xml.find(RFIDUtils::Base64Encode(bytes, secret.size())), std::string::npos);
    EXPECT_EQ(xml.find(RFIDUtils::ToUtf8String(RFIDUtils::BytesToHexText(bytes, secret.size()))), std::string::npos);
  }

  // The community identifier is shown as bytes.
  const uint8_t id[2] = {0x02, 0x76};
  RFIDBinaryData_SetBytes(&s.CommunityID, id, 2);
  SessionDoc again;
  TRFID_Session_Access_WriteXml(&s, again.root, false);
  const XMLElement* v2 = again.e()->FirstChildElement("VerifiedData");
  EXPECT_EQ(SessionChildren(v2), "DateOfBirth,CommunityID,");
  EXPECT_EQ(SessionChildText(v2->FirstChildElement("CommunityID"), "Value"), "02 76");
}

TEST(DataFileXml, EdgeCases) {
  // Not on the chip: type, data element, reading status and nothing else.
  {
    TRFIDDataFile* file = TRFIDDataFile_New(2, nullptr);
    file->ReadingStatus = kRFIDStatusNotAvailable;
    SetSessionBytes(&file->FileData, "abc");
    SessionDoc doc;
    TRFIDDataFile_WriteXml(file, doc.root);
    const XMLElement* f = doc.e()->FirstChildElement("RFID_DataFile");
    EXPECT_EQ(SessionChildren(f), "Type,FileData,ReadingStatus,");
    EXPECT_EQ(SessionChildText(f, "Type"), "dftPassport_DG2");
    EXPECT_STREQ(f->FirstChildElement("FileData")->Attribute("Length"), "3");
    EXPECT_EQ(SessionChildText(f, "FileData"), "YWJj");
    EXPECT_EQ(SessionChildText(f, "ReadingStatus"), "RFID_Error_NotAvailable [0x80010002]");
    TRFIDDataFile_Free(file);
  }
  // An unknown code: short form in ReadingStatus, full form in PA_Status; an
  // empty but present notification list; type 500 with data.
  {
    TRFIDDataFile* file = TRFIDDataFile_New(500, nullptr);
    file->ReadingStatus = 0x8ABCDEF1u;
    file->PA_Status = 0x8ABCDEF1u;
    SetSessionBytes(&file->FileData, "key");
    const uint8_t fid[2] = {0x01, 0x1E};
    RFIDBinaryData_SetBytes(&file->FileID, fid, 2);
    file->ReadingTime = 12;
    SessionDoc doc;
    TRFIDDataFile_WriteXml(file, doc.root);
    const XMLElement* f = doc.e()->FirstChildElement("RFID_DataFile");
    EXPECT_EQ(SessionChildren(f), "Type,PK_Data_Object,ReadingStatus,FileID,ReadingTime,Notifications,PA_Status,");
    EXPECT_EQ(SessionChildText(f, "ReadingStatus"), "[0x8ABCDEF1]");
    EXPECT_EQ(SessionChildText(f, "PA_Status"), "<неизвестно> [0x8ABCDEF1]");
    EXPECT_EQ(SessionChildText(f, "FileID"), "01 1E");
    EXPECT_EQ(f->FirstChildElement("Notifications")->FirstChild(), nullptr);
    TRFIDDataFile_Free(file);
  }
  // Type 501 is "Signature"; no data, no data element.
  {
    TRFIDDataFile* signature = TRFIDDataFile_New(501, nullptr);
    SetSessionBytes(&signature->FileData, "s");
    TRFIDDataFile* empty = TRFIDDataFile_New(1, nullptr);
    RFIDList_Delete(empty->Notifications);  // a file without notification list
    empty->Notifications = nullptr;
    SessionDoc doc;
    TRFIDDataFile_WriteXml(signature, doc.root);
    TRFIDDataFile_WriteXml(empty, doc.root);
    EXPECT_NE(doc.e()->FirstChildElement("RFID_DataFile")->FirstChildElement("Signature"), nullptr);
    const XMLElement* second = doc.e()->FirstChildElement("RFID_DataFile")->NextSiblingElement();
    EXPECT_EQ(second->FirstChildElement("FileData"), nullptr);
    EXPECT_EQ(second->FirstChildElement("Notifications"), nullptr);
    TRFIDDataFile_Free(signature);
    TRFIDDataFile_Free(empty);
  }
}

TEST(DataFileXml, DirectoryParsingNotificationsAndFields) {
  TRFIDDataFile* file = TRFIDDataFile_New(700, nullptr);
  file->ReadingStatus = 1;
  auto* groups = RFIDList_New();
  for (uint64_t type : {1u, 2u, 14u}) RFIDCodeList_Add(groups, type, true);
  file->ParsedData = groups;
  file->ParsingNotifications = RFIDList_New();
  RFIDCodeList_Add(file->ParsingNotifications, 1u, true);
  file->DocFields_Text = new TRFIDFieldArray<TDocVisualExtendedField>{4, reinterpret_cast<TDocVisualExtendedField*>(
                                                                            new uint8_t[4 * sizeof(TDocVisualExtendedField)]())};
  file->DocFields_Text->Fields[1].wFieldType = 25;
  file->DocFields_Text->Fields[2].wFieldType = 311;  // a type only the chip's own table names
  file->DocFields_Text->Fields[3].wFieldType = 305;  // a type no table names
  file->DocFields_Graphics = new TRFIDFieldArray<TDocGraphicField>{
      1, reinterpret_cast<TDocGraphicField*>(new uint8_t[sizeof(TDocGraphicField)]())};
  file->DocFields_Graphics->Fields[0].FieldType = 201;
  file->DocFields_Originals = new TRFIDFieldArray<TOriginalRFIDGraphicsField>{1, new TOriginalRFIDGraphicsField[1]()};
  file->DocFields_Originals->Fields[0].FieldType = 9999;
  SessionDoc doc;
  TRFIDDataFile_WriteXml(file, doc.root);
  const XMLElement* f = doc.e()->FirstChildElement("RFID_DataFile");
  EXPECT_EQ(SessionChildren(f),
            "Type,ReadingStatus,DataGroup,DataGroup,DataGroup,FileID,ReadingTime,ParsedData,Notifications,PA_Status,"
            "DocFields_Text,"
            "DocFields_Graphics,DocFields_Originals,");
  EXPECT_EQ(SessionChildText(f, "DataGroup"), "dftPassport_DG1");
  EXPECT_EQ(SessionChildText(f, "ReadingStatus"), "RFID_Error_NoError [0x00000001]");
  EXPECT_EQ(SessionChildText(f->FirstChildElement("ParsedData")->FirstChildElement("ParsingNotifications"), "Item"),
            "RFID_Error_NoError [0x00000001]");
  const XMLElement* text = f->FirstChildElement("DocFields_Text");
  EXPECT_EQ(SessionChildText(text, "Field"), "ft_Document_Class_Code");
  const XMLElement* second = text->FirstChildElement("Field")->NextSiblingElement();
  EXPECT_EQ(SessionElementText(second), "ft_Surname_And_Given_Names");
  EXPECT_EQ(SessionElementText(second->NextSiblingElement()), "ft_Phone");
  EXPECT_EQ(SessionElementText(second->NextSiblingElement()->NextSiblingElement()), "<неизвестно>");
  EXPECT_EQ(SessionChildText(f->FirstChildElement("DocFields_Graphics"), "Field"), "gf_Portrait");
  EXPECT_EQ(SessionChildText(f->FirstChildElement("DocFields_Originals"), "Field"), "<неизвестно>");
  TRFIDDataFile_Free(file);

  // A directory list with a count and no array stops the writer; what was
  // written stays and the file still releases.
  TRFIDDataFile* broken = TRFIDDataFile_New(700, nullptr);
  broken->ParsedData = new RFIDList{2, nullptr};
  SessionDoc doc2;
  EXPECT_THROW(TRFIDDataFile_WriteXml(broken, doc2.root), RFIDListOutOfBounds);
  EXPECT_EQ(SessionChildren(doc2.e()->FirstChildElement("RFID_DataFile")), "Type,ReadingStatus,");
  TRFIDDataFile_Free(broken);
}

TEST(DataFileXml, SecurityObjectCertificates) {
  const Bytes der = ReadFile("sod_rsa.der");
  TRFIDDataFile* file = TRFIDDataFile_New(21, nullptr);
  SetSessionBytes(&file->FileData, std::string(der.begin(), der.end()));
  auto signedData = TASN_SignedData::Init(file->FileData.Data, file->FileData.Length);
  ASSERT_EQ(signedData->certificates.size(), 1u);
  const uint64_t length = signedData->certificates[0]->length;
  // A second certificate, with a null entry between them.
  const Bytes csca = ReadFile("csca_rsa.der");
  signedData->certificates.push_back(nullptr);
  signedData->certificates.push_back(TASN_Certificate::FromBytes(csca.data(), csca.size()));
  file->ParsedData = signedData.release();
  file->ReadingStatus = 1;
  SessionDoc doc;
  TRFIDDataFile_WriteXml(file, doc.root);
  const XMLElement* set = doc.e()->FirstChildElement("RFID_DataFile")->FirstChildElement("SecurityObject_Certificates");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(SessionCount(set, "Certificate_Data"), 2);
  const XMLElement* first = set->FirstChildElement("Certificate_Data");
  EXPECT_EQ(first->Attribute("Length"), std::to_string(length));
  uint32_t size = 0;
  ASSERT_TRUE(RFIDUtils::Base64DecodeStd(SessionElementText(first), nullptr, &size));
  EXPECT_EQ(size, length);
  TRFIDDataFile_Free(file);
}

TEST(ApplicationRecord, CreateIndexOfFileAndXml) {
  const uint8_t aid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  const TRFIDApplicationId id{sizeof aid, aid};
  TRFIDApplication app;
  std::memset(&app, 0x77, sizeof app);
  TRFIDApplication_Create(&app, &id);
  EXPECT_EQ(Val(app.Type), 1u);
  EXPECT_EQ(Val(app.Status), 0u);
  ASSERT_NE(Val(app.Files), nullptr);
  EXPECT_EQ(Val(app.Files->Count), 0u);
  EXPECT_NE(Val(app.ApplicationID.Data), aid);
  EXPECT_EQ(app.ApplicationID.Length, sizeof aid);

  const uint8_t unknownAid[] = {0xA0, 0x01};
  const TRFIDApplicationId other{sizeof unknownAid, unknownAid};
  TRFIDApplication unknown;
  TRFIDApplication_Create(&unknown, &other);
  EXPECT_EQ(Val(unknown.Type), 0u);

  const uint8_t fid1[] = {0x01, 0x01};
  const uint8_t fid2[] = {0x01, 0x02};
  TRFIDApplication_AddFile(&app, TRFIDDataFile_New(1, nullptr));  // no identifier: passed over
  TRFIDDataFile* f1 = TRFIDDataFile_New(1, nullptr);
  RFIDBinaryData_SetBytes(&f1->FileID, fid1, 2);
  TRFIDApplication_AddFile(&app, f1);
  TRFIDDataFile* f2 = TRFIDDataFile_New(2, nullptr);
  RFIDBinaryData_SetBytes(&f2->FileID, fid2, 2);
  TRFIDApplication_AddFile(&app, f2);
  EXPECT_EQ(f2->Application, &app);
  EXPECT_EQ(app.IndexOfFile(fid1, 2), 1);
  EXPECT_EQ(app.IndexOfFile(fid2, 2), 2);
  EXPECT_EQ(app.IndexOfFile(fid2, 1), -1);
  EXPECT_EQ(unknown.IndexOfFile(fid1, 2), 0 - 1);

  SetSessionBytes(&app.Version, "0108", true);
  SetSessionBytes(&app.DataHashAlgorithm, "2.16.840.1.101.3.4.2.1", true);
  app.Status = 1;
  SessionDoc doc;
  TRFIDApplication_WriteXml(&app, doc.root);
  TRFIDApplication_WriteXml(&unknown, doc.root);
  const XMLElement* a = doc.e()->FirstChildElement("RFID_Application");
  EXPECT_EQ(SessionChildren(a), "Type,ApplicationID,Status,Version,UnicodeVersion,DataHashAlgorithm,Files,");
  EXPECT_EQ(SessionChildText(a, "Type"), "at_ePassport");
  EXPECT_EQ(SessionChildText(a, "ApplicationID"), "A0 00 00 02 47 10 01");
  EXPECT_EQ(SessionChildText(a, "Version"), "0108");
  EXPECT_EQ(SessionChildText(a, "UnicodeVersion"), "");
  EXPECT_NE(SessionChildText(a, "DataHashAlgorithm").find("2.16.840.1.101.3.4.2.1"), std::string::npos);
  EXPECT_EQ(SessionCount(a->FirstChildElement("Files"), "RFID_DataFile"), 3);
  const XMLElement* b = a->NextSiblingElement("RFID_Application");
  ASSERT_NE(b->FirstChildElement("Files"), nullptr);
  EXPECT_EQ(b->FirstChildElement("Files")->FirstChild(), nullptr);
  TRFIDApplication_Release(&app);
  TRFIDApplication_Release(&unknown);
}

TEST(SecurityObjectRecord, FromSignedFiles) {
  const Bytes sod = ReadFile("sod_rsa.der");
  struct Case {
    const char* name;
    uint32_t type;
    int versionMode;  // 0 as parsed, 1 removed, 2 five bytes
    uint32_t version;
    std::string objectType;
  } cases[] = {{"EF.SOD", 21, 0, 0, "2.23.136.1.1.1"},
               {"EF.SOD without version", 21, 1, 0xFFFFFFFFu, "2.23.136.1.1.1"},
               {"EF.SOD five-byte version", 165, 2, 2, "2.23.136.1.1.1"},
               {"master list", 601, 0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRFIDDataFile* file = TRFIDDataFile_New(c.type, nullptr);
    auto signedData = TASN_SignedData::Init(sod.data(), sod.size());
    ASSERT_NE(signedData->ldsSecurityObject, nullptr);
    Bytes five = {0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02};
    if (c.versionMode == 1) signedData->ldsSecurityObject->version.reset();
    if (c.versionMode == 2) {
      signedData->ldsSecurityObject->version = std::make_unique<ASN_DER_Value>();
      signedData->ldsSecurityObject->version->InitFromBytes(five.data(), five.size(), true);
      signedData->ldsSecurityObject->version->Parse();
      signedData->ldsSecurityObject->version->DecodeInteger(false);
    }
    file->ParsedData = signedData.release();
    TRFIDSecurityObject object;
    TRFIDSecurityObject_Create(&object, file);
    EXPECT_EQ(Val(object.Version), Val(c.version));
    EXPECT_EQ(object.ObjectType.Data != nullptr ? std::string(reinterpret_cast<char*>(object.ObjectType.Data)) : "",
              c.objectType);
    if (!c.objectType.empty()) {
      EXPECT_EQ(object.ObjectType.Length, c.objectType.size() + 1);
    }
    EXPECT_EQ(Val(object.FileReference), file);
    ASSERT_EQ(Val(object.SignerInfos->Count), 1u);
    EXPECT_EQ(Val(object.Notifications->Count), 0u);
    SessionDoc doc;
    TRFIDSecurityObject_WriteXml(&object, doc.root);
    const XMLElement* o = doc.e()->FirstChildElement("RFID_SecurityObject");
    EXPECT_EQ(SessionChildren(o), "Version,ObjectType,FileReference,SignerInfos,Notifications,");
    EXPECT_EQ(SessionChildText(o, "Version"), std::to_string(static_cast<int32_t>(c.version)));
    if (c.objectType.empty()) {
      EXPECT_EQ(SessionChildText(o, "ObjectType"), "");
    }
    EXPECT_EQ(SessionChildText(o, "FileReference"), c.type == 21    ? "dftPassport_SOD"
                                                    : c.type == 165 ? "dftDL_SOD"
                                                                    : "dftMasterList");
    EXPECT_NE(o->FirstChildElement("SignerInfos")->FirstChildElement("RFID_SignerInfo_Ex"), nullptr);
    TRFIDSecurityObject_Free(&object);
    TRFIDDataFile_Free(file);
  }
}

TEST(SecurityObjectRecord, CardSecurityNotificationsAndEmptyRecord) {
  const Bytes sod = ReadFile("sod_rsa.der");
  TRFIDDataFile* file = TRFIDDataFile_New(201, nullptr);
  auto signedData = TASN_SignedData::Init(sod.data(), sod.size());
  // EF.CardSecurity content read as an LDS object here: without its content
  // type the object falls back to the SecurityInfos type.
  signedData->recordedContentType.reset();
  signedData->ldsSecurityObject->contentType.reset();
  signedData->status = static_cast<int32_t>(0x80000008u);
  signedData->AddNotification(0x90000001u, true);
  file->ParsedData = signedData.release();
  TRFIDSecurityObject object;
  TRFIDSecurityObject_Create(&object, file);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.ObjectType.Data)), "0.4.0.127.0.7.3.2.1");
  EXPECT_EQ(Val(object.Version), 0u);
  ASSERT_EQ(Val(object.Notifications->Count), 2u);
  EXPECT_EQ(static_cast<uint32_t>(object.Notifications->Items[0]), 0x80000008u);
  EXPECT_EQ(static_cast<uint32_t>(object.Notifications->Items[1]), 0x90000001u);
  TRFIDSecurityObject_Free(&object);

  // A count without codes: the record keeps its signer infos and frees.
  auto* parsed = static_cast<TASN_SignedData*>(file->ParsedData);
  uint32_t* codes = parsed->notifications;
  parsed->notifications = nullptr;
  EXPECT_THROW(TRFIDSecurityObject_Create(&object, file), RFIDListOutOfBounds);
  parsed->notifications = codes;
  EXPECT_EQ(Val(object.SignerInfos->Count), 1u);
  TRFIDSecurityObject_Free(&object);
  TRFIDDataFile_Free(file);

  // No file: empty lists, empty FileReference and SignerInfos elements.
  TRFIDSecurityObject_Create(&object, nullptr);
  SessionDoc doc;
  TRFIDSecurityObject_WriteXml(&object, doc.root);
  const XMLElement* o = doc.e()->FirstChildElement("RFID_SecurityObject");
  EXPECT_EQ(SessionChildText(o, "FileReference"), "");
  ASSERT_NE(o->FirstChildElement("SignerInfos"), nullptr);
  EXPECT_EQ(o->FirstChildElement("SignerInfos")->FirstChild(), nullptr);
  TRFIDSecurityObject_Free(&object);
}

// An EF.CardSecurity made by openssl: its type, its signer info and the PACE
// option its SecurityInfos offer.
TEST(SecurityObjectRecord, CardSecurityFromOpenssl) {
  const Bytes der = ReadFile("results/card_security.der");
  TRFIDDataFile* file = TRFIDDataFile_New(201, nullptr);
  SetSessionBytes(&file->FileData, std::string(der.begin(), der.end()));
  auto signedData = TASN_SignedData::Init(file->FileData.Data, file->FileData.Length);
  ASSERT_EQ(Val(signedData->status), 1);
  ASSERT_NE(signedData->securityInfos, nullptr);
  ASSERT_NE(signedData->recordedContentType, nullptr);
  EXPECT_STREQ(signedData->recordedContentType->OidText(), "0.4.0.127.0.7.3.2.1");
  file->ParsedData = signedData.release();
  TRFIDSecurityObject object;
  TRFIDSecurityObject_Create(&object, file);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.ObjectType.Data)), "0.4.0.127.0.7.3.2.1");
  ASSERT_EQ(Val(object.SignerInfos->Count), 1u);
  const auto* signer = reinterpret_cast<const RFIDSignerInfoEx*>(object.SignerInfos->Items[0]);
  EXPECT_EQ(Val(signer->Issuer), nullptr);
  EXPECT_NE(Val(signer->SubjectKeyIdentifier.Data), nullptr);
  EXPECT_EQ(Val(signer->Version), 3u);

  auto* pace = new TRFIDAccessControlInfo;
  TRFIDAccessControlInfo_Init(pace, acptPACE);
  RFIDList* controls = RFIDList_New();
  RFIDList_Add(controls, pace);
  TRFIDAccessControlInfo_CollectOptions(pace, static_cast<TASN_SignedData*>(file->ParsedData)->securityInfos.get(),
                                        false, controls);
  ASSERT_EQ(Val(pace->AccessControlOptions->Count), 1u);
  SessionDoc doc;
  TRFIDSecurityObject_WriteXml(&object, doc.root);
  TRFIDDataFile_WriteXml(file, doc.root);
  EXPECT_EQ(SessionChildText(doc.e()->FirstChildElement("RFID_SecurityObject"), "FileReference"),
            "dftPACE_CardSecurity");
  EXPECT_EQ(SessionCount(doc.e()->FirstChildElement("RFID_DataFile")->FirstChildElement("SecurityObject_Certificates"),
                  "Certificate_Data"),
            1);
  TRFIDAccessControlInfo_Destroy(pace);
  delete pace;
  RFIDList_Delete(controls);
  TRFIDSecurityObject_Free(&object);
  TRFIDDataFile_Free(file);
}

// The DTC signer info of DG24: one signer info and the DTC object type.
TEST(SecurityObjectRecord, DtcSignatureBlock) {
  const Bytes signedBytes = {0x30, 0x03, 0x02, 0x01, 0x05};
  const Bytes attributeDer = Seq({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")})});
  TRFIDDataFile* file = TRFIDDataFile_New(64, nullptr);
  auto* block = new TASN_DTCSignerInfo;
  block->status = static_cast<int32_t>(0x80000040u);
  block->AddNotification(0x90000002u, true);
  block->signedAttributesEncoding.assign(signedBytes.begin(), signedBytes.end());
  block->digestAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  block->digestAlgorithm->algorithm = "2.16.840.1.101.3.4.2.1";
  block->signatureAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  block->signatureAlgorithm->algorithm = "1.2.840.10045.4.3.2";
  block->signedAttributes = std::make_unique<TASN_AttributeList>();
  block->signedAttributes->InitFromBytes(attributeDer.data(), attributeDer.size(), false);
  auto attribute = std::make_unique<TASN_Attribute>();
  const Bytes oid = Oid("1.2.840.113549.1.9.3");
  attribute->type = std::make_unique<ASN_DER_Value>();
  attribute->type->InitFromBytes(oid.data(), oid.size(), true);
  attribute->type->Parse();
  attribute->type->DecodeObjectIdentifier(false);
  block->signedAttributes->attributes.push_back(std::move(attribute));
  const Bytes signature = {0x04, 0x02, 0xAB, 0xCD};
  block->signature = std::make_unique<ASN_DER_Value>();
  block->signature->InitFromBytes(signature.data(), signature.size(), true);
  block->signature->Parse();
  block->signature->DecodeOctetString(false);
  file->ParsedData = block;

  TRFIDSecurityObject object;
  TRFIDSecurityObject_Create(&object, file);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.ObjectType.Data)), "DTC_SecurityObject");
  ASSERT_EQ(object.SignerInfos->Count, 1u);
  ASSERT_EQ(object.Notifications->Count, 2u);
  EXPECT_EQ(static_cast<uint32_t>(object.Notifications->Items[0]), 0x80000040u);
  const auto* signer = reinterpret_cast<const RFIDSignerInfoEx*>(object.SignerInfos->Items[0]);
  EXPECT_EQ(Val(signer->DataToHash.Length), signedBytes.size());
  EXPECT_EQ(Val(signer->Signature.Length), 2u);
  ASSERT_NE(Val(signer->SignedAttributes), nullptr);
  EXPECT_EQ(Val(signer->UnsignedAttributes), nullptr);
  SessionDoc doc;
  TRFIDSecurityObject_WriteXml(&object, doc.root);
  const XMLElement* o = doc.e()->FirstChildElement("RFID_SecurityObject");
  EXPECT_EQ(SessionChildText(o, "ObjectType"), "DTC_SecurityObject");
  const XMLElement* s = o->FirstChildElement("SignerInfos")->FirstChildElement("RFID_SignerInfo_Ex");
  EXPECT_EQ(SessionChildText(s, "Version"), "0");
  EXPECT_EQ(s->FirstChildElement("Issuer"), nullptr);
  EXPECT_EQ(SessionChildText(s, "SerialNumber"), "");
  EXPECT_EQ(SessionChildText(s, "SubjectKeyIdentifier"), "");
  EXPECT_EQ(s->FirstChildElement("UnsignedAttributes"), nullptr);
  EXPECT_NE(s->FirstChildElement("SignedAttributes")->FirstChildElement("RFID_Attribute_Data"), nullptr);
  TRFIDSecurityObject_Free(&object);
  TRFIDDataFile_Free(file);
}

// The card's own fields: a type B card with all 13 bytes of its ATQB set
// shows the first 12; an empty UID and ATR give empty elements; the known
// chip types have their names.
TEST(SessionXml, CardPropertiesTypeBAndEmptyArrays) {
  struct Case {
    uint32_t rfidType;
    uint32_t chipType;
    const char* typeName;
    const char* chipName;
  } cases[] = {{2, 4, "rftTypeB", "rfacMifareDESFire"}, {0, 0, "rftTypeUnknown", "rfacUnknown"},
               {1, 5, "rftTypeA", "rfacMifareProX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typeName);
    Session session;
    TRFID_Session_Access& s = session.s;
    s.CardProperties.RFID_Type = c.rfidType;
    s.CardProperties.ChipType_A = c.chipType;
    s.CardProperties.Baudrate1 = 0x0F;
    s.CardProperties.BitRateR = 0x02;
    for (uint8_t i = 0; i < 13; ++i) s.CardProperties.ATQ_B[i] = static_cast<uint8_t>(0x50 + i);
    s.CardProperties.UID[0] = 0x99;  // a byte beyond the length of 0
    SessionDoc doc;
    TRFID_Session_Access_WriteXml(&s, doc.root, false);
    const XMLElement* card = doc.e()->FirstChildElement("CardProperties");
    EXPECT_EQ(SessionChildText(card, "RFID_Type"), c.typeName);
    EXPECT_EQ(SessionChildText(card, "ChipType_A"), c.chipName);
    EXPECT_EQ(SessionChildText(card, "ATQ_B"), "50 51 52 53 54 55 56 57 58 59 5A 5B");
    EXPECT_EQ(SessionChildText(card, "Baudrate1"), "0x0000000F");
    EXPECT_EQ(SessionChildText(card, "BitRateR"), "0x02");
    ASSERT_NE(card->FirstChildElement("UID"), nullptr);
    EXPECT_EQ(SessionChildText(card, "UID"), "");
    ASSERT_NE(card->FirstChildElement("ATR"), nullptr);
    EXPECT_EQ(SessionChildText(card, "ATR"), "");
  }
}

// DTC DG17: the signer info inside its content info becomes the object's
// one signer info; without one the object keeps its empty lists.
TEST(SecurityObjectRecord, DtcContentInfoSigner) {
  const Bytes signedAttributes = Set({Seq({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")})})});
  const Bytes attributeList = Tlv(0xA0, Bytes(signedAttributes.begin() + 2, signedAttributes.end()));
  auto* content = new TASN_DTCContentInfo;
  content->signerInfo = std::make_unique<TASN_DTCSignerInfo>();
  TASN_DTCSignerInfo& signer = *content->signerInfo;
  signer.status = static_cast<int32_t>(0x80000008u);
  signer.AddNotification(0x90000003u, true);
  signer.signedAttributesEncoding = signedAttributes;
  signer.digestAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  signer.digestAlgorithm->algorithm = "2.16.840.1.101.3.4.2.1";
  signer.signatureAlgorithm = std::make_unique<TASN_AlgorithmIdentifier>();
  signer.signatureAlgorithm->algorithm = "1.2.840.10045.4.3.2";
  signer.signedAttributes = std::make_unique<TASN_AttributeList>();
  signer.signedAttributes->InitFromBytes(attributeList.data(), attributeList.size(), false);
  signer.signedAttributes->attributes.push_back(std::make_unique<TASN_Attribute>());
  const Bytes signature = {0x04, 0x03, 0x0A, 0x0B, 0x0C};
  signer.signature = std::make_unique<ASN_DER_Value>();
  signer.signature->InitFromBytes(signature.data(), signature.size(), true);
  signer.signature->Parse();
  signer.signature->DecodeOctetString(false);
  TRFIDDataFile* file = TRFIDDataFile_New(57, nullptr);
  file->ParsedData = content;

  TRFIDSecurityObject object;
  TRFIDSecurityObject_Create(&object, file);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(object.ObjectType.Data)), "DTC_SecurityObject");
  EXPECT_EQ(Val(object.Version), 0u);
  ASSERT_EQ(Val(object.SignerInfos->Count), 1u);
  ASSERT_EQ(Val(object.Notifications->Count), 2u);
  EXPECT_EQ(static_cast<uint32_t>(object.Notifications->Items[0]), 0x80000008u);
  EXPECT_EQ(static_cast<uint32_t>(object.Notifications->Items[1]), 0x90000003u);
  const auto* info = reinterpret_cast<const RFIDSignerInfoEx*>(object.SignerInfos->Items[0]);
  ASSERT_EQ(Val(info->DataToHash.Length), signedAttributes.size());
  EXPECT_EQ(std::memcmp(info->DataToHash.Data, signedAttributes.data(), signedAttributes.size()), 0);
  EXPECT_EQ(std::string(info->DigestAlgorithm.Data), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(std::string(info->SignatureAlgorithm.Data), "1.2.840.10045.4.3.2");
  ASSERT_EQ(Val(info->Signature.Length), 3u);
  EXPECT_EQ(info->Signature.Data[2], 0x0C);
  ASSERT_NE(Val(info->SignedAttributes), nullptr);
  EXPECT_EQ(Val(info->SignedAttributes->Count), 1u);
  EXPECT_EQ(Val(info->UnsignedAttributes), nullptr);
  EXPECT_EQ(Val(info->Issuer), nullptr);
  EXPECT_EQ(Val(info->PA_Status), 0x83000000u);
  ASSERT_EQ(Val(info->Notifications->Count), 2u);
  SessionDoc doc;
  TRFIDSecurityObject_WriteXml(&object, doc.root);
  const XMLElement* o = doc.e()->FirstChildElement("RFID_SecurityObject");
  EXPECT_EQ(SessionChildText(o, "FileReference"),
            RFIDUtils::ToUtf8String(RFIDUtils::DataFileTypeName(57, false, true)));
  EXPECT_EQ(SessionChildText(o, "ObjectType"), "DTC_SecurityObject");
  TRFIDSecurityObject_Free(&object);

  // A count without codes on the signer: the description is released, the
  // object keeps its empty signer list and frees normally.
  uint32_t* codes = signer.notifications;
  signer.notifications = nullptr;
  EXPECT_THROW(TRFIDSecurityObject_Create(&object, file), RFIDListOutOfBounds);
  signer.notifications = codes;
  EXPECT_EQ(Val(object.SignerInfos->Count), 0u);
  TRFIDSecurityObject_Free(&object);

  content->signerInfo.reset();
  TRFIDSecurityObject_Create(&object, file);
  EXPECT_EQ(Val(object.SignerInfos->Count), 0u);
  EXPECT_EQ(Val(object.Notifications->Count), 0u);
  EXPECT_EQ(Val(object.ObjectType.Data), nullptr);
  TRFIDSecurityObject_Free(&object);
  TRFIDDataFile_Free(file);
}

// Texts taken from the chip or the host are written as UTF-8 the document
// can hold: a UTF-8 text stays as it is, control bytes and stray bytes of a
// binary block (a terminal certificate given as bytes) are mapped, and the
// document stays well formed.
TEST(SessionXml, TextsStayWellFormed) {
  struct Case {
    std::string bytes;
    std::string expected;  // empty: only well-formedness and no raw control byte
  } cases[] = {{"Zugriff \xC3\xA4", "Zugriff \xC3\xA4"},
               {std::string("\x7F\x21\x01\x82\x41\x00\x05", 7), ""},
               {std::string("AB\x02", 3), "AB\xC4\x82"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Session session;
    SetCertificateFile(session.s.Session_terminal, c.bytes);
    auto* app = TRFIDApplication_Create(new TRFIDApplication, nullptr);
    RFIDList_Add(session.s.Applications, app);
    SetSessionBytes(&app->Version, c.bytes);
    SessionDoc doc;
    TRFID_Session_Access_WriteXml(&session.s, doc.root, true);
    const std::string authText = SessionChildText(doc.e()->FirstChildElement("Session_terminal"), "AuthReq2");
    const std::string versionText =
        SessionChildText(doc.e()->FirstChildElement("Applications")->FirstChildElement("RFID_Application"), "Version");
    EXPECT_EQ(authText, versionText);
    if (!c.expected.empty()) {
      EXPECT_EQ(authText, c.expected);
    }
    for (char ch : authText) EXPECT_FALSE(ch > 0 && ch < 0x20) << static_cast<int>(ch);
    // Read only up to the block's zero.
    EXPECT_EQ(authText.find('\x05'), std::string::npos);
    tinyxml2::XMLDocument reread;
    EXPECT_EQ(reread.Parse(ElementXml(doc.e()).c_str()), tinyxml2::XML_SUCCESS);
  }
}

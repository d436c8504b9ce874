// Authentication summary, eID, driving-licence and DTC results as XML and
// their release.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_authentication_info.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

using tinyxml2::XMLElement;

namespace {

struct EidDoc {
  tinyxml2::XMLDocument doc;
  XMLElement* root;
  TTavrinXMLNode2 node;
  EidDoc() : root(doc.NewElement("Root")), node(root) { doc.InsertEndChild(root); }
  std::string Text() const {
    tinyxml2::XMLPrinter p(nullptr, true);
    doc.Print(&p);
    return p.CStr();
  }
};

std::vector<std::string> EidNames(const XMLElement* e) {
  std::vector<std::string> out;
  for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) out.push_back(c->Name());
  return out;
}
using rfidtest::Val;

RFIDBinaryData TextValue(const char* text) {
  const size_t n = std::strlen(text) + 1;
  auto* p = new uint8_t[n];
  std::memcpy(p, text, n);
  return RFIDBinaryData{0, 0, static_cast<uint32_t>(n), p};
}
void SetEidText(RFIDStringData& f, const std::string& bytes, uint32_t type = 7) {
  f.Type = type;
  f.Status = 1;
  std::strcpy(f.Format, "STRING");
  f.Length = static_cast<uint32_t>(bytes.size());
  f.Data = new char[bytes.size()];
  std::memcpy(f.Data, bytes.data(), bytes.size());
}

}  // namespace

TEST(AuthenticationSummary, XmlOrderAttributesAndRelease) {
  RFIDAuthenticationInfo info{};
  info.SODErrorStatus = 1;
  info.Version = 0;
  info.SO_DigestAlgorithm = TextValue("id-sha256");
  info.SO_ID = TextValue("id-icao-mrtd-security-ldsSecurityObject");
  info.DigestCount = 2;
  info.Digests = new RFIDDataGroupDigest[2]{{1, 1}, {2, static_cast<int32_t>(0x83000000u)}};
  info.SignerInfoCount = 2;
  info.SignerInfos = new RFIDAuthSignerInfo*[2]{new RFIDAuthSignerInfo{}, new RFIDAuthSignerInfo{}};
  info.SignerInfos[0]->ErrorStatus = 1;
  info.SignerInfos[0]->Version = 1;
  info.SignerInfos[0]->DigestAlgorithm = TextValue("id-sha256");
  info.SignerInfos[1]->NotificationCount = 1;
  info.SignerInfos[1]->Notifications = new uint32_t[1]{0x90100000u};
  info.SignerInfos[1]->Certificate = new RFIDAuthCertificate{};
  info.SignerInfos[1]->Certificate->Issuer = TextValue("C=UT, CN=CSCA");
  info.AA_Status = static_cast<int32_t>(0x83000000u);
  info.CA_Scheme = TextValue("id-CA-ECDH-AES-CBC-CMAC-128");

  EidDoc d;
  RFIDAuthenticationInfo_WriteXml(&info, d.node);
  EXPECT_EQ(EidNames(d.root),
            (std::vector<std::string>{"SODErrorStatus", "SODNotifications", "Version", "SO_DigestAlgorithm", "SO_ID",
                                      "DataGroupDigests", "SignerInfos", "AA_KeyAlgorithm", "AA_Status", "CA_Scheme",
                                      "CA_KeyAlgorithm", "CA_Status", "TA_Scheme", "TA_Status"}));
  EXPECT_STREQ(d.root->FirstChildElement("SODErrorStatus")->GetText(), "1");
  EXPECT_EQ(d.root->FirstChildElement("SODNotifications")->FirstChildElement(), nullptr);
  EXPECT_NE(d.Text().find("<DataGroupDigest DigestCheckResult=\"-2097152000\" DataGroup=\"2\"/>"), std::string::npos)
      << d.Text();
  const char* aa = d.root->FirstChildElement("AA_KeyAlgorithm")->GetText();
  EXPECT_EQ(std::string(aa ? aa : ""), "");
  EXPECT_STREQ(d.root->FirstChildElement("AA_Status")->GetText(), "-2097152000");
  EXPECT_STREQ(d.root->FirstChildElement("SO_ID")->GetText(), "id-icao-mrtd-security-ldsSecurityObject");
  const XMLElement* first = d.root->FirstChildElement("SignerInfos")->FirstChildElement("SignerInfo");
  EXPECT_EQ(EidNames(first),
            (std::vector<std::string>{"ErrorStatus", "Version", "DigestAlgorithm", "SignatureAlgorithm"}));
  const XMLElement* second = first->NextSiblingElement("SignerInfo");
  EXPECT_EQ(EidNames(second), (std::vector<std::string>{"ErrorStatus", "Notifications", "Certificate", "Version",
                                                     "DigestAlgorithm", "SignatureAlgorithm"}));
  EXPECT_EQ(second->FirstChildElement("Notifications")->FirstChildElement("Notification")->IntAttribute("Value"),
            -1877999616);
  EXPECT_STREQ(second->FirstChildElement("Certificate")->FirstChildElement("Issuer")->GetText(), "C=UT, CN=CSCA");

  RFIDAuthenticationInfo_Release(&info);
  EXPECT_EQ(Val(info.SignerInfos), nullptr);
  EXPECT_EQ(Val(info.SODErrorStatus), 0);
  RFIDAuthenticationInfo_Release(&info);
}

TEST(EidResults, PlaceKindsAndResidencePermit) {
  struct Case {
    int32_t kind;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {0, {"Type", "Street", "City", "State", "Country", "ZipCode"}},
      {1, {"Type", "FreetextPlace"}},
      {2, {"Type", "NoPlaceInfo"}},
      {7, {"Type"}},
  };
  RFIDPlaceData place{};
  place.Type = 0x69;
  SetEidText(place.City, "UTOPIA CITY");
  SetEidText(place.FreetextPlace, "SOMEWHERE");
  for (const Case& c : cases) {
    place.PlaceKind = c.kind;
    EidDoc d;
    RFIDPlaceData_WriteXml(&place, d.node);
    EXPECT_EQ(EidNames(d.root), c.names) << c.kind;
    if (c.kind == 0) EXPECT_EQ(d.root->FirstChildElement("Street")->IntAttribute("Status", -1), 0);  // attributes of an empty field
  }
  delete[] place.City.Data;
  delete[] place.FreetextPlace.Data;

  RFIDResidencePermitData permit{};
  permit.Type = 0x73;
  permit.Kind = 1;
  EidDoc d;
  RFIDResidencePermitData_WriteXml(&permit, d.node);
  EXPECT_EQ(EidNames(d.root), (std::vector<std::string>{"Type", "Compressed"}));
}

TEST(EidResults, OptionalDataSkipsNullItems) {
  RFIDDataGroupList list{};
  list.Type = 0x70;
  list.ItemCount = 3;
  list.Items = new void*[3]{new RFIDOptionalDataItem{}, nullptr, new RFIDOptionalDataItem{}};
  SetEidText(static_cast<RFIDOptionalDataItem*>(list.Items[0])->TypeID, "1.2.3");
  EidDoc d;
  RFIDOptionalDataList_WriteXml(&list, d.node);
  const XMLElement* array = d.root->FirstChildElement("DataArray");
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(EidNames(array), (std::vector<std::string>{"OptionalDataItem", "OptionalDataItem"}));
  EXPECT_EQ(EidNames(array->FirstChildElement()), (std::vector<std::string>{"TypeID", "Data"}));
  RFIDOptionalDataList_Release(&list);
  EXPECT_EQ(Val(list.Items), nullptr);
}

TEST(EidResults, DrivingLicenceAndDtcTexts) {
  RFIDeDLDemographicData dg1{};
  dg1.Type = 0x61;
  SetEidText(dg1.Gender, std::string("1\0", 2));
  SetEidText(dg1.Surname, std::string("SPECIMEN\0", 9));
  EidDoc none;
  RFIDeDLDemographicData_WriteXml(&dg1, none.node);
  EXPECT_EQ(EidNames(none.root).size(), 15u);
  const XMLElement* gender = none.root->FirstChildElement("Gender");
  EXPECT_STREQ(gender->GetText(), "1");
  EXPECT_EQ(gender->FirstAttribute(), nullptr);
  EXPECT_EQ(none.root->FirstChildElement("VRCContents"), nullptr);

  dg1.VRCCount = 2;
  dg1.VRCRecords = new RFIDBinaryData*[2]{new RFIDBinaryData{0, 1, 1, new uint8_t[1]{0x87}},
                                          new RFIDBinaryData{0, 1, 2, new uint8_t[2]{1, 2}}};
  EidDoc d;
  RFIDeDLDemographicData_WriteXml(&dg1, d.node);
  const XMLElement* vrc = d.root->FirstChildElement("VRCContents");
  ASSERT_NE(vrc, nullptr);
  EXPECT_EQ(EidNames(vrc), (std::vector<std::string>{"VRCRecord", "VRCRecord"}));
  EXPECT_STREQ(vrc->FirstChildElement()->GetText(), "hw==");
  RFIDeDLDemographicData_Release(&dg1);
  EXPECT_EQ(Val(dg1.VRCRecords), nullptr);

  RFIDDTCInfo dtc{};
  dtc.Version = 1;
  SetEidText(dtc.Identifier, std::string("DTC1\0", 5));
  EidDoc t;
  RFIDDTCInfo_WriteXml(&dtc, t.node);
  EXPECT_EQ(EidNames(t.root), (std::vector<std::string>{"Version", "Identifier", "DateOfExpiry"}));
  RFIDDTCInfo_Release(&dtc);

  RFIDeDLPersonalData dg2{};
  SetEidText(dg2.Height, "175");
  EidDoc p;
  RFIDeDLPersonalData_WriteXml(&dg2, p.node);
  EXPECT_EQ(EidNames(p.root).size(), 8u);
  RFIDeDLPersonalData_Release(&dg2);
  RFIDeDLIssuerData dg3{};
  SetEidText(dg3.ISO_ID_Number, "12345");
  EidDoc i;
  RFIDeDLIssuerData_WriteXml(&dg3, i.node);
  EXPECT_STREQ(i.root->LastChildElement()->Name(), "ISO_ID_Number");
  RFIDeDLIssuerData_Release(&dg3);
}

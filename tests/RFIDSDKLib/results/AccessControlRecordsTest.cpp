// Access-control result records: options collected from SecurityInfos
// written here from the ASN.1 of BSI TR-03110 and the ICAO 9303 Part 11
// worked example, EF.CVCA names, copies, and their XML.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_fields.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"

using namespace pkitest;
using tinyxml2::XMLElement;

namespace {

using rfidtest::Val;

constexpr char kPaceEcdhGmAes128[] = "0.4.0.127.0.7.2.2.4.2.2";

// A negative parameterId leaves out the optional third INTEGER, so an info without a domain
// parameter identifier can be built too.
Bytes Pace(const char* oid, uint8_t version, int parameterId = -1) {
  return parameterId < 0 ? Seq({Oid(oid), Int(version)})
                         : Seq({Oid(oid), Int(version), Int(static_cast<uint8_t>(parameterId))});
}
// The identifier appears twice: inside the algorithm identifier, as the number of the standardized
// domain parameters, and at the end, as the optional parameterId. No protocol version is encoded.
Bytes PaceDomain(uint8_t id) {
  return Seq({Oid("0.4.0.127.0.7.2.2.4.2"), Seq({Oid("0.4.0.127.0.7.1.2"), Int(id)}), Int(id)});
}
// The locator is an IA5String (tag 0x16). The sequence after it holds the two-byte file identifier
// 01 1C and the short file identifier, which tests vary to tell two infos apart.
Bytes CardInfo(const std::string& url, uint8_t sfid) {
  return Seq({Oid("0.4.0.127.0.7.2.2.6"), Text(0x16, url), Seq({Tlv(0x04, {0x01, 0x1C}), Tlv(0x04, {sfid})})});
}
Bytes TaInfo(uint8_t version) { return Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(version)}); }
// The inner sequence is version 1, key identifier 7 and a FALSE authorized-only flag; the last
// INTEGER is the optional maximum key length.
Bytes RiInfo() {
  return Seq({Oid("0.4.0.127.0.7.2.2.5.2.3"), Seq({Int(1), Int(7), Tlv(0x01, {0x00})}), Int(128)});
}
// Capabilities: interface type, user consent, virtual-component presence,
// assurance-level indicator.
Bytes DtcInfo(uint8_t presence) {
  // presence is the raw content octet of a DER BOOLEAN: 0xFF for true, 0x00 for false.
  return Seq({Oid("2.23.136.1.1.12.2.1"),
              Seq({Tlv(0x04, {0x0A}), Tlv(0x01, {0xFF}), Tlv(0x01, {presence}), Tlv(0x04, {0x02})})});
}

constexpr char kCaEcdh3Des[] = "0.4.0.127.0.7.2.2.3.2.1";
constexpr char kPkEcdh[] = "0.4.0.127.0.7.2.2.1.2";
constexpr char kPaceEcdhCamAes128[] = "0.4.0.127.0.7.2.2.4.6.2";

// As in Pace, a negative keyId leaves the optional identifier out.
Bytes CaInfo(uint8_t version, int keyId = -1) {
  return keyId < 0 ? Seq({Oid(kCaEcdh3Des), Int(version)})
                   : Seq({Oid(kCaEcdh3Des), Int(version), Int(static_cast<uint8_t>(keyId))});
}
// Builds a chip-authentication public key info. The BIT STRING content is 66 bytes: the
// unused-bits octet 0x00, the uncompressed-point mark 0x04 and 64 filler bytes, the size of two
// P-256 coordinates. A different fill makes keys differ in more than their identifier.
Bytes CaKey(int keyId = -1, uint8_t fill = 0x22) {
  Bytes point(66, fill);
  point[0] = 0x00;
  point[1] = 0x04;
  const Bytes spki = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Tlv(0x03, point)});
  return keyId < 0 ? Seq({Oid(kPkEcdh), spki}) : Seq({Oid(kPkEcdh), spki, Int(static_cast<uint8_t>(keyId))});
}
// Wraps whole SecurityInfos in a nested SET, so the keys inside belong to the privileged-terminal
// info and not to the outer set.
Bytes Privileged(std::initializer_list<Bytes> infos) {
  return Seq({Oid("0.4.0.127.0.7.2.2.8"), Tlv(0x31, Cat(infos))});
}

// Parsed SecurityInfos together with what they were parsed from. The member order matters: der is
// initialised first, and destruction runs the other way, so the set goes before the tree and the
// tree before the bytes.
struct AccessInfos {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  // kind uses the same numbers as the data file types in these tests: 200 for EF.CardAccess, 14
  // for DG14, 201 for EF.CardSecurity. The body reads der, since bytes has been moved from by
  // then.
  AccessInfos(Bytes bytes, int32_t kind = 200) : der(std::move(bytes)) {
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    set.Init(kind, holder.tree, false);
  }
};

// The session's access-control list with one record of each given type.
struct Controls {
  RFIDList* list = RFIDList_New();
  explicit Controls(std::initializer_list<uint32_t> types) {
    for (uint32_t type : types) {
      auto* info = new TRFIDAccessControlInfo;
      // Init gives the record its lists and default values; the record is added to the list after
      // that, and the destructor relies on it when it calls Destroy.
      TRFIDAccessControlInfo_Init(info, type);
      RFIDList_Add(list, info);
    }
  }
  // Destroy releases what a record holds, delete the record itself. The list goes last because the
  // loop still reads its count and items.
  ~Controls() {
    for (uint32_t i = 0; i < list->Count; ++i) {
      auto* info = reinterpret_cast<TRFIDAccessControlInfo*>(list->Items[i]);
      TRFIDAccessControlInfo_Destroy(info);
      delete info;
    }
    RFIDList_Delete(list);
  }
  // Records stand in the order of the constructor's types. The index is not checked.
  TRFIDAccessControlInfo* operator[](uint32_t i) const { return reinterpret_cast<TRFIDAccessControlInfo*>(list->Items[i]); }
};

// The index is not checked, so tests assert the option count before they call this.
const TRFIDAccessControlOption* Option(const TRFIDAccessControlInfo* info, uint32_t i) {
  return reinterpret_cast<const TRFIDAccessControlOption*>(info->AccessControlOptions->Items[i]);
}
// Reads the data up to the first null byte, so it suits the text values, which are stored with
// their terminator. A null Data gives an empty string.
std::string BinaryText(const RFIDBinaryData& b) {
  return b.Data != nullptr ? std::string(reinterpret_cast<const char*>(b.Data)) : std::string();
}
// A missing element and one without text give the same result; AccessChildren shows which of the
// two it is.
std::string AccessElementText(const XMLElement* e) {
  return e != nullptr && e->GetText() != nullptr ? e->GetText() : "";
}
// Joins the names of the direct children, each followed by a comma, so one comparison checks
// presence, order and absence of extra elements. The element must not be null.
std::string AccessChildren(const XMLElement* e) {
  std::string names;
  for (const XMLElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    names += std::string(c->Name()) + ",";
  return names;
}

// root is bound to the document's own root node, so doc has to be declared before it and the two
// live and die together.
struct AccessDoc {
  TTavrinXMLDocument2 doc{u"", u"AccessControls"};
  TTavrinXMLNode2& root = doc.Root;
};

}  // namespace

TEST(AccessControlRecord, InitAndDomainParameterNames) {
  TRFIDAccessControlInfo info;
  // Fills the record with a pattern first, so a field that Init leaves alone shows up as 0x33
  // bytes instead of passing as a chance zero.
  std::memset(&info, 0x33, sizeof info);
  TRFIDAccessControlInfo_Init(&info, acptTA);
  EXPECT_EQ(Val(info.Type), 4u);
  // The starting status is "not available"; tests that want options in the XML set it to 1 first.
  EXPECT_EQ(Val(info.Status), 0x80010002u);
  EXPECT_EQ(Val(info.ActiveOptionIdx), 0u);
  EXPECT_EQ(Val(info.Procedure), nullptr);
  ASSERT_NE(Val(info.Notifications), nullptr);
  ASSERT_NE(Val(info.AccessControlOptions), nullptr);
  ASSERT_NE(Val(info.SecurityInfoRefs), nullptr);
  // The counts are unsigned, so one sum of zero covers the three empty lists.
  EXPECT_EQ(info.Notifications->Count + info.AccessControlOptions->Count + info.SecurityInfoRefs->Count, 0u);
  TRFIDAccessControlInfo_Destroy(&info);

  EXPECT_EQ(RFIDStandardDomainParameterName(13), u"Brainpool P256r1");
  EXPECT_EQ(RFIDStandardDomainParameterName(0), u"1024-bit MODP Group with 160-bit Prime Order Subgroup");
  EXPECT_EQ(RFIDStandardDomainParameterName(18), u"NIST P-521 (secp521r1)");
  // Identifier 5 lies in the gap of the numbering and 19 just after its last entry, 18; both give
  // an empty name and no failure.
  EXPECT_EQ(RFIDStandardDomainParameterName(5), u"");
  EXPECT_EQ(RFIDStandardDomainParameterName(19), u"");
}

// ICAO 9303 Part 11, Appendix G (ECDH generic mapping): the EF.CardAccess
// of the worked example offers one PACE option.
TEST(AccessControlRecord, IcaoCardAccessExample) {
  // A SET of 20 bytes holding a SEQUENCE of 18: the ten-byte OID with its 2 header bytes, then
  // version 2 and parameter identifier 0D as 3 bytes each, 12 + 3 + 3 = 18.
  AccessInfos infos(Bytes{0x31, 0x14, 0x30, 0x12, 0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02,
                    0x04, 0x02, 0x02, 0x02, 0x01, 0x02, 0x02, 0x01, 0x0D});
  ASSERT_EQ(Val(infos.set.status), 1);
  Controls controls({acptPACE});
  TRFIDAccessControlInfo* pace = controls[0];
  TRFIDAccessControlInfo_CollectOptions(pace, &infos.set, false, controls.list);
  ASSERT_EQ(Val(pace->AccessControlOptions->Count), 1u);
  const TRFIDAccessControlOption* option = Option(pace, 0);
  EXPECT_EQ(Val(option->Version), 2u);
  // The text joins the name of the domain parameters and the identifier as two hex digits: 13
  // becomes [0D].
  EXPECT_EQ(BinaryText(option->Data1), "Brainpool P256r1 [0D]");
  // The stored length counts the terminating null as well.
  EXPECT_EQ(option->Data1.Length, std::strlen("Brainpool P256r1 [0D]") + 1);
  EXPECT_EQ(BinaryText(option->Data2), kPaceEcdhGmAes128);
  // Collecting again finds the same reference.
  TRFIDAccessControlInfo_CollectOptions(pace, &infos.set, false, controls.list);
  EXPECT_EQ(Val(pace->AccessControlOptions->Count), 1u);
  EXPECT_EQ(Val(pace->SecurityInfoRefs->Count), 1u);

  // While the status is "not available" the options are left out of the XML, so it has to be set
  // before writing.
  pace->Status = 1;
  AccessDoc doc;
  TRFIDAccessControlInfo_WriteXml(pace, doc.root);
  const XMLElement* e = doc.root.Element->FirstChildElement("RFID_AccessControlInfo");
  EXPECT_EQ(AccessChildren(e), "Type,Status,Notifications,AccessControlOptions,ActiveOptionIdx,");
  EXPECT_EQ(AccessElementText(e->FirstChildElement("Type")), "acptPACE");
  const XMLElement* o = e->FirstChildElement("AccessControlOptions")->FirstChildElement("RFID_AccessControl_Option");
  EXPECT_EQ(AccessChildren(o), "Version,StdDomainParams,KeyAlgorithm,");
  EXPECT_EQ(AccessElementText(o->FirstChildElement("StdDomainParams")), "Brainpool P256r1 [0D]");
  // Looks for the OID within the text and does not compare the whole, so a description beside it
  // does not break the test.
  EXPECT_NE(AccessElementText(o->FirstChildElement("KeyAlgorithm")).find(kPaceEcdhGmAes128), std::string::npos);
}

TEST(AccessControlRecord, PaceOptionsWithoutNameAndFromDomainParameters) {
  // One info with an identifier that has no name and one that is domain parameters alone: two ways
  // in which a PACE option can be incomplete.
  AccessInfos infos(Set({Pace(kPaceEcdhGmAes128, 2, 5), PaceDomain(9)}));
  Controls controls({acptPACE});
  TRFIDAccessControlInfo_CollectOptions(controls[0], &infos.set, false, controls.list);
  ASSERT_EQ(controls[0]->AccessControlOptions->Count, 2u);
  const TRFIDAccessControlOption* named = Option(controls[0], 0);
  EXPECT_EQ(Val(named->Data1.Data), nullptr);  // identifier 5 has no name
  const TRFIDAccessControlOption* domain = Option(controls[0], 1);
  // The domain parameter info carries no version, yet its option shows 2.
  EXPECT_EQ(Val(domain->Version), 2u);
  EXPECT_EQ(BinaryText(domain->Data1), "Brainpool P192r1 [09]");
  // For this option the algorithm shown is the OID inside the algorithm identifier, not the
  // protocol OID that opens the info.
  EXPECT_EQ(BinaryText(domain->Data2), "0.4.0.127.0.7.1.2");
}

TEST(AccessControlRecord, CardInfoTaRiAndDtcOptions) {
  // The two card infos differ in letter case and in short file identifier, and the two DTC infos
  // in presence. Each pair must give one option, which keeps the values of its first info.
  AccessInfos infos(Set({CardInfo("https://Example.test/info", 0x01), CardInfo("HTTPS://example.TEST/info", 0x02),
                   TaInfo(2), RiInfo(), DtcInfo(0xFF), DtcInfo(0x00)}));
  ASSERT_EQ(Val(infos.set.status), 1);
  // The checks below address the records by this order: card info, TA, RI, DTC.
  Controls controls({acptCardInfo, acptTA, acptRI, acptDTCInfo});
  for (uint32_t i = 0; i < 4; ++i) {
    TRFIDAccessControlInfo_CollectOptions(controls[i], &infos.set, false, controls.list);
    controls[i]->Status = 1;
  }
  // Two locators that differ in letter case only: one option.
  ASSERT_EQ(controls[0]->AccessControlOptions->Count, 1u);
  EXPECT_EQ(BinaryText(Option(controls[0], 0)->Data1), "https://Example.test/info");
  // For card info, Extra carries the short file identifier. It is 1, from the first locator; the
  // second one's 2 is dropped with its info.
  EXPECT_EQ(Val(Option(controls[0], 0)->Extra), 1);
  ASSERT_EQ(controls[1]->AccessControlOptions->Count, 1u);
  EXPECT_EQ(Val(Option(controls[1], 0)->Version), 2u);
  EXPECT_EQ(BinaryText(Option(controls[1], 0)->Data1), "0.4.0.127.0.7.2.2.2");
  ASSERT_EQ(controls[2]->AccessControlOptions->Count, 1u);
  // The RI protocol is kept in Data2, and the XML writes it as KeyAlgorithm while the Scheme
  // element stays without text.
  EXPECT_EQ(BinaryText(Option(controls[2], 0)->Data2), "0.4.0.127.0.7.2.2.5.2.3");
  // A second DTC info adds nothing.
  ASSERT_EQ(controls[3]->AccessControlOptions->Count, 1u);
  // For a DTC option, Version carries the virtual-component presence: 0xFF in the first info
  // became 1, and the 0x00 of the second did not overwrite it.
  EXPECT_EQ(Val(Option(controls[3], 0)->Version), 1u);

  // The same TA and RI infos read from another file: the references take
  // the new infos and no option is added.
  AccessInfos again(Set({TaInfo(2), RiInfo()}));
  // Indexes 1 and 2 are TA and RI, the two kinds of info that the new set holds.
  for (uint32_t i = 1; i < 3; ++i) TRFIDAccessControlInfo_CollectOptions(controls[i], &again.set, false, controls.list);
  ASSERT_EQ(controls[1]->AccessControlOptions->Count, 1u);
  ASSERT_EQ(controls[2]->AccessControlOptions->Count, 1u);
  const auto* taRef = reinterpret_cast<const TRFIDSecurityInfoRef*>(controls[1]->SecurityInfoRefs->Items[0]);
  const auto* riRef = reinterpret_cast<const TRFIDSecurityInfoRef*>(controls[2]->SecurityInfoRefs->Items[0]);
  // Compares addresses, not contents: the infos of the two sets are equal in value, so the pointer
  // alone tells that the reference moved to the new set. The set keeps ownership of the info.
  EXPECT_EQ(taRef->TAInfo, again.set.terminalAuthenticationInfos[0].get());
  EXPECT_EQ(riRef->RIInfo, again.set.restrictedIdentificationInfos[0].get());

  AccessDoc doc;
  // Each call appends one element to the same root, so the checks walk from sibling to sibling in
  // the order of the records.
  for (uint32_t i = 0; i < 4; ++i) TRFIDAccessControlInfo_WriteXml(controls[i], doc.root);
  const XMLElement* card = doc.root.Element->FirstChildElement("RFID_AccessControlInfo");
  const XMLElement* cardOption = card->FirstChildElement("AccessControlOptions")->FirstChildElement();
  EXPECT_EQ(AccessChildren(cardOption), "URL,FID,SFID,");
  EXPECT_EQ(AccessElementText(cardOption->FirstChildElement("SFID")), "01");
  EXPECT_EQ(AccessElementText(cardOption->FirstChildElement("FID")), "01 1C");
  const XMLElement* ta = card->NextSiblingElement();
  // The CAR element is written even though this TA info came without a certification authority
  // name.
  EXPECT_EQ(AccessChildren(ta->FirstChildElement("AccessControlOptions")->FirstChildElement()), "Version,Scheme,CAR,");
  const XMLElement* ri = ta->NextSiblingElement();
  const XMLElement* riOption = ri->FirstChildElement("AccessControlOptions")->FirstChildElement();
  EXPECT_EQ(AccessChildren(riOption), "Version,Scheme,KeyAlgorithm,");
  EXPECT_EQ(AccessElementText(riOption->FirstChildElement("Scheme")), "");
  EXPECT_NE(AccessElementText(riOption->FirstChildElement("KeyAlgorithm")).find("0.4.0.127.0.7.2.2.5.2.3"),
            std::string::npos);
  const XMLElement* dtc = ri->NextSiblingElement();
  const XMLElement* dtcOption = dtc->FirstChildElement("AccessControlOptions")->FirstChildElement();
  EXPECT_EQ(AccessElementText(dtcOption->FirstChildElement("VirtualComponentPresence")), "true");
  // The interface type is shown as its complete encoding, tag and length included, while the
  // assurance level below is shown as its content byte alone.
  EXPECT_EQ(AccessElementText(dtcOption->FirstChildElement("DataTransferInterfaceType")), "04 01 0A");
  EXPECT_EQ(AccessElementText(dtcOption->FirstChildElement("SecurityAssuranceLevelIndicator")), "02");
  EXPECT_EQ(AccessElementText(dtcOption->FirstChildElement("UserConsentInfo")), "true");
}

TEST(AccessControlXml, OptionsByType) {
  // Starts with zeroed fields, then writes the same option as three types to show that the type
  // argument, not the option, decides which elements appear. Extra -1 stands for "no short file
  // identifier".
  TRFIDAccessControlOption option{};
  option.Version = 0;
  option.Extra = -1;
  // Two bytes: the letter and its terminator, the form in which options store text.
  RFIDBinaryData_SetBytes(&option.Data1, reinterpret_cast<const uint8_t*>("u\0"), 2);
  AccessDoc doc;
  TRFIDAccessControlOption_WriteXml(&option, doc.root, acptCardInfo);
  TRFIDAccessControlOption_WriteXml(&option, doc.root, acptDTCInfo);
  TRFIDAccessControlOption_WriteXml(&option, doc.root, acptCA);
  const XMLElement* card = doc.root.Element->FirstChildElement();
  EXPECT_EQ(AccessChildren(card), "URL,");  // no FID, no SFID for -1
  const XMLElement* dtc = card->NextSiblingElement();
  // The assurance-level element is left out here, where the option has no such value, unlike in
  // the option built from a full DTC info.
  EXPECT_EQ(AccessChildren(dtc), "VirtualComponentPresence,DataTransferInterfaceType,UserConsentInfo,");
  EXPECT_EQ(AccessElementText(dtc->FirstChildElement("VirtualComponentPresence")), "false");
  const XMLElement* ca = dtc->NextSiblingElement();
  EXPECT_EQ(AccessChildren(ca), "Version,Scheme,KeyAlgorithm,ChipIndividual,");
  // The option is a plain local with no Destroy call, so its buffer is released by hand.
  RFIDBinaryData_Clear(&option.Data1);
}

TEST(AccessControlXml, StatusNotAvailableAndProcedureBlocks) {
  // children is the exact list of child elements expected for that type and status.
  struct Case {
    uint32_t type;
    uint32_t status;
    const char* children;
  } cases[] = {
      {acptPACE, 0x80010002u, "Type,Status,Notifications,"},
      {acptPACE, 1, "Type,Status,Notifications,ActiveOptionIdx,"},
      {acptTA, 1, "Type,Status,Notifications,ActiveOptionIdx,Challenge,HashValue,"},
      {acptAA, 1, "Type,Status,Notifications,ActiveOptionIdx,Challenge,Signature,"},
      {acptRI, 1, "Type,Status,Notifications,ActiveOptionIdx,SectorID1,SectorID2,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TRFIDAccessControlInfo info;
    TRFIDAccessControlInfo_Init(&info, c.type);
    info.Status = c.status;
    // In the "not available" case this option stays in the list and must still not be written. In
    // the other cases the list is emptied again, and an empty list gives no AccessControlOptions
    // element.
    TRFIDAccessControlInfo_AddOption(&info);
    if (c.status == 1) TRFIDAccessControlOptionList_Clear(info.AccessControlOptions);  // present but empty
    // A code without a known name, so the notification is printed as the "unknown" text followed
    // by the number in hex.
    RFIDCodeList_Add(info.Notifications, uint64_t{0x8ABCDEF1u}, true);
    const uint8_t block[3] = {1, 2, 3};
    // Both blocks are filled for each type, though PACE writes neither; the type decides whether
    // they appear and under which names, such as Challenge and HashValue for TA.
    RFIDBinaryData_SetBytes(&info.Data1, block, 3);
    RFIDBinaryData_SetBytes(&info.Data2, block, 2);
    // The XML of a sector identifier prints this Type as the block's Status, where 1 reads as "no
    // error".
    info.Data1.Type = 1;
    AccessDoc doc;
    TRFIDAccessControlInfo_WriteXml(&info, doc.root);
    const XMLElement* e = doc.root.Element->FirstChildElement();
    EXPECT_EQ(AccessChildren(e), c.children);
    EXPECT_EQ(AccessElementText(e->FirstChildElement("Notifications")->FirstChildElement("Item")),
              "<неизвестно> [0x8ABCDEF1]");
    if (c.type == acptRI) {
      EXPECT_EQ(AccessElementText(e->FirstChildElement("SectorID1")->FirstChildElement("Status")),
                "RFID_Error_NoError [0x00000001]");
      // The block's bytes 01 02 03 in base64.
      EXPECT_EQ(AccessElementText(e->FirstChildElement("SectorID1")->FirstChildElement("Data")), "AQID");
    }
    TRFIDAccessControlInfo_Destroy(&info);
  }
}

TEST(AccessControlRecord, CopyIsIndependent) {
  TRFIDAccessControlInfo source;
  TRFIDAccessControlInfo_Init(&source, acptCA);
  source.Status = 1;
  source.ActiveOptionIdx = 2;
  RFIDCodeList_Add(source.Notifications, uint64_t{7}, true);
  // Each option gets its own Version and Extra, so a copy that mixed up the order or repeated one
  // option would show.
  for (int i = 0; i < 3; ++i) {
    TRFIDAccessControlOption* option = TRFIDAccessControlInfo_AddOption(&source);
    option->Version = static_cast<uint32_t>(i);
    // Six bytes: the five characters and the terminator.
    RFIDBinaryData_SetBytes(&option->Data1, reinterpret_cast<const uint8_t*>("1.2.3"), 6);
    option->Extra = i;
  }
  const uint8_t block[2] = {9, 9};
  RFIDBinaryData_SetBytes(&source.Data1, block, 2);
  TRFIDAccessControlInfo copy;
  // The target has had no Init call: Copy has to set up each field of it and must not read or
  // release what was there.
  TRFIDAccessControlInfo_Copy(&copy, &source);
  ASSERT_EQ(Val(copy.AccessControlOptions->Count), 3u);
  EXPECT_EQ(Val(copy.Type), 3u);
  EXPECT_EQ(Val(copy.ActiveOptionIdx), 2u);
  EXPECT_EQ(Val(copy.Notifications->Count), 1u);
  // The references are not copied. They point into parsed files that neither record owns, so a
  // copy can outlive those files.
  EXPECT_EQ(Val(copy.SecurityInfoRefs), nullptr);
  // Different addresses prove that the bytes were duplicated; a shared buffer would be released
  // twice by the two Destroy calls.
  EXPECT_NE(Val(Option(&copy, 0)->Data1.Data), Val(Option(&source, 0)->Data1.Data));
  EXPECT_NE(Val(copy.Data1.Data), Val(source.Data1.Data));
  EXPECT_EQ(Val(Option(&copy, 2)->Extra), 2);
  TRFIDAccessControlInfo_Destroy(&copy);
  // Read after the copy is gone, to show that destroying it released nothing of the source.
  EXPECT_EQ(BinaryText(Option(&source, 1)->Data1), "1.2.3");
  TRFIDAccessControlInfo_Destroy(&source);
  TRFIDAccessControlInfo empty;
  // A null source gives an empty record that is ready for use, and its lists still have to be
  // released by Destroy.
  TRFIDAccessControlInfo_Copy(&empty, nullptr);
  EXPECT_EQ(Val(empty.AccessControlOptions->Count), 0u);
  TRFIDAccessControlInfo_Destroy(&empty);
}

TEST(AccessControlRecord, CvcaNamesAndProcedures) {
  Controls controls({acptTA, acptCA, acptBAC, acptCardInfo});
  TRFIDDataFile* cvca = TRFIDDataFile_New(22, nullptr);
  auto* names = new TRFIDStringListA;
  names->Add("UTCVCA00001");
  names->Add("UTCVCA00002");
  // The file takes over the name list and releases it in TRFIDDataFile_Free, so the test does not
  // delete it.
  cvca->ParsedData = names;
  TRFIDAccessControlInfo_UpdateFromFile(controls[0], cvca, controls.list);
  ASSERT_EQ(controls[0]->AccessControlOptions->Count, 2u);
  // Without any TA info to take a version from, the options made from EF.CVCA show version 1.
  // Further down, with a TA info of version 2 known, they show 2.
  EXPECT_EQ(Val(Option(controls[0], 0)->Version), 1u);
  EXPECT_EQ(BinaryText(Option(controls[0], 1)->Data2), "UTCVCA00002");
  // A name alone does not find its reference: with no info and 0 as the third argument the lookup
  // gives -1, although an option for that name exists.
  EXPECT_EQ(TRFIDAccessControlInfo_FindSecurityInfo(controls[0], nullptr, 0, "UTCVCA00001"), -1);
  // Read again: the same two references are kept.
  TRFIDAccessControlInfo_UpdateFromFile(controls[0], cvca, controls.list);
  EXPECT_EQ(controls[0]->AccessControlOptions->Count, 2u);

  // EF.CardAccess, EF.CVCA and DG14 of the same version, then EF.CVCA
  // again: the two references point at the infos of different files, yet
  // each is found again by its version and CAR.
  {
    // A new record, so the references made above take no part in this sequence.
    Controls again({acptTA});
    TRFIDAccessControlInfo* ta = again[0];
    AccessInfos cardAccessSet(Set({TaInfo(2)}), 200);
    AccessInfos dg14Set(Set({TaInfo(2)}), 14);
    TRFIDDataFile* cardAccess = TRFIDDataFile_New(200, nullptr);
    // The file borrows the address of a set that is a member of a local object; it has to be
    // cleared again before the file is freed.
    cardAccess->ParsedData = &cardAccessSet.set;
    TRFIDDataFile* dg14 = TRFIDDataFile_New(14, nullptr);
    dg14->ParsedData = &dg14Set.set;
    TRFIDAccessControlInfo_UpdateFromFile(ta, cardAccess, again.list);
    TRFIDAccessControlInfo_UpdateFromFile(ta, cvca, again.list);
    TRFIDAccessControlInfo_UpdateFromFile(ta, dg14, again.list);
    TRFIDAccessControlInfo_UpdateFromFile(ta, cvca, again.list);
    // Two, not three: the nameless reference made from EF.CardAccess is not left beside the two
    // named ones, and DG14 adds none.
    EXPECT_EQ(ta->SecurityInfoRefs->Count, 2u);
    ASSERT_EQ(ta->AccessControlOptions->Count, 2u);
    EXPECT_EQ(BinaryText(Option(ta, 0)->Data2), "UTCVCA00001");
    EXPECT_EQ(BinaryText(Option(ta, 1)->Data2), "UTCVCA00002");
    EXPECT_EQ(Val(Option(ta, 1)->Version), 2u);
    for (TRFIDDataFile* file : {cardAccess, dg14}) {
      file->ParsedData = nullptr;  // the sets belong to the test
      TRFIDDataFile_Free(file);
    }
  }
  // Freed here and not earlier, because the block above reads the same file twice.
  TRFIDDataFile_Free(cvca);

  // The session makes the procedure objects; the result records only get
  // ready for them.
  EXPECT_EQ(TRFIDAccessControlInfo_CreateProcedure(controls[1], nullptr, controls.list), 0x80010002u);
  // No option is chosen yet. The value differs from the 0 that Init leaves, which would mean the
  // first option.
  EXPECT_EQ(controls[1]->ActiveOptionIdx, 0xFFFFFFFFu);
  EXPECT_EQ(TRFIDAccessControlInfo_CreateProcedure(controls[2], nullptr, controls.list), 0x80010002u);
  // Card info has no protocol to run, so the call reports 1 and not the "not available" status of
  // the two above.
  EXPECT_EQ(TRFIDAccessControlInfo_CreateProcedure(controls[3], nullptr, controls.list), 1u);

  // A file of SecurityInfos updates the records from its set.
  TRFIDDataFile* cardAccess = TRFIDDataFile_New(200, nullptr);
  auto* infos = new AccessInfos(Set({CardInfo("https://a.test", 0x05)}));
  // The file owns its parsed set; the holder of the bytes stays with the test.
  cardAccess->ParsedData = &infos->set;
  TRFIDAccessControlInfo_UpdateFromFile(controls[3], cardAccess, controls.list);
  EXPECT_EQ(controls[3]->AccessControlOptions->Count, 1u);
  // The set is a member of infos and not an allocation of its own, so the file must let go of it
  // before Free; infos is then deleted as a whole.
  cardAccess->ParsedData = nullptr;
  TRFIDDataFile_Free(cardAccess);
  delete infos;
}

// DG14, then EF.CVCA, then DG14 read again: the references that EF.CVCA
// named keep their CAR and take the TA info of the new DG14; no option is
// added and no reference is left without a TA info.
TEST(AccessControlRecord, CvcaReferencesTakeTheTaInfoOfDg14ReadAgain) {
  Controls controls({acptTA});
  TRFIDAccessControlInfo* ta = controls[0];
  // Wraps a set in a file of type 14 without giving the set away. A file made here has to go
  // through release.
  auto dg14 = [](AccessInfos& infos) {
    TRFIDDataFile* file = TRFIDDataFile_New(14, nullptr);
    file->ParsedData = &infos.set;
    return file;
  };
  auto release = [](TRFIDDataFile* file) {
    file->ParsedData = nullptr;  // the set belongs to the test
    TRFIDDataFile_Free(file);
  };
  AccessInfos first(Set({TaInfo(2)}));
  TRFIDDataFile* firstFile = dg14(first);
  TRFIDAccessControlInfo_UpdateFromFile(ta, firstFile, controls.list);
  TRFIDDataFile* cvca = TRFIDDataFile_New(22, nullptr);
  auto* names = new TRFIDStringListA;
  names->Add("UTCVCA00001");
  names->Add("UTCVCA00002");
  cvca->ParsedData = names;
  TRFIDAccessControlInfo_UpdateFromFile(ta, cvca, controls.list);
  // The name list goes with its file, while the CARs are compared at the end of the test, so the
  // references and options have to keep names of their own.
  TRFIDDataFile_Free(cvca);
  ASSERT_EQ(ta->AccessControlOptions->Count, 2u);

  // Comes before release because it needs the file to know which infos the references must drop.
  // The CARs and the number of references have to survive it.
  TRFIDAccessControlInfo_ForgetFile(controls.list, firstFile);
  release(firstFile);
  AccessInfos again(Set({TaInfo(2)}));
  TRFIDDataFile* againFile = dg14(again);
  TRFIDAccessControlInfo_UpdateFromFile(ta, againFile, controls.list);
  ASSERT_EQ(ta->SecurityInfoRefs->Count, 2u);
  ASSERT_EQ(ta->AccessControlOptions->Count, 2u);
  const char* const cars[] = {"UTCVCA00001", "UTCVCA00002"};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cars[i]);
    const auto* ref = reinterpret_cast<const TRFIDSecurityInfoRef*>(ta->SecurityInfoRefs->Items[i]);
    // first is still alive here, so its TA info has a different address and a reference left on
    // the old info would fail.
    EXPECT_EQ(ref->TAInfo, again.set.terminalAuthenticationInfos[0].get());
    ASSERT_NE(ref->CAR, nullptr);
    EXPECT_STREQ(ref->CAR, cars[i]);
    EXPECT_EQ(BinaryText(Option(ta, i)->Data2), cars[i]);
    EXPECT_EQ(Val(Option(ta, i)->Version), 2u);
  }
  release(againFile);
}

// Active authentication: the option shows DG15's key algorithm and the
// signature algorithm of the ActiveAuthenticationInfo.
TEST(AccessControlRecord, ActiveAuthenticationOption) {
  Controls controls({acptAA});
  TRFIDAccessControlInfo* aa = controls[0];
  aa->Status = 1;
  // The point is two filler bytes long: the option needs the algorithm identifier of the key, not
  // a key that works.
  const Bytes key = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}),
                         Tlv(0x03, Bytes{0x00, 0x04, 0x01, 0x02})});
  ASN_DER_Buffer holder;
  holder.InitFromBytes(key.data(), key.size(), false);
  holder.Parse();
  TRFIDDataFile* dg15 = TRFIDDataFile_New(15, nullptr);
  auto* spki = new TASN_SubjectPublicKeyInfo;
  spki->Parse(holder.tree, false);
  ASSERT_NE(spki->algorithm, nullptr);
  // From here the file owns the key; freeing the file at the end releases it.
  dg15->ParsedData = spki;
  // The status says that no procedure was made, yet the call has already added the option with the
  // key algorithm.
  EXPECT_EQ(TRFIDAccessControlInfo_CreateProcedure(aa, dg15, controls.list), 0x80010002u);
  ASSERT_EQ(aa->AccessControlOptions->Count, 1u);
  EXPECT_EQ(BinaryText(Option(aa, 0)->Data2), "1.2.840.10045.2.1");
  // An ActiveAuthenticationInfo: its OID, version 1 and the OID of the signature algorithm, which
  // is the part the option takes over.
  AccessInfos infos(Set({Seq({Oid("2.23.136.1.1.5"), Int(1), Oid("0.4.0.127.0.7.1.1.4.1.3")})}), 14);
  ASSERT_EQ(infos.set.status, 1);
  TRFIDAccessControlInfo_CollectOptions(aa, &infos.set, false, controls.list);
  // Still one option: the info completes the option made from DG15 by filling Data1, so DG15 and
  // DG14 together describe one procedure.
  ASSERT_EQ(aa->AccessControlOptions->Count, 1u);
  EXPECT_EQ(BinaryText(Option(aa, 0)->Data1), "0.4.0.127.0.7.1.1.4.1.3");
  AccessDoc doc;
  TRFIDAccessControlInfo_WriteXml(aa, doc.root);
  const XMLElement* o = doc.root.Element->FirstChildElement()->FirstChildElement("AccessControlOptions")->FirstChildElement();
  EXPECT_EQ(AccessChildren(o), "Version,Scheme,KeyAlgorithm,");
  TRFIDDataFile_Free(dg15);
}

// Chip authentication: one reference per key identifier, the key of the
// same identifier found for the info, the same infos read again from a
// second file reused, the privileged-terminal keys chip-individual.
TEST(AccessControlRecord, ChipAuthenticationOptions) {
  const Bytes dg14 = Set({CaInfo(1, 1), CaKey(1), CaKey(2)});
  AccessInfos fromDg14(dg14, 14);
  ASSERT_EQ(Val(fromDg14.set.status), 1);
  // The PACE record is in the list because collecting CA options is given the whole list and
  // depends on whether a PACE mapping ran. Here it has neither options nor a procedure.
  Controls controls({acptPACE, acptCA});
  TRFIDAccessControlInfo* ca = controls[1];
  TRFIDAccessControlInfo_CollectOptions(ca, &fromDg14.set, false, controls.list);
  // The second key has an identifier while the record has references: skipped.
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 1u);
  const TRFIDAccessControlOption* option = Option(ca, 0);
  EXPECT_EQ(Val(option->Version), 1u);
  // Data1 comes from the info and Data2 from the public key that was matched to it by identifier
  // 1.
  EXPECT_EQ(BinaryText(option->Data1), kCaEcdh3Des);
  EXPECT_EQ(BinaryText(option->Data2), kPkEcdh);
  EXPECT_EQ(Val(option->Extra), 0);

  // The same infos as a second file holds them: the references are reused.
  AccessInfos again(dg14, 201);
  ASSERT_EQ(Val(again.set.status), 1);
  TRFIDAccessControlInfo_CollectOptions(ca, &again.set, false, controls.list);
  // Key identifier and protocols match, so the existing reference serves the second file too,
  // although the set and its infos are new objects.
  EXPECT_EQ(Val(ca->SecurityInfoRefs->Count), 1u);
  EXPECT_EQ(Val(ca->AccessControlOptions->Count), 1u);

  // EF.CardSecurity with a privileged-terminal key of its own.
  AccessInfos cardSecurity(Set({CaInfo(1, 1), CaKey(1), Privileged({CaInfo(1, 3), CaKey(3, 0x33)})}), 201);
  ASSERT_EQ(Val(cardSecurity.set.status), 1);
  ASSERT_EQ(cardSecurity.set.privilegedTerminalInfos.size(), 1u);
  // Info and key 1 are already known and add nothing; the nested pair with identifier 3 gives the
  // second option.
  TRFIDAccessControlInfo_CollectOptions(ca, &cardSecurity.set, false, controls.list);
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 2u);
  EXPECT_EQ(Val(Option(ca, 0)->Extra), 0);
  // Extra marks a chip-individual key: 1 for the one from the privileged-terminal info, 0 for the
  // ordinary one. The XML shows it as true or false.
  EXPECT_EQ(Val(Option(ca, 1)->Extra), 1);
  EXPECT_EQ(BinaryText(Option(ca, 1)->Data2), kPkEcdh);

  ca->Status = 1;
  AccessDoc doc;
  TRFIDAccessControlInfo_WriteXml(ca, doc.root);
  const XMLElement* options = doc.root.Element->FirstChildElement()->FirstChildElement("AccessControlOptions");
  const XMLElement* second = options->FirstChildElement()->NextSiblingElement();
  EXPECT_EQ(AccessChildren(second), "Version,Scheme,KeyAlgorithm,ChipIndividual,");
  EXPECT_EQ(AccessElementText(second->FirstChildElement("ChipIndividual")), "true");
  EXPECT_EQ(AccessElementText(options->FirstChildElement()->FirstChildElement("ChipIndividual")), "false");
}

// PACE with chip-authentication mapping: EF.CardSecurity changes no CA
// option unless the mapping ran; after it ran the options are the
// EF.CardSecurity keys of the parameters PACE used, and no other file
// changes them.
TEST(AccessControlRecord, ChipAuthenticationAfterPaceMapping) {
  AccessInfos cardAccess(Set({Pace(kPaceEcdhCamAes128, 2, 13)}), 200);
  AccessInfos dg14(Set({CaInfo(1, 1), CaKey(1)}), 14);
  // The info with identifier 1 has no key of that identifier here. Of the three keys, one matches
  // PACE parameter 13, one does not and one has no identifier; the different fills keep them
  // distinct.
  AccessInfos cardSecurity(Set({CaInfo(1, 1), CaKey(13), CaKey(14, 0x44), CaKey(-1, 0x55)}), 201);
  ASSERT_EQ(Val(cardSecurity.set.status), 1);
  Controls controls({acptPACE, acptCA});
  TRFIDAccessControlInfo* pace = controls[0];
  TRFIDAccessControlInfo* ca = controls[1];
  TRFIDAccessControlInfo_CollectOptions(pace, &cardAccess.set, false, controls.list);
  ASSERT_EQ(Val(pace->AccessControlOptions->Count), 1u);
  TRFIDAccessControlInfo_CollectOptions(ca, &dg14.set, false, controls.list);
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 1u);

  // The mapping is offered but did not run: EF.CardSecurity changes nothing.
  TRFIDAccessControlInfo_CollectOptions(ca, &cardSecurity.set, false, controls.list);
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 1u);
  // The option is still the one from DG14, not one rebuilt from EF.CardSecurity.
  EXPECT_EQ(BinaryText(Option(ca, 0)->Data1), kCaEcdh3Des);

  // The mapping ran with the first option.
  TRFID_AccessControl_PACE procedure(nullptr, nullptr);
  // Mapping data that is present, in a procedure attached to the PACE record, is what marks the
  // mapping as having run.
  procedure.camData = {0x01, 0x02};
  // The procedure is declared after controls and is therefore destroyed first, so destroying the
  // record must neither use nor free it.
  pace->Procedure = &procedure;  // the session's, which the record refers to
  // Selects the option with parameter identifier 13, which decides the keys accepted below.
  pace->ActiveOptionIdx = 0;
  TRFIDAccessControlInfo_CollectOptions(ca, &dg14.set, false, controls.list);
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 1u);
  EXPECT_EQ(BinaryText(Option(ca, 0)->Data1), kCaEcdh3Des);  // DG14 changes nothing
  // Replaces the options instead of adding to them: DG14's single option goes and two new ones
  // come, which makes two and not three.
  TRFIDAccessControlInfo_CollectOptions(ca, &cardSecurity.set, false, controls.list);
  // Keys 13 (the PACE parameter) and the key without identifier; not 14.
  ASSERT_EQ(Val(ca->AccessControlOptions->Count), 2u);
  ASSERT_EQ(Val(ca->SecurityInfoRefs->Count), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Val(Option(ca, i)->Version), 1u);
    // These options come from a key without an info, so no protocol is shown and the version is 1.
    EXPECT_EQ(Val(Option(ca, i)->Data1.Data), nullptr);
    EXPECT_EQ(BinaryText(Option(ca, i)->Data2), kPkEcdh);
  }
  const auto* first = reinterpret_cast<const TRFIDSecurityInfoRef*>(ca->SecurityInfoRefs->Items[0]);
  ASSERT_NE(first->CAPublicKey, nullptr);
  // The first reference is the key with the PACE parameter's identifier; the second option is the
  // key that has none, so its identifier is not read here.
  EXPECT_EQ(first->CAPublicKey->keyId->GetInt32(), 13u);
  EXPECT_EQ(first->CAInfo, nullptr);
}

// The option of active authentication from each file that holds its key.
TEST(AccessControlRecord, ActiveAuthenticationKeyFiles) {
  const Bytes key = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}),
                         Tlv(0x03, Bytes{0x00, 0x04, 0x01, 0x02})});
  // One parsed tree serves the keys of the whole loop, so the holder is declared outside it.
  ASN_DER_Buffer holder;
  holder.InitFromBytes(key.data(), key.size(), false);
  holder.Parse();
  // The first and last cases use the same file type and differ in status alone, which shows that
  // the status by itself can keep the option from being made.
  struct Case {
    uint32_t fileType;
    uint32_t status;
    const char* keyAlgorithm;  // null: no option
  } cases[] = {{15, 1, "1.2.840.10045.2.1"},
               {163, 1, "1.2.840.10045.2.1"},
               {62, 1, "1.2.840.10045.2.1"},
               {14, 1, ""},                     // no key in the file: an option without it
               {15, 0x80010002u, nullptr}};     // not available: no option
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileType);
    Controls controls({acptAA});
    TRFIDAccessControlInfo* aa = controls[0];
    aa->Status = c.status;
    TRFIDDataFile* file = TRFIDDataFile_New(c.fileType, nullptr);
    // The unique_ptr owns the key until a file takes it. In the type 14 case no file does, and the
    // key is deleted at the end of the pass.
    auto spki = std::make_unique<TASN_SubjectPublicKeyInfo>();
    spki->Parse(holder.tree, false);
    // In this file type the key is not the parsed data itself but a member of a larger object, and
    // has to be found inside it.
    if (c.fileType == 62) {
      auto* identity = new TASN_DTCSecurityInfo;
      identity->aaPublicKeyInfo = std::move(spki);
      file->ParsedData = identity;
    } else if (c.fileType != 14) {
      // release hands the key over to the file; keeping it in the unique_ptr as well would delete
      // it twice.
      file->ParsedData = spki.release();
    }
    // The return value is left aside: this test is about the option that the call adds on the way.
    TRFIDAccessControlInfo_CreateProcedure(aa, file, controls.list);
    if (c.keyAlgorithm == nullptr) {
      EXPECT_EQ(Val(aa->AccessControlOptions->Count), 0u);
    } else {
      ASSERT_EQ(Val(aa->AccessControlOptions->Count), 1u);
      EXPECT_EQ(BinaryText(Option(aa, 0)->Data2), c.keyAlgorithm);
    }
    TRFIDDataFile_Free(file);
  }
}

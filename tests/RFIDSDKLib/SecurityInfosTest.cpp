// SecurityInfos of EF.CardAccess, DG14 and EF.CardSecurity written here from
// the ASN.1 of BSI TR-03110 Part 3: per-kind parsing, the set checks, the
// chip-authentication lookups and the chip-log dumps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "platform/registry.h"

using namespace pkitest;

namespace {

// A negative parameterId leaves the optional third element out; any other value is narrowed to one
// byte.
Bytes Pace(const char* oid, uint8_t version, int parameterId = -1) {
  return parameterId < 0 ? Seq({Oid(oid), Int(version)})
                         : Seq({Oid(oid), Int(version), Int(static_cast<uint8_t>(parameterId))});
}
const char kPaceEcdhGmAes128[] = "0.4.0.127.0.7.2.2.4.2.2";
Bytes CaInfo(uint8_t version, int keyId = -1) {
  return keyId < 0 ? Seq({Oid("0.4.0.127.0.7.2.2.3.2.1"), Int(version)})
                   : Seq({Oid("0.4.0.127.0.7.2.2.3.2.1"), Int(version), Int(static_cast<uint8_t>(keyId))});
}
// The parameters are given by a standard number inside the algorithm identifier, not as an
// explicit curve; 13 is the curve that the dump test below reads as Brainpool P256r1.
Bytes CaDomain(int id, int keyId = -1) {
  const Bytes alg = Seq({Oid("0.4.0.127.0.7.1.2"), Int(static_cast<uint8_t>(id))});
  return keyId < 0 ? Seq({Oid("0.4.0.127.0.7.2.2.3.2"), alg})
                   : Seq({Oid("0.4.0.127.0.7.2.2.3.2"), alg, Int(static_cast<uint8_t>(keyId))});
}
// The bit string holds 66 bytes: 0x00 for no unused bits, 0x04 for an uncompressed point and 64
// bytes of coordinates. The coordinates are filler; these tests parse and look up the key but do
// not calculate with it.
Bytes CaKey(int keyId = -1) {
  Bytes point(66, 0x22);
  point[0] = 0x00;
  point[1] = 0x04;
  const Bytes spki = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Tlv(0x03, point)});
  return keyId < 0 ? Seq({Oid("0.4.0.127.0.7.2.2.1.2"), spki})
                   : Seq({Oid("0.4.0.127.0.7.2.2.1.2"), spki, Int(static_cast<uint8_t>(keyId))});
}
// An empty fileId leaves the optional element out, so a test has to pass a complete encoded
// element to get one.
Bytes TaInfo(uint8_t version, const Bytes& fileId = {}) {
  return fileId.empty() ? Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(version)})
                        : Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(version), fileId});
}

// Keeps the bytes, the parsed tree and the infos made from it together, so that the tree lives as
// long as the set. Members are destroyed in reverse order: the set goes first and the bytes last,
// and reordering them would change that.
struct Set_ {
  Bytes der;
  ASN_DER_Buffer holder;
  TASN_SecurityInfos set;
  Set_(Bytes bytes, int32_t kind, bool embedded = false) : der(std::move(bytes)) {
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    set.Init(kind, holder.tree, embedded);
  }
};

// Kind 200 is EF.CardAccess and 14 is DG14; the kind decides which infos the set checks ask for.
// The object sits on the heap, so pointers into the set stay valid when the result is handed on.
std::unique_ptr<Set_> Infos(std::initializer_list<Bytes> infos, int32_t kind = 200) {
  return std::make_unique<Set_>(Set(infos), kind);
}

}  // namespace

TEST(SecurityInfosTest, PaceInfoChecks) {
  // The plain good case: version 2 with a standard parameter number gives no code on the set and
  // none on the info. The cases below change one thing each.
  auto good = Infos({Pace(kPaceEcdhGmAes128, 2, 13)});
  ASSERT_EQ(good->set.status, kOk);
  ASSERT_EQ(good->set.paceInfos.size(), 1u);
  EXPECT_EQ(good->set.notificationCount, 0u);
  EXPECT_EQ(good->set.paceInfos[0]->notificationCount, 0u);

  // setCodes is the full list expected on the set, in order. Number 33 brings two codes, since it
  // is not a standard number and no info supplies its parameters; leaving the number out brings
  // none.
  const struct {
    const char* name;
    Bytes info;
    std::vector<uint32_t> setCodes;
  } kCases[] = {
      {"version 1", Pace(kPaceEcdhGmAes128, 1, 13), {ntfLDS_SI_PACE_Info_DeprecatedVersion}},
      {"reserved id 5", Pace(kPaceEcdhGmAes128, 2, 5), {ntfLDS_SI_PACE_Info_UnsupportedStdParameters}},
      {"proprietary id 33",
       Pace(kPaceEcdhGmAes128, 2, 33),
       {ntfLDS_SI_Storage_PACE_Info_NoStdParameters, ntfLDS_SI_Storage_PACE_Info_NoMatchingDomainParams}},
      {"no parameter id", Pace(kPaceEcdhGmAes128, 2), {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto s = Infos({c.info});
    // None of these findings makes the set bad: the status stays good and the codes only report.
    ASSERT_EQ(s->set.status, kOk);
    // The stored codes are compared as a whole, so an extra code or another order fails just as a
    // missing one does.
    EXPECT_EQ(std::vector<uint32_t>(s->set.notifications, s->set.notifications + s->set.notificationCount), c.setCodes);
  }
  // A DG14 without PACEInfo does not ask for one; EF.CardAccess does.
  EXPECT_FALSE(Infos({CaInfo(1)}, 14)->set.HasNotification(ntfLDS_SI_Storage_PACE_Info_NotAvailable));
  EXPECT_TRUE(Infos({CaInfo(1)}, 200)->set.HasNotification(ntfLDS_SI_Storage_PACE_Info_NotAvailable));
}

TEST(SecurityInfosTest, SetStructure) {
  // The second info has four elements: bad set, the first one kept, no checks.
  auto bad = Infos({Pace(kPaceEcdhGmAes128, 2, 13), Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(1), Int(2), Int(3)})});
  // Status and content are separate: a caller may find infos in a bad set, and zero notifications
  // there do not mean that the checks passed.
  EXPECT_EQ(bad->set.status, kBad);
  EXPECT_EQ(bad->set.paceInfos.size(), 1u);
  EXPECT_EQ(bad->set.notificationCount, 0u);
  // Unknown protocols are skipped.
  auto skipped = Infos({Pace("0.4.0.127.0.7.2.2.4.6.1", 2, 13), Seq({Oid("1.2.3"), Int(1)}), Pace(kPaceEcdhGmAes128, 2, 13)});
  // Of the three infos the first two have OIDs the set does not take, one of them close to a PACE
  // one. They neither change the status nor leave an entry.
  EXPECT_EQ(skipped->set.status, kOk);
  EXPECT_EQ(skipped->set.paceInfos.size(), 1u);
  // Not a SET, or empty.
  for (const Bytes& der : {Seq({Pace(kPaceEcdhGmAes128, 2, 13)}), Set({})}) {
    Set_ s(der, 200);
    EXPECT_EQ(s.set.status, kBad);
  }
  // A known info that does not parse stops the set with its status.
  auto broken = Infos({Seq({Oid(kPaceEcdhGmAes128), Oid("1.2")})});
  // The OID is a known PACE one, but the version is an OID instead of an INTEGER. A known info is
  // not skipped like an unknown one.
  EXPECT_EQ(broken->set.status, kBad);
  EXPECT_TRUE(broken->set.paceInfos.empty());
}

TEST(SecurityInfosTest, ChipAuthenticationChecksAndLookups) {
  // Version 2 standing alone raises three separate codes: no domain parameters, no required option
  // and no terminal authentication info. It also sets the set's version2 mark.
  auto v2 = Infos({CaInfo(2)}, 14);
  EXPECT_EQ(v2->set.version2, 1);
  EXPECT_TRUE(v2->set.HasNotification(ntfLDS_SI_Storage_CA_DomainParams_NotAvailable));
  EXPECT_TRUE(v2->set.HasNotification(ntfLDS_SI_Storage_CA_DomainParams_NoRequiredOption));
  EXPECT_TRUE(v2->set.HasNotification(ntfLDS_SI_Storage_TA_Info_NotAvailable));
  // The counterpart without codes: info, domain parameters and key share keyId 1, and the terminal
  // info is version 2 without a file identifier.
  auto complete = Infos({CaInfo(2, 1), CaDomain(13, 1), CaKey(1), TaInfo(2)}, 14);
  EXPECT_EQ(complete->set.status, kOk);
  EXPECT_EQ(complete->set.notificationCount, 0u);
  // Two public keys, one anonymous.
  auto anonymous = Infos({CaInfo(1), CaKey(1), CaKey()}, 14);
  EXPECT_TRUE(anonymous->set.HasNotification(ntfLDS_SI_Storage_CA_AnonymousInfos));
  // Lookups by keyId: a null keyId finds the key without one.
  const auto* found = anonymous->set.FindCAPublicKey(nullptr);
  // The null lookup must give index 1, the key built without a number, and not simply the first
  // key in the list.
  ASSERT_NE(found, nullptr);
  EXPECT_FALSE(found->keyId);
  EXPECT_EQ(found, anonymous->set.chipAuthenticationPublicKeyInfos[1].get());
  // The lookup takes a parsed element, not a number, so the test borrows the keyId of the first
  // key.
  const ASN_DER_Value* one = anonymous->set.chipAuthenticationPublicKeyInfos[0]->keyId.get();
  EXPECT_EQ(anonymous->set.FindCAPublicKey(one), anonymous->set.chipAuthenticationPublicKeyInfos[0].get());
  // An info whose keyId has no domain parameters.
  auto unmatched = Infos({CaInfo(1, 2), CaDomain(13, 1)}, 14);
  // The info names key 2 while the only domain parameters are for key 1.
  EXPECT_TRUE(unmatched->set.HasNotification(ntfLDS_SI_Storage_CA_Info_NoMatchingDomainParams));
  // A version that is neither 1 nor 2 is noted on the info and the set.
  auto v3 = Infos({CaInfo(3)}, 14);
  EXPECT_TRUE(v3->set.chipAuthenticationInfos[0]->HasNotification(ntfLDS_SI_CA_Info_IncorrectVersion));
  EXPECT_TRUE(v3->set.HasNotification(ntfLDS_SI_CA_Info_IncorrectVersion));
}

TEST(SecurityInfosTest, TerminalAuthenticationFileIdentifiers) {
  // A file identifier in a version 2 info is noted on that info, but the set still parses well.
  auto v2 = Infos({TaInfo(2, Seq({Tlv(0x04, {0x01, 0x1C})}))}, 14);
  ASSERT_EQ(v2->set.status, kOk);
  EXPECT_TRUE(v2->set.terminalAuthenticationInfos[0]->HasNotification(ntfLDS_SI_TA_Info_FileIDForVersion2));
  // INTEGER elements are taken where the version 2 case above has an OCTET STRING. The content
  // bytes are kept as they come: 01 1C as fid and 1C as sfid. With the long identifier alone, as
  // in the last check, the set is bad.
  auto integers = Infos({TaInfo(1, Seq({Tlv(0x02, {0x01, 0x1C}), Tlv(0x02, {0x1C})}))}, 14);
  ASSERT_EQ(integers->set.status, kOk);
  EXPECT_EQ(integers->set.terminalAuthenticationInfos[0]->fid, (Bytes{0x01, 0x1C}));
  EXPECT_EQ(integers->set.terminalAuthenticationInfos[0]->sfid, (Bytes{0x1C}));
  EXPECT_EQ(Infos({TaInfo(1, Seq({Tlv(0x02, {0x01, 0x1C})}))}, 14)->set.status, kBad);
}

TEST(SecurityInfosTest, PrivilegedTerminalNesting) {
  // Two levels: the outer info holds a set whose only entry is again such an info, and that one
  // holds the chip authentication info.
  const Bytes inner = Seq({Oid("0.4.0.127.0.7.2.2.8"), Set({CaInfo(1)})});
  const Bytes outer = Seq({Oid("0.4.0.127.0.7.2.2.8"), Set({inner})});
  auto s = Infos({Pace(kPaceEcdhGmAes128, 2, 13), outer});
  ASSERT_EQ(s->set.status, kOk);
  ASSERT_EQ(s->set.privilegedTerminalInfos.size(), 1u);
  const TASN_SecurityInfos& nested = *s->set.privilegedTerminalInfos[0]->privilegedTerminalInfos;
  EXPECT_EQ(nested.embedded, 1);
  EXPECT_EQ(nested.kind, 200);
  // The nested set has kind 200 and no PACEInfo, yet is not asked for one, because it is marked as
  // embedded.
  EXPECT_FALSE(nested.HasNotification(ntfLDS_SI_Storage_PACE_Info_NotAvailable));
  uint32_t count = 0;
  // HasNotification would not show a duplicate, so the codes are counted: the wrong nesting is
  // reported once on the outer set.
  for (uint32_t i = 0; i < s->set.notificationCount; ++i)
    count += s->set.notifications[i] == ntfLDS_SI_Storage_PrivilegedTI_IncorrectUsage ? 1 : 0;
  EXPECT_EQ(count, 1u);
  // Changing the kind reaches the nested set too; otherwise the two would be checked by different
  // rules.
  s->set.SetKind(14);
  EXPECT_EQ(nested.kind, 14);
}

TEST(SecurityInfosTest, OtherKinds) {
  // Version 2 is the deliberate fault here and brings the incorrect-version code; the BOOLEAN 0xFF
  // is read back as authorizedOnly 1.
  const Bytes ri = Seq({Oid("0.4.0.127.0.7.2.2.5.2.3"), Seq({Int(2), Int(1), Tlv(0x01, {0xFF})}), Int(64)});
  const Bytes riDomain = Seq({Oid("0.4.0.127.0.7.2.2.5.2"), Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")})});
  const Bytes aa = Seq({Oid("2.23.136.1.1.5"), Int(1), Oid("0.4.0.127.0.7.1.1.4.1.3")});
  const Bytes eid = Seq({Oid("0.4.0.127.0.7.2.2.7"),
                         Seq({Seq({Oid("2.16.840.1.101.3.4.2.1")}), Seq({Seq({Int(1), Tlv(0x04, Bytes(32, 1))})})})});
  const Bytes locator = Seq({Oid("0.4.0.127.0.7.2.2.6"), Text(0x16, "http://ut.example/ci")});
  // The two BOOLEANs differ on purpose, FF and 00, so that swapped fields would show: consent
  // reads 1 and presence 0.
  const Bytes dtc = Seq({Oid("2.23.136.1.1.12.2.1"), Seq({Int(1), Tlv(0x01, {0xFF}), Tlv(0x01, {0x00}), Tlv(0x04, {0x03})})});
  // riDomain is given twice to bring the multiple-entries code, while the set as a whole stays
  // good.
  auto s = Infos({Pace(kPaceEcdhGmAes128, 2, 13), ri, riDomain, riDomain, aa, eid, locator, dtc});
  ASSERT_EQ(s->set.status, kOk);
  ASSERT_EQ(s->set.restrictedIdentificationInfos.size(), 1u);
  EXPECT_EQ(s->set.restrictedIdentificationInfos[0]->authorizedOnly, 1);
  EXPECT_TRUE(s->set.restrictedIdentificationInfos[0]->HasNotification(ntfLDS_SI_RI_Info_IncorrectVersion));
  EXPECT_TRUE(s->set.HasNotification(ntfLDS_SI_Storage_RI_DomainParams_MultipleEntries));
  ASSERT_EQ(s->set.activeAuthenticationInfos.size(), 1u);
  EXPECT_EQ(s->set.activeAuthenticationInfos[0]->notificationCount, 0u);
  ASSERT_EQ(s->set.eIDSecurityInfos.size(), 1u);
  EXPECT_EQ(s->set.eIDSecurityInfos[0]->dataGroupHashValues->entries.size(), 1u);
  ASSERT_EQ(s->set.cardInfoLocators.size(), 1u);
  ASSERT_EQ(s->set.dtcCapabilitiesInfos.size(), 1u);
  EXPECT_EQ(s->set.dtcCapabilitiesInfos[0]->userConsentInfo, 1);
  EXPECT_EQ(s->set.dtcCapabilitiesInfos[0]->virtualComponentPresence, 0);
  EXPECT_EQ(s->set.dtcCapabilitiesInfos[0]->securityLevelIndicator, (Bytes{0x03}));
}

TEST(SecurityInfosTest, MalformedInputIsSurvived) {
  const Bytes der = Set({Pace(kPaceEcdhGmAes128, 2, 13), CaInfo(2, 1), CaDomain(13, 1), CaKey(1), TaInfo(1)});
  // Each byte is changed in three ways: lowest bit, highest bit and all bits. Tags, lengths and
  // values are all hit in turn. Nothing is asserted; the test passes when every input is worked
  // through without a crash.
  for (size_t at = 0; at < der.size(); ++at) {
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Bytes bent = der;
      bent[at] ^= flip;
      ASN_DER_Buffer holder;
      holder.InitFromBytes(bent.data(), bent.size(), false);
      holder.Parse();
      // A broken outer element may leave no tree at all, and Init is not called then.
      if (holder.tree == nullptr) continue;
      TASN_SecurityInfos set;
      set.Init(200, holder.tree, false);
      // Only a set that still parsed well is dumped, which takes its changed values through the
      // output code as well.
      if (set.status == kOk) set.DumpAll();
    }
  }
}

// --- Dumps ---

namespace {

class SecurityInfosLog : public rfidtest::ChipLogFixture {
 protected:
  SecurityInfosLog() : ChipLogFixture(u"sitest") {}
};

// Looks for a part of a line, so text before or after it does not matter.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(SecurityInfosLog, PaceInfoBlocks) {
  auto good = Infos({Pace(kPaceEcdhGmAes128, 2, 13)});
  good->set.DumpAll();
  auto lines = Lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_NE(lines[0].find("PACEInfo ----"), std::string::npos);
  EXPECT_NE(lines[1].find("(0.4.0.127.0.7.2.2.4.2.2)"), std::string::npos);
  EXPECT_NE(lines[2].find("Version:\t\t2"), std::string::npos);
  EXPECT_NE(lines[3].find("Parameter ID:"), std::string::npos);
  EXPECT_NE(lines[4].find("Brainpool P256r1"), std::string::npos);
  // Codes are logged as "(0x...)" before their name, as the second half shows; the good info must
  // leave none.
  EXPECT_FALSE(Contains(lines, "(0x"));
  RFIDLogger->ResetAll();
  auto old = Infos({Pace(kPaceEcdhGmAes128, 1, 13), CaInfo(3)});
  old->set.DumpAll();
  lines = Lines();
  EXPECT_TRUE(Contains(lines, "(0x91000001) ntfLDS_SI_PACE_Info_DeprecatedVersion"));
  EXPECT_FALSE(Contains(lines, "(0x91000004)"));
  EXPECT_TRUE(Contains(lines, "ChipAuthenticationInfo ----"));
  // A missing optional element is written to the log in words, though it is no error.
  EXPECT_TRUE(Contains(lines, "Key ID is missed (OPTIONAL)"));
}

TEST_F(SecurityInfosLog, NestedPrivilegedTerminalInfo) {
  const Bytes outer = Seq({Oid("0.4.0.127.0.7.2.2.8"), Set({CaInfo(1)})});
  auto s = Infos({outer});
  s->set.DumpAll();
  const auto lines = Lines();
  // Both positions start one past the last line. If the outer heading is never found, the
  // comparison below fails.
  size_t privileged = lines.size(), inner = lines.size(), closings = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("PrivilegedTerminalInfo ---") != std::string::npos) privileged = i;
    if (lines[i].find("ChipAuthenticationInfo ---") != std::string::npos) inner = i;
    // A run of 83 dashes closes a block. Two are expected, one for the nested info and one for the
    // outer, and the outer one is the last line of the log.
    if (lines[i].find(std::string(83, '-')) != std::string::npos) ++closings;
  }
  EXPECT_LT(privileged, inner);
  EXPECT_EQ(closings, 2u);
  EXPECT_NE(lines.back().find(std::string(83, '-')), std::string::npos);
}

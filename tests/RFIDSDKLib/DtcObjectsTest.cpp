// DTC security info, signer info and content info built from their ASN.1
// (with a document-signer certificate of the PKI test data).
#include <gtest/gtest.h>

#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/rfid_codes.h"

using namespace pkitest;

namespace {

// A record over the DER (kept alive by the holder).
template <typename R>
struct Over {
  Bytes der;
  ASN_DER_Buffer holder;
  R record;
  explicit Over(Bytes bytes) : der(std::move(bytes)) {
    holder.InitFromBytes(der.data(), der.size(), false);
    holder.Parse();
    record.InitFromNode(holder.tree, true);
  }
};

Bytes SignedAttributes() {
  // [0] { Attribute { contentType }, Attribute { signingTime } }
  const Bytes contentType = Seq({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")})});
  const Bytes signingTime = Seq({Oid("1.2.840.113549.1.9.5"), Set({Text(0x17, "260101120000Z")})});
  return Tlv(0xA0, Cat({contentType, signingTime}));
}

Bytes SignerInfo(bool withAttributes, bool fourElements = false) {
  std::vector<Bytes> parts{ReadFile("ds_rsa.der"), Seq({Oid("2.16.840.1.101.3.4.2.1")})};
  if (withAttributes) parts.push_back(SignedAttributes());
  else if (!fourElements) parts.push_back(Seq({Oid("2.16.840.1.101.3.4.2.1")}));  // not context-specific
  parts.push_back(Seq({Oid("1.2.840.113549.1.1.11")}));
  parts.push_back(Tlv(0x04, Bytes(256, 0x5A)));
  Bytes body;
  for (const Bytes& p : parts) body.insert(body.end(), p.begin(), p.end());
  return Tlv(0x30, body);
}

TEST(DtcSignerInfo, ShapesAndChecks) {
  Over<TASN_DTCSignerInfo> good(SignerInfo(true));
  good.record.Parse();
  ASSERT_EQ(good.record.status, kOk);
  ASSERT_TRUE(good.record.signedAttributes);
  EXPECT_EQ(good.record.signedAttributes->attributes.size(), 2u);
  EXPECT_NE(good.record.signedAttributes->Find("1.2.840.113549.1.9.5"), nullptr);
  ASSERT_FALSE(good.record.signedAttributesEncoding.empty());
  EXPECT_EQ(good.record.signedAttributesEncoding[0], 0x31);
  EXPECT_EQ(good.record.signature->valueLength, 256u);
  good.record.Dump();

  // Four elements (no signed attributes): wrong shape.
  Over<TASN_DTCSignerInfo> four(SignerInfo(false, true));
  four.record.Parse();
  EXPECT_EQ(four.record.status, static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_IncorrectData));
  // Five elements, the third not context-specific: read as the signature
  // algorithm, the fourth fails as the signature (a SEQUENCE, not OCTET STRING).
  Over<TASN_DTCSignerInfo> plain(SignerInfo(false));
  plain.record.Parse();
  EXPECT_EQ(plain.record.status, static_cast<int32_t>(errLDS_ASN_DTC_SignerInfo_Signature_IncorrectData));
  // Third plain and fourth an OCTET STRING: both parse, the signed
  // attributes are missing.
  Over<TASN_DTCSignerInfo> noAttributes(Seq({ReadFile("ds_rsa.der"), Seq({Oid("2.16.840.1.101.3.4.2.1")}),
                                             Seq({Oid("1.2.840.113549.1.1.11")}), Tlv(0x04, Bytes(8, 1)),
                                             Bytes{0x05, 0x00}}));
  noAttributes.record.Parse();
  EXPECT_EQ(noAttributes.record.status, static_cast<int32_t>(errLDS_ICAO_SignerInfo_SignedAttrs_Missed));
  // Init over a node.
  TASN_DTCSignerInfo viaInit;
  viaInit.Init(good.holder.tree, true);
  EXPECT_EQ(viaInit.status, kOk);
  viaInit.Release();
}

TEST(DtcContentInfo, HashesSignerAndDataGroups) {
  const Bytes hashes = Seq({Seq({Int(1), Tlv(0x04, Bytes(32, 1))}), Seq({Int(2), Tlv(0x04, Bytes(32, 2))})});
  const Bytes contents = Seq({Tlv(0x81, Bytes{0x61, 0x02, 0x5F, 0x1F}), Tlv(0x82, Bytes{0x75, 0x00})});
  Over<TASN_DTCContentInfo> info(Seq({Int(0), contents, Tlv(0xA0, hashes), Tlv(0xA1, SignerInfo(true))}));
  info.record.Parse();
  ASSERT_EQ(info.record.status, kOk);
  ASSERT_EQ(info.record.dgContents.size(), 2u);
  EXPECT_EQ(info.record.dgContents[1]->valueLength, 2u);
  ASSERT_TRUE(info.record.dataGroupHashes);
  EXPECT_EQ(info.record.dataGroupHashes->entries.size(), 2u);
  ASSERT_TRUE(info.record.signerInfo);
  EXPECT_EQ(info.record.signerInfo->status, kOk);
  info.record.Dump();
  info.record.Release();

  struct Case {
    const char* name;
    Bytes der;
    int32_t status;
  } cases[] = {
      {"[2] element", Seq({Int(0), contents, Tlv(0xA2, hashes)}), static_cast<int32_t>(0x80000003u)},
      {"[0] with two elements", Seq({Int(0), contents, Tlv(0xA0, Cat({hashes, hashes}))}), static_cast<int32_t>(0x80000003u)},
      {"one element", Seq({Int(0)}), static_cast<int32_t>(errLDS_ASN_DTC_ContentInfo_IncorrectData)},
      {"bad signer", Seq({Int(0), contents, Tlv(0xA1, SignerInfo(false, true))}),
       static_cast<int32_t>(errLDS_ASN_DTC_ContentInfo_IncorrectData)},
  };
  for (const Case& c : cases) {
    Over<TASN_DTCContentInfo> bad(c.der);
    bad.record.Parse();
    EXPECT_EQ(bad.record.status, c.status) << c.name;
  }
}

TEST(DtcSecurityInfo, WithAndWithoutKey) {
  const Bytes infos = Set({Seq({Oid("0.4.0.127.0.7.2.2.4.2.2"), Int(2), Int(13)})});
  Over<TASN_DTCSecurityInfo> three(Seq({Text(0x13, "DTC0001"), Text(0x13, "20300101"), infos}));
  three.record.Parse();
  ASSERT_EQ(three.record.status, kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(three.record.dtcDoE->value), 8), "20300101");
  EXPECT_FALSE(three.record.aaPublicKeyInfo);
  ASSERT_TRUE(three.record.securityInfos);
  EXPECT_EQ(three.record.securityInfos->paceInfos.size(), 1u);
  three.record.Dump();
  // With an AA key taken from a certificate's SubjectPublicKeyInfo.
  const Bytes spki = Seq({Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Tlv(0x03, Bytes(66, 0x04))});
  Over<TASN_DTCSecurityInfo> four(Seq({Text(0x13, "DTC0001"), Text(0x13, "20300101"), infos, spki}));
  four.record.Parse();
  EXPECT_EQ(four.record.status, kOk);
  EXPECT_TRUE(four.record.aaPublicKeyInfo);
  Over<TASN_DTCSecurityInfo> two(Seq({Text(0x13, "DTC0001"), infos}));
  two.record.Parse();
  EXPECT_EQ(two.record.status, static_cast<int32_t>(errLDS_ASN_DTC_SecurityInfo_IncorrectData));
}

}  // namespace

// Parsed DER records: notifications, values, the OID pool, AlgorithmIdentifier,
// certificate validity and the tag search.
#include <gtest/gtest.h>

#include <memory>

#include "RFIDSDKLib/TestBytes.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_records.h"
#include "RFIDSDKLib/asn_x509.h"

using rfidtest::Hex;
using rfidtest::ToHex;

namespace {

TEST(AsnDerBuffer, NotificationsKeepOrderAndDuplicatesOnRequest) {
  ASN_DER_Buffer b;
  b.AddNotification(1, false);
  b.AddNotification(2, false);
  EXPECT_EQ(b.AddNotification(1, false), 1u);
  ASSERT_EQ(b.notificationCount, 2u);
  EXPECT_EQ(b.notifications[0], 2u);
  EXPECT_EQ(b.notifications[1], 1u);
  b.AddNotification(1, true);
  EXPECT_EQ(b.notificationCount, 3u);
  for (uint32_t i = 0; i < 10; ++i) b.AddNotification(100 + i, false);
  EXPECT_EQ(b.notificationCount, 13u);
  b.RemoveNotification(1);
  EXPECT_EQ(b.notificationCount, 11u);
  EXPECT_EQ(b.notifications[0], 2u);
  EXPECT_EQ(b.status, 1);
}

TEST(AsnDerBuffer, StatusAfterParsing) {
  const auto good = Hex("300302010A");
  const auto truncated = Hex("3005020101");
  ASN_DER_Buffer b;
  b.InitFromBytes(good.data(), good.size(), false);
  EXPECT_EQ(b.status, 1);
  b.InitFromBytes(truncated.data(), truncated.size(), true);
  EXPECT_EQ(b.status, static_cast<int32_t>(0x80000002u));
  ASN_DER_Buffer empty;
  empty.InitFromNode(nullptr, true);
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.tree, nullptr);
}

TEST(AsnDerBuffer, InitFromNodeBorrowsOrParses) {
  const auto der = Hex("3006020101040100");
  ASN_DER_Buffer parent;
  parent.InitFromBytes(der.data(), der.size(), false);
  ASN_DER_Buffer borrowed, own;
  borrowed.InitFromNode(&parent.tree->children[1], true);
  own.InitFromNode(&parent.tree->children[1], false);
  EXPECT_EQ(borrowed.tree, &parent.tree->children[1]);
  EXPECT_EQ(borrowed.length, 3u);
  EXPECT_NE(own.tree, &parent.tree->children[1]);
  EXPECT_EQ(own.data, der.data() + 5);
  EXPECT_EQ(own.status, 1);
}

TEST(AsnDerValue, Integers) {
  struct Case {
    const char* der;
    const char* value;
  } cases[] = {{"02020080", "80"}, {"0202007F", "007F"}, {"020100", "00"}};
  for (const Case& c : cases) {
    ASN_DER_Value v;
    const auto bytes = Hex(c.der);
    v.InitFromBytes(bytes.data(), bytes.size(), false);
    v.DecodeInteger(false);
    EXPECT_EQ(v.status, 1) << c.der;
    EXPECT_EQ(ToHex(v.value, v.valueLength), c.value) << c.der;
  }
  ASN_DER_Value v;
  const auto octets = Hex("0401FF");
  v.InitFromBytes(octets.data(), octets.size(), false);
  v.DecodeInteger(false);
  EXPECT_EQ(v.status, static_cast<int32_t>(0x80000003u));
  EXPECT_EQ(v.valueLength, 0u);
  // A failed record is left alone by the next decoder.
  v.DecodeOctetString(false);
  EXPECT_EQ(v.valueLength, 0u);
  // Implicitly tagged INTEGER.
  ASN_DER_Value tagged;
  const auto ctx = Hex("800201F4");
  tagged.InitFromBytes(ctx.data(), ctx.size(), false);
  tagged.DecodeInteger(true);
  EXPECT_EQ(tagged.GetInt32(), 500u);
}

TEST(AsnDerValue, ValuesDiffer) {
  auto octets = [](const char* der) {
    auto v = std::make_unique<ASN_DER_Value>();
    const auto bytes = Hex(der);
    v->InitFromBytes(bytes.data(), bytes.size(), true);
    v->DecodeOctetString(false);
    return v;
  };
  const auto a = octets("0403000102");
  const auto sameAfterFirst = octets("0403FF0102");
  const auto other = octets("0403000103");
  const auto shorter = octets("04020001");
  EXPECT_FALSE(ASN_DER_ValuesDiffer(a.get(), a.get()));
  EXPECT_FALSE(ASN_DER_ValuesDiffer(a.get(), sameAfterFirst.get())) << "the first byte is not compared";
  EXPECT_TRUE(ASN_DER_ValuesDiffer(a.get(), other.get()));
  EXPECT_TRUE(ASN_DER_ValuesDiffer(a.get(), shorter.get()));
  EXPECT_TRUE(ASN_DER_ValuesDiffer(a.get(), nullptr));
  EXPECT_FALSE(ASN_DER_ValuesDiffer(nullptr, nullptr));
}

TEST(AsnDerValue, StringsAndWideText) {
  ASN_DER_Value printable;
  const auto p = Hex("130548656C6C6F");
  printable.InitFromBytes(p.data(), p.size(), false);
  printable.DecodeString(false);
  EXPECT_EQ(printable.valueLength, 6u);
  EXPECT_EQ(printable.ToWString(), u"Hello");
  ASN_DER_Value bmp;
  const auto b = Hex("1E0400410042");
  bmp.InitFromBytes(b.data(), b.size(), false);
  bmp.DecodeString(false);
  EXPECT_EQ(bmp.ToWString(), u"AB");
  ASN_DER_Value emptyBmp;
  const auto e = Hex("1E00");
  emptyBmp.InitFromBytes(e.data(), e.size(), false);
  emptyBmp.DecodeString(false);
  EXPECT_EQ(emptyBmp.ToWString(), u"");
  ASN_DER_Value lower;
  const auto l = Hex("0C0568656C6C6F");
  lower.InitFromBytes(l.data(), l.size(), false);
  lower.DecodeString(false);
  EXPECT_TRUE(lower.TextEquals(printable));
  ASN_DER_Value utc;
  const auto u = Hex("170D3439303130313030303030305A");
  utc.InitFromBytes(u.data(), u.size(), false);
  utc.DecodeString(false);
  EXPECT_EQ(utc.ToWString(), u"");
}

TEST(AsnDerValue, BitsOctetsAndInt32) {
  ASN_DER_Value bits;
  const auto b = Hex("030306A5C0");
  bits.InitFromBytes(b.data(), b.size(), false);
  bits.DecodeBitString(false);
  EXPECT_EQ(bits.unusedBits, 6u);
  EXPECT_EQ(ToHex(bits.value, bits.valueLength), "A5C0");
  ASN_DER_Value octets;
  const auto o = Hex("040501020304FF");
  octets.InitOctetString(o.data(), o.size(), true);
  EXPECT_EQ(octets.GetInt32(), 0x020304FFu);
  EXPECT_EQ(octets.ownsValue, 1);
  octets.AddNotification(0x90000001u, false);
  octets.Free();
  EXPECT_EQ(octets.value, nullptr);
  EXPECT_EQ(octets.notificationCount, 0u);
  EXPECT_EQ(octets.data, nullptr);
  EXPECT_EQ(octets.tree, nullptr);
}

TEST(AsnDerOidPool, InternsOnceAndValuesCompareByText) {
  const auto der = Hex("06072A8648CE3D0201");
  ASN_DER_Value a, b;
  a.InitFromBytes(der.data(), der.size(), false);
  a.DecodeObjectIdentifier(false);
  const size_t size = ASN_DER_OidPool::Size();
  b.InitFromBytes(der.data(), der.size(), false);
  b.DecodeObjectIdentifier(false);
  EXPECT_EQ(ASN_DER_OidPool::Size(), size);
  EXPECT_EQ(a.oidIndex, b.oidIndex);
  EXPECT_STREQ(a.OidText(), "1.2.840.10045.2.1");
  EXPECT_TRUE(a.SameObjectIdentifier(b));
  EXPECT_EQ(a.value, der.data());
  EXPECT_EQ(a.valueLength, der.size());
  EXPECT_EQ(a.ownsValue, 0);
  EXPECT_EQ(ASN_DER_OidPool::Text(-1), nullptr);
  EXPECT_EQ(ASN_DER_OidPool::Text(1 << 30), nullptr);
}

TEST(AsnAlgorithmIdentifier, Shapes) {
  struct Case {
    const char* der;
    int32_t status;
    const char* algorithm;
    uint64_t parametersLength;
  } cases[] = {
      {"300D06092A864886F70D01010B0500", 1, "1.2.840.113549.1.1.11", 2},
      {"300B06092A864886F70D01010B", 1, "1.2.840.113549.1.1.11", 0},
      {"301106092A864886F70D01010B050005000500", static_cast<int32_t>(0x80000003u), nullptr, 0},
      {"3003020101", static_cast<int32_t>(0x80000003u), nullptr, 0},
  };
  for (const Case& c : cases) {
    const auto der = Hex(c.der);
    TASN_AlgorithmIdentifier a;
    a.InitFromBytes(der.data(), der.size(), false);
    a.DecodeParameters();
    EXPECT_EQ(a.status, c.status) << c.der;
    if (c.algorithm != nullptr) {
      EXPECT_STREQ(a.algorithm, c.algorithm);
    } else {
      EXPECT_EQ(a.algorithm, nullptr) << c.der;
    }
    EXPECT_EQ(a.parametersLength, c.parametersLength) << c.der;
    if (c.parametersLength == 2) {
      EXPECT_EQ(ToHex(a.parameters, 2), "0500");
    }
  }
}

// A certificate whose validity holds the two time texts.
struct Cert {
  std::vector<uint8_t> before, after;
  TASN_Certificate cert;
  Cert(const char* notBefore, const char* notAfter) {
    cert.tbsCertificate = std::make_unique<TASN_TBSCertificate>();
    cert.tbsCertificate->validity = std::make_unique<TASN_Validity>();
    before = Hex(notBefore);
    after = Hex(notAfter);
    auto& v = *cert.tbsCertificate->validity;
    if (!before.empty()) {
      v.notBefore = std::make_unique<ASN_DER_Value>();
      v.notBefore->InitFromBytes(before.data(), before.size(), false);
      v.notBefore->DecodeString(false);
    }
    if (!after.empty()) {
      v.notAfter = std::make_unique<ASN_DER_Value>();
      v.notAfter->InitFromBytes(after.data(), after.size(), false);
      v.notAfter->DecodeString(false);
    }
  }
};

std::string TimeDer(uint8_t tag, const std::string& text) {
  std::string hex = rfidtest::ToHex(&tag, 1);
  const uint8_t n = static_cast<uint8_t>(text.size());
  hex += rfidtest::ToHex(&n, 1);
  hex += rfidtest::ToHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return hex;
}

TEST(AsnCertificateValidity, BoundariesAndCenturies) {
  const std::time_t now = 1700000000;  // 2023-11-14 22:13:20 UTC
  Cert exact(TimeDer(0x17, "231114221320Z").c_str(), TimeDer(0x18, "20231114221320Z").c_str());
  EXPECT_FALSE(exact.cert.IsExpired(now));
  EXPECT_TRUE(exact.cert.HasStarted(now));
  EXPECT_TRUE(exact.cert.IsExpired(now + 1));
  EXPECT_FALSE(exact.cert.HasStarted(now - 1));

  Cert y49(TimeDer(0x17, "490101000000Z").c_str(), TimeDer(0x17, "500101000000Z").c_str());
  EXPECT_FALSE(y49.cert.HasStarted(now)) << "49 is 2049";
  EXPECT_TRUE(y49.cert.IsExpired(now)) << "50 is 1950";

  TASN_Certificate none;
  EXPECT_TRUE(none.IsExpired(now));
  EXPECT_FALSE(none.HasStarted(now));
  Cert noBefore("", TimeDer(0x18, "20991231235959Z").c_str());
  EXPECT_TRUE(noBefore.cert.HasStarted(now));
  EXPECT_FALSE(noBefore.cert.IsExpired(now));
}

TEST(AsnFindTag, PreOrderSearch) {
  const auto der = Hex("7F2109" "7F4E06" "5F2003414243");
  ASN_DER_Node node{};
  ASSERT_EQ(ASN_DER_Node_Parse(&node, der.data(), der.size()), ASN_DER_Good);
  const ASN_DER_Node* found = ASN_DER_Node_FindTag(&node, {ASN_DER_ClassApplication, 0x20, 0x5F20});
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(ToHex(found->value, found->valueLength), "414243");
  EXPECT_EQ(ASN_DER_Node_FindTag(&node, {ASN_DER_ClassApplication, 0x21, 0x5F21}), nullptr);
  EXPECT_EQ(ASN_DER_Node_FindTag(&node, {ASN_DER_ClassApplicationConstructed, 0x21, 0x7F21}), &node);
  ASN_DER_Node_Free(&node);
  EXPECT_STREQ(ASN_DER_ValueTypeName(15), "ut_SEQUENCE");
  EXPECT_STREQ(ASN_DER_ValueTypeName(99), "ut_UNDEFINED");
}

}  // namespace

namespace {

ASN_DER_ValuePtr OidValue(const char* hex) {
  auto value = std::make_unique<ASN_DER_Value>();
  const auto bytes = Hex(hex);
  value->Init(bytes.data(), bytes.size(), true);
  value->DecodeObjectIdentifier(false);
  return value;
}

TEST(AsnDerIndexOfOid, FirstMatchingEntryOfParsedLists) {
  TASN_ExtensionList extensions;
  extensions.extensions.push_back(nullptr);                          // 0: null entry
  extensions.extensions.push_back(std::make_unique<TASN_Extension>());  // 1: no OID parsed
  for (const char* hex : {"06 03 55 1D 0F", "06 03 55 1D 13", "06 03 55 1D 13"}) {
    extensions.extensions.push_back(std::make_unique<TASN_Extension>());
    extensions.extensions.back()->id = OidValue(hex);
  }
  auto stale = std::make_unique<TASN_Extension>();
  stale->id = OidValue("06 03 55 1D 11");
  stale->id->oidIndex = static_cast<int32_t>(ASN_DER_OidPool::Size()) + 5;  // outside the pool
  extensions.extensions.push_back(std::move(stale));
  ASSERT_STREQ(extensions.extensions[2]->id->OidText(), "2.5.29.15");

  struct Case {
    const char* oid;
    int32_t index;
  } cases[] = {{"2.5.29.15", 2}, {"2.5.29.19", 3}, {"2.5.29.17", -1}, {"2.5.29.1", -1}, {"2.5.29.150", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(ASN_DER_IndexOfOid(&extensions, c.oid), c.index) << c.oid;
  EXPECT_EQ(ASN_DER_IndexOfOid(&extensions, nullptr), -1);
  EXPECT_EQ(ASN_DER_IndexOfOid(static_cast<const TASN_ExtensionList*>(nullptr), "2.5.29.15"), -1);
  EXPECT_EQ(extensions.Find("2.5.29.19"), extensions.extensions[3].get());
  EXPECT_EQ(extensions.Find(nullptr), nullptr);

  TASN_ExtensionList empty;
  EXPECT_EQ(ASN_DER_IndexOfOid(&empty, "2.5.29.15"), -1);

  TASN_Name name;
  for (const char* hex : {"06 03 55 04 06", "06 03 55 04 03"}) {
    name.attributes.push_back(std::make_unique<TASN_NameAttribute>());
    name.attributes.back()->type = OidValue(hex);
  }
  EXPECT_EQ(ASN_DER_IndexOfOid(&name, "2.5.4.3"), 1);
  EXPECT_EQ(ASN_DER_IndexOfOid(&name, "2.5.4.6"), 0);
  EXPECT_EQ(ASN_DER_IndexOfOid(static_cast<const TASN_Name*>(nullptr), "2.5.4.6"), -1);

  TASN_AttributeList attributes;
  for (const char* hex : {"06 09 2A 86 48 86 F7 0D 01 09 03", "06 09 2A 86 48 86 F7 0D 01 09 04"}) {
    attributes.attributes.push_back(std::make_unique<TASN_Attribute>());
    attributes.attributes.back()->type = OidValue(hex);
  }
  EXPECT_EQ(ASN_DER_IndexOfOid(&attributes, "1.2.840.113549.1.9.4"), 1);
  EXPECT_EQ(attributes.Find("1.2.840.113549.1.9.3"), attributes.attributes[0].get());
  EXPECT_EQ(ASN_DER_IndexOfOid(&attributes, "1.2.840.113549.1.9.5"), -1);
}

}  // namespace

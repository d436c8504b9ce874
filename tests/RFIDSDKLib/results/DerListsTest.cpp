// List parsers of certificates and signed chip data: CRL distribution
// points, certificate policies, extensions, general names, X.509 names,
// data-group hashes, attributes and signer infos. The openssl-made fixtures
// are read by the crypto library as well, which serves as the reference.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "RFIDSDKLib/ChipLogFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "dochelpers/der/der_node.h"
#include "platform/registry.h"

using namespace pkitest;
using pkitest::Oid;

namespace {

// Status value expected from each successful parse or decode; the tests compare it directly with
// the `status` fields.
constexpr int32_t kGood = 1;

// Text up to the first zero byte, and no further than `valueLength`, so a value that carries a
// terminator compares like one without. A missing value and an empty one both give an empty
// string, so tests that care about presence check the pointer separately.
std::string Str(const ASN_DER_Value* v) {
  if (v == nullptr || v->value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(v->value), strnlen(reinterpret_cast<const char*>(v->value), v->valueLength));
}
std::string OidOf(const ASN1_OBJECT* o) {
  char buf[128] = {0};
  OBJ_obj2txt(buf, sizeof buf, o, 1);
  return buf;
}
// Takes the stated length as it is, so a zero byte inside the text would be kept here but cut by
// `Str`. The string must not be null.
std::string Asn1Text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<size_t>(ASN1_STRING_length(s)));
}

// Decodes one certificate file twice, with our parser and with the crypto library, from the same
// bytes. `der` is declared first, so it is filled before both decoders run and destroyed after
// `cert`. The `unique_ptr` member and the declared destructor leave the struct without copy or
// move, so `x` is freed once.
struct Fixture {
  Bytes der;
  std::unique_ptr<TASN_Certificate> cert;
  X509* x = nullptr;
  explicit Fixture(const char* name) : der(ReadFile(std::string("lists/") + name)) {
    cert = TASN_Certificate::FromBytes(der.data(), der.size());
    // `d2i_X509` moves the pointer it is given past the bytes it has read, so it gets a local
    // copy. It returns null on failure, which `X509_free` accepts.
    const uint8_t* p = der.data();
    x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  }
  ~Fixture() { X509_free(x); }
  // Needs a certificate that parsed as far as its extensions, since nothing is checked on the way
  // there. The callers test the result for null before they use it.
  const TASN_Extension* Ext(const char* oid) const { return cert->tbsCertificate->extensions->Find(oid); }
};

// Each attribute of our name in the order and with the values the crypto
// library reads.
void ExpectSameName(const TASN_Name& ours, const X509_NAME* theirs) {
  // A fatal assertion leaves only this helper; the calling test goes on. The count check on the
  // next line has to stay ahead of the loop, which indexes our list with the library's count.
  ASSERT_EQ(ours.status, kGood);
  ASSERT_EQ(ours.attributes.size(), static_cast<size_t>(X509_NAME_entry_count(theirs)));
  for (int i = 0; i < X509_NAME_entry_count(theirs); ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(theirs, i);
    const TASN_NameAttribute& a = *ours.attributes[static_cast<size_t>(i)];
    EXPECT_EQ(std::string(a.type->OidText()), OidOf(X509_NAME_ENTRY_get_object(e)));
    EXPECT_EQ(Str(a.value.get()), Asn1Text(X509_NAME_ENTRY_get_data(e)));
  }
}

// Both subject and issuer are compared for each file. The order of attributes counts here, unlike
// in `TASN_Name_Equals`, because entries are paired by index.
TEST(DerListsOracle, NamesAgreeWithCryptoLibrary) {
  for (const char* file : {"ext_lists.der", "reordered.der"}) {
    Fixture f(file);
    ASSERT_EQ(f.cert->status, kGood) << file;
    ASSERT_NE(f.x, nullptr);
    ExpectSameName(*f.cert->tbsCertificate->subject, X509_get_subject_name(f.x));
    ExpectSameName(*f.cert->tbsCertificate->issuer, X509_get_issuer_name(f.x));
  }
}

// Equality must hold whichever name comes first, so most pairs are tried in both directions. The
// fixtures are expected to carry one subject in two attribute orders, and the first one to repeat
// that subject as its issuer.
TEST(DerListsOracle, NamesCompareWithoutOrder) {
  Fixture a("ext_lists.der"), b("reordered.der");
  const TASN_Name* sa = a.cert->tbsCertificate->subject.get();
  const TASN_Name* sb = b.cert->tbsCertificate->subject.get();
  EXPECT_TRUE(TASN_Name_Equals(sa, sb));
  EXPECT_TRUE(TASN_Name_Equals(sb, sa));
  EXPECT_TRUE(TASN_Name_Equals(sa, a.cert->tbsCertificate->issuer.get()));
  // One attribute more, or one value changed: not equal.
  const Bytes base = Name({{"2.5.4.6", "UT"}, {"2.5.4.3", "X"}});
  // Contains both attributes of `base` and one more. A comparison that only looked up each
  // attribute of the first name in the second would accept `base` against this one, as UT and X
  // are both found. Testing both directions catches such a one-sided match.
  const Bytes more = Name({{"2.5.4.3", "X"}, {"2.5.4.6", "UT"}, {"2.5.4.10", "O"}});
  const Bytes other = Name({{"2.5.4.3", "Y"}, {"2.5.4.6", "UT"}});
  const Bytes swapped = Name({{"2.5.4.3", "X"}, {"2.5.4.6", "UT"}});
  // Builds a name from raw bytes in strict mode, that is with an outer SEQUENCE required. Where
  // the argument is written inline, its buffer lives until the end of the full expression, so the
  // comparison has to be part of that same expression.
  auto parse = [](const Bytes& der) {
    auto n = std::make_unique<TASN_Name>();
    n->Init(der.data(), der.size(), true);
    n->Parse(false);
    return n;
  };
  auto nb = parse(base), nm = parse(more), no = parse(other), ns = parse(swapped);
  EXPECT_TRUE(TASN_Name_Equals(nb.get(), ns.get()));
  EXPECT_FALSE(TASN_Name_Equals(nb.get(), nm.get()));
  EXPECT_FALSE(TASN_Name_Equals(nm.get(), nb.get()));
  EXPECT_FALSE(TASN_Name_Equals(nb.get(), no.get()));
  // Texts compare ignoring case.
  const Bytes lower = Name({{"2.5.4.3", "x"}, {"2.5.4.6", "ut"}});
  auto nl = parse(lower);
  EXPECT_TRUE(TASN_Name_Equals(nb.get(), nl.get()));
  EXPECT_TRUE(TASN_Name_Equals(nl.get(), nb.get()));
  // Same type, different text; different type, same text.
  EXPECT_FALSE(TASN_Name_Equals(parse(Name({{"2.5.4.3", "X"}})).get(), parse(Name({{"2.5.4.3", "XY"}})).get()));
  EXPECT_FALSE(TASN_Name_Equals(parse(Name({{"2.5.4.3", "X"}})).get(), parse(Name({{"2.5.4.10", "X"}})).get()));
  // An attribute that could not be read (three elements) has neither type
  // nor value: it matches another such attribute, never a read one.
  const Bytes unread = Set({Seq({Oid("2.5.4.3"), Text(0x13, "X"), Int(1)})});
  const Bytes withUnread = Seq({Set({Seq({Oid("2.5.4.6"), Text(0x13, "UT")})}), unread});
  auto u1 = parse(withUnread), u2 = parse(withUnread);
  ASSERT_EQ(u1->attributes.size(), 2u);
  // The unreadable attribute still takes its place in the list, with an empty `type`. Code that
  // walks the attributes must test the pointer before calling `OidText()`.
  ASSERT_FALSE(u1->attributes[1]->type);
  EXPECT_TRUE(TASN_Name_Equals(u1.get(), u2.get()));
  // Both names have two attributes and share UT, so the count cannot tell them apart. The result
  // depends on the unread attribute not matching X.
  EXPECT_FALSE(TASN_Name_Equals(u1.get(), nb.get()));
  EXPECT_FALSE(TASN_Name_Equals(nb.get(), u1.get()));
  EXPECT_FALSE(TASN_Name_Equals(nullptr, nb.get()));
}

// Extensions are paired by position, so this also checks that the parser keeps the order of the
// certificate.
TEST(DerListsOracle, ExtensionsAgreeWithCryptoLibrary) {
  Fixture f("ext_lists.der");
  const TASN_ExtensionList& list = *f.cert->tbsCertificate->extensions;
  EXPECT_EQ(list.status, kGood);
  ASSERT_EQ(list.extensions.size(), static_cast<size_t>(X509_get_ext_count(f.x)));
  for (int i = 0; i < X509_get_ext_count(f.x); ++i) {
    X509_EXTENSION* e = X509_get_ext(f.x, i);
    const TASN_Extension& ours = *list.extensions[static_cast<size_t>(i)];
    EXPECT_EQ(std::string(ours.id->OidText()), OidOf(X509_EXTENSION_get_object(e)));
    // `critical` is a number, not a flag type. An extension that leaves the field out has the
    // default FALSE and must read as 0.
    EXPECT_EQ(ours.critical, X509_EXTENSION_get_critical(e) ? 1 : 0);
    const ASN1_OCTET_STRING* v = X509_EXTENSION_get_data(e);
    // The compared bytes are the content of the OCTET STRING, without its tag and length. The same
    // range is what the tests below hand to the parsers of the single extensions.
    EXPECT_EQ(Bytes(ours.value->value, ours.value->value + ours.value->valueLength),
              Bytes(v->data, v->data + v->length));
  }
}

TEST(DerListsOracle, DistributionPointsAgreeWithCryptoLibrary) {
  Fixture f("ext_lists.der");
  const TASN_Extension* ext = f.Ext("2.5.29.31");
  ASSERT_NE(ext, nullptr);
  TASN_CRLDistributionPoints points;
  points.Parse(ext->value->value, ext->value->valueLength);
  EXPECT_EQ(points.status, kGood);
  // Decodes the extension into a structure owned by the caller, hence the matching free at the
  // end. Null means that the extension is absent, repeated or unreadable.
  auto* theirs = static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(f.x, NID_crl_distribution_points, nullptr, nullptr));
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(points.points.size(), static_cast<size_t>(sk_DIST_POINT_num(theirs)));
  for (int i = 0; i < sk_DIST_POINT_num(theirs); ++i) {
    const DIST_POINT* dp = sk_DIST_POINT_value(theirs, i);
    const TASN_DistributionPoint& ours = *points.points[static_cast<size_t>(i)];
    EXPECT_EQ(ours.status, kGood);
    ASSERT_TRUE(ours.fullName);
    // 0 selects `fullname` in the union of the library's distribution point name, and 1 a relative
    // name. The union may be read as `fullname` only after this check.
    ASSERT_EQ(dp->distpoint->type, 0);
    const GENERAL_NAMES* full = dp->distpoint->name.fullname;
    ASSERT_EQ(ours.fullName->names.size(), static_cast<size_t>(sk_GENERAL_NAME_num(full)));
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(full, 0);
    ASSERT_EQ(g->type, GEN_URI);
    // `choice` holds the context tag number of the general name: 6 is a URI, encoded with tag
    // 0x86, and 4 further down is a directory name, encoded with 0xA4.
    EXPECT_EQ(ours.fullName->names[0]->choice, 6);
    EXPECT_EQ(Str(ours.fullName->names[0]->uniformResourceIdentifier.get()), Asn1Text(g->d.uniformResourceIdentifier));
    // Reasons and issuer are both optional. Presence is compared first, so a field that only one
    // side reports fails even though its content is not looked at.
    EXPECT_EQ(static_cast<bool>(ours.reasons), dp->reasons != nullptr);
    if (dp->reasons != nullptr) {
      // The library keeps a BIT STRING without the leading octet that counts the unused bits, so
      // our value must leave it out too. For an encoding 03 02 05 60 both sides hold the single
      // byte 60.
      EXPECT_EQ(Bytes(ours.reasons->value, ours.reasons->value + ours.reasons->valueLength),
                Bytes(dp->reasons->data, dp->reasons->data + dp->reasons->length));
    }
    EXPECT_EQ(static_cast<bool>(ours.cRLIssuer), dp->CRLissuer != nullptr);
    if (dp->CRLissuer != nullptr) {
      ASSERT_EQ(ours.cRLIssuer->names.size(), 1u);
      const TASN_GeneralName& issuer = *ours.cRLIssuer->names[0];
      EXPECT_EQ(issuer.choice, 4);
      ASSERT_TRUE(issuer.directoryName);
      ExpectSameName(*issuer.directoryName, sk_GENERAL_NAME_value(dp->CRLissuer, 0)->d.directoryName);
    }
  }
  CRL_DIST_POINTS_free(theirs);
}

TEST(DerListsOracle, PoliciesAgreeWithCryptoLibrary) {
  Fixture f("ext_lists.der");
  const TASN_Extension* ext = f.Ext("2.5.29.32");
  ASSERT_NE(ext, nullptr);
  TASN_CertificatePolicies policies;
  policies.Parse(ext->value->value, ext->value->valueLength);
  EXPECT_EQ(policies.status, kGood);
  auto* theirs = static_cast<CERTIFICATEPOLICIES*>(X509_get_ext_d2i(f.x, NID_certificate_policies, nullptr, nullptr));
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(policies.policies.size(), static_cast<size_t>(sk_POLICYINFO_num(theirs)));
  for (int i = 0; i < sk_POLICYINFO_num(theirs); ++i) {
    const POLICYINFO* pi = sk_POLICYINFO_value(theirs, i);
    const TASN_PolicyInformation& ours = *policies.policies[static_cast<size_t>(i)];
    EXPECT_EQ(std::string(ours.policyIdentifier->OidText()), OidOf(pi->policyid));
    // A policy without qualifiers has a null list in the library, which counts as 0. Ours is
    // treated the same way on the next line, so a missing list and an empty one are not told
    // apart.
    const int n = pi->qualifiers ? sk_POLICYQUALINFO_num(pi->qualifiers) : 0;
    ASSERT_EQ(ours.policyQualifiers ? ours.policyQualifiers->qualifiers.size() : 0u, static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const POLICYQUALINFO* q = sk_POLICYQUALINFO_value(pi->qualifiers, k);
      const TASN_PolicyQualifierInfo& oq = *ours.policyQualifiers->qualifiers[static_cast<size_t>(k)];
      EXPECT_EQ(std::string(oq.qualifierId->OidText()), OidOf(q->pqualid));
      // The qualifier's OID decides which member of the library's union is valid. Everything other
      // than a CPS pointer is read as a user notice with an explicit text and a notice reference,
      // so the fixture may hold no other kind.
      if (OBJ_obj2nid(q->pqualid) == NID_id_qt_cps) {
        EXPECT_EQ(Str(oq.cpsUri.get()), Asn1Text(q->d.cpsuri));
      } else {
        EXPECT_EQ(Str(oq.explicitText.get()), Asn1Text(q->d.usernotice->exptext));
        EXPECT_EQ(Str(oq.noticeOrganization.get()), Asn1Text(q->d.usernotice->noticeref->organization));
        ASSERT_EQ(oq.noticeNumbers.size(), static_cast<size_t>(sk_ASN1_INTEGER_num(q->d.usernotice->noticeref->noticenos)));
        // The numbers are compared by count, and the second one also by value. The fixture
        // therefore needs at least two notice numbers, with 2 in second place.
        EXPECT_EQ(oq.noticeNumbers[1]->GetInt32(), 2u);
      }
    }
  }
  CERTIFICATEPOLICIES_free(theirs);
}

TEST(DerListsOracle, AlternativeNamesAgreeWithCryptoLibrary) {
  Fixture f("ext_lists.der");
  const TASN_Extension* ext = f.Ext("2.5.29.17");
  ASSERT_NE(ext, nullptr);
  TASN_GeneralNames names;
  names.Init(ext->value->value, ext->value->valueLength, false);
  // Tagged mode, in which the outer tag is not required to be that of a SEQUENCE. The edge case
  // tests below show the difference between the two modes.
  names.Parse(true);
  EXPECT_EQ(names.status, kGood);
  auto* theirs = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(f.x, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(names.names.size(), static_cast<size_t>(sk_GENERAL_NAME_num(theirs)));
  for (int i = 0; i < sk_GENERAL_NAME_num(theirs); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(theirs, i);
    const TASN_GeneralName& ours = *names.names[static_cast<size_t>(i)];
    // The library's GEN_ constants are the context tag numbers as well, so both sides can be
    // compared without a mapping. The value check that follows then picks our field by the
    // library's type.
    EXPECT_EQ(ours.choice, g->type);
    switch (g->type) {
      case GEN_DNS: EXPECT_EQ(Str(ours.dNSName.get()), Asn1Text(g->d.dNSName)); break;
      case GEN_URI: EXPECT_EQ(Str(ours.uniformResourceIdentifier.get()), Asn1Text(g->d.uniformResourceIdentifier)); break;
      case GEN_EMAIL: EXPECT_EQ(Str(ours.rfc822Name.get()), Asn1Text(g->d.rfc822Name)); break;
      case GEN_DIRNAME: ExpectSameName(*ours.directoryName, g->d.directoryName); break;
      // A name kind added to the fixture without a comparison here fails the test instead of
      // passing unchecked.
      default: ADD_FAILURE() << "unexpected name kind " << g->type;
    }
  }
  GENERAL_NAMES_free(theirs);
}

// --- Hand-made edge cases of the list parsers ---

template <typename R>
std::unique_ptr<R> Over(const Bytes& der) {
  // Only loads the bytes; the caller still has to run the parse or decode step. Many callers pass
  // a temporary that is gone by the time they do so, so an object initialised with `true` must not
  // depend on the caller's buffer afterwards.
  auto r = std::make_unique<R>();
  r->Init(der.data(), der.size(), true);
  return r;
}

// Content of a distribution point, from the outside in: [0] the point's name, [0] the full name,
// [6] a URI. The 8 characters give 10 bytes with the inner header, then 12 and 14 with the two
// outer ones. `Seq({kUri})` makes a complete point of it.
const Bytes kUri = Tlv(0xA0, Tlv(0xA0, Tlv(0x86, {'h', 't', 't', 'p', ':', '/', '/', 'a'})));

// Three rules are checked for each list type. An empty list is good; a wrong outer tag is an error
// and yields no elements; a malformed element makes the list bad but keeps its place, so the count
// still matches the input. An empty distribution point counts as malformed.
TEST(DerListsEdges, SequenceListsOfCertificates) {
  struct Case {
    const char* what;
    Bytes der;
    int32_t status;
    size_t count;
  } cases[] = {
      {"empty SEQUENCE", Seq({}), kGood, 0},
      {"SET for a SEQUENCE", Set({Seq({kUri})}), kBad, 0},
      {"second element malformed", Seq({Seq({kUri}), Seq({})}), kBad, 2},
      {"two good elements", Seq({Seq({kUri}), Seq({kUri})}), kGood, 2},
  };
  for (const Case& c : cases) {
    TASN_CRLDistributionPoints points;
    points.Parse(c.der.data(), c.der.size());
    EXPECT_EQ(points.status, c.status) << c.what;
    EXPECT_EQ(points.points.size(), c.count) << c.what;
    // Reuses the table for policies. Cases with two elements get a policy list of their own, whose
    // second element starts with an INTEGER instead of an OID when the case expects an error. The
    // empty SEQUENCE and the SET have no elements to translate and are passed on unchanged.
    const Bytes policies = c.der.size() > 2 && c.der[0] == 0x30 && c.count == 2
                               ? Seq({Seq({Oid("1.2.3")}), c.status == kGood ? Seq({Oid("1.2.4")}) : Seq({Int(1)})})
                               : c.der;
    TASN_CertificatePolicies p;
    p.Parse(policies.data(), policies.size());
    EXPECT_EQ(p.status, c.status) << c.what;
    EXPECT_EQ(p.policies.size(), c.count) << c.what;
    if (c.count == 2) {
      EXPECT_EQ(p.policies[0]->status, kGood) << c.what;
    }
  }
  // Extensions: the same three rules over a node.
  const Bytes good = Seq({Oid("2.5.29.19"), Tlv(0x01, {0xFF}), Tlv(0x04, Seq({}))});
  // The good extension has all three fields, with TRUE encoded as FF, and the malformed one stops
  // after its OID, without the value.
  struct ExtCase {
    const char* what;
    Bytes der;
    int32_t status;
    size_t count;
  } extCases[] = {{"empty", Seq({}), kGood, 0},
                  {"SET", Set({good}), kBad, 0},
                  {"second malformed", Seq({good, Seq({Oid("2.5.29.14")})}), kBad, 2}};
  for (const ExtCase& c : extCases) {
    // The extension list is parsed from a decoded node, not from bytes. `holder` owns that tree
    // and is declared first, so it outlives `list` in each round.
    auto holder = Over<ASN_DER_Buffer>(c.der);
    TASN_ExtensionList list;
    list.Parse(holder->tree);
    EXPECT_EQ(list.status, c.status) << c.what;
    ASSERT_EQ(list.extensions.size(), c.count) << c.what;
    if (c.count == 2) {
      EXPECT_EQ(list.extensions[0]->status, kGood);
      EXPECT_EQ(list.extensions[0]->critical, 1);
      EXPECT_NE(list.extensions[1]->status, kGood);
    }
  }
  // General names: strict mode wants a SEQUENCE, the tagged mode does not.
  const Bytes tagged = Tlv(0xA1, Tlv(0x86, {'u', 'r', 'i'}));
  // The bytes are A1 05 86 03 and "uri". The tag A1 stands in place of the SEQUENCE tag, as
  // implicit tagging does, so strict mode refuses the list at its first byte while tagged mode
  // goes straight to the names inside.
  auto strict = Over<TASN_GeneralNames>(tagged);
  strict->Parse(false);
  EXPECT_EQ(strict->status, kBad);
  EXPECT_TRUE(strict->names.empty());
  auto lenient = Over<ASN_DER_Buffer>(tagged);
  TASN_GeneralNames init;
  // `ParseNode` starts from a tree that is already decoded, as when the names are a field of a
  // larger structure. No `Init` on the names object is needed for it.
  init.ParseNode(lenient->tree, true);
  EXPECT_EQ(init.status, kGood);
  ASSERT_EQ(init.names.size(), 1u);
  EXPECT_EQ(Str(init.names[0]->uniformResourceIdentifier.get()), "uri");
}

// Each entry is a pair of data group number and hash. Any other number of elements is an error for
// that entry, which then has neither field set, but reading goes on with the next one.
TEST(DerListsEdges, DataGroupHashes) {
  const Bytes hash32(32, 0xAB);
  const Bytes good1 = Seq({Int(1), Tlv(0x04, Bytes(20, 1))});
  const Bytes good15 = Seq({Int(0x0F), Tlv(0x04, hash32)});
  const Bytes three = Seq({Int(2), Tlv(0x04, {1}), Tlv(0x04, {2})});
  auto set = Over<TASN_DataGroupHashList>(Set({good1}));
  set->Parse();
  EXPECT_EQ(set->status, kBad);
  EXPECT_TRUE(set->entries.empty());
  auto list = Over<TASN_DataGroupHashList>(Seq({good1, three, good15}));
  list->Parse();
  EXPECT_EQ(list->status, kBad);
  ASSERT_EQ(list->entries.size(), 3u);
  EXPECT_EQ(list->entries[0]->status, kGood);
  EXPECT_EQ(list->entries[1]->status, kBad);
  EXPECT_FALSE(list->entries[1]->number);
  EXPECT_FALSE(list->entries[1]->hash);
  EXPECT_EQ(list->entries[2]->status, kGood);
  // The entry after the malformed one is read in full: its number byte 0F gives 15.
  EXPECT_EQ(list->entries[2]->number->GetInt32(), 15u);
  // A number that is no INTEGER marks its pair.
  auto notInt = Over<TASN_DataGroupHashList>(Seq({Seq({Tlv(0x04, {1}), Tlv(0x04, {2})})}));
  // This entry has the right two elements, so only the type of the first can be what is refused.
  notInt->Parse();
  EXPECT_EQ(notInt->status, kBad);
  EXPECT_EQ(notInt->entries[0]->status, kBad);
}

// One attribute is taken from each RDN. The first SET holds UT and "Second", the other one "Org",
// so three encoded attributes give two entries and "Second" is dropped without an error.
TEST(DerListsEdges, NamesKeepTheFirstAttributeOfAnRdn) {
  const Bytes twoInOne = Seq({Set({Seq({Oid("2.5.4.6"), Text(0x13, "UT")}), Seq({Oid("2.5.4.3"), Text(0x0C, "Second")})}),
                              Set({Seq({Oid("2.5.4.10"), Text(0x0C, "Org")})})});
  auto name = Over<TASN_Name>(twoInOne);
  name->Parse(false);
  EXPECT_EQ(name->status, kGood);
  ASSERT_EQ(name->attributes.size(), 2u);
  EXPECT_STREQ(name->attributes[0]->type->OidText(), "2.5.4.6");
  EXPECT_EQ(Str(name->attributes[0]->value.get()), "UT");
  EXPECT_EQ(Str(name->attributes[1]->value.get()), "Org");

  // The tag A4 replaces the SEQUENCE tag of the name and the RDN follows directly. This is the
  // form the tagged mode exists for.
  const Bytes tagged = Tlv(0xA4, Cat({Set({Seq({Oid("2.5.4.3"), Text(0x13, "Tagged")})})}));
  auto strict = Over<TASN_Name>(tagged);
  strict->Parse(false);
  EXPECT_EQ(strict->status, kBad);
  EXPECT_TRUE(strict->attributes.empty());
  auto lenient = Over<TASN_Name>(tagged);
  lenient->Parse(true);
  EXPECT_EQ(lenient->status, kGood);
  ASSERT_EQ(lenient->attributes.size(), 1u);
  EXPECT_EQ(Str(lenient->attributes[0]->value.get()), "Tagged");

  // An RDN that is no SET, and an attribute of three elements.
  const Bytes bad = Seq({Seq({Seq({Oid("2.5.4.3"), Text(0x13, "A")})}), Set({Seq({Oid("2.5.4.3"), Text(0x13, "B"), Int(1)})}),
                         Set({Seq({Oid("2.5.4.3"), Text(0x13, "C")})})});
  auto mixed = Over<TASN_Name>(bad);
  mixed->Parse(false);
  EXPECT_EQ(mixed->status, kBad);
  // Both faulty RDNs keep their places, so the index into `attributes` still equals the position
  // of the RDN in the input, and the third one is read normally.
  ASSERT_EQ(mixed->attributes.size(), 3u);
  EXPECT_EQ(mixed->attributes[0]->status, kBad);
  EXPECT_EQ(mixed->attributes[1]->status, kBad);
  EXPECT_EQ(mixed->attributes[2]->status, kGood);
}

TEST(DerListsEdges, Attributes) {
  const Bytes onlyType = Seq({Oid("1.2.840.113549.1.9.3")});
  // A third element is tolerated here, unlike in names and data group hashes: this attribute must
  // come out good with the INTEGER 7 ignored. Fewer than two elements is an error.
  const Bytes three = Seq({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")}), Int(7)});
  auto list = Over<TASN_AttributeList>(Set({onlyType, three}));
  list->Parse();
  EXPECT_EQ(list->status, kBad);
  ASSERT_EQ(list->attributes.size(), 2u);
  EXPECT_EQ(list->attributes[0]->status, kBad);
  // The type stays empty although the OID itself was readable, so a type that is set cannot be
  // expected on an attribute with too few elements.
  EXPECT_FALSE(list->attributes[0]->type);
  EXPECT_EQ(list->attributes[1]->status, kGood);
  EXPECT_STREQ(list->attributes[1]->type->OidText(), "1.2.840.113549.1.9.3");
  ASSERT_TRUE(list->attributes[1]->values);
  EXPECT_EQ(list->attributes[1]->values->data[0], 0x31);
  // `values` covers the complete encoding with tag and length. The OID has 6 content bytes, so 8
  // with its header and 10 with that of the SET, and `data[0]` is the SET tag 31.
  EXPECT_EQ(list->attributes[1]->values->length, Set({Oid("2.23.136.1.1.1")}).size());

  // The values are kept undecoded whatever their type; the type must be an
  // OBJECT IDENTIFIER.
  const Bytes intValues = Seq({Oid("1.2.840.113549.1.9.3"), Int(7)});
  const Bytes notOid = Seq({Int(1), Set({Int(2)})});
  // The outer SEQUENCE does not keep the list from reading both attributes, in contrast to the
  // signer infos below, which insist on a SET. The error expected here comes from the second
  // attribute, whose type is an INTEGER.
  auto loose = Over<TASN_AttributeList>(Seq({intValues, notOid}));
  loose->Parse();
  EXPECT_EQ(loose->status, kBad);
  ASSERT_EQ(loose->attributes.size(), 2u);
  EXPECT_EQ(loose->attributes[0]->status, kGood);
  ASSERT_TRUE(loose->attributes[0]->values);
  EXPECT_EQ(loose->attributes[0]->values->data[0], 0x02);
  EXPECT_EQ(loose->attributes[1]->status, kBad);
  auto good = Over<TASN_AttributeList>(Set({intValues}));
  good->Parse();
  EXPECT_EQ(good->status, kGood);

  // An attribute of indefinite length without its end-of-contents: its
  // children decode, the element itself does not. The list is broken, and
  // so is a signer info whose unsigned attributes hold it.
  Bytes unended{0x30, 0x80};
  const Bytes unendedBody = Cat({Oid("1.2.840.113549.1.9.3"), Set({Oid("2.23.136.1.1.1")})});
  unended.insert(unended.end(), unendedBody.begin(), unendedBody.end());
  // The unended attribute is put last on purpose: without an end marker, anything behind it would
  // be taken for more of its content.
  auto broken = Over<TASN_AttributeList>(Set({intValues, unended}));
  broken->Parse();
  EXPECT_EQ(broken->status, kBad);
  ASSERT_EQ(broken->attributes.size(), 2u);
  EXPECT_EQ(broken->attributes[0]->status, kGood);
  EXPECT_NE(broken->attributes[1]->status, kGood);
  const Bytes sod = ReadFile("sod_ec.der");
  auto sd = TASN_SignedData::Init(sod.data(), sod.size());
  ASSERT_EQ(sd->status, kGood);
  const ASN_DER_Node* signer = &sd->signerInfos->tree->children[0];
  ASSERT_NE(signer->value, nullptr);
  // Content of the signer info without its header. The unsigned attributes, tag A1, can then be
  // appended and the whole wrapped in a new SEQUENCE whose length fits. This relies on the signer
  // info in the file having no unsigned attributes yet.
  const Bytes signerBody(signer->value, signer->value + signer->valueLength);
  auto signers = Over<TASN_SignerInfoList>(Set({Tlv(0x30, Cat({signerBody, Tlv(0xA1, unended)}))}));
  signers->Parse();
  EXPECT_EQ(signers->status, kBad);
  ASSERT_EQ(signers->signerInfos.size(), 1u);
  // The list itself reports only that it is bad; the exact cause has to be read from the status of
  // the single signer info.
  EXPECT_EQ(signers->signerInfos[0]->status, static_cast<int32_t>(errLDS_ASN_SignerInfo_UnsignedAttrs_IncorrectData));
}

TEST(DerListsEdges, SignerInfosMustBeASet) {
  const Bytes signer = ReadFile("sod_ec.der");
  auto sd = TASN_SignedData::Init(signer.data(), signer.size());
  ASSERT_EQ(sd->status, kGood);
  ASSERT_EQ(sd->signerInfos->signerInfos.size(), 1u);
  // The same signer info inside a SEQUENCE instead of a SET.
  const ASN_DER_Node* set = sd->signerInfos->tree;
  // Copies the whole encoding of the SET. Overwriting the first byte, 31 by 30, changes the tag
  // and leaves lengths and content intact, so the tag is the only reason left for refusing it.
  Bytes asSequence(sd->signerInfos->data, sd->signerInfos->data + sd->signerInfos->length);
  asSequence[0] = 0x30;
  auto list = Over<TASN_SignerInfoList>(asSequence);
  list->Parse();
  EXPECT_EQ(list->status, kBad);
  EXPECT_TRUE(list->signerInfos.empty());
  ASSERT_NE(set, nullptr);
  // A SET with one good and one truncated signer info.
  const Bytes good(set->children[0].start, set->children[0].start + set->children[0].totalSize);
  // The first element is copied with its header, from `start` over `totalSize`, so it can go into
  // the new SET unchanged. The second ends after the version number; it makes the list bad but
  // must not affect the first.
  auto two = Over<TASN_SignerInfoList>(Set({good, Seq({Int(1)})}));
  two->Parse();
  EXPECT_EQ(two->status, kBad);
  ASSERT_EQ(two->signerInfos.size(), 2u);
  EXPECT_EQ(two->signerInfos[0]->status, kGood);
  EXPECT_NE(two->signerInfos[1]->status, kGood);
}

TEST(DerListsEdges, ValueType) {
  auto printable = Over<ASN_DER_Value>(Text(0x13, "UT"));
  printable->DecodeString(false);
  // `ValueType` gives the type of the decoded node. These numbers are not ASN.1 tag numbers
  // throughout: a PrintableString has the tag 0x13, which is 19, but the type 18, while INTEGER is
  // 2 in both.
  EXPECT_EQ(printable->ValueType(), static_cast<int32_t>(ASN_DER_Node_GetType(printable->tree)));
  EXPECT_EQ(printable->ValueType(), 18);  // PrintableString
  auto integer = Over<ASN_DER_Value>(Int(5));
  integer->DecodeInteger(false);
  EXPECT_EQ(integer->ValueType(), 2);
  auto failed = Over<ASN_DER_Value>(Int(5));
  failed->DecodeOctetString(false);  // not an OCTET STRING: nothing decoded
  EXPECT_EQ(failed->ValueType(), -1);
  // A value that was never initialised gives the same -1 as a failed decode, so the type alone
  // does not tell the two apart.
  ASN_DER_Value empty;
  EXPECT_EQ(empty.ValueType(), -1);
}

// --- The hash list in the chip log ---

class HashLog : public rfidtest::ChipLogFixture {
 protected:
  HashLog() : ChipLogFixture(u"hashlog") {}
};

// The middle pair has three elements and thus neither number nor hash, so the dump has to step
// over it instead of reading its fields. The other two must appear in input order.
TEST_F(HashLog, LinesCarryNumberAndHash) {
  const Bytes hash32(32, 0xAB);
  auto list = Over<TASN_DataGroupHashList>(
      Seq({Seq({Int(0x0F), Tlv(0x04, hash32)}), Seq({Int(2), Tlv(0x04, {1}), Tlv(0x04, {2})}), Seq({Int(1), Tlv(0x04, {7})})}));
  list->Parse();
  list->Dump();
  // `Dump` takes no target; its lines are looked up in the logger's current section. The count of
  // two below means that nothing else may have been written to that section.
  TRFIDLogSection* s = RFIDLogger->CurrentSection();
  std::vector<std::pair<std::string, int32_t>> lines;
  // Text and binary data of a log line share one index: `strings[i]` is the label and `Record(i)`
  // holds the raw hash bytes that belong to it.
  for (uint32_t i = 0; i < s->count; ++i) lines.emplace_back(RFIDUtils::ToUtf8String(s->strings[i]), s->Record(i)->dataLength);
  ASSERT_EQ(lines.size(), 2u);  // the malformed pair has no values and is skipped
  EXPECT_NE(lines[0].first.find("\t    DG15 hash value    :"), std::string::npos) << lines[0].first;
  EXPECT_EQ(lines[0].second, 32);
  EXPECT_EQ(Bytes(s->Record(0)->data, s->Record(0)->data + 32), hash32);
  // The number is padded to two places on the right, so "DG1 " and "DG15" take the same width and
  // the colons line up. The search is for a part of the line, so text before or after the label
  // does not matter.
  EXPECT_NE(lines[1].first.find("\t    DG1  hash value    :"), std::string::npos) << lines[1].first;
  EXPECT_EQ(lines[1].second, 1);
}

}  // namespace

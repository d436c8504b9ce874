// Signature checks of visible digital seals by the passive-authentication
// store, over the seal signers of tests/data/pastore.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/ChipLogFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector rather than an error, so a wrong name shows
// up only in a later expectation.
Bytes ReadSealData(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/pastore/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Text goes in with an explicit length, which matters for MakeNc, where the text is the raw
// content of a file.
void SetSealText(RFIDStringData& field, const std::string& text) {
  RFIDStringData_SetText(&field, text.c_str(), text.size());
}
void SetSealBytes(RFIDBinaryData& field, const Bytes& bytes) {
  RFIDBinaryData_SetBytes(&field, bytes.data(), bytes.size());
}

// The seal records are packed: pointers are copied out and in.
RFIDList* ListAt(const void* at) {
  // Copying the bytes avoids reading a pointer through a possibly misaligned address. The result
  // is the record's own list, not a copy of it.
  RFIDList* list;
  std::memcpy(&list, at, sizeof list);
  return list;
}
uint32_t StatusOf(const RFIDBinaryData* field) {
  uint32_t status;
  std::memcpy(&status, &field->Status, sizeof status);
  return status;
}

// A null list gives an empty vector, so callers cannot tell it from a list without entries. Each
// item holds the code itself, narrowed here to 32 bits.
std::vector<uint32_t> Codes(const RFIDList* list) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) out.push_back(static_cast<uint32_t>(list->Items[i]));
  return out;
}

class PAStoreSealTest : public rfidtest::ChipLogFixture {
 protected:
  PAStoreSealTest() : ChipLogFixture(u"PAStoreSealTest") {}
  void SetUp() override {
    ChipLogFixture::SetUp();
    RFIDLogGate = 1;
    // Tests start with PKD roots trusted, so a good chain raises no notification;
    // UntrustedRootIsReportedWhileTheSignatureHolds turns this off.
    store.options.trustedPKD = true;
    notes.clear();
    // Capturing this is sound because the store is a member of the same fixture object. Events are
    // kept in the order in which they arrive.
    store.notifier = [this](uint32_t code, uint64_t value) { notes.emplace_back(code, value); };
  }
  void TearDown() override {
    // The records are filled through setter functions and have to be cleared by hand. Doing it
    // here covers a test left early by a failed ASSERT as well.
    RFIDVisibleSeal_Clear(&binary);
    RFIDVisibleSealNC_Clear(&nc);
    ChipLogFixture::TearDown();
  }
  // The resource points into the local copies n and data, which end with this call, so the
  // pointers in r are good only while AddResource runs.
  uint32_t Add(const Bytes& der, const char* name) {
    std::string n = name;
    Bytes data = der;
    PKDResourceData r{coPKD, n.data(), prtCertificate, 1, static_cast<uint32_t>(data.size()), data.data()};
    return store.AddResource(&r, false);
  }
  // Signed bytes and signature are the same for every signer and reference, so differing results
  // between such seals come from the certificate lookup alone.
  void MakeBinary(const std::string& signer, const std::string& reference) {
    SetSealText(binary.Signer, signer);
    SetSealText(binary.Certificate, reference);
    SetSealBytes(binary.ToSign, ReadSealData("seal_tosign.bin"));
    SetSealBytes(binary.Signature, ReadSealData("seal_sig_p256.bin"));
  }
  // Unlike the binary seal, this one carries its signer certificate itself, so a test has to add
  // only the CSCA to the store.
  void MakeNc(const std::string& algorithm) {
    SetSealText(nc.SignatureAlg, algorithm);
    SetSealBytes(nc.Certificate, ReadSealData("seal_nc.der"));
    const Bytes tosign = ReadSealData("seal_tosign.bin");
    SetSealText(nc.ToSign, std::string(tosign.begin(), tosign.end()));
    SetSealBytes(nc.Signature, ReadSealData("seal_sig_p384.bin"));
  }

  TPACertificateStore store;
  // Zero-initialised because TearDown clears both records, even the one a test never filled.
  RFIDVisibleSeal binary{};
  RFIDVisibleSealNC nc{};
  std::vector<std::pair<uint32_t, uint64_t>> notes;
};

TEST_F(PAStoreSealTest, BinarySealFromTheBcsList) {
  ASSERT_EQ(Add(ReadSealData("seal_csca.der"), "csca"), 1u);
  ASSERT_EQ(Add(ReadSealData("seal_bcs.der"), "bcs"), 1u);
  ASSERT_EQ(store.List(ctBCS).size(), 1u);
  // The failing rows change one thing at a time: the end of the signer, the last reference digit,
  // the start of the signer, then a signer of two letters only. In the second row a1b2c matches
  // 0A1B2C because both are hexadecimal 662316, whatever the case or leading zero.
  struct Case {
    const char* signer;
    const char* reference;
    int32_t result;
    uint32_t status;
  } cases[] = {
      {"UTAB", "0A1B2C", 1, 1u},
      {"UTAB", "a1b2c", 1, 1u},  // the reference as a number
      {"UTAC", "0A1B2C", -1, errLDS_Auth_SignerInfo_CantFindCertificate},
      {"UTAB", "0A1B2D", -1, errLDS_Auth_SignerInfo_CantFindCertificate},
      {"XXAB", "0A1B2C", -1, errLDS_Auth_SignerInfo_CantFindCertificate},
      {"UT", "0A1B2C", -1, errLDS_Auth_SignerInfo_CantFindCertificate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.reference);
    // Clearing first keeps the status and lists of the previous row out of this one.
    RFIDVisibleSeal_Clear(&binary);
    MakeBinary(c.signer, c.reference);
    EXPECT_EQ(store.CheckVdsSignature(&binary, 9), c.result);
    EXPECT_EQ(StatusOf(&binary.Signature), c.status);
    RFIDList* chain = ListAt(&binary.CertificateChain);
    ASSERT_NE(chain, nullptr);
    // A successful check lists the signer and its issuer; a failed lookup still leaves a list, but
    // an empty one.
    EXPECT_EQ(chain->Count, c.result == 1 ? 2u : 0u);
    EXPECT_TRUE(Codes(ListAt(&binary.Notifications)).empty());
  }
  EXPECT_NE(Text().find("Can't find issuing certificate"), std::string::npos);
}

TEST_F(PAStoreSealTest, SignatureBytesBecomeDerIntegers) {
  const Bytes raw = ReadSealData("seal_sig_p256.bin");
  ASSERT_EQ(raw.size(), 64u);
  ASSERT_GE(raw[0], 0x80) << "the fixture's r has its high bit set";
  Bytes der;
  ASSERT_TRUE(PAStore_RawToDerSignature(raw.data(), raw.size(), der));
  // d2i_ECDSA_SIG advances the pointer it is given, hence the separate variable.
  const uint8_t* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  ASSERT_NE(sig, nullptr);
  Bytes r(32), s(32);
  // Padding to 32 bytes restores leading zeros that a BIGNUM drops, so the comparison with the raw
  // halves is exact.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), r.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), s.data(), 32);
  ECDSA_SIG_free(sig);
  EXPECT_EQ(r, Bytes(raw.begin(), raw.begin() + 32));
  EXPECT_EQ(s, Bytes(raw.begin() + 32, raw.end()));
  // The SEQUENCE header takes two bytes, as the content is at most 2 + 33 + 2 + 33 = 70 bytes and
  // fits a one-byte length. The first INTEGER tag is therefore at index 2.
  EXPECT_EQ(der[2], 0x02);
  EXPECT_EQ(der[3], 33) << "leading zero before a high-bit r";
  EXPECT_EQ(der[4], 0x00);
  EXPECT_FALSE(PAStore_RawToDerSignature(raw.data(), 63, der));
  EXPECT_FALSE(PAStore_RawToDerSignature(raw.data(), 0, der));
}

// A signature of odd length cannot be split into r and s: the check fails
// with the signature-data code; a changed byte of s fails the verifier.
TEST_F(PAStoreSealTest, OddOrChangedSignatureFails) {
  ASSERT_EQ(Add(ReadSealData("seal_csca.der"), "csca"), 1u);
  ASSERT_EQ(Add(ReadSealData("seal_bcs.der"), "bcs"), 1u);
  Bytes odd = ReadSealData("seal_sig_p256.bin");
  odd.pop_back();
  Bytes changed = ReadSealData("seal_sig_p256.bin");
  // Only the lowest bit of s flips; the length stays 64, so the split into r and s still works.
  changed.back() ^= 0x01;
  for (const auto& [signature, status] :
       {std::make_pair(odd, errLDS_Auth_SignatureDataInvalid), std::make_pair(changed, 0u)}) {
    SCOPED_TRACE(signature.size());
    RFIDVisibleSeal_Clear(&binary);
    MakeBinary("UTAB", "0A1B2C");
    SetSealBytes(binary.Signature, signature);
    EXPECT_EQ(store.CheckVdsSignature(&binary, 9), -1);
    // A status of 0 in the table means that no particular code is expected, only something other
    // than 1.
    if (status != 0) EXPECT_EQ(StatusOf(&binary.Signature), status);
    else EXPECT_NE(StatusOf(&binary.Signature), 1u);
  }
}

TEST_F(PAStoreSealTest, NonConstrainedSealsByAlgorithmName) {
  ASSERT_EQ(Add(ReadSealData("seal_csca.der"), "csca"), 1u);
  // The signature is the P-384 one in every row, so only the exact name ES384 passes; the
  // lower-case spelling fails too.
  struct Case {
    const char* algorithm;
    int32_t result;
  } cases[] = {{"ES384", 1}, {"es384", -1}, {"ES256", -1}, {"es256", -1}, {"RS256", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.algorithm);
    RFIDVisibleSealNC_Clear(&nc);
    MakeNc(c.algorithm);
    EXPECT_EQ(store.CheckVdsSignature(&nc, 10), c.result);
    if (c.result == 1) EXPECT_EQ(StatusOf(&nc.Signature), 1u);
    else EXPECT_NE(StatusOf(&nc.Signature), 1u);
    RFIDList* chain = ListAt(&nc.CertificateChain);
    ASSERT_NE(chain, nullptr);
    // The chain is filled even when the check fails, in contrast to a binary seal whose signer is
    // not found.
    ASSERT_EQ(chain->Count, 2u);
    // The signer's record links to its issuer's record in the same chain.
    auto* signer = static_cast<RFIDCertificateEx*>(RFIDList_At(chain, 0));
    auto* issuer = static_cast<RFIDCertificateEx*>(RFIDList_At(chain, 1));
    EXPECT_EQ(signer->IssuerCertificate, issuer);
  }
}

TEST_F(PAStoreSealTest, UntrustedRootIsReportedWhileTheSignatureHolds) {
  store.options.trustedPKD = false;
  ASSERT_EQ(Add(ReadSealData("seal_csca.der"), "csca"), 1u);
  MakeNc("ES384");
  // An entry already in the list must survive the check, with the new code appended after it.
  uint64_t stale = 0x12345678u;
  RFIDList* list = RFIDList_New();
  RFIDValueList_Add(list, &stale, false);
  std::memcpy(&nc.Notifications, &list, sizeof list);
  EXPECT_EQ(store.CheckVdsSignature(&nc, 10), 1);
  EXPECT_EQ(Codes(ListAt(&nc.Notifications)),
            (std::vector<uint32_t>{0x12345678u, ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted}));
  // A second check leaves one copy of the code.
  EXPECT_EQ(store.CheckVdsSignature(&nc, 10), 1);
  EXPECT_EQ(Codes(ListAt(&nc.Notifications)),
            (std::vector<uint32_t>{0x12345678u, ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted}));
  ASSERT_FALSE(notes.empty());
  // Events pile up over both checks, so these two lines pin just the first and the last of the
  // whole run.
  EXPECT_EQ(notes.front(), std::make_pair(0x20011u, uint64_t{0}));
  EXPECT_EQ(notes.back(), std::make_pair(0x20011u, uint64_t{1}));
}

TEST_F(PAStoreSealTest, OtherKindsAreRefused) {
  // Kinds 9 and 10 are the ones used with real seals above; another kind or a null record gives
  // the parameter error instead of the -1 of a failed check.
  EXPECT_EQ(store.CheckVdsSignature(&binary, 11), static_cast<int32_t>(RFID_Error_InvalidParameter));
  EXPECT_EQ(store.CheckVdsSignature(nullptr, 9), static_cast<int32_t>(RFID_Error_InvalidParameter));
  CertificateChain chain;
  EXPECT_FALSE(store.FindVdsSignerChain(&binary, 8, chain));
}

}  // namespace

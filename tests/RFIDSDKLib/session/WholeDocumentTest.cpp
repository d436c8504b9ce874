// Whole-document commands without a chip: chip files the host holds parsed
// in a virtual session, and the MIFARE read without a card.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/asn_cms.h"
#include "RFIDSDKLib/asn_dtc.h"
#include "RFIDSDKLib/results/rfid_eid_records.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "chipemu/card_emulator.h"
#include "dochelpers/records/chip_data_package.h"
#include "RFIDSDKLib/session/rfid_requests.h"

namespace {

// Returns the first file of the given type, or null when there is none or the application has no
// file list yet. The list items are addresses stored as integers, hence the casts. The result
// points into the live record, so it must not be used after the session's results are released or
// rebuilt.
const TRFIDDataFile* DocumentFileOf(const TRFIDApplication* a, uint32_t type) {
  for (uint32_t i = 0; a->Files != nullptr && i < a->Files->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(a->Files->Items[i]); f->Type == type) return f;
  return nullptr;
}

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// emptiness before they build on the bytes.
std::vector<uint8_t> TestBytes(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A TLV of the tag bytes and the value (definite length up to 0xFFFF).
std::vector<uint8_t> Der(std::vector<uint8_t> tag, const std::vector<uint8_t>& value) {
  // The tag is a byte list so that tags of more than one byte fit. The length takes the shortest
  // form: 127 is written as 7F, 128 as 81 80 and 256 as 82 01 00.
  std::vector<uint8_t> out = std::move(tag);
  const size_t n = value.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// A DTC signer info whose signature verifies: the document signer of the EC
// test passport, then its EF.SOD signer's digest algorithm, signed
// attributes (SHA-256), signature algorithm and signature as they are.
// Empty when the test data does not read.
std::vector<uint8_t> DtcSignerOfTheEcPassport() {
  const std::vector<uint8_t> certificate = TestBytes("pki/ds_ec.der"), sodBytes = TestBytes("pki/sod_ec.der");
  const std::unique_ptr<TASN_SignedData> sod(TASN_SignedData::Init(sodBytes.data(), sodBytes.size()));
  if (certificate.empty() || !sod || !sod->signerInfos || sod->signerInfos->signerInfos.empty()) return {};
  // The node must have all six children: version, signer identifier, digest algorithm, signed
  // attributes, signature algorithm and signature. The signed attributes are optional in CMS, and
  // without them the indexes used below would mean other fields.
  const ASN_DER_Node* node = sod->signerInfos->signerInfos[0]->tree;
  if (node == nullptr || node->childCount != 6) return {};
  std::vector<uint8_t> body = certificate;
  // Starts at child 2: the version and the signer identifier are left out, and the certificate
  // already in the body takes their place. The bytes are copied unchanged because a re-encoded
  // attribute set could break the signature over it.
  for (uint64_t i = 2; i < 6; ++i) body.insert(body.end(), node->children[i].start,
                                               node->children[i].start + node->children[i].totalSize);
  return Der({0x30}, body);
}

class WholeDocument : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    // Registers the recorder, so what the session announces during a command can be read back
    // through notes().
    rfid::SetCallbackFunc(&ChipFixture::Record);
    const auto files = chipemu::SyntheticPassportFiles();
    // The synthetic files are keyed by their file identifiers, 0x0101 for DG1 and 0x0102 for DG2.
    // at() throws when one is absent, so the tests never run with an empty group.
    dg1_ = files.at(0x0101);
    dg2_ = files.at(0x0102);
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
    sod_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that no flag a test left behind,
    // RFIDSession_Open among them, is still set when it runs.
    RFIDChip().liveRecord.SessionFlags = 0;
    ChipFixture::TearDown();
  }
  // Builds the command's file list from pointers into the callers' vectors, without copying any
  // bytes, so those vectors must stay alive and unchanged while the command runs. list_ takes
  // raw_.data() only after the last push_back, because a growing vector may move its storage.
  uint32_t Parse(const std::vector<std::vector<uint8_t>*>& files, intptr_t* cell) {
    raw_.clear();
    for (auto* f : files) raw_.push_back({f->data(), static_cast<uint32_t>(f->size())});
    list_ = {static_cast<uint32_t>(raw_.size()), raw_.data()};
    return Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list_), reinterpret_cast<intptr_t>(cell));
  }
  std::vector<uint8_t> dg1_, dg2_, sod_;
  // Members and not locals, so that the descriptors handed to the command stay valid after Parse
  // returns; the next Parse overwrites them.
  std::vector<TRFIDRawFile> raw_;
  TRFIDRawFileList list_{};
};

TEST_F(WholeDocument, ParseRawDataOfAPassport) {
  intptr_t cell = 0;
  // The header announces five value bytes and only one follows. Neither this nor the unknown tag
  // may make the command fail: it still answers 1, and the counts below show that neither file was
  // stored.
  std::vector<uint8_t> junk = {0x30, 0x05, 0x01};  // a broken TLV is skipped
  std::vector<uint8_t> unknown = {0x7F, 0x01, 0x00};  // no file of this tag
  ASSERT_EQ(Parse({&dg1_, &dg2_, &sod_, &junk, &unknown}, &cell), 1u);
  // The cell receives the address of the global result container list, not a copy of the results.
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(RFIDResultContainerList()));
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  // The version is packed as major in the high half and minor in the low half: 0x00030006 is 3.6.
  EXPECT_EQ(r.SDKVersion, 0x00030006u);
  EXPECT_NE(r.VirtualMode, 0u);
  ASSERT_EQ(r.Applications->Count, 1u);
  const auto* app = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]);
  EXPECT_EQ(app->Type, 1u);
  EXPECT_EQ(app->Files->Count, 4u) << "three files and the directory";
  ASSERT_NE(DocumentFileOf(app, 1), nullptr);
  ASSERT_NE(DocumentFileOf(app, 21), nullptr);
  // The files were given with EF.SOD in the same list, so passive authentication could compare
  // their hashes; status 1 is the good result. File types here are 1 and 2 for the data groups and
  // 21 for EF.SOD.
  EXPECT_EQ(DocumentFileOf(app, 1)->PA_Status, 1u) << "DG1's hash checked";
  EXPECT_EQ(DocumentFileOf(app, 2)->PA_Status, 1u);
  EXPECT_EQ(r.SecurityObjects->Count, 1u);
  EXPECT_EQ(RFIDResultContainer_Length(5), 348u);
  bool announced = false;
  // The announcement may stand anywhere among the recorded notes, so the results are gathered with
  // |= instead of checking a fixed position.
  for (const auto& [code, value] : notes()) announced |= code == 0x00070001u && value == 1;
  EXPECT_TRUE(announced);
}

// Host data parsed in a virtual session (as the chip module's reparse
// does), then RFID_Free and RFID_Initialize: the new session object starts
// with a live record, which looks for the reader's card, and without the
// host's list of user-defined files.
TEST_F(WholeDocument, FreeAndInitialiseAfterParsingHostDataStartsALiveRecord) {
  intptr_t cell = 0;
  ASSERT_EQ(Parse({&dg1_, &dg2_, &sod_}, &cell), 1u);
  // Makes sure the record really was virtual before the restart; without this the later check for
  // 0 would prove nothing.
  ASSERT_NE(RFIDChip().liveRecord.VirtualMode, 0u);
  const uint32_t hostList[2] = {0, 0};
  ASSERT_EQ(Run(RFID_Command_SetUserDefinedFilesToRead, reinterpret_cast<intptr_t>(hostList)), 1u);
  ASSERT_EQ(rfid::Free(), 1u);
  ASSERT_EQ(rfid::Initialize(3), 1u);
  // The reference is taken only after Initialize, so it names the record of the new session and
  // not that of the freed one.
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  EXPECT_EQ(record.VirtualMode, 0u);
  // A virtual record would not need a reader. The reader error therefore shows that the new record
  // really goes looking for a card, and the version is filled in even though Init fails.
  EXPECT_EQ(record.Init(RFIDChip().session.get(), 3), RFID_Error_PCSC_ReaderNotAvailable) << "no card connected";
  EXPECT_EQ(record.SDKVersion, 0x30006u);
  const void* userFiles = RFIDChip().userDefinedFiles;
  EXPECT_EQ(userFiles, nullptr) << "the host's list went with the freed session";
}

TEST_F(WholeDocument, ParseRawDataKindsAndRefusals) {
  intptr_t cell = 0;
  EXPECT_EQ(Run(RFID_Command_ParseRawData, 0, reinterpret_cast<intptr_t>(&cell)), RFID_Error_InvalidParameter);
  // An empty list is refused with the same code as a missing one, so nothing is parsed in either
  // case.
  TRFIDRawFileList none{0, nullptr};
  EXPECT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&none), 0), RFID_Error_InvalidParameter);

  // The setting is written directly to the session here, not through its command, to put a type in
  // place that parsing does not support. The refusal has to come before a session is opened, which
  // is why the application list must still be null.
  RFIDChip().parsedCustomDataType = 5;
  EXPECT_EQ(Parse({&dg1_}, &cell), RFID_Error_NotAvailable);
  EXPECT_TRUE(RFIDChip().liveRecord.Applications == nullptr) << "no session opened";

  // Type 8 makes the parser put the files into an application of type 8, even though the files
  // themselves are those of a passport.
  ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u);
  ASSERT_EQ(Parse({&dg1_, &sod_}, &cell), 1u);
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  ASSERT_EQ(r.Applications->Count, 1u);
  EXPECT_EQ(reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0])->Type, 8u);
}

// A DTC group whose signature verifies (the signer info of the EC test
// passport's EF.SOD, re-wrapped) but whose signer has no trusted anchor:
// without strict processing the check passes and the signed object keeps
// its status; with strict processing the findings fail the check, and the
// DTC signed object is marked as failed as a passport's EF.SOD would be.
TEST_F(WholeDocument, DtcGroupsFailedByTheCheckAreMarkedFailed) {
  const std::vector<uint8_t> signer = DtcSignerOfTheEcPassport();
  ASSERT_FALSE(signer.empty());
  auto tlv = Der;
  std::vector<uint8_t> hashes = tlv({0x30}, {0x02, 0x01, 0x01, 0x04, 0x01, 0xAB});
  // The entry is doubled so that the list holds two hashes. The lambda works on a copy because
  // inserting a vector's own range into itself is undefined behaviour.
  hashes = tlv({0x30}, [&] { auto two = hashes; two.insert(two.end(), hashes.begin(), hashes.end()); return two; }());
  std::vector<uint8_t> content{0x02, 0x01, 0x01};
  // The content of DG17 is built in order: version 1, the sequence of carried files with one entry
  // tagged 0x81, then the hash list under 0xA0 and the signer info under 0xA1.
  const std::vector<uint8_t> contents = tlv({0x30}, tlv({0x81}, {'d', 'g', '1'}));
  content.insert(content.end(), contents.begin(), contents.end());
  for (const auto& part : {tlv({0xA0}, hashes), tlv({0xA1}, signer)}) content.insert(content.end(), part.begin(), part.end());
  const struct Case {
    const char* what;
    std::vector<uint8_t> file;
    uint32_t type;
    // Only this differs between the first two cases, which use the same DG24 bytes: at level 0 the
    // signed object ends with status 1, at level 1 with 0x8000005A.
    int32_t processingLevel;
    uint32_t status;
  } cases[] = {
      {"DG24, findings allowed", tlv({0x62}, signer), 64, 0, 1u},
      {"DG24, strict processing", tlv({0x62}, signer), 64, 1, 0x8000005Au},
      {"DG17, strict processing", tlv({0x71}, tlv({0x30}, content)), 57, 1, 0x8000005Au},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u) << c.what;
    RFIDChip().settings.dataProcessingLevel = c.processingLevel;
    std::vector<uint8_t> file = c.file;
    intptr_t cell = 0;
    const uint32_t parsed = Parse({&file}, &cell);
    // Put back before the assertion, since a failing ASSERT leaves the test at once and the strict
    // level would otherwise remain in the session settings.
    RFIDChip().settings.dataProcessingLevel = 0;
    ASSERT_EQ(parsed, 1u) << c.what;
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    // The DTC application comes first (DG17's DG1 entry adds an ePassport
    // application after it).
    ASSERT_EQ(r.Applications->Count, c.type == 57 ? 2u : 1u) << c.what;
    const TRFIDDataFile* group = DocumentFileOf(reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]), c.type);
    ASSERT_NE(group, nullptr) << c.what;
    ASSERT_TRUE(group->ParsedData != nullptr) << c.what;  // a packed member: compared, not bound
    // The signer info sits in different places: the parsed data of DG24 (type 64) is the signer
    // info itself, while that of DG17 (type 57) is a content info that owns one.
    const TASN_DTCSignerInfo* signedObject =
        c.type == 64 ? static_cast<const TASN_DTCSignerInfo*>(group->ParsedData)
                     : static_cast<const TASN_DTCContentInfo*>(group->ParsedData)->signerInfo.get();
    ASSERT_NE(signedObject, nullptr) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(signedObject->status), c.status) << c.what;
  }
}

// The eDTC groups' hashes are in DG18 and DG24's signer info names their
// digest algorithm: DG22 is checked against them (over its outer TLV's
// value).
TEST_F(WholeDocument, DtcGroupHashesOfDg18WithTheAlgorithmOfDg24) {
  const std::vector<uint8_t> signer = DtcSignerOfTheEcPassport();
  ASSERT_FALSE(signer.empty());
  const std::vector<uint8_t> caInfo = Der(
      {0x30}, {0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x01, 0x02});
  // DG22's content is three elements in this order: the identifier, the expiry date as text and a
  // SET with the CA information. They are joined first and wrapped in one sequence after that.
  std::vector<uint8_t> identity = Der({0x13}, {'D', 'T', 'C', '0', '1', '2', '3', '4', '5', '6'});
  for (const auto& part : {Der({0x13}, {'2', '0', '3', '0', '1', '2', '3', '1'}), Der({0x31}, caInfo)})
    identity.insert(identity.end(), part.begin(), part.end());
  const std::vector<uint8_t> dg22Value = Der({0x30}, identity);
  std::vector<uint8_t> digest(32);
  unsigned int size = 0;
  // The hash covers the inner sequence with its own 0x30 header, but not the outer 0x73 tag and
  // length that are added when the file is built.
  EVP_Digest(dg22Value.data(), dg22Value.size(), digest.data(), &size, EVP_sha256(), nullptr);
  auto hashList = [](const std::vector<uint8_t>& dg22Hash) {
    std::vector<uint8_t> entries = Der({0x30}, [&] {
      // The entry number is the data group number, 22, while the parsed file is found under type
      // 62. The second entry, for group 23, has no file in this test.
      std::vector<uint8_t> e{0x02, 0x01, 22};
      const std::vector<uint8_t> h = Der({0x04}, dg22Hash);
      e.insert(e.end(), h.begin(), h.end());
      return e;
    }());
    const std::vector<uint8_t> other = Der({0x30}, {0x02, 0x01, 23, 0x04, 0x01, 0x00});
    entries.insert(entries.end(), other.begin(), other.end());
    return Der({0x72}, Der({0x30}, entries));
  };
  std::vector<uint8_t> wrong = digest;
  // Inverts the first byte only, so the hash keeps its 32 bytes and the case tests a mismatch in
  // value, not a wrong length.
  wrong[0] ^= 0xFF;
  const struct Case {
    const char* what;
    std::vector<uint8_t> hash;
    uint32_t status;
  } cases[] = {{"the hash of DG22", digest, 1u}, {"another hash", wrong, RFID_Error_Failed}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u) << c.what;
    std::vector<uint8_t> dg18 = hashList(c.hash), dg22 = Der({0x73}, dg22Value), dg24 = Der({0x62}, signer);
    intptr_t cell = 0;
    // DG24, which names the algorithm, comes last on purpose: DG22 cannot be checked at the moment
    // it is read, so the comparison has to wait until the files are all in.
    ASSERT_EQ(Parse({&dg18, &dg22, &dg24}, &cell), 1u) << c.what;
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    ASSERT_EQ(r.Applications->Count, 1u) << c.what;
    const auto* application = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]);
    const TRFIDDataFile* group = DocumentFileOf(application, 62);
    ASSERT_NE(group, nullptr) << c.what;
    EXPECT_EQ(group->PA_Status, c.status) << c.what;
  }
}

// DG24 signs DG18: its messageDigest attribute must hold the digest of
// DG18's hash list by DG24's digest algorithm (SHA-256 here), which also
// becomes the application's data hash algorithm.
TEST_F(WholeDocument, Dg24SignsTheHashListOfDg18) {
  const std::vector<uint8_t> certificate = TestBytes("pki/ds_rsa.der");
  ASSERT_FALSE(certificate.empty());
  // This is the complete hash list with its sequence header, and the digest below is taken over
  // exactly these bytes. DG18 then only adds the outer 0x72 tag around them.
  const std::vector<uint8_t> list =
      Der({0x30}, [] {
        std::vector<uint8_t> entries = Der({0x30}, {0x02, 0x01, 22, 0x04, 0x01, 0x11});
        const std::vector<uint8_t> other = Der({0x30}, {0x02, 0x01, 23, 0x04, 0x01, 0x22});
        entries.insert(entries.end(), other.begin(), other.end());
        return entries;
      }());
  std::vector<uint8_t> digest(32);
  unsigned int size = 0;
  EVP_Digest(list.data(), list.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::vector<uint8_t> wrong = digest;
  // One changed bit in the last byte is enough, and it shows that the comparison runs to the end
  // of the digest.
  wrong[31] ^= 0x01;
  // The bytes encode 1.2.840.113549.1.9.4, the messageDigest attribute. The content type attribute
  // below ends in 3 instead and is present in each case, so the attribute set is never empty.
  const std::vector<uint8_t> messageDigestOid = Der({0x06}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04});
  const std::vector<uint8_t> contentType =
      Der({0x30}, [] {
        std::vector<uint8_t> a = Der({0x06}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03});
        const std::vector<uint8_t> v = Der({0x31}, Der({0x06}, {0x67, 0x81, 0x08, 0x01, 0x01, 0x01}));
        a.insert(a.end(), v.begin(), v.end());
        return a;
      }());
  // An empty argument leaves the messageDigest attribute out altogether; otherwise the given TLV
  // becomes the attribute's one value inside a SET. This lets the cases vary the digest, its type
  // and its presence with the same builder.
  auto attributes = [&](const std::vector<uint8_t>& values) {
    std::vector<uint8_t> all = contentType;
    if (!values.empty()) {
      std::vector<uint8_t> a = messageDigestOid;
      const std::vector<uint8_t> set = Der({0x31}, values);
      a.insert(a.end(), set.begin(), set.end());
      const std::vector<uint8_t> attribute = Der({0x30}, a);
      all.insert(all.end(), attribute.begin(), attribute.end());
    }
    return Der({0xA0}, all);
  };
  // Assembles a DG24 with the certificate first, then SHA-256, the attributes, the RSA with
  // SHA-256 algorithm and a signature. The signature is 256 filler bytes and does not verify, so
  // this test looks only at the message-digest findings.
  auto dg24 = [&](const std::vector<uint8_t>& signedAttributes) {
    std::vector<uint8_t> body = certificate;
    for (const auto& part : {Der({0x30}, Der({0x06}, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01})),
                             signedAttributes,
                             Der({0x30}, Der({0x06}, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B})),
                             Der({0x04}, std::vector<uint8_t>(256, 0x5A))})
      body.insert(body.end(), part.begin(), part.end());
    return Der({0x62}, Der({0x30}, body));
  };
  const struct Case {
    const char* what;
    std::vector<uint8_t> signedAttributes;
    // The three codes tell the failures apart: 0x9000010D for a missing attribute, 0x9000010E for
    // a value of the wrong type and 0x9000010F for a digest that differs. A matching digest leaves
    // none of them.
    std::vector<uint32_t> findings;  // the message-digest codes of the signer info and of DG24
  } cases[] = {
      {"the digest of DG18", attributes(Der({0x04}, digest)), {}},
      {"another digest", attributes(Der({0x04}, wrong)), {0x9000010Fu}},
      {"no messageDigest attribute", attributes({}), {0x9000010Du}},
      {"a messageDigest that is no OCTET STRING", attributes(Der({0x0C}, {'x'})), {0x9000010Eu}},
  };
  // Keeps only the codes from 0x9000010D to 0x9000010F, in their order. Other findings, such as
  // those about the filler signature, would otherwise make the comparison fail for reasons this
  // test is not about.
  auto digestCodes = [](const uint32_t* codes, uint32_t count) {
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < count; ++i)
      if (codes[i] >= 0x9000010Du && codes[i] <= 0x9000010Fu) found.push_back(codes[i]);
    return found;
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u) << c.what;
    std::vector<uint8_t> dg18 = Der({0x72}, list), signer = dg24(c.signedAttributes);
    intptr_t cell = 0;
    ASSERT_EQ(Parse({&dg18, &signer}, &cell), 1u) << c.what;
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    ASSERT_EQ(r.Applications->Count, 1u) << c.what;
    const auto* application = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]);
    const TRFIDDataFile* file = DocumentFileOf(application, 64);
    ASSERT_NE(file, nullptr) << c.what;
    const auto* record = static_cast<const TASN_DTCSignerInfo*>(file->ParsedData);
    ASSERT_NE(record, nullptr) << c.what;
    EXPECT_EQ(digestCodes(record->notifications, record->notificationCount), c.findings) << c.what;
    // The same findings must also reach the file's own notification list, which is null when
    // nothing was reported, so the loop checks for that first.
    std::vector<uint32_t> parsing;
    for (uint32_t i = 0; file->ParsingNotifications != nullptr && i < file->ParsingNotifications->Count; ++i)
      parsing.push_back(static_cast<uint32_t>(file->ParsingNotifications->Items[i]));
    EXPECT_EQ(digestCodes(parsing.data(), static_cast<uint32_t>(parsing.size())), c.findings) << c.what;
    // The algorithm is stored as a zero-terminated OID text. It is set in each case, including
    // those where the digest does not match.
    ASSERT_NE(application->DataHashAlgorithm.Data, nullptr) << c.what;
    EXPECT_STREQ(reinterpret_cast<const char*>(application->DataHashAlgorithm.Data), "2.16.840.1.101.3.4.2.1")
        << c.what;
  }
}

// DG17 gives the session's DTC information file its number (DG17's version,
// big-endian), DG22 its two texts as UTF-8: one root file of type 704 for
// both, made by whichever comes first.
TEST_F(WholeDocument, DtcGroupsFillOneDtcInformationFile) {
  // The version is given as raw INTEGER bytes so that a case can use more than one byte: 01 02
  // must be read as 0x0102, which is 258. The carried DG1 is just an empty 0x61 element.
  auto dg17 = [](std::vector<uint8_t> version) {
    std::vector<uint8_t> content = Der({0x02}, version);
    const std::vector<uint8_t> contents = Der({0x30}, Der({0x81}, {0x61, 0x00}));
    content.insert(content.end(), contents.begin(), contents.end());
    return Der({0x71}, Der({0x30}, content));
  };
  // Takes the identifier as a finished TLV, by value, and appends the other two elements to it.
  // The caller thus chooses the string type, PrintableString or BMPString.
  auto dg22 = [](std::vector<uint8_t> identifier) {
    const std::vector<uint8_t> caInfo = Der(
        {0x30}, {0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02, 0x03, 0x02, 0x02, 0x02, 0x01, 0x02});
    for (const auto& part : {Der({0x13}, {'2', '0', '3', '0', '1', '2', '3', '1'}), Der({0x31}, caInfo)})
      identifier.insert(identifier.end(), part.begin(), part.end());
    return Der({0x73}, Der({0x30}, identifier));
  };
  const std::vector<uint8_t> printable = Der({0x13}, {'D', 'T', 'C', '0', '1', '2', '3', '4', '5', '6'});
  // "DTCÄ" as a BMPString.
  const std::vector<uint8_t> bmp = Der({0x1E}, {0x00, 'D', 0x00, 'T', 0x00, 'C', 0x00, 0xC4});
  const struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> files;
    // Zero stands for no DG17, so a DG22 on its own leaves the version at 0. In the BMPString case
    // the character 0x00C4 becomes the two UTF-8 bytes C3 84.
    int32_t number;
    const char* identifier;  // null: no text
    const char* expiry;
  } cases[] = {
      {"DG17 alone", {dg17({0x01})}, 1, nullptr, nullptr},
      {"DG17 with a two-byte version", {dg17({0x01, 0x02})}, 0x0102, nullptr, nullptr},
      {"DG22 alone", {dg22(printable)}, 0, "DTC0123456", "20301231"},
      {"DG17, then DG22 fills the same file", {dg17({0x01}), dg22(printable)}, 1, "DTC0123456", "20301231"},
      {"DG22, then DG17 fills the same file", {dg22(printable), dg17({0x01})}, 1, "DTC0123456", "20301231"},
      {"a BMPString identifier becomes UTF-8", {dg22(bmp)}, 0, "DTC\xC3\x84", "20301231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u);
    // The cases are const but Parse takes pointers to mutable vectors, so each round works on a
    // copy. The pointers are collected only after the copy is complete and stay valid until the
    // end of the round.
    std::vector<std::vector<uint8_t>> files = c.files;
    std::vector<std::vector<uint8_t>*> pointers;
    for (auto& f : files) pointers.push_back(&f);
    intptr_t cell = 0;
    ASSERT_EQ(Parse(pointers, &cell), 1u);
    const RFIDList* roots = RFIDChip().liveRecord.RootFiles;
    ASSERT_NE(roots, nullptr);
    std::vector<const TRFIDDataFile*> infos;
    for (uint32_t i = 0; i < roots->Count; ++i)
      if (auto* f = reinterpret_cast<const TRFIDDataFile*>(roots->Items[i]); f->Type == 704) infos.push_back(f);
    // Exactly one such file is wanted, also when both groups are present: whichever group comes
    // second has to find the file and fill it instead of adding another.
    ASSERT_EQ(infos.size(), 1u);
    // The file is put together by the session and has no bytes of its own, so both statuses are
    // NotAvailable and its data is empty. Its content is found in ParsedData only.
    EXPECT_EQ(infos[0]->ReadingStatus, RFID_Error_NotAvailable);
    EXPECT_EQ(infos[0]->PA_Status, RFID_Error_NotAvailable);
    EXPECT_EQ(infos[0]->FileData.Length, 0u);
    const auto* info = static_cast<const RFIDDTCInfo*>(infos[0]->ParsedData);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Version, c.number);
    // The status is 1 even when the text is absent, so it cannot be used to tell whether DG22 was
    // there; the null data pointer is what shows that.
    EXPECT_EQ(info->Identifier.Status, 1u);
    EXPECT_EQ(info->DateOfExpiry.Status, 1u);
    const std::pair<const RFIDStringData*, const char*> texts[] = {{&info->Identifier, c.identifier},
                                                                   {&info->DateOfExpiry, c.expiry}};
    for (const auto& [field, expected] : texts) {
      // Packed members: copied before they are compared, never bound.
      const char* data = field->Data;
      const auto length = field->Length;
      if (expected == nullptr) {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        continue;
      }
      ASSERT_NE(data, nullptr);
      EXPECT_STREQ(data, expected);
      // DTC0123456 has ten characters and a length of 11. For the converted identifier bytes are
      // counted, not characters: five bytes plus the zero make 6.
      EXPECT_EQ(length, std::strlen(expected) + 1) << "the length counts the terminating zero";
    }
  }
}

// DG17 carries chip files of the travel document: each one named by the
// tag number of its entry (0 EF.SOD, 1-16 DG1-DG16) is read into the DTC
// application and into the ePassport application, made once when the
// session has none; entries of other numbers are skipped.
TEST_F(WholeDocument, Dg17CarriesPassportFilesIntoBothApplications) {
  auto dg17 = [](const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> list;
    for (const auto& e : entries) list.insert(list.end(), e.begin(), e.end());
    std::vector<uint8_t> content{0x02, 0x01, 0x01};
    const std::vector<uint8_t> contents = Der({0x30}, list);
    content.insert(content.end(), contents.begin(), contents.end());
    return Der({0x71}, Der({0x30}, content));
  };
  const std::vector<uint8_t> withDg1AndSod = dg17({Der({0x81}, dg1_), Der({0x80}, sod_)});
  // The number is in the low five bits of the tag: 0x91 is 17 and 0x94 is 20, both outside the
  // range that is read. The valid DG1 comes after them, so skipping must not end the loop over the
  // entries.
  const std::vector<uint8_t> otherNumbers = dg17({Der({0x91}, dg2_), Der({0x94}, dg2_), Der({0x81}, dg1_)});
  const uint8_t passportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
  const struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> files;
    std::vector<uint32_t> types;  // of the files both applications hold, the directory aside
    // Counts reads, not stored files: DG17 given twice with two entries each makes four reads, yet
    // each application still holds DG1 and EF.SOD once.
    size_t entriesRead;           // the reads into the ePassport application
  } cases[] = {
      {"DG1 and EF.SOD", {withDg1AndSod}, {1, 21}, 2},
      {"entries numbered 17 and 20 are skipped", {otherNumbers}, {1}, 1},
      {"DG17 twice: the ePassport application made once", {withDg1AndSod, withDg1AndSod}, {1, 21}, 4},
  };
  // Leaves out DG17 itself (57) and the directory (700), which would make the two applications
  // differ, and sorts the rest so that the order of reading does not matter.
  auto types = [](const TRFIDApplication* a) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; a->Files != nullptr && i < a->Files->Count; ++i)
      if (auto t = reinterpret_cast<const TRFIDDataFile*>(a->Files->Items[i])->Type; t != 57 && t != 700)
        out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u);
    std::vector<std::vector<uint8_t>> files = c.files;
    std::vector<std::vector<uint8_t>*> pointers;
    for (auto& f : files) pointers.push_back(&f);
    // Notes from the previous round would otherwise stand in front and shift the sequence compared
    // below.
    notes().clear();
    intptr_t cell = 0;
    ASSERT_EQ(Parse(pointers, &cell), 1u);
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    // The count stays at two in the case with DG17 twice, so the ePassport application is found
    // again and not created a second time. The DTC application comes first in the list.
    ASSERT_EQ(r.Applications->Count, 2u);
    const auto* dtc = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]);
    const auto* passport = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[1]);
    EXPECT_EQ(dtc->Type, 8u);
    ASSERT_NE(DocumentFileOf(dtc, 57), nullptr);
    EXPECT_EQ(types(dtc), c.types);
    EXPECT_EQ(passport->Type, 1u);
    // The length is asserted before memcmp so that the comparison never reads beyond a shorter
    // identifier.
    ASSERT_EQ(passport->ApplicationID.Length, sizeof passportAid);
    EXPECT_EQ(std::memcmp(passport->ApplicationID.Data, passportAid, sizeof passportAid), 0);
    EXPECT_EQ(types(passport), c.types);
    // After the DTC application is announced, each read into the ePassport
    // application is announced, and so is the return to the DTC
    // application (passive authentication announces its own switches
    // later).
    std::vector<std::pair<uint32_t, intptr_t>> switches;
    for (const auto& note : notes())
      if ((note.first & 0xFFFF0000u) == 0x00070000u) switches.push_back(note);
    // One opening note, then a pair for each read: to application 1 and back to 8. Two reads thus
    // give five notes and four reads give nine.
    std::vector<std::pair<uint32_t, intptr_t>> expected{{0x00070008u, 1}};
    for (size_t i = 0; i < c.entriesRead; ++i) {
      expected.emplace_back(0x00070001u, 2);
      expected.emplace_back(0x00070008u, 2);
    }
    // Must come before the resize: a list that is too short would be padded with zero pairs, while
    // a longer one is cut to drop the later switches of passive authentication.
    ASSERT_GE(switches.size(), expected.size());
    switches.resize(expected.size());
    EXPECT_EQ(switches, expected);
  }
}

// The DTC application's directory lists the DTC groups to read after DG17
// and DG18: of the numbers their hash lists hold, only DG22 and DG23.
TEST_F(WholeDocument, DtcHashListsFillTheDirectoryWithDg22AndDg23) {
  // Builds a hash list with one entry for each given number, in the given order. The hash value is
  // a single dummy byte, as only the numbers matter for the directory.
  auto entries = [](const std::vector<uint8_t>& numbers) {
    std::vector<uint8_t> list;
    for (uint8_t n : numbers) {
      const std::vector<uint8_t> e = Der({0x30}, {0x02, 0x01, n, 0x04, 0x01, 0xAB});
      list.insert(list.end(), e.begin(), e.end());
    }
    return Der({0x30}, list);
  };
  auto dg17 = [&](const std::vector<uint8_t>& numbers) {
    std::vector<uint8_t> content{0x02, 0x01, 0x01};
    for (const auto& part : {Der({0x30}, Der({0x81}, {0x61, 0x00})), Der({0xA0}, entries(numbers))})
      content.insert(content.end(), part.begin(), part.end());
    return Der({0x71}, Der({0x30}, content));
  };
  auto dg18 = [&](const std::vector<uint8_t>& numbers) { return Der({0x72}, entries(numbers)); };
  const struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> files;
    // The directory holds file types, not group numbers: 23 is listed as 63 and 22 as 62. The
    // order follows the hash list, so 23, 1, 24, 22 becomes 63, 62. A later DG18 replaces the
    // entries instead of adding to them, so the 62 from DG17 is gone in the last case.
    std::vector<uint32_t> directory;
  } cases[] = {
      {"DG18: DG23 then DG22, the others left out", {dg18({23, 1, 24, 22})}, {63, 62}},
      {"DG17's nested list", {dg17({22, 17, 18})}, {62}},
      {"DG18 after DG17 replaces its list", {dg17({22}), dg18({23, 24})}, {63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 8, 1), 1u);
    std::vector<std::vector<uint8_t>> files = c.files;
    std::vector<std::vector<uint8_t>*> pointers;
    for (auto& f : files) pointers.push_back(&f);
    intptr_t cell = 0;
    ASSERT_EQ(Parse(pointers, &cell), 1u);
    // The DTC application is the first one, also when the DG1 carried by DG17 has brought in an
    // ePassport application.
    const auto* dtc = reinterpret_cast<const TRFIDApplication*>(RFIDChip().liveRecord.Applications->Items[0]);
    const TRFIDDataFile* directory = DocumentFileOf(dtc, 700);
    ASSERT_NE(directory, nullptr);
    const auto* listed = static_cast<const RFIDList*>(directory->ParsedData);
    ASSERT_NE(listed, nullptr);
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < listed->Count; ++i) types.push_back(static_cast<uint32_t>(listed->Items[i]));
    EXPECT_EQ(types, c.directory);
  }
}

// The DTC virtual component a close builds is parsed back as the travel
// document's files, whatever type of parsed data was set.
TEST_F(WholeDocument, DtcVirtualComponentParsesAsTheDocumentFiles) {
  // Each descriptor holds the file type, the size and a pointer into the fixture's bytes. Nothing
  // is copied until ChipDataPackageBytes writes the package.
  const ChipPackageFile dg1{1, static_cast<uint32_t>(dg1_.size()), dg1_.data()};
  const ChipPackageFile dg2{2, static_cast<uint32_t>(dg2_.size()), dg2_.data()};
  const ChipPackageFile sod{21, static_cast<uint32_t>(sod_.size()), sod_.data()};
  const ChipPackageFile* files[] = {&dg1, &dg2, &sod};
  const ChipPackageApplication application{kChipApplicationDocument, files, 3};
  std::vector<uint8_t> package;
  ChipDataPackageBytes(&application, package);
  ASSERT_FALSE(package.empty());
#pragma pack(push, 4)
  // Packing to 4 keeps the compiler from adding tail padding after the length: with 8-byte
  // pointers the block takes 12 bytes instead of 16. The same variable is pointed at other data
  // for each later call.
  struct {
    const uint8_t* data;
    uint32_t length;
  } block{package.data(), static_cast<uint32_t>(package.size())};
#pragma pack(pop)
  // Type 2 is set on purpose so that it disagrees with the expected result: the application must
  // still come out as type 1, and the setting must still read 2 afterwards.
  ASSERT_EQ(Run(RFID_Command_Set_ParsedCustomDataType, 2, 1), 1u);
  intptr_t cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseDTC_VC, reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(&cell)), 1u);
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(RFIDResultContainerList()));
  EXPECT_EQ(RFIDChip().parsedCustomDataType, 2) << "the setting is kept";
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  ASSERT_EQ(r.Applications->Count, 1u);
  const auto* app = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[0]);
  EXPECT_EQ(app->Type, 1u);
  ASSERT_NE(DocumentFileOf(app, 1), nullptr);
  ASSERT_NE(DocumentFileOf(app, 2), nullptr);
  // The hash checks succeed only if building the package and parsing it back left the data groups
  // byte for byte as they were.
  EXPECT_EQ(DocumentFileOf(app, 1)->PA_Status, 1u);
  EXPECT_EQ(DocumentFileOf(app, 2)->PA_Status, 1u);

  // The same content already in DG17 form (tag 0x71) is parsed as it is: a
  // DG17 of an eDTC application whose files reach the document application.
  std::vector<uint8_t> dg17 = Der({0x71}, package);
  block = {dg17.data(), static_cast<uint32_t>(dg17.size())};
  cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseDTC_VC, reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(&cell)), 1u);
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(RFIDResultContainerList()));
  EXPECT_EQ(RFIDChip().parsedCustomDataType, 2) << "the setting is kept";
  const TRFIDApplication* dtc = nullptr;
  const TRFIDApplication* document = nullptr;
  // The applications are looked up by type, so this part does not depend on their order. r still
  // refers to the session's live record, which the second parse has filled anew.
  for (uint32_t i = 0; i < r.Applications->Count; ++i) {
    const auto* a = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[i]);
    if (a->Type == 8) dtc = a;
    if (a->Type == 1) document = a;
  }
  ASSERT_NE(dtc, nullptr);
  EXPECT_NE(DocumentFileOf(dtc, 57), nullptr);
  ASSERT_NE(document, nullptr);
  EXPECT_NE(DocumentFileOf(document, 1), nullptr);
  EXPECT_NE(DocumentFileOf(document, 2), nullptr);

  // Damaged packages and missing parameters are refused.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{0x31, 0x03, 0x02, 0x01, 0x01}, "not a sequence"},
      {{0x30, 0x05, 0x02, 0x01, 0x02, 0x30, 0x00}, "version 2"},
      {{0x30, 0x08, 0x02, 0x01, 0x01, 0x30, 0x03, 0x81, 0x05, 0x61}, "a file longer than the package"},
      {std::vector<uint8_t>(package.begin(), package.end() - 1), "cut short"},
  };
  for (const Case& c : cases) {
    block = {c.bytes.data(), static_cast<uint32_t>(c.bytes.size())};
    // The cell is 0 in these calls, so the refusal must not depend on having somewhere to put the
    // results.
    EXPECT_EQ(Run(RFID_Command_ParseDTC_VC, reinterpret_cast<intptr_t>(&block), 0), RFID_Error_InvalidParameter) << c.why;
  }
  EXPECT_EQ(Run(RFID_Command_ParseDTC_VC, 0, 0), RFID_Error_InvalidParameter);
}

TEST_F(WholeDocument, ReadProtocol3WithoutACardFailsAndClosesTheSession) {
  ChipPresent();
  intptr_t cell = 0;
  // The read has to fail here, yet the cell still receives the result list, so a host gets a valid
  // list to look at in both outcomes. The open flag must be cleared on this failure path too, or
  // the session would still count as open.
  const uint32_t answer = Run(RFID_Command_ReadProtocol3, 0, reinterpret_cast<intptr_t>(&cell));
  EXPECT_NE(answer, 1u);
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(RFIDResultContainerList()));
  EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0);
}

}  // namespace

// The session data block: save, load, validation and relinking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RFIDSDKLib/results/PackedField.h"
#include "RFIDSDKLib/results/rfid_data_groups.h"
#include "RFIDSDKLib/results/rfid_session_block.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "results/records/visual_field_records.h"

namespace {

using rfidtest::Val;

// A session tree built by hand from specimen values; all parts live in the
// fixture.
struct SessionTree {
  TRFID_Session_Access session{};
  uint8_t expiry[6] = {'3', '1', '1', '2', '3', '1'};
  uint8_t key[6] = {'1', '2', '3', '4', '5', '6'};
  char certificateFile[16] = "terminal.cvcert";
  // EF.COM as a root file.
  RFIDComData com{};
  uint8_t comId[2] = {0x01, 0x1E};
  TRFIDDataFile comFile{};
  // The application directory: a list of data-group codes.
  uint64_t directoryCodes[3] = {1, 2, 11};
  RFIDList directory{};
  TRFIDDataFile directoryFile{};
  TRFIDDataFile* rootItems[2] = {&comFile, &directoryFile};
  RFIDList rootFiles{};
  // An application with DG1 and a file of a type without packed content.
  char holder[21] = "ERIKSSON<<ANNA<MARIA";
  RFIDMrzData mrz{};
  TRFIDDataFile dg1{};
  int opaque = 5;
  TRFIDDataFile chipStatus{};
  TRFIDDataFile* fileItems[3] = {&dg1, nullptr, &chipStatus};
  RFIDList files{};
  uint8_t aid[7] = {0xA0, 0, 0, 0x02, 0x47, 0x10, 0x01};
  TRFIDApplication application{};
  TRFIDApplication* appItems[1] = {&application};
  RFIDList applications{};
  // An access-control result with a live procedure pointer.
  uint64_t codes[2] = {0x80010002u, 1};
  RFIDList notifications{};
  TRFIDAccessControlInfo access{};
  TRFIDAccessControlInfo* accessItems[1] = {&access};
  RFIDList accessControls{};
  // A security object with one signer info and a self-issued certificate.
  TRFIDDataFile sodFile{};
  RFIDCertificateEx certificate{};
  RFIDCertificateEx* chainItems[1] = {&certificate};
  RFIDList chain{};
  TRFIDDistinguishedName issuer{};
  char friendly[16] = "C=UT,CN=CSCA";
  RFIDSignerInfoEx signer{};
  RFIDSignerInfoEx* signerItems[1] = {&signer};
  RFIDList signers{};
  char oid[24] = "2.23.136.1.1.1";
  TRFIDSecurityObject sod{};
  TRFIDSecurityObject* sodItems[1] = {&sod};
  RFIDList securityObjects{};

  SessionTree() {
    session.SDKVersion = kRFIDSessionFormatVersion;
    session.DateOfExpiry = {0, 1, 6, expiry};
    session.Session_key.AccessKey = {0, 1, 6, key};
    session.Session_terminal.CertificateFile = certificateFile;
    session.CurrentApplication = -1;
    std::memcpy(com.LDSVersion, "0107", 4);
    com.DataGroupCount = 1;
    com.Tags[0] = 0x61;
    comFile.FileID = {0, 1, 2, comId};
    comFile.Type = 23;
    comFile.ParsedData = &com;
    directory = {3, directoryCodes};
    directoryFile.Type = 700;
    directoryFile.ParsedData = &directory;
    rootFiles = {2, reinterpret_cast<uint64_t*>(rootItems)};
    session.RootFiles = &rootFiles;
    mrz.DocumentID = 2;
    mrz.Holder.Length = 20;
    mrz.Holder.Data = holder;
    dg1.Type = 1;
    dg1.ParsedData = &mrz;
    dg1.Application = &application;
    chipStatus.Type = 703;
    chipStatus.ParsedData = &opaque;
    files = {3, reinterpret_cast<uint64_t*>(fileItems)};
    application.ApplicationID = {0, 1, 7, aid};
    application.Files = &files;
    applications = {1, reinterpret_cast<uint64_t*>(appItems)};
    session.Applications = &applications;
    notifications = {2, codes};
    access.Type = 1;
    access.Notifications = &notifications;
    access.Procedure = reinterpret_cast<TRFID_AccessControl_Base*>(&opaque);
    accessControls = {1, reinterpret_cast<uint64_t*>(accessItems)};
    session.AccessControls = &accessControls;
    issuer.FriendlyName.Length = sizeof friendly;
    issuer.FriendlyName.Data = friendly;
    certificate.Issuer = &issuer;
    certificate.Subject = &issuer;
    certificate.IssuerCertificate = kRFIDSelfIssuedCertificate;
    chain = {1, reinterpret_cast<uint64_t*>(chainItems)};
    signer.Issuer = &issuer;
    signer.CertificateChain = &chain;
    signers = {1, reinterpret_cast<uint64_t*>(signerItems)};
    sodFile.Type = 24;
    sodFile.Application = &application;
    sod.ObjectType = {0, 1, sizeof oid, reinterpret_cast<uint8_t*>(oid)};
    sod.FileReference = &sodFile;
    sod.SignerInfos = &signers;
    securityObjects = {1, reinterpret_cast<uint64_t*>(sodItems)};
    session.SecurityObjects = &securityObjects;
  }
};

std::vector<uint8_t> Save(const TRFID_Session_Access& session) {
  RFIDSessionOutput out{nullptr, 0};
  EXPECT_EQ(RFIDSession_SaveData(&out, &session), RFID_Error_NoError);
  std::vector<uint8_t> block(out.Size);
  out.Buffer = block.data();
  EXPECT_EQ(RFIDSession_SaveData(&out, &session), RFID_Error_NoError);
  return block;
}

template <typename T>
T LoadAt(const void* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

TEST(SessionBlock, SizeQueryAndShortBufferWriteNothing) {
  SessionTree tree;
  const uint32_t body = RFIDSession_GetPackedSize(&tree.session);
  ASSERT_GT(body, kRFIDSessionAccessPublicSize);
  RFIDSessionOutput out{nullptr, 0};
  EXPECT_EQ(RFIDSession_SaveData(&out, &tree.session), RFID_Error_NoError);
  EXPECT_EQ(out.Size, body + 8);
  std::vector<uint8_t> buffer(body + 7, 0xEE);
  out = {buffer.data(), static_cast<uint32_t>(buffer.size())};
  EXPECT_EQ(RFIDSession_SaveData(&out, &tree.session), RFID_Error_NoError);
  EXPECT_EQ(out.Size, body + 8);
  EXPECT_EQ(std::vector<uint8_t>(buffer.size(), 0xEE), buffer);
  EXPECT_EQ(RFIDSession_SaveData(nullptr, &tree.session), RFID_Error_InvalidParameter);
  EXPECT_EQ(RFIDSession_SaveData(&out, nullptr), RFID_Error_InvalidParameter);
}

TEST(SessionBlock, CopyLoadsAndRelinksInsideItself) {
  SessionTree tree;
  const std::vector<uint8_t> saved = Save(tree.session);
  ASSERT_EQ(std::string(saved.begin(), saved.begin() + 8), "RFID 6.6");
  // No key bytes and no live pointers into the source travel.
  EXPECT_EQ(std::search(saved.begin(), saved.end(), tree.key, tree.key + 6), saved.end());
  EXPECT_EQ(Val(tree.session.Session_key.AccessKey.Length), 6u);  // the source is unchanged

  std::vector<uint8_t> storage(saved.size() + 8);
  uint8_t* copy = storage.data() + 8;  // another address, the record kept aligned
  std::memcpy(copy, saved.data(), saved.size());
  RFIDSessionInput in{copy, static_cast<uint32_t>(saved.size())};
  TRFID_Session_Access* loaded = nullptr;
  ASSERT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_NoError);
  ASSERT_EQ(reinterpret_cast<uint8_t*>(loaded), copy + 8);
  const uint8_t* begin = copy;
  const uint8_t* end = copy + saved.size();
  auto inside = [&](const void* p) { return p >= begin && p < end; };
  auto field = [](const void* record, size_t offset) {
    return LoadAt<const uint8_t*>(static_cast<const uint8_t*>(record) + offset);
  };

  const uint8_t* s = copy + 8;
  EXPECT_EQ(LoadAt<uint32_t>(s + offsetof(TRFID_Session_Access, Session_key) + 8 + offsetof(RFIDBinaryData, Length)),
            0u);
  EXPECT_EQ(field(s, offsetof(TRFID_Session_Access, Session_key) + 8 + offsetof(RFIDBinaryData, Data)), nullptr);
  const uint8_t* certFile = field(s, offsetof(TRFID_Session_Access, Session_terminal) +
                                         offsetof(TRFIDSessionTerminal, CertificateFile));
  ASSERT_TRUE(inside(certFile));
  EXPECT_STREQ(reinterpret_cast<const char*>(certFile), "terminal.cvcert");

  const uint8_t* apps = field(s, offsetof(TRFID_Session_Access, Applications));
  ASSERT_TRUE(inside(apps));
  const uint8_t* app = field(field(apps, offsetof(RFIDList, Items)), 0);
  ASSERT_TRUE(inside(app));
  const uint8_t* appFiles = field(field(app, offsetof(TRFIDApplication, Files)), offsetof(RFIDList, Items));
  const uint8_t* dg1 = field(appFiles, 0);
  ASSERT_TRUE(inside(dg1));
  EXPECT_EQ(field(appFiles, 8), nullptr);  // a null entry stays null
  EXPECT_EQ(field(dg1, offsetof(TRFIDDataFile, Application)), app);
  const uint8_t* mrz = field(dg1, offsetof(TRFIDDataFile, ParsedData));
  ASSERT_TRUE(inside(mrz));
  EXPECT_EQ(LoadAt<uint8_t>(mrz + offsetof(RFIDMrzData, DocumentID)), 2);
  const uint8_t* holder = field(mrz, offsetof(RFIDMrzData, Holder) + offsetof(RFIDStringData, Data));
  ASSERT_TRUE(inside(holder));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(holder), 20), "ERIKSSON<<ANNA<MARIA");
  const uint8_t* status = field(appFiles, 16);
  EXPECT_EQ(field(status, offsetof(TRFIDDataFile, ParsedData)), nullptr);  // type 703 has no packed form

  const uint8_t* root = field(field(s, offsetof(TRFID_Session_Access, RootFiles)), offsetof(RFIDList, Items));
  const uint8_t* com = field(field(root, 0), offsetof(TRFIDDataFile, ParsedData));
  ASSERT_TRUE(inside(com));
  EXPECT_EQ(LoadAt<uint8_t>(com + offsetof(RFIDComData, Tags)), 0x61);
  EXPECT_EQ(field(field(root, 0), offsetof(TRFIDDataFile, Application)), nullptr);
  const uint8_t* directory = field(field(root, 8), offsetof(TRFIDDataFile, ParsedData));
  ASSERT_TRUE(inside(directory));
  ASSERT_EQ(LoadAt<uint32_t>(directory + offsetof(RFIDList, Count)), 3u);
  const uint8_t* directoryCodes = field(directory, offsetof(RFIDList, Items));
  ASSERT_TRUE(inside(directoryCodes));
  EXPECT_EQ(LoadAt<uint64_t>(directoryCodes + 16), 11u);

  const uint8_t* access = field(field(s, offsetof(TRFID_Session_Access, AccessControls)), offsetof(RFIDList, Items));
  EXPECT_EQ(field(field(access, 0), offsetof(TRFIDAccessControlInfo, Procedure)), nullptr);
  const uint8_t* codes =
      field(field(field(access, 0), offsetof(TRFIDAccessControlInfo, Notifications)), offsetof(RFIDList, Items));
  ASSERT_TRUE(inside(codes));
  EXPECT_EQ(LoadAt<uint64_t>(codes), 0x80010002u);

  const uint8_t* sod = field(field(field(s, offsetof(TRFID_Session_Access, SecurityObjects)), offsetof(RFIDList, Items)), 0);
  EXPECT_EQ(field(field(sod, offsetof(TRFIDSecurityObject, FileReference)), offsetof(TRFIDDataFile, Application)),
            nullptr);
  const uint8_t* signer =
      field(field(field(sod, offsetof(TRFIDSecurityObject, SignerInfos)), offsetof(RFIDList, Items)), 0);
  const uint8_t* cert =
      field(field(field(signer, offsetof(RFIDSignerInfoEx, CertificateChain)), offsetof(RFIDList, Items)), 0);
  ASSERT_TRUE(inside(cert));
  EXPECT_EQ(field(cert, offsetof(RFIDCertificateEx, IssuerCertificate)),
            reinterpret_cast<const uint8_t*>(kRFIDSelfIssuedCertificate));
  const uint8_t* name = field(field(cert, offsetof(RFIDCertificateEx, Subject)),
                              offsetof(TRFIDDistinguishedName, FriendlyName) + offsetof(RFIDStringData, Data));
  ASSERT_TRUE(inside(name));
  EXPECT_STREQ(reinterpret_cast<const char*>(name), "C=UT,CN=CSCA");

  // No 8-byte value anywhere in the relinked copy still points into the
  // saved block or into the tree it was made from.
  const auto* treeBegin = reinterpret_cast<const uint8_t*>(&tree);
  const auto* treeEnd = treeBegin + sizeof tree;
  for (size_t at = 0; at + 8 <= saved.size(); ++at) {
    const auto* p = LoadAt<const uint8_t*>(copy + at);
    EXPECT_FALSE(p >= saved.data() && p < saved.data() + saved.size()) << at;
    EXPECT_FALSE(p >= treeBegin && p < treeEnd) << at;
  }

  // The loaded block saves again to a block of the same size, which loads.
  std::vector<uint8_t> again = Save(*loaded);
  ASSERT_EQ(again.size(), saved.size());
  RFIDSessionInput in2{again.data(), static_cast<uint32_t>(again.size())};
  TRFID_Session_Access* reloaded = nullptr;
  EXPECT_EQ(RFIDSession_LoadBlock(&in2, &reloaded), RFID_Error_NoError);
}

TEST(SessionBlock, HeadersCutBlocksAndTheSignerInfoSetting) {
  SessionTree tree;
  const std::vector<uint8_t> saved = Save(tree.session);
  struct Case {
    const char* header;
    uint32_t expected;
  };
  for (const Case& c : {Case{"RFID 3.0", RFID_Error_Session_IncorrectData}, Case{"RFID 6.2", RFID_Error_NoError},
                        Case{"JUNKJUNK", RFID_Error_Session_IncorrectData}}) {
    std::vector<uint8_t> block = saved;
    std::memcpy(block.data(), c.header, 8);
    RFIDSessionInput in{block.data(), static_cast<uint32_t>(block.size())};
    TRFID_Session_Access* loaded = reinterpret_cast<TRFID_Session_Access*>(&tree);
    EXPECT_EQ(RFIDSession_LoadBlock(&in, &loaded), c.expected) << c.header;
    EXPECT_EQ(loaded != nullptr, c.expected == RFID_Error_NoError);
  }
  // Cut by one byte: refused, and the host's bytes stay as they were.
  std::vector<uint8_t> cut = saved;
  RFIDSessionInput in{cut.data(), static_cast<uint32_t>(cut.size() - 1)};
  TRFID_Session_Access* loaded = nullptr;
  EXPECT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_Session_IncorrectData);
  EXPECT_EQ(cut, saved);
  in.Length = 8;
  EXPECT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_Session_IncorrectData);
  // A UID or ATR count past its array is refused.
  for (size_t offset : {offsetof(TRFIDCardProperties, UIDLength), offsetof(TRFIDCardProperties, ATRLength)}) {
    std::vector<uint8_t> bad = saved;
    bad[8 + offsetof(TRFID_Session_Access, CardProperties) + offset] = 37;
    in = {bad.data(), static_cast<uint32_t>(bad.size())};
    EXPECT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_Session_IncorrectData) << offset;
  }

  // A format-3.0 session sets the setting; the next save resets it.
  std::vector<uint8_t> old = saved;
  const uint32_t v30 = 0x00030000u;
  std::memcpy(old.data() + 8 + offsetof(TRFID_Session_Access, SDKVersion), &v30, 4);
  // Its signer infos are read in the 120-byte layout: this block holds the
  // extended one, which is longer, so it may validate or not, but the
  // setting follows the version either way.
  in = {old.data(), static_cast<uint32_t>(old.size())};
  if (RFIDSession_LoadBlock(&in, &loaded) == RFID_Error_NoError) {
    // Shown without its signer infos, so no extended reader meets them.
    const auto* objects = LoadAt<const uint8_t*>(old.data() + 8 + offsetof(TRFID_Session_Access, SecurityObjects));
    const auto* object = LoadAt<const uint8_t*>(LoadAt<const uint8_t*>(objects + offsetof(RFIDList, Items)));
    EXPECT_EQ(LoadAt<const uint8_t*>(object + offsetof(TRFIDSecurityObject, SignerInfos)), nullptr);
  }
  EXPECT_EQ(RFIDSession_SignerInfoLayout(), RFIDSignerInfoLayout::Format30);
  Save(tree.session);
  EXPECT_EQ(RFIDSession_SignerInfoLayout(), RFIDSignerInfoLayout::Extended);
}

TEST(SessionBlock, CertificateCyclesEndAndTheSaveFails) {
  SessionTree tree;
  tree.certificate.IssuerCertificate = &tree.certificate;
  EXPECT_EQ(RFIDSession_GetPackedSize(&tree.session), 0u);
  RFIDSessionOutput out{nullptr, 0};
  EXPECT_EQ(RFIDSession_SaveData(&out, &tree.session), RFID_Error_Session_IncorrectData);
}

TEST(SessionBlock, EmptyListPacksAsItsHead) {
  SessionTree tree;
  const uint32_t before = RFIDSession_GetPackedSize(&tree.session);
  RFIDList empty{0, nullptr};
  tree.signer.UnsignedAttributes = &empty;
  EXPECT_EQ(RFIDSession_GetPackedSize(&tree.session), before + 12);
  // A length without data adds nothing: the size is what pack writes.
  tree.session.DateOfBirth.Length = 100000;
  EXPECT_EQ(RFIDSession_GetPackedSize(&tree.session), before + 12);
}

TEST(SessionBlock, HandMadeSeedBlocksLoad) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/../../fuzz/corpus/session_block_fuzzer/com_and_dg1",
                   std::ios::binary);
  ASSERT_TRUE(in) << "run scripts/make_session_block_seeds.py";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
  auto* block = reinterpret_cast<uint8_t*>(aligned.data());
  std::memcpy(block, bytes.data(), bytes.size());
  RFIDSessionInput input{block, static_cast<uint32_t>(bytes.size())};
  TRFID_Session_Access* session = nullptr;
  ASSERT_EQ(RFIDSession_LoadBlock(&input, &session), RFID_Error_NoError);
  const auto* root = LoadAt<const uint8_t*>(block + 8 + offsetof(TRFID_Session_Access, RootFiles));
  ASSERT_NE(root, nullptr);
  const auto* dg1 = LoadAt<const uint8_t*>(LoadAt<const uint8_t*>(root + offsetof(RFIDList, Items)) + 8);
  const auto* mrz = LoadAt<const uint8_t*>(dg1 + offsetof(TRFIDDataFile, ParsedData));
  const auto* holder = LoadAt<const char*>(mrz + offsetof(RFIDMrzData, Holder) + offsetof(RFIDStringData, Data));
  EXPECT_EQ(std::string(holder, 20), "ERIKSSON<<ANNA<MARIA");
  // One byte short of the hand-made block: refused.
  input.Length -= 1;
  std::memcpy(block, bytes.data(), bytes.size());
  EXPECT_EQ(RFIDSession_LoadBlock(&input, &session), RFID_Error_Session_IncorrectData);
}

// Every seed block of the fuzz corpus (hand-made and saved ones) loads; a
// saved one ("saved_*", exactly as long as its contents) no longer loads
// when cut by one byte.
TEST(SessionBlock, EverySeedBlockLoads) {
  const std::filesystem::path corpus =
      std::filesystem::path(TAVRIN_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "session_block_fuzzer";
  size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool saved = entry.path().filename().string().rfind("saved_", 0) == 0;
    for (const uint32_t cut : {0u, 1u}) {
      if (cut != 0 && !saved) continue;
      std::vector<uint64_t> aligned(bytes.size() / 8 + 1);
      auto* block = reinterpret_cast<uint8_t*>(aligned.data());
      std::memcpy(block, bytes.data(), bytes.size());
      RFIDSessionInput input{block, static_cast<uint32_t>(bytes.size() - cut)};
      TRFID_Session_Access* session = nullptr;
      EXPECT_EQ(RFIDSession_LoadBlock(&input, &session), cut == 0 ? RFID_Error_NoError : RFID_Error_Session_IncorrectData)
          << entry.path().filename() << " cut " << cut;
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5u);
  RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout::Extended);
}

TEST(SessionBlock, TextFieldListAndSignerCertificatePack) {
  TSymbolResult symbols[2]{};
  symbols[1].CandidatesCount = 1;
  TStringResultSDK strings[2]{};
  strings[0].SymbolsCount = 2;
  strings[0].StringResult = symbols;
  strings[1].SymbolsCount = 3;  // no symbol array: nothing
  char value[] = "ANNA", mask[] = "mask";
  TDocVisualExtendedField field{};
  field.StringsCount = 2;
  field.StringsResult = strings;
  field.Buf_Length = 4;
  field.Buf_Text = value;
  field.FieldMask = mask;
  TDocVisualExtendedInfo info{};
  info.nFields = 1;
  info.pArrayFields = &field;
  std::vector<uint8_t> block(1000);
  uint8_t* cursor = block.data();
  RFIDTextFieldList_Pack(&info, &cursor);
  ASSERT_EQ(cursor - block.data(), 12 + 324 + 32 + 4 + 5 + 144);
  const uint8_t* f = LoadAt<const uint8_t*>(block.data() + 4);
  EXPECT_EQ(f, block.data() + 12);
  EXPECT_STREQ(LoadAt<const char*>(f + offsetof(TDocVisualExtendedField, FieldMask)), "mask");
  const uint8_t* s = LoadAt<const uint8_t*>(f + offsetof(TDocVisualExtendedField, StringsResult));
  EXPECT_EQ(LoadAt<const uint8_t*>(s + offsetof(TStringResultSDK, StringResult)), block.data() + 12 + 324 + 32 + 9);
  EXPECT_EQ(LoadAt<const uint8_t*>(s + 16 + offsetof(TStringResultSDK, StringResult)), nullptr);

  uint8_t bytes[3] = {1, 2, 3};
  uint64_t codes[2] = {1, 2};
  RFIDList notes{2, codes};
  TRFIDSignerCertificate certificate{};
  certificate.Data[6] = {0, 1, 3, bytes};
  certificate.Notifications = &notes;
  cursor = block.data();
  TRFIDSignerCertificate_Pack(&certificate, &cursor);
  EXPECT_EQ(cursor - block.data(), 152 + 3 + 12 + 16);
  EXPECT_EQ(LoadAt<uint64_t>(block.data() + 152 + 3 + 12 + 8), 2u);
}

// A block written with format-3.0 signer infos (120 bytes and their 152-byte
// certificate) loads with the format-3.0 setting and is shown without them;
// saving it again resets the setting and writes no signer infos.
TEST(SessionBlock, Format30BlockLoadsWithoutItsSignerInfos) {
  SessionTree tree;
  uint8_t digest[3] = {0xD1, 0xD2, 0xD3};
  uint64_t codes[1] = {0x90000117u};
  RFIDList notes{1, codes};
  TRFIDSignerCertificate certificate{};
  certificate.Data[0] = {0, 1, 3, digest};
  certificate.Notifications = &notes;
  TRFIDSignerInfo signer{};
  signer.Data[2] = {0, 1, 3, digest};
  signer.Certificate = &certificate;
  TRFIDSignerInfo* items[1] = {&signer};
  RFIDList signers{1, reinterpret_cast<uint64_t*>(items)};
  tree.sod.SignerInfos = &signers;
  tree.session.SDKVersion = 0x00030000u;

  RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout::Format30);
  const uint32_t body = RFIDSession_GetPackedSize(&tree.session);
  ASSERT_GT(body, 0u);
  std::vector<uint8_t> block(body + 8);
  std::memcpy(block.data(), kRFIDSessionBlockHeader, 8);
  uint8_t* cursor = block.data() + 8;
  RFIDSession_Pack(&tree.session, &cursor);
  ASSERT_EQ(cursor, block.data() + block.size());
  RFIDSession_SetSignerInfoLayout(RFIDSignerInfoLayout::Extended);

  std::vector<uint8_t> host = block;
  RFIDSessionInput in{host.data(), static_cast<uint32_t>(host.size())};
  TRFID_Session_Access* loaded = nullptr;
  ASSERT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_NoError);
  EXPECT_EQ(RFIDSession_SignerInfoLayout(), RFIDSignerInfoLayout::Format30);
  const auto* objects = LoadAt<const uint8_t*>(host.data() + 8 + offsetof(TRFID_Session_Access, SecurityObjects));
  const auto* object = LoadAt<const uint8_t*>(LoadAt<const uint8_t*>(objects + offsetof(RFIDList, Items)));
  EXPECT_EQ(LoadAt<const uint8_t*>(object + offsetof(TRFIDSecurityObject, SignerInfos)), nullptr);

  // Saving the loaded session resets the setting; its security object
  // travels without the signer-info list (head, entry, signer info with
  // its bytes, certificate with its bytes and its code list).
  const std::vector<uint8_t> again = Save(*loaded);
  EXPECT_EQ(RFIDSession_SignerInfoLayout(), RFIDSignerInfoLayout::Extended);
  const size_t signerBytes = 12 + 8 + sizeof(TRFIDSignerInfo) + 3 + sizeof(TRFIDSignerCertificate) + 3 + 12 + 8;
  EXPECT_EQ(again.size() + signerBytes, block.size());

  // Cut by one byte: refused by the format-3.0 walk too.
  std::vector<uint8_t> cut = block;
  in = {cut.data(), static_cast<uint32_t>(cut.size() - 1)};
  EXPECT_EQ(RFIDSession_LoadBlock(&in, &loaded), RFID_Error_Session_IncorrectData);
  EXPECT_EQ(cut, block);
}

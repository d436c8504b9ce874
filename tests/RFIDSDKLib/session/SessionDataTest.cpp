// Stored session data through the command set: a session read from the
// software chip is saved, loaded back (the host's bytes untouched), loaded
// with a reparse that never reaches the chip, and written to the session
// file.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_block.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_session_data.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "chipemu/card_emulator.h"

namespace {

const uint8_t kEPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kComId[] = {0x01, 0x1E};
const uint8_t kDg1Id[] = {0x01, 0x01};
const uint8_t kDg2Id[] = {0x01, 0x02};
const uint8_t kSodId[] = {0x01, 0x1D};
const uint8_t kDg15Id[] = {0x01, 0x0F};

#pragma pack(push, 4)
struct Block {
  uint8_t* data;
  uint32_t size;
};
#pragma pack(pop)

std::map<uint16_t, std::vector<uint8_t>> Passport() {
  auto files = chipemu::SyntheticPassportFiles();
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  return files;
}

const TRFIDApplication* AppOf(const TRFID_Session_Access* r, uint32_t i) {
  return reinterpret_cast<const TRFIDApplication*>(r->Applications->Items[i]);
}
const TRFIDDataFile* FileOf(const TRFIDApplication* a, uint32_t type) {
  for (uint32_t i = 0; a->Files != nullptr && i < a->Files->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(a->Files->Items[i]); f->Type == type) return f;
  return nullptr;
}
const TRFIDAccessControlInfo* AccessControlOf(const TRFID_Session_Access* r, uint32_t type) {
  for (uint32_t i = 0; r->AccessControls != nullptr && i < r->AccessControls->Count; ++i)
    if (auto* a = reinterpret_cast<const TRFIDAccessControlInfo*>(r->AccessControls->Items[i]); a->Type == type)
      return a;
  return nullptr;
}
std::vector<uint8_t> BytesOf(const RFIDBinaryData& d) {
  return d.Data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(d.Data, d.Data + d.Length);
}
std::vector<uint8_t> DataOf(const TRFIDDataFile* f) {
  return f == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(f->FileData.Data, f->FileData.Data + f->FileData.Length);
}

class SessionData : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    card_.SetResponder([this](const std::vector<uint8_t>& c) {
      ++apdus_;
      return chip_.Process(c);
    });
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  void TearDown() override {
    RFIDChip().liveRecord.SessionFlags = 0;
    ChipFixture::TearDown();
  }
  // Reads EF.COM, DG1, DG2 and EF.SOD with BAC on demand (and with a key
  // for active authentication DG15, then the authentication) and closes;
  // the saved block of that session.
  std::vector<uint8_t> ReadAndSave(EVP_PKEY* activeAuthenticationKey = nullptr) {
    if (activeAuthenticationKey != nullptr) chip_.EnableActiveAuthentication(activeAuthenticationKey);
    EXPECT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    EXPECT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    intptr_t cell = 0;
    EXPECT_EQ(Run(RFID_Command_Session_Open, 0, reinterpret_cast<intptr_t>(&cell)), 1u);
    TRFIDTerminalTypeRequest terminal{};
    terminal.TermType = 1;
    EXPECT_EQ(Run(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), Handle()), 1u);
    EXPECT_EQ(Run(RFID_Command_Session_SetProcedureType, 1, Handle()), 1u);
    const std::string mrz = chipemu::kSpecimenMrz;
    TRFIDAccessKeyRequest key{1, 1, 0, 0, static_cast<uint32_t>(mrz.size()), reinterpret_cast<const uint8_t*>(mrz.data())};
    EXPECT_EQ(Run(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&key), Handle()), 1u);
    uint8_t select[4 + sizeof kEPassportAid];
    const uint32_t length = sizeof kEPassportAid;
    std::memcpy(select, &length, 4);
    std::memcpy(select + 4, kEPassportAid, sizeof kEPassportAid);
    EXPECT_EQ(Run(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(select), Handle()), 1u);
    for (const uint8_t* id : {kComId, kDg1Id, kDg2Id, kSodId}) {
      const TRFIDFileIdentifier file{id, 2, 1, 1, 0};
      EXPECT_EQ(Run(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&file), Handle()), 1u);
    }
    if (activeAuthenticationKey != nullptr) {
      const TRFIDFileIdentifier dg15{kDg15Id, 2, 1, 1, 0};
      EXPECT_EQ(Run(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&dg15), Handle()), 1u);
      const TRFIDAccessControlRequest aa{5, nullptr};
      EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()), 1u);
    }
    EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
    live_ = &RFIDChip().liveRecord;
    return Save();
  }
  // The saved block of the live record.
  std::vector<uint8_t> Save() {
    Block block{nullptr, 0};
    EXPECT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
    std::vector<uint8_t> bytes(block.size);
    block.data = bytes.data();
    EXPECT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
    return bytes;
  }
  uint32_t Load(std::vector<uint8_t>& bytes, TRFID_Session_Access** out, bool reparse = false) {
    Block block{bytes.data(), static_cast<uint32_t>(bytes.size())};
    return Run(reparse ? RFID_Command_Session_LoadData_Reparse : RFID_Command_Session_LoadData,
               reinterpret_cast<intptr_t>(&block), reinterpret_cast<intptr_t>(out));
  }

  chipemu::CardEmulator chip_{chipemu::kSpecimenKeyString, Passport()};
  int apdus_ = 0;
  TRFID_Session_Access* live_ = nullptr;
};

TEST_F(SessionData, SaveAsksForTheSizeFirst) {
  ReadAndSave();
  Block block{nullptr, 0};
  ASSERT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
  EXPECT_EQ(block.size, 8u + RFIDSession_GetPackedSize(&RFIDChip().liveRecord));
  // A buffer too small is left alone and still told the size.
  std::vector<uint8_t> small(block.size - 1, 0xAB);
  Block tooSmall{small.data(), static_cast<uint32_t>(small.size())};
  ASSERT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&tooSmall), Handle()), 1u);
  EXPECT_EQ(tooSmall.size, block.size);
  EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 0xAB));
  EXPECT_EQ(Run(RFID_Command_Session_SaveData, 0, Handle()), RFID_Error_InvalidParameter);
  EXPECT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), 0), RFID_Error_InvalidParameter);
}

TEST_F(SessionData, LoadUsesALibraryCopyAndLeavesTheHostBytesAlone) {
  std::vector<uint8_t> saved = ReadAndSave();
  ASSERT_EQ(std::string(saved.begin(), saved.begin() + 8), "RFID 6.6");
  const std::vector<uint8_t> dg1 = DataOf(FileOf(AppOf(live_, 0), 1));
  const std::vector<uint8_t> dg2 = DataOf(FileOf(AppOf(live_, 0), 2));
  std::vector<uint8_t> host = saved;
  TRFID_Session_Access* loaded = nullptr;
  ASSERT_EQ(Load(host, &loaded), 1u);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(host, saved) << "the host's block is never relocated";
  const auto* at = reinterpret_cast<const uint8_t*>(loaded);
  EXPECT_FALSE(at >= host.data() && at < host.data() + host.size());
  EXPECT_EQ(loaded->SDKVersion, 0x00030006u);
  ASSERT_EQ(loaded->Applications->Count, 1u);
  EXPECT_EQ(DataOf(FileOf(AppOf(loaded, 0), 1)), dg1);
  EXPECT_EQ(DataOf(FileOf(AppOf(loaded, 0), 2)), dg2);
  EXPECT_TRUE(loaded->Session_key.AccessKey.Data == nullptr) << "keys are not stored";
  // The results were published from the loaded record.
  EXPECT_NE(rfid::CheckResult(101, 0, 0), 0);

  // A damaged block answers IncorrectData and leaves the previous record.
  std::vector<uint8_t> cut(saved.begin(), saved.begin() + static_cast<long>(saved.size() / 2));
  TRFID_Session_Access* other = reinterpret_cast<TRFID_Session_Access*>(1);
  EXPECT_EQ(Load(cut, &other), RFID_Error_Session_IncorrectData);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(DataOf(FileOf(AppOf(loaded, 0), 1)), dg1);
}

// A block may hold the session's access key (its bytes and the one byte
// more that its Length does not count): the loaded session keeps the key,
// without and with re-reading, and its XML shows it. A block
// this system saves holds none, though its session was read with a key.
TEST_F(SessionData, LoadedBlockKeepsItsAccessKey) {
  std::vector<uint8_t> saved = ReadAndSave();
  ASSERT_NE(live_->Session_key.AccessKey.Data, nullptr);
  const size_t keyField = kRFIDSessionBlockHeaderSize + offsetof(TRFID_Session_Access, Session_key) +
                          offsetof(TRFIDAccessKey, AccessKey);
  uint32_t savedLength = 1;
  const uint8_t* savedData = reinterpret_cast<const uint8_t*>(1);
  std::memcpy(&savedLength, saved.data() + keyField + offsetof(RFIDBinaryData, Length), sizeof savedLength);
  std::memcpy(&savedData, saved.data() + keyField + offsetof(RFIDBinaryData, Data), sizeof savedData);
  EXPECT_EQ(savedLength, 0u);
  EXPECT_EQ(savedData, nullptr);

  const uint8_t key[] = {'1', '2', '3', '4', '5', '6'};
  TRFID_Session_Access record{};
  record.SDKVersion = kRFIDSessionFormatVersion;
  record.CurrentApplication = -1;
  record.Session_key.AccessType = acptPACE;
  record.Session_key.KeyType = 2;
  record.Session_key.AccessKey.Length = sizeof key;
  record.Session_key.AccessKey.Data = const_cast<uint8_t*>(key);  // not null: the bytes follow the record
  std::vector<uint8_t> made(kRFIDSessionBlockHeader, kRFIDSessionBlockHeader + kRFIDSessionBlockHeaderSize);
  const auto* fixed = reinterpret_cast<const uint8_t*>(&record);
  made.insert(made.end(), fixed, fixed + kRFIDSessionAccessPublicSize);
  made.insert(made.end(), key, key + sizeof key);
  made.push_back(0);
  for (bool reparse : {false, true}) {
    SCOPED_TRACE(reparse ? "re-read" : "in place");
    std::vector<uint8_t> host = made;
    TRFID_Session_Access* out = nullptr;
    ASSERT_EQ(Load(host, &out, reparse), 1u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Session_key.AccessKey.Length, 6u);
    EXPECT_EQ(BytesOf(out->Session_key.AccessKey), std::vector<uint8_t>(key, key + sizeof key));
    EXPECT_EQ(out->Session_key.AccessType, static_cast<uint32_t>(acptPACE));
    TTavrinXMLDocument2 xml{u"", u"RFID_Session_Data"};
    TRFID_Session_Access_WriteXml(out, xml.Root, true);
    EXPECT_NE(xml.Root.Element->FirstChildElement("Session_key"), nullptr);
  }
  TRFID_Session_Access* loaded = nullptr;
  ASSERT_EQ(Load(saved, &loaded), 1u);
  EXPECT_TRUE(loaded->Session_key.AccessKey.Data == nullptr);
}

// A stored session keeps the byte counts of its own reading when it is
// loaded or reparsed while another card is connected: the connected
// channel's counters belong to that card, not to the stored session.
TEST_F(SessionData, LoadKeepsTheStoredByteCounts) {
  std::vector<uint8_t> saved = ReadAndSave();
  const uint32_t sent = live_->TotalBytesSent, received = live_->TotalBytesReceived;
  ASSERT_NE(sent, 0u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  for (bool reparse : {false, true}) {
    SCOPED_TRACE(reparse);
    std::vector<uint8_t> host = saved;
    TRFID_Session_Access* out = nullptr;
    ASSERT_EQ(Load(host, &out, reparse), 1u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->TotalBytesSent, sent);
    EXPECT_EQ(out->TotalBytesReceived, received);
  }
}

// Host data parsed into the live record while a card is connected is a
// virtual session: nothing went to a card, so it counts no bytes, not those
// the connected card's channel has counted.
TEST_F(SessionData, HostDataParsedWhileACardIsConnectedCountsNoBytes) {
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  TRFIDApduChannel* channel = RFIDChip().session->readerManager->ConnectedChannel();
  ASSERT_NE(channel, nullptr);
  uint8_t challenge[8];
  ASSERT_EQ(channel->GetChallenge(challenge), 1u);
  ASSERT_NE(channel->bytesSent, 0u);
  const std::vector<uint8_t> dg1 = Passport().at(0x0101);
  const TRFIDRawFile file{dg1.data(), static_cast<uint32_t>(dg1.size())};
  const TRFIDRawFileList list{1, &file};
  intptr_t cell = 0;
  ASSERT_EQ(Run(RFID_Command_ParseRawData, reinterpret_cast<intptr_t>(&list), reinterpret_cast<intptr_t>(&cell)), 1u);
  const TRFID_Session_Access& parsed = RFIDChip().liveRecord;
  ASSERT_NE(parsed.VirtualMode, 0u);
  EXPECT_EQ(parsed.TotalBytesSent, 0u);
  EXPECT_EQ(parsed.TotalBytesReceived, 0u);
}

TEST_F(SessionData, LoadRefusals) {
  std::vector<uint8_t> saved = ReadAndSave();
  std::vector<uint8_t> foreign = saved;
  std::memcpy(foreign.data(), "RFID 3.6", 8);
  std::vector<uint8_t> header(saved.begin(), saved.begin() + 8);
  std::vector<uint8_t> empty;
  struct Case {
    const char* name;
    std::vector<uint8_t>* bytes;
    uint32_t answer;
  } cases[] = {
      {"foreign major digit", &foreign, RFID_Error_Session_IncorrectData},
      {"header only", &header, RFID_Error_Session_IncorrectData},
      {"no data", &empty, RFID_Error_Session_IncorrectData},
  };
  for (auto& c : cases) {
    TRFID_Session_Access* out = reinterpret_cast<TRFID_Session_Access*>(1);
    EXPECT_EQ(Load(*c.bytes, &out), c.answer) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
  Block block{saved.data(), static_cast<uint32_t>(saved.size())};
  EXPECT_EQ(Run(RFID_Command_Session_LoadData, 0, reinterpret_cast<intptr_t>(&block)), RFID_Error_InvalidParameter);
  EXPECT_EQ(Run(RFID_Command_Session_LoadData, reinterpret_cast<intptr_t>(&block), 0), RFID_Error_InvalidParameter);
}

TEST_F(SessionData, ReparseRebuildsFromStoredBytesWithoutTheChip) {
  std::vector<uint8_t> saved = ReadAndSave();
  std::map<uint32_t, std::pair<std::vector<uint8_t>, uint32_t>> before;
  for (uint32_t type : {1u, 2u, 21u, 23u})
    if (const TRFIDDataFile* f = FileOf(AppOf(live_, 0), type)) before[type] = {DataOf(f), f->ReadingStatus};
  ASSERT_EQ(before.size(), 4u);
  const uint32_t accessControls = live_->AccessControls->Count;
  const int apdus = apdus_;
  notes().clear();
  TRFID_Session_Access* out = nullptr;
  ASSERT_EQ(Load(saved, &out, true), 1u);
  EXPECT_EQ(apdus_, apdus) << "reparse never talks to the chip";
  ASSERT_EQ(out, &RFIDChip().virtualRecord);
  EXPECT_EQ(out->VirtualMode, 1u);
  ASSERT_TRUE(out->Applications != nullptr);
  ASSERT_EQ(out->Applications->Count, 1u);
  const TRFIDApplication* app = AppOf(out, 0);
  EXPECT_EQ(app->Type, 1u);
  for (const auto& [type, value] : before) {
    const TRFIDDataFile* f = FileOf(app, type);
    ASSERT_NE(f, nullptr) << type;
    EXPECT_EQ(DataOf(f), value.first) << type;
    EXPECT_EQ(f->ReadingStatus, value.second) << type;
  }
  EXPECT_TRUE(FileOf(app, 1)->ParsedData != nullptr) << "DG1 parsed again";
  EXPECT_EQ(FileOf(app, 1)->PA_Status, 1u) << "DG1 checked against the security object";
  EXPECT_EQ(FileOf(app, 2)->PA_Status, 1u);
  EXPECT_EQ(out->AccessControls->Count, accessControls);
  EXPECT_TRUE(RFIDChip().liveRecord.Applications == nullptr) << "the live session was cleared";
  EXPECT_TRUE(out->SecurityObjects != nullptr);
  EXPECT_EQ(out->SecurityObjects->Count, 1u) << "EF.SOD's signed object rebuilt";
  bool told = false;
  for (const auto& [code, value] : notes()) told |= code == 0x00070001u && value == 2;
  EXPECT_TRUE(told);

  // A second reparse replaces the virtual record with the same files.
  const uint32_t files = app->Files->Count;
  ASSERT_EQ(Load(saved, &out, true), 1u);
  EXPECT_EQ(AppOf(out, 0)->Files->Count, files);
}

// The challenge and the chip's signature are stored with the session; a
// reparse verifies them again with the key of the stored DG15, so a block
// whose signature was altered fails its active authentication.
TEST_F(SessionData, ReparseVerifiesTheStoredActiveAuthenticationAgain) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  std::vector<uint8_t> saved = ReadAndSave(key);
  const TRFIDAccessControlInfo* live = AccessControlOf(live_, acptAA);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->Status, 1u);
  const std::vector<uint8_t> challenge = BytesOf(live->Data1);
  const std::vector<uint8_t> signature = BytesOf(live->Data2);
  ASSERT_EQ(challenge.size(), 8u);
  ASSERT_EQ(signature.size(), 64u) << "r || s of P-256";
  std::vector<uint8_t> altered = saved;
  const auto at = std::search(altered.begin(), altered.end(), signature.begin(), signature.end());
  ASSERT_NE(at, altered.end());
  at[20] ^= 0x01;
  const struct {
    const char* name;
    std::vector<uint8_t>* block;
    uint32_t status;
  } rows[] = {
      {"as stored", &saved, 1u},
      {"signature altered", &altered, RFID_Error_Session_AccessControl_AA_Failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int apdus = apdus_;
    TRFID_Session_Access* out = nullptr;
    ASSERT_EQ(Load(*row.block, &out, true), 1u);
    EXPECT_EQ(apdus_, apdus) << "verified from the stored data alone";
    const TRFIDAccessControlInfo* aa = AccessControlOf(out, acptAA);
    ASSERT_NE(aa, nullptr);
    EXPECT_EQ(aa->Status, row.status);
    const TRFID_AccessControl_Base* procedure = aa->Procedure;  // a packed field: read by value
    EXPECT_NE(procedure, nullptr) << "the record refers to the procedure that checked it";
    EXPECT_EQ(BytesOf(aa->Data1), challenge);
  }
  EVP_PKEY_free(key);
}

// A second application holding a security object of the same type: the
// reparse checks the signer of the object in the application the file type
// belongs to, whatever the order of the applications.
TEST_F(SessionData, ReparseTakesTheSecurityObjectOfItsApplication) {
  std::vector<uint8_t> single = ReadAndSave();
  TRFID_Session_Access* out = nullptr;
  ASSERT_EQ(Load(single, &out, true), 1u);
  auto signerStatus = [](const TRFID_Session_Access* r) {
    const auto* object = reinterpret_cast<const TRFIDSecurityObject*>(r->SecurityObjects->Items[0]);
    const auto* signer = reinterpret_cast<const RFIDSignerInfoEx*>(object->SignerInfos->Items[0]);
    return signer->PA_Status;
  };
  ASSERT_EQ(out->SecurityObjects->Count, 1u);
  const uint32_t checked = signerStatus(out);
  ASSERT_NE(checked, RFID_Error_NotPerformed) << "the signer was checked";

  // The live record again, with a digital-travel-credential application in
  // front that holds a copy of EF.SOD.
  ReadAndSave();
  const TRFIDDataFile* sod = FileOf(AppOf(live_, 0), 21);
  ASSERT_NE(sod, nullptr);
  auto* other = new TRFIDApplication{};
  other->Type = 8;
  other->Files = RFIDList_New();
  const TRFIDFileIdentifier id{kSodId, 2, 1, 0, 0};
  RFIDList_Add(other->Files, (new TRFIDDataFile{})->Create(&id, 21, other, sod->FileData.Data, sod->FileData.Length,
                                                           sod->ReadingStatus, 0));
  RFIDList* apps = live_->Applications;
  RFIDList_Add(apps, other);
  std::rotate(apps->Items, apps->Items + apps->Count - 1, apps->Items + apps->Count);
  ASSERT_EQ(AppOf(live_, 0)->Type, 8u);
  std::vector<uint8_t> two = Save();
  ASSERT_EQ(Load(two, &out, true), 1u);
  ASSERT_EQ(out->Applications->Count, 2u);
  ASSERT_EQ(out->SecurityObjects->Count, 1u);
  const auto* object = reinterpret_cast<const TRFIDSecurityObject*>(out->SecurityObjects->Items[0]);
  ASSERT_EQ(object->FileReference, FileOf(AppOf(out, 1), 21)) << "the passport's EF.SOD, read last";
  EXPECT_EQ(signerStatus(out), checked);
}

TEST_F(SessionData, SessionFileIsPrivateAndFailuresAreReported) {
  ReadAndSave();
  // The file goes only below the private debug root of the user's local
  // data folder, pointed into the test's folder here.
  const char* kept = std::getenv("XDG_DATA_HOME");
  const std::string keptHome = kept != nullptr ? kept : "";
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  const std::filesystem::path root = dir_ / "data" / "Tavrin" / "Logs";
  std::filesystem::create_directories(root);
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  const std::filesystem::path folder = root / "logs" / "chip";
  ASSERT_EQ(RFIDSessionData_WriteFile(folder.string(), &RFIDChip().liveRecord), 1u);
  const std::filesystem::path file = folder / "RFID_Session.dat";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  Block block{nullptr, 0};
  ASSERT_EQ(Run(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
  EXPECT_EQ(written.size(), block.size);

  // A file where the folder should be, a folder outside the root or reached
  // through a link; a folder where the file should be.
  std::ofstream(root / "plain") << "x";
  std::filesystem::create_directories(dir_ / "outside");
  std::filesystem::create_directory_symlink(dir_ / "outside", root / "link");
  for (const std::filesystem::path& refused : {root / "plain", dir_ / "outside", root / "link"}) {
    SCOPED_TRACE(refused.string());
    EXPECT_EQ(RFIDSessionData_WriteFile(refused.string(), &RFIDChip().liveRecord), 0x80010008u);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "outside"));
  std::filesystem::create_directories(root / "taken" / "RFID_Session.dat");
  EXPECT_EQ(RFIDSessionData_WriteFile((root / "taken").string(), &RFIDChip().liveRecord), 0x8001000Au);
  EXPECT_EQ(RFIDSessionData_WriteFile("", &RFIDChip().liveRecord), RFID_Error_InvalidParameter);
  EXPECT_EQ(RFIDSessionData_WriteFile(folder.string(), nullptr), RFID_Error_InvalidParameter);
  if (kept != nullptr)
    ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace

// The close of a session built by hand: the kinds of user-defined files in
// the raw data list and their totals behind the ePassport's EF.COM record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "chipemu/card_emulator.h"

namespace {

#pragma pack(push, 4)
struct HostEntry {
  const uint8_t* bytes;
  uint32_t length;
  uint16_t kind;
  uint16_t reserved;
  uint32_t value1;
  uint32_t value2;
};
struct HostList {
  HostEntry entries[32];
  uint32_t count;
};
#pragma pack(pop)

const uint8_t kMaster[] = {0x3F, 0x00};
const uint8_t kFirst[] = {0x01, 0x1E};
const uint8_t kSecond[] = {0x01, 0x1F};
const uint8_t kOther[] = {0x02, 0x01};
const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kComId[] = {0x01, 0x1E};

class SessionClose : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
  }
  void TearDown() override {
    RFIDChip().userDefinedFiles = nullptr;
    RFIDChip().liveRecord.Clear();
    ChipFixture::TearDown();
  }
  // An open session without files and empty result lists.
  static void NewDocument() {
    rfidsession::StartNewDocument(Session());
    TRFID_Session_Access& r = RFIDChip().liveRecord;
    r.Clear();
    r.RootFiles = RFIDList_New();
    r.Applications = RFIDList_New();
    r.SessionFlags = RFIDSession_Open;
  }
  static TRFIDDataFile* AddFile(RFIDList* list, TRFIDApplication* application, const uint8_t* id, uint32_t type,
                                const std::vector<uint8_t>& bytes, uint32_t readingTime) {
    const TRFIDFileIdentifier fileId{id, 2, 1, 0, 0};
    auto* file = new TRFIDDataFile;
    file->Create(&fileId, type, application, bytes.data(), static_cast<uint32_t>(bytes.size()), 1,
                 type == 23 ? 1 : 0);
    file->ReadingTime = readingTime;
    RFIDList_Add(list, file);
    return file;
  }
  static TRFIDApplication* AddPassport() {
    const TRFIDApplicationId aid{sizeof kPassportAid, kPassportAid};
    auto* passport = TRFIDApplication_Create(new TRFIDApplication, &aid);
    RFIDList_Add(RFIDChip().liveRecord.Applications, passport);
    return passport;
  }
  // The kinds of the raw data list after the close.
  static std::vector<uint32_t> RawKinds() {
    std::vector<uint32_t> kinds;
    for (const TDocBinaryField& item : RFIDChip().results.rawData) kinds.push_back(item.FieldType);
    return kinds;
  }
  static uint32_t Close() { return Session().Session_Close(&RFIDChip().liveRecord); }
};

TEST_F(SessionClose, UserDefinedFilesCountOnlyTheHostEntriesThatEndAFile) {
  // The host's list: the master file as a path part (kind 5), then two
  // files; only the files are counted.
  HostList host{};
  host.entries[0] = {kMaster, 2, 5, 0, 0, 0};
  host.entries[1] = {kFirst, 2, 1, 0, 0, 0};
  host.entries[2] = {kSecond, 2, 1, 0, 0, 0};
  host.count = 3;
  const struct Case {
    const char* what;
    const uint8_t* id;
    uint32_t type;
    bool withHostList;
    uint32_t kind;
  } cases[] = {
      {"the host's third entry, the second file", kSecond, 1000, true, 1001},
      {"the host's second entry, the first file", kFirst, 1000, true, 1000},
      {"an identifier the host does not list", kOther, 1000, true, 1000},
      {"no host list", kSecond, 1000, false, 1000},
      {"a known file type is never shifted", kSecond, 23, true, 23},
  };
  for (const Case& c : cases) {
    NewDocument();
    RFIDChip().userDefinedFiles = c.withHostList ? &host : nullptr;
    AddFile(RFIDChip().liveRecord.RootFiles, nullptr, c.id, c.type, {0x01, 0x02, 0x03}, 0);
    ASSERT_EQ(Close(), 1u) << c.what;
    EXPECT_EQ(RawKinds(), std::vector<uint32_t>{c.kind}) << c.what;
  }
}

TEST_F(SessionClose, UserFileTotalsFollowThePassportComRecord) {
  HostList host{};
  host.entries[0] = {kFirst, 2, 1, 0, 0, 0};
  host.entries[1] = {kOther, 2, 1, 0, 0, 0};
  host.count = 2;
  const auto files = chipemu::SyntheticPassportFiles();
  const struct Case {
    const char* what;
    bool withHostList;
    uint32_t bytes, time;
  } cases[] = {
      {"a root and an application user file", true, 5 + 3, 7 + 4},
      {"no host list: no totals", false, 0, 0},
  };
  for (const Case& c : cases) {
    NewDocument();
    RFIDChip().userDefinedFiles = c.withHostList ? &host : nullptr;
    TRFIDApplication* passport = AddPassport();
    AddFile(passport->Files, passport, kComId, 23, files.at(0x011E), 9);
    AddFile(RFIDChip().liveRecord.RootFiles, nullptr, kFirst, 1000, {1, 2, 3, 4, 5}, 7);
    AddFile(passport->Files, passport, kOther, 1000, {1, 2, 3}, 4);
    ASSERT_EQ(Close(), 1u) << c.what;
    ASSERT_EQ(RFIDChip().results.comRecords.size(), 1u) << c.what;
    const RFIDSessionComRecord& com = *RFIDChip().results.comRecords.front();
    EXPECT_EQ(com.userFileBytes, c.bytes) << c.what;
    EXPECT_EQ(com.userFileTime, c.time) << c.what;
    const std::vector<uint32_t> userKinds = {1000u, c.withHostList ? 1001u : 1000u};
    std::vector<uint32_t> kinds = RawKinds();
    kinds.erase(std::remove(kinds.begin(), kinds.end(), 23u), kinds.end());
    EXPECT_EQ(kinds, userKinds) << c.what;
  }
}

}  // namespace

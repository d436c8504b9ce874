// A step-by-step session on the software chip behind the simulated reader:
// opening, set-up, application selection, BAC on demand, file reading, close
// and the result containers it fills.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "ChipFixture.h"
#include "RFIDSDKLib/PkiTestData.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_authentication_info.h"
#include "RFIDSDKLib/results/rfid_chip_vocabulary.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_record_ops.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/asn_security_infos.h"
#include "RFIDSDKLib/session/rfid_post_read.h"
#include "RFIDSDKLib/asn_x509.h"
#include "RFIDSDKLib/pki/pa_store.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "chipemu/card_emulator.h"
#include "dochelpers/codecs/base64_text.h"
#include "procmgr/chip_status.h"
#include "results/records/chip_data_records.h"
#include "FieldViews.h"

namespace {

#pragma pack(push, 4)
struct View {
  uint32_t result_type, light, buf_length;
  uint8_t* buffer;
  uint32_t XML_length;
  uint8_t* XML_buffer;
  uint32_t list_idx, page_idx;
};
#pragma pack(pop)

using Bytes = std::vector<uint8_t>;

// The records a host program hands in and is handed, laid out as the host
// is told to lay them out (4-byte packing), not taken from the library.
#pragma pack(push, 4)
struct HostBytes {
  uint32_t type, status, length;
  const uint8_t* data;
};
struct HostRIBlock {
  int32_t option;
  HostBytes key1;
  const char* file1;
  HostBytes key2;
  const char* file2;
};
struct HostSectorID {
  uint32_t status, second, length;
  const uint8_t* data;
};
// The part of the terminal-authentication block from the request state on:
// what notification 0x0001000E points at.
struct HostTAExchange {
  int32_t requestState;
  char reference[32];
  HostBytes certificate1, certificate2, certificate3, privateKey3, toSign, signature, dateOfExpiry, dateOfBirth,
      communityId;
};
struct HostTABlock {
  int32_t option, mode, staticBinding;
  HostTAExchange exchange;
};
// The layer 1-4 parameter record: three words, then the data bytes.
struct HostLayer14 {
  uint32_t code, status, length;
  uint8_t data[256];
};
#pragma pack(pop)

HostBytes HostRecord(const std::vector<uint8_t>& bytes) {
  return {0, 0, static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}
std::vector<uint8_t> HostRead(const HostBytes& record) {
  const uint8_t* data = record.data;
  return data != nullptr ? std::vector<uint8_t>(data, data + record.length) : std::vector<uint8_t>{};
}

// A host's notification handler, called on the test's own thread only.
using HostHandler = std::function<void(uint32_t code, intptr_t value)>;
void CallHost(uint32_t code, intptr_t value, void* context) {
  if (std::this_thread::get_id() == ChipFixture::testThread()) (*static_cast<HostHandler*>(context))(code, value);
}

const uint8_t kPassportAid[] = {0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01};
const uint8_t kCom[] = {0x01, 0x1E};
const uint8_t kDg1[] = {0x01, 0x01};
const uint8_t kDg2[] = {0x01, 0x02};
const uint8_t kSod[] = {0x01, 0x1D};

TRFIDFileIdentifier File(const uint8_t* id) { return {id, 2, 1, 1, 0}; }

TRFIDDataFile* FileOfType(const TRFIDApplication* application, uint32_t type) {
  for (uint32_t i = 0; application->Files != nullptr && i < application->Files->Count; ++i)
    if (auto* f = reinterpret_cast<TRFIDDataFile*>(application->Files->Items[i]); f->Type == type) return f;
  return nullptr;
}

class SessionSteps : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    card_.SetResponder([this](const std::vector<uint8_t>& c) { return chip_.Process(c); });
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
  }
  void TearDown() override {
    RFIDChip().liveRecord.SessionFlags = 0;
    ChipFixture::TearDown();
  }
  void Connect() {
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
  }
  uint32_t Open(uint32_t mode, intptr_t* cell) { return Run(RFID_Command_Session_Open, mode, reinterpret_cast<intptr_t>(cell)); }
  // Terminal (inspection system), the procedure (1 standard, 2 advanced)
  // and its access key: the kind of secret (1 MRZ, 2 CAN) and the secret.
  void SetUpAccess(uint32_t procedure, uint32_t kind, const std::string& secret, uint32_t fullMatching = 0) {
    TRFIDTerminalTypeRequest terminal{};
    terminal.TermType = 1;
    ASSERT_EQ(Run(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), Handle()), 1u);
    ASSERT_EQ(Run(RFID_Command_Session_SetProcedureType, procedure, Handle()), 1u);
    TRFIDAccessKeyRequest key{kind, kind, fullMatching, 0, static_cast<uint32_t>(secret.size()),
                              reinterpret_cast<const uint8_t*>(secret.data())};
    ASSERT_EQ(Run(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&key), Handle()), 1u);
  }
  // Standard procedure and the specimen's MRZ.
  void SetUpBac() { SetUpAccess(1, 1, chipemu::kSpecimenMrz); }
  // A session opened on the connected chip, the access keys set and the
  // passport application selected.
  void OpenPassport() {
    intptr_t cell = 0;
    ASSERT_EQ(Open(0, &cell), 1u);
    SetUpBac();
    ASSERT_EQ(SelectPassport(), 1u);
  }
  uint32_t SelectPassport() {
    uint8_t request[4 + sizeof kPassportAid];
    const uint32_t length = sizeof kPassportAid;
    std::memcpy(request, &length, 4);
    std::memcpy(request + 4, kPassportAid, sizeof kPassportAid);
    return Run(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(request), Handle());
  }
  uint32_t Read(const uint8_t* id) {
    const TRFIDFileIdentifier file = File(id);
    return Run(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&file), Handle());
  }
  static bool Notified(uint32_t code, intptr_t value) {
    return std::find(notes().begin(), notes().end(), std::make_pair(code, value)) != notes().end();
  }
  // The live session's access-control record of the type.
  static const TRFIDAccessControlInfo* Record(uint32_t type) {
    const RFIDList* list = RFIDChip().liveRecord.AccessControls;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i)
      if (auto* info = reinterpret_cast<const TRFIDAccessControlInfo*>(list->Items[i]); info->Type == type) return info;
    return nullptr;
  }
  static std::vector<uint32_t> AccessControlTypes() {
    std::vector<uint32_t> types;
    const RFIDList* list = RFIDChip().liveRecord.AccessControls;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i)
      types.push_back(reinterpret_cast<const TRFIDAccessControlInfo*>(list->Items[i])->Type);
    return types;
  }
  static std::vector<std::pair<uint32_t, uint32_t>> Items(int container) {
    View view;
    std::memcpy(&view, RFIDResultContainer(container), sizeof view);
    std::vector<std::pair<uint32_t, uint32_t>> items;
    if (view.buffer == nullptr) return items;
    TDocBinaryInfo info;
    std::memcpy(&info, view.buffer, sizeof info);
    for (uint32_t i = 0; i < info.nFields; ++i) {
      TDocBinaryField field;
      std::memcpy(&field, &info.pArrayFields[i], sizeof field);
      items.emplace_back(field.FieldType, field.Buf_Length);
    }
    return items;
  }

  // The synthetic passport with its EF.SOD (scripts/gen_synthetic_sod.sh).
 public:
  static std::map<uint16_t, std::vector<uint8_t>> Passport() {
    auto files = chipemu::SyntheticPassportFiles();
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
    files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    return files;
  }

 protected:
  chipemu::CardEmulator chip_{chipemu::kSpecimenKeyString, Passport()};
};

TEST_F(SessionSteps, ReadWithBacOnDemandAndClose) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  EXPECT_EQ(cell, Handle());
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  EXPECT_TRUE(record.SessionFlags & RFIDSession_Open);
  EXPECT_FALSE(record.SessionFlags & RFIDSession_ReadingCardAccess);
  EXPECT_EQ(AccessControlTypes(), (std::vector<uint32_t>{1, 3, 4, 5, 6, 10})) << "no EF.CardAccess: no PACE, no DTC info";
  EXPECT_TRUE(Notified(0x00020030u, Handle()));

  const TRFIDFileIdentifier com = File(kCom);
  EXPECT_EQ(Run(RFID_Command_Session_ReadFile, reinterpret_cast<intptr_t>(&com), Handle()), 0x83000012u)
      << "no terminal type yet";
  SetUpBac();
  ASSERT_EQ(SelectPassport(), 1u);
  EXPECT_EQ(record.CurrentApplication, 0);
  EXPECT_TRUE(Notified(0x00070001u, 1));
  EXPECT_EQ(Session().CurrentApplication(), reinterpret_cast<TRFIDApplication*>(record.Applications->Items[0]))
      << "the transport works in the live record's application";

  notes().clear();
  ASSERT_EQ(Read(kCom), 1u);
  EXPECT_TRUE(Notified(0x0001000Fu, 1)) << "secure messaging is established on demand";
  EXPECT_TRUE(Notified(0x00080001u, 0));
  EXPECT_TRUE(Notified(0x00090001u, 1));
  EXPECT_TRUE(Notified(0x0001400Fu, 1));
  EXPECT_TRUE(Notified(0x00100000u + 23, 1));
  EXPECT_TRUE(record.AccessFlags & RFIDAccess_SM_BAC);
  EXPECT_TRUE(chip_.SecureMessagingActive());
  ASSERT_EQ(Read(kDg1), 1u);
  ASSERT_EQ(Read(kDg2), 1u);
  ASSERT_EQ(Read(kSod), 1u);

  const auto* application = reinterpret_cast<const TRFIDApplication*>(record.Applications->Items[0]);
  ASSERT_EQ(application->Files->Count, 5u) << "four files and the directory";
  const TRFIDDataFile* dg1 = FileOfType(application, 1);
  ASSERT_NE(dg1, nullptr);
  EXPECT_EQ(dg1->ReadingStatus, 1u);
  EXPECT_EQ(dg1->PA_Status, RFID_Error_NotPerformed);
  const TRFIDDataFile* sod = FileOfType(application, 21);
  EXPECT_EQ(sod->PA_Status, RFID_Error_NotAvailable);
  const auto& files = chip_.Files();
  EXPECT_EQ(dg1->FileData.Length, files.at(0x0101).size());
  EXPECT_EQ(std::memcmp(dg1->FileData.Data, files.at(0x0101).data(), dg1->FileData.Length), 0);

  notes().clear();
  ASSERT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  EXPECT_FALSE(record.SessionFlags & RFIDSession_Open);
  EXPECT_TRUE(Notified(0x00020031u, Handle()));
  const auto raw = Items(0);
  ASSERT_GE(raw.size(), 4u);
  EXPECT_EQ(raw[raw.size() - 4], std::make_pair(23u, static_cast<uint32_t>(files.at(0x011E).size())));
  EXPECT_EQ(raw.back(), std::make_pair(21u, static_cast<uint32_t>(files.at(0x011D).size())));
  const auto binary = Items(1);
  ASSERT_FALSE(binary.empty());
  EXPECT_EQ(binary.front(), std::make_pair(701u, 348u)) << "the session record comes first";
  const uint32_t sent = record.TotalBytesSent, received = record.TotalBytesReceived;
  EXPECT_GT(sent, 0u);
  EXPECT_GT(received, 12288u) << "at least DG2's bytes came back";
  EXPECT_NE(std::find(binary.begin(), binary.end(), std::make_pair(23u, 8u)), binary.end()) << "the EF.COM record";
  EXPECT_NE(std::find(binary.begin(), binary.end(), std::make_pair(1u, 8u)), binary.end())
      << "DG1's MRZ record";
  View vc;
  std::memcpy(&vc, RFIDResultContainer(6), sizeof vc);
  const uint8_t* vcBytes = vc.buffer;  // a packed field
  ASSERT_NE(vcBytes, nullptr) << "the package of the document application";
  EXPECT_EQ(vc.buffer[0], 0x30);
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 2u) << "closed already";
  EXPECT_NE(rfid::CheckResult(101, 5, 0), -4);
  // EF.COM lists DG1 and DG2 (read) and the others with size and time 0.
  const intptr_t container = rfid::CheckResult(104, 5, 0);
  ASSERT_GT(container, 0);
  View view;
  std::memcpy(&view, reinterpret_cast<const void*>(container), sizeof view);
  const uint8_t* xml = view.XML_buffer;
  ASSERT_NE(xml, nullptr);
  const std::string text(reinterpret_cast<const char*>(xml), view.XML_length);
  const std::string dg2 = "Size=\"" + std::to_string(files.at(0x0102).size()) + "\" Tag=\"117\"";
  EXPECT_NE(text.find(dg2), std::string::npos) << text.substr(0, 2000);
}

// A reader that answers extended chunks with 9000 and 200 bytes only: the
// test of extended length was made and found that it does not work, for this
// document and for the next one on the same card, which hears no new
// notification of it.
TEST_F(SessionSteps, ShortExtendedAnswersLeaveExtendedLengthNotAvailable) {
  chip_.options.requireBac = false;
  card_.SetResponder([this](const std::vector<uint8_t>& c) {
    std::vector<uint8_t> r = chip_.Process(c);
    if (c.size() == 7 && c[4] == 0 && r.size() > 202) {
      r.erase(r.begin() + 200, r.end() - 2);
      r[r.size() - 2] = 0x90;
      r[r.size() - 1] = 0x00;
    }
    return r;
  });
  Connect();
  ASSERT_EQ(Run(RFID_Command_SetTransferBufferSize, 0), 1u) << "the automatic chunk: 242 bytes without SM";
  const TRFID_Session_Access& record = RFIDChip().liveRecord;
  for (int document = 0; document < 2; ++document) {
    intptr_t cell = 0;
    ASSERT_EQ(Open(0, &cell), 1u) << document;
    EXPECT_EQ(record.ExtLeSupport, document == 0 ? RFID_Error_NotPerformed : RFID_Error_NotAvailable) << document;
    SetUpBac();
    ASSERT_EQ(SelectPassport(), 1u) << document;
    notes().clear();
    ASSERT_EQ(Read(kDg2), 1u) << document;
    EXPECT_EQ(Notified(0x00020010u, 0), document == 0) << "heard once per card";
    EXPECT_EQ(record.ExtLeSupport, RFID_Error_NotAvailable) << document;
    // Closed with the card kept powered: the next document is read from the
    // same card.
    ASSERT_EQ(Run(RFID_Command_Session_Close, -3, Handle()), 1u) << document;
    EXPECT_EQ(record.ExtLeSupport, RFID_Error_NotAvailable) << document;
    ASSERT_EQ(Run(RFID_Command_ClearResults), 1u) << document;
    EXPECT_EQ(record.ExtLeSupport, RFID_Error_NotAvailable) << document;
  }
  EXPECT_GT(chip_.extendedCommands, 0u);
}

TEST_F(SessionSteps, OpeningEdgeCases) {
  ChipPresent();
  EXPECT_EQ(Open(0, nullptr), RFID_Error_InvalidParameter);
  EXPECT_FALSE(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open);

  // Without a current reader: refused, yet open with its handle.
  intptr_t cell = 0;
  EXPECT_EQ(Open(0, &cell), RFID_Error_PCSC_ReaderNotAvailable);
  EXPECT_EQ(cell, Handle());
  EXPECT_TRUE(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open);
  EXPECT_EQ(Open(0, &cell), 0x80020005u) << "a second opening while open";
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);

  // A virtual session needs no reader.
  cell = 0;
  EXPECT_EQ(Open(0x02, &cell), 1u);
  EXPECT_NE(RFIDChip().liveRecord.VirtualMode, 0u);
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
}

TEST_F(SessionSteps, CompatibilityModeHasNoPaceAndReadsNoRootFile) {
  Connect();
  intptr_t cell = 0;
  const uint32_t before = chip_.commands;
  ASSERT_EQ(Open(0x01, &cell), 1u);
  EXPECT_EQ(AccessControlTypes(), (std::vector<uint32_t>{1, 3, 4, 5, 6, 10, 11}));
  EXPECT_EQ(chip_.commands, before) << "no root file read";
  EXPECT_EQ(RFIDChip().liveRecord.RootFiles->Count, 0u);
}

// A reader with the second properties block: the session keeps it as the
// chip-properties root file, whose record the session XML writes.
TEST_F(SessionSteps, ChipPropertiesBecomeCardProperties2) {
  Connect();
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  reader->hasProperties2 = true;
  reader->properties2[0] = 0x41;               // Type
  reader->properties2[82] = 0x20;              // SAK
  reader->properties2[81] = 0x02;              // Flags: SAM
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  const TRFID_Session_Access& record = RFIDChip().liveRecord;
  const TRFIDDataFile* properties = nullptr;
  for (uint32_t i = 0; i < record.RootFiles->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(record.RootFiles->Items[i]); f->Type == 703) properties = f;
  ASSERT_NE(properties, nullptr);
  const void* parsed = properties->ParsedData;  // a packed field
  ASSERT_NE(parsed, nullptr);
  TRFIDCardProperties2 card;
  std::memcpy(&card, parsed, kRFIDCardProperties2Size);
  EXPECT_EQ(card.Type, 0x41);
  EXPECT_EQ(card.SAK, 0x20);
  SetUpBac();
  ASSERT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  const intptr_t container = rfid::CheckResult(104, 5, 0);
  ASSERT_GT(container, 0);
  View view;
  std::memcpy(&view, reinterpret_cast<const void*>(container), sizeof view);
  const uint8_t* xml = view.XML_buffer;
  ASSERT_NE(xml, nullptr);
  const std::string text(reinterpret_cast<const char*>(xml), view.XML_length);
  EXPECT_NE(text.find("CardProperties2"), std::string::npos);
  EXPECT_NE(text.find("<SAK>0x20</SAK>"), std::string::npos);
}

TEST_F(SessionSteps, CardAccessFromTheHostKeepsPace) {
  Connect();
  // A PACE info (id-PACE-ECDH-GM-AES-CBC-CMAC-128, parameter 13) of version
  // 2; of the deprecated version 1 (a conformity finding, yet the set
  // decodes); with an OCTET STRING for its version (the set does not decode).
  struct Case {
    const char* name;
    uint8_t versionTag, version;
    bool pace;
  } cases[] = {{"version 2", 0x02, 2, true}, {"deprecated version 1", 0x02, 1, true}, {"undecodable", 0x04, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t cardAccess[] = {0x31, 0x14, 0x30, 0x12, 0x06, 0x0A, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x02, 0x02,
                                  0x04, 0x02, 0x02, c.versionTag, 0x01, c.version, 0x02, 0x01, 0x0D};
    TRFIDHostDataBlock block{cardAccess, sizeof cardAccess};
    intptr_t cell = reinterpret_cast<intptr_t>(&block);
    ASSERT_EQ(Open(0, &cell), 1u);
    EXPECT_EQ(cell, Handle());
    const auto types = AccessControlTypes();
    EXPECT_EQ(std::find(types.begin(), types.end(), 2u) != types.end(), c.pace) << "PACE stays when the set decodes";
    EXPECT_NE(std::find(types.begin(), types.end(), 11u), types.end()) << "EF.CardAccess is there: DTC info stays";
    if (const TRFIDAccessControlInfo* pace = Record(2)) EXPECT_EQ(pace->Status, RFID_Error_NotPerformed);
    ASSERT_EQ(Run(RFID_Command_Session_Close, -3, Handle()), 1u) << "the card stays connected";
    ChipPresent();
  }
}

TEST_F(SessionSteps, SelectionAndReadingRefusals) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  EXPECT_EQ(SelectPassport(), 0x83000012u);
  SetUpBac();
  const uint8_t unknown[] = {4, 0, 0, 0, 0xA0, 0x01, 0x02, 0x03};
  EXPECT_EQ(Run(RFID_Command_Session_SelectApplication, reinterpret_cast<intptr_t>(unknown), Handle()), 0x86000001u);
  EXPECT_EQ(RFIDChip().liveRecord.Applications->Count, 0u) << "an unknown application that fails is not kept";
  EXPECT_EQ(RFIDChip().liveRecord.CurrentApplication, -1);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t missing[] = {0x01, 0x0C};
  EXPECT_EQ(Read(missing), 0x80006A82u);
  EXPECT_TRUE(Notified(0x00040000u + 12, 1));
  EXPECT_EQ(Run(RFID_Command_Session_ReadFile, 0, Handle()), RFID_Error_InvalidParameter);
  const TRFIDAccessControlRequest pace{2, nullptr};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&pace), Handle()),
            RFID_Error_InvalidParameter);
  const TRFIDAccessControlRequest seven{7, nullptr};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&seven), Handle()), 0x83000020u);
  const RFIDAccessControlSelection option{0, 0};
  const TRFIDAccessControlRequest info{10, &option};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&info), Handle()),
            RFID_Error_NotAvailable);
  const TRFIDAccessControlRequest paceWithOptions{2, &option};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&paceWithOptions), Handle()),
            RFID_Error_NotAvailable)
      << "no EF.CardAccess: no PACE record";
}

class PaceSession : public SessionSteps {
 protected:
  // `option` is the index of the PACE option (with `everyMapping`: 0
  // generic, 1 integrated, 2 chip-authentication mapping).
  uint32_t RunPace(const std::string& password, uint32_t keyType, uint32_t option = 0, bool everyMapping = false,
                   uint32_t terminalType = 1) {
    chip_.EnableEac(chipemu::kSpecimenCan, everyMapping);
    Connect();
    intptr_t cell = 0;
    EXPECT_EQ(Open(0, &cell), 1u);
    TRFIDTerminalTypeRequest terminal{};
    terminal.TermType = terminalType;
    if (terminalType == 2) terminal.AuthReq2 = 0x08;  // an authentication terminal allowed the CAN
    EXPECT_EQ(Run(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), Handle()), 1u);
    // An authentication terminal runs the general procedure only.
    EXPECT_EQ(Run(RFID_Command_Session_SetProcedureType, terminalType == 2 ? 3 : 2, Handle()), 1u);
    TRFIDAccessKeyRequest key{2, keyType, 0, 0, static_cast<uint32_t>(password.size()),
                              reinterpret_cast<const uint8_t*>(password.data())};
    EXPECT_EQ(Run(RFID_Command_Session_SetAccessKey, reinterpret_cast<intptr_t>(&key), Handle()), 1u);
    const RFIDAccessControlSelection selection{option, 0};
    const TRFIDAccessControlRequest pace{2, &selection};
    return Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&pace), Handle());
  }
};

// PACE with chip-authentication mapping: EF.CardSecurity then gives chip
// authentication the keys that belong to the domain parameters PACE used
// (and a key without identifier). After the generic mapping on the same
// chip, which offers the chip-authentication mapping, it changes nothing.
TEST_F(PaceSession, CardSecurityKeysAfterTheChipAuthenticationMapping) {
  using namespace pkitest;
  Bytes point{0x00, 0x04};
  point.resize(2 + 64, 0x11);
  // A chip-authentication public key on brainpoolP256r1; keyId < 0: none.
  auto caKey = [&](int keyId) {
    Bytes body = Cat({Oid("0.4.0.127.0.7.2.2.1.2"), Seq({Seq({Oid("0.4.0.127.0.7.1.2"), Int(13)}), Tlv(0x03, point)})});
    if (keyId >= 0) body = Cat({body, Int(keyId)});
    return Tlv(0x30, body);
  };
  const Bytes cardSecurity = chipemu::SignedSecurityInfos(Set({caKey(13), caKey(14), caKey(-1)}));
  ASSERT_FALSE(cardSecurity.empty());
  const uint8_t kCardSecurity[] = {0x01, 0x1D};
  const TRFIDFileIdentifier id = File(kCardSecurity);
  struct Case {
    const char* name;
    uint32_t option;
    const char* protocol;  // the mapping the chip saw
    uint32_t caOptions;
  } cases[] = {{"generic mapping", 0, "0.4.0.127.0.7.2.2.4.2.2", 0},
               {"chip-authentication mapping", 2, "0.4.0.127.0.7.2.2.4.6.2", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_ = chipemu::CardEmulator(chipemu::kSpecimenKeyString, SessionSteps::Passport());
    ASSERT_EQ(RunPace(chipemu::kSpecimenCan, 2, c.option, true), 1u);
    ASSERT_NE(chip_.Eac(), nullptr);
    EXPECT_EQ(chip_.Eac()->protocol, c.protocol);
    const TRFIDAccessControlInfo* pace = Record(acptPACE);
    ASSERT_NE(pace, nullptr);
    const TRFID_AccessControl_Base* procedure = pace->Procedure;  // a packed field: read by value
    EXPECT_NE(procedure, nullptr) << "the record refers to the procedure that ran";
    EXPECT_EQ(pace->ActiveOptionIdx, c.option);
    RFIDChip().liveRecord.CurrentApplication = -1;  // the master file's files
    ASSERT_EQ(Session().Session_ReadFile(&id, cardSecurity.data(), static_cast<uint32_t>(cardSecurity.size()),
                                         &RFIDChip().liveRecord),
              1u);
    const TRFIDAccessControlInfo* ca = Record(acptCA);
    ASSERT_NE(ca, nullptr);
    const uint32_t count = ca->AccessControlOptions != nullptr ? ca->AccessControlOptions->Count : 0;
    ASSERT_EQ(count, c.caOptions);
    for (uint32_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const auto* option = static_cast<const TRFIDAccessControlOption*>(RFIDList_At(ca->AccessControlOptions, i));
      ASSERT_NE(option, nullptr);
      // Packed fields: read by value.
      const uint32_t version = option->Version;
      const uint8_t* scheme = option->Data1.Data;
      const uint8_t* keyAlgorithm = option->Data2.Data;
      EXPECT_EQ(version, 1u);
      EXPECT_EQ(scheme, nullptr) << "no chip-authentication info";
      ASSERT_NE(keyAlgorithm, nullptr);
      EXPECT_STREQ(reinterpret_cast<const char*>(keyAlgorithm), "0.4.0.127.0.7.2.2.1.2");
    }
    if (count == 2) {
      const auto* first = reinterpret_cast<const TRFIDSecurityInfoRef*>(ca->SecurityInfoRefs->Items[0]);
      ASSERT_NE(first->CAPublicKey, nullptr);
      EXPECT_EQ(first->CAPublicKey->keyId->GetInt32(), 13u) << "the key of the PACE parameters, not 14";
    }
    EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  }
}

TEST_F(PaceSession, CanAndMrzOpenSecureMessaging) {
  struct Case {
    const char* name;
    std::string password;
    uint32_t keyType;
  } cases[] = {{"CAN", chipemu::kSpecimenCan, 2}, {"MRZ", chipemu::kSpecimenMrz, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chip_ = chipemu::CardEmulator(chipemu::kSpecimenKeyString, SessionSteps::Passport());
    notes().clear();
    ASSERT_EQ(RunPace(c.password, c.keyType), 1u);
    EXPECT_TRUE(RFIDChip().liveRecord.AccessFlags & RFIDAccess_SM_PACE);
    EXPECT_TRUE(Notified(0x00090002u, 1));
    ASSERT_EQ(SelectPassport(), 1u);
    ASSERT_EQ(Read(kCom), 1u);
    EXPECT_TRUE(chip_.PaceSecureMessaging()) << "the file came under the PACE keys";
    EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  }
}

// Chip authentication through the session: the options come from DG14's
// security infos. Version 2 runs in the order of EAC 2: the key agreement
// (which only prepares the keys for terminal authentication and tells the
// host nothing) after PACE, the authentication after terminal
// authentication.
TEST_F(PaceSession, ChipAuthenticationWithTheOptionsOfDg14) {
  ASSERT_EQ(RunPace(chipemu::kSpecimenCan, 2), 1u);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ASSERT_EQ(Read(kDg14), 1u);
  // No option is in use before chip authentication runs; after it, the
  // result record names the option that ran.
  auto activeOption = [] {
    const TRFIDAccessControlInfo* ca = Record(acptCA);
    return ca != nullptr ? static_cast<uint32_t>(ca->ActiveOptionIdx) : 0x12345678u;
  };
  EXPECT_EQ(activeOption(), 0xFFFFFFFFu);
  auto run = [](uint32_t index, uint32_t keyAgreement) {
    const uint32_t words[2] = {index, keyAgreement};
    const TRFIDAccessControlRequest ca{3, words};
    return Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ca), Handle());
  };
  EXPECT_EQ(run(5, 1), RFID_Error_InvalidParameter) << "an option index beyond the record's options";
  EXPECT_EQ(run(0, 0), 0x83000023u) << "authentication needs the agreed keys first";
  notes().clear();
  EXPECT_EQ(run(0, 1), 1u);
  EXPECT_EQ(activeOption(), 0u);
  EXPECT_EQ(RFIDChip().liveRecord.AccessFlags & (RFIDAccess_CA | RFIDAccess_CAKeys), RFIDAccess_CAKeys);
  for (const auto& [code, value] : notes()) {
    EXPECT_NE(code, 0x00080003u);
    EXPECT_NE(code, 0x00090003u);
  }
  EXPECT_EQ(run(0, 0), 0x83000024u) << "then terminal authentication";
  // Terminal authentication is now allowed to run; without certificates of
  // the terminal it fails and the gate stays closed for the rest.
  notes().clear();
  RFIDTAParams taOptions;
  const TRFIDAccessControlRequest ta{4, &taOptions};
  const uint32_t answer = Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ta), Handle());
  EXPECT_NE(answer, 1u);
  EXPECT_NE(answer, RFID_Error_NotAvailable) << "the record has its procedure";
  EXPECT_FALSE(RFIDChip().liveRecord.AccessFlags & RFIDAccess_TA);
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
}

// Terminal authentication of version 2 waits for the keys of chip
// authentication; restricted identification for terminal authentication.
TEST_F(PaceSession, TerminalAuthenticationAndRestrictedIdentificationGates) {
  ASSERT_EQ(RunPace(chipemu::kSpecimenCan, 2), 1u);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint32_t index = 0;
  RFIDTAParams taOptions;
  const TRFIDAccessControlRequest ta{4, &taOptions};
  const uint32_t answer = Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ta), Handle());
  EXPECT_TRUE(answer == RFID_Error_InvalidParameter || answer == 0x83000024u || answer == 0x83000023u ||
              answer == 0x83000025u)
      << std::hex << answer;
  EXPECT_NE(answer, RFID_Error_NotAvailable) << "the record has its procedure";
  HostRIBlock riOptions{};
  riOptions.option = static_cast<int32_t>(index);
  const TRFIDAccessControlRequest ri{6, &riOptions};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ri), Handle()), 0x83000023u)
      << "restricted identification needs the keys of chip authentication";
}

// Restricted identification through the session, on the chip's RI key
// that EF.CardSecurity announces: the host's block holds, per sector, a
// byte record of the key and a key file, either of which the session hands
// on. Each sector given is sent (DO'A0' for the first, DO'A2' for the
// second); the host is handed its identifier as the flat record and judges
// it, and the identifier reaches the result record with the host's status
// word; a sector not given keeps the identifier of the run before. A host
// that marks an identifier -1 fails the procedure before the next sector.
TEST_F(PaceSession, RestrictedIdentificationWithSectorKeysInMemoryAndInFiles) {
  using namespace pkitest;
  auto sectorKey = [] {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "brainpoolP256r1");
    EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT);
    uint8_t* p = nullptr;
    const int n = i2d_PUBKEY(key, &p);
    Bytes out(p, p + std::max(n, 0));
    OPENSSL_free(p);
    EVP_PKEY_free(key);
    return out;
  };
  const Bytes first = sectorKey(), second = sectorKey();
  ASSERT_FALSE(first.empty());
  const std::string secondFile = (dir_ / "sector2.der").string();
  std::ofstream(secondFile, std::ios::binary).write(reinterpret_cast<const char*>(second.data()),
                                                    static_cast<std::streamsize>(second.size()));
  const std::string firstFile = (dir_ / "sector1.der").string();
  std::ofstream(firstFile, std::ios::binary).write(reinterpret_cast<const char*>(first.data()),
                                                   static_cast<std::streamsize>(first.size()));
  struct Case {
    const char* name;
    bool firstInMemory, firstInFile, secondInMemory, secondInFile;
    uint32_t verdict;  // the status word the host writes (0: it leaves it)
    uint32_t answer;
  } cases[] = {
      {"first in memory, second in a file", true, false, false, true, 0, 1},
      {"first in a file, second in memory", false, true, true, false, 7, 1},
      {"second only, in memory", false, false, true, false, 0x55, 1},
      {"both in memory, the host refuses the first", true, false, true, false, 0xFFFFFFFFu,
       RFID_Error_Session_AccessControl_RI_Failed},
  };
  ASSERT_EQ(RunPace(chipemu::kSpecimenCan, 2, 0, false, 2), 1u);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ASSERT_EQ(Read(kDg14), 1u);
  const uint32_t words[2] = {0, 1};
  const TRFIDAccessControlRequest ca{3, words};
  ASSERT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ca), Handle()), 1u);
  // EF.CardSecurity of the master file with the chip's RI info.
  RFIDChip().liveRecord.CurrentApplication = -1;
  const Bytes riInfo = Seq({Oid("0.4.0.127.0.7.2.2.5.2.3"), Seq({Int(1), Int(1), Tlv(0x01, {0x00})})});
  const Bytes cardSecurity = chipemu::SignedSecurityInfos(Set({riInfo}));
  const uint8_t kCardSecurity[] = {0x01, 0x1D};
  const TRFIDFileIdentifier id = File(kCardSecurity);
  ASSERT_EQ(Session().Session_ReadFile(&id, cardSecurity.data(), static_cast<uint32_t>(cardSecurity.size()),
                                       &RFIDChip().liveRecord),
            1u);
  // Terminal authentication and the final chip authentication are not what
  // this test is about: their access flags stand in for them.
  RFIDChip().liveRecord.AccessFlags |= RFIDAccess_TA | RFIDAccess_CA;
  // What the host was shown of each sector's identifier, by sector number.
  std::map<uint32_t, Bytes> shown;
  uint32_t verdict = 0;
  HostHandler host = [&](uint32_t code, intptr_t value) {
    if (code != 0x000E0001u && code != 0x000E0002u) return;
    auto* id = reinterpret_cast<HostSectorID*>(value);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->status, RFID_Error_NotPerformed);
    ASSERT_LE(id->length, 1024u) << "the identifier's length";
    const uint8_t* data = id->data;
    shown[code & 0xFFFFu] = data != nullptr ? Bytes(data, data + id->length) : Bytes{};
    if (verdict != 0) id->status = verdict;
  };
  rfid::SetCallbackContextFunc(&CallHost, &host);
  std::map<uint32_t, Bytes> earlier;  // the result record's identifiers after the run before
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRIBlock block{};
    if (c.firstInMemory) block.key1 = HostRecord(first);
    if (c.firstInFile) block.file1 = firstFile.c_str();
    if (c.secondInMemory) block.key2 = HostRecord(second);
    if (c.secondInFile) block.file2 = secondFile.c_str();
    chip_.received.clear();
    shown.clear();
    verdict = c.verdict;
    const TRFIDAccessControlRequest ri{acptRI, &block};
    EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ri), Handle()), c.answer);
    std::vector<uint8_t> sectors;
    for (const auto& r : chip_.received)
      if (r.ins == 0x86 && r.data.size() > 4 && r.data[0] == 0x7C) {
        // 7C, its length (short or long form), then the sector's tag.
        const size_t at = r.data[1] < 0x80 ? 2 : 2 + (r.data[1] & 0x7F);
        if (at < r.data.size()) sectors.push_back(r.data[at]);
      }
    const bool firstGiven = c.firstInMemory || c.firstInFile;
    const bool refused = c.answer != 1;
    const std::vector<uint8_t> expected = !firstGiven ? std::vector<uint8_t>{0xA2}
                                          : refused   ? std::vector<uint8_t>{0xA0}
                                                      : std::vector<uint8_t>{0xA0, 0xA2};
    EXPECT_EQ(sectors, expected);
    // Each identifier the host was shown is the one the result record
    // keeps, with the host's status word; a sector skipped keeps the
    // identifier of the run before.
    const TRFIDAccessControlInfo* result = Record(acptRI);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->Status, c.answer);
    for (uint32_t number : {1u, 2u}) {
      SCOPED_TRACE(number);
      const RFIDBinaryData& sector = number == 1 ? result->Data1 : result->Data2;
      const uint8_t* data = sector.Data;  // a packed record's pointer, read into a local
      ASSERT_NE(data, nullptr);
      ASSERT_GT(sector.Length, 0u);
      const Bytes kept(data, data + sector.Length);
      const bool sent = std::count(sectors.begin(), sectors.end(), number == 1 ? 0xA0 : 0xA2) == 1;
      if (sent) {
        ASSERT_EQ(shown.count(number), 1u) << "the host was handed the identifier";
        EXPECT_EQ(shown[number], kept);
        EXPECT_EQ(sector.Type, c.verdict != 0 ? c.verdict : RFID_Error_NotPerformed) << "the host's status word";
      } else {
        EXPECT_EQ(shown.count(number), 0u);
        EXPECT_EQ(kept, earlier[number]);
      }
      earlier[number] = kept;
    }
  }
  rfid::SetCallbackContextFunc(nullptr, nullptr);
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
}

// The host's plain ECDSA signature (r || s at the key's width) of the data,
// with SHA-256, by the terminal's PKCS #8 key.
Bytes HostSignature(const Bytes& pkcs8, const Bytes& data) {
  const uint8_t* p = pkcs8.data();
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(pkcs8.size()));
  if (key == nullptr) return {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t n = 0;
  Bytes der;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &n, data.data(), data.size()) == 1) {
    der.resize(n);
    if (EVP_DigestSign(ctx, der.data(), &n, data.data(), data.size()) != 1) n = 0;
    der.resize(n);
  }
  EVP_MD_CTX_free(ctx);
  const int width = (EVP_PKEY_get_bits(key) + 7) / 8;
  EVP_PKEY_free(key);
  const uint8_t* q = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &q, static_cast<long>(der.size()));
  if (sig == nullptr) return {};
  Bytes plain(static_cast<size_t>(2 * width));
  const bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), plain.data(), width) == width &&
                  BN_bn2binpad(ECDSA_SIG_get0_s(sig), plain.data() + width, width) == width;
  ECDSA_SIG_free(sig);
  return ok ? plain : Bytes{};
}

// Terminal authentication in host mode through the session, with the host's
// block (mode 1) as the host lays it out. Through notification 0x0001000E
// the host is asked for the certificates of the chip's CAR, then of the
// holder of each first certificate it gave (the records cleared before each
// request) until it gives none, then for the signature of the data to sign;
// it fills the records in place. The chip (libeac) accepts the chain and the host's
// signature: the terminal's private key never left the host.
TEST_F(PaceSession, TerminalAuthenticationInHostModeWithTheHostsBlock) {
  auto cv = [](const std::string& name) {
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };
  const Bytes link = cv("cvca_ec_link.cvcert"), dv = cv("dv_ec.cvcert"), terminalCert = cv("is_ec.cvcert"),
              terminalKey = cv("is_ec.pkcs8");
  ASSERT_FALSE(link.empty());
  ASSERT_FALSE(dv.empty());
  chip_.EnableEac(chipemu::kSpecimenCan);
  ASSERT_TRUE(chip_.EnableTerminalAuthentication(cv("cvca_ec.cvcert"), "UTCVCAEC00001"));
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  SetUpAccess(2, 2, chipemu::kSpecimenCan);
  const RFIDAccessControlSelection selection{0, 0};
  const TRFIDAccessControlRequest pace{acptPACE, &selection};
  ASSERT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&pace), Handle()), 1u);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ASSERT_EQ(Read(kDg14), 1u);
  const uint32_t words[2] = {0, 1};
  const TRFIDAccessControlRequest ca{acptCA, words};
  ASSERT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ca), Handle()), 1u);

  HostTABlock block{};
  std::vector<int32_t> states;
  std::vector<std::string> references;
  uint32_t kind = 99;
  Bytes toSign, signature;
  HostHandler host = [&](uint32_t code, intptr_t value) {
    if (code != 0x0001000Eu) return;
    auto* exchange = reinterpret_cast<HostTAExchange*>(value);
    ASSERT_EQ(exchange, &block.exchange) << "the host's own block, from the request state on";
    states.push_back(exchange->requestState);
    references.emplace_back(exchange->reference, strnlen(exchange->reference, sizeof exchange->reference));
    if (exchange->requestState == 1) {
      for (const HostBytes* r : {&exchange->certificate1, &exchange->certificate2, &exchange->certificate3,
                                 &exchange->privateKey3, &exchange->signature})
        EXPECT_EQ(r->length, 0u) << "cleared before the request";
      // The host's chain, by the reference it is asked for: the link
      // certificate of the chip's CVCA, then the DV and the terminal.
      if (references.back() == "UTCVCAEC00001") exchange->certificate1 = HostRecord(link);
      if (references.back() == "UTCVCAEC00002") {
        exchange->certificate1 = HostRecord(dv);
        exchange->certificate3 = HostRecord(terminalCert);
      }
    } else if (exchange->requestState == 2) {
      kind = exchange->toSign.type;
      toSign = HostRead(exchange->toSign);
      signature = HostSignature(terminalKey, toSign);
      exchange->signature = HostRecord(signature);
    }
  };
  rfid::SetCallbackContextFunc(&CallHost, &host);
  block.mode = 1;
  const TRFIDAccessControlRequest ta{acptTA, &block};
  const uint32_t answer = Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ta), Handle());
  rfid::SetCallbackContextFunc(nullptr, nullptr);
  EXPECT_EQ(answer, 1u) << std::hex << answer;
  EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 1, 2}));
  EXPECT_EQ(references, (std::vector<std::string>{"UTCVCAEC00001", "UTCVCAEC00002", "UTDVEC00001", "UTISEC00001"}));
  EXPECT_EQ(kind, 0u) << "the data to sign itself";
  EXPECT_EQ(block.exchange.requestState, 2) << "the block stays as the procedure left it";
  ASSERT_FALSE(signature.empty());
  EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);
  EXPECT_TRUE(RFIDChip().liveRecord.AccessFlags & RFIDAccess_TA);
  // The data the host signed is the one the result record keeps.
  const TRFIDAccessControlInfo* result = Record(acptTA);
  ASSERT_NE(result, nullptr);
  const uint8_t* signedData = result->Data1.Data;  // a packed record's pointer, read into a local
  ASSERT_NE(signedData, nullptr);
  EXPECT_EQ(toSign, Bytes(signedData, signedData + result->Data1.Length));
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
}

// No RI information read: the session's record says restricted
// identification is not available, and the procedure answers so.
TEST_F(PaceSession, RestrictedIdentificationWithoutItsInformationIsNotAvailable) {
  ASSERT_EQ(RunPace(chipemu::kSpecimenCan, 2, 0, false, 2), 1u);
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ASSERT_EQ(Read(kDg14), 1u);
  const uint32_t words[2] = {0, 1};
  const TRFIDAccessControlRequest ca{3, words};
  ASSERT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ca), Handle()), 1u);
  RFIDChip().liveRecord.AccessFlags |= RFIDAccess_TA | RFIDAccess_CA;
  const TRFIDAccessControlInfo* result = Record(acptRI);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Status, RFID_Error_NotAvailable);
  RFIDRIParams block{};
  const TRFIDAccessControlRequest ri{acptRI, &block};
  chip_.received.clear();
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&ri), Handle()),
            RFID_Error_NotAvailable);
  EXPECT_EQ(result->Status, RFID_Error_NotAvailable);
  EXPECT_TRUE(chip_.received.empty()) << "no RI command reaches the chip";
  EXPECT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
}

TEST_F(PaceSession, WrongCanFails) {
  EXPECT_NE(RunPace("999999", 2), 1u);
  EXPECT_FALSE(RFIDChip().liveRecord.AccessFlags & RFIDAccess_SM_PACE);
  const RFIDList* list = RFIDChip().liveRecord.AccessControls;
  for (uint32_t i = 0; i < list->Count; ++i) {
    const auto* info = reinterpret_cast<const TRFIDAccessControlInfo*>(list->Items[i]);
    if (info->Type == 2) {
      EXPECT_NE(info->Status, 1u);
    }
  }
}

TEST_F(SessionSteps, ActiveAuthenticationWithTheKeyOfDg15) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  chip_.EnableActiveAuthentication(key);
  Connect();
  OpenPassport();
  const TRFIDAccessControlRequest aa{5, nullptr};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()),
            RFID_Error_NotAvailable)
      << "no DG15 read yet";
  const uint8_t kDg15[] = {0x01, 0x0F};
  ASSERT_EQ(Read(kCom), 1u);
  ASSERT_EQ(Read(kDg15), 1u);
  notes().clear();
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()), 1u);
  EXPECT_TRUE(RFIDChip().liveRecord.AccessFlags & 0x20);
  EXPECT_TRUE(Notified(0x00080005u, 0));
  EXPECT_TRUE(Notified(0x00090005u, 1));
  // The result record refers to the procedure that ran, which keeps the
  // key's file for the host's check of the signature.
  const TRFID_Session_Access& record = RFIDChip().liveRecord;
  const TRFIDAccessControlInfo* info = Record(acptAA);
  ASSERT_NE(info, nullptr);
  const TRFID_AccessControl_Base* procedure = info->Procedure;  // a packed field: read by value
  ASSERT_NE(procedure, nullptr);
  const auto* passport = reinterpret_cast<const TRFIDApplication*>(record.Applications->Items[record.CurrentApplication]);
  EXPECT_EQ(procedure->sourceFile, FileOfType(passport, 15));
  EXPECT_NE(procedure->sourceFile, nullptr);
  // The challenge and the chip's signature stay with the result; a second
  // run signs a new challenge instead of reusing the first answer.
  auto bytes = [](const RFIDBinaryData& d) { return std::vector<uint8_t>(d.Data, d.Data + d.Length); };
  ASSERT_TRUE(info->Data1.Data != nullptr);
  ASSERT_TRUE(info->Data2.Data != nullptr);
  const std::vector<uint8_t> challenge = bytes(info->Data1);
  const std::vector<uint8_t> signature = bytes(info->Data2);
  EXPECT_EQ(challenge.size(), 8u);
  EXPECT_EQ(signature.size(), 64u);
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()), 1u);
  EXPECT_NE(bytes(info->Data1), challenge);
  EXPECT_NE(bytes(info->Data2), signature);
  EVP_PKEY_free(key);
}

// A DTC's DG22 carries the key of active authentication: the procedure is
// made from it as from DG15's.
TEST_F(SessionSteps, ActiveAuthenticationWithTheKeyOfDtcDg22) {
  using namespace pkitest;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  ASSERT_NE(key, nullptr);
  chip_.EnableActiveAuthentication(key);
  Connect();
  OpenPassport();
  uint8_t* der = nullptr;
  const int n = i2d_PUBKEY(key, &der);
  ASSERT_GT(n, 0);
  const Bytes spki(der, der + n);
  OPENSSL_free(der);
  const Bytes caInfo = Seq({Oid("0.4.0.127.0.7.2.2.3.2.2"), Int(2)});
  const Bytes dg22 = Tlv(0x73, Seq({Text(0x13, "DTC0123456"), Text(0x13, "20301231"), Set({caInfo}), spki}));
  // The software chip offers no DTC application: the selected application
  // stands in for it, and DG22 comes from the host.
  const TRFID_Session_Access& record = RFIDChip().liveRecord;
  auto* dtc = reinterpret_cast<TRFIDApplication*>(record.Applications->Items[record.CurrentApplication]);
  dtc->Type = 8;
  const uint8_t kDg22[] = {0x01, 0x16};
  const TRFIDFileIdentifier id{kDg22, 2, 1, 0, static_cast<uint32_t>(dg22.size())};
  ASSERT_EQ(Session().Session_ReadFile(&id, dg22.data(), static_cast<uint32_t>(dg22.size()), &RFIDChip().liveRecord),
            1u);
  const TRFIDDataFile* file = FileOfType(dtc, 62);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(FileOfType(dtc, 15), nullptr);
  const TRFIDAccessControlRequest aa{5, nullptr};
  EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()), 1u);
  const TRFIDAccessControlInfo* info = Record(acptAA);
  ASSERT_NE(info, nullptr);
  const TRFID_AccessControl_Base* procedure = info->Procedure;  // a packed field: read by value
  ASSERT_NE(procedure, nullptr);
  EXPECT_EQ(procedure->sourceFile, file);
  EVP_PKEY_free(key);
}

// A DG15 key the procedure cannot use: what its construction records (not
// available, with its finding) is the result, on the first run and on a
// run again; no INTERNAL AUTHENTICATE is sent, so a chip that signs
// correctly is never reported as having failed.
TEST_F(SessionSteps, ActiveAuthenticationWithAnUnusableKeyIsNotAvailable) {
  const struct {
    const char* name;
    const char* algorithm;
    const char* curve;  // EC only
    uint32_t finding;
  } cases[] = {
      {"Ed25519 key", "ED25519", nullptr, errLDS_AA_PublicKey_UnsupportedAlgorithm},
      {"EC key on a curve that cannot be resolved", "EC", "prime239v1", errLDS_AA_PublicKey_UndefinedParameters},
  };
  Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EVP_PKEY* key = c.curve != nullptr ? EVP_EC_gen(c.curve) : EVP_PKEY_Q_keygen(nullptr, nullptr, c.algorithm);
    ASSERT_NE(key, nullptr);
    chip_.EnableActiveAuthentication(key);
    OpenPassport();
    const uint8_t kDg15[] = {0x01, 0x0F};
    ASSERT_EQ(Read(kCom), 1u);
    ASSERT_EQ(Read(kDg15), 1u);
    const TRFIDAccessControlRequest aa{5, nullptr};
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "run again");
      card_.sent.clear();
      EXPECT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&aa), Handle()),
                RFID_Error_NotAvailable);
      for (const auto& apdu : card_.sent) EXPECT_FALSE(apdu.size() >= 2 && apdu[1] == 0x88) << "INTERNAL AUTHENTICATE";
      const TRFIDAccessControlInfo* info = Record(acptAA);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->Status, RFID_Error_NotAvailable);
      std::vector<uint32_t> codes;
      const RFIDList* list = info->Notifications;
      for (uint32_t i = 0; list != nullptr && list->Items != nullptr && i < list->Count; ++i)
        codes.push_back(static_cast<uint32_t>(list->Items[i]));
      EXPECT_EQ(std::count(codes.begin(), codes.end(), c.finding), 1);
      EXPECT_EQ(RFIDChip().liveRecord.AccessFlags & 0x20, 0u);
    }
    // Closed with the card kept powered: the next key is read from it.
    EXPECT_EQ(Run(RFID_Command_Session_Close, -3, Handle()), 1u);
    EXPECT_EQ(Run(RFID_Command_ClearResults), 1u);
    EVP_PKEY_free(key);
  }
}

TEST_F(SessionSteps, FileStatusesOfTheRead) {
  // DG2 under the tag of DG4: a wrong tag, reported with the file type.
  auto files = Passport();
  files[0x0102][0] = 0x76;
  chip_ = chipemu::CardEmulator(chipemu::kSpecimenKeyString, files);
  Connect();
  // Strict processing: a security object with profile findings fails.
  ASSERT_EQ(Run(RFID_Command_SetDataProcessingLevel, 1), 1u);
  OpenPassport();
  ASSERT_EQ(Read(kCom), 1u);
  EXPECT_EQ(Read(kDg2), 0x83050002u);
  EXPECT_EQ(Read(kSod), 0x83060015u);
  RFIDChip().settings.dataProcessingLevel = 0;  // the command is refused while the session is open
  EXPECT_EQ(Read(kSod), 1u) << "the findings alone do not fail the read";
}

TEST_F(SessionSteps, FindingsOfAMissingPrivateKeyGoAfterSuccess) {
  Connect();
  OpenPassport();
  auto* bac = reinterpret_cast<TRFIDAccessControlInfo*>(RFIDChip().liveRecord.AccessControls->Items[0]);
  ASSERT_EQ(bac->Type, 1u);
  RFIDCodeList_Add(bac->Notifications, 0x8100016Au, true);
  notes().clear();
  const TRFIDAccessControlRequest request{1, nullptr};
  ASSERT_EQ(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&request), Handle()), 1u);
  EXPECT_EQ(bac->Notifications->Count, 0u);
  for (const auto& [code, value] : notes()) EXPECT_NE(code, 0x00011000u) << "no issues reported";
}

TEST_F(SessionSteps, WrongKeyFailsBac) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  std::string mrz = chipemu::kSpecimenMrz;
  mrz[44] = mrz[44] == 'X' ? 'Y' : 'X';  // another document number
  SetUpAccess(1, 1, mrz);
  ASSERT_EQ(SelectPassport(), 1u);
  notes().clear();
  const TRFIDAccessControlRequest bac{1, nullptr};
  EXPECT_NE(Run(RFID_Command_Session_AccessControlProc, reinterpret_cast<intptr_t>(&bac), Handle()), 1u);
  EXPECT_FALSE(chip_.SecureMessagingActive());
  const auto* info = reinterpret_cast<const TRFIDAccessControlInfo*>(RFIDChip().liveRecord.AccessControls->Items[0]);
  EXPECT_NE(info->Status, 1u);
  bool reported = false;
  for (const auto& [code, value] : notes()) reported |= code == 0x00090001u && static_cast<uint32_t>(value) == info->Status;
  EXPECT_TRUE(reported);
}

TEST_F(SessionSteps, PassiveAuthenticationOfTheFiles) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  SetUpBac();
  ASSERT_EQ(SelectPassport(), 1u);
  const uint8_t kDg3[] = {0x01, 0x03};
  for (const uint8_t* id : {kCom, kDg1, kDg2, kSod}) ASSERT_EQ(Read(id), 1u);
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  auto* application = reinterpret_cast<TRFIDApplication*>(record.Applications->Items[0]);
  TRFIDDataFile* dg1 = FileOfType(application, 1);
  TRFIDDataFile* dg2 = FileOfType(application, 2);

  const TRFIDFileIdentifier dg1Id = File(kDg1), dg3Id = File(kDg3);
  const uint8_t kDg5[] = {0x01, 0x05};
  const TRFIDFileIdentifier dg5Id = File(kDg5);
  EXPECT_EQ(Run(RFID_Command_Session_PA_IsFileCheckAvailable, reinterpret_cast<intptr_t>(&dg1Id), Handle()), 1u);
  EXPECT_EQ(Run(RFID_Command_Session_PA_IsFileCheckAvailable, reinterpret_cast<intptr_t>(&dg3Id), Handle()), 1u)
      << "hashed although not read";
  EXPECT_EQ(Run(RFID_Command_Session_PA_IsFileCheckAvailable, reinterpret_cast<intptr_t>(&dg5Id), Handle()),
            RFID_Error_NotAvailable);

  notes().clear();
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), Handle()), 1u);
  EXPECT_EQ(dg1->PA_Status, 1u);
  EXPECT_TRUE(Notified(0x000B0001u, 1));
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg2), Handle()), 1u);

  // A wrong hash: one byte of DG1 changed.
  dg1->FileData.Data[dg1->FileData.Length - 1] ^= 0x01;
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), Handle()), 0x83000031u);
  EXPECT_EQ(dg1->PA_Status, RFID_Error_Failed);
  EXPECT_EQ(record.Status, 0x83000031u);

  // A group the security object does not list.
  auto* dg5 = new TRFIDDataFile;
  const uint8_t bytes[] = {0x65, 0x03, 0x01, 0x02, 0x03};
  dg5->Create(&dg5Id, 5, application, bytes, sizeof bytes, 1, 0);
  TRFIDApplication_AddFile(application, dg5);
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg5), Handle()), RFID_Error_NotAvailable);
  EXPECT_EQ(dg5->PA_Status, RFID_Error_NotAvailable);
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, 0, Handle()), RFID_Error_InvalidParameter);

  // The signature of EF.SOD: the request's indexes are checked.
  struct {
    uint32_t object, signer;
    uint8_t reserved[40];
  } request{};
  ASSERT_EQ(record.SecurityObjects->Count, 1u);
  request.signer = 5;
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckSO, reinterpret_cast<intptr_t>(&request), Handle()),
            RFID_Error_InvalidParameter);
  EXPECT_EQ(record.Status, RFID_Error_InvalidParameter);
  request.signer = 0;
  request.object = 1;
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckSO, reinterpret_cast<intptr_t>(&request), Handle()),
            RFID_Error_InvalidParameter);

  record.Session_terminal.TermType = 3;
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg2), Handle()), 0x83000002u)
      << "not for a signature terminal";
}

// The test CSCA and document signer of the synthetic EF.SOD, as DER.
std::vector<uint8_t> TestCertificate(const char* name) {
  const std::string path = std::string(TAVRIN_TEST_DATA_DIR) + "/chip/" + name;
  BIO* in = BIO_new_file(path.c_str(), "r");
  X509* x509 = in != nullptr ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(in);
  std::vector<uint8_t> der;
  if (x509 == nullptr) return der;
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(x509, &bytes);
  if (length > 0) der.assign(bytes, bytes + length);
  OPENSSL_free(bytes);
  X509_free(x509);
  return der;
}

#pragma pack(push, 1)
struct CheckRequest {
  uint32_t object = 0, signer = 0;
  uint8_t reserved1[8] = {};
  uint32_t firstLength = 0;
  const uint8_t* first = nullptr;
  uint8_t reserved2[8] = {};
  uint32_t secondLength = 0;
  const uint8_t* second = nullptr;
};
struct CertificateAsk {
  uint8_t reserved1[8];
  uint32_t issuerLength;
  const uint8_t* issuer;
  uint8_t reserved2[8];
  uint32_t serialLength;
  const uint8_t* serial;
  uint8_t reserved3[8];
  uint32_t keyIdentifierLength;
  const uint8_t* keyIdentifier;
  const uint8_t* answer;
  uint32_t answerLength;
};
#pragma pack(pop)
static_assert(sizeof(CheckRequest) == 48 && sizeof(CertificateAsk) == 72);

// The host side of the certificate requests: answers 0x00013000 with the
// certificate set here and scenario steps with the text set here (none:
// the step is cancelled).
struct HostAnswers {
  static HostAnswers& Get() {
    static HostAnswers h;
    return h;
  }
  std::vector<uint8_t> certificate;
  bool askSeen = false, askHadIssuer = false, askHadSerial = false;
  std::string step, stepRequest;
  bool answerStep = false;
  static void Callback(uint32_t code, intptr_t value) {
    ChipFixture::Record(code, value);
    HostAnswers& h = Get();
    if (code == 0x00013000u) {
      CertificateAsk ask;
      std::memcpy(&ask, reinterpret_cast<const void*>(value), sizeof ask);
      h.askSeen = true;
      h.askHadIssuer = ask.issuer != nullptr && ask.issuerLength > 0;
      h.askHadSerial = ask.serial != nullptr && ask.serialLength > 0;
      ask.answer = h.certificate.empty() ? nullptr : h.certificate.data();
      ask.answerLength = static_cast<uint32_t>(h.certificate.size());
      std::memcpy(reinterpret_cast<void*>(value), &ask, sizeof ask);
    } else if (code == 0x00020020u) {
      auto** text = reinterpret_cast<const char**>(value);
      h.stepRequest = *text != nullptr ? *text : "";
      *text = h.answerStep ? h.step.c_str() : nullptr;
    }
  }
};

class SignerInfoCheck : public SessionSteps {
 protected:
  void SetUp() override {
    SessionSteps::SetUp();
    HostAnswers::Get() = HostAnswers{};
    rfid::SetCallbackFunc(&HostAnswers::Callback);
  }
  // A session that read EF.COM, DG1, DG2 and EF.SOD (mode bit 0x01: the
  // compatibility mode).
  void ReadPassport(uint32_t mode) {
    Connect();
    intptr_t cell = 0;
    ASSERT_EQ(Open(mode, &cell), 1u);
    SetUpBac();
    ASSERT_EQ(SelectPassport(), 1u);
    for (const uint8_t* id : {kCom, kDg1, kDg2, kSod}) ASSERT_EQ(Read(id), 1u);
    ASSERT_EQ(RFIDChip().liveRecord.SecurityObjects->Count, 1u);
    notes().clear();
  }
  static uint32_t Check(const CheckRequest& request) {
    return Run(RFID_Command_Session_PA_CheckSO, reinterpret_cast<intptr_t>(&request), Handle());
  }
  static RFIDSignerInfoEx& Signer() {
    auto* object = reinterpret_cast<TRFIDSecurityObject*>(RFIDChip().liveRecord.SecurityObjects->Items[0]);
    return *reinterpret_cast<RFIDSignerInfoEx*>(object->SignerInfos->Items[0]);
  }
  static TRFIDDataFile* Sod() {
    auto* object = reinterpret_cast<TRFIDSecurityObject*>(RFIDChip().liveRecord.SecurityObjects->Items[0]);
    return object->FileReference;
  }
  static std::vector<uint32_t> SignerCodes() {
    std::vector<uint32_t> codes;
    const RFIDList* list = Signer().Notifications;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) codes.push_back(static_cast<uint32_t>(list->Items[i]));
    return codes;
  }
  static bool HasCode(uint32_t code) {
    const auto codes = SignerCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }
  static std::vector<uint32_t> ChainOrigins() {
    std::vector<uint32_t> origins;
    const RFIDList* chain = Signer().CertificateChain;
    for (uint32_t i = 0; chain != nullptr && i < chain->Count; ++i)
      origins.push_back(reinterpret_cast<const RFIDCertificateEx*>(chain->Items[i])->Origin);
    return origins;
  }
  static size_t UserEntries(int32_t type) {
    size_t n = 0;
    for (const PAStoreEntry& e : RFIDPAStore()->List(type)) n += e.origin == coUserDefined && e.sourceName == "user-provided";
    return n;
  }
};

// The user CSCA of the request is an anchor only when outside CSCAs are
// allowed; the document signer of EF.SOD chains to it then.
TEST_F(SignerInfoCheck, UserCscaIsAnAnchorOnlyWithExternalCscas) {
  const std::vector<uint8_t> csca = TestCertificate("csca.pem");
  ASSERT_FALSE(csca.empty());
  struct Case {
    bool external;
    bool giveCsca;
    std::vector<uint32_t> origins;  // of the chain, signer first
    uint32_t absentCode;            // a chain finding that may not be there
    uint32_t presentCode;           // one that must (0: none)
  } cases[] = {
      {false, false, {coSecurityObject}, 0, ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA},
      {false, true, {coSecurityObject, coUserDefined}, ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA,
       ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted},
      {true, true, {coSecurityObject, coUserDefined}, ntfLDS_Auth_SignerInfo_Certificate_RootIsNotTrusted, 0},
  };
  ReadPassport(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "external " << c.external << " csca " << c.giveCsca);
    RFIDPAStore()->RemoveByOrigin(coUserDefined);
    RFIDChip().settings.useExternalCSCA = c.external;
    CheckRequest request;
    if (c.giveCsca) {
      request.first = csca.data();
      request.firstLength = static_cast<uint32_t>(csca.size());
    }
    notes().clear();
    EXPECT_EQ(Check(request), 1u) << "the signature itself verifies";
    EXPECT_EQ(Signer().PA_Status, 1u);
    EXPECT_EQ(ChainOrigins(), c.origins);
    if (c.absentCode != 0) {
      EXPECT_FALSE(HasCode(c.absentCode));
    }
    if (c.presentCode != 0) {
      EXPECT_TRUE(HasCode(c.presentCode));
      EXPECT_TRUE(Notified(0x00011000u, c.presentCode));
      // The signature holds, but the chain finding is PA-sensitive by
      // default: the chip status fails passive authentication.
      EXPECT_EQ(IsChipStatusClean(1, Signer().Notifications, RFIDDefaultSensitiveCodes()), 0);
    }
    EXPECT_EQ(UserEntries(ctCSCA), c.giveCsca ? 1u : 0u);
    EXPECT_TRUE(Notified(0x000A0015u, 1));
    EXPECT_TRUE(Notified(0x00070001u, 2));
    EXPECT_EQ(Sod()->PA_Status, 1u) << "EF.SOD takes the signature status";
  }
  // The chain's descriptions link the signer to its issuer.
  const auto* leaf = reinterpret_cast<const RFIDCertificateEx*>(Signer().CertificateChain->Items[0]);
  EXPECT_EQ(leaf->IssuerCertificate, reinterpret_cast<const RFIDCertificateEx*>(Signer().CertificateChain->Items[1]));
}

TEST_F(SignerInfoCheck, UserDocumentSignerIsNoAnchor) {
  ReadPassport(0);
  const std::vector<uint8_t> ds = TestCertificate("ds.pem");
  CheckRequest request;
  request.second = ds.data();
  request.secondLength = static_cast<uint32_t>(ds.size());
  EXPECT_EQ(Check(request), 1u);
  EXPECT_EQ(UserEntries(ctDS), 1u);
  EXPECT_TRUE(HasCode(ntfLDS_Auth_SignerInfo_Certificate_CantFindCSCA)) << "a user DS still has to chain";
}

TEST_F(SignerInfoCheck, StrictProcessingFailsOnAnyFindingAndSendsNoResult) {
  ReadPassport(0);
  RFIDChip().settings.dataProcessingLevel = 1;
  EXPECT_EQ(Check(CheckRequest{}), RFID_Error_Session_PA_SignatureCheckFailed);
  EXPECT_EQ(RFIDChip().liveRecord.Status, RFID_Error_Session_PA_SignatureCheckFailed);
  EXPECT_EQ(Signer().PA_Status, 1u) << "the signature verified";
  for (const auto& [code, value] : notes()) EXPECT_NE(code & 0xFFFF0000u, 0x000A0000u);
  RFIDChip().settings.dataProcessingLevel = 0;
}

TEST_F(SignerInfoCheck, WrongSignatureFailsTheCheckAndEfSod) {
  ReadPassport(0);
  auto* signedData = static_cast<TASN_SignedData*>(Sod()->ParsedData);
  ASSERT_NE(signedData, nullptr);
  const ASN_DER_Value* signature = signedData->signerInfos->signerInfos[0]->signature.get();
  ASSERT_TRUE(signature != nullptr && signature->valueLength > 8);
  const_cast<uint8_t*>(signature->value)[signature->valueLength - 1] ^= 0x01;
  EXPECT_EQ(Check(CheckRequest{}), RFID_Error_Session_PA_SignatureCheckFailed);
  EXPECT_EQ(Signer().PA_Status, RFID_Error_Failed);
  EXPECT_EQ(Sod()->PA_Status, RFID_Error_Failed);
  EXPECT_TRUE(Notified(0x000A0015u, static_cast<intptr_t>(RFID_Error_Failed)));
}

TEST_F(SignerInfoCheck, IndependentSodStatusKeepsTheFileStatus) {
  ReadPassport(0);
  Session().compatibilityModes.push_back("IndependentSODStatus");
  ASSERT_EQ(Sod()->PA_Status, RFID_Error_NotAvailable);
  EXPECT_EQ(Check(CheckRequest{}), 1u);
  EXPECT_EQ(Sod()->PA_Status, RFID_Error_NotAvailable);
  Session().compatibilityModes.clear();
}

TEST_F(SignerInfoCheck, CompatibilityModeAsksTheHostForTheCertificate) {
  RFIDChip().settings.useExternalCSCA = true;
  HostAnswers::Get().certificate = TestCertificate("csca.pem");
  ReadPassport(1);
  EXPECT_EQ(Check(CheckRequest{}), 1u);
  EXPECT_TRUE(HostAnswers::Get().askSeen);
  EXPECT_TRUE(HostAnswers::Get().askHadIssuer && HostAnswers::Get().askHadSerial);
  EXPECT_EQ(UserEntries(ctCSCA), 1u);
  EXPECT_EQ(ChainOrigins(), (std::vector<uint32_t>{coSecurityObject, coUserDefined}));
  // A null answer supplies nothing: the check runs on the store alone.
  RFIDPAStore()->RemoveByOrigin(coUserDefined);
  HostAnswers::Get().certificate.clear();
  EXPECT_EQ(Check(CheckRequest{}), 1u);
  EXPECT_EQ(UserEntries(ctCSCA), 0u);
}

TEST_F(SignerInfoCheck, ScenarioStepLoadsEveryAnsweredCertificate) {
  ReadPassport(0);
  Session().scenarioRunning = true;
  const std::vector<uint8_t> csca = TestCertificate("csca.pem"), ds = TestCertificate("ds.pem");
  HostAnswers& host = HostAnswers::Get();
  host.answerStep = true;
  host.step = "<SDK_Scenario_Step><PA_Certificate><Data>" + RFIDUtils::Base64Encode(csca.data(), csca.size()) +
              "</Data></PA_Certificate><PA_Certificate><Data>" + RFIDUtils::Base64Encode(ds.data(), ds.size()) +
              "</Data></PA_Certificate></SDK_Scenario_Step>";
  EXPECT_EQ(Check(CheckRequest{}), 1u);
  EXPECT_NE(host.stepRequest.find("Type=\"PA_Resources\""), std::string::npos) << host.stepRequest;
  for (const char* element : {"<Issuer>", "<SerialNumber>", "<SignerIdentifier>", "<DSCertificate>"})
    EXPECT_NE(host.stepRequest.find(element), std::string::npos) << element;
  EXPECT_EQ(UserEntries(ctCSCA), 1u);
  EXPECT_EQ(UserEntries(ctDS), 1u);

  // An answer that does not parse loads nothing; the check goes on.
  RFIDPAStore()->RemoveByOrigin(coUserDefined);
  host.step = "<not xml";
  EXPECT_EQ(Check(CheckRequest{}), 1u);
  EXPECT_EQ(UserEntries(ctCSCA), 0u);

  // A cancelled step ends the check before the store.
  host.answerStep = false;
  notes().clear();
  EXPECT_EQ(Check(CheckRequest{}), RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(RFIDChip().liveRecord.Status, RFID_Error_PCSC_OperationCancelled);
  EXPECT_TRUE(SignerCodes().empty()) << "the emptied list stays empty";
  for (const auto& [code, value] : notes()) EXPECT_NE(code, 0x000A0015u);
  Session().scenarioRunning = false;
}

// The close of a compatibility-mode session lists the security summary
// first: EF.SOD's state, its data groups with the PA status of each file,
// the signer with its certificate, and the access controls that did not run.
TEST_F(SignerInfoCheck, CompatibilityModeCloseListsTheSecuritySummary) {
  ReadPassport(1);
  TRFIDApplication* application = reinterpret_cast<TRFIDApplication*>(RFIDChip().liveRecord.Applications->Items[0]);
  TRFIDDataFile* dg1 = FileOfType(application, 1);
  ASSERT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), Handle()), 1u);
  ASSERT_EQ(Check(CheckRequest{}), 1u);
  ASSERT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  const auto binary = Items(1);
  ASSERT_FALSE(binary.empty());
  EXPECT_EQ(binary.front(), std::make_pair(302u, 176u));
  const RFIDAuthenticationInfo& summary = RFIDChip().results.securitySummary.record;
  EXPECT_EQ(summary.SODErrorStatus, 1);
  EXPECT_EQ(summary.Version, 3) << "CMS version of the signed data";
  EXPECT_STREQ(reinterpret_cast<const char*>(summary.SO_DigestAlgorithm.Data), "2.16.840.1.101.3.4.2.1");
  EXPECT_STREQ(reinterpret_cast<const char*>(summary.SO_ID.Data), "2.23.136.1.1.1");
  ASSERT_EQ(summary.DigestCount, 3u);
  const int32_t notRead = static_cast<int32_t>(RFID_Error_NotPerformed);
  EXPECT_EQ(summary.Digests[0].DataGroup, 1);
  EXPECT_EQ(summary.Digests[0].Result, 1) << "DG1 was checked";
  EXPECT_EQ(summary.Digests[1].DataGroup, 2);
  EXPECT_EQ(summary.Digests[1].Result, notRead) << "DG2 was read, not checked";
  EXPECT_EQ(summary.Digests[2].DataGroup, 3);
  EXPECT_EQ(summary.Digests[2].Result, notRead) << "DG3 was not read";
  ASSERT_EQ(summary.SignerInfoCount, 1u);
  const RFIDAuthSignerInfo* signer = summary.SignerInfos[0];
  ASSERT_NE(signer, nullptr);
  EXPECT_EQ(signer->ErrorStatus, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(signer->DigestAlgorithm.Data), "2.16.840.1.101.3.4.2.1");
  ASSERT_NE(signer->Certificate, nullptr);
  const std::string subject(reinterpret_cast<const char*>(signer->Certificate->Subject.Data));
  EXPECT_NE(subject.find("Test Document Signer"), std::string::npos) << subject;
  EXPECT_NE(signer->Certificate->ValidFrom.Data, nullptr);
  EXPECT_EQ(summary.CA_Status, notRead);
  EXPECT_EQ(summary.TA_Status, notRead);
  // The summary renders with the binary data list.
  EXPECT_GT(rfid::CheckResult(104, 5, 0), 0);
  EXPECT_GT(rfid::CheckResult(104, 8, 0), 0);
}

TEST_F(SignerInfoCheck, SummaryWithoutPassportOrSecurityObject) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(1, &cell), 1u);
  SetUpBac();
  RFIDAuthenticationInfo summary{};
  Session().FillSecurityObjectSummary(&summary);
  EXPECT_EQ(summary.SODErrorStatus, 0) << "no ePassport application: nothing written";
  ASSERT_EQ(SelectPassport(), 1u);
  ASSERT_EQ(Read(kDg1), 1u);
  Session().FillSecurityObjectSummary(&summary);
  EXPECT_EQ(static_cast<uint32_t>(summary.SODErrorStatus), 0x80000003u) << "no EF.SOD";
  EXPECT_EQ(summary.SODNotificationCount, 0u);
  EXPECT_EQ(summary.SignerInfoCount, 0u);
  RFIDAuthenticationInfo_Release(&summary);
}

// A live session's close adds the signer certificate's texts after the
// files' text fields.
TEST_F(SignerInfoCheck, CloseAddsTheCertificateTexts) {
  ReadPassport(0);
  ASSERT_EQ(Check(CheckRequest{}), 1u);
  ASSERT_EQ(Run(RFID_Command_Session_Close, 0, Handle()), 1u);
  View view;
  std::memcpy(&view, RFIDResultContainer(3), sizeof view);
  const uint8_t* buffer = view.buffer;  // a packed field
  ASSERT_NE(buffer, nullptr);
  uint32_t count = 0;
  const uint8_t* records = nullptr;
  std::memcpy(&count, view.buffer, sizeof count);
  std::memcpy(&records, view.buffer + sizeof count, sizeof records);
  std::map<uint32_t, std::string> texts;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = records + i * 324;
    uint32_t type = 0, source = 0;
    const char* text = nullptr;
    std::memcpy(&type, record, 4);
    std::memcpy(&source, record + 4, 4);
    std::memcpy(&text, record + 292, sizeof text);
    if (source == 600 && text != nullptr) texts[type] = text;
    if (source == 600)
      EXPECT_STREQ(reinterpret_cast<const char*>(record + 20), "") << type << ": no name in the field-type table";
  }
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[327].find("Test CSCA"), std::string::npos) << texts[327];
  EXPECT_NE(texts[328].find("Test Document Signer"), std::string::npos) << texts[328];
  EXPECT_FALSE(texts[329].empty());
  EXPECT_FALSE(texts[330].empty());
}

// The eID's hashes come from the eIDSecurityInfo of the root
// EF.CardSecurity; the number of a group is its short file identifier.
TEST_F(SignerInfoCheck, EidGroupsAgainstTheCardSecurityHashes) {
  using namespace pkitest;
  ReadPassport(0);
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  const uint8_t kEidAid[] = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};
  const TRFIDApplicationId aid{sizeof kEidAid, kEidAid};
  auto* eid = TRFIDApplication_Create(new TRFIDApplication, &aid);
  ASSERT_EQ(eid->Type, 2u);
  RFIDList_Add(record.Applications, eid);
  const Bytes dg1Bytes = Tlv(0x61, Text(0x13, "TP"));
  auto* dg1 = new TRFIDDataFile;
  const TRFIDFileIdentifier dg1Id = File(kDg1);
  dg1->Create(&dg1Id, 101, eid, dg1Bytes.data(), static_cast<uint32_t>(dg1Bytes.size()), 1, 0);
  TRFIDApplication_AddFile(eid, dg1);
  const uint8_t kDg2[] = {0x01, 0x02};
  const TRFIDFileIdentifier dg2Id = File(kDg2);
  auto* dg2 = new TRFIDDataFile;
  dg2->Create(&dg2Id, 102, eid, dg1Bytes.data(), static_cast<uint32_t>(dg1Bytes.size()), 1, 0);
  TRFIDApplication_AddFile(eid, dg2);

  Bytes digest(32);
  unsigned int size = 0;
  EVP_Digest(dg1Bytes.data(), dg1Bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  const Bytes sha256 = Seq({Oid("2.16.840.1.101.3.4.2.1")});
  const Bytes info = Seq({Oid("0.4.0.127.0.7.2.2.7"), Seq({sha256, Seq({Seq({Int(1), Tlv(0x04, digest)})})})});
  const Bytes content = Seq({Oid("0.4.0.127.0.7.3.2.1"), Tlv(0xA0, Tlv(0x04, Set({info})))});
  const Bytes cardSecurity =
      Seq({Oid("1.2.840.113549.1.7.2"), Tlv(0xA0, Seq({Int(3), Set({sha256}), content, Set({})}))});
  auto* root = new TRFIDDataFile;
  root->Create(nullptr, 201, nullptr, cardSecurity.data(), static_cast<uint32_t>(cardSecurity.size()), 1, 1);
  RFIDList_Add(record.RootFiles, root);
  const void* parsed = root->ParsedData;  // a packed field
  ASSERT_NE(parsed, nullptr);

  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), Handle()), 1u);
  EXPECT_EQ(dg1->PA_Status, 1u);
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg2), Handle()), RFID_Error_NotAvailable)
      << "DG2 is not in the eIDSecurityInfo";
  dg1->FileData.Data[dg1->FileData.Length - 1] ^= 0x01;
  EXPECT_EQ(Run(RFID_Command_Session_PA_CheckFile, reinterpret_cast<intptr_t>(dg1), Handle()), 0x83000031u);
  EXPECT_EQ(dg1->PA_Status, RFID_Error_Failed);
}

// EF.CardSecurity read into the master file: its security infos give the
// CA and TA records their options and make them runnable.
TEST_F(SignerInfoCheck, CardSecurityGivesAccessControlOptions) {
  using namespace pkitest;
  ReadPassport(0);
  RFIDChip().liveRecord.CurrentApplication = -1;  // the master file's files
  Bytes point{0x00, 0x04};
  point.resize(2 + 64, 0x11);
  const Bytes caInfo = Seq({Oid("0.4.0.127.0.7.2.2.3.2.2"), Int(2)});
  const Bytes caKey = Seq({Oid("0.4.0.127.0.7.2.2.1.2"),
                           Seq({Seq({Oid("0.4.0.127.0.7.1.2"), Int(13)}), Tlv(0x03, point)})});
  const Bytes taInfo = Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(2)});
  const Bytes cardSecurity = chipemu::SignedSecurityInfos(Set({caInfo, caKey, taInfo}));
  ASSERT_FALSE(cardSecurity.empty());
  auto options = [](uint32_t type) {
    const RFIDList* list = RFIDChip().liveRecord.AccessControls;
    for (uint32_t i = 0; i < list->Count; ++i)
      if (auto* info = reinterpret_cast<const TRFIDAccessControlInfo*>(list->Items[i]); info->Type == type)
        return std::make_pair(info->Status, info->AccessControlOptions != nullptr ? info->AccessControlOptions->Count : 0u);
    return std::make_pair(0u, 0u);
  };
  ASSERT_EQ(options(3).second, 0u);
  const uint8_t kCardSecurity[] = {0x01, 0x1D};
  const TRFIDFileIdentifier id = File(kCardSecurity);
  ASSERT_EQ(Session().Session_ReadFile(&id, cardSecurity.data(), static_cast<uint32_t>(cardSecurity.size()),
                                       &RFIDChip().liveRecord),
            1u);
  EXPECT_EQ(options(3), std::make_pair(RFID_Error_NotPerformed, 1u)) << "CA";
  EXPECT_EQ(options(4), std::make_pair(RFID_Error_NotPerformed, 1u)) << "TA";
}

TEST(MifareKeys, BufferByKeyMode) {
  uint8_t table[480];
  for (int i = 0; i < 480; ++i) table[i] = static_cast<uint8_t>(i);
  uint8_t keys[240];
  RFIDMifareKeyBuffer(1, table, keys);
  EXPECT_TRUE(std::all_of(keys, keys + 240, [](uint8_t b) { return b == 0xFF; }));
  RFIDMifareKeyBuffer(2, table, keys);
  for (int sector = 0; sector < 40; ++sector) EXPECT_EQ(std::memcmp(keys + 6 * sector, table, 6), 0) << sector;
  RFIDMifareKeyBuffer(3, table, keys);
  EXPECT_EQ(std::memcmp(keys, table, 240), 0);
}

TEST_F(SessionSteps, MifareAndSamReadsOnAReaderWithoutThem) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  std::vector<uint8_t> tooLong(4 + 29, 0);
  tooLong[0] = 29;
  EXPECT_EQ(Run(RFID_Command_Session_ReadSAM, reinterpret_cast<intptr_t>(tooLong.data()), Handle()),
            RFID_Error_InvalidParameter);
  const uint8_t sam[] = {2, 0, 0, 0, 0x30, 0x01};
  EXPECT_EQ(Run(RFID_Command_Session_ReadSAM, reinterpret_cast<intptr_t>(sam), Handle()), RFID_Error_NotAvailable)
      << "only the maker's readers have a SAM";
  EXPECT_EQ(Run(RFID_Command_Session_ReadMifare, 0, Handle()), 0x83000012u);
  // A card without ISO 14443-4 passes the gate with a terminal type alone.
  TRFIDTerminalTypeRequest terminal{};
  terminal.TermType = 1;
  ASSERT_EQ(Run(RFID_Command_Session_SetTerminalType, reinterpret_cast<intptr_t>(&terminal), Handle()), 1u);
  EXPECT_EQ(Run(RFID_Command_Session_ReadMifare, 0, Handle()), 0x83000015u);
  record.CardProperties.RFID_Type = 1;
  record.CardProperties.Support_4 = 0;
  record.CardProperties.MifareMemory = 1024;
  notes().clear();
  const uint32_t rootFiles = record.RootFiles->Count;
  EXPECT_EQ(Run(RFID_Command_Session_ReadMifare, 0, Handle()), RFID_Error_NotAvailable)
      << "past the gate; the simulated reader reads no MIFARE memory";
  EXPECT_TRUE(Notified(0x0001000Au, 0));
  EXPECT_TRUE(Notified(0x0001000Au, 1));
  EXPECT_EQ(record.RootFiles->Count, rootFiles) << "a failed read leaves the root files";
}

// A session on the maker's reader, whose secure access module answers the
// object 30 01 with a container list of one text field and one portrait.
class SamSession : public SessionSteps {
 protected:
  SamSession() : maker_(card_) {
    maker_.properties2[81] = 0x02;  // Flags: SAM
    const std::string list =
        R"({"Count": 2, "List": [)"
        R"({"result_type": 17, "DocVisualExtendedInfo": {"nFields": 3, "pArrayFields": [)"
        R"({"FieldType": 8, "FieldName": "as sent", "Buf_Text": "SMITH"},)"
        R"({"FieldType": 311, "FieldName": "as sent", "Buf_Text": "123"},)"
        R"({"FieldType": 305, "FieldName": "as sent", "Buf_Text": "X"}]}},)"
        R"({"result_type": 6, "DocGraphicsInfo": {"nFields": 1, "pArrayFields": [{"FieldType": 201, "image": )"
        R"({"bmi": {"bmiHeader": {"biSize": 40, "biWidth": 2, "biHeight": 2, "biPlanes": 1, "biBitCount": 8,)"
        R"( "biSizeImage": 8}}, "bits": "ChQeKDI8RlA="}}]}}]})";
    const std::string text = EncodeBase64(reinterpret_cast<const uint8_t*>(list.data()), static_cast<int32_t>(list.size()));
    maker_.samAnswer.assign(text.begin(), text.end());
  }
  uint32_t ReadSam(const std::vector<uint8_t>& id) {
    std::vector<uint8_t> request(4, 0);
    request[0] = static_cast<uint8_t>(id.size());
    request.insert(request.end(), id.begin(), id.end());
    return Run(RFID_Command_Session_ReadSAM, reinterpret_cast<intptr_t>(request.data()), Handle());
  }
  std::vector<const TRFIDDataFile*> SamFiles() const {
    std::vector<const TRFIDDataFile*> files;
    const TRFID_Session_Access& record = RFIDChip().liveRecord;
    for (uint32_t i = 0; i < record.RootFiles->Count; ++i)
      if (auto* f = reinterpret_cast<const TRFIDDataFile*>(record.RootFiles->Items[i]); f->Type >= 800 && f->Type <= 832)
        files.push_back(f);
    return files;
  }
  platform::pcsc::SimulatedMakersReader maker_;
};

// A session on the maker's reader with new firmware.
class MakersReaderSession : public SessionSteps {
 protected:
  MakersReaderSession() : maker_(card_) { maker_.firmwareMajor = 21; }
  std::vector<Bytes> EscapeInputs(uint8_t code) const {
    std::vector<Bytes> out;
    for (const auto& c : maker_.calls)
      if (c.code == code) out.push_back(c.input);
    return out;
  }
  platform::pcsc::SimulatedMakersReader maker_;
};

// The layer 1-4 parameter records through the chip interface as the host
// lays them out: three words, then the data bytes. Set sends the head and
// the data (parameter 1 with a data byte switches detection on or off) and
// takes the reader's status into the host's record; a record longer than an
// escape carries is refused. Get writes the answer's
// bytes and length into the host's record when they fit its capacity (its
// length on input) and leaves data and length when they do not; without a
// request the answer record's head and first data byte are sent.
TEST_F(MakersReaderSession, LayerParameterRecordsAsTheHostLaysThemOut) {
  maker_.parameters[40] = Bytes(100, 0x5A);
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_NE(RFIDCurrentReader(), nullptr);
  for (uint8_t on : {1, 0}) {
    SCOPED_TRACE(static_cast<int>(on));
    HostLayer14 set{1, 0, 1, {on}};
    EXPECT_EQ(Run(RFID_Command_Layer1_4_Param_Set, reinterpret_cast<intptr_t>(&set)), 1u);
    ASSERT_FALSE(EscapeInputs(200).empty());
    EXPECT_EQ(EscapeInputs(200).back(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, on}));
    EXPECT_EQ(set.status, 1u) << "the reader's status";
    EXPECT_EQ(RFIDCurrentReader()->detectionMode & 1, on);
  }
  // A record longer than one escape carries fails as its escape would, and
  // nothing goes to the reader.
  const size_t sets = EscapeInputs(200).size();
  HostLayer14 tooLong{1, 0, 300, {}};
  EXPECT_EQ(Run(RFID_Command_Layer1_4_Param_Set, reinterpret_cast<intptr_t>(&tooLong)), RFID_Error_Failed);
  EXPECT_EQ(EscapeInputs(200).size(), sets);
  struct Case {
    const char* name;
    bool request;
    uint32_t capacity;
    bool fits;
    Bytes sent;  // the escape's input
  } cases[] = {
      {"a request, room for the answer", true, 200, true, {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a request, too small a capacity", true, 10, false, {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no request, room for the answer", false, 200, true, {40, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostLayer14 request{40, 0, 0, {}};
    HostLayer14 answer{40, 0, c.capacity, {}};
    std::fill(std::begin(answer.data), std::end(answer.data), 0xEE);
    EXPECT_EQ(Run(RFID_Command_Layer1_4_Param_Get, c.request ? reinterpret_cast<intptr_t>(&request) : 0,
                  reinterpret_cast<intptr_t>(&answer)),
              1u);
    ASSERT_FALSE(EscapeInputs(201).empty());
    EXPECT_EQ(EscapeInputs(201).back(), c.sent);
    EXPECT_EQ(answer.status, 1u);
    EXPECT_EQ(answer.length, c.fits ? 100u : c.capacity);
    const Bytes data(std::begin(answer.data), std::end(answer.data));
    Bytes expected(sizeof answer.data, 0xEE);
    if (c.fits) std::fill(expected.begin(), expected.begin() + 100, 0x5A);
    EXPECT_EQ(data, expected) << "the answer's bytes, nothing beyond them";
  }
}

TEST_F(SamSession, TheFieldsObjectGivesNamedTextAndGraphicFieldsOnce) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  SetUpBac();
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    ASSERT_EQ(ReadSam({0x30, 0x01}), 1u);
    const auto files = SamFiles();
    ASSERT_EQ(files.size(), 1u) << "a second read refills the same file";
    const TRFIDDataFile& file = *files[0];
    EXPECT_EQ(file.Type, 800u);
    const auto texts = TextFieldsOf(file);
    ASSERT_EQ(texts.size(), 3u) << "nothing added twice";
    EXPECT_EQ(texts[0].type, 8u);
    EXPECT_EQ(texts[0].name, "ft_Surname") << "named after its field type";
    EXPECT_EQ(texts[0].value, "SMITH");
    EXPECT_EQ(texts[1].name, "ft_Phone") << "a type that only the chip's own table names";
    EXPECT_EQ(texts[2].name, "") << "a type without a name";
    const auto graphics = GraphicFieldsOf(file);
    ASSERT_EQ(graphics.size(), 1u);
    EXPECT_EQ(graphics[0].type, 201);
    EXPECT_EQ(graphics[0].width, 2);
    EXPECT_EQ(graphics[0].pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}));
  }
  // Another object is kept as read, without fields.
  ASSERT_EQ(ReadSam({0x30, 0x02}), 1u);
  const auto files = SamFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1]->Type, 801u);
  EXPECT_TRUE(TextFieldsOf(*files[1]).empty());
  EXPECT_TRUE(GraphicFieldsOf(*files[1]).empty());
}

TEST_F(SessionSteps, SelectFileAndTheResetMark) {
  Connect();
  intptr_t cell = 0;
  ASSERT_EQ(Open(0, &cell), 1u);
  SetUpBac();
  ASSERT_EQ(SelectPassport(), 1u);
  const TRFIDFileSelectRequest com{kCom, 2, 1, 1};
  EXPECT_EQ(Run(RFID_Command_Session_SelectFile, reinterpret_cast<intptr_t>(&com), Handle()), 1u);
  EXPECT_EQ(RFIDChip().liveRecord.CurrentApplication, 0);
  const uint8_t missing[] = {0x01, 0x0C};
  const TRFIDFileSelectRequest none{missing, 2, 1, 1};
  EXPECT_NE(Run(RFID_Command_Session_SelectFile, reinterpret_cast<intptr_t>(&none), Handle()), 1u);
  EXPECT_EQ(Run(RFID_Command_Session_SelectFile, 0, Handle()), RFID_Error_InvalidParameter);
}

TEST(MrzKeyMatch, StaysInItsBuffer) {
  const std::string mrz = chipemu::kSpecimenMrz;
  auto dg1 = [](const std::string& value) {
    std::vector<uint8_t> inner{0x5F, 0x1F};
    if (value.size() >= 0x80) inner.push_back(0x81);
    inner.push_back(static_cast<uint8_t>(value.size()));
    inner.insert(inner.end(), value.begin(), value.end());
    std::vector<uint8_t> out{0x61};
    if (inner.size() >= 0x80) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(inner.size()));
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
  };
  const auto key = reinterpret_cast<const uint8_t*>(mrz.data());
  struct Case {
    const char* name;
    std::string value;
    std::string key;
    bool match;
  } cases[] = {
      {"same", mrz, mrz, true},
      {"another name", "P<UTOERIKSSON<<ANNE" + mrz.substr(19), mrz, false},
      {"value of 129 bytes", std::string(129, '<'), std::string(200, '<'), false},
      {"value of 127 bytes against a longer key", std::string(127, '<'), std::string(200, '<'), true},
      {"value of 128 bytes: the key has 127 characters", std::string(128, '<'), std::string(200, '<'), false},
  };
  for (const Case& c : cases) {
    const auto bytes = dg1(c.value);
    EXPECT_EQ(RFIDMrzMatchesKey(bytes.data(), bytes.size(), reinterpret_cast<const uint8_t*>(c.key.data()),
                                c.key.size()),
              c.match)
        << c.name;
  }
  (void)key;
}

class PostRead : public SessionSteps {
 protected:
  void ReadAll(const std::vector<const uint8_t*>& ids, bool fullMatching, const std::string& mrz) {
    Connect();
    intptr_t cell = 0;
    ASSERT_EQ(Open(0, &cell), 1u);
    SetUpAccess(1, 1, mrz, fullMatching ? 1u : 0u);
    ASSERT_EQ(SelectPassport(), 1u);
    for (const uint8_t* id : ids) Read(id);
  }
  static TRFIDApplication* Passport() {
    return reinterpret_cast<TRFIDApplication*>(RFIDChip().liveRecord.Applications->Items[0]);
  }
  static TRFIDDataFile* OfType(uint32_t type) {
    const RFIDList* files = Passport()->Files;
    for (uint32_t i = 0; i < files->Count; ++i)
      if (auto* f = reinterpret_cast<TRFIDDataFile*>(files->Items[i]); f->Type == type) return f;
    return nullptr;
  }
  static std::vector<uint32_t> Codes(const RFIDList* list) {
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) codes.push_back(static_cast<uint32_t>(list->Items[i]));
    return codes;
  }
  static std::vector<uint32_t> DirectoryTypes() {
    const TRFIDDataFile* directory = OfType(700);
    return directory != nullptr ? Codes(static_cast<const RFIDList*>(directory->ParsedData)) : std::vector<uint32_t>{};
  }
  void SetCom(std::vector<uint8_t> tags) {
    std::vector<uint8_t> body{0x5F, 0x01, 0x04, '0', '1', '0', '7', 0x5F, 0x36, 0x06, '0', '4', '0', '0', '0', '0', 0x5C,
                              static_cast<uint8_t>(tags.size())};
    body.insert(body.end(), tags.begin(), tags.end());
    std::vector<uint8_t> com{0x60, static_cast<uint8_t>(body.size())};
    com.insert(com.end(), body.begin(), body.end());
    auto files = Passport_();
    files[0x011E] = com;
    chip_ = chipemu::CardEmulator(chipemu::kSpecimenKeyString, files);
  }
  static std::map<uint16_t, std::vector<uint8_t>> Passport_() {
    auto files = chipemu::SyntheticPassportFiles();
    std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
    files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    return files;
  }
};

TEST_F(PostRead, ComAndSodAgreeAndFillTheDirectory) {
  ReadAll({kCom, kSod}, false, chipemu::kSpecimenMrz);
  EXPECT_EQ(DirectoryTypes(), (std::vector<uint32_t>{1, 2, 3}));
  const auto sodCodes = Codes(OfType(21)->ParsingNotifications);
  for (uint32_t code : {0x90000106u, 0x90000107u, 0x90000032u, 0x90000033u})
    EXPECT_EQ(std::count(sodCodes.begin(), sodCodes.end(), code), 0) << std::hex << code;
  EXPECT_EQ(RFIDChip().liveRecord.SecurityObjects->Count, 1u) << "EF.SOD is a security object";
  const RFIDBinaryData& algorithm = Passport()->DataHashAlgorithm;
  ASSERT_NE(algorithm.Data, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(algorithm.Data), "2.16.840.1.101.3.4.2.1");
  Read(kSod);
  EXPECT_EQ(RFIDChip().liveRecord.SecurityObjects->Count, 1u) << "a new read replaces the record";
}

TEST_F(PostRead, ComListsAGroupTheSodDoesNotHash) {
  SetCom({0x61, 0x75, 0x63, 0x76});
  ReadAll({kSod, kCom}, false, chipemu::kSpecimenMrz);
  const auto codes = Codes(OfType(21)->ParsingNotifications);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x90000106u), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x90000107u), 0);
  EXPECT_TRUE(Notified(0x00011000u, 0x90000106)) << "reported with the EF.COM read";
  EXPECT_EQ(DirectoryTypes(), (std::vector<uint32_t>{1, 2, 3})) << "EF.COM does not replace EF.SOD's list";
}

TEST_F(PostRead, SodHashesAGroupTheComDoesNotList) {
  SetCom({0x61, 0x75});
  ReadAll({kCom, kSod}, false, chipemu::kSpecimenMrz);
  const auto codes = Codes(OfType(21)->ParsingNotifications);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x90000107u), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x90000106u), 0);
  EXPECT_EQ(DirectoryTypes(), (std::vector<uint32_t>{1, 2, 3})) << "EF.SOD's list replaces EF.COM's";
}

TEST_F(PostRead, Dg1AgainstTheFullKey) {
  std::string other = chipemu::kSpecimenMrz;
  other.replace(5, 8, "ERIKSSEN");  // another name, the same key fields
  ReadAll({kCom, kDg1}, true, other);
  EXPECT_EQ(Codes(OfType(1)->ParsingNotifications), std::vector<uint32_t>{0x00022018u});
  EXPECT_TRUE(Notified(0x00011000u, 0x00022018));
}

TEST_F(PostRead, CountriesOfDg1AndTheKey) {
  std::string other = chipemu::kSpecimenMrz;
  other.replace(2, 3, "XYZ");  // another issuing state, the same key fields
  ReadAll({kCom, kDg1}, false, other);
  EXPECT_EQ(Run(RFID_Command_Session_PA_CrossCheck, 0, Handle()), 1u);
  auto codes = Codes(OfType(1)->ParsingNotifications);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x00022019u), 1);
}

TEST_F(PostRead, CountriesThatAgree) {
  ReadAll({kCom, kDg1}, false, chipemu::kSpecimenMrz);
  EXPECT_EQ(Run(RFID_Command_Session_PA_CrossCheck, 0, Handle()), 1u);
  auto codes = Codes(OfType(1)->ParsingNotifications);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x00022019u), 0);
  TRFID_Session_Access empty{};
  empty.Clear();
  EXPECT_EQ(Session().Session_PA_GroupCrossCheck(&empty), RFID_Error_NotAvailable) << "no applications";
}

// DG14 of an LDS 1.8 passport: its TA info moves EF.CVCA; its AA info must
// name an ECDSA signature when DG15 holds an EC key. The LDS version is the
// application's: EF.COM's, or EF.SOD's version information when it has one
// (read after EF.COM, it is the one the application keeps), EF.COM or not.
TEST_F(PostRead, Dg14MovesCvcaAndChecksTheAASignature) {
  using namespace pkitest;
  const char* rsa = "1.2.840.113549.1.1.11";
  struct Case {
    const char* name;
    const char* signature;
    const char* comVersion;  // null: no EF.COM read
    const char* sodVersion;  // null: no EF.SOD read
    bool inconsistent;
  } cases[] = {{"RSA signature for an EC key", rsa, "0108", nullptr, true},
               {"ECDSA signature", "0.4.0.127.0.7.1.1.4.1.3", "0108", nullptr, false},
               {"no EF.COM, EF.SOD of LDS 1.8", rsa, nullptr, "0108", true},
               {"EF.COM of LDS 1.7, EF.SOD of LDS 1.8", rsa, "0107", "0108", true},
               {"LDS 1.7 only", rsa, "0107", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = SessionSteps::Passport();
    if (c.comVersion != nullptr) {
      Bytes ldsVersion = {0x5F, 0x01, 0x04};
      ldsVersion.insert(ldsVersion.end(), c.comVersion, c.comVersion + 4);
      const Bytes unicode = {0x5F, 0x36, 0x06, '0', '4', '0', '0', '0', '0'};
      files[0x011E] = Tlv(0x60, Cat({ldsVersion, unicode, Tlv(0x5C, Bytes{0x61, 0x75, 0x6E, 0x6F})}));
    }
    const Bytes ta = Seq({Oid("0.4.0.127.0.7.2.2.2"), Int(1), Seq({Tlv(0x04, Bytes{0x01, 0x1C}), Tlv(0x04, Bytes{0x1F})})});
    const Bytes aa = Seq({Oid("2.23.136.1.1.5"), Int(1), Oid(c.signature)});
    files[0x010E] = Tlv(0x6E, Set({ta, aa}));
    chipemu::TestPki pki;
    if (c.sodVersion != nullptr) files[0x011D] = pki.SignSod(files, c.sodVersion, "040000");
    chip_ = chipemu::CardEmulator(chipemu::kSpecimenKeyString, files);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    chip_.EnableActiveAuthentication(key);
    Session().cvcaFileId[0] = 0x01;
    Session().cvcaFileId[1] = 0x1C;
    const uint8_t kDg14[] = {0x01, 0x0E}, kDg15[] = {0x01, 0x0F};
    std::vector<const uint8_t*> reads;
    if (c.comVersion != nullptr) reads.push_back(kCom);
    if (c.sodVersion != nullptr) reads.push_back(kSod);
    reads.insert(reads.end(), {kDg14, kDg15});
    ReadAll(reads, false, chipemu::kSpecimenMrz);
    ASSERT_EQ(OfType(23) != nullptr, c.comVersion != nullptr);
    EXPECT_EQ(Session().cvcaFileId[0], 0x01);
    EXPECT_EQ(Session().cvcaFileId[1], 0x1F) << "the short file identifier replaces the second byte";
    const TRFIDDataFile* dg14 = OfType(14);
    ASSERT_NE(dg14, nullptr);
    const auto codes = Codes(dg14->ParsingNotifications);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x9100000Eu), c.inconsistent ? 1 : 0);
    Run(RFID_Command_Session_Close, 0, Handle());
    EVP_PKEY_free(key);
  }
}

TEST_F(PostRead, CardAccessAgainstDg14) {
  chip_.EnableEac(chipemu::kSpecimenCan);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ReadAll({kCom, kDg14}, false, chipemu::kSpecimenMrz);
  const TRFIDDataFile* dg14 = OfType(14);
  ASSERT_NE(dg14, nullptr);
  const RFIDList* roots = RFIDChip().liveRecord.RootFiles;
  const TRFIDDataFile* cardAccess = nullptr;
  for (uint32_t i = 0; i < roots->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(roots->Items[i]); f->Type == 200) cardAccess = f;
  ASSERT_NE(cardAccess, nullptr);
  const auto* infos14 = static_cast<const TASN_SecurityInfos*>(dg14->ParsedData);
  const auto* infosCA = static_cast<const TASN_SecurityInfos*>(cardAccess->ParsedData);
  ASSERT_NE(infos14, nullptr);
  ASSERT_NE(infosCA, nullptr);
  // The software chip announces PACE in EF.CardAccess only: DG14 lacks it.
  ASSERT_FALSE(infosCA->paceInfos.empty());
  ASSERT_TRUE(infos14->paceInfos.empty());
  const bool consistent = false;
  auto has = [](const TRFIDDataFile* f) {
    const auto codes = Codes(f->ParsingNotifications);
    return std::count(codes.begin(), codes.end(), 0x91000110u);
  };
  EXPECT_EQ(has(dg14), consistent ? 0 : 1);
  EXPECT_EQ(has(cardAccess), consistent ? 0 : 1);
  // Checked again: still once.
  Session().CheckPACEInfosConsistency();
  EXPECT_EQ(has(dg14), consistent ? 0 : 1);
}

TEST_F(PostRead, Dg1MatchingTheKeyOrWithoutFullMatching) {
  ReadAll({kCom, kDg1}, true, chipemu::kSpecimenMrz);
  EXPECT_EQ(Codes(OfType(1)->ParsingNotifications), std::vector<uint32_t>{});
}

}  // namespace

// The driving licence's DG1 gives the BAC procedure the licence number that
// identifies the chip to a later terminal authentication.
TEST_F(SessionSteps, LicenceDg1GivesBacItsDocumentNumber) {
  // 0x5F1F compact demographic data (licence number D12345) and one
  // vehicle category.
  const std::vector<uint8_t> compact = {0x05, 'S', 'M', 'I', 'T', 'H', 0x04, 'J', 'O', 'H', 'N', 0x19, 0x80, 0x01,
                                        0x02, 0x20, 0x20, 0x03, 0x04, 0x20, 0x30, 0x05, 0x06, 'U', 'T', 'O', 0x03,
                                        'D',  'M', 'V', 0x06, 'D', '1', '2', '3', '4', '5'};
  std::vector<uint8_t> body{0x5F, 0x1F, static_cast<uint8_t>(compact.size())};
  body.insert(body.end(), compact.begin(), compact.end());
  const std::vector<uint8_t> categories = {0x7F, 0x63, 0x0A, 0x02, 0x01, 0x01, 0x87, 0x05, 'A', ';', ';', ';', ';'};
  body.insert(body.end(), categories.begin(), categories.end());
  std::vector<uint8_t> dg1{0x61, static_cast<uint8_t>(body.size())};
  dg1.insert(dg1.end(), body.begin(), body.end());
  const uint8_t id[] = {0x00, 0x01};
  const struct Case {
    const char* what;
    uint32_t virtualMode;
    const char* number;
  } cases[] = {
      {"a live session", 0, "D12345"},
      {"a virtual session runs no access control", 1, "L898902C<3"},
  };
  for (const Case& c : cases) {
    TRFID_Session_Access& r = RFIDChip().liveRecord;
    r.Clear();
    r.VirtualMode = c.virtualMode;
    r.AccessControls = RFIDList_New();
    r.SecurityObjects = RFIDList_New();
    auto* info = new TRFIDAccessControlInfo{};
    TRFIDAccessControlInfo_Init(info, acptBAC);
    RFIDList_Add(r.AccessControls, info);
    auto& transport = Session().accessControls.emplace_back(std::make_unique<RFIDAccessControlInfo>());
    transport->Type = acptBAC;
    auto* bac = new TRFID_AccessControl_BAC(transport.get(), &Session());
    bac->documentNumber = "L898902C<3";
    transport->Procedure = bac;
    const TRFIDFileIdentifier fileId = File(id);
    auto* file = new TRFIDDataFile;
    file->Create(&fileId, 151, nullptr, dg1.data(), static_cast<uint32_t>(dg1.size()), 1, 1);
    ASSERT_TRUE(file->ParsedData != nullptr) << c.what;  // a packed member: compared, not bound
    std::vector<uint32_t> extra;
    RFIDPostRead(Session(), r, file, nullptr, extra);
    EXPECT_EQ(bac->documentNumber, c.number) << c.what;
    TRFIDDataFile::Release(file);
    Session().accessControls.pop_back();
    r.Clear();
    r.VirtualMode = 0;
  }
}

// A file read again replaces its SecurityInfos: the access-control
// references then point into the new content only, never into the freed
// one, and the options are not doubled.
TEST_F(PostRead, Dg14ReadAgainLeavesNoReferenceIntoTheFreedContent) {
  chip_.EnableEac(chipemu::kSpecimenCan);
  const uint8_t kDg14[] = {0x01, 0x0E};
  ReadAll({kCom, kDg14}, false, chipemu::kSpecimenMrz);
  auto optionCounts = [] {
    std::vector<uint32_t> counts;
    for (uint32_t type : {acptCA, acptTA}) {
      const TRFIDAccessControlInfo* info = Record(type);
      counts.push_back(info != nullptr && info->AccessControlOptions != nullptr ? info->AccessControlOptions->Count : 0);
    }
    return counts;
  };
  const std::vector<uint32_t> before = optionCounts();
  ASSERT_EQ(Read(kDg14), 1u);
  EXPECT_EQ(optionCounts(), before);
  const TRFIDDataFile* dg14 = OfType(14);
  ASSERT_NE(dg14, nullptr);
  const auto* infos = static_cast<const TASN_SecurityInfos*>(dg14->ParsedData);
  ASSERT_NE(infos, nullptr);
  auto inSet = [](const auto& list, const void* p) {
    for (const auto& info : list)
      if (info.get() == p) return true;
    return false;
  };
  size_t references = 0;
  for (uint32_t type : {acptCA, acptTA}) {
    const TRFIDAccessControlInfo* info = Record(type);
    ASSERT_NE(info, nullptr);
    for (uint32_t i = 0; info->SecurityInfoRefs != nullptr && i < info->SecurityInfoRefs->Count; ++i) {
      const auto* ref = reinterpret_cast<const TRFIDSecurityInfoRef*>(info->SecurityInfoRefs->Items[i]);
      ASSERT_NE(ref, nullptr);
      ++references;
      if (ref->CAInfo != nullptr) EXPECT_TRUE(inSet(infos->chipAuthenticationInfos, ref->CAInfo));
      if (ref->CAPublicKey != nullptr) EXPECT_TRUE(inSet(infos->chipAuthenticationPublicKeyInfos, ref->CAPublicKey));
      if (ref->TAInfo != nullptr) EXPECT_TRUE(inSet(infos->terminalAuthenticationInfos, ref->TAInfo)) << "TA";
    }
  }
  EXPECT_NE(references, 0u);
}

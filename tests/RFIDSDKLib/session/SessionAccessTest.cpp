// The session access record: reset, initialisation on a reader, look-ups
// and the operation gate.
#include <array>
#include <cstring>

#include "ChipFixture.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"

namespace {

using SessionAccess = ChipFixture;

// A session record of the test, cleared at the start and freed at the end.
struct HeldRecord {
  TRFID_Session_Access r{};
  HeldRecord() { r.Clear(); }
  ~HeldRecord() { r.Clear(); }
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
};

TRFIDApplication* NewApplication(uint32_t type) {
  auto* application = TRFIDApplication_Create(new TRFIDApplication, nullptr);
  application->Type = type;
  return application;
}

TEST_F(SessionAccess, ClearKeepsVirtualModeAndPreservedBytes) {
  HeldRecord holder;
  TRFID_Session_Access& record = holder.r;
  record.VirtualMode = 7;
  record.Preserved[0] = 0xAA;
  record.Preserved[1] = 0x55;
  record.CurrentApplication = 3;
  record.SessionFlags = 0xFF;
  record.AccessFlags = 0xFF;
  record.Status = 1;
  const uint8_t key[] = {'S', 'E', 'C', 'R', 'E', 'T'};
  TRFIDAccessKey_Set(&record.Session_key, key, sizeof key);
  TRFIDAccessKey_Set(&record.Session_eSignPIN, key, 4);
  record.DateOfBirth.Type = 1;
  record.Clear();
  EXPECT_EQ(record.VirtualMode, 1u);
  EXPECT_EQ(record.Preserved[0], 0xAA);
  EXPECT_EQ(record.Preserved[1], 0x55);
  EXPECT_EQ(record.CurrentApplication, -1);
  EXPECT_EQ(record.SessionFlags, 0);
  EXPECT_EQ(record.AccessFlags, 0);
  EXPECT_EQ(record.Status, 0x83000000u);
  EXPECT_EQ(record.DateOfBirth.Type, 0x83000000u);
  EXPECT_EQ(record.Session_key.AccessKey.Length, 0u);
  const uint8_t* keyBytes = record.Session_key.AccessKey.Data;
  const uint8_t* pinBytes = record.Session_eSignPIN.AccessKey.Data;
  EXPECT_EQ(keyBytes, nullptr);
  EXPECT_EQ(pinBytes, nullptr);
  EXPECT_FALSE(record.HasLists());
  EXPECT_EQ(record.IndexOfApplication(1), -1) << "no lists after a clear";
}

TEST_F(SessionAccess, VirtualRecordInitialisesWithoutAReader) {
  HeldRecord holder;
  TRFID_Session_Access& record = holder.r;
  record.VirtualMode = 1;
  TRFIDThread session;
  EXPECT_EQ(record.Init(&session, 0), 1u);
  EXPECT_EQ(record.Status, 1u);
  EXPECT_TRUE(record.HasLists());
  EXPECT_EQ(record.ExtLeSupport, 0x83000000u);
  EXPECT_EQ(record.SDKVersion, 0u) << "no reader is touched";
  EXPECT_EQ(record.Init(nullptr, 0), 0x80010005u);
}

TEST_F(SessionAccess, InitOnTheSimulatedReader) {
  Init(3);
  TRFID_Session_Access& record = RFIDChip().liveRecord;
  EXPECT_EQ(record.Init(RFIDChip().session.get(), 3), RFID_Error_PCSC_ReaderNotAvailable) << "no card connected";
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->ConnectCard());
  EXPECT_EQ(record.Init(RFIDChip().session.get(), 3), 1u);
  EXPECT_EQ(record.SDKVersion, 0x30006u);
  EXPECT_EQ(record.RFControlMode, 3u);
  uint32_t driver;
  std::memcpy(&driver, record.DriverVersion, sizeof driver);
  EXPECT_EQ(driver, 0u) << "not one of the maker's readers";
  EXPECT_EQ(record.FirmwareVersion, 0u);
  EXPECT_EQ(record.Session_terminal.TermType, 1u);
  EXPECT_EQ(record.Session_terminal.AuthReq, 3u);
  EXPECT_EQ(record.Session_procedure, 2u);
  // The reader's card properties block, field by field.
  const uint32_t atrLength = record.CardProperties.ATRLength;
  const uint32_t support4 = record.CardProperties.Support_4;
  EXPECT_EQ(atrLength, reader->properties.ATRLength);
  EXPECT_EQ(support4, reader->properties.Support_4);
  EXPECT_EQ(std::memcmp(record.CardProperties.ATR, reader->properties.ATR, sizeof reader->properties.ATR), 0);
  EXPECT_EQ(record.CardProperties.SAK, reader->properties.SAK);
}

TEST_F(SessionAccess, LookUps) {
  HeldRecord holder;
  TRFID_Session_Access& record = holder.r;
  TRFIDThread session;
  record.VirtualMode = 1;
  ASSERT_EQ(record.Init(&session, 0), 1u);
  RFIDList_Add(record.Applications, nullptr);
  RFIDList_Add(record.Applications, NewApplication(1));
  RFIDList_Add(record.Applications, NewApplication(2));
  ASSERT_EQ(record.Applications->Count, 3u);
  EXPECT_EQ(record.IndexOfApplication(2), 2);
  EXPECT_EQ(record.IndexOfApplication(1), 1);
  EXPECT_EQ(record.IndexOfApplication(3), -1);
  RFIDList_Add(record.RootFiles, TRFIDDataFile_New(14, nullptr));  // no identifier
  TRFIDDataFile* file = TRFIDDataFile_New(200, nullptr);
  const uint8_t id[] = {0x01, 0x1C};
  RFIDBinaryData_SetBytes(&file->FileID, id, sizeof id);
  RFIDList_Add(record.RootFiles, file);
  EXPECT_EQ(record.IndexOfRootFile(id, 2), 1);
  EXPECT_EQ(record.IndexOfRootFile(id, 1), -1);
  EXPECT_EQ(record.IndexOfRootFile(nullptr, 2), -1);
}

// One row: session flags, access flags, terminal type, application kind
// selected (0 none), card properties (ISO 14443-4, card type), operation,
// expected answer.
struct GateCase {
  uint8_t F, A;
  uint32_t T;
  int32_t app;
  uint32_t support4, type;
  int32_t op;
  uint32_t expected;
};

TEST_F(SessionAccess, OperationGate) {
  constexpr uint8_t ready = RFIDSession_Open | RFIDSession_TerminalSet | RFIDSession_ProcedureSet |
                            RFIDSession_AccessKeySet;
  const GateCase cases[] = {
      // Card access file being read: everything passes.
      {0x02, 0, 0, 0, 0, 0, 28, 1},
      {0x00, 0, 1, 0, 1, 1, 1, 1},
      {0x04, 0, 1, 0, 1, 1, 2, 0x83000012u},
      // A MIFARE-only card allows operations 30 and 33.
      {ready, 0xFF, 1, 0, 0, 2, 30, 1},
      {ready, 0xFF, 1, 0, 0, 2, 33, 1},
      {ready, 0xFF, 1, 0, 0, 2, 4, RFID_Error_NotAvailable},
      {0x0C, 0, 1, 0, 1, 1, 2, 1},
      {0x0C, 0, 1, 0, 1, 1, 3, 0x83000015u},
      {0x1C, 0, 1, 0, 1, 1, 3, 1},
      {0x1C, 0, 1, 0, 1, 1, 4, 0x8300001Bu},
      {ready, 0, 1, 0, 1, 1, 6, 1},
      {ready, 0, 1, 0, 1, 1, 17, 0x83000021u},
      {ready, RFIDAccess_SM_PACE, 1, 0, 1, 1, 19, 1},
      {ready, 0, 4, 0, 1, 1, 4, 0x83000002u},
      {ready, 0, 1, 0, 1, 1, 31, 1},
      {ready, 0, 3, 0, 1, 1, 32, 0x83000002u},
      {ready, 0, 2, 0, 1, 1, 10, 0x83000022u},
      {ready, RFIDAccess_SM_PACE, 2, 0, 1, 1, 11, 1},
      {ready, RFIDAccess_SM_PACE, 2, 0, 1, 1, 13, 0x83000023u},
      {ready, RFIDAccess_SM_PACE | RFIDAccess_CAKeys, 2, 0, 1, 1, 10, 0x83000024u},
      {ready, RFIDAccess_SM_PACE | RFIDAccess_CAKeys | RFIDAccess_TA, 2, 0, 1, 1, 14, 0x83000025u},
      {ready, 0x1E, 2, 0, 1, 1, 14, 1},
      {ready, 0x1E, 1, 0, 1, 1, 15, 0x83000002u},
      {ready, RFIDAccess_SM_BAC, 1, 0, 1, 1, 8, 1},
      {ready, RFIDAccess_SM_BAC, 2, 0, 1, 1, 9, 0x83000002u},
      {ready, 0, 1, 0, 1, 1, 9, 0x83000021u},
      {ready, RFIDAccess_SM_BAC, 1, 0, 1, 1, 12, 0x83000025u},
      // Signature terminal without the eSign application: 0x83000050 before
      // any access flag is looked at.
      {ready, 0, 3, 0, 1, 1, 22, 0x83000050u},
      {ready, 0, 3, 1, 1, 1, 29, 0x83000050u},
      {ready, 0, 3, 3, 1, 1, 23, 0x83000021u},
      {ready, RFIDAccess_SM_PACE | RFIDAccess_TA | RFIDAccess_CA, 3, 3, 1, 1, 24, 1},
      {ready, RFIDAccess_SM_PACE | RFIDAccess_TA | RFIDAccess_CA, 3, 3, 1, 1, 25, 0x83000051u},
      {ready | RFIDSession_eSignPINSet, 0x16, 3, 3, 1, 1, 29, 0x83000052u},
      {ready | RFIDSession_eSignPINSet | RFIDSession_eSignPINVerified, 0x16, 3, 3, 1, 1, 29, 1},
      {ready | RFIDSession_eSignPINSet | RFIDSession_eSignPINVerified, 0x16, 3, 3, 1, 1, 16, 0x83000002u},
      {ready, RFIDAccess_SM_PACE, 2, 0, 1, 1, 18, 0x83000024u},
      {ready, RFIDAccess_SM_BAC | RFIDAccess_TA | RFIDAccess_CA, 2, 0, 1, 1, 16, 1},
      {ready, RFIDAccess_SM_BAC, 2, 0, 1, 1, 28, 0x83000021u},
      {ready, 0, 2, 0, 1, 1, 27, 1},
      {ready, 0, 5, 0, 1, 1, 27, 0x83000002u},
  };
  for (const GateCase& c : cases) {
    HeldRecord holder;
    TRFID_Session_Access& record = holder.r;
    record.SessionFlags = c.F;
    record.AccessFlags = c.A;
    record.Session_terminal.TermType = c.T;
    record.CardProperties.Support_4 = c.support4;
    record.CardProperties.RFID_Type = c.type;
    if (c.app != 0) {
      record.Applications = RFIDList_New();
      RFIDList_Add(record.Applications, NewApplication(static_cast<uint32_t>(c.app)));
      record.CurrentApplication = 0;
    }
    EXPECT_EQ(record.CheckOperation(c.op), c.expected)
        << "F=" << int(c.F) << " A=" << int(c.A) << " T=" << c.T << " op=" << c.op;
    EXPECT_EQ(record.Status, 0x83000000u) << "the gate never changes the record";
  }
}

TEST_F(SessionAccess, SecretsAreReplacedWholeAndEndInAZeroByte) {
  TRFIDAccessKey key{};
  auto bytes = [&key] { return static_cast<const uint8_t*>(key.AccessKey.Data); };
  const uint8_t first[] = {1, 2, 3, 4};
  TRFIDAccessKey_Set(&key, first, sizeof first);
  ASSERT_NE(bytes(), nullptr);
  EXPECT_EQ(key.AccessKey.Length, 4u);
  EXPECT_EQ(bytes()[4], 0) << "one zero byte after the key";
  const uint8_t second[] = {9};
  TRFIDAccessKey_Set(&key, second, sizeof second);
  ASSERT_EQ(key.AccessKey.Length, 1u);
  EXPECT_EQ(bytes()[0], 9);
  EXPECT_EQ(bytes()[1], 0);
  TRFIDAccessKey_Set(&key, nullptr, 3);
  EXPECT_EQ(bytes(), nullptr);
  EXPECT_EQ(key.AccessKey.Length, 0u);
  TRFIDAccessKey_Set(&key, first, sizeof first);
  TRFIDAccessKey_Wipe(&key);
  EXPECT_EQ(bytes(), nullptr);
  EXPECT_EQ(key.AccessKey.Length, 0u);
}

}  // namespace

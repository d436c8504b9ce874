// The session access record: reset, initialisation on a reader, look-ups
// and the operation gate.
#include <array>

#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"

namespace {

using SessionAccess = ChipFixture;

TEST_F(SessionAccess, ClearKeepsVirtualModeAndPreservedBytes) {
  TRFID_Session_Access record;
  record.VirtualMode = 7;
  record.Preserved[0] = 0xAA;
  record.Preserved[1] = 0x55;
  record.CurrentApplicationIndex = 3;
  record.SessionFlags = 0xFF;
  record.Status = 1;
  const uint8_t key[] = {'S', 'E', 'C', 'R', 'E', 'T'};
  record.Session_key.AccessKey.Assign(key, sizeof key);
  record.DateOfBirth.Status = 1;
  record.Clear();
  EXPECT_EQ(record.VirtualMode, 1);
  EXPECT_EQ(record.Preserved[0], 0xAA);
  EXPECT_EQ(record.Preserved[1], 0x55);
  EXPECT_EQ(record.CurrentApplicationIndex, -1);
  EXPECT_EQ(record.SessionFlags, 0);
  EXPECT_EQ(record.Status, 0x83000000u);
  EXPECT_EQ(record.DateOfBirth.Status, 0x83000000u);
  EXPECT_EQ(record.Session_key.AccessKey.Length(), 0u);
  EXPECT_FALSE(record.HasLists());
  EXPECT_EQ(record.IndexOfApplication(1), -1) << "no lists after a clear";
}

TEST_F(SessionAccess, VirtualRecordInitialisesWithoutAReader) {
  TRFID_Session_Access record;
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
  EXPECT_EQ(record.RFControlMode, 3);
  EXPECT_EQ(record.DriverVersion, 0u) << "not one of the maker's readers";
  EXPECT_EQ(record.FirmwareVersion, 0u);
  EXPECT_EQ(record.Session_terminal.TermType, 1u);
  EXPECT_EQ(record.Session_terminal.AuthReq, 3u);
  EXPECT_EQ(record.Session_procedure, 2u);
}

TEST_F(SessionAccess, LookUps) {
  TRFID_Session_Access record;
  TRFIDThread session;
  record.VirtualMode = 1;
  ASSERT_EQ(record.Init(&session, 0), 1u);
  auto passport = std::make_unique<TRFIDApplication>();
  passport->kind = 1;
  auto eid = std::make_unique<TRFIDApplication>();
  eid->kind = 2;
  record.Applications.push_back(nullptr);
  record.Applications.push_back(std::move(passport));
  record.Applications.push_back(std::move(eid));
  EXPECT_EQ(record.IndexOfApplication(2), 2);
  EXPECT_EQ(record.IndexOfApplication(1), 1);
  EXPECT_EQ(record.IndexOfApplication(3), -1);
  auto file = std::make_unique<TRFIDDataFile>(200);
  file->fileId = {0x01, 0x1C};
  record.RootFiles.push_back(std::move(file));
  const uint8_t id[] = {0x01, 0x1C};
  EXPECT_EQ(record.IndexOfRootFile(id, 2), 0);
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
    TRFID_Session_Access record;
    record.SessionFlags = c.F;
    record.AccessFlags = c.A;
    record.Session_terminal.TermType = c.T;
    record.CardProperties.Support_4 = c.support4;
    record.CardProperties.RFID_Type = c.type;
    if (c.app != 0) {
      auto app = std::make_unique<TRFIDApplication>();
      app->kind = c.app;
      record.Applications.push_back(std::move(app));
      record.CurrentApplicationIndex = 0;
    }
    EXPECT_EQ(record.CheckOperation(c.op), c.expected)
        << "F=" << int(c.F) << " A=" << int(c.A) << " T=" << c.T << " op=" << c.op;
    EXPECT_EQ(record.Status, 0x83000000u) << "the gate never changes the record";
  }
}

TEST_F(SessionAccess, SecretsAreWipedWhenReplaced) {
  TRFIDSecretBytes secret;
  const uint8_t first[] = {1, 2, 3, 4};
  secret.Assign(first, sizeof first);
  const uint8_t second[] = {9};
  secret.Assign(second, sizeof second);
  EXPECT_EQ(secret.Bytes(), (std::vector<uint8_t>{9}));
  secret.Wipe();
  EXPECT_EQ(secret.Length(), 0u);
}

}  // namespace

// Password management, eSign and auxiliary-data commands against a card
// that records every command and answers the status word set per
// instruction; the session's access-control results are set directly.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ChipFixture.h"
#include "chipemu/card_emulator.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"

namespace {

#pragma pack(push, 4)
struct ESignRequest {
  uint8_t index;
  const char* pin;
};
struct DataBlock {
  const uint8_t* data;
  uint32_t length;
};
struct WriteRequest {
  TRFIDFileIdentifier file;
  const uint8_t* data;
  uint32_t length;
};
#pragma pack(pop)

class SessionSecrets : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    card_.SetResponder([this](const std::vector<uint8_t>& c) {
      commands_.push_back(c);
      const uint16_t sw = c.size() > 1 && answers_.count(c[1]) ? answers_[c[1]] : 0x9000;
      std::vector<uint8_t> answer;
      if (c.size() > 1 && c[1] == 0x2A && sw == 0x9000) answer.assign(64, 0x5A);  // a signature
      answer.push_back(static_cast<uint8_t>(sw >> 8));
      answer.push_back(static_cast<uint8_t>(sw));
      return answer;
    });
    Init();
    rfid::SetCallbackFunc(&ChipFixture::Record);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    // An open session after PACE, terminal and chip authentication.
    TRFID_Session_Access& r = RFIDChip().liveRecord;
    r.Clear();
    r.VirtualMode = 0;
    r.Applications = RFIDList_New();
    r.SessionFlags = RFIDSession_Open | RFIDSession_TerminalSet | RFIDSession_ProcedureSet | RFIDSession_AccessKeySet;
    r.AccessFlags = RFIDAccess_SM_PACE | RFIDAccess_TA | RFIDAccess_CA | RFIDAccess_CAKeys;
    r.Session_terminal.TermType = 2;
    commands_.clear();
  }
  void TearDown() override {
    RFIDChip().liveRecord.Clear();
    RFIDChip().liveRecord.VirtualMode = 0;  // Clear keeps the mode
    ChipFixture::TearDown();
  }
  // The last command's first four bytes.
  std::vector<uint8_t> Header() const {
    return commands_.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(commands_.back().begin(), commands_.back().begin() + 4);
  }
  void ESignSession() {
    TRFID_Session_Access& r = RFIDChip().liveRecord;
    r.Session_terminal.TermType = 3;
    auto* app = new TRFIDApplication{};
    app->Type = 3;
    app->Files = RFIDList_New();
    r.CurrentApplication = RFIDList_Add(r.Applications, app);
    const std::string pin = "123456";
    TRFIDAccessKey_Set(&r.Session_eSignPIN, reinterpret_cast<const uint8_t*>(pin.data()), 6);
    r.eSignPIN_Index = 2;
    r.SessionFlags |= RFIDSession_eSignPINSet;
  }

  std::vector<std::vector<uint8_t>> commands_;
  std::map<uint8_t, uint16_t> answers_;
};

TEST_F(SessionSecrets, PasswordManagementCommands) {
  const std::string pin = "654321";
  const std::string empty;
  // An empty new PIN or CAN is refused before any command: it must never
  // go out as the unblock form (no data).
  struct Case {
    uint32_t command;
    intptr_t parameter;
    uint32_t result;
    std::vector<uint8_t> header;  // empty: nothing sent
  } cases[] = {
      {RFID_Command_Session_Password_ChangePIN, reinterpret_cast<intptr_t>(pin.c_str()), 1u, {0x00, 0x2C, 0x02, 0x03}},
      {RFID_Command_Session_Password_ChangeCAN, reinterpret_cast<intptr_t>(pin.c_str()), 1u, {0x00, 0x2C, 0x02, 0x02}},
      {RFID_Command_Session_Password_ChangePIN, reinterpret_cast<intptr_t>(empty.c_str()), RFID_Error_InvalidParameter, {}},
      {RFID_Command_Session_Password_ChangeCAN, reinterpret_cast<intptr_t>(empty.c_str()), RFID_Error_InvalidParameter, {}},
      {RFID_Command_Session_Password_UnblockPIN, 0, 1u, {0x00, 0x2C, 0x03, 0x03}},
      {RFID_Command_Session_Password_ActivatePIN, 0, 1u, {0x00, 0x44, 0x10, 0x03}},
      {RFID_Command_Session_Password_DeactivatePIN, 0, 1u, {0x00, 0x04, 0x10, 0x03}},
  };
  for (const auto& c : cases) {
    commands_.clear();
    EXPECT_EQ(Run(c.command, c.parameter, Handle()), c.result) << std::hex << c.command;
    EXPECT_EQ(Header(), c.header) << std::hex << c.command;
    if (!c.header.empty() && c.header[2] == 0x02) {
      EXPECT_EQ(std::vector<uint8_t>(commands_.back().begin() + 5, commands_.back().end()),
                std::vector<uint8_t>(pin.begin(), pin.end()))
          << "the new value is the command's data";
    }
  }
  answers_[0x2C] = 0x6982;
  EXPECT_EQ(Run(RFID_Command_Session_Password_UnblockPIN, 0, Handle()), 0x8300001Cu) << "not authorised";
  answers_[0x44] = 0x6A88;
  EXPECT_EQ(Run(RFID_Command_Session_Password_ActivatePIN, 0, Handle()), 0x80006A88u);
  EXPECT_EQ(RFIDChip().liveRecord.Status, 0x80006A88u);
  // Without terminal authentication the gate answers first.
  RFIDChip().liveRecord.AccessFlags &= static_cast<uint8_t>(~RFIDAccess_TA);
  commands_.clear();
  EXPECT_NE(Run(RFID_Command_Session_Password_ActivatePIN, 0, Handle()), 1u);
  EXPECT_TRUE(commands_.empty());
}

TEST_F(SessionSecrets, AuxiliaryDataVerification) {
  notes().clear();
  EXPECT_EQ(Run(RFID_Command_Session_Verify, 1, Handle()), 1u);
  const std::vector<uint8_t> ageOid = {0x80, 0x20, 0x80, 0x00, 0x0B, 0x06, 0x09, 0x04, 0x00,
                                       0x7F, 0x00, 0x07, 0x03, 0x01, 0x04, 0x01};
  ASSERT_FALSE(commands_.empty());
  EXPECT_EQ(commands_.back(), ageOid);
  EXPECT_EQ(RFIDChip().liveRecord.DateOfBirth.Type, 1u);
  answers_[0x20] = 0x6300;
  EXPECT_EQ(Run(RFID_Command_Session_Verify, 2, Handle()), 0x83000040u);
  EXPECT_EQ(RFIDChip().liveRecord.DateOfExpiry.Type, 0x80006300u);
  EXPECT_EQ(Run(RFID_Command_Session_Verify, 4, Handle()), RFID_Error_InvalidParameter);
  bool told = false;
  for (const auto& [code, value] : notes())
    told |= code == 0x000D0004u && static_cast<uint32_t>(value) == RFID_Error_InvalidParameter;
  EXPECT_TRUE(told);
  RFIDChip().liveRecord.VirtualMode = 1;
  EXPECT_EQ(Run(RFID_Command_Session_Verify, 1, Handle()), RFID_Error_NotAvailable);
}

TEST_F(SessionSecrets, ESignPinAndSigning) {
  ESignSession();
  answers_[0x20] = 0x63C2;
  EXPECT_EQ(Run(RFID_Command_Session_eSign_VerifyPIN, 0, Handle()), RFID_LAYER6_PWD_FAILED + 2);
  EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_eSignPINVerified, 0);
  EXPECT_EQ(Header(), (std::vector<uint8_t>{0x00, 0x20, 0x00, 0x82}));
  answers_.erase(0x20);
  EXPECT_EQ(Run(RFID_Command_Session_eSign_VerifyPIN, 0, Handle()), 1u);
  EXPECT_NE(RFIDChip().liveRecord.SessionFlags & RFIDSession_eSignPINVerified, 0);

  const std::string newPin = "999999";
  ESignRequest wrongIndex{1, newPin.c_str()};
  commands_.clear();
  EXPECT_EQ(Run(RFID_Command_Session_eSign_ChangePIN, reinterpret_cast<intptr_t>(&wrongIndex), Handle()),
            RFID_Error_InvalidParameter);
  EXPECT_TRUE(commands_.empty()) << "no chip command for another index";
  ESignRequest create{2, newPin.c_str()};
  EXPECT_EQ(Run(RFID_Command_Session_eSign_CreatePIN, reinterpret_cast<intptr_t>(&create), Handle()), 1u);
  EXPECT_EQ(Header(), (std::vector<uint8_t>{0x00, 0x24, 0x01, 0x81})) << "always reference 1";

  // 300 bytes to sign: extended length, Le 65536.
  const std::vector<uint8_t> data(300, 0x11);
  DataBlock block{data.data(), static_cast<uint32_t>(data.size())};
  ASSERT_EQ(Run(RFID_Command_Session_eSign_SignData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
  const std::vector<uint8_t>& pso = commands_.back();
  EXPECT_EQ(std::vector<uint8_t>(pso.begin(), pso.begin() + 7), (std::vector<uint8_t>{0x00, 0x2A, 0x9E, 0x9A, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(std::vector<uint8_t>(pso.end() - 2, pso.end()), (std::vector<uint8_t>{0x00, 0x00})) << "Le 65536";
  const auto* app = reinterpret_cast<const TRFIDApplication*>(RFIDChip().liveRecord.Applications->Items[0]);
  const TRFIDDataFile* signedData = nullptr;
  for (uint32_t i = 0; i < app->Files->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(app->Files->Items[i]); f->Type == 501) signedData = f;
  ASSERT_NE(signedData, nullptr);
  EXPECT_EQ(signedData->FileData.Length, 300u + 64u);
  EXPECT_EQ(Run(RFID_Command_Session_eSign_SignData, 0, Handle()), RFID_Error_InvalidParameter);
}

}  // namespace

namespace {

// The software chip receives the signing command: 256 bytes of data go out
// as an extended-length PSO: COMPUTE DIGITAL SIGNATURE and its answer is
// kept as the signed-data file.
TEST_F(SessionSecrets, SoftwareChipReceivesTheSignatureCommand) {
  chipemu::CardEmulator chip(chipemu::kSpecimenKeyString, {});
  card_.SetResponder([&chip](const std::vector<uint8_t>& c) { return chip.Process(c); });
  ESignSession();
  RFIDChip().liveRecord.SessionFlags |= RFIDSession_eSignPINVerified;
  std::vector<uint8_t> data(256);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  DataBlock block{data.data(), static_cast<uint32_t>(data.size())};
  ASSERT_EQ(Run(RFID_Command_Session_eSign_SignData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);
  ASSERT_FALSE(chip.received.empty());
  const auto& pso = chip.received.back();
  EXPECT_EQ(pso.cla, 0x00);
  EXPECT_EQ(pso.ins, 0x2A);
  EXPECT_EQ(pso.p1, 0x9E);
  EXPECT_EQ(pso.p2, 0x9A);
  EXPECT_EQ(pso.data, data);
  EXPECT_TRUE(pso.extended);
  const auto* app = reinterpret_cast<const TRFIDApplication*>(RFIDChip().liveRecord.Applications->Items[0]);
  const TRFIDDataFile* signedData = nullptr;
  for (uint32_t i = 0; i < app->Files->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(app->Files->Items[i]); f->Type == 501) signedData = f;
  ASSERT_NE(signedData, nullptr);
  EXPECT_EQ(signedData->FileData.Length, 256u + 64u) << "the data and the chip's 64-byte signature";
}

TEST_F(SessionSecrets, WriteFile) {
  // An eID application and an authentication terminal allowed to write.
  TRFID_Session_Access& r = RFIDChip().liveRecord;
  auto* app = new TRFIDApplication{};
  app->Type = 2;
  app->Files = RFIDList_New();
  r.CurrentApplication = RFIDList_Add(r.Applications, app);
  const uint8_t id[] = {0x01, 0x11};
  const uint8_t data[] = {0x71, 0x03, 0x0C, 0x01, 0x41};
  WriteRequest request{{id, 2, 1, 0, 0}, data, sizeof data};
  ASSERT_EQ(Run(RFID_Command_Session_WriteFile, reinterpret_cast<intptr_t>(&request), Handle()), 1u);
  ASSERT_FALSE(commands_.empty());
  EXPECT_EQ(commands_.back()[1], 0xD6) << "UPDATE BINARY";
  answers_[0xD6] = 0x6A82;
  notes().clear();
  EXPECT_EQ(Run(RFID_Command_Session_WriteFile, reinterpret_cast<intptr_t>(&request), Handle()), 0x80006A82u);
  // A signature terminal may write nothing: outside the eSign application
  // the gate asks for it, inside it the terminal is refused.
  r.Session_terminal.TermType = 3;
  commands_.clear();
  EXPECT_EQ(Run(RFID_Command_Session_WriteFile, reinterpret_cast<intptr_t>(&request), Handle()), 0x83000050u);
  app->Type = 3;
  r.SessionFlags |= RFIDSession_eSignPINSet | RFIDSession_eSignPINVerified;
  EXPECT_EQ(Run(RFID_Command_Session_WriteFile, reinterpret_cast<intptr_t>(&request), Handle()), 0x83000002u);
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(Run(RFID_Command_Session_WriteFile, 0, Handle()), RFID_Error_InvalidParameter);
}

}  // namespace

namespace {

// With the chip log on, the generated public key and the signature are
// written to the session log with their bytes: the public-key data object
// the chip gave, then the data to sign and the signature.
TEST_F(SessionSecrets, ESignKeyAndSignatureAreLogged) {
  EnableChipLog();
  ASSERT_EQ(RFIDLogger, nullptr) << "the chip log was off when the library started";
  const OwnChipLogger chipLogger(u"SessionSecretsTest");
  RFIDLogger->ResetAll();
  const std::vector<uint8_t> publicKey = {0x7F, 0x49, 0x03, 0x86, 0x01, 0x04};
  card_.SetResponder([&](const std::vector<uint8_t>& c) {
    std::vector<uint8_t> answer;
    if (c.size() > 1 && c[1] == 0x47) answer = publicKey;
    if (c.size() > 1 && c[1] == 0x2A) answer.assign(64, 0x5A);
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
  });
  ESignSession();
  RFIDChip().liveRecord.SessionFlags |= RFIDSession_eSignPINVerified;
  ESignRequest key{2, nullptr};
  RFIDChip().liveRecord.Session_terminal.TermType = 2;  // an authentication terminal generates the key
  ASSERT_EQ(Run(RFID_Command_Session_eSign_GenerateKeyPair, reinterpret_cast<intptr_t>(&key), Handle()), 1u);
  RFIDChip().liveRecord.Session_terminal.TermType = 3;
  const std::vector<uint8_t> data(20, 0x11);
  DataBlock block{data.data(), static_cast<uint32_t>(data.size())};
  ASSERT_EQ(Run(RFID_Command_Session_eSign_SignData, reinterpret_cast<intptr_t>(&block), Handle()), 1u);

  auto bytesOf = [](const char16_t* label) -> std::vector<uint8_t> {
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < s->count; ++i) {
      const std::u16string& text = s->strings[i];
      if (text.size() < std::char_traits<char16_t>::length(label) ||
          text.compare(text.size() - std::char_traits<char16_t>::length(label), std::u16string::npos, label) != 0)
        continue;
      const TRFIDLogRecord* record = s->Record(i);
      if (record == nullptr || record->data == nullptr) return {0xFF};
      return std::vector<uint8_t>(record->data, record->data + record->dataLength);
    }
    return {};
  };
  EXPECT_EQ(bytesOf(u"eSign Generated Public Key DO:"), publicKey);
  EXPECT_EQ(bytesOf(u"Data to sign:"), data);
  EXPECT_EQ(bytesOf(u"Signature:"), std::vector<uint8_t>(64, 0x5A));
}

}  // namespace

// The writing, eSign and password-management scenarios, driven through a
// scripted command function: every command the scenario sends is recorded
// with what it carried, and each command code answers as the case sets.
// The application steps go through the library's notification callback.
#include <tinyxml2.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RFIDSDKLib/access_control.h"
#include "ChipFixture.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_session.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "RFIDSDKLib/session/rfid_options.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_scenario_thread.h"
#include "RFIDSDKLib/session/rfid_session_secrets.h"

namespace {

// For commands that carry a record, value keeps the raw parameter, an address meant for the
// duration of the call. Detail holds a copied text instead, so cases can compare it after the
// scenario has ended.
struct Sent {
  uint32_t code;
  intptr_t value;      // the plain parameter (procedure, close mode...)
  std::string detail;  // what a record carried: a key, a PIN, a file, data
};

// The scripted chip: answers by command code (1 when not set); file reads
// answer by file identifier.
struct Script {
  std::vector<Sent> sent;
  // Scripted answers stay in force until a case changes them; clearing sent does not remove them.
  std::map<uint32_t, uint32_t> answers;
  // The key is the two-byte file identifier as a number, and an entry here overrides the answer
  // set for the read command as a whole.
  std::map<uint16_t, uint32_t> reads;
  // Runs on every command and has the last word: a non-zero return replaces the answer, zero
  // leaves it as it was. A zero answer therefore has to be set through answers or reads.
  std::function<uint32_t(const Sent&)> special;
  // The session record handed out on opening. Scenarios run one after another in a case share it,
  // so what one leaves in it is seen by the next.
  TRFID_Session_Access record{};
};
// Scripted has no context argument, so it finds the running fixture's script here. It must be set
// before any scenario sends a command.
Script* gScript = nullptr;

// Two upper-case digits per byte without separators: the bytes 01 1D give "011D". A null pointer
// gives an empty text whatever the length.
std::string Hex(const uint8_t* bytes, uint32_t length) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint32_t i = 0; bytes != nullptr && i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The parameter is cast according to the command code, so each branch must match the record the
// library passes for that code. The answer is settled in three steps: by code, by file for reads,
// then by the special function.
uint32_t Scripted(uint32_t code, intptr_t parameter, intptr_t result) {
  Script& s = *gScript;
  Sent sent{code, parameter, {}};
  // The count test comes first because operator[] would insert a missing code with the value 0,
  // and the command would then answer 0 instead of 1.
  uint32_t answer = s.answers.count(code) ? s.answers[code] : 1u;
  switch (code) {
    // The scenario receives the address of the fixture's own record, so the access controls
    // prepared in SetUp are the ones it works on.
    case RFID_Command_Session_Open: *reinterpret_cast<intptr_t*>(result) = reinterpret_cast<intptr_t>(&s.record); break;
    case RFID_Command_Session_SetTerminalType:
      // The terminal type is written into the session record, where the scenario can find it after
      // the command returns.
      s.record.Session_terminal.TermType = reinterpret_cast<const TRFIDTerminalTypeRequest*>(parameter)->TermType;
      break;
    case RFID_Command_Session_SetAccessKey: {
      const auto* key = reinterpret_cast<const TRFIDAccessKeyRequest*>(parameter);
      // The form is access type, key type and key: types 2 and 3 with 123456 give "2/3:123456".
      // The copy is bounded by KeyLength and does not rely on a terminating zero.
      sent.detail = std::to_string(key->AccessType) + "/" + std::to_string(key->KeyType) + ":" +
                    std::string(reinterpret_cast<const char*>(key->Key), key->KeyLength);
      break;
    }
    case RFID_Command_Session_AccessControlProc: {
      const auto* request = reinterpret_cast<const TRFIDAccessControlRequest*>(parameter);
      // The procedure type replaces the record's address, so cases can compare value with
      // acptPACE, acptCA and the like.
      sent.value = request->Type;
      // Options points to a different record depending on Type, so the type has to be tested
      // before the cast. Without options the detail stays empty.
      if (request->Options != nullptr && request->Type == 4)
        sent.detail = std::to_string(static_cast<const RFIDTAParams*>(request->Options)->Mode);
      else if (request->Options != nullptr && request->Type == acptRI) {
        // A null sector key is written as "-" while an empty one stays empty. One key at index 0
        // thus reads "0:/keys/sector1.der:", which also shows that the second pointer was set.
        const auto* ri = static_cast<const RFIDRIParams*>(request->Options);
        sent.detail = std::to_string(ri->OptionIndex) + ":" + (ri->SectorKey1File ? ri->SectorKey1File : "-") + ":" +
                      (ri->SectorKey2File ? ri->SectorKey2File : "-");
      }
      else if (request->Options != nullptr)
        sent.detail = std::to_string(static_cast<const RFIDAccessControlSelection*>(request->Options)->Flags);
      break;
    }
    case RFID_Command_Session_ReadFile: {
      const auto* file = reinterpret_cast<const TRFIDFileIdentifier*>(parameter);
      sent.detail = Hex(file->Id, file->IdLength);
      // The first byte is the high one: 01 and 1D become 0x011D, the form in which reads is keyed.
      // Two identifier bytes are read whatever IdLength says.
      const uint16_t id = static_cast<uint16_t>(file->Id[0] << 8 | file->Id[1]);
      if (s.reads.count(id)) answer = s.reads[id];
      break;
    }
    case RFID_Command_Session_SelectApplication: {
      // The request is a four-byte length followed directly by the identifier bytes. A length of 9
      // gives 18 digits, as in "E80704007F00070302".
      uint32_t length;
      std::memcpy(&length, reinterpret_cast<const void*>(parameter), 4);
      sent.detail = Hex(reinterpret_cast<const uint8_t*>(parameter) + 4, length);
      break;
    }
    case RFID_Command_Session_WriteFile: {
      const auto* write = reinterpret_cast<const RFIDWriteRequest*>(parameter);
      // File identifier and content are joined by "=", so writing ABC to file 0111 is recorded as
      // "0111=ABC".
      sent.detail = Hex(write->file.Id, write->file.IdLength) + "=" +
                    std::string(reinterpret_cast<const char*>(write->data), write->length);
      break;
    }
    case RFID_Command_Session_Password_ChangePIN:
    // Here the parameter is the new value itself, a zero-terminated text, and not a record.
    case RFID_Command_Session_Password_ChangeCAN: sent.detail = reinterpret_cast<const char*>(parameter); break;
    case RFID_Command_Session_eSign_CreatePIN:
    case RFID_Command_Session_eSign_ChangePIN: {
      const auto* request = reinterpret_cast<const RFIDESignRequest*>(parameter);
      // The PIN's index comes before the colon: index 1 with 999999 gives "1:999999".
      sent.detail = std::to_string(request->index) + ":" + request->pin;
      break;
    }
    case RFID_Command_Session_eSign_SignData: {
      const auto* block = reinterpret_cast<const RFIDDataBlockRequest*>(parameter);
      sent.detail = Hex(block->data, block->length);
      break;
    }
    default: break;
  }
  // Called once the detail is filled in, so the function can decide by the key or file sent and
  // not just by the code.
  if (s.special) {
    if (const uint32_t special = s.special(sent); special != 0) answer = special;
  }
  // The command is recorded whatever its answer, so refused attempts count in the cases too.
  // During its own special call it is not yet in the list.
  s.sent.push_back(sent);
  return answer;
}

// The application's answers to the steps, by step type; a type without an
// answer is refused.
struct Steps {
  // The callback is a static function without a context, so its state lives in function statics.
  // They outlast a test, which is why SetUp clears the answers and requests.
  static std::map<std::string, std::vector<std::string>>& answers() {
    static std::map<std::string, std::vector<std::string>> a;
    return a;
  }
  static std::vector<std::string>& requests() {
    static std::vector<std::string> r;
    return r;
  }
  // Owns the text last handed to the library. The slot receives just a pointer, so the string must
  // outlive the callback; it stays valid until the next answer replaces it.
  static std::string& held() {
    static std::string h;
    return h;
  }
  // The value is the address of a text pointer that carries the request in and the answer out. A
  // null pointer on return means that the application refuses the step.
  static void Callback(uint32_t code, intptr_t value) {
    // Other notifications are left before the cast, since their value need not be a text slot.
    if (code != 0x00020020u) return;
    auto* slot = reinterpret_cast<const char**>(value);
    // The request is copied first because the same slot is overwritten with the answer.
    const std::string request = *slot;
    requests().push_back(request);
    for (auto& [type, list] : answers()) {
      // The closing quote is part of the search, so a step type that merely begins with the same
      // letters does not match.
      if (request.find("Type=\"" + type + "\"") == std::string::npos) continue;
      // A used-up list counts as a refusal: the loop ends and the slot is set to null.
      if (list.empty()) break;
      // The text is taken over before the erase, which destroys the list's first string.
      held() = list.front();
      // Each answer serves one request, so a list of two answers twice and then refuses.
      list.erase(list.begin());
      *slot = held().c_str();
      return;
    }
    *slot = nullptr;
  }
};

// Every case sets its options, runs a scenario thread directly through Execute and then checks the
// recorded commands. Cases that run several scenarios clear sent in between.
class ChangingScenario : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    Init();
    rfid::SetCallbackFunc(&Steps::Callback);
    Steps::answers().clear();
    Steps::requests().clear();
    gScript = &script_;
    // An ISO/IEC 14443-4 eID chip offering PACE and chip and terminal
    // authentication of version 2.
    TRFID_Session_Access& r = script_.record;
    r.CardProperties.Support_4 = 1;
    r.AccessControls = RFIDList_New();
    // The order matters: the chip authentication entry lands at index 1, where the option
    // selection cases look for it.
    for (uint32_t type : {acptPACE, acptCA, acptTA}) {
      auto* info = new TRFIDAccessControlInfo{};
      TRFIDAccessControlInfo_Init(info, type);
      info->Status = RFID_Error_NotPerformed;
      // One option leaves nothing to choose. Cases about the application's choice add a second
      // one.
      TRFIDAccessControlInfo_AddOption(info)->Version = 2;
      RFIDList_Add(r.AccessControls, info);
    }
  }
  void TearDown() override {
    script_.record.Clear();
    // The script is a member of the fixture, so the global pointer must not outlast it.
    gScript = nullptr;
    ChipFixture::TearDown();
  }
  // Can be called again within a case: Parse discards the earlier tree, and root is pointed at the
  // new one before the options are reset and loaded.
  void Options(const std::string& body) {
    doc_.Parse(("<RFIDTEST_OPTIONS>" + body + "</RFIDTEST_OPTIONS>").c_str());
    options_.root = doc_.RootElement();
    options_.Reset();
    options_.LoadFromXML();
  }
  static RFIDEntryPoints Entry() {
    RFIDEntryPoints e;
    // The command function is the one entry set; the others keep their defaults.
    e.ExecuteCommand = &Scripted;
    return e;
  }
  // Returns copies in the order sent, so a result stays usable after the script's list is cleared.
  std::vector<Sent> Of(uint32_t code) const {
    std::vector<Sent> out;
    for (const Sent& s : script_.sent)
      if (s.code == code) out.push_back(s);
    return out;
  }
  std::vector<std::string> Details(uint32_t code) const {
    std::vector<std::string> out;
    for (const Sent& s : Of(code)) out.push_back(s.detail);
    return out;
  }

  Script script_;
  // Declared before the options, whose root points into this document, so it is destroyed after
  // them.
  tinyxml2::XMLDocument doc_;
  TRFIDOptions options_;
};

// The eID general procedure with the PIN: PACE, CA key agreement, TA, the
// card's security data, the final CA.
const char* kGeneral =
    "<AuthProcType>3</AuthProcType><PACEPasswordType>3</PACEPasswordType><Password>123456</Password>"
    "<TerminalType>2</TerminalType>";

TEST_F(ChangingScenario, WritingReadsThenWritesEachGroup) {
  Options(std::string(kGeneral) + "<Write_eID>true</Write_eID><eID_Data>ABC</eID_Data>");
  TRFIDWritingThread thread(&options_, Entry());
  thread.Execute();
  EXPECT_EQ(thread.scenarioResult, 1u);
  EXPECT_EQ(Details(RFID_Command_Session_SetAccessKey), std::vector<std::string>{"2/3:123456"});
  // PACE, the key agreement (preparation), TA, the final CA.
  std::vector<intptr_t> procedures;
  for (const Sent& s : Of(RFID_Command_Session_AccessControlProc)) procedures.push_back(s.value);
  // Chip authentication appears twice, before and after terminal authentication. Comparing the
  // whole list checks the order as well as the number of runs.
  EXPECT_EQ(procedures, (std::vector<intptr_t>{acptPACE, acptCA, acptTA, acptCA}));
  ASSERT_EQ(Of(RFID_Command_Session_SetProcedureType).size(), 1u);
  EXPECT_EQ(Of(RFID_Command_Session_SetProcedureType)[0].value, 3);
  EXPECT_EQ(Details(RFID_Command_Session_SelectApplication), std::vector<std::string>{"E80704007F00070302"});
  // File 011D is read before the five groups, which are the same five files written afterwards
  // with the one text from eID_Data.
  EXPECT_EQ(Details(RFID_Command_Session_ReadFile),
            (std::vector<std::string>{"011D", "0111", "0112", "0113", "0114", "0115"}));
  EXPECT_EQ(Details(RFID_Command_Session_WriteFile),
            (std::vector<std::string>{"0111=ABC", "0112=ABC", "0113=ABC", "0114=ABC", "0115=ABC"}));
  // One result is kept per written group, all five with the script's default answer 1.
  EXPECT_EQ(thread.writeResults, std::vector<uint32_t>(5, 1u));
  ASSERT_EQ(Of(RFID_Command_Session_Close).size(), 1u);
  EXPECT_EQ(Of(RFID_Command_Session_Close)[0].value, 0);
}

TEST_F(ChangingScenario, WritingAfterFailedReadsOnlyWithoutStrictProcessing) {
  // The five group reads fail while 011D keeps the default answer, so the stop under strict
  // processing comes from the groups.
  for (uint16_t id = 0x0111; id <= 0x0115; ++id) script_.reads[id] = 0x80006A82u;
  struct Case {
    const char* strict;
    size_t writes;
  } cases[] = {{"true", 0}, {"false", 5}};
  for (const Case& c : cases) {
    script_.sent.clear();
    Options(std::string(kGeneral) + "<Write_eID>true</Write_eID><StrictProcessing>" + c.strict +
            "</StrictProcessing>");
    // Set after Options, because that call resets and reloads the options.
    options_.SetStrictProcessing(std::string(c.strict) == "true");
    TRFIDWritingThread thread(&options_, Entry());
    thread.Execute();
    EXPECT_EQ(Of(RFID_Command_Session_WriteFile).size(), c.writes) << c.strict;
    EXPECT_EQ(thread.writeResults.size(), c.writes) << c.strict;
  }
}

TEST_F(ChangingScenario, WritingStopsWhenTheCardIsLost) {
  Options(std::string(kGeneral) + "<Write_eID>true</Write_eID>");
  TRFIDWritingThread thread(&options_, Entry());
  script_.answers[RFID_Command_Session_WriteFile] = 0x80020006u;
  // The flag is raised inside the write command, so the thread meets the failed answer and the
  // lost card together when the command returns. Returning 0 keeps the scripted error.
  script_.special = [&thread](const Sent& s) -> uint32_t {
    if (s.code == RFID_Command_Session_WriteFile) thread.cardLost = true;
    return 0;
  };
  thread.Execute();
  // A single entry instead of five shows that no further group was tried, and its error becomes
  // the scenario's result.
  EXPECT_EQ(thread.writeResults, std::vector<uint32_t>{0x80020006u});
  EXPECT_EQ(thread.scenarioResult, 0x80020006u);
}

TEST_F(ChangingScenario, PasswordManagementOperations) {
  struct Case {
    int action;
    uint32_t command;
    // Empty for the commands whose parameter Scripted does not record; the two changes carry the
    // new value from the options.
    std::string detail;
  } cases[] = {
      {1, RFID_Command_Session_Password_ChangeCAN, "654321"},
      {2, RFID_Command_Session_Password_ChangePIN, "654321"},
      {3, RFID_Command_Session_Password_ActivatePIN, ""},
      {4, RFID_Command_Session_Password_DeactivatePIN, ""},
      {5, RFID_Command_Session_Password_UnblockPIN, ""},
  };
  for (const Case& c : cases) {
    // The script is shared by all five actions, so without this the single-command checks would
    // count earlier rounds.
    script_.sent.clear();
    Options(std::string(kGeneral) + "<PasswordManagementAction>" + std::to_string(c.action) +
            "</PasswordManagementAction><eSignPIN_NewValue>654321</eSignPIN_NewValue>");
    TRFIDManagingThread thread(&options_, Entry());
    thread.Execute();
    EXPECT_EQ(thread.passwordAction, static_cast<uint32_t>(c.action));
    EXPECT_EQ(thread.scenarioResult, 1u) << c.action;
    ASSERT_EQ(Of(c.command).size(), 1u) << c.action;
    EXPECT_EQ(Of(c.command)[0].detail, c.detail) << c.action;
    // The managing thread does not do the PACE's left-over work.
    if (c.command != RFID_Command_Session_Password_UnblockPIN && c.command != RFID_Command_Session_Password_ActivatePIN)
      EXPECT_TRUE(Of(RFID_Command_Session_Password_UnblockPIN).empty() &&
                  Of(RFID_Command_Session_Password_ActivatePIN).empty());
    EXPECT_TRUE(Of(RFID_Command_Session_SelectApplication).empty()) << "no application selected";
  }
}

TEST_F(ChangingScenario, ActivationMarksThePinAndPukBlockedBeforeTheKeyRequest) {
  // The key is asked (AlwaysAskForMRZ); the host answers with the CAN.
  Options(std::string(kGeneral) + "<PasswordManagementAction>3</PasswordManagementAction>"
                                  "<AlwaysAskForMRZ>true</AlwaysAskForMRZ>");
  // The answer replaces both the password type and the password: the key sent becomes "2/2:500540"
  // instead of "2/3:123456" from the options.
  Steps::answers()["AccessKey"] = {"<A><PACEPasswordType>2</PACEPasswordType><Password>500540</Password></A>"};
  TRFIDManagingThread thread(&options_, Entry());
  thread.Execute();
  // The mask covers two bits, 0x08 and 0x10. Comparing with 0x18 requires both of them and leaves
  // the other bits open.
  EXPECT_EQ(thread.blockedPasses & 0x18, 0x18);
  ASSERT_FALSE(Steps::requests().empty());
  const std::string& request = Steps::requests().front();
  EXPECT_NE(request.find("<PwdManagementAction>3</PwdManagementAction>"), std::string::npos) << request;
  EXPECT_EQ(request.find("BlockedPasses"), std::string::npos) << "the plain request carries no blocked passes";
  EXPECT_EQ(Details(RFID_Command_Session_SetAccessKey), std::vector<std::string>{"2/2:500540"});
  EXPECT_EQ(Of(RFID_Command_Session_Password_ActivatePIN).size(), 1u);
}

TEST_F(ChangingScenario, RefusedKeyCancelsAndClosesWithManualDetection) {
  Options(std::string(kGeneral) + "<PasswordManagementAction>2</PasswordManagementAction>"
                                  "<AlwaysAskForMRZ>true</AlwaysAskForMRZ>");
  // No step answer is set in this case, so the callback refuses the key request and the scenario
  // ends as cancelled.
  options_.SetManualChipDetection(true);
  TRFIDManagingThread thread(&options_, Entry());
  thread.Execute();
  EXPECT_EQ(thread.scenarioResult, RFID_Error_PCSC_OperationCancelled);
  EXPECT_TRUE(Of(RFID_Command_Session_Password_ChangePIN).empty());
  ASSERT_EQ(Of(RFID_Command_Session_Close).size(), 1u);
  // The session is still closed once after the refusal, with the mode -2 where the writing case
  // without manual detection closes with 0.
  EXPECT_EQ(Of(RFID_Command_Session_Close)[0].value, -2);
}

TEST_F(ChangingScenario, ESignSigningVerifiesThePinThenSignsTheData) {
  Options(std::string(kGeneral) + "<SignManagementAction>7</SignManagementAction><eSignPIN_Default>111222"
                                  "</eSignPIN_Default><eSignPIN_Index>2</eSignPIN_Index>"
                                  "<eSign_Data>41 42 43</eSign_Data>");
  TRFIDeSignThread thread(&options_, Entry());
  thread.Execute();
  EXPECT_EQ(thread.eSignAction, 7u);
  EXPECT_EQ(thread.scenarioResult, 1u);
  EXPECT_EQ(Details(RFID_Command_Session_SelectApplication), std::vector<std::string>{"A000000167455349474E"});
  // Two keys in this order: the PACE password first, then the eSign PIN with access type 0 and key
  // type 5.
  EXPECT_EQ(Details(RFID_Command_Session_SetAccessKey), (std::vector<std::string>{"2/3:123456", "0/5:111222"}));
  EXPECT_EQ(Of(RFID_Command_Session_eSign_VerifyPIN).size(), 1u);
  // The data option is hexadecimal text with spaces: "41 42 43" reaches the chip as three bytes.
  EXPECT_EQ(Details(RFID_Command_Session_eSign_SignData), std::vector<std::string>{"414243"});
  // A failed verification signs nothing.
  script_.sent.clear();
  script_.answers[RFID_Command_Session_eSign_VerifyPIN] = RFID_LAYER6_PWD_FAILED + 2;
  Options(std::string(kGeneral) + "<SignManagementAction>7</SignManagementAction>");
  TRFIDeSignThread again(&options_, Entry());
  again.Execute();
  // The chip's code comes through unchanged, including the 2 added to the base code.
  EXPECT_EQ(again.scenarioResult, RFID_LAYER6_PWD_FAILED + 2);
  EXPECT_TRUE(Of(RFID_Command_Session_eSign_SignData).empty());
}

TEST_F(ChangingScenario, ESignPinChangeWithAWrongPinAsksUntilRefused) {
  Options(std::string(kGeneral) + "<SignManagementAction>2</SignManagementAction><eSignPIN_Default>000000"
                                  "</eSignPIN_Default><eSignPIN_NewValue>999999</eSignPIN_NewValue>");
  // Every eSign PIN is refused as incorrect; the host answers twice.
  script_.special = [](const Sent& s) -> uint32_t {
    // rfind at position 0 tests the beginning of the text. The PACE key "2/3:123456" does not
    // match and passes, so the scenario gets as far as the eSign PIN.
    return s.code == RFID_Command_Session_SetAccessKey && s.detail.rfind("0/5:", 0) == 0
               ? RFID_Error_Session_AccessKey_IncorrectData
               : 0;
  };
  // The empty answers bring no new PIN, so 000000 is sent again. With the first attempt that makes
  // three, and the next request finds the list used up and is refused.
  Steps::answers()["AccessKey"] = {"<A/>", "<A/>"};
  TRFIDeSignThread thread(&options_, Entry());
  thread.Execute();
  EXPECT_EQ(thread.scenarioResult, RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(Details(RFID_Command_Session_SetAccessKey),
            (std::vector<std::string>{"2/3:123456", "0/5:000000", "0/5:000000", "0/5:000000"}));
  EXPECT_TRUE(Of(RFID_Command_Session_eSign_ChangePIN).empty());
  // With a PIN the chip takes, the new value is set.
  script_.sent.clear();
  // Without this the refusal of eSign PINs would still apply to the second scenario.
  script_.special = nullptr;
  Options(std::string(kGeneral) + "<SignManagementAction>2</SignManagementAction><eSignPIN_NewValue>999999"
                                  "</eSignPIN_NewValue>");
  TRFIDeSignThread right(&options_, Entry());
  right.Execute();
  // No PIN index is given in the options, and the change goes out with index 1.
  EXPECT_EQ(Details(RFID_Command_Session_eSign_ChangePIN), std::vector<std::string>{"1:999999"});
}

TEST_F(ChangingScenario, ESignNeedsPace) {
  // BAC only: the scenario ends after the key.
  Options("<AuthProcType>1</AuthProcType><BaseSMProcedure>1</BaseSMProcedure><SignManagementAction>5"
          "</SignManagementAction><MRZ>X</MRZ>");
  TRFIDeSignThread thread(&options_, Entry());
  thread.Execute();
  // The key was sent, so the missing eSign commands below are not due to an earlier stop.
  EXPECT_EQ(Details(RFID_Command_Session_SetAccessKey).size(), 1u);
  EXPECT_TRUE(Of(RFID_Command_Session_eSign_GenerateKeyPair).empty());
  EXPECT_TRUE(Of(RFID_Command_Session_SelectApplication).empty());
  // With PACE the key pair is generated in the eSign application.
  script_.sent.clear();
  Options(std::string(kGeneral) + "<SignManagementAction>5</SignManagementAction>");
  TRFIDeSignThread pace(&options_, Entry());
  pace.Execute();
  EXPECT_EQ(Of(RFID_Command_Session_eSign_GenerateKeyPair).size(), 1u);
}

TEST_F(ChangingScenario, WithoutTheCommandFunctionNothingHappens) {
  Options(kGeneral);
  // Empty entry points hold no command function. The thread has to report this as its result
  // without sending anything.
  TRFIDWritingThread thread(&options_, RFIDEntryPoints{});
  thread.Execute();
  EXPECT_EQ(thread.scenarioResult, RFID_Error_NotAvailable);
  EXPECT_TRUE(script_.sent.empty());
}

// Restricted identification in the reading: run once the record showed it
// not performed, with the option switched on and a sector key given; its
// block carries the option index and both sector key files; a failure ends
// the reading only under strict processing.
TEST_F(ChangingScenario, ReadingRunsRestrictedIdentificationWithTheSectorKeys) {
  auto* riInfo = new TRFIDAccessControlInfo{};
  TRFIDAccessControlInfo_Init(riInfo, acptRI);
  riInfo->Status = RFID_Error_NotPerformed;
  TRFIDAccessControlInfo_AddOption(riInfo)->Version = 1;
  // Appended behind the entries from SetUp, so their positions do not move.
  RFIDList_Add(script_.record.AccessControls, riInfo);
  struct Case {
    std::string options;
    uint32_t riAnswer;
    std::vector<std::string> riBlocks;
    // Tells whether the eID application is expected to be selected after the restricted
    // identification.
    bool goesOn;
  } cases[] = {
      {"<Perform_RestrictedIdentification>true</Perform_RestrictedIdentification>"
       "<SectorPKCertificate1>/keys/sector1.der</SectorPKCertificate1>",
       1u, {"0:/keys/sector1.der:"}, true},
      {"<Perform_RestrictedIdentification>true</Perform_RestrictedIdentification>"
       "<SectorPKCertificate1>/keys/s1.der</SectorPKCertificate1><SectorPKCertificate2>/keys/s2.der</SectorPKCertificate2>",
       1u, {"0:/keys/s1.der:/keys/s2.der"}, true},
      // No sector key, or the option off: no restricted identification.
      {"<Perform_RestrictedIdentification>true</Perform_RestrictedIdentification>", 1u, {}, true},
      {"<SectorPKCertificate1>/keys/sector1.der</SectorPKCertificate1>", 1u, {}, true},
      // A failure goes on without strict processing, ends the reading with it.
      {"<Perform_RestrictedIdentification>true</Perform_RestrictedIdentification>"
       "<SectorPKCertificate1>/keys/sector1.der</SectorPKCertificate1>",
       RFID_Error_Failed, {"0:/keys/sector1.der:"}, true},
      {"<Perform_RestrictedIdentification>true</Perform_RestrictedIdentification>"
       "<SectorPKCertificate1>/keys/sector1.der</SectorPKCertificate1><StrictProcessing>true</StrictProcessing>",
       RFID_Error_Failed, {"0:/keys/sector1.der:"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    script_.sent.clear();
    // The case's answer applies to restricted identification alone; zero lets PACE and the other
    // procedures keep their default success.
    script_.special = [&c](const Sent& sent) -> uint32_t {
      return sent.code == RFID_Command_Session_AccessControlProc && sent.value == acptRI ? c.riAnswer : 0;
    };
    // A data group is requested so that there is a reading step after the procedures by which
    // going on can be seen.
    Options(std::string(kGeneral) + "<eID><DG1>1</DG1></eID>" + c.options);
    options_.SetStrictProcessing(c.options.find("<StrictProcessing>true") != std::string::npos);
    TRFID_Thread_SDK thread(&options_, Entry());
    thread.Execute();
    std::vector<std::string> riBlocks;
    for (const Sent& s : Of(RFID_Command_Session_AccessControlProc))
      if (s.value == acptRI) riBlocks.push_back(s.detail);
    EXPECT_EQ(riBlocks, c.riBlocks);
    // The reading goes on to the eID application, or ends before it.
    const std::vector<std::string> selected = Details(RFID_Command_Session_SelectApplication);
    // Searched for in the list and not compared with it, so selecting further applications does
    // not matter.
    EXPECT_EQ(std::find(selected.begin(), selected.end(), "E80704007F00070302") != selected.end(), c.goesOn);
  }
}

// A number of an answer is decimal, or hexadecimal after "0x": a leading
// zero is no octal mark; a text that is no number keeps the value before.
TEST_F(ChangingScenario, AnswerNumbersAreDecimalOrHexadecimal) {
  Options(kGeneral);
  auto* ca = reinterpret_cast<TRFIDAccessControlInfo*>(script_.record.AccessControls->Items[1]);
  ASSERT_EQ(ca->Type, acptCA);
  TRFIDAccessControlInfo_AddOption(ca);  // two options: the application chooses
  struct Case {
    const char* text;
    int32_t index;
  } cases[] = {{"3", 3}, {"010", 10}, {"08", 8}, {"0x0B", 11}, {"no number", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Set anew for every text because the callback consumes the answer.
    Steps::answers()["AC_Option_Selection"] = {std::string("<A><ActiveOptionIdx>") + c.text + "</ActiveOptionIdx></A>"};
    TRFID_Thread_SDK thread(&options_, Entry());
    // The step is called without Execute, so no open command supplies the session and it is set by
    // hand.
    thread.session = &script_.record;
    options_.SetCurrentACType(acptCA);
    // The index is put back to 5 each round, so "no number" shows the value kept and not the
    // result of an earlier text. Read as octal, "010" would give 8 instead of 10.
    options_.SetCurrentACOptionIdx(5);
    thread.RequestACOptionSelection();
    EXPECT_TRUE(thread.answered);
    EXPECT_EQ(options_.GetCurrentACOptionIdx(), c.index);
  }
}

// The options offered for a choice name their protocols by dotted OID only:
// the application compares identifiers, not display names.
TEST_F(ChangingScenario, OptionSelectionWritesBareOids) {
  Options(kGeneral);
  const char scheme[] = "0.4.0.127.0.7.2.2.3.2.4";
  auto* ca = reinterpret_cast<TRFIDAccessControlInfo*>(script_.record.AccessControls->Items[1]);
  ASSERT_EQ(ca->Type, acptCA);
  TRFIDAccessControlInfo_AddOption(ca);  // two options: the application chooses
  // Both options, the one from SetUp and the one just added, get the same identifier. The size of
  // the array includes the terminating zero, so the stored bytes form a complete text.
  for (uint32_t i = 0; i < 2; ++i)
    RFIDBinaryData_SetBytes(&reinterpret_cast<TRFIDAccessControlOption*>(ca->AccessControlOptions->Items[i])->Data1,
                            reinterpret_cast<const uint8_t*>(scheme), sizeof scheme);
  Steps::answers()["AC_Option_Selection"] = {"<A><ActiveOptionIdx>1</ActiveOptionIdx></A>"};
  TRFID_Thread_SDK thread(&options_, Entry());
  thread.session = &script_.record;
  options_.SetCurrentACType(acptCA);
  thread.RequestACOptionSelection();
  EXPECT_TRUE(thread.answered);
  EXPECT_EQ(options_.GetCurrentACOptionIdx(), 1);
  ASSERT_EQ(Steps::requests().size(), 1u);
  const std::string& request = Steps::requests().front();
  // The closing tag directly behind the identifier makes the search fail if a display name were
  // added to it.
  EXPECT_NE(request.find("<Scheme>0.4.0.127.0.7.2.2.3.2.4</Scheme>"), std::string::npos) << request;
  // The chip results outside the step keep the display names.
  EXPECT_NE(RFIDUtils::OidDisplayText(scheme), RFIDUtils::ToWString(scheme));
}

}  // namespace

// Whole readings of the software passport through the scenario commands:
// the XML and JSON scenario run, the ISO/IEC 14443-4 read, the access-key
// step answered (or ignored) by the application, the settings restored
// after a run, and the application request command.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <tinyxml2.h>

#include "ChipFixture.h"
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/results/rfid_access_control_records.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/session/rfid_options.h"
#include "RFIDSDKLib/session/rfid_scenario_commands.h"
#include "RFIDSDKLib/session/rfid_scenario_thread.h"
#include "chipemu/card_emulator.h"
#include "common/log/logger.h"

namespace {

std::map<uint16_t, std::vector<uint8_t>> ScenarioPassport() {
  auto files = chipemu::SyntheticPassportFiles();
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/chip/EF_SOD.bin", std::ios::binary);
  files[0x011D] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  return files;
}

const TRFIDDataFile* ScenarioFileOf(const TRFID_Session_Access& r, uint32_t appType, uint32_t type) {
  const int32_t index = r.IndexOfApplication(static_cast<int32_t>(appType));
  if (index < 0) return nullptr;
  const auto* a = reinterpret_cast<const TRFIDApplication*>(r.Applications->Items[index]);
  for (uint32_t i = 0; a->Files != nullptr && i < a->Files->Count; ++i)
    if (auto* f = reinterpret_cast<const TRFIDDataFile*>(a->Files->Items[i]); f->Type == type) return f;
  return nullptr;
}

// The application side of the scenario steps.
struct Host {
  static std::string& answer() {
    static std::string a;
    return a;
  }
  static std::vector<std::string>& requests() {
    static std::vector<std::string> r;
    return r;
  }
  // The requests of one step type.
  static std::vector<std::string> of(const char* type) {
    std::vector<std::string> out;
    const std::string attribute = std::string("Type=\"") + type + "\"";
    for (const std::string& r : requests())
      if (r.find(attribute) != std::string::npos) out.push_back(r);
    return out;
  }
  static bool& refuse() {
    static bool r = false;
    return r;
  }
  // Answers by step type, each used once, before the common answer.
  static std::map<std::string, std::vector<std::string>>& queued() {
    static std::map<std::string, std::vector<std::string>> q;
    return q;
  }
  static std::string& held() {
    static std::string h;
    return h;
  }
  // The chip's answer time limit the library had at the last notification.
  static uint32_t& timeoutSeen() {
    static uint32_t t = 0;
    return t;
  }
  // The trust in the certificate store the library had at the last
  // notification.
  static bool& trustSeen() {
    static bool t = false;
    return t;
  }
  static void Callback(uint32_t code, intptr_t value) {
    ChipFixture::Record(code, value);
    timeoutSeen() = RFIDApduTimeoutMs.load();
    trustSeen() = RFIDChip().settings.trustedPKD;
    if (code != 0x00020020u) return;
    auto* slot = reinterpret_cast<const char**>(value);
    const std::string request = *slot;
    requests().push_back(request);
    for (auto& [type, list] : queued()) {
      if (request.find("Type=\"" + type + "\"") == std::string::npos || list.empty()) continue;
      held() = list.front();
      list.erase(list.begin());
      *slot = held().c_str();
      return;
    }
    if (refuse()) *slot = nullptr;
    else if (!answer().empty()) *slot = answer().c_str();
  }
};

class Scenario : public ChipFixture {
 protected:
  void SetUp() override {
    ChipFixture::SetUp();
    card_.SetResponder([this](const std::vector<uint8_t>& c) { return (own_ != nullptr ? *own_ : chip_).Process(c); });
    Init();
    rfid::SetCallbackFunc(&Host::Callback);
    Host::answer().clear();
    Host::requests().clear();
    Host::queued().clear();
    Host::refuse() = false;
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
  }
  void TearDown() override {
    own_.reset();  // the fixture's chip answers again
    RFIDChip().liveRecord.SessionFlags = 0;
    ChipFixture::TearDown();
  }
  // The test's own ePassport of `files`, answering in place of the fixture's
  // chip until the test ends.
  chipemu::CardEmulator& OwnChip(const std::map<uint16_t, std::vector<uint8_t>>& files) {
    own_ = std::make_unique<chipemu::CardEmulator>(chipemu::kSpecimenKeyString, files);
    return *own_;
  }
  // The same with EF.COM listing its files and EAC on the password 500540,
  // its PACE offered with the chip-authentication mapping only.
  chipemu::CardEmulator& MappingOnlyChip(std::map<uint16_t, std::vector<uint8_t>> files) {
    files[0x011E] = chipemu::EfComListing(files);
    chipemu::CardEmulator& chip = OwnChip(files);
    chip.EnableEac("500540");
    chip.OfferOnlyChipAuthenticationMapping();
    return chip;
  }
  // A reading by the scenario thread without a scenario document: the
  // options of an empty document, then as `set` sets them, and the chip
  // library's commands through `command`. Answers the reading's result.
  template <typename Set>
  static uint32_t ReadWith(Set set, uint32_t (*command)(uint32_t, intptr_t, intptr_t)) {
    tinyxml2::XMLDocument document;
    auto* root = document.NewElement("RFID_Options");
    document.InsertEndChild(root);
    TRFIDOptions options(root);
    options.LoadFromXML();
    set(options);
    RFIDEntryPoints entry = RFIDLibraryEntryPoints();
    entry.ExecuteCommand = command;
    TRFID_Thread_SDK thread(&options, entry);
    thread.Execute();
    return thread.scenarioResult;
  }
  // The specimen with another document number (its check digit right).
  static std::string WrongMrz() {
    std::string mrz = chipemu::kSpecimenMrz;
    const size_t at = mrz.find("L898902C36");
    mrz.replace(at, 10, "L898902C47");
    return mrz;
  }
  static std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
  }
  static std::string Xml(const std::string& mrz, const std::string& extra = "") {
    return "<RFIDTEST_OPTIONS><MRZ>" + Escaped(mrz) + "</MRZ><PassiveAuth>true</PassiveAuth>" + extra + "</RFIDTEST_OPTIONS>";
  }
  uint32_t Process(const std::string& document, const char** results = nullptr) {
    return Run(RFID_Command_Scenario_Process, reinterpret_cast<intptr_t>(document.c_str()),
               reinterpret_cast<intptr_t>(results));
  }
  // The passport groups read with their passive-authentication status.
  void ExpectPassportRead() {
    const TRFID_Session_Access& r = RFIDChip().liveRecord;
    for (uint32_t type : {1u, 2u, 21u, 23u}) {
      const TRFIDDataFile* f = ScenarioFileOf(r, 1, type);
      ASSERT_NE(f, nullptr) << type;
      EXPECT_EQ(f->ReadingStatus, 1u) << type;
    }
    EXPECT_EQ(ScenarioFileOf(r, 1, 1)->PA_Status, 1u);
    EXPECT_EQ(ScenarioFileOf(r, 1, 2)->PA_Status, 1u);
    EXPECT_EQ(r.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
  }

  chipemu::CardEmulator chip_{chipemu::kSpecimenKeyString, ScenarioPassport()};
  std::unique_ptr<chipemu::CardEmulator> own_;
};

TEST_F(Scenario, XmlRunReadsThePassportAndAnswersResults) {
  const char* results = nullptr;
  ASSERT_EQ(Process(Xml(chipemu::kSpecimenMrz), &results), 1u);
  ExpectPassportRead();
  ASSERT_NE(results, nullptr);
  const std::string xml = results;
  EXPECT_NE(xml.find("<RFID_Results>"), std::string::npos);
  EXPECT_NE(xml.find("RFID_Session"), std::string::npos);
  EXPECT_EQ(xml.find(chipemu::kSpecimenMrz), std::string::npos) << "the key is never written";
  EXPECT_TRUE(Host::of("AccessKey").empty()) << "no key asked with a right key";
  // Passive authentication offers the application to supply certificates.
  EXPECT_EQ(Host::of("PA_Resources").size(), Host::requests().size());
}

TEST_F(Scenario, JsonRunIsTheSameAsItsXml) {
  const std::string json = std::string("{\"RFIDTEST_OPTIONS\":{\"MRZ\":\"") + chipemu::kSpecimenMrz +
                           "\",\"PassiveAuth\":\"true\"}}";
  const char* results = nullptr;
  ASSERT_EQ(Process(json, &results), 1u);
  ExpectPassportRead();
  ASSERT_NE(results, nullptr);
}

TEST_F(Scenario, WrongKeyAsksTheApplicationOnce) {
  const std::string wrong = WrongMrz();
  Host::answer() = "<Answer><MRZ>" + Escaped(chipemu::kSpecimenMrz) + "</MRZ></Answer>";
  ASSERT_EQ(Process(Xml(wrong)), 1u);
  ExpectPassportRead();
  // Asked when secure messaging failed; the answer sets "AlwaysAskForMRZ",
  // so the reading that restarts asks once more before its key.
  const std::vector<std::string> keys = Host::of("AccessKey");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].find("<SDK_Scenario_Step>"), std::string::npos);
  EXPECT_NE(keys[0].find("<BlockedPasses>"), std::string::npos);
  EXPECT_EQ(Host::requests()[0], keys[0]) << "the key is asked first";
}

TEST_F(Scenario, KeyStepEdgeCases) {
  const std::string wrong = WrongMrz();
  struct Case {
    const char* name;
    bool refuse;
    std::string answer;
    uint32_t result;
    size_t requests;
  } cases[] = {
      // Refused: the reading ends as cancelled.
      {"refused", true, "", RFID_Error_PCSC_OperationCancelled, 1},
      // Ignored (the request comes back) or answered with the same wrong
      // key: asked when secure messaging fails, asked before the key of the
      // restarted reading, asked when it fails again; the same key then ends
      // the reading instead of asking forever.
      {"ignored", false, "", 0, 3},
      {"same wrong key", false, "<A><MRZ>" + Escaped(wrong) + "</MRZ></A>", 0, 3},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());  // the last run let the card go
    ChipPresent();
    Host::requests().clear();
    Host::refuse() = c.refuse;
    Host::answer() = c.answer;
    const uint32_t rc = Process(Xml(wrong));
    if (c.result != 0) EXPECT_EQ(rc, c.result) << c.name;
    EXPECT_NE(rc, 1u) << c.name;
    EXPECT_EQ(Host::requests().size(), c.requests) << c.name;
    EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << c.name;
  }
}

TEST_F(Scenario, SettingsAreRestoredAfterTheRun) {
  ASSERT_EQ(Run(RFID_Command_Set_ProfilerType, 2), 1u);
  ASSERT_EQ(Run(RFID_Command_SetDataProcessingLevel, 0), 1u);
  ASSERT_EQ(Run(RFID_Command_Set_TrustedPKD, 0), 1u);  // whatever earlier tests left
  const uint32_t buffer = Get32(RFID_Command_GetTransferBufferSize);
  ASSERT_EQ(Process(Xml(chipemu::kSpecimenMrz, "<ProfilerType>1</ProfilerType><TrustedPKD>true</TrustedPKD>"
                                                "<DefaultReadingBufferSize>128</DefaultReadingBufferSize>")),
            1u);
  EXPECT_EQ(Get32(RFID_Command_Get_ProfilerType), 2u);
  EXPECT_EQ(Get32(RFID_Command_GetDataProcessingLevel), 0u);
  EXPECT_EQ(Get32(RFID_Command_Get_TrustedPKD), 0u);
  EXPECT_EQ(Get32(RFID_Command_GetTransferBufferSize), buffer);
}

// A setting the scenario leaves out keeps the library's value during the
// run (the host's own trust in the certificate store); one it gives holds
// during the run. Both are restored after it.
TEST_F(Scenario, ASettingTheScenarioLeavesOutKeepsTheLibrarysValue) {
  const struct {
    const char* name;
    uint32_t library;
    std::string extra;
    bool during;
  } cases[] = {
      {"left out, the library's on", 1, "", true},
      {"left out, the library's off", 0, "", false},
      {"given off, the library's on", 1, "<TrustedPKD>false</TrustedPKD>", false},
      {"given on, the library's off", 0, "<TrustedPKD>true</TrustedPKD>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(RFID_Command_Set_TrustedPKD, c.library), 1u);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    Host::trustSeen() = !c.during;
    EXPECT_EQ(Process(Xml(chipemu::kSpecimenMrz, c.extra)), 1u);
    EXPECT_EQ(Host::trustSeen(), c.during);
    EXPECT_EQ(Get32(RFID_Command_Get_TrustedPKD), c.library);
  }
  ASSERT_EQ(Run(RFID_Command_Set_TrustedPKD, 0), 1u);
}

// A number among the options is decimal, or hexadecimal after "0x": a
// leading zero is no octal mark. The answer time limit holds during the run
// and is restored after it.
TEST_F(Scenario, OptionNumbersAreDecimalOrHexadecimal) {
  const uint32_t before = RFIDApduTimeoutMs.load();
  for (const char* text : {"2000", "02000", "0x7D0"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    Host::timeoutSeen() = 0;
    EXPECT_EQ(Process(Xml(chipemu::kSpecimenMrz, std::string("<APDUTimeout>") + text + "</APDUTimeout>")), 1u);
    EXPECT_EQ(Host::timeoutSeen(), 2000u);
    EXPECT_EQ(RFIDApduTimeoutMs.load(), before);
  }
}

TEST_F(Scenario, RefusalsAndScenariosNotBuilt) {
  EXPECT_EQ(Run(RFID_Command_Scenario_Process, 0, 0), RFID_Error_InvalidParameter);
  EXPECT_EQ(Process("not xml"), RFID_Error_InvalidParameter);
  EXPECT_EQ(Process("{not json"), RFID_Error_InvalidParameter);
}

// "Write_eID" wins over an eSign action: the writing scenario selects the
// eID application, the eSign one (needing PACE) would end after BAC.
TEST_F(Scenario, WritingWinsOverAnESignAction) {
  auto eidSelected = [this] {
    static const std::vector<uint8_t> eid = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};
    for (const auto& c : chip_.received)
      if (c.ins == 0xA4 && c.data == eid) return true;
    return false;
  };
  Process(Xml(chipemu::kSpecimenMrz, "<Write_eID>true</Write_eID><SignManagementAction>5</SignManagementAction>"));
  EXPECT_TRUE(eidSelected());
  EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
  chip_.received.clear();
  EXPECT_NE(Process(Xml(chipemu::kSpecimenMrz, "<SignManagementAction>5</SignManagementAction>")),
            RFID_Error_NotAvailable);
  EXPECT_FALSE(eidSelected());
}

// The password management on the software eID: PACE with the PIN, then the
// PIN changed under secure messaging (RESET RETRY COUNTER 00 2C 02 03); the
// new PIN opens the chip and resets its retry counter (00 2C 03 03).
TEST_F(Scenario, PasswordManagementOnTheSoftwareEid) {
  chip_.EnableEac("500540");
  chip_.Eac()->SetPassword(3, "123456");
  const std::string pace = "<BaseSMProcedure>2</BaseSMProcedure><PACEPasswordType>3</PACEPasswordType>"
                           "<TerminalType>4</TerminalType>";
  auto received = [this](uint8_t ins, uint8_t p1, uint8_t p2) -> const chipemu::CardEmulator::Received* {
    for (const auto& c : chip_.received)
      if (c.ins == ins && c.p1 == p1 && c.p2 == p2) return &c;
    return nullptr;
  };
  EXPECT_EQ(Process(Xml("", pace + "<Password>123456</Password><PasswordManagementAction>2</PasswordManagementAction>"
                             "<eSignPIN_NewValue>654321</eSignPIN_NewValue>")),
            1u);
  const auto* change = received(0x2C, 0x02, 0x03);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(std::string(change->data.begin(), change->data.end()), "654321");
  ASSERT_NE(chip_.Eac()->Password(3), nullptr);
  EXPECT_EQ(*chip_.Eac()->Password(3), "654321");

  // The old PIN no longer opens the chip; the new one does (each run on
  // the card presented again, as the close let it go).
  auto present = [] {
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
  };
  present();
  chip_.received.clear();
  EXPECT_NE(Process(Xml("", pace + "<Password>123456</Password><PasswordManagementAction>5</PasswordManagementAction>")),
            1u);
  EXPECT_EQ(received(0x2C, 0x03, 0x03), nullptr);
  EXPECT_NE(received(0x22, 0xC1, 0xA4), nullptr) << "PACE was tried";
  present();
  chip_.received.clear();
  chip_.Eac()->SetPasswordStatus(3, 0x63C2);  // two tries left
  EXPECT_EQ(Process(Xml("", pace + "<Password>654321</Password><PasswordManagementAction>5</PasswordManagementAction>")),
            1u);
  EXPECT_NE(received(0x2C, 0x03, 0x03), nullptr);
  EXPECT_EQ(chip_.Eac()->PasswordStatus(3), 0x9000);
}

// The password-management commands as the software eID receives them, each
// under the secure messaging of PACE with the PIN: RESET RETRY COUNTER
// with P1 02 (new value in the data) or 03 (unblock, no data) and P2 03
// (the PIN). The chip's PIN changes accordingly. (The session lets only an
// authentication terminal change the CAN, activate or deactivate the PIN.)
TEST_F(Scenario, PasswordManagementEncodingsOnTheSoftwareEid) {
  chip_.EnableEac("500540");
  struct Case {
    int action;
    uint8_t ins, p1, p2;
    std::string data;
    uint16_t pinStatusBefore, pinStatusAfter;
    int password;  // PACE with 2 the CAN, 3 the PIN
  } cases[] = {
      {2, 0x2C, 0x02, 0x03, "654321", 0x9000, 0x9000, 3},  // change the PIN
      {5, 0x2C, 0x03, 0x03, "", 0x63C2, 0x9000, 3},        // unblock: the counter starts again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    chip_.Eac()->SetPassword(2, "500540");
    chip_.Eac()->SetPassword(3, "123456");
    chip_.Eac()->SetPasswordStatus(3, c.pinStatusBefore);
    chip_.received.clear();
    const std::string key = std::string("<PACEPasswordType>") + (c.password == 2 ? "2" : "3") +
                            "</PACEPasswordType><Password>" + (c.password == 2 ? "500540" : "123456") + "</Password>";
    EXPECT_EQ(Process(Xml("", "<BaseSMProcedure>2</BaseSMProcedure>" + key +
                              "<TerminalType>4</TerminalType><PasswordManagementAction>" +
                                  std::to_string(c.action) + "</PasswordManagementAction><eSignPIN_NewValue>" +
                                  (c.data.empty() ? std::string("000000") : c.data) + "</eSignPIN_NewValue>")),
              1u);
    std::vector<const chipemu::CardEmulator::Received*> management;
    for (const auto& r : chip_.received)
      if (r.ins == 0x2C || r.ins == 0x44 || r.ins == 0x04) management.push_back(&r);
    ASSERT_EQ(management.size(), 1u);
    const auto& m = *management[0];
    EXPECT_EQ(m.cla, 0x00);
    EXPECT_TRUE(m.secure);
    EXPECT_EQ(m.ins, c.ins);
    EXPECT_EQ(m.p1, c.p1);
    EXPECT_EQ(m.p2, c.p2);
    EXPECT_EQ(std::string(m.data.begin(), m.data.end()), c.data);
    if (c.action == 2) EXPECT_EQ(*chip_.Eac()->Password(3), c.data);
    EXPECT_EQ(chip_.Eac()->PasswordStatus(3), c.pinStatusAfter);
  }
}

// An unauthenticated terminal with PACE and the PIN (an inspection system
// may not use the PIN; an authentication terminal needs terminal
// authentication).
const char kUnauthenticatedPin[] =
    "<BaseSMProcedure>2</BaseSMProcedure><PACEPasswordType>3</PACEPasswordType><Password>123456</Password>"
    "<TerminalType>4</TerminalType>";

// The suspended PIN (one try left): MSE:Set AT with the PIN answers 63C1
// and the chip refuses PACE with it; the application answers the key
// management with "resume", so the reading does PACE with the CAN, then
// PACE with the PIN under the CAN's secure messaging, and goes on to its
// end under the PIN's keys. The chip's retry counter is back at its start.
TEST_F(Scenario, SuspendedPinIsResumedWithTheCan) {
  chip_.EnableEac("500540");
  chip_.Eac()->SetPassword(3, "123456");
  chip_.Eac()->SetPasswordStatus(3, 0x63C1);
  Host::queued()["KeyManagement"] = {"<A><PwdPostAction>3</PwdPostAction></A>"};
  Host::queued()["AccessKey"] = {"<A><PACEPasswordType>2</PACEPasswordType><Password>500540</Password></A>",
                                 "<A><PACEPasswordType>3</PACEPasswordType><Password>123456</Password></A>"};
  const std::string pace = kUnauthenticatedPin;
  ASSERT_EQ(Process(Xml("", pace)), 1u);
  EXPECT_EQ(RFIDChip().liveRecord.SessionFlags & RFIDSession_Open, 0) << "closed at the end";
  EXPECT_EQ(chip_.Eac()->PasswordStatus(3), 0x9000) << "resumed: the retry counter starts again";

  // PACE runs by password reference (the 83 object of MSE:Set AT), with the
  // status word the chip gave MSE:Set AT, and whether it came under secure
  // messaging.
  struct Run {
    uint8_t reference;
    bool secure;
    bool operator==(const Run&) const = default;
  };
  std::vector<Run> runs;
  for (const auto& c : chip_.received)
    if (c.ins == 0x22 && c.p1 == 0xC1 && c.p2 == 0xA4) {
      const auto at = std::find(c.data.begin(), c.data.end(), 0x83);
      ASSERT_TRUE(at != c.data.end() && at + 2 < c.data.end());
      runs.push_back({*(at + 2), c.secure});
    }
  EXPECT_EQ(runs, (std::vector<Run>{{3, false}, {2, false}, {3, true}}));
  // The key management was asked with the chip's refusal of the suspended
  // PIN; the key was asked for the CAN, then for the PIN.
  const auto management = Host::of("KeyManagement");
  ASSERT_EQ(management.size(), 1u);
  EXPECT_NE(management[0].find("<PwdManagementStatus>" + std::to_string(static_cast<int32_t>(RFID_LAYER6_PWD_SUSPENDED_2))),
            std::string::npos)
      << management[0];
  const auto keys = Host::of("AccessKey");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].find("<PACEPasswordType>2</PACEPasswordType>"), std::string::npos) << keys[0];
  EXPECT_NE(keys[1].find("<PACEPasswordType>3</PACEPasswordType>"), std::string::npos) << keys[1];
  // The scenario went on under the PIN's keys to its end (an unauthenticated
  // terminal reads no application).
  EXPECT_TRUE(chip_.PaceSecureMessaging());
}

// Without the CAN first the suspended PIN stays refused; a wrong PIN after
// the CAN blocks it.
TEST_F(Scenario, SuspendedPinRefusedOrBlocked) {
  chip_.EnableEac("500540");
  chip_.Eac()->SetPassword(3, "123456");
  chip_.Eac()->SetPasswordStatus(3, 0x63C1);
  const std::string pace = kUnauthenticatedPin;
  // The key management refused: the reading is cancelled, nothing read.
  Host::refuse() = true;
  EXPECT_EQ(Process(Xml("", pace)), RFID_Error_PCSC_OperationCancelled);
  EXPECT_EQ(chip_.Eac()->PasswordStatus(3), 0x63C1);
  for (const auto& c : chip_.received) EXPECT_FALSE(c.secure) << "no secure messaging";

  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  Host::requests().clear();
  Host::queued()["KeyManagement"] = {"<A><PwdPostAction>3</PwdPostAction></A>"};
  Host::queued()["AccessKey"] = {"<A><PACEPasswordType>2</PACEPasswordType><Password>500540</Password></A>",
                                 "<A><PACEPasswordType>3</PACEPasswordType><Password>999999</Password></A>"};
  EXPECT_NE(Process(Xml("", pace)), 1u);
  EXPECT_EQ(chip_.Eac()->PasswordStatus(3), 0x63C0) << "the last try spent";
  // The suspended PIN, then the wrong PIN failing PACE, reach the key
  // management; the reading then ends (no endless restarts).
  const auto management = Host::of("KeyManagement");
  ASSERT_EQ(management.size(), 2u);
  auto status = [](uint32_t code) { return "<PwdManagementStatus>" + std::to_string(static_cast<int32_t>(code)); };
  EXPECT_NE(management[0].find(status(RFID_LAYER6_PWD_SUSPENDED_2)), std::string::npos) << management[0];
  EXPECT_NE(management[1].find(status(RFID_LAYER6_SECURITY_MANAGER)), std::string::npos) << management[1];
}

TEST_F(Scenario, ReadProtocol4WithTheStoredKey) {
  const std::string mrz = chipemu::kSpecimenMrz;
  ASSERT_EQ(Run(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz.c_str())), 1u);
  intptr_t list = 0;
  notes().clear();
  // DG2 and DG3 with passive authentication: DG1 is not read.
  ASSERT_EQ(Run(RFID_Command_ReadProtocol4, 0x00010006, reinterpret_cast<intptr_t>(&list)), 1u);
  EXPECT_EQ(list, reinterpret_cast<intptr_t>(RFIDResultContainerList()));
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  EXPECT_EQ(ScenarioFileOf(r, 1, 1), nullptr);
  for (uint32_t type : {2u, 3u}) {
    const TRFIDDataFile* f = ScenarioFileOf(r, 1, type);
    ASSERT_NE(f, nullptr) << type;
    EXPECT_EQ(f->PA_Status, 1u) << type;
  }
  ASSERT_NE(ScenarioFileOf(r, 1, 21), nullptr);
  bool started = false, done = false, rate = false;
  for (const auto& [code, value] : notes()) {
    started |= code == 0x00010003u && value == 0;
    done |= code == 0x00010003u && value == 1;
    rate |= code == 0x00020006u;
  }
  EXPECT_TRUE(started && done && rate);
}

// The session's processing amendments reach the file parsers of a
// ReadProtocol4 reading as they reach those of a scenario document: with
// "AllowCOMSODInDGPM" an EF.COM that lists the security object's tag (61 75
// 77) gets no 0x90000026, which strict processing would turn into a failed
// read.
TEST_F(Scenario, ReadProtocol4TakesTheSessionAmendments) {
  auto files = ScenarioPassport();
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); };
  files[0x011E] = chipemu::Tlv({0x60}, chipemu::Cat({chipemu::Tlv({0x5F, 0x01}, text("0107")),
                                                      chipemu::Tlv({0x5F, 0x36}, text("040000")),
                                                      chipemu::Tlv({0x5C}, {0x61, 0x75, 0x77})}));
  const std::string mrz = chipemu::kSpecimenMrz;
  enum class Route { ReadProtocol4, ScenarioDocument };
  struct Case {
    const char* name;
    Route route;
    bool amendment;
    bool strict;
    bool finding;  // 0x90000026 on EF.COM
  } cases[] = {
      {"ReadProtocol4 without the amendment", Route::ReadProtocol4, false, false, true},
      {"ReadProtocol4 with the session's amendment", Route::ReadProtocol4, true, false, false},
      {"the same under strict processing", Route::ReadProtocol4, true, true, false},
      {"scenario document with the amendment", Route::ScenarioDocument, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnChip(files);  // each row presents a chip of its own
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    ASSERT_EQ(Run(RFID_Command_Set_Processing_Amendment, 0), 1u);
    if (c.route == Route::ReadProtocol4) {
      ASSERT_EQ(Run(RFID_Command_SetCryptKey, reinterpret_cast<intptr_t>(mrz.c_str())), 1u);
      if (c.amendment)
        ASSERT_EQ(Run(RFID_Command_Set_Processing_Amendment, reinterpret_cast<intptr_t>("AllowCOMSODInDGPM")), 1u);
      ASSERT_EQ(Run(RFID_Command_SetDataProcessingLevel, c.strict ? 1 : 0), 1u);
      EXPECT_EQ(Run(RFID_Command_ReadProtocol4, 0x3, 0), 1u);
      ASSERT_EQ(Run(RFID_Command_SetDataProcessingLevel, 0), 1u);
    } else {
      EXPECT_EQ(Process(Xml(mrz, "<Amendments><Amendment>AllowCOMSODInDGPM</Amendment></Amendments>")), 1u);
    }
    const TRFIDDataFile* com = ScenarioFileOf(RFIDChip().liveRecord, 1, 23);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->ReadingStatus, 1u);
    bool unexpected = false;
    for (uint32_t i = 0; com->ParsingNotifications != nullptr && i < com->ParsingNotifications->Count; ++i)
      unexpected |= static_cast<uint32_t>(com->ParsingNotifications->Items[i]) == 0x90000026u;
    EXPECT_EQ(unexpected, c.finding);
  }
  ASSERT_EQ(Run(RFID_Command_Set_Processing_Amendment, 0), 1u);
}

TEST(UserFiles, HostEntriesBecomePaths) {
#pragma pack(push, 4)
  struct Entry {
    const uint8_t* bytes;
    uint32_t length;
    uint16_t kind, reserved;
    uint32_t value1, value2;
  };
  struct List {
    Entry entries[32];
    uint32_t count;
  } list{};
#pragma pack(pop)
  const uint8_t mf[] = {0x3F, 0x00}, com[] = {0x01, 0x1E}, mark[] = {'?', 0, 0};
  list.entries[0] = {mf, 2, 5, 0, 0, 0};
  list.entries[1] = {com, 2, 1, 0, 1, 0};
  list.entries[2] = {mark, 3, 5, 0, 0, 0};
  list.entries[3] = {com, 2, 1, 0, 0, 0};
  list.count = 4;
  TRFIDOptions options;
  RFIDUserFilesFromHost(&list, options);
  ASSERT_EQ(options.userFiles.size(), 2u);
  EXPECT_EQ(options.userFiles[0].identifier, "3F 00 / 01 1E ");
  EXPECT_EQ(options.userFiles[0].type, 0x30001u);
  EXPECT_TRUE(options.userFiles[0].sm);
  EXPECT_EQ(options.userFiles[1].type, 0x30000u) << "marked by the \"?\" component";
}

}  // namespace

namespace {

TEST_F(Scenario, RequestCommand) {
  const char* answer = nullptr;
  const std::string other = "<Step><SDK_Request Type=\"TA_Resources\"><X>1</X></SDK_Request></Step>";
  ASSERT_EQ(Run(RFID_Command_Scenario_ProcessRequest, reinterpret_cast<intptr_t>(other.c_str()),
                reinterpret_cast<intptr_t>(&answer)),
            1u);
  ASSERT_NE(answer, nullptr);
  EXPECT_NE(std::string(answer).find("<SDK_Request Type=\"TA_Resources\">"), std::string::npos);
  EXPECT_NE(std::string(answer).find("<X>1</X>"), std::string::npos);
  // Without keys the key agreement request fails and says so.
  const std::string keys = "<Step><SDK_Request Type=\"CA_KeyAgreementKeys\"/></Step>";
  EXPECT_NE(Run(RFID_Command_Scenario_ProcessRequest, reinterpret_cast<intptr_t>(keys.c_str()),
                reinterpret_cast<intptr_t>(&answer)),
            1u);
  const std::string noRequest = "<Step/>";
  EXPECT_EQ(Run(RFID_Command_Scenario_ProcessRequest, reinterpret_cast<intptr_t>(noRequest.c_str()),
                reinterpret_cast<intptr_t>(&answer)),
            RFID_Error_InvalidParameter);
  EXPECT_EQ(Run(RFID_Command_Scenario_ProcessRequest, reinterpret_cast<intptr_t>(other.c_str()), 0),
            RFID_Error_InvalidParameter);
}

}  // namespace

namespace {

// A user-defined file of the ePassport application: DG3 is not wished as a
// group but read as a user file, after the groups.
TEST_F(Scenario, UserFileOfThePassport) {
  const std::string extra =
      "<ePassport><DG3>false</DG3></ePassport><Read_User>true</Read_User>"
      "<UserFiles><File type=\"65537\" read=\"true\">01 03 </File></UserFiles>";
  ASSERT_EQ(Process(Xml(chipemu::kSpecimenMrz, extra)), 1u);
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  ASSERT_NE(ScenarioFileOf(r, 1, 1), nullptr);
  const TRFIDDataFile* dg3 = ScenarioFileOf(r, 1, 3);
  ASSERT_NE(dg3, nullptr) << "read as a user file";
  EXPECT_EQ(dg3->ReadingStatus, 1u);
  EXPECT_EQ(dg3->FileData.Length, 40000u);
}

}  // namespace

namespace {

std::vector<uint8_t> CvFile(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/cvc/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Base64(const std::vector<uint8_t>& b) { return RFIDUtils::Base64Encode(b.data(), b.size()); }

// An authentication terminal on the software eID: PACE with the PIN, chip
// authentication prepared, terminal authentication with the cvc-create
// chain of an authentication terminal (given in the TA resources step,
// verified by libeac, the chip's trust anchor its CVCA) and the final chip
// authentication; then the eID commands only such a terminal may send.
class AuthenticationTerminal : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    chip_.EnableEac("500540");
    chip_.Eac()->SetPassword(3, "123456");
    ASSERT_TRUE(chip_.EnableTerminalAuthentication(CvFile("cvca_at.cvcert"), "UTCVCAAT00001"));
    QueueResources();
  }
  // The terminal's chain for the next TA resources step: the CVCA (not
  // sent to the chip, which holds it), the DV, and the terminal
  // certificate with its key.
  static void QueueResources() {
    Host::queued()["TA_Resources"] = {
        "<A><TA_Certificate><Data>" + Base64(CvFile("cvca_at.cvcert")) + "</Data></TA_Certificate>"
        "<TA_Certificate><Data>" + Base64(CvFile("dv_at.cvcert")) + "</Data></TA_Certificate><TA_Certificate><Data>" +
        Base64(CvFile("at_ec.cvcert")) + "</Data><PrivateKey>" + Base64(CvFile("at_ec.pkcs8")) +
        "</PrivateKey></TA_Certificate></A>"};
  }
  // PACE with the PIN, or with `can` when given.
  static std::string Options(const std::string& extra, const std::string& can = "") {
    const std::string key = can.empty() ? "<PACEPasswordType>3</PACEPasswordType><Password>123456</Password>"
                                        : "<PACEPasswordType>2</PACEPasswordType><Password>" + can + "</Password>";
    return "<RFIDTEST_OPTIONS><PassiveAuth>false</PassiveAuth><BaseSMProcedure>2</BaseSMProcedure>"
           "<AuthProcType>3</AuthProcType><TerminalType>2</TerminalType>" + key +
           "<Authorized_PIN_Managment>true</Authorized_PIN_Managment>"
           "<Authorized_CAN_Allowed>true</Authorized_CAN_Allowed><Authorized_Verify_Age>true</Authorized_Verify_Age>"
           "<Authorized_Verify_CommunityID>true</Authorized_Verify_CommunityID><eID><DG1>1</DG1></eID>" +
           extra + "</RFIDTEST_OPTIONS>";
  }
  // The commands of one instruction the chip received, in order.
  std::vector<const chipemu::CardEmulator::Received*> Of(uint8_t ins) const {
    std::vector<const chipemu::CardEmulator::Received*> out;
    for (const auto& r : chip_.received)
      if (r.ins == ins) out.push_back(&r);
    return out;
  }
  // Terminal authentication ran before the first of these commands.
  void ExpectAuthenticatedBefore(const chipemu::CardEmulator::Received* command) {
    EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);
    bool externalAuthenticate = false;
    for (const auto& r : chip_.received) {
      if (&r == command) break;
      externalAuthenticate |= r.ins == 0x82;
    }
    EXPECT_TRUE(externalAuthenticate) << "External Authenticate came first";
  }
};

// Password management: 1 changes the CAN (00 2C 02 02 with the new CAN),
// 4 deactivates and 3 activates the PIN (00 04 10 03, 00 44 10 03, no
// data; PACE then with the new CAN, the PIN being deactivated); each under
// secure messaging after terminal authentication, each answered 9000 and
// acted on by the chip.
TEST_F(AuthenticationTerminal, CanChangePinActivationAndDeactivation) {
  struct Case {
    int action;
    uint8_t ins, p1, p2;
    std::string data;
    std::string can;  // PACE with the CAN (else the PIN)
  } cases[] = {
      {1, 0x2C, 0x02, 0x02, "654321", ""},
      {4, 0x04, 0x10, 0x03, "", ""},
      {3, 0x44, 0x10, 0x03, "", "654321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    QueueResources();
    chip_.received.clear();
    EXPECT_EQ(Process(Options("<PasswordManagementAction>" + std::to_string(c.action) +
                              "</PasswordManagementAction><eSignPIN_NewValue>654321</eSignPIN_NewValue>",
                      c.can)),
              1u);
    std::vector<const chipemu::CardEmulator::Received*> management;
    for (const auto& r : chip_.received)
      if (r.ins == 0x2C || r.ins == 0x44 || r.ins == 0x04) management.push_back(&r);
    ASSERT_EQ(management.size(), 1u);
    const auto& m = *management[0];
    EXPECT_EQ(m.cla, 0x00);
    EXPECT_TRUE(m.secure);
    EXPECT_EQ(m.ins, c.ins);
    EXPECT_EQ(m.p1, c.p1);
    EXPECT_EQ(m.p2, c.p2);
    EXPECT_EQ(std::string(m.data.begin(), m.data.end()), c.data);
    ExpectAuthenticatedBefore(&m);
    if (c.action == 1) {
      EXPECT_EQ(*chip_.Eac()->Password(2), "654321");
    }
    EXPECT_EQ(chip_.Eac()->PasswordStatus(3), c.action == 4 ? 0x6283 : 0x9000);
  }
}

// The eID wished on a chip without the eID application: without strict
// processing the failed selection goes on, and the host's eID files are not
// looked for in whatever application is left selected.
TEST_F(AuthenticationTerminal, AFailedEidSelectionLeavesTheHostsEidFiles) {
  const std::vector<uint8_t> eidAid = {0xE8, 0x07, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x02};
  // The host's files are read by an inspection system.
  std::string options = Options(
      "<Read_eID>true</Read_eID><Read_User>true</Read_User><StrictProcessing>false</StrictProcessing>"
      "<UserFiles><File type=\"65538\" read=\"true\">01 01 </File></UserFiles>",
      "500540");
  const std::string terminal = "<TerminalType>2</TerminalType>";
  options.replace(options.find(terminal), terminal.size(), "<TerminalType>1</TerminalType>");
  const uint32_t result = Process(options);
  EXPECT_EQ(result, 1u);
  size_t eid = chip_.received.size();
  for (size_t i = 0; i < chip_.received.size() && eid == chip_.received.size(); ++i)
    if (chip_.received[i].ins == 0xA4 && chip_.received[i].data == eidAid) eid = i;
  ASSERT_LT(eid, chip_.received.size()) << "the eID application was asked for";
  const std::vector<uint8_t> hostFile = {0x01, 0x01};
  bool licenceAsked = false;
  for (size_t i = eid + 1; i < chip_.received.size(); ++i) {
    EXPECT_FALSE(chip_.received[i].ins == 0xA4 && chip_.received[i].data == hostFile)
        << "the host's eID file selected in another application, at command " << i;
    licenceAsked |= chip_.received[i].ins == 0xA4 && chip_.received[i].data.size() == 11;
  }
  EXPECT_TRUE(licenceAsked) << "the reading went on with the driving licence";
}

// Terminal authentication leaves the data the terminal signed and its
// digest with the session's result record, where the XML and JSON writers
// read them.
TEST_F(AuthenticationTerminal, SignedDataAndDigestStayWithTheResult) {
  ASSERT_EQ(Process(Options("")), 1u);
  EXPECT_TRUE(chip_.Eac()->terminalAuthenticated);
  const RFIDList* list = RFIDChip().liveRecord.AccessControls;
  const TRFIDAccessControlInfo* ta = nullptr;
  for (uint32_t i = 0; list != nullptr && i < list->Count; ++i)
    if (auto* info = reinterpret_cast<const TRFIDAccessControlInfo*>(list->Items[i]); info->Type == acptTA) ta = info;
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(ta->Status, 1u);
  // The record is packed: its pointers are read into locals first.
  const uint8_t* signedData = ta->Data1.Data;
  const uint8_t* digestData = ta->Data2.Data;
  ASSERT_NE(signedData, nullptr);
  ASSERT_NE(digestData, nullptr);
  uint8_t digest[32];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest(signedData, ta->Data1.Length, digest, &length, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(std::vector<uint8_t>(digestData, digestData + ta->Data2.Length),
            std::vector<uint8_t>(digest, digest + length));
}

// Auxiliary data: the age and validity references go to the chip inside
// MSE:Set AT (67 { 73 { 06 OID, 53 date } }, signed with the challenge and
// accepted by libeac); VERIFY 80 20 80 00 with each OID follows, under
// secure messaging, and the chip answers from its holder data.
TEST_F(AuthenticationTerminal, AuxiliaryDataVerification) {
  chip_.received.clear();
  EXPECT_EQ(Process(Options("<AuxVerification_DateOfBirth>true</AuxVerification_DateOfBirth>"
                            "<AuxVerification_DateOfBirth_Data>19900101</AuxVerification_DateOfBirth_Data>"
                            "<AuxVerification_DateOfExpiry>true</AuxVerification_DateOfExpiry>")),
            1u);
  // MSE:Set AT for terminal authentication carries the auxiliary data.
  const chipemu::CardEmulator::Received* setAt = nullptr;
  for (const auto& r : chip_.received)
    if (r.ins == 0x22 && r.p1 == 0x81 && r.p2 == 0xA4) setAt = &r;
  ASSERT_NE(setAt, nullptr);
  // 67 { 73 { 06 validity, 53 today }, 73 { 06 age, 53 "19900101" } }.
  const std::vector<uint8_t> ageTemplate = {0x73, 0x15, 0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x01, 0x04,
                                            0x01, 0x53, 0x08, '1', '9', '9', '0', '0', '1', '0', '1'};
  const std::vector<uint8_t> validityStart = {0x67, 0x2E, 0x73, 0x15, 0x06, 0x09, 0x04, 0x00, 0x7F,
                                              0x00, 0x07, 0x03, 0x01, 0x04, 0x02, 0x53, 0x08};
  EXPECT_NE(std::search(setAt->data.begin(), setAt->data.end(), validityStart.begin(), validityStart.end()),
            setAt->data.end());
  EXPECT_NE(std::search(setAt->data.begin(), setAt->data.end(), ageTemplate.begin(), ageTemplate.end()),
            setAt->data.end());
  // Then VERIFY: age (born 1974-08-12, on or before 1990-01-01), then
  // validity today (expires 2036-12-31).
  const auto verify = Of(0x20);
  ASSERT_EQ(verify.size(), 2u);
  const std::vector<uint8_t> age = {0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x01, 0x04, 0x01};
  const std::vector<uint8_t> validity = {0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x01, 0x04, 0x02};
  for (const auto* v : verify) {
    EXPECT_EQ(v->cla, 0x80);
    EXPECT_EQ(v->p1, 0x80);
    EXPECT_EQ(v->p2, 0x00);
    EXPECT_TRUE(v->secure);
    ExpectAuthenticatedBefore(v);
  }
  EXPECT_EQ(verify[0]->data, age);
  EXPECT_EQ(verify[1]->data, validity);
  EXPECT_EQ(RFIDChip().liveRecord.DateOfBirth.Type, 1u);
  EXPECT_EQ(RFIDChip().liveRecord.DateOfExpiry.Type, 1u);

  // Born after the reference date: the chip answers 63 00 (the scenario
  // goes on, not strict); the community ID 02 76 04 is a prefix of the
  // holder's and is met.
  ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  QueueResources();
  chip_.received.clear();
  EXPECT_EQ(Process(Options("<AuxVerification_DateOfBirth>true</AuxVerification_DateOfBirth>"
                            "<AuxVerification_DateOfBirth_Data>19700101</AuxVerification_DateOfBirth_Data>"
                            "<AuxVerification_CommunityID>true</AuxVerification_CommunityID>"
                            "<AuxVerification_CommunityID_Data>02 76 04</AuxVerification_CommunityID_Data>")),
            1u);
  const auto second = Of(0x20);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]->data, age);
  EXPECT_EQ(second[1]->data,
            (std::vector<uint8_t>{0x06, 0x09, 0x04, 0x00, 0x7F, 0x00, 0x07, 0x03, 0x01, 0x04, 0x03}));
  EXPECT_EQ(RFIDChip().liveRecord.DateOfBirth.Type, 0x80006300u);
  EXPECT_EQ(RFIDChip().liveRecord.CommunityID.Type, 1u);
}

// After terminal authentication of the general procedure EF.CardSecurity
// (01 1D) is read in the master file; a privileged terminal reads
// EF.ChipSecurity (01 1B) next, an authentication terminal without that
// right does not. The reading goes on either way.
TEST_F(AuthenticationTerminal, PrivilegedTerminalAlsoReadsChipSecurity) {
  struct Case {
    bool privileged;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.privileged);
    ASSERT_EQ(Run(RFID_Command_Set_CurrentDevice, 0), 1u);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    QueueResources();
    chip_.received.clear();
    const std::string rights = std::string("<UniversalAccessRights>false</UniversalAccessRights>") +
                               "<Authorized_PrivilegedTerminal>" + (c.privileged ? "true" : "false") +
                               "</Authorized_PrivilegedTerminal>";
    EXPECT_EQ(Process(Options(rights)), 1u);
    bool cardSecurity = false, chipSecurityAfter = false;
    for (const auto& r : chip_.received) {
      if (r.ins != 0xA4) continue;
      if (r.data == std::vector<uint8_t>{0x01, 0x1D}) cardSecurity = true;
      if (r.data == std::vector<uint8_t>{0x01, 0x1B}) chipSecurityAfter = cardSecurity;
    }
    EXPECT_TRUE(cardSecurity);
    EXPECT_EQ(chipSecurityAfter, c.privileged);
  }
}

}  // namespace

// A chip that answers a bare 6A82 in the middle of DG2 under secure
// messaging and then plain data: the reading stops there. DG2's partial
// data are refused, nothing after it is asked for, and the session reports
// the loss.
TEST_F(Scenario, SecureMessagingLostMidReadEndsTheReading) {
  chip_.attacks.plainStatusMidRead = true;
  EXPECT_EQ(Process(Xml(chipemu::kSpecimenMrz)), RFID_LAYER6_SM_SESSION_LOST);
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  const TRFIDDataFile* dg1 = ScenarioFileOf(r, 1, 1);
  ASSERT_NE(dg1, nullptr);
  EXPECT_EQ(dg1->ReadingStatus, 1u) << "read before the loss";
  if (const TRFIDDataFile* dg2 = ScenarioFileOf(r, 1, 2)) {
    EXPECT_NE(dg2->ReadingStatus, 1u);
    EXPECT_EQ(dg2->FileData.Length, 0u) << "nothing of DG2 is kept";
  }
  const TRFIDDataFile* dg3 = ScenarioFileOf(r, 1, 3);
  EXPECT_TRUE(dg3 == nullptr || dg3->ReadingStatus != 1u);
  // The last command the chip saw is the protected READ BINARY it answered
  // in plain: the reader sent nothing after it.
  ASSERT_FALSE(chip_.received.empty());
  EXPECT_TRUE(chip_.received.back().secure);
  EXPECT_EQ(chip_.received.back().ins, 0xB0);
}

// PACE with the chip-authentication mapping only: the reading reads the
// master file's EF.CardSecurity before the application's EF.SOD (the same
// file identifier), and chip authentication is the check of the mapping's
// proof against the key EF.CardSecurity signs, with no MSE:Set AT of its
// own.
TEST_F(Scenario, PaceWithChipAuthenticationMappingReadsCardSecurity) {
  // Without terminal authentication on this chip, DG3 (behind it) is left
  // out.
  auto files = ScenarioPassport();
  files.erase(0x0103);
  chipemu::CardEmulator& chip = MappingOnlyChip(files);
  const auto infos = chip.SecurityInfosForCardSecurity();
  ASSERT_FALSE(infos.empty());
  const auto cardSecurity = chipemu::SignedSecurityInfos(infos);
  chip.SetMasterFile(0x011D, cardSecurity);
  const std::string pace = "<BaseSMProcedure>2</BaseSMProcedure><PACEPasswordType>2</PACEPasswordType>"
                           "<Password>500540</Password>";
  // The self-signed EF.CardSecurity chains to no trust anchor here:
  // passive authentication is left to the trust tests.
  EXPECT_EQ(Process("<RFIDTEST_OPTIONS><PassiveAuth>false</PassiveAuth>" + pace + "</RFIDTEST_OPTIONS>"), 1u);
  const TRFID_Session_Access& r = RFIDChip().liveRecord;
  const TRFIDDataFile* dg1 = ScenarioFileOf(r, 1, 1);
  ASSERT_NE(dg1, nullptr);
  EXPECT_EQ(dg1->ReadingStatus, 1u);
  // EF.CardSecurity was selected in the master file, before the
  // application.
  bool cardSecurityFirst = false;
  for (const auto& c : chip.received) {
    if (c.ins == 0xA4 && c.p1 == 0x04) break;
    cardSecurityFirst |= c.ins == 0xA4 && c.data == std::vector<uint8_t>{0x01, 0x1D};
  }
  EXPECT_TRUE(cardSecurityFirst);
  // Chip authentication was the check of the mapping's proof: no MSE:Set AT
  // for chip authentication (22 41 A4) went out, and the record passed.
  size_t caSetUps = 0;
  for (const auto& c : chip.received) caSetUps += c.ins == 0x22 && c.p1 == 0x41 && c.p2 == 0xA4 ? 1 : 0;
  EXPECT_EQ(caSetUps, 0u);
  const TRFIDAccessControlInfo* ca = nullptr;
  for (uint32_t i = 0; r.AccessControls != nullptr && i < r.AccessControls->Count; ++i)
    if (auto* c = reinterpret_cast<const TRFIDAccessControlInfo*>(r.AccessControls->Items[i]); c->Type == 3) ca = c;
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->Status, 1u);
}

namespace {

// The chip library's commands, with the security object taken as valid and
// the hash check of one data-group type answered as failed.
uint32_t gFailingHashType = 0;
uint32_t HashFailingCommand(uint32_t code, intptr_t parameter, intptr_t result) {
  const uint32_t rc = rfid::ExecuteCommand(code, parameter, result);
  if (code == RFID_Command_Session_PA_CheckSO) return 1;
  if (code == RFID_Command_Session_PA_CheckFile && parameter != 0 &&
      reinterpret_cast<const TRFIDDataFile*>(parameter)->Type == gFailingHashType)
    return 0x83000031u;  // RFID_Error_Session_PA_HashCheckFailed
  return rc;
}

// With strict processing a data group whose hash check fails ends the
// reading: the scenario answers the hash-check failure and reads no group
// after it. Without strict processing the reading goes on and answers 1.
TEST_F(Scenario, StrictReadingEndsAtAFailedGroupHash) {
  struct Case {
    bool strict;
    uint32_t result;
    bool dg2Read;
  } cases[] = {{false, 1u, true}, {true, 0x83000031u, false}};
  gFailingHashType = 1;  // DG1, the first group read
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strict);
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    chip_.received.clear();
    const uint32_t result = ReadWith(
        [&c](TRFIDOptions& options) {
          options.SetMRZ(chipemu::kSpecimenMrz);
          options.SetPassiveAuth(true);
          options.SetStrictProcessing(c.strict);
        },
        &HashFailingCommand);
    EXPECT_EQ(result, c.result);
    bool dg2Selected = false;
    for (const auto& r : chip_.received) dg2Selected |= r.ins == 0xA4 && r.data == std::vector<uint8_t>{0x01, 0x02};
    EXPECT_EQ(dg2Selected, c.dg2Read);
  }
}

}  // namespace

namespace {

// Whether the chip library's command reads the file 01 `low`.
bool ReadsFile(uint32_t code, intptr_t parameter, uint8_t low) {
  if (code != RFID_Command_Session_ReadFile || parameter == 0) return false;
  const auto* id = reinterpret_cast<const TRFIDFileIdentifier*>(parameter);
  return id->IdLength == 2 && id->Id[0] == 0x01 && id->Id[1] == low;
}

// The chip library's commands, with EF.CVCA of the ePassport taken as read.
uint32_t CvcaReadCommand(uint32_t code, intptr_t parameter, intptr_t result) {
  const uint32_t rc = rfid::ExecuteCommand(code, parameter, result);
  return ReadsFile(code, parameter, 0x1C) ? 1 : rc;
}

// DG3 behind terminal authentication on a chip whose terminal
// authentication fails: DG3 is not read, and without strict processing the
// reading goes on with the next application (the driving licence is
// selected) instead of ending after the ePassport.
TEST_F(Scenario, FailedTerminalAuthenticationForGuardedGroupsGoesOn) {
  chipemu::CardEmulator& chip = MappingOnlyChip(ScenarioPassport());
  chip.SetMasterFile(0x011D, chipemu::SignedSecurityInfos(chip.SecurityInfosForCardSecurity()));
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  ReadWith(
      [](TRFIDOptions& options) {
        options.SetPassiveAuth(false);
        options.SetBaseSMProcedure(2);
        options.SetPACEPasswordType(2);
        options.SetPassword("500540");
      },
      &CvcaReadCommand);
  const TRFIDDataFile* dg1 = ScenarioFileOf(RFIDChip().liveRecord, 1, 1);
  ASSERT_NE(dg1, nullptr);
  EXPECT_EQ(dg1->ReadingStatus, 1u);
  bool dg3Selected = false, licenceSelected = false;
  const std::vector<uint8_t> licence = {0xA0, 0x00, 0x00, 0x04, 0x56, 0x45, 0x44, 0x4C, 0x2D, 0x30, 0x31};
  for (const auto& c : chip.received) {
    dg3Selected |= c.ins == 0xA4 && c.data == std::vector<uint8_t>{0x01, 0x03};
    licenceSelected |= c.ins == 0xA4 && c.data == licence;
  }
  EXPECT_FALSE(dg3Selected) << "behind the failed terminal authentication";
  EXPECT_TRUE(licenceSelected) << "the reading goes on";
}

}  // namespace

namespace {

// The chip library's commands, with the answer of the last EF.COM read kept.
uint32_t gComResult = 0;
uint32_t ComWatchingCommand(uint32_t code, intptr_t parameter, intptr_t result) {
  const uint32_t rc = rfid::ExecuteCommand(code, parameter, result);
  if (ReadsFile(code, parameter, 0x1E)) gComResult = rc;
  return rc;
}

// An ePassport whose EF.COM cannot be read: without strict processing and
// without proceed-anyway mode the reading goes on with the other
// applications, and with nothing after it the reading answers the failed
// read, not success (no group of the ePassport could be read).
TEST_F(Scenario, UnreadableEfComIsTheResultOfTheReading) {
  auto files = ScenarioPassport();
  files.erase(0x011E);
  OwnChip(files);
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  gComResult = 0;
  const uint32_t result = ReadWith(
      [](TRFIDOptions& options) {
        options.SetMRZ(chipemu::kSpecimenMrz);
        options.SetPassiveAuth(false);
        options.SetRead_eDL(false);
      },
      &ComWatchingCommand);
  ASSERT_NE(gComResult, 0u) << "EF.COM was asked for";
  EXPECT_NE(gComResult, 1u);
  EXPECT_EQ(result, gComResult);
  EXPECT_EQ(ScenarioFileOf(RFIDChip().liveRecord, 1, 1), nullptr) << "no group without EF.COM";
}

// The host's files of the ePassport when the ePassport groups are not
// wished: the application is selected and the files are read, also when
// an earlier step of the reading failed without ending it (here the
// master file's EF.CardSecurity that PACE with chip-authentication mapping
// has the reading ask for, missing on this chip).
TEST_F(Scenario, UserFilesOfThePassportAfterAFailedEarlierRead) {
  chipemu::CardEmulator& chip = MappingOnlyChip(ScenarioPassport());
  ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
  ChipPresent();
  Process("<RFIDTEST_OPTIONS><PassiveAuth>false</PassiveAuth><BaseSMProcedure>2</BaseSMProcedure>"
          "<PACEPasswordType>2</PACEPasswordType><Password>500540</Password><Read_ePassport>false</Read_ePassport>"
          "<Read_eDL>false</Read_eDL><Read_User>true</Read_User>"
          "<UserFiles><File type=\"65537\" read=\"true\">01 01 </File></UserFiles></RFIDTEST_OPTIONS>");
  bool cardSecurityAsked = false;
  for (const auto& c : chip.received) cardSecurityAsked |= c.ins == 0xA4 && c.data == std::vector<uint8_t>{0x01, 0x1D};
  EXPECT_TRUE(cardSecurityAsked);
  const TRFIDDataFile* dg1 = ScenarioFileOf(RFIDChip().liveRecord, 1, 1);
  ASSERT_NE(dg1, nullptr) << "read as a user file";
  EXPECT_EQ(dg1->ReadingStatus, 1u);
}

}  // namespace

namespace {

// The scenario document goes to the chip log without its secrets: the
// password, the default CAN, PIN, PUK and SAI, the eSign PINs and the
// MIFARE keys never appear, and the MRZ only while the log keeps personal
// data.
TEST_F(Scenario, ScenarioDocumentIsLoggedWithoutItsSecrets) {
  EnableChipLog();
  ASSERT_EQ(RFIDLogger, nullptr) << "the chip log was off when the library started";
  const OwnChipLogger chipLogger(u"ScenarioTest");
  const auto logger = common::log::get_logger();
  ASSERT_TRUE(logger);
  const bool depersonalising = logger->depersonalize.load();
  for (bool depersonalise : {false, true}) {
    SCOPED_TRACE(depersonalise);
    logger->depersonalize = depersonalise;
    RFIDLogger->ResetAll();
    ASSERT_TRUE(RFIDCurrentReader()->ConnectCard());
    ChipPresent();
    Process(Xml(chipemu::kSpecimenMrz,
                "<Password>918273</Password><DefaultCAN>827364</DefaultCAN><DefaultPIN>736455</DefaultPIN>"
                "<DefaultPUK>4637281905</DefaultPUK><DefaultSAI>3728190546</DefaultSAI>"
                "<eSignPIN_Default>645546</eSignPIN_Default><eSignPIN_NewValue>554637</eSignPIN_NewValue>"
                "<MIFARE_KeyTable><Key>A1B2C3D4E5F6</Key></MIFARE_KeyTable>"));
    std::string log;
    TRFIDLogSection* s = RFIDLogger->CurrentSection();
    for (uint32_t i = 0; i < s->count; ++i) log += RFIDUtils::ToUtf8String(s->strings[i]) + "\n";
    ASSERT_NE(log.find("XML Scenario :"), std::string::npos);
    ASSERT_NE(log.find("PassiveAuth"), std::string::npos) << "the document is logged";
    for (const char* secret :
         {"918273", "827364", "736455", "4637281905", "3728190546", "645546", "554637", "A1B2C3D4E5F6"})
      EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find("L898902C3") == std::string::npos, depersonalise) << "the MRZ";
  }
  logger->depersonalize = depersonalising;
}

}  // namespace

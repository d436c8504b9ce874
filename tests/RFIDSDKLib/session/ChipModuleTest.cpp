// The in-library chip module through the module orchestrator: a reading of
// the software passport, the session as a container and its reparse, the
// session file, the option preparation and the settings step.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ChipModuleSupport.h"
#include "common/LogCapture.h"
#include "common/threads/RequestScope.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/session/rfid_module.h"
#include "dochelpers/checks/check_digits.h"
#include "chipemu/card_emulator.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/ProcessParams.h"
#include "procmgr/chip_status.h"
#include "procmgr/helpers/chip_data_helpers.h"
#include "procmgr/json_utils.h"
#include "procmgr/overall_status.h"
#include "RFIDSDKLib/results/rfid_session_records.h"
#include "results/rcl_holder.h"
#include "results/records/barcode_records.h"
#include "results/records/status_records.h"
#include "Scratch.h"

namespace {

using nlohmann::json;

class ChipModule : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("chipmodule-" + std::to_string(::getpid()) + "-" +
            tavrin_test::ScratchTestName());
    passport_ = std::make_unique<ChipModulePassport>(dir_.string() + "-chip");
    orchestrator_.RegisterModule<CRFID>();
    ASSERT_EQ(Call(12520), 0);
    ASSERT_TRUE(passport_->Connect());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    orchestrator_.UnregisterModule<CRFID>();
    passport_.reset();
    std::filesystem::remove_all(dir_);
  }
  static uint32_t Run(uint32_t command, intptr_t parameter = 0, intptr_t result = 0) {
    return rfid::ExecuteCommand(command, parameter, result);
  }
  static uint32_t Get32(uint32_t command) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(Run(command, 0, reinterpret_cast<intptr_t>(&value)), 1u);
    return value;
  }
  int Call(int command, const std::string& text = "", const TResultContainerList* input = nullptr,
           TResultContainerList** output = nullptr, char** outputText = nullptr) {
    return orchestrator_.Call(command, input, text.empty() ? nullptr : text.c_str(), output, outputText);
  }
  static std::string ReadingRequest() {
    json request;
    request["RFIDTEST_OPTIONS"]["MRZ"] = std::string(chipemu::kSpecimenMrz);
    request["RFIDTEST_OPTIONS"]["PassiveAuth"] = "true";
    return request.dump();
  }
  static std::vector<uint32_t> Types(const TResultContainerList* list) {
    std::vector<uint32_t> types;
    for (uint32_t i = 0; list != nullptr && i < list->Count; ++i) types.push_back(list->List[i].result_type);
    return types;
  }

  std::filesystem::path dir_;
  std::unique_ptr<ChipModulePassport> passport_;
  common::modularity::ModuleOrchestrator orchestrator_;
};

TEST_F(ChipModule, ReadsThePassportAndHandsOutTheContainers) {
  TResultContainerList* output = nullptr;
  ASSERT_EQ(Call(12501, ReadingRequest(), nullptr, &output), 1);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(Types(output), (std::vector<uint32_t>{105, 102, 103, 104, 101}));
  TResultContainerList* text = nullptr;
  EXPECT_EQ(Call(12514, "", nullptr, &text), 0);
  EXPECT_EQ(Types(text), (std::vector<uint32_t>{102}));
  EXPECT_EQ(Call(12999), 1) << "a command the module does not have";
}

// A raw exchange record as callers build it: kind, the three answer
// members the module fills, the command length and the bytes.
std::vector<uint8_t> RawRecord(const std::vector<uint8_t>& command) {
  std::vector<uint8_t> storage(offsetof(TRFIDRawApdu, Command) + command.size() + 1);
  auto* record = reinterpret_cast<TRFIDRawApdu*>(storage.data());
  record->Kind = 1;
  record->CommandLength = static_cast<uint16_t>(command.size());
  std::copy(command.begin(), command.end(), storage.begin() + offsetof(TRFIDRawApdu, Command));
  return storage;
}

TEST_F(ChipModule, RawCommandsReachTheChipAndAnswerInTheRecord) {
  const struct {
    const char* name;
    std::vector<uint8_t> command;
    uint16_t statusWord;
    uint32_t responseLength;
  } rows[] = {
      {"select the passport application", {0x00, 0xA4, 0x04, 0x0C, 0x07, 0xA0, 0x00, 0x00, 0x02, 0x47, 0x10, 0x01},
       0x9000, 0},
      {"get challenge", {0x00, 0x84, 0x00, 0x00, 0x08}, 0x9000, 8},
      {"an instruction the chip does not know", {0x00, 0xFE, 0x00, 0x00}, 0x6D00, 0},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> storage = RawRecord(row.command);
    auto* record = reinterpret_cast<TRFIDRawApdu*>(storage.data());
    ASSERT_EQ(Call(12528, "", reinterpret_cast<const TResultContainerList*>(record)), 1) << row.name;
    EXPECT_EQ(+record->StatusWord, row.statusWord) << row.name;
    EXPECT_EQ(+record->ResponseLength, row.responseLength) << row.name;
    if (row.responseLength > 0) EXPECT_NE(+record->Response, nullptr) << row.name;
  }
  EXPECT_EQ(Call(12528), static_cast<int>(RFID_Error_InvalidParameter)) << "no record";
  // Once the chip library is freed the command is not available.
  ASSERT_EQ(rfid::Free(), 1u);
  std::vector<uint8_t> storage = RawRecord({0x00, 0x84, 0x00, 0x00, 0x08});
  EXPECT_EQ(Call(12528, "", reinterpret_cast<const TResultContainerList*>(storage.data())),
            static_cast<int>(RFID_Error_NotAvailable));
  // Without a reader the selection that failed gives the answer (the
  // simulated reader unplugged, so that a reader the machine's own PC/SC
  // service lists meanwhile plays no part).
  passport_->Unplug();
  ASSERT_EQ(Call(12520), 0);
  EXPECT_EQ(Call(12528, "", reinterpret_cast<const TResultContainerList*>(storage.data())),
            static_cast<int>(RFID_Error_PCSC_ReaderNotAvailable));
}

TEST_F(ChipModule, SessionContainerReparsesAndIsStoredPrivately) {
  ASSERT_EQ(Call(12501, ReadingRequest()), 1);
  TResultContainerList* output = nullptr;
  ASSERT_EQ(Call(12510, "", nullptr, &output), 0);
  ASSERT_EQ(Types(output), (std::vector<uint32_t>{48}));
  std::vector<uint8_t> stored(output->List[0].buffer, output->List[0].buffer + output->List[0].buf_length);
  ASSERT_EQ(std::string(stored.begin(), stored.begin() + 8), "RFID 6.6");

  // Reparse from the container the host kept.
  TResultContainer session{};
  session.result_type = 48;
  session.buf_length = static_cast<uint32_t>(stored.size());
  session.buffer = stored.data();
  TResultContainerList input{1, &session};
  TResultContainerList* reparsed = nullptr;
  EXPECT_EQ(Call(12509, "{}", &input, &reparsed), 0);
  EXPECT_EQ(Types(reparsed), (std::vector<uint32_t>{105, 102, 103, 104, 101}));
  EXPECT_TRUE(ChipModulePassport::VirtualRecordInUse());

  // The session file: only below the private debug root of the user's
  // local data folder (pointed into the test's folder), owner only; a
  // refusal or failure is an answer, not silence. A host's custom request
  // names the folder below the root as the host does.
  const char* kept = std::getenv("XDG_DATA_HOME");
  const std::string keptHome = kept != nullptr ? kept : "";
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  const auto root = dir_ / "data" / "Tavrin" / "Logs";
  std::filesystem::create_directories(root);
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::ofstream(root / "plain") << "x";
  std::filesystem::create_directories(dir_ / "outside");
  std::filesystem::create_directory_symlink(dir_ / "outside", root / "link");
  for (const bool request : {false, true}) {
    SCOPED_TRACE(request ? "within a custom request" : "from the host");
    std::optional<common::threads::RequestScope> scope;
    if (request) scope.emplace();
    const auto folder = root / (request ? "request-sessions" : "sessions");
    EXPECT_EQ(Call(12515, json{{"sessionLogFolder", folder.string()}}.dump()), 0);
    struct stat st{};
    ASSERT_EQ(::stat((folder / "RFID_Session.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& refused : {root / "plain", dir_ / "outside", root / "link", root / ".." / ".." / "escape"}) {
      SCOPED_TRACE(refused.string());
      EXPECT_NE(Call(12515, json{{"sessionLogFolder", refused.string()}}.dump()), 0);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "outside"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "escape"));
  if (kept != nullptr)
    ::setenv("XDG_DATA_HOME", keptHome.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(ChipModule, SettingsStep) {
  struct Case {
    const char* name;
    json options;
    int result;
    uint32_t level;  // the data-processing level afterwards
  } cases[] = {
      {"boolean sends nothing", {{"StrictProcessing", true}}, 0, 0},
      {"integer is sent", {{"StrictProcessing", 1}}, 0, 1},
      {"not a key", {{"Read_SAM", true}}, 0, 0},
      {"refused value", {{"ProfilerType", 9}}, static_cast<int>(RFID_Error_InvalidParameter), 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(RFID_Command_SetDataProcessingLevel, 0), 1u);
    EXPECT_EQ(Call(12518, json{{"RFIDTEST_OPTIONS", c.options}}.dump()), c.result) << c.name;
    EXPECT_EQ(Get32(RFID_Command_GetDataProcessingLevel), c.level) << c.name;
  }
  EXPECT_EQ(Call(12518, json{{"RFIDTEST_OPTIONS", json::object()}}.dump()), 2);
  EXPECT_EQ(Call(12518, json{{"Other", 1}}.dump()), 2);
  EXPECT_EQ(Call(12522), static_cast<int>(RFID_Error_InvalidParameter));
  EXPECT_EQ(Call(12524, "<a/>"), static_cast<int>(RFID_Error_InvalidParameter)) << "no output text";
}

std::vector<uint8_t> TestData(const std::string& name) {
  std::ifstream in(std::string(TAVRIN_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Byte arrays handed over as PKD resources (the list index names the
// resource type; other containers are passed over): a CSCA and its document
// signer go into the store, where the look-up by the signer's names finds
// the signer and copies it into the holder the request hands over.
TEST_F(ChipModule, PkdResourcesAndTheCertificateLookUp) {
  std::vector<uint8_t> csca = TestData("pki/csca_ec.der"), ds = TestData("pki/ds_ec.der"), junk = {1, 2, 3};
  ASSERT_FALSE(csca.empty());
  ASSERT_FALSE(ds.empty());
  auto byteArray = [](std::vector<uint8_t>& bytes, uint32_t resourceType) {
    return TResultContainer{64, 0, static_cast<uint32_t>(bytes.size()), bytes.data(), 0, nullptr, resourceType, 0};
  };
  std::vector<TResultContainer> resources{byteArray(csca, 0), TResultContainer{1, 0, 3, junk.data(), 0, nullptr, 0, 0},
                                          byteArray(ds, 0)};
  const TResultContainerList good{static_cast<uint32_t>(resources.size()), resources.data()};
  EXPECT_EQ(Call(12516, "", &good), 0);
  EXPECT_EQ(Get32(RFID_Command_Get_TrustedPKD), 1u) << "the PKD's anchors are trusted";
  std::vector<TResultContainer> bad{byteArray(junk, 0)};
  const TResultContainerList refused{1, bad.data()};
  EXPECT_EQ(Call(12516, "", &refused), -1) << "bytes that are no certificate";

  const json named = {{"countryCode", "UT"}, {"issuedBy", "Test CSCA P-256"}, {"issuedTo", "Test DS P-256"}};
  const json unknown = {{"countryCode", "UT"}, {"issuedBy", "Test CSCA P-256"}, {"issuedTo", "Nobody"}};
  const struct Case {
    const char* what;
    json request;
    bool handOver;
    int result;
    std::vector<uint8_t> found;
  } cases[] = {
      {"the signer by its names", named, true, 1, ds},
      {"a signer the store does not hold", unknown, true, static_cast<int>(RFID_Error_NotAvailable), {}},
      {"no holder handed over", named, false, 2, {}},
  };
  for (const Case& c : cases) {
    common::container::RclHolder answer, input;
    if (c.handOver) input.addHolderContainer(&answer);
    TResultContainer other{1, 0, 3, junk.data(), 0, nullptr, 0, 0};
    input.add(other);
    EXPECT_EQ(Call(12526, c.request.dump(), &input.list()), c.result) << c.what;
    std::vector<uint8_t> got;
    for (TResultContainer* container : answer.getAll())
      if (container->result_type == 64) got.assign(container->buffer, container->buffer + container->buf_length);
    EXPECT_EQ(got, c.found) << c.what;
  }
  EXPECT_EQ(Call(12526, named.dump()), 2) << "no input";
}

// A seal read from a barcode goes to the seal check: the first barcode
// field with decoded data, over all barcode containers.
TEST_F(ChipModule, SealOfABarcodeIsChecked) {
  std::vector<uint8_t> seal = TestData("seals/vds_v3.bin"), notSeal = {0x01, 0x02};
  ASSERT_FALSE(seal.empty());
  auto fieldOf = [](std::vector<uint8_t>& bytes, TBarCodeModule& module) {
    TDocBarCodeField field{};
    module = TBarCodeModule{0, static_cast<int32_t>(bytes.size()), bytes.data(), 0, 0};
    field.bcCountModule = bytes.empty() ? 0 : 1;
    field.bcDataModule = bytes.empty() ? nullptr : &module;
    return field;
  };
  const struct Case {
    const char* what;
    std::vector<uint8_t> data;
    bool barcodes;
    int result;
    bool collected;
    uint32_t length = sizeof(TDocBarCodeInfo);
  } cases[] = {
      {"a seal", seal, true, 0, true},
      {"a seal as the barcode module stores it", seal, true, 0, true, 8},
      {"bytes that are no seal", notSeal, true, 2, true},
      {"a barcode without decoded data", {}, true, 2, false},
      {"no barcode container", seal, false, 0, false},
  };
  for (const Case& c : cases) {
    // A field without decoded data comes first and is passed over.
    std::vector<uint8_t> data = c.data;
    TBarCodeModule module{};
    TDocBarCodeField fields[2] = {TDocBarCodeField{}, fieldOf(data, module)};
    TDocBarCodeInfo info{2, fields};
    TResultContainer container{c.barcodes ? 5u : 1u, 0, c.length, reinterpret_cast<uint8_t*>(&info), 0, nullptr, 0, 0};
    const TResultContainerList input{1, &container};
    TResultContainerList* output = nullptr;
    EXPECT_EQ(Call(12519, "", &input, &output), c.result) << c.what;
    EXPECT_EQ(output != nullptr, c.collected) << c.what;
    if (output != nullptr) EXPECT_EQ(Types(output), (std::vector<uint32_t>{105, 102, 103, 104, 101})) << c.what;
  }
}

TEST(ChipModuleOptions, LoggedOptionsHoldNoSecrets) {
  const json options = {{"MRZ", "P<UTOERIKSSON"},      {"Password", "123456"}, {"DefaultPIN", "4711"},
                        {"eSignPIN_Default", "0815"}, {"tccParams", {{"pfx", "secret"}}}, {"ProfilerType", 2}};
  const std::string logged = CRFID::redactedOptions(options);
  for (const char* secret : {"ERIKSSON", "123456", "4711", "0815", "secret"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
  EXPECT_NE(logged.find("\"ProfilerType\":2"), std::string::npos);
}

TEST(ChipModuleOptions, MrzFromFields) {
  json o = {{"DocumentNumber", "AB1234567890"}, {"DateOfBirth", "740812"}, {"DateOfExpiry", "120415"}};
  const std::string mrz = CRFID::generateMrzFromFields(o);
  ASSERT_EQ(mrz.size(), 90u);
  EXPECT_EQ(mrz.substr(5, 14), "AB1234567<890" + std::to_string(CalcMrzCheckDigit("AB1234567890")));
  EXPECT_EQ(mrz.substr(30, 7), "740812" + std::to_string(CalcMrzCheckDigit("740812")));
  EXPECT_EQ(mrz.substr(38, 7), "120415" + std::to_string(CalcMrzCheckDigit("120415")));
  EXPECT_EQ(CRFID::generateMrzFromFields({{"DocumentNumber", "L898902C3"}, {"DateOfBirth", "740812"}}), "");
  EXPECT_EQ(CRFID::generateMrzFromFields(
                {{"DocumentNumber", "l898902c3"}, {"DateOfBirth", "740812"}, {"DateOfExpiry", "120415"}}),
            "");
  const std::string shortNumber = CRFID::generateMrzFromFields(
      {{"DocumentNumber", "L898902C3"}, {"DateOfBirth", "740812"}, {"DateOfExpiry", "120415"}});
  EXPECT_EQ(shortNumber.substr(5, 10), "L898902C36");
}

TEST(ChipModuleOptions, AccessDataAndAmendments) {
  struct Case {
    const char* name;
    json options;
    bool reparse;
    std::vector<std::string> items;
  } cases[] = {
      {"Ukrainian TD3 with proceed",
       {{"MRZ", std::string("P<UKR") + std::string(83, '<')}, {"applyAmendments", true}, {"proceedReadingAlways", true}},
       false,
       {"BlockMasterFileSelection", "ProceedAnyway"}},
      {"Israeli reparse",
       {{"MRZ", std::string("P<ISR") + std::string(83, '<')}},
       true,
       {"ImmDIsraelSOD", "ImmDIsraelSOD_2", "ImmDIsraelSOD", "ImmDIsraelSOD_2"}},
      {"nothing asked", {{"MRZ", std::string("P<ISR") + std::string(83, '<')}}, false, {}},
  };
  for (const auto& c : cases) {
    std::string text = json{{"RFIDTEST_OPTIONS", c.options}}.dump();
    const std::string before = text;
    CRFID::prepareScenarioOptions(text, nullptr, c.reparse);
    const json after = json::parse(text);
    std::vector<std::string> items;
    if (after["RFIDTEST_OPTIONS"].contains("Amendments"))
      for (int i = 1; after["RFIDTEST_OPTIONS"]["Amendments"].contains("Item" + std::to_string(i)); ++i)
        items.push_back(after["RFIDTEST_OPTIONS"]["Amendments"]["Item" + std::to_string(i)]);
    EXPECT_EQ(items, c.items) << c.name;
    if (c.items.empty()) EXPECT_EQ(text, before) << c.name << ": unchanged text";
  }
  // No key at all: the MRZ is generated, else the MRZ hash is taken.
  json fields = {{"DocumentNumber", "L898902C3"}, {"DateOfBirth", "740812"}, {"DateOfExpiry", "120415"}};
  EXPECT_TRUE(CRFID::completeAccessData(fields, nullptr));
  EXPECT_EQ(fields["PACEPasswordType"], 1);
  EXPECT_EQ(fields["MRZ"].get<std::string>().size(), 90u);
  json hash = {{"MRZHash", "00112233"}};
  EXPECT_TRUE(CRFID::completeAccessData(hash, nullptr));
  EXPECT_EQ(hash["MRZ"], "00112233");
  EXPECT_EQ(hash["PACEPasswordType"], 7);
  json given = {{"Password", "123456"}};
  EXPECT_FALSE(CRFID::completeAccessData(given, nullptr));
}

}  // namespace

// The chip half of the overall status of a real reading of the software
// passport: BAC passes; its document signer chains to no CSCA the library
// trusts (0x90000117 on the signer), so passive authentication, and with
// it the chip verdict, fails under the default sensitive codes.
TEST_F(ChipModule, StatusOfTheReadingFailsAnUntrustedSigner) {
  TResultContainerList* output = nullptr;
  ASSERT_EQ(Call(12501, ReadingRequest(), nullptr, &output), 1);
  common::container::RclHolder results(output);
  const TRFID_Session_Access* session = rclhelp::getRfidSessionData(&results.list());
  ASSERT_NE(session, nullptr);
  bool untrusted = false;
  for (uint32_t i = 0; session->SecurityObjects != nullptr && i < session->SecurityObjects->Count; ++i) {
    const auto* object = reinterpret_cast<const TRFIDSecurityObject*>(session->SecurityObjects->Items[i]);
    for (uint32_t j = 0; object != nullptr && object->SignerInfos != nullptr && j < object->SignerInfos->Count; ++j) {
      const auto* signer = reinterpret_cast<const RFIDSignerInfoEx*>(object->SignerInfos->Items[j]);
      for (uint32_t k = 0; signer->Notifications != nullptr && k < signer->Notifications->Count; ++k)
        untrusted = untrusted || (signer->Notifications->Items[k] & 0xFFFFFFFFu) == 0x90000117u;
    }
  }
  EXPECT_TRUE(untrusted);
  TStatusResult record{};
  status::generateStatus(results, ProcessParams(), record);
  EXPECT_EQ(record.detailsRFID.BAC, 1);
  EXPECT_EQ(record.detailsRFID.PA, 0);
  EXPECT_EQ(record.rfid, 0);
  EXPECT_EQ(record.overallStatus, 0);
  const std::vector<uint32_t> sensitive = ChipStatusSensitiveCodesSnapshot();
  EXPECT_NE(std::find(sensitive.begin(), sensitive.end(), 0x90000117u), sensitive.end());
}

// A request that ignores the code, in its JSON text or in the input's
// process-parameters container (which the text then lacks): logged as a
// warning, and only that request's list lacks it; the untrusted signer
// still fails.
TEST_F(ChipModule, IgnoredCodesHoldForTheirRequestOnly) {
  json ignoring = json::parse(ReadingRequest());
  ignoring["processParam"]["rfid"]["paIgnoreNotificationCodes"] = json::array({0x90000117u});
  Json::Value parameters = rclhelp::jsonFromStdString(ignoring.dump());
  ASSERT_TRUE(parameters.isObject());
  TResultContainer container{};
  container.result_type = 51;
  container.buf_length = 8;
  container.buffer = reinterpret_cast<uint8_t*>(&parameters);
  TResultContainerList withParameters{1, &container};
  const struct {
    const char* name;
    std::string text;
    const TResultContainerList* input;
  } rows[] = {
      {"in the JSON text", ignoring.dump(), nullptr},
      {"in the process-parameters container", ReadingRequest(), &withParameters},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TResultContainerList* output = nullptr;
    tavrin_test::LogCapture log;
    ASSERT_EQ(Call(12501, row.text, row.input, &output), 1);
    EXPECT_EQ(log.count("notification codes ignored by the request: 0x90000117"), 1u);
    const std::vector<uint32_t> mine = ChipStatusSensitiveCodesSnapshot();
    EXPECT_EQ(std::find(mine.begin(), mine.end(), 0x90000117u), mine.end());
    std::vector<uint32_t> others;
    std::thread([&others] { others = ChipStatusSensitiveCodesSnapshot(); }).join();
    EXPECT_NE(std::find(others.begin(), others.end(), 0x90000117u), others.end());
    common::container::RclHolder again(output);
    TStatusResult second{};
    status::generateStatus(again, ProcessParams(), second);
    EXPECT_EQ(second.detailsRFID.PA, 0);
    clearRequestChipStatusSensitiveCodes();
    ASSERT_TRUE(passport_->Connect());
  }
}

// What the reparse command takes: a session container, else (also when the
// session does not load) the travel credential's virtual component; with
// neither an error is logged and no output is given.
TEST_F(ChipModule, ReparseFallsBackToTheVirtualComponent) {
  ASSERT_EQ(Call(12501, ReadingRequest()), 1);
  TResultContainerList* vc = nullptr;
  ASSERT_EQ(Call(12527, "", nullptr, &vc), 1);
  ASSERT_EQ(Types(vc), (std::vector<uint32_t>{109}));
  std::vector<uint8_t> component(vc->List[0].buffer, vc->List[0].buffer + vc->List[0].buf_length);
  std::vector<uint8_t> damaged = {'R', 'F', 'I', 'D', ' ', '6', '.', '6', 0x01, 0x02, 0x03};
  TResultContainer session{};
  session.result_type = 48;
  session.buf_length = static_cast<uint32_t>(damaged.size());
  session.buffer = damaged.data();
  TResultContainer dtc{};
  dtc.result_type = 109;
  dtc.buf_length = static_cast<uint32_t>(component.size());
  dtc.buffer = component.data();
  TResultContainer both[] = {session, dtc};
  TResultContainer other{};
  other.result_type = 18;
  const struct {
    const char* name;
    TResultContainerList input;
    bool output;
    size_t errors;
  } rows[] = {
      {"a session that does not load and a virtual component", {2, both}, true, 0},
      {"a virtual component alone", {1, &dtc}, true, 0},
      {"a session that does not load alone", {1, &session}, false, 0},
      {"neither", {1, &other}, false, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tavrin_test::LogCapture log;
    TResultContainerList* output = nullptr;
    EXPECT_EQ(Call(12509, "", &row.input, &output), 0);
    EXPECT_EQ(output != nullptr, row.output);
    if (row.output) {
      EXPECT_EQ(Types(output), (std::vector<uint32_t>{105, 102, 103, 104, 101}));
    }
    EXPECT_EQ(log.count("No containers to reparse found!"), row.errors);
  }
}

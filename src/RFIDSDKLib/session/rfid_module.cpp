// The in-library chip module.
#include "RFIDSDKLib/session/rfid_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <set>

#include "RFIDSDKLib/rfid_codes.h"
#include "common/log/logger.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/session/rfid_chip_lifetime.h"
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_module_requests.h"
#include "RFIDSDKLib/session/rfid_options.h"
#include "RFIDSDKLib/session/rfid_requests.h"
#include "RFIDSDKLib/session/rfid_session_data.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "dochelpers/checks/check_digits.h"
#include "modularity/RecognitionTables.h"
#include "results/records/chip_data_records.h"
#include "procmgr/chip_status.h"
#include "procmgr/container_helpers.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"

// The PA-sensitive codes set by RFID_Initialize (the chip interface's
// state, whose reader types this file does not see).
const std::vector<uint32_t>& RFIDDefaultSensitiveCodes();

namespace {

using nlohmann::json;

constexpr uint32_t kResultTypeBarCodesText = 18;
constexpr uint32_t kResultTypeMrzOcr = 3;
constexpr uint32_t kResultTypeVisualOcr = 17;
constexpr uint32_t kResultTypeRfidSession = 48;
constexpr uint32_t kResultTypeDtcVc = 109;
constexpr uint32_t ftMrzStrings = 51;
constexpr uint32_t ftMrzStringsIcaoRfid = 464;
constexpr uint32_t ftCardAccessNumber = 159;
constexpr uint32_t ftEfCardAccess = 692;

// Keys whose values never reach a log: the options holding secrets
// (passwords, PINs, keys), the MRZ and the document's MRZ fields, and the
// parameters of the signing service.
bool Secret(const std::string& key) {
  static const std::set<std::string> keys = {"MRZ",         "MRZHash",     "DocumentNumber", "DateOfBirth",
                                             "DateOfExpiry", "CardAccess", "tccParams"};
  return TRFIDOptions::SecretKey(key) || keys.count(key) != 0;
}

std::string TextOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
bool FlagOf(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_integer()) return it->get<int64_t>() != 0;
  return false;
}

std::string FieldText(const TResultContainerList* input, uint32_t resultType, uint32_t fieldType) {
  return input != nullptr ? rclhelp::getFieldTextFromList(input, resultType, fieldType) : std::string();
}

// The request: the input's process-parameters container, or else the JSON
// text; null when neither gives one.
json RequestOf(const TResultContainerList* input, const char* text) {
  common::container::RclHolder holder;
  if (input != nullptr) holder.addReferencesFromList(input);
  const Json::Value request = rclhelp::getProcessParams(holder, text);
  if (request.isNull()) return json();
  return json::parse(rclhelp::jsonToCompactString(request), nullptr, false);
}

// The request's processing parameters: the PA-sensitive codes and whether
// results come with their XML.
void ReadProcessParams(const TResultContainerList* input, const char* text, bool& xmlResults) {
  // The request's effective list: the configured codes less the request's
  // ignored ones. It is kept for this thread's request only, so that a
  // request running at the same time never reads another's ignored codes.
  std::vector<uint32_t> effective = ChipStatusWorkingCodesSnapshot();
  xmlResults = false;
  const auto apply = [&effective]() { setRequestChipStatusSensitiveCodes(effective); };
  const json request = RequestOf(input, text);
  if (!request.is_object()) return apply();
  const auto params = request.find("processParam");
  if (params == request.end() || !params->is_object()) return apply();
  xmlResults = FlagOf(*params, "xmlResults");
  const auto rfid = params->find("rfid");
  if (rfid == params->end() || !rfid->is_object()) return apply();
  const auto ignore = rfid->find("paIgnoreNotificationCodes");
  if (ignore == rfid->end() || !ignore->is_array()) return apply();
  std::vector<uint32_t> codes;
  std::string listed;
  for (const auto& code : *ignore) {
    if (!code.is_number_integer()) continue;
    codes.push_back(static_cast<uint32_t>(code.get<int64_t>()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%s0x%08X", listed.empty() ? "" : " ", codes.back());
    listed += hex;
  }
  if (!codes.empty())
    common::log::get_logger()->log("RFID", common::log::level::Warning,
                                   "notification codes ignored by the request: {}", listed);
  effective = RFIDCodes_Difference(effective, codes);
  apply();
}

}  // namespace

CRFID::CRFID()
    : IProcessFunction({205, 206, 12520, 12521, 203, 204, 12501, 12502, 12508, 12513, 12514, 12516, 12517, 12510,
                        12509, 12515, 12518, 12519, 12525, 12522, 12523, 12524, 12526, 12527, 12528}) {
  using moduleprocessgl::CommandData;
  // The signature check takes a counted block of the signed parts and
  // leaves its result record; the raw command exchange reads and fills one
  // command record.
  DeclareData(12525, CommandData::Record, CommandData::Record);
  DeclareData(12528, CommandData::Record, CommandData::List);
  // Callable with data read from a JSON text: the result, session and
  // generated-credential queries answer with the module's list; the
  // certificates come as the list's byte arrays, the seals as its barcode
  // results; the start, the service and reprocessing settings read JSON
  // parameters; the session is written only below the private debug root.
  // Refused: the scenario (12501), the reparse (12509) and the options
  // (12518) read the files their options name (the certificate folders
  // PKD_PA and PKD_EAC, the terminal's certificate, the sector keys);
  // 12524 reads the text as XML and answers through the text slot; 12525
  // and 12528 read records of their own, 12526 a holder at the address of a
  // container.
  DeclareCallable({12502, 12508, 12510, 12513, 12514, 12515, 12516, 12517, 12519, 12520, 12521, 12522, 12523,
                   12527});
  // The commands that answer the chip interface's code answer its no-error
  // (1) when they did their work: the start with settings, the service and
  // reprocessing settings; the travel credential's generation answers 1
  // with its copy too.
  DeclareSuccess({12520, 12522, 12523, 12527}, {static_cast<int>(RFID_Error_NoError)});
  // The result and session queries and the seal check answer 0 also when
  // there is nothing to give (no chip read, no session, no seal checked):
  // what they leave in the output is their work done.
  DeclareSuccessWithOutput({12508, 12510, 12513, 12514, 12519}, {0});
}

CRFID::~CRFID() {
  output_.clear();
  // A library unloading without the chip ever used has nothing to free.
  if (RFIDChipExists()) rfid::Free();
  output_.clear();
}

void CRFID::collectResults() {
  output_.clear();
  for (uint32_t type : {105u, 102u, 103u, 104u, 101u}) {
    const intptr_t c = rfid::CheckResult(type, xmlResults_ ? 5 : 0, 0);
    if (c > 0) output_.add(*reinterpret_cast<const TResultContainer*>(c));
  }
}

int CRFID::saveSessionData(std::vector<uint8_t>& data) {
  data.clear();
  const intptr_t c = rfid::CheckResult(104, 0, 0);
  if (c <= 0) return 2;
  const auto* container = reinterpret_cast<const TResultContainer*>(c);
  if (container->buffer == nullptr) return 2;
  TDocBinaryInfo info;
  std::memcpy(&info, container->buffer, sizeof info);
  if (info.pArrayFields == nullptr) return 2;
  const void* session = nullptr;
  for (uint32_t i = 0; i < info.nFields; ++i) {
    TDocBinaryField field;
    std::memcpy(&field, &info.pArrayFields[i], sizeof field);
    if (field.FieldType == 701 && field.Buffer != nullptr) {
      session = field.Buffer;
      break;
    }
  }
#pragma pack(push, 4)
  struct {
    uint8_t* data;
    uint32_t size;
  } block{nullptr, 0};
#pragma pack(pop)
  rfid::ExecuteCommand(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block),
                       reinterpret_cast<intptr_t>(session));
  if (block.size != 0) {
    data.resize(block.size);
    block.data = data.data();
    if (rfid::ExecuteCommand(RFID_Command_Session_SaveData, reinterpret_cast<intptr_t>(&block),
                             reinterpret_cast<intptr_t>(session)) != 1)
      data.clear();
  }
  return 0;
}

std::string CRFID::generateMrzFromFields(const nlohmann::json& options) {
  TRFIDLogScope scope(u"generateMrzFromFields");
  std::string mrz(90, '<');
  const struct {
    const char* key;
    size_t at;
    size_t length;
  } fields[] = {{"DocumentNumber", 5, 9}, {"DateOfBirth", 30, 6}, {"DateOfExpiry", 38, 6}};
  for (const auto& f : fields) {
    const std::string value = TextOf(options, f.key);
    if (value.empty()) {
      RFIDLog_Printf(0, nullptr, 0, "invalid input data!");
      return {};
    }
    const bool valid = std::all_of(value.begin(), value.end(),
                                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '<'; });
    const int32_t check = valid ? CalcMrzCheckDigit(value) : 10;
    if (check > 9) {
      RFIDLog_Printf(0, nullptr, 0, "error in checkdigit calculation for %s!", f.key);
      return {};
    }
    if (f.length == 9 && value.size() >= 10) {
      // The long document number: 9 characters, a filler, the rest and the
      // check digit of the whole number in the optional data.
      const std::string written = value.substr(0, 9) + "<" + value.substr(9) + static_cast<char>('0' + check);
      mrz.replace(f.at, std::min(written.size(), size_t{25}), written.substr(0, 25));
    } else {
      std::string padded = value.substr(0, f.length);
      padded.resize(f.length, '<');
      mrz.replace(f.at, f.length, padded);
      mrz[f.at + f.length] = static_cast<char>('0' + check);
    }
  }
  if (!RFIDLog_Depersonalising()) RFIDLog_Printf(0, nullptr, 0, "mrz generated successfully : %s", mrz.c_str());
  return mrz;
}

bool CRFID::completeAccessData(nlohmann::json& options, const TResultContainerList* input) {
  bool changed = false;
  bool cardAccessStored = false;
  if (TextOf(options, "CardAccess").empty()) {
    const std::string cardAccess = FieldText(input, kResultTypeBarCodesText, ftEfCardAccess);
    if (!cardAccess.empty()) {
      options["CardAccess"] = cardAccess;
      changed = cardAccessStored = true;
    }
  }
  if (TextOf(options, "MRZ").empty() && TextOf(options, "Password").empty()) {
    std::string mrz = FieldText(input, kResultTypeMrzOcr, ftMrzStringsIcaoRfid);
    if (mrz.empty()) mrz = FieldText(input, kResultTypeMrzOcr, ftMrzStrings);
    if (mrz.empty()) mrz = FieldText(input, kResultTypeBarCodesText, ftMrzStrings);
    if (mrz.empty()) {
      std::string can = FieldText(input, kResultTypeVisualOcr, ftCardAccessNumber);
      if (can.empty()) can = FieldText(input, kResultTypeBarCodesText, ftCardAccessNumber);
      if (can.empty()) can = FieldText(input, kResultTypeMrzOcr, ftCardAccessNumber);
      if (!can.empty()) {
        options["Password"] = can;
        options["PACEPasswordType"] = 2;
        options["BaseSMProcedure"] = 2;
        changed = true;
      }
    } else {
      mrz.erase(std::remove(mrz.begin(), mrz.end(), '^'), mrz.end());
      options["MRZ"] = mrz;
      options["PACEPasswordType"] = 1;
      const bool licence = mrz.size() == 30 && mrz[0] == 'D';
      options["Read_eDL"] = licence;
      options["Read_ePassport"] = !licence;
      changed = true;
    }
  }
  if (TextOf(options, "MRZ").empty() && TextOf(options, "Password").empty() && !cardAccessStored) {
    const std::string mrz = generateMrzFromFields(options);
    if (!mrz.empty()) {
      options["MRZ"] = mrz;
      options["PACEPasswordType"] = 1;
      changed = true;
    } else if (const std::string hash = TextOf(options, "MRZHash"); !hash.empty()) {
      options["MRZ"] = hash;
      options["PACEPasswordType"] = 7;
      changed = true;
    }
  }
  return changed;
}

void CRFID::prepareScenarioOptions(std::string& text, const TResultContainerList* input, bool reparse) {
  if (text.empty()) return;
  json request = json::parse(text, nullptr, false);
  if (!request.is_object()) return;
  json& options = request["RFIDTEST_OPTIONS"];
  if (!options.is_object()) options = json::object();
  bool changed = completeAccessData(options, input);
  if (reparse || FlagOf(options, "applyAmendments")) {
    const std::string mrz = TextOf(options, "MRZ");
    std::vector<std::string> keys;
    if (reparse) keys.push_back("ISR");
    if (mrz.size() > 4) {
      keys.push_back(mrz.substr(0, 2));
      keys.push_back(mrz.substr(2, 3));
    }
    std::map<std::string, std::string> table = {{"URY", "DeviantUruguaySOD"},
                                                {"ISR", "ImmDIsraelSOD|ImmDIsraelSOD_2"}};
    if (mrz.size() == 88) {
      table["UKR"] = "BlockMasterFileSelection";
      table["CHN"] = "AllowCOMSODInDGPM";
    }
    if (mrz.size() == 90) table["CR"] = table["CT"] = "AllowCOMSODInDGPM";
    std::vector<std::string> names;
    for (const std::string& key : keys)
      if (const auto it = table.find(key); it != table.end()) names.push_back(it->second);
    if (FlagOf(options, "independentSODStatus")) names.push_back("IndependentSODStatus");
    if (FlagOf(options, "mrzStrictCheck")) names.push_back("MrzStrictCheck");
    if (FlagOf(options, "proceedReadingAlways")) names.push_back("ProceedAnyway");
    if (FlagOf(options, "readAllAvailableDGs")) names.push_back("ReadAllAvailableDGs");
    if (!names.empty()) {
      json amendments = json::object();
      int n = 0;
      for (const std::string& name : names) {
        size_t start = 0;
        while (start <= name.size()) {
          const size_t bar = std::min(name.find('|', start), name.size());
          if (bar > start) amendments["Item" + std::to_string(++n)] = name.substr(start, bar - start);
          start = bar + 1;
        }
      }
      options["Amendments"] = amendments;
      changed = true;
    }
  }
  if (changed) text = request.dump();
}

std::string CRFID::redactedOptions(const nlohmann::json& options) {
  json copy = options;
  if (copy.is_object())
    for (auto& [key, value] : copy.items())
      if (Secret(key)) value = "***";
  return copy.dump();
}

uint32_t CRFID::applyOptionByCommand(const nlohmann::json& value, uint32_t command) {
  if (command == RFID_Command_Set_PassivePKD || command == RFID_Command_Set_EAC_PKD)
    rfid::ExecuteCommand(RFID_Command_Set_TrustedPKD, 1, 0);
  if (command == RFID_Command_Set_Processing_Amendment) {
    if (!value.is_object()) return 1;
    uint32_t rc = 1;
    for (const auto& [name, item] : value.items()) {
      const std::string text = item.is_string() ? item.get<std::string>() : item.dump();
      if (!text.empty()) rc = rfid::ExecuteCommand(command, reinterpret_cast<intptr_t>(text.c_str()), 0);
    }
    return rc;
  }
  if (command == RFID_Command_Set_TCC_Params) {
    if (!value.is_object()) return 1;
    const std::string text = value.dump();
    return text.empty() ? 1 : rfid::ExecuteCommand(command, reinterpret_cast<intptr_t>(text.c_str()), 0);
  }
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n < INT32_MIN || n > static_cast<int64_t>(UINT32_MAX)) return 1;
    return rfid::ExecuteCommand(command, static_cast<intptr_t>(n), 0);
  }
  if (value.is_string() && !value.get<std::string>().empty()) {
    const std::string text = value.get<std::string>();
    return rfid::ExecuteCommand(command, reinterpret_cast<intptr_t>(text.c_str()), 0);
  }
  return 1;
}

int CRFID::setOptions(const std::string& text) {
  TRFIDLogScope scope(u"RFID: setOptions from json");
  const json request = json::parse(text, nullptr, false);
  const json* options = nullptr;
  if (request.is_object())
    if (const auto it = request.find("RFIDTEST_OPTIONS"); it != request.end()) options = &*it;
  // Keys, passwords, PINs and the signing parameters are always redacted.
  if (options != nullptr && !RFIDLog_Depersonalising())
    RFIDLog_Printf(0, nullptr, 0, "Options: %s", redactedOptions(*options).c_str());
  if (options == nullptr || options->is_null() || options->empty()) return 2;
  int result = 0;
  std::vector<std::string> names;
  for (const auto& [name, value] : options->items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // The option names and the chip-interface command that applies each.
    const common::modularity::ChipOptionTable& commands = common::modularity::ChipOptionNames();
    const auto row = commands.find(name);
    if (row == commands.end()) continue;
    const json& value = name == "tccParams" ? *options : (*options)[name];
    const uint32_t rc = applyOptionByCommand(value, static_cast<uint32_t>(row->second));
    if (rc != 1) {
      RFIDLog_Printf(0, nullptr, 0, "error while setting key: '%s', value '%s', code: %u", name.c_str(),
                     Secret(name) ? "***" : value.dump().c_str(), rc);
      result = static_cast<int>(rc);
    }
  }
  return result;
}

uint32_t CRFID::sendPrivateData(const TResultContainerList* input) {
  // The input argument carries one raw exchange record, not a list.
  auto* record = reinterpret_cast<TRFIDRawApdu*>(const_cast<TResultContainerList*>(input));
  if (!rfid::Initialised()) return RFID_Error_NotAvailable;
  if (record == nullptr) return RFID_Error_InvalidParameter;
  if (!rfid::CardConnected()) {
    // No card session: open the first reader and its card first; the
    // answer is the command that failed.
    const uint32_t selected = rfid::ExecuteCommand(RFID_Command_Set_CurrentDevice, 0, 0);
    if (selected != 1) return selected;
    uint8_t properties[1024] = {};
    const uint32_t connected =
        rfid::ExecuteCommand(RFID_Command_ReadCardProperties, 0, reinterpret_cast<intptr_t>(properties));
    if (connected != 1) return connected;
  }
  return rfid::SendRawApdu(record);
}

int CRFID::process(int command, const TResultContainerList* input, const char* text, TResultContainerList** output,
                   char** outputText) {
  if (command == 12501 || command == 12509 || command == 12516 || command == 12519 || command == 12527)
    ReadProcessParams(input, text, xmlResults_);
  auto giveOutput = [&] {
    if (output != nullptr) *output = &output_.list();
  };
  auto single = [&](uint32_t type) {
    output_.clear();
    const intptr_t c = rfid::CheckResult(type, 0, 0);
    if (c > 0) output_.add(*reinterpret_cast<const TResultContainer*>(c));
    giveOutput();
    return 0;
  };
  switch (command) {
    case 203:
    case 204:
      logOn_ = command == 203;
      rfid::ExecuteCommand(RFID_Command_BuildLog, logOn_ ? 1 : 0, 0);
      return 0;
    case 205:
      if (logOn_) rfid::ExecuteCommand(RFID_Command_BuildLog, 1, 0);
      return 0;
    case 206: return 0;
    case 12520: {
      const uint32_t rc = rfid::Initialize(0);
      if (logOn_) rfid::ExecuteCommand(RFID_Command_BuildLog, 1, 0);
      // Without settings a chip library that could not start answers its
      // code rather than 0 (2: it was running already), so that a caller
      // does not go on to read with no chip interface; settings that name
      // no "rfid" member have nothing to set and answer 0.
      if (text == nullptr) return rc == 1 || rc == 2 ? 0 : static_cast<int>(rc);
      const json request = json::parse(text, nullptr, false);
      const auto it = request.is_object() ? request.find("rfid") : request.end();
      if (!request.is_object() || it == request.end()) return 0;
      const std::string params = it->dump();
      return static_cast<int>(rfid::ExecuteCommand(RFID_Command_Set_Default_Params,
                                                   reinterpret_cast<intptr_t>(params.c_str()), 0));
    }
    case 12502:
    case 12521:
      output_.clear();
      rfid::Free();
      return 0;
    case 12501: {
      if (text == nullptr) return 0;
      rfid::ExecuteCommand(RFID_Command_ClearResults, 0, 0);
      output_.clear();
      std::string request = text;
      prepareScenarioOptions(request, input, false);
      const json parsed = json::parse(request, nullptr, false);
      json wrapped = json::object();
      wrapped["RFIDTEST_OPTIONS"] =
          parsed.is_object() && parsed.contains("RFIDTEST_OPTIONS") ? parsed["RFIDTEST_OPTIONS"] : json::object();
      const std::string scenario = wrapped.dump();
      const uint32_t rc = rfid::ExecuteCommand(RFID_Command_Scenario_Process, reinterpret_cast<intptr_t>(scenario.c_str()), 0);
      if (output != nullptr) {
        collectResults();
        giveOutput();
      }
      return static_cast<int>(rc);
    }
    case 12508: return single(104);
    case 12513: return single(103);
    case 12514: return single(102);
    case 12510: {
      output_.clear();
      if (saveSessionData(sessionData_) == 0 && !sessionData_.empty()) {
        TResultContainer c{};
        c.result_type = kResultTypeRfidSession;
        c.buf_length = static_cast<uint32_t>(sessionData_.size());
        c.buffer = sessionData_.data();
        output_.add(c);
      }
      giveOutput();
      return 0;
    }
    case 12509: {
      TRFIDLogScope scope(u"RFID: ePC_RFID_ReparseData");
      const TResultContainer* session = TResultContainerList::Find(input, kResultTypeRfidSession);
      const TResultContainer* dtc = TResultContainerList::Find(input, kResultTypeDtcVc);
      if (text != nullptr && (session != nullptr || dtc != nullptr)) {
        std::string request = text;
        prepareScenarioOptions(request, input, true);
        setOptions(request);
      }
      if (session != nullptr) {
        RFIDLog_Printf(0, nullptr, 0, "reparse RFID session");
#pragma pack(push, 4)
        struct {
          uint8_t* data;
          uint32_t size;
        } block{session->buffer, session->buf_length};
#pragma pack(pop)
        void* record = nullptr;
        if (rfid::ExecuteCommand(RFID_Command_Session_LoadData_Reparse, reinterpret_cast<intptr_t>(&block),
                                 reinterpret_cast<intptr_t>(&record)) == 1) {
          collectResults();
          giveOutput();
          return 0;
        }
        // A session that does not load leaves the travel credential's
        // virtual component, when the input has one, to be parsed instead.
      }
      if (dtc != nullptr) {
        RFIDLog_Printf(0, nullptr, 0, "reparse DTC-VC");
        // The record the chip library reads for the command, as it reads it.
        const TRFIDRawFile block{dtc->buffer, dtc->buf_length};
        if (rfid::ExecuteCommand(RFID_Command_ParseDTC_VC, reinterpret_cast<intptr_t>(&block), 0) == 1) {
          collectResults();
          giveOutput();
        }
        return 0;
      }
      if (session == nullptr)
        common::log::get_logger()->log("RFID", common::log::level::Error, "No containers to reparse found!");
      return 0;
    }
    case 12515: {
      if (text == nullptr) return 0;
      const json request = json::parse(text, nullptr, false);
      const std::string folder = request.is_object() ? TextOf(request, "sessionLogFolder") : std::string();
      if (folder.empty()) return 0;
      std::vector<uint8_t> data;
      const int rc = saveSessionData(data);
      if (rc != 0) return rc;
      // Unlike a plain "done", a session that gives no bytes answers 2
      // (missing data), and a folder refused or a file not written answers
      // the writer's code: the file holds the whole chip's data, goes only
      // into a private folder of the owner's, and a caller must not take a
      // file that is not there for one that was written.
      if (data.empty()) return 2;
      const uint32_t written = RFIDSessionData_WriteBytes(folder, data);
      return written == 1 ? 0 : static_cast<int>(written);
    }
    case 12517:
      rfid::ExecuteCommand(RFID_Command_PKD_Clear, 0, 0);
      rfid::ExecuteCommand(RFID_Command_PKD_Clear, 1, 0);
      return 0;
    case 12518: return text != nullptr ? setOptions(text) : 0;
    case 12522:
      if (text == nullptr) return static_cast<int>(RFID_Error_InvalidParameter);
      return static_cast<int>(rfid::ExecuteCommand(RFID_Command_Set_TCC_Params, reinterpret_cast<intptr_t>(text), 0));
    case 12523:
      return static_cast<int>(
          rfid::ExecuteCommand(RFID_Command_Set_Reprocessing_Params, reinterpret_cast<intptr_t>(text), 0));
    case 12524: {
      if (text == nullptr || outputText == nullptr) return static_cast<int>(RFID_Error_InvalidParameter);
      const char* answer = nullptr;
      const uint32_t rc = rfid::ExecuteCommand(RFID_Command_Scenario_ProcessRequest, reinterpret_cast<intptr_t>(text),
                                               reinterpret_cast<intptr_t>(&answer));
      *outputText = const_cast<char*>(answer);
      return static_cast<int>(rc);
    }
    case 12525: {
      TResultContainerList* answer = nullptr;
      const uint32_t rc = rfid::ExecuteCommand(RFID_Command_CheckSignature, reinterpret_cast<intptr_t>(input),
                                               reinterpret_cast<intptr_t>(&answer));
      if (output != nullptr) *output = answer;
      return static_cast<int>(rc);
    }
    case 12527: {
      TRFIDLogScope scope(u"RFID: ePC_RFID_Generate_DTCVC");
      output_.clear();
      const intptr_t c = rfid::CheckResult(kResultTypeDtcVc, 0, 0);
      const auto* container = c > 0 ? reinterpret_cast<const TResultContainer*>(c) : nullptr;
      if (container == nullptr || container->buffer == nullptr || container->buf_length == 0) return 2;
      TResultContainerList one{1, const_cast<TResultContainer*>(container)};
      output_.addCopiesFromList(&one);
      giveOutput();
      return 1;
    }
    case 12516: return RFIDModule_AddPKDResources(input);
    case 12519: {
      bool checked = false;
      const int rc = RFIDModule_CheckSealOfBarcodes(input, checked);
      if (checked && output != nullptr) {
        collectResults();
        giveOutput();
      }
      return rc;
    }
    case 12526: return RFIDModule_FindCertificate(input, text);
    case 12528:  // one raw command to the chip
      return static_cast<int>(sendPrivateData(input));
    default: return 1;
  }
}

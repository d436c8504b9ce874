// The handlers of the chip command set. Every command reaches here after
// the requirement check; a command whose work belongs to a part of the chip
// library not built yet answers RFID_Error_NotAvailable.
#include <openssl/crypto.h>

#include <nlohmann/json.hpp>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_result_height.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/results/rfid_pki_descriptions.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/cv_certificate.h"
#include "RFIDSDKLib/pki/tcc_soap_proxy.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_seals.h"
#include "RFIDSDKLib/session/rfid_session_data.h"
#include "RFIDSDKLib/session/rfid_whole_document.h"
#include "RFIDSDKLib/session/rfid_scenario_commands.h"
#include "RFIDSDKLib/session/rfid_reprocessing.h"
#include "RFIDSDKLib/session/rfid_session_secrets.h"
#include "RFIDSDKLib/session/rfid_session_setup.h"
#include "RFIDSDKLib/session/rfid_signature_check.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "datatransfer/internet/HttpRequests.h"
#include "procmgr/chip_status.h"

namespace {

constexpr uint32_t kInvalidDirectory = 0x80010008u;
constexpr uint32_t kFileIOError = 0x8001000Au;
constexpr char kGraphicFormats[] = "BMP;JPG;JP2;TIF;PNG;WEB;WSQ";

// A certificate-store resource as the host hands it (4-byte packing): only
// its kind is read here.
#pragma pack(push, 4)
struct PkdResourceView {
  const void* name;
  uint32_t field;
  uint32_t kind;
  uint32_t number;
  uint32_t length;
  const uint8_t* bytes;
};
#pragma pack(pop)

void Put32(intptr_t result, uint32_t value) { std::memcpy(reinterpret_cast<void*>(result), &value, sizeof value); }

void PutPointer(intptr_t result, const void* pointer) {
  std::memcpy(reinterpret_cast<void*>(result), &pointer, sizeof pointer);
}

uint32_t Low32(intptr_t parameter) { return static_cast<uint32_t>(static_cast<uintptr_t>(parameter)); }

const char* Text(intptr_t parameter) { return reinterpret_cast<const char*>(parameter); }

// Hands out a wide text through the library's text result buffer.
void PutWideText(intptr_t result, const std::u16string& text) {
  RFIDChipState& chip = RFIDChip();
  chip.wideTextResult = text;
  PutPointer(result, chip.wideTextResult.c_str());
}

void WipeString(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

TTavrinPSCSManager* Manager() {
  RFIDChipState& chip = RFIDChip();
  return chip.session ? chip.session->readerManager.get() : nullptr;
}

TTavrinPCSCReader* ReaderAt(int64_t index) {
  TTavrinPSCSManager* manager = Manager();
  if (manager == nullptr || index < 0 || static_cast<size_t>(index) >= manager->readers.size()) return nullptr;
  return manager->readers[static_cast<size_t>(index)].get();
}

uint32_t SetCurrentDevice(int32_t index, intptr_t result) {
  TTavrinPSCSManager* manager = Manager();
  if (manager == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  const int32_t current = manager->CurrentReaderIndex();
  const bool keepSettings = Low32(result) != 0;
  if (index < 0) {
    if (current >= 0) manager->DisconnectReader(current, keepSettings);
    return RFID_Error_PCSC_ReaderNotAvailable;
  }
  if (current >= 0 && current != index) manager->DisconnectReader(current, keepSettings);
  const uint32_t answer = manager->ConnectReader(index);
  if (answer == 1 && RFIDLog_IsOn() && RFIDLogger != nullptr)
    RFIDLogger->SetSectionStart(RFIDUtils::PerformanceCounter());
  return answer;
}

// Reader-index queries of the maker's readers.
uint32_t ReaderValue(intptr_t parameter, intptr_t result, int which) {
  TTavrinPCSCReader* reader = ReaderAt(static_cast<int32_t>(Low32(parameter)));
  if (reader == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  if (!reader->IsMakersReader()) return RFID_Error_NotAvailable;
  uint32_t value = 0;
  if (which == 0) {
    value = static_cast<uint32_t>(reader->firmwareMajor) << 8 | reader->firmwareMinor;
    RFIDLog_Printf(0, nullptr, 0, "%sDevice Firmware version - %3d.%02d", RFIDLog_IndentText().c_str(),
                   reader->firmwareMajor, reader->firmwareMinor);
  } else if (which == 1) {
    value = reader->driverVersion;
    RFIDLog_Printf(0, nullptr, 0, "%sDevice Driver version - %08X", RFIDLog_IndentText().c_str(), value);
  } else {
    value = static_cast<uint32_t>(reader->serialNumber);
    RFIDLog_Printf(0, nullptr, 0, "%sDevice S/N - 0x%08X", RFIDLog_IndentText().c_str(), value);
  }
  Put32(result, value);
  return 1;
}

uint32_t DeviceText(intptr_t parameter, intptr_t result, int which) {
  TTavrinPCSCReader* reader = ReaderAt(Low32(parameter) & 0xFFFF);
  if (reader == nullptr || reader->device == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
  if (which == 0) {
    PutWideText(result, reader->device->instanceId);
  } else if (which == 1) {
    const uint32_t parent = Low32(parameter) >> 16;
    if (parent >= reader->device->parentIds.size()) return RFID_Error_NotAvailable;
    PutWideText(result, reader->device->parentIds[parent]);
  } else {
    PutWideText(result, reader->device->hardwareId);
  }
  return 1;
}

uint32_t FlushLog(intptr_t parameter, intptr_t result) {
  TTavrinLogger* log = RFIDLogger;
  std::u16string path;
  {
    std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
    const std::string stars(57, '*');
    log->Write(u"");
    log->Write(RFIDUtils::ToWString(stars));
    log->Write(u"*** Time Stamp - " + RFIDUtils::DateTimeText());
    log->Write(RFIDUtils::ToWString(stars));
    std::u16string given = RFIDUtils::ToWString(Text(parameter));
    std::replace(given.begin(), given.end(), u'/', u'\\');
    const size_t slash = given.find_last_of(u'\\');
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : given.substr(0, slash + 1);
    const std::u16string name =
        RFIDUtils::CleanFileName(slash == std::u16string::npos ? given : given.substr(slash + 1));
    if (!RFIDLogDirectory.empty()) folder = RFIDLogDirectory;
    path = folder + name;
    const uint32_t savedOptions = RFIDLogOptions;
    RFIDLogOptions = 1;
    log->WriteSectionToFile(static_cast<uint32_t>(log->currentSection), path, u"");
    RFIDLogOptions = savedOptions;
    log->ResetAll();
  }
  RFIDChipState& chip = RFIDChip();
  if (result != 0 && result == reinterpret_cast<intptr_t>(&chip.liveRecord) && chip.liveRecord.HasLists() &&
      RFIDUtils::FileExists(path)) {
    std::string native = RFIDUtils::ToUtf8String(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ifstream in(native, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TRFIDDataFile* file = TRFIDDataFile_New(702, nullptr);
    RFIDBinaryData_SetBytes(&file->FileData, bytes.data(), static_cast<uint32_t>(bytes.size()));
    file->ReadingStatus = RFID_Error_NotAvailable;
    RFIDList* rootFiles = chip.liveRecord.RootFiles;
    const uint32_t before = rootFiles->Count;
    RFIDList_Add(rootFiles, file);
    if (rootFiles->Count == before) TRFIDDataFile_Free(file);  // the list could not grow
  }
  return 1;
}

uint32_t LogDirectory(intptr_t parameter) {
  const std::u16string folder = RFIDUtils::IncludeTrailingBackslash(RFIDUtils::ToWString(Text(parameter)));
  if (!RFIDUtils::ForceDirectories(folder)) return kFileIOError;
  std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
  RFIDLogDirectory = folder;
  if (RFIDLogger != nullptr) RFIDLogger->logFolder = folder;
  return 1;
}

uint32_t CodeTranscription(intptr_t parameter, intptr_t result) {
  const uint32_t code = Low32(parameter);
  // The exact name first; a code that has none is transcribed, so that the
  // data part of a composite code (a file type, a count of tries) is
  // spelled out rather than dropped by the look-up's fallbacks.
  std::u16string text;
  RFIDUtils::CodeToName(text, code, RFIDUtils::RFIDVocabulary::ChipResults, false);
  if (text == u"<Unknown>") RFIDUtils::CodeToText(text, code);
  if (text == u"<Unknown>") {
    PutPointer(result, nullptr);
    return 1;
  }
  PutWideText(result, text);
  return 1;
}

uint32_t SetPKDFolder(intptr_t parameter, bool passive) {
  std::u16string folder = parameter != 0 ? RFIDUtils::ToWString(Text(parameter)) : std::u16string();
  if (!folder.empty()) {
    folder = RFIDUtils::IncludeTrailingBackslash(folder);
    if (!RFIDUtils::DirectoryExists(folder)) return kInvalidDirectory;
  }
  std::string text = RFIDUtils::ToUtf8String(folder);
  RFIDChipSettings& s = RFIDChip().settings;
  // Only a new folder rebuilds its store: the same folder again keeps what
  // the host has added to the store since it was built.
  std::string& current = passive ? s.passivePKD : s.eacPKD;
  if (text == current) return 1;
  current = std::move(text);
  if (passive)
    RFIDPAStore_Rebuild();
  else
    RFIDEACStore_Rebuild();
  return 1;
}

uint32_t CheckStoreKind(intptr_t parameter);

// The resource the host hands over, copied out of its packed record.
bool ReadResource(intptr_t parameter, PKDResourceData& resource) {
  if (parameter == 0) return false;
  std::memcpy(&resource, reinterpret_cast<const void*>(parameter), sizeof resource);
  return true;
}

// The PKD commands; `value` selects the store (0 PA, 1 terminal
// authentication); resources go by their type.
uint32_t RunStoreCommand(uint32_t command, intptr_t parameter) {
  TPACertificateStore* store = RFIDPAStore();
  if (store == nullptr) return 0x80010005u;  // RFID_Error_NotInitialized
  const uint32_t value = static_cast<uint32_t>(parameter);
  switch (command) {
    case RFID_Command_PKD_AddResource:
    case RFID_Command_PKD_CheckResource: {
      const uint32_t rc = CheckStoreKind(parameter);
      if (rc != 1) return rc;
      PKDResourceData resource;
      ReadResource(parameter, resource);
      if (resource.ResourceType == prtTerminalAuthentication || resource.ResourceType == prtTerminalLdif) {
        if (command == RFID_Command_PKD_CheckResource) return 1;
        TEACCertificateStore* eac = RFIDChip().eacStore.get();
        return eac != nullptr ? eac->AddResource(&resource) : 0x80010005u;
      }
      return command == RFID_Command_PKD_AddResource ? store->AddResource(&resource, false)
                                                     : store->CheckResource(&resource);
    }
    default: break;
  }
  // A value that names neither store changes nothing; the command says so
  // with RFID_Error_InvalidParameter (Begin/EndUpdate as Refresh and Clear).
  if (value > 1) return RFID_Error_InvalidParameter;
  if (value == 1) {
    TEACCertificateStore* eac = RFIDChip().eacStore.get();
    if (eac == nullptr) return 0x80010005u;  // RFID_Error_NotInitialized
    switch (command) {
      case RFID_Command_PKD_BeginUpdate: ++eac->updateCount; return 1;
      case RFID_Command_PKD_EndUpdate:
        if (eac->updateCount > 0 && --eac->updateCount == 0) eac->BuildChains(false, false);
        return 1;
      case RFID_Command_PKD_Refresh: eac->BuildChains(false, true); return 1;
      case RFID_Command_PKD_Clear: eac->Clear(); return 1;
      default: return RFID_Error_InvalidParameter;
    }
  }
  switch (command) {
    case RFID_Command_PKD_BeginUpdate: store->BeginUpdate(); return 1;
    case RFID_Command_PKD_EndUpdate: store->EndUpdate(); return 1;
    case RFID_Command_PKD_Refresh: store->ProcessLists(true); return 1;
    case RFID_Command_PKD_Clear: store->Clear(); return 1;
    default: return RFID_Error_InvalidParameter;
  }
}

uint32_t CheckStoreKind(intptr_t parameter) {
  uint32_t kind = 0;
  if (parameter == 0) return RFID_Error_InvalidParameter;
  std::memcpy(&kind, reinterpret_cast<const uint8_t*>(parameter) + offsetof(PkdResourceView, kind), sizeof kind);
  return kind > 8 ? RFID_Error_InvalidParameter : 1;
}

std::vector<uint32_t> CodesOf(const nlohmann::json& array) {
  std::vector<uint32_t> codes;
  for (const auto& v : array)
    if (v.is_number_integer()) codes.push_back(static_cast<uint32_t>(v.get<int64_t>()));
  return codes;
}

uint32_t SetDefaultParams(intptr_t parameter) {
  if (parameter == 0) return 1;
  const nlohmann::json json = nlohmann::json::parse(Text(parameter), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return 1;
  std::vector<uint32_t> working = ChipStatusWorkingCodesSnapshot();
  bool changed = false;
  if (auto it = json.find("paSensitiveCodes"); it != json.end() && it->is_array()) {
    working = CodesOf(*it);
    changed = true;
  }
  if (auto it = json.find("paIgnoreNotificationCodes"); it != json.end() && it->is_array()) {
    working = RFIDCodes_Difference(working, CodesOf(*it));
    changed = true;
  }
  if (changed) setChipStatusCodes(working, working);
  return 1;
}

std::string JsonText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

uint32_t SetTCCParams(intptr_t parameter) {
  const nlohmann::json json = nlohmann::json::parse(Text(parameter), nullptr, false);
  const nlohmann::json params =
      !json.is_discarded() && json.is_object() && json.contains("tccParams") && json["tccParams"].is_object()
          ? json["tccParams"]
          : nlohmann::json::object();
  std::string ta = JsonText(params, "serviceUrlTA");
  if (ta.empty()) ta = JsonText(params, "serviceUrl");
  const std::string pa = JsonText(params, "serviceUrlPA");
  if (ta.empty() && pa.empty()) {
    RFIDLog_Message("Failure: missing parameters in input json.");
    return RFID_Error_InvalidParameter;
  }
  std::string passPhrase = JsonText(params, "pfxPassPhrase");
  std::vector<uint8_t> pfx;
  const std::string pfxText = JsonText(params, "pfxCert");
  uint32_t answer = RFID_Error_Failed;
  if (!pfxText.empty()) {
    RFIDLog_Message("getting PFX certificate from the input json");
    uint32_t size = 0;
    RFIDUtils::Base64DecodeStd(pfxText, nullptr, &size);
    pfx.resize(size);
    if (size == 0 || !RFIDUtils::Base64DecodeStd(pfxText, pfx.data(), &size)) pfx.clear();
  } else if (const std::string url = JsonText(params, "pfxCertUrl"); !url.empty()) {
    RFIDLog_Message("Downloading PFX certificate...");
    if (RFIDContainerBytes(HttpGetThroughDataTransfer(url), pfx))
      RFIDLog_Message("Successfully downloaded PFX certificate");
    else
      RFIDLog_Message("Downloading PFX certificate failed");
  } else {
    RFIDLog_Message("both pfxCertUrl and pfxCert parameters are missing");
  }
  if (pfx.empty()) {
    RFIDLog_Message("PFX certificate is empty");
    answer = RFID_Error_Failed;
  } else if (TCCSoapProxy* tcc = RFIDChip().tcc.get(); tcc == nullptr) {
    answer = 0x80010005u;  // RFID_Error_NotInitialized
  } else {
    RFIDLog_Message("Start SOAP TCC proxy initialization...");
    if (!InitTCCSoapProxy(*tcc, ta, pa, pfx, passPhrase)) {
      RFIDLog_Message("SOAP TCC proxy initialization failed.");
      answer = RFID_Error_Failed;
    } else if (tcc->soap != nullptr && tcc->paProxy != nullptr && !tcc->serviceUrlPA.empty()) {
      // The master list comes from the PA service alone: a holder set up
      // with a PA address fetches it whether or not a TA address was given.
      RFIDLog_Message("GetMasterListFromTCC: trying to get master list from TCC service...");
      PKDResourceData* list = nullptr;
      tcc->getMasterList(&list);
      TPACertificateStore* store = RFIDPAStore();
      if (list == nullptr || store == nullptr) {
        answer = RFID_Error_Failed;
      } else {
        // The list keeps origin 0: it is not trusted like a PKD file.
        answer = store->AddResource(list, false);
        RFIDLog_Message("adding master list from TCC service finished; error code: " +
                        std::to_string(static_cast<int32_t>(answer)));
      }
      TCCSoapProxy_FreeResource(list);
    } else {
      answer = 1;
    }
  }
  if (!pfx.empty()) OPENSSL_cleanse(pfx.data(), pfx.size());
  WipeString(passPhrase);
  return answer;
}

// A scenario step the host passes on: the EAC PKI web-service client
// answers the terminal-authentication steps; other steps are not handled
// here.
uint32_t ProcessScenarioRequest(intptr_t parameter, intptr_t result) {
  if (parameter == 0) return RFID_Error_InvalidParameter;
  const std::string request = Text(parameter);
  tinyxml2::XMLDocument document;
  if (document.Parse(request.c_str(), request.size()) != tinyxml2::XML_SUCCESS) return RFID_Error_InvalidParameter;
  const tinyxml2::XMLElement* step = document.FirstChildElement("SDK_Scenario_Step");
  const tinyxml2::XMLElement* sdkRequest = step != nullptr ? step->FirstChildElement("SDK_Request") : nullptr;
  const char* type = sdkRequest != nullptr ? sdkRequest->Attribute("Type") : nullptr;
  // Other steps (chip-authentication keys) are answered by the scenario.
  if (type == nullptr || (std::strcmp(type, "TA_Resources") != 0 && std::strcmp(type, "TA_Signature") != 0))
    return RFIDScenario_ProcessRequest(parameter, result);
  TCCSoapProxy* tcc = RFIDChip().tcc.get();
  const bool usable = RFIDTcc_UsableForTA();
  RFIDLog_Message(std::string("using TCC Service for TA: ") + (usable ? "true" : "false"));
  if (!usable) return RFID_Error_NotAvailable;
  int32_t rc = 0;
  if (std::strcmp(type, "TA_Resources") == 0) {
    // The reference the chip trusts: a "CAR" child, or the attribute that
    // terminal authentication writes.
    const tinyxml2::XMLElement* carElement = sdkRequest->FirstChildElement("CAR");
    const char* car = carElement != nullptr ? carElement->GetText() : sdkRequest->Attribute("CAR");
    const std::string text = car != nullptr ? car : "";
    rc = tcc->getCertificateChain(std::vector<uint8_t>(text.begin(), text.end()));
  } else {
    rc = tcc->getTASignature(request);
  }
  if (rc == 1 && result != 0) PutPointer(result, ScenarioResponseText().c_str());
  return static_cast<uint32_t>(rc);
}

uint32_t SetReprocessingParams(intptr_t parameter) {
  RFIDReprocessingParams_Set(nullptr);
  if (parameter == 0) return 1;
  RFIDLog_Message("Command RFID_Command_Set_Reprocessing_Params");
  auto params = std::make_unique<RFIDReprocessingParams>();
  const nlohmann::json json = nlohmann::json::parse(Text(parameter), nullptr, false);
  const nlohmann::json object =
      !json.is_discarded() && json.is_object() && json.contains("reprocParams") && json["reprocParams"].is_object()
          ? json["reprocParams"]
          : nlohmann::json::object();
  params->transID = JsonText(object, "transID");
  params->serviceURL = JsonText(object, "serviceURL");
  params->serverPublicKey = JsonText(object, "serverPublicKey");
  params->clientPrivateKey = JsonText(object, "clientPrivateKey");
  params->clientPublicKey = JsonText(object, "clientPublicKey");
  if (auto it = object.find("timeoutConnection"); it != object.end() && it->is_number_integer())
    params->timeoutConnection = it->get<int32_t>();
  if (auto it = object.find("httpHeaders"); it != object.end() && it->is_object())
    for (const auto& [name, value] : it->items())
      params->httpHeaders.push_back(name + ": " + (value.is_string() ? value.get<std::string>() : value.dump()));
  if (params->transID.empty() || params->serviceURL.empty() || params->serverPublicKey.empty() ||
      params->clientPrivateKey.empty() || params->clientPublicKey.empty()) {
    RFIDLog_Message("error: some necessary parameters are missing");
    return RFID_Error_InvalidParameter;
  }
  RFIDReprocessingParams_Set(std::move(params));
  RFIDLog_Message("reprocessing parameters were set successfully");
  return 1;
}

uint32_t Flag(intptr_t result, bool value) {
  Put32(result, value ? 1u : 0u);
  return 1;
}

// The host's layer 1-4 records (three words, then the data bytes) in the
// reader's own form and back. A request's data is read up to its length,
// never beyond what one escape can carry (a longer record is refused).
Layer14Param Layer14FromHost(const RFIDLayer14Record& host, uint32_t dataBytes) {
  Layer14Param record{host.Code, host.Status, host.Length, {}};
  const uint32_t n = std::min(dataBytes, kLayer14MaxData);
  record.data.assign(host.Data, host.Data + n);
  return record;
}

uint32_t Layer14Set(TTavrinPCSCReader& reader, intptr_t parameter) {
  auto* host = reinterpret_cast<RFIDLayer14Record*>(parameter);
  if (host == nullptr) return reader.Layer14ParamSet(nullptr);
  Layer14Param record = Layer14FromHost(*host, host->Length);
  const uint32_t rc = reader.Layer14ParamSet(&record);
  host->Status = record.status;
  return rc;
}

// Get: the answer record's length is its capacity on input; its status is
// always the answer's, data and length only when the answer fits. Without a
// request the answer record's head and first data byte are sent.
uint32_t Layer14Get(TTavrinPCSCReader& reader, intptr_t parameter, intptr_t result) {
  auto* answerHost = reinterpret_cast<RFIDLayer14Record*>(result);
  if (answerHost == nullptr) return reader.Layer14ParamGet(nullptr, nullptr);
  const auto* requestHost = reinterpret_cast<const RFIDLayer14Record*>(parameter);
  const uint32_t capacity = answerHost->Length;
  Layer14Param request;
  if (requestHost != nullptr) request = Layer14FromHost(*requestHost, requestHost->Length);
  // The reader's own form carries the answer record's first data byte, which
  // goes with its head when there is no request; an answer record that is
  // not filled keeps its length and that byte, so nothing changes then.
  Layer14Param answer = Layer14FromHost(*answerHost, std::min(capacity, 1u));
  const uint32_t rc = reader.Layer14ParamGet(requestHost != nullptr ? &request : nullptr, &answer);
  answerHost->Status = answer.status;
  if (answer.length <= capacity && answer.data.size() == answer.length) {
    if (!answer.data.empty()) std::memcpy(answerHost->Data, answer.data.data(), answer.data.size());
    answerHost->Length = answer.length;
  }
  return rc;
}

}  // namespace

uint32_t RFIDRunCommand(uint32_t command, intptr_t parameter, intptr_t result) {
  RFIDChipState& chip = RFIDChip();
  RFIDChipSettings& s = chip.settings;
  TRFIDThread& session = *chip.session;
  const uint32_t value = Low32(parameter);
  switch (static_cast<RFIDCommandCode>(command)) {
    // --- Logging and support ---
    case RFID_Command_BuildLog: {
      // No reader-side log request is sent here, nor by FlushLog or
      // Set_CurrentDevice: the reader layer has none to send.
      std::lock_guard<std::recursive_mutex> lock(RFIDLogLock());
      RFIDLogger->collecting.store(value != 0 ? 1 : 0);
      if (value != 0) RFIDLogger->ResetAll();
      return 1;
    }
    case RFID_Command_FlushLog: return FlushLog(parameter, result);
    case RFID_Command_LogDirectory: return LogDirectory(parameter);
    case RFID_Command_UseDeviceDriverLog:
      s.driverLog = value != 0;
      RFIDDriverLogSwitch.store(s.driverLog ? 1 : 0);
      return 1;
    case RFID_Command_Get_CodeTranscription: return CodeTranscription(parameter, result);
    case RFID_Command_Get_AvailableGraphicFormats: PutPointer(result, kGraphicFormats); return 1;

    // --- Reader and device ---
    case RFID_Command_Get_DeviceCount: {
      TTavrinPSCSManager* manager = Manager();
      if (manager != nullptr) manager->Refresh();
      Put32(result, manager != nullptr ? static_cast<uint32_t>(manager->Count()) : 0);
      return 1;
    }
    case RFID_Command_Get_CurrentDevice: {
      TTavrinPSCSManager* manager = Manager();
      Put32(result, static_cast<uint32_t>(manager != nullptr ? manager->CurrentReaderIndex() : -1));
      return 1;
    }
    case RFID_Command_Set_CurrentDevice: return SetCurrentDevice(static_cast<int32_t>(value), result);
    case RFID_Command_SelectDeviceByName: {
      TTavrinPSCSManager* manager = Manager();
      const int32_t index = manager != nullptr ? manager->FindReader(Text(parameter), "") : -1;
      if (index < 0) return RFID_Error_PCSC_ReaderNotAvailable;
      return SetCurrentDevice(index, result);
    }
    case RFID_Command_SelectDeviceBySN: {
      TTavrinPSCSManager* manager = Manager();
      const int32_t index = manager != nullptr ? manager->FindReaderBySN(static_cast<int32_t>(value)) : -1;
      if (index < 0) return RFID_Error_PCSC_ReaderNotAvailable;
      return SetCurrentDevice(index, result);
    }
    case RFID_Command_Get_DeviceDescription: {
      TTavrinPCSCReader* reader = ReaderAt(value & 0xFFFF);
      if (reader == nullptr) return RFID_Error_PCSC_ReaderNotAvailable;
      PutWideText(result, RFIDUtils::ToWString(reader->name));
      return 1;
    }
    case RFID_Command_Get_DeviceFirmwareVersion: return ReaderValue(parameter, result, 0);
    case RFID_Command_Get_DeviceDriverVersion: return ReaderValue(parameter, result, 1);
    case RFID_Command_Get_DeviceSN: return ReaderValue(parameter, result, 2);
    case RFID_Command_Get_DeviceInstanceID: return DeviceText(parameter, result, 0);
    case RFID_Command_Get_ParentInstanceID: return DeviceText(parameter, result, 1);
    case RFID_Command_Get_DeviceHardwareID: return DeviceText(parameter, result, 2);
    case RFID_Command_Set_DetectionMode:
      chip.detectionMode.store(static_cast<int32_t>(value));
      session.detectionMode = value;
      if (TTavrinPCSCReader* reader = RFIDCurrentReader()) reader->SetDetectionMode(value & 0xFF);
      return 1;
    case RFID_Command_Set_DeviceConnectionMode: {
      uint32_t answer = 1;
      if (value == 2 || value == 3) {
        s.connectionMode = value;
        if (TTavrinPSCSManager* manager = Manager()) manager->shareMode = value;
      } else {
        answer = RFID_Error_InvalidParameter;
      }
      RFIDLog_Printf(0, nullptr, 0, "%sRFID_Command_Set_DeviceConnectionMode is set to %d",
                     RFIDLog_IndentText().c_str(), static_cast<int>(s.connectionMode));
      return answer;
    }
    case RFID_Command_Get_OperationalBaudRate: Put32(result, s.operationalBaudRate); return 1;
    case RFID_Command_Set_OperationalBaudRate:
      s.operationalBaudRate = value;
      session.operationalBaudRate = value;
      if (TTavrinPCSCReader* reader = RFIDCurrentReader()) reader->SetBaudRate();
      return 1;
    case RFID_Command_GetTransferBufferSize: Put32(result, s.transferBufferSize); return 1;
    case RFID_Command_SetTransferBufferSize:
      s.transferBufferSize = value;
      session.transferBufferSize = value;
      return 1;
    case RFID_Command_Layer1_4_Param_Set: return Layer14Set(*RFIDCurrentReader(), parameter);
    case RFID_Command_Layer1_4_Param_Get: return Layer14Get(*RFIDCurrentReader(), parameter, result);
    case RFID_Command_ReadCardProperties:
      return rfidsession::ReadProperty(session, reinterpret_cast<void*>(result));
    case RFID_Command_ReadCardPropertiesExt:
      return rfidsession::ReadPropertiesExt(session, reinterpret_cast<void*>(result), false);
    case RFID_Command_ReadCardPropertiesExt2:
      return rfidsession::ReadPropertiesExt(session, reinterpret_cast<void*>(result), true);
    case RFID_Command_DocumentDone: RFIDCurrentReader()->DocumentDone(static_cast<int32_t>(value)); return 1;
    case RFID_Command_CancelReading: return rfidsession::CancelReading(session);
    case RFID_Command_IsDocument: Put32(result, session.cardPresent.load() != 0 ? 1u : 0u); return 1;
    case RFID_PrivateCommand_SendData:
      return rfidsession::SendData(session, reinterpret_cast<TRFIDRawCommand*>(parameter));

    // --- Access data of the whole-document reads ---
    case RFID_Command_SetCryptKey:
      WipeString(chip.accessText);
      chip.accessText = Text(parameter);
      chip.fullMrzMatching = result != 0;
      return 1;
    case RFID_Command_GetCryptKey: PutPointer(result, chip.accessText.c_str()); return 1;
    case RFID_Command_SetMIFARE_KeyMode:
      if (value < 1 || value > 3) return RFID_Error_InvalidParameter;
      s.mifareKeyMode = value;
      return 1;
    case RFID_Command_GetMIFARE_KeyMode: Put32(result, s.mifareKeyMode); return 1;
    case RFID_Command_SetMIFARE_KeyTable:
      OPENSSL_cleanse(s.mifareKeyTable, sizeof s.mifareKeyTable);
      std::memcpy(s.mifareKeyTable, reinterpret_cast<const void*>(parameter), sizeof s.mifareKeyTable);
      return 1;
    case RFID_Command_GetMIFARE_KeyTable:
      std::memcpy(reinterpret_cast<void*>(result), s.mifareKeyTable, sizeof s.mifareKeyTable);
      return 1;
    case RFID_Command_SetUserDefinedFilesToRead: chip.userDefinedFiles = reinterpret_cast<const void*>(parameter); return 1;

    // --- Processing settings ---
    case RFID_Command_Set_CheckResultHeight:
      s.checkResultHeight = value;
      RFIDSetCheckResultHeight(static_cast<int32_t>(value));
      return 1;
    case RFID_Command_SetDataProcessingLevel:
      if (value > 1) return RFID_Error_InvalidParameter;
      s.dataProcessingLevel = value;
      return 1;
    case RFID_Command_GetDataProcessingLevel: Put32(result, s.dataProcessingLevel); return 1;
    case RFID_Command_Set_OnlineTAToSignDataType:
      if (value > 1) return RFID_Error_InvalidParameter;
      s.onlineTADataType = value;
      return 1;
    case RFID_Command_Get_OnlineTAToSignDataType: Put32(result, s.onlineTADataType); return 1;
    case RFID_Command_Set_ProfilerType: return SetProfilerType(static_cast<int32_t>(value)) ? 1 : RFID_Error_InvalidParameter;
    case RFID_Command_Get_ProfilerType: Put32(result, static_cast<uint32_t>(GetProfilerType())); return 1;
    case RFID_Command_Set_Processing_Amendment: {
      const std::string text = parameter != 0 ? Text(parameter) : std::string();
      auto& list = session.compatibilityModes;
      if (text.empty())
        list.clear();
      else if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
      return 1;
    }
    case RFID_Command_Set_ParsedCustomDataType:
      if (value > 4 && value != 8) return RFID_Error_InvalidParameter;
      chip.parsedCustomDataType = static_cast<int32_t>(value);
      chip.parsedCustomFlag = result != 0;
      return 1;
    case RFID_Command_Set_UseShortFileID:
      s.useShortFileID = value != 0;
      session.useShortFileID = s.useShortFileID ? 1 : 0;
      return 1;
    case RFID_Command_Get_UseShortFileID: return Flag(result, s.useShortFileID);
    case RFID_Command_Set_Graphics_CompressionRatio: s.graphicsCompressionRatio = value; return 1;
    case RFID_Command_Get_Graphics_CompressionRatio: Put32(result, s.graphicsCompressionRatio); return 1;
    case RFID_Command_ClearResults: rfidsession::StartNewDocument(session); return 1;
    case RFID_Command_Set_Default_Params: return SetDefaultParams(parameter);

    // --- Certificate stores ---
    case RFID_Command_Set_PassivePKD: return SetPKDFolder(parameter, true);
    case RFID_Command_Set_EAC_PKD: return SetPKDFolder(parameter, false);
    case RFID_Command_Get_PassivePKD: PutWideText(result, RFIDUtils::ToWString(s.passivePKD)); return 1;
    case RFID_Command_Get_EAC_PKD: PutWideText(result, RFIDUtils::ToWString(s.eacPKD)); return 1;
    case RFID_Command_Set_UseExternalDS: s.useExternalDS = value != 0; return 1;
    case RFID_Command_Get_UseExternalDS: return Flag(result, s.useExternalDS);
    case RFID_Command_Set_UseExternalCSCA: s.useExternalCSCA = value != 0; return 1;
    case RFID_Command_Get_UseExternalCSCA: return Flag(result, s.useExternalCSCA);
    case RFID_Command_Set_TrustedPKD:
      s.trustedPKD = value != 0;
      if (TPACertificateStore* store = chip.paStore.get()) store->SetTrustedPKD(s.trustedPKD);
      return 1;
    case RFID_Command_Get_TrustedPKD: return Flag(result, s.trustedPKD);
    case RFID_Command_Set_LoadCRLFromRemote: s.loadCRLFromRemote = value != 0; return 1;
    case RFID_Command_Get_LoadCRLFromRemote: return Flag(result, s.loadCRLFromRemote);
    case RFID_Command_PKD_AddResource:
    case RFID_Command_PKD_CheckResource:
    case RFID_Command_PKD_Refresh:
    case RFID_Command_PKD_Clear:
    case RFID_Command_PKD_BeginUpdate:
    case RFID_Command_PKD_EndUpdate: return RunStoreCommand(command, parameter);
    case RFID_Command_Set_TCC_Params: return SetTCCParams(parameter);
    case RFID_Command_Scenario_ProcessRequest: return ProcessScenarioRequest(parameter, result);
    case RFID_Command_Set_Reprocessing_Params: return SetReprocessingParams(parameter);

    // --- Step-by-step session ---
    case RFID_Command_Session_SetTerminalType:
      return Session_SetTerminalType(chip.liveRecord, reinterpret_cast<TRFIDTerminalTypeRequest*>(parameter));
    case RFID_Command_Session_SetProcedureType: return Session_SetProcedureType(chip.liveRecord, value);
    case RFID_Command_Session_SetAccessKey:
      return Session_SetAccessKey(chip.liveRecord, reinterpret_cast<const TRFIDAccessKeyRequest*>(parameter));
    case RFID_Command_Session_Open:
      return session.Session_Open(value, reinterpret_cast<intptr_t*>(result));
    case RFID_Command_Session_SelectApplication: {
      if (parameter == 0) return session.Session_SelectApplication(nullptr, 0);
      uint32_t length = 0;
      std::memcpy(&length, reinterpret_cast<const void*>(parameter), sizeof length);
      return session.Session_SelectApplication(reinterpret_cast<const uint8_t*>(parameter) + sizeof length, length);
    }
    case RFID_Command_Session_AccessControlProc:
      return session.Session_AccessControlProc(reinterpret_cast<const TRFIDAccessControlRequest*>(parameter));
    case RFID_Command_Session_ReadFile:
      return session.Session_ReadFile(reinterpret_cast<const TRFIDFileIdentifier*>(parameter), nullptr, 0, nullptr);
    case RFID_Command_Session_SelectFile:
      return session.Session_SelectFile(reinterpret_cast<const TRFIDFileSelectRequest*>(parameter));
    case RFID_Command_Session_ReadMifare: return session.Session_ReadMifare();
    case RFID_Command_Session_ReadSAM: return session.Session_ReadSAM(reinterpret_cast<const uint8_t*>(parameter));
    case RFID_Command_Session_PA_IsFileCheckAvailable:
      return session.Session_PA_IsFileCheckAvailable(reinterpret_cast<const TRFIDFileIdentifier*>(parameter));
    case RFID_Command_Session_PA_CheckSO:
      return session.Session_PA_CheckSO(reinterpret_cast<const void*>(parameter), nullptr);
    case RFID_Command_Session_PA_CrossCheck: return session.Session_PA_GroupCrossCheck(nullptr);
    case RFID_Command_Session_PA_CheckFile:
      return session.Session_PA_CheckFile(reinterpret_cast<TRFIDDataFile*>(parameter), nullptr);
    case RFID_Command_Session_Close: {
      if ((chip.liveRecord.SessionFlags & RFIDSession_Open) == 0) return RFID_Error_AlreadyDone;
      const uint32_t answer = session.Session_Close(reinterpret_cast<TRFID_Session_Access*>(result));
      if (answer == 1)
        if (TTavrinPCSCReader* reader = RFIDCurrentReader()) reader->DocumentDone(static_cast<int32_t>(value));
      return answer;
    }

    // --- Seals and signatures ---
    case RFID_Command_CheckVDSData: {
      if (parameter == 0) return RFID_Error_InvalidParameter;
      TRFIDHostDataBlock block;
      std::memcpy(&block, reinterpret_cast<const void*>(parameter), sizeof block);
      return RFIDCheckVDSData(block.Data, block.Length, result);
    }

    case RFID_Command_CheckSignature: return RFIDCheckSignature(reinterpret_cast<const void*>(parameter), result);

    // --- Stored sessions ---
    case RFID_Command_Session_SaveData: return RFIDSessionData_Save(parameter, result);
    case RFID_Command_Session_LoadData: return RFIDSessionData_Load(parameter, result, false);
    case RFID_Command_Session_LoadData_Reparse: return RFIDSessionData_Load(parameter, result, true);

    // --- Whole documents ---
    case RFID_Command_ParseRawData: return RFIDParseRawData(parameter, result);
    case RFID_Command_ParseDTC_VC: return RFIDParseDTC_VC(parameter, result);
    case RFID_Command_ReadProtocol3: return RFIDReadProtocol3(result);
    case RFID_Command_ReadProtocol4: return RFIDReadProtocol4(parameter, result);
    case RFID_Command_Scenario_Process: return RFIDScenario_Process(parameter, result);

    default:
      if (RFIDSessionSecrets_Handles(command)) return RFIDSessionSecrets_Run(command, parameter);
      return RFID_Error_NotAvailable;
  }
}

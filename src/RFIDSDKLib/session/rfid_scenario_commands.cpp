// The commands that run a scenario thread: the ISO/IEC 14443-4 read, the
// scenario run from a parameters document (XML or JSON) and the answer to
// an application request document.
#include "RFIDSDKLib/apdu_channel.h"
#include "RFIDSDKLib/session/rfid_scenario_commands.h"

#include <openssl/crypto.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "RFIDSDKLib/access_control.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/results/rfid_record_lists.h"
#include "RFIDSDKLib/results/rfid_session_files.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_scenario_thread.h"
#include "RFIDSDKLib/tavrin_xml_node2.h"
#include "results/json/json_text.h"

namespace {

// The answer texts handed out (valid until the next scenario command).
std::string gScenarioAnswer;
std::string gRequestAnswer;

void PutPointer(intptr_t cell, const void* pointer) {
  std::memcpy(reinterpret_cast<void*>(cell), &pointer, sizeof pointer);
}

uint32_t CountOf(const RFIDList* list) { return list != nullptr && list->Items != nullptr ? list->Count : 0; }

// Runs the thread as the session's current scenario thread.
uint32_t RunThread(TRFID_Thread_Base& thread, bool announce) {
  TRFIDThread& session = *RFIDChip().session;
  session.scenarioCardLost = [&thread](bool lost) { thread.cardLost = lost; };
  session.scenarioRunning = true;
  if (announce) session.SendUserNotification(0x00010003u, 0);
  thread.Execute();
  if (announce) session.SendUserNotification(0x00010003u, 1);
  session.scenarioRunning = false;
  session.scenarioCardLost = nullptr;
  return thread.scenarioResult;
}

#pragma pack(push, 4)
struct UserFileEntry {
  const uint8_t* bytes;
  uint32_t length;
  uint16_t kind;
  uint16_t reserved;
  uint32_t value1;
  uint32_t value2;
};
struct UserFileList {
  UserFileEntry entries[32];
  uint32_t count;
};
#pragma pack(pop)

std::string HexPairs(const uint8_t* bytes, uint32_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint32_t i = 0; i < length; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace

void RFIDUserFilesFromHost(const void* hostList, TRFIDOptions& options) {
  if (hostList == nullptr) return;
  UserFileList list;
  std::memcpy(&list, hostList, sizeof list);
  std::string path;
  bool marked = false;
  for (uint32_t i = 0; i < std::min<uint32_t>(list.count, 32); ++i) {
    const UserFileEntry& e = list.entries[i];
    if (!path.empty()) path += "/ ";
    if (e.bytes != nullptr) path += HexPairs(e.bytes, e.length);
    path += ' ';
    if (e.kind == 5) {
      // A "?" text marks the next file; the two bytes 3F 00 are the master
      // file's identifier, never a mark.
      if (e.bytes != nullptr && e.length > 2 && e.bytes[0] == '?' && e.bytes[1] == 0) marked = true;
      continue;
    }
    TRFIDUserFile file;
    file.identifier = path;
    file.type = marked ? 0x30000u : 0x30001u;
    file.sm = e.value1 != 0;
    file.length = e.value2;
    file.read = true;
    options.userFiles.push_back(file);
    path.clear();
    marked = false;
  }
}

uint32_t RFIDUserFileIndex(const void* hostList, const uint8_t* id, uint32_t length) {
  if (hostList == nullptr || id == nullptr) return 0;
  UserFileList list;
  std::memcpy(&list, hostList, sizeof list);
  uint32_t position = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(list.count, 32); ++i) {
    const UserFileEntry& e = list.entries[i];
    if (e.kind == 5) continue;
    if (e.bytes != nullptr && e.length == length && std::memcmp(e.bytes, id, length) == 0) return position;
    ++position;
  }
  return 0;
}

uint32_t RFIDReadProtocol4(intptr_t parameter, intptr_t result) {
  RFIDChipState& chip = RFIDChip();
  if (!chip.session) return RFID_Error_Failed;
  TRFIDThread& session = *chip.session;
  TRFIDLogScope scope(u"ReadProtocol4() - reading ISO/IEC 14443-4 data");
  tinyxml2::XMLDocument doc;
  auto* root = doc.NewElement("RFID_Options");
  doc.InsertEndChild(root);
  TRFIDOptions options(root);
  options.LoadFromXML();
  options.SetAmendments(session.compatibilityModes);
  const uint64_t flags = static_cast<uint64_t>(parameter);
  options.SetTerminalManualConfig(true);
  options.SetTerminalType(1);
  options.SetAuthProcType(2);
  options.SetBaseSMProcedure(1);
  options.SetPACEPasswordType(1);
  options.SetFullMRZMatching(chip.fullMrzMatching);
  options.SetMRZ(chip.accessText);
  options.SetRead_ePassport(true);
  options.SetRead_eID(false);
  options.SetRead_eDL(false);
  for (uint32_t n = 0; n < 16; ++n) options.SetDGEnabled(1, n, (flags >> n) & 1 ? 1 : 0);
  options.SetPassiveAuth((flags & 0x10000u) != 0);
  if ((flags & 0x100000u) != 0 && chip.userDefinedFiles != nullptr) {
    RFIDUserFilesFromHost(chip.userDefinedFiles, options);
    options.SetRead_User(!options.userFiles.empty());
  }
  options.SetCompatibilityMode(true);

  TRFID_Thread_SDK thread(&options, RFIDLibraryEntryPoints());
  const uint32_t answer = RunThread(thread, true);

  // Reading statistics over the live session.
  const TRFID_Session_Access& r = chip.liveRecord;
  uint64_t bytes = 0, ms = 0;
  auto add = [&](const RFIDList* files, bool rootFiles) {
    for (uint32_t i = 0; i < CountOf(files); ++i) {
      const auto* f = static_cast<const TRFIDDataFile*>(RFIDList_At(files, i));
      if (f == nullptr || (rootFiles && f->Type < 1000)) continue;
      bytes += f->FileData.Data != nullptr ? f->FileData.Length : 0;
      ms += f->ReadingTime;
    }
  };
  add(r.RootFiles, true);
  for (uint32_t a = 0; a < CountOf(r.Applications); ++a)
    if (const auto* app = static_cast<const TRFIDApplication*>(RFIDList_At(r.Applications, a))) add(app->Files, false);
  session.SendUserNotification(0x00020005u, r.TotalBytesSent);
  session.SendUserNotification(0x00020002u, r.TotalBytesReceived);
  session.SendUserNotification(0x00020004u, bytes);
  session.SendUserNotification(0x00020003u, ms);
  session.SendUserNotification(0x00020007u, r.ProcessTime);
  const double rate = ms == 0 ? 0.0 : static_cast<double>(bytes) * 1000000.0 / (static_cast<double>(ms) * 1024.0);
  session.SendUserNotification(0x00020006u, static_cast<uint64_t>(rate));
  if (result != 0) PutPointer(result, RFIDResultContainerList());
  return answer;
}

std::string RFIDResults_ToXmlText(const TRFID_Session_Access* session) {
  tinyxml2::XMLDocument doc;
  doc.InsertEndChild(doc.NewDeclaration());
  auto* root = doc.NewElement("RFID_Results");
  doc.InsertEndChild(root);
  if (session != nullptr) {
    const TTavrinXMLNode2 node(root->InsertNewChildElement("RFID_Session"));
    TRFID_Session_Access_WriteXml(session, node, true);
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  return printer.CStr();
}

namespace {

struct SavedSettings {
  uint32_t values[10] = {};
  uint8_t mifare[480] = {};
};

// get code, set code, option key, whether the option is a flag.
struct SettingRow {
  uint32_t get, set;
  const char* key;
};
const SettingRow kSettings[] = {
    {RFID_Command_Get_OnlineTAToSignDataType, RFID_Command_Set_OnlineTAToSignDataType, "OnlineTAToSignDataType"},
    {RFID_Command_Get_UseShortFileID, RFID_Command_Set_UseShortFileID, "Use_SFI"},
    {RFID_Command_GetDataProcessingLevel, RFID_Command_SetDataProcessingLevel, "StrictProcessing"},
    {RFID_Command_Get_UseExternalDS, RFID_Command_Set_UseExternalDS, "PKD_DSCert_Priority"},
    {RFID_Command_Get_UseExternalCSCA, RFID_Command_Set_UseExternalCSCA, "PKD_UseExternalCSCA"},
    {RFID_Command_Get_TrustedPKD, RFID_Command_Set_TrustedPKD, "TrustedPKD"},
    {RFID_Command_Get_ProfilerType, RFID_Command_Set_ProfilerType, "ProfilerType"},
    {RFID_Command_Get_LoadCRLFromRemote, RFID_Command_Set_LoadCRLFromRemote, "LoadCRLFromRemote"},
    {RFID_Command_GetMIFARE_KeyMode, RFID_Command_SetMIFARE_KeyMode, "MIFARE_KeyMode"},
};

uint32_t Get(uint32_t code) {
  uint32_t value = 0;
  rfid::ExecuteCommand(code, 0, reinterpret_cast<intptr_t>(&value));
  return value;
}

// The option's value read with the library's value as default.
uint32_t OptionValue(const TRFIDOptions& options, const char* key, uint32_t current) {
  const std::string text = options.GetOptionText(key, "");
  if (text.empty()) return current;
  if (text == "true") return 1;
  if (text == "false") return 0;
  // Decimal, or hexadecimal after "0x", as the option accessors read
  // integers; a leading zero is no octal mark.
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  char* end = nullptr;
  const long long v = std::strtoll(digits, &end, hex ? 16 : 10);
  return end != digits ? static_cast<uint32_t>(v) : current;
}

void MaskSecrets(tinyxml2::XMLElement* element, bool depersonalise) {
  for (tinyxml2::XMLElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
    if (TRFIDOptions::SecretKey(e->Name()) || (depersonalise && std::strcmp(e->Name(), "MRZ") == 0)) {
      e->DeleteChildren();
      e->SetText("***");
      continue;
    }
    MaskSecrets(e, depersonalise);
  }
}

// The scenario document as the chip log shows it, indented: the options
// holding secrets (TRFIDOptions::SecretKey) are never written, the MRZ only
// while the process log keeps personal data.
std::string LoggedDocument(const tinyxml2::XMLDocument& doc) {
  tinyxml2::XMLDocument copy;
  doc.DeepCopy(&copy);
  if (tinyxml2::XMLElement* root = copy.RootElement()) MaskSecrets(root, RFIDLog_Depersonalising());
  tinyxml2::XMLPrinter printer;
  copy.Print(&printer);
  return printer.CStr();
}

}  // namespace

uint32_t RFIDScenario_Process(intptr_t parameter, intptr_t result) {
  if (parameter == 0) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  if (!chip.session) return RFID_Error_Failed;
  std::string text = reinterpret_cast<const char*>(parameter);
  if (!text.empty() && text[0] == '{') {
    try {
      text = JsonToXmlText(text);
    } catch (const std::exception&) {
      return RFID_Error_InvalidParameter;
    }
  }
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr)
    return RFID_Error_InvalidParameter;
  TRFIDOptions options(doc.RootElement());

  // The scenario's settings, each saved for the restore. They are read
  // from the options as the scenario gives them, before the option table's
  // defaults fill the document: a setting the scenario leaves out keeps the
  // library's value (the host's own, say its trust in the certificate
  // store), not the table's default.
  SavedSettings saved;
  const uint32_t bufferBefore = Get(RFID_Command_GetTransferBufferSize);
  {
    const int32_t reading = static_cast<int32_t>(OptionValue(options, "ReadingBuffer", 0));
    const uint32_t size = OptionValue(options, "DefaultReadingBufferSize", bufferBefore);
    rfid::ExecuteCommand(RFID_Command_SetTransferBufferSize, reading < 0 ? reading : static_cast<int32_t>(size), 0);
  }
  for (size_t i = 0; i < std::size(kSettings); ++i) {
    saved.values[i] = Get(kSettings[i].get);
    rfid::ExecuteCommand(kSettings[i].set, OptionValue(options, kSettings[i].key, saved.values[i]), 0);
  }
  // "APDUTimeout": the longest wait for one answer of the chip, in
  // milliseconds (0: no limit).
  const uint32_t timeoutBefore = RFIDApduTimeoutMs.load();
  RFIDApduTimeoutMs.store(OptionValue(options, "APDUTimeout", timeoutBefore));
  options.Reset();
  options.LoadFromXML();
  rfid::ExecuteCommand(RFID_Command_GetMIFARE_KeyTable, 0, reinterpret_cast<intptr_t>(saved.mifare));
  rfid::ExecuteCommand(RFID_Command_SetMIFARE_KeyTable, reinterpret_cast<intptr_t>(options.mifareKeys.data()), 0);
  options.SetManualChipDetection((chip.detectionMode.load() & 1) != 0);
  options.SetStrictProcessing(chip.settings.dataProcessingLevel == 1);

  std::unique_ptr<TRFID_Thread_Base> thread;
  if (options.GetWrite_eID()) thread = std::make_unique<TRFIDWritingThread>(&options, RFIDLibraryEntryPoints());
  else if (options.GetSignManagementAction() != 0)
    thread = std::make_unique<TRFIDeSignThread>(&options, RFIDLibraryEntryPoints());
  else if (options.GetPasswordManagementAction() != 0)
    thread = std::make_unique<TRFIDManagingThread>(&options, RFIDLibraryEntryPoints());
  else
    thread = std::make_unique<TRFID_Thread_SDK>(&options, RFIDLibraryEntryPoints());
  if (RFIDLog_IsOn()) {
    RFIDLog_Printf(0, nullptr, 0, "   XML Scenario :");
    RFIDLog_Printf(0, nullptr, 0, "\n%s", LoggedDocument(doc).c_str());
    RFIDLog_Printf(0, nullptr, 0, "RFID Scenario - ScenarioThread->Execute()");
  }
  const uint32_t answer = RunThread(*thread, false);
  thread.reset();
  if (RFIDLog_IsOn()) RFIDLog_Printf(0, nullptr, 0, "RFID Scenario - ScenarioThread done");
  if (result != 0) {
    gScenarioAnswer = RFIDResults_ToXmlText(&chip.liveRecord);
    PutPointer(result, gScenarioAnswer.c_str());
  }

  RFIDApduTimeoutMs.store(timeoutBefore);
  rfid::ExecuteCommand(RFID_Command_SetTransferBufferSize, static_cast<int32_t>(bufferBefore), 0);
  for (size_t i = 0; i < std::size(kSettings); ++i) rfid::ExecuteCommand(kSettings[i].set, saved.values[i], 0);
  rfid::ExecuteCommand(RFID_Command_SetMIFARE_KeyTable, reinterpret_cast<intptr_t>(saved.mifare), 0);
  OPENSSL_cleanse(saved.mifare, sizeof saved.mifare);
  return answer;
}

uint32_t RFIDScenario_ProcessRequest(intptr_t parameter, intptr_t result) {
  if (parameter == 0 || result == 0) return RFID_Error_InvalidParameter;
  RFIDChipState& chip = RFIDChip();
  tinyxml2::XMLDocument doc;
  const char* text = reinterpret_cast<const char*>(parameter);
  if (doc.Parse(text) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) return RFID_Error_InvalidParameter;
  tinyxml2::XMLElement* request = doc.RootElement()->FirstChildElement("SDK_Request");
  if (request == nullptr) return RFID_Error_InvalidParameter;
  uint32_t answer = 1;
  const char* type = request->Attribute("Type");
  if (type != nullptr && std::strcmp(type, "CA_KeyAgreementKeys") == 0) {
    TRFID_AccessControl_CA ca(nullptr, chip.session.get());
    const TTavrinXMLNode2 requestNode(request), rootNode(doc.RootElement());
    answer = ca.LoadKeyAgreementKeys(&requestNode, &rootNode);
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  gRequestAnswer = printer.CStr();
  PutPointer(result, gRequestAnswer.c_str());
  return answer;
}

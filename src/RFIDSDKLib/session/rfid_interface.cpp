// The chip interface: initialisation, release, callbacks and the command
// entry point with its requirement check.
#include "RFIDSDKLib/session/rfid_interface.h"
#include "RFIDSDKLib/rfid_records.h"
#include "RFIDSDKLib/files/rfid_files_install.h"
#include "RFIDSDKLib/files/biometrics/rfid_image_groups.h"

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <atomic>
#include <exception>
#include <mutex>

#include "RFIDSDKLib/pcsc_readers.h"
#include "RFIDSDKLib/rfid_codes.h"
#include "RFIDSDKLib/rfid_log.h"
#include "RFIDSDKLib/rfid_utils.h"
#include "RFIDSDKLib/rfid_result_height.h"
#include "RFIDSDKLib/results/json/rfid_json_register.h"
#include "RFIDSDKLib/session/rfid_chip_lifetime.h"
#include "RFIDSDKLib/session/rfid_chip_state.h"
#include "RFIDSDKLib/session/rfid_reprocessing.h"
#include "RFIDSDKLib/session/rfid_command_table.h"
#include "RFIDSDKLib/session/rfid_session_data.h"
#include "RFIDSDKLib/session/rfid_trace.h"
#include "common/log/logger.h"
#include "common/threads/ExitStops.h"
#include "procmgr/chip_status.h"

// From common/config (its header cannot meet the PC/SC types here).
namespace common::log {
void apply_debug_view_setting();
}

namespace {

constexpr uint32_t kBusy = 0x8001000Bu;
constexpr uint32_t kNotInitialized = 0x80010005u;
constexpr uint32_t kUnknownCommand = 0x80010009u;
constexpr uint32_t kNoChipDetected = 0x80010001u;
constexpr uint32_t kCardIsBusy = 0x80020005u;
constexpr uint32_t kSessionIsClosed = 0x83000001u;

std::unique_ptr<RFIDReprocessingParams>& ReprocessingParams() {
  static std::unique_ptr<RFIDReprocessingParams> params;
  return params;
}

void Wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// The name part of this library's file, without its extension.
std::u16string LibraryName() {
  Dl_info info{};
  std::string path;
  if (::dladdr(reinterpret_cast<void*>(&LibraryName), &info) != 0 && info.dli_fname != nullptr)
    path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  return name.empty() ? u"LOGGER" : RFIDUtils::ToWString(name);
}

// Hands a notification to the host's callbacks (Part of the session
// object's SendUserNotification).
void Deliver(uint32_t code, uint64_t value) {
  RFIDChipState& chip = RFIDChip();
  chip.inCallback.fetch_add(1);
  // The flag comes down even when a callback throws; so does the flag of a
  // device-list change whose start or end the host's callback threw at, as
  // no end of that change follows (the watcher that sent it has ended).
  struct Leave {
    RFIDChipState& chip;
    bool listChangeNotice;
    bool returned = false;
    ~Leave() {
      if (listChangeNotice && !returned) chip.deviceListChanging.store(false);
      chip.inCallback.fetch_sub(1);
    }
  } leave{chip, code == 0x00020008u || code == 0x00020001u};
  const RFIDNotificationCallback plain = chip.callback.load();
  const RFIDNotificationContextCallback withContext = chip.contextCallback.load();
  if (plain != nullptr || withContext != nullptr) {
    if (code == 0x00020008u) chip.deviceListChanging.store(true);
    if (plain != nullptr) plain(code, static_cast<intptr_t>(value));
    if (withContext != nullptr) withContext(code, static_cast<intptr_t>(value), chip.context.load());
    if (code == 0x00020001u) chip.deviceListChanging.store(false);
  }
  leave.returned = true;
}

void LogRefusal(const char* text) {
  RFIDLog_Printf(0, nullptr, 0, "%sRFID_ExecuteCommand - %s", RFIDLog_IndentText().c_str(), text);
}

uint32_t CheckRequirements(const RFIDCommandDescriptor& entry, intptr_t parameter, intptr_t result) {
  RFIDChipState& chip = RFIDChip();
  const uint32_t flags = entry.requirements;
  if ((flags & RFIDReq_Parameter) != 0 && parameter == 0) return RFID_Error_InvalidParameter;
  if ((flags & RFIDReq_Result) != 0 && result == 0) return RFID_Error_InvalidParameter;
  if ((flags & RFIDReq_Logger) != 0 && RFIDLogger == nullptr) return RFID_Error_NotAvailable;
  const bool open = (chip.liveRecord.SessionFlags & RFIDSession_Open) != 0;
  if ((flags & RFIDReq_NoSession) != 0 && open) {
    LogRefusal("Card BUSY");
    return kCardIsBusy;
  }
  if ((flags & RFIDReq_DeviceListStable) != 0 && chip.deviceListChanging.load()) {
    LogRefusal("Device List Changing BUSY");
    return kBusy;
  }
  if ((flags & RFIDReq_Reader) != 0 && RFIDCurrentReader() == nullptr) {
    LogRefusal("Reader NOT AVAILABLE");
    return RFID_Error_PCSC_ReaderNotAvailable;
  }
  if ((flags & RFIDReq_Chip) != 0 && (!chip.session || chip.session->cardPresent.load() == 0)) {
    LogRefusal("Chip NOT DETECTED");
    return kNoChipDetected;
  }
  if ((flags & RFIDReq_Session) != 0) {
    if (!open) {
      LogRefusal("Session NOT ACTIVE");
      return kSessionIsClosed;
    }
    if (result != reinterpret_cast<intptr_t>(&chip.liveRecord)) {
      LogRefusal("Session NOT ACTIVE");
      return RFID_Error_InvalidParameter;
    }
  }
  return 1;
}

}  // namespace

RFIDReprocessingParams::~RFIDReprocessingParams() {
  Wipe(serverPublicKey);
  Wipe(clientPrivateKey);
  Wipe(clientPublicKey);
}

namespace {
// The chip state lives until the library that holds it unloads
// (RFIDChip_Release), so a host that unloads and reloads the library
// leaves nothing behind.
std::atomic<RFIDChipState*> g_chipState{nullptr};
std::mutex g_chipStateCreation;
}  // namespace

RFIDChipState& RFIDChip() {
  RFIDChipState* state = g_chipState.load(std::memory_order_acquire);
  if (state != nullptr) return *state;
  std::lock_guard<std::mutex> lock(g_chipStateCreation);
  state = g_chipState.load(std::memory_order_relaxed);
  if (state == nullptr) {
    static std::once_flag filesInstalled;
    std::call_once(filesInstalled, [] {
      RFIDFiles_Install();  // the chip files are parsed by their type
      // The parsers' user notifications go out through the session object.
      RFIDFiles_SetUserNotifier([](uint32_t code, uint64_t value) {
        RFIDChipState* chip = g_chipState.load(std::memory_order_acquire);
        if (chip != nullptr && chip->session != nullptr) chip->session->SendUserNotification(code, value);
      });
    });
    state = new RFIDChipState();
    g_chipState.store(state, std::memory_order_release);
  }
  return *state;
}

bool RFIDChipExists() { return g_chipState.load(std::memory_order_acquire) != nullptr; }

namespace {

// Added when the chip interface first starts. When the process ends, or the
// library is unloaded, without RFID_Free, the chip module's destructor frees
// the session late in static destruction: this runs before the library's
// static objects are destroyed and ends the session's threads (the reading
// progress, the reader watcher, the card-status threads), which would
// otherwise go on meanwhile; the session itself is freed as before.
void StopChipThreadsAtExit() {
  RFIDChipState* chip = g_chipState.load(std::memory_order_acquire);
  if (chip == nullptr || !chip->session) return;
  chip->session->StopProgressThread();
  if (chip->session->readerManager) chip->session->readerManager->StopThreads();
}

}  // namespace

void RFIDChip_Release() {
  std::lock_guard<std::mutex> lock(g_chipStateCreation);
  delete g_chipState.exchange(nullptr, std::memory_order_acq_rel);
}

void RFIDReprocessingParams_Set(std::unique_ptr<RFIDReprocessingParams> params) {
  ReprocessingParams() = std::move(params);
}

const RFIDReprocessingParams* RFIDReprocessingParams_Get() { return ReprocessingParams().get(); }

const std::vector<uint32_t>& RFIDDefaultSensitiveCodes() {
  static const std::vector<uint32_t> codes = [] {
    std::vector<uint32_t> c = {0x90000002, 0x90000003, 0x90000004, 0x90000005, 0x90000006, 0x90000008,
                               0x9000000F, 0x90000010, 0x90000017, 0x90000250, 0x90000251, 0x90000204,
                               0x90000207, 0x90000252};
    for (uint32_t v = 0x90000020; v <= 0x90000026; ++v) c.push_back(v);
    c.insert(c.end(), {0x90000246, 0x90000102, 0x90000103});
    for (uint32_t v = 0x90000105; v <= 0x90000107; ++v) c.push_back(v);
    for (uint32_t v = 0x90000109; v <= 0x90000112; ++v) c.push_back(v);
    for (uint32_t v = 0x90000115; v <= 0x90000119; ++v) c.push_back(v);
    for (uint32_t v = 0x9000011B; v <= 0x9000011D; ++v) c.push_back(v);
    c.insert(c.end(), {0x900001B2, 0x900001C0});
    for (uint32_t v = 0x92000115; v <= 0x92000119; ++v) c.push_back(v);
    c.push_back(0x00022019);
    return c;
  }();
  return codes;
}

TTavrinPCSCReader* RFIDCurrentReader() {
  RFIDChipState& chip = RFIDChip();
  if (!chip.session || !chip.session->readerManager) return nullptr;
  for (auto& reader : chip.session->readerManager->readers)
    if (reader && reader->Connected()) return reader.get();
  return nullptr;
}

namespace rfid {

uint32_t LibraryVersion() { return 0x30006u; }

uint32_t Initialize(int32_t detectionMode) {
  RFIDChipState& chip = RFIDChip();
  std::unique_lock<std::recursive_mutex> lock(chip.mutex, std::try_to_lock);
  if (!lock) return kBusy;
  if (chip.initialised.load()) return RFID_Error_AlreadyDone;
  if (RFIDLogger == nullptr) {
    try {
      RFIDLogger = new TTavrinLogger(LibraryName());
    } catch (...) {
      RFIDLogger = nullptr;
    }
  }
  RFIDLogOptions = 0x101;
  setChipStatusCodes(RFIDDefaultSensitiveCodes(), RFIDDefaultSensitiveCodes());
  common::log::apply_debug_view_setting();
  RFIDReprocessingParams_Set(nullptr);
  chip.detectionMode.store(detectionMode);
  auto session = std::make_unique<TRFIDThread>();
  session->detectionMode = static_cast<uint32_t>(detectionMode);
  session->operationalBaudRate = chip.settings.operationalBaudRate;
  session->transferBufferSize = chip.settings.transferBufferSize;
  session->useShortFileID = chip.settings.useShortFileID ? 1 : 0;
  session->extLeSupport = &chip.liveRecord.ExtLeSupport;
  session->SetNotificationCallback(&Deliver);
  // Scenario steps the library can answer itself never reach the host.
  session->scenarioStep = [](uint64_t slot) { return ProcessScenarioStep(reinterpret_cast<const char**>(slot)); };
  chip.session = std::move(session);
  rfidsession::Build(*chip.session);
  // The chip results JSON writer: made once, kept across initialisations.
  RFIDJson_Register();
  RFIDPAStore_Create();
  static const bool stopAdded = (common::threads::AddExitStop(&StopChipThreadsAtExit), true);
  (void)stopAdded;
  chip.initialised.store(true);
  return 1;
}

uint32_t Free() {
  RFIDChipState& chip = RFIDChip();
  std::unique_lock<std::recursive_mutex> lock(chip.mutex, std::try_to_lock);
  if (!lock) return kBusy;
  if (!chip.initialised.load()) return RFID_Error_AlreadyDone;
  if (chip.inCallback.load() != 0 || chip.deviceListChanging.load()) return kBusy;
  chip.initialised.store(false);
  chip.callback.store(nullptr);
  chip.contextCallback.store(nullptr);
  chip.context.store(nullptr);
  chip.settings.driverLog = false;
  RFIDDriverLogSwitch.store(0);
  chip.settings.mifareKeyMode = 1;
  RFIDReprocessingParams_Set(nullptr);
  RFIDSessionData_Free();
  if (chip.session) {
    rfidsession::Teardown(*chip.session);
  }
  RFIDPAStore_Free();
  chip.session.reset();
  if (RFIDLogger != nullptr) {
    RFIDLogger->Flush();
    delete RFIDLogger;
    RFIDLogger = nullptr;
  }
  Wipe(chip.accessText);
  OPENSSL_cleanse(chip.settings.mifareKeyTable, sizeof(chip.settings.mifareKeyTable));
  chip.textResult.clear();
  chip.wideTextResult.clear();
  chip.detectionMode.store(0);
  chip.settings.useShortFileID = false;
  chip.settings.dataProcessingLevel = 0;
  chip.settings.checkResultHeight = 0;
  RFIDSetCheckResultHeight(0);
  chip.settings.onlineTADataType = 0;
  chip.settings.transferBufferSize = 231;
  chip.settings.graphicsCompressionRatio = 100;
  chip.settings.operationalBaudRate = 127;
  return 1;
}

bool Initialised() { return RFIDChipExists() && RFIDChip().initialised.load(); }

bool CardConnected() {
  if (!Initialised()) return false;
  RFIDChipState& chip = RFIDChip();
  std::unique_lock<std::recursive_mutex> lock(chip.mutex, std::try_to_lock);
  if (!lock) return false;
  TTavrinPCSCReader* reader = RFIDCurrentReader();
  return reader != nullptr && reader->card;
}

uint32_t SendRawApdu(TRFIDRawApdu* record) {
  if (record == nullptr) return RFID_Error_InvalidParameter;
  TRFIDRawCommand raw;
  raw.mode = static_cast<int16_t>(record->Kind);
  raw.dataLength = record->CommandLength;
  raw.data = record->Command;
  const uint32_t rc = ExecuteCommand(RFID_PrivateCommand_SendData, reinterpret_cast<intptr_t>(&raw), 0);
  const bool sent = rc == 1;
  record->Response = sent ? raw.answer : nullptr;
  record->StatusWord = sent ? raw.statusWord : 0;
  record->ResponseLength = sent ? raw.answerLength : 0;
  return rc;
}

void SetCallbackFunc(RFIDNotificationCallback callback) { RFIDChip().callback.store(callback); }

void SetCallbackContextFunc(RFIDNotificationContextCallback callback, void* context) {
  RFIDChip().context.store(context);
  RFIDChip().contextCallback.store(callback);
}

uint32_t ExecuteCommand(uint32_t command, intptr_t parameter, intptr_t result) {
  RFIDChipState& chip = RFIDChip();
  std::unique_lock<std::recursive_mutex> lock(chip.mutex, std::try_to_lock);
  if (!lock) return kBusy;
  if (!chip.initialised.load()) return kNotInitialized;
  const bool logging = RFIDLog_IsOn();
  if (logging) {
    RFIDLog_Indent();
    RFIDLog_TraceCommand(command, parameter, result);
  }
  uint32_t answer = RFID_Error_Failed;
  try {
    const RFIDCommandDescriptor* entry = RFIDFindCommand(command);
    if (entry == nullptr) {
      answer = kUnknownCommand;
    } else {
      answer = CheckRequirements(*entry, parameter, result);
      if (answer == 1) answer = RFIDRunCommand(command, parameter, result);
    }
  } catch (const std::exception& e) {
    RFIDLog_Message(std::string("An exception was thrown: ") + e.what());
    answer = RFID_Error_Failed;
  } catch (...) {
    RFIDLog_Message("An exception was thrown: unknown");
    answer = RFID_Error_Failed;
  }
  if (logging) RFIDLog_Unindent();
  return answer;
}

}  // namespace rfid

// Construction, initialisation, the device-message procedure and destruction
// of the main object. The hidden window of the Windows design is the
// library's event queue here: readers post detach messages to it from their
// own threads and the initialising thread serves them (PumpEvents).
#include "api/Lumtar40.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "api/ApiCodes.h"
#include "api/LibraryState.h"
#include "api/ResultListOps.h"
#include "common/files/FilePathCallback.h"
#include "common/files/FileUtils.h"
#include "common/files/FilesystemUtils.h"
#include "common/files/SlashPath.h"
#include "common/log/function_scope.h"
#include "common/resources/DataFiles.h"
#include "common/text/UtfConvert.h"
#include "modularity/ApiLock.h"
#include "modularity/EventQueue.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/ConfigFiles.h"
#include "results/record_memory.h"
#include "common/threads/ExitStops.h"
#include "common/threads/ThreadName.h"
#include "mainproc/FunctionalLibraries.h"

namespace {

constexpr uint32_t kDeviceChange = 0x0219;           // WM_DEVICECHANGE
constexpr uint64_t kDeviceRemoveComplete = 0x8004;   // DBT_DEVICEREMOVECOMPLETE
constexpr uint32_t kReaderDetached = 0x0400 + 1;     // the first private message plus one
constexpr int kSetLogFunction = 200;
constexpr int kSetFilePathFunction = 202;
constexpr int kModulesFree = 206;
constexpr int kScannerStopReading = 15705;

// The file-path resolver handed to the modules: the path under which a data
// file is found, into a caller buffer of kFilePathBufferSize bytes. The path
// keeps its "/" separators: the modules open it with this platform's calls.
void ResolveFilePath(const char* fileName, char* buffer) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!fileName || !fileName[0]) return;
  const std::string path = FilesystemUtils::GetPath(fileName, true);
  if (path.empty() || path.size() >= kFilePathBufferSize) return;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
}

// The reader-state callback handed to the modules: 1 when there is no
// current reader or its device is open, else 0.
void ReaderState(void* /*unused*/, int32_t* state, void* /*a*/, void* /*b*/) {
  if (!state) return;
  Lumtar40* object = lumtar40::MainObject();
  TReaderDevice* reader = object ? object->CurrentReader() : nullptr;
  *state = (!reader || reader->IsDeviceOpen()) ? 1 : 0;
}

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Added when a thread of the main object first starts. When the process ends
// with the library still loaded (no _Free), it runs before the library's
// static objects are destroyed and stops the main object's threads, which
// would otherwise go on through static destruction; when the library is
// unloaded, its destructor function has freed the object, joining them,
// before this runs.
void StopMainObjectThreadsAtExit() {
  if (Lumtar40* object = lumtar40::MainObject()) object->StopThreadsAtExit();
}

}  // namespace

void* ReaderMemoryFunction(void* oldBlock, size_t size) {
  std::free(oldBlock);
  return size == 0 ? nullptr : std::calloc(1, size);
}

Lumtar40::Lumtar40() : travelData_(std::make_unique<IataTps>()) {
  readerHost_ = MakeObjectReaderHost(*this);
  reader_hooks::SetHost(readerHost_.get());
  lumtar40::InstallVideoHandlers();
  StartConnectorThread();
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Lumtar40");
  auto& orchestrator = common::modularity::ModuleOrchestrator::Instance();
  orchestrator.Call(kSetFilePathFunction,
                    reinterpret_cast<const TResultContainerList*>(reinterpret_cast<void*>(&ResolveFilePath)),
                    nullptr, nullptr, nullptr);
  versionText_ = std::to_string(lumtar40::kVersionMajor) + "." + std::to_string(lumtar40::kVersionMinor);
  // Without a private temporary folder there is no "Lumtar" folder either.
  if (const std::string folder = GetTempFolderPath(); !folder.empty()) {
    const std::string temporary = SlashPath::Join(folder, "Lumtar").ToString() + "/";
    try {
      FilesystemUtils::MkDir(Utf8ToWStr(temporary));
    } catch (const std::exception&) {
    }
  }
  orchestrator.Call(kSetLogFunction,
                    reinterpret_cast<const TResultContainerList*>(reinterpret_cast<void*>(&ReaderState)), nullptr,
                    nullptr, nullptr);
  ReadStartupOptions();
  ReadDatabaseConfiguration();
  fs_.log("Lumtar40.dll version: {}", versionText_);
}

void Lumtar40::StartConnectorThread() {
  // What the connector uses, made before the stop is added: the crypto
  // library (the digests of the duplicate filter), whose own exit handler
  // ends it, and, for a program that links the static libraries without the
  // wrapper of static destructors, the logger, the module orchestrator with
  // the data-transfer module, and the scanner's wrapper the stop uses.
  common::log::get_logger();
  common::modularity::ModuleOrchestrator::Instance();
  OPENSSL_init_crypto(0, nullptr);
  lumtar::Wrappers();
  // Its threads reach the host and the commands: they stop first.
  common::threads::AddExitStop(&StopMainObjectThreadsAtExit, common::threads::ExitStopRank::Starter);
  IataTps* client = travelData_.get();
  connectorThread_ = std::thread([this, client] {
    common::threads::NameThisThread("tv-connector");
    std::unique_lock<std::mutex> lock(connectorMutex_);
    while (client->running) {
      if (!client->connected) {
        lock.unlock();
        client->Connect();
        lock.lock();
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      connectorWake_.wait_until(lock, deadline, [client] { return !client->running; });
    }
  });
}

void Lumtar40::ReadStartupOptions() {
  std::string path = GetConfigFilePath("preProcessScenario.json");
  if (path.empty()) path = GetConfigFilePath("TavrinReader.json");
  if (path.empty()) return;
  std::string text;
  if (!ReadFileToString(SlashPath(path).ToNativePath(), text) || text.empty()) return;
  SetExternalJson(text.c_str());
}

void Lumtar40::ReadDatabaseConfiguration() {
  std::string text;
  readConfigFileText(nullptr, "db.json", text);
  Json::Value document;
  if (text.empty() || parseJsonBuffer(text.data(), text.size(), document) != 0 || !document.isObject()) return;
  configuration_ = std::as_const(document)["config"];
  if (configuration_.isObject() && configuration_.isMember("ConfigUpdate.json"))
    setConfigUpdate(std::as_const(configuration_)["ConfigUpdate.json"]);
}

bool Lumtar40::Initilize(intptr_t /*windowParameter*/) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::Initilize");
  NewDocumentId(documentFlags_);
  std::lock_guard<std::recursive_mutex> device(deviceMutex_);
  ApplyReaderLogFlag();
  lumtar40::State().capabilities = 0;
  currentReader_ = nullptr;
  currentReaderIndex_ = -1;
  common::modularity::RegisterEventMessage(u"WM_TAVRIN_READER_SYNCHRO_CHECK");
  // The queue takes the place of the window class and the window; opening
  // it cannot fail.
  common::modularity::SynchroEventQueue().Open();
  windowCreated_ = true;
  busyMessage_ = common::modularity::RegisterEventMessage(u"WM_TAVRIN_READER_BUSY");
  fs_.log("CreateHiddenWindow() - success ({:#08X})", static_cast<uint32_t>(lumtar40::State().lastErrorCode));
  initThread_ = std::this_thread::get_id();
  initTime_ = SteadyMilliseconds();
  initResult_ = lumtar40::State().lastErrorCode;
  return true;
}

void Lumtar40::PumpEvents() {
  if (!windowCreated_ || std::this_thread::get_id() != initThread_) return;
  while (auto event = common::modularity::SynchroEventQueue().Poll())
    MainWndProc(event->message, event->wParam, event->lParam);
}

int64_t Lumtar40::MainWndProc(uint32_t message, uint64_t wParam, int64_t lParam) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::MainWndProc");
  if (message == kDeviceChange) {
    if (wParam == kDeviceRemoveComplete) {
      fs_.log("DBT_DEVICEREMOVECOMPLETE received.");
      // The queue carries the device type of the removal notice itself.
      if (lParam != 0) fs_.log("dbh->dbch_devicetype = {:#x}", static_cast<uint32_t>(lParam));
    }
    return 0;
  }
  if (message == kReaderDetached) {
    for (TReaderDevice* reader : connectedReaders_) {
      if (reader && reader->deviceHandle == lParam) {
        lumtar40::State().readerUnplugged = true;
        for (size_t i = 0; i < readers_.size(); ++i)
          if (readers_[i].get() == reader) currentReaderIndex_ = static_cast<int32_t>(i);
        currentReader_ = reader;
        DisconnectDevice(1);
        break;
      }
    }
    return 0;
  }
  return 0;
}

void Lumtar40::SelectReader(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= readers_.size()) return;
  currentReader_ = readers_[static_cast<size_t>(index)].get();
  currentReaderIndex_ = index;
  for (TReaderDevice* reader : connectedReaders_)
    if (reader == currentReader_) return;
  connectedReaders_.push_back(currentReader_);
}

void Lumtar40::WatchReaderThreadsAtExit() {
  // The reader's control library has opened the reader by now: the stop
  // runs before its objects go.
  common::threads::RenewExitStops();
}

void Lumtar40::StopThreadsAtExit() {
  // The reader libraries' threads run on until their own stops, after this
  // library's last objects are destroyed: their events reach the object no
  // more, and one on its way (it holds the reader-callback lock) is waited
  // for.
  if (reader_hooks::Host() == readerHost_.get()) reader_hooks::SetHost(nullptr);
  { std::lock_guard<std::recursive_mutex> events(common::modularity::ReaderCallbackMutex()); }
  if (readerHost_) readerHost_->CloseNotifications();
  // The barcode scanner's reading thread, which the document-state changes
  // start and stop.
  if (TCinoBarcodeReader& scanner = lumtar::Wrappers().cino; scanner.IsActive())
    scanner.Process(kScannerStopReading, nullptr, nullptr, nullptr, nullptr);
  for (auto& reader : readers_)
    if (reader) reader->CloseReaderThreads();
  {
    std::lock_guard<std::mutex> lock(connectorMutex_);
    travelData_->running = false;
  }
  connectorWake_.notify_all();
  if (connectorThread_.joinable() && connectorThread_.get_id() != std::this_thread::get_id())
    connectorThread_.join();
}

Lumtar40::~Lumtar40() {
  if (reader_hooks::Host() == readerHost_.get()) reader_hooks::SetHost(nullptr);
  // No reader thread may reach the object while it goes.
  for (auto& reader : readers_)
    if (reader) reader->CloseReaderThreads();
  // The document-state notifications on their way reach the object still.
  if (readerHost_) readerHost_->FinishNotifications();
  if (!readers_.empty()) {
    if (currentReader_) DisconnectDevice(0);
    connectedReaders_.clear();
    readers_.clear();
    currentReader_ = nullptr;
    currentReaderIndex_ = -1;
  }
  if (windowCreated_) {
    common::modularity::SynchroEventQueue().Close();
    windowCreated_ = false;
  }
  {
    std::unique_lock<std::recursive_mutex> device(deviceMutex_, std::try_to_lock);
    if (device.owns_lock()) {
      std::lock_guard<std::recursive_mutex> video(videoInputMutex_);
      lumtar40::FreeAll(videoResults_);
    }
  }
  SetRequiredOcrFields(nullptr);
  common::modularity::ModuleOrchestrator::Instance().Call(kModulesFree, nullptr, nullptr, nullptr, nullptr);
  travelData_->Shutdown();
  {
    std::lock_guard<std::mutex> lock(connectorMutex_);
    travelData_->running = false;
  }
  connectorWake_.notify_all();
  if (connectorThread_.joinable()) connectorThread_.join();
  if (imageFetchThread_.joinable()) imageFetchThread_.join();
  {
    std::lock_guard<std::recursive_mutex> lock(resultsMutex_);
    results::DeleteArray(safeResults_.List);
    safeResults_.List = nullptr;
    safeResults_.Count = 0;
    lumtar40::FreeAll(results_);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(imageResultsMutex_);
    lumtar40::FreeAll(imageResults_);
  }
  lumtar40::FreeAll(videoResults_);
}

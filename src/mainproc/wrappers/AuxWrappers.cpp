/*
 * Connects three side services to the main processing object: a name lookup in a watch-list
 * database, a feed of scanned barcodes, and the hiding of personal data in results. The lookup
 * binds two library entry points, readies the database through a flag that all instances share,
 * then queries it with the stored lexical result. Scanner bytes come in through a plain callback,
 * are built into a barcode container, pass through two orchestrator commands and leave through the
 * main object's result function. Depersonalisation gathers stored results, image results and
 * reader pages into one holder under their locks and runs the current rules over it.
 */
#include "mainproc/wrappers/AuxWrappers.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>
#include <utility>

#include <json/json.h>

#include "api/LibraryOptions.h"
#include "api/Lumtar40.h"
#include "api/ResultText.h"
#include "common/files/FilesystemUtils.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "devices/ReaderDevice.h"
#include "mainproc/FunctionalLibraries.h"
#include "mainproc/wrappers/WrapperCommon.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/ApplyDePersonalize.h"
#include "procmgr/DePersonalizeRules.h"
#include "results/record_memory.h"
#include "results/records/barcode_records.h"

using namespace lumtar::wrap;

namespace {

// Shared by all instances: once one wrapper has readied the database, another goes straight to the
// query. A failed attempt leaves it false, so the next check tries again.
std::atomic<bool> g_databaseReady{false};

constexpr int kScannerSettings = 15702;
constexpr int kScannerDataCallback = 15703;
constexpr uint32_t kScannerBarcodeType = 5;

common::modularity::ModuleOrchestrator& Orchestrator() { return common::modularity::ModuleOrchestrator::Instance(); }

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Has the exact shape of the module's data callback. It is a plain function without an object, so
// the receiver has to look up the main object itself.
void ScannerData(const uint8_t* bytes, uint32_t length) { CinoBarcodeReceived(bytes, length); }

}  // namespace

bool BlacklistDatabaseReady() { return g_databaseReady.load(); }
void ResetBlacklistDatabaseReadyForTesting() { g_databaseReady = false; }

TBlackistCheck::~TBlackistCheck() {
  init = nullptr;
  getCountByLastName = nullptr;
}

bool TBlackistCheck::Init() {
  if (active_) return true;
  std::u16string path;
  // A path that does not convert becomes empty, so the exception does not leave Init.
  try {
    path = Utf8ToWStr(filePath_);
  } catch (const std::exception&) {
    path.clear();
  }
  // The old library is unloaded before the name changes; with an unchanged path it is left as it
  // is.
  if (path != library_.file_name()) {
    library_.unload();
    library_.set_file_name(path);
  }
  if (library_.load().good()) {
    const auto [initCode, initAddress] = library_.get_symbol("_Init");
    const auto [countCode, countAddress] = library_.get_symbol("_GetCountByLastName");
    init = initCode.good() ? reinterpret_cast<InitFunction>(initAddress) : nullptr;
    getCountByLastName = countCode.good() ? reinterpret_cast<CountFunction>(countAddress) : nullptr;
  }
  // The test is on the two pointers, not on the load result, so pointers assigned beforehand
  // activate the wrapper too. One missing entry point is enough to fail.
  if (init && getCountByLastName) {
    active_ = true;
    return true;
  }
  init = nullptr;
  getCountByLastName = nullptr;
  // Free returns at once while the wrapper is inactive, as it is here, so the library is unloaded
  // directly afterwards.
  Free(true);
  library_.unload();
  return false;
}

void TBlackistCheck::Free(bool unload) {
  // Free(false) changes nothing here: library, pointers and active state all stay.
  if (!unload || !active_) return;
  active_ = false;
  init = nullptr;
  getCountByLastName = nullptr;
  library_.unload();
}

TResultContainer* TBlackistCheck::Check() {
  common::log::function_scope fs_("TBlackistCheck::Check");
  Lumtar40* object = Main();
  if (!g_databaseReady && init && getCountByLastName) {
    const std::string settings = FilesystemUtils::GetPath("dbBlacklist.json", true, true);
    int32_t answer = 0;
    if (!settings.empty()) {
      fs_.log("Found settings file: {}", settings);
      const std::string text = ReadTextFile(settings);
      answer = init(text.c_str());
    } else {
      answer = init(nullptr);
    }
    g_databaseReady = answer != 0;
    fs_.log("TBlackistCheck Init result: {}", answer);
  }
  // The shared flag may have been set by another instance, so this one's own entry point is tested
  // again before use.
  if (!g_databaseReady || !object || !getCountByLastName) return nullptr;
  fs_.log("Checking blacklist database...");
  TResultContainer* lexical = object->FindResultByTypeAndIndex(rt::OCRLexicalAnalyze, 0);
  // An answer of another type or without a buffer is not stored. The return value is then whatever
  // database-check container was stored earlier, or null.
  if (TResultContainer* found = getCountByLastName(lexical); found && found->result_type == rt::DatabaseCheck && found->buffer)
    object->AddResult(found, false);
  fs_.log("Checking blacklist database done.");
  TResultContainer* stored = object->FindResultByTypeAndIndex(rt::DatabaseCheck, 0);
  if (stored && stored->buffer) {
    uint32_t count = 0;
    std::memcpy(&count, stored->buffer, sizeof count);
    fs_.log("Found {} records", count);
  }
  return stored;
}

bool TCinoBarcodeReader::Init() {
  if (active_) return true;
  // The callback is handed over only after the base activation succeeded. The return value is the
  // active state, so the answer to the callback command does not affect it.
  if (TSDKProcessingClass::Init())
    ProcessValue(kScannerDataCallback, reinterpret_cast<intptr_t>(&ScannerData));
  else
    Free(true);
  return active_;
}

void TCinoBarcodeReader::QueueSettings(std::string compactJson) {
  // The copy has to come first, since the move in the next statement may leave the string empty.
  queuedSettings_ = compactJson;
  AddParameterCommand(kScannerSettings, std::move(compactJson));
}

void ApplyCinoReaderSettings(const std::string& configurationJson) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  if (configurationJson.empty() ||
      !reader->parse(configurationJson.data(), configurationJson.data() + configurationJson.size(), &root, &errors) ||
      !root.isObject())
    return;
  // The const operator[] of jsoncpp yields a null value for a missing key, where the non-const one
  // would insert the key. A missing member therefore ends at the object test.
  const Json::Value& settings = std::as_const(root)["CINOReader"];
  if (!settings.isObject()) return;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  lumtar::Wrappers().cino.QueueSettings(Json::writeString(writer, settings));
}

void CinoBarcodeReceived(const uint8_t* bytes, uint32_t length) {
  common::container::RclHolder holder;
  // Null bytes give an empty vector whatever the length: null with length 12 becomes the range
  // from null to null + 0, and mLength is 0.
  std::vector<uint8_t> data(bytes, bytes + (bytes ? length : 0));
  // Arrays inside records carry their count; the holder keeps a deep copy.
  TBarCodeModule* module = results::NewArray<TBarCodeModule>(1);
  module[0].mLength = static_cast<int32_t>(data.size());
  module[0].mData = data.data();
  TDocBarCodeField* field = results::NewArray<TDocBarCodeField>(1);
  field[0].bcType_DETECT = static_cast<int32_t>(kScannerBarcodeType);
  field[0].bcType_DECODE = static_cast<int32_t>(kScannerBarcodeType);
  field[0].bcCountModule = 1;
  field[0].bcDataModule = module;
  TDocBarCodeInfo info{1, field};
  try {
    TResultContainerList::AddResult(holder, rt::BarCodes, &info, sizeof info, 0);
  } catch (...) {
    results::DeleteArray(field);
    results::DeleteArray(module);
    throw;
  }
  results::DeleteArray(field);
  results::DeleteArray(module);

  std::string stored;
  const char* params = StoredParamsOrNull(stored);
  TResultContainerList* converted = nullptr;
  Orchestrator().Call(1101, &holder.list(), params, &converted, nullptr);
  // The converted containers join the holder before the second command, which therefore sees the
  // original barcode and its conversion together.
  holder.addCopiesFromList(converted);
  TResultContainerList* analysed = nullptr;
  char* text = nullptr;
  Orchestrator().Call(651, &holder.list(), params, &analysed, &text);
  holder.addCopiesFromList(analysed);

  Lumtar40* object = Main();
  const TResultContainerList& list = holder.list();
  for (uint32_t i = 0; list.List && i < list.Count; ++i) {
    TResultContainer& c = list.List[i];
    c.page_idx = static_cast<uint32_t>(-1);
    if (!object) continue;
    // The holder owns the copy, and with it the text made here.
    lumtar40::MakeTextForm(*object, c);
    object->ResultReceivingFunction(&c, nullptr, nullptr);
  }
  holder.clear();
}

TDePersonalizer::~TDePersonalizer() { rules_.clear(); }

void TDePersonalizer::LoadRules() { rules_ = DePersonalizeRules(); }

bool TDePersonalizer::HasRules() {
  LoadRules();
  return !rules_.empty();
}

void TDePersonalizer::Apply() {
  Lumtar40* object = Main();
  if (!object) return;
  // The rules are read afresh on each call, so a list given earlier through SetRules is replaced
  // here.
  LoadRules();
  if (rules_.empty()) return;
  common::log::function_scope fs_("TDePersonalizer::Apply");
  // The lock order is results, then image results, then reader images. Other code that takes
  // several of these has to keep it, or two threads can block each other.
  std::lock_guard<std::recursive_mutex> lock(object->ResultsMutex());
  common::container::RclHolder holder;
  auto addAll = [&holder](const TResultContainerPointersList& list) {
    for (uint32_t i = 0; list.List && i < list.Count; ++i)
      if (list.List[i]) holder.add(*list.List[i]);
  };
  addAll(object->Results());
  {
    std::lock_guard<std::recursive_mutex> images(object->ImageResultsMutex());
    addAll(object->ImageResults());
  }
  // The current reader's page images, viewed in place.
  std::vector<std::unique_ptr<TRawImageContainer>> views;
  if (TReaderDevice* reader = object->CurrentReader()) {
    std::lock_guard<std::recursive_mutex> images(reader->currentImages.mutex);
    for (const auto& record : reader->currentImages.items) {
      if (!record || !record->HasPixels()) continue;
      // Each view has its own allocation, so its address stays the same when the vector grows; the
      // record in the holder points at it.
      views.push_back(std::make_unique<TRawImageContainer>(TRawImageContainer{record->image.header, record->image.bits}));
      holder.add(MakeRecord(rt::RawImage, views.back().get(), 16, record->page, record->light));
    }
  }
  applyDePersonalize(rules_, holder);
}

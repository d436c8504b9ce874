// The fingerprint commands: scan a finger, compare fingerprints and search a
// fingerprint database through an outside module library that the host
// names by path. The library is loaded for the one command and unloaded
// when it ends, on every path; its outputs are copied into the result store
// before that. Only an absolute path to an existing file in a trusted folder
// is loaded.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "api/ApiCodes.h"
#include "api/Commands.h"
#include "api/Lumtar40.h"
#include "api/ResultListOps.h"
#include "common/dll/library_path_resolver.h"
#include "common/log/function_scope.h"
#include "common/text/UtfConvert.h"
#include "modularity/ModuleProcessFuncDLL.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/helpers/result_building.h"
#include "procmgr/json_utils.h"
#include "results/rcl_holder.h"

namespace lumtar40::commands {

namespace {

namespace fs = std::filesystem;
using moduleprocessgl::ModuleProcessFuncDLL;

constexpr int kConnect = 2901;
constexpr int kScanFinger = 2902;
constexpr int kCompare = 2903;
constexpr int kDisconnect = 2904;
constexpr int kSearch = 2905;
constexpr uint32_t kFingerprints = 38;
constexpr uint32_t kChipFingerprints = 103;
constexpr uint32_t kComparison = 39;
constexpr uint32_t kDatabaseCheck = 41;
constexpr uint32_t kWholeDocument = 255;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

const char* const kTag = "Lumtar40::Fingerprints";

template <typename... Args>
void LogError(std::string_view format, Args&&... args) {
  common::log::get_logger()->log(kTag, common::log::level::Error, format, std::forward<Args>(args)...);
}

// The library path and the command's JSON parameters of P.
struct Request {
  bool valid = false;
  std::string path;
  std::string params;
};

Request ParseRequest(intptr_t p, const char* paramsKey) {
  Request r;
  const Json::Value root = rclhelp::jsonFromCString(reinterpret_cast<const char*>(p));
  if (!root.isObject() || !root["dllPath"].isString()) {
    LogError("Missing dllPath in parameters json");
    return r;
  }
  r.path = root["dllPath"].asString();
  const Json::Value& params = root[paramsKey];
  if (params.isObject()) rclhelp::jsonToString(params, r.params, true);
  r.valid = true;
  return r;
}

// True when the path names an existing file by an absolute path without
// ".." in a folder that libraries may be loaded from.
bool IsLoadablePath(const std::string& path) {
  const fs::path p(path);
  if (!p.is_absolute()) return false;
  for (const fs::path& part : p)
    if (part == "..") return false;
  std::error_code error;
  if (!fs::is_regular_file(p, error)) return false;
  return dll_helper::library_path_resolver::is_trusted_folder(p.parent_path().string());
}

// A bound library for the command, or null (logged) when it cannot be had.
std::unique_ptr<ModuleProcessFuncDLL> LoadFingerprintLibrary(const std::string& path) {
  auto dll = std::make_unique<ModuleProcessFuncDLL>();
  bool loaded = false;
  if (IsLoadablePath(path)) {
    const std::u16string wide = Utf8ToWStr(path);
    // The named file itself, never a namesake found elsewhere.
    loaded = dll->Load(wide).good() && dll->Library().loaded_path() == wide && dll->IsBound();
  }
  if (!loaded) {
    LogError("Could not initialize from DLL at {}", path);
    return nullptr;
  }
  return dll;
}

// An owned copy of the first output container of the type (the library's
// records are read by their own counts), with list index 255; null when
// there is none.
struct OwnedCopy {
  void operator()(TResultContainer* c) const { FreeStoredContainer(c); }
};
using OwnedContainer = std::unique_ptr<TResultContainer, OwnedCopy>;

OwnedContainer FirstOfType(TResultContainerList* list, uint32_t type) {
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
    const TResultContainer& c = list->List[i];
    if (c.result_type != type) continue;
    OwnedContainer copy(CloneWithOwnImages(&c, c.page_idx));
    if (copy) copy->list_idx = kWholeDocument;
    return copy;
  }
  return nullptr;
}

// The stored container of the type with list index 255, or null.
TResultContainer* StoredWholeDocument(Lumtar40& object, uint32_t type) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t i = 0; list.List && i < list.Count; ++i)
    if (list.List[i] && list.List[i]->result_type == type && list.List[i]->list_idx == kWholeDocument)
      return list.List[i];
  return nullptr;
}

// Stores the merged whole-document container of the type in place of the
// held one. A container stored for no page (before any page was current)
// stays there while the store puts the merged one on the current page: the
// old one is dropped, so that one container of the type holds every answer
// and the host is handed that one.
void StoreInPlaceOfHeld(Lumtar40& object, const TResultContainer& merged, std::optional<uint32_t> heldPage) {
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const uint32_t page = merged.page_idx == kNoPage ? static_cast<uint32_t>(object.CurrentPage()) : merged.page_idx;
  object.AddResult(&merged, false);
  if (heldPage && *heldPage != page) object.RemoveResultsOfTypeAndPage(merged.result_type, static_cast<int32_t>(*heldPage));
}

// References to every stored container of the types, type by type.
std::vector<TResultContainer> StoredOfTypes(Lumtar40& object, std::initializer_list<uint32_t> types) {
  std::vector<TResultContainer> found;
  std::lock_guard<std::recursive_mutex> lock(object.ResultsMutex());
  const TResultContainerPointersList& list = object.Results();
  for (uint32_t type : types)
    for (uint32_t i = 0; list.List && i < list.Count; ++i)
      if (list.List[i] && list.List[i]->result_type == type) found.push_back(*list.List[i]);
  return found;
}

int Send(ModuleProcessFuncDLL& dll, int command, const TResultContainerList* input, const std::string& params,
         TResultContainerList** output) {
  if (output) *output = nullptr;
  return dll.process(command, input, params.c_str(), output, nullptr);
}

void Deliver(Lumtar40& object, uint32_t type) {
  if (TResultContainer* stored = StoredWholeDocument(object, type))
    object.ResultReceivingFunction(stored, nullptr, nullptr);
}

}  // namespace

int32_t FingerprintsScan(CommandCall& c) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FingerprintsScan");
  const Request request = ParseRequest(c.p, "scanParams");
  if (!request.valid) return err::InvalidParameter;
  if (!c.object) return err::NotInitialized;
  std::unique_ptr<ModuleProcessFuncDLL> dll = LoadFingerprintLibrary(request.path);
  if (!dll) return err::NotAvailable;
  TResultContainerList* output = nullptr;
  if (Send(*dll, kConnect, nullptr, request.params, &output) != 0) {
    LogError("Failure connecting to a fingerprint scanner");
    return err::ConnectingDevice;
  }
  if (Send(*dll, kScanFinger, nullptr, request.params, &output) != 0 || !output) {
    LogError("ePC_FingerPrint_ScanFinger: Incorrect return value or invalid result pointer");
    Send(*dll, kDisconnect, nullptr, request.params, nullptr);
    return err::OperationCancelled;
  }
  if (OwnedContainer scanned = FirstOfType(output, kFingerprints)) {
    common::container::RclHolder holder;
    std::optional<uint32_t> heldPage;
    if (TResultContainer* stored = StoredWholeDocument(*c.object, kFingerprints)) {
      holder.addReferences({stored});
      heldPage = stored->page_idx;
    }
    // A scan answered for no page or another page still joins the stored
    // fingers: the merge takes the held container whatever its page.
    rclhelp::mergeGraphicsResults(holder, *scanned, kFingerprints);
    const std::vector<TResultContainer*> merged = holder.findByType(kFingerprints);
    if (!merged.empty()) StoreInPlaceOfHeld(*c.object, *merged.back(), heldPage);
    Deliver(*c.object, kFingerprints);
  }
  Send(*dll, kDisconnect, nullptr, request.params, nullptr);
  return err::NoError;
}

int32_t FingerprintsCompare(CommandCall& c) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FingerprintsCompare");
  const Request request = ParseRequest(c.p, "comparisonParams");
  if (!request.valid) return err::InvalidParameter;
  if (!c.object) return err::NotInitialized;
  std::vector<TResultContainer> inputs = StoredOfTypes(*c.object, {kChipFingerprints, kFingerprints});
  if (inputs.size() <= 1) {
    LogError("Too few fingerprint containers ({})", inputs.size());
    return err::IncompleteImagesList;
  }
  TResultContainerList input{static_cast<uint32_t>(inputs.size()), inputs.data()};
  std::unique_ptr<ModuleProcessFuncDLL> dll = LoadFingerprintLibrary(request.path);
  if (!dll) return err::NotAvailable;
  TResultContainerList* output = nullptr;
  if (Send(*dll, kConnect, nullptr, request.params, &output) != 0) {
    LogError("Failure connecting to a fingerprint scanner");
    return err::ConnectingDevice;
  }
  if (Send(*dll, kCompare, &input, request.params, &output) != 0 || !output) {
    LogError("ePC_FingerPrint_Compare: Incorrect return value or invalid result pointer");
    Send(*dll, kDisconnect, nullptr, request.params, nullptr);
    return err::InvalidParameter;
  }
  if (OwnedContainer compared = FirstOfType(output, kComparison)) {
    common::container::RclHolder holder;
    uint32_t page = compared->page_idx;
    std::optional<uint32_t> heldPage;
    if (TResultContainer* stored = StoredWholeDocument(*c.object, kComparison)) {
      holder.addCopy(*stored);
      // The new checks join the stored comparison on its page, whichever
      // page the library answered them for.
      page = stored->page_idx;
      heldPage = page;
    }
    rclhelp::mergeAuthenticityResults(holder, reinterpret_cast<const TAuthenticityCheckList*>(compared->buffer),
                                      kComparison, page);
    std::vector<TResultContainer*> merged = holder.findByType(kComparison);
    if (!merged.empty()) {
      merged.back()->list_idx = kWholeDocument;
      StoreInPlaceOfHeld(*c.object, *merged.back(), heldPage);
    }
    Deliver(*c.object, kComparison);
  }
  Send(*dll, kDisconnect, nullptr, request.params, nullptr);
  return err::NoError;
}

int32_t FingerprintsSearch(CommandCall& c) {
  TAVRIN_FUNCTION_SCOPE_NAMED("Lumtar40::FingerprintsSearch");
  const Request request = ParseRequest(c.p, "searchParams");
  if (!request.valid) return err::InvalidParameter;
  if (!c.object) return err::NotInitialized;
  std::vector<TResultContainer> inputs = StoredOfTypes(*c.object, {kFingerprints});
  if (inputs.empty()) {
    LogError("No fingerprint containers");
    return err::IncompleteImagesList;
  }
  TResultContainerList input{static_cast<uint32_t>(inputs.size()), inputs.data()};
  std::unique_ptr<ModuleProcessFuncDLL> dll = LoadFingerprintLibrary(request.path);
  if (!dll) return err::NotAvailable;
  TResultContainerList* output = nullptr;
  if (Send(*dll, kSearch, &input, request.params, &output) != 0 || !output) {
    LogError("ePC_FingerPrint_Search: incorrect return value or invalid result pointer");
    return err::InvalidParameter;
  }
  if (OwnedContainer found = FirstOfType(output, kDatabaseCheck)) {
    c.object->AddResult(found.get(), false);
    Deliver(*c.object, kDatabaseCheck);
  } else {
    LogError("no container of the required type is found");
  }
  return err::NoError;
}

}  // namespace lumtar40::commands

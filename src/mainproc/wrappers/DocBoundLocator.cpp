/*
 * Wraps the document location module behind the common Process call, turning sub-commands into
 * module commands and module output into a stored position. A caller starts with Init, then runs
 * FindDocumentLocation, whose position records are appended to the page list; CropRotateDocument
 * later looks for such a record in the list it is given. The chosen position is also copied into
 * stored_, which a new search or ResetResults drops. Input lists are flattened or copied into
 * local arrays that stay alive for the length of the module call.
 */
#include "mainproc/wrappers/DocBoundLocator.h"

#include <tuple>
#include <vector>

#include "common/log/function_scope.h"
#include "mainproc/wrappers/WrapperCommon.h"

namespace lumtar {

using namespace wrap;

namespace {

// Turns a list of record pointers into one contiguous array, the form a TResultContainerList
// needs. Null entries are skipped, so the result can be shorter than Count, and a null list gives
// an empty vector.
std::vector<TResultContainer> FlatCopy(const TResultContainerPointersList* list) {
  std::vector<TResultContainer> records;
  for (uint32_t i = 0; list && list->List && i < list->Count; ++i)
    if (list->List[i]) records.push_back(*list->List[i]);
  return records;
}

}  // namespace

// Sub-commands 4 to 12 map by adding 500, so 11 becomes 511 and 12 becomes 512. The listed cases
// cover what that rule cannot: 2 and 3 share 503, 200 and 201 pass unchanged, and the gaps at 13
// and 15 give 0.
int32_t DocBoundsModuleCommand(int32_t subCommand) {
  switch (subCommand) {
    case 0: return 501;
    case 1: return 502;
    case 2:
    case 3: return 503;
    case 14: return 514;
    case 16: return 516;
    case 102: return 520;
    case 103: return 521;
    case 200: return 200;
    case 201: return 201;
    default: return subCommand >= 4 && subCommand <= 12 ? subCommand + 500 : 0;
  }
}

// Calls the base Free directly, because a virtual call made during destruction could not reach a
// further derived class anyway.
TDocBoundLocator::~TDocBoundLocator() {
  stored_.reset();
  if (active_) TSDKProcessingClass::Free(true);
}

// Old results are dropped even when the wrapper is already active, so a repeated Init also acts as
// a reset.
bool TDocBoundLocator::Init() {
  common::log::function_scope fs_("TDocBoundLocator::Init");
  ResetResults();
  if (active_) return true;
  if (!TSDKProcessingClass::Init()) {
    fs_.log(common::log::level::Error, "not initialized");
    return false;
  }
  if (!staticallyLinked_) {
    // The plain export name is tried first, then the form with the @4 suffix that 32-bit stdcall
    // functions carry. A symbol missing under both names gives a null pointer and does not make
    // Init fail, so callers must test the setters before use.
    auto bind = [this](const char* plain, const char* decorated) -> CallbackSetter {
      auto [code, address] = library_.get_symbol(plain);
      if (!code.good()) std::tie(code, address) = library_.get_symbol(decorated);
      return code.good() ? reinterpret_cast<CallbackSetter>(address) : nullptr;
    };
    setNotifyFunction = bind("_SetNotifyFunction", "_SetNotifyFunction@4");
    setLogFunction = bind("_SetLogFunction", "_SetLogFunction@4");
    if (setLogFunction) setLogFunction(reinterpret_cast<void*>(&QueryReaderConnected));
  }
  return active_;
}

void TDocBoundLocator::Free(bool unload) {
  if (!active_) return;
  ResetResults();
  // Both pointers lead into the loaded library, so they are dropped before the base class is told
  // to unload it.
  if (unload) {
    setNotifyFunction = nullptr;
    setLogFunction = nullptr;
  }
  TSDKProcessingClass::Free(unload);
}

void TDocBoundLocator::ResetResults() { stored_.reset(); }

// The old copy is freed before the new one is made, so the record passed in must not be the one
// StoredDocumentPosition returns.
void TDocBoundLocator::StoreDocumentPosition(const TDocumentPosition* record) {
  stored_.reset();
  if (record) stored_ = std::make_unique<TDocumentPosition>(*record);
}

const TDocumentPosition* TDocBoundLocator::FindDocumentLocation(TResultContainerPointersList* pageList,
                                                                const char* json) {
  common::log::function_scope fs_("TDocBoundLocator::FindDocumentLocation");
  ResetResults();
  if (!active_) {
    fs_.log(common::log::level::Error, "failed: not active");
    return nullptr;
  }
  std::vector<TResultContainer> records = FlatCopy(pageList);
  // The list points into the vector's storage, so records must stay alive and unresized until both
  // possible module calls are done.
  TResultContainerList copy{static_cast<uint32_t>(records.size()), records.data()};
  fs_.log("ePC_Bounds_DetectBounds executing...");
  TResultContainerList* output = nullptr;
  const int code = TSDKProcessingClass::Process(511, &copy, json, &output, nullptr);
  fs_.log("ePC_Bounds_DetectBounds {} ({})", code == 0 ? "Ok" : "Failed", code);
  const TDocumentPosition* result = nullptr;
  // When 511 fails, 516 is asked for a single position. It writes a TDocumentPosition pointer
  // through the output argument, hence the cast. This branch returns the module's own pointer
  // while stored_ keeps a copy, and it adds nothing to the page list.
  if (code != 0) {
    fs_.log("ePC_Bounds_DetectBounds1Res executing...");
    TDocumentPosition* single = nullptr;
    const int single_code = TSDKProcessingClass::Process(516, &copy, json,
                                                         reinterpret_cast<TResultContainerList**>(&single), nullptr);
    fs_.log("ePC_Bounds_DetectBounds1Res {} ({})", single_code == 0 ? "Ok" : "Failed", single_code);
    if (single) {
      result = single;
      StoreDocumentPosition(single);
      fs_.log("format = {}, center = {}:{}, angle = {}", single->docFormat, single->Center.x, single->Center.y,
              single->Angle);
    }
    return result;
  }
  for (uint32_t i = 0; output && output->List && i < output->Count; ++i) {
    TResultContainer& c = output->List[i];
    if (c.result_type != rt::DocumentPosition) continue;
    if (const auto* position = reinterpret_cast<const TDocumentPosition*>(c.buffer)) {
      fs_.log("index = {}, format = {}, lefttop = {}:{}, rightbottom = {}:{}, angle = {}", c.list_idx,
              position->docFormat, position->LeftTop.x, position->LeftTop.y, position->RightBottom.x,
              position->RightBottom.y, position->Angle);
      // Index 0 marks the chosen position. The returned pointer then leads to the copy in stored_,
      // so it is valid until the next reset or store; if several records have index 0, the last
      // one wins.
      if (c.list_idx == 0) {
        // A shorter record (an earlier 72-byte form) is read as far as it goes.
        const TDocumentPosition whole = readDocumentPosition(c.buffer, c.buf_length);
        StoreDocumentPosition(&whole);
        result = StoredDocumentPosition();
      }
    }
    // The page index is written before cloning, so the record added to the page list belongs to
    // the current page whatever the module had set.
    c.page_idx = static_cast<uint32_t>(CurrentPage());
    if (pageList) {
      TResultContainer* clone = CloneResultContainer(&c, c.page_idx);
      if (clone) {
        pageList->Add(clone);
        if (!pageList->Borrowed) delete clone;
      }
    }
  }
  return result;
}

int32_t TDocBoundLocator::CropRotateDocument(const TResultContainerList* list, const char* json) {
  common::log::function_scope fs_("TDocBoundLocator::CropRotateDocument");
  common::log::function_scope_guard guard_(fs_);
  if (!active_) {
    fs_.log(common::log::level::Error, "failed: not active");
    return 1;
  }
  // Without a position record holding data the module is not called. This check also comes before
  // list is dereferenced for the copy below.
  const TResultContainer* position = FirstOfType(list, rt::DocumentPosition);
  if (!position || !position->buffer) {
    fs_.log("cancelled: document location unknown");
    return 3;
  }
  common::log::function_scope inner_("TDocBoundLocator::CropRotateDocument");
  std::vector<TResultContainer> records(list->List, list->List + list->Count);
  TResultContainerList copy{static_cast<uint32_t>(records.size()), records.data()};
  // Both output arguments are null, so the code is the one thing handed back directly.
  const int code = TSDKProcessingClass::Process(512, &copy, json, nullptr, nullptr);
  inner_.log("{} ({})", code == 0 ? "Ok" : "Failed", code);
  return code;
}

// Tests the process function rather than active_. The integer data is passed on as a list pointer,
// so it must hold the address of a TResultContainerList or zero. An unknown sub-command is still
// forwarded, as command 0.
int32_t TDocBoundLocator::ExecuteCommand(int32_t subCommand, intptr_t data) {
  common::log::function_scope fs_("TDocBoundLocator::ExecuteCommand()");
  fs_.log("begin");
  if (!processFunction_) return 1;
  return TSDKProcessingClass::Process(DocBoundsModuleCommand(subCommand),
                                      reinterpret_cast<const TResultContainerList*>(data), nullptr, nullptr, nullptr);
}

}  // namespace lumtar

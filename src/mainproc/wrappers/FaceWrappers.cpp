/*
 * Starts and stops the face detection library and the face comparison module, and runs
 * comparisons. TFaceLocator resolves its entry points during Init and does not stay up without the
 * detector function, which others then call through the public pointer. TFaceVerificator binds no
 * symbols: after Init, Verify sends cloned input through the common Process call and clones the
 * answer into the caller's holder.
 */
#include "mainproc/wrappers/FaceWrappers.h"

#include <exception>
#include <vector>

#include "common/log/function_scope.h"
#include "mainproc/wrappers/WrapperCommon.h"

namespace {

constexpr int32_t kNotInitialized = 13;
constexpr int32_t kFailed = 54;

}  // namespace

// The table is indexed by the code itself, so the order of names matters and the upper limit 7
// must grow with it. Code 3 gives INITIALIZATION_FAILED, while -1 and 8 give "unknown".
const char* FaceVerificationCodeName(int32_t code) {
  static const char* const kNames[] = {"OK",
                                       "ERROR_TOO_FEW_IMAGES",
                                       "INITIALIZATION_OK",
                                       "INITIALIZATION_FAILED",
                                       "ERROR_VERIFICATOR_IS_UNINITIALIZED",
                                       "ERROR_BAD_INPUT_COMMAND",
                                       "ERROR_BAD_INPUT_PARAMETERS",
                                       "ERROR_FACE_DETECTOR_FAILED_AT_LEAST_ON_ONE_IMAGE"};
  return code >= 0 && code <= 7 ? kNames[code] : "unknown";
}

TFaceLocator::~TFaceLocator() {
  keptResult = nullptr;
  // During destruction this call resolves to TFaceLocator's own Free, which also clears the
  // function pointers.
  if (active_) Free(true);
}

bool TFaceLocator::Init() {
  common::log::function_scope fs_("TFaceLocator::Init");
  fs_.log("------ FaceLocator: ---->");
  if (active_) return true;
  if (!TSDKProcessingClass::Init()) {
    fs_.log(common::log::level::Error, "failed initialize processing class (available: {})", available_);
    Free(true);
    return false;
  }
  // With static linking nothing is bound here, so faceDetectorExternal must have been set
  // beforehand or the check below fails Init.
  if (!staticallyLinked_) {
    auto bind = [this](const char* name) -> void* {
      const auto [code, address] = library_.get_symbol(name);
      return code.good() ? address : nullptr;
    };
    faceDetectorExternal = reinterpret_cast<DetectorFunction>(bind("FaceDetectorExternal"));
    setNotifyFunction = reinterpret_cast<CallbackSetter>(bind("_SetNotifyFunction"));
    setLogFunction = reinterpret_cast<CallbackSetter>(bind("_SetLogFunction"));
  }
  // The two setters may be missing, but the detector may not. Free(true) undoes the base start, so
  // the locator is not left active without a function to call.
  if (!faceDetectorExternal) {
    fs_.log("failed resolving symbol '{}'", "FaceDetectorExternal");
    Free(true);
    return false;
  }
  if (setLogFunction) setLogFunction(reinterpret_cast<void*>(&lumtar::QueryReaderConnected));
  return active_;
}

void TFaceLocator::Free(bool unload) {
  if (!active_) return;
  if (unload) {
    faceDetectorExternal = nullptr;
    setNotifyFunction = nullptr;
    setLogFunction = nullptr;
  }
  TSDKProcessingClass::Free(unload);
}

TFaceVerificator::~TFaceVerificator() {
  if (active_) TSDKProcessingClass::Free(true);
}

bool TFaceVerificator::Init() {
  if (active_) return true;
  common::log::function_scope fs_("TFaceVerificator::Init");
  if (!TSDKProcessingClass::Init()) {
    fs_.log("failed (available: {})", available_);
    Free(true);
  }
  return active_;
}

void TFaceVerificator::Free(bool unload) {
  if (active_) TSDKProcessingClass::Free(unload);
}

// Records are appended to output without clearing it first. A module failure leaves output
// untouched, but an exception during the final copying can leave some records there although 54 is
// returned.
int32_t TFaceVerificator::Verify(const TResultContainerList* input, common::container::RclHolder& output) {
  common::log::function_scope fs_("TFaceVerificator::Verify");
  common::log::function_scope_guard guard_(fs_);
  int32_t result = kNotInitialized;
  if (!active_ || !input) return result;
  try {
    fs_.log("begin...");
    common::container::RclHolder holder;
    for (uint32_t i = 0; input->List && i < input->Count; ++i) {
      // The input is cloned so that the module works on records held by the local holder. addOwned
      // receives the record rather than the pointer, so the heap object made by the clone call is
      // still deleted here.
      if (TResultContainer* copy = CloneResultContainer(&input->List[i], input->List[i].page_idx)) {
        holder.addOwned(*copy);
        delete copy;
      }
    }
    TResultContainerList* list = nullptr;
    char* text = nullptr;
    const int code = TSDKProcessingClass::Process(12801, &holder.list(), nullptr, &list, &text);
    fs_.log("end: {} ({:#X})", FaceVerificationCodeName(code), code);
    // The module's own code goes to the log alone; callers see 54 for every nonzero value.
    if (code != 0) return kFailed;
    // The answer is cloned because the list came from the module. A null list with code 0 still
    // counts as success and adds nothing.
    for (uint32_t i = 0; list && list->List && i < list->Count; ++i) {
      if (TResultContainer* copy = CloneResultContainer(&list->List[i], list->List[i].page_idx)) {
        output.addOwned(*copy);
        delete copy;
      }
    }
    result = 0;
  } catch (const std::exception& e) {
    // A std::string must not be built from a null pointer, so a null what() becomes empty text.
    const std::string what = e.what() ? e.what() : "";
    if (what.empty())
      fs_.log("EXCEPTION CAUGHT!!!");
    else
      fs_.log("EXCEPTION CAUGHT: Error occurred: {}", what);
    result = kFailed;
  } catch (...) {
    fs_.log("EXCEPTION CAUGHT!!!");
    result = kFailed;
  }
  return result;
}

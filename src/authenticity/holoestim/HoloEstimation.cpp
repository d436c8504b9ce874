// The hologram estimation module's commands, its per-document state and the
// publication of its check.
#include "authenticity/holoestim/HoloEstimation.h"

#include <opencv2/core.hpp>

#include "common/config/TavrinConfig.h"
#include "common/log/function_scope.h"
#include "results/container_copy.h"
#include "results/record_memory.h"

namespace choloestimation {

namespace {

constexpr int32_t kResultAuthenticity = 20;
constexpr uint32_t kByteArrayType = 64;

struct FinishLine {
  common::log::function_scope& scope;
  const char* text;
  ~FinishLine() { scope.log(text); }
};

}  // namespace

CHoloEstimation::CHoloEstimation()
    : IProcessFunction({205, 12205, 12209, 2650, 2651, 2652, 2653, 2654, 2655, 2656, 2657, 2658, 2665, 2666, 2667,
                        2668, 2669, 2670, 2671}) {
  // The frame commands read the page's raw images (type 1), the bind result
  // (70), the document position (85) and the document description, and the
  // text as JSON parameters; 2671 reads the raw images' resolution; the
  // others read neither pointer. Every answer is a list of the module's own.
  // 2669 and 2670 are refused: they keep the address their byte array
  // carries, which a caller from outside can only fill with bytes that the
  // request frees when it ends.
  DeclareCallable({12205, 12209, 2650, 2651, 2652, 2653, 2654, 2655, 2656, 2657, 2658, 2665, 2666, 2667, 2668,
                   2671});
}

CHoloEstimation::~CHoloEstimation() {
  freeRecords();
  check_.Clear();
}

int CHoloEstimation::process(int command, const TResultContainerList* input, const char* json,
                             TResultContainerList** output, char**) {
  if (command == 2653) {
    resetDocument();
    frameStore_ = nullptr;
    elementJson_ = nullptr;
    return 0;
  }
  common::log::function_scope fs("CHoloEstimation");
  switch (command) {
    case 205:
    case 2651:
      fs.log("ePC_CHoloEstimation_Init start:");
      init();
      fs.log("ePC_CHoloEstimation_Init finish:");
      return 0;
    case 2650:
      fs.log("ePC_CHoloEstimation_Process start:");
      fs.log("ePC_CHoloEstimation_Process finish:");
      return -1;
    case 2652:
      fs.log("ePC_CHoloEstimation_SetParams start:");
      fs.log("ePC_CHoloEstimation_SetParams finish:");
      return -1;
    case 2654:
      fs.log("ePC_CHoloEstimation_GetResult start:");
      analyseResult(output);
      fs.log("ePC_CHoloEstimation_GetResult finish:");
      return 0;
    case 2655:
      fs.log("ePC_CHoloEstimation_Verification start:");
      fs.log("ePC_CHoloEstimation_Verification finish:");
      return -1;
    case 2656:
    case 2657: {
      FinishLine finish{fs, "ePC_CHoloEstimation_SimpleDetection finish:"};
      return processFrame(input, json, output);
    }
    case 2658: {
      FinishLine finish{fs, "ePC_CHoloEstimation_SimpleDetection finish:"};
      return endDetection(output);
    }
    case 2665:
      fs.log("processTestDetection start:");
      fs.log("processTestDetection finish:");
      return -1;
    case 2666:
      fs.log("processTestHoloVerificationInternal start:");
      fs.log("processTestHoloVerificationInternal finish:");
      return -1;
    case 2667:
      fs.log("processTestHoloVerificationExternal start:");
      fs.log("processTestHoloVerificationExternal finish:");
      return -1;
    case 2668:
      fs.log("ePC_CHoloEstimation_LoadEtalonFromFolder start:");
      fs.log("ePC_CHoloEstimation_LoadEtalonFromFolder finish:");
      return -1;
    case 2669:
      return setLentPointer(input, reinterpret_cast<void**>(&frameStore_));
    case 2670:
      return setLentPointer(input, reinterpret_cast<void**>(&elementJson_));
    case 2671:
      return processPatch(input, output);
    case 12205:
    case 12209:
      // A new document: the areas are analysed afresh from its first frame.
      states_.clear();
      documentStarted_ = false;
      return 0;
    default:
      return -301;
  }
}

int32_t CHoloEstimation::init() {
  missingFieldCounter_ = 0;
  resetDocument();
  return 0;
}

void CHoloEstimation::freeRecords() {
  for (TAuthenticityImageElement& r : records_) FreeAuthenticityElementData(r);
  records_.clear();
}

int32_t CHoloEstimation::resetDocument() {
  try {
    documentStarted_ = false;
    hologramFieldPresent_ = false;
    frameCounter_ = 0;
    common::log::apply_debug_view_setting();
    freeRecords();
    check_.Clear();
    check_.Type = kHologramCheckType;
    check_.Result = 2;
    check_.Count = 0;
    for (HoloElementState& s : states_) s.reset();
    states_.clear();
    areas_.clear();
    frame_.release();
    coverage_.release();
  } catch (const cv::Exception&) {
    return -2;
  }
  return 0;
}

int32_t CHoloEstimation::setLentPointer(const TResultContainerList* input, void** target) {
  // Only an address handed over the library's own way is taken.
  if (input == nullptr || input->Count == 0 || input->List == nullptr) return 2;
  const TResultContainer& first = input->List[0];
  if (first.result_type != kByteArrayType || first.buf_length != 8 || first.buffer == nullptr) return 2;
  *target = first.buffer;
  return 0;
}

bool CHoloEstimation::analyseResult(TResultContainerList** output) {
  if (output != nullptr) *output = nullptr;
  int32_t overall = 0;
  bool allDecided = true;
  int32_t smallestTrack = frameCounter_;
  if (!records_.empty() && records_.front().ElementDiagnose != kVerdictSeriesNotConfirmed) {
    for (int32_t i = 0; i < check_.Count; ++i) {
      auto* record = static_cast<TAuthenticityImageElement*>(check_.List[i]);
      if (record == nullptr) continue;
      if (static_cast<size_t>(i) < states_.size()) {
        const HoloElementState& state = states_[i];
        if (state.givenUp) {
          record->ElementResult = 0;
          record->ElementDiagnose = 0;
          record->LightIndex = kLightWhiteFull;
          record->Area = TRect{0, 0, 0, 0};
          record->PercentValue = 0;
          continue;
        }
        record->ElementDiagnose = static_cast<uint16_t>(state.verdict);
        record->PercentValue = static_cast<uint32_t>(state.percent);
        record->LightIndex = kLightWhiteFull;
        smallestTrack = std::min(smallestTrack, state.trackCount);
      }
      // A record whose state was dropped keeps what it last showed.
      if (record->ElementResult == 1) {
        overall = 1;
      } else if (record->ElementResult == 2 && overall != 1) {
        overall = 2;
      }
      if (record->ElementDiagnose == kVerdictUnknown || record->ElementDiagnose == kVerdictUncertain)
        allDecided = false;
    }
    check_.Result = overall;
  }
  check_.Type = kHologramCheckType;

  common::container::RclHolder& holder = common::container::EnsureRclHolder(results_);
  holder.clear();
  // The copy reads the arrays by the counts they were made with.
  TAuthenticityCheckList list{0, nullptr};
  list.Add(&check_);
  TResultContainer source{};
  source.result_type = kResultAuthenticity;
  source.light = 0;
  source.buf_length = sizeof(TAuthenticityCheckList);
  source.buffer = reinterpret_cast<uint8_t*>(&list);
  TResultContainer copy{};
  try {
    copyResultContainer(&source, 0, &copy);
  } catch (...) {
    results::DeleteArray(list.List);
    throw;
  }
  results::DeleteArray(list.List);
  holder.addOwned(copy);
  if (output != nullptr) *output = &holder.list();
  return overall == 0 || (overall == 1 && allDecided) || smallestTrack >= kTrackLimit;
}

}  // namespace choloestimation

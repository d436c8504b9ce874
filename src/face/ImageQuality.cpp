/*
 * Runs one image-quality network per process call and packs its verdict into a result container.
 * process clears what the previous call left, runCommand picks the network and leaves the verdict
 * in check_, glareRects_ and checkRecorded_, and buildResult turns these members into the answer
 * in output_. buildResult knows nothing of the command and packs only what was recorded. Since
 * verdict and answer live in members, one object can serve one call at a time.
 */
#include "face/ImageQuality.h"

#include <cmath>
#include <exception>
#include <string>

#include <opencv2/core.hpp>

#include "common/log/function_scope.h"
#include "common/config/TavrinConfig.h"
#include "dochelpers/quality/image_quality_checks.h"
#include "face/quality/QualityInputs.h"
#include "procmgr/container_helpers.h"
#include "procmgr/helpers/light_helpers.h"
#include "procmgr/json_utils.h"
#include "results/container_copy.h"
#include "results/image/mat_raw_image.h"
#include "results/rcl_holder.h"
#include "results/record_copies.h"
#include "results/record_memory.h"

namespace lvl = common::log::level;
using common::container::RclHolder;
using namespace nuvex::imagequality;

namespace {

// Values for the type field of a check. Commands 107 and 110 both record kFocus, 109 and 114 both
// kHandwritten, so the type alone does not tell which network ran.
constexpr int32_t kGlares = 0, kFocus = 1, kColorness = 3, kScreenCapture = 6, kHandwritten = 8, kOcclusion = 10,
                  kElectronicDevice = 100;

std::string resultName(int32_t result) {
  switch (result) {
    case 0:
      return "ePC_Result_OK (0)";
    case 2:
      return "ePC_Result_BadInputData (2)";
    case 4:
      return "ePC_Result_CurrentlyUnavailable (4)";
    default:
      return std::to_string(result);
  }
}

// Truncation of a percentage already known to be finite and in range.
int32_t truncatedPercent(float value) {
  // The negated test also catches NaN, for which both comparisons are false; casting NaN or a
  // value beyond int32_t would be undefined. So 87.9 gives 87 and NaN gives 0.
  if (!(value > -2.0e9f && value < 2.0e9f)) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

ImageQuality::ImageQuality()
    : IProcessFunction({205, 106, 206, 108, 107, 110, 112, 116, 109, 114, 113, 115}),
      output_(std::make_unique<RclHolder>()) {
  // Callable with a request's data: 106 loads the installation's networks;
  // the checks read the page images (1) and the text as JSON parameters
  // and leave a list of their own (the check, 30, and for 116 the
  // occlusion mask, 115).
  DeclareCallable({106, 107, 108, 109, 110, 112, 113, 114, 115, 116});
  common::log::apply_debug_view_setting();
  // The same ten holders are listed again in releaseNetworks; a network added to the class belongs
  // in both lists.
  for (nuvex::DnnHolder* h : std::vector<nuvex::DnnHolder*>{&mobileFocus, &glaresDetector, &handwritten, &colorness,
                                                             &deviceFocus, &moire, &documentMoire,
                                                             &electronicDevice, &stamps, &occlusion})
    h->batchValue = 1;
}

ImageQuality::~ImageQuality() {
  output_->clear();
  releaseNetworks();
}

void ImageQuality::releaseNetworks() {
  for (nuvex::DnnHolder* h : std::vector<nuvex::DnnHolder*>{&mobileFocus, &glaresDetector, &handwritten, &colorness,
                                                             &deviceFocus, &moire, &documentMoire,
                                                             &electronicDevice, &stamps, &occlusion})
    h->release();
}

// Only the base group decides the result. If the handwriting network fails to load, this still
// returns 0 and the gap shows later, when command 109 finds its network not ready.
int32_t ImageQuality::init() {
  common::log::function_scope fs("ImageQuality::init");
  common::log::function_scope_guard guard(fs);
  int32_t result = 0;
  if (!mobileFocus.ready || !glaresDetector.ready) {
    fs.log("reading base networks started");
    nuvex::DnnInitializer::loadData({&mobileFocus, &glaresDetector}, std::string());
    nuvex::DnnInitializer::initSync({&mobileFocus, &glaresDetector}, std::string());
    if (!mobileFocus.ready || !glaresDetector.ready) {
      fs.log("Reading base networks failed!");
      // There is no early return, so the remaining groups are still tried after the base group
      // fails.
      result = 2;
    }
  }
  if (!handwritten.ready || !colorness.ready) {
    fs.log("reading advanced networks started");
    nuvex::DnnInitializer::loadData({&handwritten, &colorness}, std::string());
    nuvex::DnnInitializer::initSync({&handwritten, &colorness}, std::string());
    if (!handwritten.ready || !colorness.ready) fs.log("Advanced networks were not initialized successfully.");
  }
  if (!deviceFocus.ready) {
    fs.log("reading device networks started");
    nuvex::DnnInitializer::loadData({&deviceFocus}, std::string());
    nuvex::DnnInitializer::initSync({&deviceFocus}, std::string());
    if (!deviceFocus.ready) fs.log("Device networks were not initialized successfully.");
  }
  return result;
}

int32_t ImageQuality::init(nuvex::DnnHolder& holder) {
  common::log::function_scope fs("ImageQuality::init");
  common::log::function_scope_guard guard(fs);
  if (holder.ready) {
    fs.log("The requested holder {} has already been initialized.", holder.name());
    return 0;
  }
  const int rc = nuvex::initDnnHolderSync(holder);
  if (rc != 0 || !holder.ready) {
    fs.log(lvl::Error, "The requested holder {} were not initialized successfully.", holder.name());
    return 2;
  }
  fs.log("The requested holder {} were initialized successfully.", holder.name());
  return 0;
}

// Replaces any verdict recorded before and empties glareRects_, so rectangles have to be added
// after this call. Setting checkRecorded_ is what makes buildResult emit a check.
void ImageQuality::recordCheck(int32_t type, int32_t result, float mean, float stdDev, int32_t probability) {
  common::log::function_scope fs("ImageQuality");
  checkRecorded_ = true;
  check_ = TImageQualityCheck{};
  glareRects_.clear();
  check_.type = static_cast<uint32_t>(type);
  check_.result = result;
  check_.featureType = 0;
  // Stays null in the member: the area array is allocated only for the heap copy in buildResult,
  // so check_ owns no memory and can be reset by plain assignment.
  check_.areas = nullptr;
  check_.mean = mean;
  check_.std_dev = stdDev;
  check_.probability = probability;
  fs.log("{} on blank result: {}", ImageQualityCheckName(type), checkResultName(result));
}

void ImageQuality::recordGlareCheck(int32_t result, const std::vector<cv::Rect>& rects, int32_t probability) {
  recordCheck(kGlares, result, 0.f, 0.f, probability);
  // Corner and size become left, top, right, bottom with the far edges exclusive: x 10, y 20,
  // width 30, height 40 is stored as 10, 20, 40, 60.
  for (const cv::Rect& r : rects) glareRects_.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
}

void ImageQuality::buildResult() {
  // The list is built the library's way, copied into the output list and
  // freed again; the copy owns its own check and areas.
  auto* list = new TImageQualityCheckList{};
  // Stands when a command succeeds without recording a check, as with 106, 205 and 206, or 116
  // when the occlusion check was not asked for. The answer is then a list with Count 0.
  list->result = kCheckWasNotDone;
  if (checkRecorded_) {
    list->Count = 1;
    list->result = check_.result;
    list->List = results::NewArray<TImageQualityCheck*>(1);
    auto* check = new TImageQualityCheck(check_);
    check->areas = nullptr;
    if (!glareRects_.empty()) {
      auto* areas = new TAreaArray{};
      areas->Count = static_cast<int32_t>(glareRects_.size());
      areas->List = results::NewArray<TRect>(glareRects_.size());
      for (size_t i = 0; i < glareRects_.size(); ++i) areas->List[i] = glareRects_[i];
      areas->Points = nullptr;
      check->areas = areas;
    }
    list->List[0] = check;
  }
  TResultContainer source{};
  source.result_type = 30;
  source.buf_length = 8;
  source.buffer = reinterpret_cast<uint8_t*>(list);
  TResultContainer copy{};
  try {
    copyResultContainer(&source, 0, &copy);
    output_->addOwned(copy);
  } catch (...) {
    // The list is still owned here when the copy fails, so it is freed before the exception
    // travels on to process.
    FreeImageQualityCheckList(list);
    throw;
  }
  FreeImageQualityCheckList(list);
}

int ImageQuality::process(int command, const TResultContainerList* input, const char* json,
                          TResultContainerList** output, char** /*outputText*/) {
  common::log::function_scope fs("ImageQuality::process()");
  common::log::function_scope_guard guard(fs);
  output_->clear();
  check_ = TImageQualityCheck{};
  glareRects_.clear();
  checkRecorded_ = false;
  RclHolder working;
  if (input != nullptr) working.addReferencesFromList(input);
  const std::string name = rclhelp::getImageQualityCommandName(command);
  fs.log("{} command: start process()", name);
  int32_t checkResult = kCheckWasNotDone;
  int32_t result = 2;
  try {
    const Json::Value params = rclhelp::getProcessParams(working, json);
    result = runCommand(command, &working.list(), params, output != nullptr, checkResult);
    if (result == 0) buildResult();
  } catch (const std::exception& e) {
    // A network error the runner raises ends here as a failed check (2)
    // instead of leaving the module's command.
    fs.log(lvl::Error, "Exception in the {} command: {}", name, e.what());
    output_->clear();
    result = 2;
  }
  // Callers see three codes: 0 for done, 4 for a network that is not available, 2 for everything
  // else. On 2 and 4 output_ is emptied and *output is left as the caller set it.
  if (result != 0 && result != 4) result = 2;
  if (result != 0) output_->clear();
  // The caller gets a pointer into output_, not a copy; it holds until the next process call or
  // the end of this object.
  if (result == 0 && output != nullptr) *output = &output_->list();
  fs.log("command {} end process(), result = {}", name, resultName(result));
  return result;
}

// Returns 0 when the command was carried out, whatever the verdict: a page that fails its check
// still gives 0, with the failure in checkResult and the recorded check.
int32_t ImageQuality::runCommand(int command, const TResultContainerList* working, const Json::Value& params,
                                 bool wantsOutput, int32_t& checkResult) {
  common::log::function_scope fs("ImageQuality::process()");
  switch (command) {
    case 106:
    case 205:
      return init();
    case 206:
      output_->clear();
      releaseNetworks();
      return 0;
    case 107:
    case 110: {
      nuvex::DnnHolder& holder = command == 107 ? static_cast<nuvex::DnnHolder&>(mobileFocus) : deviceFocus;
      // Commands 107 to 110 and 112 only test ready and load nothing, so 106 or 205 has to run
      // first; 113 to 116 load their own network.
      if (!holder.ready) {
        fs.log(command == 107 ? "mobile focus NN is empty!" : "device focus NN is empty!");
        return 4;
      }
      FocusRecord record;
      const int32_t rc = command == 107 ? mobileFocus.process(working, checkResult, record)
                                        : deviceFocus.process(working, checkResult, record);
      if (rc != 0) return 2;
      // For focus the mean and std_dev slots carry the two logits of the record; the other checks
      // leave both at 0.
      recordCheck(kFocus, checkResult, record.smallerLogit, record.largerLogit, record.confidence);
      return 0;
    }
    case 108: {
      if (!glaresDetector.ready) {
        fs.log("glares detector NN is empty!");
        return 4;
      }
      float threshold = glaresDetectionThreshold;
      if (params.isObject() && params["processParam"].isObject()) {
        const Json::Value& v = params["processParam"]["imageQuality|glaresDetectionThreshold"];
        // A value of another kind, such as a number written as a string, is ignored and the
        // member's threshold remains.
        if (v.isNumeric()) threshold = v.asFloat();
      }
      std::vector<cv::Rect> rects;
      int32_t confidence = 0;
      if (glaresDetector.process(working, checkResult, threshold, rects, confidence) != 0) return 2;
      recordGlareCheck(checkResult, rects, confidence);
      return 0;
    }
    case 109: {
      if (!handwritten.ready) {
        fs.log("handwritten text classifier NN is empty!");
        // A network that is not ready gives 2 here, where the other checks answer 4.
        return 2;
      }
      float probability = 0.f;
      if (handwritten.process(working, checkResult, probability) != 0) return 2;
      recordCheck(kHandwritten, checkResult, 0.f, 0.f, truncatedPercent(probability));
      return 0;
    }
    case 112: {
      if (!colorness.ready) {
        fs.log(lvl::Error, "colorness classifier NN is empty!");
        return 4;
      }
      if (colorness.process(working, checkResult) != 0) return 2;
      recordCheck(kColorness, checkResult, 0.f, 0.f, 0);
      return 0;
    }
    case 113: {
      // The document network is preferred; the general one is tried only when this one cannot be
      // made ready. If it is ready but its run fails, the command ends with 2 and no fallback.
      if (init(documentMoire) == 0 && documentMoire.ready) {
        int32_t probability = 0;
        if (documentMoire.runMoireClassifierDoc(working, checkResult, probability) != 0) return 2;
        recordCheck(kScreenCapture, checkResult, 0.f, 0.f, probability);
        return 0;
      }
      if (init(moire) != 0 || !moire.ready) {
        fs.log("moire classifier NN is empty!");
        return 4;
      }
      float probability = 0.f;
      if (moire.process(working, checkResult, probability) != 0) return 2;
      recordCheck(kScreenCapture, checkResult, 0.f, 0.f, truncatedPercent(probability));
      return 0;
    }
    case 114: {
      if (init(stamps) != 0 || !stamps.ready) {
        fs.log("registration stamps classifier NN is empty!");
        return 4;
      }
      float probability = 0.f;
      if (stamps.process(working, checkResult, probability) != 0) return 2;
      recordCheck(kHandwritten, checkResult, 0.f, 0.f, truncatedPercent(probability));
      return 0;
    }
    case 115: {
      if (init(electronicDevice) != 0 || !electronicDevice.ready) {
        fs.log("electronic device classifier NN is empty!");
        return 4;
      }
      if (electronicDevice.process(working, checkResult) != 0) return 2;
      // Rounds up, unlike truncatedPercent: a score of 0.421 becomes 43.
      const float scaled = std::ceil(electronicDevice.topScore * 100.f);
      if (!(scaled >= 0.f && scaled < 2.0e9f)) return 2;
      recordCheck(kElectronicDevice, checkResult, 0.f, 0.f, static_cast<int32_t>(scaled));
      return 0;
    }
    case 116:
      if (init(occlusion) != 0 || !occlusion.ready) {
        fs.log("occlusion detector NN is empty!");
        return 4;
      }
      return checkOcclusion(working, params, wantsOutput, checkResult);
    default:
      return 2;
  }
}

// The two outputs are independent: the check is recorded only when imageQa asks for it with a
// boolean true, while a mask that was found is handed out whenever the caller takes output.
int32_t ImageQuality::checkOcclusion(const TResultContainerList* working, const Json::Value& params,
                                     bool wantsOutput, int32_t& checkResult) {
  const Json::Value& qa = rclhelp::jsonValueByPath(params, "processParam|imageQa");
  const bool asked = qa.isObject() && qa["occlusionCheck"].isBool() && qa["occlusionCheck"].asBool();
  int32_t percent = -1;
  if (params.isObject() && params["processParam"].isObject()) {
    const Json::Value& v = params["processParam"]["imageQuality|docOcclusionThreshold"];
    // Read as an integer by the JSON library's conversion (a fraction cut
    // toward zero); a value it cannot convert leaves the default.
    percent = rclhelp::jsonToInt32(v, -1);
  }
  // The parameter counts whole percent: 2 gives 0.02, and 0 is a valid setting under which a
  // single marked pixel fails the page. A negative number falls back to the default like a missing
  // one.
  const float threshold = percent < 0 ? docOcclusionThreshold : static_cast<float>(percent) / 100.f;
  cv::Mat mask;
  if (occlusion.detectDocOcclusion(working, mask) != 0) return 2;
  if (asked) {
    float fraction = 0.f;
    // An empty mask has no pixels to divide by. checkResult then keeps the value passed in,
    // kCheckWasNotDone from process, and the check is recorded with that.
    if (!mask.empty()) {
      fraction = static_cast<float>(cv::countNonZero(mask)) / static_cast<float>(mask.total());
      checkResult = fraction <= threshold ? kCheckOk : kCheckError;
    }
    // The share is cut to whole percent after the comparison: 6000 marked pixels of 800000 are
    // 0.0075, above the default 0.005, so the check fails while the recorded value is 0.
    recordCheck(kOcclusion, checkResult, 0.f, 0.f, static_cast<int32_t>(fraction * 100.f));
  }
  if (!mask.empty() && wantsOutput) {
    TResultContainer c{};
    c.result_type = 115;
    c.buf_length = 8;
    c.buffer = reinterpret_cast<uint8_t*>(new TRawImageContainer(rawImageFromMat(mask, 0, 0)));
    output_->addOwned(c);
  }
  return 0;
}

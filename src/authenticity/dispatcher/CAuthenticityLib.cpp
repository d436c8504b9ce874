// The dispatcher's commands, its resets and broadcasts, and the page loops of
// 13501 and 13508. Selection, the run and the age and sex check are in the
// other files of this folder.
#include "authenticity/dispatcher/CAuthenticityLib.h"

#include "authenticity/dispatcher/IrImageRestore.h"

#include <algorithm>
#include <thread>

#include <opencv2/core.hpp>

#include "common/images/device_image_correction.h"
#include "common/log/function_scope.h"
#include "common/log/logger.h"
#include "common/threads/RequestScope.h"
#include "common/threads/TaskThreadPool.h"
#include "modularity/ModuleOrchestrator.h"
#include "procmgr/helpers/authenticity_merge.h"
#include "procmgr/json_utils.h"
#include "results/image/mat_raw_image.h"

using common::container::RclHolder;
namespace lvl = common::log::level;

namespace {

constexpr uint32_t kRawImage = 1;
constexpr uint32_t kMrzOcrExtended = 3;
constexpr uint32_t kBarCodes = 5;
constexpr uint32_t kRawUncroppedImage = 16;
constexpr uint32_t kRclHolderType = 43;
constexpr uint32_t kProcessParamsType = 51;
constexpr uint32_t kDeviceType = 82;
constexpr uint32_t kInputImageExif = 114;
constexpr uint32_t kLightIrFull = 24;

bool containsBuffer(const std::vector<TResultContainer*>& containers, const TResultContainer* c) {
  return std::any_of(containers.begin(), containers.end(), [&](const TResultContainer* x) {
    return x->result_type == c->result_type && x->buffer == c->buffer && x->light == c->light;
  });
}

// The first infrared (light 24) page image with pixels: the one the stretch
// works on.
TRawImageContainer* firstIrFullImage(RclHolder& page) {
  for (TResultContainer* c : page.findByTypeAndLight(kRawImage, kLightIrFull)) {
    auto* raw = reinterpret_cast<TRawImageContainer*>(c->buffer);
    if (raw && raw->bmi && raw->bits && raw->bmi->bmiHeader.biWidth && raw->bmi->bmiHeader.biHeight) return raw;
  }
  return nullptr;
}

}  // namespace

namespace authenticity {

IrImageRestore::IrImageRestore(TRawImageContainer* target, cv::Mat original)
    : target_(target), original_(std::move(original)) {}

IrImageRestore::~IrImageRestore() {
  if (target_ == nullptr || original_.empty()) return;
  cv::Mat pixels = matFromRawImage(*target_);
  if (pixels.size() == original_.size() && pixels.type() == original_.type()) original_.copyTo(pixels);
}

}  // namespace authenticity

CAuthenticityLib::CAuthenticityLib() : CAuthenticityLib(common::modularity::ModuleOrchestrator::Instance()) {}

CAuthenticityLib::CAuthenticityLib(common::modularity::ModuleOrchestrator& orchestrator)
    : IProcessFunction({205, 206, 12205, 12209, 13500, 13501, 13502, 13508}), orchestrator_(orchestrator) {
  // Callable with data read from a JSON text: 12205, 12209 and 13502 reset
  // the dispatcher and send the check modules their resets without a list;
  // 13500 hands the list and the text to the check modules' parameter
  // commands (resets and settings loads, from archives in byte arrays
  // where the list has them). Not 13501: it hands each page on to the
  // checks of a dozen modules, among them the photo protection check,
  // which writes into the page's photo-position record, and it stretches
  // the page's infrared image in place while they run (the processing
  // road hands it its pages: modularity/RequestPages.cpp). Not 13508:
  // it reads the document as a holder at the address in a container (43)
  // and the parameters as a parsed value (51), and merges into that holder.
  DeclareCallable({12205, 12209, 13500, 13502});
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::AuthenticityLib");
  for (const authenticity::CheckIndexEntry& e : authenticity::checkIndexTable()) checkTable_[e.index] = e.type;
  knownTypes_ = authenticity::knownTypesMask();
  const unsigned threads = std::thread::hardware_concurrency();
  fs_.log("hardware concurrency result: {}", threads);
  severalThreads_ = threads > 1 ? 1 : 0;
}

CAuthenticityLib::~CAuthenticityLib() = default;

CAuthenticityData& CAuthenticityLib::data() {
  if (!data_) data_ = std::make_shared<CAuthenticityData>();
  return *data_;
}

int CAuthenticityLib::process(int command, const TResultContainerList* input, const char* json,
                              TResultContainerList** output, char** outputText) {
  if (output) *output = nullptr;
  if (outputText) *outputText = nullptr;
  switch (command) {
    case 206:
    case 12205:
    case 12209:
    case 13502:
      reset();
      resetCheckModules();
      return 0;
    case 13500:
      setProcessParams(input, json);
      return 0;
    case 13501:
      return processDocument(input, json, output);
    case 13508:
      return processAgeAndGender(input);
    default:
      return 0;
  }
}

void CAuthenticityLib::reset() {
  CAuthenticityData& d = data();
  for (RclHolder& h : d.checkResults) h.clear();
  d.result.clear();
  d.requestedMask = 0;
  checkAge_ = 0;
  checkGender_ = 0;
}

void CAuthenticityLib::resetCheckModules() {
  // The resets hand on nothing.
  for (int32_t command : authenticity::resetCommands())
    orchestrator_.CallWithOwnData(command, nullptr, nullptr, nullptr, nullptr);
}

void CAuthenticityLib::setProcessParams(const TResultContainerList* input, const char* json) {
  // The list and the text are the caller's: they carry only what the
  // library built when the caller said so.
  {
    const common::threads::RequestScope::Declare word{common::threads::RequestScope::Declare::AsCalled{}};
    for (int32_t command : authenticity::parameterCommands()) orchestrator_.Call(command, input, json, nullptr, nullptr);
  }
  if (!severalThreads_) return;
  const Json::Value params = rclhelp::jsonFromCString(json);
  if (params.isObject() && !params.empty() && params.isMember("processParam")) {
    const Json::Value& pp = params["processParam"];
    if (pp.isObject() && pp.get("authOneThreadProcessing", false).asBool()) severalThreads_ = 0;
  }
}

int CAuthenticityLib::processDocument(const TResultContainerList* input, const char* json,
                                      TResultContainerList** output) {
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::process");
  RclHolder whole(input);
  const Json::Value params = rclhelp::jsonFromCString(json);
  if (whole.list().Count == 0) {
    fs_.log("input container list is empty. Exit");
    return 2;
  }
  CAuthenticityData& d = data();
  RclHolder collected;
  const std::vector<TResultContainer*> uncropped = whole.findByType(kRawUncroppedImage);
  const std::vector<TResultContainer*> deviceTypes = whole.findByType(kDeviceType);
  for (const std::shared_ptr<RclHolder>& pageHolder : common::container::splitRclByPagesOfList(whole)) {
    RclHolder& page = *pageHolder;
    uint32_t pageIndex = 0xFFFFFFFFu;
    for (TResultContainer* c : page.getAll()) pageIndex = std::min(pageIndex, c->page_idx);
    if (!page.hasType(kRawImage) && !page.hasType(kBarCodes)) continue;

    // Every device-type container of the document joins the page; one the
    // page already holds is not referred to twice.
    const std::vector<TResultContainer*> own = page.getAll();
    for (TResultContainer* c : deviceTypes)
      if (!containsBuffer(own, c)) page.add(*c);
    const std::vector<TResultContainer*> pageImages = page.findByType(kRawImage);
    if (!uncropped.empty() && !page.hasType(kRawUncroppedImage) && !pageImages.empty()) {
      const uint32_t listIndex = pageImages.front()->list_idx;
      for (TResultContainer* c : uncropped)
        if (c->list_idx == listIndex) page.add(*c);
    }

    checkInputParams(page, params, whole, fs_);

    if (d.requestedMask & authenticity::kTypeLetterScreen) {
      const std::vector<TResultContainer*> mrz = page.findByType(kMrzOcrExtended);
      if (mrz.empty() || mrz.front()->buffer == nullptr) {
        page.removeByType(kMrzOcrExtended);
        for (TResultContainer* c : whole.findByType(kMrzOcrExtended)) {
          if (c->buffer == nullptr) continue;
          page.add(*c);
          break;
        }
      }
    }
    if ((d.requestedMask & authenticity::kTypeLiveness) && !page.hasType(kInputImageExif) &&
        page.list().Count != 0) {
      const uint32_t listIndex = page.list().List[0].list_idx;
      for (TResultContainer* c : whole.findByType(kInputImageExif))
        if (c->list_idx == listIndex) page.add(*c);
    }
    if ((d.requestedMask & knownTypes_) == 0) {
      fs_.log("page {} - nothing to do. Exit", pageIndex);
      continue;
    }
    if (params.isObject() && params.isMember("processParam") && params["processParam"].isObject() &&
        params["processParam"].isMember("authParams"))
      checkAuthFilters(page, params["processParam"]["authParams"]);

    // The infrared image goes back as it came once the checks are done,
    // whatever happens in between.
    cv::Mat original;
    common::images::StretchIrImage(&page.list(), json, original);
    authenticity::IrImageRestore restore(original.empty() ? nullptr : firstIrFullImage(page), original);

    resetCheckModules();
    runChecks(page, json, d);
    d.result.setPageIndex(pageIndex);
    collected.addCopiesFromList(&d.result.list());
    d.result.clear();
  }
  if (collected.list().Count != 0) {
    d.result.clear();
    d.result.addCopiesFromList(&collected.list());
    if (output && d.result.list().Count != 0) *output = &d.result.list();
  }
  fs_.log("finish");
  return 0;
}

int CAuthenticityLib::processAgeAndGender(const TResultContainerList* input) {
  TAVRIN_FUNCTION_SCOPE_NAMED("AuthenticityLib::processAgeAndGender");
  if (input == nullptr) {
    fs_.log("input pointer is null");
    return 2;
  }
  RclHolder request(input);
  const std::vector<TResultContainer*> holders = request.findByType(kRclHolderType);
  if (holders.empty() || holders.front()->buffer == nullptr) {
    fs_.log("in Rcl not found");
    return 2;
  }
  RclHolder& document = *reinterpret_cast<RclHolder*>(holders.front()->buffer);
  const std::vector<TResultContainer*> paramsFound = request.findByType(kProcessParamsType);
  Json::Value params;
  if (!paramsFound.empty() && paramsFound.front()->buffer != nullptr)
    params = *reinterpret_cast<const Json::Value*>(paramsFound.front()->buffer);
  if (params.isNull() || params.empty()) {
    fs_.log("procParams not found");
    return 2;
  }
  for (const std::shared_ptr<RclHolder>& pageHolder : common::container::splitRclByPagesOfList(document)) {
    RclHolder& page = *pageHolder;
    checkInputParams(page, params, document, fs_);
    if (!checkAge_ && !checkGender_) continue;
    std::string reply;
    getFaceDataFromAPI(document, params, reply);
    RclHolder result;
    checkFaceApiResult(document, reply, result);
    const uint32_t pageIndex = page.list().Count != 0 ? page.list().List[0].page_idx : 0;
    result.setPageIndex(pageIndex);
    if (result.list().Count != 0) {
      const TResultContainer& first = result.list().List[0];
      rclhelp::mergeAuthenticityResults(document, reinterpret_cast<const TAuthenticityCheckList*>(first.buffer),
                                        first.result_type, first.page_idx);
    }
  }
  return 0;
}
